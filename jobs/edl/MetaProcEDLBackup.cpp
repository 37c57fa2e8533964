/*
 * Runs an EDL backup as a meta job: it parses the source EDL, splits it into child jobs, waits for
 * them and then writes the target timeline. DoProcessJob drives this through Prepare,
 * WaitForChildren and GenerateTimeLine, while the children report back through ReportJobStatus and
 * ReportJobFinished. A child is owned by m_childJobs until the processor is destroyed; the waiting
 * and running lists only point to it. Three locks guard these lists and, where more than one is
 * held, are taken in the order running, queue, child. The waiting thread learns the outcome from
 * three events: child error, cancel and all children done.
 */
#include "jobs/edl/MetaProcEDLBackup.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "ftp/jobio/FileNameText.h"
#include "jobs/edl/EDLParserVrkEdl.h"
#include "jobs/handler/EncoderProfile.h"
#include "jobs/handler/media/MediaFiles.h"
#include "jobs/model/JobIoAdapters.h"
#include "jobs/model/NLEStatus.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "platform/paths/below_root.h"

namespace {

std::string Id(const QUORVANE_JOB& job) { return "[" + std::to_string(job.jobId) + "]"; }

// Sets the code and appends the message, if one is given, to the job's status.
void Fail(QUORVANE_JOB& job, XStatusCode code, const char* message = nullptr) {
  job.xStatus.SetCode(code);
  if (message != nullptr) job.xStatus.AppendMessage(message);
}

// Rates that are zero, negative or not a number count as 0, so that one child without a rate
// cannot spoil the sums.
double Known(double rate) { return rate > 0 ? rate : 0; }

}  // namespace

COvxGbMetaProcEDLBackup::COvxGbMetaProcEDLBackup(COvxGbJobHandler* handler, EdlBackupProcessorOptions options)
    : COvxGbJobProcessor(handler), COvxGbJobInitiator(handler), m_options(std::move(options)) {}

COvxGbMetaProcEDLBackup::~COvxGbMetaProcEDLBackup() {
  // A child's last call may still be leaving this object: wait for its locks.
  std::lock_guard running(m_runningLock);
  // Same lock order as in ReportJobStatus; another order could leave two threads waiting for each
  // other.
  std::lock_guard queue(m_queueLock);
  std::lock_guard child(m_childLock);
  m_edlHandler.reset();
  m_parser.reset();
  // The only place where children that reached m_childJobs are freed, whether they ran, failed or
  // were never started.
  for (QUORVANE_JOB* c : m_childJobs) delete c;
  m_childJobs.clear();
  qvn::jobio::FilenameHandler::ReleaseNames(m_edlNames);
}

// Counts destinations that transcode, by their own flag or because an encoder profile is given as
// path or XML. The result is both taken from and given back to the transcoding limit, so it must
// not change while a child runs.
int32_t COvxGbMetaProcEDLBackup::TranscodingCount(const QUORVANE_JOB& job) {
  return static_cast<int32_t>(std::count_if(job.Dests.begin(), job.Dests.end(), [](const QUORVANE_DESTINATION& d) {
    return d.IsTranscoding() || !d.encoderProfilePath.empty() || !d.encoderProfileXml.empty();
  }));
}

size_t COvxGbMetaProcEDLBackup::ChildCount() {
  std::lock_guard l(m_childLock);
  return m_childJobs.size();
}

size_t COvxGbMetaProcEDLBackup::RunningCount() {
  std::lock_guard l(m_runningLock);
  return m_runningChildren.size();
}

// Takes ownership of the child and puts it in the queue without starting it; RunNextChildJobs does
// that. A null child is refused with -1. The two locks are taken one after the other, not nested.
int COvxGbMetaProcEDLBackup::AddChildJob(QUORVANE_JOB* child) {
  if (child == nullptr) return -1;
  {
    std::lock_guard l(m_childLock);
    m_childJobs.push_back(child);
  }
  std::lock_guard l(m_queueLock);
  m_waitingChildren.push_back(child);
  return 0;
}

