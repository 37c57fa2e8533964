// The reordering source over a scripted long-GOP navigator: pictures come out
// in display order from entry points at GOP starts, and an open GOP hands out
// two leading pictures of the GOP before it first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plugins/sources/framework/ReorderBufferizedDecoder.h"
#include "plugins/sources/framework/tests/SourceTestSupport.h"

namespace {

using sourcetest::LogCapture;
using sourcetest::WaitUntil;

// Plays a fixed list of frames as if it were a clip. Entry points are the list positions divisible
// by m_gop, m_pos is the position of the next picture, and m_leading counts the pictures before
// m_pos that an open GOP still has to hand out first.
class GopNavigator : public IVideoNavigator {
 public:
  GopNavigator(std::vector<int> frames, int gop, bool openGop, VrkTbx::VideoSystem vs = VrkTbx::VS_PAL)
      : IVideoNavigator(""), m_frames(std::move(frames)), m_gop(gop), m_openGop(openGop), m_vs(vs) {}

  // Systems up to 5 count fields, two to a frame, so frame 250 in PAL is count 500; the others
  // count one per frame.
  uint32_t PerFrame() const { return m_vs <= 5 ? 2u : 1u; }
  CTimeCode Tc(int frame) const { return CTimeCode(static_cast<uint32_t>(frame) * PerFrame(), m_vs); }

  int Open(const char*, int) override {
    m_open = true;
    m_pos = 0;
    m_leading = 0;
    RefreshInOutSys();
    return 1;
  }
  int IsOpen() override { return m_open ? 1 : 0; }
  void Close() override {
    m_open = false;
    m_limitsKnown = false;
  }
  bool RefreshInOutSys() override {
    if (!m_open) return false;
    m_videoSystem = m_vs;
    m_first = static_cast<uint32_t>(m_frames.front()) * PerFrame();
    // The end is exclusive: frames 250 to 261 in PAL give a range from 500 to 524.
    m_end = static_cast<uint32_t>(m_frames.back() + 1) * PerFrame();
    m_limitsKnown = true;
    return true;
  }
  int HasTwoFields() override { return m_vs <= 5 && twoFields ? 1 : 0; }
  int GetNextFrame(CTimeCode* tc, int* info) override {
    int frame = 0;
    // Leading pictures are read from behind m_pos, which stands still meanwhile. With m_pos 6 and
    // two leading pictures, the list positions handed out are 4, 5 and then 6.
    if (m_leading > 0) {
      frame = m_frames[static_cast<size_t>(m_pos - m_leading)];
      --m_leading;
    } else {
      if (m_pos >= static_cast<int>(m_frames.size())) return 100;
      frame = m_frames[static_cast<size_t>(m_pos++)];
    }
    return Hand(frame, tc, info);
  }
  int GetPrevFrame(CTimeCode* tc, int* info) override {
    m_leading = 0;
    if (m_pos <= 0) return 100;
    // Stepping back before reading makes the last frame the first one returned after GotoLastTc,
    // which leaves m_pos one past the end. Pending leading pictures are dropped.
    --m_pos;
    return Hand(m_frames[static_cast<size_t>(m_pos)], tc, info);
  }
  int GetFrameAt(CTimeCode tc, int* info) override {
    Goto(tc, nullptr);
    return GetNextFrame(nullptr, info);
  }
  int Goto(CTimeCode tc, CTimeCode* reached) override {
    if (!m_open || !tc.IsValid()) return -1;
    size_t index = 0;
    if (stuck) {
      index = m_frames.size() - 1;
    } else {
      // Finds the last listed frame not after the requested one, so gaps in the list are allowed,
      // then goes back to the start of its GOP. With frames from 250 and GOPs of six, 257 is
      // position 7, which becomes 6, frame 256.
      const int frame = static_cast<int>(tc.GetFieldCount() / PerFrame());
      while (index + 1 < m_frames.size() && m_frames[index + 1] <= frame) ++index;
      index -= index % static_cast<size_t>(m_gop);
    }
    m_pos = static_cast<int>(index);
    // The first GOP has nothing before it, so it never has leading pictures.
    m_leading = (m_openGop && index > 0) ? 2 : 0;
    // Reports the entry frame, not the picture that comes next. For an open GOP entered at frame
    // 256, the next GetNextFrame gives 254.
    if (reached != nullptr) *reached = Tc(m_frames[index]);
    return 0;
  }
  int GotoFirstTc(CTimeCode* tc) override {
    m_pos = 0;
    m_leading = 0;
    if (tc != nullptr) *tc = Tc(m_frames.front());
    return 0;
  }
  int GotoLastTc(CTimeCode* tc) override {
    m_pos = static_cast<int>(m_frames.size());
    m_leading = 0;
    if (tc != nullptr) *tc = Tc(m_frames.back());
    return 0;
  }

