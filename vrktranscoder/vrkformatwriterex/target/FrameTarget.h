#pragma once

// Feeds the frames of one job to several frame writers, each on a thread of
// its own; writers that fail or hang are dropped while the others go on.

#include "formathandlers/audio/AudioHelpers.h"
#include "formathandlers/helpers/VrkFormatHelperEx.h"
#include "toolbox/threads/RunnerThread.h"
#include "toolbox/timecode/TimeCode.h"
#include "mediavocab/vrkcommon/FrameWriter.h"
#include "zok/core/media/sample_container.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CAsyncWriter {
 public:
  static constexpr std::size_t kStackSize = 1048576;
  // How long the worker polls for the next frames after a write before it
  // sleeps: a caller that reads ahead starts the next write within it, so
  // frames go over without a wake-up each.
  static constexpr std::uint32_t kHandOverSpin_us = 100;

  explicit CAsyncWriter(std::unique_ptr<IFrameWriter> writer);
  // A writer whose write still runs (it timed out) is left to end on its own
  // thread, which keeps the frame writer and its frames until then.
  ~CAsyncWriter();
  CAsyncWriter(const CAsyncWriter&) = delete;
  CAsyncWriter& operator=(const CAsyncWriter&) = delete;

  bool Initialize(const std::shared_ptr<zok::ISampleContainer>& frame, std::int32_t length, const CTimeCode& start);
  // Writes the frames in order on the worker; it stops at the first that
  // fails and after the one that finishes the writer.
  bool StartWrite(std::vector<std::shared_ptr<const zok::ISampleContainer>> frames);
  // Waits while frames go on ending: throws
  // VrkTbx::Thread::IRunnable::run_exception when MILLISECONDS pass without
  // one ending (a time-out), or when the write threw.
  void Join(std::uint32_t milliseconds);
  bool Result() const;
  // After the join: the index of the last frame written or tried.
  std::size_t LastFrame() const;
  IFrameWriter& Writer() const;
  // Marks the write as still running: the destructor then does not wait.
  void Detach() { m_bDetached = true; }

 private:
  struct Job;
  std::shared_ptr<Job> m_pJob;
  VrkTbx::Thread::CRunnerThread m_thread;
  bool m_bDetached = false;
};

class CFrameTarget {
 public:
  static constexpr std::uint32_t kDefaultJoinTimeout = 30000;
  static constexpr std::int64_t kLastSecuredStart = 4294967266;  // 2^32 - 30

  explicit CFrameTarget(std::unique_ptr<CVrkFormatHelperEx> helper);
  virtual ~CFrameTarget();
  CFrameTarget(const CFrameTarget&) = delete;
  CFrameTarget& operator=(const CFrameTarget&) = delete;

  bool AddAsyncWriter(std::unique_ptr<IFrameWriter> writer);
  bool HasWriters() const { return !m_working.empty(); }
  bool Configure(std::int32_t length, const CTimeCode& start, std::int32_t markIn, std::int32_t markOut);
  void SetDuration(std::int32_t length);
  // 0 written (or skipped), 1 no writer left, 2 frame refused. The frame is
  // converted in place (float audio, standard video) before any writer sees it.
  int WriteFrame(const std::shared_ptr<zok::ISampleContainer>& frame);
  // WriteFrame in two halves, so that the caller reads the next frames while
  // the writers write these: QueueFrame converts a frame and adds it to the
  // group (0 queued, 1 no writer left, 2 refused, 3 skipped: the first B
  // pictures of a GOP); StartQueued starts the group's writes, each writer
  // writing the frames in order; FinishFrame waits for them (0 a writer goes
  // on, 1 none left). StartFrame queues one frame and starts it (0 started or
  // skipped). While writes run the caller touches neither their frames nor
  // what the writers report to; a queue or start then waits for them first.
  int QueueFrame(const std::shared_ptr<zok::ISampleContainer>& frame);
  void StartQueued();
  int StartFrame(const std::shared_ptr<zok::ISampleContainer>& frame);
  int FinishFrame();
  // After FinishFrame: the index in the group of the last frame a writer
  // wrote or tried (where the last writer failed when none is left).
  std::size_t LastFrameReached() const { return m_lastFrameReached; }
  // The conversion QueueFrame begins with, done ahead, while the writers
  // still write the frames before (it touches neither them nor those
  // frames): queueing the same frame then takes its answer (0 ready, 2
  // refused, 3 skipped). What was prepared and not queued is forgotten at the
  // next start.
  int PrepareFrame(const std::shared_ptr<zok::ISampleContainer>& frame);
  bool WritesRunning() const { return m_writesRunning; }
  bool IsTimeCodeSecured(const std::shared_ptr<zok::ISampleContainer>& frame) const;
  void CloseWriters();

  // How long a writer may go without a frame ending before it is dropped.
  void SetJoinTimeout(std::uint32_t milliseconds) { m_nJoinTimeout = milliseconds; }
  std::size_t WorkingCount() const { return m_working.size(); }
  std::size_t FailedCount() const { return m_failed.size(); }
  std::size_t FinishedCount() const { return m_finished.size(); }

 private:
  bool InitWriters(const std::shared_ptr<zok::ISampleContainer>& frame);
  enum { kReady = 0, kRefused = 2, kSkipped = 3 };
  int Convert(const std::shared_ptr<zok::ISampleContainer>& frame);

  bool m_bInitialised = false;
  bool m_writesRunning = false;
  std::vector<std::pair<std::shared_ptr<zok::ISampleContainer>, int>> m_prepared;
  std::vector<std::shared_ptr<const zok::ISampleContainer>> m_queued;
  std::size_t m_lastFrameReached = 0;
  std::vector<CAsyncWriter*> m_started;
  std::vector<std::unique_ptr<CAsyncWriter>> m_working;
  std::vector<std::unique_ptr<CAsyncWriter>> m_failed;
  std::vector<std::unique_ptr<CAsyncWriter>> m_finished;
  std::int32_t m_nLength = 0;
  CTimeCode m_startTimecode;
  std::int32_t m_nMarkIn = 0;
  std::int32_t m_nMarkOut = 0;
  std::unique_ptr<CVrkFormatHelperEx> m_pFormatHelper;
  std::shared_ptr<IAudioHelperEx> m_pAudioHelper;
  std::uint32_t m_nJoinTimeout = kDefaultJoinTimeout;
};

// The target of a server video codec, or empty when no helper converts it.
std::shared_ptr<CFrameTarget> CreateFrameTarget(qvn::media::OvxVideoCodec videoCodec);
