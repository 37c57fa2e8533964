#include "qvn_lib/app/ServiceFactories.h"

#include <mutex>

#include "jobs/handler/TransferProcessor.h"
#include "services/OvxGbConfigurationServer.h"
#include "services/ServiceHostOptions.h"

namespace {
std::mutex g_makerLock;
JobServiceMaker g_jobServiceMaker;
}  // namespace

void SetJobServiceMaker(JobServiceMaker maker) {
  std::lock_guard<std::mutex> lock(g_makerLock);
  g_jobServiceMaker = std::move(maker);
}

std::unique_ptr<jobsv2::IWebService> CreateJobService(COvxGbJobHandler& jobHandler) {
  JobServiceMaker maker;
  {
    std::lock_guard<std::mutex> lock(g_makerLock);
    maker = g_jobServiceMaker;
  }
  return maker ? maker(jobHandler) : nullptr;
}

std::unique_ptr<jobsv2::IWebService> CreateConfigurationService(COvxGbJobHandler& jobHandler,
                                                                std::function<void()> configurationApplied) {
  jobsv2::ConfigurationServiceOptions options;
  options.port = jobsv2::ServicePortFromSettings(jobsv2::kSettingSoapConfigPort, vrk::kConfigServerPort);
  options.host = jobsv2::ServiceHostOptionsFromSettings();
  return std::make_unique<jobsv2::COvxGbConfigurationServer>(jobHandler, std::move(configurationApplied),
                                                              std::move(options));
}

void LogTransferBanner() { COvxGbProcTransfer::OpenTransferLog(); }
