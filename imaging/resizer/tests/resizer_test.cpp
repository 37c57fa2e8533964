// Resizer: result codes, regeneration, worker pool and bands, the tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <random>

#include "imaging/resizer/ResizerPrivate.h"
#include "imaging/resizer/tests/ResizerModel.h"
#include "imaging/resizer/tests/ResizerTestSupport.h"
#include "testsupport/testsupport.h"

namespace {

struct Request {
  GuardedPicture src, dst;
  ResizeImage s, t;
  Request(uint32_t sf, uint32_t sw, uint32_t sh, uint32_t tf, uint32_t tw, uint32_t th, unsigned sMis = 0,
          unsigned tMis = 0)
      : src(PictureBytes(sf, sw, sh), sMis), dst(PictureBytes(tf, tw, th), tMis) {
    s = {src.Data(), sw, sh, 0, 0, 0, 0, 1, 1, sf, 0};
    t = {dst.Data(), tw, th, 0, 0, 0, 0, 1, 1, tf, 0};
    std::mt19937 rng(sw * 31 + th);
    src.Fill(rng);
    dst.Fill(0x5A);
  }
  bool TargetUntouched() const {
    const std::vector<uint8_t> d = dst.Copy();
    return std::all_of(d.begin(), d.end(), [](uint8_t b) { return b == 0x5A; });
  }
};

TEST(Resizer, IdentityWithBilinearAndCopyWithoutPasses) {
  Request r(rsz::I420, 64, 32, rsz::I420, 64, 32);
  CResizer resizer;
  // Same geometry, layout and standard: the converter copies the rectangle.
  ASSERT_EQ(resizer.Resize(&r.s, &r.t, 3, 1), 0);
  EXPECT_EQ(r.dst.Copy(), r.src.Copy());
  // A vertical-only 1:1 pass through the kernels keeps every sample.
  Request v(rsz::YUY2, 48, 20, rsz::YUY2, 48, 20);
  v.s.cropWidth = v.t.cropWidth = 48;
  v.s.cropHeight = 20;
  v.t.cropHeight = 20;
  v.t.cropY = 0;
  CResizerPrivate priv;
  ASSERT_EQ(priv.ResizeBand(&v.s, &v.t, 3), 0);
  EXPECT_EQ(v.dst.Copy(), v.src.Copy());
}

TEST(Resizer, ResultCodes) {
  auto code = [](auto change, int mode = 3) {
    Request r(rsz::I420, 32, 16, rsz::YUY2, 16, 8);
    change(r.s, r.t);
    CResizerPrivate priv;
    const int rc = priv.ResizeBand(&r.s, &r.t, mode);
    if (rc != 0) {
      EXPECT_TRUE(r.TargetUntouched()) << rc;
    }
    EXPECT_TRUE(r.dst.GuardsIntact());
    return rc;
  };
  auto none = [](ResizeImage&, ResizeImage&) {};
  CResizerPrivate priv;
  ResizeImage one{};
  EXPECT_EQ(priv.ResizeBand(nullptr, &one, 3), -5);
  EXPECT_EQ(priv.ResizeBand(&one, nullptr, 3), -5);
  EXPECT_EQ(code([](auto& s, auto&) { s.fourCC = MakeFourCC("YYUV"); }), -6);
  EXPECT_EQ(code([](auto&, auto& t) { t.fourCC = MakeFourCC("RGB3"); }), -7);
  EXPECT_EQ(code([](auto& s, auto&) { s.fourCC = rsz::ALPH; }), -8);
  EXPECT_EQ(code([](auto& s, auto& t) {
              s.fourCC = t.fourCC = rsz::ALPH;
              t.colorCode = 1;
            }),
            -9);
  EXPECT_EQ(code(none, 0), -10);
  EXPECT_EQ(code(none, 5), -10);
  EXPECT_EQ(code([](auto& s, auto&) { s.colorCode = 3; }), -11);
  EXPECT_EQ(code([](auto&, auto& t) { t.colorCode = -1; }), -12);
  EXPECT_EQ(code([](auto& s, auto&) { s.data = nullptr; }), -13);
  EXPECT_EQ(code([](auto&, auto& t) { t.height = 0; }), -13);
  EXPECT_EQ(code([](auto& s, auto&) { s.cropX = 32; }), -3);  // origin at the width
  EXPECT_EQ(code([](auto& s, auto&) { s.cropX = 3; }), -3);
  EXPECT_EQ(code([](auto&, auto& t) { t.cropHeight = 5; }), -3);
  EXPECT_EQ(code([](auto& s, auto&) { s.cropY = 1; }), -3);
  EXPECT_EQ(code(none), 0);
}

TEST(Resizer, SetUpAndConverterFailuresComeBack) {
  // A chroma plane of one sample: the generic filter cannot be built.
  Request tiny(rsz::I420, 32, 16, rsz::I420, 16, 8);
  tiny.s.cropWidth = 2;
  CResizerPrivate a;
  EXPECT_EQ(a.ResizeBand(&tiny.s, &tiny.t, 1), -4);
  EXPECT_TRUE(tiny.TargetUntouched());
  EXPECT_EQ(a.Slot(0).code, nullptr);  // every slot released
  // The converter before the passes refuses an interlaced 4:2:0 source of 6
  // lines: its code comes back as is.
  Request before(rsz::I420, 32, 6, rsz::YUY2, 64, 12);
  before.s.progressive = before.t.progressive = 0;
  CResizerPrivate b;
  EXPECT_EQ(b.ResizeBand(&before.s, &before.t, 3), -108);
  EXPECT_TRUE(before.TargetUntouched());
  // After the passes the same refusal is reported as 1.
  Request after(rsz::YUY2, 64, 64, rsz::I420, 32, 6);
  after.s.progressive = after.t.progressive = 0;
  CResizerPrivate c;
  EXPECT_EQ(c.ResizeBand(&after.s, &after.t, 3), 1);
  EXPECT_TRUE(after.TargetUntouched());
}

TEST(Resizer, OverlappingPicturesAreRefusedUntouched) {
  std::vector<uint8_t> block(8192, 0x77);
  const std::vector<uint8_t> before = block;
  ResizeImage s{block.data(), 32, 32, 0, 0, 0, 0, 1, 1, rsz::ALPH, 0};
  ResizeImage t{block.data() + 1024, 16, 16, 0, 0, 0, 0, 1, 1, rsz::ALPH, 0};
  CResizer resizer;
  EXPECT_EQ(resizer.Resize(&s, &t, 3, 1), -14);  // target starts inside the source
  t.data = block.data() + 1024;  // the source ends exactly where the target starts: touching counts
  EXPECT_EQ(resizer.Resize(&s, &t, 3, 1), -14);
  t.data = block.data();
  s.data = block.data() + 200;  // source starts inside the target
  EXPECT_EQ(resizer.Resize(&s, &t, 3, 1), -15);
  EXPECT_EQ(block, before);
}

TEST(Resizer, RegenerationFollowsGeometryModeAndAlignment) {
  Request a(rsz::UYVY, 64, 32, rsz::I420, 40, 20, 0, 0);
  Request u(rsz::UYVY, 64, 32, rsz::I420, 40, 20, 3, 0);
  CResizer resizer;
  ASSERT_EQ(resizer.Resize(&u.s, &u.t, 4, 1), 0);
  CResizerPrivate* p = resizer.Private();
  EXPECT_EQ(p->Generations(), 1u);
  ASSERT_EQ(resizer.Resize(&a.s, &a.t, 4, 1), 0);  // aligned after unaligned: kept
  EXPECT_EQ(p->Generations(), 1u);
  ASSERT_EQ(resizer.Resize(&u.s, &u.t, 4, 1), 0);
  EXPECT_EQ(p->Generations(), 1u);
  // Reference from a fresh resizer: reuse gave the same picture.
  Request fresh(rsz::UYVY, 64, 32, rsz::I420, 40, 20, 0, 0);
  CResizer other;
  ASSERT_EQ(other.Resize(&fresh.s, &fresh.t, 4, 1), 0);
  EXPECT_EQ(a.dst.Copy(), fresh.dst.Copy());

  CResizer r2;
  ASSERT_EQ(r2.Resize(&a.s, &a.t, 4, 1), 0);
  ASSERT_EQ(r2.Resize(&u.s, &u.t, 4, 1), 0);  // unaligned after aligned: regenerated
  EXPECT_EQ(r2.Private()->Generations(), 2u);
  Request a2(rsz::UYVY, 64, 32, rsz::I420, 40, 20, 0, 0);
  ASSERT_EQ(r2.Resize(&a2.s, &a2.t, 4, 1), 0);  // new buffers, same geometry: kept
  EXPECT_EQ(r2.Private()->Generations(), 2u);
  ASSERT_EQ(r2.Resize(&a2.s, &a2.t, 2, 1), 0);  // mode
  EXPECT_EQ(r2.Private()->Generations(), 3u);
  a2.t.cropX = 2;
  a2.t.cropWidth = 20;
  ASSERT_EQ(r2.Resize(&a2.s, &a2.t, 2, 1), 0);  // crop
  EXPECT_EQ(r2.Private()->Generations(), 4u);
  a2.s.firstField = 0;  // the kernel set is chosen per call
  ASSERT_EQ(r2.Resize(&a2.s, &a2.t, 2, 1), 0);
  EXPECT_EQ(r2.Private()->Generations(), 4u);
  // A failed preparation clears the cache.
  a2.t.cropX = 3;
  EXPECT_EQ(r2.Resize(&a2.s, &a2.t, 2, 1), -3);
  a2.t.cropX = 2;
  ASSERT_EQ(r2.Resize(&a2.s, &a2.t, 2, 1), 0);
  EXPECT_EQ(r2.Private()->Generations(), 5u);
}

TEST(Resizer, BandsAreEvenContiguousAndCoverTheCrop) {
  for (uint32_t step : {2u, 4u})
    for (uint32_t n : {1u, 2u, 3u, 5u, 7u, 16u})
      for (uint32_t H : {2u, 4u, 10u, 576u, 1080u, 34u}) {
        uint32_t next = 12;
        for (uint32_t k = 0; k < n; ++k) {
          ResizeImage r{};
          r.cropY = 12;
          r.cropHeight = H;
          CResizerPrivate::CutBand(r, k, n, step);
          EXPECT_EQ(r.cropY, next);
          EXPECT_EQ(r.cropY % step, 0u);
          if (k + 1 < n) {
            EXPECT_EQ(r.cropHeight % step, 0u) << step << " " << n << " " << H << " " << k;
          }
          next = r.cropY + r.cropHeight;
        }
        EXPECT_EQ(next, 12 + H) << n << " " << H;
      }
}

// Interlaced 4:2:0 is converted in line quartets: bands of 2 mod 4 lines were
// refused by the converter, so a converting resize on many workers failed.
TEST(Resizer, FieldPicturesOf420ConvertOnManyWorkers) {
  for (int threads : {1, 3, 16}) {
    Request r(rsz::YUY2, 720, 1080, rsz::I420, 360, 1080);
    r.s.progressive = r.t.progressive = 0;
    r.s.colorCode = 1;
    CResizer resizer;
    EXPECT_EQ(resizer.Resize(&r.s, &r.t, 2, threads), 0) << threads;
    EXPECT_TRUE(r.dst.GuardsIntact()) << threads;
    EXPECT_FALSE(r.TargetUntouched()) << threads;
  }
}

TEST(Resizer, WorkerPoolFollowsTheThreadsArgument) {
  Request r(rsz::YUY2, 128, 64, rsz::YUY2, 64, 64);
  Request single(rsz::YUY2, 128, 64, rsz::YUY2, 64, 64);
  CResizer resizer;
  ASSERT_EQ(resizer.Resize(&r.s, &r.t, 2, 4), 0);
  CResizerPrivate* p = resizer.Private();
  EXPECT_EQ(p->PoolSize(), 4);
  const auto first = p->Workers();
  ASSERT_EQ(resizer.Resize(&r.s, &r.t, 2, 4), 0);
  EXPECT_EQ(p->Workers(), first);  // same count: same pool
  // A horizontal-only resize gives the same picture in bands.
  CResizer one;
  ASSERT_EQ(one.Resize(&single.s, &single.t, 2, 1), 0);
  EXPECT_EQ(r.dst.Copy(), single.dst.Copy());
  ASSERT_EQ(resizer.Resize(&r.s, &r.t, 2, 1), 0);
  EXPECT_EQ(p->PoolSize(), 0);  // one thread stops the pool
  ASSERT_EQ(resizer.Resize(&r.s, &r.t, 2, 3), 0);
  EXPECT_EQ(p->PoolSize(), 3);
  ASSERT_EQ(resizer.Resize(&r.s, &r.t, 2, 17), 0);
  EXPECT_EQ(p->PoolSize(), 16);
  EXPECT_EQ(r.dst.Copy(), single.dst.Copy());
  ASSERT_EQ(resizer.Resize(&r.s, &r.t, 2, 0), 0);
  EXPECT_EQ(p->PoolSize(), CResizerPrivate::WorkerCount(0));
  EXPECT_GE(CResizerPrivate::WorkerCount(0), 1);
  EXPECT_EQ(CResizerPrivate::WorkerCount(-1000), 1);
  // Failures of a band come back; the pool survives them.
  r.s.cropX = 1;
  EXPECT_EQ(resizer.Resize(&r.s, &r.t, 2, 0), -3);
  EXPECT_EQ(p->PoolSize(), CResizerPrivate::WorkerCount(0));
}

TEST(Resizer, PoolAndGeneratorFailuresGiveTheirCodes) {
  struct Case {
    const char* name;
    int threads;
    std::function<void(ResizerTestSeam&)> seam;
    CKernelMemoryFault::Kind memory;
    int expected;
    int poolAfter;
    bool untouched;
  };
  const Case cases[] = {
      {"worker throws on its request", 3,
       [](ResizerTestSeam& z) {
         z.onWake = [](uint32_t band, bool stopping) {
           if (band == 1 && !stopping) throw std::runtime_error("band 1");
         };
       },
       CKernelMemoryFault::None, -1, 3, false},
      {"worker throws something not an exception", 2,
       [](ResizerTestSeam& z) {
         z.onWake = [](uint32_t band, bool stopping) {
           if (band == 0 && !stopping) throw 7;
         };
       },
       CKernelMemoryFault::None, -1, 2, false},
      {"third worker cannot start", 4,
       [](ResizerTestSeam& z) { z.refuseWorker = [](int i) { return i == 2; }; }, CKernelMemoryFault::None,
       -22, 0, true},
      {"no code memory, single thread", 1, [](ResizerTestSeam&) {}, CKernelMemoryFault::Allocate, -30, 0, true},
      {"no code memory, pooled", 2, [](ResizerTestSeam&) {}, CKernelMemoryFault::Allocate, -30, 2, true},
      {"code cannot be sealed", 1, [](ResizerTestSeam&) {}, CKernelMemoryFault::Seal, -4, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request r(rsz::I420, 64, 32, rsz::I420, 32, 16);
    ResizerTestSeam seam;
    c.seam(seam);
    {
      CResizerPrivate priv;
      priv.SetTestSeam(&seam);
      {
        CKernelMemoryFault fault(c.memory);
        EXPECT_EQ(priv.Resize(&r.s, &r.t, 2, c.threads), c.expected);
      }
      EXPECT_EQ(priv.PoolSize(), c.poolAfter);
      EXPECT_EQ(r.TargetUntouched(), c.untouched);
      EXPECT_TRUE(r.dst.GuardsIntact());
      if (c.memory != CKernelMemoryFault::None) {
        EXPECT_EQ(priv.Slot(0).code, nullptr);
      }
      // Without the fault the same object works again.
      seam = ResizerTestSeam{};
      EXPECT_EQ(priv.Resize(&r.s, &r.t, 2, c.threads), 0);
      EXPECT_FALSE(r.TargetUntouched());
    }
  }
}

TEST(Resizer, AWorkerThatDoesNotStopIsDetachedAndItsRecordOutlivesThePool) {
  Request r(rsz::YUY2, 64, 32, rsz::YUY2, 32, 16);
  std::atomic<bool> release{false}, blocked{false};
  ResizerTestSeam seam;
  // Worker 0 cannot end before the release: no need to wait for it. Worker 1
  // gets the full wait, however slow the machine.
  seam.stopWaitMs = [](uint32_t band) { return band == 0 ? 0u : 10000u; };
  seam.onWake = [&](uint32_t band, bool stopping) {
    if (band != 0 || !stopping) return;
    blocked = true;
    blocked.notify_all();
    release.wait(false);
  };
  CResizerPrivate priv;
  priv.SetTestSeam(&seam);
  ASSERT_EQ(priv.Resize(&r.s, &r.t, 2, 2), 0);
  ASSERT_EQ(priv.PoolSize(), 2);
  std::weak_ptr<ResizeWorker> stuck = priv.Workers()[0], prompt = priv.Workers()[1];
  // One thread stops the pool: worker 0 does not end in time and is detached.
  EXPECT_EQ(priv.Resize(&r.s, &r.t, 2, 1), 0);
  EXPECT_EQ(priv.PoolSize(), 0);
  EXPECT_TRUE(prompt.expired());  // joined and freed
  blocked.wait(false);            // it woke to stop and hangs there
  EXPECT_FALSE(stuck.expired());  // still running: its record is alive
  release = true;
  release.notify_all();
  for (int i = 0; i < 20000 && !stuck.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(stuck.expired());  // freed by the worker itself once it ends
}

// Worker bands sample the whole request's grid: any worker count gives the
// picture a single thread makes, byte for byte. Cutting each band into a
// request of its own put lines up to a line off and repeated band edges.
TEST(Resizer, BandsOnWorkersEqualTheSingleThreadResize) {
  struct Case {
    uint32_t layout;
    int progressive;
    uint32_t sw, sh, tw, th;
    uint32_t to = 0;  // target layout, 0: the same
    int colour = 0;   // source colour code (the target's is 0)
    int targetProgressive = -1;  // -1: as the source
  };
  const Case cases[] = {
      {rsz::YV16, 1, 96, 54, 96, 72},    // vertical enlargement only
      {rsz::YV16, 1, 96, 72, 96, 54},    // vertical reduction only
      {rsz::I420, 1, 96, 80, 64, 36},    // both passes, vertical first
      {rsz::I420, 0, 64, 40, 96, 116},   // fields, horizontal first
      {rsz::YUY2, 0, 48, 60, 48, 100},   // packed fields
      {rsz::ALPH, 1, 32, 10, 48, 66},    // few source lines for many bands
      {rsz::YV12, 1, 64, 300, 64, 38},   // strong reduction
      {rsz::YUY2, 0, 64, 40, 48, 120, rsz::I420, 1},  // converted before the passes
      {rsz::I420, 1, 64, 120, 96, 40, rsz::YUY2, 2},  // converted after them
      // Interlaced sources to progressive 4:2:0 targets: the passes run on
      // fields, so the target's chroma is cut in field line pairs too.
      {rsz::UYVY, 0, 56, 56, 10, 56, rsz::I420, 0, 1},
      {rsz::YV16, 0, 16, 30, 40, 40, rsz::YV12, 1, 1},
      {rsz::YV16, 0, 32, 20, 48, 64, rsz::I420, 0, 1},
  };
  for (const Case& c : cases)
    for (int mode = 1; mode <= 4; ++mode) {
      SCOPED_TRACE("layout " + std::to_string(c.layout) + " progressive " + std::to_string(c.progressive) + " " +
                   std::to_string(c.sh) + " -> " + std::to_string(c.th) + " mode " + std::to_string(mode));
      const uint32_t to = c.to ? c.to : c.layout;
      const int targetProgressive = c.targetProgressive >= 0 ? c.targetProgressive : c.progressive;
      Request one(c.layout, c.sw, c.sh, to, c.tw, c.th);
      one.s.progressive = c.progressive;
      one.t.progressive = targetProgressive;
      one.s.colorCode = c.colour;
      CResizer single;
      ASSERT_EQ(single.Resize(&one.s, &one.t, mode, 1), 0);
      for (int threads : {2, 3, 7, 16}) {
        Request r(c.layout, c.sw, c.sh, to, c.tw, c.th);
        r.s.progressive = c.progressive;
        r.t.progressive = targetProgressive;
        r.s.colorCode = c.colour;
        CResizer resizer;
        ASSERT_EQ(resizer.Resize(&r.s, &r.t, mode, threads), 0) << threads;
        EXPECT_EQ(r.dst.Copy(), one.dst.Copy()) << threads << " workers";
        EXPECT_TRUE(r.dst.GuardsIntact()) << threads;
      }
    }
}

// A ramp of 4 levels a line, enlarged 54 -> 72 lines on 16 workers, lands on
// the centred grid (output line i on source line (i + 0.5) * 54 / 72 - 0.5),
// the grid the horizontal pass uses for the same ramp across a line.
TEST(Resizer, VerticalRampOnWorkersSamplesTheHorizontalGrid) {
  constexpr uint32_t S = 54, T = 72, W = 32;
  Request v(rsz::ALPH, W, S, rsz::ALPH, W, T);
  Request h(rsz::ALPH, S, W, rsz::ALPH, T, W);
  for (uint32_t y = 0; y < S; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      v.src.Data()[y * W + x] = static_cast<uint8_t>(16 + 4 * y);
      h.src.Data()[x * S + y] = static_cast<uint8_t>(16 + 4 * y);
    }
  CResizer vertical, horizontal;
  ASSERT_EQ(vertical.Resize(&v.s, &v.t, 1, 16), 0);
  ASSERT_EQ(horizontal.Resize(&h.s, &h.t, 1, 1), 0);
  for (uint32_t i = 0; i < T; ++i) {
    const double centre = std::clamp((i + 0.5) * S / T - 0.5, 0.0, S - 1.0);
    const double want = 16 + 4 * centre;
    for (uint32_t x = 0; x < W; x += 7) {
      const int got = v.dst.Data()[i * W + x];
      ASSERT_NEAR(got, want, 1.0) << "line " << i;
      ASSERT_NEAR(got, h.dst.Data()[x * T + i], 1) << "line " << i;
    }
  }
}

// Cases the fuzzer found, each checked against the model with guarded
// pictures: a two-line crop of a field 4:2:0 picture (one chroma line, which
// the second field has to share) and a packed target of odd width, whose
// lines are 2 * width bytes.
TEST(Resizer, OneChromaLineFieldsAndOddPackedWidthsStayInsideThePictures) {
  struct Case {
    uint32_t tf, ty, tcx, tch;
    int progressive;
  };
  for (const Case& c : {Case{rsz::I420, 12, 8, 8, 0}, Case{rsz::YUY2, 22, 2, 16, 1}}) {
    Request r(rsz::YV12, 64, 43, c.tf, 17, 38);
    r.s.progressive = r.t.progressive = c.progressive;
    r.s.cropX = 2;
    r.s.cropY = 32;
    r.s.cropHeight = 2;
    r.s.colorCode = 1;
    r.t.cropX = c.tcx;
    r.t.cropY = c.ty;
    r.t.cropWidth = 8;
    r.t.cropHeight = c.tch;
    CResizerPrivate priv;
    ASSERT_EQ(priv.ResizeBand(&r.s, &r.t, 4), 0) << c.tf;
    std::vector<uint8_t> expected(r.dst.Size(), 0x5A);
    ResizeImage t = r.t;
    t.data = expected.data();
    model::Resize(priv, r.s, t);
    EXPECT_EQ(r.dst.Copy(), expected) << c.tf;
    EXPECT_TRUE(r.dst.GuardsIntact()) << c.tf;
    // The same request on two workers: each band reads two source lines.
    Request m(rsz::YV12, 64, 43, c.tf, 17, 38);
    std::memcpy(m.src.Data(), r.src.Data(), r.src.Size());
    m.s = r.s;
    m.t = r.t;
    m.s.data = m.src.Data();
    m.t.data = m.dst.Data();
    CResizer resizer;
    EXPECT_EQ(resizer.Resize(&m.s, &m.t, 4, 2), 0) << c.tf;
    EXPECT_TRUE(m.dst.GuardsIntact()) << c.tf;
  }
}

TEST(Resizer, SmallPicturesOnManyWorkersStayInsideTheTarget) {
  // More workers than line pairs: empty bands write nothing outside the crop.
  Request r(rsz::ALPH, 16, 2, rsz::ALPH, 16, 24);
  r.t.cropY = 4;
  r.t.cropHeight = 8;
  CResizer resizer;
  ASSERT_EQ(resizer.Resize(&r.s, &r.t, 3, 8), 0);
  const std::vector<uint8_t> d = r.dst.Copy();
  for (size_t i = 0; i < d.size(); ++i) {
    const bool inside = i >= 4 * 16 && i < 12 * 16;
    if (!inside) {
      ASSERT_EQ(d[i], 0x5A) << i;
    }
  }
}

TEST(YuvResizeTool, TurnsAnFfmpegFrameIntoI420ThatFfmpegReads) {
  using namespace qvn::testsupport;
  ASSERT_TRUE(HaveProgram("ffmpeg"));
  TempDir dir;
  const std::string in = dir.File("src.yuy2"), out = dir.File("out.i420");
  CommandResult made = RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=1",
                                   "-frames:v", "1", "-pix_fmt", "yuyv422", "-f", "rawvideo", in});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string tool = (TestBinaryDir() / ".." / "tools" / "yuvresize" / "yuvresize").string();
  CommandResult run = RunCommand({tool, "--src", "1920x1080:YUY2", "--dst", "720x576:I420", "--mode", "2",
                                  "--threads", "0", in, out});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(std::filesystem::file_size(out), 720u * 576 * 3 / 2);
  CommandResult back = RunCommand({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "720x576",
                                   "-i", out, "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=1", "-lavfi",
                                   "[1]scale=720:576:flags=bicubic,format=yuv420p[r];[0][r]psnr=stats_file=-",
                                   "-frames:v", "1", "-f", "null", "-"});
  ASSERT_EQ(back.status, 0) << back.err;
  const size_t at = back.out.find("psnr_y:");
  ASSERT_NE(at, std::string::npos) << back.out;
  EXPECT_GT(std::stod(back.out.substr(at + 7)), 30.0);  // the same picture, not noise
  // Bad arguments are refused with a usage text.
  CommandResult bad = RunCommand({tool, "--src", "1920x1080:RGB3", "--dst", "720x576:I420", in, out});
  EXPECT_EQ(bad.status, 2);
  CommandResult shortInput = RunCommand({tool, "--src", "4000x4000:YUY2", "--dst", "720x576:I420", in, out});
  EXPECT_EQ(shortInput.status, 1);
}

}  // namespace