// Starts waiting children in order while the destination limits allow. It returns -1 when it stops
// for lack of room and also when the queue is empty, and -2 when the handler refuses a child.
// ReportJobFinished calls it with m_runningLock held, so that lock must allow the same thread to
// take it again.
int COvxGbMetaProcEDLBackup::RunNextChildJobs() {
  std::lock_guard running(m_runningLock);
  std::lock_guard queue(m_queueLock);
  while (!m_waitingChildren.empty()) {
    QUORVANE_JOB* child = m_waitingChildren.front();
    const int32_t destinations = static_cast<int32_t>(child->NbDests());
    const int32_t transcoding = TranscodingCount(*child);
    // A limit of -1 means no limit. With 3 destinations left, a child with 2 starts and leaves 1;
    // a next child with 2 then waits, and so do those behind it, since the queue is not searched
    // for a smaller one.
    if ((m_runningDestinationsLeft != -1 && m_runningDestinationsLeft < destinations) ||
        (m_transcodingDestinationsLeft != -1 && m_transcodingDestinationsLeft < transcoding))
      return -1;
    child->createdTime = COvxGbJobProcessor::m_handler->Now();
    // Listed as running before the handler gets it, because ReportJobFinished ignores a child it
    // does not find in this list.
    m_runningChildren.push_back(child);
    m_waitingChildren.pop_front();
    if (COvxGbJobProcessor::m_handler->AddJob(child) != 0) {
      // Never queued: it will not end through the handler.
      LOG4CXX_ERROR(qvn::jobedl::EdlLog(), Id(*m_metaJob) << " Meta job failed to dequeue child job");
      m_runningChildren.remove(child);
      Fail(*m_metaJob, XStatus_EdlChildRefused, "AppendJob with child job did not end with a success return code.");
      // Wakes WaitForChildren, which then cancels the children already running.
      m_childErrorEvent.Set();
      return -2;
    }
    if (m_runningDestinationsLeft != -1) m_runningDestinationsLeft -= destinations;
    if (m_transcodingDestinationsLeft != -1) m_transcodingDestinationsLeft -= transcoding;
  }
  return -1;
}

// Sums up the children's progress and rates in the meta job each time a child reports progress;
// other events are ignored. The locks are released before the report goes out, so none of these
// three is held during the calls to the notifier and the handler.
int COvxGbMetaProcEDLBackup::ReportJobStatus(QUORVANE_JOB* child, JobEvent code) {
  if (code != JobEvent::kProgress || child == nullptr || m_metaJob == nullptr) return 0;
  {
    std::lock_guard running(m_runningLock);
    std::lock_guard queue(m_queueLock);
    std::lock_guard children(m_childLock);
    const size_t all = m_childJobs.size(), waiting = m_waitingChildren.size(), runs = m_runningChildren.size();
    // Without children there is nothing to divide by.
    if (all == 0) return 0;
    int64_t percents = 0;
    JobRates sum{0, 0, 0, 0};
    for (const QUORVANE_JOB* c : m_runningChildren) {
      percents += std::clamp(c->percentCompleted, 0, 100);
      sum.averageFrameRate += Known(c->rates.averageFrameRate);
      sum.lastBlockFrameRate += Known(c->rates.lastBlockFrameRate);
      sum.averageMegabyteRate += Known(c->rates.averageMegabyteRate);
      sum.lastBlockMegabyteRate += Known(c->rates.lastBlockMegabyteRate);
    }
    // What neither waits nor runs counts as finished. With 4 children, one finished, two running
    // at 50 and 30 and one waiting, the result is (100 + 80) / 4 = 45 percent.
    const int64_t finished = static_cast<int64_t>(all - waiting - runs);
    const int64_t progress = finished * 100 + percents;
    m_metaJob->percentCompleted = static_cast<int32_t>(std::min<int64_t>(100, progress / static_cast<int64_t>(all)));
    // Momentary rates are the mean over the running children only; with none running the last
    // values stay.
    if (runs > 0) {
      m_metaJob->rates.lastBlockFrameRate = sum.lastBlockFrameRate / static_cast<double>(runs);
      m_metaJob->rates.lastBlockMegabyteRate = sum.lastBlockMegabyteRate / static_cast<double>(runs);
    }
    const double counted = static_cast<double>(runs + m_finishedChildren);
    if (counted > 0) {
      // Finished children enter with their stored mean. Two finished at a mean of 50 and one
      // running at 80 give (80 + 2 * 50) / 3 = 60.
      m_metaJob->rates.averageFrameRate = (sum.averageFrameRate + m_finishedChildren * m_averageSpeed) / counted;
      m_metaJob->rates.averageMegabyteRate =
          (sum.averageMegabyteRate + m_finishedChildren * m_averageThroughput) / counted;
    }
  }
  // Child jobs send no reports of their own: the meta job's goes out.
  if (auto* n = GetNotificationHandler()) n->SendReport(*m_metaJob, reporting::CJobNotificationHandler::kProgress, *COvxGbJobProcessor::m_handler);
  COvxGbJobProcessor::m_handler->JobStatus(m_metaJob, JobEvent::kWaitingForChildren, 0);
  return 0;
}

