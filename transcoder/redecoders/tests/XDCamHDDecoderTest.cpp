#include "transcoder/redecoders/XDCamHDVideoDecoderEx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transcoder/redecoders/VideoDecoderExFactory.h"
#include "transcoder/redecoders/tests/RedecoderTestSupport.h"

namespace {

using redectest::Params;

// Twelve frames of long-GOP 4:2:2 MPEG-2 at 1920x1080 with B pictures and
// open GOPs, in coded order, and ffmpeg's pictures in display order.
class XDCamHDDecoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qvn::testsupport::TempDir dir("qvn-xdhd-");
    const std::string es = dir.FileString("xd.m2v");
    qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 12 -c:v mpeg2video -pix_fmt "
                             "yuv422p -g 6 -bf 2 -b:v 50M -flags +ildct+ilme -f mpeg2video " + es);
    qvn::testsupport::Ffmpeg("-i " + es + " -fps_mode passthrough -f rawvideo -pix_fmt yuv422p " + dir.FileString("ref"));
    frames_ = new std::vector<std::string>(redectest::SplitMpegPictures(qvn::testsupport::ReadFile(es)));
    lumas_ = new std::vector<std::string>();
    const std::string ref = qvn::testsupport::ReadFile(dir.File("ref"));
    constexpr size_t kLuma = 1920 * 1080;
    for (size_t at = 0; at + 2 * kLuma <= ref.size(); at += 2 * kLuma) lumas_->push_back(ref.substr(at, kLuma));
  }
  static void TearDownTestSuite() {
    delete frames_;
    delete lumas_;
  }

  // Frame i of the stream at position 2 i with its PCM audio "a<i>", the
  // same in the servers' form ("o<i>", not passed on) and an ancillary packet.
  static std::shared_ptr<zok::ISampleContainer> Given(size_t i) {
    auto c = redectest::Container({{&frames_->at(i), int64_t(2 * i)}}, Params(VrkTbx::VS_PAL, zok::scan_mode_Interlaced));
    c->AddSample(redectest::Audio("a" + std::to_string(i)));
    c->AddSample(redectest::Audio("o" + std::to_string(i), zok::ACodecFamily_Ovx));
    c->AddSample(zok::CreateEmptyCC_708_334M());
    return c;
  }

  struct Out {
    std::string luma;
    int64_t start = -1;
    std::vector<std::string> audio;
    size_t ancillary = 0;
  };
  static Out Read(const std::shared_ptr<zok::ISampleContainer>& c) {
    Out o;
    const auto video = c->GetVideoSampleList(nullptr, nullptr);
    EXPECT_EQ(video.size(), 1u);
    if (video.empty()) return o;
    EXPECT_EQ(video.front()->GetParameters()->GetVideoCodecFamily(), zok::VCodecFamily_Raw);
    o.luma = redectest::Luma(*video.front());
    o.start = video.front()->GetTimeLimits().start;
    for (const auto& a : c->GetAllAudioSamples()) o.audio.push_back(redectest::Bytes(*a));
    o.ancillary = c->GetAncillarySampleList(nullptr, nullptr).size();
    return o;
  }

  qvn::testsupport::ScopedRoot root_;
  static inline std::vector<std::string>* frames_ = nullptr;
  static inline std::vector<std::string>* lumas_ = nullptr;
};

TEST_F(XDCamHDDecoderTest, PicturesLeaveInDisplayOrderWithTheirFramesTimeAndAudio) {
  ASSERT_EQ(frames_->size(), 12u);
  ASSERT_EQ(lumas_->size(), 12u);
  // Coded order differs from display order: the stream has B pictures.
  size_t bPictures = 0;
  for (const std::string& f : *frames_) {
    const size_t at = f.find(std::string("\x00\x00\x01\x00", 4));
    ASSERT_NE(at, std::string::npos);
    bPictures += ((static_cast<uint8_t>(f[at + 5]) >> 3) & 7) == 3 ? 1 : 0;
  }
  EXPECT_GE(bPictures, 4u);
  auto d = VideoDecoderExUtils::MakeVideoDecoderEx(qvn::media::OvxVideoCodec::kXdcamHd);
  ASSERT_NE(d, nullptr);
  std::vector<Out> out;
  for (size_t i = 0; i < frames_->size(); ++i) {
    ASSERT_TRUE(d->Decode(Given(i))) << i;
    const auto decoded = d->GetDecodedFrames();
    if (i == 0) {
      // The decoder holds the first picture back.
      EXPECT_EQ(decoded, nullptr);
      continue;
    }
    ASSERT_NE(decoded, nullptr) << i;
    out.push_back(Read(decoded));
  }
  const auto flushed = d->FlushFrames();
  ASSERT_NE(flushed, nullptr);
  out.push_back(Read(flushed));
  EXPECT_EQ(d->FlushFrames(), nullptr);  // given once only
  ASSERT_EQ(out.size(), 12u);
  for (size_t k = 0; k < out.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_GE(redectest::Psnr(out[k].luma, lumas_->at(k)), 40.0);
    EXPECT_EQ(out[k].start, int64_t(2 * k));
    EXPECT_EQ(out[k].audio, std::vector<std::string>{"a" + std::to_string(k)});
    EXPECT_EQ(out[k].ancillary, 1u);
  }
}

