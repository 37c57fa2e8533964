/*
 * Starts the program, holds its services and ends it. InitInstance sets up logging, settings,
 * registry values and the XML configuration in a fixed order, then starts the job handler and the
 * two SOAP services. Callbacks that may come from other threads are queued onto m_context, so the
 * status fields and the exit sequence are handled on the event loop's thread. ConfirmExit and
 * AgreedExit stop the job handler and ask the loop to quit; ExitInstance then stops the services.
 */
#include "qvn_lib/core/QuorvaneApp.h"

#include <log4cxx/basicconfigurator.h>
#include <log4cxx/consoleappender.h>
#include <log4cxx/fileappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/xml/domconfigurator.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

#include "mediavocab/clipmeta/common/VrkMXFLog.h"
#include "platform/paths/paths.h"
#include "toolbox/crash/MiniDump.h"
#include "toolbox/crash/MiniDumpHandler.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/log/SecretMasking.h"
#include "toolbox/log/WriteGuard.h"
#include "toolbox/perf/CounterLogger.h"
#include "toolbox/perf/PerfCounterCollector.h"
#include "toolbox/log/TbxLog4cxx.h"
#include "platform/registry/registry.h"
#include "platform/unicode/Unicode.h"
#include "qvn_lib/core/LogMaintenance.h"
#include "qvn_lib/core/TcpAckFrequency.h"
#include "platform/net/quick_ack.h"
#include "qvn_lib/settings/LogFolders.h"
#include "qvn_lib/settings/QvnStatus.h"
#include "qvn_lib/settings/Settings.h"
#include "mediavocab/settings/reporting/ReportingSettings.h"

namespace fs = std::filesystem;
using qvn::platform::RegHive;
using qvn::platform::Registry;

