// H.264 in QuickTime and MP4 files: the framework navigator against ffmpeg's
// decode, forward, backward and by timecode, and the source falling back to
// it when the elementary-stream navigator refuses the file.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "imaging/frame/FourCC.h"
#include "plugins/sources/vsrc_h264/H264BufferizedDecoder.h"
#include "plugins/sources/vsrc_h264/tests/h264_fixture.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace h264_container_test {
namespace {

using h264test::Psnr;
using qvn::testsupport::Ffmpeg;
using qvn::testsupport::TempDir;

constexpr int kW = 352, kH = 288, kFrames = 30;
// Packed 4:2:2 takes two bytes a pixel, so one picture is 352 * 288 * 2 = 202752 bytes.
constexpr size_t kPicture = size_t(kW) * kH * 2;

// The parameter is the file extension, so each TEST_P runs once on the MP4 and once on the
// QuickTime clip. Both clips are encoded from the same source with the same settings, which lets
// one reference decode serve both.
class H264Container : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir("qvn-h264c-");
    // IDR every 12 pictures, two B pictures between references.
    for (const char* ext : {"mp4", "mov"})
      Ffmpeg("-f lavfi -i testsrc2=size=352x288:rate=25 -frames:v " + std::to_string(kFrames) +
             " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -bf 2"
             " -x264-params keyint=12:min-keyint=12:scenecut=0:bframes=2 " + dir->FileString(std::string("clip.") + ext));
    // ffmpeg's decode in display order, packed 4:2:2 as the video input gives it.
    Ffmpeg("-i " + dir->FileString("clip.mp4") + " -f rawvideo -pix_fmt yuyv422 " + dir->FileString("clip.yuv"));
    // Holds the whole reference clip in memory, kFrames pictures back to back with no headers
    // between them.
    pictures = new std::string(qvn::testsupport::ReadFile(dir->File("clip.yuv")));
  }
  static void TearDownTestSuite() {
    delete pictures;
    delete dir;
    dir = nullptr;
  }
  static std::string Path() { return dir->FileString(std::string("clip.") + GetParam()); }
  // K must lie in 0..kFrames - 1, as nothing here checks it. Picture 2 starts at byte 405504.
  static const uint8_t* Picture(int k) { return reinterpret_cast<const uint8_t*>(pictures->data()) + size_t(k) * kPicture; }
  // Timecodes count fields, two to a frame: picture 17 is field 34.
  static CTimeCode Frame(int k) { return CTimeCode(2u * static_cast<uint32_t>(k), VrkTbx::VS_PAL); }

  // A failed ASSERT leaves only this helper, and the calling test goes on with its next picture.
  // The size check comes before Psnr because the comparison reads kPicture bytes from the frame's
  // buffer. The 40 dB floor allows small rounding differences between the two decodes.
  static void ExpectPicture(CVideoH264NavigatorZOK& nav, int k) {
    const CYUVFrame* f = nav.m_frame.GetFrame();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->width, kW);
    ASSERT_EQ(f->height, kH);
    ASSERT_EQ(f->TotalSize(), kPicture);
    EXPECT_GE(Psnr(f->buffer, Picture(k), kPicture), 40.0) << "frame " << k;
  }

  static TempDir* dir;
  static std::string* pictures;
};
TempDir* H264Container::dir = nullptr;
std::string* H264Container::pictures = nullptr;

TEST_P(H264Container, NavigatorReadsForwardThenStopsAtTheEnd) {
  // Proves that ffmpeg wrote every picture, so Picture(k) stays inside the string for the whole
  // loop below.
  ASSERT_EQ(pictures->size(), kFrames * kPicture);
  CVideoH264NavigatorZOK nav("");
  ASSERT_EQ(nav.Open(Path().c_str(), 0), 1);
  EXPECT_EQ(nav.IsOpen(), 1);
  EXPECT_EQ(nav.GetVideoSystem(), VrkTbx::VS_PAL);
  uint32_t first = 0, end = 0;
  ASSERT_EQ(nav.GetRange(first, end), 0);
  EXPECT_EQ(first, 0u);
  // The end is exclusive: 30 pictures give 60, while the last picture sits at field 58.
  EXPECT_EQ(end, 2u * kFrames);
  for (int k = 0; k < kFrames; ++k) {
    CTimeCode tc;
    int token = 0;
    ASSERT_EQ(nav.GetNextFrame(&tc, &token), 0) << k;
    EXPECT_EQ(tc, Frame(k));
    EXPECT_EQ(token, 1);
    EXPECT_EQ(nav.m_frame.timeCode, Frame(k));
    ExpectPicture(nav, k);
  }
  // Past the end: 100, the last timecode kept.
  CTimeCode tc;
  EXPECT_EQ(nav.GetNextFrame(&tc, nullptr), 100);
  EXPECT_EQ(nav.CurrentTimeCode(), Frame(kFrames - 1));
  EXPECT_EQ(nav.m_frame.timeCode, Frame(kFrames - 1));
  // The end position, not the last picture.
  CTimeCode last;
  ASSERT_EQ(nav.GotoLastTc(&last), 0);
  EXPECT_EQ(last, Frame(kFrames));
  CTimeCode start;
  ASSERT_EQ(nav.GotoFirstTc(&start), 0);
  EXPECT_EQ(start, Frame(0));
  // Having run past the end must not stick: after the rewind the first picture is read and decoded
  // again.
  ASSERT_EQ(nav.GetNextFrame(&tc, nullptr), 0);
  EXPECT_EQ(tc, Frame(0));
  ExpectPicture(nav, 0);
}

