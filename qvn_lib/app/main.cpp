// The main program: the application object over the job handler and the
// configuration service, on a Qt event loop.
#include <log4cxx/logger.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <filesystem>
#include <memory>

#include "qvn_lib/app/Wiring.h"
#include "qvn_lib/core/QuorvaneApp.h"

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

}  // namespace

int main(int argc, char** argv) {
  qvn::ConfigureEarlyLogging();
  QCoreApplication loop(argc, argv);

  quorvane_app::ProgramParts parts;
  qvn::CQuorvaneApp app(parts.Wiring(), ProgramFolder(argv[0]));
  if (!app.InitInstance(argc, argv)) return 1;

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

  loop.exec();
  return app.ExitInstance();
}