// Takes an ended child off the running list, gives its share of the limits back, and either starts
// the next children or signals the error. When both lists are empty it signals that all children
// are done, after an error too, because CancelAllChildJobs waits for that event.
void COvxGbMetaProcEDLBackup::ReportJobFinished(QUORVANE_JOB* child) {
  if (child == nullptr) return;
  std::lock_guard running(m_runningLock);
  const auto it = std::find(m_runningChildren.begin(), m_runningChildren.end(), child);
  // A child this processor never handed over (or already ended) is not counted twice.
  if (it == m_runningChildren.end()) return;
  m_runningChildren.erase(it);
  {
    std::lock_guard queue(m_queueLock);
    if (m_runningDestinationsLeft != -1) m_runningDestinationsLeft += static_cast<int32_t>(child->NbDests());
    if (m_transcodingDestinationsLeft != -1) m_transcodingDestinationsLeft += TranscodingCount(*child);
  }
  if (child->xStatus.IsError()) {
    // The cancel is passed on only while the meta job has no status of its own. WaitForChildren
    // uses this code to tell a cancelled child from a failed one.
    if (child->xStatus.GetCode() == XStatus_Cancelled && m_metaJob->xStatus.IsOk())
      m_metaJob->xStatus.SetCode(XStatus_Cancelled);
    m_childErrorEvent.Set();
  } else {
    child->SetPercentCompleted(100);
    const double n = static_cast<double>(m_finishedChildren);
    // Running mean that needs no list of past rates: a mean of 50 over 2 children and a new rate
    // of 80 give (80 + 50 * 2) / 3 = 60. The counter may go up only after both means are worked
    // out.
    m_averageSpeed = (Known(child->rates.averageFrameRate) + m_averageSpeed * n) / (n + 1);
    m_averageThroughput = (Known(child->rates.averageMegabyteRate) + m_averageThroughput * n) / (n + 1);
    ++m_finishedChildren;
    m_metaJob->AddProcessedFields(child->processedFields);
    // Must come before the check below, so that the lists are judged after waiting children have
    // had their chance to start.
    RunNextChildJobs();
  }
  std::lock_guard queue(m_queueLock);
  if (m_runningChildren.empty() && m_waitingChildren.empty()) {
    m_metaJob->rates.averageFrameRate = m_averageSpeed;
    m_metaJob->rates.averageMegabyteRate = m_averageThroughput;
    m_allChildrenDoneEvent.Set();
  }
}

// Hands the child on to whoever started the meta job; without such an initiator nothing happens.
void COvxGbMetaProcEDLBackup::PostProcess(QUORVANE_JOB* child) {
  if (m_metaJob != nullptr && m_metaJob->initiator != nullptr) m_metaJob->initiator->PostProcess(child);
}

// Blocks until the children handed over have ended, because CancelAllChildJobs waits for them.
int COvxGbMetaProcEDLBackup::CancelJob() {
  if (CancelAllChildJobs() != 0) {
    LOG4CXX_ERROR(qvn::jobedl::EdlLog(), Id(*m_metaJob) << " Error when canceling all jobs");
    Fail(*m_metaJob, XStatus_EdlChildCancelFailed, "An internal error occurred while canceling a child job.");
    return -1;
  }
  return 0;
}

