/*
 * Drives the buffered video decoder through a test source whose navigator can be told to fail or
 * hang at a given frame. Most tests position the source, which buffers one step of fields, then
 * preload to wake the buffering thread and wait until the end flag or the buffered count shows
 * that it has got there. They then compare the field counts held, lock single fields, or close and
 * delete the source while the thread is still reading. Because the thread works at the same time
 * as the test, its results are polled for, while the effects of positioning and preloading are
 * checked directly.
 */
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plugins/sources/framepool/FramePool.h"
#include "plugins/sources/framework/tests/SourceTestSupport.h"

namespace {

using sourcetest::LogCapture;
using sourcetest::TestClock;
using sourcetest::TestSource;
using sourcetest::WaitUntil;

// Timecodes here count fields, two to a frame, so field 39 belongs to frame 19.
CTimeCode Field(uint32_t n) { return CTimeCode(n, VrkTbx::VS_PAL); }

// The field counts in buffer order, so a comparison with a list also catches gaps, duplicates and
// wrong order.
std::vector<uint32_t> Counts(TestSource& s) {
  std::vector<uint32_t> out;
  for (const CTimeCode& tc : s.BufferedTimeCodes()) out.push_back(tc.GetFieldCount());
  return out;
}

// Fields from to end, end excluded.
std::vector<uint32_t> Fields(uint32_t from, uint32_t end) {
  std::vector<uint32_t> out;
  for (uint32_t n = from; n < end; ++n) out.push_back(n);
  return out;
}

// The buffer lock can be taken by another thread (it would block forever if held).
bool LockIsFree(IVideoSource& source) {
  // The flag is shared with the detached thread, so it still exists if that thread gets the lock
  // only after the wait here has given up.
  auto taken = std::make_shared<std::atomic<bool>>(false);
  std::thread([&source, taken] {
    source.LockBuffer();
    source.UnlockVideoTarget();
    taken->store(true);
  }).detach();
  return WaitUntil([&] { return taken->load(); });
}

// A source owned by the test, freed through its own SelfDelete.
struct Owned {
  explicit Owned(int frames, uint32_t start = 0) : s(new TestSource(frames, start)) {}
  // Runs on a failed ASSERT too, so the source is released on every way out of a test.
  ~Owned() { s->SelfDelete(); }
  TestSource* operator->() const { return s; }
  TestSource& operator*() const { return *s; }
  TestSource* s;
};

// Both numbers count fields: a size of 40 is full with fields 20 to 59, which are 20 frames.
std::string BufferXml(int size, int guard) {
  return "<c><video_defaults><ubuffersize>" + std::to_string(size) + "</ubuffersize><ubackguardsize>" +
         std::to_string(guard) + "</ubackguardsize></video_defaults></c>";
}

TEST(BufferizedDecoder, PlayingForwardToTheOutLimitNeverBuffersIt) {
  Owned src(100);
  ASSERT_TRUE(src->Open("clip", nullptr));
  const CTimeCode in = Field(20);
  const CTimeCode out = Field(40);
  // The limits are set before the positioning, which starts from the in limit.
  src->SetLimits(&in, &out);
  CTimeCode reached;
  ASSERT_EQ(src->GotoStart(&reached), 0);
  EXPECT_EQ(reached.GetFieldCount(), 20u);
  // Positioning reads one frame, which is two fields.
  EXPECT_EQ(Counts(*src), (std::vector<uint32_t>{20, 21}));
  // A direction of -1 keeps the current one, here forward.
  ASSERT_EQ(src->Preload(2, -1), 0);
  ASSERT_TRUE(WaitUntil([&] { return src->IsEndReached(); }));
  const std::vector<uint32_t> counts = Counts(*src);
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.front(), 20u);
  // The out limit itself is excluded, so 20 to 39 makes 20 fields.
  EXPECT_EQ(counts.back(), 39u);
  EXPECT_EQ(counts.size(), 20u);
  // Each field is its own frame's picture.
  const CTimeCode f39 = Field(39);
  CVideoTarget* t = src->LockVideoTarget(&f39, 0);
  ASSERT_NE(t, nullptr);
  // The first byte of the picture is the frame number: field 39 / 2 gives 19.
  EXPECT_EQ(t->GetFrame()->buffer[0], 19);
  src->UnlockVideoTarget();
}

