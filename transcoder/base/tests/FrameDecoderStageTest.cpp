/*
 * Tests the decoder stage with a fake decoder that records its input and plays it back. Small
 * helpers build samples and stream descriptions that differ in their view number, which is what
 * the stage filters on. One test covers the checks on constructor and description, the other
 * follows a frame through decoding and back.
 */
#include "transcoder/base/FrameDecoderStage.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_info.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"

namespace {

// Hands back what it was given to decode.
class EchoDecoder : public CVideoDecoderEx {
 public:
  // Keeps the container exactly as the stage passed it, so a test can inspect the filtered input
  // through last. Setting ok to false simulates a decoder that refuses the frame.
  bool Decode(const std::shared_ptr<const zok::ISampleContainer>& frame) override {
    last = frame;
    return ok;
  }
  std::shared_ptr<zok::ISampleContainer> GetDecodedFrames() override {
    if (!last) return nullptr;
    auto c = zok::CreateSampleContainer();
    // Only video samples are copied back, so audio and ancillary data do not appear in the echoed
    // output.
    for (const auto& s : last->GetVideoSampleList(nullptr, nullptr)) c->AddSample(s);
    return c;
  }
  std::shared_ptr<zok::ISampleContainer> FlushFrames() override { return nullptr; }
  std::shared_ptr<const zok::ISampleContainer> last;
  bool ok = true;
};

std::shared_ptr<const zok::ITrack> VideoTrack() {
  // The static makes every sample and description share one track object, which leaves the view as
  // the only difference between their channel infos.
  static auto t = zok::CreateTrack("", 0, zok::kContentVideo, 2, zok::CreateTrackCreatorIdentifier(""));
  return t;
}

// The start time serves as a label: a test recognises a sample by the value it passed as at.
std::shared_ptr<const zok::IVideoSample> Sample(int32_t view, int64_t at) {
  return zok::CreateVideoSample(std::make_shared<zok::VideoParameters>(), zok::CreateChannelInfo(VideoTrack(), {view}),
                                zok::CreateBuffer(), zok::TimeLimits(at, 1, 50, 1));
}

// Adds one video entry per view, so {0, 1} describes two streams, not one stream with two views.
std::shared_ptr<zok::IInfoContainer> Layout(std::vector<int32_t> views) {
  auto info = zok::CreateInfoContainer();
  for (int32_t v : views) {
    info->AddInfo(zok::CreateVideoInfo(std::make_shared<zok::VideoParameters>(),
                                       zok::CreateChannelInfo(VideoTrack(), {v})));
  }
  return info;
}

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(FrameDecoderStageTest, DescriptionsAndDecodersAreChecked) {
  EXPECT_EQ(ErrorOf([] { CFrameDecoderStage s(nullptr); }), "Invalid decoder");
  CFrameDecoderStage stage(std::make_shared<EchoDecoder>());
  EXPECT_EQ(ErrorOf([&] { stage.SetSourceInfo(nullptr); }), "Invalid config");
  EXPECT_EQ(ErrorOf([&] { stage.SetSourceInfo(Layout({})); }), "Invalid config");
  // Two streams are refused because the stage can follow only one.
  EXPECT_EQ(ErrorOf([&] { stage.SetSourceInfo(Layout({0, 1})); }), "Invalid config");
  EXPECT_EQ(ErrorOf([&] { stage.SetSourceInfo(Layout({0})); }), "");
}

TEST(FrameDecoderStageTest, FramesAreRestrictedToTheViewOnBothSides) {
  auto decoder = std::make_shared<EchoDecoder>();
  CFrameDecoderStage stage(decoder);
  stage.SetSourceInfo(Layout({1}));
  auto frame = zok::CreateSampleContainer();
  frame->AddSample(Sample(0, 10));
  frame->AddSample(Sample(1, 11));
  ASSERT_TRUE(stage.Decode(frame));
  const auto given = decoder->last->GetVideoSampleList(nullptr, nullptr);
  ASSERT_EQ(given.size(), 1u);
  // View 0 starts at 10 and view 1 at 11, so a start of 11 proves that the sample of the selected
  // view was the one kept.
  EXPECT_EQ(given[0]->GetTimeLimits().start, 11);
  const auto out = stage.GetDecodedFrame();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->GetVideoSampleList(nullptr, nullptr).size(), 1u);
  EXPECT_EQ(stage.Flush(), nullptr);
  decoder->ok = false;
  // The decoder's own result has to come back through the stage unchanged.
  EXPECT_FALSE(stage.Decode(frame));
}

}  // namespace
