// The buffered audio decoder over a navigator of our own: chunks of a ramp
// whose sample values tell their position, so that every extraction can be
// checked sample by sample.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plugins/sources/framework/AudioBufferizedDecoder.h"

namespace {

constexpr int kChunk = 1920;  // one PAL frame of samples
constexpr int kChannels = 2;

// Chunk k starts at k * kChunk / 48000 s (plus an optional gap before chunk
// gapAt); channel c of sample n holds (n * 2 + c) << 8.
class RampNavigator : public IAudioChunkNavigator {
 public:
  explicit RampNavigator(int chunks) : m_chunks(chunks), m_buffers(kChannels, std::vector<int32_t>(kChunk)) {}
  bool IsOpen() override { return m_open; }
  void Close() override { m_open = false; }
  bool RefreshInOut() override { return true; }
  int GotoFirstTs(double* in) override {
    m_next = 0;
    if (in != nullptr) *in = 0;
    return 0;
  }
  int GotoLastTs(double* out) override {
    m_next = m_chunks;
    if (out != nullptr) *out = Start(m_chunks);
    return 0;
  }
  int GetNextSamples(double* time, int* count) override {
    if (m_next >= m_chunks) return 100;
    Read(m_next++, time, count);
    return 0;
  }
  int GetPrevSamples(double* time, int* count) override {
    if (m_next <= 0) return 100;
    Read(--m_next, time, count);
    return 0;
  }
  int GetSamplesAt(double time, int* count, double* found) override {
    int k = 0;
    while (k + 1 < m_chunks && Start(k + 1) <= time) ++k;
    m_next = k;
    return GetNextSamples(found, count);
  }
  const int32_t* GetDestBuffer(int channel) override {
    return channel >= 0 && channel < kChannels ? m_buffers[static_cast<size_t>(channel)].data() : nullptr;
  }
  int GetChannelCount() override { return kChannels; }
  std::vector<int> GetStreamChannels() override { return {0, 1}; }
  int64_t InMs() override { return 0; }
  int64_t OutMs() override { return static_cast<int64_t>(Start(m_chunks) * 1000); }

  double Start(int k) const { return (static_cast<double>(k) * kChunk + (gapAt >= 0 && k >= gapAt ? gapSamples : 0)) / 48000; }
  static float Value(int64_t n, int c) { return static_cast<float>(static_cast<double>((n * 2 + c) << 8) / 2147483648.0); }
  // The ramp index of a sample of chunk k at offset i.
  static int64_t Index(int k, int i) { return int64_t{k} * kChunk + i; }

  int gapAt = -1;
  int gapSamples = 0;
  int reads = 0;