TEST(BufferizedDecoder, PlayingBackwardToTheInLimitBuffersItAndStops) {
  Owned src(100);
  ASSERT_TRUE(src->Open("clip", nullptr));
  src->SetDirection(AVSource::Backward);
  const CTimeCode in = Field(20);
  const CTimeCode out = Field(60);
  src->SetLimits(&in, &out);
  CTimeCode reached;
  ASSERT_EQ(src->GotoEnd(&reached), 0);
  // The end position is the last whole frame before the out limit of 60.
  EXPECT_EQ(Counts(*src), (std::vector<uint32_t>{58, 59}));
  ASSERT_EQ(src->Preload(3, -1), 0);
  ASSERT_TRUE(WaitUntil([&] { return src->IsEndReached(); }));
  // Unlike the out limit, the in limit is part of the range, so field 20 is buffered.
  EXPECT_EQ(Counts(*src), Fields(20, 60));
}

// The thread has woken for SetDirection's request and waits for the navigator
// while GotoEnd runs: the request is void, the buffer stays GotoEnd's.
TEST(BufferizedDecoder, AFillRequestTheThreadWokeForBeforeAPositioningIsDropped) {
  Owned src(100);
  ASSERT_TRUE(src->Open("clip", nullptr));
  const CTimeCode in = Field(20);
  const CTimeCode out = Field(60);
  src->SetLimits(&in, &out);
  {
    // While the test holds the navigator, the woken thread cannot read. That fixes the order:
    // request taken first, positioning second.
    src->navigator.Lock();
    // Lets the navigator go when the block is left, also on a failed ASSERT; otherwise the
    // buffering thread would stay blocked.
    struct Unlock {
      sourcetest::ScriptedNavigator& navigator;
      ~Unlock() { navigator.Unlock(); }
    } unlock{src->navigator};
    src->SetDirection(AVSource::Backward);
    // Waits until the thread has taken the request, since a request still pending at the
    // positioning would be a different case.
    ASSERT_TRUE(WaitUntil([&] { return src->FillRequestsTaken() == 1; }));
    CTimeCode reached;
    ASSERT_EQ(src->GotoEnd(&reached), 0);
  }
  ASSERT_TRUE(WaitUntil([&] { return src->FillRequestsHandled() == 1; }));
  EXPECT_EQ(Counts(*src), (std::vector<uint32_t>{58, 59}));
  // The single read is GotoEnd's own; the dropped request added none.
  EXPECT_EQ(src->navigator.reads.load(), 1);
  // A request asked after the positioning is served, each field once.
  ASSERT_EQ(src->Preload(3, -1), 0);
  ASSERT_TRUE(WaitUntil([&] { return src->IsEndReached(); }));
  EXPECT_EQ(Counts(*src), Fields(20, 60));
}

// The host turns the play direction while the thread fills and trims, which
// read it: once the host settles on forward, the buffer runs on whole to the
// out limit.
TEST(BufferizedDecoder, DirectionTurnedWhileTheThreadFillsEndsInAWholeBuffer) {
  Owned src(100);
  ASSERT_TRUE(src->Open("clip", nullptr));
  const CTimeCode in = Field(20);
  const CTimeCode out = Field(40);
  src->SetLimits(&in, &out);
  CTimeCode reached;
  ASSERT_EQ(src->GotoStart(&reached), 0);
  ASSERT_EQ(src->Preload(2, -1), 0);
  // The last pass has i = 39, which is odd, so the loop ends on forward.
  for (int i = 0; i < 40; ++i) src->SetDirection(i % 2 == 0 ? AVSource::Backward : AVSource::Forward);
  ASSERT_EQ(src->GetDirection(), AVSource::Forward);
  ASSERT_EQ(src->Preload(2, -1), 0);
  ASSERT_TRUE(WaitUntil([&] { return src->IsEndReached(); }));
  const std::vector<uint32_t> counts = Counts(*src);
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.back(), 39u);
  // Where the buffer begins depends on how the turns met the thread, so the first field is taken
  // as found. From there to the out limit no field may be missing or doubled.
  EXPECT_EQ(counts, Fields(counts.front(), 40));
}

