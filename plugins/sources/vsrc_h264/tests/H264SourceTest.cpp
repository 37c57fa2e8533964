// The H.264 source over ffmpeg's Annex-B streams: the navigator's pictures in
// display order against ffmpeg's decode, forward, backward and by timecode,
// the end of the stream, and the buffered source on top of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "plugins/sources/vsrc_h264/H264BufferizedDecoder.h"
#include "plugins/sources/vsrc_h264/H264StreamIndex.h"
#include "plugins/sources/vsrc_h264/tests/h264_fixture.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/extractors/ByteSource.h"
#include "vrkdatareader/extractors/FileLoader.h"

namespace h264_source_test {
namespace {

using h264test::Psnr;
using qvn::testsupport::Ffmpeg;
using qvn::testsupport::TempDir;

constexpr int kW = 1280, kH = 720, kFrames = 40;

template <typename Source>
CVideoTarget* LockWhenBuffered(Source& s, const CTimeCode& want) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    const std::vector<CTimeCode> keys = s.BufferedTimeCodes();
    if (std::find(keys.begin(), keys.end(), want) != keys.end()) return s.LockVideoTarget(&want, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return nullptr;
}

class H264Source : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir("qvn-h264-");
    // IDR every 12 pictures, two B pictures between references, no delimiters.
    Ffmpeg("-f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v " + std::to_string(kFrames) +
           " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -bf 2 -x264-params keyint=12:min-keyint=12:scenecut=0:bframes=2"
           " -f h264 " + dir->FileString("clip.h264"));
    // ffmpeg's decode in display order, in 4:2:2 planes as the navigator's frame.
    Ffmpeg("-i " + dir->FileString("clip.h264") + " -f rawvideo -pix_fmt yuv422p " + dir->FileString("clip.yuv"));
    planes = new std::string(qvn::testsupport::ReadFile(dir->File("clip.yuv")));
  }
  static void TearDownTestSuite() {
    delete planes;
    delete dir;
    dir = nullptr;
  }
  static const uint8_t* Planes(int k) { return reinterpret_cast<const uint8_t*>(planes->data()) + size_t(k) * kW * kH * 2; }
  static const uint8_t* Luma(int k) { return Planes(k); }  // the luma plane comes first
  static CTimeCode Frame(int k) { return CTimeCode(2u * static_cast<uint32_t>(k), VrkTbx::VS_PAL); }

  // The navigator's frame against ffmpeg's picture K.
  static void ExpectPicture(CVideoH264Navigator& nav, int k) {
    const CYUVFrame* f = nav.m_frame.GetFrame();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->fourCC, fourcc::YYUV);
    ASSERT_EQ(f->TotalSize(), size_t(kW) * kH * 2);
    EXPECT_GE(Psnr(f->buffer, Planes(k), f->TotalSize()), 40.0) << "frame " << k;
  }

  static TempDir* dir;
  static std::string* planes;
};
TempDir* H264Source::dir = nullptr;
std::string* H264Source::planes = nullptr;

TEST_F(H264Source, IndexFindsEveryUnitAndItsIdrEntries) {
  CMpegFileLoader loader(OpenMpegByteSource(dir->FileString("clip.h264")));
  CH264StreamIndex index;
  ASSERT_TRUE(index.Build(loader));
  ASSERT_EQ(index.Count(), size_t(kFrames));
  EXPECT_EQ(index.SequenceParameterSet().at(0) & 0x1F, 7);
  for (size_t i = 0; i < index.Count(); ++i) EXPECT_EQ(index.Units()[i].idr, i % 12 == 0) << i;
  // Units tile the stream from its first start code to its end.
  EXPECT_EQ(index.Units()[0].offset, 0u);
  for (size_t i = 1; i < index.Count(); ++i)
    EXPECT_EQ(index.Units()[i].offset, index.Units()[i - 1].offset + index.Units()[i - 1].size);
  EXPECT_EQ(index.Units().back().offset + index.Units().back().size, uint64_t(loader.Size()));
  EXPECT_EQ(index.EntryBefore(0), 0u);
  EXPECT_EQ(index.EntryBefore(23), 12u);
  EXPECT_EQ(index.EntryBefore(24), 24u);
}

TEST_F(H264Source, NavigatorPlaysForwardInDisplayOrderThenStopsAtTheEnd) {
  CVideoH264Navigator nav("");
  ASSERT_EQ(nav.Open(dir->FileString("clip.h264").c_str(), 0), 1);
  EXPECT_EQ(nav.GetVideoSystem(), VrkTbx::VS_PAL);
  EXPECT_EQ(nav.HasTwoFields(), 0);
  uint32_t first = 0, end = 0;
  ASSERT_EQ(nav.GetRange(first, end), 0);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(end, 2u * kFrames);
  for (int k = 0; k < kFrames; ++k) {
    CTimeCode tc;
    int token = 0;
    ASSERT_EQ(nav.GetNextFrame(&tc, &token), 0) << k;
    EXPECT_EQ(tc, Frame(k));
    EXPECT_EQ(nav.m_frame.timeCode, Frame(k));
    ExpectPicture(nav, k);
  }
  EXPECT_EQ(nav.DecoderStarts(), 1);  // one decoder for the whole run
  // Past the end: 100, and the last picture keeps its timecode.
  CTimeCode tc;
  EXPECT_EQ(nav.GetNextFrame(&tc, nullptr), 100);
  EXPECT_EQ(nav.m_frame.timeCode, Frame(kFrames - 1));
  EXPECT_EQ(nav.GetFrameAt(CTimeCode(2u * kFrames + 10, VrkTbx::VS_PAL), nullptr), 100);
}