// Stops the children in a fixed order: empty the queue, cancel the running ones, wait for them to
// end, then take back what they produced.
int COvxGbMetaProcEDLBackup::CancelAllChildJobs() {
  {
    std::lock_guard queue(m_queueLock);
    // Emptied first, or a child that ends during the cancel would let RunNextChildJobs start
    // another. The children dropped here stay in m_childJobs and are freed with it.
    m_waitingChildren.clear();
  }
  // Handed-over children are cancelled through the handler, which reaches a
  // running child's processor under its own lock (the processor is deleted
  // with the child's thread) and ends a child still queued there.
  std::vector<uint32_t> ids;
  {
    std::lock_guard running(m_runningLock);
    // Only the ids are copied under the lock. It is free again during CancelJob, so that an ending
    // child can get through ReportJobFinished.
    for (const QUORVANE_JOB* c : m_runningChildren) ids.push_back(c->jobId);
  }
  for (const uint32_t id : ids) COvxGbJobProcessor::m_handler->CancelJob(id);
  bool waitForChildren;
  {
    std::lock_guard running(m_runningLock);
    waitForChildren = !m_runningChildren.empty();
  }
  // Waited for only while a child is running, since otherwise no ending child would be left to set
  // the event.
  if (waitForChildren) m_allChildrenDoneEvent.Wait(qvn::platform::kInfinite);
  // Comes after the wait, so that no file is removed while its child is still writing it.
  DeleteFinishedChildren();
  if (m_metaJob->HasDestinations()) {
    if (CVrkNLEProcessor* nle = m_metaJob->Dests.front().nleProcessor) nle->DeleteEDL();
  }
  return 0;
}

void COvxGbMetaProcEDLBackup::DeleteCancelledChildFiles(QUORVANE_JOB& child) {
  for (QUORVANE_DESTINATION& d : child.Dests) {
    // Server clips are taken back by the child's own processor; a
    // destination that keeps partial media, or whose file is not its own
    // (its status says so), keeps it.
    if (d.bDestIsClip || d.bKeepPartial || (d.xStatus.IsError() && !d.MustRemoveFailedMedia())) continue;
    // Covers the main media file, the further files and the metadata side file. Paths that are
    // empty or name no regular file are passed over, and a failed deletion is logged without
    // changing the job's status.
    std::vector<CJobPath> files{d.szMediaPath};
    files.insert(files.end(), d.furtherFiles.begin(), d.furtherFiles.end());
    files.emplace_back(d.metadataHandler.GetMetadataPath());
    for (const CJobPath& f : files) {
      const std::string path = f.LocalFile();
      std::error_code ec;
      if (path.empty() || !std::filesystem::is_regular_file(path, ec)) continue;
      if (qvn::platform::RemoveBelowRoot(path, ec))
        LOG4CXX_INFO(qvn::jobedl::EdlLog(), Id(*m_metaJob) << " Deleted the file of the cancelled child " << Id(child) << " [" << path << "]");
      else
        LOG4CXX_WARN(qvn::jobedl::EdlLog(), Id(*m_metaJob) << " Could not delete the file of the cancelled child " << Id(child) << " [" << path << "]: " << ec.message());
    }
  }
}

// Undoes the work of children when the meta job is cancelled. Cancelled children lose their files;
// successful ones lose their media and their clip in the editing system.
void COvxGbMetaProcEDLBackup::DeleteFinishedChildren() {
  std::lock_guard children(m_childLock);
  for (QUORVANE_JOB* child : m_childJobs) {
    // A child that ran and was cancelled takes back what it wrote before it
    // stopped (its media, which may have been announced after the cancel,
    // and the side file written at its end).
    if (child->startedTime != 0 && child->xStatus.GetCode() == XStatus_Cancelled) DeleteCancelledChildFiles(*child);
    // ReportJobFinished sets 100 percent on success, so what is left after this line are children
    // that completed.
    if (child->xStatus.IsError() || child->percentCompleted < 100) continue;
    for (QUORVANE_DESTINATION& d : child->Dests) {
      ProcessorMedia::DeleteDestinationMedia(d, MediaOptions());
      // Without an editing system or with a negative reference index there is no clip to remove.
      if (d.nleProcessor == nullptr || d.nleReferenceIndex < 0) continue;
      int32_t r = 0;
      try {
        r = d.nleProcessor->RemoveClip(d.nleReferenceIndex);
      } catch (const NLEStatus& e) {
        // An exception is turned into its code, so both ways of failing meet the same check below
        // and the loop goes on with the next destination.
        r = static_cast<int32_t>(e.GetStatusCode());
      }
      // 0 and -2 are accepted; any other result marks the meta job, but the remaining children are
      // still handled.
      if (r != 0 && r != -2) {
        LOG4CXX_ERROR(qvn::jobedl::EdlLog(), Id(*m_metaJob) << " Error when deleted child job");
        Fail(*m_metaJob, XStatus_EdlChildDeleteFailed, "An internal error occurred while deleting a successful child job.");
      }
    }
  }
}

