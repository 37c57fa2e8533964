#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "JobUnit.h"
#include "services/JobServer.h"
#include "services/WebService.h"
#include "services/tests/ServiceFixture.h"

namespace svc_test {

// What one call of the recording job handler saw.
struct JobCall {
  std::string op;
  bool hasRequest = false;
  long jobType = -1;  // soap_type() of the job, -1 when null
  int64_t jobId = -1;
  int maxRunning = -1;
  int maxTranscoding = -1;
  time_t created = -1;
  int agents = -1;  // -1 when Agents is null
  int dests = -1;   // Transfer: -1 when Dests is null
  long sourceType = -1;
};

// The job service with a handler that records every call; Refuse makes each
// later call fail with the fault it sets.
class RecordingJobService : public jobsv2::WebService<COvxGbSOAPMessagesHandler, vrk::JobServer> {
 public:
  using Refusal = std::function<int(struct soap*)>;
  RecordingJobService(int port, jobsv2::ServiceHostOptions options)
      : WebService(port, "quorvane.soap", std::move(options)) {}
  // The workers record into members of this class: they end first.
  ~RecordingJobService() override { EndServer(); }

  int Transfer(job::_qvnservices__Transfer* r, job::_qvnservices__TransferResponse* out) override {
    JobCall c = Common("Transfer", r);
    if (r) {
      c.maxRunning = r->maxRunningDestinations;
      c.maxTranscoding = r->maxTranscodingDestinations;
      if (r->job) {
        c.dests = r->job->Dests ? static_cast<int>(r->job->Dests->Dest.size()) : -1;
        c.sourceType = r->job->Source ? r->job->Source->soap_type() : -1;
      }
    }
    return Record(c, out->soap);
  }
  int Grab(job::_qvnservices__Grab* r, job::_qvnservices__GrabResponse* out) override {
    JobCall c = Common("Grab", r);
    if (r && r->job && r->job->Source) c.sourceType = r->job->Source->soap_type();
    return Record(c, out->soap);
  }
  int Update(job::_qvnservices__Update* r, job::_qvnservices__UpdateResponse* out) override {
    return Record(Common("Update", r), out->soap);
  }
  int Cancel(job::_qvnservices__Cancel* r, job::_qvnservices__CancelResponse* out) override {
    return Record(Common("Cancel", r), out->soap);
  }
  int DeleteMedia(job::_qvnservices__DeleteMedia* r, job::_qvnservices__DeleteMediaResponse* out) override {
    return Record(Common("DeleteMedia", r), out->soap);
  }
  int MoveFile(job::_qvnservices__MoveFile* r, job::_qvnservices__MoveFileResponse* out) override {
    return Record(Common("MoveFile", r), out->soap);
  }
  int CreateMetadata(job::_qvnservices__CreateMetadata* r, job::_qvnservices__CreateMetadataResponse* out) override {
    return Record(Common("CreateMetadata", r), out->soap);
  }
  int Reference(job::_qvnservices__Reference* r, job::_qvnservices__ReferenceResponse* out) override {
    return Record(Common("Reference", r), out->soap);
  }

  std::vector<JobCall> Calls() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
  }
  void Refuse(Refusal refusal) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_refusal = std::move(refusal);
  }
  int Port() { return GetServer()->Port(); }

 private:
  template <class Request>
  static JobCall Common(const char* op, Request* r) {
    JobCall c;
    c.op = op;
    c.hasRequest = r != nullptr;
    if (!r) return c;
    c.jobId = r->jobId;
    if (r->job) {
      c.jobType = r->job->soap_type();
      c.created = r->job->CreationDateTime;
      c.agents = r->job->Agents ? static_cast<int>(r->job->Agents->Agent.size()) : -1;
    }
    return c;
  }
  int Record(const JobCall& c, struct soap* soap) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back(c);
    return m_refusal ? m_refusal(soap) : 0;
  }

  std::mutex m_lock;
  std::vector<JobCall> m_calls;
  Refusal m_refusal;
};

inline std::string JobUrl(int port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/Services/Morvic/JobServer";
}

// Posts a body to the job service with curl.
inline HttpAnswer PostJob(int port, const std::string& body,
                          const std::string& contentType = "text/xml; charset=utf-8") {
  auto r = qvn::testsupport::RunCommand({"curl", "-s", "-S", "--max-time", "20", "-H", "Content-Type: " + contentType,
                                         "-H", "Expect:", "--data-binary", "@-", "-w", "\n%{http_code}", JobUrl(port)},
                                        body);
  HttpAnswer a;
  a.curlStatus = r.status;
  auto nl = r.out.rfind('\n');
  if (nl != std::string::npos) {
    a.body = r.out.substr(0, nl);
    a.http = std::atoi(r.out.c_str() + nl + 1);
  }
  return a;
}

inline const char* kServicesNs = "http://www.vrksystems.example/XMLSchema/Quorvane/Services/";
// The namespaces a job element's xsi:type values are read in.
inline const std::string kEntities =
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:qvn=\"http://www.vrksystems.example/XMLSchema/Quorvane/\""
    " xmlns:entities=\"http://www.vrksystems.example/XMLSchema/Entities/\"";

}  // namespace svc_test
