// Field-coded H.264: each frame sent as two field pictures (top field, then
// bottom). No encoder on the platform writes such streams, so the fixture
// writes one itself from ffmpeg's frames: Main profile, field pictures of
// I_PCM macroblocks (lossless), an IDR top field every kGop frames. ffmpeg
// decodes it back to the very frames it was made of; the navigator must give
// one frame per field pair, in order, from the IDR before the frame asked.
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
#include "plugins/sources/vsrc_h264/tests/h264_field_stream.h"
#include "vrkdatareader/Vrk_QuickTime/QTH264DataReader.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/extractors/ByteSource.h"
#include "vrkdatareader/extractors/FileLoader.h"

namespace h264_field_coded_test {
namespace {

using h264test::Psnr;
using qvn::testsupport::Ffmpeg;
using qvn::testsupport::TempDir;

constexpr int kW = 352, kH = 288, kFrames = 14, kGop = 6;
constexpr size_t kFrameSize = size_t(kW) * kH * 3 / 2;  // 4:2:0

class H264FieldCoded : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir("qvn-h264paff-");
    Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" + std::to_string(kH) + ":rate=25 -frames:v " +
           std::to_string(kFrames) + " -f rawvideo -pix_fmt yuv420p " + dir->FileString("src.yuv"));
    std::string src = qvn::testsupport::ReadFile(dir->File("src.yuv"));
    ASSERT_EQ(src.size(), kFrameSize * kFrames);
    // PCM samples are at least 1: the source is clamped the same way.
    for (char& c : src) c = static_cast<char>(std::max<uint8_t>(static_cast<uint8_t>(c), 1));
    frames = new std::string(src);
    const std::vector<uint8_t> stream =
        h264test::FieldCodedStream(reinterpret_cast<const uint8_t*>(frames->data()), kW, kH, kFrames, kGop);
    dir->WriteFile("paff.h264", std::string(stream.begin(), stream.end()));
    Ffmpeg("-i " + dir->FileString("paff.h264") + " -f rawvideo -pix_fmt yuv420p " + dir->FileString("ff420.yuv"));
    Ffmpeg("-i " + dir->FileString("paff.h264") + " -f rawvideo -pix_fmt yuv422p " + dir->FileString("ff422.yuv"));
    decoded = new std::string(qvn::testsupport::ReadFile(dir->File("ff422.yuv")));
    // The same field pictures in MP4 and QuickTime movies as ffmpeg remuxes
    // them: one sample per field, 50 samples a second.
    for (const char* ext : {"mp4", "mov"})
      Ffmpeg("-r 50 -i " + dir->FileString("paff.h264") + " -c copy " + dir->FileString(std::string("paff.") + ext));
    // ffmpeg's decode of the movie, picture for picture, as the video input
    // gives it (packed 4:2:2).
    Ffmpeg("-i " + dir->FileString("paff.mp4") + " -fps_mode passthrough -f rawvideo -pix_fmt yuyv422 " +
           dir->FileString("ffyuyv.yuv"));
    packed = new std::string(qvn::testsupport::ReadFile(dir->File("ffyuyv.yuv")));
  }
  static void TearDownTestSuite() {
    delete packed;
    delete decoded;
    delete frames;
    delete dir;
    dir = nullptr;
  }
  static std::string Path() { return dir->FileString("paff.h264"); }
  static const uint8_t* Planes(int k) { return reinterpret_cast<const uint8_t*>(decoded->data()) + size_t(k) * kW * kH * 2; }
  static CTimeCode Frame(int k) { return CTimeCode(2u * static_cast<uint32_t>(k), VrkTbx::VS_PAL); }
  static void ExpectPicture(CVideoH264Navigator& nav, int k) {
    const CYUVFrame* f = nav.m_frame.GetFrame();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->fourCC, fourcc::YYUV);
    ASSERT_EQ(f->width, size_t(kW));
    ASSERT_EQ(f->height, size_t(kH));
    EXPECT_GE(Psnr(f->buffer, Planes(k), f->TotalSize()), 40.0) << "frame " << k;
  }

  static TempDir* dir;
  static std::string* frames;
  static std::string* decoded;
  static std::string* packed;
};
TempDir* H264FieldCoded::dir = nullptr;
std::string* H264FieldCoded::frames = nullptr;
std::string* H264FieldCoded::decoded = nullptr;
std::string* H264FieldCoded::packed = nullptr;

// The fixture is what it claims: field pictures that ffmpeg decodes back to
// the source frames bit for bit.
TEST_F(H264FieldCoded, FixtureIsFieldCodedAndLossless) {
  EXPECT_EQ(qvn::testsupport::ReadFile(dir->File("ff420.yuv")), *frames);
  // ffmpeg's trace of the slice headers: every picture a field, top first.
  const qvn::testsupport::CommandResult trace = qvn::testsupport::RunShell(
      "ffmpeg -nostdin -v trace -i " + Path() + " -c copy -bsf:v trace_headers -f null - 2>&1 | "
      "grep -oE '(field_pic_flag|bottom_field_flag) +[01] = [01]' | tr -s ' '");
  ASSERT_TRUE(trace.Ok()) << trace.err;
  std::string expected;
  for (int k = 0; k < 2 * kFrames; ++k)
    expected += "field_pic_flag 1 = 1\nbottom_field_flag " + std::to_string(k % 2) + " = " + std::to_string(k % 2) + "\n";
  EXPECT_EQ(trace.out, expected);
}

