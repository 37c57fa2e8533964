// The facade's process-wide lock: two threads that each build an AAF through
// their own facade never have two generator calls in the stand-in at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "goldens/GoldenFiles.h"
#include "nle/Avid/AvidGenerator.h"

namespace nle::avid {
namespace {

std::atomic<int> g_inFlight{0};
std::atomic<int> g_mostInFlight{0};
std::atomic<long> g_calls{0};

// Every stand-in call is held open a moment, so that an unserialised call
// of the other thread would be seen inside it.
void CountInFlight(const std::string&) {
  const int now = ++g_inFlight;
  int most = g_mostInFlight.load();
  while (now > most && !g_mostInFlight.compare_exchange_weak(most, now)) {
  }
  ++g_calls;
  std::this_thread::sleep_for(std::chrono::microseconds(50));
  --g_inFlight;
}

class Facade : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGeneratorSources(goldens::FixedSources());
    g_mostInFlight = 0;
    g_calls = 0;
    aaf::SetCallObserver(&CountInFlight);
  }
  void TearDown() override {
    aaf::SetCallObserver(nullptr);
    SetGeneratorSources({});
  }
};

TEST_F(Facade, TwoThreadsNeverRunTwoGeneratorCallsAtOnce) {
  std::atomic<int> ready{0};
  std::vector<uint32_t> sizes(2);
  auto build = [&](int which) {
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    for (int round = 0; round < 5; ++round) {
      AvidNLEInfos clip = goldens::DnxhdClipRecord();
      CVrkNLEAvidGenerator g;
      g.Initialize();
      ASSERT_EQ(g.CreateClipMobs(&clip), 0);
      std::unique_ptr<uint8_t[]> bytes;
      g.SaveToBuffer(bytes, sizes[static_cast<size_t>(which)]);
    }
  };
  std::thread a(build, 0), b(build, 1);
  a.join();
  b.join();
  EXPECT_GT(g_calls.load(), 100) << "the stand-in saw the generator calls";
  EXPECT_EQ(g_mostInFlight.load(), 1);
  EXPECT_EQ(sizes[0], sizes[1]);
  EXPECT_GT(sizes[0], 0u);
}

TEST_F(Facade, AnExceptionReleasesTheLockForTheNextCall) {
  CVrkNLEAvidGenerator uninitialised;
  AvidNLEInfos clip = goldens::DnxhdClipRecord();
  // A misuse passes through the facade unchanged.
  EXPECT_THROW(uninitialised.CreateClipMobs(&clip), GeneratorMisuse);
  std::atomic<bool> done{false};
  std::thread next([&] {
    CVrkNLEAvidGenerator g;
    g.Initialize();
    AvidNLEInfos other = goldens::DnxhdClipRecord();
    EXPECT_EQ(g.CreateClipMobs(&other), 0);
    done = true;
  });
  next.join();
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace nle::avid