TEST_F(H264Source, NavigatorJumpsAndStepsBackwardFromTheIdrBefore) {
  CVideoH264Navigator nav("");
  ASSERT_EQ(nav.Open(dir->FileString("clip.h264").c_str(), 0), 1);
  // Goto lands on the IDR picture before the timecode asked for.
  for (const auto& [frame, entry] : std::vector<std::pair<int, int>>{{17, 12}, {5, 0}, {36, 36}, {35, 24}}) {
    CTimeCode reached;
    ASSERT_EQ(nav.Goto(Frame(frame), &reached), 0);
    EXPECT_EQ(reached, Frame(entry)) << frame;
    for (int k = entry; k <= frame; ++k) {
      CTimeCode tc;
      ASSERT_EQ(nav.GetNextFrame(&tc, nullptr), 0);
      ASSERT_EQ(tc, Frame(k));
    }
    ExpectPicture(nav, frame);
  }
  // Direct access, then backward one picture at a time across an IDR.
  ASSERT_EQ(nav.GetFrameAt(Frame(26), nullptr), 0);
  ExpectPicture(nav, 26);
  for (int k = 25; k >= 20; --k) {
    CTimeCode tc;
    ASSERT_EQ(nav.GetPrevFrame(&tc, nullptr), 0);
    EXPECT_EQ(tc, Frame(k));
    ExpectPicture(nav, k);
  }
  // From the last picture back to the first, then the start is reached.
  CTimeCode last;
  ASSERT_EQ(nav.GotoLastTc(&last), 0);
  EXPECT_EQ(last, Frame(kFrames - 1));
  ASSERT_EQ(nav.GetPrevFrame(nullptr, nullptr), 0);
  ExpectPicture(nav, kFrames - 1);
  ASSERT_EQ(nav.GotoFirstTc(nullptr), 0);
  EXPECT_EQ(nav.GetPrevFrame(nullptr, nullptr), 100);
  ASSERT_EQ(nav.GetNextFrame(nullptr, nullptr), 0);
  ASSERT_EQ(nav.GetNextFrame(nullptr, nullptr), 0);
  ASSERT_EQ(nav.GetPrevFrame(nullptr, nullptr), 0);
  ExpectPicture(nav, 0);
  CTimeCode tc;
  ASSERT_EQ(nav.GetNextFrame(&tc, nullptr), 0);
  EXPECT_EQ(tc, Frame(1));
}

TEST_F(H264Source, OtherMediaDoNotOpen) {
  const std::string m2v = dir->FileString("clip.m2v");
  Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 4 -c:v mpeg2video -f mpeg2video " + m2v);
  const std::string noise = dir->WriteFile("noise.h264", std::string(4096, '\x5a')).string();
  // Start codes but no picture: a stream of parameter sets alone.
  const std::string bare = dir->WriteFile("bare.h264", std::string("\0\0\0\1\x67\x42\0\x1e\0\0\1\x68\xce", 13)).string();
  for (const std::string& path : {m2v, noise, bare, dir->FileString("missing.h264")}) {
    CH264BufferizedDecoder source("");
    EXPECT_FALSE(source.Open(path.c_str(), "")) << path;
    EXPECT_FALSE(source.IsOpen());
    EXPECT_EQ(source.GetTcIn(nullptr, nullptr, nullptr), -1);
  }
}

