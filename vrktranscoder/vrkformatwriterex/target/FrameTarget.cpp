/*
 * Runs several frame writers in parallel over shared frames. A frame is checked and converted in
 * place on the caller's thread, then queued; starting the group hands it to one worker per writer,
 * and finishing joins the workers and sorts the writers into working, finished and failed. The
 * first accepted frame also initialises the writers, so settings and writers must be in place
 * before it. Caller and worker share a job whose atomic counters show progress while a write runs.
 */
#include "vrktranscoder/vrkformatwriterex/target/FrameTarget.h"

#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

struct CAsyncWriter::Job : VrkTbx::Thread::IRunnable {
  explicit Job(std::unique_ptr<IFrameWriter> w) : writer(std::move(w)) {}
  void Run() override {
    // Stays true for an empty list and when the writer finishes early; only a refused frame clears
    // it.
    result = true;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // Stored before the write, so after a failure or a hang it names the frame being tried, not
      // the last good one.
      at.store(i, std::memory_order_relaxed);
      if (!writer->WriteFrame(frames[i])) {
        result = false;
        break;
      }
      // Never reset between groups: Join compares two readings and needs only a change, not a
      // total.
      written.fetch_add(1, std::memory_order_release);
      if (writer->IsFinished()) break;
    }
  }

  std::unique_ptr<IFrameWriter> writer;
  std::vector<std::shared_ptr<const zok::ISampleContainer>> frames;
  bool result = false;
  // The frame under way, and the frames written so far (for the join, which
  // times out only when no frame ends within its time).
  std::atomic<std::size_t> at{0};
  std::atomic<std::uint64_t> written{0};
};

CAsyncWriter::CAsyncWriter(std::unique_ptr<IFrameWriter> writer)
    : m_pJob(std::make_shared<Job>(std::move(writer))), m_thread(kStackSize) {
  m_thread.SetSpinWait(kHandOverSpin_us);
}

CAsyncWriter::~CAsyncWriter() {
  if (m_bDetached) {
    // The worker holds the job until the write ends; nothing here waits.
    m_thread.SetStopTimeout(0);
    m_pJob.reset();
    return;
  }
  // Without Detach the worker must be idle by now, because the writer and frames go before the
  // thread member is destroyed.
  m_pJob->writer.reset();
  m_pJob->frames.clear();
}

bool CAsyncWriter::Initialize(const std::shared_ptr<zok::ISampleContainer>& frame, std::int32_t length,
                              const CTimeCode& start) {
  return m_pJob->writer->Initialize(frame, length, start);
}

// The previous write must have been joined: frames and result are plain members that the worker
// uses without a lock.
bool CAsyncWriter::StartWrite(std::vector<std::shared_ptr<const zok::ISampleContainer>> frames) {
  m_pJob->frames = std::move(frames);
  m_pJob->result = false;
  m_pJob->at.store(0, std::memory_order_relaxed);
  // The second argument shares ownership of the job, so a detached write outlives this object.
  m_thread.Start(m_pJob.get(), m_pJob);
  return true;
}

void CAsyncWriter::Join(std::uint32_t milliseconds) {
  for (;;) {
    // Read before each wait, so progress counts per wait. With 30000 ms, a writer that ends a
    // frame after 1 s and then hangs passes the first wait and is given up at about 60 s, not 31
    // s.
    const std::uint64_t before = m_pJob->written.load(std::memory_order_acquire);
    try {
      m_thread.Join(milliseconds);
      return;
    } catch (const VrkTbx::Thread::IRunnable::run_exception&) {
      // A time-out while frames still end one by one waits on.
      if (m_thread.IsDone() || m_pJob->written.load(std::memory_order_acquire) == before) throw;
    }
  }
}

// Atomic, so it can also be read after a time-out while the worker still runs; Result is a plain
// bool and needs a successful join.
std::size_t CAsyncWriter::LastFrame() const { return m_pJob->at.load(std::memory_order_relaxed); }
bool CAsyncWriter::Result() const { return m_pJob->result; }
IFrameWriter& CAsyncWriter::Writer() const { return *m_pJob->writer; }

CFrameTarget::CFrameTarget(std::unique_ptr<CVrkFormatHelperEx> helper)
    : m_pFormatHelper(std::move(helper)), m_pAudioHelper(IAudioHelperEx::Create(1)) {}

CFrameTarget::~CFrameTarget() {
  if (m_writesRunning) FinishFrame();
  // Timed-out writers are detached: their writes end on their own threads.
  m_failed.clear();
  m_pAudioHelper.reset();
  m_working.clear();
  m_finished.clear();
  m_pFormatHelper.reset();
}

