/*
 * Tests the mirror against an outside reference, ffmpeg's hflip, and against hand-written packed
 * rows. Other cases rely on properties of the operation: mirroring twice restores the picture, and
 * the thread count must not alter the bytes. The last case goes through the built plug-in and its
 * exported factory instead of the classes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/FlipH/FlipH.h"
#include "plugins/effects/testing/FxTesting.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "toolbox/threads/CpuInfo.h"

namespace {

using fxtesting::EPixFmt;
namespace ts = qvn::testsupport;

// The planar picture mirrored by ffmpeg's hflip filter.
std::unique_ptr<CVideoTarget> FfmpegMirrored(CVideoTarget& picture) {
  CYUVFrame& f = *picture.GetFrame();
  ts::TempDir dir("qvn-fliph-");
  const std::string in = dir.FileString("in.raw");
  const std::string out = dir.FileString("out.raw");
  ts::WriteFile(in, std::string(reinterpret_cast<const char*>(f.buffer), f.TotalSize()));
  ts::Ffmpeg("-f rawvideo -pix_fmt yuv422p -s " + std::to_string(f.width) + "x" + std::to_string(f.height) +
             " -i " + in + " -vf hflip -f rawvideo -pix_fmt yuv422p " + out);
  auto m = fxtesting::CopyOf(picture);
  const std::string bytes = ts::ReadFile(out);
  EXPECT_EQ(bytes.size(), f.TotalSize());
  // If ffmpeg's output has the wrong size, the copy stays unmirrored: the size check above has
  // already failed the test, and nothing is read past the string's end.
  if (bytes.size() == f.TotalSize()) std::memcpy(m->GetFrame()->buffer, bytes.data(), bytes.size());
  return m;
}

template <class Fx>
void Mirror(CVideoTarget& t) {
  Fx fx;
  // Config reads none of its arguments, so zeros and a null string will do.
  fx.Config(0, nullptr, 0, 0, VrkTbx::VS_PAL);
  fx.Process(&t, 0.0);
}

// 720 takes the byte routine in the SSE2 form (chroma 360), 1920 the blocks.
TEST(FlipH, EqualsFfmpegHflipOnPlanar422InBothForms) {
  // Width 98 also takes the byte routine, and its chroma rows of 49 bytes have a middle byte that
  // must stay where it is.
  for (int width : {720, 1920, 98}) {
    auto picture = fxtesting::NewTarget();
    fxtesting::FfmpegPicture(*picture, width, 64, EPixFmt::YYUV422, "testsrc2");
    const auto expected = FfmpegMirrored(*picture);
    auto plain = fxtesting::CopyOf(*picture);
    auto blocks = fxtesting::CopyOf(*picture);
    Mirror<CFlipH_586>(*plain);
    Mirror<CFlipH_sse2>(*blocks);
    EXPECT_SAME_BYTES(*plain->GetFrame(), *expected->GetFrame()) << width;
    EXPECT_SAME_BYTES(*blocks->GetFrame(), *expected->GetFrame()) << width;
  }
}

TEST(FlipH, PackedRowSwapsPairsAndTheirLumas) {
  auto t = fxtesting::NewTarget();
  ASSERT_EQ(t->GetFrame()->MemAlloc(4, 1, 2, fourcc::YUY2), 0);
  const uint8_t row[] = {1, 2, 3, 4, 5, 6, 7, 8};  // Y0 Cb0 Y1 Cr0 Y2 Cb1 Y3 Cr1
  std::memcpy(t->GetFrame()->buffer, row, sizeof row);
  Mirror<CFlipH_sse2>(*t);
  // Lumas 1 3 5 7 come out as 7 5 3 1, while the chroma couples (2, 4) and (6, 8) change places
  // without being reversed inside.
  const uint8_t expected[] = {7, 6, 5, 8, 3, 2, 1, 4};
  EXPECT_EQ(0, std::memcmp(t->GetFrame()->buffer, expected, sizeof expected));

  ASSERT_EQ(t->GetFrame()->MemAlloc(6, 1, 2, fourcc::YUY2), 0);  // odd pair count: the middle stays
  const uint8_t odd[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::memcpy(t->GetFrame()->buffer, odd, sizeof odd);
  Mirror<CFlipH_586>(*t);
  // The middle pair 5 6 7 8 becomes 7 6 5 8: it keeps its place and chroma, but its lumas swap.
  const uint8_t oddExpected[] = {11, 10, 9, 12, 7, 6, 5, 8, 3, 2, 1, 4};
  EXPECT_EQ(0, std::memcmp(t->GetFrame()->buffer, oddExpected, sizeof oddExpected));
}

TEST(FlipH, TwiceRestoresEveryLayout) {
  struct {
    int width;
    EPixFmt format;
  } cases[] = {{720, EPixFmt::YYUV422}, {1920, EPixFmt::YYUV420}, {718, EPixFmt::YUY2}, {720, EPixFmt::YUY2}};
  for (const auto& c : cases) {
    auto t = fxtesting::NewTarget();
    fxtesting::RandomPicture(*t, c.width, 32, c.format, 5);
    const auto original = fxtesting::CopyOf(*t);
    Mirror<CFlipH_sse2>(*t);
    // Without this check an effect that did nothing would pass the round trip.
    EXPECT_FALSE(fxtesting::SameBytes(*t->GetFrame(), *original->GetFrame())) << c.width;
    Mirror<CFlipH_sse2>(*t);
    EXPECT_SAME_BYTES(*t->GetFrame(), *original->GetFrame()) << c.width;
  }
}

TEST(FlipH, OneAndSixteenThreadsGiveTheSameBytes) {
  for (EPixFmt format : {EPixFmt::YYUV422, EPixFmt::YUY2, EPixFmt::YYUV420}) {
    auto one = fxtesting::NewTarget();
    // 67 rows do not divide evenly by 16 (4 each, 3 over), so the bands cannot all be equal.
    fxtesting::RandomPicture(*one, 1920, 67, format, 9);
    auto sixteen = fxtesting::CopyOf(*one);
    {
      // The count is set before Mirror builds its effect, and the effect is gone again before the
      // scope ends.
      fxtesting::CProcessorCount n(1);
      Mirror<CFlipH_sse2>(*one);
    }
    {
      fxtesting::CProcessorCount n(16);
      Mirror<CFlipH_sse2>(*sixteen);
    }
    EXPECT_SAME_BYTES(*sixteen->GetFrame(), *one->GetFrame());
  }
}

TEST(FlipH, PluginRejectsOtherLayoutsUnchanged) {
  fxtesting::CPlugin plugin("FlipH");
  auto create = plugin.Entry<IMMEVideoFx* (*)(void*)>("CreateVideoFx");
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(plugin.Symbol("CreateFxConfig"), nullptr);
  IMMEVideoFx* fx = create(nullptr);
  ASSERT_NE(fx, nullptr);
  auto t = fxtesting::NewTarget();
  fxtesting::RandomPicture(*t, 64, 8, EPixFmt::YYUV422, 3);
  // Relabels the picture without touching its bytes, so the comparison after the throw shows
  // whether Process wrote anything.
  t->GetFrame()->fourCC = fourcc::UYVY;
  const auto before = fxtesting::CopyOf(*t);
  try {
    fx->Process(t.get(), 0.0);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "CFlipH_586::Process : unsupported input format");
  }
  EXPECT_SAME_BYTES(*t->GetFrame(), *before->GetFrame());
  fx->SelfDelete();
}

}  // namespace
