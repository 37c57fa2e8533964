#pragma once

#include <functional>
#include <memory>
#include <string>

#include "qvn_lib/core/CmdLine.h"
#include "qvn_lib/core/QvnXMLConfig.h"
#include "qvn_lib/core/SingleInstance.h"

class QObject;
namespace VRK::PerfCounterCollector {
class CPerfCounterCollector;
}
namespace VRK::CounterLogger {
class CCounterLogger;
}

namespace qvn {

// How the application drives one SOAP service; the program adapts the
// services library's objects to it.
class IAppService {
 public:
  virtual ~IAppService() = default;
  virtual void StartService() = 0;
  virtual void StopService() = 0;
  virtual bool IsRunning() = 0;
  // The configuration service's alive flag; other services ignore it.
  virtual void SetAlive(bool alive) { (void)alive; }
};

// What the program wires into the application object: the layers above this
// library (job handler, services, DNS-SD record, transfer log).
struct AppWiring {
  // The job service on the job handler; empty while the program has none.
  std::function<std::unique_ptr<IAppService>()> createJobService;
  // The configuration service, running `configurationApplied` after each
  // Configure or Release.
  std::function<std::unique_ptr<IAppService>(std::function<void()> configurationApplied)> createConfigurationService;
  std::function<void()> startJobHandler;
  std::function<void()> stopJobHandler;
  // Installs the DNS-SD registration's status callback.
  std::function<void(std::function<void(bool)>)> setBonjourStatusCallback;
  // Installs the process-wide remote shutdown callable.
  std::function<void(std::function<void()>)> setShutdownCallback;
  // Publishes the program's identity (machine name, node serial number) in
  // the DNS-SD record.
  std::function<void(const std::string& machineName, long serialNumber)> publishIdentity;
  // Writes the version line to the transfer log.
  std::function<void()> logTransferBanner;
  // Loads the status tables from the data folder.
  std::function<void(const std::string& dataFolder)> loadStatusTables;
  // Yes/No question; empty (and always with NoGUI) answers No after
  // logging the question.
  std::function<bool(const std::string& question)> askYesNo;
  // Whether left SHIFT / CTRL are held at exit.
  std::function<bool()> shiftHeld;
  std::function<bool()> controlHeld;
};

inline constexpr const char* kQuorvaneBanner = "Quorvane v3.2.7.119 [ZOK v.5.2.7.135]";
inline constexpr const char* kStatusCsvHeader =
    "StartDate;StopDate;HostName;Version;Serial;RunningMode;JobId;JobType;Status;JobRate;StatusCode;ErrorMsg;Source;"
    "TrainSrc;Destination;Duration";

// The program's data folder: beside the executable, else ../share/quorvane/
// of it; always ends in '/'.
std::string ProgramDataFolder(const std::string& programFolder);

// Configures log4cxx from "QvnLogConfig.xml" of the data folder or, without
// it, from the built-in default (console, "Quorvane.log" and the status CSV
// "Quorvane.csv" of logger "quorvane.csv" in `logFolder`, a POSIX folder).
// True when the file was used.
bool ConfigureLogging(const std::string& dataFolder, const std::string& logFolder);

// Console-only logging until the configuration is loaded.
void ConfigureEarlyLogging();

// The application object: start-up, the services it owns, the exit
// sequence and the state the window shows. Runs on the thread of the Qt
// event loop; the callbacks other threads call are queued onto it.
class CQuorvaneApp {
 public:
  // `installCrashHandler`: the process-wide crash dump handler (the program
  // sets it; tests leave their own handlers in place).
  CQuorvaneApp(AppWiring wiring, std::string programFolder, bool installCrashHandler = false);
  ~CQuorvaneApp();
  CQuorvaneApp(const CQuorvaneApp&) = delete;
  CQuorvaneApp& operator=(const CQuorvaneApp&) = delete;

  // False when the program must not run (exit status 1).
  bool InitInstance(int argc, const char* const* argv);
  void CreateAndStartSOAPServers();
  // Stops the job service, then the configuration service.
  int ExitInstance();

  // The exit sequence; `remote` for a remote shutdown. True when the
  // program ends (the event loop is then asked to quit).
  bool ConfirmExit(bool remote);
  // SIGINT / SIGTERM: an agreed exit without question or marker.
  void AgreedExit();

  // Callbacks of other threads: queued onto the event loop's thread.
  void OnBonjourStatus(bool registered);
  void OnConfigurationApplied();
  void OnNotificationStatus(const std::string& text, bool connected);
  void RequestShutdown();

  const CQuorvaneCmdLine& CmdLine() const { return m_cmdLine; }
  // The NoGUI and Minimize switches.
  bool IsGUIDisabled() const { return m_cmdLine.m_bNoGUI; }
  bool IsStartMinimized() const { return m_cmdLine.m_bMinimize; }
  CQvnXMLConfig* Configuration() const { return m_config.get(); }
  const std::string& ProgramFolder() const { return m_programFolder; }
  const std::string& DataFolder() const { return m_dataFolder; }
  IAppService* ConfigServer() const { return m_configServer.get(); }
  // Remote configurator line: "Connected to Quadrel [ host ]" or "".
  const std::string& ConfigStatusLine() const { return m_configLine; }
  bool BonjourRegistered() const { return m_bonjourRegistered; }
  // The last status of the notification engine.
  struct ReportingStatus {
    bool seen = false;
    std::string text;
    bool connected = false;
  };
  const ReportingStatus& LastReportingStatus() const { return m_reporting; }
  // The program ends on a remote shutdown (the layout is then not stored).
  bool EndedRemotely() const { return m_endedRemotely; }
  std::function<void()> onStatusChanged;  // the view redraws

 private:
  bool Ask(const std::string& question);
  void SetupMiniDump();
  // Performance counter lines on "quorvane.monitoring"; none when the
  // collector or the counter logger fails.
  void StartMonitoring();
  void UpdateConfigStatus();
  void WriteDeleteMarker();

  AppWiring m_wiring;
  std::string m_programFolder;
  std::string m_dataFolder;
  CQuorvaneCmdLine m_cmdLine;
  SingleInstanceLock m_instance;
  std::unique_ptr<CQvnXMLConfig> m_config;
  std::unique_ptr<IAppService> m_soapServer;
  std::unique_ptr<IAppService> m_configServer;
  std::unique_ptr<QObject> m_context;  // target of the queued calls
  // The logger samples the collector: it goes first.
  std::unique_ptr<VRK::PerfCounterCollector::CPerfCounterCollector> m_collector;
  std::unique_ptr<VRK::CounterLogger::CCounterLogger> m_counterLogger;
  std::string m_configLine;
  bool m_bonjourRegistered = false;
  ReportingStatus m_reporting;
  bool m_jobHandlerStarted = false;
  bool m_installCrashHandler;
  bool m_ending = false;
  bool m_endedRemotely = false;
};

}  // namespace qvn
