/*
 * Checks the block mask by running Config and Process on random pictures and comparing the result
 * with an expectation worked out sample by sample from a copy taken before the call. Map and Xml
 * build the parameter text, and ExpectBlocks is the shared comparison, serving planar and packed
 * layouts through its pitch and stride. The last two tests take the parameters through a read and
 * save round trip, then load the built plug-in, look up its exports and drive the dialog's model.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/PixBlock/PixBlock.h"
#include "plugins/effects/testing/FxTesting.h"

namespace {

using fxtesting::EPixFmt;

// Two keys with the same rectangle, at tm and at 100000 ms, keep the region still for the time
// between them. A tm above the processed position therefore gives a map that is not yet active.
std::string Map(int cw, int ch, int x, int y, int w, int h, double tm = 0) {
  return "<regionmap sys=\"3\" canvwidth=\"" + std::to_string(cw) + "\" canvheight=\"" + std::to_string(ch) +
         "\"><refp tm=\"" + std::to_string(tm) + "\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
         "\" w=\"" + std::to_string(w) + "\" h=\"" + std::to_string(h) + "\"/><refp tm=\"100000\" x=\"" +
         std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" w=\"" + std::to_string(w) + "\" h=\"" +
         std::to_string(h) + "\"/></regionmap>";
}
std::string Xml(unsigned bw, unsigned bh, const std::string& maps) {
  return "<config><block_width>" + std::to_string(bw) + "</block_width><block_height>" + std::to_string(bh) +
         "</block_height><regions>" + maps + "</regions></config>";
}

// Sample (x, y) of a plane of the expected picture: inside the region the
// sample at the top left corner of its block.
void ExpectBlocks(const uint8_t* out, const uint8_t* in, size_t pitch, int stride, int x0, int y0, int count,
                  int lines, int run, int vrun, int width, int height, const char* what) {
  // An expected run of 0 counts as 1, which keeps the divisions below defined; packed chroma
  // passes run / 2, and half of a run of 1 would be 0.
  run = std::max(run, 1);
  vrun = std::max(vrun, 1);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Integer division finds the block's first sample relative to the region corner: with x0 =
      // 33 and run = 8, x = 45 gives 33 + 12 / 8 * 8 = 41. Outside the region the source is the
      // sample itself, so the same comparison proves that the surroundings are untouched.
      const bool inside = x >= x0 && x < x0 + count && y >= y0 && y < y0 + lines;
      const int sx = inside ? x0 + (x - x0) / run * run : x;
      const int sy = inside ? y0 + (y - y0) / vrun * vrun : y;
      ASSERT_EQ(out[y * pitch + x * stride], in[sy * pitch + sx * stride]) << what << " x " << x << " y " << y;
    }
}

// run and vrun are the expected block size in luma samples and lines. A width of 8 at 720 becomes
// 8 * 1920 / 720 = 21 at 1920, a frame not marked progressive halves the line run to 4, and a
// block size of 0 behaves as 1.
struct Case {
  int width, height;
  EPixFmt format;
  int progressive;
  unsigned bw, bh;
  int run, vrun, chromaVrun;
};

TEST(PixBlock, BlocksStartAtTheRegionCorner) {
  const Case cases[] = {
      {720, 64, EPixFmt::YYUV422, 1, 8, 8, 8, 8, 8},    {1920, 80, EPixFmt::YYUV422, 1, 8, 8, 21, 21, 21},
      {720, 64, EPixFmt::YYUV422, 0, 8, 8, 8, 4, 4},    {720, 64, EPixFmt::YYUV422, 1, 16, 8, 16, 8, 8},
      {720, 64, EPixFmt::YYUV420, 1, 8, 8, 8, 8, 4},    {720, 64, EPixFmt::YUY2, 1, 8, 8, 8, 8, 8},
      {720, 64, EPixFmt::YYUV422, 1, 0, 8, 1, 8, 8},    {720, 64, EPixFmt::YYUV422, 1, 8, 0, 8, 1, 1}};
  for (const auto& c : cases) {
    auto t = fxtesting::NewTarget();
    fxtesting::RandomPicture(*t, c.width, c.height, c.format, 3);
    t->GetFrame()->progressive = c.progressive;
    const auto in = fxtesting::CopyOf(*t);
    // 101 x 37 at (33, 10): neither a multiple of the runs.
    CPixBlock_586 fx;
    fx.Config(0, Xml(c.bw, c.bh, Map(c.width, c.height, 33, 10, 101, 37)).c_str(), 0, 0, VrkTbx::VS_PAL);
    fx.Process(t.get(), 50);
    const CYUVFrame& o = *t->GetFrame();
    const CYUVFrame& i = *in->GetFrame();
    const std::string what = std::to_string(c.width) + " bw " + std::to_string(c.bw) + " bh " + std::to_string(c.bh);
    if (c.format == EPixFmt::YUY2) {
      ExpectBlocks(o.buffer, i.buffer, 2 * o.width, 2, 33, 10, 101, 37, c.run, c.vrun, o.width, o.height, what.c_str());
      // Cb bytes: pairs from byte 2 x 33 + 1, runs of run / 2 pairs.
      ExpectBlocks(o.buffer + 67, i.buffer + 67, 2 * o.width, 4, 0, 10, 50, 37, c.run / 2, c.vrun, 50, o.height,
                   "packed chroma");
      continue;
    }
    ExpectBlocks(o.buffer, i.buffer, o.width, 1, 33, 10, 101, 37, c.run, c.vrun, o.width, o.height, what.c_str());
    // Region lines are scaled to the chroma plane with truncation: at 32 chroma lines for 64 luma
    // lines, 10 and 37 become 5 and 18.
    const int cy0 = 10 * o.chromaHeight / o.height;
    const int cn = 37 * o.chromaHeight / o.height;
    for (int plane = 0; plane < 2; ++plane)
      ExpectBlocks(o.buffer + o.lumaSize + plane * o.chromaSize, i.buffer + i.lumaSize + plane * i.chromaSize,
                   o.chromaWidth, 1, 33 * o.chromaWidth / o.width, cy0, 101 * o.chromaWidth / o.width, cn, c.run,
                   c.chromaVrun, o.chromaWidth, o.chromaHeight, (what + " chroma").c_str());
  }
}

TEST(PixBlock, MapsOutsideTheirKeysAreLeftClear) {
  auto t = fxtesting::NewTarget();
  fxtesting::RandomPicture(*t, 720, 64, EPixFmt::YYUV422, 4);
  t->GetFrame()->progressive = 1;
  const auto in = fxtesting::CopyOf(*t);
  CPixBlock_586 fx;
  // The first map starts at 500 ms, the second covers the time.
  fx.Config(0, Xml(8, 8, Map(720, 64, 0, 0, 100, 20, 500) + Map(1440, 128, 400, 64, 200, 40)).c_str(), 0, 0,
            VrkTbx::VS_PAL);
  // At 100 ms the first map has no key yet. The second lies on a canvas twice the picture's size,
  // so its 200 x 40 at (400, 64) lands as 100 x 20 at (200, 32).
  fx.Process(t.get(), 100);
  const CYUVFrame& o = *t->GetFrame();
  ExpectBlocks(o.buffer, in->GetFrame()->buffer, 720, 1, 200, 32, 100, 20, 8, 8, 720, 64, "second map, scaled");

  // Maps keyed by timecode take the target's field count; without one they
  // are left out.
  const std::string byTimecode =
      "<config><regions2><regionmap2 canvwidth=\"720\" canvheight=\"64\"><refp tc=\"40\" x=\"16\" y=\"8\" "
      "w=\"64\" h=\"16\"/><refp tc=\"400\" x=\"16\" y=\"8\" w=\"64\" h=\"16\"/></regionmap2></regions2></config>";
  CPixBlock_586 fx2;
  fx2.Config(0, byTimecode.c_str(), 0, 0, VrkTbx::VS_PAL);
  auto t2 = fxtesting::CopyOf(*in);
  fx2.Process(t2.get(), 100);
  EXPECT_SAME_BYTES(*t2->GetFrame(), *in->GetFrame());
  // 50 lies between the keys at 40 and 400, so the same effect object now applies the map that it
  // left out a moment before.
  t2->GetTimeCode().SetFieldCount(50);
  fx2.Process(t2.get(), 100);
  ExpectBlocks(t2->GetFrame()->buffer, in->GetFrame()->buffer, 720, 1, 16, 8, 64, 16, 8, 8, 720, 64, "by timecode");
}

// Clipping comes before the block grid: -20 with a width of 60 leaves 40 columns from 0, and
// blocks are counted from that clipped corner, not from -20. Cases with a count of 0 make
// ExpectBlocks compare the whole luma with the input, so no luma sample may change.
TEST(PixBlock, RectanglesOffTheCanvasAndEmptyCanvasesTouchOnlyThePicture) {
  struct {
    std::string map;
    int x0, y0, count, lines;
  } cases[] = {{Map(720, 64, -20, -5, 60, 30), 0, 0, 40, 25},
               {Map(720, 64, 700, 50, 400, 400), 700, 50, 20, 14},
               {Map(720, 64, 9000, 9000, 10, 10), 0, 0, 0, 0},
               {Map(0, 64, 0, 0, 10, 10), 0, 0, 0, 0},
               {Map(720, -3, 0, 0, 10, 10), 0, 0, 0, 0}};
  for (const auto& c : cases) {
    auto t = fxtesting::NewTarget();
    fxtesting::RandomPicture(*t, 720, 64, EPixFmt::YUY2, 5);
    t->GetFrame()->progressive = 1;
    const auto in = fxtesting::CopyOf(*t);
    CPixBlock_586 fx;
    fx.Config(0, Xml(8, 8, c.map).c_str(), 0, 0, VrkTbx::VS_PAL);
    fx.Process(t.get(), 10);
    ExpectBlocks(t->GetFrame()->buffer, in->GetFrame()->buffer, 1440, 2, c.x0, c.y0, c.count, c.lines, 8, 8, 720,
                 64, c.map.c_str());
  }
}

TEST(PixBlockConfig, ReadsWritesAndRejects) {
  CPixBlockConfig config;
  config.ReadFromXML(Xml(300, 0, Map(720, 576, 1, 2, 3, 4)).c_str());
  EXPECT_EQ(config.GetData()->block_width, 300u);  // no range check
  EXPECT_EQ(config.GetData()->block_height, 0u);
  ASSERT_EQ(config.GetData()->regions.size(), 1u);
  const std::string saved = config.SaveToXML();
  EXPECT_EQ(saved.rfind("<config><block_width>300</block_width><block_height>0</block_height><regions>", 0), 0u)
      << saved;
  CPixBlockConfig again;
  again.ReadFromXML(saved.c_str());
  EXPECT_EQ(again.SaveToXML(), saved);
  EXPECT_EQ(again.GetData()->regions[0].GetRegionAt(0), CMMERegion(1, 2, 3, 4));
  EXPECT_EQ(again.GetData()->regions2.size(), 1u);  // the empty list's one empty map

  // The 300 from the earlier read must not survive: an empty element yields the default of 8.
  config.ReadFromXML("<config><block_width></block_width></config>");
  EXPECT_EQ(config.GetData()->block_width, 8u);
  try {
    config.ReadFromXML("not xml");
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "CPixBlockConfig::ReadFromXML - No valid config_string");
  }
  EXPECT_EQ(config.GetData()->regions.size(), 0u);
}

TEST(PixBlockPlugin, ExportsSupportAndBox) {
  fxtesting::CPlugin plugin("PixBlock");
  auto supports = plugin.Entry<bool (*)(unsigned)>("DoesSupport");
  ASSERT_NE(supports, nullptr);
  EXPECT_TRUE(supports(0));
  EXPECT_TRUE(supports(0xB));
  EXPECT_FALSE(supports(0x4));
  for (const char* name : {"CreateVideoFx", "CreateFxConfig", "CreateVideoFxConfigBox"})
    EXPECT_NE(plugin.Symbol(name), nullptr) << name;
  auto* fx = plugin.Entry<IMMEVideoFx* (*)(void*)>("CreateVideoFx")(nullptr);
  ASSERT_NE(fx, nullptr);
  auto t = fxtesting::NewTarget();
  fxtesting::RandomPicture(*t, 64, 8, EPixFmt::YYUV422, 1);
  // The format is changed after the picture is built, so Process meets a layout it does not accept
  // and must throw across the module boundary.
  t->GetFrame()->fourCC = fourcc::UYVY;
  EXPECT_THROW(fx->Process(t.get(), 0), std::exception);
  fx->SelfDelete();

  CPixBlockConfigBox box;
  std::vector<unsigned> posted;
  box.SetPost([&](HWND, unsigned m) { posted.push_back(m); });
  box.SetBlockWidth(300);
  box.SetBlockHeight(12);
  EXPECT_EQ(box.GetConfig().GetData()->block_width, 128u);
  EXPECT_EQ(box.GetConfig().GetData()->block_height, 12u);
  EXPECT_EQ(posted, (std::vector<unsigned>{1280, 1280}));
}

}  // namespace
