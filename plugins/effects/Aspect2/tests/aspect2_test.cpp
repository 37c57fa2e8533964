/*
 * Tests the scaling kernels against each other and against worked values, then the effect, its
 * configuration, the dialog's model and the built plug-in. Kernel tests run on CPlanes buffers,
 * whose guard bytes reveal writes past the output. Effect tests convert a copy through Converted,
 * so the input remains for comparison. Random data comes from fixed seeds, and mismatches are
 * mostly counted and checked once, so that a broken kernel gives one failure rather than
 * thousands.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/Aspect2/Aspect2.h"
#include "plugins/effects/Aspect2/kernels/ScaleKernels.h"
#include "plugins/effects/testing/FxTesting.h"

namespace {

using aspect2kernels::EPlane;
using fxtesting::EPixFmt;
namespace k = aspect2kernels;

// Each plane geometry once; a new EPlane value must be added here to be covered.
constexpr EPlane kPlanes[] = {EPlane::Luma720, EPlane::Chroma422_360, EPlane::Chroma420_360, EPlane::Luma352,
                              EPlane::Chroma420_176};

// An aligned buffer of one member's planes (both for chroma), with guard
// bytes past each plane's written rows.
struct CPlanes {
  // The allocation depends on the geometry alone and not on rows, which is why output buffers can
  // pass 0.
  explicit CPlanes(EPlane p, int rows, uint8_t fill) : g(k::GeometryOf(p)), rows(rows) {
    // 300 luma rows cover both the 288 of a field and the 217 of a staged band. Chroma takes two
    // full planes, as V must lie at the kernel's fixed distance. With the 4096 guard bytes each
    // size is still a multiple of 16, as aligned_alloc wants.
    size = g.distance != 0 ? 2 * g.distance : static_cast<size_t>(g.width) * 300;
    data.reset(static_cast<uint8_t*>(std::aligned_alloc(16, size + 4096)));
    std::memset(data.get(), fill, size + 4096);
  }
  uint8_t* Row(int plane, int r) const { return data.get() + plane * g.distance + static_cast<size_t>(r) * g.width; }
  int Planes() const { return g.distance != 0 ? 2 : 1; }
  // Fills the guard bytes as well, so a kernel that reads too far picks up noise and not a
  // constant.
  void Random(uint32_t seed) {
    std::mt19937 random(seed);
    for (size_t i = 0; i < size + 4096; ++i) data.get()[i] = static_cast<uint8_t>(random());
  }
  // Memory from aligned_alloc must go back through free, not delete.
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  k::CGeometry g;
  int rows;
  size_t size;
  std::unique_ptr<uint8_t, Free> data;
};

// Rows a kernel reads: 288 or 217 for 72 groups, 144 or 109 for 36. The enlargement needs one row
// past its band.
int RowsIn(EPlane p, bool reduce) {
  const int groups = k::GeometryOf(p).groups;
  return reduce ? 4 * groups : 3 * groups + 1;
}

TEST(Aspect2Kernels, Sse2AndScalarGiveTheSameBytes) {
  for (bool reduce : {true, false})
    for (EPlane p : kPlanes) {
      SCOPED_TRACE(std::to_string(static_cast<int>(p)) + (reduce ? " reduce" : " enlarge"));
      CPlanes src(p, RowsIn(p, reduce), 0);
      // A different seed for each plane, the same on each run.
      src.Random(static_cast<uint32_t>(p) + 1);
      // Both outputs start from the same fill, so bytes that neither kernel writes compare equal.
      CPlanes a(p, 0, 7), b(p, 0, 7);
      (reduce ? k::ScalarKernels().Reduce(p) : k::ScalarKernels().Enlarge(p))(src.data.get(), a.data.get());
      (reduce ? k::Sse2Kernels().Reduce(p) : k::Sse2Kernels().Enlarge(p))(src.data.get(), b.data.get());
      // Compares the guard bytes too, which catches a stray write made by only one of the two
      // forms.
      EXPECT_EQ(std::memcmp(a.data.get(), b.data.get(), a.size + 4096), 0);
    }
}

// Flat planes stay flat in every phase, and exactly the rows of the output
// are written: nothing after them (guard value 7).
TEST(Aspect2Kernels, FlatPlanesStayAndOnlyTheOutputRowsAreWritten) {
  for (const k::CKernels* kernels : {&k::ScalarKernels(), &k::Sse2Kernels()})
    for (bool reduce : {true, false})
      for (EPlane p : kPlanes)
        for (int level : {0, 16, 128, 255}) {
          CPlanes src(p, RowsIn(p, reduce), static_cast<uint8_t>(level));
          CPlanes dst(p, 0, 7);
          (reduce ? kernels->Reduce(p) : kernels->Enlarge(p))(src.data.get(), dst.data.get());
          // 216 or 288 rows for 72 groups, 108 or 144 for 36.
          const int out = (reduce ? 3 : 4) * dst.g.groups;
          size_t wrong = 0, after = 0;
          for (int plane = 0; plane < dst.Planes(); ++plane) {
            for (int r = 0; r < out; ++r)
              for (int x = 0; x < dst.g.width; ++x) wrong += dst.Row(plane, r)[x] != level;
            // The first byte after the output. For U of 360 x 288 reduced to 216 rows, 103680 -
            // 77760 = 25920 bytes must still be 7 before V begins. An enlargement fills U to its
            // end, so nothing is left to check there; after V the guard row lies in the extra 4096
            // bytes.
            const uint8_t* end = dst.Row(plane, out);
            // Up to the V plane (or a guard of a row for the last plane).
            const size_t guard = plane == 0 && dst.g.distance != 0
                                     ? dst.g.distance - static_cast<size_t>(out) * dst.g.width
                                     : static_cast<size_t>(dst.g.width);
            for (size_t i = 0; i < guard; ++i) after += end[i] != 7;
          }
          EXPECT_EQ(wrong, 0u) << static_cast<int>(p) << " level " << level << (reduce ? " reduce" : " enlarge");
          EXPECT_EQ(after, 0u) << static_cast<int>(p) << (reduce ? " reduce" : " enlarge");
        }
}

TEST(Aspect2Kernels, PhasesWeighTheirRows) {
  // Both forms are held to the worked numbers, so an error they share does not pass as agreement.
  for (const k::CKernels* kernels : {&k::ScalarKernels(), &k::Sse2Kernels()}) {
    // Reduction: rows 4k = 100, 4k + 1 = 100, 4k + 2 = 200, 4k + 3 = 200.
    CPlanes src(EPlane::Luma720, 288, 0);
    // The step from 100 to 200 lies between rows 1 and 2 of each group, so only phase 1 mixes two
    // levels.
    for (int r = 0; r < 288; ++r) std::memset(src.Row(0, r), r % 4 < 2 ? 100 : 200, 720);
    CPlanes dst(EPlane::Luma720, 0, 7);
    kernels->Reduce(EPlane::Luma720)(src.data.get(), dst.data.get());
    EXPECT_EQ(dst.Row(0, 0)[5], 100);   // phase 0 copies
    EXPECT_EQ(dst.Row(0, 1)[5], 133);   // (100 x 43691 + 200 x 21845 + 32768) >> 16
    // Phase 2 blends rows 2 and 3, both 200. Column 719 is the last of the row, so the end of the
    // loop is covered too.
    EXPECT_EQ(dst.Row(0, 2)[719], 200);
    // Enlargement: rows 3k = 0, 3k + 1 = 64, 3k + 2 = 128 (the row past the
    // band 0).
    CPlanes in(EPlane::Luma720, 217, 0);
    // Row 216 gets 216 % 3 = 0, which is the value the last group blends towards.
    for (int r = 0; r < 217; ++r) std::memset(in.Row(0, r), (r % 3) * 64, 720);
    CPlanes out(EPlane::Luma720, 0, 7);
    kernels->Enlarge(EPlane::Luma720)(in.data.get(), out.data.get());
    const int want[4] = {0, 48, 96, 96};  // 0; 3/4 of the way to 64; half way 64 to 128; 3/4 of 128
    // Two groups are checked, so a wrong step from one group to the next shows as well.
    for (int r = 0; r < 8; ++r) EXPECT_EQ(out.Row(0, r)[3], want[r % 4]) << "row " << r;
  }
}

TEST(Aspect2Kernels, HelpersCopyAndFillExactly) {
  struct Case {
    size_t count, blocks;
  };
  // The first three counts are whole blocks: a 720 x 288 field, a 720 x 216 band and a 352 x 288
  // field. 1000 leaves 1000 - 2 x 384 = 232 bytes for the byte loop.
  for (const Case& c : {Case{207360, 540}, Case{155520, 405}, Case{101376, 264}, Case{1000, 2}}) {
    CPlanes src(EPlane::Luma720, 0, 0), dst(EPlane::Luma720, 0, 9);
    src.Random(5);
    EXPECT_EQ(k::CopyAligned384(dst.data.get(), src.data.get(), c.count), c.blocks);
    EXPECT_EQ(std::memcmp(dst.data.get(), src.data.get(), c.count), 0) << c.count;
    // The byte just after the copy must keep its fill.
    EXPECT_EQ(dst.data.get()[c.count], 9) << c.count;
  }
  CPlanes two(EPlane::Chroma420_360, 0, 1);
  // Offset 16 keeps both destinations aligned, so the streaming path runs. 6480 is 18 rows of 360,
  // a 4:2:0 bar, and ends with 16 bytes for the 4-byte loop.
  k::FillTwoPlanes32(two.data.get() + 16, 0x80808080u, 6480, 51840);
  size_t wrong = 0;
  for (size_t i = 0; i < two.size; ++i) {
    // The remainder folds both planes onto one range, so one condition checks U and V.
    const size_t at = i % 51840;
    wrong += two.data.get()[i] != (at >= 16 && at < 16 + 6480 ? 128 : 1);
  }
  EXPECT_EQ(wrong, 0u);
  // Offset 4 is not a multiple of 16 and forces the 4-byte loop. It covers bytes 4 to 135, and
  // byte 136 still holds 128 from the fill before.
  k::FillPattern32(two.data.get() + 4, 0x10101010u, 132);
  EXPECT_EQ(two.data.get()[3], 1);
  EXPECT_EQ(two.data.get()[4], 16);
  EXPECT_EQ(two.data.get()[135], 16);
  EXPECT_EQ(two.data.get()[136], 128);
}

// ---- the effect ----------------------------------------------------------------

struct CField {
  // Only refers to the frame, so the target that owns it must outlive this view.
  const CYUVFrame& f;
  const uint8_t* Y(int r) const { return f.buffer + static_cast<size_t>(r) * f.width; }
  // Plane 0 is U and plane 1 is V, which follows it after chromaSize bytes.
  const uint8_t* C(int plane, int r) const {
    return f.buffer + f.lumaSize + plane * f.chromaSize + static_cast<size_t>(r) * f.chromaWidth;
  }
};

bool RowIs(const uint8_t* row, int n, int v) {
  for (int i = 0; i < n; ++i)
    if (row[i] != v) return false;
  return true;
}

// Converts a copy and leaves the input as the reference. Colorimetry starts at 1, a value neither
// conversion sets (they set 3 and 2), so a test can tell whether one ran.
std::unique_ptr<CVideoTarget> Converted(IMMEVideoFx& fx, CVideoTarget& in, const std::string& xml) {
  auto out = fxtesting::CopyOf(in);
  out->SetColorimetry(1);
  // The size passed here does not matter to the effect, which goes by the frame; 352-wide pictures
  // use this helper too.
  fx.Config(0, xml.c_str(), 720, 288, VrkTbx::VS_PAL);
  fx.Process(out.get(), 0);
  return out;
}

TEST(Aspect2, LetterboxReducesBetweenBars) {
  for (EPixFmt format : {EPixFmt::YYUV422, EPixFmt::YYUV420}) {
    auto in = fxtesting::NewTarget();
    fxtesting::RandomPicture(*in, 720, 288, format, 11);
    CAspect2_sse2 fx;
    auto out = Converted(fx, *in, "<config><cvt>1</cvt></config>");
    EXPECT_EQ(out->GetColorimetry(), 2);
    const CField s{*in->GetFrame()}, o{*out->GetFrame()};
    // The bar height in chroma rows: half of 36 when the chroma plane has half the rows.
    const int ch = o.f.chromaHeight, cb = ch == 288 ? 36 : 18;
    size_t wrong = 0;
    for (int r = 0; r < 288; ++r) {
      // Rows 36 to 251 hold the picture. Each third one is a phase that copies, so it can be
      // compared without the blend: output row 39 is source row 4.
      if (r < 36 || r >= 252)
        wrong += !RowIs(o.Y(r), 720, 16);
      else if ((r - 36) % 3 == 0)
        wrong += std::memcmp(o.Y(r), s.Y((r - 36) / 3 * 4), 720) != 0;
    }
    for (int plane = 0; plane < 2; ++plane)
      for (int r = 0; r < ch; ++r) {
        // In 4:2:0 the picture takes chroma rows 18 to 125.
        if (r < cb || r >= ch - cb)
          wrong += !RowIs(o.C(plane, r), 360, 128);
        else if ((r - cb) % 3 == 0)
          wrong += std::memcmp(o.C(plane, r), s.C(plane, (r - cb) / 3 * 4), 360) != 0;
      }
    EXPECT_EQ(wrong, 0u) << static_cast<int>(format);
  }
}

// The band from H x voffs / 288 (held to 0 .. 72): output row 4k is band
// row 3k; the last row blends the band's last row with the row below it,
// or stays that last row at the bottom of the field.
TEST(Aspect2, EnlargementTakesTheBandAndTheRowBelowIt) {
  // voffs is the configured value and first the row where the band must start: 100 is held to 72
  // and -5 to 0.
  struct Case {
    int voffs, first;
  };
  for (EPixFmt format : {EPixFmt::YYUV422, EPixFmt::YYUV420})
    for (const Case& c : {Case{36, 36}, Case{100, 72}, Case{-5, 0}}) {
      auto in = fxtesting::NewTarget();
      fxtesting::RandomPicture(*in, 720, 288, format, 12);
      CAspect2_sse2 fx;
      auto out = Converted(fx, *in, "<config><cvt>0</cvt><voffs>" + std::to_string(c.voffs) + "</voffs></config>");
      EXPECT_EQ(out->GetColorimetry(), 3);
      const CField s{*in->GetFrame()}, o{*out->GetFrame()};
      size_t wrong = 0;
      // From row 36, output row 8 must equal source row 36 + 6 = 42.
      for (int r = 0; r < 288; r += 4) wrong += std::memcmp(o.Y(r), s.Y(c.first + r / 4 * 3), 720) != 0;
      // From row 36 the row below the band is 252; from row 72 there is none, so row 287 stands
      // in.
      const int below = c.first + 216 < 288 ? c.first + 216 : c.first + 215;
      // Output row 287 is phase 3 of the last group: three quarters of the band's last row and one
      // quarter of the row below. With the same row twice the blend gives that row back.
      for (int x = 0; x < 720; ++x)
        wrong += o.Y(287)[x] != k::Blend(s.Y(c.first + 215)[x], s.Y(below)[x], 49152, 16384);
      // In 4:2:0 a start of 36 becomes chroma row 18, and the band is 108 rows high.
      const int ch = o.f.chromaHeight, cr = ch == 288 ? c.first : c.first / 2, bh = ch * 3 / 4;
      for (int plane = 0; plane < 2; ++plane) {
        for (int r = 0; r < ch; r += 4)
          wrong += std::memcmp(o.C(plane, r), s.C(plane, cr + r / 4 * 3), 360) != 0;
        // In 4:2:0 from row 72 the band covers chroma rows 36 to 143, so row 143 is used twice.
        const int cbelow = cr + bh < ch ? cr + bh : cr + bh - 1;
        for (int x = 0; x < 360; ++x)
          wrong += o.C(plane, ch - 1)[x] != k::Blend(s.C(plane, cr + bh - 1)[x], s.C(plane, cbelow)[x], 49152, 16384);
      }
      EXPECT_EQ(wrong, 0u) << static_cast<int>(format) << " voffs " << c.voffs;
    }
}

TEST(Aspect2, OtherPicturesThrowBeforeAByteChanges) {
  struct Case {
    int w, h;
    EPixFmt format;
    const char* cvt;
    const char* message;
  };
  // The first three are refused inside the conversion, whose name is in the message. YUY2 is
  // stopped earlier, by the format check in Process.
  const Case cases[] = {
      {352, 288, EPixFmt::YYUV422, "0", "CAspect2_sse2::Convert_4_3_To_16_9 - Non supported input format"},
      {720, 576, EPixFmt::YYUV422, "0", "CAspect2_sse2::Convert_4_3_To_16_9 - Non supported input format"},
      {720, 576, EPixFmt::YYUV420, "1", "CAspect2_sse2::Convert_16_9_To_4_3 - Non supported input format"},
      {720, 288, EPixFmt::YUY2, "0", "CAspect2_sse2::Process : unsupported input format"},
  };
  for (const Case& c : cases) {
    auto in = fxtesting::NewTarget();
    fxtesting::RandomPicture(*in, c.w, c.h, c.format, 13);
    auto out = fxtesting::CopyOf(*in);
    out->SetColorimetry(2);
    CAspect2_sse2 fx;
    fx.Config(0, (std::string("<config><cvt>") + c.cvt + "</cvt></config>").c_str(), 0, 0, VrkTbx::VS_PAL);
    try {
      fx.Process(out.get(), 0);
      // Reached only if nothing was thrown; it records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << c.message;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // Proves that the checks come before the first write to the picture.
    EXPECT_SAME_BYTES(*out->GetFrame(), *in->GetFrame());
    EXPECT_EQ(out->GetColorimetry(), 2);
  }
}

// Process acts on 0 and 1 only, so any other value must leave both the bytes and the colorimetry
// alone.
TEST(Aspect2, PanScanAndUnknownConversionsLeaveThePicture) {
  auto in = fxtesting::NewTarget();
  fxtesting::RandomPicture(*in, 720, 288, EPixFmt::YYUV422, 14);
  for (const char* cvt : {"2", "3", "-1"}) {
    CAspect2_sse2 fx;
    auto out = Converted(fx, *in, std::string("<config><cvt>") + cvt + "</cvt></config>");
    EXPECT_SAME_BYTES(*out->GetFrame(), *in->GetFrame());
    EXPECT_EQ(out->GetColorimetry(), 1);
  }
}

// The portable variant performs the same conversions to the byte, field
// after field through the same work buffers.
TEST(Aspect2, PortableVariantEqualsTheSse2One) {
  struct Case {
    int w;
    EPixFmt format;
  };
  for (const Case& c : {Case{720, EPixFmt::YYUV422}, Case{720, EPixFmt::YYUV420}, Case{352, EPixFmt::YYUV420}}) {
    // One pair of effects serves all three settings, so each later conversion starts with work
    // buffers full of the previous one's rows.
    CAspect2_586 plain;
    CAspect2_sse2 sse2;
    // voffs 72 takes the path that doubles the last row, and 20 the one with a real row below the
    // band.
    for (const char* xml : {"<config><cvt>1</cvt></config>", "<config><cvt>0</cvt><voffs>72</voffs></config>",
                            "<config><cvt>0</cvt><voffs>20</voffs></config>"}) {
      auto in = fxtesting::NewTarget();
      fxtesting::RandomPicture(*in, c.w, 288, c.format, 15);
      auto a = Converted(plain, *in, xml);
      auto b = Converted(sse2, *in, xml);
      EXPECT_SAME_BYTES(*a->GetFrame(), *b->GetFrame()) << c.w << " " << xml;
      // Two variants that both did nothing would also be equal, so the picture must have changed.
      EXPECT_FALSE(fxtesting::SameBytes(*a->GetFrame(), *in->GetFrame())) << xml;
    }
  }
  auto yuy2 = fxtesting::NewTarget();
  fxtesting::RandomPicture(*yuy2, 720, 288, EPixFmt::YUY2, 16);
  CAspect2_586 plain;
  plain.Config(0, "<config><cvt>1</cvt></config>", 0, 0, VrkTbx::VS_PAL);
  try {
    plain.Process(yuy2.get(), 0);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    // The text carries the class name, here that of the portable variant.
    EXPECT_STREQ(e.what(), "CAspect2_586::Process : unsupported input format");
  }
}

TEST(Aspect2Config, DefaultsAndTexts) {
  CAspect2Config config;
  config.ReadFromXML("<config><cvt>1</cvt></config>");
  // Fields the XML leaves out must equal the defaults of a fresh record.
  CAspect2Data want;
  want.cvt = 1;
  EXPECT_EQ(*config.GetData(), want);
  EXPECT_EQ(want.hoffs, 0);
  try {
    // Well-formed XML without the expected element fails differently from text that is not XML at
    // all.
    config.ReadFromXML("<none/>");
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "CAspect2Config::::ReadFromXML - No Result from xpath search");
  }
  try {
    config.ReadFromXML("not xml");
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "CAspect2Config::::ReadFromXML - No valid config_string");
  }
  // A record of another effect's type must be refused.
  CAspect4Data other;
  EXPECT_THROW(config.SetProxyData(&other), std::exception);
}

TEST(Aspect2ConfigBox, ButtonsSlidersAndTheUnhandledHorizontalSlider) {
  CAspect2ConfigBox box;
  std::vector<unsigned> posted;
  // Collects the messages the box posts, so the test can count change notices without a window.
  box.SetPost([&](HWND, unsigned m) { posted.push_back(m); });
  EXPECT_FALSE(box.IsVisible(kAspectButton2));
  // cvt 2 selects the horizontal slider, and the flag hides the conversion buttons; both show only
  // after UpdateControls.
  box.SetConfigString("<config><cvt>2</cvt><gui_no_cvt_chng>1</gui_no_cvt_chng></config>");
  // Binding does not update the controls.
  EXPECT_TRUE(box.IsVisible(kAspectButton0));
  EXPECT_TRUE(box.IsVisible(kAspectVSlider));
  box.UpdateControls();
  for (unsigned b : {kAspectButton0, kAspectButton1, kAspectButton2}) EXPECT_FALSE(box.IsVisible(b)) << b;
  EXPECT_FALSE(box.IsVisible(kAspectVSlider));
  EXPECT_TRUE(box.IsVisible(kAspectHSlider));
  // The position stays in the box: nothing is posted and hoffs keeps its 0 until the controls are
  // next read.
  box.ScrollHorizontal(120);
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(box.GetConfig().GetData()->hoffs, 0);
  // The click reads the controls first, which brings the waiting 120 into hoffs, then posts once.
  // Going from 2 to 0 also swaps the horizontal slider for the vertical one.
  box.ClickConversion(0);
  EXPECT_EQ(posted.size(), 1u);
  EXPECT_EQ(box.GetConfig().GetData()->hoffs, 120);
  EXPECT_TRUE(box.IsVisible(kAspectVSlider));
  EXPECT_FALSE(box.IsVisible(kAspectHSlider));
}

TEST(Aspect2Plugin, CreatesTheSse2VariantWithItsBanner) {
  fxtesting::CPlugin plugin("Aspect2");
  ASSERT_TRUE(plugin.IsOpen());
  // Must exist before CreateVideoFx is called, because that call writes the banner.
  fxtesting::CLogCapture log("vrkedit.videofx.aspect2");
  IMMEVideoFx* fx = plugin.Entry<CreateVideoFxFn>("CreateVideoFx")(nullptr);
  ASSERT_NE(fx, nullptr);
  ASSERT_FALSE(log.Messages().empty());
  // rfind from position 0 answers 0 only for a match at the very start, so the rest of the banner
  // may vary.
  EXPECT_EQ(log.Messages().back().rfind("Aspect2 Library Version : Aspect2.so v.05.02.07.87 VrkTbx v.", 0), 0u);
  auto in = fxtesting::NewTarget();
  // YUY2 makes Process throw, and the message names the class, which shows which variant the
  // plug-in chose.
  fxtesting::RandomPicture(*in, 720, 288, EPixFmt::YUY2, 17);
  fx->Config(0, "<config/>", 0, 0, VrkTbx::VS_PAL);
  try {
    fx->Process(in.get(), 0);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "CAspect2_sse2::Process : unsupported input format");
  }
  // The object deletes itself, so the memory is released by the code of the module that made it.
  fx->SelfDelete();
  IMMEVideoFxConfigBox* box = plugin.Entry<CreateVideoFxConfigBoxFn>("CreateVideoFxConfigBox")(nullptr);
  ASSERT_NE(box, nullptr);
  box->SetConfigString("<config><cvt>1</cvt></config>");
  // The setting must survive the way through the record and back into XML.
  EXPECT_NE(box->GetConfigString().find("<cvt>1</cvt>"), std::string::npos);
  box->SelfDelete();
}

}  // namespace
