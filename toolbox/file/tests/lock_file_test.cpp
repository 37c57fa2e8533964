#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "toolbox/file/LockFile.h"
#include "testsupport/testsupport.h"

namespace {

namespace ts = qvn::testsupport;
using ts::ReadFile;
using ts::WriteFile;
using namespace std::chrono_literals;

CLockFileTiming Fast(std::chrono::milliseconds renew = 20ms) {
  CLockFileTiming t;
  t.retryPeriod = 5ms;
  t.renewPeriod = renew;
  t.staleAfterRenewals = 3;
  return t;
}

TEST(CLockFile, TakesReleasesAndDeletesOnlyItsOwnFile) {
  ts::TempDir dir;
  std::string path = dir.FileString("clip.mxf");
  CLockFile lock(path.c_str(), 0, 1000, "clip", Fast());
  EXPECT_EQ(lock.GetLockFileName(), path + ".mutex");
  ASSERT_EQ(lock.Acquire(), 0);
  EXPECT_EQ(lock.Acquire(), 0);  // already held
  EXPECT_EQ(ReadFile(path + ".mutex").rfind(lock.GetToken() + "\n", 0), 0u);
  EXPECT_EQ(lock.Release(), 0);
  EXPECT_FALSE(std::filesystem::exists(path + ".mutex"));
  EXPECT_EQ(lock.Release(), 0);  // nothing held

  ASSERT_EQ(lock.Acquire(), 0);
  std::this_thread::sleep_for(50ms);
  // Broken and taken over meanwhile: the taker's file takes the name, a new
  // file as a taker links it in (written in place, it would race the
  // renewer's own rewrite of the same file).
  WriteFile(path + ".theirs", "someone-else\n7\n");
  std::filesystem::rename(path + ".theirs", path + ".mutex");
  EXPECT_EQ(lock.Release(), 2);
  EXPECT_EQ(ReadFile(path + ".mutex"), "someone-else\n7\n");
  EXPECT_FALSE(lock.IsHeld());
}

TEST(CLockFile, HolderRenewsItsFile) {
  ts::TempDir dir;
  std::string path = dir.FileString("clip.mxf");
  CLockFile lock(path.c_str(), 0, 100, "clip", Fast());
  ASSERT_EQ(lock.Acquire(), 0);
  std::string first = ReadFile(path + ".mutex");
  std::this_thread::sleep_for(100ms);
  std::string later = ReadFile(path + ".mutex");
  EXPECT_NE(first, later);
  EXPECT_EQ(later.rfind(lock.GetToken() + "\n", 0), 0u);
}

TEST(CLockFile, LeaveIndefinitelyNeverBreaksALock) {
  ts::TempDir dir;
  std::string path = dir.FileString("clip.mxf");
  WriteFile(path + ".mutex", "dead-owner\n0\n");
  int waits = 0;
  CLockFileTiming counted = Fast();
  counted.sleep = [&](std::chrono::milliseconds) { ++waits; };
  CLockFile atOnce(path.c_str(), CLockFile::kLeaveIndefinitely, 0, "clip", counted);
  EXPECT_EQ(atOnce.Acquire(), 1);
  EXPECT_EQ(waits, 0) << "no time-out: no second attempt";

  CLockFile patient(path.c_str(), CLockFile::kLeaveIndefinitely, 100, "clip", counted);
  EXPECT_EQ(patient.Acquire(), 1);  // stale, but the policy leaves it
  EXPECT_GT(waits, 0) << "a time-out: attempts until it ends";
  EXPECT_EQ(ReadFile(path + ".mutex"), "dead-owner\n0\n");
}

TEST(CLockFile, StaleFileOfADeadOwnerIsBroken) {
  ts::TempDir dir;
  std::string path = dir.FileString("clip.mxf");
  WriteFile(path + ".mutex", "dead-owner\n0\n");
  CLockFile lock(path.c_str(), 0, 0, "clip", Fast());
  ASSERT_EQ(lock.Acquire(), 0);
  EXPECT_EQ(ReadFile(path + ".mutex").rfind(lock.GetToken() + "\n", 0), 0u);
}

TEST(CLockFile, CreationErrorsAreReportedNotRetried) {
  ts::TempDir dir;
  std::string path = dir.FileString("no-such-folder/clip.mxf");
  CLockFile lock(path.c_str(), 0, 1000, "clip", Fast());
  EXPECT_EQ(lock.Acquire(), 1);
}

// A second process waits while the holder lives and renews, and takes the
// lock over once the holder has been killed.
TEST(CLockFile, WaiterTakesOverFromAHolderThatDies) {
  ts::TempDir dir;
  std::string path = dir.FileString("clip.mxf");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  auto holder = ts::ForkChild([&] {
    CLockFile lock(path.c_str(), 0, 100, "holder", Fast());
    char c = lock.Acquire() == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    for (;;) ::pause();
    return 0;
  });
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  std::atomic<bool> got{false};
  std::thread waiter([&] {
    CLockFile lock(path.c_str(), 0, 100, "waiter", Fast());
    got = lock.Acquire() == 0;
    EXPECT_TRUE(got.load());
    EXPECT_EQ(ReadFile(path + ".mutex").rfind(lock.GetToken() + "\n", 0), 0u);
  });
  std::this_thread::sleep_for(400ms);  // many stale-check cycles of the waiter
  EXPECT_FALSE(got.load());
  holder.Kill();
  waiter.join();
  EXPECT_TRUE(got.load());
  ::close(ready[0]);
  ::close(ready[1]);
}

// Two processes take turns on a counter file through the lock; a lost
// update would show that both held it at once.
TEST(CLockFile, TwoProcessesExcludeEachOther) {
  ts::TempDir dir;
  std::string path = dir.FileString("counter");
  WriteFile(path, "0");
  const int kRounds = 40;
  auto work = [&](const char* id) {
    CLockFile lock(path.c_str(), 0, 100, id, Fast(200ms));
    for (int i = 0; i < kRounds; ++i) {
      if (lock.Acquire() != 0) return false;
      int n = std::stoi(ReadFile(path));
      std::this_thread::sleep_for(1ms);
      WriteFile(path, std::to_string(n + 1));
      if (lock.Release() != 0) return false;
    }
    return true;
  };
  auto other = ts::ForkChild([&] { return work("child") ? 0 : 1; });
  EXPECT_TRUE(work("parent"));
  EXPECT_EQ(other.Wait(), 0);
  EXPECT_EQ(ReadFile(path), std::to_string(2 * kRounds));
}

}  // namespace
