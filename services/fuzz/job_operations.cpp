// Whole HTTP requests through the job service's serve, answered by the real
// job operations (request parser included) that hand their jobs to a
// recording submission; the jobs are finished after each input.
// Seeds: the job service's requests (corpus/job_operations/).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "jobH.h"
#include "jobs/model/XStatus.h"
#include "services/JobServer.h"
#include "services/JobSubmission.h"
#include "services/NleProcessorFactory.h"
#include "services/OvxGbSOAPServer.h"
#include "services/RequestLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static jobsv2::RecordingJobSubmission submission;
  static jobsv2::BonjourRegistration registration;
  static jobsv2::COvxGbSOAPServer* server = [] {
    XStatusMap::Instance().PopulateXStatusList(QVN_STATUS_TABLE);
    jobsv2::SetNLEProcessorFactory(std::make_shared<jobsv2::RecordingNLEProcessorFactory>());
    jobsv2::JobServiceOptions options;
    options.port = 0;
    options.registration = &registration;
    options.canProcessJobs = [] { return true; };
    return new jobsv2::COvxGbSOAPServer(&submission, options);  // registers itself as the handler
  }();
  (void)server;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  jobsv2::RequestLimits limits(1 << 20, 128);
  if (!limits.Feed(bytes.data(), bytes.size())) return 0;  // the host answers these itself

  std::istringstream in(bytes);
  std::ostringstream out;
  auto* service = vrk::NewJobService();
  service->is = &in;
  service->os = &out;
  service->maxlevel = 128;
  (void)service->serve();
  service->destroy();
  delete service;
  submission.FinishAll();
  return 0;
}
