#pragma once

// Helpers shared by every test of the tree: a checked temporary folder, scoped
// environment values, commands with their real exit status, and a guard that
// never leaves a forked child behind.

#include <sched.h>
#include <sys/types.h>

#include <stdexcept>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qvn::testsupport {

// A fresh folder below $TMPDIR (else /tmp), made with mkdtemp (mode 0700) and
// removed with everything in it when the object goes. Throws std::runtime_error
// when it cannot be made, so a test never runs on a null or shared path.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "qvn-test-");
  // The same below BASE instead of $TMPDIR (e.g. /dev/shm for a tmpfs case).
  TempDir(const std::filesystem::path& base, const std::string& prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  // Path of NAME inside the folder (not created).
  std::filesystem::path File(const std::string& name) const { return m_path / name; }
  std::string FileString(const std::string& name) const { return File(name).string(); }
  // Makes (and returns) a sub-folder.
  std::filesystem::path MakeDir(const std::string& name) const;
  // Writes BYTES to NAME in the folder and returns its path.
  std::filesystem::path WriteFile(const std::string& name, const std::string& bytes) const;

  // Keeps the folder when the object goes (for looking at it after a failure).
  void Keep() { m_keep = true; }

 private:
  std::filesystem::path m_path;
  bool m_keep = false;
};

std::string ReadFile(const std::filesystem::path& path);
// Writes (replaces) PATH with BYTES; throws when it cannot.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// Makes (or cuts/extends) PATH to SIZE bytes without writing them: the holes
// read as zeros and cost no disk space, so offsets past 4 GiB are cheap.
void MakeSparseFile(const std::filesystem::path& path, std::uint64_t size);
// Writes BYTES at OFFSET of the existing file PATH (nothing is truncated).
void WriteAt(const std::filesystem::path& path, std::uint64_t offset, const std::string& bytes);
// COUNT bytes from OFFSET of PATH (fewer at the end of the file).
std::string ReadAt(const std::filesystem::path& path, std::uint64_t offset, std::size_t count);

// Waits until PATH exists (polling); false when TIMEOUT passed first.
bool WaitForFile(const std::filesystem::path& path,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Name of the file system PATH lives on ("tmpfs", "ext4", "xfs", "btrfs",
// "overlay", ...; "unknown" for others, "" when statfs fails).
std::string FileSystemType(const std::filesystem::path& path);

// Sets the process umask for the life of the object.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t m_old;
};

// An account without privileges ("nobody"), for checks that root would
// otherwise bypass.
struct UserIds {
  uid_t uid;
  gid_t gid;
};
std::optional<UserIds> UnprivilegedUser();
// When running as root, drops to USER for good (supplementary groups,
// real/effective/saved ids); call it in a forked child only. Without root
// there is nothing to drop. False when a step fails or root can be regained.
bool DropPrivileges(const UserIds& user);

// Sets (or with std::nullopt unsets) an environment variable for the life of
// the object and restores the old value, or its absence, afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

// A whole sandbox for code that uses the data root and the runtime folder: a
// temporary folder with QUORVANE_ROOT=<tmp>/root and XDG_RUNTIME_DIR=<tmp>/run
// (0700), both restored at the end. Nothing reaches the real root, hives or
// machine-wide mutexes of the user running the tests.
class ScopedRoot {
 public:
  explicit ScopedRoot(const std::string& prefix = "qvn-root-");
  const std::filesystem::path& Root() const { return m_root; }
  const std::filesystem::path& Runtime() const { return m_run; }
  const TempDir& Dir() const { return m_dir; }

 private:
  TempDir m_dir;
  std::filesystem::path m_root;
  std::filesystem::path m_run;
  ScopedEnv m_rootEnv;
  ScopedEnv m_runEnv;
};

// Adds FOLDER to the share table of ROOT's data root as \\tests\NAME: the
// files a test keeps there lie below a root, as every path a job reads or
// changes must.
void ShareFolder(const ScopedRoot& root, const std::string& name, const std::filesystem::path& folder);

// Result of a command: the real exit status (or -signal when it was killed,
// or -1000 when it could not be started at all) and what it printed.
struct CommandResult {
  int status = -1000;
  std::string out;  // standard output
  std::string err;  // standard error
  bool started = false;
  bool Ok() const { return started && status == 0; }
};

// Runs ARGV (no shell) with optional standard input; waits for it.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input = {});
// Runs a line through /bin/sh -c (for fixtures made with ffmpeg pipes).
CommandResult RunShell(const std::string& line);
// True when PROGRAM is found on PATH.
bool HaveProgram(const std::string& program);

// Slice threads for ffmpeg's MPEG-2 encoder at a constant bit rate (a
// "-minrate"), whatever the processors: with one slice context the encoder
// sizes a picture's packet for its macroblocks only and cannot add the
// stuffing the rate asks for ("stuffing too large"). It runs one with
// "-threads 1", and on a one-processor machine when it picks the count itself.
inline constexpr const char* kMpeg2CbrThreads = "2";
// The encoder choice of an ffmpeg command line for such video.
inline std::string Mpeg2CbrVideo() { return std::string("-c:v mpeg2video -threads ") + kMpeg2CbrThreads + " "; }

// Owns a forked child: kills (SIGKILL) and reaps it unless it was waited for,
// so a failed assertion in the parent never leaves a process behind.
class ChildGuard {
 public:
  ChildGuard() = default;
  explicit ChildGuard(pid_t pid) : m_pid(pid) {}
  ~ChildGuard();
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  ChildGuard(ChildGuard&& other) noexcept : m_pid(other.m_pid) { other.m_pid = -1; }

  pid_t Pid() const { return m_pid; }
  // Waits for the child and returns its exit status (or -signal); the guard
  // then owns nothing.
  int Wait();
  // Kills and reaps now.
  void Kill();

 private:
  pid_t m_pid = -1;
};

// Forks: the child runs FN and exits with its return value (_exit, no
// unwinding into the test framework); the parent gets a guard. Pending stdio
// output is flushed first, so a child never writes the parent's buffer again.
template <typename Fn>
ChildGuard ForkChild(Fn&& fn);

// Holds this process on the first processor of its mask while it lives (the
// children it starts inherit the mask), as on a machine of one processor.
class OneProcessor {
 public:
  OneProcessor();
  ~OneProcessor();
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;
  bool Ok() const { return m_ok; }

 private:
  cpu_set_t m_saved;
  bool m_ok = false;
};

// Folder the test binary was built in (QVN_TEST_BINARY_DIR), else the cwd.
std::filesystem::path TestBinaryDir();

}  // namespace qvn::testsupport

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace qvn::testsupport {
template <typename Fn>
ChildGuard ForkChild(Fn&& fn) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int rc = 99;
    try {
      rc = fn();
    } catch (...) {
      rc = 98;
    }
    std::fflush(nullptr);  // what the child printed (a test failure, say) is kept
    ::_exit(rc);
  }
  return ChildGuard(pid);
}
}  // namespace qvn::testsupport
