// Bytes of an HTTP request through the job service's serve, read from memory
// and answered into memory, with a handler that walks the job it was given
// and refuses a request without a job.
// Seeds: corpus/make_job_serve_seeds.sh.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "jobH.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "services/JobServer.h"
#include "services/ParsingError.h"
#include "services/RequestLimits.h"
#include "services/fuzz/ServeBytes.h"

namespace {

template <class Request, class Response>
int Handle(Request* request, Response* response) {
  if (!request || !request->job) {
    return jobsv2::BuildStatusFaultXml(
        jobsv2::ParsingError(XStatus_RequestRefused, "Received NULL request for job", ""), response->soap);
  }
  // Every object read must be reachable: walk the whole job.
  request->job->soap_serialize(response->soap);
  return 0;
}

class Handler : public COvxGbSOAPMessagesHandler {
 public:
  int Transfer(job::_qvnservices__Transfer* r, job::_qvnservices__TransferResponse* o) override { return Handle(r, o); }
  int Grab(job::_qvnservices__Grab* r, job::_qvnservices__GrabResponse* o) override { return Handle(r, o); }
  int Update(job::_qvnservices__Update* r, job::_qvnservices__UpdateResponse* o) override { return Handle(r, o); }
  int Cancel(job::_qvnservices__Cancel* r, job::_qvnservices__CancelResponse* o) override { return Handle(r, o); }
  int DeleteMedia(job::_qvnservices__DeleteMedia* r, job::_qvnservices__DeleteMediaResponse* o) override {
    return Handle(r, o);
  }
  int MoveFile(job::_qvnservices__MoveFile* r, job::_qvnservices__MoveFileResponse* o) override {
    return Handle(r, o);
  }
  int CreateMetadata(job::_qvnservices__CreateMetadata* r, job::_qvnservices__CreateMetadataResponse* o) override {
    return Handle(r, o);
  }
  int Reference(job::_qvnservices__Reference* r, job::_qvnservices__ReferenceResponse* o) override {
    return Handle(r, o);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Handler handler;
  vrk::JobServer::SetCurrentHandler(&handler);
  ServeBytes(data, size, vrk::NewJobService);
  return 0;
}
