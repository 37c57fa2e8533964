/*
 * Checks how the initiator turns destinations into configured encoders, when it lets two
 * destinations share one, and what a failing destination leaves behind. TestInitiator overrides
 * the factory method to hand out RecordingEncoders numbered in the order they are made, and these
 * keep what they are given for the test to read back. The static casts to RecordingEncoder hold
 * because the encoders come from that factory. TakeEncoders empties the initiator, so a shared
 * encoder is looked up by key before the encoders are taken.
 */
#include "transcoder/grabs/FrameEncodersInitiator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GrabWriterTestSupport.h"
#include "zok/core/media/video_info.h"

namespace {

using namespace grabstest;

// Records what the initiator does with it.
class RecordingEncoder : public CFrameEncoder {
 public:
  explicit RecordingEncoder(int id) : id(id) {}
  bool Initialize(const std::shared_ptr<zok::ISampleContainer>&, std::int32_t, const CTimeCode&) override {
    return true;
  }
  bool WriteFrame(const std::shared_ptr<const zok::ISampleContainer>&) override { return true; }
  void SetInOut(std::int32_t, std::int32_t) override {}
  void SetDuration(std::int32_t) override {}
  void ReportTimeOut() override {}
  void ReportFailure() override {}
  void InitDecoder(const std::shared_ptr<zok::IInfoContainer>& l) override { layout = l; }
  void SetCloseMode(VrkCommon::ICloseMode* m) override { closeMode = m; }
  void SetBoundariesLimiter(IBoundariesLimiter* l) override { limiter = l; }
  bool Configure(const CEncoderConfig& c, const std::string& path, const VrkMXFInfoEx*) override {
    config = c;
    // The path is kept even when configureOk makes the call fail, so `targets` shows what was
    // tried here.
    targets.push_back(path);
    return configureOk;
  }
  bool AppendTarget(const std::string& path, const TranscodeSettings&) override {
    // A refused target is not recorded, which leaves the list with the paths this encoder really
    // took on.
    if (!acceptAppend) return false;
    targets.push_back(path);
    return true;
  }

  int id;
  bool configureOk = true;
  bool acceptAppend = true;
  std::shared_ptr<zok::IInfoContainer> layout;
  // Neither pointer is owned. The tests compare them with the addresses of local objects and never
  // follow them.
  VrkCommon::ICloseMode* closeMode = nullptr;
  IBoundariesLimiter* limiter = nullptr;
  CEncoderConfig config;
  std::vector<std::string> targets;
};

class TestInitiator : public CFrameEncodersInitiator {
 public:
  using CFrameEncodersInitiator::CFrameEncodersInitiator;
  std::shared_ptr<CFrameEncoder> CreateFrameEncoder(const std::shared_ptr<CVideoDecoderEx>&,
                                                    const TranscodeSettings&) override {
    if (!create) return nullptr;
    // The flags are copied when the encoder is made, so changing them on the initiator later
    // affects only encoders made afterwards. Numbers start at 1, and a call with `create` off uses
    // none up.
    auto e = std::make_shared<RecordingEncoder>(++made);
    e->acceptAppend = acceptAppend;
    e->configureOk = configureOk;
    return e;
  }
  int made = 0;
  bool create = true;
  bool acceptAppend = true;
  bool configureOk = true;
};

const char* kProfile = "<VrkEncoderCfg><Bitrate>50</Bitrate></VrkEncoderCfg>";

// An empty key asks for no sharing: three destinations with "" get three encoders.
TranscodeDestination Dest(const std::string& key, const std::string& path) {
  TranscodeDestination d;
  d.sharedEncoderKey = key;
  d.targetPath = path;
  d.encoder.libraryName = "enc.so";
  d.encoder.profileText = kProfile;
  d.encoder.audioChannelMap = "0 1";
  d.encoder.option = 3;
  return d;
}

std::vector<int> Ids(const std::list<std::shared_ptr<CFrameEncoder>>& encoders) {
  std::vector<int> ids;
  for (const auto& e : encoders) ids.push_back(static_cast<RecordingEncoder&>(*e).id);
  return ids;
}

class FrameEncodersInitiatorTest : public ::testing::Test {
 protected:
  std::shared_ptr<AdapterDecoderEx> decoder_ = std::make_shared<AdapterDecoderEx>(1);
};

TEST_F(FrameEncodersInitiatorTest, SharedKeyServesDestinationsWithOneEncoderWhileItAccepts) {
  // The first destination creates and configures encoder 1; the second finds it under "k" and is
  // added through AppendTarget. Hence one encoder with two paths. Taking the encoders also clears
  // the key, so a later lookup gives null.
  TestInitiator accepting(0);
  auto a = Dest("k", "/a.mxf");
  auto b = Dest("k", "/b.mxf");
  accepting.AddTrandscodeDestination(a, "", 1, decoder_);
  accepting.AddTrandscodeDestination(b, "", 1, decoder_);
  auto* shared = static_cast<RecordingEncoder*>(accepting.SharedEncoder("k"));
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->targets, (std::vector<std::string>{"/a.mxf", "/b.mxf"}));
  EXPECT_EQ(Ids(accepting.TakeEncoders()), (std::vector<int>{1}));
  EXPECT_EQ(accepting.SharedEncoder("k"), nullptr);
  EXPECT_TRUE(accepting.TakeEncoders().empty());

