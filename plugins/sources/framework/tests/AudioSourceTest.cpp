/*
 * Checks the parsing of audio layout words into groups of channels, then the behavior that audio
 * sources inherit from their base class. The parser tests compare whole group lists and print them
 * when they differ. For the base class, a small source implements the required methods mostly as
 * stubs, but records each sample-count lock request and really takes the lock. This shows what the
 * time-range form passes on, and every successful lock has to be paired with an unlock.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "plugins/sources/framework/BaseAudioSource.h"
#include "plugins/sources/framework/tests/SourceTestSupport.h"

namespace {

using Groups = AudioLayoutGroups;
// Short form of the muted mark, to keep the expected tables readable.
constexpr uint16_t M = CAudioLayoutSuffixes::kMuted;

// The channel count is compared apart from the list of channels, because it is a field of its own
// and the two could disagree.
bool SameGroups(const Groups& a, const Groups& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].channelCount != b[i].channelCount || a[i].channels != b[i].channels) {
      return false;
    }
  }
  return true;
}

// Text for failure messages: each group as its kind and channels, with a muted channel shown as
// its plain number.
std::string Show(const Groups& groups) {
  std::string s;
  for (const auto& g : groups) {
    s += "[" + std::to_string(g.kind) + ":";
    for (uint16_t c : g.channels) s += " " + std::to_string(c);
    s += "]";
  }
  return s;
}

TEST(AudioLayoutSuffixes, ParseTable) {
  struct Case {
    const char* options;
    Groups want;
  };
  const Case cases[] = {
      {"--audio_stereo_0_1_mono_m_audio51_2_3_4_5_6_7",
       {{0, 2, {0, 1}}, {2, 1, {M}}, {1, 6, {2, 3, 4, 5, 6, 7}}}},
      {"--audio_stereo_1_m", {{0, 2, {1, M}}}},
      {"--audio", {}},
      {"-x -y", {}},
      {"", {}},
      // Text before the first '-' is dropped, words after the layout stop it.
      {"path --audio_mono_12 -other", {{2, 1, {12}}}},
      {"x_stereo_1_2 --audio_stereo_10_11_stereo_m_3", {{0, 2, {10, 11}}, {0, 2, {M, 3}}}},
      // A group word matches on all its characters but the last.
      {"--audio_stereX_4_5_monY_6", {{0, 2, {4, 5}}, {2, 1, {6}}}},
      // Incomplete or malformed channels end the list before that group.
      {"--audio_stereo_0_1_stereo_2", {{0, 2, {0, 1}}}},
      {"--audio_mono_123", {}},
      {"--audio_mono_x", {}},
      {"--audio_stereo_0_1_unknown_mono_2", {{0, 2, {0, 1}}}},
      {"--audio_audio51_0_1_2_3_4", {}},
  };
  CAudioLayoutSuffixes parser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const Groups& got = parser.Parse(c.options);
    EXPECT_TRUE(SameGroups(got, c.want)) << Show(got) << " wanted " << Show(c.want);
  }
  // Leaves one group in the parser, so that the null call below has something to clear.
  parser.Parse("--audio_mono_1");
  EXPECT_TRUE(parser.Parse(nullptr).empty());  // cleared first
}

// Channels are paired from 0 on as stereo, a single channel becomes mono, and no channels give no
// groups.
TEST(AudioLayoutSuffixes, DefaultLayoutPairsChannels) {
  EXPECT_TRUE(SameGroups(CAudioLayoutSuffixes::DefaultLayout(1), {{2, 1, {0}}}));
  EXPECT_TRUE(SameGroups(CAudioLayoutSuffixes::DefaultLayout(4), {{0, 2, {0, 1}}, {0, 2, {2, 3}}}));
  EXPECT_TRUE(CAudioLayoutSuffixes::DefaultLayout(0).empty());
}

// A base source that records what the count form of LockAudio is asked.
class RecordingSource : public CBaseAudioSource {
 public:
  bool Open(const char*, const char*) override { return true; }
  void Close() override {
    ++closes;
    // Resets the limits in the derived class, which the limits test relies on after Close.
    m_limitIn = m_limitOut = -1;
  }
  bool IsOpen() override { return false; }
  int GotoStart(double*) override { return 0; }
  int GotoEnd(double*) override { return 0; }
  int GotoTS(double, double*) override { return 0; }
  bool IsEof(double) override { return false; }
  bool IsBof(double) override { return false; }
  void Config(bool, const char*) override {}
  void SetPriority(int) override {}
  // Records the request before taking the lock, and always succeeds. The caller therefore owes one
  // UnlockAudio for each call.
  bool LockAudio(CAudioTarget* target, double timeIn, unsigned count, bool usePreviousRef, int) override {
    calls.push_back({target, timeIn, count, usePreviousRef});
    m_lock.Lock();
    return true;
  }
  using CBaseAudioSource::LockAudio;
  void UnlockAudio(double) override { m_lock.Unlock(); }
  using CBaseAudioSource::UnlockAudio;
  bool GetBufferState(double*, double*, char*, double) override { return true; }
  void ReleaseBufferState() override {}
  double GetDuration() override { return 0; }
  double Preload(double, int) override { return 0; }
  int Wait4SourceReady(int) override { return 0; }
  int SelectAudio(const std::string&) override { return 0; }

  // The arguments of one count-form request; the wait time is not kept.
  struct Call {
    CAudioTarget* target;
    double timeIn;
    unsigned count;
    bool usePreviousRef;
  };
  std::vector<Call> calls;
  int closes = 0;
};

TEST(BaseAudioSource, StartsEmptyAndKeepsDirectionAndLimits) {
  sourcetest::LogCapture log("vrkedit.audiodecoder");
  RecordingSource s;
  EXPECT_EQ(s.GetDirection(), 0);
  EXPECT_EQ(s.GetLimitIn(), -1);
  EXPECT_EQ(s.GetLimitOut(), -1);
  EXPECT_EQ(s.GetLayoutGroupCount(), 0u);
  s.SetDirection(1);
  // A negative direction means no change, so the 1 set before it stays.
  s.SetDirection(-1);
  EXPECT_EQ(s.GetDirection(), 1);
  s.SetLimits(1.5, 4.25);
  EXPECT_EQ(s.GetLimitIn(), 1.5);
  EXPECT_EQ(s.GetLimitOut(), 4.25);
  EXPECT_NE(log.Text().find("INFO\t CAudioSource::SetLimits - 1.500000 4.250000"), std::string::npos) << log.Text();
  s.Close();
  EXPECT_EQ(s.GetLimitIn(), -1);
}

TEST(BaseAudioSource, TimeRangeLockConvertsToSamples) {
  RecordingSource s;
  CAudioTarget target;
  // Refused before the count form is reached, so no lock is held and no unlock follows.
  EXPECT_FALSE(s.LockAudio(&target, 2.0, 1.0, 0));  // in after out: nothing asked
  EXPECT_TRUE(s.calls.empty());
  struct Case {
    double in, out;
    // At 48000 samples a second, 0.04 s is 1920 samples. 1/30000 s is 1.6 samples and must give 2,
    // and 0.9 of a sample must give 1, so cutting off the fraction would fail. Equal in and out
    // times are still asked for, with a count of 0.
    unsigned count;
  } cases[] = {{1.0, 1.0, 0}, {0.0, 0.04, 1920}, {10.0, 10.0 + 1.0 / 30000, 2}, {0.5, 0.5 + 0.9 / 48000, 1}};
  for (const Case& c : cases) {
    ASSERT_TRUE(s.LockAudio(&target, c.in, c.out, 0));
    s.UnlockAudio(-1);
    ASSERT_FALSE(s.calls.empty());
    EXPECT_EQ(s.calls.back().count, c.count) << c.in << " " << c.out;
    EXPECT_EQ(s.calls.back().timeIn, c.in);
    EXPECT_FALSE(s.calls.back().usePreviousRef);
    EXPECT_EQ(s.calls.back().target, &target);
  }
}

TEST(BaseAudioSource, LayoutListsAndTheLock) {
  RecordingSource s;
  const Groups two = {{0, 2, {0, 1}}, {2, 1, {M}}};
  s.SetLayoutGroups(&two);
  EXPECT_EQ(s.GetLayoutGroupCount(), 2u);
  EXPECT_TRUE(SameGroups(*s.GetLayoutGroups(), two));
  s.SetLayoutGroups(nullptr);
  EXPECT_EQ(s.GetLayoutGroupCount(), 0u);

  // The output layout changes only while nobody holds the lock; the lock is
  // re-entrant for its holder.
  s.LockAudio();
  s.LockAudio();
  // The holder itself may change the output layout without blocking on its own lock.
  s.SetOutputLayout(&two);
  std::atomic<bool> done{false};
  std::thread other([&] {
    s.SetOutputLayout(nullptr);
    done = true;
  });
  // Holds whether or not the other thread has started yet, since it cannot pass the lock held
  // here.
  EXPECT_TRUE(SameGroups(*s.GetOutputLayout(), two));
  EXPECT_FALSE(done.load());
  s.UnlockAudio();
  // The second unlock matches the second lock. Only after it can the other thread set the empty
  // layout, so the join must come later.
  s.UnlockAudio();
  other.join();
  EXPECT_TRUE(done.load());
  EXPECT_TRUE(s.GetOutputLayout()->empty());
}

}  // namespace
