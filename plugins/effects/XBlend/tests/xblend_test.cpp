/*
 * Checks the cross-fade on three levels: the factor and the band blend by direct calls, whole
 * pictures through Config and Process, and the built library through the mixer's proxy. Process
 * writes its result into a, so a test blends a copy where it still needs the source, and compares
 * it with a picture worked out by a separate reference loop. The worker pool and the overrides of
 * processor count and features are shared by the whole process; a test that sets an override takes
 * it back, and a new thread count reaches the effect only through a newly made pool.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "imaging/frame/FourCC.h"
#include "mmemixer/fxproxy/MMEFxProxy.h"
#include "plugins/effects/XBlend/XBlend.h"
#include "plugins/effects/fxframe/FxModule.h"
#include "plugins/effects/testing/FxTesting.h"
#include "toolbox/threads/CpuInfo.h"

namespace {

using fxtesting::EPixFmt;

// Two pictures of different content and the expected blend of them.
struct Pair {
  std::unique_ptr<CVideoTarget> a = fxtesting::NewTarget();
  std::unique_ptr<CVideoTarget> b = fxtesting::NewTarget();
};

// Two different ffmpeg test sources in one size and layout, so a blend that left a alone or simply
// took b would show at the middle factors.
Pair FfmpegPair(int w, int h, EPixFmt format) {
  Pair p;
  fxtesting::FfmpegPicture(*p.a, w, h, format, "testsrc2");
  fxtesting::FfmpegPicture(*p.b, w, h, format, "smptebars");
  return p;
}

// The seeds differ by one, so a and b differ, yet a failing run can be repeated with the same
// pictures. The two layouts are separate arguments because the mixed chroma test needs unequal
// ones.
Pair RandomPair(int w, int h, EPixFmt fa, EPixFmt fb, uint32_t seed) {
  Pair p;
  fxtesting::RandomPicture(*p.a, w, h, fa, seed);
  fxtesting::RandomPicture(*p.b, w, h, fb, seed + 1);
  return p;
}

// The reference of a blend at `factor` for same-layout pictures.
std::unique_ptr<CVideoTarget> Expected(const Pair& p, int factor) {
  auto e = fxtesting::NewTarget();
  // Works on a copy, so the pair's own a stays the untouched input for the next position or
  // effect.
  e->GetFrame()->CopyFrom(p.a->GetFrame());
  fxtesting::ReferenceCrossFade(*e->GetFrame(), *p.b->GetFrame(), factor);
  return e;
}

// Threads of the pools made while alive.
class ProcessorCount {
 public:
  explicit ProcessorCount(unsigned n) { TbxOverrideProcessorCount(n); }
  // 0 hands the count back to the system's own, also when the test leaves its scope early.
  ~ProcessorCount() { TbxOverrideProcessorCount(0); }
};

TEST(XBlendFactor, FromPositionAndDuration) {
  // The product is cut, not rounded: 99.9 of 100 gives 127.87 and so 127, which keeps 128 for the
  // real end. Positions outside the transition stop at 0 and 128, and the last four rows cover
  // durations that can't be divided by.
  struct {
    double position, duration;
    int factor;
  } cases[] = {{-5, 100, 0},   {0, 100, 0},  {50, 100, 64}, {99.9, 100, 127}, {100, 100, 128},
               {250, 100, 128}, {-1, 0, 0}, {0, 0, 0},      {0.001, 0, 128},  {5, -10, 128}};
  for (const auto& c : cases)
    EXPECT_EQ(CXBlend_586::FactorAt(c.position, c.duration), c.factor) << c.position << " of " << c.duration;
}

class XBlendFormats : public ::testing::TestWithParam<EPixFmt> {};

TEST_P(XBlendFormats, MatchesTheReferenceAtEveryFactor) {
  const Pair p = FfmpegPair(64, 36, GetParam());
  // These give the factors 0, 64, 128 and 128 again; 1234 lies past the end and must not run
  // beyond b.
  for (const double position : {0.0, 500.0, 1000.0, 1234.0}) {
    CXBlend_mmx fx;
    // A null XML is fine here because Config reads only the duration.
    fx.Config(1000.0, nullptr, 64, 36, VrkTbx::VS_PAL);
    auto a = fxtesting::NewTarget();
    a->GetFrame()->CopyFrom(p.a->GetFrame());
    const auto expected = Expected(p, CXBlend_586::FactorAt(position, 1000.0));
    fx.Process(a.get(), p.b.get(), position);
    EXPECT_SAME_BYTES(*a->GetFrame(), *expected->GetFrame()) << "position " << position;
  }
  // The ends: a itself and an exact copy of b.
  EXPECT_SAME_BYTES(*Expected(p, 0)->GetFrame(), *p.a->GetFrame());
  // At 128 the shift undoes the multiplication exactly, so a + (b - a) is b. With 127 as the top
  // factor, a = 0 and b = 255 would end at 32385 >> 7 = 253.
  EXPECT_SAME_BYTES(*Expected(p, 128)->GetFrame(), *p.b->GetFrame());
}

INSTANTIATE_TEST_SUITE_P(Layouts, XBlendFormats, ::testing::Values(EPixFmt::YYUV422, EPixFmt::YUY2),
                         [](const ::testing::TestParamInfo<EPixFmt>& info) {
                           return std::string(info.param == EPixFmt::YUY2 ? "yuy2" : "yyuv422");
                         });

// With a = 1, b = 0 and factor 64 the step is -64 >> 7 = -1, so a becomes 0. A division by 128
// would cut towards zero, give 0 and leave a at 1. Both variants must round the same way, down.
TEST(XBlend, NegativeDifferencesRoundDown) {
  Pair p = RandomPair(16, 2, EPixFmt::YYUV422, EPixFmt::YYUV422, 1);
  const uint32_t n = p.a->GetFrame()->TotalSize();
  std::memset(p.a->GetFrame()->buffer, 1, n);
  std::memset(p.b->GetFrame()->buffer, 0, n);
  // Made with new because SelfDelete ends in delete this; an object on the stack must not be
  // passed to it.
  for (auto* fx : {static_cast<CXBlend_586*>(new CXBlend_586()), static_cast<CXBlend_586*>(new CXBlend_mmx())}) {
    auto a = fxtesting::NewTarget();
    a->GetFrame()->CopyFrom(p.a->GetFrame());
    fx->Config(100.0, "", 16, 2, VrkTbx::VS_PAL);
    fx->Process(a.get(), p.b.get(), 50.0);
    EXPECT_EQ(a->GetFrame()->buffer[0], 0);
    EXPECT_EQ(fxtesting::MaxAbsDiff(*a->GetFrame(), *p.b->GetFrame()), 0);
    fx->SelfDelete();
  }
}

TEST(XBlend, RefusesOtherFormatsAndSizesAndLeavesAUnchanged) {
  // The rows are, in order: two supported layouts that differ, one unsupported layout on both
  // sides, a different width and a different height.
  struct {
    EPixFmt fa, fb;
    int wb, hb;
    uint32_t forcedB;
    const char* text;
  } cases[] = {
      {EPixFmt::YUY2, EPixFmt::YYUV422, 32, 8, 0, "CXBlend_586::Process : unsupported input format"},
      {EPixFmt::YYUV422, EPixFmt::YYUV422, 32, 8, fourcc::UYVY, "CXBlend_586::Process : unsupported input format"},
      {EPixFmt::YYUV422, EPixFmt::YYUV422, 34, 8, 0,
       "CXBlend_586::SelfProcess - input pictures have not the same dimensions ! Not applying effect"},
      {EPixFmt::YUY2, EPixFmt::YUY2, 32, 10, 0,
       "CXBlend_586::SelfProcess - input pictures have not the same dimensions ! Not applying effect"},
  };
  for (const auto& c : cases) {
    auto a = fxtesting::NewTarget();
    auto b = fxtesting::NewTarget();
    auto kept = fxtesting::NewTarget();
    fxtesting::RandomPicture(*a, 32, 8, c.fa, 3);
    fxtesting::RandomPicture(*b, c.wb, c.hb, c.fb, 4);
    // Only the format code is overwritten; the bytes and sizes stay those of the supported
    // picture, so the code alone must cause the refusal.
    if (c.forcedB != 0) {
      a->GetFrame()->fourCC = c.forcedB;
      b->GetFrame()->fourCC = c.forcedB;
    }
    // Copied after the code was changed, so it holds a just as Process receives it.
    kept->GetFrame()->CopyFrom(a->GetFrame());
    CXBlend_mmx fx;
    fx.Config(10.0, "", 32, 8, VrkTbx::VS_PAL);
    try {
      fx.Process(a.get(), b.get(), 5.0);
      // Doesn't end the test, so the comparison of the bytes below still runs.
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    EXPECT_SAME_BYTES(*a->GetFrame(), *kept->GetFrame());
  }
}

TEST(XBlend, OneAndSixteenThreadsGiveTheSameBytesOnOddAndEmptyBands) {
  // 37 lines over 16 workers leaves 2 lines per band and 7 in the last; 8
  // lines leave every band but the last empty.
  for (const int height : {37, 8, 1}) {
    Pair p = RandomPair(18, height, EPixFmt::YYUV422, EPixFmt::YYUV422, 7);
    std::unique_ptr<CVideoTarget> results[2];
    const unsigned threads[2] = {1, 16};
    for (int i = 0; i < 2; ++i) {
      // Has to stand before the effect, since the thread count is taken when a pool is made. The
      // effect of each round dies at the end of the round and takes the pool with it, so the
      // second round really gets 16 threads.
      ProcessorCount count(threads[i]);
      CXBlend_mmx fx;
      fx.Config(100.0, "", 18, height, VrkTbx::VS_PAL);
      results[i] = fxtesting::NewTarget();
      results[i]->GetFrame()->CopyFrom(p.a->GetFrame());
      fx.Process(results[i].get(), p.b.get(), 30.0);
    }
    EXPECT_SAME_BYTES(*results[0]->GetFrame(), *results[1]->GetFrame()) << "height " << height;
    // Equal results could still be equally wrong, so one is also held against the reference, at
    // 0.3 * 128 = 38.4, cut to 38.
    EXPECT_SAME_BYTES(*results[0]->GetFrame(), *Expected(p, CXBlend_586::FactorAt(30.0, 100.0))->GetFrame());
  }
}

TEST(XBlend, PlainAndMmxGiveTheSameBytesOnRandomPictures) {
  // Widths whose runs are not a multiple of 8 bytes.
  for (const int width : {2, 6, 14, 30}) {
    // Blend is called directly for all rows, so neither Process nor the pool takes part, and a
    // difference can only come from the byte runs.
    for (const EPixFmt format : {EPixFmt::YYUV422, EPixFmt::YUY2, EPixFmt::YYUV420}) {
      Pair p = RandomPair(width, 5, format, format, static_cast<uint32_t>(width));
      auto plain = fxtesting::NewTarget();
      auto mmx = fxtesting::NewTarget();
      plain->GetFrame()->CopyFrom(p.a->GetFrame());
      mmx->GetFrame()->CopyFrom(p.a->GetFrame());
      // The pictures aren't reset between factors: each blend starts from the result of the one
      // before. Up to 127 a difference can therefore carry on into later factors, so the first one
      // reported is the one to look at.
      for (const int factor : {0, 1, 63, 64, 127, 128}) {
        CXBlend_586().Blend(plain->GetFrame(), p.b->GetFrame(), factor, 5, 0, plain->GetFrame()->chromaHeight, 0);
        CXBlend_mmx().Blend(mmx->GetFrame(), p.b->GetFrame(), factor, 5, 0, mmx->GetFrame()->chromaHeight, 0);
        EXPECT_SAME_BYTES(*plain->GetFrame(), *mmx->GetFrame()) << "width " << width << " factor " << factor;
      }
    }
  }
}

TEST(XBlend, MixedChromaTakesOrRepeatsRowsOfB) {
  for (const bool aIs420 : {true, false}) {
    Pair p = RandomPair(8, 4, aIs420 ? EPixFmt::YYUV420 : EPixFmt::YYUV422,
                        aIs420 ? EPixFmt::YYUV422 : EPixFmt::YYUV420, 11);
    const CYUVFrame& fb = *p.b->GetFrame();
    auto expected = fxtesting::NewTarget();
    expected->GetFrame()->CopyFrom(p.a->GetFrame());
    CYUVFrame& fe = *expected->GetFrame();
    for (int i = 0; i < fe.lumaSize; ++i)
      fe.buffer[i] = static_cast<uint8_t>(fe.buffer[i] + ((64 * (fb.buffer[i] - fe.buffer[i])) >> 7));
    // Both chroma planes are walked as one run of rows, which works because they lie one behind
    // the other.
    const int rows = 2 * fe.chromaHeight;
    for (int k = 0; k < rows; ++k) {
      // With a in 4:2:0 the four rows take rows 0, 2, 4 and 6 of b; with a in 4:2:2 the eight rows
      // take 0, 0, 1, 1, 2, 2, 3, 3. In both cases the first row of a's second plane (k = 2 or 4)
      // meets the first row of b's second plane (4 or 2).
      const int bRow = aIs420 ? 2 * k : k / 2;
      for (int x = 0; x < fe.chromaWidth; ++x) {
        uint8_t& q = fe.buffer[fe.lumaSize + k * fe.chromaWidth + x];
        q = static_cast<uint8_t>(q + ((64 * (fb.buffer[fb.lumaSize + bRow * fb.chromaWidth + x] - q)) >> 7));
      }
    }
    CXBlend_586 fx;
    fx.Config(100.0, "", 8, 4, VrkTbx::VS_PAL);
    fx.Process(p.a.get(), p.b.get(), 50.0);
    EXPECT_SAME_BYTES(*p.a->GetFrame(), fe) << (aIs420 ? "4:2:0 a" : "4:2:2 a");
  }
}

TEST(XBlendVariants, ForcedFeaturesPickTheClass) {
  // Bit 23 is MMX and bit 26 SSE2 in the processor's feature word. There is no SSE2 class here, so
  // bit 26 alone falls back to the plain one.
  struct {
    uint32_t edx;
    bool mmx;
  } cases[] = {{1u << 23, true}, {(1u << 23) | (1u << 26), true}, {0, false}, {1u << 26, false}};
  for (const auto& c : cases) {
    TbxOverrideFeatures(c.edx);
    IMMEVideoTransitionFx* fx = fxframe::CreateBestVariant<IMMEVideoTransitionFx, CXBlend_586, CXBlend_mmx>();
    EXPECT_EQ(dynamic_cast<CXBlend_mmx*>(fx) != nullptr, c.mmx) << std::hex << c.edx;
    // Holds for both classes, as the MMX one derives from the plain one.
    EXPECT_NE(dynamic_cast<CXBlend_586*>(fx), nullptr);
    fx->SelfDelete();
  }
  TbxClearFeatureOverride();
}

TEST(XBlendPool, OneForAllObjectsGoneWithTheLast) {
  // Also fails when an earlier test in the same process left an effect object alive.
  EXPECT_EQ(XBlendPoolUsers(), 0);
  {
    CXBlend_586 first;
    CXBlend_mmx second;
    EXPECT_EQ(XBlendPoolUsers(), 2);
  }
  EXPECT_EQ(XBlendPoolUsers(), 0);
}

TEST(XBlendPlugin, LoadsByItsWindowsNameAndWritesTheBanner) {
  fxtesting::CUseBuildPlugins plugins;
  // Must listen before Load, because the banner is written while the library creates its effect.
  fxtesting::CLogCapture log("vrkedit.videofx.tintfade");
  CMMEVideoTransitionFxProxy proxy;
  proxy.Load("xblend.dll");
  ASSERT_TRUE(proxy.IsLoaded());
  ASSERT_EQ(log.Messages().size(), 1u);
  EXPECT_EQ(log.Messages()[0], "XBlend Library Version : XBlend.so v.05.02.07.87 VrkTbx v.03.02.47");

  const Pair p = FfmpegPair(32, 16, EPixFmt::YUY2);
  proxy.Config(400.0, "<ignored/>", 32, 16, VrkTbx::VS_PAL);
  auto a = fxtesting::NewTarget();
  a->GetFrame()->CopyFrom(p.a->GetFrame());
  proxy.Process(a.get(), p.b.get(), 100.0);
  // 100 of 400 ms is a quarter of the way, so the factor is 32.
  EXPECT_SAME_BYTES(*a->GetFrame(), *Expected(p, 32)->GetFrame());
  EXPECT_EQ(proxy.Unload(), 1);
}

TEST(XBlendPlugin, BannerWithInfoOffWritesNothing) {
  fxtesting::CUseBuildPlugins plugins;
  fxtesting::CLogCapture log("vrkedit.videofx.tintfade");
  // log4cxx keeps one logger per name, so the level set here also holds for the plug-in's banner,
  // which is looked for under the same name.
  log4cxx::Logger::getLogger("vrkedit.videofx.tintfade")->setLevel(log4cxx::Level::getWarn());
  CMMEVideoTransitionFxProxy proxy;
  proxy.Load("XBlend.dll");
  EXPECT_TRUE(log.Messages().empty());
}

}  // namespace
