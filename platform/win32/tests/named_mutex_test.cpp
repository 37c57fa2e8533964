#include "platform/win32/NamedMutex.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/paths/paths.h"

extern char** environ;

namespace qvn::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Points the runtime folder at a folder of this test, for this process and
// for the peers it starts.
class NamedMutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qvn-win32-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    m_root = tmpl;
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) m_oldXdg = old;
    ::setenv("XDG_RUNTIME_DIR", m_root.c_str(), 1);
  }
  void TearDown() override {
    if (m_oldXdg) {
      ::setenv("XDG_RUNTIME_DIR", m_oldXdg->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::error_code ec;
    fs::remove_all(m_root, ec);
  }

  static std::string PeerPath() {
    // Built beside this test.
    const char* dir = std::getenv("QVN_TEST_BINARY_DIR");
    const fs::path base = dir ? fs::path(dir) : fs::read_symlink("/proc/self/exe").parent_path();
    return (base / "win32_mutex_peer").string();
  }

  // Starts the peer; its stdout comes back through *pOut when asked for.
  static pid_t StartPeer(const std::vector<std::string>& args, int* pOut = nullptr) {
    std::vector<std::string> all{PeerPath()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (pOut) {
      if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
      posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
      posix_spawn_file_actions_addclose(&actions, fds[0]);
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pOut) {
      ::close(fds[1]);
      *pOut = fds[0];
    }
    return rc == 0 ? pid : -1;
  }

  static std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }

  static int WaitExit(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Kills a process still running when a test stops early.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0) ::kill(pid, SIGKILL);
    }
  };

  fs::path m_root;
  std::optional<std::string> m_oldXdg;
};

TEST_F(NamedMutexTest, NamesCannotLeaveTheRuntimeFolderAndStayDistinct) {
  const std::string names[] = {
      "QvnLog_C:\\VrkLogs\\Quorvane\\a.log", "../../etc/passwd", "..", ".", "a/b", "a%2Fb",
      "a_b", std::string("nul\0byte", 8), "nul", "Global\\UmidGen", std::string(300, 'x'),
      std::string(299, 'x') + "y", std::string(150, '/'),
  };
  std::set<fs::path> files;
  for (const std::string& n : names) {
    const fs::path f = NamedMutex::FileFor(n);
    EXPECT_EQ(f.parent_path(), RuntimeDir()) << n;
    const std::string leaf = f.filename().string();
    EXPECT_LE(leaf.size(), 255u) << n;
    EXPECT_EQ(leaf.find('/'), std::string::npos);
    EXPECT_EQ(leaf.find('\0'), std::string::npos);
    EXPECT_EQ(leaf.rfind("mutex-", 0), 0u) << leaf;
    EXPECT_TRUE(files.insert(f).second) << "two names share " << f;
  }
  EXPECT_EQ(NamedMutex::EncodeName("Log-1_a"), "Log-1_a");
  EXPECT_EQ(NamedMutex::EncodeName("a/b.c"), "a%2Fb%2Ec");
}

TEST_F(NamedMutexTest, OwnerThreadReentersOtherThreadsWait) {
  NamedMutex a("reentry");
  NamedMutex b("reentry");  // a second handle of the same name
  ASSERT_EQ(a.Lock(kInfinite), WaitStatus::Signaled);
  ASSERT_EQ(b.Lock(0), WaitStatus::Signaled);
  std::thread other([&] {
    NamedMutex c("reentry");
    EXPECT_EQ(c.Lock(30), WaitStatus::TimedOut);
    EXPECT_FALSE(c.Unlock());
  });
  other.join();
  EXPECT_TRUE(b.Unlock());
  std::thread stillHeld([&] { EXPECT_EQ(a.Lock(0), WaitStatus::TimedOut); });
  stillHeld.join();
  EXPECT_TRUE(a.Unlock());
  EXPECT_FALSE(a.Unlock());
  std::thread free([&] {
    EXPECT_EQ(a.Lock(0), WaitStatus::Signaled);
    EXPECT_TRUE(a.Unlock());
  });
  free.join();
}

