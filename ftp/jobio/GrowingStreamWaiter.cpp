/*
 * Turns the gap between a job's IN field and the fields already available into one capped sleep,
 * run through the injected sleep function so that a stop request leaves the wait as an exception.
 * The offset folding is separate arithmetic and shares no state with the waiters.
 */
#include "ftp/jobio/GrowingStreamWaiter.h"

#include <chrono>

#include "ftp/jobio/JobIoLog.h"
#include "platform/win32/Thread.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace qvn::jobio {

void InterruptibleSleepFor(uint32_t nMilliseconds) {
  if (!qvn::platform::this_thread::SleepFor(std::chrono::milliseconds(nMilliseconds)))
    throw qvn::platform::StopRequested{};
}

uint32_t GetTrainWaitDuration(int32_t nVideoSystem, int32_t nScanMode, uint32_t nInExpected, uint32_t nOutAvailable) {
  if (nInExpected <= nOutAvailable) return 0;
  const double dFrame = TcGetFrameDuration(static_cast<VrkTbx::VideoSystem>(nVideoSystem));
  // Unsigned subtraction: without the early return above, an IN point already available could wrap
  // to a huge count.
  const uint32_t nUnits = nInExpected - nOutAvailable + 200u;
  // With a 0.04 s frame, IN 1000 and 900 available give 300 units: 12000 ms, or 6000 ms in scan
  // mode 1.
  const double dMs = dFrame * 1000.0 * static_cast<double>(nUnits) / (nScanMode == 1 ? 2.0 : 1.0);
  return static_cast<uint32_t>(static_cast<int64_t>(dMs));
}

void OvxTrainStreamWaiter::WaitForInAvailable(uint32_t nInExpected, uint32_t nOutAvailable, int32_t nScanMode,
                                              int32_t nVideoSystem) {
  const uint32_t nNeeded = GetTrainWaitDuration(nVideoSystem, nScanMode, nInExpected, nOutAvailable);
  // A needed 12000 ms sleeps only 5000, so returning does not prove that the IN point is recorded.
  const uint32_t nWait = nNeeded >= 5000 ? 5000 : nNeeded;
  QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getInfo(), "OvxTrainStreamWaiter", "WaitForInAvailable",
                "Train Backup, wait for " << nWait << " before starting backup (needed: " << nNeeded
                                          << "ms) : ovxFieldInExpected=" << nInExpected
                                          << ", ovxFieldOutCurrentlyAvailable=" << nOutAvailable
                                          << ", videoSystem=" << nVideoSystem << ", scanMode=" << nScanMode);
  m_sleep(nWait);
  QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getInfo(), "OvxTrainStreamWaiter", "WaitForInAvailable",
                "Train Backup, wait done");
}

std::unique_ptr<IGrowingStreamWaiter> CreateGrowingStreamWaiter(bool bTrain, InterruptibleSleep sleep) {
  if (bTrain) return std::make_unique<OvxTrainStreamWaiter>(std::move(sleep));
  return std::make_unique<NeverWaitStreamWaiter>();
}

int NormalizeTrainFieldOffset(int nOffset, uint32_t nInExpected, int32_t nVideoSystem) {
  // Signed 64-bit, so that a negative sum shows as below zero instead of wrapping.
  const int64_t nBase = nInExpected;
  const int64_t nDay = TcGetFieldsPerDay(static_cast<VrkTbx::VideoSystem>(nVideoSystem));
  int64_t nOff = nOffset;
  while (nBase + nOff < 0) nOff += nDay;
  // With 4320000 fields a day, base 4319900 and offset 200 reach 4320100, which folds to field
  // 100, so the result is -4319800.
  if (nBase + nOff >= nDay) return static_cast<int>((nBase + nOff) % nDay - nBase);
  return static_cast<int>(nOff);
}

int NormalizeTrainFieldOffset(int nOffset, const IBackupJob& job) {
  return NormalizeTrainFieldOffset(nOffset, job.GetExpectedInField(), job.GetVideoSystem());
}

}  // namespace qvn::jobio
