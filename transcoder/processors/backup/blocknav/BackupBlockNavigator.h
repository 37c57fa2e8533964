#pragma once

// The backup's navigator served by the edit block reader.

#include <memory>

#include "jobs/processors/backup/BackupNavigator.h"

namespace QvnBackup {

// The navigator of a server codec; null when the reader knows no such codec.
std::unique_ptr<IBackupNavigator> MakeBlockNavigator(qvn::media::OvxVideoCodec codec, int32_t fieldOffset);

}  // namespace QvnBackup
