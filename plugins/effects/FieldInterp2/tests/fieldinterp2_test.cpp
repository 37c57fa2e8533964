/*
 * Checks both interpolator variants byte for byte against a scalar reference, once through the
 * mixer's proxy and otherwise on objects made by the factory template or directly. The variants
 * round differently, so each expected picture is built with the rounding of the variant under
 * test. Further cases pin the rounding, the bytes left over after the last block, and the refusal
 * of other layouts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "imaging/frame/FourCC.h"
#include "mmemixer/fxproxy/MMEFxProxy.h"
#include "plugins/effects/FieldInterp2/FieldInterp2.h"
#include "plugins/effects/fxframe/FxModule.h"
#include "plugins/effects/testing/FxTesting.h"
#include "toolbox/threads/CpuInfo.h"

namespace {

using fxtesting::EPixFmt;

// Bit 23 of EDX in the CPUID feature leaf reports MMX.
constexpr uint32_t kMmx = 1u << 23;

// The variant the plug-in's factory picks for the processor features given.
struct CLoaded {
  explicit CLoaded(uint32_t edx) {
    // The override is needed only while the factory chooses; clearing it straight after keeps it
    // from leaking into later tests.
    TbxOverrideFeatures(edx);
    fx = fxframe::CreateBestVariant<IMMEVideoInterpolator, CFieldInterp2_586, CFieldInterp2_mmx>();
    TbxClearFeatureOverride();
  }
  ~CLoaded() { fx->SelfDelete(); }
  CLoaded(const CLoaded&) = delete;
  CLoaded& operator=(const CLoaded&) = delete;
  IMMEVideoInterpolator* fx = nullptr;
};

// Every plane: line i becomes avg(line i, line i + 1 as it was), the last
// line kept; `up` rounds the mean up, else floor(a/2) + floor(b/2).
void Reference(CYUVFrame& f, bool up) {
  const auto plane = [up](uint8_t* p, size_t pitch, size_t lines) {
    for (size_t i = 0; i + 1 < lines; ++i)
      for (size_t x = 0; x < pitch; ++x) {
        // Rows are rewritten from the top down, so the row below still holds its original bytes
        // when it is read here.
        const int a = p[i * pitch + x], b = p[(i + 1) * pitch + x];
        p[i * pitch + x] = static_cast<uint8_t>(up ? (a + b + 1) / 2 : a / 2 + b / 2);
      }
  };
  if (f.fourCC == fourcc::YUY2) return plane(f.buffer, 2u * f.width, f.height);
  plane(f.buffer, f.width, f.height);
  plane(f.buffer + f.lumaSize, f.chromaWidth, f.chromaHeight);
  plane(f.buffer + f.lumaSize + f.chromaSize, f.chromaWidth, f.chromaHeight);
}

TEST(FieldInterp2, TheMixersProxyLoadsItAndItInterpolates) {
  fxtesting::CUseBuildPlugins folder;
  CMMEVideoInterpolatorProxy proxy;
  ASSERT_NE(proxy.Load("FieldInterp2.dll"), nullptr);
  auto t = fxtesting::NewTarget();
  fxtesting::RandomPicture(*t, 64, 9, EPixFmt::YYUV422, 12);
  auto expected = fxtesting::NewTarget();
  expected->GetFrame()->CopyFrom(t->GetFrame());
  // The proxy's variant depends on the machine running the test, so the reference takes its
  // rounding from the same feature query.
  Reference(*expected->GetFrame(), TbxHasMMX());
  proxy.Process(t.get(), 1, 2);
  EXPECT_SAME_BYTES(*t->GetFrame(), *expected->GetFrame());
}

TEST(FieldInterp2, BothVariantsMatchTheReference) {
  // Widths that are multiples of 8 in every plane, so the MMX blocks cover all.
  for (const EPixFmt format : {EPixFmt::YYUV422, EPixFmt::YUY2})
    for (const uint32_t edx : {0u, kMmx}) {
      CLoaded loaded(edx);
      auto t = fxtesting::NewTarget();
      fxtesting::RandomPicture(*t, 64, 9, format, 11);
      auto expected = fxtesting::NewTarget();
      expected->GetFrame()->CopyFrom(t->GetFrame());
      Reference(*expected->GetFrame(), edx != 0);
      loaded.fx->Process(t.get(), 1, 2);
      EXPECT_SAME_BYTES(*t->GetFrame(), *expected->GetFrame()) << "edx " << edx;
    }
}

TEST(FieldInterp2, TenAndElevenRoundByVariant) {
  // Plain: 10 / 2 + 11 / 2 = 5 + 5 = 10. MMX: (10 + 11 + 1) / 2 = 11. Bytes 16 to 31 are the last
  // luma line and must keep their 11.
  for (const auto& [edx, first] : {std::pair<uint32_t, int>{0u, 10}, {kMmx, 11}}) {
    CLoaded loaded(edx);
    auto t = fxtesting::NewTarget();
    fxtesting::RandomPicture(*t, 16, 2, EPixFmt::YYUV422, 1);
    CYUVFrame& f = *t->GetFrame();
    std::memset(f.buffer, 10, 16);
    std::memset(f.buffer + 16, 11, 16);
    loaded.fx->Process(t.get(), 2, 1);
    EXPECT_EQ(f.buffer[0], first) << "edx " << edx;
    EXPECT_EQ(f.buffer[15], first);
    EXPECT_EQ(f.buffer[16], 11);
    EXPECT_EQ(f.buffer[31], 11);
  }
}

TEST(FieldInterp2, MmxLeavesBytesAfterTheLastBlock) {
  // 'YUY2' 6 wide: lines of 12 bytes, one 8-byte block then 4 left over.
  CFieldInterp2_mmx fx;
  auto t = fxtesting::NewTarget();
  fxtesting::RandomPicture(*t, 6, 2, EPixFmt::YUY2, 3);
  CYUVFrame& f = *t->GetFrame();
  // Two lines give Average a count of 12. The block at 0 fits and yields (0 + 200 + 1) / 2 = 100;
  // one at 8 would end at 16, past 12, so bytes 8 to 11 keep their 0.
  for (int i = 0; i < 12; ++i) f.buffer[i] = 0, f.buffer[12 + i] = 200;
  fx.Process(t.get(), 1, 2);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(f.buffer[i], i < 8 ? 100 : 0) << i;
}

TEST(FieldInterp2, EqualFieldsUntouchedAndOtherLayoutsRefused) {
  for (const uint32_t edx : {0u, kMmx}) {
    CLoaded loaded(edx);
    auto t = fxtesting::NewTarget();
    fxtesting::RandomPicture(*t, 32, 6, EPixFmt::YUY2, 4);
    // Only the format code changes. The equal-field call below must return before looking at it,
    // while the unequal one must throw and leave the bytes alone.
    t->GetFrame()->fourCC = fourcc::UYVY;
    auto kept = fxtesting::NewTarget();
    kept->GetFrame()->CopyFrom(t->GetFrame());
    loaded.fx->Process(t.get(), 2, 2);
    EXPECT_SAME_BYTES(*t->GetFrame(), *kept->GetFrame());
    try {
      loaded.fx->Process(t.get(), 1, 2);
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), edx == 0 ? "CFieldInterp2_586::SelfProcess - Unsupported Format"
                                      : "CFieldInterp2_mmx::SelfProcess - Unsupported Format");
    }
    EXPECT_SAME_BYTES(*t->GetFrame(), *kept->GetFrame());
  }
}

}  // namespace
