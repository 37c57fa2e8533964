/*
 * Serves the SOAP job operations: an operation turns its request into a QUORVANE_JOB and hands it
 * to the submission. CreateJob validates the request and obtains the job, inherited parsers fill
 * it, StoreJobByMorvicId records it if later requests may name it, and HandOver gives it away. A
 * JobPtr owns the job until HandOver succeeds, and exceptions end in Refuse, which answers with a
 * SOAP fault. The map m_requests holds plain pointers guarded by m_mapLock, so an entry must go
 * before its job is freed. That mutex is not recursive: helpers that lock it must not be called
 * while it is held.
 */
#include "services/OvxGbSOAPServer.h"

#include <boost/lexical_cast.hpp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "JobUnit.h"
#include "ftp/jobio/PathFormater.h"
#include "jobs/model/JobIoAdapters.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "toolbox/text/Secrets.h"
#include "platform/paths/RequestPathMemo.h"
#include "platform/paths/paths.h"
#include "services/ParsingError.h"
#include "services/RequestLogContext.h"
#include "services/RequestText.h"
#include "toolbox/log/Loggers.h"

namespace jobsv2 {

// Base classes are initialised before members, so port and host are read from options before
// m_options moves it away. Reading options in the body would find a moved-from object.
COvxGbSOAPServer::COvxGbSOAPServer(IJobSubmission* submission, JobServiceOptions options)
    : COvxGbJobInitiator(nullptr),
      WebService(options.port, "quorvane.soap", options.host),
      m_submission(submission),
      m_options(std::move(options)),
      m_logger(log4cxx::Logger::getLogger("quorvane.soap")),
      m_dumpLogger(log4cxx::Logger::getLogger("quorvane.soap.jobsdump")) {
  LOG4CXX_INFO(m_logger,
               "-------------------------- creating COvxGbSOAPServer -----------------------------------");
}

COvxGbSOAPServer::~COvxGbSOAPServer() {
  // No worker may call into this object once its members go.
  EndServer();
  std::lock_guard<std::mutex> lock(m_mapLock);
  // Drops the pointers without deleting the jobs, since the map does not own them.
  m_requests.clear();
}

// A registration supplied in the options takes precedence over the process-wide instance.
BonjourRegistration& COvxGbSOAPServer::Registration() {
  return m_options.registration != nullptr ? *m_options.registration : BonjourRegistration::Instance();
}

// Records a job under the id its client chose, so that Cancel and Update can find it. An id of 0
// means the client gave none: the job still runs but cannot be looked up. If 42 is already in the
// map, emplace leaves the first job's entry alone and the new request fails.
void COvxGbSOAPServer::StoreJobByMorvicId(QUORVANE_JOB* job, int64_t clientId) {
  if (clientId == 0) return;
  std::lock_guard<std::mutex> lock(m_mapLock);
  if (!m_requests.emplace(clientId, job).second)
    Fail(XStatus_JobIdAlreadyInUse, "job/Morvic_JobID",
         "job/Morvic_JobID=" + std::to_string(clientId) + " was received for a previous job");
}

// Searches by pointer, not by client id. When a second request with id 42 is refused as a
// duplicate, its cleanup comes through here and must not remove the entry of the first job, which
// still holds 42. A job that was not recorded is simply not found, so calling this twice does no
// harm.
void COvxGbSOAPServer::ForgetJob(QUORVANE_JOB* job) {
  std::lock_guard<std::mutex> lock(m_mapLock);
  for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
    if (it->second == job) {
      m_requests.erase(it);
      return;
    }
  }
}

bool COvxGbSOAPServer::HasClientId(int64_t clientId) const {
  std::lock_guard<std::mutex> lock(m_mapLock);
  return m_requests.count(clientId) != 0;
}

// Translates the client's id of an earlier job into the internal job id and attaches that to the
// new job.
void COvxGbSOAPServer::FindRelatedJob(QUORVANE_JOB& job, int64_t relatedId) {
  uint32_t targetId = 0;
  {
    std::lock_guard<std::mutex> lock(m_mapLock);
    const auto it = m_requests.find(relatedId);
    if (it == m_requests.end()) Fail(XStatus_RelatedJobNotFound, "job/@relatedJobID", "Related Job not found by JobID");
    // The id is copied out while the lock is held, because the job behind the pointer may be
    // forgotten and freed as soon as the lock is released. After this block nothing refers to that
    // job except by number.
    targetId = it->second->GetJobId();
  }
  AddRelatedJobDestination(job, targetId);
}

namespace {
// Both the field count and the date must agree; a match in one of them is not enough.
bool SameBoundary(QvnJob::Timecode& a, QvnJob::Timecode& b) {
  return a.GetFieldCount() == b.GetFieldCount() && a.Date() == b.Date();
}
}  // namespace

