/*
 * Encodes three real pictures with ffmpeg, puts filler of three lengths in front of each and sends
 * them through CorrectVrkFrame and then VrkToStandardFormat. One helper serves all nine frames, so
 * a result that depended on an earlier frame would show as well.
 */
#include "mediavocab/codec/CodecHelpers.h"
#include "formathandlers/helpers/VrkFormatHelperEx.h"
#include "formathandlers/helpers/tests/ServerFrames.h"

#include <gtest/gtest.h>

using namespace serverframes;

namespace {

// ffmpeg's IMX 50 frames behind the servers' 512 and 4608 filler bytes come
// out of the helper byte for byte.
TEST(ImxRoundTrip, FillerRemovedFramesAreByteIdentical) {
  qvn::testsupport::TempDir dir;
  const auto path = dir.File("imx.m2v");
  // Every picture is an intra picture (-g 1), and equal minimum and maximum rates hold the stream
  // at 50 Mbit/s. The buffer of 2000000 bits is one frame's share: 50000000 / 25.
  const auto r = qvn::testsupport::RunCommand(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x608:rate=25", "-frames:v", "3", "-c:v",
       "mpeg2video", "-threads", qvn::testsupport::kMpeg2CbrThreads,
       "-g", "1", "-pix_fmt", "yuv422p", "-b:v", "50M", "-minrate", "50M", "-maxrate", "50M", "-bufsize",
       "2000000", "-flags", "+ildct+ilme", "-f", "mpeg2video", path.string()});
  ASSERT_TRUE(r.Ok()) << r.err;
  const auto pictures = SplitPictures(ReadBytes(path));
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_EQ(GetImxCodecFromSequenceHeader(zok::CreateBuffer(pictures[0].data(), static_cast<std::uint32_t>(pictures[0].size()))), 5);
  auto helper = CVrkFormatHelperEx::Create(qvn::media::OvxVideoCodec::kImx);
  // Length 0 covers a frame that needs no repair and must pass unchanged.
  for (std::size_t filler : {std::size_t{0}, std::size_t{512}, std::size_t{4608}}) {
    for (const auto& picture : pictures) {
      std::vector<std::uint8_t> server(filler, 0x5A);
      server.insert(server.end(), picture.begin(), picture.end());
      auto frame = zok::CreateSampleContainer();
      frame->AddSample(ServerSample(zok::VCodecFamily_Mpeg2, server));
      ASSERT_EQ(helper->CorrectVrkFrame(frame), 0) << filler;
      ASSERT_EQ(helper->VrkToStandardFormat(frame, 0), 0);
      const auto standard = OfVariant(*frame, 2);
      ASSERT_EQ(standard.size(), 1u);
      EXPECT_TRUE(DataOf(standard[0]) == picture) << filler;
    }
  }
}

}  // namespace
