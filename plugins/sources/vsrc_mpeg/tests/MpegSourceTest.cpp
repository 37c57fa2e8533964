// The MPEG source over ffmpeg's MPEG-2 streams with GOP timecodes from
// 23:59:58:00: positioning by timecode, the midnight crossing, timecodes from
// PTS, the stream edges, a descriptor naming its stream, two video PIDs, and
// the pictures against ffmpeg's own decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "plugins/sources/framework/tests/SourceTestSupport.h"
#include "plugins/sources/vsrc_mpeg/BufferizedVideoMpegDecoder.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

// The target of WANT once the buffering thread has stored it (a generous
// bound, not a timing), locked; null when it never comes.
template <typename Source>
CVideoTarget* LockWhenBuffered(Source& s, const CTimeCode& want) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    const std::vector<CTimeCode> keys = s.BufferedTimeCodes();
    if (std::find(keys.begin(), keys.end(), want) != keys.end()) return s.LockVideoTarget(&want, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return nullptr;
}


using qvn::testsupport::Ffmpeg;
using qvn::testsupport::TempDir;

constexpr int kFrames = 100;  // 4 s at 25 frames a second

class MpegSource : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir("qvn-vsrc-mpeg-");
    const std::string src = "-f lavfi -i testsrc2=size=720x576:rate=25:duration=4 ";
    const std::string video = "-c:v mpeg2video -b:v 8M -g 12 -bf 2 -flags +ildct+ilme -top 1 -timecode 23:59:58:00 ";
    Ffmpeg(src + video + "-f mpegts " + Path("clip.ts"));
    Ffmpeg(src + video + "-f mpeg2video " + Path("clip.m2v"));
    Ffmpeg(src + video + "-f dvd " + Path("clip.mpg"));
    Ffmpeg(src + "-f lavfi -i testsrc=size=720x576:rate=25:duration=4 -map 0:v -map 1:v " + video + "-f mpegts " +
           Path("two.ts"));
    Ffmpeg("-i " + Path("clip.ts") + " -f rawvideo -pix_fmt yuv420p " + Path("clip.yuv"));
    Ffmpeg("-f lavfi -i testsrc2=size=352x288:rate=25:duration=4 -c:v mpeg1video -b:v 2M -g 12 -bf 2 "
           "-timecode 23:59:58:00 -f mpeg " + Path("mpeg1.mpg"));
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  static std::string Path(const std::string& name) { return dir->FileString(name); }
  // 23:59:58:00 plus FRAME frames, in fields of PAL.
  static CTimeCode Frame(int frame, int field = 0) {
    CTimeCode tc(0, VrkTbx::VS_PAL);
    tc.SetHMSF(23, 59, 58, 0);
    return CTimeCode(tc.GetFieldCount() + 2u * static_cast<uint32_t>(frame) + static_cast<uint32_t>(field), VrkTbx::VS_PAL);
  }
  static TempDir* dir;
};
TempDir* MpegSource::dir = nullptr;

std::vector<uint32_t> BufferedFields(CBufferizedVideoMpegDecoder& s) {
  std::vector<uint32_t> out;
  for (const CTimeCode& tc : s.BufferedTimeCodes()) out.push_back(tc.GetFieldCount());
  return out;
}

CTimeCode Locked(CBufferizedVideoMpegDecoder& s, const CTimeCode& tc) {
  CVideoTarget* t = s.LockVideoTarget(&tc, 0);
  if (t == nullptr) return CTimeCode();
  const CTimeCode got = t->timeCode;
  s.UnlockVideoTarget();
  return got;
}

TEST_F(MpegSource, GotoTcReachesEveryAskedPictureAcrossMidnight) {
  for (const char* file : {"clip.ts", "clip.m2v", "clip.mpg"}) {
    SCOPED_TRACE(file);
    CBufferizedVideoMpegDecoder s("");
    ASSERT_TRUE(s.Open(Path(file).c_str(), ""));
    CTimeCode in, out;
    ASSERT_EQ(s.GetTcIn(&in, &out, nullptr), 0);
    EXPECT_EQ(in, Frame(0));
    for (int frame : {0, 1, 5, 11, 12, 13, 30, 49, 50, 51, 77, 99}) {
      SCOPED_TRACE(frame);
      const CTimeCode want = Frame(frame);
      CTimeCode reached;
      ASSERT_EQ(s.GotoTC(&want, &reached), 0);
      EXPECT_EQ(reached, want);
      EXPECT_EQ(Locked(s, want), want);
      EXPECT_EQ(Locked(s, Frame(frame, 1)), Frame(frame, 1));
    }
    // After midnight the count keeps growing: positioning stays monotonic.
    EXPECT_GT(Frame(60).GetFieldCount(), Frame(40).GetFieldCount());
  }
}

