#pragma once

// Clips written to the simulator: a stored file that is a run of whole server
// blocks is kept as a block clip as well, so that it is served back (SITE
// SEEK, block RETR) as the server serves the clips it recorded.

#include <string>

#include "sim/ovxftp/OvxFtpBlockClips.h"

namespace ovxftp {

// False (nothing kept) when the data is not a run of whole blocks.
bool KeepStoredClip(BlockClips& clips, const std::string& path, const std::string& data);

}  // namespace ovxftp
