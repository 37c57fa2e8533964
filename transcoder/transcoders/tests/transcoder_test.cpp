/*
 * Runs CTranscoder against scripted modules and checks how it numbers, configures, feeds and drops
 * them. A test queues a behaviour in the factory under a name, and CreateModule then obtains that
 * module through the factory's maker. What happens afterwards can be read in three places: the
 * module's own push counter and last arguments, the call log shared by the modules, and the report
 * handler that receives the errors. The recurring rule is that a failing module is removed and the
 * transcode goes on while another one is left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "imaging/frame/YUVFrame.h"
#include "transcoder/transcoders/Transcoder.h"
#include "transcoder/transcoders/tests/FakeModules.h"
#include "vrkdatareader/targets/AudioTarget.h"
#include "vrkdatareader/targets/VideoTarget.h"

namespace qvn::transcoders::testing {
namespace {

class TranscoderTest : public ::testing::Test {
 protected:
  TranscoderTest() : factory(log), transcoder(factory.Maker()) { transcoder.SetReportHandler(&reports); }

  // The behaviour has to be queued before CreateModule, which asks the maker for the module during
  // the call. Returns the new id, or -1 when the module does not load.
  int Create(const std::string& name, FakeBehaviour behaviour = {}) {
    factory.Queue(name, behaviour);
    return transcoder.CreateModule((name + ".so").c_str(), "Quorvane", nullptr, 0);
  }

  // The order of declaration matters: the transcoder is built last, from the factory, and
  // destroyed first, so the log, the factory and the handler still exist while it lets go of its
  // modules.
  CallLog log;
  FakeModuleFactory factory;
  RecordingReportHandler reports;
  CTranscoder transcoder;
};

TEST_F(TranscoderTest, IdsStartAboveBaseAndAreNeverReused) {
  // Ids count up from 983040 (0xF0000), so the first module gets 983040 + 1 = 983041.
  EXPECT_EQ(Create("a"), 983041);
  EXPECT_EQ(Create("b"), 983042);
  EXPECT_EQ(transcoder.GetState(), ITranscoder::kModuleCreated);
  EXPECT_EQ(transcoder.DeleteModules(), 0);
  EXPECT_EQ(transcoder.GetModuleCount(), 0);
  EXPECT_EQ(transcoder.GetState(), ITranscoder::kIdle);
  // DeleteModules empties the list but does not set the counter back: after 983041 and 983042
  // comes 983043, so an old id cannot reach a new module.
  EXPECT_EQ(Create("c"), 983043);
  // A module that fails to load gets no id and uses none up.
  EXPECT_EQ(Create("bad", FakeBehaviour().Load(126)), -1);
  EXPECT_EQ(Create("d"), 983044);
  // No module from the maker.
  char error[64] = "x";
  EXPECT_EQ(transcoder.CreateModule("e.so", "Quorvane", error, sizeof error), -1);
  EXPECT_STREQ(error, "Failed to create Module");
}

TEST_F(TranscoderTest, ErrorTextIsCutToTheCallersBuffer) {
  char error[10];
  // Filled with a visible character so that a missing terminator would show in the comparison
  // below.
  std::fill(std::begin(error), std::end(error), 'z');
  // No module exists, so the full text would be "ConfigModule: Module NOT Found ..."; nine
  // characters and the terminator fit into the 10 bytes.
  EXPECT_EQ(transcoder.ConfigModule(5, "/out/a", "<x/>", error, sizeof error), -1);
  EXPECT_STREQ(error, "ConfigMod");
  // A size of 0 leaves the buffer alone.
  char untouched[4] = "abc";
  EXPECT_EQ(transcoder.ConfigModule(5, "/out/a", "<x/>", untouched, 0), -1);
  EXPECT_STREQ(untouched, "abc");
}

TEST_F(TranscoderTest, ConfigChecksInOrderAndRefusalsWhileEncoding) {
  const int id = Create("a", FakeBehaviour().Configure(0));
  struct Case {
    int id;
    const char* target;
    const char* xml;
    const char* text;
  };
  // Each case has a single fault in an otherwise good call, so the text names that fault.
  const Case cases[] = {
      {id, nullptr, "<x/>", "ConfigModule: NULL File Specified !!"},
      {id, "/out/a", nullptr, "ConfigModule: NULL XMLConfig Specified !!"},
      {id + 1, "/out/a", "<x/>", "ConfigModule: Module NOT Found ..."},
  };
  for (const Case& c : cases) {
    char error[128] = "";
    EXPECT_EQ(transcoder.ConfigModule(c.id, c.target, c.xml, error, sizeof error), -1);
    EXPECT_STREQ(error, c.text);
  }
  // The form with an extra matrix argument; a null error buffer of size 0 is accepted, and success
  // moves the state on to kConfigured.
  EXPECT_EQ(transcoder.ConfigModule(id, "/out/a", "<x/>", "<m/>", nullptr, 0), 0);
  EXPECT_EQ(transcoder.GetState(), ITranscoder::kConfigured);

  // The state is set by hand here, without a push; from now on creating, configuring and deleting
  // modules are refused.
  transcoder.SetState(ITranscoder::kEncoding);
  char error[128] = "";
  EXPECT_EQ(transcoder.CreateModule("b.so", "Quorvane", error, sizeof error), -1);
  EXPECT_STREQ(error, "Still Encoding");
  EXPECT_EQ(transcoder.ConfigModule(id, "/out/a", "<x/>", error, sizeof error), -1);
  EXPECT_STREQ(error, "ConfigModule: Transcoder already in DUMP Mode !!");
  EXPECT_EQ(transcoder.DeleteModules(), -1);
  // The refused DeleteModules has left the module in place.
  EXPECT_EQ(transcoder.GetModuleCount(), 1);

  // Matrix operations on unknown ids.
  EXPECT_EQ(transcoder.SetModuleChanMatrix(1, std::string("0 1"), error, sizeof error), -1);
  EXPECT_STREQ(error, "SetModuleChanMatrix: Module NOT Found ...");
  EXPECT_EQ(transcoder.SetMixDownMatrix(1, "<m/>", error, sizeof error), -1);
  EXPECT_STREQ(error, "SetMixDownMatrix: Module NOT Found ...");
  EXPECT_EQ(transcoder.SetModuleReportHandler(1, &reports), -1);
}

TEST_F(TranscoderTest, FailedConfigCopiesTheModulesText) {
  const int id = Create("a", FakeBehaviour().Configure(7).Error("bad profile"));
  char error[64] = "";
  // The module's own result 7 comes back, unlike the -1 of the transcoder's own refusals, and the
  // state does not reach kConfigured.
  EXPECT_EQ(transcoder.ConfigModule(id, "/out/a", "<x/>", error, sizeof error), 7);
  EXPECT_STREQ(error, "bad profile");
  EXPECT_EQ(transcoder.GetState(), ITranscoder::kModuleCreated);
}

TEST_F(TranscoderTest, ThrowingModuleIsRemovedAndTheOthersGoOn) {
  Create("a", FakeBehaviour().Throws());
  const int second = Create("b");
  CAudioTarget audio;
  audio.Allocate(2, 1920);
  audio.AppendSilence(2, 1920);
  // The exception stays inside PushFrame: "a" is closed and removed, the fixed text with code -11
  // is reported, and the push still succeeds because "b" took the frame.
  EXPECT_TRUE(transcoder.PushFrame(nullptr, &audio));
  EXPECT_EQ(transcoder.GetModuleCount(), 1);
  const auto entries = reports.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 2);
  EXPECT_EQ(entries[0].code, -11);
  EXPECT_EQ(entries[0].text, "Encoder EXCEPTION Caught !");
  const auto calls = log.Entries();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "a close"), calls.end());

  // The survivor keeps receiving frames; its failure is the last one.
  EXPECT_EQ(factory.made[1]->pushes, 1);
  EXPECT_TRUE(transcoder.CanContinue());
  (void)second;
}

TEST_F(TranscoderTest, LastModuleFailingEndsThePush) {
  Create("a", FakeBehaviour().Push(42).Error("disk full"));
  CAudioTarget audio;
  audio.Allocate(1, 100);
  // With its only module gone the push fails; the report carries the module's text and the push
  // result 42.
  EXPECT_FALSE(transcoder.PushFrame(nullptr, &audio));
  EXPECT_FALSE(transcoder.CanContinue());
  const auto entries = reports.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "disk full");
  EXPECT_EQ(entries[0].code, 42);
  // Nothing left to push to.
  EXPECT_FALSE(transcoder.PushFrame(nullptr, &audio));
}

// A module with a handler of its own (its destination's report) takes its
// error there while others are fed; the last module's error stops the
// render through the transcoder's handler.
TEST_F(TranscoderTest, ModuleErrorsGoToTheirOwnHandlerUntilTheLastModule) {
  RecordingReportHandler firstOwn, secondOwn;
  const int first = Create("a", FakeBehaviour().Push(42).Error("no encoder"));
  const int second = Create("b", FakeBehaviour().Push(7).Error("disk full"));
  ASSERT_EQ(transcoder.SetModuleReportHandler(first, &firstOwn), 0);
  ASSERT_EQ(transcoder.SetModuleReportHandler(second, &secondOwn), 0);
  CAudioTarget audio;
  audio.Allocate(1, 100);
  // Both modules fail in this one push. "a" goes first, while "b" is still there, so its error
  // stays with its own handler; "b" is then the last one, and its error goes to the transcoder's
  // handler instead.
  EXPECT_FALSE(transcoder.PushFrame(nullptr, &audio));
  const auto own = firstOwn.Entries();
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].text, "no encoder");
  EXPECT_EQ(own[0].code, 42);
  EXPECT_TRUE(secondOwn.Entries().empty());
  const auto stopped = reports.Entries();
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0].text, "disk full");
}

TEST_F(TranscoderTest, AbortStopsTheTranscodeAtTheFirstFailure) {
  Create("a", FakeBehaviour().Push(3));
  Create("b");
  // Without this flag the push would succeed, since "b" is left; with it the first failure decides
  // the result. "a" is removed either way.
  transcoder.SetAbort(true);
  CAudioTarget audio;
  audio.Allocate(1, 100);
  EXPECT_FALSE(transcoder.PushFrame(nullptr, &audio));
  EXPECT_EQ(transcoder.GetModuleCount(), 1);
}

TEST_F(TranscoderTest, PushArgumentsFromPictureAndSound) {
  Create("a");
  EXPECT_FALSE(transcoder.PushFrame(nullptr, nullptr));

  CAudioTarget audio;
  // Four channels more than a module is given: the push below has to arrive with 16.
  audio.Allocate(20, 1920);
  audio.AppendSilence(20, 1920);
  ASSERT_TRUE(transcoder.PushFrame(nullptr, &audio));
  // A copy, because the next push overwrites the module's last arguments.
  PushArgs args = factory.made[0]->last;
  EXPECT_EQ(args.video, nullptr);
  EXPECT_EQ(args.width, -1);
  EXPECT_EQ(args.height, -1);
  EXPECT_EQ(args.samples, 1920);
  EXPECT_EQ(args.channels, 16);

  CVideoTarget video(nullptr);
  ASSERT_NE(video.GetFrame(), nullptr);
  ASSERT_EQ(video.GetFrame()->MemAlloc(720, 576, 2, 0x32595559u), 0);
  ASSERT_TRUE(transcoder.PushFrame(&video, nullptr));
  args = factory.made[0]->last;
  EXPECT_NE(args.video, nullptr);
  EXPECT_EQ(args.width, 720);
  EXPECT_EQ(args.height, 576);
  EXPECT_EQ(args.chroma, 2);
  EXPECT_EQ(args.fourCC, 0x32595559u);
  // Missing sound is passed as zero samples and channels, whereas a missing picture above gave a
  // width and height of -1.
  EXPECT_EQ(args.samples, 0);
  EXPECT_EQ(args.channels, 0);
}

TEST_F(TranscoderTest, ParallelPushesAllStartBeforeTheFirstWait) {
  Create("a");
  Create("b");
  Create("c");
  CAudioTarget audio;
  audio.Allocate(2, 10);
  ASSERT_TRUE(transcoder.PushFrame(nullptr, &audio));
  std::vector<std::string> pushes;
  for (const std::string& e : log.Entries())
    if (e.find(" start") != std::string::npos || e.find(" wait") != std::string::npos) pushes.push_back(e);
  // Starting and waiting in one loop would give "a start", "a wait", "b start" and so run the
  // modules one after another; both rounds keep the order of creation.
  const std::vector<std::string> expected = {"a start", "b start", "c start", "a wait", "b wait", "c wait"};
  EXPECT_EQ(pushes, expected);
  for (FakeModule* m : factory.made) EXPECT_EQ(m->pushes, 1);
}

TEST_F(TranscoderTest, InitModulesCapsChannelsAndDropsAFailingModule) {
  Create("a", FakeBehaviour().Init(-5).Error("no such codec"));
  Create("b");
  // The 24 channels asked for reach "b" as 16, the last number in its log entry. "a" fails with -5
  // and is dropped, but the call succeeds because "b" is left.
  EXPECT_TRUE(transcoder.InitModules(3, 90000, 500, 3, 24));
  EXPECT_EQ(transcoder.GetModuleCount(), 1);
  const auto calls = log.Entries();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "b init 3 90000 500 3 16"), calls.end());
  ASSERT_EQ(reports.Entries().size(), 1u);
  EXPECT_EQ(reports.Entries()[0].text, "no such codec");
  EXPECT_EQ(reports.Entries()[0].code, -5);

  // Having no modules at all is not an error for InitModules.
  CTranscoder empty(factory.Maker());
  EXPECT_TRUE(empty.InitModules(3, 0, 0, 0, 0));
}

TEST_F(TranscoderTest, RoutedModulesTakeCompressedFramesOnly) {
  const int raw = Create("raw");
  const int routed = Create("routed", FakeBehaviour().Push(9));
  // From here on the module with this id is fed by PushCompressed and left out of PushFrame, which
  // is why its scripted failure 9 does not show in the next push.
  transcoder.SetCompressedTargets({{routed, {0}}});
  CAudioTarget audio;
  audio.Allocate(1, 10);
  ASSERT_TRUE(transcoder.PushFrame(nullptr, &audio));
  EXPECT_EQ(factory.made[0]->pushes, 1);
  EXPECT_EQ(factory.made[1]->pushes, 0);
  std::uint8_t data[4] = {};
  // The routed module fails; the raw one is left, so the transcode goes on.
  EXPECT_EQ(transcoder.PushCompressed(data, 4, nullptr, 0, 0), 0);
  EXPECT_EQ(transcoder.GetModuleCount(), 1);
  const auto calls = log.Entries();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "routed compressed 4"), calls.end());
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "raw compressed 4"), 0);
  (void)raw;
}

}  // namespace
}  // namespace qvn::transcoders::testing
