#include "platform/win32/ProcessMutex.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "testsupport/testsupport.h"

namespace qvn::platform {
namespace {

namespace ts = qvn::testsupport;

// A page every forked child shares with the test.
struct SharedPage {
  void* p = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ~SharedPage() { ::munmap(p, 4096); }
};

// Processes that open the name at the same moment (so they race to set the
// file up) and then add to a plain counter under the lock lose no update.
TEST(ProcessMutex, ProcessesOpeningAtOnceExcludeEachOther) {
  ts::ScopedRoot sandbox;
  SharedPage page;
  ASSERT_NE(page.p, MAP_FAILED);
  auto* counter = static_cast<volatile uint64_t*>(page.p);
  constexpr int kChildren = 6, kAdds = 3000;
  for (int round = 0; round < 3; ++round) {
    *counter = 0;
    const std::string name = "Global\\count " + std::to_string(round);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<ts::ChildGuard> children;
    for (int c = 0; c < kChildren; ++c) {
      children.push_back(ts::ForkChild([&] {
        char b;
        if (::read(go[0], &b, 1) != 1) return 2;
        ProcessMutex m(name);
        for (int i = 0; i < kAdds; ++i) {
          if (m.Lock() != WaitStatus::Signaled) return 3;
          const uint64_t v = *counter;
          if (i % 64 == 0) ::usleep(1);  // a window where a lost update would show
          *counter = v + 1;
          m.Unlock();
        }
        return 0;
      }));
    }
    ASSERT_EQ(::write(go[1], std::string(kChildren, 'g').data(), kChildren), kChildren);
    for (auto& child : children) EXPECT_EQ(child.Wait(), 0);
    ::close(go[0]);
    ::close(go[1]);
    EXPECT_EQ(*counter, uint64_t{kChildren} * kAdds) << "round " << round;
  }
}

// A process that dies holding the lock hands it to the next locker, who is
// told; after that it is an ordinary lock again.
TEST(ProcessMutex, AnOwnersDeathLeavesItAbandonedThenUsable) {
  ts::ScopedRoot sandbox;
  ProcessMutex m("Global\\abandon");
  auto child = ts::ForkChild([] {
    // Kept mapped to the end, as in a process that dies: the kernel finds the
    // lock through the mapping when the process ends.
    auto* mine = new ProcessMutex("Global\\abandon");
    return mine->Lock() == WaitStatus::Signaled ? 0 : 3;  // exits holding it
  });
  ASSERT_EQ(child.Wait(), 0);
  EXPECT_EQ(m.Lock(), WaitStatus::Abandoned);
  m.Unlock();
  EXPECT_EQ(m.Lock(), WaitStatus::Signaled);
  m.Unlock();
}

// A file of that name that holds something else is refused and left alone.
TEST(ProcessMutex, AForeignFileIsRefusedUnchanged) {
  ts::ScopedRoot sandbox;
  const struct {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"short", "not a mutex"},
      {"page of text", std::string(4096, 'x')},
  };
  for (const auto& c : cases) {
    const auto file = ProcessMutex::FileFor(std::string("Global\\foreign ") + c.label);
    {
      std::ofstream out(file, std::ios::binary);
      out << c.bytes;
    }
    EXPECT_THROW(ProcessMutex(std::string("Global\\foreign ") + c.label), std::system_error) << c.label;
    std::ifstream in(file, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, c.bytes) << c.label;
  }
}

}  // namespace
}  // namespace qvn::platform
