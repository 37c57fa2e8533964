#include "mmemixer/MMETranscoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "mmemixer/testdoubles/RecordingTranscoder.h"
#include "mmemixer/tests/MixerTestSupport.h"

namespace mme_transcoder_test {
namespace {

constexpr int kWait = 20000;  // a guard against a hang, never a timing

TEST(MixerCadence, SamplesPerFrameByVideoSystem) {
  struct Case {
    int vs;
    std::vector<int> samples;
  };
  const Case cases[] = {
      {1, {2002, 2002, 2002, 2002, 2002}}, {2, {2000, 2000, 2000, 2000, 2000}},
      {3, {1920, 1920, 1920, 1920, 1920}}, {4, {1602, 1602, 1601, 1602, 1601}},
      {5, {1602, 1602, 1601, 1602, 1601}}, {6, {960, 960, 960, 960, 960}},
      {7, {801, 801, 801, 801, 800}},      {8, {801, 801, 801, 801, 800}},
      {0, {0, 0, 0, 0, 0}},                {9, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<int> got;
    for (int i = 0; i < 5; ++i) got.push_back(MixerAudioSamplesForFrame(c.vs, i));
    EXPECT_EQ(got, c.samples) << "system " << c.vs;
  }
}

// A mixer bound to a recording transcoder as clock and observer.
struct TranscodeFixture : ::testing::Test {
  // The mixer goes first: its destruction detaches the transcoder.
  CRecordingTranscoder transcoder;
  CTestMixer mixer;
  void Bind(int videoSystem) {
    mixer.SetVideoSystemForTest(videoSystem);
    mixer.SetClock(&transcoder);
    mixer.AddObserver(&transcoder, false);
  }
  // The transcode ended: the mixer left dump and the worker is idle.
  void WaitStopped() {
    for (;;) {
      if (mixer.GetState() == kStateStop && transcoder.FrameDoneCount() >= static_cast<int>(transcoder.Frames().size()))
        break;
      qvn::platform::this_thread::SleepFor(std::chrono::milliseconds(1));
    }
  }
};

TEST_F(TranscodeFixture, DumpRunsThePingPongUntilOnFrameSaysNo) {
  Bind(4);
  transcoder.SetFrameLimit(10);
  mixer.SetState(kStateDump);
  ASSERT_TRUE(transcoder.WaitForFrames(10, kWait));
  WaitStopped();
  EXPECT_EQ(transcoder.Stop(0), 0);
  EXPECT_FALSE(transcoder.IsRunning());

  const auto frames = transcoder.Frames();
  ASSERT_EQ(frames.size(), 10u);
  EXPECT_EQ(mixer.processed, 9);  // the tenth frame's "no" asks for no further one
  // The first frame is the output before any Process; each later one the
  // frame Process composed with the clock's count for that tick.
  std::vector<int> samples, clock;
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(frames[i].hasVideo);
    EXPECT_TRUE(frames[i].hasAudio);
    if (i > 0) {
      EXPECT_EQ(frames[i].timeCode.GetFieldCount(), 2 * i);
    }
    clock.push_back(frames[i].samplesForFrame);
    if (i > 0) samples.push_back(static_cast<int>(frames[i].samples));
  }
  EXPECT_EQ(clock, (std::vector<int>{1602, 1602, 1601, 1602, 1601, 1602, 1602, 1601, 1602, 1601}));
  // Frame i was composed by the Process of the tick before it.
  EXPECT_EQ(samples, (std::vector<int>{1602, 1602, 1601, 1602, 1601, 1602, 1602, 1601, 1602}));
  EXPECT_NEAR(transcoder.GetFrameDurationMs(), 1000.0 / 29.97, 1e-6);
}

TEST_F(TranscodeFixture, NoAudioOutputGivesANullAudioAndLocksNothing) {
  Bind(3);
  mixer.hasAudio = false;
  transcoder.SetFrameLimit(3);
  transcoder.SetOnFrameHook([&] { EXPECT_FALSE(mixer.VideoLockFree()); });
  mixer.SetState(kStateDump);
  ASSERT_TRUE(transcoder.WaitForFrames(3, kWait));
  WaitStopped();
  transcoder.Stop(0);
  for (const auto& f : transcoder.Frames()) {
    EXPECT_TRUE(f.hasVideo);
    EXPECT_FALSE(f.hasAudio);
  }
  EXPECT_TRUE(mixer.VideoLockFree());
  EXPECT_TRUE(mixer.AudioLockFree());
}

TEST_F(TranscodeFixture, ATickWhilePausedStopsTheMixer) {
  Bind(3);
  mixer.SetState(kStatePause);
  transcoder.Start();
  transcoder.Update();
  while (mixer.GetState() != kStateStop) qvn::platform::this_thread::SleepFor(std::chrono::milliseconds(1));
  transcoder.Stop(0);
  EXPECT_TRUE(transcoder.Frames().empty());
  EXPECT_EQ(mixer.processed, 0);
}

TEST_F(TranscodeFixture, StopWithoutWorkerAndRestart) {
  EXPECT_EQ(transcoder.Stop(0), 0);
  EXPECT_FALSE(transcoder.IsRunning());
  EXPECT_EQ(transcoder.GetAudioSamplesForFrame(), 0);  // no mixer, system 0
  EXPECT_EQ(transcoder.Start(), 0);
  EXPECT_TRUE(transcoder.IsRunning());
  EXPECT_EQ(transcoder.Stop(0), 0);
  EXPECT_EQ(transcoder.Start(), 0);
  EXPECT_TRUE(transcoder.IsRunning());
  EXPECT_EQ(transcoder.Stop(0), 0);
}

TEST_F(TranscodeFixture, StopWarnsAndWaitsOnAWorkerStuckInOnFrame) {
  Bind(3);
  std::atomic<bool> release{false};
  std::atomic<bool> inside{false};
  transcoder.SetOnFrameHook([&] {
    inside = true;
    while (!release) qvn::platform::this_thread::SleepFor(std::chrono::milliseconds(1));
  });
  transcoder.SetStopWarningDelay(0);
  LogCapture log("quorvane.core");
  mixer.SetState(kStateDump);
  while (!inside) qvn::platform::this_thread::SleepFor(std::chrono::milliseconds(1));
  qvn::platform::Thread stopper([&] { transcoder.Stop(0); });
  while (!log.Contains("_WorkerThread Exit FAILED ... LOCKED ! Waiting for thread end ..."))
    qvn::platform::this_thread::SleepFor(std::chrono::milliseconds(1));
  EXPECT_FALSE(log.Contains("_WorkerThread ended."));
  release = true;
  stopper.join();
  EXPECT_TRUE(log.Contains("_WorkerThread ended."));
  EXPECT_FALSE(transcoder.IsRunning());
}

TEST_F(TranscodeFixture, DetachingClearsTheMixer) {
  Bind(3);
  mixer.RemoveObserver(&transcoder);
  EXPECT_FALSE(mixer.HasObserver(&transcoder));
  mixer.SetState(kStateDump);  // not observed any more: no worker starts
  EXPECT_FALSE(transcoder.IsRunning());
}

}  // namespace

namespace {

// Detaching the transcoder while its tick is under way waits for the tick,
// which itself notifies the mixer's observers: neither may wait for the other.
TEST_F(TranscodeFixture, RemovingTheTranscoderDuringATickEndsBoth) {
  Bind(3);
  std::atomic<bool> release{false};
  std::atomic<bool> inside{false};
  transcoder.SetOnFrameHook([&] {
    inside = true;
    while (!release) qvn::platform::this_thread::SleepFor(std::chrono::milliseconds(1));
  });
  mixer.SetState(kStateDump);
  while (!inside) qvn::platform::this_thread::SleepFor(std::chrono::milliseconds(1));
  qvn::platform::Thread remover([&] { mixer.RemoveObserver(&transcoder); });
  while (mixer.HasObserver(&transcoder)) qvn::platform::this_thread::SleepFor(std::chrono::milliseconds(1));
  release = true;  // the tick goes on into Process and its observer update
  remover.join();
  transcoder.Stop(0);
  EXPECT_EQ(mixer.processed, 1);
  EXPECT_EQ(transcoder.Frames().size(), 1u);
}

}  // namespace

}  // namespace mme_transcoder_test
