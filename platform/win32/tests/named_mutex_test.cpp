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
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/paths/paths.h"
#include "testsupport/testsupport.h"

extern char** environ;

namespace qvn::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace ts = qvn::testsupport;

// Points the runtime folder at a sandbox of this test, for this process and
// for the peers it starts.
class NamedMutexTest : public ::testing::Test {
 protected:

  static std::string PeerPath() {
    // Built beside this test.
    const char* dir = std::getenv("QVN_TEST_BINARY_DIR");
    const fs::path base = dir ? fs::path(dir) : fs::read_symlink("/proc/self/exe").parent_path();
    return (base / "win32_mutex_peer").string();
  }

  // Starts the peer (killed and reaped by the guard unless waited for); its
  // stdout comes back through *pOut when asked for.
  static ts::ChildGuard StartPeer(const std::vector<std::string>& args, int* pOut = nullptr) {
    std::vector<std::string> all{PeerPath()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (pOut) {
      if (::pipe2(fds, O_CLOEXEC) != 0) return ts::ChildGuard();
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
    return rc == 0 ? ts::ChildGuard(pid) : ts::ChildGuard();
  }

  static std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }

  // Kills a process that is not our child (so cannot be reaped here) when a
  // test stops early.
  struct KillOnExit {
    pid_t pid;
    ~KillOnExit() {
      if (pid > 0) ::kill(pid, SIGKILL);
    }
  };

  ts::ScopedRoot m_sandbox{"qvn-win32-"};
  fs::path m_root = m_sandbox.Dir().Path();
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

// The owner's mark at the head of the file names the holder alone, whatever
// a dead owner left there, and is cleared again when the name is let go.
TEST_F(NamedMutexTest, OwnerFileHoldsTheOwnerOnly) {
  const fs::path file = NamedMutex::FileFor("owner-mark");
  fs::create_directories(file.parent_path());
  // What the head holds up to its first zero byte.
  auto mark = [&] {
    const std::string head = ts::ReadFile(file).substr(0, 16);
    return head.substr(0, head.find('\0'));
  };
  ts::WriteFile(file, "4194303\nleft by a dead owner\n");
  NamedMutex m("owner-mark");
  EXPECT_EQ(m.Lock(1000), WaitStatus::Abandoned);
  EXPECT_EQ(mark(), std::to_string(::getpid()) + "\n");
  EXPECT_TRUE(m.Unlock());
  EXPECT_EQ(mark(), "");
  EXPECT_EQ(m.Lock(1000), WaitStatus::Signaled);
  EXPECT_EQ(mark(), std::to_string(::getpid()) + "\n");
  EXPECT_TRUE(m.Unlock());
  // A new name's file starts free.
  NamedMutex fresh("owner-mark-new");
  EXPECT_EQ(fresh.Lock(1000), WaitStatus::Signaled);
  EXPECT_TRUE(fresh.Unlock());
}

// An owner that cannot write its pid (a full disk, a file size limit) and then
// dies still leaves a mark: the next owner learns the name was abandoned.
TEST_F(NamedMutexTest, OwnerThatCouldNotWriteItsPidStillLeavesAMark) {
  const fs::path file = NamedMutex::FileFor("unwritable-owner");
  fs::create_directories(file.parent_path());
  ts::WriteFile(file, "4194303\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit none {0, 0};
    if (::setrlimit(RLIMIT_FSIZE, &none) != 0) ::_exit(2);
    NamedMutex m("unwritable-owner");
    ::_exit(m.Lock(1000) == WaitStatus::Abandoned ? 0 : 1);  // dies holding it
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ts::ReadFile(file), "4194303\n");
  NamedMutex m("unwritable-owner");
  EXPECT_EQ(m.Lock(1000), WaitStatus::Abandoned);
  EXPECT_TRUE(m.Unlock());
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
  ts::ChildGuard peer = StartPeer({"hold", "shared-log"}, &out);
  ASSERT_GT(peer.Pid(), 0);
  ASSERT_EQ(ReadLine(out), "locked");
  ::close(out);

  NamedMutex m("shared-log");
  EXPECT_EQ(m.Lock(0), WaitStatus::TimedOut);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(m.Lock(50), WaitStatus::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 50ms);

  ASSERT_EQ(::kill(peer.Pid(), SIGKILL), 0);
  EXPECT_EQ(peer.Wait(), -SIGKILL);
  EXPECT_EQ(m.Lock(5000), WaitStatus::Abandoned) << "the holder died while it held the name";
  EXPECT_TRUE(m.Unlock());
  EXPECT_EQ(m.Lock(0), WaitStatus::Signaled) << "released properly this time";
  EXPECT_TRUE(m.Unlock());
}

TEST_F(NamedMutexTest, ProcessesIncrementingUnderTheMutexLoseNoUpdate) {
  const fs::path counter = m_root / "counter.txt";
  { std::ofstream(counter) << 0; }
  constexpr int kEach = 200;
  ts::ChildGuard p1 = StartPeer({"count", "counter", counter.string(), std::to_string(kEach)});
  ts::ChildGuard p2 = StartPeer({"count", "counter", counter.string(), std::to_string(kEach)});
  ASSERT_GT(p1.Pid(), 0);
  ASSERT_GT(p2.Pid(), 0);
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
  EXPECT_EQ(p1.Wait(), 0);
  EXPECT_EQ(p2.Wait(), 0);
  long total = 0;
  std::ifstream(counter) >> total;
  EXPECT_EQ(total, 4 * kEach);
}

TEST_F(NamedMutexTest, ForkedChildNeedsItsOwnLock) {
  NamedMutex m("forked");
  ASSERT_EQ(m.Lock(kInfinite), WaitStatus::Signaled);
  auto child = ts::ForkChild([&] {
    // The parent still holds the name: the child must not share its lock,
    // and the handle it inherited is of no use to it.
    NamedMutex c("forked");
    const bool bOk = c.Lock(0) == WaitStatus::TimedOut && m.Lock(0) == WaitStatus::Failed &&
                     !m.Unlock();
    return bOk ? 0 : 1;
  });
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(m.Unlock());
}

TEST_F(NamedMutexTest, ForkedChildOfTheHolderDoesNotKeepTheNameAfterItDies) {
  int out = -1;
  ts::ChildGuard peer = StartPeer({"hold-fork", "parent-dies"}, &out);
  ASSERT_GT(peer.Pid(), 0);
  // The holder's "locked" and its child's pid come in either order.
  std::string a = ReadLine(out), b = ReadLine(out);
  ::close(out);
  if (a == "locked") std::swap(a, b);
  const pid_t grandchild = static_cast<pid_t>(std::atol(a.c_str()));
  KillOnExit grandchildKiller{grandchild};
  ASSERT_EQ(b, "locked");
  ASSERT_GT(grandchild, 0);
  NamedMutex m("parent-dies");
  EXPECT_EQ(m.Lock(0), WaitStatus::TimedOut);
  ASSERT_EQ(::kill(peer.Pid(), SIGKILL), 0);
  peer.Wait();
  EXPECT_EQ(m.Lock(5000), WaitStatus::Abandoned) << "the holder's child still runs";
  EXPECT_TRUE(m.Unlock());
}

}  // namespace
}  // namespace qvn::platform
