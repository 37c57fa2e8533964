/*
 * Prepares titles in a CCGContainer and checks what it then holds: text set, background set,
 * optional picture, char gens and fade lengths. A title goes in as XML, as an @file name or as raw
 * bytes, and its fields are read back through their alpha keys or compared byte for byte. The
 * expected fields come from a second, plainer rendering that borrows the areas and char gens of a
 * container already prepared, so preparation has to come first. Refusals are judged by return
 * value, log and the absence of a set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/CG/model/CCGContainer.h"
#include "plugins/effects/CG/model/CCharGen.h"
#include "plugins/effects/CG/tests/CgFixture.h"
#include "plugins/effects/Keyblend/KMData.h"
#include "plugins/effects/testing/FxTesting.h"
#include "testsupport/testsupport.h"

namespace {

using namespace cgtest;

bool Logged(const fxtesting::CLogCapture& log, const std::string& text) {
  const auto& m = log.Messages();
  return std::any_of(m.begin(), m.end(), [&](const std::string& s) { return s.find(text) != std::string::npos; });
}

// Largest key in the rectangle of a field.
int MaxKey(const KMDatas& set, unsigned field, int x0, int y0, int x1, int y1) {
  const VrkEdit::CVideoAlphaKeyDatas& k = *set.GetAlpha(field);
  int best = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) best = std::max<int>(best, k.GetBuffer()[y * k.GetLineLength() + x]);
  return best;
}

// The ids are 0 and 5, and only the first area can take the box. At 576 lines the two fill rows 20
// to 70 and 150 to 200 of a field, so a test can look at one without touching the other.
Title TwoAreas(bool background) {
  Title t;
  t.Add(Area(40, 40, 340, 140, 0, background)).Add(Typo("DejaVu Sans", 36)).Text("Hg");
  t.Add(Area(40, 300, 340, 400, 5)).Add(Typo("DejaVu Sans", 36)).Text("Hg");
  return t;
}

TEST(CgContainerPlay, SetsOfAnObjectWithAndWithoutAreasAndBackgrounds) {
  {
    CCGContainer c;
    ASSERT_EQ(c.PreparePlay(576, 720, 3, 2, Xml(Title()).c_str(), 1, 0, 0), 1);
    ASSERT_NE(c.m_pKMDatas, nullptr);
    EXPECT_EQ(c.m_pKMDatas->GetNbFields(), 0u);
    EXPECT_EQ(c.m_pKMDatasBack->GetNbFields(), 0u);
    EXPECT_EQ(c.m_bBackground, 0);
    EXPECT_EQ(c.m_pKMPictureDatas, nullptr);
  }
  // No box: the background build draws nothing, its fields are transparent.
  CCGContainer c;
  // The last two arguments are the edit flag and the id of the edited area; the id counts only
  // when the flag is set.
  ASSERT_EQ(c.PreparePlay(576, 720, 3, 2, Xml(TwoAreas(false)).c_str(), 1, 0, 0), 1);
  EXPECT_EQ(c.m_bBackground, 0);
  ASSERT_EQ(c.m_pKMDatasBack->GetNbFields(), 2u);
  EXPECT_EQ(MaxKey(*c.m_pKMDatasBack, 0, 0, 0, 720, 288), 0);
  // Two fields of 720 x 288; the area of id 0 is drawn while not editing.
  ASSERT_EQ(c.m_pKMDatas->GetNbFields(), 2u);
  EXPECT_EQ(c.m_pKMDatas->GetBitmap(1)->width, 720);
  EXPECT_EQ(c.m_pKMDatas->GetBitmap(1)->height, 288);
  EXPECT_GT(MaxKey(*c.m_pKMDatas, 0, 0, 20, 360, 70), 200);
  EXPECT_GT(MaxKey(*c.m_pKMDatas, 1, 0, 150, 360, 200), 200);

  ASSERT_EQ(c.PreparePlay(576, 720, 3, 2, Xml(TwoAreas(true)).c_str(), 1, 0, 0), 1);
  EXPECT_EQ(c.m_bBackground, 1);
  EXPECT_GT(MaxKey(*c.m_pKMDatasBack, 0, 0, 20, 360, 70), 100);
}

TEST(CgContainerPlay, EditingLeavesTheEditedAreaOutAndFramesTheOthers) {
  CCGContainer c;
  ASSERT_EQ(c.PreparePlay(576, 720, 3, 2, Xml(TwoAreas(false)).c_str(), 1, 1, 5), 1);
  EXPECT_GT(MaxKey(*c.m_pKMDatas, 0, 0, 20, 360, 70), 200);
  EXPECT_EQ(MaxKey(*c.m_pKMDatas, 0, 0, 145, 720, 288), 0);
  EXPECT_EQ(MaxKey(*c.m_pKMDatas, 1, 0, 145, 720, 288), 0);
  // The border of the edited view lies on the edge of area 0 (line 40 ->
  // field 0, row 20; columns 40 * 720 / 768).
  EXPECT_EQ(MaxKey(*c.m_pKMDatas, 0, 100, 20, 300, 21), 255);
  // Edited area 0: the first area goes, the second stays.
  ASSERT_EQ(c.PreparePlay(576, 720, 3, 2, Xml(TwoAreas(false)).c_str(), 1, 1, 0), 1);
  // Id 0 names a real area here and is not taken for "none". Row 140 lies between the two areas.
  EXPECT_EQ(MaxKey(*c.m_pKMDatas, 0, 0, 0, 720, 140), 0);
  EXPECT_GT(MaxKey(*c.m_pKMDatas, 1, 0, 150, 360, 200), 200);
}

TEST(CgContainerPlay, SizesSystemsAndAspectRatios) {
  // Systems 6 and 8 give one progressive field of the full height, system 3 two fields of half of
  // it.
  const struct {
    int height, width, system, aspect;
    unsigned fields;
    int fieldHeight;
  } cases[] = {
      {576, 720, 3, 2, 2, 288},     // drawn at 768, resampled
      {576, 720, 3, 3, 2, 288},     // drawn at 1024, resampled
      {1080, 1440, 3, 3, 2, 540},   // drawn at 1920, resampled
      {1080, 1920, 3, 3, 2, 540},   // drawn at 1920, flipped only
      {576, 720, 6, 2, 1, 576},     // field rate: one progressive field
      {1080, 1920, 8, 3, 1, 1080},
  };
  for (const auto& k : cases) {
    Title t;
    t.Format().AspectRatio = static_cast<uint32_t>(k.aspect);
    // The object's own system has to fit the one asked for, or the preparation is refused. An
    // object of system 3 plays as 3 and as 6; the case of system 8 uses an object of 5.
    t.Format().System = static_cast<uint32_t>(k.system == 8 ? 5 : 3);
    t.Add(Area(0, 0, 200, 100, 1)).Add(Typo()).Text("H");
    CCGContainer c;
    ASSERT_EQ(c.PreparePlay(k.height, k.width, k.system, 2, Xml(t).c_str(), 1, 0, 0), 1) << k.width << "x" << k.height;
    ASSERT_EQ(c.m_pKMDatas->GetNbFields(), k.fields);
    const CYUVFrame& f = *c.m_pKMDatas->GetBitmap(0);
    EXPECT_EQ(f.width, k.width);
    EXPECT_EQ(f.height, k.fieldHeight);
    EXPECT_EQ(f.progressive, k.fields == 1 ? 1 : 0);
    // The text at the top left stays at the top (the surface is bottom-up).
    const int rows = k.fieldHeight;
    // A quarter of the field is enough for the area's 100 lines: 288 / 4 = 72 rows stand for 144
    // lines. If the surface were not turned over, the text would show up in the lower half, which
    // is tested next.
    EXPECT_GT(MaxKey(*c.m_pKMDatas, 0, 0, 0, k.width / 2, rows / 4), 200) << k.width << "x" << k.height;
    EXPECT_EQ(MaxKey(*c.m_pKMDatas, 0, 0, rows / 2, k.width, rows), 0) << k.width << "x" << k.height;
  }
  // Another aspect ratio code gives no surface.
  Title t;
  t.Format().AspectRatio = 1;
  t.Add(Area(0, 0, 200, 100, 1)).Add(Typo()).Text("H");
  fxtesting::CLogCapture log("vrkedit.videofx.cg");
  CCGContainer c;
  EXPECT_EQ(c.PreparePlay(576, 720, 3, 2, Xml(t).c_str(), 1, 0, 0), -1);
  EXPECT_TRUE(Logged(log, "error creating hBitmap3"));
  EXPECT_EQ(c.m_pKMDatas, nullptr);
}

// The sets as the whole picture gives them: every area drawn on a white,
// transparent surface of the drawing width, the surface flipped (or
// resampled) and converted at once.
std::unique_ptr<KMDatas> WholePicture(const CCGContainer& c, int width, int height, int system, int aspect,
                                      int bBackground, int bEdit, int64_t edited) {
  // Aspect ratio 2 is taken as 4:3, anything else as 16:9. The divisions are exact for the heights
  // used: 576 gives 768 or 1024, and 1080 gives 1920.
  const int d = aspect == 2 ? height * 4 / 3 : height * 16 / 9;
  const size_t row = static_cast<size_t>(d) * 4;
  std::vector<unsigned char> s(row * static_cast<size_t>(height));
  // The fourth byte of a pixel is its key. It has to start at 0, so that whatever no area covers
  // stays transparent after the conversion.
  for (size_t i = 0; i < s.size(); i += 4) {
    s[i] = s[i + 1] = s[i + 2] = 255;
    s[i + 3] = 0;
  }
  CGBITMAPINFOHEADER header;
  header.biWidth = d;
  header.biHeight = height;
  CGDC dc;
  TOYUVPARAMS p;
  p.hDC = &dc;
  p.pBmi = &header;
  p.pBits = s.data();
  p.nVideoWidth = width;
  p.nVideoHeight = height;
  p.bBackground = bBackground;
  p.bEdit = bEdit;
  for (size_t i = 0; i < c.TextAreas().size(); ++i) {
    const CGTEXTAREAFORMAT& f = c.TextAreas()[i]->Format;
    // The selection rule restated: the edited area is skipped in both builds, and the background
    // build also skips areas without a box. Char gen i belongs to area i, so one index serves both
    // lists.
    if ((bEdit != 0 && f.TextAreaId == edited) || (bBackground != 0 && f.UseBackground == 0)) continue;
    EXPECT_GE(c.CharGens()[i]->DoToYUV(&p), 0);
  }
  std::vector<unsigned char> top(static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
  // Surface rows run bottom-up, so output row r comes from row height - 1 - r. ResampleRows turns
  // the rows over itself, which is why only the equal-width branch does it here.
  if (d == width) {
    for (int r = 0; r < height; ++r)
      std::memcpy(top.data() + row * static_cast<size_t>(r), s.data() + row * static_cast<size_t>(height - 1 - r), row);
  } else {
    CCGContainer::ResampleRows(s.data(), d, top.data(), width, height);
  }
  auto out = std::make_unique<KMDatas>();
  EXPECT_EQ(CCGContainer::Convert2YUV(top.data(), width, height, system, aspect, out.get(), nullptr), 1);
  return out;
}

// A failed ASSERT leaves only this helper, and the calling test goes on. Counts and sizes are
// asserted before the contents because the loops read both sides by the numbers of one.
void ExpectSameFields(const KMDatas& got, const KMDatas& want) {
  ASSERT_EQ(got.GetNbFields(), want.GetNbFields());
  for (unsigned i = 0; i < want.GetNbFields(); ++i) {
    SCOPED_TRACE("field " + std::to_string(i));
    const CYUVFrame& a = *got.GetBitmap(i);
    const CYUVFrame& b = *want.GetBitmap(i);
    EXPECT_EQ(std::vector<int>({a.width, a.height, a.chromaWidth, a.chromaHeight, a.chromaFormat, a.progressive,
                                a.aspectCode, static_cast<int>(a.fourCC), a.lumaSize, a.chromaSize}),
              std::vector<int>({b.width, b.height, b.chromaWidth, b.chromaHeight, b.chromaFormat, b.progressive,
                                b.aspectCode, static_cast<int>(b.fourCC), b.lumaSize, b.chromaSize}));
    ASSERT_EQ(a.TotalSize(), b.TotalSize());
    // The search yields the end when nothing differs, so the offset then equals the total size and
    // otherwise names the first bad sample. It is given no end for b, hence the size test above.
    const auto diff = std::mismatch(a.buffer, a.buffer + a.TotalSize(), b.buffer);
    EXPECT_EQ(diff.first - a.buffer, static_cast<std::ptrdiff_t>(a.TotalSize())) << "first sample that differs";
    const VrkEdit::CVideoAlphaKeyDatas& ka = *got.GetAlpha(i);
    const VrkEdit::CVideoAlphaKeyDatas& kb = *want.GetAlpha(i);
    ASSERT_EQ(ka.GetLineLength(), kb.GetLineLength());
    ASSERT_EQ(ka.GetLineCount(), kb.GetLineCount());
    const auto keyDiff = std::mismatch(ka.GetBuffer(), ka.GetBuffer() + ka.GetSize(), kb.GetBuffer());
    EXPECT_EQ(keyDiff.first - ka.GetBuffer(), static_cast<std::ptrdiff_t>(ka.GetSize())) << "first key that differs";
  }
}

// Areas at and across the picture's edges, with outlines, shadows,
// underlines and boxes.
Title EdgeTitle(uint32_t aspect) {
  Title t;
  t.Format().AspectRatio = aspect;
  CGTYPO shadowed = Typo("DejaVu Sans", 40);
  shadowed.EdgeSize = 2 * U;
  shadowed.EdgeColor = 0x00FF00;
  shadowed.ShadowType = 1;
  shadowed.ShadowColor = 0x202020;
  shadowed.ShadowOpacity = 60;
  shadowed.ShadowXOffset = 3 * U;
  shadowed.ShadowYOffset = 3 * U;
  shadowed.Underlined = 1;
  shadowed.Alignment = 3;
  CGTEXTAREAFORMAT topLeft = Area(-30, 0, 300, 60, 1, true);
  CGTEXTAREAFORMAT bottomRight = Area(500, 540, 1100, 640, 2, true);
  topLeft.AspectRatio = bottomRight.AspectRatio = aspect;
  t.Add(topLeft).Add(shadowed).Text("Edge gj");
  CGTYPO right = Typo("DejaVu Sans", 30);
  right.Alignment = 2;
  right.TextOpacity = 70;
  t.Add(bottomRight).Add(right).Text("Wrapped text at the bottom right corner");
  return t;
}

TEST(CgContainerPlay, SetsEqualTheWholePictureConverted) {
  const struct {
    int height, width, system, aspect;
  } sizes[] = {
      {1080, 1920, 3, 3},  // flipped only
      {576, 720, 3, 2},    // resampled from 768
      {576, 720, 3, 3},    // resampled from 1024
      {1080, 1440, 3, 3},  // resampled from 1920
      {1080, 1920, 8, 3},  // one progressive field
      {576, 720, 6, 2},
  };
  for (const auto& k : sizes) {
    for (const bool edge : {false, true}) {
      for (const int edit : {0, 1}) {
        SCOPED_TRACE(std::to_string(k.width) + "x" + std::to_string(k.height) + " system " +
                     std::to_string(k.system) + (edge ? " edge title" : " two areas") + (edit ? " editing" : ""));
        Title t = edge ? EdgeTitle(static_cast<uint32_t>(k.aspect)) : TwoAreaTitle(static_cast<uint32_t>(k.aspect));
        t.Format().System = k.system == 8 ? 5 : 3;
        CCGContainer c;
        ASSERT_EQ(c.PreparePlay(k.height, k.width, k.system, 2, Xml(t).c_str(), 1, edit, 2), 1);
        // Both sides share the parsed areas and the char gens of c, so a difference points to
        // composing, resampling or conversion and not to the layout of the text.
        ExpectSameFields(*c.m_pKMDatas, *WholePicture(c, k.width, k.height, k.system, k.aspect, 0, edit, 2));
        ExpectSameFields(*c.m_pKMDatasBack, *WholePicture(c, k.width, k.height, k.system, k.aspect, 1, edit, 2));
      }
    }
  }
}

// The sets are compared in a chain: the file read back equals what BuildAllYUVs returned, and that
// equals the text set of PreparePlay. BuildAllYUVs draws the areas the container already holds, so
// PreparePlay comes first.
TEST(CgContainerPlay, ANamedDumpFileHoldsTheSetBuilt) {
  qvn::testsupport::TempDir dir;
  fxtesting::CLogCapture log("vrkedit.videofx.cg");
  CCGContainer c;
  ASSERT_EQ(c.PreparePlay(1080, 1920, 3, 4, Xml(TwoAreaTitle(3)).c_str(), 1, 0, 0), 1);
  KMDatas built;
  const std::string path = dir.FileString("text.km");
  ASSERT_EQ(c.BuildAllYUVs(1920, 1080, 0, path.c_str(), &built, 0, 0), 1);
  std::unique_ptr<KMDatas> read(CKMReader::Read(path.c_str(), fourcc::YYUV));
  ASSERT_NE(read, nullptr);
  ExpectSameFields(*read, built);
  ExpectSameFields(built, *c.m_pKMDatas);
  const std::string unwritable = dir.FileString("missing/text.km");
  EXPECT_EQ(c.BuildAllYUVs(1920, 1080, 0, unwritable.c_str(), &built, 0, 0), -1);
  EXPECT_TRUE(Logged(log, "Write YUV failed"));
  EXPECT_TRUE(Logged(log, "Convert2YUV"));
}

// The resizer's weights worked out independently for one output column.
std::vector<int> Weights(int i, int d, int w) {
  // x is the centre of output column i in source columns, and the source columns whose centres lie
  // on either side share 256 parts. For 720 from 768, output 0 lies at 0.533: column 0 gets 247
  // and column 1 gets 9. Output 359 lies at 383.467, left of the centre of 383, so 382 gets 9 and
  // 383 gets 247.
  const double x = (i + 0.5) * d / w;
  const int whole = static_cast<int>(x);
  const double f = x - whole;
  int j, w1;
  if (f >= 0.5) {
    j = whole;
    w1 = static_cast<int>((f - 0.5) * 256 + 0.5);
  } else if (whole == 0) {
    j = 0;
    w1 = 0;
  } else {
    j = whole - 1;
    w1 = static_cast<int>((f + 0.5) * 256 + 0.5);
  }
  w1 = std::min(w1, 256);
  // The last output column uses its left source column alone. For 720 from 768 it lies at 767.467,
  // between the centres of 766 and 767, and takes 766 with all 256 parts.
  if (i == w - 1) w1 = 0;
  return {j, 256 - w1, w1};
}

TEST(CgContainerPlay, ResamplingWeighsTwoColumnsAndFlipsTheRows) {
  for (const auto& [d, w] : std::vector<std::pair<int, int>>{{768, 720}, {1024, 720}, {1920, 1440}}) {
    const int h = 3;
    std::vector<unsigned char> src(static_cast<size_t>(d) * h * 4);
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < d; ++x)
        for (int c = 0; c < 4; ++c) src[(static_cast<size_t>(r) * d + x) * 4 + c] = static_cast<unsigned char>((x * 7 + c * 31 + r * 50) & 255);
    std::vector<unsigned char> dst(static_cast<size_t>(w) * h * 4);
    CCGContainer::ResampleRows(src.data(), d, dst.data(), w, h);
    for (int r = 0; r < h; ++r) {
      for (int i = 0; i < w; ++i) {
        const std::vector<int> k = Weights(i, d, w);
        for (int c = 0; c < 4; ++c) {
          const unsigned char* row = src.data() + static_cast<size_t>(r) * d * 4;
          int v = row[k[0] * 4 + c] * k[1];
          if (k[2] != 0) v += row[(k[0] + 1) * 4 + c] * k[2];
          // Source row r lands in row h - 1 - r. The weights add up to 256, so the shift by 8
          // brings the sum back to a byte, dropping the fraction instead of rounding it.
          ASSERT_EQ(dst[(static_cast<size_t>(h - 1 - r) * w + i) * 4 + c], v >> 8) << d << " col " << i;
        }
      }
    }
  }
}

TEST(CgContainerPlay, ParameterFilesAndRefusals) {
  qvn::testsupport::TempDir dir;
  fxtesting::CLogCapture log("vrkedit.videofx.cg");
  CCGContainer c;
  // A leading @ makes the rest of the text a file name. These 500 blanks are fewer than the 842
  // bytes required, so the size alone refuses them.
  const std::string small = dir.WriteFile("small.xml", std::string(500, ' ')).string();
  EXPECT_EQ(c.PreparePlay(576, 720, 3, 2, ("@" + small).c_str(), 1, 0, 0), -1);
  EXPECT_TRUE(Logged(log, "GetFileSize"));
  EXPECT_EQ(c.m_pKMDatas, nullptr);

  // The smallest file taken: an object without areas, blanks between its
  // elements dropped and blanks added to 842 bytes.
  std::string xml;
  bool inTag = false;
  for (char ch : Xml(Title())) {
    if (ch == '<') inTag = true;
    if (inTag || (ch != '\r' && ch != '\n' && ch != ' ' && ch != '\t')) xml += ch;
    if (ch == '>') inTag = false;
  }
  // Without this the unsigned subtraction below could wrap around to a huge count.
  ASSERT_LT(xml.size(), 842u);
  xml += std::string(842 - xml.size(), ' ');
  const std::string exact = dir.WriteFile("exact.xml", xml).string();
  ASSERT_EQ(c.PreparePlay(576, 720, 3, 2, ("@" + exact).c_str(), 1, 0, 0), 1);
  EXPECT_EQ(c.m_pKMDatas->GetNbFields(), 0u);

  const struct {
    std::string text;
    int system;
    const char* message;
  } refusals[] = {
      {"", 3, "no valid XML input"},
      {"@" + dir.FileString("missing.xml"), 3, "open @file file"},
      {"<nothing/>", 3, "From_XML failed"},
      {Xml(TwoAreas(false)), 4, "system mismatch between Edit properties and CG contents"},
  };
  // c still holds the set of the file above, so the null pointer after the first refusal shows
  // that a failed preparation also drops the earlier result.
  for (const auto& r : refusals) {
    EXPECT_EQ(c.PreparePlay(576, 720, r.system, 2, r.text.c_str(), 1, 0, 0), -1) << r.message;
    EXPECT_TRUE(Logged(log, r.message)) << r.message;
    EXPECT_EQ(c.m_pKMDatas, nullptr);
  }
  // A compatible system plays; editing wants the very same one.
  EXPECT_EQ(c.PreparePlay(576, 720, 6, 2, Xml(TwoAreas(false)).c_str(), 1, 0, 0), 1);
  std::vector<unsigned char> bytes = TwoAreas(false).Bytes();
  EXPECT_EQ(c.PrepareEdit(576, 720, 6, 2, bytes.data(), static_cast<int>(bytes.size())), -1);
  EXPECT_EQ(c.PrepareEdit(576, 720, 3, 2, bytes.data(), static_cast<int>(bytes.size())), 1);
  EXPECT_EQ(c.m_pKMDatas, nullptr);
  ASSERT_EQ(c.CharGens().size(), 2u);
  EXPECT_NE(c.CharGens()[1], nullptr);
  EXPECT_EQ(c.PrepareEdit(576, 720, 3, 2, bytes.data(), 841), -1);
  EXPECT_TRUE(Logged(log, "nSize < CGOBJECTFORMATSIZE"));
}

// The caller owns the result. Samples of field f are filled with 16 + f and its keys with 200, so
// a single byte tells which field was read: 18 means field 2.
KMDatas* Picture(unsigned fields, unsigned w, unsigned h) {
  auto* d = new KMDatas();
  d->ReserveMemory(fields, w, h, fourcc::YYUV);
  for (unsigned f = 0; f < fields; ++f) {
    std::memset(d->GetBitmap(f)->buffer, static_cast<int>(16 + f), d->GetBitmap(f)->TotalSize());
    std::memset(d->GetAlpha(f)->GetBuffer(), 200, d->GetAlpha(f)->GetSize());
  }
  return d;
}

// The object a preparation holds, as bytes: its format and its areas.
std::string HeldObject(const CCGContainer& c) {
  std::string out(CGOBJECTFORMATSIZE, '\0');
  cgrec::Write(c.ObjectFormat(), reinterpret_cast<unsigned char*>(out.data()));
  for (const CGTEXTAREA* area : c.TextAreas()) {
    std::string format(CGTEXTAREAFORMATSIZE, '\0');
    cgrec::Write(area->Format, reinterpret_cast<unsigned char*>(format.data()));
    out += format;
    out.append(reinterpret_cast<const char*>(area->stContents.buf), static_cast<size_t>(area->stContents.length));
  }
  return out;
}

TEST(CgContainerPlay, ATextPreparedAgainGivesTheObjectItNames) {
  Title a = TwoAreaTitle(3);
  Title b;  // one character and the identifier changed
  b.Format() = a.Format();
  b.Format().Id = 12;
  b.Add(Area(60, 60, 400, 160, 1, true)).Add(Typo("DejaVu Sans", 36)).Text("Tytle");
  // The expected object comes from a fresh container fed with raw bytes, with no XML and no
  // earlier preparation in play. CGBUF points into bytes, which is declared before c and so
  // outlives it.
  const auto parsed = [](const Title& t) {
    const std::vector<unsigned char> bytes = t.Bytes();
    CCGContainer c;
    const CGBUF buf{bytes.data(), static_cast<int>(bytes.size())};
    EXPECT_EQ(c.SetObjectData(&buf, 0), 1);
    return HeldObject(c);
  };
  qvn::testsupport::TempDir dir;
  const std::string file = "@" + dir.WriteFile("title.xml", Xml(a)).string();
  CCGContainer c;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The order goes to another text and back again in one container, so a result kept from an
    // earlier preparation would be noticed if it were given for the wrong text.
    for (const Title* t : {&a, &b, &a}) {
      ASSERT_EQ(c.PreparePlay(1080, 1920, 3, 4, Xml(*t).c_str(), 1, 0, 0), 1);
      EXPECT_EQ(HeldObject(c), parsed(*t));
    }
    // The same "@" text names what the file holds now.
    for (const Title* t : {&a, &b}) {
      // Here the text passed stays the same while the file changes, so comparing texts alone
      // cannot tell whether anything is new.
      dir.WriteFile("title.xml", Xml(*t));
      ASSERT_EQ(c.PreparePlay(1080, 1920, 3, 4, file.c_str(), 1, 0, 0), 1);
      EXPECT_EQ(HeldObject(c), parsed(*t));
    }
  }
}

TEST(CgContainerPlay, PictureFileIsReadAndSizedToTheField) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("pic.km");
  std::unique_ptr<KMDatas> pic(Picture(3, 360, 144));
  CKMWriter::Write(path.c_str(), *pic);
  Title t;
  t.Format().PictureId = 9;
  std::strncpy(t.Format().PicturePath, path.c_str(), sizeof t.Format().PicturePath - 1);
  CCGContainer c;
  ASSERT_EQ(c.PreparePlay(576, 720, 3, 2, Xml(t).c_str(), 1, 0, 0), 1);
  EXPECT_EQ(c.m_bPicture, 1);
  ASSERT_NE(c.m_pKMPictureDatas, nullptr);
  EXPECT_EQ(c.m_pKMPictureDatas->GetBitmap(0)->width, 720);
  EXPECT_EQ(c.m_pKMPictureDatas->GetBitmap(0)->height, 288);

  // The same size is read as it stands, every field.
  CString error;
  std::unique_ptr<KMDatas> same(c.ReadKM(path.c_str(), fourcc::YYUV, 360, 144, error));
  ASSERT_NE(same, nullptr);
  ASSERT_EQ(same->GetNbFields(), 3u);
  EXPECT_EQ(same->GetBitmap(2)->buffer[0], 18);
  EXPECT_EQ(same->GetAlpha(2)->GetBuffer()[0], 200);

  // A missing picture leaves the preparation successful.
  fxtesting::CLogCapture log("vrkedit.videofx.cg");
  // strncpy fills the rest of the field with zeros, so nothing of the earlier path remains. The 2
  // in the message expected below is ENOENT.
  std::strncpy(t.Format().PicturePath, dir.FileString("gone.km").c_str(), sizeof t.Format().PicturePath - 1);
  CCGContainer d;
  ASSERT_EQ(d.PreparePlay(576, 720, 3, 2, Xml(t).c_str(), 1, 0, 0), 1);
  EXPECT_EQ(d.m_pKMPictureDatas, nullptr);
  EXPECT_TRUE(Logged(log, "access error=2"));
}

TEST(CgContainerPlay, KeyMixFileFaults) {
  qvn::testsupport::TempDir dir;
  std::unique_ptr<KMDatas> pic(Picture(2, 16, 4));
  const std::string good = dir.FileString("good.km");
  CKMWriter::Write(good.c_str(), *pic);
  std::string bytes;
  {
    std::FILE* f = std::fopen(good.c_str(), "rb");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
  }
  // Each fault is a copy of the good file with one thing changed: the version in byte 10, the
  // magic in byte 0, the last byte cut off, or bytes 26 and 27 raised so that the header announces
  // more data than follows.
  std::string version = bytes;
  version[10] = 2;
  std::string magic = bytes;
  magic[0] = 'X';
  const std::string truncated = bytes.substr(0, bytes.size() - 1);
  std::string huge = bytes;
  huge[26] = '\xff';
  huge[27] = '\xff';
  // Two fields of 16 x 4 hold 2 * (128 + 64) = 384 bytes of samples and keys, hence 383 after
  // losing one. The 20-byte file ends inside the header and is reported like a wrong magic. The
  // unchanged file fails only because another fourcc is asked for.
  const struct {
    std::string name, contents;
    unsigned long fourCC;
    std::string error;
  } cases[] = {
      {"fourcc.km", bytes, fourcc::YUY2, "Invalid yuvFormat in CCGContainer::ReadKM: "},
      {"version.km", version, fourcc::YYUV, "unsupported format for KM file "},
      {"magic.km", magic, fourcc::YYUV, "bad format for KM file "},
      {"short.km", bytes.substr(0, 20), fourcc::YYUV, "bad format for KM file "},
      {"truncated.km", truncated, fourcc::YYUV, "Error 0 reading km size_to_read=384 read_size=383"},
      {"huge.km", huge, fourcc::YYUV, "Error 0 reading km size_to_read="},
  };
  CCGContainer c;
  for (const auto& k : cases) {
    const std::string path = dir.WriteFile(k.name, k.contents).string();
    CString error;
    EXPECT_EQ(c.ReadKM(path.c_str(), k.fourCC, 16, 4, error), nullptr) << k.name;
    EXPECT_EQ(error.str().rfind(k.error, 0), 0u) << k.name << ": " << error.str();
  }
  CString error;
  EXPECT_EQ(c.ReadKM(dir.FileString("none.km").c_str(), fourcc::YYUV, 16, 4, error), nullptr);
  EXPECT_EQ(error.str(), "Failed to open KM file " + dir.FileString("none.km"));
}

TEST(CgContainerPlay, FadesAreFieldCountsOfTheSystem) {
  // Bit 0 stands for the fade in, bit 1 for the fade out. At 20 ms a field, 10 fields make 200 ms
  // and 25 make 500. A type without a length sets its bit only beside a fade that has one: the
  // third case gives 3, the fourth 0. A length without a type gives nothing.
  const struct {
    uint32_t inType, inLength, outType, outLength;
    int bits;
    double in, out;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 0},
      {1, 10, 0, 0, 1, 200, 0},  // fields of 20 ms
      {1, 0, 1, 10, 3, 0, 200},
      {1, 0, 0, 10, 0, 0, 0},
      {0, 5, 2, 25, 2, 0, 500},
  };
  for (const auto& k : cases) {
    Title t;
    t.Format().InEffectType = k.inType;
    t.Format().InEffectDuration = k.inLength;
    t.Format().OutEffectType = k.outType;
    t.Format().OutEffectDuration = k.outLength;
    CCGContainer c;
    ASSERT_EQ(c.PreparePlay(576, 720, 3, 2, Xml(t).c_str(), 1, 0, 0), 1);
    double in = -1, out = -1;
    EXPECT_EQ(c.GetFades(&in, &out), k.bits);
    EXPECT_DOUBLE_EQ(in, k.in);
    EXPECT_DOUBLE_EQ(out, k.out);
  }
}

}  // namespace
