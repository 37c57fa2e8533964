/*
 * Tests the mixer's own behaviour through a test mixer, a fake clock and an observer that records
 * state changes. State changes notify observers before and after the new value is stored, and
 * starting or stopping the clock goes through the bound clock and can change the state as well.
 * Other tests cover the output locks, conversions between mixer time and time code, the reset, and
 * the sample count per tick. Observers are declared before the mixer, because the mixer detaches
 * them when it is destroyed.
 */
#include "mmemixer/MMEMixer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mmemixer/tests/MixerTestSupport.h"
#include "platform/win32/Thread.h"

namespace mme_mixer_test {
namespace {

class StateObserver : public CMMEObserver {
 public:
  StateObserver() : CMMEObserver("state") {}
  void Update() override {}
  void OnReset() override { ++resets; }
  // Reads the state from the mixer during the call, which proves that the old value is still in
  // place at that moment.
  void OnStateChanging(int s) override { seen.push_back("changing " + std::to_string(s) + " from " + std::to_string(GetMixer()->GetState())); }
  void OnStateChanged() override { seen.push_back("changed to " + std::to_string(GetMixer()->GetState())); }
  std::vector<std::string> seen;
  int resets = 0;
};

// Answers with fixed values and records the calls. Start gives 5 and Stop gives 6, so a test can
// tell a result passed on from the clock from the mixer's own -1.
class FakeClock : public IMMEClock {
 public:
  int Start() override {
    calls.push_back("start");
    running = true;
    return 5;
  }
  int Stop(int w) override {
    // Keeps the argument in the text, so a stop made by the mixer itself can be told from one the
    // test asked for.
    calls.push_back("stop" + std::to_string(w));
    running = false;
    return 6;
  }
  bool IsRunning() override { return running; }
  double GetFrameDurationMs() override { return 40.0; }
  int GetAudioSamplesForFrame() override { return samples; }
  int GetVideoSystem() override { return 3; }
  void SetVideoSystem(int) override {}
  void RefreshVideoSystem() override {}
  IMMEMixer* SetMixer(IMMEMixer* m) override { return mixer = m; }
  bool running = false;
  int samples = 1920;
  IMMEMixer* mixer = nullptr;
  std::vector<std::string> calls;
};

TEST(MMEMixer, StateChangeNotifiesAroundTheStoreAndTheSameStateNothing) {
  StateObserver obs;  // outlives the mixer, which detaches it
  CTestMixer mixer;
  mixer.AddObserver(&obs, false);
  LogCapture log("quorvane.core");
  mixer.SetState(kStateDump);
  EXPECT_EQ(obs.seen, (std::vector<std::string>{"changing 7 from 0", "changed to 7"}));
  EXPECT_TRUE(log.Contains("dump"));
  obs.seen.clear();
  // The line count before the repeated call; setting the same state must add neither a
  // notification nor a log line.
  const size_t logged = log.Lines().size();
  mixer.SetState(kStateDump);
  EXPECT_TRUE(obs.seen.empty());
  EXPECT_EQ(log.Lines().size(), logged);
  EXPECT_EQ(mixer.GetState(), kStateDump);
}

TEST(MMEMixer, StateNames) {
  const char* names[] = {"stop", "play", "pause", "play_var", "search", "search_once", "play_reverse", "dump",
                         "undefined"};
  // The index is the state's number, so the order of the names matters.
  for (int i = 0; i < 9; ++i) EXPECT_STREQ(CMMEMixer::GetStateName(i), names[i]);
  // Outside 0 to 8 the result is an empty string, not null, so it can be printed without a check.
  EXPECT_STREQ(CMMEMixer::GetStateName(9), "");
  EXPECT_STREQ(CMMEMixer::GetStateName(-1), "");
}

TEST(MMEMixer, ClockBindingStartAndStop) {
  StateObserver obs;  // outlives the mixer, which detaches it
  CTestMixer mixer;
  mixer.AddObserver(&obs, false);
  // With no clock bound, both calls report -1.
  EXPECT_EQ(mixer.StartClock(), -1);
  EXPECT_EQ(mixer.StopClock(1), -1);
  EXPECT_FALSE(mixer.IsClockRunning());

  FakeClock clock;
  mixer.SetClock(&clock);
  EXPECT_EQ(clock.mixer, &mixer);
  mixer.SetState(kStatePlay);
  obs.seen.clear();
  EXPECT_EQ(mixer.StopClock(1), -1);  // not running: the state stays
  EXPECT_EQ(mixer.GetState(), kStatePlay);
  EXPECT_TRUE(obs.seen.empty());

  EXPECT_EQ(mixer.StartClock(), 5);
  EXPECT_EQ(mixer.StartClock(), 5);  // running: stopped first
  // The stop refused above never reached the clock. The stop1 seen here comes from the second
  // StartClock, which ends the running clock before starting it again.
  EXPECT_EQ(clock.calls, (std::vector<std::string>{"start", "stop1", "start"}));
  EXPECT_TRUE(mixer.IsClockRunning());
  EXPECT_EQ(mixer.StopClock(9), 6);
  // Stopping a running clock also puts the mixer into the stop state, unlike the refused call
  // earlier.
  EXPECT_EQ(mixer.GetState(), kStateStop);
  EXPECT_EQ(obs.seen.back(), "changed to 0");
  mixer.SetClock(nullptr);
  EXPECT_EQ(mixer.GetClock(), nullptr);
}

TEST(MMEMixer, OutputLocksFollowVideoAndAudioPresence) {
  CTestMixer mixer;
  mixer.hasVideo = false;
  mixer.hasAudio = false;
  EXPECT_EQ(mixer.LockVideoOutput(), nullptr);
  EXPECT_EQ(mixer.LockAudioOutput(), nullptr);
  // A missing output is answered with false rather than an error, and the failed locks above leave
  // nothing held.
  EXPECT_FALSE(mixer.IsVideoOutputWholeFrame());
  EXPECT_TRUE(mixer.VideoLockFree());
  EXPECT_TRUE(mixer.AudioLockFree());
  mixer.hasVideo = true;
  // The lock stays held until the matching unlock, which the checks on both sides of it confirm.
  ASSERT_NE(mixer.LockVideoOutput(), nullptr);
  EXPECT_FALSE(mixer.VideoLockFree());
  mixer.UnlockVideoOutput();
  EXPECT_TRUE(mixer.VideoLockFree());
  // The forced lock ignores that there is no audio.
  ASSERT_NE(mixer.ForceLockAudioOutput(), nullptr);
  EXPECT_FALSE(mixer.AudioLockFree());
  mixer.UnlockAudioOutput();
  EXPECT_TRUE(mixer.AudioLockFree());
}

TEST(MMEMixer, WholeFrameComesFromTheOutputPicture) {
  CTestMixer mixer;
  EXPECT_FALSE(mixer.IsVideoOutputWholeFrame());  // no picture
  CYUVFrame picture;
  ASSERT_EQ(picture.MemAlloc(16, 4, 2, 0), 0);
  // This flag on the picture is what makes the output count as a whole frame.
  picture.progressive = 1;
  CVideoFrameInfos infos;
  CVideoTarget* out = mixer.LockVideoOutput();
  out->SetFrame(&picture, &infos, false);
  // The target is changed under the lock, and the lock is released before the mixer is asked about
  // it.
  mixer.UnlockVideoOutput();
  EXPECT_TRUE(mixer.IsVideoOutputWholeFrame());
}

TEST(MMEMixer, TimeConversionsAndReset) {
  StateObserver obs;  // outlives the mixer, which detaches it
  CTestMixer mixer;
  mixer.AddObserver(&obs, false);
  // The start is counted in fields of 20 ms. A mixer time of 40 ms is two fields, so it maps to 50
  // + 2 = 52.
  mixer.SetStartTimeCode(50);  // PAL: 25 frames, one second
  CTimeCode tc;
  EXPECT_EQ(mixer.MixerTimeToTimeCode(&tc, 40.0), &tc);
  EXPECT_EQ(tc.GetFieldCount(), 52u);
  // Ten fields after the start: (60 - 50) * 20 = 200 ms. The next line lies before the start and
  // gives 0, not -800.
  EXPECT_DOUBLE_EQ(mixer.TimeCodeToMixerTime(CTimeCode(60, VrkTbx::VS_PAL)), 200.0);
  EXPECT_DOUBLE_EQ(mixer.TimeCodeToMixerTime(CTimeCode(10, VrkTbx::VS_PAL)), 0.0);

  mixer.SetMixerTime(59.0);  // inside the second frame, second field
  // Rounds down to the frame's start: 59 lies between 40 and 80, so it gives 40. A time already on
  // a boundary stays.
  EXPECT_DOUBLE_EQ(mixer.GetMixerTimeOnFrame(), 40.0);
  mixer.SetMixerTime(40.0);
  EXPECT_DOUBLE_EQ(mixer.GetMixerTimeOnFrame(), 40.0);

  mixer.SetVideoAspectRatio(3);
  mixer.SetVideoResolution(4);
  // Clears the aspect ratio, the time and the start time code, but keeps the resolution. With the
  // start back at 0, field 50 is 50 * 20 = 1000 ms.
  mixer.ResetOutputs();
  EXPECT_EQ(mixer.GetVideoAspectRatio(), 0);
  EXPECT_EQ(mixer.GetVideoResolution(), 4);
  EXPECT_DOUBLE_EQ(mixer.GetMixerTime(), 0.0);
  EXPECT_DOUBLE_EQ(mixer.TimeCodeToMixerTime(CTimeCode(50, VrkTbx::VS_PAL)), 1000.0);
  EXPECT_EQ(obs.resets, 1);
}

TEST(MMEMixer, DefaultsAndOneObjectThroughEveryBase) {
  CTestMixer mixer;
  IMMEMixer* viaInterface = &mixer;
  CMMEMixer* viaBase = &mixer;
  // Both routes must reach the same interface object; a second copy of that base would give
  // another address.
  EXPECT_EQ(static_cast<IMMEMixer*>(viaBase), viaInterface);
  EXPECT_EQ(viaInterface->GetVideoSystem(), 3);
  EXPECT_DOUBLE_EQ(viaInterface->GetVarSpeed(), 1.0);
  EXPECT_DOUBLE_EQ(viaInterface->GetSpeed(), 0.0);
  EXPECT_DOUBLE_EQ(viaInterface->GetSearchOnceDuration(), 320.0);
  EXPECT_EQ(viaInterface->GetState(), kStateStop);
  EXPECT_EQ(viaInterface->GetLogger()->getName(), "quorvane.core");
  // A timeout of 0 just polls. The endless wait of -1 comes after EndProcessing, as it would hang
  // while processing is open.
  EXPECT_TRUE(viaInterface->WaitForNoProcessing(0));
  mixer.BeginProcessing();
  EXPECT_FALSE(viaInterface->WaitForNoProcessing(0));
  mixer.EndProcessing();
  EXPECT_TRUE(viaInterface->WaitForNoProcessing(-1));
}

TEST(MMEMixer, AudioSamplesPerTickFromTheClockElseTheFrameDuration) {
  struct Case {
    int videoSystem;
    bool clock;
    int clockSamples;
    int expected;
  };
  // Without a clock the count follows from the frame duration, with the fraction dropped: 40 ms
  // gives 1920, or 48 per millisecond, so 1000 / 29.97 ms gives 1601.6 and thus 1601. A clock's
  // answer is taken even when it is 0, but a negative one falls back to the duration.
  const Case cases[] = {{3, false, 0, 1920}, {4, false, 0, 1601}, {6, false, 0, 960},
                        {3, true, 801, 801}, {3, true, 0, 0},
                        {4, true, -1, 1601}};
  for (const Case& c : cases) {
    CTestMixer mixer;
    FakeClock clock;
    clock.samples = c.clockSamples;
    mixer.SetVideoSystemForTest(c.videoSystem);
    if (c.clock) mixer.SetClock(&clock);
    EXPECT_EQ(mixer.GetAudioSamplesPerTick(), c.expected) << c.videoSystem << " " << c.clockSamples;
  }
}

TEST(MMEMixer, VersionString) {
  char small[10];
  // The text has nine characters and needs a tenth byte for the terminator, so a size of 9 is
  // refused with null instead of being cut short.
  EXPECT_EQ(GetMixerVersionString(small, 9), nullptr);
  EXPECT_EQ(GetMixerVersionString(small, 10), small);
  EXPECT_STREQ(small, "5.2.7.135");
}

}  // namespace

}  // namespace mme_mixer_test