TEST_F(NamedMutexTest, OtherProcessWaitsAndGetsItWhenTheHolderIsKilled) {
  int out = -1;
  const pid_t peer = StartPeer({"hold", "shared-log"}, &out);
  ASSERT_GT(peer, 0);
  Reaper reaper{peer};
  ASSERT_EQ(ReadLine(out), "locked");
  ::close(out);

  NamedMutex m("shared-log");
  EXPECT_EQ(m.Lock(0), WaitStatus::TimedOut);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(m.Lock(50), WaitStatus::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 50ms);

  ASSERT_EQ(::kill(peer, SIGKILL), 0);
  EXPECT_EQ(WaitExit(peer), 128 + SIGKILL);
  reaper.pid = 0;
  EXPECT_EQ(m.Lock(5000), WaitStatus::Abandoned) << "the holder died while it held the name";
  EXPECT_TRUE(m.Unlock());
  EXPECT_EQ(m.Lock(0), WaitStatus::Signaled) << "released properly this time";
  EXPECT_TRUE(m.Unlock());
}

TEST_F(NamedMutexTest, ProcessesIncrementingUnderTheMutexLoseNoUpdate) {
  const fs::path counter = m_root / "counter.txt";
  { std::ofstream(counter) << 0; }
  constexpr int kEach = 200;
  const pid_t p1 = StartPeer({"count", "counter", counter.string(), std::to_string(kEach)});
  const pid_t p2 = StartPeer({"count", "counter", counter.string(), std::to_string(kEach)});
  ASSERT_GT(p1, 0);
  ASSERT_GT(p2, 0);
  // This process takes part too, from two threads.
  auto work = [&] {
    NamedMutex m("counter");
    for (int i = 0; i < kEach; ++i) {
      ASSERT_EQ(m.Lock(kInfinite), WaitStatus::Signaled);
      long v = 0;
      { std::ifstream(counter) >> v; }
      { std::ofstream(counter, std::ios::trunc) << v + 1; }
      ASSERT_TRUE(m.Unlock());
    }
  };
  std::thread t1(work), t2(work);
  t1.join();
  t2.join();
  EXPECT_EQ(WaitExit(p1), 0);
  EXPECT_EQ(WaitExit(p2), 0);
  long total = 0;
  std::ifstream(counter) >> total;
  EXPECT_EQ(total, 4 * kEach);
}

TEST_F(NamedMutexTest, ForkedChildNeedsItsOwnLock) {
  NamedMutex m("forked");
  ASSERT_EQ(m.Lock(kInfinite), WaitStatus::Signaled);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The parent still holds the name: the child must not share its lock,
    // and the handle it inherited is of no use to it.
    NamedMutex c("forked");
    const bool bOk = c.Lock(0) == WaitStatus::TimedOut && m.Lock(0) == WaitStatus::Failed &&
                     !m.Unlock();
    _exit(bOk ? 0 : 1);
  }
  EXPECT_EQ(WaitExit(child), 0);
  EXPECT_TRUE(m.Unlock());
}

TEST_F(NamedMutexTest, ForkedChildOfTheHolderDoesNotKeepTheNameAfterItDies) {
  int out = -1;
  const pid_t peer = StartPeer({"hold-fork", "parent-dies"}, &out);
  ASSERT_GT(peer, 0);
  Reaper peerReaper{peer};
  // The holder's "locked" and its child's pid come in either order.
  std::string a = ReadLine(out), b = ReadLine(out);
  ::close(out);
  if (a == "locked") std::swap(a, b);
  const pid_t grandchild = static_cast<pid_t>(std::atol(a.c_str()));
  Reaper reaper{grandchild};
  ASSERT_EQ(b, "locked");
  ASSERT_GT(grandchild, 0);
  NamedMutex m("parent-dies");
  EXPECT_EQ(m.Lock(0), WaitStatus::TimedOut);
  ASSERT_EQ(::kill(peer, SIGKILL), 0);
  WaitExit(peer);
  peerReaper.pid = 0;
  EXPECT_EQ(m.Lock(5000), WaitStatus::Abandoned) << "the holder's child still runs";
  EXPECT_TRUE(m.Unlock());
}

}  // namespace
}  // namespace qvn::platform