TEST(BufferizedDecoder, APreloadBackwardOnceTheInLimitIsBufferedAddsNothingBeforeIt) {
  Owned src(100);
  ASSERT_TRUE(src->Open("clip", nullptr));
  const CTimeCode in = Field(20);
  const CTimeCode out = Field(60);
  src->SetLimits(&in, &out);
  CTimeCode reached;
  ASSERT_EQ(src->GotoEnd(&reached), 0);
  // Asks for 30 frames where only 19 remain before frame 29, so the in limit ends the preload. The
  // preload reads in the calling thread, and the result can be checked without waiting.
  ASSERT_EQ(src->Preload(30, AVSource::Backward), 0);
  EXPECT_TRUE(src->IsEndReached());
  EXPECT_EQ(Counts(*src), Fields(20, 60));
  // With the limit already buffered, another preload must leave the same fields, with none before
  // 20 and none twice.
  ASSERT_EQ(src->Preload(3, -1), 0);
  EXPECT_TRUE(src->IsEndReached());
  EXPECT_EQ(Counts(*src), Fields(20, 60));
}

TEST(BufferizedDecoder, GotoPastTheOutLimitLandsOnTheFrameBeforeIt) {
  Owned src(100);
  ASSERT_TRUE(src->Open("clip", nullptr));
  const CTimeCode out = Field(60);
  const CTimeCode none;
  // An invalid timecode leaves that side without a limit.
  src->SetLimits(&none, &out);
  const CTimeCode wanted = Field(100);
  CTimeCode reached;
  ASSERT_EQ(src->GotoTC(&wanted, &reached), 0);
  EXPECT_EQ(reached.GetFieldCount(), 58u);
  EXPECT_EQ(Counts(*src), (std::vector<uint32_t>{58, 59}));
  // Nothing open: no positioning.
  Owned closed(10);
  // With no media open the call fails with -1.
  EXPECT_EQ(closed->GotoTC(nullptr, &reached), -1);
}

TEST(BufferizedDecoder, AFirstLockNeedsNoWaitAndAWaitedOneNeedsAFillPass) {
  Owned src(100);
  ASSERT_TRUE(src->Open("clip", nullptr));
  CTimeCode reached;
  ASSERT_EQ(src->GotoStart(&reached), 0);
  // A wait time of 0 looks in the buffer at once, without waiting for the ready event.
  CVideoTarget* t = src->LockVideoTarget(&reached, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->timeCode.GetFieldCount(), 0u);
  src->UnlockVideoTarget();
  // The positioning signals nothing: a waited lock of a field not buffered
  // times out, lock left free.
  const CTimeCode next = Field(2);
  LogCapture log;
  EXPECT_EQ(src->LockVideoTarget(&next, 20), nullptr);
  EXPECT_NE(log.Text().find("WARNING\tWait4SourceReady TIMEOUT !!!"), std::string::npos);
  EXPECT_TRUE(LockIsFree(*src));
  // The preload buffers the next frame and wakes the thread, whose pass signals the event that the
  // timed-out lock was missing.
  ASSERT_EQ(src->Preload(1, -1), 0);
  t = src->LockVideoTarget(&next, 5000);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->timeCode.GetFieldCount(), 2u);
  // Gives back the lock as well as dropping the fields before this one, so no separate unlock
  // follows.
  src->UnlockVideoTargetsBefore(&next);
  EXPECT_TRUE(LockIsFree(*src));
}

// Playing on: a release clears the ready event and starts a fill pass; the
// next field, already decoded, is handed at once while the pass still runs.
TEST(BufferizedDecoder, AWaitedLockOfABufferedFieldDoesNotWaitForTheFillPass) {
  Owned src(100);
  ASSERT_TRUE(src->Open("clip", nullptr));
  CTimeCode reached;
  ASSERT_EQ(src->GotoStart(&reached), 0);
  src->navigator.HangAt(3);
  // Frees the hung read on every way out. It is declared after the source and so runs before the
  // source is deleted, which would otherwise have to wait for the thread.
  struct Release {
    sourcetest::ScriptedNavigator& navigator;
    ~Release() { navigator.Release(); }
  } release{src->navigator};
  ASSERT_EQ(src->Preload(1, -1), 0);  // fields 0 to 3; the pass then hangs on frame 3
  ASSERT_TRUE(WaitUntil([&] { return src->navigator.Hanging(); }));
  ASSERT_NE(src->LockVideoTarget(&reached, 0), nullptr);
  // This release clears the ready event while the pass hangs, so the locks below succeed only if
  // the buffer is searched before waiting.
  src->UnlockVideoTargetsBefore(&reached);
  for (uint32_t n : {2u, 3u}) {
    const CTimeCode field = Field(n);
    CVideoTarget* t = src->LockVideoTarget(&field, 2000);
    ASSERT_NE(t, nullptr) << n;
    EXPECT_EQ(t->timeCode.GetFieldCount(), n);
    // Fields 2 and 3 are the two halves of frame 1.
    EXPECT_EQ(t->GetFrame()->buffer[0], 1);
    src->UnlockVideoTarget();
  }
  // A field the hung pass has not decoded still waits for it.
  const CTimeCode later = Field(6);
  EXPECT_EQ(src->LockVideoTarget(&later, 20), nullptr);
}

