/*
 * Checks the wipe on three levels: the weight table against worked values, the blend step of each
 * variant on constant runs, and whole pictures against a plain per-sample reference. The picture
 * tests share one path: RandomPair makes two sources, Swept runs an effect on a copy of a, and
 * Reference blends another copy with the same weights, after which the bytes must be equal. The
 * remaining tests cover the parameters' XML, the dialog model, the exports and the way through the
 * mixer's proxy.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "mmemixer/fxproxy/MMEFxProxy.h"
#include "plugins/effects/FadeSweep/FadeSweep.h"
#include "plugins/effects/testing/FxTesting.h"
#include "toolbox/threads/CpuInfo.h"

namespace {

using fxtesting::EPixFmt;

// The elements stand in the order SaveToXML writes them, because the dialog test compares the
// saved text with this string.
std::string Xml(int width, bool leftToRight) {
  return "<config><transition_width720>" + std::to_string(width) + "</transition_width720><left_to_right>" +
         (leftToRight ? "true" : "false") + "</left_to_right></config>";
}

std::vector<uint8_t> Range(const std::vector<uint8_t>& w, size_t from, size_t to) {
  return {w.begin() + static_cast<long>(from), w.begin() + static_cast<long>(to)};
}

TEST(FadeSweepWeights, EdgeRampsAndClipping) {
  // 720 wide, width 10, the middle (k = 365): B, the ramp, A.
  const auto mid = CFadeSweep_586::Weights(720, 10, true, 500, 1000);
  EXPECT_EQ(Range(mid, 0, 355), std::vector<uint8_t>(355, 0));
  // Column j of the ramp holds 128 * (j + 1) / 10 rounded down: 12.8 gives 12, 25.6 gives 25, and
  // the tenth reaches 128.
  EXPECT_EQ(Range(mid, 355, 365), (std::vector<uint8_t>{12, 25, 38, 51, 64, 76, 89, 102, 115, 128}));
  EXPECT_EQ(Range(mid, 365, 720), std::vector<uint8_t>(355, 128));

  // 1920 wide: a 26-column edge.
  const auto hd = CFadeSweep_586::Weights(1920, 10, true, 500, 1000);
  // The last column of the ramp is already 128 and escapes the count, hence the + 1.
  EXPECT_EQ(std::count_if(hd.begin(), hd.end(), [](uint8_t w) { return w != 0 && w != 128; }) + 1, 26);

  // Wider than the picture, clipped on both sides: 17 ... 111.
  const auto wide = CFadeSweep_586::Weights(720, 1000, true, 500, 1000);
  // The band runs from column -140 to 860. Its ends are cut by 128 * 140 / 1000 = 17, which gives
  // 17 on the left and 128 - 17 = 111 on the right.
  EXPECT_EQ(wide.front(), 17);
  EXPECT_EQ(wide.back(), 111);
  EXPECT_TRUE(std::is_sorted(wide.begin(), wide.end()));

  // Right to left mirrors the ramp.
  const auto rtl = CFadeSweep_586::Weights(720, 10, false, 500, 1000);
  EXPECT_EQ(Range(rtl, 0, 355), std::vector<uint8_t>(355, 128));
  EXPECT_EQ(rtl[355], 116);  // 128 - 12.8 toward zero
  // The falling ramp reaches 0 in its last column, just as the rising one reaches 128.
  EXPECT_EQ(rtl[364], 0);

  // Positions outside the duration give the nearer end, and a negative width acts like 0. With a
  // duration of 0 or less, position 0 still shows a and a later position shows b.
  struct {
    int32_t width;
    double position, duration;
    uint8_t all;  // every column
  } ends[] = {{10, 0, 1000, 128},    {10, 1000, 1000, 0},  {0, 0, 1000, 128},   {10, -300, 1000, 128},
              {10, 4000, 1000, 0},   {-50, 1000, 1000, 0}, {-50, 0, 1000, 128}, {10, 0, 0, 128},
              {10, 0.5, 0, 0},       {10, 40, -5, 0}};
  for (const auto& c : ends) {
    const auto w = CFadeSweep_586::Weights(720, c.width, true, c.position, c.duration);
    EXPECT_EQ(w, std::vector<uint8_t>(720, c.all)) << c.width << " at " << c.position << " of " << c.duration;
  }
  // Width 0: a hard edge.
  const auto hard = CFadeSweep_586::Weights(720, 0, true, 500, 1000);
  EXPECT_EQ(std::count_if(hard.begin(), hard.end(), [](uint8_t w) { return w != 0 && w != 128; }), 0);
  // Half way, 360 of the 720 columns show b.
  EXPECT_EQ(std::count(hard.begin(), hard.end(), 0), 360);
}

// The per-sample blend of a picture by the weights of its columns.
void Reference(CYUVFrame& a, const CYUVFrame& b, const std::vector<uint8_t>& w) {
  // Repeats the blend formula here instead of calling the effect's own, so an error in the effect
  // cannot hide in the reference.
  auto mix = [](uint8_t& p, uint8_t q, int weight) { p = static_cast<uint8_t>(q + (((p - q) * weight) >> 7)); };
  if (a.fourCC == fourcc::YUY2) {
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < 2 * a.width; ++x) {
        const int pair = x / 4;
        // For x = 6 the pair is 1 and the weight is w[3], the odd pixel's; the other three bytes
        // of the pair use w[2].
        const int weight = x % 4 == 2 ? w[2 * pair + 1] : w[2 * pair];
        const size_t i = static_cast<size_t>(y) * 2 * a.width + x;
        mix(a.buffer[i], b.buffer[i], weight);
      }
    return;
  }
  for (int i = 0; i < a.lumaSize; ++i) mix(a.buffer[i], b.buffer[i], w[i % a.width]);
  for (int i = 0; i < 2 * a.chromaSize; ++i)
    mix(a.buffer[a.lumaSize + i], b.buffer[b.lumaSize + i], w[2 * (i % a.chromaWidth)]);
}

template <class Fx>
struct Kernel : Fx {
  using Fx::BlendRun;
};

// 27 samples: a 16-wide step, an 8-wide step and a scalar tail.
template <class Fx>
void ExpectSamples() {
  // {0, 255, 1} tells the rounding apart: -255 >> 7 is -2, giving 253, where truncation would give
  // 254. {255, 0, 128} has the largest product, 32640, near the limit of a signed 16-bit lane.
  struct {
    uint8_t a, b, w, out;
  } cases[] = {{200, 100, 64, 150}, {100, 200, 64, 150}, {0, 255, 1, 253}, {255, 0, 128, 255}, {9, 250, 0, 250}};
  for (const auto& c : cases) {
    // Constant runs make every position expect the same byte, so a wrong step or tail shows up
    // wherever it happens.
    std::vector<uint8_t> a(27, c.a), b(27, c.b), w(27, c.w);
    Kernel<Fx> fx;
    fx.BlendRun(a.data(), b.data(), w.data(), a.size());
    EXPECT_EQ(a, std::vector<uint8_t>(27, c.out)) << int(c.a) << " " << int(c.b) << " " << int(c.w);
  }
}

TEST(FadeSweep, SamplesRoundTowardMinusInfinityInEveryForm) {
  ExpectSamples<CFadeSweep_586>();
  ExpectSamples<CFadeSweep_mmx>();
  ExpectSamples<CFadeSweep_sse2>();
}

// a and b of one layout, random bytes.
struct Pair {
  std::unique_ptr<CVideoTarget> a = fxtesting::NewTarget();
  std::unique_ptr<CVideoTarget> b = fxtesting::NewTarget();
};
Pair RandomPair(int w, int h, EPixFmt f) {
  Pair p;
  // The seeds differ, so a and b do not hold the same bytes.
  fxtesting::RandomPicture(*p.a, w, h, f, 11);
  fxtesting::RandomPicture(*p.b, w, h, f, 12);
  return p;
}

template <class Fx>
std::unique_ptr<CVideoTarget> Swept(Pair& p, const std::string& xml, double position) {
  // Works on a copy because Process overwrites a, and the same pair serves every variant and
  // thread count.
  auto out = fxtesting::CopyOf(*p.a);
  Fx fx;
  // The picture size may be 0 here: Config ignores it and Process takes the size from the frames.
  fx.Config(1000, xml.c_str(), 0, 0, VrkTbx::VS_PAL);
  fx.Process(out.get(), p.b.get(), position);
  return out;
}

TEST(FadeSweep, EveryFormAndThreadCountMatchesTheReference) {
  // Odd heights test the last chroma row and uneven bands. A 722-wide packed row has 1444 bytes,
  // leaving 4 after the steps of sixteen; 714 luma samples leave 10, a step of eight and two
  // scalar ones. Six rows are fewer than sixteen bands of two.
  struct {
    int width, height;
    EPixFmt format;
    int edge;
    bool ltr;
    double position;
  } cases[] = {{720, 33, EPixFmt::YYUV422, 10, true, 500},  {1920, 17, EPixFmt::YUY2, 100, false, 300},
               {1920, 31, EPixFmt::YYUV420, 1000, true, 500}, {722, 9, EPixFmt::YUY2, 30, true, 700},
               {714, 6, EPixFmt::YYUV422, 720, false, 100}};
  for (const auto& c : cases) {
    Pair p = RandomPair(c.width, c.height, c.format);
    auto expected = fxtesting::CopyOf(*p.a);
    Reference(*expected->GetFrame(), *p.b->GetFrame(),
              CFadeSweep_586::Weights(c.width, c.edge, c.ltr, c.position, 1000));
    const std::string xml = Xml(c.edge, c.ltr);
    for (unsigned threads : {1u, 16u}) {
      // Has to be set before Swept builds its effect, since joining the pool happens in the
      // constructor.
      fxtesting::CProcessorCount n(threads);
      EXPECT_SAME_BYTES(*Swept<CFadeSweep_586>(p, xml, c.position)->GetFrame(), *expected->GetFrame())
          << c.width << " 586 " << threads;
      EXPECT_SAME_BYTES(*Swept<CFadeSweep_mmx>(p, xml, c.position)->GetFrame(), *expected->GetFrame())
          << c.width << " mmx " << threads;
      EXPECT_SAME_BYTES(*Swept<CFadeSweep_sse2>(p, xml, c.position)->GetFrame(), *expected->GetFrame())
          << c.width << " sse2 " << threads;
    }
  }
}

TEST(FadeSweep, EndsOfTheTransition) {
  Pair p = RandomPair(720, 16, EPixFmt::YYUV422);
  // Weight 128 must return a exactly, and on the next line weight 0 must return b, with no
  // rounding loss.
  EXPECT_SAME_BYTES(*Swept<CFadeSweep_sse2>(p, Xml(10, true), 0)->GetFrame(), *p.a->GetFrame());
  EXPECT_SAME_BYTES(*Swept<CFadeSweep_sse2>(p, Xml(10, false), 1000)->GetFrame(), *p.b->GetFrame());
}

TEST(FadeSweep, MixedChromaTakesBRowsOfTheOtherSampling) {
  auto a = fxtesting::NewTarget();
  auto b = fxtesting::NewTarget();
  fxtesting::RandomPicture(*a, 64, 8, EPixFmt::YYUV422, 1);
  fxtesting::RandomPicture(*b, 64, 8, EPixFmt::YYUV420, 2);
  CFadeSweep_sse2 fx;
  // Width 0 at the full duration makes every weight 0, so the chroma of a has to be a pure copy of
  // b's.
  fx.Config(1000, Xml(0, true).c_str(), 0, 0, VrkTbx::VS_PAL);
  fx.Process(a.get(), b.get(), 1000);  // all B
  const CYUVFrame& fa = *a->GetFrame();
  const CYUVFrame& fb = *b->GetFrame();
  // a has eight chroma rows and b four, so rows c = 0 and 1 of a both come from row 0 of b, 2 and
  // 3 from row 1, and so on.
  for (int c = 0; c < fa.chromaHeight; ++c)
    for (int x = 0; x < fa.chromaWidth; ++x)
      ASSERT_EQ(fa.buffer[fa.lumaSize + c * fa.chromaWidth + x], fb.buffer[fb.lumaSize + (c / 2) * fb.chromaWidth + x])
          << "row " << c;
}

TEST(FadeSweep, RejectsLayoutsAndSizesUnchanged) {
  CFadeSweep_sse2 fx;
  fxtesting::ExpectRefusesMismatchedPictures(fx, "CFadeSweep_586");
}

TEST(FadeSweepConfig, ReadsWritesAndKeepsDefaults) {
  CFadeSweepConfig config;
  // The upper-case text is not the exact "true" and reads as false, while the missing width keeps
  // its default of 10.
  config.ReadFromXML("<config><left_to_right>TRUE</left_to_right></config>");
  EXPECT_EQ(config.GetData()->transitionWidth, 10);
  EXPECT_FALSE(config.GetData()->leftToRight);
  EXPECT_EQ(config.SaveToXML(),
            "<config><transition_width720>10</transition_width720><left_to_right>false</left_to_right></config>");
  CFadeSweepConfig again;
  again.ReadFromXML(Xml(-7, true).c_str());
  // Reading does not limit the width; only the dialog and Weights do.
  EXPECT_EQ(again.GetData()->transitionWidth, -7);
  EXPECT_TRUE(again.GetData()->leftToRight);

  struct {
    const char* xml;
    const char* text;
  } errors[] = {{"", "CFadeSweepConfig::::ReadFromXML - No valid config_string"},
                {"<other/>", "CFadeSweepConfig::::ReadFromXML - No Result from xpath search"}};
  for (const auto& e : errors) {
    // Loads values that differ from the defaults first, so that the comparison below proves a
    // reset and not just an untouched object.
    config.ReadFromXML(Xml(99, false).c_str());
    try {
      config.ReadFromXML(e.xml);
      // Reached only when the bad text did not throw.
      ADD_FAILURE() << e.xml;
    } catch (const std::exception& ex) {
      EXPECT_STREQ(ex.what(), e.text);
    }
    EXPECT_EQ(*config.GetData(), CFadeSweepData());
  }
}

TEST(FadeSweepPlugin, ExportsItsRowAndTheBoxClampsTheWidth) {
  fxtesting::CPlugin plugin("FadeSweep");
  for (const char* name : {"CreateVideoTransitionFx", "CreateFxConfig", "CreateVideoTransitionFxConfigBox"})
    EXPECT_NE(plugin.Symbol(name), nullptr) << name;
  // The entry points of the other effect kind must be absent, so a host looking for them finds
  // none.
  for (const char* name : {"CreateVideoFx", "DoesSupport", "CreateVideoFxConfigBox"})
    EXPECT_EQ(plugin.Symbol(name), nullptr) << name;

  CFadeSweepConfigBox box;
  std::vector<unsigned> posted;
  box.SetPost([&](HWND, unsigned message) { posted.push_back(message); });
  box.SetConfigString(Xml(30, false).c_str(), 25);
  EXPECT_EQ(box.DirectionIndex(), 1);
  box.SetTransitionWidth(900);
  box.SetDirectionIndex(0);
  // 900 was limited to 720 before it was stored, and index 0 turned the direction back to left to
  // right.
  EXPECT_EQ(box.GetConfigString(), Xml(720, true));
  box.SetTransitionWidth(-3);
  EXPECT_EQ(box.GetConfig().GetData()->transitionWidth, 0);
  // Three setter calls, three messages: loading the configuration string posted nothing.
  EXPECT_EQ(posted, (std::vector<unsigned>{1281, 1281, 1281}));
}

TEST(FadeSweepPlugin, ThroughTheMixerProxy) {
  // Stands before the proxy loads anything, so that it is in force when Load looks for the
  // plug-in.
  fxtesting::CUseBuildPlugins plugins;
  CMMEVideoTransitionFxProxy proxy;
  proxy.Load("FadeSweep.dll");
  proxy.Config(1000, Xml(10, true).c_str(), 720, 16, VrkTbx::VS_PAL);
  Pair p = RandomPair(720, 16, EPixFmt::YUY2);
  auto expected = fxtesting::CopyOf(*p.a);
  // The reference gets the same width, position and duration as the proxy, so equal bytes show
  // that the proxy passes them on unchanged.
  Reference(*expected->GetFrame(), *p.b->GetFrame(), CFadeSweep_586::Weights(720, 10, true, 400, 1000));
  auto out = fxtesting::CopyOf(*p.a);
  proxy.Process(out.get(), p.b.get(), 400);
  EXPECT_SAME_BYTES(*out->GetFrame(), *expected->GetFrame());
}

}  // namespace
