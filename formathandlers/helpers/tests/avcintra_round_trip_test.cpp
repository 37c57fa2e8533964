/*
 * Checks AVC-Intra conversion by a full circle through the server layout. Each case encodes three
 * frames, cuts every frame down to its slices with CVrkAVCIntraHelper, and has the codec's format
 * helper build the full frame again from a variant 1 sample. The cutter and the format helper live
 * for all three frames of a case, so what they keep between frames is exercised too. The rebuilt
 * frames are joined in order and must decode to the same pictures as the source.
 */
#include "mediavocab/codec/AVCIntraHelper.h"
#include "mediavocab/codec/CodecHelpers.h"
#include "formathandlers/helpers/VrkFormatHelperEx.h"
#include "formathandlers/helpers/tests/ServerFrames.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace serverframes;

namespace {

// libx264 AVC-Intra and XAVC-Intra (its Sony flavour) frames cut to the
// servers' slices and rebuilt by the format helper decode to the source's
// pictures.
TEST(AvcIntraRoundTrip, ServerSlicesRebuiltDecodeToTheSource) {
  // The mode is the expected answer and the other columns are encoder settings that must lead to
  // it; a row whose class, size, rate or flavour does not belong to its mode fails at the size or
  // detection check.
  const struct {
    int mode, cls;
    const char* size;
    const char* pix;
    const char* rate;
    bool interlaced, sony;
  } cases[] = {{10, 100, "1920x1080", "yuv422p10le", "25", true, false},
               {2, 50, "1440x1080", "yuv420p10le", "25", true, false},
               {18, 100, "1920x1080", "yuv422p10le", "25", true, true},
               {21, 100, "1920x1080", "yuv422p10le", "60000/1001", false, true},
               {16, 50, "1440x1080", "yuv420p10le", "25", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    qvn::testsupport::TempDir dir;
    const auto source = dir.File("src.h264");
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  std::string("testsrc=size=") + c.size + ":rate=" + c.rate, "-frames:v", "3", "-pix_fmt", c.pix,
                                  "-c:v", "libx264", "-avcintra-class", std::to_string(c.cls)};
    if (c.interlaced) argv.insert(argv.end(), {"-flags", "+ildct+ilme", "-x264opts", "tff=1"});
    if (c.sony) argv.insert(argv.end(), {"-x264-params", "avcintra-flavor=sony"});
    argv.insert(argv.end(), {"-f", "h264", source.string()});
    const auto r = qvn::testsupport::RunCommand(argv);
    ASSERT_TRUE(r.Ok()) << r.err;
    const auto bytes = ReadBytes(source);
    const std::uint32_t total = GetAVCIntraFrameSize(c.mode);
    // This has to stop the case on a mismatch: the loop finds frame f at f * total, so frame 2
    // starts at 2 * total, which is right only when all three frames have exactly this size.
    ASSERT_EQ(bytes.size(), 3u * total);

    auto helper = CVrkFormatHelperEx::Create(GetAVCIntraFormatCode(c.mode));
    CVrkAVCIntraHelper cutter;
    std::string rebuilt;
    for (int f = 0; f < 3; ++f) {
      const std::uint8_t* frame = bytes.data() + f * total;
      EXPECT_EQ(DetectAVCIntraMode(frame, total), c.mode);
      const std::uint8_t* slices = nullptr;
      std::uint32_t slicesSize = 0;
      // The helper sets slices to bytes that the test neither allocates nor frees; it receives
      // just a pointer and a length.
      ASSERT_TRUE(cutter.ExtractSlices(frame, total, slices, slicesSize));
      auto sample = ServerSample(zok::VCodecFamily_H264, std::vector<std::uint8_t>(slices, slices + slicesSize));
      // The parameters are made from the mode, not by ServerSample, so they describe the case's
      // own format. The variant and structure are then set to mark a server-layout whole frame.
      auto params = MakeAVCIntraVideoParameters(c.mode);
      params->SetCodecVariant(static_cast<zok::CodecVariant>(1));
      params->SetPictureStructure(static_cast<zok::picture_structure>(3));
      auto server = zok::CreateVideoSample(params, zok::CreateChannelInfo(VideoTrack(), {0}),
                                           zok::CreateBuffer(slices, slicesSize), {2 * f, 1, 50, 2});
      // A new container for each frame keeps earlier results out, so exactly one standard sample
      // may be found after the conversion.
      auto container = zok::CreateSampleContainer();
      container->AddSample(server);
      ASSERT_EQ(helper->VrkToStandardFormat(container, 0), 0) << c.mode;
      const auto standard = OfVariant(*container, 2);
      ASSERT_EQ(standard.size(), 1u);
      const auto out = DataOf(standard[0]);
      ASSERT_EQ(out.size(), total);
      rebuilt.append(out.begin(), out.end());
    }
    qvn::testsupport::WriteFile(dir.File("rebuilt.h264"), rebuilt);
    // Decoded pictures are compared, not stream bytes, so the data around the slices may be
    // rebuilt differently as long as each picture decodes the same.
    EXPECT_EQ(FrameMd5s("h264", dir.File("rebuilt.h264")), FrameMd5s("h264", source)) << c.mode;
  }
}

}  // namespace