TEST(BufferizedDecoder, AnAbsentTimecodeGivesNullWithTheLockFree) {
  Owned src(100);
  ASSERT_TRUE(src->Open("clip", nullptr));
  CTimeCode reached;
  ASSERT_EQ(src->GotoStart(&reached), 0);
  const CTimeCode far = Field(150);
  const CTimeCode before = Field(0);
  // Has the same count as the buffered field 1 but another video system, so a match on the count
  // alone would be wrong.
  const CTimeCode other(1, VrkTbx::VS_NTSC);
  // Three ways to miss: a field of the media that is not buffered, a timecode of another system,
  // and null. Each must return with the lock released, because a caller given null does not
  // unlock.
  for (const CTimeCode* tc : {&far, &other, static_cast<const CTimeCode*>(nullptr)}) {
    EXPECT_EQ(src->LockVideoTarget(tc, 0), nullptr);
    EXPECT_TRUE(LockIsFree(*src));
  }
  // Two fields held at once, then two unlocks.
  const CTimeCode second = Field(1);
  // The lock is counted for its holder: the same thread takes it twice and must release it twice.
  ASSERT_NE(src->LockVideoTarget(&before, 0), nullptr);
  ASSERT_NE(src->LockVideoTarget(&second, 0), nullptr);
  src->UnlockVideoTarget();
  src->UnlockVideoTarget();
  EXPECT_TRUE(LockIsFree(*src));
  // An unlock without a lock is refused, not a broken lock.
  LogCapture log;
  src->UnlockVideoTarget();
  EXPECT_NE(log.Text().find("unlock without a held lock ignored"), std::string::npos);
  EXPECT_TRUE(LockIsFree(*src));
}

TEST(BufferizedDecoder, TurningBackwardTrimsTheFrontOfPlayToTheBackGuardAndReadsOnBeforeTheBuffer) {
  Owned src(100);
  // Set before Open: room for 40 fields, with a back guard of 6.
  src->Configure(0, BufferXml(40, 6).c_str());
  ASSERT_TRUE(src->Open("clip", nullptr));
  const CTimeCode start = Field(20);
  CTimeCode reached;
  ASSERT_EQ(src->GotoTC(&start, &reached), 0);
  ASSERT_EQ(src->Preload(1, -1), 0);
  ASSERT_TRUE(WaitUntil([&] { return src->BufferedCount() == 40; }));
  EXPECT_EQ(Counts(*src).back(), 59u);
  const CTimeCode played = Field(50);
  // Locking field 50 makes it the play position, from which the trim after the turn is measured.
  ASSERT_NE(src->LockVideoTarget(&played, 0), nullptr);
  src->UnlockVideoTarget();
  src->SetDirection(AVSource::Backward);
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<uint32_t> c = Counts(*src);
    // The buffer is full again at 40 fields: trimming leaves 20 to 55, which is 36, and reading
    // two frames back adds 16 to 19.
    return c.size() == 40 && c.front() == 16;
  })) << ::testing::PrintToString(Counts(*src));
  // 50 plus the back guard: 56 and later went back to the pool.
  EXPECT_EQ(Counts(*src).back(), 55u);
}

