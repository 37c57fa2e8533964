/*
 * Moves samples from a block navigator to a frame target on a worker thread, one request at a
 * time. RequestWrite clears the done flag and posts a limit; WriteThread wakes,
 * ProcessWriteRequest reads and writes up to that limit, and SignalWriteDone sets the flag
 * WaitWriteDone sleeps on. One lock guards the posted request, the other the done flag and the
 * stored failure. The position, the held sample and the read status belong to the worker and carry
 * over from one request to the next.
 */
#include "ftp/jobio/AsyncBlockWriter.h"

#include "ftp/jobio/JobIoLog.h"
#include "ftp/jobio/QvnError.h"
#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "zok/core/params/video_parameters.h"

namespace qvn::jobio {
namespace {

constexpr const char* kSource = "AsyncBlockWriter";

}  // namespace

std::string BlockReadStatusText(int32_t nCode) {
  switch (nCode) {
    case 0: return "No error";
    case 1: return "Failed to process block";
    case 2: return "Sample container is not compliant";
    case 3: return "Out of range";
    case 4: return "Need next block";
    case 5: return "No more data";
    default: return "Unknown error number: " + std::to_string(nCode);
  }
}

std::ostream& operator<<(std::ostream& out, BlockReadStatus status) { return out << BlockReadStatusText(status.nCode); }

// Works on pictures in coded order. A B picture completes the order when it directly precedes the
// last reference picture; any other picture does when it is numbered 0 or follows that reference
// directly, and then becomes the reference itself. From -1, the sequence I2 B0 B1 P5 B3 B4 gives
// false, false, true, false, false, true.
bool IsMpeg2DisplayOrderComplete(int* pLastTemporalReference, const zok::ISampleContainer::VideoSamples& samples) {
  if (samples.empty() || !samples.front()) return true;
  const auto params = std::dynamic_pointer_cast<const zok::Mpeg2VideoParameters>(samples.front()->GetParameters());
  if (!params || params->GetVideoCodecFamily() != zok::VCodecFamily_Mpeg2 ||
      params->GetMpeg2Codec() != zok::Mpeg2VideoParameters::Mpeg2Codec_LongGop)
    return true;
  const int nTr = params->GetTemporalReference();
  if (params->GetVideoFrameType() == zok::video_frame_type_B) return *pLastTemporalReference == nTr + 1;
  const bool bComplete = nTr == 0 || nTr == *pLastTemporalReference + 1;
  *pLastTemporalReference = nTr;
  return bComplete;
}

AsyncBlockWriter::AsyncBlockWriter(IBlockNavigator** ppNavigator, std::shared_ptr<CFrameTarget> frameTarget,
                                   std::chrono::milliseconds waitTimeout)
    : m_ppNavigator(ppNavigator), m_frameTarget(std::move(frameTarget)), m_waitTimeout(waitTimeout) {}

// A request already being written is finished before the join returns, since the write loop
// doesn't look at the stop token. A stored failure is not reported here; Stop does that.
AsyncBlockWriter::~AsyncBlockWriter() {
  if (m_thread.joinable()) {
    m_thread.request_stop();
    m_thread.join();
  }
}

void AsyncBlockWriter::Start() {
  m_thread = qvn::platform::Thread(qvn::platform::Thread::Options{.name = "block-writer", .stackSize = 1048576},
                                   [this](std::stop_token stop) { WriteThread(std::move(stop)); });
}

void AsyncBlockWriter::RequestWrite(uint32_t nLimit) {
  {
    std::lock_guard<std::mutex> g(m_doneLock);
    // The thread has ended on a failure: no one would finish the request.
    if (m_failure) return;
    // Cleared before the request is posted: the other way round, a quick worker could set the flag
    // first and this line would wipe out its signal, leaving the next wait to time out.
    m_bDone = false;
  }
  {
    std::lock_guard<std::mutex> g(m_requestLock);
    m_nLimit = nLimit;
    m_bRequestPending = true;
  }
  m_requestCondition.notify_all();
}

bool AsyncBlockWriter::WaitWriteDone() {
  std::unique_lock<std::mutex> lock(m_doneLock);
  // Fixed once, so spurious wake-ups don't lengthen the wait.
  const auto deadline = std::chrono::steady_clock::now() + m_waitTimeout;
  while (!m_bDone) {
    if (m_doneCondition.wait_until(lock, deadline) == std::cv_status::timeout && !m_bDone) {
      QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getWarn(), kSource, "WaitWriteDone", "Time out exceeded");
      return false;
    }
  }
  if (m_failure) std::rethrow_exception(m_failure);
  return true;
}

void AsyncBlockWriter::Stop() {
  std::exception_ptr held;
  for (;;) {
    try {
      // A timeout only logs and waits again, so Stop blocks for as long as the current write
      // takes.
      if (WaitWriteDone()) break;
      QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getWarn(), kSource, "Stop",
                    "Time out, wait for writting thread to finalize writting");
    } catch (const std::exception& e) {
      // Held back so that the thread is joined before the caller sees the failure.
      held = std::current_exception();
      QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getWarn(), kSource, "Stop", "Exception caught" << e.what());
      break;
    }
  }
  m_thread.request_stop();
  if (m_thread.joinable()) m_thread.join();
  if (held) std::rethrow_exception(held);
}

