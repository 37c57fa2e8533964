#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/codes/JobEvent.h"
#include "mediavocab/codes/QvnJobType.h"
#include "mediavocab/settings/SettingsSnapshot.h"
#include "jobs/handler/JobNotif.h"
#include "jobs/handler/JobProcessor.h"
#include "jobs/handler/JobReporting.h"
#include "jobs/metadata/QvnMetadataHandler.h"
#include "platform/win32/Event.h"
#include "vrkdatareader/factory/MediaFileOps.h"

struct QUORVANE_JOB;

// What the re-typing of a transcode job asks of the media readers.
class ITranscodeSourceProbe {
 public:
  virtual ~ITranscodeSourceProbe() = default;
  virtual bool IsOvxFtpClipPath(const std::string& path) = 0;
  // The source's video essence type, from the clip description or the file.
  virtual std::optional<qvn::media::VideoDataType> VideoDataType(const QUORVANE_JOB& job) = 0;
  // For HDV: the reader's video information ends with 2.
  virtual bool IsRewrappableHdv(const std::string& path) = 0;
};

// Clocks and settings the handler and its processors use; tests set their own.
struct JobHandlerOptions {
  std::function<int64_t()> now;                             // seconds since 1970; empty: the system clock
  std::function<std::unique_ptr<IRateTimer>()> makeRateTimer;  // empty: a steady-clock timer
  std::function<int32_t()> maxTransferRate;                 // empty: the settings snapshot's
  qvn::SettingsSnapshotSource settings;                     // read at each use; empty: the defaults
  std::shared_ptr<ITranscodeSourceProbe> transcodeProbe;    // empty: transcode jobs stay transcodes
  uint32_t stopJoinMs = 5000;
  uint32_t idleWaitPeriodMs = 10000;
  CQvnMetadataHandler::Options metadata;  // given to every job appended
  // How the processors move and delete media files (a playlist's segments
  // need the playlist reader; a server clip is deleted with its client).
  VrkDataReader::MediaFileOptions media;
  // The notification engine's parts: the mode-2 job reporter and each
  // processor's report builder; empty: no reports.
  reporting::JobReportManagedPtr::Maker makeSoapReporter;
  reporting::CJobNotificationHandler::Maker makeNotificationHandler;
};

// The processor of a job type; null when that type has none.
using JobProcessorMaker = std::function<COvxGbJobProcessor*(COvxGbJobHandler&)>;
using JobProcessorTable = std::map<QvnJobType, JobProcessorMaker>;

// The job queue: jobs are created here, appended to the waiting list and
// started by the scheduler thread, each on a thread of its own.
class COvxGbJobHandler {
 public:
  explicit COvxGbJobHandler(QvnJobHelpers::IJobNotif* observer, JobProcessorTable processors = {},
                            JobHandlerOptions options = {});
  virtual ~COvxGbJobHandler();
  COvxGbJobHandler(const COvxGbJobHandler&) = delete;
  COvxGbJobHandler& operator=(const COvxGbJobHandler&) = delete;

  QUORVANE_JOB* CreateNewJob(COvxGbJobInitiator* initiator);
  // -1 not started, 1 no job, else AppendJobWork's result.
  int AddJob(QUORVANE_JOB* job);
  // -1 not started or stopping, 1 no job, -2 no thread, 0 handed over to a
  // short thread of its own. From 0 on the handler owns the job: one its
  // append refuses is ended through the initiator (PostProcess, then
  // ReportJobFinished). StopJobHandler and the destructor wait for every
  // hand-over and join its thread.
  int AddJobAsync(QUORVANE_JOB* job);
  // -1, the job left to the caller, once StopJobHandler has begun (until the
  // next StartJobHandler); else 0 queued or the observer's refusal.
  int AppendJobWork(QUORVANE_JOB* job);
  // Runs fn on the waiting or running job jobId under the queue's lock, so
  // the job can neither start nor end (nor lose its processor) meanwhile.
  // fn must not call back into the queue nor keep the job beyond the call.
  // False, fn not run, when no such job.
  bool WithJob(uint32_t jobId, const std::function<void(QUORVANE_JOB&)>& fn);
  // 0 when the job was running (asked to cancel), else 1.
  int CancelJob(uint32_t jobId);
  void StartJobHandler();
  // Refuses new appends, waits for those under way and the asynchronous
  // hand-overs, ends the waiting jobs as cancelled, cancels the running ones
  // and waits until they have ended.
  void StopJobHandler();
  COvxGbJobProcessor* CreateJobProcessor(QUORVANE_JOB* job);
  void RetypeTranscodeJob(QUORVANE_JOB* job);
  static std::string ServerAddressFromPath(const std::string& path);

  // Job events, to the observer and the initiator.
  void JobStatus(QUORVANE_JOB* job, JobEvent code, int32_t argument);
  int NewNotifyJobFinished(QUORVANE_JOB* job);
  void RemoveRunningJob(QUORVANE_JOB* job);
  int OnJobProcessorEnded(QUORVANE_JOB* job);
  void FinalizeJob(QUORVANE_JOB* job);
  void ResetJobReporter(const int32_t* mode);
  void StopJobReporter(bool notify);
  reporting::JobReportManagedPtr& GetJobReporter() { return m_reporter; }

  // The clip-name table of clips a job waits for, and the wake-up that
  // makes the scheduler look at the waiting jobs again.
  bool IsClipWaiting(const std::string& clipName);
  void SetClipWaiting(const std::string& clipName, bool waiting);
  void WakeUp();

  bool IsStarted() const;
  int32_t GetRunningBackupCount() const { return m_runningBackups.load(); }
  size_t RunningCount() const;
  size_t WaitingCount() const;
  // True when no job runs within the time.
  bool WaitIdle(uint32_t milliseconds);
  const JobHandlerOptions& Options() const { return m_options; }
  // The program's settings as they are now.
  qvn::SettingsSnapshot CurrentSettings() const { return qvn::ReadSnapshot(m_options.settings); }
  int64_t Now() const;

 private:
  struct State;
  static void SchedulerThreadProc(std::shared_ptr<State> state, COvxGbJobHandler* handler);
  int StartNextJob(State& state);
  void StartPass(State& state);
  bool BeginAppend();
  void EndAppend();
  void HandOver(QUORVANE_JOB* job);
  void WaitForAppends();
  // A job that never ran: the initiator's PostProcess, the observer (when it
  // knows the job) and the final report.
  void EndUnstartedJob(QUORVANE_JOB* job, bool observerKnows);

  std::atomic<int32_t> m_runningBackups{0};
  std::shared_ptr<State> m_state;
  std::atomic<int32_t> m_jobIdCounter{100};
  reporting::JobReportManagedPtr m_reporter;
  QvnJobHelpers::IJobNotif* m_observer;
  JobProcessorTable m_processors;
  JobHandlerOptions m_options;
};
