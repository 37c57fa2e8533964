#pragma once

// How far a clip still being recorded has got, asked of the server over its
// RPC channel: the reading pace of a train backup follows it, and a stop-now
// update ends the backup at the recorded end.

#include <cstdint>

class COvxFtpClient;

namespace QvnBackup {

struct TrainLimit {
  uint32_t limit = 0;         // estimated last recorded field
  uint32_t base = 0;          // last recorded field from the server, less a margin
  uint32_t refreshPoint = 0;  // past this estimate the server is asked again
};

// Asks the recorded range of sequence `seq`; on failure the next query is
// put 400 fields past `fallback`. True when the server answered.
bool UpdateTrainLimit(COvxFtpClient& client, TrainLimit& train, int16_t seq, uint32_t fallback, int32_t codecMode);

// The OUT of a stop-now update: the server's last recorded field, never
// before `writtenEnd` (start field plus fields written). Opens the RPC
// connection when needed. False, leaving `out` alone, when the server cannot tell.
bool StopNowOut(COvxFtpClient& client, int16_t seq, int32_t codecMode, uint32_t writtenEnd, uint32_t& out);

}  // namespace QvnBackup
