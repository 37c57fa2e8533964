/*
 * Turns job handler events into calls on the job list, passing copied job data instead of the
 * record itself. Status events are also logged, with the last event of each job remembered under a
 * lock so that repeats stay out of the log. The list pointer is atomic and may be null, in which
 * case logging still goes on.
 */
#include "qvn_lib/app/JobListObserver.h"

#include <log4cxx/logger.h>

#include <cstdio>

#include "jobs/model/QvnJob.h"
#include "jobs/model/XStatus.h"

namespace quorvane_app {

qvn::JobInfo JobInfoOf(const QUORVANE_JOB& job) {
  qvn::JobInfo info;
  info.type = job.ShownJobType();
  info.id = static_cast<int32_t>(job.GetJobId());
  // A job without a parent is given -1.
  info.parentId = job.parentJob != nullptr ? static_cast<int32_t>(job.parentJob->GetJobId()) : -1;
  info.sourcePath = job.source.path.GetPath();
  for (const QUORVANE_DESTINATION& dest : job.Dests) {
    qvn::JobDestinationInfo d;
    d.path = dest.szPath;
    d.targetPath = dest.szMediaPath.GetPath();
    for (const CJobPath& further : dest.furtherFiles) d.furtherTargets.push_back(further.GetPath());
    d.transcodes = dest.IsTranscoding();
    d.statusCode = dest.xStatus.GetCode();
    info.destinations.push_back(std::move(d));
  }
  info.startTime = job.startedTime;
  // The record holds 0 until the source told its system; the fields moved
  // are counted in the system noted with them.
  const VrkTbx::VideoSystem own = VrkTbx::ClampVideoSystem(job.videoSystem);
  const VrkTbx::VideoSystem counted = VrkTbx::ClampVideoSystem(job.processedFields.videoSystem);
  // The job's own system wins, then the one noted with the moved fields, then PAL, so the list
  // never receives VS_NONE.
  info.videoSystem = own != VrkTbx::VS_NONE ? own : counted != VrkTbx::VS_NONE ? counted : VrkTbx::VS_PAL;
  info.percent = job.percentCompleted;
  info.frameRate = job.rates.averageFrameRate;
  info.currentFrameRate = job.rates.lastBlockFrameRate;
  info.byteRate = job.rates.averageMegabyteRate;
  info.currentByteRate = job.rates.lastBlockMegabyteRate;
  info.processedFields = job.processedFields.count;
  info.firstProcessedField = job.processedFields.first;
  info.lastProcessedField = job.processedFields.last;
  info.status.code = job.xStatus.GetCode();
  info.status.brief = job.xStatus.GetBrief();
  info.status.longText = job.xStatus.GetLong();
  info.status.tips = job.xStatus.GetTips();
  info.status.message = job.xStatus.GetMessage();
  return info;
}

qvn::StatusLookup StatusTableLookup() {
  // The table is asked at each lookup, not when the callable is made; an unknown code gives
  // nullopt.
  return [](int32_t code) -> std::optional<qvn::JobStatusInfo> {
    const auto entry = XStatusMap::Instance().Find(code);
    if (!entry) return std::nullopt;
    return qvn::JobStatusInfo{code, entry->GetBrief(), entry->GetLong(), entry->GetTips(), entry->GetMessage()};
  };
}

namespace {

log4cxx::LoggerPtr EventsLog() { return log4cxx::Logger::getLogger("quorvane.jobs.events"); }

}  // namespace

// Only the event code is compared, not the argument: codes 101, 101, 102, 101 for one job give
// three lines. The lock covers the map alone, and the line is written after its release.
void JobListObserver::LogEventChange(const QUORVANE_JOB& job, JobEvent code, int32_t argument) {
  const uint32_t id = job.GetJobId();
  {
    std::lock_guard<std::mutex> lock(m_eventsLock);
    auto [it, added] = m_lastEvents.try_emplace(id, code);
    if (!added && it->second == code) return;
    it->second = code;
  }
  char tag[16];
  std::snprintf(tag, sizeof tag, "[%08u]", id);
  LOG4CXX_INFO(EventsLog(), tag << " Job event " << code << " [" << argument << "]");
}

// Keeps the map from growing with every job; a later event under the same id is logged as a first
// one.
void JobListObserver::ForgetEvents(const QUORVANE_JOB& job) {
  std::lock_guard<std::mutex> lock(m_eventsLock);
  m_lastEvents.erase(job.GetJobId());
}

int JobListObserver::OnNewJob(QUORVANE_JOB* job) {
  // Loaded once into a local, so the null test and the call see the same pointer even if the list
  // is detached in between.
  qvn::CJobList* list = m_list.load();
  if (list != nullptr && job != nullptr) return list->OnNewJob(JobInfoOf(*job));
  return 0;
}

void JobListObserver::OnJobStatus(QUORVANE_JOB* job, JobEvent code, int32_t argument) {
  if (job != nullptr) LogEventChange(*job, code, argument);
  qvn::CJobList* list = m_list.load();
  if (list != nullptr && job != nullptr) list->OnJobStatus(JobInfoOf(*job), code, argument);
}

void JobListObserver::OnJobFinished(QUORVANE_JOB* job) {
  if (job != nullptr) ForgetEvents(*job);
  qvn::CJobList* list = m_list.load();
  if (list != nullptr && job != nullptr) list->OnJobFinished(JobInfoOf(*job));
}

// Forgets the events again, since a job may be removed without having finished; erasing an absent
// id does nothing.
void JobListObserver::OnJobRemoved(QUORVANE_JOB* job) {
  if (job != nullptr) ForgetEvents(*job);
  qvn::CJobList* list = m_list.load();
  if (list != nullptr && job != nullptr) list->OnJobEnded(static_cast<int32_t>(job->GetJobId()));
}

void JobListObserver::OnJobReporterChanged() {
  qvn::CJobList* list = m_list.load();
  if (list != nullptr) list->OnReporterStopped();
}

}  // namespace quorvane_app