// The related job is named by a destination whose clip name is its job id.
void COvxGbSOAPServer::AddRelatedJobDestination(QUORVANE_JOB& job, uint32_t targetId) {
  VrkMXFInfoEx info;
  VrkMXFClipInfo clip;
  const std::string name = std::to_string(targetId);
  // Bounded by the size of the array, so the name is cut rather than written past its end; a
  // 32-bit id needs at most ten digits and the terminator.
  std::snprintf(clip.m_szClipName, sizeof clip.m_szClipName, "%s", name.c_str());
  info.AddClipInfo(clip);
  QUORVANE_DESTINATION dest;
  dest.metadataHandler.SetClipInfo(info);
  job.AddDestination(dest);
}

// Gives -1 when the destination has no metadata, no clip or a clip name that is not a number.
// lexical_cast wants the whole text to convert, so "17" gives 17 while "17a" gives -1.
int64_t COvxGbSOAPServer::RelatedJobId(const QUORVANE_DESTINATION& dest) {
  const std::optional<VrkMXFInfoEx> info = dest.GetDestMetadata();
  const VrkMXFClipInfo* clip = info ? info->GetClipInfo() : nullptr;
  if (clip == nullptr || clip->m_szClipName[0] == '\0') return -1;
  try {
    return boost::lexical_cast<int64_t>(clip->m_szClipName);
  } catch (const boost::bad_lexical_cast&) {
    return -1;
  }
}

// Takes the job out of the map so that later Cancel or Update requests no longer reach its
// pointer.
void COvxGbSOAPServer::PostProcess(QUORVANE_JOB* job) { ForgetJob(job); }

// Runs the checks that need no job first, so a refused request allocates nothing. Callers depend
// on the null check of kind: they pass null for a missing request or job, and may dereference
// request->job once this has returned. If the agents are refused, the JobPtr releases the new job
// on the way out.
COvxGbSOAPServer::JobPtr COvxGbSOAPServer::CreateJob(const job::entities__Job* kind, const void* response,
                                                     struct soap* soap, QvnJobType jobType, int64_t clientId,
                                                     const char* requestClass) {
  QVN_LOG_INFO(m_logger, "Job request received, trying to validate...");
  if (kind == nullptr) throw ParsingError("Received NULL request for job");
  if (response == nullptr) throw ParsingError("Received NULL response for job");
  // An option that was not set counts as no: without the callback, requests are refused as not
  // configured.
  const bool canProcess = m_options.canProcessJobs && m_options.canProcessJobs();
  if (!canProcess) Fail(XStatus_NotConfigured, "");
  if (m_submission == nullptr || !m_submission->IsStarted())
    Fail(XStatus_InitializationFailed, "JobHandler not started");
  // Ownership starts here, with a releaser bound to this server in place of a plain delete.
  JobPtr job(m_submission->CreateNewJob(this), JobReleaser{this});
  if (!job) Fail(XStatus_InitializationFailed, "job");
  QVN_LOG_INFO(m_logger, "JobID " << job->GetJobId() << " assigned to Job request");
  job->jobType = jobType;
  job->clientJobId = clientId;
  ParseRequestAgents(*job, *kind, soap != nullptr ? soap->host : "");
  QVN_LOG_INFO(m_logger, "created job " << job->GetJobId() << "/" << clientId << " for request " << requestClass);
  return job;
}

// Requires at least one agent and copies its data to the job. With several agents the later ones
// overwrite machine and name, while an optional user or version that is absent leaves the earlier
// value in place.
void COvxGbSOAPServer::ParseRequestAgents(QUORVANE_JOB& job, const job::entities__Job& kind, const char* peer) {
  if (kind.Agents == nullptr || kind.Agents->Agent.empty()) Fail(XStatus_MissingRequestElement, "job/Agents/Agent");
  // The agents' text is only made for a log that writes it.
  const bool logged = m_logger->isDebugEnabled();
  std::string text;
  if (logged) text = std::string("Job V2 request agent data (from [") + peer + "]):";
  for (const job::entities__Agent* agent : kind.Agents->Agent) {
    // A null list entry also casts to null, so it is refused in the same way as an agent of
    // another type.
    const auto* initiator = dynamic_cast<const job::entities__JobInitiator*>(agent);
    if (initiator == nullptr) Fail(XStatus_UnsupportedRequestType, "Agent");
    if (logged) {
      text += "\n\tJob Initiator: [" + initiator->Name + "]; Machine name: [" + initiator->MachineName + "]; ";
      if (initiator->UserName) text += "User name: [" + *initiator->UserName + "]; ";
    }
    job.requestAgent.machine = initiator->MachineName;
    if (initiator->UserName) job.requestAgent.user = *initiator->UserName;
    job.requestAgent.name = initiator->Name;
    if (initiator->Version) job.requestAgent.version = *initiator->Version;
  }
  if (logged) LOG4CXX_DEBUG(m_logger, text << "\n");
}

