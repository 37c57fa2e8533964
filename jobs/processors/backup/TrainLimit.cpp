/*
 * Asks the server for the recorded range of a sequence and derives two things from its end: the
 * pace of a train backup and the OUT of a stop-now update. UpdateTrainLimit expects a usable RPC
 * channel, whereas StopNowOut opens one if the client has none.
 */
#include "jobs/processors/backup/TrainLimit.h"

#include <log4cxx/logger.h>

#include <algorithm>

#include "ftp/ovx/OvxFtpClient.h"
#include "toolbox/log/Loggers.h"

namespace QvnBackup {
namespace {

constexpr uint16_t kRpcWait = 5000;

using VrkTbx::Log::BackupLog;

}  // namespace

bool UpdateTrainLimit(COvxFtpClient& client, TrainLimit& train, int16_t seq, uint32_t fallback, int32_t codecMode) {
  uint32_t in = 0, out = 0;
  if (client.RpcSeqInOut(seq, codecMode, in, out, kRpcWait) == 0) {
    // A train younger than the margin would wrap to an estimate far ahead of the recording.
    train.base = train.limit = out > 400 ? out - 400 : 0;
    train.refreshPoint = out > 100 ? out - 100 : 0;
    return true;
  }
  // Limit and base keep their last values here, and just the next query is put off.
  train.refreshPoint = fallback + 400;
  LOG4CXX_ERROR(BackupLog(), "UpdateTrainLimit FAILED !");
  return false;
}

bool StopNowOut(COvxFtpClient& client, int16_t seq, int32_t codecMode, uint32_t writtenEnd, uint32_t& out) {
  if (!client.HasRpcConnection() && client.OpenRpcConnection(0) != 0) {
    LOG4CXX_ERROR(BackupLog(), " Update Job : Could not open the RPC connection !!!");
    return false;
  }
  LOG4CXX_INFO(BackupLog(), " UpdateJob : Stop now : attempt to use RPC...");
  uint32_t in = 0, last = 0;
  const int16_t result = client.RpcSeqInOut(seq, codecMode, in, last, kRpcWait);
  LOG4CXX_INFO(BackupLog(), " UpdateJob : RpcSeqInOut() returned [" << result << "] ; ulTCIn [" << in
                                                                    << "] ; ulTCOut [" << last << "].");
  if (result != 0) {
    LOG4CXX_ERROR(BackupLog(), " Update Job : Failed To Get In OUT Using RPC !!!");
    return false;
  }
  LOG4CXX_INFO(BackupLog(), " UpdateJob : New _OvxFldOut [" << last << "] (was [" << out << "]).");
  // The OUT never falls before what was written.
  out = std::max(last, writtenEnd);
  return true;
}

}  // namespace QvnBackup