TEST_F(H264Source, BufferedSourceGivesOneTargetPerProgressiveFrame) {
  CH264BufferizedDecoder source("");
  ASSERT_TRUE(source.Open(dir->FileString("clip.h264").c_str(), ""));
  CTimeCode in, out;
  ASSERT_EQ(source.GetTcIn(&in, &out, nullptr), 0);
  EXPECT_EQ(in, Frame(0));
  EXPECT_EQ(out, Frame(kFrames));
  EXPECT_EQ(source.GetFormatValue(), -1);
  EXPECT_EQ(source.GetFramesPerStep(), 1);
  // By timecode, on both sides of an IDR.
  for (int k : {20, 7, 33}) {
    SCOPED_TRACE(k);
    const CTimeCode want = Frame(k);
    CTimeCode reached;
    ASSERT_EQ(source.GotoTC(&want, &reached), 0);
    EXPECT_EQ(reached, want);
    CVideoTarget* t = source.LockVideoTarget(&want, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GetFrame()->width, kW);
    ASSERT_EQ(t->GetFrame()->height, kH);
    ASSERT_EQ(t->GetFrame()->fourCC, fourcc::YYUV);
    EXPECT_GE(Psnr(t->GetFrame()->buffer, Luma(k), size_t(kW) * kH), 40.0);
    source.UnlockVideoTarget();
  }
  // Forward play: every frame once, and never a second field.
  CTimeCode start;
  ASSERT_EQ(source.GotoStart(&start), 0);
  for (int k = 0; k < kFrames; ++k) {
    const CTimeCode want = Frame(k);
    CVideoTarget* t = LockWhenBuffered(source, want);
    ASSERT_NE(t, nullptr) << k;
    EXPECT_GE(Psnr(t->GetFrame()->buffer, Luma(k), size_t(kW) * kH), 40.0) << k;
    for (const CTimeCode& key : source.BufferedTimeCodes()) EXPECT_FALSE(key.IsSecondField()) << key.ToString();
    source.UnlockVideoTargetsBefore(&want);
  }
  // Backward from the end.
  const CTimeCode last = Frame(kFrames - 1);
  ASSERT_EQ(source.GotoTC(&last, nullptr), 0);
  source.SetDirection(AVSource::Backward);
  for (int k = kFrames - 1; k >= 0; --k) {
    const CTimeCode want = Frame(k);
    CVideoTarget* t = LockWhenBuffered(source, want);
    ASSERT_NE(t, nullptr) << k;
    EXPECT_GE(Psnr(t->GetFrame()->buffer, Luma(k), size_t(kW) * kH), 40.0) << k;
    source.UnlockVideoTargetsBefore(&want);
  }
}

}  // namespace

namespace {

// An interlaced stream gives a field pair per frame, each field the lines of
// ffmpeg's frame that belong to it.
TEST(H264InterlacedSource, FramesBecomeFieldPairs) {
  TempDir dir("qvn-h264i-");
  const std::string es = dir.FileString("i.h264");
  Ffmpeg("-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 12 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
         "-flags +ildct+ilme -x264-params interlaced=1:tff=1:keyint=6:min-keyint=6:scenecut=0 -f h264 " + es);
  Ffmpeg("-i " + es + " -f rawvideo -pix_fmt yuv422p " + dir.FileString("i.yuv"));
  const std::string yuv = qvn::testsupport::ReadFile(dir.File("i.yuv"));
  constexpr size_t w = 720, h = 576;
  ASSERT_EQ(yuv.size(), 12 * w * h * 2);
  CH264BufferizedDecoder source("");
  ASSERT_TRUE(source.Open(es.c_str(), ""));
  EXPECT_EQ(source.H264Navigator().HasTwoFields(), 1);
  const CTimeCode want(2u * 8, VrkTbx::VS_PAL);
  ASSERT_EQ(source.GotoTC(&want, nullptr), 0);
  for (int field = 0; field < 2; ++field) {
    SCOPED_TRACE(field);
    const CTimeCode key(2u * 8 + static_cast<uint32_t>(field), VrkTbx::VS_PAL);
    CVideoTarget* t = LockWhenBuffered(source, key);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GetFrame()->height, h / 2);
    ASSERT_EQ(t->GetFrame()->width, w);
    std::string lines;
    for (size_t y = static_cast<size_t>(field); y < h; y += 2) lines.append(yuv, 8 * w * h * 2 + y * w, w);
    EXPECT_GE(Psnr(t->GetFrame()->buffer, reinterpret_cast<const uint8_t*>(lines.data()), lines.size()), 40.0);
    source.UnlockVideoTarget();
  }
}

}  // namespace

namespace {

// The frame rate comes from the sequence parameter set when it fixes one
// (50 progressive frames count one per frame in their own video system);
// without a fixed rate the stream is read at 25 frames per second.
TEST(H264StreamRate, FixedRateOfTheParameterSetElse25) {
  struct Case {
    const char* x264;
    int system;
    uint32_t perFrame;
  };
  for (const Case& c : {Case{"force-cfr=1", 6, 1}, Case{"force-cfr=0", 3, 2}}) {
    SCOPED_TRACE(c.x264);
    TempDir dir("qvn-h264r-");
    const std::string es = dir.FileString("p50.h264");
    Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=50 -frames:v 10 -c:v libx264 -preset ultrafast -x264-params " +
           std::string(c.x264) + " -f h264 " + es);
    CVideoH264Navigator nav("");
    ASSERT_EQ(nav.Open(es.c_str(), 0), 1);
    EXPECT_EQ(nav.GetVideoSystem(), VrkTbx::VideoSystem(c.system));
    uint32_t first = 0, end = 0;
    ASSERT_EQ(nav.GetRange(first, end), 0);
    EXPECT_EQ(end - first, 10u * c.perFrame);
    for (uint32_t k = 0; k < 10; ++k) {
      CTimeCode tc;
      ASSERT_EQ(nav.GetNextFrame(&tc, nullptr), 0);
      EXPECT_EQ(tc, CTimeCode(k * c.perFrame, VrkTbx::VideoSystem(c.system)));
    }
  }
}

}  // namespace

}  // namespace h264_source_test