// Called before CreateJob, so requests that are refused later still appear in the dump.
void COvxGbSOAPServer::DumpRequest(const job::_qvnservices__Transfer& request) {
  // Serialising the request costs as much as reading it: only for a dump that is written.
  if (request.job == nullptr || !VrkTbx::Log::InfoReachesAppender(m_dumpLogger)) return;
  RequestLogContext context;
  std::string text;
  LogRequestXml("Job", *request.job, context, text);
  // The serialised text goes through MaskSecrets before it is logged; a new log line for the
  // request has to do the same.
  LOG4CXX_INFO(m_dumpLogger, "New job started : \n" << VrkTbx::MaskSecrets(text));
}

// Passes the job to the submission, through AddJobAsync if async is set and AppendJobWork
// otherwise, where 0 means accepted. On success the caller's JobPtr is left empty and the job must
// not be touched again. On refusal the job is forgotten and released here, and the failure is
// thrown. The caller must not hold m_mapLock, since the refusal path takes it.
int COvxGbSOAPServer::HandOver(const char* operation, JobPtr& job, bool async, int64_t clientId) {
  // Stays -1 when the submission is missing or has stopped since CreateJob checked it, which leads
  // to the same failure path as a refusal.
  int result = -1;
  if (m_submission != nullptr && m_submission->IsStarted())
    result = async ? m_submission->AddJobAsync(job.get()) : m_submission->AppendJobWork(job.get());
  if (result == 0) {
    // The messages use clientId instead of reading the job, which belongs to the handler by now
    // and may already be finished.
    if (std::strcmp(operation, "Cancel") == 0)
      QVN_LOG_INFO(m_logger, "Job_Cancel request scheduled ---> return SOAP_OK");
    else
      QVN_LOG_INFO(m_logger, "Job_" << operation << " request scheduled ---> return SOAP_OK (jobId=" << clientId << ")");
    job.release();  // the handler owns it now
    return 0;
  }
  LOG4CXX_ERROR(m_logger, "Job_" << operation << " request schedule failed (ProcessJob--->" << result
                                 << ") ---> return ???");
  // Neither hand-over keeps a job it refuses: forgotten, then released.
  ForgetJob(job.get());
  // This empties the caller's own pointer, since job is a reference. Its catch block then sees
  // null and does not forget or release the job a second time.
  job.reset();
  Fail(XStatus_InitializationFailed, "ProcessJob failed");
}

// Rethrows the stored exception so that one set of handlers can sort it by type for the
// operations. A ParsingError keeps its own code and text, a failed number conversion is named as
// such for most operations, and anything else is reported as Unknown. The result of building the
// fault is returned, so the original exception goes no further.
int COvxGbSOAPServer::Refuse(const char* operation, struct soap* soap, const std::exception_ptr& error) {
  // These two report a bad number like any other internal error.
  const std::string name = operation;
  const bool numericFault = name != "CreateMetadata" && name != "Reference";
  try {
    std::rethrow_exception(error);
  } catch (const ParsingError& e) {
    LOG4CXX_ERROR(m_logger, "Job_" << operation << " request failed, exception caught: " << e.ToString());
    return BuildStatusFaultXml(e, soap);
  } catch (const boost::bad_lexical_cast& e) {
    if (!numericFault) {
      LOG4CXX_ERROR(m_logger, "Internal Error");
      return BuildStatusFaultXml(ParsingError(XStatus_InvalidRequestValue, "Unknown", ""), soap);
    }
    LOG4CXX_ERROR(m_logger, "Job_" << operation << " request failed, bad lexical cast caught " << e.what());
    return BuildStatusFaultXml(ParsingError(XStatus_InvalidRequestValue, "A numeric or pseudo numeric field", ""),
                               soap);
  } catch (...) {
    LOG4CXX_ERROR(m_logger, "Internal Error");
    return BuildStatusFaultXml(ParsingError(XStatus_InvalidRequestValue, "Unknown", ""), soap);
  }
}

