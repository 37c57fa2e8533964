#include "qvn_lib/app/JobListObserver.h"

#include "jobs/model/QvnJob.h"
#include "jobs/model/XStatus.h"

namespace quorvane_app {

qvn::JobInfo JobInfoOf(const QUORVANE_JOB& job) {
  qvn::JobInfo info;
  info.type = job.jobType;
  info.id = static_cast<int32_t>(job.GetJobId());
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
  // The record holds 0 until the source told its system.
  info.videoSystem = job.videoSystem >= 1 && job.videoSystem <= 9 ? job.videoSystem : 3;
  info.percent = job.percentCompleted;
  info.frameRate = job.rates.averageFrameRate;
  info.currentFrameRate = job.rates.lastBlockFrameRate;
  info.byteRate = job.rates.averageMegabyteRate;
  info.currentByteRate = job.rates.lastBlockMegabyteRate;
  info.status.code = job.xStatus.GetCode();
  info.status.brief = job.xStatus.GetBrief();
  info.status.longText = job.xStatus.GetLong();
  info.status.tips = job.xStatus.GetTips();
  info.status.message = job.xStatus.GetMessage();
  return info;
}

qvn::StatusLookup StatusTableLookup() {
  return [](int32_t code) -> std::optional<qvn::JobStatusInfo> {
    const auto entry = XStatusMap::Instance().Find(code);
    if (!entry) return std::nullopt;
    return qvn::JobStatusInfo{code, entry->GetBrief(), entry->GetLong(), entry->GetTips(), entry->GetMessage()};
  };
}

int JobListObserver::OnNewJob(QUORVANE_JOB* job) {
  qvn::CJobList* list = m_list.load();
  if (list != nullptr && job != nullptr) return list->OnNewJob(JobInfoOf(*job));
  return 0;
}

void JobListObserver::OnJobStatus(QUORVANE_JOB* job, int32_t code, int32_t argument) {
  qvn::CJobList* list = m_list.load();
  if (list != nullptr && job != nullptr) list->OnJobStatus(JobInfoOf(*job), code, argument);
}

void JobListObserver::OnJobFinished(QUORVANE_JOB* job) {
  qvn::CJobList* list = m_list.load();
  if (list != nullptr && job != nullptr) list->OnJobFinished(JobInfoOf(*job));
}

void JobListObserver::OnJobRemoved(QUORVANE_JOB* job) {
  qvn::CJobList* list = m_list.load();
  if (list != nullptr && job != nullptr) list->OnJobEnded(static_cast<int32_t>(job->GetJobId()));
}

void JobListObserver::OnJobReporterChanged() {
  qvn::CJobList* list = m_list.load();
  if (list != nullptr) list->OnReporterStopped();
}

}  // namespace quorvane_app