  // The frame handed out last. DecodeFrame takes its timecode from here, so a decode has to follow
  // its own read before another read happens.
  int current = -1;
  int reads = 0;
  bool stuck = false;
  // False: an interlaced system coded as whole frames, one target each.
  bool twoFields = true;

 private:
  int Hand(int frame, CTimeCode* tc, int* info) {
    current = frame;
    ++reads;
    if (tc != nullptr) *tc = Tc(frame);
    if (info != nullptr) *info = 1;
    return 0;
  }
  std::vector<int> m_frames;
  int m_gop;
  bool m_openGop;
  VrkTbx::VideoSystem m_vs;
  bool m_open = false;
  int m_pos = 0;
  int m_leading = 0;
};

class ReorderTestParameters : public IVideoBufferizedDecoder_Parameters {
 public:
  void ParseOptions(int minimal, const char* xml) override { Load(minimal, xml, "vsrc_test"); }
};

// Replaces decoding by stamping timecodes, so a test can tell from a target which picture it
// holds. The navigator is only referenced and must outlive the source.
class ReorderTestSource : public IReorderBufferizedDecoder {
 public:
  explicit ReorderTestSource(GopNavigator& nav) : IReorderBufferizedDecoder(&nav, &m_params), m_nav(nav) {}
  // Closing here happens while DecodeFrame and the members of this class still exist; in the base
  // destructor they would already be gone.
  ~ReorderTestSource() override { Close(); }
  void DecodeFrame(CVideoTarget* first, CVideoTarget* second, int) override {
    const CTimeCode tc = m_nav.Tc(m_nav.current);
    if (first != nullptr) first->timeCode = tc;
    // The second field is one count after the first. Either target may be null and is then
    // skipped.
    if (second != nullptr) second->timeCode = CTimeCode(tc.GetFieldCount() + 1, tc.GetVideoSystem());
  }
  bool IsProgressiveSource() override { return false; }
  int GetFramesPerStep() override { return 1; }
  ReorderTestParameters m_params;

