// The main program: the application object over the job handler and the
// configuration service, on a Qt event loop.
#include <log4cxx/logger.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <filesystem>
#include <memory>

#include "formathandlers/handlers/quicktime/FormatQTHandler.h"
#include "jobs/processors/avidstream/AvidStreamProcessor.h"
#include "jobs/model/XStatus.h"
#include "ftp/jobio/FileNameText.h"
#include "qvn_lib/app/InterplayTools.h"
#include "qvn_lib/app/OpenFileLimit.h"
#include "qvn_lib/app/QuorvaneDrop.h"
#include "qvn_lib/app/Wiring.h"
#include "qvn_lib/core/QvnXMLConfig.h"
#include "qvn_lib/core/QuorvaneApp.h"
#include "qvn_lib/gui/QuorvaneDlg.h"
#include "qvn_lib/gui/NLEConfigDlg.h"
#include "qvn_lib/gui/QuorvaneSettings.h"
#include "qvn_lib/settings/QvnStatus.h"
#include "qvn_lib/settings/Settings.h"
#include "zok/core/sharedfilereaders/FileCache.h"
#include "zok/core/sharedfilereaders/SharedFileReaders.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

std::string ProgramFolder(const char* argv0) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  return self.parent_path().string() + "/";
}

bool HasSwitch(int argc, char** argv, const std::string& name) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (!a.empty() && (a[0] == '/' || a[0] == '-')) a.erase(0, 1);
    if (a == name) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a descriptor or starts a thread.
  const quorvane_app::OpenFileLimit openFiles = quorvane_app::RaiseOpenFileLimit();
  qvn::ConfigureEarlyLogging();
  // NoGUI runs without display, window or tray.
  const bool noGui = HasSwitch(argc, argv, "NoGUI");
  std::unique_ptr<QCoreApplication> loop;
  if (noGui) {
    loop = std::make_unique<QCoreApplication>(argc, argv);
  } else {
    auto gui = std::make_unique<QApplication>(argc, argv);
    gui->setQuitOnLastWindowClosed(false);
    loop = std::move(gui);
  }

  // Plug-ins beside the program (or in its installed tree) first, then the
  // data root's: the context's list, which every search of the program takes.
  const std::string programFolder = ProgramFolder(argv[0]);

  const quorvane_app::ProgramContext context = quorvane_app::MakeProgramContext(programFolder);
  quorvane_app::ProgramParts parts(context);
  qvn::AppWiring wiring = parts.Wiring();
  std::function<bool(const std::string&)> ask;
  if (!noGui) {
    ask = [](const std::string& question) {
      return QMessageBox::question(nullptr, "Quorvane", QString::fromStdString(question)) == QMessageBox::Yes;
    };
    wiring.askYesNo = ask;
    wiring.shiftHeld = [] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier); };
    wiring.controlHeld = [] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier); };
  }
  // The settings reach the QuickTime source handler through these.
  qvn::SettingsHooks hooks;
  AddQTRefSettingHooks(hooks);
  // The shared file readers' cache is sized and switched on from the settings.
  hooks.CreateFileCache = [](uint32_t cacheSize, uint32_t blockSize) { zok::CreateFileCache(cacheSize, blockSize); };
  hooks.EnableFileCaching = [] { zok::GetSharedFileReaders()->EnableFileCaching(); };
  qvn::Settings::SetHooks(hooks);
  qvn::CQuorvaneApp app(std::move(wiring), programFolder, true);
  if (!app.InitInstance(argc, argv)) return 1;
  LOG4CXX_INFO(log4cxx::Logger::getLogger("quorvane"), quorvane_app::DescribeOpenFileLimit(openFiles));
  qvn::Settings::ApplyQTRefSettings();
  // Bound once whether or not an Avid job runs; a missing library is only logged.
  COvxGbProcAvidStream::CAvidTM::Instance().LoadVrkTM(context.pluginFolders);
  std::unique_ptr<CQuorvaneDlg> window;
  std::unique_ptr<quorvane_app::CQuorvaneDrop> drop;
  if (!noGui) {
    window = std::make_unique<CQuorvaneDlg>(app, false, app.IsStartMinimized(), ask);
    window->Initialize();
    if (!XStatusMap::Instance().IsLoaded()) window->WarnMissingStatusTable();
  }
  // Jobs are listed by the window, or without one by a list that still
  // writes the status CSV and the job log lines.
  QObject headlessContext;
  std::unique_ptr<qvn::CJobList> headless;
  qvn::CJobList* headlessList = nullptr;  // read on this thread only
  if (window) {
    COvxGbJobHandler& handler = parts.JobHandler();
    JobListCommands commands;
    commands.cancelJob = [&handler](int32_t id) { handler.CancelJob(static_cast<uint32_t>(id)); };
    commands.stopJobHandler = [&handler] { handler.StopJobHandler(); };
    commands.statusLookup = quorvane_app::StatusTableLookup();
    window->SetJobListCommands(std::move(commands));
    parts.Observer().SetJobList(&window->Jobs());

    // Dropped clips and files become jobs initiated by the drop target.
    drop = std::make_unique<quorvane_app::CQuorvaneDrop>(&handler, context.nleProcessors);
    CQuorvaneDlg* w = window.get();
    auto runSettings = [w, &app](DropJobSettings& s) {
      SettingsDialogCommands dialog;
      dialog.defaultNameMask = [] { return qvn::jobio::GetDefaultDestinationNameMask(2); };
      dialog.nleConfig = [w, &app](bool tools) {
        CQvnXMLConfig* config = app.Configuration();
        if (config == nullptr) return;
        NLEConfigCommands nle;
        nle.dataFolder = app.DataFolder();
        nle.tools = tools;
        nle.interplay = quorvane_app::MakeInterplayTools();
        CNLEConfigDlg dlg(config->GetDragAndDropList(), std::move(nle), w);
        if (dlg.exec() == QDialog::Accepted) {
          if (!config->Save())
            QMessageBox::critical(w, "Quorvane", "The program configuration could not be saved.");
          return;
        }
        // Cancel: the entries edited in place come back from the file.
        try {
          config->Load();
        } catch (const QvnStatus& status) {
          LOG4CXX_ERROR(log4cxx::Logger::getLogger("quorvane.gui"),
                        "Reloading the configuration failed: status [" << status.GetCode() << "]");
        }
      };
      CQuorvaneSettings settings(s, qvn::Settings::IsTestMode(), std::move(dialog), w);
      return settings.exec() == QDialog::Accepted;
    };
    quorvane_app::DropCommands dropCommands;
    dropCommands.runSettings = runSettings;
    dropCommands.storeValues = [w](unsigned storeParts) { w->Logic().StoreRegistryValues(storeParts); };
    dropCommands.nleEntries = [&app] {
      CQvnXMLConfig* config = app.Configuration();
      return config != nullptr ? config->GetDragAndDropList() : std::vector<NLEEntry>{};
    };
    dropCommands.databaseName = w->Logic().DatabaseName();
    dropCommands.databaseUser = w->Logic().DatabaseUser();
    dropCommands.databasePassword = w->Logic().DatabasePassword();
    DropTargetCommands target;
    target.drop = [d = drop.get(), w, dropCommands](const std::vector<std::string>& items, uint32_t keys) {
      d->SetKeyState(keys);
      return d->DropItems(items, w->Logic().DropSettings(), dropCommands);
    };
    target.openSettings = [w, runSettings] {
      if (runSettings(w->Logic().DropSettings())) w->Logic().StoreRegistryValues(qvn::CQuorvaneDlgLogic::kAll);
    };
    window->SetDropTargetCommands(std::move(target));
  } else {
    qvn::JobListHost host = qvn::DefaultJobListHost();
    host.reporterStopped = [&app] { app.OnNotificationStatus("", false); };
    headless = std::make_unique<qvn::CJobList>(std::move(host), [&](int32_t id, uint32_t mask) {
      QMetaObject::invokeMethod(
          &headlessContext, [&headlessList, id, mask] { headlessList->OnJobUpdate(id, mask); }, Qt::QueuedConnection);
    });
    headlessList = headless.get();
    parts.Observer().SetJobList(headlessList);
  }

  // SIGINT and SIGTERM reach the event loop through a pipe.
  if (::pipe(g_signalPipe) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [&app] {
    char c;
    [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &c, 1);
    app.AgreedExit();
  });

  loop->exec();
  if (window && !app.EndedRemotely()) window->StoreLayout();
  const int status = app.ExitInstance();
  parts.Observer().SetJobList(nullptr);  // the job handler has stopped
  window.reset();
  return status;
}