TEST_F(XDCamHDDecoderTest, RepeatsAndBadContainersLeaveTheStreamIntact) {
  auto d = VideoDecoderExUtils::MakeVideoDecoderEx(qvn::media::OvxVideoCodec::kXdcamHd);
  redectest::LogCapture log;
  ASSERT_TRUE(d->Decode(Given(0)));
  ASSERT_TRUE(d->Decode(Given(1)));
  const auto first = d->GetDecodedFrames();
  ASSERT_NE(first, nullptr);
  const Out before = Read(first);

  // The same frame again (a second frame encoder on this decoder).
  ASSERT_TRUE(d->Decode(Given(1)));
  EXPECT_EQ(d->GetDecodedFrames(), first);
  EXPECT_EQ(Read(first).luma, before.luma);

  // Two pictures in one container, none, undecodable bytes: refused.
  auto two = Given(2);
  two->AddSample(redectest::VideoSample(frames_->at(3), Params(VrkTbx::VS_PAL, zok::scan_mode_Interlaced), 4));
  EXPECT_FALSE(d->Decode(two));
  EXPECT_TRUE(log.Contains("More than one frame to decode")) << log.All();
  auto audioOnly = zok::CreateSampleContainer();
  audioOnly->AddSample(redectest::Audio("x"));
  EXPECT_FALSE(d->Decode(audioOnly));
  EXPECT_TRUE(log.Contains("No video frames to decode")) << log.All();
  EXPECT_FALSE(d->Decode(nullptr));

  // The stream goes on where it was.
  for (size_t i = 2; i < 6; ++i) {
    ASSERT_TRUE(d->Decode(Given(i))) << i;
    const Out o = Read(d->GetDecodedFrames());
    EXPECT_GE(redectest::Psnr(o.luma, lumas_->at(i - 1)), 40.0) << i;
    EXPECT_EQ(o.audio, std::vector<std::string>{"a" + std::to_string(i - 1)});
  }
}

// A read that starts at a later GOP (a seek): the B pictures before its
// anchor lack their reference and never come out. Each picture that does
// keeps its own frame's time and audio.
TEST_F(XDCamHDDecoderTest, EnteredAtALaterGopEachPictureKeepsItsOwnFrame) {
  size_t gop = 0;
  for (size_t i = 1; i < frames_->size() && gop == 0; ++i) {
    if (frames_->at(i).find(std::string("\x00\x00\x01\xB8", 4)) != std::string::npos) gop = i;
  }
  ASSERT_GT(gop, 0u);
  auto d = VideoDecoderExUtils::MakeVideoDecoderEx(qvn::media::OvxVideoCodec::kXdcamHd);
  std::vector<Out> out;
  for (size_t i = gop; i < frames_->size(); ++i) {
    ASSERT_TRUE(d->Decode(Given(i))) << i;
    if (const auto decoded = d->GetDecodedFrames()) out.push_back(Read(decoded));
  }
  if (const auto flushed = d->FlushFrames()) out.push_back(Read(flushed));
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out.back().start, int64_t(2 * (frames_->size() - 1)));
  for (size_t k = 0; k < out.size(); ++k) {
    SCOPED_TRACE(k);
    const int64_t frame = out[k].start / 2;
    ASSERT_GE(frame, int64_t(gop));
    ASSERT_LT(frame, int64_t(lumas_->size()));
    if (k > 0) {
      EXPECT_EQ(out[k].start, out[k - 1].start + 2);
    }
    EXPECT_GE(redectest::Psnr(out[k].luma, lumas_->at(size_t(frame))), 40.0);
    EXPECT_EQ(out[k].audio, std::vector<std::string>{"a" + std::to_string(frame)});
  }
}

}  // namespace
