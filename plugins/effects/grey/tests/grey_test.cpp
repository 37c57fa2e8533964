/*
 * Checks the grey effect on planar and packed pictures, through the built plug-in and through
 * variants made here. CGreyFx forces a set of processor features while the factory runs, so the
 * same assertions cover the plain and the SSE2 code. Expected luma comes from copies taken before
 * Process, because the effect works in place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/fxframe/FxModule.h"
#include "plugins/effects/grey/Grey.h"
#include "plugins/effects/testing/FxTesting.h"
#include "toolbox/threads/CpuInfo.h"

namespace {

using fxtesting::EPixFmt;

constexpr uint32_t kSse2 = 1u << 26;

// The variant the plug-in's factory picks for the processor features given
// (EDX of CPUID 1).
struct CGreyFx {
  explicit CGreyFx(uint32_t edx) {
    // The override brackets the factory call alone, so it does not carry over into later tests;
    // the object keeps the variant picked here.
    TbxOverrideFeatures(edx);
    fx = fxframe::CreateBestVariant<IMMEVideoFx, CGrey_586, void, CGrey_sse2>();
    TbxClearFeatureOverride();
  }
  ~CGreyFx() {
    if (fx != nullptr) fx->SelfDelete();
  }
  // The destructor releases fx, so a copy would release the same object twice.
  CGreyFx(const CGreyFx&) = delete;
  CGreyFx& operator=(const CGreyFx&) = delete;
  IMMEVideoFx* fx = nullptr;
};

TEST(Grey, PlanarChromaBecomes128AndLumaStaysInBothVariants) {
  for (const uint32_t edx : {0u, kSse2}) {
    CGreyFx grey(edx);
    ASSERT_NE(grey.fx, nullptr);
    auto t = fxtesting::NewTarget();
    fxtesting::FfmpegPicture(*t, 64, 36, EPixFmt::YYUV422);
    auto before = fxtesting::NewTarget();
    before->GetFrame()->CopyFrom(t->GetFrame());
    grey.fx->Config(0, "", 64, 36, VrkTbx::VS_PAL);
    grey.fx->Process(t.get(), 0);
    const CYUVFrame& f = *t->GetFrame();
    EXPECT_EQ(std::memcmp(f.buffer, before->GetFrame()->buffer, f.lumaSize), 0);
    for (int i = 0; i < 2 * f.chromaSize; ++i) ASSERT_EQ(f.buffer[f.lumaSize + i], 128) << "edx " << edx << " @" << i;
  }
}

TEST(Grey, PackedOddBytesAndTheSse2Tail) {
  // 10 x 3 YUY2 is 60 bytes: three whole blocks and a tail of 12.
  for (const uint32_t edx : {0u, kSse2}) {
    CGreyFx grey(edx);
    auto t = fxtesting::NewTarget();
    fxtesting::RandomPicture(*t, 10, 3, EPixFmt::YUY2, 5);
    const CYUVFrame& f = *t->GetFrame();
    const uint32_t n = f.TotalSize();
    ASSERT_EQ(n, 60u);
    for (uint32_t i = 1; i < n; i += 2) f.buffer[i] = 7;  // no chroma byte at 128 before
    std::unique_ptr<uint8_t[]> before(new uint8_t[n]);
    std::memcpy(before.get(), f.buffer, n);
    grey.fx->Process(t.get(), 0);
    // The plain loop reaches all 60 bytes, the SSE2 one stops after 3 x 16 = 48, so odd bytes 49
    // to 59 must still hold 7.
    const uint32_t done = edx == 0 ? n : 48;
    for (uint32_t i = 0; i < n; ++i) {
      const bool cleared = i % 2 == 1 && i < done;
      ASSERT_EQ(f.buffer[i], cleared ? 128 : before[i]) << "edx " << edx << " byte " << i;
    }
  }
}

// With 12 bytes the loop condition 0 + 16 <= 12 fails at once, so nothing is written.
TEST(Grey, Sse2LeavesAPictureShorterThanOneBlock) {
  CGrey_sse2 fx;
  uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  fx.ClearChroma(bytes, sizeof bytes);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(bytes[i], i + 1);
}

TEST(Grey, ThePluginsEffectGreysAPicture) {
  fxtesting::CPlugin plugin("grey");
  IMMEVideoFx* fx = plugin.Entry<CreateVideoFxFn>(kCreateVideoFxExport)(nullptr);
  ASSERT_NE(fx, nullptr);
  auto t = fxtesting::NewTarget();
  // 64 x 8 at two bytes per pixel is 1024 bytes, exactly 64 blocks, so no tail is left whichever
  // variant the plug-in picks.
  fxtesting::FfmpegPicture(*t, 64, 8, EPixFmt::YUY2);
  fx->Process(t.get(), 0);
  const CYUVFrame& f = *t->GetFrame();
  for (uint32_t i = 1; i < f.TotalSize(); i += 2) ASSERT_EQ(f.buffer[i], 128) << i;
  fx->SelfDelete();
}

TEST(Grey, OtherLayoutsThrowAndStayUnchanged) {
  CGreyFx grey(kSse2);
  auto t = fxtesting::NewTarget();
  fxtesting::RandomPicture(*t, 16, 4, EPixFmt::YUY2, 9);
  // Only the label changes, not the bytes, which shows that Process decides by fourCC before it
  // writes.
  t->GetFrame()->fourCC = fourcc::UYVY;
  auto kept = fxtesting::NewTarget();
  kept->GetFrame()->CopyFrom(t->GetFrame());
  try {
    grey.fx->Process(t.get(), 0);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "CGrey_586::Process : unsupported input format");
  }
  EXPECT_SAME_BYTES(*t->GetFrame(), *kept->GetFrame());
}

}  // namespace
