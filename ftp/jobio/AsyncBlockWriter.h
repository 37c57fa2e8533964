#pragma once

#include <boost/chrono.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ftp/jobio/BackupRecords.h"
#include "ftp/jobio/BlockInterfaces.h"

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
                   boost::chrono::milliseconds waitTimeout = boost::chrono::milliseconds(4000));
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
  void WriteThread();
  void ProcessWriteRequest();
  void SignalWriteDone(std::exception_ptr failure = nullptr);

  uint32_t m_nPosition = 0;
  uint32_t m_nLimit = 0;
  std::vector<int> m_essenceKinds{2, 1, 3};
  IBlockNavigator** m_ppNavigator;
  std::shared_ptr<CFrameTarget> m_frameTarget;
  boost::chrono::milliseconds m_waitTimeout;
  boost::thread m_thread;
  boost::mutex m_requestLock;
  boost::condition_variable m_requestCondition;
  boost::mutex m_doneLock;
  boost::condition_variable m_doneCondition;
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
};

}  // namespace qvn::jobio
