#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "mediavocab/clipmeta/idgen/VrkMXFIdGen.h"
#include "mediavocab/clipmeta/idgen/tests/idgen_fixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

// Several processes on one state file, as the main program, the media tools
// and the plug-ins of one machine are.
namespace {

class IdGenProcessTest : public IdGenRootTest {
 protected:
  // Forks a child that runs body() and leaves with its result; the guard
  // kills and reaps it should the test stop first.
  template <class Body>
  static qvn::testsupport::ChildGuard Spawn(Body body) {
    return qvn::testsupport::ForkChild(body);
  }
};

TEST_F(IdGenProcessTest, EightProcessesMakeOnlyDistinctIdentifiers) {
  SetSerial(12340);
  constexpr int kProcesses = 8;
  constexpr int kEach = 1000;
  // A clock that stands still: every identifier has to come from the shared
  // last identifier, never from the clock.
  const int64_t now = At(2024, 6, 1, 12, 0, 0);
  std::vector<qvn::testsupport::ChildGuard> children;
  for (int p = 0; p < kProcesses; ++p) {
    const std::string out = (root_ / ("ids-" + std::to_string(p))).string();
    children.push_back(Spawn([&, out] {
      VrkMXFIdGen gen;  // made in the child, as every process makes its own
      gen.SetClock([now] { return now; });
      // Each identifier waits for the disk under the lock: eight processes
      // queue longer than the default wait on a loaded disk.
      gen.SetLockTimeout(120000);
      FILE* f = std::fopen(out.c_str(), "w");
      if (f == nullptr) return 2;
      for (int i = 0; i < kEach; ++i) {
        char sz[9];
        if (gen.GenerateId(sz) != 0) return 3;
        std::fprintf(f, "%s\n", sz);
      }
      return std::fclose(f) == 0 ? 0 : 4;
    }));
    ASSERT_GT(children.back().Pid(), 0);
  }
  for (auto& child : children) EXPECT_EQ(child.Wait(), 0);

  std::set<uint64_t> values;
  for (int p = 0; p < kProcesses; ++p) {
    std::ifstream in(root_ / ("ids-" + std::to_string(p)));
    int n = 0;
    for (std::string id; std::getline(in, id); ++n) {
      int32_t version = 0;
      ASSERT_EQ(GetGeneratedIdVersion(id.c_str(), &version), 1) << id;
      ASSERT_EQ(version, 2) << id;
      const VrkMXFIdWord2 w = Word2(id);
      EXPECT_EQ(w.GetNode(), 1234u);
      EXPECT_TRUE(values.insert(w.GetValue()).second) << "repeated: " << id;
    }
    EXPECT_EQ(n, kEach);
  }
  ASSERT_EQ(values.size(), static_cast<size_t>(kProcesses * kEach));
  // Node, seconds and counter form one number: the identifiers are the
  // consecutive values from the clock's second on, with no gap.
  VrkMXFIdWord2 first;
  first.SetNode(1234);
  first.SetSeconds(static_cast<uint32_t>(now - VrkMXFIdWord2::kEpoch));
  EXPECT_EQ(*values.begin(), first.GetValue());
  EXPECT_EQ(*values.rbegin(), first.GetValue() + kProcesses * kEach - 1);
  EXPECT_EQ(Word2(StoredId()).GetValue(), *values.rbegin());
}

// Each process keeps the node number it read until the hive's file changes:
// a new serial number written by another process reaches processes that
// already hold one, and the identifiers stay distinct throughout.
TEST_F(IdGenProcessTest, SerialNumberChangedByAnotherProcessReachesEveryProcess) {
  SetSerial(10);
  constexpr int kProcesses = 4;
  constexpr int kAfterChange = 200;
  constexpr int kLimit = 2000000;  // ids a child may take while it waits for the change
  const int64_t now = At(2024, 6, 1, 12, 0, 0);
  VrkMXFIdGen parentGen;
  parentGen.SetClock([now] { return now; });
  char sz[9];
  ASSERT_EQ(parentGen.GenerateId(sz), 0u);  // the children inherit a node number already read
  std::set<uint64_t> values{Word2(sz).GetValue()};

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  std::vector<qvn::testsupport::ChildGuard> children;
  for (int p = 0; p < kProcesses; ++p) {
    const std::string out = (root_ / ("ids-" + std::to_string(p))).string();
    children.push_back(Spawn([&, out] {
      ::close(ready[0]);
      VrkMXFIdGen gen;
      gen.SetClock([now] { return now; });
      // Each identifier waits for the disk under the lock: eight processes
      // queue longer than the default wait on a loaded disk.
      gen.SetLockTimeout(120000);
      FILE* f = std::fopen(out.c_str(), "w");
      if (f == nullptr) return 2;
      int after = 0;
      for (int i = 0; i < kLimit && after < kAfterChange; ++i) {
        char id[9];
        if (gen.GenerateId(id) != 0) return 3;
        std::fprintf(f, "%s\n", id);
        if (i == 0 && ::write(ready[1], "r", 1) != 1) return 4;
        if (Word2(id).GetNode() == 2) ++after;
      }
      return std::fclose(f) == 0 && after == kAfterChange ? 0 : 5;
    }));
    ASSERT_GT(children.back().Pid(), 0);
  }
  ::close(ready[1]);
  for (int p = 0; p < kProcesses; ++p) {
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "every child has taken an id with the first serial number";
  }
  ::close(ready[0]);
  SetSerial(20);
  for (auto& child : children) EXPECT_EQ(child.Wait(), 0);

  ASSERT_EQ(parentGen.GenerateId(sz), 0u);
  EXPECT_EQ(Word2(sz).GetNode(), 2u) << "the parent sees the change too";
  values.insert(Word2(sz).GetValue());
  size_t total = 2;
  for (int p = 0; p < kProcesses; ++p) {
    std::ifstream in(root_ / ("ids-" + std::to_string(p)));
    uint32_t node = 1;
    for (std::string id; std::getline(in, id); ++total) {
      const uint32_t n = Word2(id).GetNode();
      ASSERT_TRUE(n == 1 || n == 2) << id;
      EXPECT_GE(n, node) << "a process went back to the old serial number: " << id;
      node = n;
      EXPECT_TRUE(values.insert(Word2(id).GetValue()).second) << "repeated: " << id;
    }
  }
  EXPECT_EQ(values.size(), total);
}

TEST_F(IdGenProcessTest, HolderKilledWhileLockedDoesNotBlockOthers) {
  SetSerial(10);
  const int64_t now = At(2024, 6, 1, 12, 0, 0);
  VrkMXFIdGen gen;
  gen.SetClock([now] { return now; });
  char sz[9];
  ASSERT_EQ(gen.GenerateId(sz), 0u);
  const uint64_t last = Word2(sz).GetValue();

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The child stops inside its generation, holding the lock: its clock is
  // read under the lock, and this one never returns.
  auto holder = Spawn([&] {
    ::close(ready[0]);
    VrkMXFIdGen stuck;
    stuck.SetClock([&]() -> int64_t {
      const char c = 'L';
      if (::write(ready[1], &c, 1) != 1) ::_exit(5);
      for (;;) ::pause();
    });
    char id[9];
    stuck.GenerateId(id);
    return 6;
  });
  ASSERT_GT(holder.Pid(), 0);
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);