TEST_F(MpegSource, EdgesOfTheStreamAnswerStartAndEnd) {
  CBufferizedVideoMpegDecoder s("");
  ASSERT_TRUE(s.Open(Path("clip.ts").c_str(), ""));
  CTimeCode before(0, VrkTbx::VS_PAL);
  before.SetHMSF(23, 0, 0, 0);
  CTimeCode reached;
  EXPECT_EQ(s.GotoTC(&before, &reached), -2);
  EXPECT_EQ(Locked(s, Frame(0)), Frame(0));  // the first picture is decoded
  const CTimeCode after = Frame(kFrames + 500);
  EXPECT_EQ(s.GotoTC(&after, &reached), -1);
  const CTimeCode nowhere = Frame(kFrames + 500);
  EXPECT_EQ(s.LockVideoTarget(&nowhere, 0), nullptr);
}

TEST_F(MpegSource, CalcTcTakesTimecodesFromPts) {
  CBufferizedVideoMpegDecoder s("");
  ASSERT_TRUE(s.Open(Path("clip.ts").c_str(), "--calc_tc"));
  EXPECT_EQ(s.UseStreamTc(), 0);
  CTimeCode in, out;
  ASSERT_EQ(s.GetTcIn(&in, &out, nullptr), 0);
  EXPECT_EQ(in.GetFieldCount(), 0u);  // a closed first GOP starts at 0
  for (int frame : {0, 7, 40, 90}) {
    const CTimeCode want(2u * static_cast<uint32_t>(frame), VrkTbx::VS_PAL);
    CTimeCode reached;
    ASSERT_EQ(s.GotoTC(&want, &reached), 0) << frame;
    EXPECT_EQ(Locked(s, want), want) << frame;
  }
}

TEST_F(MpegSource, DescriptorNamesItsStreamBesideIt) {
  dir->WriteFile("clip.xml", "<Root><VideoStream><StreamFile>clip.m2v</StreamFile></VideoStream></Root>");
  CBufferizedVideoMpegDecoder s("");
  ASSERT_TRUE(s.Open(Path("clip.xml").c_str(), ""));
  const CTimeCode want = Frame(20);
  ASSERT_EQ(s.GotoTC(&want, nullptr), 0);
  EXPECT_EQ(Locked(s, want), want);
  // A path that leaves the allowed places is refused.
  dir->WriteFile("escape.xml", "<Root><VideoStream><StreamFile>/etc/passwd</StreamFile></VideoStream></Root>");
  CBufferizedVideoMpegDecoder bad("");
  EXPECT_FALSE(bad.Open(Path("escape.xml").c_str(), ""));
}

TEST_F(MpegSource, TwoVideoPidsSelectBySetPid) {
  CBufferizedVideoMpegDecoder s("");
  ASSERT_TRUE(s.Open(Path("two.ts").c_str(), ""));
  const int first = s.GetCurrentPid();
  const int other = first == 0x100 ? 0x101 : 0x100;
  ASSERT_EQ(s.SetPid(other), 0);
  EXPECT_EQ(s.GetCurrentPid(), other);
  EXPECT_EQ(s.SetPid(0x1FF0), 0);  // an unknown PID keeps the one selected
  EXPECT_EQ(s.GetCurrentPid(), other);
  const CTimeCode want = Frame(30);
  ASSERT_EQ(s.GotoTC(&want, nullptr), 0);
  EXPECT_EQ(Locked(s, want), want);

  // With two video PIDs the PTS origin lies 36000 s earlier: ten hours ahead.
  CBufferizedVideoMpegDecoder pts("");
  ASSERT_TRUE(pts.Open(Path("two.ts").c_str(), "--calc_tc"));
  ASSERT_EQ(pts.GotoStart(nullptr), 0);
  const std::vector<CTimeCode> keys = pts.BufferedTimeCodes();
  ASSERT_FALSE(keys.empty());
  EXPECT_GE(keys.front().GetFieldCount(), 2u * 10u * 3600u * 25u);
  EXPECT_LT(keys.front().GetFieldCount(), 2u * (10u * 3600u + 5u) * 25u);
}

