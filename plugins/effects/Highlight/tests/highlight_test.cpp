/*
 * Checks the highlight by running a variant on a copy of a random picture and comparing the result
 * with the untouched input. The plain variant is held against an independent per-pixel formula,
 * and the MMX and SSE2 variants are then mostly held byte for byte against the plain one. Further
 * tests cover the choice of region map, the configuration's XML round trip, the dialog model and
 * the exports of the built plug-in. The helpers build the XML, run one variant and check luma and
 * chroma separately.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/Highlight/Highlight.h"
#include "plugins/effects/testing/FxTesting.h"

namespace {

using fxtesting::EPixFmt;

// Writes two keys, at 0 and 100000, with the same box, so the region stands still and a test may
// use any position between them. The time attribute is "tm" for regionmap and "tc" for regionmap2.
std::string Xml(int offset, int type, int cw, int ch, int x, int y, int w, int h, const char* element = "regionmap") {
  const std::string key = std::string(element) == "regionmap" ? "tm" : "tc";
  return "<config><offset>" + std::to_string(offset) + "</offset><" + element + " rgntype=\"" +
         std::to_string(type) + "\" canvwidth=\"" + std::to_string(cw) + "\" canvheight=\"" + std::to_string(ch) +
         "\"><refp " + key + "=\"0\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" w=\"" +
         std::to_string(w) + "\" h=\"" + std::to_string(h) + "\"/><refp " + key + "=\"100000\" x=\"" +
         std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" w=\"" + std::to_string(w) + "\" h=\"" +
         std::to_string(h) + "\"/></" + element + "></config>";
}

// Luma byte offsets of a picture (every byte of the luma plane, or the even
// bytes of a packed picture) with the test `inside` of pixel (x, y).
template <class Inside>
void ExpectDarkened(const CYUVFrame& out, const CYUVFrame& in, int offset, Inside inside) {
  const bool packed = out.fourCC == fourcc::YUY2;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const size_t i = packed ? (static_cast<size_t>(y) * out.width + x) * 2 : static_cast<size_t>(y) * out.width + x;
      // Only the low byte of the offset counts, so 272 darkens by 16. The subtraction is done in
      // int, which lets max stop it at 0 before it could wrap.
      const int expected = inside(x, y) ? in.buffer[i] : std::max(in.buffer[i] - (offset & 0xFF), 0);
      ASSERT_EQ(out.buffer[i], expected) << "x " << x << " y " << y;
    }
  // Chroma is never changed.
  if (packed) {
    for (size_t i = 1; i < out.TotalSize(); i += 2) ASSERT_EQ(out.buffer[i], in.buffer[i]) << i;
  } else {
    // The two chroma planes follow the luma directly, so one compare of twice chromaSize covers
    // both.
    EXPECT_EQ(0, std::memcmp(out.buffer + out.lumaSize, in.buffer + in.lumaSize, 2u * out.chromaSize));
  }
}

// Works on a copy, so the caller can go on using `in` as the reference for several variants and
// offsets.
template <class Fx>
std::unique_ptr<CVideoTarget> Highlighted(CVideoTarget& in, const std::string& xml, double t = 10) {
  auto out = fxtesting::CopyOf(in);
  Fx fx;
  fx.Config(0, xml.c_str(), 0, 0, VrkTbx::VS_PAL);
  fx.Process(out.get(), t);
  return out;
}

TEST(Highlight, RectangleOffsetsInEveryFormAndLayout) {
  struct {
    // 0 must change nothing, 255 must blacken everything outside, and 16 + 256 shows that the high
    // bits are dropped.
    int offset;
  } offsets[] = {{0}, {60}, {255}, {16 + 256}};
  for (EPixFmt format : {EPixFmt::YYUV422, EPixFmt::YUY2, EPixFmt::YYUV420}) {
    auto in = fxtesting::NewTarget();
    fxtesting::RandomPicture(*in, 720, 32, format, 7);
    for (const auto& o : offsets) {
      // (100, 8) 200 x 10 on a canvas of twice the picture.
      const std::string xml = Xml(o.offset, 0, 1440, 64, 200, 16, 400, 20);
      // The canvas is halved onto the picture: x 200..600 becomes 100..300 and y 16..36 becomes
      // 8..18, with both ends exclusive.
      auto inside = [](int x, int y) { return x >= 100 && x < 300 && y >= 8 && y < 18; };
      auto plain = Highlighted<CHighlight_586>(*in, xml);
      ExpectDarkened(*plain->GetFrame(), *in->GetFrame(), o.offset, inside);
      EXPECT_SAME_BYTES(*Highlighted<CHighlight_mmx>(*in, xml)->GetFrame(), *plain->GetFrame());
      EXPECT_SAME_BYTES(*Highlighted<CHighlight_sse2>(*in, xml)->GetFrame(), *plain->GetFrame());
    }
  }
}

// Guards the saturation: 16 - 60 is -44, which would come out as 212 if the byte wrapped.
TEST(Highlight, LumaSixteenWithOffsetSixtyBecomesZero) {
  auto in = fxtesting::NewTarget();
  fxtesting::RandomPicture(*in, 64, 4, EPixFmt::YYUV422, 1);
  std::memset(in->GetFrame()->buffer, 16, in->GetFrame()->lumaSize);
  auto out = Highlighted<CHighlight_sse2>(*in, Xml(60, 0, 64, 4, 0, 0, 0, 4));  // zero width: all darkened
  for (int i = 0; i < out->GetFrame()->lumaSize; ++i) ASSERT_EQ(out->GetFrame()->buffer[i], 0) << i;
}

TEST(Highlight, EllipseSpansAndEdges) {
  auto in = fxtesting::NewTarget();
  fxtesting::RandomPicture(*in, 64, 40, EPixFmt::YYUV422, 2);
  // Box (-2, 0) 40 x 40: centre (18, 20), radii 20; its widest lines would
  // start before column 0, so they keep no hole.
  auto out = Highlighted<CHighlight_586>(*in, Xml(80, 1, 64, 40, -2, 0, 40, 40));
  auto inside = [](int x, int y) {
    const int64_t dy = y - 20;
    const int64_t t = 400 - dy * dy * 400 / 400;
    if (t < 0) return false;
    int64_t s = 0;
    while ((s + 1) * (s + 1) <= t) ++s;
    return 18 - s >= 0 && x >= 18 - s && x < 18 + s;
  };
  ExpectDarkened(*out->GetFrame(), *in->GetFrame(), 80, inside);
  // Line 20 (s = 20) would start at column -2: it stays whole; line 10 has a hole.
  EXPECT_FALSE(inside(18, 20));
  EXPECT_TRUE(inside(18, 10));

  // 'YUY2': the ellipse is taken in bytes and keeps its shape in pixels.
  auto packed = fxtesting::NewTarget();
  fxtesting::RandomPicture(*packed, 64, 40, EPixFmt::YUY2, 3);
  auto p = Highlighted<CHighlight_sse2>(*packed, Xml(80, 1, 64, 40, 12, 0, 40, 40));
  EXPECT_SAME_BYTES(*p->GetFrame(), *Highlighted<CHighlight_586>(*packed, Xml(80, 1, 64, 40, 12, 0, 40, 40))->GetFrame());
  const uint8_t* row = p->GetFrame()->buffer + 20 * 128;
  const uint8_t* before = packed->GetFrame()->buffer + 20 * 128;
  EXPECT_EQ(row[2 * 32], before[2 * 32]);  // centre pixel 32 kept
  // The box spans pixels 12 to 51, so pixel 2 lies outside even on the widest line.
  EXPECT_EQ(row[2 * 2], std::max(before[2 * 2] - 80, 0));

  // Zero height: the whole picture is darkened.
  ExpectDarkened(*Highlighted<CHighlight_586>(*in, Xml(80, 1, 64, 40, 0, 0, 40, 0))->GetFrame(), *in->GetFrame(), 80,
                 [](int, int) { return false; });
}

TEST(Highlight, MapChoiceTimesAndCanvases) {
  auto in = fxtesting::NewTarget();
  fxtesting::RandomPicture(*in, 64, 8, EPixFmt::YYUV422, 4);
  // Before the first key: unchanged.
  EXPECT_SAME_BYTES(*Highlighted<CHighlight_sse2>(*in, Xml(60, 0, 64, 8, 0, 0, 8, 8), -5)->GetFrame(), *in->GetFrame());
  // A canvas of 0, a rectangle off the canvas, an empty configuration.
  EXPECT_SAME_BYTES(*Highlighted<CHighlight_sse2>(*in, Xml(60, 0, 0, 8, 0, 0, 8, 8))->GetFrame(), *in->GetFrame());
  EXPECT_SAME_BYTES(*Highlighted<CHighlight_sse2>(*in, "<config/>")->GetFrame(), *in->GetFrame());
  // The box reaches past the canvas on all sides, so the whole picture is inside and nothing is
  // darkened.
  ExpectDarkened(*Highlighted<CHighlight_sse2>(*in, Xml(60, 0, 64, 8, -100, -100, 9000, 9000))->GetFrame(),
                 *in->GetFrame(), 60, [](int, int) { return true; });
  // regionmap2 by the target's field count when regionmap has no keys.
  auto t = fxtesting::CopyOf(*in);
  CHighlight_586 fx;
  fx.Config(0, Xml(60, 0, 64, 8, 0, 0, 32, 8, "regionmap2").c_str(), 0, 0, VrkTbx::VS_PAL);
  // The position is 0 in both calls on this object; only the field count set between them makes
  // the region apply, which shows that regionmap2 is not looked up by position.
  fx.Process(t.get(), 0);
  EXPECT_SAME_BYTES(*t->GetFrame(), *in->GetFrame());  // no timecode
  t->GetTimeCode().SetFieldCount(50);
  fx.Process(t.get(), 0);
  ExpectDarkened(*t->GetFrame(), *in->GetFrame(), 60, [](int x, int) { return x < 32; });
}

TEST(Highlight, ConfigBoxPluginAndErrors) {
  CHighlightConfig config;
  config.ReadFromXML(Xml(300, 1, 720, 576, 1, 2, 3, 4).c_str());
  // The configuration stores 300 as it stands; the cut to the low byte (44) belongs to the
  // darkening, not to the parsing.
  EXPECT_EQ(config.GetData()->offset, 300);
  EXPECT_EQ(config.GetData()->regionmap.GetRgnType(), 1);
  const std::string saved = config.SaveToXML();
  CHighlightConfig again;
  again.ReadFromXML(saved.c_str());
  EXPECT_EQ(again.SaveToXML(), saved);
  EXPECT_TRUE(*again.GetData() == *config.GetData());
  EXPECT_EQ(CHighlightConfig().SaveToXML(), "<config><offset>60</offset><regionmap/><regionmap2/></config>");
  try {
    config.ReadFromXML("");
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "CHighlightConfig::ReadFromXML - No valid config_string");
  }
  // The failed read does not keep the former 300: the offset is back at its default.
  EXPECT_EQ(config.GetData()->offset, 60);

  struct {
    IMMEVideoFx* fx;
    const char* text;
  } forms[] = {{new CHighlight_586, "CHighlight_586::Process : unsupported input format"},
               {new CHighlight_mmx, "CHighlight_mmx::Process : unsupported input format"},
               {new CHighlight_sse2, "CHighlight_sse2::Process : unsupported input format"}};
  auto t = fxtesting::NewTarget();
  fxtesting::RandomPicture(*t, 64, 8, EPixFmt::YYUV422, 1);
  // Only the format tag changes, the buffer stays valid, so the throw comes from the format check
  // alone.
  t->GetFrame()->fourCC = fourcc::UYVY;
  for (const auto& f : forms) {
    try {
      // No Config call comes first, so the format must be rejected even on an object that was
      // never configured.
      f.fx->Process(t.get(), 0);
      ADD_FAILURE() << f.text;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), f.text);
    }
    f.fx->SelfDelete();
  }

  fxtesting::CPlugin plugin("Highlight");
  auto supports = plugin.Entry<bool (*)(unsigned)>("DoesSupport");
  ASSERT_NE(supports, nullptr);
  EXPECT_TRUE(supports(0x4));
  EXPECT_FALSE(supports(0x8));
  CHighlightConfigBox box;
  std::vector<unsigned> posted;
  // Collects the messages in a vector instead of posting them to a window, so their number and
  // value can be checked.
  box.SetPost([&](HWND, unsigned m) { posted.push_back(m); });
  box.SetOffset(400);
  EXPECT_EQ(box.GetConfig().GetData()->offset, 255);
  box.SetOffset(-4);
  EXPECT_EQ(box.GetConfig().GetData()->offset, 0);
  // Both calls post, although each value was clamped: one message per SetOffset.
  EXPECT_EQ(posted, (std::vector<unsigned>{1280, 1280}));
}

}  // namespace