// Writes the target EDL in one of two ways. Without useParserSave the first destination's editing
// system builds it from the parsed timeline; with it the source document, updated on request, is
// saved to the target path. Failure gives -1, and the general timeline error is set only if the
// job has no status yet, so an earlier cause is kept.
int COvxGbMetaProcEDLBackup::GenerateTimeLine(QUORVANE_JOB* job, bool useParserSave, bool updateSource) {
  CVrkNLEProcessor* nle = job->HasDestinations() ? job->Dests.front().nleProcessor : nullptr;
  if (!useParserSave) {
    auto* timeline = dynamic_cast<IVrkNLETimeline*>(nle);
    try {
      // Null when the parser holds no document; GenerateTimeLine of the editing system is then
      // called without timeline information.
      const sTimeLineInfo* info = m_parser && m_parser->HasEDL() ? &m_parser->timeLineInfo : nullptr;
      // The cast gives null for a missing editing system as well as for one that builds no
      // timelines, so both end up here.
      if (timeline == nullptr || timeline->GenerateTimeLine(info) != 0) {
        LOG4CXX_ERROR(qvn::jobedl::EdlLog(), Id(*job) << " Unable to generate target EDL ! Cancelling job.");
        if (job->xStatus.IsOk())
          Fail(*job, XStatus_EdlTimelineError, "Parser was created but could not effectively parse the EDL.");
        return -1;
      }
    } catch (const NLEStatus& e) {
      LOG4CXX_ERROR(qvn::jobedl::EdlLog(), Id(*job) << " EXCEPTION - Unable to generate target EDL ! Cancelling job.");
      job->xStatus.SetCodeAndMessage(e);
      return -1;
    }
    return 0;
  }
  if (updateSource && m_parser->UpdateSourceEDL(m_edlHandler.get()) != 0) {
    LOG4CXX_ERROR(qvn::jobedl::EdlLog(), Id(*job) << " Failed to update source EDL.");
    if (job->xStatus.IsOk())
      Fail(*job, XStatus_EdlTimelineError, "Parser was created but could not effectively update the source EDL.");
    return -1;
  }
  // The target is named as the request gave it; the file goes where that
  // name lies on this machine.
  const std::string target = nle != nullptr ? CJobPath(nle->GetEDLTargetPath()).GetLocalPath() : std::string();
  if (target.empty() || m_parser->Save(target.c_str()) != 0) {
    LOG4CXX_ERROR(qvn::jobedl::EdlLog(), Id(*job) << " Unable to save the target EDL ! Canceling job.");
    if (job->xStatus.IsOk())
      Fail(*job, XStatus_EdlTimelineError, "Parser was created but could not effectively save back the EDL.");
    return -1;
  }
  return 0;
}

