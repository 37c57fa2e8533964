/*
 * Registers a job's source media with the NLE processors of its destinations; the media itself is
 * not copied here. DoProcessJob reads the clip's metadata through a format handler and the side
 * file, stores it in the job, derives each destination's info and paths from it, and then
 * registers the clip. A failure before registration becomes the job's status, while a failed
 * registration marks just its own destination. The job's end is reported in both cases, provided
 * there is a handler.
 */
#include "jobs/processors/referencing/ReferencingProcessor.h"

#include <log4cxx/logger.h>

#include <ctime>
#include <exception>
#include <memory>
#include <string>

#include "formathandlers/handlers/FormatHandlerFactory.h"
#include "ftp/jobio/QvnError.h"
#include "jobs/model/NLEStatus.h"
#include "jobs/model/QvnDestination.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "toolbox/log/Loggers.h"

namespace {

using VrkTbx::Log::JobsLog;

// Open mode 3: every element of a frame together, the server's private data kept.
constexpr int kOpenMode = 3;

// A destination that fails keeps its error in its own status, and the loop goes on with the next
// one.
void RegisterWithDestinations(QUORVANE_JOB& job) {
  const int32_t targetType = job.metaDataHandler.GetClipInfo().m_nTargetType;
  for (QUORVANE_DESTINATION& dest : job.Dests) {
    VrkMXFInfoEx* info = dest.metadataHandler.UnlockedClipInfo();
    // The destination's clip info points at the source file itself, since no copy exists to point
    // at.
    if (info != nullptr) info->SetTarget(job.source.path.GetPath(), targetType);
    if (dest.nleProcessor == nullptr) continue;
    // AddClip can fail by a non-zero result or by throwing an NLEStatus, and both end in the
    // destination's status.
    try {
      const int32_t result = dest.nleProcessor->AddClip(info, std::string(), -1, std::string(), std::string());
      if (result != 0) {
        LOG4CXX_ERROR(JobsLog(), "[" << job.jobId << "] AddClip returned [" << result << "]");
        dest.xStatus.SetCode(XStatus_CheckInFailed);
      }
    } catch (const NLEStatus& status) {
      LOG4CXX_ERROR(JobsLog(), "[" << job.jobId << "] AddClip failed [" << status.GetStatusCode() << "] "
                               << status.GetExtraInfo());
      dest.xStatus.SetCodeAndMessage(status);
    }
  }
}

}  // namespace

void COvxGbProcReferencing::DoProcessJob(QUORVANE_JOB* pJob) {
  QUORVANE_JOB& job = *pJob;
  // The end of the job runs however the work leaves.
  struct EndStep {
    COvxGbProcReferencing& self;
    QUORVANE_JOB& job;
    ~EndStep() {
      if (self.m_handler == nullptr) return;
      // An exception leaving a destructor would end the program, so it is logged here.
      try {
        self.FinishJob();
        self.ReportJobStatus(JobEvent::kFinalizing, 0);
      } catch (const std::exception& e) {
        LOG4CXX_ERROR(JobsLog(), "[" << job.jobId << "] end of the job failed: " << e.what());
      }
    }
  } endStep{*this, job};

  // Declared after endStep and so destroyed before it: the format handler is gone when FinishJob
  // runs.
  std::unique_ptr<CFormatHandler> handler;
  try {
    const std::string local = job.source.path.GetLocalPath();
    std::string reason;
    handler.reset(CreateFormatHandler(local.c_str(), kOpenMode, reason));
    if (!handler) throw CQvnError(XStatus_SourceOpenFailed, " FAILED To Create Format Handler !!: " + reason);
    std::tm date{};
    job.GetMaterialDate(date);
    // Works on a copy, so a failed read leaves the job's clip info as it was.
    VrkMXFInfoEx info = job.metaDataHandler.GetClipInfo();
    int fields = -1;
    if (handler->InitVrkDataEx(&info, &fields, 0, 1, &date) != 0)
      throw CQvnError(XStatus_SourceReadFailed, " FAILED To Initialize Metadata from Handler !!");
    // Comes after InitVrkDataEx, so the side file is applied to info the format handler has
    // already filled.
    VrkMXFInfoEx::LoadFromVrkMetadatasFile(job.source.xmlMetadataPath, local, info, -1, std::string(),
                                           job.metaDataHandler.GetOptions().sideFiles);
    // The order matters: the destinations' info is set up from the job, and registration needs
    // both that info and the formatted paths.
    job.metaDataHandler.SetClipInfo(info);
    job.metaDataHandler.InitDestsClipInfo(&job);
    CQvnMetadataHandler::FormatDestinationPaths(&job);
    RegisterWithDestinations(job);
  } catch (const CQvnError& e) {
    LOG4CXX_ERROR(JobsLog(), "[" << job.jobId << "]" << e.what());
    job.xStatus.SetCode(static_cast<XStatusCode>(e.GetCode()));
    job.xStatus.AppendMessage(e.what());
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(JobsLog(), "[" << job.jobId << "] " << e.what());
    job.xStatus.SetCode(XStatus_ProcessingError);
    job.xStatus.AppendMessage(e.what());
  }
}

void AddReferencingProcessor(JobProcessorTable& table) {
  // Each call makes a new processor and hands it to the caller as a plain pointer; nothing here
  // deletes it.
  table[QvnJobType::kReferencing] = [](COvxGbJobHandler& handler) -> COvxGbJobProcessor* {
    return new COvxGbProcReferencing(&handler);
  };
}