bool CFrameTarget::AddAsyncWriter(std::unique_ptr<IFrameWriter> writer) {
  if (!writer) return false;
  m_working.push_back(std::make_unique<CAsyncWriter>(std::move(writer)));
  return true;
}

// The values reach the writers once, with the first accepted frame; later calls do not change
// writers already initialised.
bool CFrameTarget::Configure(std::int32_t length, const CTimeCode& start, std::int32_t markIn, std::int32_t markOut) {
  m_nLength = length;
  m_startTimecode = start;
  m_nMarkIn = markIn;
  m_nMarkOut = markOut;
  return true;
}

void CFrameTarget::SetDuration(std::int32_t length) {
  for (const auto& w : m_working) w->Writer().SetDuration(length);
}

bool CFrameTarget::IsTimeCodeSecured(const std::shared_ptr<zok::ISampleContainer>& frame) const {
  const auto video = frame ? frame->GetVideoSampleList(nullptr, nullptr) : zok::ISampleContainer::VideoSamples{};
  if (video.empty() || !video.front()) {
    LOG4CXX_ERROR(WriterLogger(), "CFrameTarget::IsTimeCodeSecured: No video sample !");
    return false;
  }
  // The limit itself passes: a start of 4294967266 is accepted, 4294967267 is refused.
  if (video.front()->GetTimeLimits().start > kLastSecuredStart) {
    LOG4CXX_ERROR(WriterLogger(),
                  "CFrameTarget::IsTimeCodeSecured: Invalid TC retrieved from current frame, are you trying to backup "
                  "XDCamHD Clip around midnight ? Try it at least half a second before or after midnight!");
    return false;
  }
  return true;
}

bool CFrameTarget::InitWriters(const std::shared_ptr<zok::ISampleContainer>& frame) {
  for (auto it = m_working.begin(); it != m_working.end();) {
    if ((*it)->Initialize(frame, m_nLength, m_startTimecode)) {
      ++it;
      continue;
    }
    LOG4CXX_WARN(WriterLogger(), "CFrameTarget::InitWriters: Init writer failed");
    // A writer that fails here is destroyed, not moved to m_failed, so FailedCount does not
    // include it.
    it = m_working.erase(it);
  }
  return !m_working.empty();
}

int CFrameTarget::WriteFrame(const std::shared_ptr<zok::ISampleContainer>& frame) {
  const int r = StartFrame(frame);
  if (r != 0 || !m_writesRunning) return r;
  return FinishFrame();
}

// The timecode check comes first, so a frame refused for it is left unchanged. A later refusal can
// leave the audio already converted. Without a format helper the video stays as it came.
int CFrameTarget::Convert(const std::shared_ptr<zok::ISampleContainer>& frame) {
  if (!IsTimeCodeSecured(frame)) return kRefused;
  if (m_pAudioHelper->VrkToStandardFormat(frame, 1) == 1) {
    LOG4CXX_ERROR(WriterLogger(), "CFrameTarget::WriteFrame: Failed to convert Vrk audio frame to standard format, writting failed");
    return kRefused;
  }
  if (m_pFormatHelper) {
    if (m_pFormatHelper->CorrectVrkFrame(frame) == 1) {
      LOG4CXX_ERROR(WriterLogger(), "CFrameTarget::WriteFrame: Failed to correct vrk frame");
      return kRefused;
    }
    const int converted = m_pFormatHelper->VrkToStandardFormat(frame, 0);
    if (converted == 1) {
      LOG4CXX_ERROR(WriterLogger(), "CFrameTarget::WriteFrame: Failed to convert Vrk video frame to standard format, writting failed");
      return kRefused;
    }
    if (converted == 2) {
      LOG4CXX_INFO(WriterLogger(), "CFrameTarget::WriteFrame: Current frame is skipped by formatHelper (Mpeg2 GOP first B frames)");
      return kSkipped;
    }
  }
  return kReady;
}

int CFrameTarget::PrepareFrame(const std::shared_ptr<zok::ISampleContainer>& frame) {
  const int result = Convert(frame);
  // Holding the frame also keeps its address from being reused, so the pointer match in QueueFrame
  // cannot hit a different frame.
  m_prepared.emplace_back(frame, result);
  return result;
}

int CFrameTarget::StartFrame(const std::shared_ptr<zok::ISampleContainer>& frame) {
  const int r = QueueFrame(frame);
  if (r == 0) StartQueued();
  return r == kSkipped ? 0 : r;
}