// Takes the job from its request to running children. It gives false when the job must stop, and
// true also when there is nothing to run. parserSave is settled on the way and later decides how
// the timeline is written.
bool COvxGbMetaProcEDLBackup::Prepare(QUORVANE_JOB& job, bool& parserSave) {
  {
    std::lock_guard lock(m_lock);
    LOG4CXX_DEBUG(qvn::jobedl::EdlLog(), Id(job) << " pJob->Dests.size=" << job.NbDests());
    if (job.Dests.empty()) {
      LOG4CXX_ERROR(qvn::jobedl::EdlLog(), Id(job) << " No target !!!");
      Fail(job, XStatus_SourceNotReadable);
    }
    const std::string templatesFolder = GetHandler()->CurrentSettings().mxfTemplatesPath;
    for (QUORVANE_DESTINATION& d : job.Dests) {
      // A destination starts without an error left in its status; only what happens from here on
      // counts.
      if (d.xStatus.IsError()) d.xStatus.SetStatus(XStatus(XStatus_OK));
      if (d.IsTranscoding() && LoadDestinationProfileSummary(d, templatesFolder) != 1) Fail(job, XStatus_EdlSourceMissing);
    }
  }
  if (!job.xStatus.IsOk()) return false;
  COvxGbJobProcessor::ReportJobStatus(JobEvent::kStarting, 0);
  LOG4CXX_INFO(qvn::jobedl::EdlLog(), Id(job) << " ---STARTED---");
  QUORVANE_DESTINATION& first = job.Dests.front();
  if (job.jobType == QvnJobType::kEdlBackup && first.nleProcessor == nullptr) {
    LOG4CXX_ERROR(qvn::jobedl::EdlLog(), Id(job) << " For EDL Backup, you MUST enable EDL generation and/or Check In to an NLE.");
    Fail(job, XStatus_SourceMissing, "For EDL Backup, you MUST enable EDL generation and/or Check In to an NLE.");
    return false;
  }
  // ReportJobStatus and PostProcess do nothing until this is set, and the child methods report
  // into this job.
  m_metaJob = &job;
  COvxGbJobProcessor::ReportJobStatus(JobEvent::kParsingEdl, 0);
  if (!job.metaDataHandler.InitDestsClipInfo(&job))
    Fail(job, XStatus_InvalidClip, "Mxf ID Generator failed to generate ID !!!");
  CQvnMetadataHandler::FormatDestinationPaths(&job);
  if (!job.xStatus.IsOk()) return false;
  if (auto* n = GetNotificationHandler()) {
    n->RequestSourceMetadata();
    n->RequestDestinationMetadata();
    n->SendReport(job, reporting::CJobNotificationHandler::kStart, *COvxGbJobProcessor::m_handler);
  }

  std::optional<VrkMXFInfoEx> firstInfo = first.GetDestMetadata();
  // EDL text carried by the job wins over the source path; the parser is created from whichever is
  // used.
  const std::string source = !job.edlText.empty() ? job.edlText : job.source.path.GetLocalPath();
  m_parser = COvxGbMetaProcEDLParser::CreateEDLParser(source.c_str(), firstInfo ? &*firstInfo : nullptr, &job.xStatus);
  if (!m_parser) {
    LOG4CXX_ERROR(qvn::jobedl::EdlLog(), Id(job) << " Unable to create parser for the source EDL ! Canceling job.");
    Fail(job, XStatus_EdlMediaRefused, "The EDL parser did not find a valid EDL type for the provided content.");
    return false;
  }
  // A target that keeps the editing system's clip record of the timeline
  // (the Avid one) gets the target clip's metadata at the end of the parse.
  if (auto* vrkEdl = dynamic_cast<COvxGbMetaProcEDLParser_VRKEDL*>(m_parser.get())) {
    vrkEdl->avidClipRecord = dynamic_cast<IAvidClipRecordBuilder*>(first.nleProcessor);
    vrkEdl->loginSource = m_options.serverLogin;
  }
  // The source of media information is kept in a member because the EDL handler only gets a plain
  // pointer to it.
  m_mediaInfo = m_options.mediaInfo ? m_options.mediaInfo(*this)
                                    : std::make_unique<qvn::jobedl::FileAndServerMediaInfo>(
                                          qvn::jobedl::OvxServerClips(*this, m_options.serverClips),
                                          m_options.mediaTool);
  m_edlHandler =
      std::make_unique<COvxGbMetaProcEDLHandler>(&job, nullptr, m_mediaInfo.get(), GetHandler()->CurrentSettings());
  if (m_edlHandler->metaJob == nullptr) {
    LOG4CXX_ERROR(qvn::jobedl::EdlLog(), Id(job) << " Unable to create EDL handler");
    Fail(job, XStatus_EdlMediaRefused);
    return false;
  }
  if (!m_edlHandler->IsTargetFormatValid(nullptr, nullptr)) {
    LOG4CXX_ERROR(qvn::jobedl::EdlLog(), Id(job) << " Invalid target format");
    Fail(job, XStatus_SourceMissing, "Check that the destination codec and wrapper is compatible with the target NLE.");
    return false;
  }
  // True only if both the target and the source are of the VrkEdl kind. Parse then writes the
  // internal ids into the document, which GenerateTimeLine later updates and saves.
  parserSave = first.nleProcessor->GetNLEType() == NleKind::kVrkEdl &&
               m_parser->GetEDLType() == COvxGbMetaProcEDLParser::kVrkEdl;
  if (m_parser->Parse(m_edlHandler.get(), parserSave ? 1 : 0) != 0) {
    LOG4CXX_ERROR(qvn::jobedl::EdlLog(), Id(job) << " Unable to parse the source EDL ! canceling job.");
    Fail(job, XStatus_EdlMediaRefused, "Parser was created but could not effectively parse the EDL.");
    return false;
  }
  // Runs for modes 0 and 3 only, and a failure is logged without stopping the job.
  if ((job.edlBackupMode == 0 || job.edlBackupMode == 3) && m_edlHandler->SmartProcessSourceMediaList() != 0)
    LOG4CXX_INFO(qvn::jobedl::EdlLog(), Id(job) << " Error when applying Smart processing to the jobs list !! (continuing anyway)");
  // File names are made unique before the child jobs are generated.
  if (m_edlHandler->InsureUniqueChildrenFileNames() != 0) {
    LOG4CXX_ERROR(qvn::jobedl::EdlLog(), Id(job) << " Error when insuring children file names uniqueness");
    Fail(job, XStatus_EdlFileNameError, "EDL was parsed but file names could not be locked (wrong destination path ?).");
    return false;
  }
  {
    // Stays empty when the parser holds no document, which is not the same as a document with an
    // empty name.
    std::optional<std::string> name;
    if (m_parser->HasEDL()) {
      name = m_parser->timeLineInfo.name;
      const int mode = m_edlHandler->settings.filenameEncodingMode;
      try {
        name = qvn::jobio::EncodeFileNameText(*name, mode, mode != qvn::jobio::kEncodingAlphanumeric);
      } catch (const std::runtime_error&) {
        // A mode without a conversion keeps the name; the name lock still
        // replaces what no file name may hold.
      }
    }
    qvn::jobmodel::JobIoJob io(job);
    // The names collected in m_edlNames are held until the destructor releases them.
    qvn::jobio::FilenameHandler::InsureUniqueEDLFileName(name, m_edlNames, io, first.nleProcessor->GetEDLFileNameOverwrite(),
                                                         qvn::jobio::UniqueNameOptions::FromSnapshot(m_edlHandler->settings));
    UsedFileNames().assign(m_edlNames.begin(), m_edlNames.end());
  }
  if (!job.xStatus.IsOk()) return false;
  for (QUORVANE_DESTINATION& d : job.Dests) d.szPath = CDestPath::Formatted(CJobPath(d.szPath).GetPath());
  COvxGbJobProcessor::ReportJobStatus(JobEvent::kGeneratingEdl, 0);
  std::list<QUORVANE_JOB*>* children = m_edlHandler->GenerateChildJobs(COvxGbJobProcessor::m_handler, this);
  if (auto* n = GetNotificationHandler()) {
    n->RequestTranscodingStatus();
    n->SendReport(job, reporting::CJobNotificationHandler::kProgress, *COvxGbJobProcessor::m_handler);
  }
  COvxGbJobProcessor::ReportJobStatus(JobEvent::kStartingChildren, 0);
  // A null list is an error, while an empty list is a valid result and is handled further down.
  if (children == nullptr) {
    Fail(job, XStatus_EdlNoChildJobs,
         "An error occurred when generating the child jobs list, this may be due to bad clip limits.");
    return false;
  }
  // From here the children are this processor's, whatever happens next.
  std::list<QUORVANE_JOB*> built;
  built.swap(*children);
  if (!m_edlHandler->IsJobsListValid()) {
    // These children are not in m_childJobs yet, so the destructor would not free them.
    for (QUORVANE_JOB* c : built) delete c;
    LOG4CXX_ERROR(qvn::jobedl::EdlLog(), Id(job) << " Error during child jobs list validation, aborting.");
    return false;
  }
  {
    std::lock_guard running(m_runningLock);
    std::lock_guard queue(m_queueLock);
    // Set before the first child starts, since starting and ending children count these numbers
    // down and up. -1 means no limit.
    m_runningDestinationsLeft = job.maxRunningDestinations;
    m_transcodingDestinationsLeft = job.maxTranscodingDestinations;
  }
  if (built.empty()) {
    LOG4CXX_INFO(qvn::jobedl::EdlLog(), Id(job) << " No child jobs to initiate (probably due to smart backup).");
    // With no child added DoProcessJob skips the wait and goes straight on to the timeline.
    return true;
  }
  // Queue them completely before starting any. If they were started one by one, a quick child
  // could leave both lists empty and signal that all are done too early.
  for (QUORVANE_JOB* c : built) AddChildJob(c);
  RunNextChildJobs();
  return true;
}

