/*
 * Checks how a fill picture is blended into a planar frame under an alpha key, and how that work
 * is shared among threads. KeyScene supplies a frame, a fill and a key of constant values, so the
 * result can be worked out by hand. The first tests go through CImageProcessor and cover the
 * formulas, the refusals and the agreement of the processors. The KeyPool tests use the planar
 * processor directly to see its slices and the pool that processors share. That pool is counted
 * across the process, so each of those tests has to start and end with no users.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "imaging/processors/ImageProcessor.h"
#include "imaging/processors/ImageProcessorYYUV.h"
#include "imaging/processors/ImageProcessorYYUV_mmx.h"
#include "imaging/tests/ImagingTestSupport.h"
#include "toolbox/threads/SharedThreadPool.h"

using namespace imaging_test;

namespace {

using KeyPoolUsers = VrkTbx::Thread::TSharedMultiThreads<CImageProcessorYYUV::CApplyKeyThreadContext>;

// The fill is 4:2:2 whatever cf the frame has, because a 4:2:0 fill is refused. MakeFrame sets up
// the geometry, and the memset calls then replace the contents by constants.
struct KeyScene {
  CYUVFrame frame, fill;
  std::vector<uint8_t> key;
  KeyScene(int w, int h, int cf, uint8_t frameValue, uint8_t fillValue, uint8_t keyValue) : key(w * h, keyValue) {
    MakeFrame(frame, w, h, cf, fourcc::YYUV);
    MakeFrame(fill, w, h, 2, fourcc::YYUV);
    std::memset(frame.buffer, frameValue, frame.TotalSize());
    std::memset(fill.buffer, fillValue, fill.TotalSize());
  }
  // Matches the frame exactly, with one key byte per pixel and lines as wide as the frame's.
  CAlphaKeyPlaneView Plane() const { return CAlphaKeyPlaneView(key.data(), key.size(), frame.width, frame.height); }
};

struct BlendCase {
  EImageProcessorCaps caps;
  int w;
  uint8_t alpha, key, expected;
};

class KeyBlend : public ::testing::TestWithParam<BlendCase> {};

// Plain: 16 + ((219 * 254) >> 8) = 233. SIMD: alpha halved, step >> 7:
// 231 at full alpha, 123 at alpha 128. Key or alpha 0 leave the frame.
TEST_P(KeyBlend, MovesTheSampleByTheFormulaOfTheProcessor) {
  // Frame samples are 16 and fill samples 235, so the full distance is 219 and expected follows
  // from alpha and key alone.
  const BlendCase& c = GetParam();
  ScopedCaps forced(c.caps);
  KeyScene s(c.w, 4, 2, 16, 235, c.key);
  const auto plane = s.Plane();
  CImageProcessor ip;
  ASSERT_EQ(0, ip.ApplyKey(&s.frame, &s.fill, &plane, c.alpha, -1));
  for (int i = 0; i < s.frame.lumaSize; ++i) ASSERT_EQ(c.expected, s.frame.buffer[i]) << "luma " << i;
  // Chroma 16 keyed towards 235 follows the same formula.
  for (uint32_t i = s.frame.lumaSize; i < s.frame.TotalSize(); ++i) ASSERT_EQ(c.expected, s.frame.buffer[i]) << i;
}

// Traced for SIMD at alpha 255: (127 * 255) >> 8 = 126, (219 * 126) >> 7 = 215, and 16 + 215 =
// 231. At alpha 128: (64 * 255) >> 8 = 63, (219 * 63) >> 7 = 107, giving 123.
INSTANTIATE_TEST_SUITE_P(
    Formulas, KeyBlend,
    ::testing::Values(BlendCase{EImageProcessorCaps::Plain, 720, 255, 255, 233},
                      BlendCase{EImageProcessorCaps::MMX, 720, 255, 255, 231},
                      BlendCase{EImageProcessorCaps::SSE2, 720, 128, 255, 123},
                      BlendCase{EImageProcessorCaps::SSE2, 10, 255, 255, 231},  // runs with a tail
                      BlendCase{EImageProcessorCaps::MMX, 14, 128, 255, 123},
                      BlendCase{EImageProcessorCaps::Plain, 720, 0, 255, 16},
                      BlendCase{EImageProcessorCaps::Plain, 720, 255, 0, 16},
                      BlendCase{EImageProcessorCaps::SSE2, 720, 0, 255, 16},
                      BlendCase{EImageProcessorCaps::SSE2, 722, 255, 0, 16}),
    [](const ::testing::TestParamInfo<BlendCase>& info) {
      // GoogleTest needs unique names of letters, digits and underscores. The expected value is
      // not part of the name, so two rows that differ only there would clash.
      const BlendCase& c = info.param;
      return CapsName(c.caps) + "_w" + std::to_string(c.w) + "_alpha" + std::to_string(c.alpha) + "_key" +
             std::to_string(c.key);
    });

// Chroma sample i of a line is weighed by key byte 2i. With opaque bytes at odd positions only,
// chroma must stay at 16 while luma sample 1 changes and sample 0 does not. The width is even, so
// odd indices are odd columns on each line.
TEST(KeyApplication, ChromaUsesTheKeyAtEvenLumaPositions) {
  for (auto caps : {EImageProcessorCaps::Plain, EImageProcessorCaps::SSE2}) {
    ScopedCaps forced(caps);
    for (int cf : {1, 2}) {
      KeyScene s(32, 4, cf, 16, 235, 0);
      for (size_t i = 1; i < s.key.size(); i += 2) s.key[i] = 255;  // odd positions only
      const auto plane = s.Plane();
      CImageProcessor ip;
      ASSERT_EQ(0, ip.ApplyKey(&s.frame, &s.fill, &plane, 255, -1));
      for (uint32_t i = s.frame.lumaSize; i < s.frame.TotalSize(); ++i) ASSERT_EQ(16, s.frame.buffer[i]);
      EXPECT_EQ(16, s.frame.buffer[0]);
      EXPECT_NE(16, s.frame.buffer[1]);
    }
  }
}

// Refused in turn are a fill that is too narrow, a 4:2:0 fill, a key one line short and a key
// buffer one byte short. The frame must still be untouched after all four.
TEST(KeyApplication, RefusesFillsAndKeysThatDoNotCoverTheFrame) {
  ScopedCaps plain(EImageProcessorCaps::Plain);
  LogCapture log;
  CImageProcessor ip;
  KeyScene s(64, 16, 1, 16, 235, 255);
  const auto before = Bytes(s.frame);
  const auto plane = s.Plane();
  CYUVFrame narrow, fill420;
  MakeFrame(narrow, 32, 16, 2, fourcc::YYUV);
  MakeFrame(fill420, 64, 16, 1, fourcc::YYUV);
  EXPECT_EQ(-1, ip.ApplyKey(&s.frame, &narrow, &plane, 255, -1));
  EXPECT_EQ(-1, ip.ApplyKey(&s.frame, &fill420, &plane, 255, -1));
  CAlphaKeyPlaneView small(s.key.data(), s.key.size(), 64, 15);
  EXPECT_EQ(-1, ip.ApplyKey(&s.frame, &s.fill, &small, 255, -1));
  CAlphaKeyPlaneView shortBuffer(s.key.data(), s.key.size() - 1, 64, 16);
  EXPECT_EQ(-1, ip.ApplyKey(&s.frame, &s.fill, &shortBuffer, 255, -1));
  EXPECT_EQ(before, Bytes(s.frame));
  // A wider key is read line by line at its own width.
  std::vector<uint8_t> wide(80 * 16, 0);
  for (int l = 0; l < 16; ++l) std::fill_n(wide.begin() + l * 80, 64, 255);
  CAlphaKeyPlaneView widePlane(wide.data(), wide.size(), 80, 16);
  ASSERT_EQ(0, ip.ApplyKey(&s.frame, &s.fill, &widePlane, 255, -1));
  for (int i = 0; i < s.frame.lumaSize; ++i) ASSERT_EQ(233, s.frame.buffer[i]);
}

// The SSE2 processor's wide blend against the MMX processor's on random
// pictures, fills and keys (a wider key too): the same bytes in both
// planes of both chroma layouts.
TEST(KeyApplication, Sse2AndMmxProcessorsKeyRandomPicturesAlike) {
  struct Case {
    int w, h, cf, keyWidth;
    uint8_t alpha;
  } cases[] = {{1920, 6, 2, 1920, 255}, {1920, 8, 1, 1920, 200}, {724, 5, 2, 736, 128}, {46, 4, 1, 64, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " cf " << c.cf << " key width " << c.keyWidth);
    CYUVFrame fill;
    MakeFrame(fill, c.w, c.h, 2, fourcc::YYUV, 9);
    std::vector<uint8_t> key(static_cast<size_t>(c.keyWidth) * c.h);
    // Runs of 40 transparent bytes alternate with 57 varied ones. For example, i = 100 gives 100 %
    // 97 = 3 and so 0, while i = 50 gives 1857, stored as 65.
    for (size_t i = 0; i < key.size(); ++i) key[i] = i % 97 < 40 ? 0 : static_cast<uint8_t>(i * 37 + i / 7);
    const CAlphaKeyPlaneView plane(key.data(), key.size(), c.keyWidth, c.h);
    std::vector<uint8_t> results[2];
    const EImageProcessorCaps caps[2] = {EImageProcessorCaps::MMX, EImageProcessorCaps::SSE2};
    for (int i = 0; i < 2; ++i) {
      ScopedCaps forced(caps[i]);
      CYUVFrame frame;
      // Rebuilt in each pass with the same arguments, because the blend overwrites the frame and
      // both processors need the same start.
      MakeFrame(frame, c.w, c.h, c.cf, fourcc::YYUV, 8);
      CImageProcessor ip;
      ASSERT_EQ(0, ip.ApplyKey(&frame, &fill, &plane, c.alpha, -1));
      results[i] = Bytes(frame);
    }
    CYUVFrame untouched;
    MakeFrame(untouched, c.w, c.h, c.cf, fourcc::YYUV, 8);
    // Without this check the comparison would also pass if neither processor had blended anything.
    EXPECT_NE(Bytes(untouched), results[0]);
    EXPECT_EQ(results[0], results[1]);
  }
}

// Records the luma runs that the workers blend.
class RecordingProcessor : public CImageProcessorYYUV {
 public:
  using CImageProcessorYYUV::CImageProcessorYYUV;
  // Workers call this concurrently, so the list is guarded. The lock is released before the real
  // blend so that slices do not wait for each other.
  void BlendLumaLines(uint8_t* dst, const uint8_t* fill, const uint8_t* key, int n, uint8_t alpha) override {
    {
      std::lock_guard<std::mutex> g(m_mutex);
      m_runs.emplace_back(dst, n);
    }
    CImageProcessorYYUV::BlendLumaLines(dst, fill, key, n, alpha);
  }
  // Lines per slice in picture order.
  std::vector<int> Slices(const CYUVFrame& f) {
    std::lock_guard<std::mutex> g(m_mutex);
    // Workers report in any order. The runs lie in one frame buffer, so sorting by address
    // restores the order from top to bottom. The list is cleared afterwards, so the next call
    // reports its own runs.
    std::sort(m_runs.begin(), m_runs.end());
    std::vector<int> lines;
    for (auto [p, n] : m_runs) lines.push_back(n / f.width);
    m_runs.clear();
    return lines;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::pair<uint8_t*, int>> m_runs;
};

// TearDown runs after the locals of the test body are destroyed, so a count above 0 there means
// that a processor did not give up its share of the pool.
class KeyPool : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, KeyPoolUsers::GetUserCount()) << "a pool left by another test"; }
  void TearDown() override { EXPECT_EQ(0, KeyPoolUsers::GetUserCount()); }
};

// 1080 / 8 = 135 is rounded down to 134, and the last worker gets 1080 - 7 * 134 = 142. Even
// slices keep two luma lines that share a 4:2:0 chroma line with one worker.
TEST_F(KeyPool, EightWorkersGiveEvenSlicesAndTheRestToTheLast) {
  RecordingProcessor p(8);
  ASSERT_EQ(8u, p.GetKeyPool()->GetThreadCount());
  KeyScene s(64, 1080, 2, 16, 235, 255);
  const auto plane = s.Plane();
  ASSERT_EQ(0, p.ApplyKey(&s.frame, &s.fill, &plane, 255));
  EXPECT_EQ((std::vector<int>{134, 134, 134, 134, 134, 134, 134, 142}), p.Slices(s.frame));
  for (uint32_t i = 0; i < s.frame.TotalSize(); ++i) ASSERT_EQ(233, s.frame.buffer[i]);
}

// 10 / 8 = 1 rounds down to the even number 0, so the whole picture falls to the last worker.
TEST_F(KeyPool, FewerLinesThanWorkersGoToTheLastWorker) {
  RecordingProcessor p(8);
  KeyScene s(32, 10, 1, 16, 235, 255);
  const auto plane = s.Plane();
  ASSERT_EQ(0, p.ApplyKey(&s.frame, &s.fill, &plane, 255));
  // Seven workers get 0 lines and blend nothing.
  EXPECT_EQ(std::vector<int>{10}, p.Slices(s.frame));
  for (int i = 0; i < s.frame.lumaSize; ++i) ASSERT_EQ(233, s.frame.buffer[i]);
}

// The rest goes to the last worker, which is also the first here, so an odd count of 31 lines is
// served in one run.
TEST_F(KeyPool, OneWorkerTakesTheWholePicture) {
  RecordingProcessor p(1);
  KeyScene s(48, 31, 2, 16, 235, 255);
  const auto plane = s.Plane();
  ASSERT_EQ(0, p.ApplyKey(&s.frame, &s.fill, &plane, 255));
  EXPECT_EQ(std::vector<int>{31}, p.Slices(s.frame));
}

TEST_F(KeyPool, WorkersGiveTheBytesOfTheCallingThread) {
  for (auto caps : {EImageProcessorCaps::Plain, EImageProcessorCaps::SSE2}) {
    ScopedCaps forced(caps);
    for (int cf : {1, 2}) {
      KeyScene a(720, 576, cf, 0, 0, 0), b(720, 576, cf, 0, 0, 0);
      MakeFrame(a.frame, 720, 576, cf, fourcc::YYUV, 3);
      MakeFrame(a.fill, 720, 576, 2, fourcc::YYUV, 4);
      for (size_t i = 0; i < a.key.size(); ++i) a.key[i] = static_cast<uint8_t>(i * 31 + i / 720);
      // Copied before the first ApplyKey, since that call changes a.frame in place.
      b.frame.CopyFrom(&a.frame);
      b.fill.CopyFrom(&a.fill);
      b.key = a.key;
      const auto pa = a.Plane();
      const auto pb = b.Plane();
      CImageProcessor pooled, calling;
      // Six pool threads here, against -1 below, which blends on the calling thread without a
      // pool.
      ASSERT_EQ(0, pooled.ApplyKey(&a.frame, &a.fill, &pa, 200, 6));
      EXPECT_EQ(1, KeyPoolUsers::GetUserCount());
      ASSERT_EQ(0, calling.ApplyKey(&b.frame, &b.fill, &pb, 200, -1));
      EXPECT_EQ(Bytes(b.frame), Bytes(a.frame)) << "cf " << cf;
    }
  }
}

// The count follows the lifetime of the processors: the first creates the pool with its own thread
// count, later ones join it, and the last one to go removes it. A processor made with -1 neither
// joins nor counts.
TEST_F(KeyPool, UsersAreCountedAndTheLastOneDeletesThePool) {
  {
    CImageProcessorYYUV a(4);
    EXPECT_EQ(1, KeyPoolUsers::GetUserCount());
    {
      CImageProcessorYYUV_mmx b(2);  // shares the pool; its count is ignored
      EXPECT_EQ(2, KeyPoolUsers::GetUserCount());
      EXPECT_EQ(a.GetKeyPool(), b.GetKeyPool());
      EXPECT_EQ(4u, b.GetKeyPool()->GetThreadCount());
      CImageProcessorYYUV none(-1);
      EXPECT_EQ(nullptr, none.GetKeyPool());
      EXPECT_EQ(2, KeyPoolUsers::GetUserCount());
    }
    EXPECT_EQ(1, KeyPoolUsers::GetUserCount());
  }
  EXPECT_EQ(0, KeyPoolUsers::GetUserCount());
  CImageProcessor ip;
  KeyScene s(16, 8, 2, 16, 235, 255);
  const auto plane = s.Plane();
  // A thread count of 0 also uses the pool, unlike -1.
  ASSERT_EQ(0, ip.ApplyKey(&s.frame, &s.fill, &plane, 255, 0));
  EXPECT_EQ(1, KeyPoolUsers::GetUserCount());
  CYUVFrame other;
  MakeFrame(other, 16, 8, 2, fourcc::YUY2);
  ip.FillWithYUVColor(&other, 16, 128, 128);  // another layout: the planar processor goes
  EXPECT_EQ(0, KeyPoolUsers::GetUserCount());
}

// A frame in chroma format 3 makes the blend fail. The call must return -1 both on the calling
// thread and when a pool worker is the one that fails.
TEST_F(KeyPool, AFailingLineWorkerFailsTheWholeCall) {
  for (int threads : {-1, 4}) {
    CImageProcessorYYUV p(threads);
    CYUVFrame frame, fill;
    MakeFrame(frame, 16, 16, 3, fourcc::YYUV, 1);
    MakeFrame(fill, 16, 16, 3, fourcc::YYUV, 2);
    std::vector<uint8_t> key(256, 255);
    CAlphaKeyPlaneView plane(key.data(), key.size(), 16, 16);
    EXPECT_EQ(-1, p.ApplyKey(&frame, &fill, &plane, 255)) << threads;
  }
  // A context that was given no processor must report it by an exception from Run and not use the
  // null pointer.
  CImageProcessorYYUV::CApplyKeyThreadContext empty;
  try {
    empty.Run();
    FAIL() << "no exception";
  } catch (const VrkTbx::Thread::IRunnable::run_exception& e) {
    EXPECT_STREQ("CImageProcessorYYUV::CApplyKeyThreadContext - Invalid IP pointer", e.what());
  }
}

}  // namespace
