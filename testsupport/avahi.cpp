/*
 * Runs a private D-Bus daemon and an avahi-daemon on it for the lifetime of one AvahiDaemon
 * object. The constructor takes a machine-wide file lock, starts the bus, waits until it accepts
 * connections, and then starts avahi with the bus address in its environment. Avahi counts as
 * ready when its log gains a new startup line. It can be stopped and started again on the same
 * bus, and the destructor undoes everything, giving up the lock last.
 */
#include "testsupport/avahi.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace qvn::testsupport {
namespace {

constexpr const char* kLockFile = "/tmp/qvn-test-avahi-daemon.lock";

// @BUS@ is replaced by the socket path. The open policy lets avahi-daemon own its bus name without
// a policy file installed on the system.
const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=@BUS@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

// Only the loopback interface is used, so what a test publishes stays on this machine.
const char* kAvahiConfig = R"([server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
)";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a TO that contains FROM is not replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Returns as soon as the fork succeeds. A program that cannot be executed shows only as a child
// that exits with 127, so callers must wait for readiness themselves. The child leads its own
// process group, which End can then signal as a whole.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log, const std::string& busAddress) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a test process that dies
    // Appending keeps the lines of earlier runs, which StartAvahi relies on when it counts startup
    // lines.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    // Set in the child only. The bus daemon itself is started with an empty address and skips
    // this.
    if (!busAddress.empty()) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// SIGTERM, then SIGKILL when it has not ended within five seconds.
void End(pid_t& pid) {
  // Makes a second call harmless, and keeps kill from getting -1, which would signal every process
  // it may reach.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    int status = 0;
    // WNOHANG gives 0 while the child still runs; a match means it has ended and been reaped.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

// True once a connection to the socket at PATH is accepted: the file appears
// at bind, before the daemon listens.
bool WaitForListener(const std::string& path, std::chrono::milliseconds limit) {
  sockaddr_un address{};
  // The path must leave room for a terminating zero. copy below writes none; the zero-initialised
  // address supplies it.
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, path.size());
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (accepted) return true;
    // Checked after the attempt, so even a limit of zero tries once.
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Also reaps the child, so only the first call after its end returns true.
bool Exited(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

AvahiDaemon::AvahiDaemon() {
  for (const char* program : {"dbus-daemon", "avahi-daemon", "avahi-browse"}) {
    if (!HaveProgram(program)) throw std::runtime_error(std::string("test needs the program ") + program);
  }
  // Close-on-exec matters for the lock: flock belongs to the open file, which a forked daemon
  // shares, so a daemon keeping the descriptor would hold the lock on. LOCK_EX waits for as long
  // as another process has it.
  m_lockFd = ::open(kLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (m_lockFd < 0 || ::flock(m_lockFd, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + std::string(kLockFile));
  try {
    // Short base: the bus socket path must fit a sockaddr_un.
    m_dir = std::make_unique<TempDir>(std::filesystem::path("/tmp"), "qvn-avahi-");
    // libdbus reads the system bus address once per process, so every
    // daemon of this process listens on the same path.
    const std::string bus = "/tmp/qvn-avahi-bus-" + std::to_string(::getpid());
    // A socket file left at this path would make the new daemon's bind fail.
    std::filesystem::remove(bus);
    m_dir->WriteFile("bus.conf", Replace(kBusConfig, "@BUS@", bus));
    m_dir->WriteFile("avahi.conf", kAvahiConfig);
    m_dbus = Spawn({"dbus-daemon", "--config-file=" + m_dir->FileString("bus.conf"), "--nofork", "--nopidfile"},
                   m_dir->FileString("dbus.log"), "");
    if (!WaitForListener(bus, std::chrono::milliseconds(10000)) || Exited(m_dbus)) {
      m_dbus = -1;
      throw std::runtime_error("dbus-daemon did not start: " + ReadFile(m_dir->File("dbus.log")));
    }
    m_busAddress = "unix:path=" + bus;
    m_busEnv = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", m_busAddress);
    StartAvahi();
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the daemons and the lock are
    // released here.
    End(m_avahi);
    End(m_dbus);
    ::close(m_lockFd);
    throw;
  }
}

AvahiDaemon::~AvahiDaemon() {
  End(m_avahi);
  End(m_dbus);
  m_busEnv.reset();
  // The address is set only once the bus is up. Dropping its "unix:path=" prefix leaves the socket
  // path, and the error_code overload keeps a failed removal from throwing out of the destructor.
  if (!m_busAddress.empty()) {
    std::error_code ec;
    std::filesystem::remove(m_busAddress.substr(std::string("unix:path=").size()), ec);
  }
  m_dir.reset();
  // Last, so that the next holder starts after this one's daemons have ended.
  if (m_lockFd >= 0) ::close(m_lockFd);
}

void AvahiDaemon::StartAvahi() {
  if (m_avahi > 0) return;
  const std::string log = m_dir->FileString("avahi.log");
  const std::string marker = "Server startup complete";
  size_t seen = 0;
  // Startup lines of earlier runs are counted first: after one stop the log already holds one, so
  // the restart is ready at the second.
  for (size_t at = AvahiLog().find(marker); at != std::string::npos; at = AvahiLog().find(marker, at + 1)) ++seen;
  m_avahi = Spawn({"avahi-daemon", "-f", m_dir->FileString("avahi.conf"), "--no-drop-root", "--no-chroot",
                   "--no-rlimits", "--no-proc-title"},
                  log, m_busAddress);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = AvahiLog();
    size_t count = 0;
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) ++count;
    if (count > seen) return;
    // A daemon that has already ended will write no more, so there is no point in waiting for the
    // deadline.
    if (Exited(m_avahi)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  End(m_avahi);
  throw std::runtime_error("avahi-daemon did not start: " + AvahiLog());
}

// The bus and the log stay, and End resets the pid, which is what lets StartAvahi start a new
// daemon.
void AvahiDaemon::StopAvahi() { End(m_avahi); }

std::string AvahiDaemon::AvahiLog() const {
  std::error_code ec;
  // Before the first start there is no log; an empty text makes StartAvahi count zero earlier
  // startups.
  if (!std::filesystem::exists(m_dir->File("avahi.log"), ec)) return {};
  return ReadFile(m_dir->File("avahi.log"));
}

CommandResult AvahiDaemon::Browse(const std::string& type) const {
  // The flags resolve each service, print parsable lines and end the program after the current
  // entries instead of watching for more.
  return RunCommand({"avahi-browse", "-rpt", type});
}

}  // namespace qvn::testsupport
