/*
 * Pairs each format writer with a runner thread and a shared job, starts a frame on all working
 * writers, then joins them one after another. A writer that fails or is late moves from m_working
 * to m_retired, where it stays owned so that CloseWriters can still reach it. Lists are used so
 * that this move neither allocates nor disturbs the other entries.
 */
#include "vrktranscoder/encoder/muxer/MultiFormatWriter.h"

#include <atomic>

#include <log4cxx/logger.h>

#include "platform/win32/WaitTypes.h"
#include "toolbox/threads/RunnerThread.h"
#include "vrktranscoder/encoder/EncoderLog.h"

namespace MultiFormatWriter {

// What the writer's thread touches: kept alive by the thread while it writes.
struct CAsyncWriter::Job : VrkTbx::Thread::IRunnable {
  std::unique_ptr<CVrkFormatWriter> writer;
  std::shared_ptr<const zok::ISampleContainer> frame;
  // Starts as true so that a writer that has not written yet does not count as failed.
  std::atomic<bool> succeeded{true};

  void Run() override {
    const std::shared_ptr<const zok::ISampleContainer> f = frame;
    succeeded = writer->WriteFrame(f) == 0;
  }
};

CAsyncWriter::CAsyncWriter(std::unique_ptr<CVrkFormatWriter> writer)
    : m_job(std::make_shared<Job>()), m_thread(std::make_unique<VrkTbx::Thread::CRunnerThread>(kStackSize)) {
  m_job->writer = std::move(writer);
}

// The runner goes first, while m_job still holds the writer its thread may be using.
CAsyncWriter::~CAsyncWriter() { m_thread.reset(); }

void CAsyncWriter::Start(std::shared_ptr<const zok::ISampleContainer> frame) {
  // Set before the thread starts, as Run reads it there. The previous write must have ended;
  // AsyncWait ensures this by retiring late writers, which get no further Start.
  m_job->frame = std::move(frame);
  m_thread->Start(m_job.get(), m_job);
}

void CAsyncWriter::Join(uint32_t milliseconds) { m_thread->Join(milliseconds); }

bool CAsyncWriter::LastWriteSucceeded() const { return m_job->succeeded; }

CVrkFormatWriter& CAsyncWriter::Writer() { return *m_job->writer; }

CMultiFormatWriter::~CMultiFormatWriter() {
  for (auto it = m_retired.begin(); it != m_retired.end();) {
    // An exception leaving a destructor would end the program, so a failed join is swallowed.
    try {
      (*it)->Join(qvn::platform::kInfinite);
    } catch (const VrkTbx::Thread::IRunnable::run_exception&) {
    }
    if (!(*it)->LastWriteSucceeded())
      it = m_retired.erase(it);
    else
      ++it;
  }
  m_retired.clear();
  m_working.clear();
}

void CMultiFormatWriter::AddWriter(std::unique_ptr<CVrkFormatWriter> writer) {
  m_working.push_back(std::make_unique<CAsyncWriter>(std::move(writer)));
}

int CMultiFormatWriter::WriteFrame(int timeoutMs, const std::shared_ptr<const zok::ISampleContainer>& frame) {
  StartWriters(frame);
  AsyncWait(timeoutMs);
  // Losing some of the writers still gives 0; -1 means none is left, or none was ever added.
  return m_working.empty() ? -1 : 0;
}

void CMultiFormatWriter::StartWriters(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  for (auto& w : m_working) w->Start(frame);
}

void CMultiFormatWriter::AsyncWait(int timeoutMs) {
  // A negative value becomes 0 because the plain cast would turn -1 into 4294967295. The time-out
  // applies to each join in turn, so with 2000 ms three stuck writers can hold the caller for
  // about 6000 ms.
  const uint32_t timeout = timeoutMs < 0 ? 0u : static_cast<uint32_t>(timeoutMs);
  for (auto it = m_working.begin(); it != m_working.end();) {
    bool retire = false;
    try {
      (*it)->Join(timeout);
      // A failed write retires the writer without a report from here; only a time-out is logged
      // and reported below.
      retire = !(*it)->LastWriteSucceeded();
    } catch (const VrkTbx::Thread::IRunnable::run_exception& e) {
      LOG4CXX_ERROR(VrkEncoder::EncoderLog(), "write time out : " << e.what());
      if (VrkCommon::IReportHandler* h = (*it)->Writer().GetReportHandler())
        h->ReportError(VrkCommon::FrameWriterError(1, kTooSlow));
      retire = true;
    }
    if (retire) {
      // Taken before the splice, since afterwards the iterator belongs to m_retired and
      // incrementing it would walk the wrong list.
      auto next = std::next(it);
      m_retired.splice(m_retired.end(), m_working, it);
      it = next;
    } else {
      ++it;
    }
  }
}

void CMultiFormatWriter::ReportErrorToAllWriters(const std::string& text) {
  for (auto* list : {&m_working, &m_retired})
    for (auto& w : *list)
      if (VrkCommon::IReportHandler* h = w->Writer().GetReportHandler()) h->Report(2, text, kAllWritersCode);
}

// The writers stay in their lists, so a second call would close them again.
void CMultiFormatWriter::CloseWriters(bool abort) {
  for (auto* list : {&m_working, &m_retired}) {
    for (auto& w : *list) {
      try {
        w->Join(qvn::platform::kInfinite);  // a retired writer may still be writing
      } catch (const VrkTbx::Thread::IRunnable::run_exception&) {
      }
      if (abort)
        w->Writer().ForceCloseWriter();
      else
        w->Writer().CloseWriter();
    }
  }
}

}  // namespace MultiFormatWriter