// Sleeps until a child fails, the job is cancelled or the children are done, then settles the
// job's status. Except in the last case it cancels the remaining children and returns only after
// that.
void COvxGbMetaProcEDLBackup::WaitForChildren(QUORVANE_JOB& job) {
  if (auto* n = GetNotificationHandler()) n->SendReport(job, reporting::CJobNotificationHandler::kProgress, *COvxGbJobProcessor::m_handler);
  COvxGbJobProcessor::ReportJobStatus(JobEvent::kWaitingForChildren, 0);
  // The order fixes the meaning of r.index below: 0 for a child error, 1 for a cancel, 2 for done.
  qvn::platform::Event* events[] = {&m_childErrorEvent, &m_cancelEvent, &m_allChildrenDoneEvent};
  const qvn::platform::WaitResult r = qvn::platform::WaitForEvents(events, false, qvn::platform::kInfinite);
  auto cancelAll = [&](const char* failure, XStatusCode code, const char* message) {
    if (CancelJob() != 0) {
      LOG4CXX_ERROR(qvn::jobedl::EdlLog(), Id(job) << failure);
      Fail(job, code, message);
    }
    LOG4CXX_INFO(qvn::jobedl::EdlLog(), Id(job) << " Waiting for all jobs to finish");
  };
  if (r.status != qvn::platform::WaitStatus::Signaled) {
    LOG4CXX_ERROR(qvn::jobedl::EdlLog(), Id(job) << " An error occurred while waiting for child jobs to end");
    Fail(job, XStatus_EdlChildWaitFailed, "Waiting for children did not end with a success return code.");
    cancelAll(" Meta Job Canceled, but failed to cancel all child jobs", XStatus_EdlChildCancelFailed,
              "Canceling children jobs did not end with a success return code.");
  } else if (r.index == 0) {
    // ReportJobFinished has already put the child's cancel code on the job, so only the message is
    // added and the code is not replaced by a failure.
    if (job.xStatus.GetCode() == XStatus_Cancelled) {
      LOG4CXX_INFO(qvn::jobedl::EdlLog(), Id(job) << " A child job was cancelled");
      job.xStatus.AppendMessage("A child job was cancelled.");
    } else {
      LOG4CXX_ERROR(qvn::jobedl::EdlLog(), Id(job) << " An error occurred in a child job");
      Fail(job, XStatus_EdlChildFailed, "One of the child jobs finished with an error.");
    }
    if (CancelJob() != 0) LOG4CXX_ERROR(qvn::jobedl::EdlLog(), Id(job) << " An error occurred in a child job while canceling all children");
    LOG4CXX_INFO(qvn::jobedl::EdlLog(), Id(job) << " Waiting for all jobs to finish");
  } else if (r.index == 1) {
    LOG4CXX_INFO(qvn::jobedl::EdlLog(), Id(job) << " Cancelling Meta Job");
    cancelAll(" Meta Job Canceled, but failed to cancel all child jobs", XStatus_EdlChildCancelFailed,
              "Canceling children jobs did not end with a success return code.");
    // Children that finished in spite of the cancel do not make a timeline.
    if (job.xStatus.IsOk()) job.xStatus.SetCode(XStatus_Cancelled);
  } else {
    LOG4CXX_INFO(qvn::jobedl::EdlLog(), Id(job) << " Received signal to stop waiting for children");
  }
}

