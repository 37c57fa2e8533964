/*
 * Gives tests temporary folders, plain and offset file access, child processes, and process-wide
 * settings that are put back afterwards. The scoped classes change state in the constructor and
 * undo it in the destructor, so nested objects must end in reverse order. RunCommand carries most
 * of the logic: it spawns the program, feeds its input from a second process, lets Drain collect
 * both outputs, and only then reaps. It shares WaitPid and its status encoding with ChildGuard.
 * File helpers throw std::runtime_error on failure, while process helpers report through return
 * values.
 */
#include "testsupport/testsupport.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace qvn::testsupport {

namespace fs = std::filesystem;

namespace {
fs::path TempBase() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; used as it is, it would put the folder below the current
  // directory.
  if (tmp != nullptr && *tmp != '\0') return tmp;
  return "/tmp";
}

// Folds a wait status into one int: exit code 3 gives 3, death by SIGKILL gives -9. -1000 lies
// outside both ranges and stands for no usable status.
int DecodeStatus(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return -WTERMSIG(wstatus);
  return -1000;
}

int WaitPid(pid_t pid) {
  int wstatus = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &wstatus, 0);
    if (r == pid) return DecodeStatus(wstatus);
    // A signal handler may interrupt the wait while the child still runs. Other errors, such as
    // ECHILD for a child already reaped, end in -1000.
    if (r < 0 && errno == EINTR) continue;
    return -1000;
  }
}
}  // namespace

TempDir::TempDir(const std::string& prefix) : TempDir(TempBase(), prefix) {}

TempDir::TempDir(const fs::path& base, const std::string& prefix) {
  std::string tmpl = (base / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the six X characters in place, so the buffer must be writable and holds the
  // real name afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder from " + tmpl + ": " + std::strerror(errno));
  }
  m_path = tmpl;
}

TempDir::~TempDir() {
  if (m_keep || m_path.empty()) return;
  // The error_code overloads keep file system errors from throwing out of a destructor.
  std::error_code ec;
  // Sub-folders a test made read-only must not keep their contents alive.
  for (auto it = fs::recursive_directory_iterator(m_path, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory follows links, so the symlink test keeps a link from changing the mode of a
    // folder outside the tree. The mode is widened before the iterator steps into the folder,
    // which it could not open otherwise.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(m_path, ec);
}

fs::path TempDir::MakeDir(const std::string& name) const {
  fs::path p = m_path / name;
  fs::create_directories(p);
  return p;
}

fs::path TempDir::WriteFile(const std::string& name, const std::string& bytes) const {
  fs::path p = m_path / name;
  // NAME may contain folders: "a/b.txt" first makes "a".
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  // Qualified because the member of the same name hides the free function.
  qvn::testsupport::WriteFile(p, bytes);
  return p;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also ends here, since writing to a failed stream does nothing.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream ss;
  // An empty file inserts nothing and sets failbit on ss, but str() still returns the correct
  // empty string.
  ss << in.rdbuf();
  return ss.str();
}

namespace {
// Closes the descriptor on every way out of the scope, exceptions included. ThrowErrno builds its
// message before unwinding reaches this close, which could change errno.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};
[[noreturn]] void ThrowErrno(const std::string& what, const fs::path& path) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}
}  // namespace

void MakeSparseFile(const fs::path& path, std::uint64_t size) {
  // Without O_TRUNC, an existing file keeps its bytes up to the new size.
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)};
  if (f.fd < 0) ThrowErrno("cannot open", path);
  if (::ftruncate(f.fd, static_cast<off_t>(size)) != 0) ThrowErrno("cannot size", path);
}

void WriteAt(const fs::path& path, std::uint64_t offset, const std::string& bytes) {
  Fd f{::open(path.c_str(), O_WRONLY | O_CLOEXEC)};
  if (f.fd < 0) ThrowErrno("cannot open", path);
  size_t done = 0;
  while (done < bytes.size()) {
    // pwrite may take only part of the data, so each round goes on from what is done.
    ssize_t n = ::pwrite(f.fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ThrowErrno("cannot write", path);
    done += static_cast<size_t>(n);
  }
}

std::string ReadAt(const fs::path& path, std::uint64_t offset, std::size_t count) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) ThrowErrno("cannot open", path);
  std::string out(count, '\0');
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(f.fd, out.data() + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowErrno("cannot read", path);
    // End of file: 10 bytes asked for at offset 95 of a 100-byte file leave done at 5, and the
    // resize below drops the unused zeros.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return out;
}

