// Resizer: the workers left to the resizer (threads <= 0) for short targets.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "imaging/resizer/ResizerPrivate.h"
#include "imaging/resizer/tests/ResizerTestSupport.h"

namespace {

struct AutoWorkersRequest {
  GuardedPicture src, dst;
  ResizeImage s, t;
  AutoWorkersRequest(uint32_t f, uint32_t sw, uint32_t sh, uint32_t tw, uint32_t th)
      : src(PictureBytes(f, sw, sh), 0), dst(PictureBytes(f, tw, th), 0) {
    s = {src.Data(), sw, sh, 0, 0, 0, 0, 1, 1, f, 0};
    t = {dst.Data(), tw, th, 0, 0, 0, 0, 1, 1, f, 0};
    std::mt19937 rng(sw * 17 + th);
    src.Fill(rng);
    dst.Fill(0x5A);
  }
};

// The picture one thread makes of the same request.
std::vector<uint8_t> OnOneThread(uint32_t f, uint32_t sw, uint32_t sh, uint32_t tw, uint32_t th) {
  AutoWorkersRequest r(f, sw, sh, tw, th);
  CResizer one;
  EXPECT_EQ(one.Resize(&r.s, &r.t, 2, 1), 0);
  return r.dst.Copy();
}

TEST(ResizerAutomaticWorkers, ShortTargetsResizeOnTheCallingThreadAndTallOnesOnThePool) {
  struct Case {
    uint32_t fourCC, sw, sh, tw, th;
    bool pooled;
  };
  const Case cases[] = {
      {rsz::YUY2, 32, 16, 16, 8, false},    // the key-mix size of the title model
      {rsz::I420, 64, 64, 64, 32, false},   // vertical pass
      {rsz::YV16, 128, 62, 64, 62, false},  // horizontal only, just short
      {rsz::YV16, 128, 64, 64, 64, true},
      {rsz::I420, 96, 192, 48, 96, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th);
    AutoWorkersRequest r(c.fourCC, c.sw, c.sh, c.tw, c.th);
    CResizer resizer;
    ASSERT_EQ(resizer.Resize(&r.s, &r.t, 2, 0), 0);
    EXPECT_EQ(resizer.Private()->PoolSize(), c.pooled ? CResizerPrivate::WorkerCount(0) : 0);
    EXPECT_TRUE(r.dst.GuardsIntact());
    EXPECT_EQ(r.dst.Copy(), OnOneThread(c.fourCC, c.sw, c.sh, c.tw, c.th));
  }
}

TEST(ResizerAutomaticWorkers, AShortTargetKeepsThePoolOfTallerOnes) {
  AutoWorkersRequest tall(rsz::I420, 128, 128, 64, 64);
  AutoWorkersRequest shortOne(rsz::I420, 32, 16, 16, 8);
  CResizer resizer;
  ASSERT_EQ(resizer.Resize(&tall.s, &tall.t, 2, 0), 0);
  CResizerPrivate* p = resizer.Private();
  const auto pool = p->Workers();
  ASSERT_EQ(resizer.Resize(&shortOne.s, &shortOne.t, 2, 0), 0);
  EXPECT_EQ(p->Workers(), pool);
  EXPECT_EQ(shortOne.dst.Copy(), OnOneThread(rsz::I420, 32, 16, 16, 8));
  // The kernels of the short picture are its own: the tall one comes out as before.
  const std::vector<uint8_t> before = tall.dst.Copy();
  tall.dst.Fill(0x5A);
  ASSERT_EQ(resizer.Resize(&tall.s, &tall.t, 2, 0), 0);
  EXPECT_EQ(tall.dst.Copy(), before);
  EXPECT_EQ(p->Workers(), pool);
}

}  // namespace
