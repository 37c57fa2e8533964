/*
 * Compares both variants of the effect byte for byte with slow models written out here, then
 * checks the level table, thread counts, refusals, the parameter XML, the dialog model and the
 * exports. PlainReference states the integer divisions of the plain class, Sse2Reference the
 * shifts, caps and untouched tails of the SSE2 one. The two round differently, so each variant is
 * held to its own model. Settings travel as a CTintCorrectData turned into XML, and effects work
 * in place, so a test that needs the input afterwards copies it first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/TintCorrect/TintCorrect.h"
#include "plugins/effects/testing/FxTesting.h"
#include "toolbox/threads/CpuInfo.h"

namespace {

using fxtesting::EPixFmt;

// Going through SaveToXML hands the effects the text that the configuration class itself writes;
// ReadsBoundsAndFailures checks that this text reads back unchanged.
std::string Xml(const CTintCorrectData& d) {
  CTintCorrectConfig c;
  c.SetData(d);
  return c.SaveToXML();
}

CTintCorrectData Data(int red, int green, int blue, int brightness, int contrast, int black, int white) {
  CTintCorrectData d;
  d.red = red, d.green = green, d.blue = blue, d.brightness = brightness, d.contrast = contrast;
  d.blackLevel = black, d.whiteLevel = white;
  return d;
}

// The workers of the pools made while alive.
class CProcessors {
 public:
  // Build this before the effect whose pool it should size, and let it outlive that effect. The
  // destructor's 0 gives the count back to the system.
  explicit CProcessors(unsigned n) { TbxOverrideProcessorCount(n); }
  ~CProcessors() { TbxOverrideProcessorCount(0); }
};

// ---- references, per sample from the definitions ---------------------------------------

int Clamp(int x, int lo, int hi) { return std::min(hi, std::max(lo, x)); }

// The white test comes first, so it wins where the levels cross: with b 200 and w 100, x 120 gives
// 235 and x 115 gives 16. What passes both tests has b < x - 16 < w, which keeps the divisor
// positive. For b 0, w 219, x 125 the result is 16 + 255 * 109 / 219 = 142.
int Level(int b, int w, int x) {
  if (x >= 16 + w) return 235;
  if (x <= 16 + b || w == b) return 16;
  return Clamp(16 + 255 * (x - 16 - b) / (w - b), 16, 235);
}

// The plain correction, visiting the samples of each kind by index.
void PlainReference(CYUVFrame& f, const CTintCorrectData& d) {
  // Sample pointers are gathered by kind first, so the arithmetic below is written once for both
  // layouts. Packed bytes run Y Cb Y Cr, hence the steps of 2 and 4.
  std::vector<uint8_t*> ys, cbs, crs;
  const bool packed = f.fourCC == fourcc::YUY2;
  for (int i = 0; i < f.lumaSize; ++i) ys.push_back(packed ? f.buffer + 2 * i : f.buffer + i);
  for (int i = 0; i < f.chromaSize; ++i) {
    cbs.push_back(packed ? f.buffer + 4 * i + 1 : f.buffer + f.lumaSize + i);
    crs.push_back(packed ? f.buffer + 4 * i + 3 : f.buffer + f.lumaSize + f.chromaSize + i);
  }
  const int B = d.brightness, K = d.contrast;
  // Equal gains must skip the step, not multiply by one, because the clamp alone would turn 240
  // into 235. With blue 80 and green -60, a Cb of 100 becomes 100 * 395 / 255 = 154. A difference
  // below -255 makes the product negative or zero, which ends at 16.
  for (uint8_t* c : cbs)
    if (d.blue != d.green) *c = static_cast<uint8_t>(Clamp(*c * (d.blue - d.green + 255) / 255, 16, 235));
  for (uint8_t* c : crs)
    if (d.red != d.green) *c = static_cast<uint8_t>(Clamp(*c * (d.red - d.green + 255) / 255, 16, 235));
  // Luma is scaled from black at 16. Brightness 90 takes 116 to 100 + 90 - 35 + 16 = 171, and -120
  // takes it to 100 - 47 + 16 = 69. The division truncates towards zero, so q must keep its sign.
  if (B != 0) {
    for (uint8_t* y : ys) {
      const int e = *y - 16, q = e * B / 255;
      *y = static_cast<uint8_t>(Clamp((B > 0 ? e + B - q : e + q) + 16, 16, 235));
    }
    // Chroma moves towards 128 for either sign of the brightness: at 90, a sample of 228 becomes
    // 100 - 35 + 128 = 193. Its lower bound is 0 here, not the 16 of luma.
    for (auto* plane : {&cbs, &crs})
      for (uint8_t* c : *plane) {
        const int e = *c - 128, q = e * B / 255;
        *c = static_cast<uint8_t>(Clamp((B > 0 ? e - q : e + q) + 128, 0, 235));
      }
  }
  // Negative contrast scales by (K + 255) / 255, down to nothing at -255; positive contrast scales
  // by (K + 64) / 64, so 64 doubles the distance from 128. This runs on the brightened values, and
  // the levels then run on its result.
  if (K != 0)
    for (auto* plane : {&ys, &cbs, &crs})
      for (uint8_t* x : *plane)
        *x = static_cast<uint8_t>(
            Clamp((*x - 128) * (K < 0 ? K + 255 : K + 64) / (K < 0 ? 255 : 64) + 128, 16, 235));
  if (d.blackLevel != 0 || d.whiteLevel != 255)
    for (uint8_t* y : ys) *y = static_cast<uint8_t>(Level(d.blackLevel, d.whiteLevel, *y));
}

// The SSE2 fixed-point arithmetic, sample by sample, over whole 16-byte
// blocks of a whole picture (the no-pool path).
void Sse2Reference(CYUVFrame& f, const CTintCorrectData& d) {
  // The upper cap is 235 but the lower one is 0, unlike the plain model's 16. The right shifts
  // below round towards minus infinity, where the plain divisions round towards zero.
  const auto sat = [](int v) { return std::min(235, Clamp(v, 0, 255)); };
  // Bytes past the last multiple of 16 keep their values: a run of 140 is worked on up to 128.
  const auto blocks = [](size_t n) { return n / 16 * 16; };
  const bool packed = f.fourCC == fourcc::YUY2;
  // The kind of byte i of a run: 0 luma, 1 Cb, 2 Cr.
  struct CRun {
    uint8_t* p;
    size_t n;
    int kind;  // -1: packed pattern
  };
  std::vector<CRun> runs;
  const size_t luma = f.lumaSize, chroma = f.chromaSize;
  if (packed)
    runs.push_back({f.buffer, luma + 2 * chroma, -1});
  else
    runs = {{f.buffer, luma, 0}, {f.buffer + luma, chroma, 1}, {f.buffer + luma + chroma, chroma, 2}};
  const auto kindOf = [](const CRun& r, size_t i) { return r.kind >= 0 ? r.kind : (i % 2 == 0 ? 0 : i % 4 == 1 ? 1 : 2); };
  // Gains are in 128ths, at half the precision of the parameters. Blue 80 with green -60 gives 128
  // + 70 = 198, and a difference of -510 would give -127, which is held at 0.
  const auto gain = [&](int g) { return std::max(0, 128 + ((g - d.green) >> 1)); };
  for (const CRun& r : runs)
    for (size_t i = 0; i < blocks(r.n); ++i) {
      int x = r.p[i];
      const int kind = kindOf(r, i);
      // In the packed layout one differing gain sends the whole run through the step. Luma then
      // has a factor of 128, which leaves its value but still caps it at 235; planar luma never
      // enters this step.
      const bool gainPass = packed ? (d.blue != d.green || d.red != d.green)
                                   : (kind == 1 && d.blue != d.green) || (kind == 2 && d.red != d.green);
      if (gainPass) x = sat((x * (kind == 0 ? 128 : gain(kind == 1 ? d.blue : d.red))) >> 7);
      if (d.brightness != 0) {
        const int B = d.brightness, k = B > 0 ? 128 - (B >> 1) : 128 + (B >> 1), a = B > 0 ? B : 0;
        // The luma pivot depends on the layout, so the same sample can end differently: at
        // brightness -33 the factor is 111, and 100 becomes 88 packed but 87 planar.
        const int p = packed ? 16 : 8;
        x = kind == 0 ? sat(((k * (x - p)) >> 7) + a + p) : sat(((k * (x - 128)) >> 7) + 128);
      }
      if (d.contrast != 0) {
        // The factor is in 128ths below zero and in 32nds above. Contrast 44 gives 54, so 150
        // becomes (54 * 22 >> 5) + 128 = 165. At -255 the shift rounds to -128 and the factor is
        // exactly 0.
        const int K = d.contrast, k = K < 0 ? 128 + (K >> 1) : 32 + (K >> 1), s = K < 0 ? 7 : 5;
        x = sat(((k * (x - 128)) >> s) + 128);
      }
      r.p[i] = static_cast<uint8_t>(x);
    }
  if (d.blackLevel == 0 && d.whiteLevel == 255) return;
  if (!packed) {
    // Planar levels follow the exact Level formula on every luma sample, the tail included; the
    // packed path below stays inside whole blocks.
    for (size_t i = 0; i < luma; ++i) f.buffer[i] = static_cast<uint8_t>(Level(d.blackLevel, d.whiteLevel, f.buffer[i]));
    return;
  }
  for (size_t i = 0; i < blocks(luma + 2 * chroma); ++i) {
    int x = f.buffer[i];
    if (i % 2 == 1) {
      if (d.blackLevel != 0 || d.whiteLevel != 255) x = std::min(x, 235);
    } else {
      // Black and white are two separate rounded passes here, not one formula. With levels 12 and
      // 219, 100 first becomes 92 and then 105, where Level gives 104. At black level 255 the
      // quotient is 0.0 / 0, and std::min keeps its first argument, 235, against the NaN, so the
      // argument order matters.
      if (d.blackLevel != 0)
        x = std::min(235.0, 16 + std::nearbyint(256.0 * std::max(0, x - 16 - d.blackLevel) / (255 - d.blackLevel)));
      if (d.whiteLevel != 255)
        x = std::min(235.0, 16 + std::nearbyint(256.0 * std::max(0, std::min(x, d.whiteLevel) - 16) /
                                                 std::max(1, d.whiteLevel)));
    }
    f.buffer[i] = static_cast<uint8_t>(x);
  }
}

// The first nine entries isolate the stages: gains, brightness, contrast and levels. The last two
// run the stages together, once at the bounds with black above white and once with middling
// values.
const CTintCorrectData kSettings[] = {
    Data(40, 0, -30, 0, 0, 0, 255),   Data(0, 10, 0, 0, 0, 0, 255),  Data(0, 0, 0, 90, 0, 0, 255),
    Data(0, 0, 0, -120, 0, 0, 255),   Data(0, 0, 0, 0, 150, 0, 255), Data(0, 0, 0, 0, -77, 0, 255),
    Data(0, 0, 0, 0, 0, 30, 255),     Data(0, 0, 0, 0, 0, 0, 200),   Data(0, 0, 0, 0, 0, 20, 180),
    Data(-255, 255, 255, 255, 255, 255, 0), Data(25, -60, 80, -33, 44, 12, 219)};

template <class Effect>
void ExpectKernelsMatch(void (*reference)(CYUVFrame&, const CTintCorrectData&)) {
  // One slice matters for Sse2Reference, which places the untouched tail at the end of each whole
  // run.
  CProcessors none(1);  // one worker: the picture in one slice
  for (const EPixFmt format : {EPixFmt::YYUV422, EPixFmt::YUY2})
    for (const CTintCorrectData& d : kSettings) {
      auto t = fxtesting::NewTarget();
      // Planar luma has 280 samples and each chroma plane 140, which leaves 8 and 12 bytes beyond
      // the last whole block.
      fxtesting::RandomPicture(*t, 40, 7, format, 31);  // tails in every plane
      auto expected = fxtesting::NewTarget();
      expected->GetFrame()->CopyFrom(t->GetFrame());
      reference(*expected->GetFrame(), d);
      Effect fx;
      fx.Config(0, Xml(d).c_str(), 40, 7, VrkTbx::VS_PAL);
      fx.Process(t.get(), 0);
      EXPECT_SAME_BYTES(*t->GetFrame(), *expected->GetFrame()) << Xml(d);
    }
}

// ---- tests -------------------------------------------------------------------------------

TEST(TintCorrectLevels, TableEntries) {
  const uint8_t* table = TintCorrectLevelTable();
  ASSERT_EQ(table, TintCorrectLevelTable());
  // With both levels at 0 nothing lies between them, so the table is a plain step at 16.
  for (int x = 0; x < 256; ++x) EXPECT_EQ(TintCorrectLevel(table, 0, 0, x), x < 16 ? 16 : 235) << x;
  EXPECT_EQ(TintCorrectLevel(table, 0, 219, 125), 142);
  EXPECT_EQ(TintCorrectLevel(table, 0, 219, 234), 235);
  for (int x = 235; x < 256; ++x) EXPECT_EQ(TintCorrectLevel(table, 0, 219, x), 235);
  EXPECT_EQ(TintCorrectLevel(table, 200, 100, 120), 235);  // the white test comes first
  EXPECT_EQ(TintCorrectLevel(table, 200, 100, 115), 16);
  for (int b : {0, 17, 200})
    for (int w : {0, 100, 219, 255})
      for (int x : {0, 16, 40, 128, 235, 255}) EXPECT_EQ(TintCorrectLevel(table, b, w, x), Level(b, w, x));
}

TEST(TintCorrect, PlainKernelsMatchTheReference) { ExpectKernelsMatch<CTintCorrect_586>(&PlainReference); }

TEST(TintCorrect, Sse2KernelsMatchTheirFixedPoint) { ExpectKernelsMatch<CTintCorrect_sse2>(&Sse2Reference); }

TEST(TintCorrect, ResetValuesAndEqualGainsLeaveThePicture) {
  for (const CTintCorrectData& d : {CTintCorrectData(), Data(100, 100, 100, 0, 0, 0, 255)})
    for (const EPixFmt format : {EPixFmt::YYUV422, EPixFmt::YUY2}) {
      auto t = fxtesting::NewTarget();
      fxtesting::RandomPicture(*t, 64, 8, format, 2);
      auto kept = fxtesting::NewTarget();
      kept->GetFrame()->CopyFrom(t->GetFrame());
      CTintCorrect_586 plain;
      CTintCorrect_sse2 sse2;
      // Both effects work on the same target in turn. That is sound only because each must leave
      // it as it was, which is checked before the next one starts.
      for (CTintCorrect_586* fx : {&plain, static_cast<CTintCorrect_586*>(&sse2)}) {
        fx->Config(0, Xml(d).c_str(), 64, 8, VrkTbx::VS_PAL);
        fx->Process(t.get(), 0);
        EXPECT_SAME_BYTES(*t->GetFrame(), *kept->GetFrame());
      }
    }
}

TEST(TintCorrect, ContrastMinus255GivesGreyEverywhere) {
  CTintCorrect_586 plain;
  CTintCorrect_sse2 sse2;
  for (CTintCorrect_586* fx : {&plain, static_cast<CTintCorrect_586*>(&sse2)}) {
    auto t = fxtesting::NewTarget();
    // The plane sizes, 1024 and 512, are multiples of 16, so the SSE2 variant has no tail that
    // would keep its old bytes.
    fxtesting::FfmpegPicture(*t, 64, 16, EPixFmt::YYUV422);
    fx->Config(0, Xml(Data(0, 0, 0, 0, -255, 0, 255)).c_str(), 64, 16, VrkTbx::VS_PAL);
    fx->Process(t.get(), 0);
    const CYUVFrame& f = *t->GetFrame();
    for (uint32_t i = 0; i < f.TotalSize(); ++i) ASSERT_EQ(f.buffer[i], 128) << i;
  }
}

TEST(TintCorrect, PackedLevelsChangeEveryLumaByteAndNoChroma) {
  auto t = fxtesting::NewTarget();
  fxtesting::FfmpegPicture(*t, 64, 16, EPixFmt::YUY2);
  auto before = fxtesting::NewTarget();
  before->GetFrame()->CopyFrom(t->GetFrame());
  CTintCorrect_586 fx;
  fx.Config(0, Xml(Data(0, 0, 0, 0, 0, 30, 180)).c_str(), 64, 16, VrkTbx::VS_PAL);
  fx.Process(t.get(), 0);
  const uint8_t* was = before->GetFrame()->buffer;
  const uint8_t* now = t->GetFrame()->buffer;
  for (uint32_t i = 0; i < t->GetFrame()->TotalSize(); ++i)
    ASSERT_EQ(now[i], i % 2 == 0 ? Level(30, 180, was[i]) : was[i]) << i;
}

TEST(TintCorrect, Sse2GivesTheSameBytesAtEveryThreadCount) {
  const CTintCorrectData d = Data(25, -60, 80, -33, 44, 12, 219);
  // Neither height divides evenly by 7 or 13, so slices cannot all be equal. The planes are whole
  // numbers of 16-byte blocks, and a slice cut inside a block could leave bytes uncorrected and
  // show up as a difference.
  for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{720, 576}})
    for (const EPixFmt format : {EPixFmt::YYUV422, EPixFmt::YUY2}) {
      auto source = fxtesting::NewTarget();
      fxtesting::RandomPicture(*source, w, h, format, 77);
      std::unique_ptr<CVideoTarget> first;
      for (const unsigned threads : {1u, 7u, 13u, 16u}) {
        // A pool still in use from the previous round would keep its old worker count and make
        // this round test nothing new. The effect is declared after the override and so goes
        // before it.
        ASSERT_EQ(TintCorrectPoolUsers(), 0);
        CProcessors processors(threads);
        CTintCorrect_sse2 fx;
        fx.Config(0, Xml(d).c_str(), w, h, VrkTbx::VS_PAL);
        auto t = fxtesting::NewTarget();
        t->GetFrame()->CopyFrom(source->GetFrame());
        fx.Process(t.get(), 0);
        // The single-worker result is held to the model, and the later counts are then compared
        // with that result.
        if (!first) {
          first = std::move(t);
          auto whole = fxtesting::NewTarget();
          whole->GetFrame()->CopyFrom(source->GetFrame());
          Sse2Reference(*whole->GetFrame(), d);
          EXPECT_SAME_BYTES(*first->GetFrame(), *whole->GetFrame()) << w << "x" << h;
        } else {
          EXPECT_SAME_BYTES(*t->GetFrame(), *first->GetFrame()) << w << "x" << h << " at " << threads;
        }
      }
    }
}

TEST(TintCorrect, RefusesOtherLayoutsUnchanged) {
  auto t = fxtesting::NewTarget();
  fxtesting::RandomPicture(*t, 32, 4, EPixFmt::YUY2, 8);
  // Only the code is changed, not the bytes. Brightness 50 would alter the picture, so equal bytes
  // at the end show that the refusal comes before any write.
  t->GetFrame()->fourCC = fourcc::UYVY;
  auto kept = fxtesting::NewTarget();
  kept->GetFrame()->CopyFrom(t->GetFrame());
  CTintCorrect_sse2 fx;
  fx.Config(0, Xml(Data(0, 0, 0, 50, 0, 0, 255)).c_str(), 32, 4, VrkTbx::VS_PAL);
  try {
    fx.Process(t.get(), 0);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "CTintCorrect_586::Process : unsupported input format");
  }
  EXPECT_SAME_BYTES(*t->GetFrame(), *kept->GetFrame());
}

TEST(TintCorrectConfig, ReadsBoundsAndFailures) {
  CTintCorrectConfig c;
  c.ReadFromXML("<config><red>-7</red><blackLevel>-5</blackLevel><whiteLevel>300</whiteLevel></config>");
  EXPECT_EQ(*c.GetData(), Data(-7, 0, 0, 0, 0, 0, 255));
  // Red returns to 0 since each read starts from the reset values. The bounds apply to each field
  // alone: black 255 with white 0 is accepted here, while the dialog keeps the two in order.
  c.ReadFromXML("<config><blackLevel>300</blackLevel><whiteLevel>-5</whiteLevel><contrast>999</contrast></config>");
  EXPECT_EQ(*c.GetData(), Data(0, 0, 0, 0, 255, 255, 0));
  const CTintCorrectData d = Data(1, 2, 3, 4, 5, 6, 7);
  CTintCorrectConfig back;
  back.ReadFromXML(Xml(d).c_str());
  EXPECT_EQ(*back.GetData(), d);
  struct {
    const char* xml;
    const char* text;
  } bad[] = {{"not xml", "CTintCorrectConfig::::ReadFromXML - No valid config_string"},
             {"<cfg><red>3</red></cfg>", "CTintCorrectConfig::::ReadFromXML - No Result from xpath search"}};
  for (const auto& b : bad) {
    CTintCorrect_586 fx;
    // Good values go in first, so the final check shows that a failed read leaves the reset values
    // and not the previous ones.
    fx.Config(0, Xml(d).c_str(), 0, 0, VrkTbx::VS_PAL);
    try {
      fx.Config(0, b.xml, 0, 0, VrkTbx::VS_PAL);
      ADD_FAILURE() << b.xml;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), b.text);
    }
    EXPECT_EQ(*fx.GetConfig().GetData(), CTintCorrectData());
  }
}

TEST(TintCorrectConfigBox, ClampsCouplesLevelsAndWorksWithoutAWindow) {
  CTintCorrectConfigBox box;
  std::vector<unsigned> posted;
  box.SetPost([&](HWND, unsigned message) { posted.push_back(message); });
  const std::string set = Xml(Data(0, 0, 0, 0, 0, 40, 200));
  box.SetConfigString(set.c_str());
  EXPECT_EQ(box.GetConfigString(), set);
  box.EnterField(CTintCorrectConfigBox::kRed, 300);
  EXPECT_EQ(box.Field(CTintCorrectConfigBox::kRed), 255);
  // Black stops at the white level, 200, and white then stops at black, also 200, instead of
  // pushing the other slider along.
  box.MoveSlider(CTintCorrectConfigBox::kBlackLevel, 230);
  EXPECT_EQ(box.Field(CTintCorrectConfigBox::kBlackLevel), 200);
  box.MoveSlider(CTintCorrectConfigBox::kWhiteLevel, 10);
  EXPECT_EQ(box.Field(CTintCorrectConfigBox::kWhiteLevel), 200);
  box.MoveSlider(CTintCorrectConfigBox::kBlackLevel, 50);
  EXPECT_EQ(box.Field(CTintCorrectConfigBox::kBlackLevel), 50);
  // Four edits give four messages, even the white move that left its value at 200; SetConfigString
  // posts none.
  EXPECT_EQ(posted, (std::vector<unsigned>(4, 1280)));
  EXPECT_EQ(box.GetConfigString(), Xml(Data(255, 0, 0, 0, 0, 50, 200)));
}

TEST(TintCorrectPlugin, ExportsTheEffectConfigAndBox) {
  fxtesting::CPlugin plugin("TintCorrect");
  IFXConfigProxy* config = plugin.Entry<CreateFxConfigFn>("CreateFxConfig")(nullptr);
  ASSERT_NE(config, nullptr);
  config->ReadFromXML(Xml(Data(0, 0, 0, 0, -255, 0, 255)).c_str());
  // The text is copied out before the configuration is deleted, and is all that passes from it to
  // the effect.
  const std::string text = config->SaveToXML();
  config->SelfDelete();
  ASSERT_NE(plugin.Entry<CreateVideoFxConfigBoxFn>("CreateVideoFxConfigBox"), nullptr);
  IMMEVideoFx* fx = plugin.Entry<CreateVideoFxFn>(kCreateVideoFxExport)(nullptr);
  ASSERT_NE(fx, nullptr);
  auto t = fxtesting::NewTarget();
  fxtesting::FfmpegPicture(*t, 64, 8, EPixFmt::YUY2);
  fx->Config(0, text.c_str(), 64, 8, VrkTbx::VS_PAL);
  fx->Process(t.get(), 0);
  for (uint32_t i = 0; i < t->GetFrame()->TotalSize(); ++i) ASSERT_EQ(t->GetFrame()->buffer[i], 128) << i;
  fx->SelfDelete();
}

}  // namespace