TEST_F(MpegSource, CoarseApproachStopsWithinHundredFields) {
  CBufferizedVideoMpegDecoder s("");
  ASSERT_TRUE(s.Open(Path("clip.ts").c_str(), ""));
  ASSERT_EQ(s.NavigateSeqAt(Frame(40), 1, 0), 0);
  const uint64_t position = s.CurrentSequencePosition();
  const CTimeCode base = s.CurrentSequenceTimeCode(1);
  ASSERT_LE(base, Frame(40));
  // An estimate that lands on a sequence within 100 fields ends the approach there.
  struct Case {
    int fields;
    bool onePass;
  } cases[] = {{100, true}, {0, true}, {101, false}};
  for (const Case& c : cases) {
    const CTimeCode want(base.GetFieldCount() + static_cast<uint32_t>(c.fields), VrkTbx::VS_PAL);
    s.NavigateSeqAt(want, 1, position);
    EXPECT_EQ(s.LastCoarsePasses() == 1, c.onePass) << c.fields << " fields: " << s.LastCoarsePasses() << " passes";
  }
}

TEST_F(MpegSource, RefreshLimitsFollowsAGrowingStream) {
  const std::string whole = qvn::testsupport::ReadFile(dir->File("clip.ts"));
  const size_t half = whole.size() / 2 / 188 * 188;
  dir->WriteFile("growing.ts", whole.substr(0, half));
  CBufferizedVideoMpegDecoder s("");
  ASSERT_TRUE(s.Open(Path("growing.ts").c_str(), "-refresh_limits"));
  CTimeCode in, out1, out2;
  bool changed = false;
  ASSERT_EQ(s.GetTcIn(&in, &out1, &changed), 0);
  EXPECT_FALSE(changed);
  dir->WriteFile("growing.ts", whole);
  ASSERT_EQ(s.GetTcIn(&in, &out2, &changed), 0);
  EXPECT_TRUE(changed);
  EXPECT_GT(out2, out1);
  EXPECT_EQ(out2, Frame(kFrames));
}

TEST_F(MpegSource, BackwardAfterForwardStartsAtTheFirstKey) {
  CBufferizedVideoMpegDecoder s("");
  ASSERT_TRUE(s.Open(Path("clip.ts").c_str(), ""));
  const CTimeCode start = Frame(50);
  ASSERT_EQ(s.GotoTC(&start, nullptr), 0);
  s.LockBuffer();
  s.UnlockVideoTargetsBefore(&start);
  ASSERT_EQ(s.Wait4SourceReady(20000), 0);
  s.SetDirection(AVSource::Backward);
  for (int frame = 49; frame >= 30; --frame) {
    SCOPED_TRACE(frame);
    const CTimeCode want = Frame(frame);
    CVideoTarget* t = LockWhenBuffered(s, want);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->timeCode, want);
    s.UnlockVideoTargetsBefore(&want);
  }
}

// A release raises a population request; the monitor wakes for it and waits
// for the decode lock while a positioning holds it. A second release leaves
// its request pending. Both are void once the positioning has run: the buffer
// holds what the positioning decoded, no pass signals ready, and the next
// request is served.
TEST_F(MpegSource, APopulateRequestTheMonitorWokeForBeforeAPositioningIsDropped) {
  const CTimeCode start = Frame(10), want = Frame(50);
  CBufferizedVideoMpegDecoder ref("");
  ASSERT_TRUE(ref.Open(Path("clip.ts").c_str(), ""));
  ASSERT_EQ(ref.GotoTC(&start, nullptr), 0);
  ASSERT_EQ(ref.GotoTC(&want, nullptr), 0);
  const std::vector<uint32_t> positioned = BufferedFields(ref);
  const size_t full = static_cast<size_t>(ref.Parameters().ubufferSize);
  ASSERT_FALSE(positioned.empty());
  ASSERT_LT(positioned.size(), full);  // a population after it would show

  CBufferizedVideoMpegDecoder s("");
  ASSERT_TRUE(s.Open(Path("clip.ts").c_str(), ""));
  ASSERT_EQ(s.GotoTC(&start, nullptr), 0);
  {
    const auto decoding = s.HoldDecoding();
    s.LockBuffer();
    s.UnlockVideoTargetsBefore(&start);
    ASSERT_TRUE(sourcetest::WaitUntil([&] { return s.PopulateRequestsTaken() == 1; }));
    s.LockBuffer();
    s.UnlockVideoTargetsBefore(&start);
    ASSERT_EQ(s.GotoTC(&want, nullptr), 0);
  }
  ASSERT_TRUE(sourcetest::WaitUntil([&] { return s.PopulateRequestsHandled() == 1; }));
  EXPECT_EQ(BufferedFields(s), positioned);
  EXPECT_NE(s.Wait4SourceReady(0), 0);

  s.LockBuffer();
  s.UnlockVideoTargetsBefore(&want);
  ASSERT_EQ(s.Wait4SourceReady(20000), 0);
  EXPECT_EQ(s.PopulateRequestsTaken(), 2u);  // the pending request woke nobody
  const std::vector<uint32_t> topped = BufferedFields(s);
  EXPECT_GE(topped.size(), full);
  EXPECT_EQ(topped.front(), positioned.front());
}