namespace qvn {
namespace {

constexpr const char* kProductKey = "Software\\Vrk Systems\\Quorvane";
constexpr const char* kCommonKey = "SOFTWARE\\Vrk Systems\\Common";

using VrkTbx::Log::GuiLog;
using VrkTbx::Log::MainLog;

// Queues `fn` onto the thread of `context` (the event loop's); calls still
// queued when the context dies are dropped with it. Without an application
// object the call is made directly.
void Queue(QObject* context, std::function<void()> fn) {
  if (!QCoreApplication::instance()) {
    fn();
    return;
  }
  // A queued connection defers the call even when the caller is already on the context's thread,
  // so `fn` runs only after control returns to the event loop.
  QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

std::string LogFolderPosix() {
  return qvn::platform::MapWindowsPath(GetLogsFolder("Quorvane")).string();
}

}  // namespace

// The folder holding Vrk_Status.xml wins. Otherwise "/opt/q/bin/" leads to
// "/opt/q/share/quorvane/" if that directory exists, and failing that the program folder itself is
// returned. Joining with "" adds the closing slash.
std::string ProgramDataFolder(const std::string& programFolder) {
  fs::path dir(programFolder);
  std::error_code ec;
  if (fs::exists(dir / "Vrk_Status.xml", ec)) return (dir / "").string();
  fs::path share = dir / ".." / "share" / "quorvane";
  if (fs::is_directory(share, ec)) return (fs::weakly_canonical(share, ec) / "").string();
  return (dir / "").string();
}

void ConfigureEarlyLogging() {
  VrkTbx::Log::MaskSecretsInLogs();
  VrkTbx::Log::GuardLogWrites();
  // The reset removes appenders from an earlier call; without it a second call would print each
  // line on the console twice.
  log4cxx::LogManager::resetConfiguration();
  auto layout = std::make_shared<log4cxx::PatternLayout>("%d{ISO8601} %-5p [%c] %m%n");
  log4cxx::Logger::getRootLogger()->addAppender(std::make_shared<log4cxx::ConsoleAppender>(layout));
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getInfo());
}

// An existing configuration file replaces the built-in set-up entirely, so `logFolder` is used
// only when the file is absent.
bool ConfigureLogging(const std::string& dataFolder, const std::string& logFolder) {
  const fs::path file = fs::path(dataFolder) / "QvnLogConfig.xml";
  std::error_code ec;
  if (fs::is_regular_file(file, ec)) {
    VrkTbx::Log::MaskSecretsInLogs();
    VrkTbx::Log::GuardLogWrites();
    log4cxx::LogManager::resetConfiguration();
    log4cxx::xml::DOMConfigurator::configure(file.string());
    // What the configuration added is wrapped as it is added; this also
    // covers an appender a configurator attaches without the event.
    VrkTbx::Log::MaskSecretsInLogs();
    VrkTbx::Log::GuardLogWrites();
    return true;
  }
  // Built-in default: console and "Quorvane.log" for everything, the status
  // CSV in a file of its own with its header on a new file.
  ConfigureEarlyLogging();
  // The folder must exist before the appenders below open their files in it.
  fs::create_directories(logFolder, ec);
  log4cxx::helpers::Pool pool;
  auto root = log4cxx::Logger::getRootLogger();
  // This one appender serves both the root logger and the monitoring logger, so the file is opened
  // once. The final `true` appends to the log of earlier runs.
  auto main = std::make_shared<log4cxx::FileAppender>(
      std::make_shared<log4cxx::PatternLayout>("%d{ISO8601} %-5p [%t] [%c] %m%n"),
      (fs::path(logFolder) / "Quorvane.log").string(), true);
  root->addAppender(main);
  // The periodic counters are for the log file only: a line of about 300
  // bytes every period would drown the console.
  auto monitoring = log4cxx::Logger::getLogger("quorvane.monitoring");
  // With additivity on, each counter line would also climb to the root logger and land on the
  // console, and a second time in the file. The level is set here because the root's INFO would
  // drop these DEBUG lines.
  monitoring->setAdditivity(false);
  monitoring->setLevel(log4cxx::Level::getDebug());
  monitoring->addAppender(main);

  const fs::path csvPath = fs::path(logFolder) / "Quorvane.csv";
  // An existing but empty file counts as new. The header is written before the appender is
  // attached, so it precedes the first status row.
  if (!fs::exists(csvPath, ec) || fs::file_size(csvPath, ec) == 0) {
    std::ofstream out(csvPath, std::ios::binary | std::ios::app);
    out << kStatusCsvHeader << "\n";
  }
  // The pattern is the bare message, since a time or level in front would break the CSV columns.
  // Additivity is off to keep the rows out of the console and the main log.
  auto csv = std::make_shared<log4cxx::FileAppender>(std::make_shared<log4cxx::PatternLayout>("%m%n"),
                                                     csvPath.string(), true);
  auto csvLog = log4cxx::Logger::getLogger("quorvane.csv");
  csvLog->setAdditivity(false);
  csvLog->addAppender(csv);
  return false;
}

// The context object belongs to the thread that constructs it, and queued calls run there, so the
// application object must be created on the event loop's thread.
CQuorvaneApp::CQuorvaneApp(AppWiring wiring, std::string programFolder, bool installCrashHandler)
    : m_wiring(std::move(wiring)),
      m_programFolder(std::move(programFolder)),
      m_cmdLine([] { KeepLogs(std::time(nullptr)); }, {}),
      m_context(std::make_unique<QObject>()),
      m_installCrashHandler(installCrashHandler) {
  qvn::Settings::SetTestMode(false);
  if (!m_programFolder.empty() && m_programFolder.back() != '/') m_programFolder += '/';
  m_dataFolder = ProgramDataFolder(m_programFolder);
}

// The services go first, while the other members still exist. Left to member order, m_context
// would be destroyed before them, although the configuration service's callback queues onto it.
CQuorvaneApp::~CQuorvaneApp() {
  m_soapServer.reset();
  m_configServer.reset();
}

// Yes is the answer that changes something. A run without GUI therefore leaves the codec setting
// alone and declines a local exit that would need the question.
bool CQuorvaneApp::Ask(const std::string& question) {
  if (m_cmdLine.m_bNoGUI || !m_wiring.askYesNo) {
    LOG4CXX_WARN(MainLog(), question << " -> No");
    return false;
  }
  return m_wiring.askYesNo(question);
}

void CQuorvaneApp::SetupMiniDump() {
  MiniDump::SetMode(0);
  MiniDump::SetPathName(GetLogsFolder("Quorvane"));
  Registry reg;
  // Type 1 applies both when the key is missing and when it lacks the value.
  uint32_t type = 1;
  if (auto key = reg.OpenKey(RegHive::CurrentUser, kProductKey)) type = key->ReadDword("MiniDumpType", 1);
  MiniDump::SetMiniDumpType(type);
  MiniDump::SetMiniDumpCallback(MiniDumpHandler, nullptr);
  MiniDump::EnableDrWaston(false);
  MiniDump::EnableMultipleMiniDump(true);
  MiniDump::EnableAbortAfterMiniDump(true);
  // The handler is added last, once the path, dump type and callback it relies on are set.
  MiniDump::AddHandler(6);
}

namespace {

// One counter line, its trailing line feed removed.
void LogCounterLine(std::uintptr_t, const wchar_t* line) {
  std::string text = qvn::unicode::WideToUtf8(line);
  // The log layout ends each line itself, so a kept line feed would leave blank lines in the log.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  LOG4CXX_DEBUG(log4cxx::Logger::getLogger("quorvane.monitoring"), text);
}

}  // namespace

// Monitoring is optional: a collector or logger error is swallowed here and start-up goes on
// without counters.
void CQuorvaneApp::StartMonitoring() {
  namespace perf = VRK::PerfCounterCollector;
  namespace counters = VRK::CounterLogger;
  // The 14 numbers listed and the 35 from 16 to 50 make 49 candidates, of which only those the
  // collector knows are added.
  std::vector<int> types = {0, 1, 10, 11, 12, 13, 14, 15, 5, 2, 3, 4, 8, 9};
  for (int type = 16; type <= 50; ++type) types.push_back(type);
  try {
    auto collector = std::make_unique<perf::CPerfCounterCollector>();
    for (int type : types) {
      // Types this platform's collector has no figure for are left out.
      if (perf::FindCounterType(type) != nullptr) collector->AddCounter(type);
    }
    auto logger = std::make_unique<counters::CCounterLogger>();
    // The logger gets a plain pointer, so the collector must outlive it. Declaring the logger
    // second ensures this if something below throws, as locals are destroyed in reverse order.
    logger->AddCollector(collector.get());
    Registry reg;
    auto key = reg.OpenKey(RegHive::CurrentUser, kProductKey);
    logger->SetPeriod(key ? key->ReadDword("MonitoringFreqInMs", 5000) : 5000);
    logger->SetCallback(LogCounterLine, 0);
    logger->Start();
    // The members are set only after Start has succeeded, so a failure leaves both empty. Moving
    // the owning pointers does not move the collector, and the logger's pointer to it stays valid.
    m_collector = std::move(collector);
    m_counterLogger = std::move(logger);
  } catch (const perf::IPerfCounterCollectorError&) {
  } catch (const counters::ICounterLoggerError&) {
  }
}

// False comes back in three cases: another instance runs, a reboot was offered, or the XML
// configuration failed to load. All of them lie before the job handler and the services start, so
// there is none of those to stop.
bool CQuorvaneApp::InitInstance(int argc, const char* const* argv) {
  if (m_installCrashHandler) SetupMiniDump();
  // A requested deletion of the log folder happens before this start's logs
  // are opened.
  DeleteLogFolderIfMarked(GetLogsFolder("Quorvane"));
  m_cmdLine.ParseCommandLine(argc, argv);

  // Checked before logging is configured, so a second instance does not open the log files the
  // first one is writing.
  if (m_instance.IsAppAlreadyRunning()) return false;

  qvn::Settings::Initialize(m_cmdLine.m_bDnD);
  qvn::Settings::SetApplicationFolder(m_programFolder);
  if (m_wiring.setBonjourStatusCallback) {
    // The status may arrive on another thread; OnBonjourStatus only queues it, so the flag changes
    // on the event loop's thread.
    m_wiring.setBonjourStatusCallback([this](bool registered) { OnBonjourStatus(registered); });
  }

  const std::string logFolder = LogFolderPosix();
  ConfigureLogging(m_dataFolder, logFolder);
  // The toolbox's own log and the MXF library's log beside the program's.
  const uint64_t maxBytes = std::min<uint64_t>(GetMaxLogFileSize(), 0xffffffffu);
  log4cxx::vrk::RedirectTbxLog(logFolder + "/", "quorvane", "Quorvane.Others.log", static_cast<uint32_t>(maxBytes));
  VrkMXFSetGlobalLog((fs::path(logFolder) / "VrkMXF.log").string().c_str(), static_cast<uint32_t>(maxBytes));
  // Sampling starts once logging is set up: its lines would be lost before,
  // and its thread would meet the logging library still initialising.
  StartMonitoring();

  std::string banner = kQuorvaneBanner;
  if (qvn::Settings::IsTestMode()) banner += qvn::Settings::GetModeSuffix();
  const std::string stars(106, '*');
  LOG4CXX_INFO(MainLog(), stars);
  LOG4CXX_INFO(MainLog(), banner);
  LOG4CXX_INFO(MainLog(), stars);
  char host[256] = {};
  // The buffer is zeroed and its last byte withheld, because gethostname need not terminate a
  // truncated name. A failed call gives an empty name.
  const std::string machine = ::gethostname(host, sizeof host - 1) == 0 ? host : "";
  qvn::Settings::SetMachineName(machine);
  const long serial = qvn::Settings::GetGlobalSerialNumber();
  // A serial number of 42 gives "Quorvane v.3.2.7.119 SN.42".
  qvn::Settings::SetVersionString("Quorvane v.3.2.7.119 SN." + std::to_string(serial));
  std::string logTitle = kQuorvaneVersionText;
  if (qvn::Settings::IsTestMode()) logTitle += qvn::Settings::GetModeSuffix();
  LOG4CXX_INFO(log4cxx::Logger::getLogger("quorvane.version"),
               logTitle << " - Serial Number [" << serial << "] - Machine Name [" << machine
                        << "] - [MONITORING MODE]");

  // Stays false when the product key or the value is missing, so the acknowledgement step below
  // runs by default.
  bool ackCheckDisabled = false;
  Registry reg;
  // Without the product key this whole step is skipped: the key is not created.
  if (auto key = reg.OpenKey(RegHive::CurrentUser, kProductKey)) {
    // The program folder, never the current directory.
    key->SetString("Install Folder", m_programFolder);
    ackCheckDisabled = key->ReadDword("Disable TCPAckFrequency", 0) != 0;
    // Reporting settings that were never stored get the defaults, written.
    reporting::ReportingSettings defaults;
    reporting::ReportingSettings current;
    if (!current.LoadCurrent()) defaults.SaveAsCurrent();
  }
  if (auto common = reg.OpenKey(RegHive::LocalMachine, kCommonKey)) {
    // The question is put only when the value is set. Without a GUI the answer is No and the value
    // remains.
    if (common->ReadDword("Use PrimaryTC", 0) != 0 &&
        Ask("VrkMxf codec is set to use PrimaryTC.\nThis might cause troubles when rendering EDLs !\n"
            "Do you wish to reset this ?")) {
      common->SetDword("Use PrimaryTC", 0);
    }
  }
  if (auto dmix = reg.OpenKey(RegHive::LocalMachine, "SOFTWARE\\Intel\\Network_Services\\DMIX")) {
    // A value of 64 characters or more is not logged; start-up continues either way.
    if (auto oem = dmix->GetString("OEMVersion"); oem.ok() && oem->size() < 64) {
      LOG4CXX_INFO(MainLog(), "Intel NIC Driver OEM Version : " << *oem);
    }
  }
  // What the value asks of the host, done here on the program's own FTP data
  // and gateway connections.
  qvn::platform::net::SetAckEachSegment(!ackCheckDisabled);
  if (ackCheckDisabled) {
    LOG4CXX_INFO(MainLog(), "bTCPAckFrequencyDisabled=1 ---> skipping SetTcpAckFrequency()");
  } else {
    LOG4CXX_INFO(MainLog(), "before SetTcpAckFrequency()");
    const int count = SetTcpAckFrequency();
    LOG4CXX_INFO(MainLog(), "after  SetTcpAckFrequency(): " << count << " key(s) created");
    // Once keys were created in a GUI run, start-up ends here whatever the user answers. Without a
    // GUI nobody can be asked, so the program carries on.
    if (count >= 1 && !m_cmdLine.m_bNoGUI) {
      OfferReboot(count, [this](const std::string& q) { return Ask(q); }, [](const std::string&) {});
      return false;
    }
  }

  if (m_wiring.logTransferBanner) m_wiring.logTransferBanner();
  // Both status tables come from the data folder only, never from the
  // folder the program was started from.
  if (m_wiring.loadStatusTables) m_wiring.loadStatusTables(m_dataFolder);
  QvnStatusMap::Instance().LoadFromDataFolder(m_dataFolder);

  const std::string configPath =
      (qvn::platform::ProgramConfigFolder() / "Quorvane.xml").string();
  LOG4CXX_INFO(MainLog(), "trying to instanciate CQvnXMLConfig(" << configPath << ")");
  try {
    m_config = std::make_unique<CQvnXMLConfig>(configPath);
  } catch (const QvnStatus& status) {
    LOG4CXX_ERROR(MainLog(), "Exception: Failed to instanciate CQvnXMLConfig(" << configPath << ") ["
                                 << status.GetBrief() << "] [" << status.GetCode() << "]");
    // Ask is bypassed because the answer does not matter: the box only shows the message, and the
    // failure is already in the log.
    if (!m_cmdLine.m_bNoGUI && m_wiring.askYesNo) {
      m_wiring.askYesNo("Failed to start application ; loading XML Configuration failed (" + configPath + ")");
    }
    return false;
  }

  qvn::Settings::StatusMessageCallback = [this](const std::string& text, int connected) {
    OnNotificationStatus(text, connected != 0);
  };
  if (m_wiring.setShutdownCallback) m_wiring.setShutdownCallback([this] { RequestShutdown(); });
  if (m_wiring.publishIdentity) {
    m_wiring.publishIdentity(qvn::Settings::GetMachineName(), qvn::Settings::GetGlobalSerialNumber());
  }

  // The main window's initialisation: the job handler, then the services.
  LOG4CXX_INFO(MainLog(), "Creating CQuorvaneDlg");
  if (m_wiring.startJobHandler) {
    m_wiring.startJobHandler();
    // Remembered so that whichever exit path comes first stops the handler and the later ones skip
    // it.
    m_jobHandlerStarted = true;
  }
  // Comes after the job handler, because the job service works on it.
  CreateAndStartSOAPServers();
  // Being queued, the first status update runs once the event loop does, after InitInstance has
  // returned.
  Queue(m_context.get(), [this] { UpdateConfigStatus(); });
  // Only the log line is chosen here; no window is touched. NoGUI takes precedence when both
  // switches are given.
  if (IsGUIDisabled()) {
    LOG4CXX_INFO(MainLog(), "GUIDisabled ---> ShowWindow(SW_HIDE)");
  } else if (IsStartMinimized()) {
    LOG4CXX_INFO(MainLog(), "Starting Minimized ---> ShowWindow(SW_HIDE)");
  } else {
    LOG4CXX_INFO(MainLog(), "before ShowWindow(SW_SHOW)");
  }
  return true;
}

// May be called again: each old service is destroyed before its replacement is created, so the two
// do not exist side by side. A service that cannot be created is logged and does not stop the
// other.
void CQuorvaneApp::CreateAndStartSOAPServers() {
  m_soapServer.reset();
  if (m_wiring.createJobService) m_soapServer = m_wiring.createJobService();
  if (!m_soapServer) {
    // The program runs without its SOAP job service; configuration still
    // reaches it.
    LOG4CXX_ERROR(MainLog(), "m_soapServer empty.");
    LOG4CXX_WARN(MainLog(), "The job service is not available.");
  } else {
    LOG4CXX_DEBUG(MainLog(), "Starting Soap Servers (Job)");
    m_soapServer->StartService();
  }
  m_configServer.reset();
  if (m_wiring.createConfigurationService) {
    m_configServer = m_wiring.createConfigurationService([this] { OnConfigurationApplied(); });
  }
  if (m_configServer) {
    LOG4CXX_DEBUG(MainLog(), "Starting Soap Servers (Config)");
    m_configServer->StartService();
  } else {
    LOG4CXX_ERROR(MainLog(), "m_configServer empty.");
  }
}

// Also fits after ConfirmExit or AgreedExit: they have cleared m_jobHandlerStarted, so the handler
// is not stopped twice. The service objects themselves last until the destructor.
int CQuorvaneApp::ExitInstance() {
  if (m_soapServer) m_soapServer->StopService();
  if (m_configServer) m_configServer->StopService();
  if (m_jobHandlerStarted && m_wiring.stopJobHandler) {
    m_wiring.stopJobHandler();
    m_jobHandlerStarted = false;
  }
  LOG4CXX_INFO(MainLog(), "Quorvane ended");
  return 0;
}

// The next start looks for this marker before it opens its logs. If the file cannot be created,
// nothing is reported and the exit goes on.
void CQuorvaneApp::WriteDeleteMarker() {
  const fs::path marker = fs::path(LogFolderPosix()) / kDeleteLogFolderMarker;
  std::ofstream out(marker, std::ios::binary | std::ios::trunc);
  if (out) out << "gloup";
}

// A local call with SHIFT held only reloads the configuration and keeps the program running, even
// if CTRL is held too. CTRL or a remote request leaves the marker and skips the question;
// otherwise the user is asked. A remote request ignores SHIFT.
bool CQuorvaneApp::ConfirmExit(bool remote) {
  if (m_ending) return true;
  const bool shift = m_wiring.shiftHeld && m_wiring.shiftHeld();
  const bool control = m_wiring.controlHeld && m_wiring.controlHeld();
  if (shift && !remote) {
    if (m_config) {
      try {
        m_config->Load();
      } catch (const QvnStatus& status) {
        LOG4CXX_ERROR(GuiLog(), "Reloading the configuration failed [" << status.GetBrief() << "]");
      }
    }
    return false;
  }
  if (control || remote) {
    WriteDeleteMarker();
  } else if (!Ask("EXIT will cancel all running jobs\nDo you want to continue ?")) {
    return false;
  }
  // Set before the job handler is stopped, so another exit request arriving meanwhile returns at
  // once instead of repeating the sequence.
  m_ending = true;
  m_endedRemotely = remote;
  if (m_configServer) m_configServer->SetAlive(false);
  if (m_jobHandlerStarted && m_wiring.stopJobHandler) {
    m_wiring.stopJobHandler();
    m_jobHandlerStarted = false;
  }
  // This only asks the loop to end; the services are stopped later, in ExitInstance.
  if (QCoreApplication* app = QCoreApplication::instance()) app->quit();
  return true;
}

// Unlike ConfirmExit it looks at no keys and leaves m_endedRemotely false. It does its work
// directly rather than queueing it, so it belongs on the event loop's thread.
void CQuorvaneApp::AgreedExit() {
  if (m_ending) return;
  LOG4CXX_INFO(GuiLog(), "Exit requested by a signal");
  m_ending = true;
  if (m_configServer) m_configServer->SetAlive(false);
  if (m_jobHandlerStarted && m_wiring.stopJobHandler) {
    m_wiring.stopJobHandler();
    m_jobHandlerStarted = false;
  }
  if (QCoreApplication* app = QCoreApplication::instance()) app->quit();
}

// The settings are read when the queued call runs, not when it was queued, so after several quick
// changes the line shows the latest state. An empty line stands for not configured.
void CQuorvaneApp::UpdateConfigStatus() {
  if (qvn::Settings::IsRemotelyConfigured()) {
    m_configLine = "Connected to Quadrel [ " + qvn::Settings::GetConfiguratorHost() + " ]";
  } else {
    m_configLine.clear();
  }
  LOG4CXX_INFO(GuiLog(), "Configurator status: " << (m_configLine.empty() ? "not configured" : m_configLine));
  if (onStatusChanged) onStatusChanged();
}

void CQuorvaneApp::OnBonjourStatus(bool registered) {
  Queue(m_context.get(), [this, registered] {
    m_bonjourRegistered = registered;
    LOG4CXX_INFO(GuiLog(), "Bonjour status: " << (registered ? "registered" : "not registered"));
    if (onStatusChanged) onStatusChanged();
  });
}

void CQuorvaneApp::OnConfigurationApplied() {
  Queue(m_context.get(), [this] { UpdateConfigStatus(); });
}

void CQuorvaneApp::OnNotificationStatus(const std::string& text, bool connected) {
  // The text is captured by copy, because the caller's string may be gone when the queued call
  // runs.
  Queue(m_context.get(), [this, text, connected] {
    LOG4CXX_INFO(GuiLog(), "Reporting: " << (connected ? "Connected" : "Not Connected") << " (" << text << ")");
    m_reporting = ReportingStatus{true, text, connected};
    if (onStatusChanged) onStatusChanged();
  });
}

void CQuorvaneApp::RequestShutdown() {
  // Queued so that the requesting thread gets control back and does not itself stop the job
  // handler. The result can be ignored, as a remote request is not open to refusal.
  Queue(m_context.get(), [this] {
    LOG4CXX_INFO(GuiLog(), "Remote shutdown");
    ConfirmExit(true);
  });
}

}  // namespace qvn