TEST(BufferizedDecoder, AFrameThatFailsToDecodeIsBufferedWithoutPicture) {
  Owned src(100);
  // Frame 1 is fields 2 and 3, the two expected without a picture.
  src->failFrame = 1;
  ASSERT_TRUE(src->Open("clip", nullptr));
  CTimeCode reached;
  ASSERT_EQ(src->GotoStart(&reached), 0);
  ASSERT_EQ(src->Preload(2, -1), 0);
  for (uint32_t f : {0u, 1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(f);
    const CTimeCode tc = Field(f);
    CVideoTarget* t = src->LockVideoTarget(&tc, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->timeCode.GetFieldCount(), f);
    // A failed frame keeps its place and timecodes with a null buffer, so the frames after it are
    // still found at their own fields.
    EXPECT_EQ(t->GetFrame()->buffer == nullptr, f == 2 || f == 3);
    src->UnlockVideoTarget();
  }
}

// A read the navigator says failed on the file ends the buffer there and
// marks the source, which a host tells apart from the media's end and from
// any other error; the next Open clears it.
TEST(BufferizedDecoder, AReadFailedOnTheFileMarksTheSourceUntilItIsOpenedAgain) {
  struct Case {
    int code;
    bool failed;
  };
  // All three codes end the buffer at the same field; only the read failure marks the source.
  for (const Case c : {Case{kVrkReadFailed, true}, Case{-1, false}, Case{kVrkNoMoreData, false}}) {
    SCOPED_TRACE(c.code);
    Owned src(100);
    src->navigator.failAt = 3;
    src->navigator.failCode = c.code;
    ASSERT_TRUE(src->Open("clip", nullptr));
    EXPECT_FALSE(src->ReadFailed());
    CTimeCode reached;
    ASSERT_EQ(src->GotoStart(&reached), 0);
    ASSERT_EQ(src->Preload(2, -1), 0);
    ASSERT_TRUE(WaitUntil([&] { return src->IsEndReached(); }));
    // The read of frame 3 fails, so frames 0 to 2 are held, which are fields 0 to 5.
    EXPECT_EQ(Counts(*src), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(src->ReadFailed(), c.failed);
    src->navigator.failAt = -1;
    // Opened again without a Close in between; this alone must clear the mark.
    ASSERT_TRUE(src->Open("clip", nullptr));
    EXPECT_FALSE(src->ReadFailed());
  }
}

TEST(BufferizedDecoder, TheRangeMapStopsAtItsBufferSize) {
  Owned src(700);
  src->Configure(0, BufferXml(1100, 10).c_str());
  ASSERT_TRUE(src->Open("clip", nullptr));
  CTimeCode first;
  CTimeCode last;
  // With nothing buffered the map must not be written at all, so even this short array keeps its
  // text.
  char small[8] = "unused";
  const CTimeCode none;
  ASSERT_TRUE(src->LockRange(&first, &last, small, &none));
  src->UnlockRange();
  EXPECT_FALSE(first.IsValid());
  EXPECT_FALSE(last.IsValid());
  EXPECT_STREQ(small, "unused");

  CTimeCode reached;
  ASSERT_EQ(src->GotoStart(&reached), 0);  // fields 0 and 1; the thread is not woken
  // The extra bytes show whether anything is written past the map's size.
  char map[kVideoSourceMapSize + 8];
  // The map has one character per buffered field, seen from the current one: | for the field
  // itself, > for a later one and < for an earlier one. At field 5 both buffered fields lie
  // behind, which gives two <.
  for (const auto& [at, text] : {std::pair<uint32_t, const char*>{0, "|>"}, {1, "<|"}, {5, "<<"}}) {
    const CTimeCode current = Field(at);
    std::memset(map, '_', sizeof(map));
    ASSERT_TRUE(src->LockRange(&first, &last, map, &current));
    src->UnlockRange();
    EXPECT_STREQ(map, text);
  }
  EXPECT_EQ(first.GetFieldCount(), 0u);
  EXPECT_EQ(last.GetFieldCount(), 1u);

  const CTimeCode current = Field(2);

  ASSERT_EQ(src->Preload(600, -1), 0);
  // 600 frames would be 1200 fields, so the configured size of 1100 ends the preload.
  ASSERT_EQ(src->BufferedCount(), 1100u);
  std::memset(map, '_', sizeof(map));
  ASSERT_TRUE(src->LockRange(&first, &last, map, &current));
  src->UnlockRange();
  // The text is cut to leave room for the closing zero, while the last timecode still reports the
  // real end of the buffer.
  EXPECT_EQ(std::strlen(map), kVideoSourceMapSize - 1);
  EXPECT_EQ(map[kVideoSourceMapSize], '_');
  EXPECT_EQ(last.GetFieldCount(), 1099u);
  EXPECT_TRUE(LockIsFree(*src));
}

TEST(BufferizedDecoder, CloseWithAHungNavigatorReturnsAfterTheTimeOutAndTheThreadEndsLater) {
  const size_t outBefore = CGlobalVTPool::Counters().outstanding;
  auto* src = new TestSource(100);
  auto clock = std::make_shared<TestClock>();
  // Set before Open; the time that Close waits for the thread is read back from this clock.
  src->SetClock(clock);
  ASSERT_TRUE(src->Open("clip", nullptr));
  CTimeCode reached;
  ASSERT_EQ(src->GotoStart(&reached), 0);
  src->navigator.HangAt(5);
  ASSERT_EQ(src->Preload(1, -1), 0);
  ASSERT_TRUE(WaitUntil([&] { return src->navigator.Hanging(); }));
  LogCapture log;
  src->Close();
  EXPECT_EQ(clock->waitedMs.load(), 20000u);
  EXPECT_NE(log.Text().find("WARNING! ::Close - Buffering Thread wait TimeOut - Calling TerminateThread !"),
            std::string::npos);
  EXPECT_EQ(src->navigator.closes.load(), 0);  // the thread still reads through it
  // An Open meanwhile waits for the thread to finish the close, and is not undone by it.
  src->navigator.HangAt(-1);
  bool reopened = false;
  // Open may block until the old thread has finished, so it runs on a thread of its own while this
  // one releases the navigator.
  std::thread opener([&] { reopened = src->Open("clip", nullptr); });
  src->navigator.Release();
  opener.join();
  EXPECT_TRUE(reopened);
  // Exactly one close, made by the old thread before the new Open took effect.
  EXPECT_EQ(src->navigator.closes.load(), 1);
  EXPECT_TRUE(src->IsOpen());
  src->SetClock(SystemSourceClock());
  src->SelfDelete();
  EXPECT_EQ(CGlobalVTPool::Counters().outstanding, outBefore);
}

TEST(BufferizedDecoder, SelfDeleteWithAHungNavigatorLeavesTheDeleteToTheThread) {
  // Declared outside the source because it is read after the source has gone.
  std::atomic<bool> destroyed{false};
  auto* src = new TestSource(100, 0, &destroyed);
  src->SetClock(std::make_shared<TestClock>());
  ASSERT_TRUE(src->Open("clip", nullptr));
  CTimeCode reached;
  ASSERT_EQ(src->GotoStart(&reached), 0);
  src->navigator.HangAt(4);
  ASSERT_EQ(src->Preload(1, -1), 0);
  ASSERT_TRUE(WaitUntil([&] { return src->navigator.Hanging(); }));
  // The hung thread still uses the object, so this call must return without deleting it; the
  // thread does so once its read comes back.
  src->SelfDelete();
  EXPECT_FALSE(destroyed.load());
  src->navigator.Release();
  EXPECT_TRUE(WaitUntil([&] { return destroyed.load(); }));
}

TEST(BufferizedDecoder, SelfDeleteOfAnOpenSourceStopsItsThreadAndReturnsEveryTarget) {
  const size_t outBefore = CGlobalVTPool::Counters().outstanding;
  auto* src = new TestSource(100);
  ASSERT_TRUE(src->Open("clip", nullptr));
  CTimeCode reached;
  ASSERT_EQ(src->GotoStart(&reached), 0);
  ASSERT_EQ(src->Preload(5, -1), 0);
  ASSERT_TRUE(WaitUntil([&] { return src->BufferedCount() == 50; }));
  // Every buffered field holds one target of the pool, so a full default buffer adds 50.
  EXPECT_EQ(CGlobalVTPool::Counters().outstanding, outBefore + 50);
  src->SelfDelete();
  // Checked without waiting: the thread is stopped and its targets are back before the call
  // returns.
  EXPECT_EQ(CGlobalVTPool::Counters().outstanding, outBefore);
}

TEST(BufferizedDecoder, WithSeveralFramesPerStepOnlyWholeGroupsAreBuffered) {
  const size_t outBefore = CGlobalVTPool::Counters().outstanding;
  {
    Owned src(7);
    // Set before Open, after which the buffer size and back guard are read. Seven frames in steps
    // of two leave one over.
    src->navigator.framesPerStep = 2;
    ASSERT_TRUE(src->Open("clip", nullptr));
    EXPECT_EQ(src->BufferSize(), 100);
    EXPECT_EQ(src->BackGuard(), 32);
    CTimeCode reached;
    ASSERT_EQ(src->GotoStart(&reached), 0);
    EXPECT_EQ(src->BufferedCount(), 4u);  // one step: two frames of two fields
    ASSERT_EQ(src->Preload(0, -1), 0);    // wakes the thread, reads nothing itself
    ASSERT_TRUE(WaitUntil([&] { return src->IsEndReached(); }));
    // Frames 2-3 and 4-5 as groups; frame 6 had no partner and went back.
    EXPECT_EQ(src->BufferedCount(), 12u);
    // Three groups of two frames make 12 fields, 0 to 11.
    EXPECT_EQ(Counts(*src).back(), 11u);
    EXPECT_EQ(CGlobalVTPool::Counters().outstanding, outBefore + 12);
  }
  EXPECT_EQ(CGlobalVTPool::Counters().outstanding, outBefore);
}

TEST(BufferizedDecoder, ThePriorityReachesTheBufferingThreadAtStartAndAtOnce) {
  const int base = getpriority(PRIO_PROCESS, 0);
  Owned src(10);
  src->SetPriority(-1);
  ASSERT_TRUE(src->Open("clip", nullptr));
  const auto tid = static_cast<id_t>(src->BufferingThreadId());
  ASSERT_NE(tid, 0u);
  // The thread applies the priority set before Open as it starts, so the value is polled for; -1
  // lowers it by 5 steps of niceness.
  EXPECT_TRUE(WaitUntil([&] { return getpriority(PRIO_PROCESS, tid) == sourcetest::ExpectedNiceness(base, 5); }));
  src->SetPriority(-2);
  // No polling here: for a running thread the change is made within SetPriority itself.
  EXPECT_EQ(getpriority(PRIO_PROCESS, tid), sourcetest::ExpectedNiceness(base, 10));
  // The calling thread's own niceness must not move.
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), base);
}

