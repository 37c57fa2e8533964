/*
 * Exercises CAVSourceHelper::ConvertFrame through its results: the chosen kind of conversion, the
 * crop rectangles, the target's record and the picture bytes. Scaled pictures are compared by luma
 * PSNR with what the ffmpeg program makes of the same generated test picture, so those tests need
 * ffmpeg to be installed. Paths that move lines without scaling use synthetic patterns instead,
 * where each byte tells which line it came from. The remaining tests cover refused input, video
 * system adaptation and the resolution tables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "imaging/resizer/ResizerFourCC.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/targets/AVSourceHelper.h"

namespace ts = qvn::testsupport;
using Opt = CAVSourceHelper::OutputOptions;

namespace {

// One testsrc2 picture made by ffmpeg, optionally through a filter, as raw bytes.
std::string FfmpegPicture(const ts::TempDir& dir, const std::string& name, int w, int h, const std::string& pixFmt,
                          const std::string& filter = {}) {
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value; without ffmpeg the test is marked failed and goes on.
  EXPECT_TRUE(ts::HaveProgram("ffmpeg")) << "ffmpeg is needed for these tests";
  const std::string out = dir.FileString(name);
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25",
                                   "-frames:v", "1"};
  if (!filter.empty()) {
    argv.push_back("-vf");
    argv.push_back(filter);
  }
  for (const char* a : {"-pix_fmt"}) argv.push_back(a);
  argv.push_back(pixFmt);
  argv.push_back("-f");
  argv.push_back("rawvideo");
  argv.push_back(out);
  const ts::CommandResult r = ts::RunCommand(argv);
  EXPECT_TRUE(r.Ok()) << r.err;
  // The file holds one picture without any header, so its length has to equal the frame's total
  // size, which LoadPicture checks.
  return ts::ReadFile(out);
}

uint32_t FourCCOfPixFmt(const std::string& pixFmt) {
  if (pixFmt == "yuyv422") return fourcc::YUY2;
  if (pixFmt == "uyvy422") return fourcc::UYVY;
  return fourcc::YYUV;
}

// Fatal assertions here return from this helper alone; the calling test carries on with whatever
// the target then holds. The chroma layout is fixed at 2 (4:2:2), two bytes a pixel, so a
// 1920x1080 picture must be 4147200 bytes long.
void LoadPicture(CVideoTarget& t, const std::string& bytes, int w, int h, uint32_t fourCC, int progressive,
                 uint8_t aspect) {
  CYUVFrame* f = t.GetFrame();
  ASSERT_EQ(f->MemAlloc(uint16_t(w), uint16_t(h), 2, fourCC), 0);
  ASSERT_EQ(bytes.size(), f->TotalSize());
  std::memcpy(f->buffer, bytes.data(), bytes.size());
  f->progressive = progressive;
  f->aspectCode = aspect;
}

// PSNR of two luma planes of w x h, lines of the given pitches.
double LumaPsnr(const uint8_t* a, int pitchA, const uint8_t* b, int pitchB, int w, int h) {
  double se = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Pitches are separate from the width so that a caller can step over lines: a doubled pitch
      // compares one field of a frame.
      const double d = double(a[y * pitchA + x]) - double(b[y * pitchB + x]);
      se += d * d;
    }
  const double mse = se / (double(w) * h);
  // Identical planes have no error and would divide by zero, so they score a fixed 99.
  const double psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
  // The key is the same for each call, so a test with several comparisons reports its last value.
  testing::Test::RecordProperty("psnr", std::to_string(psnr));
  return psnr;
}

// 30 dB stands for a mean squared error of about 65, roughly 8 luma levels: enough room for two
// scalers that round differently, but not for a shifted or wrong picture.
constexpr double kMinPsnr = 30.0;

// The parameter is an ffmpeg pixel format name. Googletest builds a new fixture for each test, so
// file names such as src.yuv can repeat without clashing.
class AVSourceHelperPictures : public testing::TestWithParam<std::string> {
 protected:
  ts::TempDir dir;
};

// 1920x1080 stretched into 1280x720: one resize, BT.709 out.
TEST_P(AVSourceHelperPictures, StretchesToRequestedSize) {
  const std::string fmt = GetParam();
  CVideoTarget src(new CVideoFrameInfos()), dst(new CVideoFrameInfos());
  LoadPicture(src, FfmpegPicture(dir, "src.yuv", 1920, 1080, fmt), 1920, 1080, FourCCOfPixFmt(fmt), 1, 3);
  Opt o;
  o[Opt::kWidth] = 1280;
  o[Opt::kHeight] = 720;
  CAVSourceHelper h;
  ASSERT_EQ(h.ConvertFrame(&src, false, &dst, nullptr, o, false, 0, 0, 0), 0);
  EXPECT_EQ(h.GetKind(), CAVSourceHelper::kResize);
  // No output colour was asked for, so 709 is the helper's own choice for this size, and the
  // target image carries it as code 1.
  EXPECT_EQ(h.GetEffectiveOptions()[Opt::kOutputColor], 709);
  EXPECT_EQ(h.GetTargetImage().colorCode, 1);
  const CYUVFrame& out = *dst.GetFrame();
  ASSERT_EQ(out.width, 1280);
  ASSERT_EQ(out.height, 720);
  EXPECT_EQ(out.fourCC, fourcc::YYUV);  // 4:2:2 source, layout unset
  EXPECT_EQ(dst.GetInfos()->aspectCode, 3);
  // The reference is planar whatever the source layout is, because the output is expected to be
  // planar too and its first plane is pure luma.
  const std::string ref = FfmpegPicture(dir, "ref.yuv", 1920, 1080, "yuv422p", "scale=1280:720:flags=bicubic");
  EXPECT_GT(LumaPsnr(out.buffer, 1280, reinterpret_cast<const uint8_t*>(ref.data()), 1280, 1280, 720), kMinPsnr);
}

// Letterbox of 16:9 into 720x576 (4:3 by its size): 720x432 at y = 72 with
// black bars.
TEST_P(AVSourceHelperPictures, LetterboxesIntoBlackBars) {
  const std::string fmt = GetParam();
  CVideoTarget src(new CVideoFrameInfos()), dst(new CVideoFrameInfos());
  // Aspect code 0 leaves the source's shape to be found from its size, 1920x1080.
  LoadPicture(src, FfmpegPicture(dir, "src.yuv", 1920, 1080, fmt), 1920, 1080, FourCCOfPixFmt(fmt), 1, 0);
  Opt o;
  o[Opt::kWidth] = 720;
  o[Opt::kHeight] = 576;
  o[Opt::kFraming] = 1;
  CAVSourceHelper h;
  ASSERT_EQ(h.ConvertFrame(&src, false, &dst, nullptr, o, false, 0, 0, 0), 0);
  const ResizeImage& d = h.GetTargetImage();
  EXPECT_EQ(d.cropX, 0u);
  // A 16:9 picture in a 4:3 target takes three quarters of the height: 576 * 3 / 4 = 432, which
  // leaves 144 lines, 72 above and 72 below.
  EXPECT_EQ(d.cropY, 72u);
  EXPECT_EQ(d.cropWidth, 720u);
  EXPECT_EQ(d.cropHeight, 432u);
  EXPECT_EQ(d.colorCode, 0);
  EXPECT_EQ(dst.GetInfos()->aspectCode, 2);
  const CYUVFrame& out = *dst.GetFrame();
  ASSERT_EQ(out.width, 720);
  ASSERT_EQ(out.height, 576);
  const uint8_t* u = out.buffer + out.lumaSize;
  const uint8_t* v = u + out.chromaSize;
  // First and last line of each bar: the upper one covers 0 to 71, the lower one starts at 72 +
  // 432 = 504.
  for (int y : {0, 71, 504, 575}) {
    for (int x : {0, 359, 719}) {
      // Black in limited range is luma 16 with both chroma values at 128. The chroma planes are
      // 360 wide but full height, so x is halved and y is not.
      EXPECT_EQ(out.buffer[y * 720 + x], 16) << y << "," << x;
      EXPECT_EQ(u[y * 360 + x / 2], 128) << y;
      EXPECT_EQ(v[y * 360 + x / 2], 128) << y;
    }
  }
  const std::string ref = FfmpegPicture(dir, "ref.yuv", 1920, 1080, "yuv422p",
                                        "scale=720:432:flags=bicubic:in_color_matrix=bt709:out_color_matrix=bt601");
  // Starts 72 lines down, past the upper bar, so that just the scaled picture is compared.
  EXPECT_GT(LumaPsnr(out.buffer + 72 * 720, 720, reinterpret_cast<const uint8_t*>(ref.data()), 720, 720, 432),
            kMinPsnr);
}

// Pan and scan into 4:3: a 1440x1080 window, centred or moved by the offset.
TEST_P(AVSourceHelperPictures, PansAndScansTheSourceWindow) {
  const std::string fmt = GetParam();
  CVideoTarget src(new CVideoFrameInfos()), dst(new CVideoFrameInfos());
  LoadPicture(src, FfmpegPicture(dir, "src.yuv", 1920, 1080, fmt), 1920, 1080, FourCCOfPixFmt(fmt), 1, 3);
  // The window can move by 1920 - 1440 = 480 columns. Unset centres it at 240. The expected
  // positions follow ten-thousandths of the source width: 1000 gives 192, while 10000 would give
  // 1920 and is held at 480, as is the very large last value.
  const struct { int32_t offset; uint32_t x; } cases[] = {
      {CAVSourceHelper::kUnset, 240}, {0, 0}, {1000, 192}, {10000, 480}, {38400000, 480}};
  // One helper serves all the cases, so a changed offset must also replace the geometry kept from
  // the case before.
  CAVSourceHelper h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    Opt o;
    o[Opt::kWidth] = 720;
    o[Opt::kHeight] = 576;
    o[Opt::kFraming] = 2;
    // The aspect is given times 100000, so this is 4:3, and 1080 lines then call for a window 1440
    // wide.
    o[Opt::kOutputAspect] = 133333;
    o[Opt::kFramingOffset] = c.offset;
    ASSERT_EQ(h.ConvertFrame(&src, false, &dst, nullptr, o, false, 0, 0, 0), 0);
    const ResizeImage& s = h.GetSourceImage();
    EXPECT_EQ(s.cropX, c.x);
    EXPECT_EQ(s.cropY, 0u);
    EXPECT_EQ(s.cropWidth, 1440u);
    EXPECT_EQ(s.cropHeight, 1080u);
    const ResizeImage& d = h.GetTargetImage();
    // Zero is expected where the picture fills the whole target, in contrast to the letterbox,
    // whose crop is spelled out.
    EXPECT_EQ(d.cropWidth, 0u);
    // The centred window and the rightmost one are enough to show that the pixels follow the crop;
    // the other cases check numbers alone.
    if (c.offset == CAVSourceHelper::kUnset || c.offset == 10000) {
      const std::string ref = FfmpegPicture(
          dir, "ref.yuv", 1920, 1080, "yuv422p",
          "crop=1440:1080:" + std::to_string(c.x) +
              ":0,scale=720:576:flags=bicubic:in_color_matrix=bt709:out_color_matrix=bt601");
      EXPECT_GT(LumaPsnr(dst.GetFrame()->buffer, 720, reinterpret_cast<const uint8_t*>(ref.data()), 720, 720, 576),
                kMinPsnr);
    }
  }
}

// Two fields of an interlaced frame into two targets.
TEST_P(AVSourceHelperPictures, SplitsIntoTwoFieldTargets) {
  const std::string fmt = GetParam();
  CVideoTarget src(new CVideoFrameInfos()), first(new CVideoFrameInfos()), second(new CVideoFrameInfos());
  LoadPicture(src, FfmpegPicture(dir, "src.yuv", 1920, 1080, fmt), 1920, 1080, FourCCOfPixFmt(fmt), 0, 3);
  src.timeCode = CTimeCode(1000, VrkTbx::VS_PAL);
  Opt o;
  o[Opt::kWidth] = 720;
  o[Opt::kHeight] = 576;
  CAVSourceHelper h;
  ASSERT_EQ(h.ConvertFrame(&src, false, &first, &second, o, true, 0, 0, 0), 0);
  EXPECT_EQ(h.GetKind(), CAVSourceHelper::kResizeThenSplit);
  // The source was loaded as interlaced, and the scaler has to know it, or lines of the two fields
  // would be blended before the split.
  EXPECT_EQ(h.GetSourceImage().progressive, 0);
  for (CVideoTarget* t : {&first, &second}) {
    EXPECT_EQ(t->GetFrame()->width, 720);
    // Each target takes every second line of the 576 requested.
    EXPECT_EQ(t->GetFrame()->height, 288);
  }
  // Structure and time are separate matters: the first target carries structure 2, the odd lines,
  // yet has the earlier timecode, and the second target is the one marked as second field.
  EXPECT_EQ(first.GetInfos()->pictureStructure, 2);
  EXPECT_EQ(second.GetInfos()->pictureStructure, 1);
  EXPECT_FALSE(first.timeCode.IsSecondField());
  EXPECT_TRUE(second.timeCode.IsSecondField());
  EXPECT_EQ(first.timeCode.GetFrameCount(), src.timeCode.GetFrameCount());
  // Field 2 (odd lines) of the whole scaled frame in the first target.
  const std::string ref = FfmpegPicture(dir, "ref.yuv", 1920, 1080, "yuv422p",
                                        "scale=720:576:flags=bicubic:interl=1:in_color_matrix=bt709:"
                                        "out_color_matrix=bt601");
  const auto* r = reinterpret_cast<const uint8_t*>(ref.data());
  EXPECT_GT(LumaPsnr(first.GetFrame()->buffer, 720, r + 720, 1440, 720, 288), kMinPsnr);
  EXPECT_GT(LumaPsnr(second.GetFrame()->buffer, 720, r, 1440, 720, 288), kMinPsnr);
}

// The format names double as test name suffixes, which works because they consist of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Layouts, AVSourceHelperPictures, testing::Values("yuv422p", "yuyv422", "uyvy422"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(AVSourceHelper, SameFormatSwapsBuffers) {
  CVideoTarget src(new CVideoFrameInfos()), dst(new CVideoFrameInfos());
  ASSERT_EQ(src.GetFrame()->MemAlloc(720, 576, 2, fourcc::YYUV), 0);
  src.GetFrame()->progressive = 1;
  src.GetFrame()->aspectCode = 2;
  src.GetInfos()->aspectCode = 2;
  src.timeCode = CTimeCode(77, VrkTbx::VS_PAL);
  // Remembered before the call, because the conversion is expected to move this pointer into the
  // target.
  uint8_t* srcBuffer = src.GetFrame()->buffer;
  CAVSourceHelper h;
  ASSERT_EQ(h.ConvertFrame(&src, false, &dst, nullptr, Opt(), false, 0, 0, 0), 0);
  EXPECT_EQ(h.GetKind(), CAVSourceHelper::kSwapBuffers);
  EXPECT_EQ(dst.GetFrame()->buffer, srcBuffer);
  // The source must come out with other memory of its own: a shared buffer would be freed twice,
  // and a null one would make the source unusable for the next picture.
  EXPECT_NE(src.GetFrame()->buffer, srcBuffer);
  EXPECT_NE(src.GetFrame()->buffer, nullptr);
  EXPECT_EQ(dst.GetFrame()->aspectCode, 2);
  EXPECT_EQ(dst.GetInfos()->aspectCode, 2);
  EXPECT_EQ(dst.GetInfos()->pictureStructure, 3);
  EXPECT_EQ(dst.timeCode, src.timeCode);
  EXPECT_DOUBLE_EQ(dst.GetInfos()->time, TcToSeconds(src.timeCode));
  // The same picture again reuses the geometry.
  uint8_t* again = src.GetFrame()->buffer;
  ASSERT_EQ(h.ConvertFrame(&src, false, &dst, nullptr, Opt(), false, 0, 0, 0), 0);
  EXPECT_EQ(h.GetPrepareCount(), 1);
  EXPECT_EQ(dst.GetFrame()->buffer, again);
  // Another option set prepares again.
  Opt o;
  // Size and layout still match, but asking for BT.709 at 720x576 means a colour change, which a
  // swap cannot provide, so the kind becomes a resize.
  o[Opt::kOutputColor] = 709;
  ASSERT_EQ(h.ConvertFrame(&src, false, &dst, nullptr, o, false, 0, 0, 0), 0);
  EXPECT_EQ(h.GetPrepareCount(), 2);
  EXPECT_EQ(h.GetKind(), CAVSourceHelper::kResize);
}

// Two fields at the source size, planar 4:2:2, cropped: lines copied as they are.
TEST(AVSourceHelper, CopiesFieldLinesWithoutScaling) {
  CVideoTarget src(new CVideoFrameInfos()), first(new CVideoFrameInfos()), second(new CVideoFrameInfos());
  CYUVFrame* f = src.GetFrame();
  ASSERT_EQ(f->MemAlloc(720, 576, 2, fourcc::YYUV), 0);
  // Luma changes by 3 a line and by 1 a column, so a wrong line or a wrong crop shows up in the
  // value.
  for (int y = 0; y < 576; ++y)
    for (int x = 0; x < 720; ++x) f->buffer[y * 720 + x] = uint8_t(y * 3 + x);
  // Each chroma byte is its line number modulo 256, counted on from U into V, whose first line is
  // therefore 576.
  for (int i = 0; i < 2 * f->chromaSize; ++i) f->buffer[f->lumaSize + i] = uint8_t(i / 360);
  Opt o;
  CAVSourceHelper h;
  // The final 16 crops the left edge: the width becomes 704 and column x comes from source column
  // x + 16. The 1 before it puts the even lines into the first target, as the checks below show.
  ASSERT_EQ(h.ConvertFrame(&src, false, &first, &second, o, true, 1, 0, 16), 0);
  ASSERT_EQ(h.GetKind(), CAVSourceHelper::kCopyFields);
  ASSERT_EQ(first.GetFrame()->width, 704);
  ASSERT_EQ(first.GetFrame()->height, 288);
  EXPECT_EQ(first.GetInfos()->pictureStructure, 1);
  for (int y : {0, 1, 287})
    for (int x : {0, 703}) {
      EXPECT_EQ(first.GetFrame()->buffer[y * 704 + x], uint8_t(2 * y * 3 + x + 16));
      EXPECT_EQ(second.GetFrame()->buffer[y * 704 + x], uint8_t((2 * y + 1) * 3 + x + 16));
    }
  const CYUVFrame& s2 = *second.GetFrame();
  EXPECT_EQ(s2.buffer[s2.lumaSize + 5 * 352], uint8_t(11));  // U line 11
  EXPECT_EQ(s2.buffer[s2.lumaSize + s2.chromaSize + 5 * 352], uint8_t(576 + 11));
}

TEST(AVSourceHelper, RefusedOptionsLeaveTargetUntouched) {
  CVideoTarget src(new CVideoFrameInfos()), dst(new CVideoFrameInfos());
  ASSERT_EQ(src.GetFrame()->MemAlloc(720, 576, 2, fourcc::YYUV), 0);
  // Each case changes one field of an otherwise unset option set, so a refusal can be due to that
  // value alone. The offset 38400001 is one more than the largest value the pan and scan test gets
  // accepted.
  const struct { int field; int32_t value; } cases[] = {
      {Opt::kWidth, 721}, {Opt::kWidth, 126}, {Opt::kWidth, 3842}, {Opt::kWidth, -720},
      {Opt::kHeight, 577}, {Opt::kHeight, 94}, {Opt::kHeight, 2162},
      {Opt::kFraming, 3}, {Opt::kFraming, -1}, {Opt::kOutputColor, 2020}, {Opt::kSourceColor, 2020},
      {Opt::kSourceAspect, -1}, {Opt::kOutputAspect, -133333}, {Opt::kFramingOffset, 38400001},
      {Opt::kFourCC, int32_t(fourcc::YU2F)}, {Opt::kScan, 2},
  };
  CAVSourceHelper h;
  for (const auto& c : cases) {
    Opt o;
    o[c.field] = c.value;
    EXPECT_EQ(h.ConvertFrame(&src, false, &dst, nullptr, o, false, 0, 0, 0), -1) << c.field << "=" << c.value;
    // The target never had memory, so a null buffer shows that the refusal came before any
    // allocation.
    EXPECT_EQ(dst.GetFrame()->buffer, nullptr);
  }
  // Options are judged before any geometry is prepared, so the counter has not moved.
  EXPECT_EQ(h.GetPrepareCount(), 0);
  // Sources it cannot read.
  CVideoTarget empty(new CVideoFrameInfos());
  // The target has a frame object but no picture memory in it.
  EXPECT_EQ(h.ConvertFrame(&empty, false, &dst, nullptr, Opt(), false, 0, 0, 0), -1);
  CVideoTarget s444(new CVideoFrameInfos());
  // Chroma layout 3 is 4:4:4, which is refused as a source even though the FourCC is an accepted
  // one.
  ASSERT_EQ(s444.GetFrame()->MemAlloc(64, 64, 3, fourcc::YYUV), 0);
  EXPECT_EQ(h.ConvertFrame(&s444, false, &dst, nullptr, Opt(), false, 0, 0, 0), -1);
  CVideoTarget fields(new CVideoFrameInfos());
  ASSERT_EQ(fields.GetFrame()->MemAlloc(64, 64, 2, fourcc::YU2F), 0);
  EXPECT_EQ(h.ConvertFrame(&fields, false, &dst, nullptr, Opt(), false, 0, 0, 0), -1);  // needs two fields
  // After all these refusals the same helper still converts a good source, so a failed call leaves
  // no lasting state behind.
  EXPECT_EQ(h.ConvertFrame(&src, false, &dst, nullptr, Opt(), false, 0, 0, 0), 0);
}

TEST(AVSourceHelper, AdaptsVideoSystemsByOwnScan) {
  CAVSourceHelper h;
  const CTimeCode field(100, VrkTbx::VS_FIELD_PAL), ntsc(100, VrkTbx::VS_NTSC_DROP);
  // With no scan set in the helper's own options the system passes through as it is.
  EXPECT_EQ(h.ConvertTimeCode(field, false).GetVideoSystem(), VrkTbx::VS_FIELD_PAL);  // unset
  h.ownOptions[Opt::kScan] = 0;
  EXPECT_EQ(h.ConvertTimeCode(field, false).GetVideoSystem(), VrkTbx::VS_PAL);
  // Going from a field system to a frame system keeps the count of fields, so the position in time
  // does not move.
  EXPECT_EQ(h.ConvertTimeCode(field, false).GetFieldCount(), 100u);
  // Scan 0 maps field systems to frame systems; scan 1 below maps the other way and keeps the
  // drop-frame property.
  EXPECT_EQ(h.AdaptVideoSystem(VrkTbx::VS_FIELD_NTSC, false), VrkTbx::VS_NTSC);
  h.ownOptions[Opt::kScan] = 1;
  EXPECT_EQ(h.ConvertTimeCode(ntsc, false).GetVideoSystem(), VrkTbx::VS_FIELD_NTSC_DROP);
  // With the second argument true the system stays as given, even though a scan is set.
  EXPECT_EQ(h.ConvertTimeCode(ntsc, true).GetVideoSystem(), VrkTbx::VS_NTSC_DROP);
  EXPECT_EQ(h.ConvertTimeCode(CTimeCode(), false), CTimeCode());
  // A scan value other than 0 or 1 has no system to map to.
  h.ownOptions[Opt::kScan] = 5;
  EXPECT_EQ(h.AdaptVideoSystem(VrkTbx::VS_PAL, false), VrkTbx::VS_NONE);
}

TEST(AVSourceHelper, ResolutionCodes) {
  // Code 9 stands for the codes without an entry, which give 0 for both sizes.
  const struct { int code, w, h; } cases[] = {{1, 720, 480}, {2, 720, 576}, {3, 1280, 720}, {4, 1920, 1080},
                                             {5, 3840, 2160}, {17, 352, 240}, {18, 352, 288}, {9, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(GetResolutionWidth(c.code), c.w) << c.code;
    EXPECT_EQ(GetResolutionHeight(c.code), c.h) << c.code;
  }
  // In a frame system a picture here means one field, so 1080 lines become 540; in a field system
  // the full height stays.
  EXPECT_EQ(GetResolutionPictureHeight(4, VrkTbx::VS_PAL), 540);  // two fields a frame
  EXPECT_EQ(GetResolutionPictureHeight(4, VrkTbx::VS_FIELD_PAL), 1080);
  EXPECT_EQ(GetResolutionPictureHeight(18, VrkTbx::VS_FIELD_PAL), 288);
}

}  // namespace

namespace {

// A packed frame whose two fields are stored one after the other is resized
// field by field; each target matches ffmpeg's scale of that field.
TEST(AVSourceHelper, ResizesFieldStoredSourceFieldByField) {
  ts::TempDir dir;
  const std::string frame = FfmpegPicture(dir, "src.yuv", 1920, 1080, "yuyv422");
  std::string stored(frame.size(), '\0');
  // Packed 4:2:2 takes two bytes a pixel, so a line is 3840 bytes and can be moved whole.
  const size_t line = 1920 * 2;
  for (size_t y = 0; y < 1080; ++y) {
    const size_t to = (y & 1) ? 540 + y / 2 : y / 2;
    std::memcpy(&stored[to * line], &frame[y * line], line);
  }
  CVideoTarget src(new CVideoFrameInfos()), first(new CVideoFrameInfos()), second(new CVideoFrameInfos());
  LoadPicture(src, stored, 1920, 1080, fourcc::YU2F, 0, 3);
  Opt o;
  o[Opt::kWidth] = 720;
  o[Opt::kHeight] = 576;
  // Planar output is requested so that the first plane is luma alone and can be compared at a
  // pitch of 720.
  o[Opt::kFourCC] = int32_t(fourcc::YYUV);
  CAVSourceHelper h;
  ASSERT_EQ(h.ConvertFrame(&src, false, &first, &second, o, true, 0, 0, 0), 0);
  EXPECT_EQ(h.GetKind(), CAVSourceHelper::kResizeFields);
  EXPECT_EQ(first.GetInfos()->pictureStructure, 2);
  ASSERT_EQ(first.GetFrame()->height, 288);
  ASSERT_EQ(second.GetFrame()->height, 288);
  // The field filter hands the scaler 540 lines of one field, the same input the helper should see
  // when it works field by field.
  const std::string bottom = FfmpegPicture(dir, "bottom.yuv", 1920, 1080, "yuv422p",
                                           "field=bottom,scale=720:288:flags=bicubic:in_color_matrix=bt709:"
                                           "out_color_matrix=bt601");
  const std::string top = FfmpegPicture(dir, "top.yuv", 1920, 1080, "yuv422p",
                                        "field=top,scale=720:288:flags=bicubic:in_color_matrix=bt709:"
                                        "out_color_matrix=bt601");
  EXPECT_GT(LumaPsnr(first.GetFrame()->buffer, 720, reinterpret_cast<const uint8_t*>(bottom.data()), 720, 720, 288),
            kMinPsnr);
  EXPECT_GT(LumaPsnr(second.GetFrame()->buffer, 720, reinterpret_cast<const uint8_t*>(top.data()), 720, 720, 288),
            kMinPsnr);
  // And each holds its own field, not the other.
  EXPECT_GT(LumaPsnr(first.GetFrame()->buffer, 720, reinterpret_cast<const uint8_t*>(bottom.data()), 720, 720, 288),
            LumaPsnr(first.GetFrame()->buffer, 720, reinterpret_cast<const uint8_t*>(top.data()), 720, 720, 288));
  // A buffer too short for its geometry is refused.
  CVideoTarget bad(new CVideoFrameInfos());
  ASSERT_EQ(bad.GetFrame()->MemAlloc(64, 64, 2, fourcc::YUY2), 0);
  // The memory was allocated for 64 lines, so the frame now claims twice what it holds; the call
  // must fail instead of reading past the end.
  bad.GetFrame()->height = 128;
  EXPECT_EQ(h.ConvertFrame(&bad, false, &first, nullptr, o, false, 0, 0, 0), -1);
  // Restored so that the frame describes its real memory again before it is destroyed.
  bad.GetFrame()->height = 64;
}

}  // namespace

namespace {

// Two fields at the source size and layout: taken by the image processor, the
// target getting the field its structure names.
TEST(AVSourceHelper, TakesFieldsWithoutScaling) {
  CVideoTarget src(new CVideoFrameInfos()), first(new CVideoFrameInfos()), second(new CVideoFrameInfos());
  CYUVFrame* f = src.GetFrame();
  ASSERT_EQ(f->MemAlloc(720, 576, 2, fourcc::YYUV), 0);
  // Each luma line is filled with its own number modulo 256, so one byte identifies the source
  // line.
  for (int y = 0; y < 576; ++y) std::memset(f->buffer + y * 720, y & 0xff, 720);
  std::memset(f->buffer + f->lumaSize, 128, 2 * f->chromaSize);
  src.timeCode = CTimeCode(10, VrkTbx::VS_PAL);
  f->aspectCode = 6;  // read as 16:9, delivered as 3
  for (int order : {0, 1}) {
    SCOPED_TRACE(order);
    // A new helper for each order, so that nothing prepared for the first order can serve the
    // second.
    CAVSourceHelper h;
    ASSERT_EQ(h.ConvertFrame(&src, false, &first, &second, Opt(), true, order, 0, 0), 0);
    // Without the crop of CopiesFieldLinesWithoutScaling the same size and layout lead to this
    // kind and not to kCopyFields.
    EXPECT_EQ(h.GetKind(), CAVSourceHelper::kConvertFields);
    ASSERT_EQ(first.GetFrame()->height, 288);
    ASSERT_EQ(second.GetFrame()->height, 288);
    EXPECT_EQ(first.GetInfos()->pictureStructure, order == 0 ? 2 : 1);
    EXPECT_EQ(second.GetInfos()->pictureStructure, order == 0 ? 1 : 2);
    // Structure 2 is the bottom field: the odd lines.
    EXPECT_EQ(first.GetFrame()->buffer[10 * 720], order == 0 ? 21 : 20);
    EXPECT_EQ(second.GetFrame()->buffer[10 * 720], order == 0 ? 20 : 21);
    EXPECT_TRUE(second.timeCode.IsSecondField());
    EXPECT_EQ(first.GetFrame()->aspectCode, 3);
    EXPECT_EQ(second.GetInfos()->aspectCode, 3);
  }
  // Without a second target the one target is a frame.
  CVideoTarget only(new CVideoFrameInfos());
  CAVSourceHelper h;
  // The field flag is still true here; the missing second target decides, and the output is one
  // progressive frame.
  ASSERT_EQ(h.ConvertFrame(&src, false, &only, nullptr, Opt(), true, 0, 0, 0), 0);
  EXPECT_EQ(only.GetInfos()->pictureStructure, 3);
  EXPECT_EQ(only.GetFrame()->progressive, 1);
}

}  // namespace