TEST_F(H264FieldCoded, IndexHoldsOneUnitPerFieldPair) {
  CMpegFileLoader loader(OpenMpegByteSource(Path()));
  CH264StreamIndex index;
  ASSERT_TRUE(index.Build(loader));
  ASSERT_EQ(index.Count(), size_t(kFrames));
  for (size_t i = 0; i < index.Count(); ++i) {
    const CH264StreamIndex::Unit& u = index.Units()[i];
    EXPECT_EQ(u.idr, i % kGop == 0) << i;
    EXPECT_EQ(u.fields, 2) << i;
    EXPECT_EQ(u.picture.structure, 1) << i;
    if (i > 0) {
      EXPECT_EQ(u.offset, index.Units()[i - 1].offset + index.Units()[i - 1].size);
    }
  }
  EXPECT_EQ(index.Units().back().offset + index.Units().back().size, uint64_t(loader.Size()));
  EXPECT_EQ(index.EntryBefore(11), size_t(kGop));
}

TEST_F(H264FieldCoded, NavigatorGivesFramesForwardBackwardAndByTimecode) {
  CVideoH264Navigator nav("");
  ASSERT_EQ(nav.Open(Path().c_str(), 0), 1);
  EXPECT_EQ(nav.GetVideoSystem(), VrkTbx::VS_PAL);
  EXPECT_EQ(nav.HasTwoFields(), 1);
  uint32_t first = 0, end = 0;
  ASSERT_EQ(nav.GetRange(first, end), 0);
  EXPECT_EQ(end - first, 2u * kFrames);
  for (int k = 0; k < kFrames; ++k) {
    CTimeCode tc;
    ASSERT_EQ(nav.GetNextFrame(&tc, nullptr), 0) << k;
    EXPECT_EQ(tc, Frame(k));
    ExpectPicture(nav, k);
  }
  EXPECT_EQ(nav.GetNextFrame(nullptr, nullptr), 100);
  // By timecode inside the second group, then backward across its IDR.
  ASSERT_EQ(nav.GetFrameAt(Frame(9), nullptr), 0);
  ExpectPicture(nav, 9);
  for (int k = 8; k >= 4; --k) {
    CTimeCode tc;
    ASSERT_EQ(nav.GetPrevFrame(&tc, nullptr), 0);
    EXPECT_EQ(tc, Frame(k));
    ExpectPicture(nav, k);
  }
}

// Through the buffered source: the two fields of a frame come out as the
// two field targets of that frame.
TEST_F(H264FieldCoded, BufferedSourceSplitsEachFrameIntoItsFields) {
  CH264BufferizedDecoder source("");
  ASSERT_TRUE(source.Open(Path().c_str(), ""));
  CTimeCode in, out;
  ASSERT_EQ(source.GetTcIn(&in, &out, nullptr), 0);
  EXPECT_EQ(out.GetFieldCount() - in.GetFieldCount(), 2u * kFrames);
  const int k = 10;
  const CTimeCode want = Frame(k);
  ASSERT_EQ(source.GotoTC(&want, nullptr), 0);
  for (int field = 0; field < 2; ++field) {
    SCOPED_TRACE(field);
    const CTimeCode key(2u * k + static_cast<uint32_t>(field), VrkTbx::VS_PAL);
    CVideoTarget* t = nullptr;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (t == nullptr && std::chrono::steady_clock::now() < until) {
      const std::vector<CTimeCode> keys = source.BufferedTimeCodes();
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) t = source.LockVideoTarget(&key, 0);
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GetFrame()->height, size_t(kH / 2));
    std::string lines;
    const std::string& src = *frames;
    for (size_t y = static_cast<size_t>(field); y < size_t(kH); y += 2)
      lines.append(src, size_t(k) * kFrameSize + y * kW, kW);
    EXPECT_GE(Psnr(t->GetFrame()->buffer, reinterpret_cast<const uint8_t*>(lines.data()), lines.size()), 40.0);
    source.UnlockVideoTarget();
  }
}