  TestInitiator refusing(0);
  // Encoder 1 refuses the second path, so encoder 2 is made and takes over the key, while 1 moves
  // to the unshared ones. The shared encoder comes out first, which gives the order 2, 1.
  refusing.acceptAppend = false;
  refusing.AddTrandscodeDestination(a, "", 1, decoder_);
  refusing.AddTrandscodeDestination(b, "", 1, decoder_);
  EXPECT_EQ(static_cast<RecordingEncoder*>(refusing.SharedEncoder("k"))->id, 2);
  EXPECT_EQ(refusing.UnsharedCount(), 1u);
  EXPECT_EQ(Ids(refusing.TakeEncoders()), (std::vector<int>{2, 1}));

  TestInitiator plain(0);
  for (const char* p : {"/1", "/2", "/3"}) {
    auto d = Dest("", p);
    plain.AddTrandscodeDestination(d, "", 1, decoder_);
  }
  EXPECT_EQ(Ids(plain.TakeEncoders()), (std::vector<int>{1, 2, 3}));
}

TEST_F(FrameEncodersInitiatorTest, EncoderIsConfiguredFromTheDestination) {
  // A negative view becomes 0, and the layout checked at the end therefore names channel 0.
  TestInitiator i(-5);
  EXPECT_EQ(i.View(), 0);
  DestinationBoundariesLimiter limiter;
  VrkCommon::DestinationCloseMode close;
  auto d = Dest("", "/t.mov");
  d.limiter = &limiter;
  d.closeMode = &close;
  d.sslmAllPhases = true;
  i.AddTrandscodeDestination(d, "<VrkBlockWriterCfg><X/></VrkBlockWriterCfg>", 3, decoder_);
  // The same destination goes in again with the two options swapped. The limiter pointer is set
  // both times, so it is boundaryOptionB that decides whether the encoder receives it.
  d.sslmAllPhases = false;
  d.boundaryOptionB = true;
  i.AddTrandscodeDestination(d, "", 3, decoder_);
  auto encoders = i.TakeEncoders();
  ASSERT_EQ(encoders.size(), 2u);
  auto& first = static_cast<RecordingEncoder&>(*encoders.front());
  auto& second = static_cast<RecordingEncoder&>(*encoders.back());
  EXPECT_EQ(first.closeMode, &close);
  EXPECT_EQ(first.limiter, nullptr);  // no boundary option: the encoder keeps its own
  EXPECT_EQ(second.limiter, &limiter);
  EXPECT_EQ(decoder_->decodeAllSslmPhases, 1);  // set by the first, not cleared by the second
  EXPECT_EQ(first.config.libraryName, "enc.so");
  EXPECT_EQ(first.config.channelMatrix, "0 1");
  EXPECT_EQ(first.config.option, 3);
  // The block writer text passed to the call and the profile text of the destination both have to
  // arrive in the one encoderConfig string.
  EXPECT_NE(first.config.encoderConfig.find("<VrkBlockWriterCfg>"), std::string::npos);
  EXPECT_NE(first.config.encoderConfig.find("<Bitrate>50</Bitrate>"), std::string::npos);
  // The layout of view 0 with the frame ratio.
  ASSERT_NE(first.layout, nullptr);
  const auto videos = first.layout->GetVideoInfoList();
  ASSERT_EQ(videos.size(), 1u);
  EXPECT_EQ(videos[0]->GetChannelInfo()->GetChannels(), (std::vector<int32_t>{0}));
  EXPECT_EQ(videos[0]->GetParameters()->GetNsslm(), 3u);
}

TEST_F(FrameEncodersInitiatorTest, FailingDestinationsGetNoEncoderAndTheNextOnesDo) {
  LogCapture log;
  TestInitiator i(1);
  CDestinationStatus status;
  auto d = Dest("k", "/x");
  d.status = &status;
  // Without a decoder the destination fails with a status code as well as a log line.
  i.AddTrandscodeDestination(d, "", 1, nullptr);
  EXPECT_EQ(status.GetCode(), 4100);
  EXPECT_EQ(log.Count("Transcode: Failed to create video decoder, transcode dest failed"), 1u);

  CDestinationStatus untouched;
  auto badProfile = Dest("", "/p");
  badProfile.status = &untouched;
  // A profile that is not well-formed XML is reported in the log only; the status stays 0.
  badProfile.encoder.profileText = "<broken";
  i.AddTrandscodeDestination(badProfile, "", 1, decoder_);
  EXPECT_EQ(log.Count("Failed to load XML encoder profile"), 1u);
  EXPECT_EQ(untouched.GetCode(), 0);

  i.create = false;
  i.AddTrandscodeDestination(d, "", 1, decoder_);
  EXPECT_EQ(log.Count("Transcode: Failed to create format encoder"), 1u);
  i.create = true;
  // This time an encoder is made but fails to configure. It must not stay under "k", or the next
  // destination with that key would be appended to an encoder that was never configured.
  i.configureOk = false;
  i.AddTrandscodeDestination(d, "", 1, decoder_);
  EXPECT_EQ(log.Count("Transcode: Failed to configure format encoder !!"), 1u);
  EXPECT_EQ(i.SharedEncoder("k"), nullptr);

  // With both flags on again the same destination succeeds, and the one encoder taken shows that
  // the four failures before it left none behind. View 1 appears as channel 1 in its layout.
  i.configureOk = true;
  i.AddTrandscodeDestination(d, "", 1, decoder_);
  auto encoders = i.TakeEncoders();
  ASSERT_EQ(encoders.size(), 1u);
  const auto* e = static_cast<RecordingEncoder*>(encoders.front().get());
  EXPECT_EQ(e->layout->GetVideoInfoList()[0]->GetChannelInfo()->GetChannels(), (std::vector<int32_t>{1}));
}

}  // namespace