bool WaitForFile(const fs::path& path, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::error_code ec;
    // Checked before the deadline, so even a zero timeout looks once. Existence does not mean that
    // the writer has finished the file.
    if (fs::exists(path, ec)) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string FileSystemType(const fs::path& path) {
  struct statfs st {};
  if (::statfs(path.c_str(), &st) != 0) return {};
  switch (static_cast<unsigned long>(st.f_type)) {
    case TMPFS_MAGIC: return "tmpfs";
    case EXT4_SUPER_MAGIC: return "ext4";  // also ext2/ext3
    case XFS_SUPER_MAGIC: return "xfs";
    case BTRFS_SUPER_MAGIC: return "btrfs";
    case OVERLAYFS_SUPER_MAGIC: return "overlay";
    default: return "unknown";
  }
}

ScopedUmask::ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
ScopedUmask::~ScopedUmask() { ::umask(m_old); }

std::optional<UserIds> UnprivilegedUser() {
  for (const char* name : {"nobody", "daemon"}) {
    passwd pw {}, *found = nullptr;
    char buf[4096];
    // getpwnam_r returns 0 for an unknown name too, and only found tells the difference. The
    // strings in pw point into buf, so only the numeric ids leave the loop.
    if (::getpwnam_r(name, &pw, buf, sizeof buf, &found) == 0 && found != nullptr && pw.pw_uid != 0) {
      return UserIds{pw.pw_uid, pw.pw_gid};
    }
  }
  return std::nullopt;
}

bool DropPrivileges(const UserIds& user) {
  // An effective id other than 0 is not enough: with a real id of 0, root could be regained.
  if (::geteuid() != 0) return ::getuid() != 0;
  // Groups go first, the user id last: giving up uid 0 takes away the right to change the groups.
  if (::setgroups(0, nullptr) != 0) return false;
  if (::setresgid(user.gid, user.gid, user.gid) != 0) return false;
  if (::setresuid(user.uid, user.uid, user.uid) != 0) return false;
  return ::setuid(0) != 0 && ::geteuid() == user.uid;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : m_name(std::move(name)) {
  // Copied before the change, which may invalidate getenv's pointer. An empty old value is kept
  // apart from an absent one.
  if (const char* old = std::getenv(m_name.c_str())) m_old = old;
  if (value) {
    ::setenv(m_name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(m_name.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (m_old) {
    ::setenv(m_name.c_str(), m_old->c_str(), 1);
  } else {
    ::unsetenv(m_name.c_str());
  }
}

namespace {
fs::path MakePrivate(const fs::path& p) {
  fs::create_directories(p);
  // Set explicitly because the mode create_directories gives depends on the umask.
  fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
  return p;
}
}  // namespace

// Members are built in declaration order, so the folders exist before the variables name them.
// Destruction runs backwards: the environment is restored before the folder is removed.
ScopedRoot::ScopedRoot(const std::string& prefix)
    : m_dir(prefix),
      m_root(MakePrivate(m_dir.Path() / "root")),
      m_run(MakePrivate(m_dir.Path() / "run")),
      m_rootEnv("QUORVANE_ROOT", m_root.string()),
      m_runEnv("XDG_RUNTIME_DIR", m_run.string()) {}

// Appends one line per call: "media" with /tmp/a/../b gives "\\tests\media = /tmp/b". Normalising
// is purely textual and resolves no links.
void ShareFolder(const ScopedRoot& root, const std::string& name, const std::filesystem::path& folder) {
  std::ofstream(root.Root() / "unc-shares.conf", std::ios::app)
      << "\\\\tests\\" << name << " = " << std::filesystem::absolute(folder).lexically_normal().string() << "\n";
}

namespace {
// Reads both pipes to their end without blocking on either.
void Drain(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // poll skips entries with a negative fd, which is how a finished pipe drops out. A hang-up
      // is reported without being asked for, so the read below sees the end of the pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? out : err).append(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}
}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input) {
  CommandResult result;
  if (argv.empty()) return result;
  int inPipe[2], outPipe[2], errPipe[2];
  // O_CLOEXEC keeps the pipe ends out of the child except for the copies dup2 makes on 0, 1 and 2.
  // A child that inherited the write end of its own input would never see that input end.
  if (::pipe2(inPipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    ::close(inPipe[0]);
    ::close(inPipe[1]);
    return result;
  }
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]}) ::close(fd);
    return result;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // Spawned, not forked: a fork leaves every page of the caller copy-on-write
  // until the child execs, and the caller then faults on each page it writes
  // (a benchmark that runs ffmpeg between its own rounds pays that in its next
  // round). A program that cannot be started is told apart from one that
  // exits 127 by the spawn's own error.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  pid_t pid = -1;
  const int spawnError = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent then closes the child's ends; if it kept a write end of out or err, Drain would
  // wait forever.
  const bool execFailed = spawnError != 0;
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (execFailed) {
    for (int fd : {inPipe[1], outPipe[0], errPipe[0]}) ::close(fd);
    return result;
  }
  // A writer thread keeps a large input from dead-locking against full pipes.
  struct sigaction ign {}, old {};
  // A command may exit without reading its input. With SIGPIPE ignored, the writer's write fails
  // and its loop ends. The command was spawned earlier and does not inherit this setting.
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ign, &old);
  pid_t writer = -1;
  if (!input.empty()) {
    // The writer is a process of its own with a copy of the input, so the parent is free to drain
    // the outputs meanwhile.
    writer = ::fork();
    if (writer == 0) {
      ::close(outPipe[0]);
      ::close(errPipe[0]);
      size_t done = 0;
      while (done < input.size()) {
        ssize_t n = ::write(inPipe[1], input.data() + done, input.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ::_exit(0);
    }
  }
  ::close(inPipe[1]);
  // Drain before reaping: a command blocked on a full pipe would never exit. Drain also closes
  // both descriptors, and returns only when every holder of the write ends is gone.
  Drain(outPipe[0], errPipe[0], result.out, result.err);
  if (writer > 0) WaitPid(writer);
  ::sigaction(SIGPIPE, &old, nullptr);
  result.status = WaitPid(pid);
  result.started = true;
  return result;
}

CommandResult RunShell(const std::string& line) { return RunCommand({"/bin/sh", "-c", line}); }

bool HaveProgram(const std::string& program) {
  // The shell's command -v succeeds for built-ins as well as for files on PATH.
  return RunShell("command -v '" + program + "' >/dev/null 2>&1").status == 0;
}

ChildGuard::~ChildGuard() { Kill(); }

int ChildGuard::Wait() {
  if (m_pid <= 0) return -1000;
  int status = WaitPid(m_pid);
  // Once reaped, the pid may be given to another process, so a later Kill must not use it.
  m_pid = -1;
  return status;
}

void ChildGuard::Kill() {
  // Also guards kill itself, for which 0 means the caller's process group and -1 every process it
  // may signal.
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGKILL);
  WaitPid(m_pid);
  m_pid = -1;
}

OneProcessor::OneProcessor() {
  CPU_ZERO(&m_saved);
  if (::sched_getaffinity(0, sizeof m_saved, &m_saved) != 0) return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &m_saved)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    // With a mask of processors 2 and 3, this pins to 2. Pid 0 means the calling thread: threads
    // already running keep their masks, and the destructor must run on the same thread.
    m_ok = ::sched_setaffinity(0, sizeof one, &one) == 0;
    return;
  }
}

OneProcessor::~OneProcessor() {
  if (m_ok) ::sched_setaffinity(0, sizeof m_saved, &m_saved);
}

fs::path TestBinaryDir() {
  // A variable that is set but empty gives an empty path, not the current folder.
  if (const char* d = std::getenv("QVN_TEST_BINARY_DIR")) return d;
  return fs::current_path();
}

}  // namespace qvn::testsupport
