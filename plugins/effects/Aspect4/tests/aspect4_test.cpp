/*
 * Tests an effect that crops, letterboxes or pillarboxes a picture, from its rectangle arithmetic
 * up to the loaded plugin. The geometry tests fix the rectangles for each conversion; the picture
 * tests then run whole conversions through Converted and compare planes with references made by
 * libswscale or by calling the resizer directly. Failure tests check that the picture and its mark
 * come back as they were. The last groups cover the XML record, the box that edits it and the
 * plugin's exported factories. The tests share no state, as each makes its own targets and
 * records.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "imaging/resizer/Resizer.h"
#include "plugins/effects/Aspect4/Aspect4.h"
#include "plugins/effects/testing/FxTesting.h"

namespace {

using fxtesting::EPixFmt;
using Rect = CAspect4Geometry::CRect;

// The default offsets equal those of the record itself, so Data(0) behaves like a config that
// names no offset.
CAspect4Data Data(int cvt, int voffs = 36, int hoffs = 90) {
  CAspect4Data d;
  d.cvt = cvt;
  d.voffs = voffs;
  d.hoffs = hoffs;
  return d;
}

// Offsets count on a 720 x 288 picture and are scaled to the real size. For 1080 rows the default
// 36 becomes 36 * 1080 / 288 = 135, and the band starts at 134 because its top and row count are
// brought down to even numbers; 243 rows give 182 from 182.25. Across, 90 becomes 90 * 1920 / 720
// = 240.
TEST(Aspect4Geometry, DefaultOffsetsForEverySizeAndConversion) {
  struct Case {
    int w, h;
    Rect band;         // cvt 0: source band
    int tall, top, rows;  // cvt 1: new height, band top and rows
    Rect window;       // cvt 2: source window
    Rect pillar;       // cvt 3: target rectangle
  };
  // The new height of conversion 1 is 4/3 of the old one: 243 rows become 324, the spare 81 rows
  // are halved to 40.5, and the band starts at the even row 40 with 242 rows.
  const Case cases[] = {
      {720, 288, {0, 36, 720, 216}, 384, 48, 288, {90, 0, 540, 288}, {90, 0, 540, 288}},
      {720, 576, {0, 72, 720, 432}, 768, 96, 576, {90, 0, 540, 576}, {90, 0, 540, 576}},
      {720, 243, {0, 30, 720, 182}, 324, 40, 242, {90, 0, 540, 243}, {90, 0, 540, 243}},
      {1920, 540, {0, 66, 1920, 404}, 720, 90, 540, {240, 0, 1440, 540}, {240, 0, 1440, 540}},
      {1920, 1080, {0, 134, 1920, 810}, 1440, 180, 1080, {240, 0, 1440, 1080}, {240, 0, 1440, 1080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const auto g0 = CAspect4_586::GeometryOf(Data(0), c.w, c.h);
    EXPECT_EQ(g0.source, c.band);
    // An empty rectangle means that this side of the resize is the whole picture: the band of
    // conversion 0 fills the full target, and conversion 1 takes the full source.
    EXPECT_EQ(g0.target, Rect{});
    // Conversions 0 and 3 give the mark 3, conversions 1 and 2 the mark 2. The box test below
    // shows the same pairs of buttons when changing the conversion is locked.
    EXPECT_EQ(g0.mark, 3);
    const auto g1 = CAspect4_586::GeometryOf(Data(1), c.w, c.h);
    EXPECT_EQ(g1.newHeight, c.tall);
    EXPECT_EQ(g1.target, (Rect{0, static_cast<uint32_t>(c.top), static_cast<uint32_t>(c.w),
                               static_cast<uint32_t>(c.rows)}));
    EXPECT_EQ(g1.source, Rect{});
    EXPECT_EQ(g1.mark, 2);
    const auto g2 = CAspect4_586::GeometryOf(Data(2), c.w, c.h);
    EXPECT_EQ(g2.source, c.window);
    EXPECT_EQ(g2.mark, 2);
    const auto g3 = CAspect4_586::GeometryOf(Data(3), c.w, c.h);
    EXPECT_EQ(g3.target, c.pillar);
    EXPECT_TRUE(g3.bars);
    EXPECT_EQ(g3.mark, 3);
  }
}

TEST(Aspect4Geometry, OffsetsMoveTheBandAndTheWindow) {
  // 72 is the lowest place for the band, as 72 + 216 = 288 reaches the last row; in the same way
  // 180 + 540 = 720 reaches the right edge.
  EXPECT_EQ(CAspect4_586::GeometryOf(Data(0, 72), 720, 288).source, (Rect{0, 72, 720, 216}));
  EXPECT_EQ(CAspect4_586::GeometryOf(Data(2, 36, 180), 720, 288).source, (Rect{180, 0, 540, 288}));
  // Offsets from XML beyond any slider stay on the picture.
  EXPECT_EQ(CAspect4_586::GeometryOf(Data(0, -50), 720, 288).source.y, 0u);
  // The limit is the picture's width, not the last position where the window fits. At x = 720 the
  // window of 540 columns lies wholly outside, which the resize failure test relies on.
  EXPECT_EQ(CAspect4_586::GeometryOf(Data(2, 36, 100000), 720, 288).source.x, 720u);
}

// Plane helpers over a planar or packed picture.
struct CPlane {
  const uint8_t* p;
  int w, h, step;
  // w counts samples and step the bytes between them, and rows are taken to follow each other
  // without padding.
  int at(int x, int y) const { return p[(static_cast<size_t>(y) * w + x) * step]; }
};
// Packed YUY2 holds luma in every second byte, hence the step of 2: sample (3, 1) of a 720 wide
// picture is byte (720 + 3) * 2 = 1446.
CPlane Luma(const CYUVFrame& f) {
  return f.fourCC == fourcc::YUY2 ? CPlane{f.buffer, f.width, f.height, 2} : CPlane{f.buffer, f.width, f.height, 1};
}
// Works for planar pictures only, where both chroma planes follow the luma in one buffer; i is 0
// or 1.
CPlane Chroma(const CYUVFrame& f, int i) {
  return {f.buffer + f.lumaSize + i * f.chromaSize, f.chromaWidth, f.chromaHeight, 1};
}

// libswscale's bilinear scale of a rectangle of one plane.
std::vector<uint8_t> SwsBilinear(const CPlane& in, int x, int y, int w, int h, int dw, int dh) {
  // The rectangle is first copied out with a stride of exactly w, so the filter cannot see samples
  // beyond its edges. Both buffers have 64 spare bytes at the end, so the result's size is not dw
  // * dh.
  std::vector<uint8_t> src(static_cast<size_t>(w) * h + 64), dst(static_cast<size_t>(dw) * dh + 64);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) src[static_cast<size_t>(j) * w + i] = static_cast<uint8_t>(in.at(x + i, y + j));
  // Each plane is scaled alone as a gray picture, so chroma is compared at its own size and no
  // colour conversion enters the reference.
  SwsContext* c = sws_getContext(w, h, AV_PIX_FMT_GRAY8, dw, dh, AV_PIX_FMT_GRAY8, SWS_BILINEAR, nullptr, nullptr,
                                 nullptr);
  const uint8_t* s[1] = {src.data()};
  uint8_t* d[1] = {dst.data()};
  const int sl[1] = {w}, dl[1] = {dw};
  sws_scale(c, s, sl, 0, h, d, dl);
  sws_freeContext(c);
  return dst;
}

// The reference must be exactly w samples wide, as w is also its stride, while x and y move only
// the place in out.
double PsnrOf(const CPlane& out, int x, int y, int w, int h, const std::vector<uint8_t>& ref) {
  double se = 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const double d = out.at(x + i, y + j) - ref[static_cast<size_t>(j) * w + i];
      se += d * d;
    }
  const double mse = se / (static_cast<double>(w) * h);
  // Equal pictures have no error to divide by, so they get a fixed 99 dB. The tests' limit of 40
  // dB allows a mean squared error of 65025 / 10000, about 6.5.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Every sample of the plane's rectangle equals v.
size_t CountNot(const CPlane& pl, int x0, int y0, int x1, int y1, int v) {
  // The result is the number of samples that differ from v, so 0 means that the area is uniform.
  // x1 and y1 are exclusive.
  size_t n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += pl.at(x, y) != v;
  return n;
}

// Works on a copy, so one input can serve several conversions and still be the reference. Callers
// pick a starting mark other than the one they expect afterwards, which proves that the effect set
// it. Duration and size are passed as 0; the picture's own size decides the geometry.
std::unique_ptr<CVideoTarget> Converted(CVideoTarget& in, const std::string& xml, uint8_t mark = 2) {
  auto out = fxtesting::CopyOf(in);
  out->SetColorimetry(mark);
  CAspect4_586 fx;
  fx.Config(0, xml.c_str(), 0, 0, VrkTbx::VS_PAL);
  fx.Process(out.get(), 0);
  return out;
}

// The pan-scan band, the letterbox and the pillarbox against libswscale's
// bilinear scale of the same rectangles, with the bars exactly 22 / 128.
TEST(Aspect4, ConversionsMatchLibswscaleAndPaintExactBars) {
  for (EPixFmt format : {EPixFmt::YYUV422, EPixFmt::YYUV420}) {
    SCOPED_TRACE(static_cast<int>(format));
    auto in = fxtesting::NewTarget();
    fxtesting::FfmpegPicture(*in, 720, 576, format, "testsrc2");
    in->GetFrame()->progressive = 1;
    const CYUVFrame& s = *in->GetFrame();
    // 4:2:0 halves the chroma rows, so the band at luma rows 72 to 503 is 216 chroma rows from row
    // 36; with 4:2:2 the row numbers stay those of luma.
    const int cv = s.chromaFormat == 1 ? 2 : 1;  // chroma rows per luma row divisor

    // Pan-scan: rows 72..503 over the whole height, each plane.
    auto ps = Converted(*in, "<config><cvt>0</cvt></config>");
    const CYUVFrame& b = *ps->GetFrame();
    EXPECT_EQ(ps->GetColorimetry(), 3);
    EXPECT_GE(PsnrOf(Luma(b), 0, 0, 720, 576, SwsBilinear(Luma(s), 0, 72, 720, 432, 720, 576)), 40.0);
    for (int i = 0; i < 2; ++i)
      EXPECT_GE(PsnrOf(Chroma(b, i), 0, 0, 360, 576 / cv,
                       SwsBilinear(Chroma(s, i), 0, 72 / cv, 360, 432 / cv, 360, 576 / cv)),
                40.0)
          << "chroma " << i;

    // Pillarbox: the picture in columns 90..629, bars beside it.
    auto pb = Converted(*in, "<config><cvt>3</cvt></config>");
    const CYUVFrame& p = *pb->GetFrame();
    EXPECT_EQ(pb->GetColorimetry(), 3);
    EXPECT_GE(PsnrOf(Luma(p), 90, 0, 540, 576, SwsBilinear(Luma(s), 0, 0, 720, 576, 540, 576)), 40.0);
    // Bars are counted sample by sample, because a PSNR limit would let small errors pass. The
    // picture ends at column 90 + 540 = 630; in chroma the edges are at 45 and 315.
    EXPECT_EQ(CountNot(Luma(p), 0, 0, 90, 576, 22) + CountNot(Luma(p), 630, 0, 720, 576, 22), 0u);
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(CountNot(Chroma(p, i), 0, 0, 45, 576 / cv, 128) + CountNot(Chroma(p, i), 315, 0, 360, 576 / cv, 128),
                0u);

    // Letterbox: 768 rows, the picture unscaled in rows 96..671.
    auto lb = Converted(*in, "<config><cvt>1</cvt></config>", 3);
    const CYUVFrame& l = *lb->GetFrame();
    // Must stop the test on failure: the checks below read rows up to 767 and would run past the
    // buffer of a shorter picture.
    ASSERT_EQ(l.height, 768);
    EXPECT_EQ(l.fourCC, s.fourCC);
    EXPECT_EQ(l.chromaFormat, s.chromaFormat);
    EXPECT_EQ(lb->GetColorimetry(), 2);
    EXPECT_EQ(CountNot(Luma(l), 0, 0, 720, 96, 22) + CountNot(Luma(l), 0, 672, 720, 768, 22), 0u);
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(CountNot(Chroma(l, i), 0, 0, 360, 96 / cv, 128) + CountNot(Chroma(l, i), 0, 672 / cv, 360, 768 / cv, 128),
                0u);
    EXPECT_GE(PsnrOf(Luma(l), 0, 96, 720, 576, SwsBilinear(Luma(s), 0, 0, 720, 576, 720, 576)), 40.0);
  }
}

// Compares luma only, since Chroma expects separate planes. The mark starts at 3 so that the 2
// afterwards comes from the effect.
TEST(Aspect4, PackedPicturesConvertToo) {
  auto in = fxtesting::NewTarget();
  fxtesting::FfmpegPicture(*in, 720, 288, EPixFmt::YUY2, "testsrc2");
  in->GetFrame()->progressive = 1;
  auto out = Converted(*in, "<config><cvt>2</cvt></config>", 3);
  EXPECT_EQ(out->GetColorimetry(), 2);
  EXPECT_GE(PsnrOf(Luma(*out->GetFrame()), 0, 0, 720, 288, SwsBilinear(Luma(*in->GetFrame()), 90, 0, 540, 288, 720, 288)),
            40.0);
}

// The target's picture structure 1 chooses the resizer's first-field kernel
// set for both sides of the resize.
TEST(Aspect4, PictureStructureOneReachesBothDescriptors) {
  auto in = fxtesting::NewTarget();
  fxtesting::FfmpegPicture(*in, 720, 288, EPixFmt::YYUV422, "testsrc2");
  in->GetFrame()->progressive = 1;
  for (int structure : {1, 3}) {
    // Set on the input before Converted copies it, because the effect sees only the copy.
    in->GetInfos()->pictureStructure = structure;
    auto out = Converted(*in, "<config><cvt>0</cvt></config>");
    auto direct = fxtesting::CopyOf(*in);
    const CYUVFrame& s = *in->GetFrame();
    // Repeats by hand the resize expected of conversion 0: rows 36 to 251 of the source go to the
    // whole of a second copy. The same flag goes into both descriptors, so a flag that reached one
    // side only could show as differing bytes.
    ResizeImage a{s.buffer, 720, 288, 0, 36, 720, 216, 1, structure == 1, 0x36315659, 0};
    ResizeImage b{direct->GetFrame()->buffer, 720, 288, 0, 0, 0, 0, 1, structure == 1, 0x36315659, 0};
    CResizer resizer;
    ASSERT_EQ(resizer.Resize(&a, &b, 1, 0), 0);
    EXPECT_SAME_BYTES(*out->GetFrame(), *direct->GetFrame()) << "structure " << structure;
  }
}

TEST(Aspect4, UnknownConversionsAndLayoutsLeaveThePicture) {
  auto in = fxtesting::NewTarget();
  fxtesting::RandomPicture(*in, 720, 288, EPixFmt::YYUV422, 3);
  for (const char* cvt : {"4", "-1"}) {
    auto out = Converted(*in, std::string("<config><cvt>") + cvt + "</cvt></config>", 3);
    EXPECT_SAME_BYTES(*out->GetFrame(), *in->GetFrame());
    EXPECT_EQ(out->GetColorimetry(), 3);
  }
  auto uyvy = fxtesting::CopyOf(*in);
  // Only the label changes, not the bytes. It is put back before the comparison, so both frames
  // are compared under the same layout.
  uyvy->GetFrame()->fourCC = fourcc::UYVY;
  uyvy->SetColorimetry(2);
  CAspect4_586 fx;
  fx.Config(0, "<config><cvt>3</cvt></config>", 0, 0, VrkTbx::VS_PAL);
  try {
    fx.Process(uyvy.get(), 0);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "CAspect4_586::Process : unsupported input format");
  }
  uyvy->GetFrame()->fourCC = fourcc::YYUV;
  EXPECT_SAME_BYTES(*uyvy->GetFrame(), *in->GetFrame());
  // Still 2, where a finished pillarbox would have set 3.
  EXPECT_EQ(uyvy->GetColorimetry(), 2);
}

// A resize the resizer refuses (a window beyond the picture's right edge)
// gives the picture and its mark back and names the code.
TEST(Aspect4, ResizeFailureRestoresThePictureAndItsMark) {
  auto in = fxtesting::NewTarget();
  fxtesting::RandomPicture(*in, 720, 288, EPixFmt::YYUV422, 4);
  auto out = fxtesting::CopyOf(*in);
  out->SetColorimetry(3);
  CAspect4_586 fx;
  // On this 720 wide picture the offset 1000 is cut to x = 720, and 720 + 540 = 1260 lies past the
  // right edge, so the resizer refuses.
  fx.Config(0, "<config><cvt>2</cvt><hoffs>1000</hoffs></config>", 0, 0, VrkTbx::VS_PAL);
  try {
    fx.Process(out.get(), 0);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "CAspect4_586::Process - resize failed (-3)");
  }
  EXPECT_SAME_BYTES(*out->GetFrame(), *in->GetFrame());
  EXPECT_EQ(out->GetColorimetry(), 3);
}

// Text is read as atoi does: leading digits count and text without any gives 0. An empty element
// differs from that and keeps its default, as does a missing one. The config element may lie below
// the root, and only the first one counts, so the cvt 3 of the second is ignored.
TEST(Aspect4Config, ReadsDefaultsAndAtoiTexts) {
  struct Case {
    const char* xml;
    CAspect4Data want;
  };
  auto d = [](int c, int v, int h, int g) {
    CAspect4Data x;
    x.cvt = c, x.voffs = v, x.hoffs = h, x.gui_no_cvt_chng = g;
    return x;
  };
  const Case cases[] = {
      {"<config><cvt>2</cvt></config>", d(2, 36, 90, 0)},
      {"<config><cvt>12abc</cvt><voffs>abc</voffs><hoffs></hoffs></config>", d(12, 0, 90, 0)},
      {"<a><config><voffs>-5</voffs><gui_no_cvt_chng>1</gui_no_cvt_chng></config><config><cvt>3</cvt></config></a>",
       d(0, -5, 90, 1)},
  };
  for (const Case& c : cases) {
    CAspect4Config config;
    config.ReadFromXML(c.xml);
    EXPECT_EQ(*config.GetData(), c.want) << c.xml;
  }
}

TEST(Aspect4Config, BadTextsThrowWithTheDefaultsKept) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "CAspect4Config::::ReadFromXML - No valid config_string"},
      {"<config>", "CAspect4Config::::ReadFromXML - No valid config_string"},
      {"<other><cvt>2</cvt></other>", "CAspect4Config::::ReadFromXML - No Result from xpath search"},
  };
  for (const auto& [xml, message] : cases) {
    CAspect4Config config;
    // Changed beforehand so that the last check can tell a record reset to its defaults from one
    // left untouched.
    config.GetData()->cvt = 3;
    try {
      config.ReadFromXML(xml);
      ADD_FAILURE() << xml;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), message);
    }
    EXPECT_EQ(*config.GetData(), CAspect4Data());
  }
}

// Written children: the offset only of the conversion that has one.
TEST(Aspect4Config, SavesTheOffsetOfItsConversionOnly) {
  const std::pair<int, const char*> cases[] = {
      {0, "<config><gui_no_cvt_chng>0</gui_no_cvt_chng><cvt>0</cvt><voffs>36</voffs></config>"},
      {1, "<config><gui_no_cvt_chng>0</gui_no_cvt_chng><cvt>1</cvt></config>"},
      {2, "<config><gui_no_cvt_chng>0</gui_no_cvt_chng><cvt>2</cvt><hoffs>90</hoffs></config>"},
      {3, "<config><gui_no_cvt_chng>0</gui_no_cvt_chng><cvt>3</cvt></config>"},
  };
  for (const auto& [cvt, xml] : cases) {
    CAspect4Config config;
    config.GetData()->cvt = cvt;
    const std::string saved = config.SaveToXML();
    // Blanks and line breaks are dropped and the text is searched, not compared whole, so
    // indentation and anything around the config element do not matter.
    std::string compact;
    for (char c : saved)
      if (c != '\n' && c != ' ') compact += c;
    EXPECT_NE(compact.find(xml), std::string::npos) << saved;
    CAspect4Config back;
    back.ReadFromXML(saved.c_str());
    // The whole record can be equal although at most one offset is written, because the unwritten
    // ones still have their defaults here.
    EXPECT_EQ(*back.GetData(), *config.GetData());
  }
}

TEST(Aspect4Config, SetProxyDataTakesOnlyItsRecord) {
  CAspect4Config config;
  CAspect4Data d = Data(2, 10, 20);
  config.SetProxyData(&d);
  EXPECT_EQ(*config.GetData(), d);
  // A plain base object is not the effect's own record and must be refused.
  IFXProxyData other;
  EXPECT_THROW(config.SetProxyData(&other), std::exception);
}

// With gui_no_cvt_chng set, only the buttons whose conversions give the same mark as the current
// one stay: 1 and 2, or 0 and 3. The vertical controls belong to conversion 0 and the horizontal
// ones to conversion 2, locked or not.
TEST(Aspect4ConfigBox, VisibilityFollowsTheConversion) {
  struct Case {
    const char* xml;
    bool b0, b1, b2, b3, vertical, horizontal;
  };
  const Case cases[] = {
      {"<config><cvt>0</cvt></config>", true, true, true, true, true, false},
      {"<config><cvt>2</cvt></config>", true, true, true, true, false, true},
      {"<config><cvt>1</cvt><gui_no_cvt_chng>1</gui_no_cvt_chng></config>", false, true, true, false, false, false},
      {"<config><cvt>3</cvt><gui_no_cvt_chng>1</gui_no_cvt_chng></config>", true, false, false, true, false, false},
      {"<config><cvt>0</cvt><gui_no_cvt_chng>1</gui_no_cvt_chng></config>", true, false, false, true, true, false},
  };
  for (const Case& c : cases) {
    CAspect4ConfigBox box;
    box.SetConfigString(c.xml);
    EXPECT_EQ(box.IsVisible(kAspectButton0), c.b0) << c.xml;
    EXPECT_EQ(box.IsVisible(kAspectButton1), c.b1) << c.xml;
    EXPECT_EQ(box.IsVisible(kAspectButton2), c.b2) << c.xml;
    EXPECT_EQ(box.IsVisible(kAspectButton3), c.b3) << c.xml;
    EXPECT_EQ(box.IsVisible(kAspectVSlider) && box.IsVisible(kAspectVGroup), c.vertical) << c.xml;
    EXPECT_EQ(box.IsVisible(kAspectHSlider) && box.IsVisible(kAspectHGroup), c.horizontal) << c.xml;
  }
}

TEST(Aspect4ConfigBox, ClicksAndScrollsChangeTheRecordAndNotify) {
  CAspect4ConfigBox box;
  std::vector<unsigned> posted;
  box.SetPost([&](HWND, unsigned message) { posted.push_back(message); });
  // Unbound: nothing shows changes.
  box.UpdateControls();
  EXPECT_TRUE(box.IsVisible(kAspectHSlider));
  box.SetConfigString("<config><cvt>0</cvt></config>");
  box.ClickConversion(2);
  EXPECT_TRUE(box.IsVisible(kAspectHSlider));
  EXPECT_FALSE(box.IsVisible(kAspectVSlider));
  box.ScrollHorizontal(45);
  box.ScrollVertical(500);
  // One message for the click and one for each scroll; UpdateControls and SetConfigString post
  // none.
  EXPECT_EQ(posted, (std::vector<unsigned>{1280, 1280, 1280}));
  CAspect4Config back;
  back.ReadFromXML(box.GetConfigString().c_str());
  EXPECT_EQ(back.GetData()->cvt, 2);
  EXPECT_EQ(back.GetData()->hoffs, 45);
  // 500 is cut to 72, the lowest band position. It is read from the box's own record because the
  // text saved for conversion 2 leaves out the vertical offset.
  EXPECT_EQ(box.GetConfig().GetData()->voffs, 72);
}

TEST(Aspect4Plugin, ExportsMakeTheEffectTheProxyAndTheBox) {
  fxtesting::CPlugin plugin("Aspect4");
  ASSERT_TRUE(plugin.IsOpen());
  auto create = plugin.Entry<CreateVideoFxFn>("CreateVideoFx");
  auto config = plugin.Entry<CreateFxConfigFn>("CreateFxConfig");
  auto box = plugin.Entry<CreateVideoFxConfigBoxFn>("CreateVideoFxConfigBox");
  ASSERT_TRUE(create && config && box);
  // Must exist before the effect is made, as the version line is logged during creation.
  fxtesting::CLogCapture log("vrkedit.videofx.aspect4");
  IMMEVideoFx* fx = create(nullptr);
  ASSERT_NE(fx, nullptr);
  ASSERT_FALSE(log.Messages().empty());
  // rfind with position 0 tests for a prefix, so the toolbox version that follows may be anything.
  EXPECT_EQ(log.Messages().back().rfind("Aspect4 Library Version : Aspect4.so v.05.02.07.87 VrkTbx v.", 0), 0u)
      << log.Messages().back();
  auto in = fxtesting::NewTarget();
  fxtesting::RandomPicture(*in, 720, 288, EPixFmt::YYUV420, 5);
  fx->Config(0, "<config><cvt>1</cvt></config>", 720, 288, VrkTbx::VS_PAL);
  fx->Process(in.get(), 0);
  // 288 rows * 4 / 3 = 384.
  EXPECT_EQ(in->GetFrame()->height, 384);
  // Objects from the plugin are given back through their own SelfDelete, not deleted here, and
  // while the plugin is still open.
  fx->SelfDelete();
  IFXConfigProxy* proxy = config(nullptr);
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(*static_cast<CAspect4Data*>(proxy->GetProxyData()), CAspect4Data());
  proxy->SelfDelete();
  IMMEVideoFxConfigBox* b = box(nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->InitConfigBox(nullptr), nullptr);
  b->SelfDelete();
}

}  // namespace
