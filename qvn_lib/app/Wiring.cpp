#include "qvn_lib/app/Wiring.h"
#include "jobs/model/QvnJob.h"

#include <log4cxx/logger.h>

#include <filesystem>
#include <utility>

#include "ftp/VrkFtpClient.h"
#include "jobs/model/XStatus.h"
#include "nle/NleExport.h"
#include "qvn_lib/app/HookTable.h"
#include "qvn_lib/app/JobAdmission.h"
#include "qvn_lib/app/ServiceFactories.h"
#include "services/BonjourRegistration.h"
#include "qvn_lib/settings/Settings.h"
#include "mediavocab/settings/reporting/ReportingSettings.h"
#include "services/OvxGbConfigurationServer.h"
#include "toolbox/log/Loggers.h"
#include "transcoder/mediatool/VrkFluxbench.h"

// Every hook is listed, filled or empty with its reason, in HookTable.cpp
// (logged at start-up).
// The NLE export's processors (NleExportWiring.h) come from the program
// context.
namespace quorvane_app {
namespace {

using VrkTbx::Log::JobListLog;

// The services library's objects as the application object drives them.
class ServiceAdapter : public qvn::IAppService {
 public:
  explicit ServiceAdapter(std::unique_ptr<jobsv2::IWebService> service) : m_service(std::move(service)) {}
  void StartService() override { m_service->StartService(); }
  void StopService() override { m_service->StopService(); }
  bool IsRunning() override { return m_service->IsRunning(); }
  void SetAlive(bool alive) override {
    if (auto* config = dynamic_cast<jobsv2::COvxGbConfigurationServer*>(m_service.get())) config->SetAlive(alive);
  }

 private:
  std::unique_ptr<jobsv2::IWebService> m_service;
};

std::unique_ptr<qvn::IAppService> Adapt(std::unique_ptr<jobsv2::IWebService> service) {
  if (!service) return nullptr;
  return std::make_unique<ServiceAdapter>(std::move(service));
}

}  // namespace

int LoggingJobObserver::OnNewJob(QUORVANE_JOB* job) {
  LOG4CXX_INFO(JobListLog(), "New job " << (job ? job->GetJobId() : 0u));
  return 0;
}

void LoggingJobObserver::OnJobStatus(QUORVANE_JOB* job, JobEvent code, int32_t argument) {
  LOG4CXX_DEBUG(JobListLog(), "Job " << (job ? job->GetJobId() : 0u) << " status " << code << " " << argument);
}

void LoggingJobObserver::OnJobFinished(QUORVANE_JOB* job) {
  LOG4CXX_INFO(JobListLog(), "Job " << (job ? job->GetJobId() : 0u) << " finished");
}

void LoggingJobObserver::OnJobRemoved(QUORVANE_JOB* job) {
  LOG4CXX_INFO(JobListLog(), "Job " << (job ? job->GetJobId() : 0u) << " removed");
}

ProgramParts::ProgramParts(const ProgramContext& context)
    : m_nle(context.nleProcessors), m_mediaToolLibrary(context.mediaToolLibrary) {
  JobProcessorTable processors = ProgramProcessors(MakeProgramProcessorOptions(context, [this] { Shutdown(); }));
  const std::set<QvnJobType> types = JobTypesOf(processors);
  m_handler = std::make_unique<COvxGbJobHandler>(&m_observer, std::move(processors), ProgramJobHandlerOptions());
  COvxGbJobHandler* handler = m_handler.get();
  m_admission = std::make_shared<ProgramJobAdmission>([handler](QUORVANE_JOB& job) { handler->RetypeTranscodeJob(&job); },
                                                      types, context);
}

ProgramParts::~ProgramParts() = default;

void ProgramParts::Shutdown() {
  std::function<void()> shutdown;
  {
    std::lock_guard<std::mutex> lock(m_shutdownLock);
    shutdown = m_shutdown;
  }
  if (shutdown) shutdown();
}

qvn::AppWiring ProgramParts::Wiring() {
  qvn::AppWiring w;
  COvxGbJobHandler* handler = m_handler.get();
  w.createJobService = [handler, admission = m_admission, nle = m_nle] {
    return Adapt(MakeProgramJobService(*handler, admission, nle));
  };
  w.createConfigurationService = [this, handler](std::function<void()> applied) -> std::unique_ptr<qvn::IAppService> {
    auto service = CreateConfigurationService(*handler, std::move(applied));
    if (auto* config = dynamic_cast<jobsv2::COvxGbConfigurationServer*>(service.get())) {
      config->SetShutdownCallback([this] { Shutdown(); });
    }
    return Adapt(std::move(service));
  };
  w.startJobHandler = [this, handler] {
    // Logged once the program's logs are open.
    if (!m_hooksLogged.exchange(true)) LogHookTable();
    // The media tool's library, loaded afresh from the plug-in folders for
    // the jobs' library clients.
    if (m_mediaToolLibrary) m_mediaToolLibrary->Reload();
    // Every FTP client made from now on connects its data as "Passive FTP"
    // says (read at start-up, before the job handler starts).
    CVrkFtpClient::SetPassiveMode(qvn::Settings::PassiveFTP);
    // ... and waits for its server's answers as "FTP TimeOut" says.
    // The job side's server clients take it from the settings snapshot; the
    // media readers and writers make theirs where no option reaches.
    if (const uint32_t wait = qvn::Settings::GetFtpTimeOutMs(); wait != 0) {
      CVrkFtpClient::SetDefaultTimings(WithAnswerWait(CVrkFtpClient::DefaultTimings(), wait));
    }
    handler->StartJobHandler();
    // The job reporter follows the process-wide reporting settings.
    reporting::ReportingSettings settings;
    settings.LoadCurrent();
    const int32_t mode = settings.ReportMode;
    handler->ResetJobReporter(&mode);
  };
  w.stopJobHandler = [handler] {
    handler->StopJobHandler();
    // No job uses the NLE export any more; its own worker ends while the
    // logs are still open.
    nle_export::ShutdownLibrary();
  };
  w.setBonjourStatusCallback = [](std::function<void(bool)> cb) {
    jobsv2::BonjourRegistration::Instance().SetStatusCallback(std::move(cb));
  };
  w.setShutdownCallback = [this](std::function<void()> cb) {
    std::lock_guard<std::mutex> lock(m_shutdownLock);
    m_shutdown = std::move(cb);
  };
  w.publishIdentity = [](const std::string& machine, long serial) {
    auto& record = jobsv2::BonjourRegistration::Instance();
    record.SetServiceName(std::string(jobsv2::kBonjourInstanceName) + qvn::Settings::GetUUID());
    record.ResetDetail(jobsv2::kTxtProcessorSerialNumber, std::to_string(serial));
    record.ResetDetail(jobsv2::kTxtProcessorUuid, qvn::Settings::GetUUID());
    record.ResetDetail(jobsv2::kTxtProcessorSessionUuid, qvn::Settings::GetSessionUUID());
    record.ResetDetail(jobsv2::kTxtProcessorHostname, machine);
  };
  w.logTransferBanner = [] { LogTransferBanner(); };
  w.loadStatusTables = [](const std::string& dataFolder) {
    const std::string table = (std::filesystem::path(dataFolder) / "Vrk_Status.xml").string();
    if (!XStatusMap::Instance().PopulateXStatusList(table)) {
      LOG4CXX_ERROR(log4cxx::Logger::getLogger("quorvane"), "Failed to load the status table " << table);
    }
  };
  return w;
}

}  // namespace quorvane_app
