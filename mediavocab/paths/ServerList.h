#pragma once

// The job code's names for the toolbox's server-list parser (the masker of
// its secrets is VrkTbx::MaskSecrets).

#include "toolbox/text/Secrets.h"

namespace QvnJobHelpers {

using VrkTbx::AddressAuthorityEnd;
using VrkTbx::HostPort;
using VrkTbx::kPasswordMask;
using VrkTbx::ParseServerList;
using VrkTbx::ServerAddress;
using VrkTbx::ServerList;

}  // namespace QvnJobHelpers