 private:
  GopNavigator& m_nav;
};

// Plain numbers let a failed comparison print readable values.
std::vector<uint32_t> FieldCounts(const std::vector<CTimeCode>& keys) {
  std::vector<uint32_t> out;
  for (const CTimeCode& k : keys) out.push_back(k.GetFieldCount());
  return out;
}

// TO is not included: Range(250, 262) gives the twelve frames 250 to 261.
std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

// Two open GOPs of six frames from 00:00:10:00 (frame 250).
struct TwoGops {
  // Declared before the source, so it is built first and destroyed last.
  GopNavigator nav{Range(250, 262), 6, true};
  ReorderTestSource source{nav};
  TwoGops() { EXPECT_TRUE(source.Open("clip", "")); }
  // The picture of FRAME, looked up and released again.
  CTimeCode Picture(int frame, int field = 0) {
    // Field 1 of frame 250 is count 501.
    const CTimeCode want(nav.Tc(frame).GetFieldCount() + static_cast<uint32_t>(field), VrkTbx::VS_PAL);
    // Positioning stores the picture asked for; the thread the ones after it.
    WaitUntil([&] {
      const std::vector<CTimeCode> keys = source.BufferedTimeCodes();
      return std::find(keys.begin(), keys.end(), want) != keys.end();
    });
    CVideoTarget* t = source.LockVideoTarget(&want, 0);
    // A picture that never arrives becomes an invalid timecode, which fails the caller's
    // comparison instead of crashing the test.
    if (t == nullptr) return CTimeCode();
    // Copied before the release, after which the buffer may reuse the target.
    const CTimeCode got = t->timeCode;
    source.UnlockVideoTargetsBefore(&want);
    return got;
  }
};

TEST(ReorderBufferizedDecoder, ForwardBackwardAndGotoTcGiveEachPictureItsTimecode) {
  TwoGops c;
  for (int frame = 250; frame < 262; ++frame) {
    SCOPED_TRACE(frame);
    const CTimeCode want = c.nav.Tc(frame);
    CTimeCode reached;
    ASSERT_EQ(c.source.GotoTC(&want, &reached), 0);
    EXPECT_EQ(reached, want);
    EXPECT_EQ(c.Picture(frame), want);
    EXPECT_EQ(c.Picture(frame, 1), CTimeCode(want.GetFieldCount() + 1, VrkTbx::VS_PAL));
    // The leading pictures of the entry GOP were decoded but never stored.
    const std::vector<CTimeCode> keys = c.source.BufferedTimeCodes();
    ASSERT_FALSE(keys.empty());
    // Frame 258 is entered at 258 - 8 % 6 = 256, so the leading frames 254 and 255 must not be in
    // the buffer.
    EXPECT_GE(keys.front(), c.nav.Tc(frame - (frame - 250) % 6));
  }

  CTimeCode start;
  ASSERT_EQ(c.source.GotoStart(&start), 0);
  EXPECT_EQ(start, c.nav.Tc(250));
  // No positioning inside this loop: each release in Picture has to keep the buffer filling across
  // the GOP border at 256.
  for (int frame = 250; frame < 262; ++frame) EXPECT_EQ(c.Picture(frame), c.nav.Tc(frame)) << frame;

  const CTimeCode last = c.nav.Tc(261);
  ASSERT_EQ(c.source.GotoTC(&last, nullptr), 0);
  c.source.SetDirection(AVSource::Backward);
  for (int frame = 261; frame >= 250; --frame) {
    // Going backward, the second field of a frame has the higher count and so comes first.
    EXPECT_EQ(c.Picture(frame, 1), CTimeCode(c.nav.Tc(frame).GetFieldCount() + 1, VrkTbx::VS_PAL)) << frame;
    EXPECT_EQ(c.Picture(frame), c.nav.Tc(frame)) << frame;
  }
}

// The thread has woken for Preload's request and waits for the navigator
// while GotoTC runs: the pass is void, the buffer stays GotoTC's.
TEST(ReorderBufferizedDecoder, AFillRequestTheThreadWokeForBeforeAPositioningIsDropped) {
  TwoGops c;
  CTimeCode start;
  ASSERT_EQ(c.source.GotoStart(&start), 0);
  const CTimeCode at = c.nav.Tc(256);
  std::vector<CTimeCode> positioned;
  {
    c.nav.Lock();
    // A failed ASSERT returns from the test at once; without this guard the navigator would stay
    // locked and the buffering thread would wait for it forever.
    struct Unlock {
      GopNavigator& nav;
      ~Unlock() { nav.Unlock(); }
    } unlock{c.nav};
    ASSERT_EQ(c.source.Preload(0, -1), 0);
    // Only a request already taken exercises this case. Calling GotoTC sooner could overtake the
    // thread before it woke.
    ASSERT_TRUE(WaitUntil([&] { return c.source.FillRequestsTaken() == 1; }));
    ASSERT_EQ(c.source.GotoTC(&at, nullptr), 0);
    positioned = c.source.BufferedTimeCodes();
  }
  // The thread can finish its pass only after the block above has released the navigator, so the
  // buffer is compared once the request counts as handled.
  ASSERT_TRUE(WaitUntil([&] { return c.source.FillRequestsHandled() == 1; }));
  ASSERT_FALSE(positioned.empty());
  EXPECT_EQ(positioned.front(), at);
  EXPECT_EQ(FieldCounts(c.source.BufferedTimeCodes()), FieldCounts(positioned));
  // A release after the positioning asks for the pictures after it.
  EXPECT_EQ(c.Picture(256), at);
  EXPECT_EQ(c.Picture(257), c.nav.Tc(257));
}

TEST(ReorderBufferizedDecoder, BackwardFillAtTheStartEndsAtOnceAndIsReady) {
  TwoGops c;
  ASSERT_EQ(c.source.GotoStart(nullptr), 0);
  c.source.SetDirection(AVSource::Backward);
  ASSERT_TRUE(WaitUntil([&] { return c.source.IsReady(); }));
  // Nothing lies before frame 250, so the fill ends without adding a picture and the start stays
  // in the buffer.
  EXPECT_TRUE(c.source.IsEndReached());
  EXPECT_EQ(c.source.BufferedTimeCodes().front(), c.nav.Tc(250));
}

TEST(ReorderBufferizedDecoder, ANavigatorStuckOnOnePositionEndsTheSearch) {
  TwoGops c;
  LogCapture log;
  // Each Goto now lands on the last frame, 261, whatever was asked. The search for 253 can't get
  // closer and has to give up by itself, still returning 0.
  c.nav.stuck = true;
  const CTimeCode want = c.nav.Tc(253);
  CTimeCode reached;
  EXPECT_EQ(c.source.GotoTC(&want, &reached), 0);
  EXPECT_NE(log.Text().find("VideoNavigator repeatedly returned same TC !!"), std::string::npos);
}

TEST(ReorderBufferizedDecoder, ForwardPlayStoresUpToEightCountsPastTheOutLimit) {
  GopNavigator nav(Range(0, 40), 6, false);
  ReorderTestSource source(nav);
  ASSERT_TRUE(source.Open("clip", ""));
  // Frame 10 is count 20, so the fill should end with frame 14, whose fields are 28 and 29.
  const CTimeCode out = nav.Tc(10);
  source.SetLimits(nullptr, &out);
  CTimeCode start;
  ASSERT_EQ(source.GotoStart(&start), 0);
  // The host's first release asks for the fill.
  source.LockBuffer();
  source.UnlockVideoTargetsBefore(&start);
  ASSERT_TRUE(WaitUntil([&] { return source.IsReady(); }));
  EXPECT_TRUE(source.IsEndReached());
  const std::vector<CTimeCode> keys = source.BufferedTimeCodes();
  ASSERT_FALSE(keys.empty());
  // The counts are unsigned: a last picture before the limit would wrap to a huge number and fail
  // the upper bound.
  const uint32_t past = keys.back().GetFieldCount() - source.GetLimitOut()->GetFieldCount();
  EXPECT_GE(past, 8u);
  EXPECT_LE(past, 9u);  // the second field of the frame that crossed the guard
  // The clip has 40 frames, so a low read count shows that the fill stopped at the limit and not
  // at the end of the clip.
  EXPECT_LT(nav.reads, 20);
}

TEST(ReorderBufferizedDecoder, RangeMapShowsCurrentAndMissingFrames) {
  // In the map '<' is a frame before the current one, '*' the current one and '>' a later one.
  // Missing frames show as dashes, with the number between them for a long gap: 13 to 17 are
  // missing before 18, which gives "-5-", while 11 and 12 missing before 13 give just "--".
  struct Case {
    std::vector<int> frames;
    int current;
    const char* map;
  } cases[] = {
      {{10, 11, 12, 18}, 11, "<*>-5->"},
      {{10, 13}, 10, "*-->"},
  };
  for (const Case& k : cases) {
    // Progressive 50 frames a second: one entry per frame.
    GopNavigator nav(k.frames, 1, false, VrkTbx::VideoSystem(6));
    ReorderTestSource source(nav);
    ASSERT_TRUE(source.Open("clip", ""));
    CTimeCode start;
    ASSERT_EQ(source.GotoStart(&start), 0);
    source.LockBuffer();
    source.UnlockVideoTargetsBefore(&start);
    // At one entry per frame the buffered count equals the length of the list, so the map is read
    // only after the whole clip is stored.
    ASSERT_TRUE(WaitUntil([&] { return source.BufferedCount() == k.frames.size() && source.IsReady(); }));
    char map[256] = {};
    CTimeCode first, last;
    const CTimeCode current = nav.Tc(k.current);
    ASSERT_TRUE(source.LockRange(&first, &last, map, &current));
    source.UnlockRange();
    EXPECT_STREQ(map, k.map);
    EXPECT_EQ(first, nav.Tc(k.frames.front()));
    EXPECT_EQ(last, nav.Tc(k.frames.back()));
  }
}

TEST(ReorderBufferizedDecoder, FetchLeavesOnePictureAndAClosedSourceOpensAgain) {
  TwoGops c;
  const CTimeCode want = c.nav.Tc(257);
  CTimeCode reached;
  ASSERT_EQ(c.source.FetchTC(&want, &reached), 0);
  ASSERT_TRUE(WaitUntil([&] { return c.source.IsSuspended(); }));
  // The entry point is frame 256; the open GOP's first picture handed out is a
  // leading one of the GOP before, stored as the fetched picture.
  EXPECT_EQ(c.source.BufferedCount(), 2u);
  EXPECT_EQ(reached, c.nav.Tc(254));
  // Frame 300 lies beyond the clip, and the look-up has to return null rather than a neighbouring
  // picture.
  const CTimeCode missing = c.nav.Tc(300);
  EXPECT_EQ(c.source.LockVideoTarget(&missing, 0), nullptr);

  c.source.Close();
  EXPECT_EQ(c.source.BufferedCount(), 0u);
  // The same source and navigator are used again, so Open must restore whatever Close took down,
  // the filling of the buffer included.
  ASSERT_TRUE(c.source.Open("clip", ""));
  ASSERT_EQ(c.source.GotoStart(nullptr), 0);
  EXPECT_EQ(c.Picture(250), c.nav.Tc(250));
  EXPECT_EQ(c.Picture(251), c.nav.Tc(251));
}

TEST(ReorderBufferizedDecoder, AHostThreadFindsEveryFrameWhileTheBufferFills) {
  // One target per PAL frame: the look-up of a second field finds its frame.
  GopNavigator nav(Range(0, 60), 6, true);
  // With one target per frame, count 2f + 1 has no entry of its own and must return the target
  // stamped 2f.
  nav.twoFields = false;
  ReorderTestSource source(nav);
  ASSERT_TRUE(source.Open("clip", ""));
  const int system = source.GetVideoSystem();
  ASSERT_EQ(source.GotoStart(nullptr), 0);
  std::string faults;
  // The host's thread asks while the buffering thread refreshes the
  // navigator's limits and system on every picture it stores.
  std::thread host([&] {
    for (int frame = 0; frame < 60; ++frame) {
      for (uint32_t field = 0; field < 2; ++field) {
        const CTimeCode want(nav.Tc(frame).GetFieldCount() + field, VrkTbx::VS_PAL);
        CVideoTarget* t = nullptr;
        // The look-up that succeeds inside the wait also sets t, so the target is not looked up a
        // second time.
        if (!WaitUntil([&] { return (t = source.LockVideoTarget(&want, 0)) != nullptr; })) {
          faults += std::string(" missing ") + want.ToString();
          // One missing picture ends the thread, as each further one would cost a full wait.
          return;
        }
        if (t->timeCode != nav.Tc(frame)) faults += std::string(" ") + want.ToString() + " gave " + t->timeCode.ToString();
        source.UnlockVideoTargetsBefore(&want);
      }
      const CTimeCode here = nav.Tc(frame);
      // Frame 0 is the beginning, so the IsBof check starts at frame 1. The last frame, 59,
      // doesn't count as the end; only the position after it does, as checked below.
      if (source.IsEof(&here) || (frame > 0 && source.IsBof(&here))) faults += std::string(" end at ") + here.ToString();
      if (source.GetVideoSystem() != system || source.GetDuration() <= 0) faults += " system or duration lost";
    }
  });
  // The string is written by the host thread alone and read here only after the join, so it needs
  // no lock.
  host.join();
  EXPECT_EQ(faults, "");
  const CTimeCode end = nav.Tc(60);
  EXPECT_TRUE(source.IsEof(&end));
}

}  // namespace
