/*
 * Runs the line sweep over generated pictures and checks the output against the two inputs, the
 * line's fill bytes or a second run. Xml builds the parameter text, RandomPair the inputs, and
 * Sweep puts a fresh effect to work on a copy of a, so both inputs stay intact for comparing.
 * Further cases read and save the parameters, drive the dialog's model and load the built plug-in
 * through its proxy. Red is the default colour here, which is why 82, 90 and 240 recur as expected
 * bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "mmemixer/fxproxy/MMEFxProxy.h"
#include "plugins/effects/LineSweep/LineSweep.h"
#include "plugins/effects/testing/FxTesting.h"
#include "toolbox/threads/CpuInfo.h"

namespace {

using fxtesting::EPixFmt;

// Tag order and spelling must stay as SaveToXML writes them, because some tests compare its whole
// text with this string. Saving gives lower-case colour digits, so an expected text needs them
// too.
std::string Xml(int width, bool leftToRight, bool vertical = false, const char* colour = "#ff0000") {
  return "<config><transition_width720>" + std::to_string(width) + "</transition_width720><left_to_right>" +
         (leftToRight ? "true" : "false") + "</left_to_right><vertical>" + (vertical ? "true" : "false") +
         "</vertical><lncolor>" + colour + "</lncolor></config>";
}

struct Pair {
  std::unique_ptr<CVideoTarget> a = fxtesting::NewTarget();
  std::unique_ptr<CVideoTarget> b = fxtesting::NewTarget();
};
// fb counts only when sameB is false; otherwise b takes a's layout. The fixed seeds 21 and 22 give
// two different pictures that repeat from run to run.
Pair RandomPair(int w, int h, EPixFmt fa, EPixFmt fb = EPixFmt::YYUV422, bool sameB = true) {
  Pair p;
  fxtesting::RandomPicture(*p.a, w, h, fa, 21);
  fxtesting::RandomPicture(*p.b, w, h, sameB ? fa : fb, 22);
  return p;
}

struct Swept {
  std::unique_ptr<CVideoTarget> out;
  int start = 0, end = 0;
  int32_t width = 0;  // the effect's thickness parameter afterwards
};
Swept Sweep(Pair& p, const std::string& xml, double position, double duration = 1000) {
  Swept r{fxtesting::CopyOf(*p.a)};
  CLineSweep_586 fx;
  // The size is passed as 0 by 0 on purpose of no test: the expected line positions follow from
  // the pictures given to Process.
  fx.Config(duration, xml.c_str(), 0, 0, VrkTbx::VS_PAL);
  fx.Process(r.out.get(), p.b.get(), position);
  // Read after Process, since the line is placed for the position passed there; a new effect has 0
  // for both ends.
  r.start = fx.LineStart();
  r.end = fx.LineEnd();
  r.width = fx.GetConfig().GetData()->transitionWidth;
  return r;
}

// Which source each byte of a row took: 'b', 'l' (line) or 'a'.
std::string Sources(const uint8_t* out, const uint8_t* a, const uint8_t* b, uint8_t line, int n) {
  // The line is tested first and counts only where neither input holds its value. A byte equal in
  // a and b reads as 'a', and one that matches nothing as '?', so inputs with overlapping values
  // give ambiguous strings.
  std::string s;
  for (int i = 0; i < n; ++i) s += out[i] == line && a[i] != line && b[i] != line ? 'l' : out[i] == b[i] && out[i] != a[i] ? 'b' : out[i] == a[i] ? 'a' : '?';
  return s;
}

// The remapping puts a in 100..163 and b in 170..233, which leaves the line's 82, 90 and 240
// outside both ranges.
TEST(LineSweep, HalfWayAt1080) {
  Pair p;
  fxtesting::RandomPicture(*p.a, 1920, 8, EPixFmt::YYUV422, 1);
  fxtesting::RandomPicture(*p.b, 1920, 8, EPixFmt::YYUV422, 2);
  // Keep a, b and the line apart so every byte names its source.
  for (CYUVFrame* f : {p.a->GetFrame(), p.b->GetFrame()})
    for (uint32_t i = 0; i < f->TotalSize(); ++i) f->buffer[i] = static_cast<uint8_t>(f->buffer[i] % 64 + (f == p.a->GetFrame() ? 100 : 170));
  Swept r = Sweep(p, Xml(10, true), 500);
  EXPECT_EQ(r.start, 955);
  EXPECT_EQ(r.end, 965);
  const CYUVFrame& o = *r.out->GetFrame();
  const CYUVFrame& a = *p.a->GetFrame();
  const CYUVFrame& b = *p.b->GetFrame();
  const std::string luma = std::string(955, 'b') + std::string(10, 'l') + std::string(955, 'a');
  // Chroma has half the columns, so the line's ends halve rounding down: 955 / 2 = 477 and 965 / 2
  // = 482, which leaves 5 line samples and 960 - 482 = 478 from a.
  const std::string chroma = std::string(477, 'b') + std::string(5, 'l') + std::string(478, 'a');
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(Sources(o.buffer + y * 1920, a.buffer + y * 1920, b.buffer + y * 1920, 82, 1920), luma) << y;
    // Rows of a chroma plane are 960 bytes long; the cr plane starts one chromaSize after cb.
    const size_t cb = o.lumaSize + y * 960u;
    const size_t cr = cb + o.chromaSize;
    EXPECT_EQ(Sources(o.buffer + cb, a.buffer + cb, b.buffer + cb, 90, 960), chroma) << y;
    EXPECT_EQ(Sources(o.buffer + cr, a.buffer + cr, b.buffer + cr, 240, 960), chroma) << y;
  }
}

// Separates the thickness drawn from the parameter kept. At 1440 columns 10 becomes 10 * 1440 /
// 1920 = 7.5, drawn as 7, while the parameter stays 10; the 720 and 1280 wide pictures draw the
// full 10. Values outside 0..1920 are clamped in the parameter itself, so 2500 is kept as 1920 and
// -40 as 0.
TEST(LineSweep, ThicknessByPictureSize) {
  struct {
    int w, h, width;
    int thickness;
    int32_t kept;
  } cases[] = {{720, 16, 10, 10, 10},     {1280, 720, 10, 10, 10}, {1920, 16, 10, 10, 10}, {1440, 16, 10, 7, 10},
               {960, 16, 10, 5, 10},      {1920, 16, 2500, 1920, 1920}, {720, 16, 0, 0, 0},  {720, 16, -40, 0, 0}};
  for (const auto& c : cases) {
    Pair p = RandomPair(c.w, c.h, EPixFmt::YYUV422);
    const Swept r = Sweep(p, Xml(c.width, true), 500);
    EXPECT_EQ(r.end - r.start, c.thickness) << c.w << "x" << c.h << " " << c.width;
    EXPECT_EQ(r.width, c.kept) << c.w << "x" << c.h << " " << c.width;
  }
}

// An interlaced picture gets half the rows, 11 / 2 = 5, and a progressive one all 11. With
// leftToRight set, b fills the rows above the line and a keeps those below.
TEST(LineSweep, VerticalLineThicknessByScan) {
  for (int progressive : {0, 1}) {
    Pair p = RandomPair(64, 100, EPixFmt::YYUV422);
    p.a->GetFrame()->progressive = progressive;
    const Swept r = Sweep(p, Xml(11, true, true), 500);
    EXPECT_EQ(r.end - r.start, progressive != 0 ? 11 : 5);
    const CYUVFrame& o = *r.out->GetFrame();
    for (int y = r.start; y < r.end; ++y) EXPECT_EQ(o.buffer[y * 64 + 17], 82) << y;
    EXPECT_EQ(0, std::memcmp(o.buffer, p.b->GetFrame()->buffer, static_cast<size_t>(r.start) * 64));
    EXPECT_EQ(0, std::memcmp(o.buffer + r.end * 64, p.a->GetFrame()->buffer + r.end * 64,
                             static_cast<size_t>(100 - r.end) * 64));
  }
}

// At either end the line has to be wholly out of the picture, or its bytes would break the
// comparison with pure a or b. Positions before 0 act as the start and those past the duration as
// the end. With a duration of zero or less, position 0 still gives a and the later positions tried
// give b.
TEST(LineSweep, EndsHoldAndPositionsOutsideStayInThePicture) {
  struct {
    EPixFmt format;
    bool ltr, vertical;
  } layouts[] = {{EPixFmt::YYUV422, true, false}, {EPixFmt::YUY2, false, false}, {EPixFmt::YYUV420, false, true},
                 {EPixFmt::YUY2, true, true}};
  for (const auto& l : layouts) {
    Pair p = RandomPair(720, 32, l.format);
    const std::string xml = Xml(30, l.ltr, l.vertical);
    struct {
      double position, duration;
      bool isB;
    } ends[] = {{0, 1000, false}, {1000, 1000, true}, {-500, 1000, false}, {9000, 1000, true},
                {0, 0, false},    {0.5, 0, true},     {3, -1, true}};
    for (const auto& e : ends) {
      const Swept r = Sweep(p, xml, e.position, e.duration);
      EXPECT_SAME_BYTES(*r.out->GetFrame(), *(e.isB ? p.b : p.a)->GetFrame())
          << e.position << " of " << e.duration << " vertical " << l.vertical;
      EXPECT_LE(0, r.start);
      EXPECT_LE(r.start, r.end);
    }
  }
}

// Splitting the rows must not change a byte, so the one-thread result is the reference. 1050 / 16
// gives 65 rows with 10 left over, and an odd band start such as row 65 falls inside a pair of
// rows sharing one 4:2:0 chroma row.
TEST(LineSweep, OneAndSixteenThreadsAndMixedChromaBands) {
  struct {
    EPixFmt fa, fb;
    bool ltr;
  } cases[] = {{EPixFmt::YYUV422, EPixFmt::YYUV422, true},
               {EPixFmt::YUY2, EPixFmt::YUY2, false},
               {EPixFmt::YYUV422, EPixFmt::YYUV420, true},
               {EPixFmt::YYUV420, EPixFmt::YYUV422, false}};
  for (const auto& c : cases) {
    // A picture large enough for all 16 shares (a share is worth a hand-off
    // from 512 KiB): 1050 rows over 16 threads, bands of 65 rows, every
    // second one starting on an odd row.
    Pair p = RandomPair(4000, 1050, c.fa, c.fb, c.fa == c.fb);
    Swept one, sixteen;
    {
      fxtesting::CProcessorCount n(1);
      one = Sweep(p, Xml(40, c.ltr), 350);
    }
    {
      fxtesting::CProcessorCount n(16);
      sixteen = Sweep(p, Xml(40, c.ltr), 350);
    }
    EXPECT_SAME_BYTES(*sixteen.out->GetFrame(), *one.out->GetFrame());
    if (c.fa == c.fb) continue;
    // The b side of every chroma row comes from b's row of the other sampling.
    const CYUVFrame& o = *sixteen.out->GetFrame();
    const CYUVFrame& b = *p.b->GetFrame();
    // Picks the edge column b enters from, which the line has already left behind at position 350
    // of 1000.
    const int x = c.ltr ? 0 : o.chromaWidth - 1;
    for (int row = 0; row < o.chromaHeight; ++row) {
      // A 4:2:2 b has twice the chroma rows of a 4:2:0 a, so row 5 reads b's row 10; the other way
      // round row 5 reads row 2.
      const int bRow = b.chromaFormat == 2 ? 2 * row : row / 2;
      ASSERT_EQ(o.buffer[o.lumaSize + row * o.chromaWidth + x], b.buffer[b.lumaSize + bRow * b.chromaWidth + x])
          << "chroma row " << row;
    }
  }
}

TEST(LineSweepConfig, ColoursFlagsAndErrors) {
  CLineSweepConfig config;
  config.ReadFromXML(Xml(10, true, false, "#FF0000").c_str());
  // The text is ordered red, green, blue, but the stored value has red in its lowest byte, so the
  // digits FF0000 become 0x0000FF.
  EXPECT_EQ(config.GetData()->lineColor, 0x0000FFu);
  const CLineSweep_586::CFill red = CLineSweep_586::FillOf(config.GetData()->lineColor);
  EXPECT_EQ((std::vector<int>{red.y, red.cb, red.cr}), (std::vector<int>{82, 90, 240}));
  EXPECT_EQ(config.SaveToXML(), Xml(10, true, false, "#ff0000"));

  // A missing '#' or digits that are not hexadecimal fall back to white instead of throwing.
  struct {
    const char* colour;
    uint32_t ref;
  } colours[] = {{"FF0000", 0xFFFFFF}, {"#zz", 0xFFFFFF}, {"#00ff00", 0x00FF00}, {"#0000FF", 0xFF0000}};
  for (const auto& c : colours) {
    config.ReadFromXML(Xml(10, true, false, c.colour).c_str());
    EXPECT_EQ(config.GetData()->lineColor, c.ref) << c.colour;
  }
  // Only lower-case "true" counts as true: "TRUE" turns leftToRight off although its default is
  // on. The absent colour goes back to white, not to the blue read just before.
  config.ReadFromXML("<config><left_to_right>TRUE</left_to_right><vertical>true</vertical></config>");
  EXPECT_FALSE(config.GetData()->leftToRight);
  EXPECT_TRUE(config.GetData()->vertical);
  EXPECT_EQ(config.GetData()->lineColor, 0xFFFFFFu);

  struct {
    const char* xml;
    const char* text;
  } errors[] = {{"<config", "CLineSweepConfig::::ReadFromXML - No valid config_string"},
                {"<x><y/></x>", "CLineSweepConfig::::ReadFromXML - No Result from xpath search"}};
  for (const auto& e : errors) {
    try {
      config.ReadFromXML(e.xml);
      ADD_FAILURE() << e.xml;
    } catch (const std::exception& ex) {
      EXPECT_STREQ(ex.what(), e.text);
    }
    // A failed read leaves the defaults. The first error case shows this, as the read before it
    // had left both flags at non-default values.
    EXPECT_EQ(*config.GetData(), CLineSweepData());
  }
}

TEST(LineSweep, RejectsLayoutsAndSizesUnchanged) {
  CLineSweep_586 fx;
  fxtesting::ExpectRefusesMismatchedPictures(fx, "CLineSweep_586");
}

TEST(LineSweepPlugin, ExportsBoxAndProxy) {
  fxtesting::CPlugin plugin("LineSweep");
  for (const char* name : {"CreateVideoTransitionFx", "CreateFxConfig", "CreateVideoTransitionFxConfigBox"})
    EXPECT_NE(plugin.Symbol(name), nullptr) << name;
  // A transition module must not offer the factory symbol of a plain video effect.
  EXPECT_EQ(plugin.Symbol("CreateVideoFx"), nullptr);

  CLineSweepConfigBox box;
  std::vector<unsigned> posted;
  box.SetPost([&](HWND, unsigned message) { posted.push_back(message); });
  box.SetConfigString(Xml(30, false, true, "#123456").c_str(), 25);
  EXPECT_EQ(box.DirectionIndex(), 1);
  box.SetTransitionWidth(5000);
  box.SetDirectionIndex(0);
  box.SetLineColor(0x0000FF);
  EXPECT_EQ(box.GetConfigString(), Xml(1920, true, true, "#ff0000"));  // vertical kept
  box.SetTransitionWidth(-1);
  EXPECT_EQ(box.GetConfig().GetData()->transitionWidth, 0);
  // Four setter calls give four messages, including those whose value was clamped; loading the
  // string with SetConfigString posts none.
  EXPECT_EQ(posted, (std::vector<unsigned>(4, 1281)));

  // Declared before the proxy, so it is destroyed after it.
  fxtesting::CUseBuildPlugins plugins;
  CMMEVideoTransitionFxProxy proxy;
  proxy.Load("LineSweep.dll");
  proxy.Config(1000, Xml(10, true).c_str(), 1920, 8, VrkTbx::VS_PAL);
  Pair p = RandomPair(1920, 8, EPixFmt::YUY2);
  auto out = fxtesting::CopyOf(*p.a);
  proxy.Process(out.get(), p.b.get(), 500);
  // The effect reached through the proxy must give the same bytes as the one linked into the test.
  EXPECT_SAME_BYTES(*out->GetFrame(), *Sweep(p, Xml(10, true), 500).out->GetFrame());
}

}  // namespace