int COvxGbSOAPServer::Transfer(job::_qvnservices__Transfer* request, job::_qvnservices__TransferResponse* response) {
  const qvn::platform::RequestPathMemo pathMemo;  // the request's paths share their roots' walk
  const VrkTbx::Log::ScopedInfoVerdict logged(m_logger);
  QVN_LOG_INFO(m_logger, "Job_Transfer request received");
  // Either pointer may be null, so the SOAP context comes from whichever message exists, the
  // response first. It is worked out before the try block because the catch block needs it.
  struct soap* soap = response != nullptr ? response->soap : request != nullptr ? request->soap : nullptr;
  // Declared outside the try block so that the catch block can still reach the job. Inside it,
  // unwinding would free the job while the map might still point to it.
  JobPtr job(nullptr, JobReleaser{this});
  try {
    if (request != nullptr) DumpRequest(*request);
    // The type starts as kNone, because it follows from the source and the destinations, which
    // have not been checked yet.
    job = CreateJob(request != nullptr ? request->job : nullptr, response, soap, QvnJobType::kNone, request ? request->jobId : 0,
                    "_qvnservices__Transfer");
    const job::qvn__TransferJob& kind = *request->job;
    if (kind.Source == nullptr) Fail(XStatus_MissingRequestElement, "Source");
    // A limit of 0 (a request that sets none) is no limit, as -1 is.
    auto limit = [](int value) { return value == 0 ? -1 : value; };
    job->maxRunningDestinations = limit(request->maxRunningDestinations);
    job->maxTranscodingDestinations = limit(request->maxTranscodingDestinations);
    if (kind.Dests == nullptr || kind.Dests->Dest.empty()) Fail(XStatus_MissingRequestElement, "Dests/Dest");
    const auto& dests = kind.Dests->Dest;
    CheckTransferRequest(kind.Source, dests);
    // Set before the source and destinations are parsed, so those steps see the final job type.
    job->jobType = GetTransferJobType(kind.Source, dests);
    ProcessTransferSource(*job, kind.Source, *this);
    // One snapshot of the settings is taken for the whole call, so a change made meanwhile cannot
    // give the destinations different settings.
    ProcessTransferDestinations(dests, kind.Dests->CommonMetadata, *job, m_options.nleProcessors.get(),
                                qvn::ReadSnapshot(m_options.settings));
    ProcessJobAutograb(kind.AutoGrab, *job);
    QVN_LOG_INFO(m_logger, "Job_Transfer request loaded ---> StoreJobByMorvicId (jobId=" << request->jobId << ")");
    // Recorded before the hand-over: afterwards the job belongs to the handler, and an entry added
    // then could point to a job already finished and forgotten.
    StoreJobByMorvicId(job.get(), request->jobId);
    // Logged while this function still owns the job.
    job->Log_Full(m_logger);
    return HandOver("Transfer", job, true, request->jobId);
  } catch (...) {
    // A job recorded before the failure leaves the map before it is freed.
    if (job) ForgetJob(job.get());
    job.reset();
    return Refuse("Transfer", soap, std::current_exception());
  }
}

// Answers an operation this service does not offer. The error is made directly as an exception
// pointer, so it takes the same path through Refuse as a failure that was thrown.
int COvxGbSOAPServer::NotServed(const char* operation, struct soap* soap) {
  QVN_LOG_INFO(m_logger, "Job_" << operation << " request received");
  return Refuse(operation, soap,
                std::make_exception_ptr(ParsingError(XStatus_UpdateNotAllowed, std::string("Job_") + operation,
                                                     "This operation is not served by this job service")));
}

