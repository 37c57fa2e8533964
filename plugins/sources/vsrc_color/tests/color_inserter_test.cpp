/*
 * Opens the colour source with various paths and option texts and checks the pictures, timecodes
 * and range it hands out. A lock that returns a target or a range is matched by an unlock, because
 * the source's lock stays taken in between. Several tests probe this from a second thread, after
 * refused requests as well as after unlocks. The settings parser is also run alone, without a
 * source.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "plugins/sources/vsrc_color/VideoColorInserter.h"

namespace {

// The source with a look at its lock from another thread.
class Inserter : public CVideoColorInserter {
 public:
  Inserter() : CVideoColorInserter("test") {}
  // The attempt runs on a second thread because a critical section lets its owner enter again, so
  // a try from the test's own thread would succeed even while the lock is held. The join comes
  // before the return, so the result is written before it is read.
  bool LockFree() {
    bool free = false;
    std::thread([&] {
      free = m_lock.GetCriticalSection()->TryEnter();
      if (free) m_lock.GetCriticalSection()->Leave();
    }).join();
    return free;
  }
};

// The source is ended through SelfDelete, not delete. Doing it in a destructor covers a failed
// ASSERT too, which returns from the test at once.
struct Owned {
  Inserter* s = new Inserter();
  ~Owned() { s->SelfDelete(); }
  Inserter* operator->() const { return s; }
};

// Every sample of each plane of the picture holds its plane's value.
::testing::AssertionResult Uniform(const CYUVFrame* f, int y, int cb, int cr, int tolerance = 0) {
  // A missing picture becomes a failure with a message, so callers may pass GetFrame() on
  // unchecked.
  if (f == nullptr || f->buffer == nullptr) return ::testing::AssertionFailure() << "no picture";
  const uint8_t* p = f->buffer;
  const int want[3] = {y, cb, cr};
  // The planes lie one after another in the buffer, luma first and then two chroma planes of equal
  // size. Each size must be above zero, since an empty plane has no smallest sample to read.
  const int32_t sizes[3] = {f->lumaSize, f->chromaSize, f->chromaSize};
  for (int plane = 0; plane < 3; ++plane) {
    // Equal extremes prove that the whole plane holds one value, so one comparison with the wanted
    // value is enough. With a tolerance of 1, a plane full of 80 passes for 81, but a mix of 80
    // and 81 does not.
    const auto [lo, hi] = std::minmax_element(p, p + sizes[plane]);
    if (*lo != *hi || std::abs(*lo - want[plane]) > tolerance)
      return ::testing::AssertionFailure() << "plane " << plane << " holds " << int(*lo) << ".." << int(*hi)
                                           << ", want " << want[plane];
    p += sizes[plane];
  }
  return ::testing::AssertionSuccess();
}

// Each row opens its own source and checks both fields of the first frame. Heights are those of
// one field: 1080 lines give 540, and the default 576 give 288.
TEST(ColorInserter, ColourOfThePathInTheMatrixOfTheWidth) {
  struct Case {
    const char* path;
    const char* options;
    int y, cb, cr;
    int matrix;
    uint16_t width, fieldHeight;
  } cases[] = {
      {"YUV_16_128_128", nullptr, 16, 128, 128, 5, 720, 288},
      {"C:\\colours\\YUV_235_16_240", "", 235, 16, 240, 5, 720, 288},
      // Studio-range red: BT.601 up to 720 pixels, BT.709 above.
      {"/colours/RGB_255_0_0", "--width 720", 81, 90, 240, 5, 720, 288},
      {"RGB_255_0_0", "--width 1920 --height 1080", 63, 102, 240, 1, 1920, 540},
      {"RGB_255_0_0", "--outputwidth=722", 63, 102, 240, 1, 722, 288},
      // Nothing usable named: black, and the source opens all the same.
      {"Black", nullptr, 16, 128, 128, 5, 720, 288},
      {"RGB_300_0_0", nullptr, 16, 128, 128, 5, 720, 288},
      {"YUV_16_128", nullptr, 16, 128, 128, 5, 720, 288},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Owned source;
    ASSERT_TRUE(source->Open(c.path, c.options));
    EXPECT_TRUE(source->IsOpen());
    for (uint32_t field : {0u, 1u}) {
      const CTimeCode tc(field, VrkTbx::VS_PAL);
      CVideoTarget* target = source->LockVideoTarget(&tc, 0);
      ASSERT_NE(target, nullptr);
      // The tolerance leaves room for rounding in the RGB conversion. Red's luma in BT.709 is 16 +
      // 0.2126 x 219 = 62.6, expected as 63.
      EXPECT_TRUE(Uniform(target->GetFrame(), c.y, c.cb, c.cr, 1));
      EXPECT_EQ(target->GetFrame()->width, c.width);
      EXPECT_EQ(target->GetFrame()->height, c.fieldHeight);
      const CVideoFrameInfos* infos = target->GetInfos();
      EXPECT_EQ(infos->matrixCoefficients, c.matrix);
      EXPECT_EQ(infos->chromaFormat, 2);
      EXPECT_EQ(infos->aspectCode, 2);
      // Field 0 must say 1 and field 1 must say 2, the first and the second field.
      EXPECT_EQ(infos->pictureStructure, static_cast<int32_t>(field + 1));
      source->UnlockVideoTarget();
    }
  }
}

TEST(ColorInserter, DurationEndsTheTargets) {
  Owned source;
  // A writable array, so that a parser cutting the text in place would show up in the comparison
  // below.
  char options[] = "--duration 250";
  ASSERT_TRUE(source->Open("YUV_16_128_128", options));
  EXPECT_STREQ(options, "--duration 250");  // the caller's text is not cut
  // The duration counts fields from 0, so 249 is the last one with a target and 250 the first
  // without.
  const CTimeCode last(249, VrkTbx::VS_PAL);
  const CTimeCode end(250, VrkTbx::VS_PAL);
  CVideoTarget* target = source->LockVideoTarget(&last, 0);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->timeCode, last);
  // 249 is odd, hence a second field.
  EXPECT_EQ(target->GetInfos()->pictureStructure, 2);
  EXPECT_FALSE(source->LockFree());
  source->UnlockVideoTarget();
  EXPECT_TRUE(source->LockFree());

  // A refused request must leave the lock free, since the caller has no target to unlock.
  EXPECT_EQ(source->LockVideoTarget(&end, 0), nullptr);
  EXPECT_TRUE(source->LockFree());
  EXPECT_FALSE(source->IsEof(&last));
  EXPECT_TRUE(source->IsEof(&end));
  CTimeCode reached;
  EXPECT_EQ(source->GotoEnd(&reached), 0);
  EXPECT_EQ(reached, end);
  // 250 PAL fields of 20 ms each make 5000 ms.
  EXPECT_DOUBLE_EQ(source->GetDuration(), 5000.0);

  CTimeCode first;
  CTimeCode lastOfRange;
  ASSERT_TRUE(source->LockRange(&first, &lastOfRange, nullptr, &last));
  EXPECT_EQ(first, CTimeCode(0, VrkTbx::VS_PAL));
  // The end of the range is exclusive: 250, although 249 was passed in.
  EXPECT_EQ(lastOfRange, end);
  source->UnlockRange();
  EXPECT_TRUE(source->LockFree());
}

TEST(ColorInserter, EndlessWithoutDuration) {
  Owned source;
  ASSERT_TRUE(source->Open("YUV_16_128_128", "--TCIn 100 --videosys 3"));
  const CTimeCode late(4000000, VrkTbx::VS_PAL);
  EXPECT_FALSE(source->IsEof(&late));
  CTimeCode reached;
  EXPECT_EQ(source->GotoEnd(&reached), 0);
  // GotoEnd answers 100 + 2160000 = 2160100, yet the later field 4000000 is neither at the end nor
  // refused a target. Without a duration the reported end is no limit.
  EXPECT_EQ(reached, CTimeCode(100 + 4320000 / 2, VrkTbx::VS_PAL));
  EXPECT_EQ(source->GotoStart(&reached), 0);
  EXPECT_EQ(reached, CTimeCode(100, VrkTbx::VS_PAL));
  EXPECT_TRUE(source->IsBof(&reached));
  EXPECT_EQ(source->GetVideoSystem(), 3);
  CVideoTarget* target = source->LockVideoTarget(&late, 0);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->timeCode, late);
  // This call alone must release the lock taken for the target, as no UnlockVideoTarget follows.
  source->UnlockVideoTargetsBefore(&late);
  EXPECT_TRUE(source->LockFree());
}

TEST(ColorInserter, ProgressiveDeliversWholeFrames) {
  for (const char* options : {"--progressive", "--outputScantype=p"}) {
    SCOPED_TRACE(options);
    Owned source;
    ASSERT_TRUE(source->Open("YUV_100_110_120", options));
    // Field 1 is asked for on purpose: interlaced output would answer with structure 2 and 288
    // lines, progressive output gives the whole frame.
    const CTimeCode second(1, VrkTbx::VS_PAL);
    CVideoTarget* target = source->LockVideoTarget(&second, 0);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetInfos()->pictureStructure, 3);
    EXPECT_EQ(target->GetFrame()->height, 576);
    EXPECT_TRUE(Uniform(target->GetFrame(), 100, 110, 120));
    source->UnlockVideoTarget();
  }
  // Names are case-sensitive, and only "p" is progressive.
  Owned source;
  ASSERT_TRUE(source->Open("YUV_100_110_120", "--Progressive --outputScantype=P"));
  const CTimeCode second(1, VrkTbx::VS_PAL);
  CVideoTarget* target = source->LockVideoTarget(&second, 0);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->GetInfos()->pictureStructure, 2);
  source->UnlockVideoTarget();
}

// Read answers false for a value it refuses, and that setting keeps its default. An unknown name
// such as --WIDTH is passed over without making the answer false.
TEST(ColorInserter, PictureSettings) {
  struct Case {
    const char* options;
    bool ok;
    uint16_t width, height;
    int videoSystem;
    uint32_t duration, inPoint;
  } cases[] = {
      {"", true, 720, 576, 3, 0, 0},
      {"--width 1280 --height 720 --videosys 6 --duration 50 --TCIn 7", true, 1280, 720, 6, 50, 7},
      {"--width", true, 720, 576, 3, 0, 0},               // the value is missing: the setting stays
      {"--width  1280", false, 720, 576, 3, 0, 0},        // single blanks only: the value is empty
      {"--width 721 --height 0 --videosys 12", false, 720, 576, 3, 0, 0},
      {"--duration -5 --TCIn 12x", false, 720, 576, 3, 0, 0},
      {"--outputwidth=1920 --outputheight=1080 --WIDTH 64", true, 1920, 1080, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // New settings for each row, so the expected numbers come from the defaults and that row's
    // text alone.
    ColorPictureSettings s;
    EXPECT_EQ(s.Read(c.options), c.ok);
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
    EXPECT_EQ(s.videoSystem, c.videoSystem);
    EXPECT_EQ(s.duration, c.duration);
    EXPECT_EQ(s.inPoint, c.inPoint);
  }
}

TEST(ColorInserter, ClosedHasNoTargets) {
  Owned source;
  const CTimeCode tc(0, VrkTbx::VS_PAL);
  // Asked before the first Open, and again below after Close: both must give no target.
  EXPECT_EQ(source->LockVideoTarget(&tc, 0), nullptr);
  ASSERT_TRUE(source->Open("YUV_16_128_128", nullptr));
  source->Close();
  EXPECT_FALSE(source->IsOpen());
  EXPECT_EQ(source->LockVideoTarget(&tc, 0), nullptr);
  EXPECT_TRUE(source->LockFree());
  // Reopening rebuilds the pictures.
  ASSERT_TRUE(source->Open("YUV_50_60_70", nullptr));
  // The colour differs from that of the first opening, so a picture left over from it would fail
  // the check.
  CVideoTarget* target = source->LockVideoTarget(&tc, 0);
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(Uniform(target->GetFrame(), 50, 60, 70));
  source->UnlockVideoTarget();
}

}  // namespace
