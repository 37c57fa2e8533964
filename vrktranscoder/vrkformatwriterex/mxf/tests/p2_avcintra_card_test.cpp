// A P2 card with AVC-Intra essence as the card writers make it (the video
// file's first edit unit in its longer P2 form) read back by the P2 handler:
// the servers' frame is the slice data of the written picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "formathandlers/handlers/FormatHandlerFactory.h"
#include "formathandlers/handlers/avi_p2/FormatP2Handler.h"
#include "formathandlers/handlers/tests/HandlerFixtures.h"
#include "toolbox/timecode/TimeCode.h"
#include "vrktranscoder/vrkformatwriterex/mxf/P2WriterTrimlock.h"

namespace {

namespace ts = qvn::testsupport;

// Writes six encoded pictures to a card, opens the clip XML through the handler factory, and
// checks that each frame the handler returns is a piece of the picture written at that place.
TEST(P2AvcIntraCard, WrittenCardReadsBackFrameByFrame) {
  ts::TempDir dir;
  const int count = 6;
  const std::string es = dir.FileString("src.h264");
  ts::Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -c:v libx264 -avcintra-class 100 -pix_fmt yuv422p10le "
             "-flags +ildct+ilme -frames:v " + std::to_string(count) + " -f h264 '" + es + "'");
  const std::vector<uint8_t> bytes = handlertest::Bytes(ts::ReadFile(es));
  // Access units start at their delimiter (00 00 00 01 09).
  std::vector<size_t> starts;
  // The mask leaves the NAL unit type, 9 for a delimiter, whatever the reference bits are.
  for (size_t i = 0; i + 5 <= bytes.size(); ++i)
    if (!bytes[i] && !bytes[i + 1] && !bytes[i + 2] && bytes[i + 3] == 1 && (bytes[i + 4] & 0x1F) == 9) starts.push_back(i);
  ASSERT_EQ(starts.size(), static_cast<size_t>(count));
  std::vector<std::vector<uint8_t>> frames;
  for (size_t k = 0; k < starts.size(); ++k)
    frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                        k + 1 < starts.size() ? bytes.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]) : bytes.end());

  const auto card = dir.Path() / "card";
  CP2AVCIWriterTrimlock writer(true);
  ASSERT_EQ(writer.Open((card / "CONTENTS" / "CLIP" / "0001AB.MXF").string()), 0);
  WriterInit init;
  init.videoSystem = 3;
  init.bitRate = 100000000;
  init.audioChannels = 2;
  init.startTimecode = CTimeCode(10, 0, 0, 0, false, static_cast<VrkTbx::VideoSystem>(3));
  ASSERT_EQ(writer.Initialize(init), 0);
  for (int i = 0; i < count; ++i) {
    // At 25 frames per second each frame takes 48000 / 25 = 1920 samples. The levels are constant
    // because this test does not look at the audio again.
    std::vector<float> a(1920, 0.25f), b(1920, -0.5f);
    float* ptrs[2] = {a.data(), b.data()};
    const auto& f = frames[static_cast<size_t>(i)];
    ASSERT_EQ(writer.WriteVideoFrame(f.data(), static_cast<uint32_t>(f.size()), ptrs, 1920, 2), 0) << i;
  }
  writer.CloseWriter();

  const std::string video = (card / "CONTENTS" / "VIDEO" / "0001AB.MXF").string();
  ASSERT_TRUE(std::filesystem::exists(video));
  const std::string xml = (card / "CONTENTS" / "CLIP" / "0001AB.XML").string();
  // base owns the handler; the P2 pointer taken from it below is only a view and must not be
  // deleted.
  std::unique_ptr<CFormatHandler> base(CreateFormatHandler(xml.c_str(), 3));
  ASSERT_NE(base, nullptr) << "the media identifier did not take the clip XML for P2";
  auto* handler = dynamic_cast<CFormatP2Handler*>(base.get());
  // typeid on this plain reference names the real class of the object, so a failed cast tells
  // which handler was chosen instead.
  const CFormatHandler& opened = *base;
  ASSERT_NE(handler, nullptr) << typeid(opened).name() << " type " << base->GetFileType();
  VrkMXFInfoEx info;
  int fields = 0;
  ASSERT_EQ(handler->InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
  EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), 11);
  EXPECT_EQ(info.m_nVideoStandard, 4);
  EXPECT_EQ(fields, 2);
  // In and out points count fields, so six frames span 12.
  EXPECT_EQ(info.m_nOut - info.m_nIn, 2 * count);

  size_t frame = 0;
  int r = 0;
  while (true) {
    int n = 0;
    BlockVideoInfo* vi = nullptr;
    uint8_t* d = nullptr;
    // The loop ends at the first non-zero result, be it the end or an error. The count after the
    // loop tells the two apart, and prints the result if frames are short.
    r = handler->GetNextVideoData(&n, &vi, &d, nullptr, true);
    if (r != 0) break;
    // Must come before the access to frames, so that a handler which never ends fails here instead
    // of reading past the vector.
    ASSERT_LT(frame, frames.size());
    const auto& f = frames[frame];
    const uint32_t size = static_cast<uint32_t>(vi->nSize);
    // An empty block would be found in any frame by the search below, so a minimum size is
    // required first.
    ASSERT_GT(size, 1000u);
    // The data must appear unbroken within the written picture. Equality would be too strict, as
    // the picture also carries its delimiter in front of the slices.
    EXPECT_NE(std::search(f.begin(), f.end(), d, d + size), f.end()) << "frame " << frame;
    // A zero at the end would mean that padding was returned as part of the slice data.
    EXPECT_NE(d[size - 1], 0);
    ++frame;
  }
  EXPECT_EQ(frame, frames.size()) << "ended with " << r;
}

}  // namespace