// Follows the same ownership steps as Transfer, with the job type known from the start.
int COvxGbSOAPServer::Grab(job::_qvnservices__Grab* request, job::_qvnservices__GrabResponse* response) {
  const qvn::platform::RequestPathMemo pathMemo;  // the request's paths share their roots' walk
  QVN_LOG_INFO(m_logger, "Job_Grab request received");
  struct soap* soap = response != nullptr ? response->soap : request != nullptr ? request->soap : nullptr;
  JobPtr job(nullptr, JobReleaser{this});
  try {
    job = CreateJob(request != nullptr ? request->job : nullptr, response, soap, QvnJobType::kGrabField,
                    request ? request->jobId : 0, "_qvnservices__Grab");
    const job::qvn__GrabJob& kind = *request->job;
    QUORVANE_DESTINATION templ;
    if (kind.Source == nullptr) Fail(XStatus_MissingRequestElement, "Source");
    // templ is handed to the source parser first and to the destination parser afterwards, so
    // these calls must keep their order.
    ProcessMediaSources(&templ, *job, *this, kind.Source);
    ProcessGrabImages(*job, kind.Image);
    ProcessGrabDestinations(kind, *job, templ);
    StoreJobByMorvicId(job.get(), request->jobId);
    return HandOver("Grab", job, true, request->jobId);
  } catch (...) {
    if (job) ForgetJob(job.get());
    job.reset();
    return Refuse("Grab", soap, std::current_exception());
  }
}
// Builds a job that carries new boundaries for an earlier one. The in points are there to be
// confirmed: if given, they must equal those of the target, while ShortOut is required and
// supplies the new end. The new job is not recorded in the map, so it can live inside the try
// block and be freed by unwinding.
int COvxGbSOAPServer::Update(job::_qvnservices__Update* request, job::_qvnservices__UpdateResponse* response) {
  const qvn::platform::RequestPathMemo pathMemo;  // the request's paths share their roots' walk
  QVN_LOG_INFO(m_logger, "Job_Update request received");
  struct soap* soap = response != nullptr ? response->soap : request != nullptr ? request->soap : nullptr;
  try {
    JobPtr job = CreateJob(request != nullptr ? request->job : nullptr, response, soap, QvnJobType::kUpdate,
                           request ? request->jobId : 0, "_qvnservices__Update");
    // No source is parsed for an update, so the path gets a fixed label.
    job->source.path = CSourcePath::Formatted("Update Job");
    {
      // Held until the comparison ends, so the target cannot be freed meanwhile.
      std::lock_guard<std::mutex> lock(m_mapLock);
      // Two ids are in play: request->job->jobId names the job to change, while request->jobId
      // belongs to this request.
      const auto it = m_requests.find(request->job->jobId);
      if (it == m_requests.end())
        Fail(XStatus_RelatedJobNotFound, "job/@relatedJobID", "Related Job not found by JobID");
      QUORVANE_JOB& target = *it->second;
      if (request->job->Boundaries == nullptr) Fail(XStatus_MissingRequestElement, "Boundaries");
      const BoundariesElement b = ToBoundariesElement(*request->job->Boundaries);
      RequestTimecode shortOut, shortIn, protectIn, protectOut;
      if (!b.shortOut) Fail(XStatus_MissingRequestElement, "Boundaries/ShortOut");
      ReadBoundaryTimecode(shortOut, b, kShortOut);
      if (shortOut.kind == RequestTimecode::kShortRef)
        Fail(XStatus_InvalidRequestValue, "Boundaries/ShortOut", "Boundaries/ShortRef only for a Grab");
      ApplyTimecodeToJob(shortOut, job.get(), job->ShortOut());
      // ShortOut also sets ProtectOut, which is why a ProtectOut sent by the client is merely
      // compared with it further down.
      ApplyTimecodeToJob(shortOut, job.get(), job->ProtectOut());
      bool shortInApplied = false;
      bool protectInApplied = false;
      if (b.shortIn) {
        ReadBoundaryTimecode(shortIn, b, kShortIn);
        if (shortIn.kind == RequestTimecode::kShortRef)
          Fail(XStatus_InvalidRequestValue, "Boundaries/ShortIn", "Boundaries/ShortRef only for a Grab");
        // An in point given as "now" is not applied, and the flag stays false so that the order
        // and equality checks below pass over it.
        if (shortIn.kind != RequestTimecode::kNow) {
          ApplyTimecodeToJob(shortIn, job.get(), job->ShortIn());
          shortInApplied = true;
        }
      }
      if (b.protectIn) {
        ReadBoundaryTimecode(protectIn, b, kProtectIn);
        if (protectIn.kind != RequestTimecode::kNow) {
          ApplyTimecodeToJob(protectIn, job.get(), job->ProtectIn());
          protectInApplied = true;
        }
      }
      if (b.protectOut) {
        ReadBoundaryTimecode(protectOut, b, kProtectOut);
        if (CompareTimecodes(protectOut, shortOut) != 0)
          Fail(XStatus_InvalidRequestValue, "Boundaries",
               "ProtectOut must be equal to ShortOut for an update of train's backup.");
      }
      // CompareTimecodes gives -1 if its first argument is the earlier one, so equal times pass.
      // With ProtectIn 10:00:00, ShortIn 10:00:05 and ShortOut 10:01:00 both checks hold; a
      // ShortIn of 09:59:00 fails the first.
      if (shortInApplied && protectInApplied && CompareTimecodes(shortIn, protectIn) == -1)
        Fail(XStatus_InvalidRequestValue, "Boundaries", "Boundaries ShortIn before ProtectIn.");
      if (shortInApplied && CompareTimecodes(shortOut, shortIn) == -1)
        Fail(XStatus_InvalidRequestValue, "Boundaries", "Boundaries ShortOut before ShortIn.");
      // 32-bit positions carry no timecode kind (-1): they fit a job of either kind.
      if (target.timecodesType != -1 && job->timecodesType != -1 && target.timecodesType != job->timecodesType)
        Fail(XStatus_InvalidRequestValue, "job/Boundaries",
             "The provided job/Boundaries tcType doesn't match the original job value");
      // Compares the values as applied to the two jobs, not the request's raw timecodes, so it has
      // to come after ApplyTimecodeToJob and after the check that the kinds match.
      if (protectInApplied && !SameBoundary(job->ProtectIn(), target.ProtectIn()))
        Fail(XStatus_InvalidRequestValue, "job/Boundaries/ProtectIn",
             "The provided job/Boundaries/ProtectIn time doesn't match original job value");
      if (shortInApplied && !SameBoundary(job->ShortIn(), target.ShortIn()))
        Fail(XStatus_InvalidRequestValue, "job/Boundaries/ShortIn",
             "The provided job/Boundaries/ShortIn time doesn't match original job value");
      // Still inside the locked block because target is read. FindRelatedJob would do the same
      // work but locks the mutex again, so it cannot be used here.
      AddRelatedJobDestination(*job, target.GetJobId());
    }
    // The lock has been released by now, as it must be: HandOver calls ForgetJob when the
    // submission refuses the job, and that would block forever on a mutex this thread already
    // holds.
    return HandOver("Update", job, false, request->jobId);
  } catch (...) {
    return Refuse("Update", soap, std::current_exception());
  }
}
// Makes a job that names the one to stop. Like an update it is not recorded, so unwinding can free
// it before Refuse runs, with no map entry to remove.
int COvxGbSOAPServer::Cancel(job::_qvnservices__Cancel* request, job::_qvnservices__CancelResponse* response) {
  QVN_LOG_INFO(m_logger, "Job_Cancel request received");
  struct soap* soap = response != nullptr ? response->soap : request != nullptr ? request->soap : nullptr;
  try {
    JobPtr job = CreateJob(request != nullptr ? request->job : nullptr, response, soap, QvnJobType::kCancel,
                           request ? request->jobId : 0, "_qvnservices__Cancel");
    job->source.path = CSourcePath::Formatted("Cancel Job");
    // The id inside the job element names the job to cancel; request->jobId is the id of the
    // cancel request itself.
    FindRelatedJob(*job, request->job->jobId);
    return HandOver("Cancel", job, false, request->jobId);
  } catch (...) {
    return Refuse("Cancel", soap, std::current_exception());
  }
}

