/*
 * These tests zoom random pictures through Config and Process and compare whole frames, byte for
 * byte or within one step. Most go through Map, which writes a region map as XML, and Zoomed,
 * which runs a fresh effect on a copy so that the input stays available for comparison. Expected
 * values come from a direct calculation, from the untouched input or from another run of the
 * effect. The last test covers saving and loading, the format error and the plug-in's exports.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/ZoomBilin/ZoomBilin.h"
#include "plugins/effects/testing/FxTesting.h"
#include "toolbox/threads/CpuInfo.h"

namespace {

using fxtesting::EPixFmt;

// Two keys carry the same rectangle, at `from` and at 100000, so the region stays constant between
// them. A `from` later than the tested time gives a map with no region yet.
std::string Map(const char* element, int cw, int ch, int x, int y, int w, int h, int from = 0) {
  const std::string key = std::string(element) == "regionmap" ? "tm" : "tc";
  const std::string rect = "\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" w=\"" +
                           std::to_string(w) + "\" h=\"" + std::to_string(h) + "\"/>";
  return std::string("<") + element + " canvwidth=\"" + std::to_string(cw) + "\" canvheight=\"" +
         std::to_string(ch) + "\"><refp " + key + "=\"" + std::to_string(from) + rect + "<refp " + key +
         "=\"100000" + rect + "</" + element + ">";
}

// Time 10 and field count 50 both lie between the default keys 0 and 100000, so either kind of map
// finds its region.
template <class Fx>
std::unique_ptr<CVideoTarget> Zoomed(CVideoTarget& in, const std::string& maps, double t = 10) {
  auto out = fxtesting::CopyOf(in);
  out->GetTimeCode().SetFieldCount(50);
  Fx fx;
  fx.Config(0, ("<config>" + maps + "</config>").c_str(), 0, 0, VrkTbx::VS_PAL);
  fx.Process(out.get(), t);
  return out;
}

TEST(ZoomBilin, WholeCanvasLeavesThePicture) {
  for (EPixFmt format : {EPixFmt::YYUV422, EPixFmt::YYUV420}) {
    auto in = fxtesting::NewTarget();
    fxtesting::RandomPicture(*in, 720, 576, format, 1);
    // The window is the full 720 x 576, so every weight is 0 and each sample reads itself.
    const std::string map = Map("regionmap", 1920, 1080, 0, 0, 1920, 1080);
    EXPECT_SAME_BYTES(*Zoomed<CZoomBilin_586>(*in, map)->GetFrame(), *in->GetFrame());
    EXPECT_SAME_BYTES(*Zoomed<CZoomBilin_SSE2>(*in, map)->GetFrame(), *in->GetFrame());
  }
}

// a + floor(f (b - a) / 256)
int Lerp(int a, int b, int f) { return a + static_cast<int>(std::floor(f * (b - a) / 256.0)); }

// Half of a 128 x 64 canvas selects 32 x 16 of the 64 x 32 picture, so even outputs copy a sample
// and odd ones lie midway between two.
TEST(ZoomBilin, HalfCanvasDoublesWithWeight128Between) {
  auto in = fxtesting::NewTarget();
  fxtesting::RandomPicture(*in, 64, 32, EPixFmt::YYUV422, 2);
  const CYUVFrame& s = *in->GetFrame();
  auto out = Zoomed<CZoomBilin_SSE2>(*in, Map("regionmap", 128, 64, 0, 0, 64, 32));
  const CYUVFrame& o = *out->GetFrame();
  // Plane of width w, height h, window w/2 x h/2 at the corner.
  auto check = [](const uint8_t* src, const uint8_t* dst, int w, int h, const char* what) {
    auto across = [&](int y, int j) {
      const int sx = j / 2;
      // In the last column sx + 1 is w / 2, one sample outside the window but inside the plane,
      // and the effect reads it as well.
      return Lerp(src[y * w + sx], src[y * w + sx + 1], j % 2 == 1 ? 128 : 0);
    };
    for (int i = 0; i < h; ++i)
      for (int j = 0; j < w; ++j) {
        const int k = i / 2;
        // Downward the limit is the window's last row, not the plane's, so the bottom output row
        // repeats it.
        const int k1 = std::min(k + 1, h / 2 - 1);
        ASSERT_EQ(dst[i * w + j], Lerp(across(k, j), across(k1, j), i % 2 == 1 ? 128 : 0))
            << what << " x " << j << " y " << i;
      }
  };
  check(s.buffer, o.buffer, 64, 32, "Y");
  check(s.buffer + s.lumaSize, o.buffer + o.lumaSize, 32, 32, "Cb");
  check(s.buffer + s.lumaSize + s.chromaSize, o.buffer + o.lumaSize + o.chromaSize, 32, 32, "Cr");
  EXPECT_SAME_BYTES(*Zoomed<CZoomBilin_586>(*in, Map("regionmap", 128, 64, 0, 0, 64, 32))->GetFrame(), o);
}

TEST(ZoomBilin, FormsAndThreadCountsAgree) {
  // The sizes give odd heights, widths that are no multiple of 16 and clipped windows. In the last
  // case the window starts at 714, 34 and is cut from 38 x 4 to 8 x 3, fewer rows than a large
  // pool has workers.
  struct {
    int w, h;
    EPixFmt format;
    int x, y, rw, rh;
  } cases[] = {{1920, 64, EPixFmt::YYUV422, 300, 100, 701, 501},
               {100, 50, EPixFmt::YYUV420, 130, 33, 1111, 777},
               {722, 37, EPixFmt::YYUV422, 1900, 1000, 100, 100}};
  for (const auto& c : cases) {
    auto in = fxtesting::NewTarget();
    fxtesting::RandomPicture(*in, c.w, c.h, c.format, 3);
    const std::string map = Map("regionmap", 1920, 1080, c.x, c.y, c.rw, c.rh);
    std::unique_ptr<CVideoTarget> one;
    {
      // The inner scope ends the count of 1 before 16 is set below.
      fxtesting::CProcessorCount n(1);
      one = Zoomed<CZoomBilin_586>(*in, map);
    }
    fxtesting::CProcessorCount n(16);
    const auto sse2 = Zoomed<CZoomBilin_SSE2>(*in, map);
    // The SSE2 form may differ by one step, while the plain form must match exactly for any split
    // into slices.
    EXPECT_LE(fxtesting::MaxAbsDiff(*sse2->GetFrame(), *one->GetFrame()), 1) << c.w;
    EXPECT_SAME_BYTES(*Zoomed<CZoomBilin_586>(*in, map)->GetFrame(), *one->GetFrame()) << c.w;
    // Without this, effects that all left the picture alone would pass the comparisons above.
    EXPECT_FALSE(fxtesting::SameBytes(*one->GetFrame(), *in->GetFrame())) << c.w;
  }
}

TEST(ZoomBilin, MapChoiceAndWindowsThatZoomNothing) {
  auto in = fxtesting::NewTarget();
  fxtesting::RandomPicture(*in, 64, 32, EPixFmt::YYUV422, 4);
  const std::string half = Map("regionmap", 128, 64, 0, 0, 64, 32);
  const auto expected = Zoomed<CZoomBilin_586>(*in, half);
  // Both maps: only regionmap; regionmap2 alone by the field count.
  EXPECT_SAME_BYTES(*Zoomed<CZoomBilin_586>(*in, half + Map("regionmap2", 64, 32, 10, 10, 8, 8))->GetFrame(),
                    *expected->GetFrame());
  EXPECT_SAME_BYTES(*Zoomed<CZoomBilin_586>(*in, Map("regionmap2", 128, 64, 0, 0, 64, 32))->GetFrame(),
                    *expected->GetFrame());
  // In the first entry regionmap has keys, so regionmap2 is not used although it alone would zoom.
  // In the second, 64 * 1 / 1920 is 0 and rounding up to even keeps it 0.
  const std::string unchanged[] = {
      Map("regionmap", 128, 64, 0, 0, 64, 32, 500) + Map("regionmap2", 128, 64, 0, 0, 64, 32),  // before the key
      Map("regionmap", 1920, 1080, 0, 0, 1, 1080),                                             // zw 0
      Map("regionmap", 0, 64, 0, 0, 64, 32),                                                   // no canvas
      Map("regionmap", 64, 32, 5000, 5000, 10, 10),                                            // off the canvas
      ""};
  for (const std::string& maps : unchanged)
    EXPECT_SAME_BYTES(*Zoomed<CZoomBilin_SSE2>(*in, maps)->GetFrame(), *in->GetFrame()) << maps;
}

// The window starts at 1920, 1080 and ends at the picture's corner. The last output column has
// weight 128, but its right neighbour would be past the plane, so it blends the last sample with
// itself; the last row does the same.
TEST(ZoomBilin, PicturesLargerThan1080AndRectanglesPastTheEdge) {
  auto in = fxtesting::NewTarget();
  fxtesting::RandomPicture(*in, 3840, 2160, EPixFmt::YYUV422, 5);
  const auto out = Zoomed<CZoomBilin_SSE2>(*in, Map("regionmap", 1920, 1080, 960, 540, 960, 540));
  // The bottom right corner holds the last source sample.
  const CYUVFrame& o = *out->GetFrame();
  EXPECT_EQ(o.buffer[o.lumaSize - 1], in->GetFrame()->buffer[in->GetFrame()->lumaSize - 1]);
  // A window hanging past the corner is clipped: the same as the part inside.
  EXPECT_SAME_BYTES(*Zoomed<CZoomBilin_SSE2>(*in, Map("regionmap", 1920, 1080, 960, 540, 5000, 5000))->GetFrame(),
                    o);
}

TEST(ZoomBilin, ConfigPluginAndErrors) {
  CZoomBilinConfig config;
  config.ReadFromXML(("<config>" + Map("regionmap", 720, 576, 1, 2, 3, 4) + "</config>").c_str());
  const std::string saved = config.SaveToXML();
  CZoomBilinConfig again;
  again.ReadFromXML(saved.c_str());
  EXPECT_EQ(again.SaveToXML(), saved);
  EXPECT_EQ(again.GetData()->regionmap.GetCanvWidth(), 720);
  EXPECT_EQ(CZoomBilinConfig().SaveToXML(), "<config><regionmap/><regionmap2/></config>");
  EXPECT_THROW(config.ReadFromXML("<"), std::exception);
  // The failed read has also dropped the map loaded before it.
  EXPECT_EQ(config.GetData()->regionmap.GetKeyCount(), 0u);

  auto t = fxtesting::NewTarget();
  fxtesting::RandomPicture(*t, 64, 8, EPixFmt::YUY2, 1);
  CZoomBilin_SSE2 fx;
  try {
    // No Config call is needed, because the format is checked before the maps are looked at.
    fx.Process(t.get(), 0);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "CZoomBilin_586::Process : unsupported input format");
  }

  fxtesting::CPlugin plugin("ZoomBilin");
  auto supports = plugin.Entry<bool (*)(unsigned)>("DoesSupport");
  ASSERT_NE(supports, nullptr);
  // Both bits of kZoomBilinFeatures are accepted together, and a bit outside them is refused.
  EXPECT_TRUE(supports(0x3));
  EXPECT_FALSE(supports(0x4));
  EXPECT_EQ(plugin.Symbol("CreateVideoFxConfigBox"), nullptr);
}

}  // namespace
