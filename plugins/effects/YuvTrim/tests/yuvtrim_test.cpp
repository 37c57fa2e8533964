/*
 * Compares each variant of the offset effect with a plain reference loop that is told the
 * variant's lower bound and block size. The variant is chosen by forcing the processor's feature
 * bits while the effect is created. Further tests cover the parameter XML, the dialog model
 * without a window, and the built library, where the text saved by the dialog configures the
 * effect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/YuvTrim/YuvTrim.h"
#include "plugins/effects/fxframe/FxModule.h"
#include "plugins/effects/testing/FxTesting.h"
#include "toolbox/threads/CpuInfo.h"

namespace {

using fxtesting::EPixFmt;

// The processor's feature bits for MMX and SSE2.
constexpr uint32_t kMmx = 1u << 23, kSse2 = 1u << 26;

std::string Xml(int y, int cb, int cr) {
  return "<config><offsety>" + std::to_string(y) + "</offsety><offsetcb>" + std::to_string(cb) +
         "</offsetcb><offsetcr>" + std::to_string(cr) + "</offsetcr></config>";
}

// Holds one effect of the variant that the given bits select. The override lasts only for the
// creation, since the class is fixed from then on and later tests must see the real processor.
struct CFx {
  explicit CFx(uint32_t edx) {
    TbxOverrideFeatures(edx);
    fx = fxframe::CreateBestVariant<IMMEVideoFx, CYuvTrim_586, CYuvTrim_mmx, CYuvTrim_sse2>();
    TbxClearFeatureOverride();
  }
  ~CFx() { fx->SelfDelete(); }
  // A copy would call SelfDelete on the same object a second time.
  CFx(const CFx&) = delete;
  CFx& operator=(const CFx&) = delete;
  IMMEVideoFx* fx = nullptr;
};

// The expected bytes: per component offset, clamped to low..235, in whole
// blocks of `block` bytes per plane (0: every byte).
void Reference(CYUVFrame& f, int y, int cb, int cr, int low, size_t block) {
  const auto run = [&](uint8_t* p, size_t n, const std::vector<int>& pattern) {
    // An all-zero pattern leaves even bytes outside the bounds alone, as the effects do.
    if (std::all_of(pattern.begin(), pattern.end(), [](int o) { return o == 0; })) return;
    const size_t end = block == 0 ? n : n / block * block;
    // The sum is made in int, so even 70000 + 255 is clamped and not wrapped.
    for (size_t i = 0; i < end; ++i) p[i] = static_cast<uint8_t>(std::clamp(p[i] + pattern[i % pattern.size()], low, 235));
  };
  const size_t luma = f.lumaSize, chroma = f.chromaSize;
  // A packed picture is one run, so a zero offset next to a nonzero one still clamps its
  // component; the planar runs below decide this plane by plane.
  if (f.fourCC == fourcc::YUY2) return run(f.buffer, luma + 2 * chroma, {y, cb, y, cr});
  run(f.buffer, luma, {y});
  run(f.buffer + luma, chroma, {cb});
  run(f.buffer + luma + chroma, chroma, {cr});
}

TEST(YuvTrim, EveryVariantMatchesItsReference) {
  struct {
    uint32_t edx;
    int low;
    size_t block;
  } variants[] = {{0, 16, 0}, {kMmx, 0, 8}, {kMmx | kSse2, 0, 16}};
  struct {
    // Single offsets show that the other planes stay untouched, zeros that nothing is clamped, and
    // 70000 and -70000 that values beyond 16 bits saturate instead of wrapping.
    int y, cb, cr;
  } offsets[] = {{255, 0, 0}, {-255, 0, 0}, {0, 0, 40}, {-20, 37, -90}, {0, 0, 0}, {70000, -70000, 3}};
  // 36 wide: planar chroma planes of 18 x 5 = 90 bytes leave tails for both
  // block sizes; the packed picture is 360 bytes (a tail of 8 for SSE2).
  for (const EPixFmt format : {EPixFmt::YYUV422, EPixFmt::YUY2})
    for (const auto& v : variants)
      for (const auto& o : offsets) {
        CFx trim(v.edx);
        auto t = fxtesting::NewTarget();
        fxtesting::RandomPicture(*t, 36, 5, format, 21);
        auto expected = fxtesting::NewTarget();
        expected->GetFrame()->CopyFrom(t->GetFrame());
        Reference(*expected->GetFrame(), o.y, o.cb, o.cr, v.low, v.block);
        trim.fx->Config(0, Xml(o.y, o.cb, o.cr).c_str(), 36, 5, VrkTbx::VS_PAL);
        trim.fx->Process(t.get(), 0);
        EXPECT_SAME_BYTES(*t->GetFrame(), *expected->GetFrame())
            << "edx " << v.edx << " offsets " << o.y << " " << o.cb << " " << o.cr;
      }
}

TEST(YuvTrim, FullOffsetsReachTheBoundsOfEachVariant) {
  // SSE2 alone is enough for the SSE2 class; the MMX bit need not be set with it.
  for (const auto& [edx, low] : {std::pair<uint32_t, int>{0u, 16}, {kMmx, 0}, {kSse2, 0}}) {
    for (const int y : {255, -255}) {
      CFx trim(edx);
      auto t = fxtesting::NewTarget();
      fxtesting::FfmpegPicture(*t, 64, 16, EPixFmt::YYUV422);
      trim.fx->Config(0, Xml(y, 0, 0).c_str(), 64, 16, VrkTbx::VS_PAL);
      trim.fx->Process(t.get(), 0);
      const CYUVFrame& f = *t->GetFrame();
      // Any byte plus 255 is at least 255 and any byte minus 255 at most 0, so the whole plane
      // must sit on one bound. Its 64 x 16 = 1024 bytes divide by both block sizes, so there is no
      // tail to leave out.
      for (int i = 0; i < f.lumaSize; ++i) ASSERT_EQ(f.buffer[i], y > 0 ? 235 : low) << "edx " << edx << " @" << i;
    }
  }
}

TEST(YuvTrim, SimdLeavesPlanesShorterThanABlock) {
  // 4 x 1 planar: a luma plane of 4 bytes, chroma planes of 2.
  for (const uint32_t edx : {kMmx, kSse2}) {
    CFx trim(edx);
    auto t = fxtesting::NewTarget();
    fxtesting::RandomPicture(*t, 4, 1, EPixFmt::YYUV422, 2);
    auto kept = fxtesting::NewTarget();
    kept->GetFrame()->CopyFrom(t->GetFrame());
    trim.fx->Config(0, Xml(50, 50, 50).c_str(), 4, 1, VrkTbx::VS_PAL);
    trim.fx->Process(t.get(), 0);
    EXPECT_SAME_BYTES(*t->GetFrame(), *kept->GetFrame());
  }
}

TEST(YuvTrim, RefusesOtherLayoutsAndBadXml) {
  for (const auto& [edx, name] : {std::pair<uint32_t, const char*>{0u, "CYuvTrim_586"},
                                  {kMmx, "CYuvTrim_mmx"},
                                  {kSse2, "CYuvTrim_sse2"}}) {
    CFx trim(edx);
    auto t = fxtesting::NewTarget();
    fxtesting::RandomPicture(*t, 16, 2, EPixFmt::YUY2, 3);
    // The buffer stays a valid 'YUY2' picture, so only the format code can cause the refusal.
    t->GetFrame()->fourCC = fourcc::UYVY;
    auto kept = fxtesting::NewTarget();
    kept->GetFrame()->CopyFrom(t->GetFrame());
    trim.fx->Config(0, Xml(9, 9, 9).c_str(), 16, 2, VrkTbx::VS_PAL);
    try {
      trim.fx->Process(t.get(), 0);
      ADD_FAILURE() << name;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string(name) + "::Process : unsupported input format");
    }
    EXPECT_SAME_BYTES(*t->GetFrame(), *kept->GetFrame());
  }
  // The first text isn't well-formed; the second is, but has no config element.
  struct {
    const char* xml;
    const char* text;
  } bad[] = {{"<config><offsety>", "CYuvTrimConfig::::ReadFromXML - No valid config_string"},
             {"<other><offsety>4</offsety></other>", "CYuvTrimConfig::::ReadFromXML - No Result from xpath search"}};
  for (const auto& b : bad) {
    CYuvTrim_586 fx;
    // Loads nonzero offsets first, so the zeros checked at the end prove that a failed read clears
    // the old values.
    fx.Config(0, Xml(5, 6, 7).c_str(), 0, 0, VrkTbx::VS_PAL);
    try {
      fx.Config(0, b.xml, 0, 0, VrkTbx::VS_PAL);
      ADD_FAILURE() << b.xml;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), b.text);
    }
    EXPECT_EQ(fx.GetConfig().offsety, 0);
    EXPECT_EQ(fx.GetConfig().offsetcr, 0);
  }
}

TEST(YuvTrimConfig, MissingElementsStayZeroAndSavedTextReadsBack) {
  CYuvTrimConfig c;
  c.ReadFromXML("<config><offsetcb>-12</offsetcb></config>");
  EXPECT_EQ(c.offsety, 0);
  EXPECT_EQ(c.offsetcb, -12);
  EXPECT_EQ(c.offsetcr, 0);
  // Changed directly after reading, so the saved text must come from the fields and not from the
  // text read before.
  c.offsety = 7;
  c.offsetcr = 255;
  CYuvTrimConfig back;
  back.ReadFromXML(c.SaveToXML().c_str());
  EXPECT_EQ(back.offsety, 7);
  EXPECT_EQ(back.offsetcb, -12);
  EXPECT_EQ(back.offsetcr, 255);
}

TEST(YuvTrimConfigBox, ClampsFieldsPostsAndWorksWithoutAWindow) {
  CYuvTrimConfigBox box;
  std::vector<unsigned> posted;
  // The box has no window, so the messages are collected here instead of being sent to one.
  box.SetPost([&](HWND, unsigned message) { posted.push_back(message); });
  EXPECT_EQ(box.InitConfigBox(nullptr), nullptr);
  box.SetConfigString(Xml(1, 2, 3).c_str());
  box.EnterField(CYuvTrimConfigBox::kCb, 300);
  box.MoveSlider(CYuvTrimConfigBox::kCr, -999);
  EXPECT_EQ(box.Field(CYuvTrimConfigBox::kCb), 255);
  EXPECT_EQ(box.Field(CYuvTrimConfigBox::kCr), -255);
  // Exactly two: one for the field and one for the slider. Loading the configuration posts
  // nothing.
  EXPECT_EQ(posted, (std::vector<unsigned>{1280, 1280}));
  CYuvTrimConfig back;
  back.ReadFromXML(box.GetConfigString().c_str());
  EXPECT_EQ(back.offsety, 1);
  EXPECT_EQ(back.offsetcb, 255);
  EXPECT_EQ(back.offsetcr, -255);
}

TEST(YuvTrimPlugin, ExportsTheEffectAndTheBox) {
  // Declared first and so destroyed last: the box and the effect run code of this library up to
  // their SelfDelete.
  fxtesting::CPlugin plugin("YuvTrim");
  EXPECT_EQ(plugin.Symbol("CreateFxConfig"), nullptr);
  IMMEVideoFxConfigBox* box = plugin.Entry<CreateVideoFxConfigBoxFn>("CreateVideoFxConfigBox")(nullptr);
  ASSERT_NE(box, nullptr);
  box->SetConfigString(Xml(4, 5, 6).c_str());
  // Kept as a string of its own, since the box is gone before the effect reads the text.
  const std::string text = box->GetConfigString();
  box->SelfDelete();
  IMMEVideoFx* fx = plugin.Entry<CreateVideoFxFn>(kCreateVideoFxExport)(nullptr);
  ASSERT_NE(fx, nullptr);
  fx->Config(0, text.c_str(), 64, 4, VrkTbx::VS_PAL);
  auto t = fxtesting::NewTarget();
  fxtesting::FfmpegPicture(*t, 64, 4, EPixFmt::YYUV422);
  auto expected = fxtesting::NewTarget();
  expected->GetFrame()->CopyFrom(t->GetFrame());
  // Expects a SIMD variant, with 0 as the lower bound. Planes of 256 and 128 bytes have no tail
  // for blocks of 8 or 16, so the MMX and SSE2 classes would both match.
  Reference(*expected->GetFrame(), 4, 5, 6, 0, 16);
  fx->Process(t.get(), 0);
  EXPECT_SAME_BYTES(*t->GetFrame(), *expected->GetFrame());
  fx->SelfDelete();
}

}  // namespace
