/*
 * Checks the blur from its parameter record through the plane kernel to the whole effect and the
 * loaded plugin. Kernel results are compared with worked numbers or with a slow reference blur,
 * and the effect is then held to the same reference byte for byte. Tests that depend on settings
 * run on the BlurHive fixture, whose registry root belongs to the one test, so values must be set
 * before the object that reads them is built or configured. Most effect tests blur a copy of one
 * random picture and compare it with the untouched source.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "platform/registry/registry.h"
#include "plugins/effects/Blur/Blur.h"
#include "plugins/effects/Blur/BlurData.h"
#include "plugins/effects/Blur/BlurRegionProcessor.h"
#include "plugins/effects/testing/FxTesting.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mmeVideoFx::Blur;
using fxtesting::EPixFmt;
using qvn::platform::RegHive;
using qvn::platform::Registry;

// A test hive of its own, with the blur's values as strings.
class BlurHive : public ::testing::Test {
 protected:
  // Numbers are stored as text too. A failed ASSERT here leaves only this helper, and the calling
  // test goes on.
  void Set(const char* name, const char* text) {
    auto key = Registry().CreateKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Velmacut Suite\\Blur");
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->SetString(name, text).ok());
  }
  qvn::testsupport::ScopedRoot root_;
};

// ---- parameters ----------------------------------------------------------------

using BlurConfigTest = BlurHive;

TEST_F(BlurConfigTest, ReadsItsValuesAndTheirDefaults) {
  struct Case {
    const char* xml;
    double amount;
    int size, feather;
  };
  // A missing element keeps its default, while an empty or unreadable one gives 0. Negative
  // numbers and nan end up as 0 as well, so no such value reaches the kernel from XML.
  const Case cases[] = {
      {"<config/>", 12, 13, 50},
      {"<config><amount></amount></config>", 0, 13, 50},
      {"<config><amount>7.5</amount><size>63</size><feather>10</feather></config>", 7.5, 63, 10},
      {"<config><amount>abc</amount><size>x</size><feather></feather></config>", 0, 0, 0},
      {"<config><amount>-3</amount><feather>-4</feather></config>", 0, 13, 0},
      {"<config><amount>nan</amount></config>", 0, 13, 50},
  };
  for (const Case& c : cases) {
    CBlurConfig config;
    config.ReadFromXML(c.xml);
    const CBlurData& d = *config.GetData();
    EXPECT_EQ(d.amount, c.amount) << c.xml;
    EXPECT_EQ(d.size, c.size) << c.xml;
    EXPECT_EQ(d.feather, c.feather) << c.xml;
    EXPECT_TRUE(d.regions.empty() && d.regions2.empty());
  }
  CBlurConfig config;
  config.ReadFromXML("<config><size>9</size></config>");
  config.Reset();
  // Reset does not restore the 13 that a freshly read record shows above; the size becomes 3.
  EXPECT_EQ(config.GetData()->size, 3);
  // Empty text and an unclosed element are refused with the same message.
  for (const char* bad : {"", "<config>"}) {
    try {
      config.ReadFromXML(bad);
      ADD_FAILURE() << bad;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "CBlurConfig::ReadFromXML - No valid config_string");
    }
  }
}

TEST_F(BlurConfigTest, LimitsComeFromTheRegistry) {
  // Three kinds of text: a plain number, digits followed by letters, of which the leading 7
  // counts, and an empty string, which falls back to 2.
  Set("maxBlurAmount", "20");
  Set("maxFeather", "7abc");
  Set("nbSteps", "");
  CDefaultParametersProvider limits;
  EXPECT_EQ(limits.GetMaxBlurAmount(), 20);
  EXPECT_EQ(limits.GetMaxFeather(), 7);
  EXPECT_EQ(limits.GetDefaultNbSteps(), 2);
  // Read once: later changes reach the next provider only.
  Set("maxBlurAmount", "30");
  EXPECT_EQ(limits.GetMaxBlurAmount(), 20);
  // A new record builds its defaults from the limits in force at that moment: the amount starts at
  // maxBlurAmount, now 30, and the feather at maxFeather, 7.
  EXPECT_EQ(CBlurData().amount, 30);
  EXPECT_EQ(CBlurData().feather, 7);
}

// A record taken in (SetProxyData) brings its values, not its defaults.
TEST_F(BlurConfigTest, AssignmentKeepsTheOwnDefaults) {
  CBlurConfig config;
  // 20 and 30 are this record's own defaults. They must not travel with the assignment, so Reset
  // further down has to give 12 and 50 again.
  CBlurData other(20, 30);
  other.amount = 7;
  other.size = 5;
  other.regions2.push_back(CMMERegionMap2());
  config.SetProxyData(&other);
  EXPECT_EQ(config.GetData()->amount, 7);
  EXPECT_EQ(config.GetData()->size, 5);
  EXPECT_EQ(config.GetData()->regions2.size(), 1u);
  config.Reset();
  EXPECT_EQ(config.GetData()->amount, 12);
  EXPECT_EQ(config.GetData()->feather, 50);
  EXPECT_TRUE(config.GetData()->regions2.empty());
}

TEST_F(BlurConfigTest, SavesValuesThenBothEmptyLists) {
  CBlurConfig config;
  config.GetData()->amount = 12.5;
  config.GetData()->size = 63;
  config.GetData()->feather = 10;
  const std::string xml = config.SaveToXML();
  // Yields the position of a piece of text, so comparing two results checks the order of the
  // elements in the saved XML.
  const auto at = [&xml](const char* s) { return xml.find(s); };
  ASSERT_NE(at("<amount>12.5</amount>"), std::string::npos) << xml;
  EXPECT_LT(at("<amount>12.5</amount>"), at("<size>63</size>"));
  EXPECT_LT(at("<size>63</size>"), at("<feather>10</feather>"));
  EXPECT_LT(at("<feather>10</feather>"), at("<regions>"));
  EXPECT_LT(at("<regions>"), at("<regions2>"));
  EXPECT_NE(at("<regionmap"), std::string::npos) << xml;
  EXPECT_NE(at("<regionmap2"), std::string::npos) << xml;
  // Saving keeps six significant digits, so 1/3 does not survive exactly, whereas 12.5 reads back
  // unchanged.
  config.GetData()->amount = 1.0 / 3;
  EXPECT_NE(config.SaveToXML().find("<amount>0.333333</amount>"), std::string::npos);
  CBlurConfig back;
  back.ReadFromXML(xml.c_str());
  EXPECT_EQ(back.GetData()->amount, 12.5);
  EXPECT_EQ(back.GetData()->feather, 10);
}

// ---- region processor ------------------------------------------------------------

TEST(BlurKernel, StepWeightsAndRadii) {
  // The expected weights follow sqrt(-2 ln p), with p running down the midpoints of n - 1 equal
  // slices of 0 to 1, and end with a fixed 3. For n = 3, p is 3/4 and 1/4, which gives 0.7585 and
  // 1.6651; for n = 2, p is 1/2, which gives 1.1774. The table has four decimals, hence the
  // tolerance of 5e-5.
  const std::vector<std::vector<double>> weights = {
      {3}, {1.1774, 3}, {0.7585, 1.6651, 3}, {0.3850, 0.6945, 0.9400, 1.1774, 1.4350, 1.7552, 2.2974, 3}};
  const int n[] = {1, 2, 3, 8};
  for (size_t i = 0; i < 4; ++i) {
    const auto w = StepWeights(n[i]);
    ASSERT_EQ(w.size(), weights[i].size());
    for (size_t k = 0; k < w.size(); ++k) EXPECT_NEAR(w[k], weights[i][k], 5e-5) << n[i] << " " << k;
  }
  const auto steps = StepWeights(2);
  Internal::CBlurRegionProcessor p(12, 0, 0, 0.4, steps, Factory::CSumsDivisorsAllocator::Allocate(2));
  std::vector<uint8_t> plane(1920 * 2);
  // The radius depends on the plane's width, so the image data must be set before GetBlurSize is
  // asked. For the same amount and weight a 720 wide plane gets 20 where a 1920 wide one gets 42.
  p.SetImageData(plane.data(), 1920, 2);
  EXPECT_EQ(p.GetBlurSize(steps[0]), 42);
  EXPECT_EQ(p.GetBlurSize(steps[1]), 108);
  p.SetImageData(plane.data(), 720, 2);
  EXPECT_EQ(p.GetBlurSize(steps[0]), 20);
  EXPECT_EQ(p.GetBlurSize(steps[1]), 52);
  // A negative amount counts as no blur: radius 0 whatever the weight.
  Internal::CBlurRegionProcessor none(-1, 0, 0, 0.4, steps, Factory::CSumsDivisorsAllocator::Allocate(2));
  none.SetImageData(plane.data(), 1920, 2);
  EXPECT_EQ(none.GetBlurSize(3), 0);
}

TEST(BlurKernel, BoxMeanKeepsTheLastFullWindow) {
  const uint8_t line[5] = {0, 0, 0, 0, 100};
  uint16_t acc[5] = {};
  DoMeanWithStepsStep(line, 5, 1, acc);
  // With radius 1 the window holds three samples. At index 3 it covers 0, 0 and 100, so the mean
  // is 100 / 3 = 33. At index 4 it would run past the end, so the 33 of the last full window is
  // repeated.
  EXPECT_EQ(std::vector<uint16_t>(acc, acc + 5), (std::vector<uint16_t>{0, 0, 0, 33, 33}));
  // The table replaces a division by the number of steps: entry s is s / 3 rounded to nearest.
  // (766 + 1) / 3 is still 255, but (767 + 1) / 3 would be 256 and no longer fit a byte, so the
  // entries from there to the end stay at 255.
  auto table = Factory::CSumsDivisorsAllocator::Allocate(3);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[4], 1);  // (4 + 1) / 3
  EXPECT_EQ(table[5], 2);
  EXPECT_EQ(table[766], 255);
  EXPECT_EQ(table[767], 255);  // from 256 x 3 - 1 on
  EXPECT_EQ(table[272 * 3 - 1], 255);
}

// The rectangle passes against the plainest reference, on random planes,
// for radii up to beyond the line; grey only gives 128; amount 0 nothing.
TEST(BlurKernel, RectanglePassesMatchTheReference) {
  struct Case {
    double amount;
    int steps, x0, x1, y0, y1;
  };
  // The ends x1 and y1 are exclusive, so {0, 256, 0, 64} is the full plane. The third case
  // combines a large amount with a rectangle ten samples wide and one row high, where the window
  // is far larger than the area.
  const Case cases[] = {{12, 2, 10, 200, 5, 60}, {1, 8, 0, 64, 0, 64}, {40, 3, 50, 60, 30, 31}, {3, 1, 0, 256, 0, 64}};
  for (const Case& c : cases) {
    auto in = fxtesting::NewTarget();
    fxtesting::RandomPicture(*in, 256, 64, EPixFmt::YYUV422, 21);
    // Only the luma plane is taken, the first 256 x 64 bytes of the buffer.
    std::vector<uint8_t> plane(in->GetFrame()->buffer, in->GetFrame()->buffer + 256 * 64);
    std::vector<uint8_t> want = plane;
    const auto steps = StepWeights(c.steps);
    std::vector<int> radii;
    // The radii follow from the width of the plane, 256, and not from that of the rectangle.
    for (double w : steps) radii.push_back(fxtesting::ReferenceBlurRadius(c.amount, w, 256));
    fxtesting::ReferenceRectangleBlur(want.data(), 256, c.x0, c.x1, c.y0, c.y1, radii);
    Internal::CBlurRegionProcessor p(c.amount, 0, 0, 0.4, steps, Factory::CSumsDivisorsAllocator::Allocate(c.steps));
    p.SetImageData(plane.data(), 256, 64);
    // The vertical pass works on what the horizontal pass left in the plane. Both passes round, so
    // swapping them could change single bytes and break the exact match.
    p.ProcessRectangle586HORZ(c.x0, c.x1, c.y0, c.y1);
    p.ProcessRectangle586VERT(c.x0, c.x1, c.y0, c.y1);
    EXPECT_EQ(plane, want) << c.amount << " " << c.steps;
    // Guards against a match in which neither side changed anything.
    EXPECT_NE(plane, std::vector<uint8_t>(in->GetFrame()->buffer, in->GetFrame()->buffer + 256 * 64));
  }
  std::vector<uint8_t> plane(64 * 16, 7);
  // The 1 in third place turns on grey output. The horizontal pass alone is then enough to
  // overwrite the rectangle with 128.
  Internal::CBlurRegionProcessor grey(12, 0, 1, 0.4, StepWeights(2), Factory::CSumsDivisorsAllocator::Allocate(2));
  grey.SetImageData(plane.data(), 64, 16);
  grey.ProcessRectangle586HORZ(0, 64, 0, 16);
  EXPECT_EQ(plane, std::vector<uint8_t>(64 * 16, 128));
  std::mt19937 random(3);
  for (auto& b : plane) b = static_cast<uint8_t>(random());
  const auto before = plane;
  Internal::CBlurRegionProcessor zero(0, 0, 0, 0.4, StepWeights(2), Factory::CSumsDivisorsAllocator::Allocate(2));
  zero.SetImageData(plane.data(), 64, 16);
  zero.ProcessRectangle586HORZ(0, 64, 0, 16);
  zero.ProcessRectangle586VERT(0, 64, 0, 16);
  EXPECT_EQ(plane, before);
}

TEST(BlurKernel, EllipseSpansBandsAndTables) {
  // A circle of radius 10 at (50, 40) with a feather of 4.
  const CEllipsePlane e = BuildEllipse(40, 30, 20, 20, 200, 100, 4);
  EXPECT_EQ(e.outer.left, 36);
  EXPECT_EQ(e.outer.right, 64);
  EXPECT_EQ(e.outer.top, 26);
  EXPECT_EQ(e.outer.bottom, 54);
  ASSERT_EQ(e.rows.size(), 28u);
  // The centre row: outer span 50 +- 14 (cut at the box's right - 1),
  // inner span 50 +- 10, bands between them.
  const EllipticBlurInfo& mid = e.rows[40 - 26];
  EXPECT_EQ(mid.start, 36);
  EXPECT_EQ(mid.end, 63);
  EXPECT_EQ(mid.leftBand, 4);
  // The inner span also stops one short of its box's right edge, at 59, so both bands of this row
  // are 4 wide.
  EXPECT_EQ(mid.rightBand, 63 - 59);
  // The first row lies outside the inner box: all of it is band, split at
  // the centre column.
  const EllipticBlurInfo& top = e.rows[0];
  EXPECT_EQ(top.leftBand + top.rightBand, top.end - top.start);
  EXPECT_EQ(top.start + top.leftBand, std::max(50, top.start));
  // Each column starts at the first row whose span covers it.
  for (const EllipticBlurInfo& c : e.columns) {
    // The rows serve as the oracle: for each column the first and last row covering it are
    // searched by brute force. Column spans are half open like row spans, hence last + 1, and a
    // column no row covers must have length 0.
    int first = -1, last = -1;
    for (const EllipticBlurInfo& r : e.rows)
      if (c.position >= r.start && c.position < r.end) {
        if (first < 0) first = r.position;
        last = r.position;
      }
    if (first < 0) {
      EXPECT_EQ(c.end - c.start, 0) << c.position;
    } else {
      EXPECT_EQ(c.start, first) << c.position;
      EXPECT_EQ(c.end, last + 1) << c.position;
    }
  }
  // The outer half width is 14, and the tables run 16 entries beyond it. Entry i holds the squared
  // distance i * i from the centre.
  ASSERT_EQ(e.xDistSq.size(), 14u + 16u);
  EXPECT_EQ(e.xDistSq[5], 25);
  EXPECT_EQ(e.yDistSq[5], 25);
  // A wide ellipse stretches the vertical distances.
  const CEllipsePlane w = BuildEllipse(0, 0, 40, 20, 200, 100, 2);
  EXPECT_EQ(w.xDistSq[3], 9);
  // The outer half axes are 20 + 2 = 22 and 10 + 2 = 12. Scaling vertical distances by 22 / 12
  // turns the ellipse into a circle, so one radius test serves both axes. For a distance of 3 this
  // is 9 x 3.3611 = 30.25, stored as 30.
  EXPECT_EQ(w.yDistSq[3], static_cast<int>(3 * ((22.0 / 12) * (22.0 / 12) * 3) + 0.5));
  // Feather 0: no bands, no tables.
  const CEllipsePlane hard = BuildEllipse(40, 30, 20, 20, 200, 100, 0);
  for (const EllipticBlurInfo& r : hard.rows) EXPECT_EQ(r.leftBand + r.rightBand, 0);
  EXPECT_TRUE(hard.xDistSq.empty());
  // Cut by the plane's right edge: spans end at the box's right - 1.
  const CEllipsePlane cut = BuildEllipse(180, 30, 40, 20, 200, 100, 0);
  EXPECT_EQ(cut.outer.right, 200);
  EXPECT_EQ(cut.rows[10].end, 199);
}

TEST(BlurKernel, FeatherBlendsTowardTheSavedSamples) {
  const CEllipsePlane e = BuildEllipse(40, 30, 20, 20, 200, 100, 4);
  const int pitch = e.outer.right - e.outer.left;
  // With 200 as the blurred value and 0 as the saved one, each result shows directly how much of
  // the blurred picture is left.
  std::vector<uint8_t> plane(200 * 100, 200);  // "blurred"
  // The saved samples cover the outer box only, so their row pitch is the box's width, 28, and not
  // the plane's 200.
  std::vector<uint8_t> saved(static_cast<size_t>(pitch) * (e.outer.bottom - e.outer.top), 0);
  Internal::CBlurRegionProcessor p(1, 4, 0, 0.4, StepWeights(2), Factory::CSumsDivisorsAllocator::Allocate(2));
  p.SetImageData(plane.data(), 200, 100);
  p.ApplyFeather(e.outer, saved.data(), e.rows.data(), 4, e.ellipse, e.xDistSq.data(), e.yDistSq.data());
  // Centre row, c = 10, e = 100, L = 196: x = 38 (m = 144) blends, x = 36
  // (m = 196) takes the saved sample, x = 50 keeps the blurred one.
  const uint8_t* row = plane.data() + 40 * 200;
  // The share of the saved sample grows from 0 at the inner edge to 256 at the outer one. Here it
  // is 44 x 256 / 96 = 117, which leaves 139 x 200 / 256 = 108 of the blurred value.
  const int o = (144 - 100) * 256 / (196 - 100);
  EXPECT_EQ(row[38], ((256 - o) * 200) >> 8);
  EXPECT_EQ(row[36], 0);
  EXPECT_EQ(row[50], 200);
  EXPECT_EQ(row[40], 200);  // m = 100: inside
  EXPECT_EQ(row[100], 200);  // outside the box
}

// ---- the effect -------------------------------------------------------------------

std::string Map2(int rgntype, int x, int y, int w, int h, int cw = 1920, int ch = 1080) {
  // The text starts with the quote that closes the tc value, so the same tail fits both keys. Two
  // equal keys at 0 and 100000 hold the region still at any timecode between them.
  const std::string r = "\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" w=\"" +
                        std::to_string(w) + "\" h=\"" + std::to_string(h) + "\"/>";
  return "<regionmap2 rgntype=\"" + std::to_string(rgntype) + "\" canvwidth=\"" + std::to_string(cw) +
         "\" canvheight=\"" + std::to_string(ch) + "\"><refp tc=\"0" + r + "<refp tc=\"100000" + r + "</regionmap2>";
}

std::unique_ptr<CVideoTarget> Blurred(CBlur_586& fx, CVideoTarget& in, const std::string& config) {
  auto out = fxtesting::CopyOf(in);
  // Field count 50 lies between the two keys that Map2 writes, so the region is active. Working on
  // a copy leaves the caller's picture intact for the comparison.
  out->GetTimeCode().SetFieldCount(50);
  fx.Config(0, config.c_str(), 0, 0, VrkTbx::VS_PAL);
  fx.Process(out.get(), 0);
  return out;
}

// The reference blur of a rectangle of every plane of a copy of `in`.
std::unique_ptr<CVideoTarget> ReferenceOf(CVideoTarget& in, double amount, int x0, int x1, int y0, int y1) {
  auto out = fxtesting::CopyOf(in);
  CYUVFrame& f = *out->GetFrame();
  // Two steps, which is what the effect uses while nbSteps is not set in the test's hive.
  const auto steps = StepWeights(2);
  // Radii are worked out per plane, since the narrower chroma planes get smaller ones than luma.
  auto radii = [&](int width) {
    std::vector<int> r;
    for (double w : steps) r.push_back(fxtesting::ReferenceBlurRadius(amount, w, width));
    return r;
  };
  fxtesting::ReferenceRectangleBlur(f.buffer, f.width, x0, x1, y0, y1, radii(f.width));
  // The rectangle is scaled to the chroma planes with whole-number division, rounding down. With
  // chroma half as wide as luma, columns 20 to 100 become 10 to 50.
  const int cx0 = f.chromaWidth * x0 / f.width, cx1 = f.chromaWidth * x1 / f.width;
  const int cy0 = f.chromaHeight * y0 / f.height, cy1 = f.chromaHeight * y1 / f.height;
  // The two chroma planes follow the luma plane directly, one after the other.
  for (int i = 0; i < 2; ++i)
    fxtesting::ReferenceRectangleBlur(f.buffer + f.lumaSize + i * f.chromaSize, f.chromaWidth, cx0, cx1, cy0, cy1,
                                      radii(f.chromaWidth));
  return out;
}

// Adds a small random picture to the hive. Its seed is fixed, so each run sees the same bytes.
class BlurEffect : public BlurHive {
 protected:
  void SetUp() override {
    in_ = fxtesting::NewTarget();
    fxtesting::RandomPicture(*in_, 192, 108, EPixFmt::YYUV422, 31);
  }
  std::unique_ptr<CVideoTarget> in_;
};

// rgntype 2 blurs the rectangle like any type but 1; a rectangle from
// x = -100 starts at column 0; both equal the reference.
TEST_F(BlurEffect, RectanglesEqualTheReference) {
  // Without pools the effect does all its work on the calling thread.
  CBlur_586 fx(nullptr, nullptr);
  // Canvas 1920 x 1080 onto 192 x 108: a tenth.
  auto a = Blurred(fx, *in_, "<config><amount>6</amount>" + Map2(2, 200, 100, 800, 500) + "</config>");
  EXPECT_SAME_BYTES(*a->GetFrame(), *ReferenceOf(*in_, 6, 20, 100, 10, 60)->GetFrame());
  // On the canvas the region runs from -1000 to 400, which lands on -100 to 40 in the picture. The
  // part left of column 0 is dropped without shifting the right edge.
  auto b = Blurred(fx, *in_, "<config><amount>6</amount>" + Map2(0, -1000, 0, 1400, 1080) + "</config>");
  EXPECT_SAME_BYTES(*b->GetFrame(), *ReferenceOf(*in_, 6, 0, 40, 0, 108)->GetFrame());
}

TEST_F(BlurEffect, EllipseWithoutFeatherHasHardEdges) {
  CBlur_586 fx(nullptr, nullptr);
  auto out = Blurred(fx, *in_, "<config><amount>6</amount><feather>0</feather>" + Map2(1, 400, 200, 800, 600) +
                                   "</config>");
  // The same ellipse in picture coordinates, a tenth of the canvas values. Its row spans decide
  // which luma samples may differ from the source.
  const CEllipsePlane e = BuildEllipse(40, 20, 80, 60, 192, 108, 0);
  const CYUVFrame& s = *in_->GetFrame();
  const CYUVFrame& o = *out->GetFrame();
  size_t outside = 0, inside = 0;
  for (int y = 0; y < 108; ++y)
    for (int x = 0; x < 192; ++x) {
      const bool in = y >= e.outer.top && y < e.outer.bottom && x >= e.rows[y - e.outer.top].start &&
                      x < e.rows[y - e.outer.top].end;
      const bool same = o.buffer[y * 192 + x] == s.buffer[y * 192 + x];
      if (!in) outside += !same;
      else inside += !same;
    }
  EXPECT_EQ(outside, 0u);
  // The ellipse covers about 3.14 x 40 x 30 = 3770 samples. Some blurred samples equal their
  // source by chance, so the test asks for a lower bound and not for every sample.
  EXPECT_GT(inside, 3000u);
}

// The pools change nothing: none, one worker and sixteen give the same
// bytes, the feathered ellipse included.
TEST_F(BlurEffect, OneWorkerEqualsSixteenAndNone) {
  // The two regions overlap, so the outcome depends on the first being finished before the second
  // starts, whatever the number of workers.
  const std::string config = "<config><amount>9</amount><feather>6</feather>" + Map2(1, 300, 150, 900, 700) +
                             Map2(0, 1000, 500, 700, 400) + "</config>";
  CBlur_586 direct(nullptr, nullptr);
  auto want = Blurred(direct, *in_, config);
  EXPECT_FALSE(fxtesting::SameBytes(*want->GetFrame(), *in_->GetFrame()));
  for (unsigned n : {1u, 16u}) {
    // The pools are declared before the effect because it holds pointers to them: locals are
    // destroyed in reverse order, so the effect goes first.
    CBlur_586::BlurPool blur;
    CBlur_586::FeatherPool feather;
    blur.Create(n, 65536);
    feather.Create(n, 65536);
    ASSERT_EQ(blur.GetThreadCount(), n);
    CBlur_586 fx(&blur, &feather);
    EXPECT_SAME_BYTES(*Blurred(fx, *in_, config)->GetFrame(), *want->GetFrame()) << n << " workers";
  }
}

TEST_F(BlurEffect, SplitsFollowTheirRules) {
  // Spare rows go to the first parts, one each. With fewer rows than workers there are fewer
  // parts, and none is empty.
  EXPECT_EQ(CBlur_586::SplitBlur(10, 4), (std::vector<int>{3, 3, 2, 2}));
  EXPECT_EQ(CBlur_586::SplitBlur(2, 4), (std::vector<int>{1, 1}));
  // The first and last parts get half of the base size rows / (parts - 1). For two parts the base
  // is 10, hence 5 and 5.
  EXPECT_EQ(CBlur_586::SplitFeather(10, 2), (std::vector<int>{5, 5}));
  // base 10 / 3 = 3: 1, 3, 3, 1, and 2 rows more for the first.
  EXPECT_EQ(CBlur_586::SplitFeather(10, 4), (std::vector<int>{2, 4, 3, 1}));
  // The base is 2 / 3 = 0, so the two rows are handed out as spare ones. Unlike SplitBlur, the
  // number of parts stays at four and some are empty.
  EXPECT_EQ(CBlur_586::SplitFeather(2, 4), (std::vector<int>{1, 1, 0, 0}));
}

// A kernel whose horizontal pass fails, to provoke an exception inside a pool's worker.
class ThrowingKernel : public Internal::CBlurRegionProcessor {
 public:
  ThrowingKernel()
      : Internal::CBlurRegionProcessor(1, 0, 0, 0.4, StepWeights(2), Factory::CSumsDivisorsAllocator::Allocate(2)) {}
  void ProcessRectangle586HORZ(int, int, int, int) override { throw std::runtime_error("worker broke"); }
};

// An exception cannot leave a thread by itself, so the failure has to be carried back from the
// worker and thrown again from Process on the calling thread.
TEST_F(BlurEffect, AWorkersFailureReachesProcess) {
  CBlur_586::BlurPool blur;
  blur.Create(4, 65536);
  CBlur_586 fx(&blur, nullptr);
  fx.Config(0, ("<config>" + Map2(0, 0, 0, 1920, 1080) + "</config>").c_str(), 0, 0, VrkTbx::VS_PAL);
  fx.SetKernel(std::make_shared<ThrowingKernel>());
  auto out = fxtesting::CopyOf(*in_);
  out->GetTimeCode().SetFieldCount(50);
  try {
    fx.Process(out.get(), 0);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    const std::string what = e.what();
    // Finding the prefix at position 0 means the message starts with it. It names the list and the
    // index of the failing map, and the worker's own text follows.
    EXPECT_EQ(what.rfind("CBlur_586::Process - map 0 of regions2: ", 0), 0u) << what;
    EXPECT_NE(what.find("worker broke"), std::string::npos) << what;
  }
}

TEST_F(BlurEffect, InputsThatAreRefusedOrPassed) {
  CBlur_586 fx(nullptr, nullptr);
  fx.Config(0, ("<config>" + Map2(0, 0, 0, 1920, 1080) + "</config>").c_str(), 0, 0, VrkTbx::VS_PAL);
  // The inner try checks the message and throws again, so that EXPECT_THROW still sees the
  // exception.
  EXPECT_THROW(
      {
        try {
          fx.Process(nullptr, 0);
        } catch (const std::exception& e) {
          EXPECT_STREQ(e.what(), "invalid input parameter 'field'");
          throw;
        }
      },
      std::exception);
  auto yuy2 = fxtesting::NewTarget();
  fxtesting::RandomPicture(*yuy2, 192, 108, EPixFmt::YUY2, 32);
  auto out = fxtesting::CopyOf(*yuy2);
  // A YUY2 picture is accepted but left as it is, although the region covers the whole frame. The
  // same buffer labelled UYVY is refused with an exception below.
  fx.Process(out.get(), 0);
  EXPECT_SAME_BYTES(*out->GetFrame(), *yuy2->GetFrame());
  out->GetFrame()->fourCC = fourcc::UYVY;
  EXPECT_THROW(fx.Process(out.get(), 0), std::exception);
  // Keys far from the picture's timecode: nothing changes.
  fx.Config(0,
            "<config><regionmap2 canvwidth=\"1920\" canvheight=\"1080\"><refp tc=\"90000\" x=\"0\" y=\"0\" "
            "w=\"1920\" h=\"1080\"/></regionmap2></config>",
            0, 0, VrkTbx::VS_PAL);
  auto far = fxtesting::CopyOf(*in_);
  far->GetTimeCode().SetFieldCount(50);
  fx.Process(far.get(), 0);
  EXPECT_SAME_BYTES(*far->GetFrame(), *in_->GetFrame());
}

TEST_F(BlurEffect, TheHundredthRegionStoresTheReport) {
  Set("ReportMeanDurations", "1");
  // The first report name is already in use, so the report has to go to the next free number, 01,
  // and leave this value alone.
  Set("MeanDurations_00", "taken");
  CBlur_586 fx(nullptr, nullptr);
  fx.Config(0, ("<config><amount>2</amount>" + Map2(0, 0, 0, 192, 108) + "</config>").c_str(), 0, 0,
            VrkTbx::VS_PAL);
  auto out = fxtesting::CopyOf(*in_);
  out->GetTimeCode().SetFieldCount(50);
  auto key = [] { return Registry().OpenKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Velmacut Suite\\Blur"); };
  // The config has one region, so each call counts one. After 99 nothing may be stored yet; the
  // next call completes the hundred.
  for (int i = 0; i < 99; ++i) fx.Process(out.get(), 0);
  EXPECT_FALSE(key()->GetValue("MeanDurations_01").ok());
  fx.Process(out.get(), 0);
  const auto text = key()->GetString("MeanDurations_01");
  ASSERT_TRUE(text.ok());
  // The reported width of 96 is that of a chroma plane, half the picture's 192.
  EXPECT_EQ(text->rfind("nbSteps=2 imageWidth= 96 amount=2 feather=50 n=1 mean=", 0), 0u) << *text;
  EXPECT_NE(text->find("n=2 mean="), std::string::npos);
  EXPECT_NE(text->find("n=10 mean="), std::string::npos);
  EXPECT_NE(text->find("n=100 mean="), std::string::npos);
  EXPECT_EQ(*key()->GetString("MeanDurations_00"), "taken");
}

TEST_F(BlurEffect, NbStepsOutsideItsRangeGivesNoKernel) {
  Set("nbSteps", "9");
  CBlur_586 fx(nullptr, nullptr);
  auto out = Blurred(fx, *in_, "<config>" + Map2(0, 0, 0, 1920, 1080) + "</config>");
  // With 9 steps there is no kernel, and the picture passes through unchanged without an
  // exception.
  EXPECT_SAME_BYTES(*out->GetFrame(), *in_->GetFrame());
  // The same effect object is used again: the new settings take hold when Blurred configures it,
  // with no need to build another.
  Set("GreyOnly", "1");
  Set("nbSteps", "3");
  auto grey = Blurred(fx, *in_, "<config>" + Map2(0, 0, 0, 1920, 1080) + "</config>");
  const CYUVFrame& g = *grey->GetFrame();
  size_t off = 0;
  // Counts the bytes that are not 128 over the whole buffer, so chroma has to be grey as well as
  // luma.
  for (uint32_t i = 0; i < g.TotalSize(); ++i) off += g.buffer[i] != 128;
  EXPECT_EQ(off, 0u);
}

TEST_F(BlurEffect, PluginExportsAndBanner) {
  fxtesting::CPlugin plugin("Blur");
  ASSERT_TRUE(plugin.IsOpen());
  // The capture must be in place before the first CreateVideoFx, since the banner is logged at
  // that point and not repeated for later objects.
  fxtesting::CLogCapture log("vrkedit.videofx.Blur");
  auto support = plugin.Entry<DoesSupportFn>("DoesSupport");
  ASSERT_NE(support, nullptr);
  EXPECT_TRUE(support(0xE));
  EXPECT_TRUE(support(0x2));
  EXPECT_FALSE(support(0x1));
  IMMEVideoFx* fx = plugin.Entry<CreateVideoFxFn>("CreateVideoFx")(nullptr);
  ASSERT_NE(fx, nullptr);
  ASSERT_EQ(log.Messages().size(), 3u);
  EXPECT_EQ(log.Messages()[1], "Version  [Blur.so] [04.50.00]");
  EXPECT_EQ(log.Messages()[0], std::string(40, '-'));
  // Objects made by the plugin are released through their own SelfDelete, so that they are freed
  // by the library that created them while it is still loaded.
  fx->SelfDelete();
  IMMEVideoFxConfigBox* box = plugin.Entry<CreateVideoFxConfigBoxFn>("CreateVideoFxConfigBox")(nullptr);
  ASSERT_NE(box, nullptr);
  // Without a parent there is no window, yet the config text can still be set and read back below.
  EXPECT_EQ(box->InitConfigBox(nullptr), nullptr);
  box->SetConfigString("<config><amount>3</amount><feather>7</feather></config>");
  const std::string written = box->GetConfigString();
  EXPECT_NE(written.find("<amount>3</amount>"), std::string::npos) << written;
  // The text passed in had no size element, yet the box writes one.
  EXPECT_NE(written.find("<size>15</size>"), std::string::npos) << written;
  EXPECT_NE(written.find("<feather>7</feather>"), std::string::npos) << written;
  box->SelfDelete();
  EXPECT_EQ(log.Messages().size(), 3u);  // once per library
}

}  // namespace