TEST(BufferizedDecoder, TheMediaFactsComeFromTheNavigatorOnceOpen) {
  // 100 frames from field 1000 on cover fields 1000 to 1199.
  Owned src(100, 1000);
  EXPECT_EQ(src->GetVideoSystem(), 3);
  EXPECT_EQ(src->GetDuration(), 0);
  EXPECT_FALSE(src->Open("missing", nullptr));
  EXPECT_FALSE(src->IsOpen());
  ASSERT_TRUE(src->Open("clip", "--outputscantype=p"));
  EXPECT_TRUE(src->IsOpen());
  EXPECT_EQ(src->GetVideoSystem(), VrkTbx::VS_FIELD_PAL);
  // Milliseconds: 100 frames at 25 a second.
  EXPECT_DOUBLE_EQ(src->GetDuration(), 4000.0);
  const CTimeCode end = Field(1200);
  const CTimeCode last = Field(1199);
  const CTimeCode before = Field(999);
  const CTimeCode first = Field(1000);
  // The end is the first field after the media, so 1199 is still inside; likewise only fields
  // before 1000 count as before the beginning.
  EXPECT_TRUE(src->IsEof(&end));
  EXPECT_FALSE(src->IsEof(&last));
  EXPECT_TRUE(src->IsBof(&before));
  EXPECT_FALSE(src->IsBof(&first));
  CTimeCode in = Field(5);
  CTimeCode out = Field(6);
  // Both timecodes start out valid, to show that the failing call clears them.
  EXPECT_EQ(src->GetTcIn(&in, &out, nullptr), -1);
  EXPECT_FALSE(in.IsValid());
  EXPECT_FALSE(out.IsValid());
  src->Close();
  EXPECT_FALSE(src->IsOpen());
  // The failed Open did not close the navigator; the one close comes from Close.
  EXPECT_EQ(src->navigator.closes.load(), 1);
}

}  // namespace
