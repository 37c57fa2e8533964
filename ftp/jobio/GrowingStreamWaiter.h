#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ftp/jobio/BackupRecords.h"

namespace qvn::jobio {

// Gives a live recording time to reach a job's IN point before it is read.
class IGrowingStreamWaiter {
 public:
  virtual ~IGrowingStreamWaiter() = default;
  virtual void WaitForInAvailable(uint32_t nInExpected, uint32_t nOutAvailable, int32_t nScanMode,
                                  int32_t nVideoSystem) = 0;
};

class NeverWaitStreamWaiter : public IGrowingStreamWaiter {
 public:
  void WaitForInAvailable(uint32_t, uint32_t, int32_t, int32_t) override {}
};

// Sleeps for milliseconds; must end early when the job thread is asked to stop.
using InterruptibleSleep = std::function<void(uint32_t nMilliseconds)>;
// Throws qvn::platform::StopRequested when the calling qvn::platform::Thread
// is asked to stop before the time is up.
void InterruptibleSleepFor(uint32_t nMilliseconds);

class OvxTrainStreamWaiter : public IGrowingStreamWaiter {
 public:
  explicit OvxTrainStreamWaiter(InterruptibleSleep sleep = InterruptibleSleepFor) : m_sleep(std::move(sleep)) {}
  // One bounded sleep of at most 5 s; the server is not asked anything.
  void WaitForInAvailable(uint32_t nInExpected, uint32_t nOutAvailable, int32_t nScanMode,
                          int32_t nVideoSystem) override;

 private:
  InterruptibleSleep m_sleep;
};

std::unique_ptr<IGrowingStreamWaiter> CreateGrowingStreamWaiter(bool bTrain,
                                                                InterruptibleSleep sleep = InterruptibleSleepFor);
// Milliseconds for the server to record up to the IN point, with a margin of
// 200 frames (fields in scan mode 1).
uint32_t GetTrainWaitDuration(int32_t nVideoSystem, int32_t nScanMode, uint32_t nInExpected, uint32_t nOutAvailable);
// The offset from the expected IN field of the same instant folded into one
// day, since a train's field numbers wrap at midnight.
int NormalizeTrainFieldOffset(int nOffset, uint32_t nInExpected, int32_t nVideoSystem);
int NormalizeTrainFieldOffset(int nOffset, const IBackupJob& job);

}  // namespace qvn::jobio