 private:
  void Read(int k, double* time, int* count) {
    ++reads;
    for (int c = 0; c < kChannels; ++c)
      for (int i = 0; i < kChunk; ++i) m_buffers[size_t(c)][size_t(i)] = static_cast<int32_t>((Index(k, i) * 2 + c) << 8);
    if (time != nullptr) *time = Start(k);
    if (count != nullptr) *count = kChunk;
  }
  int m_chunks;
  int m_next = 0;
  bool m_open = true;
  std::vector<std::vector<int32_t>> m_buffers;
};

class Decoder : public CAudioBufferizedDecoder {
 public:
  Decoder(RampNavigator& nav, bool thread) : CAudioBufferizedDecoder("", nav) {
    const AudioLayoutGroups stereo = CAudioLayoutSuffixes::DefaultLayout(kChannels);
    SetLayoutGroups(&stereo);
    SetOutputLayout(&stereo);
    if (thread) StartBuffering();
  }
  bool Open(const char*, const char*) override { return true; }
  int SelectAudio(const std::string&) override { return 0; }
  ~Decoder() override { Close(); }
};

// The target holds the ramp from sample FIRST on, COUNT samples, both channels.
::testing::AssertionResult HoldsRamp(const CAudioTarget& t, int64_t first, unsigned count) {
  if (t._nSamples != count) return ::testing::AssertionFailure() << "samples " << t._nSamples << " not " << count;
  for (int c = 0; c < kChannels; ++c)
    for (unsigned i = 0; i < count; ++i)
      if (t.Channel(uint32_t(c))[i] != RampNavigator::Value(first + i, c))
        return ::testing::AssertionFailure() << "channel " << c << " sample " << i;
  return ::testing::AssertionSuccess();
}

TEST(AudioBufferizedDecoder, EmptyMapOrNoTargetGivesSilenceAndFalse) {
  RampNavigator nav(10);
  Decoder d(nav, false);
  CAudioTarget t;
  EXPECT_FALSE(d.LockAudio(&t, 0.5, 960u, false, 0));
  EXPECT_EQ(t._nSamples, 960u);
  EXPECT_DOUBLE_EQ(t.position, 0.5);
  for (unsigned i = 0; i < 960; ++i) ASSERT_EQ(t.Channel(0)[i], 0.0f);
  ASSERT_EQ(d.GotoStart(nullptr), 0);
  EXPECT_FALSE(d.LockAudio(nullptr, 0.0, 960u, false, 0));
  // The lock was released both times: another thread can take it.
  bool taken = false;
  std::thread other([&] {
    d.LockAudio();
    taken = true;
    d.UnlockAudio();
  });
  other.join();
  EXPECT_TRUE(taken);
}

TEST(AudioBufferizedDecoder, ExtractionAcrossChunksContinuationAndSecondTry) {
  RampNavigator nav(10);
  Decoder d(nav, false);
  double found = -1;
  ASSERT_EQ(d.GotoTS(0.0, &found), 0);
  EXPECT_EQ(found, 0.0);
  d.Preload(200, 0);  // about five chunks
  ASSERT_GE(d.ChunkCount(), 4u);
  CAudioTarget t;
  // Across a chunk boundary.
  ASSERT_TRUE(d.LockAudio(&t, 1000.0 / 48000, 2000u, false, 0));
  EXPECT_TRUE(HoldsRamp(t, 1000, 2000));
  d.UnlockAudio(-1);
  // With the previous reference: a time one sample off still continues where the last block ended.
  ASSERT_TRUE(d.LockAudio(&t, 3001.0 / 48000, 500u, true, 0));
  EXPECT_TRUE(HoldsRamp(t, 3000, 500));
  d.UnlockAudio(-1);
  // Three samples off: read from the time asked instead.
  ASSERT_TRUE(d.LockAudio(&t, 3503.0 / 48000, 100u, true, 0));
  EXPECT_TRUE(HoldsRamp(t, 3503, 100));
  d.UnlockAudio(-1);
  // A time a hair before the first chunk is found by the second try, 1/60000 s later.
  ASSERT_EQ(d.GotoTS(2 * kChunk / 48000.0, nullptr), 0);
  ASSERT_TRUE(d.LockAudio(&t, 2 * kChunk / 48000.0 - 1e-5, 100u, false, 0));
  EXPECT_TRUE(HoldsRamp(t, 2 * kChunk, 100));
  d.UnlockAudio(-1);
  // More than the buffer holds: padded with silence and false.
  EXPECT_FALSE(d.LockAudio(&t, 2 * kChunk / 48000.0, 3u * kChunk, false, 0));
}

TEST(AudioBufferizedDecoder, TimeInAShortGapSnapsToTheNextChunk) {
  RampNavigator nav(6);
  nav.gapAt = 2;
  nav.gapSamples = 480;  // 10 ms of nothing before chunk 2
  Decoder d(nav, false);
  ASSERT_EQ(d.GotoStart(nullptr), 0);
  d.Preload(100, 0);
  ASSERT_GE(d.ChunkCount(), 3u);
  CAudioTarget t;
  const double inGap = (2.0 * kChunk + 100) / 48000;
  ASSERT_TRUE(d.LockAudio(&t, inGap, 50u, false, 0));
  EXPECT_TRUE(HoldsRamp(t, RampNavigator::Index(2, 0), 50));
  d.UnlockAudio(-1);
  // Before the first chunk nothing is found: silence and false.
  ASSERT_EQ(d.GotoTS(nav.Start(3), nullptr), 0);
  EXPECT_FALSE(d.LockAudio(&t, nav.Start(1), 50u, false, 0));
}

TEST(AudioBufferizedDecoder, ReleaseKeepsTheBackGuardAndMinusOneDropsNothing) {
  RampNavigator nav(40);
  Decoder d(nav, false);
  d.Parameters().backGuardDurationMs = 100;  // 2.5 chunks
  ASSERT_EQ(d.GotoStart(nullptr), 0);
  d.Preload(1000, 0);
  const size_t held = d.ChunkCount();
  ASSERT_GE(held, 20u);
  CAudioTarget t;
  ASSERT_TRUE(d.LockAudio(&t, nav.Start(10), 10u, false, 0));
  d.UnlockAudio(-1);
  EXPECT_EQ(d.ChunkCount(), held);
  ASSERT_TRUE(d.LockAudio(&t, nav.Start(10), 10u, false, 0));
  d.UnlockAudio(nav.Start(10) + 0.001);
  // Chunks 0 to 7 start more than 100 ms before chunk 10; 8 and 9 stay.
  EXPECT_EQ(d.ChunkCount(), held - 8);
  EXPECT_EQ(d.TotalSamples(), uint32_t(held - 8) * kChunk);
  ASSERT_TRUE(d.LockAudio(&t, nav.Start(8), 10u, false, 0));
  EXPECT_TRUE(HoldsRamp(t, RampNavigator::Index(8, 0), 10));
  d.UnlockAudio(-1);
}

// A reader that never releases (UnlockAudio(-1)) and reads past a full
// buffer: the miss makes room behind it, so the fill goes on.
TEST(AudioBufferizedDecoder, ReadingPastAFullBufferMakesRoom) {
  RampNavigator nav(60);
  Decoder d(nav, true);
  d.Parameters().bufferDurationMs = 400;  // ten chunks
  d.Parameters().backGuardDurationMs = 100;
  ASSERT_EQ(d.GotoStart(nullptr), 0);
  CAudioTarget t;
  for (int k = 0; k < 40; ++k) {
    SCOPED_TRACE(k);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool got = false;
    while (!(got = d.LockAudio(&t, nav.Start(k), unsigned(kChunk), false, 0)) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(got);
    EXPECT_TRUE(HoldsRamp(t, RampNavigator::Index(k, 0), unsigned(kChunk)));
    d.UnlockAudio(-1);
  }
  EXPECT_LE(d.TotalSamples(), uint32_t(14 * kChunk));
}

TEST(AudioBufferizedDecoder, DirectionChangesToggleResync) {
  RampNavigator nav(10);
  Decoder d(nav, false);
  d.SetDirection(0);
  EXPECT_FALSE(d.IsResyncPending());  // the same direction does nothing
  d.SetDirection(1);
  EXPECT_TRUE(d.IsResyncPending());
  EXPECT_EQ(d.GetDirection(), 1);
  d.SetDirection(0);
  EXPECT_FALSE(d.IsResyncPending());
  d.SetDirection(-1);
  EXPECT_EQ(d.GetDirection(), 0);
}

TEST(AudioBufferizedDecoder, BufferStateMarksBothBrackets) {
  RampNavigator nav(10);
  Decoder d(nav, false);
  char map[32];
  std::memset(map, 'x', sizeof(map));
  double first = 0, last = 0;
  ASSERT_TRUE(d.GetBufferState(&first, &last, map, 0));
  d.ReleaseBufferState();
  EXPECT_EQ(first, -1);
  EXPECT_EQ(last, -1);
  EXPECT_STREQ(map, "[                    ]");
  ASSERT_EQ(d.GotoStart(nullptr), 0);
  d.Preload(100, 0);
  ASSERT_TRUE(d.GetBufferState(&first, &last, map, 0));
  d.ReleaseBufferState();
  EXPECT_EQ(map[0], '*');
  EXPECT_EQ(std::string(map).size(), 22u);
  ASSERT_TRUE(d.GetBufferState(&first, &last, map, last));
  d.ReleaseBufferState();
  EXPECT_EQ(map[21], '*');
  EXPECT_EQ(map[22], '\0');
  EXPECT_EQ(map[23], 'x');
  ASSERT_TRUE(d.GetBufferState(nullptr, nullptr, map, (first + last) / 2));
  d.ReleaseBufferState();
  EXPECT_EQ(map[11], '*');
}

// LockAudio as a host calls it: waiting for the fill the last release woke,
// and again after a failure (which wakes the thread); a generous bound, not a
// timing.
bool LockWhenBuffered(Decoder& d, CAudioTarget& t, double time, bool previous) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    if (d.LockAudio(&t, time, unsigned(kChunk), previous, 20000)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The host turns the direction, by itself and with a preload, while misses
// keep the thread filling (it reads the direction on each wake-up); settled on
// forward, play is whole again.
TEST(AudioBufferizedDecoder, DirectionTurnedWhileTheThreadFillsThenForwardPlayIsWhole) {
  RampNavigator nav(60);
  Decoder d(nav, true);
  ASSERT_EQ(d.GotoStart(nullptr), 0);
  CAudioTarget t;
  for (int i = 0; i < 40; ++i) {
    if (d.LockAudio(&t, nav.Start(50), unsigned(kChunk), false, 0)) d.UnlockAudio(-1);
    if (i % 4 < 2)
      d.SetDirection(i % 2 == 0 ? 1 : 0);
    else
      d.Preload(40, i % 2 == 0 ? 1 : 0);
  }
  ASSERT_EQ(d.GetDirection(), 0);
  ASSERT_EQ(d.GotoStart(nullptr), 0);
  d.Preload(40, 0);  // as hosts do after positioning: it wakes the fill the first lock waits for
  for (int k = 0; k < 10; ++k) {
    ASSERT_TRUE(LockWhenBuffered(d, t, nav.Start(k), true)) << k;
    ASSERT_TRUE(HoldsRamp(t, RampNavigator::Index(k, 0), kChunk)) << k;
    d.UnlockAudio(nav.Start(k));
  }
}

TEST(AudioBufferizedDecoder, BufferingThreadFillsAheadInEitherDirectionAndStopsAtTheEnds) {
  RampNavigator nav(30);
  Decoder d(nav, true);
  d.Parameters().bufferDurationMs = 200;
  d.Parameters().backGuardDurationMs = 60;  // what the buffer holds behind the reader counts towards its fill
  ASSERT_EQ(d.GotoTS(nav.Start(10), nullptr), 0);
  d.Preload(40, 0);
  ASSERT_EQ(d.Wait4SourceReady(20000), 0);
  CAudioTarget t;
  // Forward play block by block: every block continuous, the thread keeps up.
  for (int k = 10; k < 30; ++k) {
    ASSERT_TRUE(LockWhenBuffered(d, t, nav.Start(k), true)) << k;
    ASSERT_TRUE(HoldsRamp(t, RampNavigator::Index(k, 0), kChunk)) << k;
    d.UnlockAudio(nav.Start(k));
  }
  // Past the end: false.
  EXPECT_FALSE(d.LockAudio(&t, nav.Start(30), unsigned(kChunk), false, 100));
  // Backward from chunk 5 to the start.
  ASSERT_EQ(d.GotoTS(nav.Start(5), nullptr), 0);
  d.SetDirection(1);
  d.Preload(40, 1);
  for (int k = 5; k >= 0; --k) {
    ASSERT_TRUE(LockWhenBuffered(d, t, nav.Start(k), false)) << k << " end " << d.IsEndReached() << " chunks " << d.ChunkCount() << " reads " << nav.reads << " resync " << d.IsResyncPending();
    ASSERT_TRUE(HoldsRamp(t, RampNavigator::Index(k, 0), kChunk)) << k;
    d.UnlockAudio(nav.Start(k));
  }
}

// A fill woken before the host turns the direction runs after the turn: it
// fills the new way from the resync edge. The navigator is held while the
// thread wakes and the host turns, so that a fill that chose its direction
// before taking it fills the old way (the pause only gives it the time to).
TEST(AudioBufferizedDecoder, AFillWokenBeforeATurnFillsTheNewWay) {
  RampNavigator nav(30);
  Decoder d(nav, true);
  d.Parameters().bufferDurationMs = 200;
  ASSERT_EQ(d.GotoTS(nav.Start(10), nullptr), 0);
  nav.Lock();
  d.Preload(0, 0);  // wakes a forward fill, which waits for the navigator
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  d.SetDirection(1);
  d.Preload(0, 1);
  nav.Unlock();
  ASSERT_EQ(d.Wait4SourceReady(20000), 0);
  double first = 0, last = 0;
  ASSERT_TRUE(d.GetBufferState(&first, &last, nullptr, 0));
  d.ReleaseBufferState();
  EXPECT_DOUBLE_EQ(last, nav.Start(11));
  EXPECT_DOUBLE_EQ(first, nav.Start(6));
  CAudioTarget t;
  ASSERT_TRUE(d.LockAudio(&t, nav.Start(7), unsigned(kChunk), false, 0));
  EXPECT_TRUE(HoldsRamp(t, RampNavigator::Index(7, 0), kChunk));
  d.UnlockAudio(-1);
}

TEST(AudioBufferParameters, LoadFromTheConfigurationXml) {
  struct Case {
    const char* xml;
    bool minimal;
    double buffer, guard;
  };
  const Case cases[] = {
      {"<cfg><asrc_dv><ubackguardduration_ms>10</ubackguardduration_ms></asrc_dv></cfg>", false, 8000, 40},
      {"<cfg><asrc_dv><ubufferduration_ms>6000</ubufferduration_ms></asrc_dv></cfg>", false, 6000, 2000},
      {"<cfg><asrc_dv><ubackguardduration_ms>9000</ubackguardduration_ms></asrc_dv></cfg>", true, 8000, 40},
      {"<cfg><asrc_dv><ubackguardduration_ms>9000</ubackguardduration_ms></asrc_dv></cfg>", false, 8000, 8000.0 / 3},
      // The plug-in's own element overrides the defaults element, wherever they stand.
      {"<cfg><a><asrc_dv><ubufferduration_ms>3000</ubufferduration_ms></asrc_dv></a>"
       "<audio_defaults><ubufferduration_ms>9000</ubufferduration_ms><ubackguardduration_ms>500</ubackguardduration_ms>"
       "</audio_defaults></cfg>", false, 3000, 500},
      {"<cfg><asrc_dv><ubufferduration_ms>0</ubufferduration_ms></asrc_dv></cfg>", false, 8000, 8000.0 / 3},
      {"", false, 8000, 8000.0 / 3},
      {"<asrc_dv><ubufferduration_ms>inf</ubufferduration_ms><ubackguardduration_ms>nan</ubackguardduration_ms></asrc_dv>",
       false, 8000, 8000.0 / 3},
      {"<cfg><other/></cfg>", false, 8000, 8000.0 / 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    RampNavigator nav(1);
    Decoder d(nav, false);
    d.Config(false, "<cfg><asrc_dv><ubufferduration_ms>100</ubufferduration_ms></asrc_dv></cfg>");  // every load starts afresh
    d.Config(c.minimal, c.xml);
    EXPECT_DOUBLE_EQ(d.Parameters().bufferDurationMs, c.buffer);
    EXPECT_DOUBLE_EQ(d.Parameters().backGuardDurationMs, c.guard);
    EXPECT_DOUBLE_EQ(d.Parameters().backGuardProportion, c.guard / c.buffer);
  }
}

}  // namespace