TEST_P(H264Container, NavigatorReachesPicturesByTimecodeAndStepsBack) {
  CVideoH264NavigatorZOK nav("");
  ASSERT_EQ(nav.Open(Path().c_str(), 0), 1);
  // Either side of an IDR, B pictures included.
  for (int k : {17, 5, 24, 23, 29}) {
    int token = 0;
    // With an IDR at 0, 12 and 24, the list jumps into the middle of a group (17), back to an
    // earlier one (5), onto an IDR (24), to the picture just before it (23) and to the last one
    // (29).
    ASSERT_EQ(nav.GetFrameAt(Frame(k), &token), 0) << k;
    EXPECT_EQ(nav.CurrentTimeCode().GetFieldCount(), 2u * k);
    ExpectPicture(nav, k);
  }
  // Stands on 14 so that the first step back must give 13. The loop then crosses the IDR at 12 and
  // ends at 9, whose group starts at 0.
  ASSERT_EQ(nav.GetFrameAt(Frame(14), nullptr), 0);
  for (int k = 13; k >= 9; --k) {
    CTimeCode tc;
    ASSERT_EQ(nav.GetPrevFrame(&tc, nullptr), 0) << k;
    EXPECT_EQ(tc.GetFieldCount(), 2u * k);
    ExpectPicture(nav, k);
  }
  // Picture 33 lies beyond the 30 in the clip, and a direct request answers with the same 100 as
  // reading off the end.
  EXPECT_EQ(nav.GetFrameAt(Frame(kFrames + 3), nullptr), 100);
}

TEST_P(H264Container, SourceFallsBackToTheFrameworkNavigator) {
  CH264BufferizedDecoder source("");
  ASSERT_TRUE(source.Open(Path().c_str(), ""));
  EXPECT_TRUE(source.UsesFrameworkNavigator());
  CTimeCode in, out;
  ASSERT_EQ(source.GetTcIn(&in, &out, nullptr), 0);
  EXPECT_EQ(in, Frame(0));
  EXPECT_EQ(out, Frame(kFrames));
  for (int k : {19, 6}) {
    SCOPED_TRACE(k);
    const CTimeCode want = Frame(k);
    ASSERT_EQ(source.GotoTC(&want, nullptr), 0);
    CVideoTarget* t = source.LockVideoTarget(&want, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GetFrame()->width, kW);
    ASSERT_EQ(t->GetFrame()->height, kH);
    // The first plane of the target is luma; compare it with ffmpeg's.
    std::string luma(size_t(kW) * kH, '\0');
    // Packed YUYV stores Y, U, Y, V, so the luma of pixel i is at byte 2 * i: pixel 3 is at byte
    // 6.
    for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<char>(Picture(k)[2 * i]);
    // A packed target is compared whole, chroma included. With another layout only its first 352 *
    // 288 bytes are compared.
    if (t->GetFrame()->fourCC == fourcc::YUY2)
      EXPECT_GE(Psnr(t->GetFrame()->buffer, Picture(k), kPicture), 40.0);
    else
      EXPECT_GE(Psnr(t->GetFrame()->buffer, reinterpret_cast<const uint8_t*>(luma.data()), luma.size()), 40.0);
    source.UnlockVideoTarget();
  }
}

// The parameter becomes the test name's suffix, where gtest takes only letters, digits and
// underscores, hence extensions without the dot.
INSTANTIATE_TEST_SUITE_P(Files, H264Container, ::testing::Values("mp4", "mov"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Files with other video, or none, open with neither navigator.
TEST(H264ContainerRefused, OtherVideoFails) {
  TempDir dir("qvn-h264x-");
  const std::string mpeg2 = dir.FileString("m2.mov");
  // A well-formed movie with the wrong codec, unlike the noise file, which has no movie structure
  // at all.
  Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 4 -c:v mpeg2video " + mpeg2);
  const std::string noise = dir.WriteFile("noise.mp4", std::string(4096, '\x5a')).string();
  for (const std::string& path : {mpeg2, noise, dir.FileString("missing.mp4")}) {
    CVideoH264NavigatorZOK nav("");
    EXPECT_EQ(nav.Open(path.c_str(), 0), 0) << path;
    EXPECT_EQ(nav.IsOpen(), 0);
    // Reading without an open file gives -1, distinct from the 100 that marks the end of a clip.
    EXPECT_EQ(nav.GetNextFrame(nullptr, nullptr), -1);
    CH264BufferizedDecoder source("");
    EXPECT_FALSE(source.Open(path.c_str(), "")) << path;
  }
}

}  // namespace

}  // namespace h264_container_test