// Accepts a clip or a file as the media, told apart by their dynamic type, and refuses other
// kinds. No destination is built, so the parsers get null where Grab passes its template.
int COvxGbSOAPServer::DeleteMedia(job::_qvnservices__DeleteMedia* request,
                                  job::_qvnservices__DeleteMediaResponse* response) {
  const qvn::platform::RequestPathMemo pathMemo;  // the request's paths share their roots' walk
  QVN_LOG_INFO(m_logger, "Job_DeleteMedia request received");
  struct soap* soap = response != nullptr ? response->soap : request != nullptr ? request->soap : nullptr;
  JobPtr job(nullptr, JobReleaser{this});
  try {
    job = CreateJob(request != nullptr ? request->job : nullptr, response, soap, QvnJobType::kDelete, request ? request->jobId : 0,
                    "_qvnservices__DeleteMedia");
    const job::entities__SourceMediaAbstract* media = request->job->Media;
    if (media == nullptr) Fail(XStatus_MissingRequestElement, "Media");
    if (const auto* clip = dynamic_cast<const job::entities__SourceMediaClip*>(media))
      ProcessSourceMediaClip(nullptr, *job, *this, clip);
    else if (const auto* file = dynamic_cast<const job::entities__SourceMediaFile*>(media))
      ProcessSourceMediaFile(nullptr, *job, *this, file);
    else
      Fail(XStatus_UnsupportedRequestType, "SourceMedia");
    // Recorded only after the media was accepted, and before the handler takes the job.
    StoreJobByMorvicId(job.get(), request->jobId);
    return HandOver("DeleteMedia", job, false, request->jobId);
  } catch (...) {
    if (job) ForgetJob(job.get());
    job.reset();
    return Refuse("DeleteMedia", soap, std::current_exception());
  }
}
namespace {

// The formatted path must stay inside the data root's drives and the mapped
// shares; a format that expands to nothing is refused rather than used as the
// working folder.
qvn::platform::RequestPath CheckedFolder(const std::string& path, const std::string& subject) {
  if (path.empty()) Fail(XStatus_InvalidRequestValue, subject, "Invalid format string in path");
  return RequestFilePath(path, subject);
}

// Accepts both kinds of separator: D:\in/a.mxf gives a.mxf. Text without a separator is returned
// whole, and a path that ends in one gives an empty name.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Moves one file to a folder under its existing name. The path and the optional filename may be
// format strings, so they are expanded first, and the checks are made on the expanded text.
int COvxGbSOAPServer::MoveFile(job::_qvnservices__MoveFile* request, job::_qvnservices__MoveFileResponse* response) {
  const qvn::platform::RequestPathMemo pathMemo;  // the request's paths share their roots' walk
  QVN_LOG_INFO(m_logger, "Job_MoveFile request received");
  struct soap* soap = response != nullptr ? response->soap : request != nullptr ? request->soap : nullptr;
  JobPtr job(nullptr, JobReleaser{this});
  try {
    job = CreateJob(request != nullptr ? request->job : nullptr, response, soap, QvnJobType::kMove, request ? request->jobId : 0,
                    "_qvnservices__MoveFile");
    const job::qvn__MoveFileJob& kind = *request->job;
    QUORVANE_DESTINATION dest;
    if (kind.Source == nullptr) Fail(XStatus_MissingRequestElement, "Source");
    ProcessSourceMediaFile(nullptr, *job, *this, kind.Source);
    if (kind.Dest == nullptr || kind.Dest->path.empty())
      Fail(XStatus_InvalidRequestValue, "Dest/@path", "Destination CAN NOT have an empty path");
    std::string path = kind.Dest->path;
    NormaliseFolderPath(path);
    qvn::jobio::CPathFormater formater(qvn::jobio::kContextFolder,
                                       qvn::ReadSnapshot(m_options.settings).filenameEncodingMode);
    // The view is made after the source was parsed, because the formats are expanded from the
    // job's data, including the source clip info.
    qvn::jobmodel::JobIoJob view(*job);
    qvn::platform::RequestPath folder = CheckedFolder(formater.Format_Path(&view, path), "Dest/@path");
    if (kind.Dest->filename != nullptr) {
      // Starts again from the folder that was already expanded and checked. The filename may bring
      // folders of its own, and SplitFileNameFolder works on path, so the result goes through
      // CheckedFolder a second time.
      path = folder.Text();
      std::string bare;
      SplitFileNameFolder(path, kind.Dest->filename, bare);
      folder = CheckedFolder(path, "Dest/@path");
      const std::string name = formater.Format_Filename(&view, view.GetSourceClipInfo(), bare);
      if (name.empty()) Fail(XStatus_InvalidRequestValue, "Dest/filename", "Invalid format string in filename");
      // The expanded name must be exactly the source's name: a move keeps it.
      if (name != FileNameOf(job->source.path.GetPath()))
        Fail(XStatus_InvalidRequestValue, "Dest/filename", "Can't change the filename for a move !");
    }
    // Leaving the policy out has the same effect as asking for Increment. The other known values
    // are refused as not allowed, an unknown one as unsupported.
    if (kind.Dest->filenameCollisionPolicy != nullptr) {
      switch (*kind.Dest->filenameCollisionPolicy) {
        case job::vrktyp__FilenameCollisionPolicy__Increment:
          break;
        case job::vrktyp__FilenameCollisionPolicy__Overwrite:
        case job::vrktyp__FilenameCollisionPolicy__SameFileNameForAllDestinations:
        case job::vrktyp__FilenameCollisionPolicy__Update:
          Fail(XStatus_UpdateNotAllowed, "Dest/@filenameCollisionPolicy", "  only increment is supported");
        default:
          Fail(XStatus_UnsupportedRequestType, "DestFile/@filenameCollisionPolicy");
      }
    }
    dest.szPath = CDestPath(folder);
    dest.szMediaPath = CDestMediaPath(folder);
    // 0 is the number that ProcessReferencings also uses for Increment, the one policy that gets
    // this far.
    dest.filenameCollisionPolicy = 0;
    job->AddDestination(dest);
    StoreJobByMorvicId(job.get(), request->jobId);
    return HandOver("MoveFile", job, false, request->jobId);
  } catch (...) {
    if (job) ForgetJob(job.get());
    job.reset();
    return Refuse("MoveFile", soap, std::current_exception());
  }
}

// Prepares a job that writes metadata for a clip or file into a folder. It follows the pattern of
// MoveFile, but the filename is free, the one policy accepted is Update, and the finished
// destination is validated before the hand-over.
int COvxGbSOAPServer::CreateMetadata(job::_qvnservices__CreateMetadata* request,
                                     job::_qvnservices__CreateMetadataResponse* response) {
  const qvn::platform::RequestPathMemo pathMemo;  // the request's paths share their roots' walk
  QVN_LOG_INFO(m_logger, "Job_CreateMetadata request received");
  struct soap* soap = response != nullptr ? response->soap : request != nullptr ? request->soap : nullptr;
  JobPtr job(nullptr, JobReleaser{this});
  try {
    job = CreateJob(request != nullptr ? request->job : nullptr, response, soap, QvnJobType::kMetadata,
                    request ? request->jobId : 0, "_qvnservices__CreateMetadata");
    const job::qvn__CreateMetadataJob& kind = *request->job;
    QUORVANE_DESTINATION dest;
    if (kind.Media == nullptr) Fail(XStatus_MissingRequestElement, "Media");
    if (const auto* clip = dynamic_cast<const job::entities__SourceMediaClip*>(kind.Media))
      ProcessSourceMediaClip(nullptr, *job, *this, clip);
    else if (const auto* file = dynamic_cast<const job::entities__SourceMediaFile*>(kind.Media))
      ProcessSourceMediaFile(nullptr, *job, *this, file);
    else
      Fail(XStatus_UnsupportedRequestType, "Media");
    const job::entities__MetadataOutputFileSimple* out = kind.MetadataOutputFile;
    if (out == nullptr || out->path.empty())
      Fail(XStatus_InvalidRequestValue, "MetadataOutputFile/@path", "Destination CAN NOT have an empty path");
    std::string path = out->path;
    NormaliseFolderPath(path);
    qvn::jobio::CPathFormater formater(qvn::jobio::kContextFolder, 0);
    qvn::jobmodel::JobIoJob view(*job);
    const qvn::platform::RequestPath folder = CheckedFolder(formater.Format_Path(&view, path), "MetadataOutputFile/@path");
    dest.szPath = CDestPath(folder);
    dest.szMediaPath = CDestMediaPath(folder);
    // The filename is optional, but one that was given must not expand to nothing; without this
    // check, that mistake would look the same as no filename at all.
    if (out->filename != nullptr) {
      dest.szFileNameFormat = formater.Format_Filename(&view, view.GetSourceClipInfo(), *out->filename);
      if (dest.szFileNameFormat.empty())
        Fail(XStatus_InvalidRequestValue, "Dest/filename", "Invalid format string in filename for MetadataOutputFile");
    }
    if (out->filenameCollisionPolicy != nullptr) {
      switch (*out->filenameCollisionPolicy) {
        case job::vrktyp__FilenameCollisionPolicy__Update:
          break;
        case job::vrktyp__FilenameCollisionPolicy__Increment:
        case job::vrktyp__FilenameCollisionPolicy__Overwrite:
        case job::vrktyp__FilenameCollisionPolicy__SameFileNameForAllDestinations:
          Fail(XStatus_UpdateNotAllowed, "Dest/@filenameCollisionPolicy", "(only update)");
        default:
          Fail(XStatus_UnsupportedRequestType, "DestFile/@filenameCollisionPolicy");
      }
    }
    // 3 is the number ProcessReferencings uses for Update, and it applies as well when the request
    // names no policy.
    dest.filenameCollisionPolicy = 3;
    job->AddDestination(dest);
    // These checks look at the job, so they run after AddDestination. Refuse has no branch for
    // JobRequestError and would report it as Unknown; passing it on through Fail keeps its code,
    // location and text.
    try {
      qvn::jobmodel::JobIoJob checked(*job);
      qvn::jobio::ValidateSameFilenameForAllDests(checked);
      qvn::jobio::ValidateQzlIdPerServer(checked);
    } catch (const qvn::jobio::JobRequestError& error) {
      Fail(error.Code(), error.Location(), error.what());
    }
    StoreJobByMorvicId(job.get(), request->jobId);
    return HandOver("CreateMetadata", job, false, request->jobId);
  } catch (...) {
    if (job) ForgetJob(job.get());
    job.reset();
    return Refuse("CreateMetadata", soap, std::current_exception());
  }
}

// Makes a job that writes NLE references for one source file. As it is not recorded in the map,
// the JobPtr can stay inside the try block and needs no ForgetJob in the catch block.
int COvxGbSOAPServer::Reference(job::_qvnservices__Reference* request,
                                job::_qvnservices__ReferenceResponse* response) {
  const qvn::platform::RequestPathMemo pathMemo;  // the request's paths share their roots' walk
  QVN_LOG_INFO(m_logger, "Job_Reference request received");
  struct soap* soap = response != nullptr ? response->soap : request != nullptr ? request->soap : nullptr;
  try {
    // Not recorded in the request map: neither Cancel nor Update can name it.
    JobPtr job = CreateJob(request != nullptr ? request->job : nullptr, response, soap, QvnJobType::kReferencing,
                           request ? request->jobId : 0, "_qvnservices__Reference");
    const job::qvn__ReferenceJob& kind = *request->job;
    if (kind.Source == nullptr) Fail(XStatus_MissingRequestElement, "Source");
    if (kind.Dests == nullptr) Fail(XStatus_MissingRequestElement, "Dests/Dest");
    const auto* sources = dynamic_cast<const job::entities__MediaSources*>(kind.Source);
    if (sources == nullptr)
      Fail(XStatus_InvalidRequestValue, "MediaSources", "Unsupported source type (only file is supported)");
    // Guards the front call below, which needs an element. Refuse has no branch for this exception
    // type, so the client sees it as Unknown.
    if (sources->Media.empty()) throw std::runtime_error("MediaSources without media");
    // The first Media element alone is used; further ones are not looked at.
    const auto* file = dynamic_cast<const job::entities__SourceMediaFile*>(sources->Media.front());
    if (file == nullptr)
      Fail(XStatus_InvalidRequestValue, "MediaSources", "Unsupported source type (only file is supported)");
    ProcessSourceMediaFile(nullptr, *job, *this, file);
    // The source has to be parsed first, because a destination without a path takes its folder
    // from job.source.path.
    ProcessReferenceDestinations(kind.Dests->Dest, kind.Dests->CommonMetadata, *job,
                                 m_options.nleProcessors.get(),
                                qvn::ReadSnapshot(m_options.settings));
    return HandOver("Reference", job, false, request->jobId);
  } catch (...) {
    return Refuse("Reference", soap, std::current_exception());
  }
}

// Keeps the advertised endpoint in step with the server. While it runs, its URL and port are
// published; otherwise both entries are reset, so clients are not led to a port where nothing
// listens.
void COvxGbSOAPServer::OnServiceStatusChanged() {
  vrk::JobServer* server = GetServer();
  if (IsRunning()) {
    const std::string url = server->GetUrl();
    QVN_LOG_INFO(m_logger, "OnServiceStatusChanged SoapServer is running");
    Registration().ResetDetail(kTxtJobsSoapEndpoint, url);
    Registration().SetServicePort(server->Port());
    return;
  }
  // The pointer is tested before each use here, since this path is also reached when there is no
  // server object.
  LOG4CXX_ERROR(m_logger, "OnServiceStatusChanged SoapServer not running : _server "
                              << (server != nullptr ? "Ok" : "Bad") << " _server->isRunning "
                              << (server != nullptr && server->isRunning() ? "Ok" : "Bad"));
  Registration().ResetDetail(kTxtJobsSoapEndpoint, "");
  Registration().SetServicePort(0);
}

}  // namespace jobsv2