// MPEG-1 pictures are frames, buffered under their first field: a lookup or a
// release of either field means the frame. The host asks while the monitor
// decodes ahead and reaches the end of the stream.
TEST_F(MpegSource, Mpeg1FramesAnswerForBothFieldsWhileTheMonitorDecodes) {
  CBufferizedVideoMpegDecoder s("");
  ASSERT_TRUE(s.Open(Path("mpeg1.mpg").c_str(), ""));
  CTimeCode start;
  ASSERT_EQ(s.GotoStart(&start), 0);
  ASSERT_EQ(start, Frame(0));
  for (int frame = 0; frame < kFrames; ++frame) {
    SCOPED_TRACE(frame);
    const CTimeCode first = Frame(frame), second = Frame(frame, 1);
    ASSERT_NE(LockWhenBuffered(s, first), nullptr);
    s.UnlockVideoTarget();
    EXPECT_FALSE(s.IsEof(&first));
    CVideoTarget* t = s.LockVideoTarget(&second, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->timeCode, first);
    s.UnlockVideoTargetsBefore(&second);
  }
  // The last release keeps its own frame and the back guard before it (a
  // population running at the release prunes for it).
  const size_t guard = static_cast<size_t>(s.Parameters().ubackGuardSize);
  const uint32_t front = Frame(kFrames - 1 - static_cast<int>(guard)).GetFieldCount();
  std::vector<uint32_t> kept;
  ASSERT_TRUE(sourcetest::WaitUntil([&] {
    kept = BufferedFields(s);
    return !kept.empty() && kept.front() >= front;
  }));
  EXPECT_EQ(kept.front(), front);
  EXPECT_EQ(kept.size(), guard + 1);
  const CTimeCode beyond = Frame(kFrames);
  EXPECT_TRUE(s.IsEof(&beyond));
  EXPECT_EQ(kept.back(), Frame(kFrames - 1).GetFieldCount());
}

double FieldPsnr(const std::string& yuv, int frame, int field, const CYUVFrame& p) {
  const size_t w = 720, h = 576, frameBytes = w * h * 3 / 2;
  double sum = 0;
  for (size_t y = 0; y < h / 2; ++y) {
    const auto* ref = reinterpret_cast<const uint8_t*>(yuv.data()) + size_t(frame) * frameBytes + (2 * y + size_t(field)) * w;
    const uint8_t* got = p.buffer + y * p.width;
    for (size_t x = 0; x < w; ++x) sum += (double(ref[x]) - got[x]) * (double(ref[x]) - got[x]);
  }
  const double mse = sum / double(w * h / 2);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(MpegSource, ForwardPlayGivesEveryFieldOnceAsFfmpegDecodesIt) {
  const std::string yuv = qvn::testsupport::ReadFile(dir->File("clip.yuv"));
  ASSERT_EQ(yuv.size(), size_t(kFrames) * 720 * 576 * 3 / 2);
  CBufferizedVideoMpegDecoder s("");
  ASSERT_TRUE(s.Open(Path("clip.ts").c_str(), ""));
  CTimeCode start;
  ASSERT_EQ(s.GotoStart(&start), 0);
  EXPECT_EQ(start, Frame(0));
  for (int frame = 0; frame < kFrames; ++frame) {
    for (int field = 0; field < 2; ++field) {
      SCOPED_TRACE(testing::Message() << frame << "/" << field);
      const CTimeCode want = Frame(frame, field);
      CVideoTarget* t = LockWhenBuffered(s, want);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->timeCode, want);
      EXPECT_GE(FieldPsnr(yuv, frame, field, *t->GetFrame()), 45.0);
      s.UnlockVideoTargetsBefore(&want);
    }
  }
}

}  // namespace
