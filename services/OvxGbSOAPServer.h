#pragma once

#include <log4cxx/logger.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "jobs/handler/JobNotif.h"
#include "services/BonjourRegistration.h"
#include "services/JobServer.h"
#include "mediavocab/settings/SettingsSnapshot.h"
#include "services/JobSubmission.h"
#include "services/OvxGbSOAPParser.h"
#include "services/ParsingError.h"
#include "services/WebService.h"

namespace jobsv2 {

struct JobServiceOptions {
  int port = vrk::kJobServerPort;
  ServiceHostOptions host;
  BonjourRegistration* registration = nullptr;  // null: the process-wide record
  // Makes the processors of the destinations' referencings; null: a request
  // with a referencing is refused.
  std::shared_ptr<INLEProcessorFactory> nleProcessors;
  // Whether job requests may be processed yet; empty: never (not configured).
  std::function<bool()> canProcessJobs;
  // The program's settings, read as each request is handled; empty: the defaults.
  qvn::SettingsSnapshotSource settings;
};

// The job service's operations: each request becomes one job, recorded under
// the client's job id while it lives and handed to the job submission. The
// server is the initiator of its jobs.
class COvxGbSOAPServer : public COvxGbJobInitiator,
                         public WebService<COvxGbSOAPMessagesHandler, vrk::JobServer>,
                         private COvxGbSOAPParser {
 public:
  COvxGbSOAPServer(IJobSubmission* submission, JobServiceOptions options = {});
  ~COvxGbSOAPServer() override;

  int Transfer(job::_qvnservices__Transfer* request, job::_qvnservices__TransferResponse* response) override;
  int Grab(job::_qvnservices__Grab* request, job::_qvnservices__GrabResponse* response) override;
  int Update(job::_qvnservices__Update* request, job::_qvnservices__UpdateResponse* response) override;
  int Cancel(job::_qvnservices__Cancel* request, job::_qvnservices__CancelResponse* response) override;
  int DeleteMedia(job::_qvnservices__DeleteMedia* request, job::_qvnservices__DeleteMediaResponse* response) override;
  int MoveFile(job::_qvnservices__MoveFile* request, job::_qvnservices__MoveFileResponse* response) override;
  int CreateMetadata(job::_qvnservices__CreateMetadata* request,
                     job::_qvnservices__CreateMetadataResponse* response) override;
  int Reference(job::_qvnservices__Reference* request, job::_qvnservices__ReferenceResponse* response) override;
  void OnServiceStatusChanged() override;

  void PostProcess(QUORVANE_JOB* job) override;

  // Request map.
  void StoreJobByMorvicId(QUORVANE_JOB* job, int64_t clientId);
  // Erases the entry that holds this job, if any.
  void ForgetJob(QUORVANE_JOB* job);
  bool HasClientId(int64_t clientId) const;
  // Adds to job the destination naming the live job recorded under relatedId.
  void FindRelatedJob(QUORVANE_JOB& job, int64_t relatedId);
  // The job id a related-job destination names; -1 for another destination.
  static int64_t RelatedJobId(const QUORVANE_DESTINATION& dest);

  // A job whose hand-over never happened: freed like a finished one.
  void ReleaseJob(QUORVANE_JOB* job) { ReportJobFinished(job); }

 private:
  struct JobReleaser {
    COvxGbSOAPServer* server;
    void operator()(QUORVANE_JOB* job) const { server->ReleaseJob(job); }
  };
  using JobPtr = std::unique_ptr<QUORVANE_JOB, JobReleaser>;

  JobPtr CreateJob(const job::entities__Job* kind, const void* response, struct soap* soap, QvnJobType jobType,
                   int64_t clientId, const char* requestClass);
  void AddRelatedJobDestination(QUORVANE_JOB& job, uint32_t targetId);
  // The agents' log line also names the peer the request came from.
  void ParseRequestAgents(QUORVANE_JOB& job, const job::entities__Job& kind, const char* peer);
  void DumpRequest(const job::_qvnservices__Transfer& request);
  int HandOver(const char* operation, JobPtr& job, bool async, int64_t clientId);
  int Refuse(const char* operation, struct soap* soap, const std::exception_ptr& error);
  int NotServed(const char* operation, struct soap* soap);
  BonjourRegistration& Registration();

  IJobSubmission* m_submission;
  JobServiceOptions m_options;
  log4cxx::LoggerPtr m_logger;
  log4cxx::LoggerPtr m_dumpLogger;
  mutable std::mutex m_mapLock;
  std::map<int64_t, QUORVANE_JOB*> m_requests;
};

}  // namespace jobsv2
