/*
 * Takes jobs in on a waiting list, starts each on a detached thread of its own from a single
 * scheduler thread, and carries its events to the observer and the initiator until the final
 * report. An append, or a job's end while others wait, sets newJob, and the scheduler answers with
 * a pass over the list. `lock` guards the lists and the thread count; `appendLock` guards the
 * counters a stop drains before it empties the queue. A stop ends the scheduler first, then the
 * appends, then the waiting jobs, and last waits on idle for the running ones.
 */
#include "jobs/handler/JobHandler.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <system_error>
#include <vector>

#include "ftp/VrkFtpClient.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "mediavocab/paths/ServerList.h"
#include "platform/win32/Thread.h"
#include "toolbox/log/Loggers.h"
#include "vrkdatareader/Vrk_QuickTime/QTSettings.h"
#include "vrkdatareader/fileio/VrkFileReader.h"

namespace {

using VrkTbx::Log::CoreLog;
using VrkTbx::Log::JobsLog;

// Pads to eight digits for the log, so 101 gives "00000101". The largest id has ten digits and
// still fits the buffer.
std::string Id8(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%08u", id);
  return text;
}

// The size test comes first, since `s.size() - n` would wrap around for a string shorter than the
// suffix. The comparison is case-sensitive.
bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::char_traits<char>::length(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// kHdv is left out on purpose: RetypeTranscodeJob accepts it only after the probe has looked at
// the file itself.
bool IsRewrappableVideoType(qvn::media::VideoDataType t) {
  using qvn::media::VideoDataType;
  static constexpr VideoDataType kTypes[] = {VideoDataType::kMjpeg,       VideoDataType::kMjpegFrame,  VideoDataType::kDvcPro50,   VideoDataType::kImx30,      VideoDataType::kImx40,
                                 VideoDataType::kImx50,       VideoDataType::kMjpeg4,      VideoDataType::kDvcPro100,  VideoDataType::kDvcPro720p, VideoDataType::kDnxhd,
                                 VideoDataType::kDnxhdHigh,   VideoDataType::kMpegField,   VideoDataType::kMpegFrame,  VideoDataType::kProRes,     VideoDataType::kProResHigh,
                                 VideoDataType::kMjpegLowRes, VideoDataType::kAvcIntra100, VideoDataType::kProResLt,   VideoDataType::kDnxhd10,    VideoDataType::kAvcIntra50_1080i};
  return std::find(std::begin(kTypes), std::end(kTypes), t) != std::end(kTypes);
}

}  // namespace

// Held by shared pointer, because a job thread's last step still unlocks and signals here when the
// handler may already be going away.
struct COvxGbJobHandler::State {
  // Manual reset, so the scheduler can test it a second time without consuming the signal;
  // StopJobHandler resets it once the scheduler is done.
  qvn::platform::Event stop{qvn::platform::ResetMode::Manual, false};
  qvn::platform::Event newJob{qvn::platform::ResetMode::Manual, false};
  // Starts signaled because no job thread exists yet; a stop before the first job therefore does
  // not wait.
  qvn::platform::Event idle{qvn::platform::ResetMode::Manual, true};
  // Not recursive. The observer and the initiator are called without it, while processor makers,
  // Cancel and WithJob's function run under it and must not come back for it.
  mutable std::mutex lock;
  std::list<QUORVANE_JOB*> waiting;
  std::list<QUORVANE_JOB*> running;
  // Job threads that have not yet finished with the handler. A job leaves
  // the running list at its first end step, before its thread's last calls
  // into the handler; idle (and so a stop) waits for the threads.
  int liveJobThreads = 0;
  std::unique_ptr<qvn::platform::Thread> scheduler;
  bool started = false;
  std::map<std::string, bool> waitingClips;

