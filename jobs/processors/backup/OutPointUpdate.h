#pragma once

// A new OUT point for a running backup. The Update job's thread records it;
// the backup's own thread applies it between two blocks. The pending values
// are shared by those two threads and guarded here.

#include <cstdint>
#include <mutex>

#include "toolbox/datetime/TcDate.h"

struct QUORVANE_JOB;

namespace QvnBackup {

class PendingOutPoint {
 public:
  struct Values {
    int32_t fieldOut = -1;  // a field count since midnight; -1 not given, -2 stop now
    TcDate dateOut;         // a date-timecode; null when not given, total fields 2: stop now
    int32_t timecodeType = -1;
  };
  enum class Outcome { kUnchanged, kChanged, kStopNow };

  // Takes the OUT of `update` for the running job; false when the backup has
  // no job yet (the update is lost and its job must fail).
  bool Receive(QUORVANE_JOB* running, QUORVANE_JOB& update);
  Values Get() const;

  // Moves the job's OUT boundaries and limits, and its destinations', to the
  // pending OUT. kStopNow: the OUT is to be taken from the server (then
  // FinishOutUpdate).
  Outcome Apply(QUORVANE_JOB& job) const;

 private:
  mutable std::mutex m_mutex;
  Values m_values;
};

// Frame-based video systems (0 to 5) end on a whole frame: an odd OUT is
// lowered by one field.
void AlignLimitsToFrames(QUORVANE_JOB& job);
// Every destination with clip information ends at the job's new OUT, now known.
void SetDestinationsOut(QUORVANE_JOB& job);
// Both, after the job's OUT limits were moved.
void FinishOutUpdate(QUORVANE_JOB& job);

}  // namespace QvnBackup