int CFrameTarget::QueueFrame(const std::shared_ptr<zok::ISampleContainer>& frame) {
  // Never two groups at once: one started before waits here.
  if (m_writesRunning && FinishFrame() != 0) return 1;
  const auto prepared = std::find_if(m_prepared.begin(), m_prepared.end(),
                                     [&frame](const auto& p) { return frame && p.first == frame; });
  int converted = kReady;
  const bool wasPrepared = prepared != m_prepared.end();
  if (wasPrepared) {
    converted = prepared->second;
    // The entry is used once; its stored answer replaces Convert, which would otherwise change the
    // same frame in place a second time.
    m_prepared.erase(prepared);
  }
  if (m_working.empty()) {
    LOG4CXX_ERROR(WriterLogger(), "CFrameTarget::WriteFrame: No writers in frame target, abort");
    return 1;
  }
  if (!wasPrepared) converted = Convert(frame);
  if (converted == kRefused) return 2;
  if (converted == kSkipped) return kSkipped;
  // Done after conversion, so writers are initialised from a converted frame. A skipped or refused
  // frame leaves this to the next one.
  if (!m_bInitialised) {
    if (!InitWriters(frame)) {
      LOG4CXX_ERROR(WriterLogger(), "CFrameTarget::WriteFrame: Failed to init writers");
      return 1;
    }
    for (const auto& w : m_working) w->Writer().SetInOut(m_nMarkIn, m_nMarkOut);
    m_bInitialised = true;
  }
  m_queued.push_back(frame);
  return 0;
}

void CFrameTarget::StartQueued() {
  m_prepared.clear();
  if (m_queued.empty()) return;  // nothing runs then: queueing waited for the writes
  std::vector<std::shared_ptr<const zok::ISampleContainer>> frames;
  frames.swap(m_queued);
  m_started.clear();
  for (const auto& w : m_working) {
    try {
      w->StartWrite(frames);
      // Raw pointers stay valid because m_working is not changed until FinishFrame. A writer whose
      // start threw is missing here, which FinishFrame counts as a failure.
      m_started.push_back(w.get());
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(WriterLogger(), "CFrameTarget::WriteFrame: AsyncWriter fails to start writer, " << e.what());
    }
  }
  m_writesRunning = true;
}

int CFrameTarget::FinishFrame() {
  if (!m_writesRunning) return m_working.empty() ? 1 : 0;
  m_writesRunning = false;
  m_lastFrameReached = 0;
  std::vector<std::unique_ptr<CAsyncWriter>> working;
  for (auto& w : m_working) {
    const bool wasStarted = std::find(m_started.begin(), m_started.end(), w.get()) != m_started.end();
    bool failed = !wasStarted;
    if (wasStarted) {
      try {
        w->Join(m_nJoinTimeout);
        failed = !w->Result();
        // The furthest writer wins: if one reaches index 4 and another fails at 2, the result is
        // 4.
        m_lastFrameReached = std::max(m_lastFrameReached, w->LastFrame());
      } catch (const std::exception& e) {
        m_lastFrameReached = std::max(m_lastFrameReached, w->LastFrame());
        LOG4CXX_ERROR(WriterLogger(), "CFrameTarget::WriteFrame: AsyncWriter fails to join writer, " << e.what());
        const std::string text = e.what();
        // The exception text is the only sign of a time-out, so this match must follow the thread
        // class's wording. Other exceptions need no Detach, since the worker has ended.
        if (text.find("Time Out") != std::string::npos) {
          w->Detach();
          w->Writer().ReportTimeOut();
        }
        failed = true;
      }
    }
    if (failed) {
      // A timed-out writer gets both reports, and its worker may still be inside WriteFrame at
      // that moment.
      w->Writer().ReportFailure();
      LOG4CXX_WARN(WriterLogger(), "CFrameTarget::WriteFrame: async write failed, writer remove from working list");
      // Kept rather than destroyed, so the caller does not wait on a hung writer; the list is
      // emptied in the destructor.
      m_failed.push_back(std::move(w));
    } else if (w->Writer().IsFinished()) {
      m_finished.push_back(std::move(w));
    } else {
      working.push_back(std::move(w));
    }
  }
  m_working = std::move(working);
  m_started.clear();
  return m_working.empty() ? 1 : 0;
}

// Frames queued but not started are dropped unwritten. Failed writers stay, so FailedCount still
// answers afterwards.
void CFrameTarget::CloseWriters() {
  if (m_writesRunning) FinishFrame();
  m_queued.clear();
  m_prepared.clear();
  m_working.clear();
  m_finished.clear();
}

std::shared_ptr<CFrameTarget> CreateFrameTarget(qvn::media::OvxVideoCodec videoCodec) {
  auto helper = CVrkFormatHelperEx::Create(videoCodec);
  if (!helper) return nullptr;
  return std::make_shared<CFrameTarget>(std::move(helper));
}
