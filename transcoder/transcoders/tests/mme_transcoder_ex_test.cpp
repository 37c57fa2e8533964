/*
 * Checks the adapter that joins a player mixer to the encoder modules, serving the mixer both as
 * clock and as frame observer. In the player tests a dump state drives frames through it into fake
 * modules, and the return to the stop state releases them. Other tests call OnFrame and
 * OnStateChanging directly, which shows the first-frame initialisation without any player.
 * Failures are read from the report handler, and call order and arguments from the shared log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "mmemixer/MMEPlayerMixer.h"
#include "mmemixer/tests/PlayerTestSupport.h"
#include "transcoder/transcoders/MMETranscoderEx.h"
#include "transcoder/transcoders/tests/FakeModules.h"
#include "vrkdatareader/targets/AudioTarget.h"

namespace qvn::transcoders::testing {
namespace {

// Tests pass the action with its spaces, as in " init ", so that a module name or path is unlikely
// to match by chance.
std::vector<std::string> Matching(const CallLog& log, const std::string& part) {
  std::vector<std::string> out;
  for (const std::string& e : log.Entries())
    if (e.find(part) != std::string::npos) out.push_back(e);
  return out;
}

class TranscoderExOnPlayer : public ::testing::Test {
 protected:
  TranscoderExOnPlayer() : factory(log), transcoder(factory.Maker()) { transcoder.SetReportHandler(&reports); }
  // The mixer goes first because it still refers to the transcoder as clock and observer and could
  // otherwise deliver frames to one that is being stopped.
  void TearDown() override {
    mixer.Close(false);
    transcoder.Stop(0);
  }
  // Separate from the constructor so that a test can create its modules before the mixer is
  // connected.
  void Bind() {
    mixer.SetClock(&transcoder);
    mixer.AddObserver(&transcoder, false);
  }
  int Create(const std::string& name, FakeBehaviour behaviour = {}) {
    // Queued first, as CreateModule takes the next fake from the factory whatever library name it
    // is given.
    factory.Queue(name, behaviour);
    const int id = transcoder.CreateModule((name + ".so").c_str(), "Quorvane", nullptr, 0);
    EXPECT_EQ(transcoder.ConfigModule(id, ("/out/" + name).c_str(), "<VrkEncoderCfg/>", nullptr, 0), 0);
    return id;
  }

  ProcessPluginFolders folders;
  CallLog log;
  FakeModuleFactory factory;
  RecordingReportHandler reports;
  CMMETranscoderEx transcoder;
  // Declared after the transcoder and so destroyed before it, which keeps the mixer's pointers to
  // it valid.
  CMMEPlayerMixer mixer{true, 3.0, 12, 24, 500.0};
};

TEST_F(TranscoderExOnPlayer, DumpInitialisesOnceAndPushesEveryFrameThenReleasesTheModules) {
  Create("a");
  Create("b");
  Bind();
  ASSERT_TRUE(mixer.Open("RGB_10_20_30", true, "vsrc_color;--videosys 3 --duration 20 --TCIn 100", nullptr));
  ASSERT_EQ(mixer.GotoStart(), 0);
  mixer.SetState(kStateDump);
  // Both conditions are awaited: a stopped mixer alone would not prove that the modules have been
  // closed and their log entries written.
  ASSERT_TRUE(WaitUntil([&] { return mixer.GetState() == kStateStop && transcoder.GetModuleCount() == 0; }));

  // System 3, the first field, 20 fields long, no sound.
  const auto inits = Matching(log, " init ");
  ASSERT_EQ(inits.size(), 2u);
  EXPECT_EQ(inits[0].rfind("a init 3 100 20 ", 0), 0u) << inits[0];
  EXPECT_EQ(inits[1].rfind("b init 3 100 20 ", 0), 0u) << inits[1];
  // The channel count is the last number. The space in " 0" matters, because a bare 0 would also
  // match the end of 10.
  EXPECT_EQ(inits[0].substr(inits[0].size() - 2), " 0");
  // Every frame reached both modules, started side by side; the stop closed them.
  EXPECT_EQ(Matching(log, "a start").size(), 10u);
  EXPECT_EQ(Matching(log, "b start").size(), 10u);
  EXPECT_EQ(Matching(log, " close").size(), 2u);
  EXPECT_EQ(transcoder.GetTranscoder()->GetState(), ITranscoder::kIdle);
  EXPECT_TRUE(reports.Entries().empty());
}

// Running without a module is an error, not an empty render: the mixer stops and exactly one
// report explains why.
TEST_F(TranscoderExOnPlayer, DumpWithoutModuleReportsAndStops) {
  Bind();
  ASSERT_TRUE(mixer.Open("RGB_10_20_30", true, "vsrc_color;--videosys 3 --duration 20", nullptr));
  ASSERT_EQ(mixer.GotoStart(), 0);
  mixer.SetState(kStateDump);
  ASSERT_TRUE(WaitUntil([&] { return mixer.GetState() == kStateStop; }));
  const auto entries = reports.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "NO Encoding Module loaded !! STOPPING Process ...");
  EXPECT_EQ(entries[0].code, -1);
}

TEST_F(TranscoderExOnPlayer, FailingModuleStopsTheMixer) {
  // A non-zero push result marks the failure, and the module's own error text is what must reach
  // the report handler.
  Create("a", FakeBehaviour().Push(5).Error("encoder full"));
  Bind();
  ASSERT_TRUE(mixer.Open("RGB_10_20_30", true, "vsrc_color;--videosys 3 --duration 200", nullptr));
  ASSERT_EQ(mixer.GotoStart(), 0);
  mixer.SetState(kStateDump);
  ASSERT_TRUE(WaitUntil([&] { return mixer.GetState() == kStateStop; }));
  // The clip has 100 frames, yet one report is expected: the first failure ends the render instead
  // of repeating for each frame.
  ASSERT_EQ(reports.Entries().size(), 1u);
  EXPECT_EQ(reports.Entries()[0].text, "encoder full");
  EXPECT_EQ(factory.made.size(), 1u);
  EXPECT_EQ(Matching(log, " init ").size(), 1u);
}

// Frames handed in directly, as the worker does, without a mixer.
TEST(TranscoderExFrames, AudioOnlyInitialisesWithZerosAndConfigAfterARenderInitialisesAgain) {
  CallLog log;
  FakeModuleFactory factory(log);
  CMMETranscoderEx transcoder(factory.Maker());
  factory.Queue("a");
  factory.Queue("b");
  const int id = transcoder.CreateModule("a.so", "Quorvane", nullptr, 0);
  ASSERT_EQ(transcoder.ConfigModule(id, "/out/a", "<x/>", nullptr, 0), 0);
  CAudioTarget audio;
  audio.Allocate(4, 1920);
  // Four channels of silence are enough to count as a frame; with no video target there is nothing
  // to take a system, start or length from.
  audio.AppendSilence(4, 1920);
  ASSERT_TRUE(transcoder.OnFrame(nullptr, &audio));
  ASSERT_TRUE(transcoder.OnFrame(nullptr, &audio));
  // Two frames but one initialisation. The four zeros are system, start, duration and aspect; the
  // 4 is the channel count of the audio target.
  EXPECT_EQ(Matching(log, " init "), std::vector<std::string>{"a init 0 0 0 0 4"});

  // Render over: the modules go, a new one is configured and initialised on its first frame.
  transcoder.OnStateChanging(kStateDump);
  // Going from dump to stop ends the render, which discards the modules, so the old id must not be
  // used afterwards.
  transcoder.OnStateChanging(kStateStop);
  EXPECT_EQ(transcoder.GetModuleCount(), 0);
  const int next = transcoder.CreateModule("b.so", "Quorvane", nullptr, 0);
  // The extra argument selects the overload with metadata, which has to reach the module's
  // ConfigWithMetadata instead of Config.
  ASSERT_EQ(transcoder.ConfigModule(next, "/out/b", "<x/>", "<meta/>", nullptr, 0), 0);
  ASSERT_TRUE(transcoder.OnFrame(nullptr, &audio));
  EXPECT_EQ(Matching(log, " init ").size(), 2u);
  EXPECT_EQ(Matching(log, "b init 0 0 0 0 4").size(), 1u);
  EXPECT_EQ(Matching(log, "b config+metadata /out/b <meta/>").size(), 1u);
}

TEST(TranscoderExFrames, EveryOperationFailsWithoutATranscoder) {
  CMMETranscoderEx transcoder;
  // Takes away the inner transcoder, so each forwarding call has to check for null before using
  // it: OnFrame answers false, the others -1.
  transcoder.SetTranscoder(nullptr);
  CAudioTarget audio;
  EXPECT_FALSE(transcoder.OnFrame(nullptr, &audio));
  EXPECT_EQ(transcoder.CreateModule("a.so", "Quorvane", nullptr, 0), -1);
  EXPECT_EQ(transcoder.GetModuleCount(), -1);
  EXPECT_EQ(transcoder.ConfigModule(1, "/a", "<x/>", nullptr, 0), -1);
  EXPECT_EQ(transcoder.ConfigModule(1, "/a", "<x/>", "<m/>", nullptr, 0), -1);
  // The string and the vector select two different overloads, and both need the check.
  EXPECT_EQ(transcoder.SetModuleChanMatrix(1, std::string("0"), nullptr, 0), -1);
  EXPECT_EQ(transcoder.SetModuleChanMatrix(1, std::vector<std::int32_t>{0}, nullptr, 0), -1);
  EXPECT_EQ(transcoder.SetMixDownMatrix(1, "<m/>", nullptr, 0), -1);
  EXPECT_EQ(transcoder.DeleteModules(), -1);
  EXPECT_EQ(transcoder.SetModuleReportHandler(1, nullptr), -1);
  // There is no result to compare; the call only has to return without touching the absent
  // transcoder.
  transcoder.SetAbort(true);
}

}  // namespace
}  // namespace qvn::transcoders::testing