// The field pairs in MP4 and QuickTime movies, through the framework
// navigator: one picture per frame (not per field), each the frame written,
// forward, by timecode and backward.
TEST_F(H264FieldCoded, MoviesGiveOneFramePerFieldPair) {
  constexpr size_t kPacked = size_t(kW) * kH * 2;
  ASSERT_EQ(packed->size(), kPacked * kFrames);
  for (const char* ext : {"mp4", "mov"}) {
    SCOPED_TRACE(ext);
    const std::string path = dir->FileString(std::string("paff.") + ext);
    CVideoH264NavigatorZOK nav("");
    ASSERT_EQ(nav.Open(path.c_str(), 0), 1);
    EXPECT_EQ(nav.GetVideoSystem(), VrkTbx::VS_PAL);
    EXPECT_EQ(nav.HasTwoFields(), 1);
    uint32_t first = 0, end = 0;
    ASSERT_EQ(nav.GetRange(first, end), 0);
    EXPECT_EQ(end - first, 2u * kFrames);
    auto expectPicture = [&](int k) {
      const CYUVFrame* f = nav.m_frame.GetFrame();
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(f->width, size_t(kW));
      ASSERT_EQ(f->height, size_t(kH));
      ASSERT_EQ(f->TotalSize(), kPacked);
      EXPECT_GE(Psnr(f->buffer, reinterpret_cast<const uint8_t*>(packed->data()) + size_t(k) * kPacked, kPacked), 40.0)
          << "frame " << k;
    };
    for (int k = 0; k < kFrames; ++k) {
      CTimeCode tc;
      ASSERT_EQ(nav.GetNextFrame(&tc, nullptr), 0) << k;
      EXPECT_EQ(tc, Frame(k));
      expectPicture(k);
    }
    EXPECT_EQ(nav.GetNextFrame(nullptr, nullptr), 100);
    ASSERT_EQ(nav.GetFrameAt(Frame(9), nullptr), 0);
    expectPicture(9);
    for (int k = 8; k >= 4; --k) {
      CTimeCode tc;
      ASSERT_EQ(nav.GetPrevFrame(&tc, nullptr), 0) << k;
      EXPECT_EQ(tc, Frame(k));
      expectPicture(k);
    }
    // The source tells the movie's range in fields of the frame rate.
    CH264BufferizedDecoder source("");
    ASSERT_TRUE(source.Open(path.c_str(), ""));
    EXPECT_TRUE(source.UsesFrameworkNavigator());
    CTimeCode in, out;
    ASSERT_EQ(source.GetTcIn(&in, &out, nullptr), 0);
    EXPECT_EQ(in, Frame(0));
    EXPECT_EQ(out, Frame(kFrames));
  }
}

// The movie's reader hands out both fields of a frame in one unit, asking
// for room for both when the buffer holds only one.
TEST_F(H264FieldCoded, MovieReaderJoinsTheFieldsOfAFrame) {
  const std::string path = dir->FileString("paff.mp4");
  CQTH264DataReader reader(1, "");
  CVrkFileReader* file = VrkAccessHandler::CreateFileReaderWithSettings(path.c_str(), 0, "");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(reader.Open(file, 1), 0);
  EXPECT_TRUE(reader.FieldSamples());
  uint32_t in = 0, out = 0;
  int32_t system = 0;
  ASSERT_EQ(reader.GetInOut(&in, &out, &system), 0);
  EXPECT_EQ(system, VrkTbx::VS_PAL);
  EXPECT_EQ(out - in, 2u * kFrames);
  std::vector<uint8_t> buffer(100000);  // one field's room
  uint8_t* data = buffer.data();
  uint32_t size = 0;
  double time = -1;
  ASSERT_EQ(reader.GetNextData(&data, uint32_t(buffer.size()), &size, &time), 101);
  ASSERT_GT(size, buffer.size());
  buffer.resize(size);
  data = buffer.data();
  ASSERT_EQ(reader.GetNextData(&data, uint32_t(buffer.size()), &size, &time), 0);
  EXPECT_EQ(time, 0.0);
  // Both slices, top then bottom field, after the parameter sets.
  int slices = 0;
  for (uint32_t i = 0; i + 4 < size; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1F) == 5) ++slices;
  EXPECT_EQ(slices, 1);  // the IDR top field; its bottom field is a non-IDR slice
  int others = 0;
  for (uint32_t i = 0; i + 4 < size; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1F) == 1) ++others;
  EXPECT_EQ(others, 1);
  data = buffer.data();
  ASSERT_EQ(reader.GetNextData(&data, uint32_t(buffer.size()), &size, &time), 0);
  EXPECT_NEAR(time, 0.04, 1e-9);
}

// An interlaced movie as libx264 codes it (frame pictures, adaptive field
// macroblocks): one sample a frame, counted as frames too.
TEST(H264InterlacedMovie, FramePicturesAreFramesOfTheInterlacedSystem) {
  TempDir tmp("qvn-h264mbaff-");
  const std::string path = tmp.FileString("mbaff.mp4");
  Ffmpeg("-f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 10 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
         "-flags +ildct+ilme -x264opts interlaced=1:tff=1 " + path);
  CVideoH264NavigatorZOK nav("");
  ASSERT_EQ(nav.Open(path.c_str(), 0), 1);
  EXPECT_EQ(nav.GetVideoSystem(), VrkTbx::VS_PAL);
  EXPECT_EQ(nav.HasTwoFields(), 1);
  uint32_t first = 0, end = 0;
  ASSERT_EQ(nav.GetRange(first, end), 0);
  EXPECT_EQ(end - first, 20u);
  int frames = 0;
  CTimeCode tc;
  while (nav.GetNextFrame(&tc, nullptr) == 0) {
    EXPECT_EQ(tc.GetFieldCount(), 2u * frames);
    ++frames;
  }
  EXPECT_EQ(frames, 10);
}

}  // namespace

}  // namespace h264_field_coded_test
