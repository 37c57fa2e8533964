#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "ftp/jobio/BackupRecords.h"
#include "ftp/jobio/BlockInterfaces.h"
#include "platform/win32/Thread.h"

namespace qvn::jobio {

// The result of one read of the block navigator.
struct BlockReadStatus {
  int32_t nCode = 0;
};
std::string BlockReadStatusText(int32_t nCode);
std::ostream& operator<<(std::ostream& out, BlockReadStatus status);

// False while a MPEG-2 long-GOP picture is still pending in display order.
// Video that is not of that kind is always complete.
bool IsMpeg2DisplayOrderComplete(int* pLastTemporalReference, const zok::ISampleContainer::VideoSamples& samples);

// Moves the samples of the job's block navigator to the frame target on a
// worker thread, one write request (up to a field count) at a time, and
// carries the worker's failure back to the job thread.
class AsyncBlockWriter {
 public:
  // The navigator is read through the holder at every use so that the job
  // may replace it between requests. The wait is 4 s in service.
  AsyncBlockWriter(IBlockNavigator** ppNavigator, std::shared_ptr<CFrameTarget> frameTarget,
                   std::chrono::milliseconds waitTimeout = std::chrono::milliseconds(4000));
  ~AsyncBlockWriter();
  AsyncBlockWriter(const AsyncBlockWriter&) = delete;
  AsyncBlockWriter& operator=(const AsyncBlockWriter&) = delete;

  void Start();
  // Only once the previous request is done. Ignored once the thread has
  // ended on a failure, so that the next wait rethrows it.
  void RequestWrite(uint32_t nLimit);
  // False when the request did not finish within the wait; rethrows the
  // worker's failure, every time.
  bool WaitWriteDone();
  // Waits for the current request, ends the thread and rethrows a failure.
  void Stop();
  // Whether the writes so far end on a whole group of pictures in display
  // order; read it once WaitWriteDone has answered true.
  bool IsDisplayOrderComplete();

  static void ApplyNavigatorAudioCodecs(const IBlockNavigator& navigator, IBackupJob& job);

 private:
  void WriteThread(std::stop_token stop);
  void ProcessWriteRequest();
  void SignalWriteDone(std::exception_ptr failure = nullptr);

  uint32_t m_nPosition = 0;
  uint32_t m_nLimit = 0;
  std::vector<int> m_essenceKinds{2, 1, 3};
  IBlockNavigator** m_ppNavigator;
  std::shared_ptr<CFrameTarget> m_frameTarget;
  std::chrono::milliseconds m_waitTimeout;
  std::mutex m_requestLock;
  std::condition_variable_any m_requestCondition;
  std::mutex m_doneLock;
  std::condition_variable m_doneCondition;
  bool m_bDone = true;
  bool m_bRequestPending = false;
  bool m_bDisplayOrderComplete = false;
  int32_t m_nWriteStatus = 0;
  int32_t m_nReadStatus = 0;
  std::exception_ptr m_failure;
  int m_nLastTemporalReference = -1;
  // The sample read past a request's end, written first by the next one.
  std::shared_ptr<zok::ISampleContainer> m_container;
  bool m_bHoldsUnwrittenSample = false;
  // Last, so that it ends before what it uses goes.
  qvn::platform::Thread m_thread;
};

}  // namespace qvn::jobio