  // Appends are refused from the start of a stop to the next start. Those
  // under way and the asynchronous hand-overs are counted, so that a stop
  // waits for them before it empties the queue: a job appended behind its
  // back would never end, and a hand-over thread would outlive the handler.
  std::mutex appendLock;
  std::condition_variable appendsDone;
  bool refusing = false;
  int appending = 0;
  int handOvers = 0;
  std::list<std::unique_ptr<qvn::platform::Thread>> handOverThreads;
};

// Members are initialised in the order the class declares them: m_reporter reads its maker from
// `options` before m_options moves them away. Declaring m_options ahead of m_reporter would leave
// it a moved-from maker.
COvxGbJobHandler::COvxGbJobHandler(QvnJobHelpers::IJobNotif* observer, JobProcessorTable processors,
                                   JobHandlerOptions options)
    : m_state(std::make_shared<State>()),
      m_reporter(options.makeSoapReporter),
      m_observer(observer),
      m_processors(std::move(processors)),
      m_options(std::move(options)) {}

// The stop also runs for a handler never started, since jobs may have been appended to it.
// Hand-over and job threads use the handler, so they have to end before its members do.
COvxGbJobHandler::~COvxGbJobHandler() {
  StopJobHandler();
  m_reporter.Reset(0);
}

int64_t COvxGbJobHandler::Now() const {
  if (m_options.now) return m_options.now();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool COvxGbJobHandler::IsStarted() const {
  std::lock_guard l(m_state->lock);
  return m_state->started;
}

// An unknown clip counts as not waiting; looking it up with find keeps a mere question from adding
// an entry.
bool COvxGbJobHandler::IsClipWaiting(const std::string& clipName) {
  std::lock_guard l(m_state->lock);
  auto it = m_state->waitingClips.find(clipName);
  return it != m_state->waitingClips.end() && it->second;
}

void COvxGbJobHandler::SetClipWaiting(const std::string& clipName, bool waiting) {
  std::lock_guard l(m_state->lock);
  m_state->waitingClips[clipName] = waiting;
}

void COvxGbJobHandler::WakeUp() { m_state->newJob.Set(); }

// Looks at job threads only: it can return true while jobs are still on the waiting list. Zero
// milliseconds just polls.
bool COvxGbJobHandler::WaitIdle(uint32_t milliseconds) {
  return m_state->idle.Wait(milliseconds) == qvn::platform::WaitStatus::Signaled;
}

size_t COvxGbJobHandler::RunningCount() const {
  std::lock_guard l(m_state->lock);
  return m_state->running.size();
}

size_t COvxGbJobHandler::WaitingCount() const {
  std::lock_guard l(m_state->lock);
  return m_state->waiting.size();
}

// The counter starts at 100 and is raised first, so the first job gets 101; being atomic, it gives
// concurrent callers different ids. The job is the caller's until an append accepts it.
QUORVANE_JOB* COvxGbJobHandler::CreateNewJob(COvxGbJobInitiator* initiator) {
  auto* job = new QUORVANE_JOB();
  job->initiator = initiator;
  job->jobId = static_cast<uint32_t>(++m_jobIdCounter);
  job->metaDataHandler.SetJobId(job->jobId);
  job->createdTime = Now();
  job->graphicalSource.videoSystem = 3;
  job->graphicalSource.startTimecode = 0;
  job->graphicalSource.duration = 50;
  job->graphicalSource.fillAndKeyEncoding = 0;
  job->graphicalSource.audioFlag = 0;
  return job;
}

// The started test comes first, so a null job on a stopped handler gives -1, not 1. AppendJobWork
// called directly has no such test and can queue jobs before the start.
int COvxGbJobHandler::AddJob(QUORVANE_JOB* job) {
  if (!IsStarted()) return -1;
  if (job == nullptr) return 1;
  return AppendJobWork(job);
}

int COvxGbJobHandler::AddJobAsync(QUORVANE_JOB* job) {
  if (!IsStarted()) return -1;
  State& s = *m_state;
  // Held to the end of the function, so a stop either sees this hand-over counted or has already
  // made it refuse.
  std::lock_guard l(s.appendLock);
  if (s.refusing) return -1;
  if (job == nullptr) return 1;
  // The threads of ended hand-overs are reaped here, so the list stays short.
  for (auto it = s.handOverThreads.begin(); it != s.handOverThreads.end();) {
    if ((*it)->Join(0) == qvn::platform::WaitStatus::Signaled) {
      it = s.handOverThreads.erase(it);
    } else {
      ++it;
    }
  }
  // Counted before the thread exists and taken back if it cannot be created; on -2 the job stays
  // with the caller. The new thread cannot lower the count before it is in the list, as that needs
  // the lock held here.
  ++s.handOvers;
  try {
    s.handOverThreads.push_back(std::make_unique<qvn::platform::Thread>([this, job] { HandOver(job); }));
  } catch (const std::system_error&) {
    --s.handOvers;
    return -2;
  }
  return 0;
}

void COvxGbJobHandler::HandOver(QUORVANE_JOB* job) {
  // Stays -1 when the append throws, so such a job is ended as cancelled, like one refused by a
  // stop.
  int result = -1;
  try {
    result = AppendJobWork(job);
  } catch (...) {
    LOG4CXX_ERROR(JobsLog(), "[" << Id8(job->jobId) << "] AppendJob EXCEPTION !!");
  }
  if (result != 0) {
    // Nobody else holds the job any more: it ends here.
    LOG4CXX_ERROR(JobsLog(), "[" << Id8(job->jobId) << "] asynchronous AppendJob refused (" << result << ")");
    // An observer's refusal has another code and keeps the status the job already has.
    if (result == -1) job->xStatus.SetCode(XStatus_Cancelled);
    EndUnstartedJob(job, false);
  }
  State& s = *m_state;
  std::lock_guard l(s.appendLock);
  --s.handOvers;
  s.appendsDone.notify_all();
}

// Test and count share one lock: an append is either counted before a stop begins to refuse, or
// turned away. Each true result needs one EndAppend.
bool COvxGbJobHandler::BeginAppend() {
  State& s = *m_state;
  std::lock_guard l(s.appendLock);
  if (s.refusing) return false;
  ++s.appending;
  return true;
}

void COvxGbJobHandler::EndAppend() {
  State& s = *m_state;
  std::lock_guard l(s.appendLock);
  --s.appending;
  s.appendsDone.notify_all();
}

void COvxGbJobHandler::WaitForAppends() {
  State& s = *m_state;
  std::unique_lock l(s.appendLock);
  // At least 1 ms, so that a period of zero does not turn the wait into a busy loop.
  const auto period = std::chrono::milliseconds(std::max<uint32_t>(m_options.idleWaitPeriodMs, 1));
  while (!s.appendsDone.wait_for(l, period, [&s] { return s.appending == 0 && s.handOvers == 0; })) {
    LOG4CXX_INFO(JobsLog(), "Still waiting for " << s.appending << " AppendJob and " << s.handOvers
                                                << " asynchronous hand-overs ...");
  }
  // Every hand-over has returned from its function: the joins are short.
  std::list<std::unique_ptr<qvn::platform::Thread>> threads = std::move(s.handOverThreads);
  s.handOverThreads.clear();
  // Released before the joins, so that other callers of AddJobAsync get their -1 without waiting
  // for them.
  l.unlock();
  for (auto& t : threads) t->Join(qvn::platform::kInfinite);
}

// Each callback has its own catch, so one that throws does not keep the job from its final report.
// Call it without the queue's lock and after the job has left the waiting list; the job must not
// be used afterwards.
void COvxGbJobHandler::EndUnstartedJob(QUORVANE_JOB* job, bool observerKnows) {
  if (job->initiator != nullptr) {
    try {
      job->initiator->PostProcess(job);
    } catch (...) {
      LOG4CXX_ERROR(JobsLog(), "[" << Id8(job->jobId) << "] Initiator::PostProcess EXCEPTION !!");
    }
  }
  if (observerKnows && m_observer != nullptr) {
    try {
      m_observer->OnJobFinished(job);
    } catch (...) {
      LOG4CXX_ERROR(JobsLog(), "[" << Id8(job->jobId) << "] Virtual OnJobFinished EXCEPTION !!");
    }
    try {
      m_observer->OnJobRemoved(job);
    } catch (...) {
      LOG4CXX_ERROR(JobsLog(), "[" << Id8(job->jobId) << "] Virtual OnJobRemoved EXCEPTION !!");
    }
  }
  FinalizeJob(job);
}

// Only the first server of an FTP path counts, and a path without one gives an empty string. Any
// other path comes back unchanged.
std::string COvxGbJobHandler::ServerAddressFromPath(const std::string& path) {
  if (path.rfind("ftp://", 0) != 0) return path;
  const QvnJobHelpers::ServerList list = QvnJobHelpers::ParseServerList(path);
  return list.servers.empty() ? std::string() : QvnJobHelpers::HostPort(list.servers.front());
}

// Turns a transcode into a cheaper job where the source allows it, keeping the type asked for in
// requestedJobType. A kDnxhd source becomes kCopy when all destinations are clips, and kRewrap as
// soon as one is not. EDL sources, a missing probe and an unknown video type leave the job as it
// is.
void COvxGbJobHandler::RetypeTranscodeJob(QUORVANE_JOB* job) {
  if (job->IsEdlSource() || !m_options.transcodeProbe) return;
  ITranscodeSourceProbe& probe = *m_options.transcodeProbe;
  const std::string& path = job->source.path.GetPath();
  if (probe.IsOvxFtpClipPath(path)) {
    job->requestedJobType = job->jobType;
    job->jobType = QvnJobType::kBackup;
    return;
  }
  const std::optional<qvn::media::VideoDataType> type = probe.VideoDataType(*job);
  if (!type) return;
  const bool rewrap = IsRewrappableVideoType(*type) || (*type == qvn::media::VideoDataType::kHdv &&
                                                        probe.IsRewrappableHdv(job->source.path.GetLocalPath()));
  if (!rewrap) return;
  job->requestedJobType = job->jobType;
  job->jobType = job->AllDestinationsAreClips() ? QvnJobType::kCopy : QvnJobType::kRewrap;
}

int COvxGbJobHandler::AppendJobWork(QUORVANE_JOB* job) {
  if (!BeginAppend()) {
    LOG4CXX_WARN(JobsLog(), "AppendJob with JobId=" << job->jobId << " refused: the job handler is stopping");
    return -1;
  }
  // Counts the append off on every way out, including a refusal or an exception from a callback; a
  // count left behind would keep StopJobHandler waiting forever.
  struct AppendEnd {
    COvxGbJobHandler* handler;
    ~AppendEnd() { handler->EndAppend(); }
  } appendEnd{this};
  LOG4CXX_DEBUG(JobsLog(), "AppendJob with JobId=" << job->jobId);
  job->metaDataHandler.SetOptions(m_options.metadata);
  // Done before the observer sees the job and before the addresses are filled in, as both depend
  // on the final type.
  if (job->jobType == QvnJobType::kTranscode) RetypeTranscodeJob(job);
  if (m_observer != nullptr) {
    const int refused = m_observer->OnNewJob(job);
    if (refused != 0) return refused;
  }
  job->source.ovxIp.clear();
  const std::string& src = job->source.path.GetPath();
  if (!src.empty() && src.rfind("ftp://", 0) == 0 && EndsWith(src, ".TRN")) job->source.isTrain = true;
  const QvnJobType t = job->jobType;
  if (t == QvnJobType::kBackup || t == QvnJobType::kAvidIngest || t == QvnJobType::kOvxTransfer ||
      t == QvnJobType::kGrabField)
    job->source.ovxIp = ServerAddressFromPath(src);
  for (QUORVANE_DESTINATION& d : job->Dests) {
    d.szDestOvxIP.clear();
    if (t == QvnJobType::kCopy || t == QvnJobType::kOvxTransfer) d.szDestOvxIP = ServerAddressFromPath(d.szPath);
  }
  // Reported before the job is queued: from the push on, the scheduler may start and even finish
  // it, so the job is not touched again here.
  JobStatus(job, JobEvent::kScheduled, 0);
  {
    std::lock_guard l(m_state->lock);
    m_state->waiting.push_back(job);
  }
  m_state->newJob.Set();
  return 0;
}

// A job that has left the running list is not found, even while its thread is still in its last
// steps.
bool COvxGbJobHandler::WithJob(uint32_t jobId, const std::function<void(QUORVANE_JOB&)>& fn) {
  std::lock_guard l(m_state->lock);
  for (const auto* list : {&m_state->waiting, &m_state->running}) {
    for (QUORVANE_JOB* j : *list) {
      if (j->GetJobId() != jobId) continue;
      fn(*j);
      return true;
    }
  }
  return false;
}

int COvxGbJobHandler::CancelJob(uint32_t jobId) {
  QUORVANE_JOB* waitingJob = nullptr;
  {
    // Taking the job off the list under the lock makes this call its only holder, so the scheduler
    // cannot start it as well. The lock is given up before the callbacks run.
    std::lock_guard l(m_state->lock);
    auto it = std::find_if(m_state->waiting.begin(), m_state->waiting.end(),
                           [jobId](const QUORVANE_JOB* j) { return j->GetJobId() == jobId; });
    if (it != m_state->waiting.end()) {
      waitingJob = *it;
      m_state->waiting.erase(it);
    }
  }
  if (waitingJob != nullptr) {
    waitingJob->xStatus.SetCode(XStatus_Cancelled);
    EndUnstartedJob(waitingJob, true);
    return 1;
  }
  // Jobs move only from waiting to running, so searching in that order cannot miss one that starts
  // between the two locks.
  std::lock_guard l(m_state->lock);
  for (QUORVANE_JOB* j : m_state->running) {
    if (j->GetJobId() != jobId) continue;
    // Only a request: the job still ends on its own thread, through the usual end steps.
    if (j->processor != nullptr && j->processor->HasThread()) j->processor->Cancel();
    return 0;
  }
  return 1;
}

COvxGbJobProcessor* COvxGbJobHandler::CreateJobProcessor(QUORVANE_JOB* job) {
  QvnJobType type = job->jobType;
  if (!IsJobType(type)) {
    LOG4CXX_ERROR(JobsLog(), "UNSUPPORTED JobType !! [" << type << "]");
    return nullptr;
  }
  // Only the local type changes. A kOvxTransfer job with a transcoding destination gets the
  // kBackup processor but keeps its own type, so it is not counted among the running backups.
  if (type == QvnJobType::kOvxTransfer) {
    const bool transcodes = std::any_of(job->Dests.begin(), job->Dests.end(),
                                        [](const QUORVANE_DESTINATION& d) { return d.IsTranscoding(); });
    if (transcodes) type = QvnJobType::kBackup;
  }
  auto it = m_processors.find(type);
  if (it == m_processors.end() || !it->second) return nullptr;
  // StartPass calls this with the queue's lock held, so a maker must not use handler methods that
  // take it, such as IsStarted.
  return it->second(*this);
}

void COvxGbJobHandler::StartJobHandler() {
  std::lock_guard l(m_state->lock);
  if (m_state->started) return;
  LOG4CXX_TRACE(CoreLog(), "Starting JobHandler");
  SetCheckQTRefWrite(CurrentSettings().qtRefCheckFileWrite);
  VrkAccessHandler::SetTbxReaderConfig(true, 131072, 2097152);
  CVrkFtpClient::DisableRecovery();
  // The new thread can wake at once, but its first pass needs the lock held here, so no job starts
  // before the rest of the start is done.
  m_state->scheduler =
      std::make_unique<qvn::platform::Thread>([state = m_state, this] { SchedulerThreadProc(state, this); });
  m_state->started = true;
  {
    // The one place that holds both locks, `lock` first; taking them in the reverse order
    // elsewhere could deadlock.
    std::lock_guard appends(m_state->appendLock);
    m_state->refusing = false;
  }
  if (!m_state->waiting.empty()) m_state->newJob.Set();
}

void COvxGbJobHandler::SchedulerThreadProc(std::shared_ptr<State> state, COvxGbJobHandler* handler) {
  handler->StartNextJob(*state);
}

int COvxGbJobHandler::StartNextJob(State& state) {
  for (;;) {
    qvn::platform::Event* events[] = {&state.newJob, &state.stop};
    const qvn::platform::WaitResult r = qvn::platform::WaitForEvents(events, false, qvn::platform::kInfinite);
    if (r.status != qvn::platform::WaitStatus::Signaled || r.index != 0) return 0;
    // Both events may be set at once, and the wait reports just one index; without this test a
    // pass could still start jobs during a stop.
    if (state.stop.Wait(0) == qvn::platform::WaitStatus::Signaled) return 0;
    StartPass(state);
  }
}

void COvxGbJobHandler::StartPass(State& state) {
  std::vector<QUORVANE_JOB*> unserved;
  {
    std::lock_guard l(state.lock);
    // While any waiting job has a parent, jobs without one are held back for the whole pass. With
    // P1, C1 (a child) and P2 waiting, C1 is started and P1 and P2 stay until newJob is set again,
    // for instance when a running job ends.
    const bool children = std::any_of(state.waiting.begin(), state.waiting.end(),
                                      [](const QUORVANE_JOB* j) { return j->parentJob != nullptr; });
    for (auto it = state.waiting.begin(); it != state.waiting.end();) {
      QUORVANE_JOB* job = *it;
      if (children && job->parentJob == nullptr) {
        ++it;
        continue;
      }
      COvxGbJobProcessor* processor = CreateJobProcessor(job);
      bool started = false;
      if (processor != nullptr) {
        state.idle.Reset();
        if (job->jobType == QvnJobType::kBackup) ++m_runningBackups;
        job->processor = processor;
        processor->SetJob(job);
        job->startedTime = Now();
        // Marked before the thread exists: once it runs, the processor is
        // its thread's (it is deleted there after the lock is released).
        processor->SetHasThread(true);
        // Listed before its thread exists, so that the job's end always finds it. A job that
        // finishes at once still has to wait for the lock, so it cannot lower liveJobThreads
        // before the count is raised below.
        state.running.push_back(job);
        try {
          // The job's end is followed through the running list, not a join.
          qvn::platform::Thread worker([processor] { COvxGbJobProcessor::ProcessThreadProc(processor); });
          worker.detach();
          ++state.liveJobThreads;
          started = true;
        } catch (const std::system_error& e) {
          // Undoes the steps above: the lock has been held since the push, so the last entry is
          // this job. It then ends with the jobs that had no processor.
          state.running.pop_back();
          LOG4CXX_ERROR(JobsLog(), "[" << job->jobId << "] job thread not created: " << e.what());
          if (job->jobType == QvnJobType::kBackup) --m_runningBackups;
          job->processor = nullptr;
          delete processor;
          job->xStatus.SetStatus(XStatus(XStatus_ProcessingError));
        }
      } else {
        job->xStatus.SetStatus(XStatus(XStatus_InvalidJobType));
        LOG4CXX_ERROR(JobsLog(), "Invalid job type !");
      }
      if (!started) unserved.push_back(job);
      it = state.waiting.erase(it);
    }
    // Reset under the lock so that no wake-up is lost: a job queued before this point was seen by
    // the pass, and one queued later sets the event after its push.
    state.newJob.Reset();
    // Restores idle when it was reset for a job whose thread could not be created and no other job
    // thread lives.
    if (state.liveJobThreads == 0) state.idle.Set();
  }
  // A job no processor runs ends here, as a cancelled waiting job does.
  for (QUORVANE_JOB* job : unserved) EndUnstartedJob(job, true);
}

void COvxGbJobHandler::StopJobHandler() {
  State& s = *m_state;
  // Signaled before appends are refused, so that the scheduler starts
  // nothing an append under way still queues.
  s.stop.Set();
  {
    std::lock_guard l(s.appendLock);
    s.refusing = true;
  }
  bool wasStarted;
  {
    std::lock_guard l(s.lock);
    wasStarted = s.started;
  }
  // The scheduler ends first: what the appends under way still queue waits
  // and is ended below, not started.
  if (wasStarted) {
    if (s.scheduler->Join(m_options.stopJoinMs) != qvn::platform::WaitStatus::Signaled) {
      LOG4CXX_ERROR(JobsLog(), "Scheduler thread did not stop within " << m_options.stopJoinMs << " ms, left running");
      s.scheduler->detach();
    }
    s.scheduler.reset();
  }
  WaitForAppends();
  // Jobs appended before a start that never came end here as well.
  std::vector<QUORVANE_JOB*> stopped;
  {
    std::lock_guard l(s.lock);
    s.started = false;
    // Emptied from the back, so the jobs are ended in the reverse of their queue order.
    while (!s.waiting.empty()) {
      QUORVANE_JOB* job = s.waiting.back();
      s.waiting.pop_back();
      job->xStatus.SetCode(XStatus_Cancelled);
      stopped.push_back(job);
    }
    for (QUORVANE_JOB* job : s.running) {
      if (job->processor != nullptr && job->processor->HasThread()) job->processor->Cancel();
    }
  }
  for (QUORVANE_JOB* job : stopped) EndUnstartedJob(job, true);
  // Both events are manual reset; left signaled, stop would end the next scheduler as soon as it
  // started.
  s.stop.Reset();
  s.newJob.Reset();
  // The period only paces the log line: the wait goes on until the last job thread sets idle,
  // however long a job takes to react to its cancel.
  while (s.idle.Wait(m_options.idleWaitPeriodMs) != qvn::platform::WaitStatus::Signaled) {
    size_t remaining;
    {
      std::lock_guard l(s.lock);
      remaining = static_cast<size_t>(s.liveJobThreads);
    }
    LOG4CXX_INFO(JobsLog(), "Still waiting for all jobs to Terminate [CANCEL], remaining " << remaining << " ...");
    if (remaining == 0) break;
  }
}

// Unlike the end callbacks, exceptions are passed on to the caller, and one from the observer
// leaves the initiator without the event. During an append this means the job is never queued. The
// argument reaches the observer only.
void COvxGbJobHandler::JobStatus(QUORVANE_JOB* job, JobEvent code, int32_t argument) {
  if (m_observer != nullptr) {
    try {
      m_observer->OnJobStatus(job, code, argument);
    } catch (...) {
      LOG4CXX_ERROR(JobsLog(), "Virtual OnJobStatus EXCEPTION !!");
      throw;
    }
  }
  if (job != nullptr && job->initiator != nullptr) {
    try {
      job->initiator->ReportJobStatus(job, code);
    } catch (...) {
      LOG4CXX_ERROR(JobsLog(), "JobInitiator->ReportJobStatus EXCEPTION !!");
      throw;
    }
  }
}

// A failing PostProcess skips the observer's OnJobFinished, but the exception is kept until the
// job is off the running list. Rethrowing it earlier would leave the job listed and the waiting
// jobs without their wake-up.
int COvxGbJobHandler::NewNotifyJobFinished(QUORVANE_JOB* job) {
  std::exception_ptr failure;
  if (job->initiator != nullptr) {
    try {
      job->initiator->PostProcess(job);
    } catch (...) {
      LOG4CXX_ERROR(JobsLog(), "[" << Id8(job->jobId) << "] Initiator::PostProcess EXCEPTION !!");
      failure = std::current_exception();
    }
  }
  if (!failure) {
    if (job->xStatus.IsOk()) {
      LOG4CXX_INFO(JobsLog(), "Job Finished, report status : " << job->xStatus.GetCode());
    } else {
      LOG4CXX_ERROR(JobsLog(), "Job Finished, report status : " << job->xStatus.GetCode());
    }
    if (m_observer != nullptr) {
      try {
        m_observer->OnJobFinished(job);
      } catch (...) {
        LOG4CXX_INFO(JobsLog(), "[" << Id8(job->jobId) << "] Virtual OnJobFinished EXCEPTION !!");
        failure = std::current_exception();
      }
    }
  }
  RemoveRunningJob(job);
  if (failure) std::rethrow_exception(failure);
  return 0;
}

// Reached twice in a normal end, from NewNotifyJobFinished and from OnJobProcessorEnded. The
// second call finds nothing and returns, which keeps the backup count from dropping twice.
void COvxGbJobHandler::RemoveRunningJob(QUORVANE_JOB* job) {
  std::lock_guard l(m_state->lock);
  auto it = std::find(m_state->running.begin(), m_state->running.end(), job);
  if (it == m_state->running.end()) return;
  m_state->running.erase(it);
  if (!m_state->waiting.empty()) m_state->newJob.Set();
  // Pairs with the increment in StartPass, so the job's type must not change while it runs.
  if (job->jobType == QvnJobType::kBackup) --m_runningBackups;
}

int COvxGbJobHandler::OnJobProcessorEnded(QUORVANE_JOB* job) {
  if (m_observer != nullptr) {
    try {
      m_observer->OnJobRemoved(job);
    } catch (...) {
      LOG4CXX_ERROR(JobsLog(), "[" << Id8(job->jobId) << "] Virtual OnJobRemoved EXCEPTION !!");
    }
  }
  // The processor is gone from here on, so the calling thread must not touch it after this
  // function, nor the job once it is finalized.
  delete job->processor;
  job->processor = nullptr;
  // Off the running list in any case.
  RemoveRunningJob(job);
  FinalizeJob(job);
  // The thread's last use of the handler; the state may outlive it from here.
  const std::shared_ptr<State> state = m_state;
  // Setting idle can let a waiting stop return and the handler be destroyed at once. The local
  // pointer, declared before the guard, keeps the mutex alive until it is unlocked.
  std::lock_guard l(state->lock);
  if (--state->liveJobThreads == 0) state->idle.Set();
  return 0;
}

// The last step for every job accepted: with an initiator the job is left to it, even if its
// report throws, and without one it is deleted here.
void COvxGbJobHandler::FinalizeJob(QUORVANE_JOB* job) {
  if (job->initiator != nullptr) {
    try {
      job->initiator->ReportJobFinished(job);
    } catch (...) {
      LOG4CXX_ERROR(JobsLog(), "JobInitiator->ReportJobFinished EXCEPTION !!");
    }
    return;
  }
  delete job;
  LOG4CXX_ERROR(JobsLog(), "JobInitiator missing !!");
}

// A null mode counts as 0. The reporter is replaced before the observer is told, so an observer
// that asks for it gets the new one.
void COvxGbJobHandler::ResetJobReporter(const int32_t* mode) {
  const int32_t m = mode != nullptr ? *mode : 0;
  LOG4CXX_INFO(JobsLog(), "ResetJobReporter " << m);
  m_reporter.Reset(m);
  if (m_observer != nullptr) m_observer->OnJobReporterChanged();
}

void COvxGbJobHandler::StopJobReporter(bool notify) {
  m_reporter.Reset(0);
  if (notify && m_observer != nullptr) m_observer->OnJobReporterChanged();
}