  gen.SetLockTimeout(100);
  EXPECT_EQ(gen.GenerateId(sz), VRKMXFERR_MUTEX_ACCESS_FAILED) << "the child holds the lock";
  EXPECT_EQ(sz[0], '\0');

  ASSERT_EQ(::kill(holder.Pid(), SIGKILL), 0);
  EXPECT_EQ(holder.Wait(), -SIGKILL);

  gen.SetLockTimeout(VrkMXFIdGen::kDefaultLockTimeoutMs);
  ASSERT_EQ(gen.GenerateId(sz), 0u) << "the lock died with its holder";
  EXPECT_EQ(Word2(sz).GetValue(), last + 1) << "the dead holder stored nothing";

  VrkMXFIdGen other;  // a fresh descriptor, as another process would have
  other.SetClock([now] { return now; });
  ASSERT_EQ(other.GenerateId(sz), 0u);
  EXPECT_EQ(Word2(sz).GetValue(), last + 2);
}

TEST_F(IdGenProcessTest, ChildOfForkDoesNotShareTheParentsLock) {
  SetSerial(10);
  const int64_t now = At(2024, 6, 1, 12, 0, 0);
  VrkMXFIdGen gen;  // opened in the parent before the fork
  gen.SetClock([now] { return now; });
  char sz[9];
  ASSERT_EQ(gen.GenerateId(sz), 0u);

  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  auto child = Spawn([&] {
    ::close(ready[0]);
    ::close(go[1]);
    // Holds the lock through the inherited object until the parent says go.
    gen.SetClock([&]() -> int64_t {
      const char c = 'L';
      if (::write(ready[1], &c, 1) != 1) ::_exit(5);
      char g = 0;
      if (::read(go[0], &g, 1) != 1) ::_exit(7);
      return now;
    });
    char id[9];
    return gen.GenerateId(id) == 0 ? 0 : 8;
  });
  ASSERT_GT(child.Pid(), 0);
  ::close(ready[1]);
  ::close(go[0]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);

  // Sharing the parent's descriptor, the child's lock would not keep the
  // parent out.
  gen.SetLockTimeout(100);
  EXPECT_EQ(gen.GenerateId(sz), VRKMXFERR_MUTEX_ACCESS_FAILED);
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  EXPECT_EQ(child.Wait(), 0);
  ::close(ready[0]);
  ::close(go[1]);
  EXPECT_EQ(gen.GenerateId(sz), 0u);
}

}  // namespace
