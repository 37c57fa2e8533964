// After the first frames, the re-decoders make no heap allocation per frame:
// their lists, pictures and output container are reused from call to call.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/AllocationCount.h"
#include "transcoder/redecoders/VideoDecoderExFactory.h"
#include "transcoder/redecoders/tests/RedecoderTestSupport.h"

namespace {

using qvn::testsupport::Ffmpeg;
using qvn::testsupport::ReadFile;

struct Case {
  const char* name;
  int32_t type;
  std::string args;  // ffmpeg input and coding
  bool mpeg2;
  size_t frameSize;  // of each frame, when not MPEG-2 pictures
  bool oneFilePerFrame = false;  // each frame coded alone (a hue apart)
};

TEST(ReDecoderAllocationTest, NoAllocationPerFrameAfterWarmUp) {
  qvn::testsupport::ScopedRoot root;  // the frame decoders read the registry
  qvn::testsupport::TempDir dir("qvn-redecalloc-");
  const std::string src = "-f lavfi -i testsrc2=size=";
  const std::vector<Case> cases = {
      {"dvcpro_hd", 8, src + "1440x1080:rate=25 -frames:v 2 -c:v dvvideo -pix_fmt yuv422p -f dv", false, 576000},
      {"avc_intra_100", 11,
       src + "1920x1080:rate=25 -frames:v 1 -flags +ildct -c:v libx264 -avcintra-class 100 -pix_fmt yuv422p10le -f h264",
       false, 0, true},
      {"imx", 4,
       src + "720x608:rate=25 -frames:v 2 -c:v mpeg2video -pix_fmt yuv422p -g 1 -flags +ildct+ilme -top 1 -b:v 50M "
             "-intra_vlc 1 -dc 10 -f mpeg2video",
       true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.FileString(c.name);
    std::vector<std::string> frames;
    if (c.oneFilePerFrame) {
      for (int i = 0; i < 2; ++i) {
        Ffmpeg(c.args + " -vf hue=h=" + std::to_string(90 * i) + " " + file + std::to_string(i));
        frames.push_back(ReadFile(file + std::to_string(i)));
      }
    } else {
      Ffmpeg(c.args + " " + file);
      frames = c.mpeg2 ? redectest::SplitMpegPictures(ReadFile(file)) : redectest::SplitFixed(ReadFile(file), c.frameSize);
    }
    ASSERT_EQ(frames.size(), 2u);

    auto params = redectest::Params(VrkTbx::VS_PAL, zok::scan_mode_Interlaced, 1, 2,
                                    c.mpeg2 ? zok::VCodecFamily_Mpeg2 : zok::VCodecFamily_Undefined);
    if (c.mpeg2)
      std::static_pointer_cast<zok::Mpeg2VideoParameters>(params)->SetMpeg2Codec(
          static_cast<zok::Mpeg2VideoParameters::Mpeg2Codec>(3));
    // Containers as the reader hands them over, with their PCM audio, made
    // before counting; positions step so that none is taken for a repeat.
    std::vector<std::shared_ptr<zok::ISampleContainer>> given;
    for (int64_t k = 0; k < 12; ++k) {
      given.push_back(redectest::Container({{&frames[size_t(k % 2)], 2 * k}}, params));
      given.back()->AddSample(redectest::Audio("pcm"));
    }
    auto decoder = VideoDecoderExUtils::MakeVideoDecoderEx(qvn::media::OvxVideoCodecOf(c.type));
    ASSERT_NE(decoder, nullptr);
    for (size_t k = 0; k < 2; ++k) ASSERT_TRUE(decoder->Decode(given[k]));

    const uint64_t before = qvn::testsupport::AllocationCount();
    bool allDecoded = true;
    for (size_t k = 2; k < given.size(); ++k) allDecoded = decoder->Decode(given[k]) && allDecoded;
    const uint64_t made = qvn::testsupport::AllocationCount() - before;

    EXPECT_TRUE(allDecoded);
    EXPECT_EQ(made, 0u) << "over " << given.size() - 2 << " frames";
    // The output is the last frame's: its picture and its audio.
    const auto out = decoder->GetDecodedFrames();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetVideoSampleList(nullptr, nullptr).size(), 1u);
    const auto audio = out->GetAudioSampleList(nullptr, nullptr);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio.front(), given.back()->GetAudioSampleList(nullptr, nullptr).front());
  }
}

}  // namespace
