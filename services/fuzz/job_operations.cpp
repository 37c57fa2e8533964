// Whole HTTP requests through the job service's serve, answered by the real
// job operations (request parser included) that hand their jobs to a
// recording submission; the jobs are finished after each input.
// Seeds: the job service's requests (corpus/job_operations/).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
#include "services/fuzz/FixtureShares.h"
#include "services/fuzz/ServeBytes.h"
#include "testsupport/fuzz_scratch.h"
#include "services/testdoubles/RecordingJobSubmission.h"
#include "services/testdoubles/RecordingNLEProcessorFactory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A data root of the fuzzer's own: an empty registry and the seeds' shares.
  const std::string& root = qvn::testsupport::FuzzScratchFolder("qvn-fuzz-operations");
  setenv("QUORVANE_ROOT", root.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  MountFixtureShares();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static jobsv2::RecordingJobSubmission submission;
  static jobsv2::BonjourRegistration registration;
  static jobsv2::COvxGbSOAPServer* server = [] {
    XStatusMap::Instance().PopulateXStatusList(QVN_STATUS_TABLE);
    jobsv2::JobServiceOptions options;
    options.nleProcessors = std::make_shared<jobsv2::RecordingNLEProcessorFactory>();
    options.port = 0;
    options.registration = &registration;
    options.canProcessJobs = [] { return true; };
    return new jobsv2::COvxGbSOAPServer(&submission, options);  // registers itself as the handler
  }();
  (void)server;
  ServeBytes(data, size, vrk::NewJobService);
  submission.FinishAll();
  return 0;
}