void AsyncBlockWriter::SignalWriteDone(std::exception_ptr failure) {
  {
    std::lock_guard<std::mutex> g(m_doneLock);
    // Set but never cleared, so a later signal without a failure keeps the earlier one.
    if (failure) m_failure = failure;
    m_bDone = true;
  }
  m_doneCondition.notify_all();
}

void AsyncBlockWriter::WriteThread(std::stop_token stop) {
  try {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(m_requestLock);
        // Answers false only when a stop is requested and nothing is pending; a request posted
        // before the stop is still carried out.
        if (!m_requestCondition.wait(lock, stop, [this] { return m_bRequestPending; })) break;
        m_bRequestPending = false;
      }
      ProcessWriteRequest();
      SignalWriteDone();
    }
    QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getTrace(), kSource, "WriteThread",
                  "Interrupt requested for current thread (write finished)");
    SignalWriteDone();
  } catch (const std::exception& e) {
    QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getError(), kSource, "WriteThread",
                  "An error occured during writing, " << e.what());
    // The exception must not leave the thread function, which would end the program. It is stored
    // for the job thread, and the worker ends here.
    SignalWriteDone(std::current_exception());
  } catch (...) {
    QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getError(), kSource, "WriteThread", "An unhandled exception occured");
    SignalWriteDone(std::current_exception());
  }
}

bool AsyncBlockWriter::IsDisplayOrderComplete() {
  std::lock_guard<std::mutex> g(m_doneLock);
  return m_bDisplayOrderComplete;
}

void AsyncBlockWriter::ProcessWriteRequest() {
  uint32_t nLimit;
  {
    std::lock_guard<std::mutex> g(m_requestLock);
    nLimit = m_nLimit;
  }
  // An unfinished display order keeps the writing going even when the position has already reached
  // the new limit.
  bool bKeepGoing = m_nPosition < nLimit || !m_bDisplayOrderComplete;
  // A held sample still sits in the old container, so that one is kept until it has been written.
  if (!m_bHoldsUnwrittenSample) m_container = zok::CreateSampleContainer();
  const auto mpeg2 = std::make_shared<zok::Mpeg2VideoParameters>();
  for (;;) {
    IBlockNavigator& navigator = **m_ppNavigator;
    if (m_bHoldsUnwrittenSample) {
      m_nReadStatus = 0;
    } else {
      m_nReadStatus = navigator.ReadNextSample(*m_container, m_essenceKinds, 2);
      if (m_nReadStatus != 0) break;
    }
    if (!bKeepGoing) {
      // Kept for the next request so that no frame is lost at the boundary.
      m_bHoldsUnwrittenSample = true;
      break;
    }
    m_bHoldsUnwrittenSample = false;
    m_nWriteStatus = m_frameTarget->WriteFrame(m_container);
    if (m_nWriteStatus != 0)
      throw CQvnError(XStatus_ProcessingError, "Error append during writing, stus:" + std::to_string(m_nWriteStatus));
    // Counted in fields: an interlaced sample of one picture adds 2, a progressive one adds 1.
    m_nPosition += navigator.GetPictureCountPerSample() * (navigator.IsProgressive() ? 1u : 2u);
    // Tracking starts 12 fields early so that the last reference number is known when the limit is
    // reached. With a limit of 50 it starts at position 38. The sum is made in 64 bits so that it
    // can't wrap.
    if (static_cast<uint64_t>(m_nPosition) + 12 >= nLimit) {
      m_bDisplayOrderComplete =
          IsMpeg2DisplayOrderComplete(&m_nLastTemporalReference, m_container->GetVideoSampleList(mpeg2, nullptr));
      // Past the limit, writing goes on until the pictures are complete in display order, so a
      // request may end beyond its limit.
      if (m_nPosition >= nLimit) bKeepGoing = !m_bDisplayOrderComplete;
    }
    m_container->Clear();
  }
  // Codes 3 and 4 end the request normally, even short of its limit; other non-zero codes, 5
  // included, become the worker's failure.
  if (m_nReadStatus != 0 && m_nReadStatus != 3 && m_nReadStatus != 4)
    throw CQvnError(XStatus_BadBlock, "Error append during reading, err: " + BlockReadStatusText(m_nReadStatus));
}

void AsyncBlockWriter::ApplyNavigatorAudioCodecs(const IBlockNavigator& navigator, IBackupJob& job) {
  const auto ovx = std::dynamic_pointer_cast<const zok::OvxAudioParameters>(navigator.GetAudioParameters());
  for (int ch = 0; ch < 16; ++ch) {
    // Without Ovx audio parameters all 16 channels are set to 0, as is a channel whose codec is
    // neither 1 nor 2.
    const int32_t c = ovx ? static_cast<int32_t>(ovx->GetOvxAudioCodec(static_cast<uint32_t>(ch))) : 0;
    job.SetAudioCodec(ch, c == 1 || c == 2 ? c : 0);
  }
  job.SetPairedField(navigator.GetBlockVideoCodec() == qvn::media::OvxVideoCodec::kMjpeg &&
                     navigator.GetPictureCountPerSample() == 2);
}

}  // namespace qvn::jobio
