#include "qvn_lib/app/ServiceFactories.h"

#include "jobs/handler/TransferProcessor.h"
#include "qvn_lib/settings/Settings.h"
#include "services/OvxGbConfigurationServer.h"
#include "services/OvxGbSOAPServer.h"
#include "services/ServiceHostOptions.h"

namespace {

// The job operations with the submission they hand their jobs to; the
// server goes first, so its service stops before the submission is freed.
class ProgramJobService : public jobsv2::IWebService {
 public:
  ProgramJobService(COvxGbJobHandler& handler, std::shared_ptr<jobsv2::IJobAdmission> admission,
                    std::shared_ptr<jobsv2::INLEProcessorFactory> nle)
      : m_submission(handler, std::move(admission)) {
    jobsv2::JobServiceOptions options;
    options.nleProcessors = std::move(nle);
    const qvn::SoapHostSettings soap = qvn::Settings::GetSoapHostSettings();
    options.port = jobsv2::ServicePortFrom(soap, jobsv2::kSettingSoapJobPort, vrk::kJobServerPort);
    options.host = jobsv2::ServiceHostOptionsFrom(soap);
    options.canProcessJobs = [] { return qvn::Settings::CanProcessSoapJobs(); };
    options.settings = [] { return qvn::Settings::Snapshot(); };
    m_server = std::make_unique<jobsv2::COvxGbSOAPServer>(&m_submission, std::move(options));
  }
  ~ProgramJobService() override { m_server.reset(); }
  void StartService() override { m_server->StartService(); }
  void StopService() override { m_server->StopService(); }
  bool IsRunning() override { return m_server->IsRunning(); }

 private:
  jobsv2::JobHandlerSubmission m_submission;
  std::unique_ptr<jobsv2::COvxGbSOAPServer> m_server;
};

}  // namespace

std::unique_ptr<jobsv2::IWebService> MakeProgramJobService(COvxGbJobHandler& jobHandler,
                                                           std::shared_ptr<jobsv2::IJobAdmission> admission,
                                                           std::shared_ptr<jobsv2::INLEProcessorFactory> nle) {
  return std::make_unique<ProgramJobService>(jobHandler, std::move(admission), std::move(nle));
}

std::unique_ptr<jobsv2::IWebService> CreateConfigurationService(COvxGbJobHandler& jobHandler,
                                                                std::function<void()> configurationApplied) {
  jobsv2::ConfigurationServiceOptions options;
  const qvn::SoapHostSettings soap = qvn::Settings::GetSoapHostSettings();
  options.port = jobsv2::ServicePortFrom(soap, jobsv2::kSettingSoapConfigPort, vrk::kConfigServerPort);
  options.host = jobsv2::ServiceHostOptionsFrom(soap);
  options.settings = qvn::ProgramRemoteConfiguration();
  return std::make_unique<jobsv2::COvxGbConfigurationServer>(jobHandler, std::move(configurationApplied),
                                                              std::move(options));
}

void LogTransferBanner() {
  COvxGbProcTransfer::OpenTransferLog(qvn::Settings::IsTestMode() ? qvn::Settings::GetModeSuffix() : std::string());
}