// Runs the whole job. The guard calls FinishJob on each way out, early returns included. The
// timeline is written only while the status is still OK, so a failed or cancelled child leaves no
// new timeline behind.
void COvxGbMetaProcEDLBackup::DoProcessJob(QUORVANE_JOB* pJob) {
  QUORVANE_JOB& job = *pJob;
  QvnJobHelpers::CallOnce closing;
  closing.Set([this] { FinishJob(); });
  QvnJobHelpers::CallOnceGuard end(closing);
  bool parserSave = false;
  if (!Prepare(job, parserSave)) return;
  // Without children no event would come, and the wait has no time limit.
  if (ChildCount() != 0) WaitForChildren(job);
  // parserSave is passed twice: a target saved by the parser also needs its source document
  // updated first.
  if (job.xStatus.IsOk() && GenerateTimeLine(&job, parserSave, parserSave) != 0) return;
  if (job.xStatus.IsOk()) job.SetPercentCompleted(100);
  job.endedTime = COvxGbJobProcessor::m_handler->Now();
  COvxGbJobProcessor::ReportJobStatus(JobEvent::kFinalizing, 0);
  LOG4CXX_INFO(qvn::jobedl::EdlLog(), Id(job) << " ---COMPLETED--- : returns [" << job.xStatus.GetCode() << "]");
}

void AddEdlBackupProcessor(JobProcessorTable& table, EdlBackupProcessorOptions options) {
  // The options are captured by value, so the table entry does not depend on the caller's object,
  // and each job gets a new processor with its own copy.
  table[QvnJobType::kEdlBackup] = [options](COvxGbJobHandler& handler) -> COvxGbJobProcessor* {
    return new COvxGbMetaProcEDLBackup(&handler, options);
  };
}
