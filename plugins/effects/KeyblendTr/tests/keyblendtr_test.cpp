/*
 * Checks the transition key-mix file format, the three mixing variants and the built plugin
 * against files made on the spot. The format tests feed hand-built headers and records straight to
 * the reader, or write data and compare the bytes. The variant tests write a file, let an effect
 * load it through Config, and compare Process's result with the same arithmetic done one byte at a
 * time. The key-mix cache is shared by the whole process, so the fixture flushes it around each
 * test, and tests that load a file anew flush it in between. An entry leaves the cache only once
 * no effect holds it, which the last test shows through the log.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "mmemixer/fxproxy/MMEFxProxy.h"
#include "plugins/effects/Keyblend/tests/KeyMixFixtures.h"
#include "plugins/effects/KeyblendTr/KeyblendTr.h"
#include "plugins/effects/testing/FxTesting.h"
#include "testsupport/testsupport.h"

namespace {

using fxtesting::EPixFmt;
using kmtest::Thrown;

// Low byte first, as the file stores its numbers: 3 becomes 03 00 00 00.
std::string U32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}
// The length is given because the magic includes its closing zero byte; built from the literal
// alone, the string would stop after 10 characters.
const std::string kMagic("VRKKMTFile\0", 11);

// A header of that version (1: 35 bytes, 2: 36, 3: 52).
std::string Header(uint32_t version, uint32_t w, uint32_t h, uint32_t n, uint8_t single = 0) {
  // The magic's 11 bytes and six numbers of 4 make the 35 bytes of version 1; the flag byte comes
  // with version 2 and the 16 GUID bytes with version 3.
  std::string s = kMagic + U32(version) + U32(fourcc::YYUV) + U32(w) + U32(h) + U32(n) + U32(0);
  if (version >= 2) s += static_cast<char>(single);
  if (version >= 3) s += std::string(16, '\x11');
  return s;
}
// A pixel takes 4 bytes in a field: 2 of 4:2:2 picture, 1 of picture alpha and 1 of video alpha.
std::string Records(uint32_t w, uint32_t h, uint32_t n) { return std::string(size_t{4} * w * h * n, '\x40'); }

// Data whose every picture, picture alpha and video alpha hold one value.
std::unique_ptr<KeyblendDatas> Flat(unsigned fields, unsigned w, unsigned h, uint8_t picture, uint8_t pictureAlpha,
                                    uint8_t videoAlpha, bool single = false) {
  // Memory has to be reserved before the fills, since the buffers and their sizes come from it.
  // The dimensions are those of one stored field.
  auto d = std::make_unique<KeyblendDatas>();
  d->ReserveMemory(fields, w, h, fourcc::YYUV);
  d->SetSingleFieldPerFrame(single);
  for (unsigned f = 0; f < fields; ++f) {
    std::memset(d->GetBitmap(f)->buffer, picture, d->GetBitmap(f)->TotalSize());
    std::memset(d->GetBitmapAlpha(f)->GetBuffer(), pictureAlpha, d->GetBitmapAlpha(f)->GetSize());
    std::memset(d->GetVideoAlpha(f)->GetBuffer(), videoAlpha, d->GetVideoAlpha(f)->GetSize());
  }
  return d;
}

// Flushes before and after each test, so that no test meets data another one left in the cache,
// and gives each test its own directory.
class KmtCase : public ::testing::Test {
 protected:
  void SetUp() override { FlushKeyblendTrCache(); }
  void TearDown() override { FlushKeyblendTrCache(); }
  std::unique_ptr<KeyblendDatas> ReadBytes(const std::string& bytes) {
    // Goes to the reader directly, past the cache, so the same file name can be rewritten for each
    // case. The caller owns what the reader returns.
    const std::string path = dir.WriteFile("t.kmt", bytes).string();
    return std::unique_ptr<KeyblendDatas>(CKMTReader::Read(path.c_str(), fourcc::YYUV));
  }
  std::string Write(const std::string& name, const KeyblendDatas& d) {
    const std::string path = dir.FileString(name);
    CKMTWriter::Write(path.c_str(), d);
    return path;
  }
  qvn::testsupport::TempDir dir;
};

TEST_F(KmtCase, HeaderVersionsAndTheirSingleFieldRule) {
  // Version 1 has no flag byte, so the reader derives the answer from the picture size: 352 by 288
  // counts as one field per frame, while one more column or a 720 by 576 picture does not.
  EXPECT_TRUE(ReadBytes(Header(1, 352, 288, 1) + Records(352, 288, 1))->IsSingleFieldPerFrame());
  EXPECT_FALSE(ReadBytes(Header(1, 353, 288, 1) + Records(353, 288, 1))->IsSingleFieldPerFrame());
  EXPECT_FALSE(ReadBytes(Header(1, 720, 576, 1) + Records(720, 576, 1))->IsSingleFieldPerFrame());
  // From version 2 on the stored byte decides, whatever the size; a 2 does not count as set, a 1
  // does.
  EXPECT_FALSE(ReadBytes(Header(2, 8, 2, 1, 2) + Records(8, 2, 1))->IsSingleFieldPerFrame());
  EXPECT_TRUE(ReadBytes(Header(3, 8, 2, 1, 1) + Records(8, 2, 1))->IsSingleFieldPerFrame());
  EXPECT_EQ(Thrown([&] { ReadBytes(Header(4, 8, 2, 1)); }),
            "CKMTHeaderManager::Read - Unsupported version of Vrk KMT file.");
  // Ten bytes are one short of the magic; the next case has the full length but a wrong letter,
  // and both get the same message.
  EXPECT_EQ(Thrown([&] { ReadBytes(kMagic.substr(0, 10)); }), "CKMTHeaderManager::Read - File not of type Vrk KMT.");
  EXPECT_EQ(Thrown([&] { ReadBytes("VRKKMTFilX" + std::string(1, '\0') + U32(3) + Records(8, 2, 1)); }),
            "CKMTHeaderManager::Read - File not of type Vrk KMT.");
  // The header announces two fields and the file holds the records of one.
  EXPECT_NE(Thrown([&] { ReadBytes(Header(3, 8, 2, 2) + Records(8, 2, 1)); }).find("CKMTReader::Read - Truncated file"),
            std::string::npos);
  // The records are complete here, so it is the width of 70000 that is refused and not a short
  // file.
  EXPECT_NE(Thrown([&] { ReadBytes(Header(3, 70000, 2, 1) + Records(70000, 2, 1)); })
                .find("CKMTReader::Read - Unsupported picture size"),
            std::string::npos);
  const std::string missing = dir.FileString("none.kmt");
  // The delete is reached only if the read wrongly succeeds, and then keeps the result from
  // leaking.
  EXPECT_EQ(Thrown([&] { delete CKMTReader::Read(missing.c_str(), fourcc::YYUV); }), "Failed to open MKT file " + missing);
}

TEST_F(KmtCase, WritesVersion3WithAFreshGuidEachTime) {
  const auto old = ReadBytes(Header(1, 352, 288, 1) + Records(352, 288, 1));
  const std::string a = qvn::testsupport::ReadFile(Write("a.kmt", *old));
  const std::string b = qvn::testsupport::ReadFile(Write("b.kmt", *old));
  // The answer derived from the version 1 size is now stored as an explicit flag byte of 1. The
  // expected text is a 36-byte version 2 header whose version number, at offset 11, is replaced by
  // 3.
  EXPECT_EQ(a.substr(0, 36), Header(2, 352, 288, 1, 1).replace(11, 4, U32(3)));
  EXPECT_NE(a.substr(36, 16), std::string(16, '\0'));
  EXPECT_NE(a.substr(36, 16), b.substr(36, 16));
  // The GUID starts at 36 and its Data3 takes its bytes 6 and 7; stored low byte first, the
  // version digit is the upper half of byte 7.
  EXPECT_EQ(static_cast<uint8_t>(a[36 + 7]) >> 4, 4);  // a random UUID's version, Data3 little-endian
  EXPECT_EQ(a.substr(52), Records(352, 288, 1));

  const std::string three = Write("three.kmt", *Flat(3, 720, 288, 1, 2, 3));
  // A field takes 720 * 288 * 4 = 829440 bytes after the 52-byte header.
  EXPECT_EQ(std::filesystem::file_size(three), 52u + 3u * 829440u);
  // Data without a field must be refused without leaving an empty file behind.
  EXPECT_NE(Thrown([&] { Write("empty.kmt", KeyblendDatas()); }).find("CKMTWriter::Write - No field"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.File("empty.kmt")));
}

TEST_F(KmtCase, PackedReadsHoldThePlanarSamples) {
  // At 8 by 2 the planar picture has 16 luma bytes, then 8 of each chroma plane at 16 and 24. The
  // random samples and the two differing alpha ramps make any swap visible.
  auto d = Flat(1, 8, 2, 0, 0, 0);
  std::mt19937 random(3);
  for (uint32_t i = 0; i < d->GetBitmap(0)->TotalSize(); ++i)
    d->GetBitmap(0)->buffer[i] = static_cast<uint8_t>(random());
  for (size_t i = 0; i < 16; ++i) {
    d->GetBitmapAlpha(0)->GetBuffer()[i] = static_cast<uint8_t>(i);
    d->GetVideoAlpha(0)->GetBuffer()[i] = static_cast<uint8_t>(100 + i);
  }
  const std::string path = Write("p.kmt", *d);
  std::unique_ptr<KeyblendDatas> planar(CKMTReader::Read(path.c_str(), fourcc::YYUV));
  std::unique_ptr<KeyblendDatas> packed(CKMTReader::Read(path.c_str(), fourcc::YUY2));
  const CYUVFrame& p = *planar->GetBitmap(0);
  const CYUVFrame& q = *packed->GetBitmap(0);
  // k counts pixel pairs over both rows. Pair 3 has its luma at 6 and 7 and its chroma at 19 and
  // 27 in the planar picture, and takes bytes 12 to 15 of the packed one.
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(q.buffer[4 * k], p.buffer[2 * k]);
    EXPECT_EQ(q.buffer[4 * k + 1], p.buffer[16 + k]);
    EXPECT_EQ(q.buffer[4 * k + 2], p.buffer[2 * k + 1]);
    EXPECT_EQ(q.buffer[4 * k + 3], p.buffer[24 + k]);
  }
  // The alphas hold one byte per pixel in either layout, so repacking must leave them alone.
  EXPECT_EQ(std::memcmp(planar->GetBitmapAlpha(0)->GetBuffer(), packed->GetBitmapAlpha(0)->GetBuffer(), 16), 0);
  EXPECT_EQ(std::memcmp(planar->GetVideoAlpha(0)->GetBuffer(), packed->GetVideoAlpha(0)->GetBuffer(), 16), 0);
  // 105 is the video ramp's value at pixel 5; the picture alpha holds 5 there, so the two were not
  // exchanged.
  EXPECT_EQ(planar->GetVideoAlpha(0)->GetBuffer()[5], 105);
}

// ---- the transition, per variant ---------------------------------------------------

struct Variant {
  const char* name;
  std::function<IMMEVideoTransitionFx*()> make;
  bool halved;
  const char* format;
};

class KeyblendTrVariants : public KmtCase, public ::testing::WithParamInterface<Variant> {
 protected:
  // Owns the effect and releases it through SelfDelete, also when Config throws inside Make.
  struct Fx {
    IMMEVideoTransitionFx* p;
    ~Fx() { p->SelfDelete(); }
    IMMEVideoTransitionFx* operator->() { return p; }
  };
  Fx Make(const std::string& file, int w, int h, VrkTbx::VideoSystem vs = VrkTbx::VS_PAL) {
    Fx fx{GetParam().make()};
    fx->Config(1000, ("<config><filename>" + file + "</filename></config>").c_str(), w, h, vs);
    return fx;
  }
};

// Video alpha va and picture alpha pa over random inputs: every sample of
// both planar layouts, at a width that is no multiple of any step.
TEST_P(KeyblendTrVariants, MixesEverySampleByTheVariantsFormula) {
  // The pairs cover no effect, A almost alone, a middle mix, and a video key of 1, which halves to
  // 0 and so leaves B untouched in the vector variants.
  const struct {
    uint8_t va, pa;
  } keys[] = {{0, 0}, {255, 0}, {128, 200}, {1, 255}};
  for (const auto& k : keys) {
    for (const auto format : {EPixFmt::YYUV422, EPixFmt::YUY2}) {
      const std::string file = Write("k" + std::to_string(k.va) + ".kmt", *Flat(1, 722, 4, 90, k.pa, k.va));
      // Both layouts write the same file name, so the former data must leave the cache; the effect
      // that held them went out of scope with the last pass.
      FlushKeyblendTrCache();
      auto fx = Make(file, 722, 4);
      auto a = fxtesting::NewTarget();
      auto b = fxtesting::NewTarget();
      fxtesting::RandomPicture(*a, 722, 4, format, 1);
      fxtesting::RandomPicture(*b, 722, 4, format, 2);
      auto expected = fxtesting::CopyOf(*a);
      CYUVFrame& e = *expected->GetFrame();
      const CYUVFrame& q = *b->GetFrame();
      for (uint32_t i = 0; i < e.TotalSize(); ++i) {
        const int f = e.buffer[i], s = q.buffer[i];
        // For f = 200, s = 100 and a key of 255, plain gives 100 + (25500 >> 8) = 199 and halved
        // 100 + (12700 >> 7) = 199. The shift rounds down for negative differences too: with f and
        // s exchanged both give 200 - 100 = 100, so a full key may miss A by one step.
        const int m = GetParam().halved ? s + (((f - s) * (k.va >> 1)) >> 7) : s + (((f - s) * k.va) >> 8);
        e.buffer[i] = static_cast<uint8_t>(GetParam().halved ? m + (((90 - m) * (k.pa >> 1)) >> 7)
                                                             : m + (((90 - m) * k.pa) >> 8));
      }
      fx->Process(a.get(), b.get(), 0);
      EXPECT_SAME_BYTES(*a->GetFrame(), e) << int(k.va) << "/" << int(k.pa);
      // With both keys 0 the result must be B exactly, with no rounding left over.
      if (k.va == 0 && k.pa == 0) {
        EXPECT_SAME_BYTES(*a->GetFrame(), *b->GetFrame());
      }
    }
  }
}

// Random pictures and keys: luma by its own keys, chroma by the keys of the
// first pixel of its pair, 'YUY2' Y0 U V by the first pixel's and Y1 by the
// second's; the width leaves a remainder after every vector step.
TEST_P(KeyblendTrVariants, RandomKeysWeighEachSampleByItsPixel) {
  // 46 luma samples are 2 * 16 + 14, a chroma row of 23 is 16 + 7, and a packed row of 92 bytes is
  // 5 * 16 + 12.
  constexpr unsigned kW = 46, kH = 3;
  auto d = Flat(1, kW, kH, 0, 0, 0);
  std::mt19937 random(11);
  for (uint32_t i = 0; i < d->GetBitmap(0)->TotalSize(); ++i) d->GetBitmap(0)->buffer[i] = static_cast<uint8_t>(random());
  for (size_t i = 0; i < kW * kH; ++i) {
    d->GetBitmapAlpha(0)->GetBuffer()[i] = static_cast<uint8_t>(random());
    d->GetVideoAlpha(0)->GetBuffer()[i] = static_cast<uint8_t>(random());
  }
  const std::string file = Write("random.kmt", *d);
  const uint8_t* va = d->GetVideoAlpha(0)->GetBuffer();
  const uint8_t* pa = d->GetBitmapAlpha(0)->GetBuffer();
  const bool halved = GetParam().halved;
  const auto mix = [halved](int f, int s, int k, int v, int p) {
    if (halved) {
      v >>= 1;
      p >>= 1;
    }
    // Halved keys reach 127, so the shift drops to 7 to keep the same scale.
    const int shift = halved ? 7 : 8;
    const int m = s + (((f - s) * v) >> shift);
    return static_cast<uint8_t>(m + (((k - m) * p) >> shift));
  };
  for (const auto format : {EPixFmt::YYUV422, EPixFmt::YUY2}) {
    FlushKeyblendTrCache();
    auto fx = Make(file, kW, kH);
    auto a = fxtesting::NewTarget();
    auto b = fxtesting::NewTarget();
    fxtesting::RandomPicture(*a, kW, kH, format, 3);
    fxtesting::RandomPicture(*b, kW, kH, format, 4);
    // The key picture in the inputs' layout.
    std::unique_ptr<KeyblendDatas> keyed(CKMTReader::Read(file.c_str(), a->GetFrame()->fourCC));
    const CYUVFrame& k = *keyed->GetBitmap(0);
    auto expected = fxtesting::CopyOf(*a);
    CYUVFrame& e = *expected->GetFrame();
    const CYUVFrame& q = *b->GetFrame();
    for (uint32_t i = 0; i < e.TotalSize(); ++i) {
      size_t pixel;
      if (format == EPixFmt::YUY2) {
        const size_t group = i / 4, at = i % 4;
        // Only byte 2 of a group belongs to the second pixel: byte 6 is group 1 at 2 and takes the
        // keys of pixel 3, while bytes 4, 5 and 7 take those of pixel 2.
        pixel = 2 * group + (at == 2 ? 1 : 0);
      } else if (i < static_cast<uint32_t>(e.lumaSize)) {
        pixel = i;
      } else {
        // The remainder folds the second chroma plane onto the first, as both use the same keys.
        // With 23 samples a row, c = 25 is row 1, column 2, which is pixel 46 + 4 = 50.
        const size_t c = (i - e.lumaSize) % e.chromaSize;
        pixel = (c / e.chromaWidth) * kW + 2 * (c % e.chromaWidth);
      }
      e.buffer[i] = mix(e.buffer[i], q.buffer[i], k.buffer[i], va[pixel], pa[pixel]);
    }
    fx->Process(a.get(), b.get(), 0);
    EXPECT_SAME_BYTES(*a->GetFrame(), e) << (format == EPixFmt::YUY2 ? "YUY2" : "YYUV");
  }
}

TEST_P(KeyblendTrVariants, FieldsOfTheTransitionUseTheirStoredFields) {
  // Field k's picture holds the value 10 + k, shown through a full alpha.
  auto d = Flat(49, 16, 2, 0, 255, 0, true);
  for (unsigned f = 0; f < 49; ++f) std::memset(d->GetBitmap(f)->buffer, 10 + f, d->GetBitmap(f)->TotalSize());
  // Runs one Process at the given position on fresh inputs and returns the first luma byte, which
  // tells the stored field that was used.
  const auto shown = [&](Fx& fx, double ms) {
    auto a = fxtesting::NewTarget();
    auto b = fxtesting::NewTarget();
    fxtesting::RandomPicture(*a, 16, 2, EPixFmt::YYUV422, 1);
    fxtesting::RandomPicture(*b, 16, 2, EPixFmt::YYUV422, 2);
    fx->Process(a.get(), b.get(), ms);
    // Over black (va 0: b) with pa 255 the picture's value comes within a step.
    return static_cast<int>(a->GetFrame()->buffer[0]);
  };
  const auto near = [](int got, int value) { return std::abs(got - value) <= 2; };
  {
    auto fx = Make(Write("single.kmt", *d), 16, 2);
    // A PAL field lasts 20 ms and a frame has two, so with one stored field per frame both fields
    // of a frame share it: 60 ms is field 3, stored field 1, value 11.
    for (int field = 0; field < 8; ++field) EXPECT_TRUE(near(shown(fx, 20.0 * field), 10 + field / 2)) << field;
  }
  FlushKeyblendTrCache();
  {
    // This video system has one field per frame, so the division changes nothing and 60 ms gives
    // stored field 3.
    auto fx = Make(Write("single6.kmt", *d), 16, 2, VrkTbx::VideoSystem(6));
    for (int field = 0; field < 8; ++field) EXPECT_TRUE(near(shown(fx, 20.0 * field), 10 + field)) << field;
  }
  FlushKeyblendTrCache();
  // Without the flag the field count is the index itself: 960 / 20 = 48 is the last of the 49
  // fields, and 980 ms asks for field 49 and must throw.
  d->SetSingleFieldPerFrame(false);
  auto fx = Make(Write("each.kmt", *d), 16, 2);
  EXPECT_TRUE(near(shown(fx, 960), 10 + 48));
  EXPECT_EQ(Thrown([&] { shown(fx, 980); }),
            "CKeyblendTr::CheckDatas - YYUV - no more available key. Is fxduration > nb fields in kmt file ?");
}

TEST_P(KeyblendTrVariants, RefusalsNameTheVariant) {
  auto fx = Make(Write("r.kmt", *Flat(1, 16, 2, 0, 0, 0)), 16, 2);
  auto a = fxtesting::NewTarget();
  auto b = fxtesting::NewTarget();
  fxtesting::RandomPicture(*a, 16, 2, EPixFmt::YYUV422, 1);
  fxtesting::RandomPicture(*b, 16, 2, EPixFmt::YUY2, 2);
  auto before = fxtesting::CopyOf(*a);
  // The layouts differ here, a refusal worded by each variant. The size refusal below comes from
  // the shared check and reads the same for all.
  EXPECT_EQ(Thrown([&] { fx->Process(a.get(), b.get(), 0); }), GetParam().format);
  fxtesting::RandomPicture(*b, 32, 2, EPixFmt::YYUV422, 2);
  EXPECT_EQ(Thrown([&] { fx->Process(a.get(), b.get(), 0); }),
            "CKeyblendTr::CheckDatas - YYUV - input pictures have not the same dimensions ! Not applying effect");
  // Both refusals have to come before the first sample is written, since a is also the result.
  EXPECT_SAME_BYTES(*a->GetFrame(), *before->GetFrame());
  // Without a file name the load fails on the empty name.
  IMMEVideoTransitionFx* none = GetParam().make();
  EXPECT_EQ(Thrown([&] { none->Config(1000, "<config/>", 16, 2, VrkTbx::VS_PAL); }), "Failed to open MKT file ");
  // The failed Config leaves an object that can still be called and released, but without data.
  // This message names the base class in every variant.
  EXPECT_NE(Thrown([&] { none->Process(a.get(), a.get(), 0); }).find("CKeyblendTr_586::Process - no Mix"),
            std::string::npos);
  none->SelfDelete();
}

// The mmx variant is expected to give the same halved arithmetic as the SSE2 one; the flag picks
// the formula, the text the refusal.
INSTANTIATE_TEST_SUITE_P(
    All, KeyblendTrVariants,
    ::testing::Values(Variant{"plain", [] { return new CKeyblendTr_586(); }, false,
                              "CKeyblendTr_586::Process : unsupported input format"},
                      Variant{"mmx", [] { return new CKeyblendTr_mmx(); }, true,
                              "CKeyblendTr_mmx::Process : unsupported input format"},
                      Variant{"sse2", [] { return new CKeyblendTr_sse2(); }, true,
                              "CKeyblendTr_sse2::Process : unsupported input format"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KmtCase, PluginSharesItsCacheAndFlushesIt) {
  fxtesting::CUseBuildPlugins plugins;
  const std::string file = Write("p.kmt", *Flat(2, 16, 2, 50, 128, 128));
  fxtesting::CLogCapture log("vrkedit.videofx.keyblendtr");
  CMMEVideoTransitionFxProxy proxy;
  // The configured name is that of a Windows library, and the banner below shows that
  // KeyblendTr.so gets loaded for it.
  proxy.Load("keyblendtr.dll");
  proxy.Config(1000, ("<config><filename>" + file + "</filename></config>").c_str(), 16, 2, VrkTbx::VS_PAL);
  ASSERT_FALSE(log.Messages().empty());
  EXPECT_EQ(log.Messages()[0], "KeyblendTr Library Version : KeyblendTr.so v.05.02.07.87 VrkTbx v.03.02.47");
  fxtesting::CPlugin plugin("KeyblendTr.so");
  ASSERT_TRUE(plugin.IsOpen());
  EXPECT_EQ(plugin.Symbol("DoesSupport"), nullptr);
  // Opened up to trace so that the flush's own lines are captured.
  log4cxx::Logger::getLogger("vrkedit.videofx.keyblendtr")->setLevel(log4cxx::Level::getTrace());
  plugin.Entry<void (*)()>("FlushKMTCache")();
  // The proxy's effect still holds the data, so the flush, called through a second handle on the
  // plugin, finds one element and must keep it.
  const std::vector<std::string> held(log.Messages().end() - 4, log.Messages().end());
  EXPECT_EQ(held, (std::vector<std::string>{"Flush Kmt cache", "Clearing KMT elements: 1", "KMT remaining elements: 1",
                                            "END Flush Kmt cache"}));
  // Unloading releases the effect and with it the last hold on the data, so the next flush can
  // drop them. The count is the line before the closing one.
  proxy.Unload();
  plugin.Entry<void (*)()>("FlushKMTCache")();
  EXPECT_EQ(log.Messages()[log.Messages().size() - 2], "KMT remaining elements: 0");
}

}  // namespace
