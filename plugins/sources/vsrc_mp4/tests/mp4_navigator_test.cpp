// The navigator and the buffered source on ffmpeg's MPEG-4 visual proxies.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "imaging/frame/FourCC.h"
#include "plugins/sources/vsrc_mp4/VideoBufferizedMP4Decoder.h"
#include "plugins/sources/vsrc_mp4/tests/Mp4Fixtures.h"
#include "testsupport/testsupport.h"

namespace ts = qvn::testsupport;

namespace {

constexpr int kFrames = 30;

// A P2-layout proxy: MPEG-4 visual in MP4, 25 fps, no B pictures.
std::string MakeProxy(const ts::TempDir& dir, int width, int height) {
  const std::string path = dir.FileString("proxy" + std::to_string(width) + ".mp4");
  const ts::CommandResult r = ts::RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(width) +
                                           "x" + std::to_string(height) + ":rate=25 -frames:v " +
                                           std::to_string(kFrames) + " -c:v mpeg4 -bf 0 -g 10 -f mp4 '" + path + "'");
  EXPECT_TRUE(r.Ok()) << r.err;
  return path;
}

using mp4test::RecordingNavigator;
using mp4test::Reference;

TEST(VideoMP4Navigator, PicturesMatchFfmpegAtCif) {
  ts::TempDir dir;
  for (const auto& [w, h] : {std::pair{352, 288}, std::pair{176, 144}}) {
    SCOPED_TRACE(w);
    const std::string path = MakeProxy(dir, w, h);
    const auto want = Reference(path, w, h);
    ASSERT_EQ(want.size(), size_t{kFrames});
    RecordingNavigator nav;
    ASSERT_TRUE(nav.Open(path, 19));
    EXPECT_EQ(nav.Duration(), 2u * kFrames);
    int rc = 0;
    while ((rc = nav.DecodeNextPic(true)) == 0) {
    }
    EXPECT_EQ(rc, 2);
    ASSERT_EQ(nav.pictures.size(), size_t{kFrames});
    EXPECT_EQ(nav.DecodedWidth(), w);
    for (int i = 0; i < kFrames; ++i) {
      EXPECT_TRUE(nav.pictures[i] == want[i]) << "picture " << i;
      EXPECT_EQ(nav.counts[i], nav.InPoint() + 2u * i);
    }
  }
}

TEST(VideoMP4Navigator, SeekDeliversFromTheWantedFrame) {
  ts::TempDir dir;
  const std::string path = MakeProxy(dir, 352, 288);
  const auto want = Reference(path, 352, 288);
  RecordingNavigator nav;
  ASSERT_TRUE(nav.Open(path, 19));
  ASSERT_EQ(nav.DecodeNextPic(true), 0);
  nav.pictures.clear();
  nav.counts.clear();
  const CTimeCode target(nav.InPoint() + 2 * 15, nav.System());
  ASSERT_EQ(nav.SeekTo(target), 0);
  ASSERT_FALSE(nav.counts.empty());
  EXPECT_EQ(nav.counts.back(), target.GetFieldCount());
  int matched = -1;
  for (size_t i = 0; i < want.size(); ++i)
    if (nav.pictures.back() == want[i]) matched = static_cast<int>(i);
  EXPECT_EQ(matched, 15);
  // Every picture delivered after the seek is the one of its timecode, the
  // first of them included: nothing from before the seek comes out.
  for (size_t k = 0; k < nav.counts.size(); ++k) {
    const uint32_t frame = (nav.counts[k] - nav.InPoint()) / 2;
    ASSERT_LT(frame, want.size());
    EXPECT_TRUE(nav.pictures[k] == want[frame]) << "count " << nav.counts[k];
  }
  EXPECT_EQ(nav.counts.front(), nav.InPoint() + 2u * 10);  // the group's first picture
  EXPECT_EQ(nav.SeekTo(CTimeCode(nav.InPoint() + 2 * kFrames + 2, nav.System())), -1);
}

// The data-unit timecode rule, seen through a navigator of a chosen system.
class TimedNavigator : public CVideoMP4Navigator {
 public:
  TimedNavigator(VrkTbx::VideoSystem vs, uint32_t in) : CVideoMP4Navigator("t") {
    m_system = vs;
    m_in = in;
  }
  using CVideoMP4Navigator::UnitTimeCode;
};

TEST(VideoMP4Navigator, UnitTimeCodeFromTheDataPosition) {
  struct Case {
    VrkTbx::VideoSystem vs;
    double seconds;
    uint32_t counts;
  } cases[] = {
      {VrkTbx::VS_NTSC_DROP, 1.0, 60},  // 59.94 fields, rounded
      {VrkTbx::VS_NTSC_DROP, 0.5, 30},
      {VrkTbx::VS_PAL, 1.0, 50},
      {VrkTbx::VS_PAL, 0.04, 2},
  };
  for (const Case& c : cases) {
    const TimedNavigator nav(c.vs, 1000);
    const CTimeCode tc = nav.UnitTimeCode(c.seconds);
    EXPECT_EQ(tc.GetFieldCount(), 1000 + c.counts) << c.vs << " " << c.seconds;
  }
}

TEST(VideoMP4Navigator, WiderThanCifIsRefused) {
  ts::TempDir dir;
  const std::string path = MakeProxy(dir, 704, 576);
  RecordingNavigator nav;
  ASSERT_TRUE(nav.Open(path, 19));
  while (nav.DecodeNextPic(true) == 0) {
  }
  EXPECT_TRUE(nav.pictures.empty());
  EXPECT_EQ(nav.DecodedWidth(), 704);
}

TEST(VideoMP4Navigator, IdentifiesAProxyByItsContent) {
  ts::TempDir dir;
  const std::string path = dir.FileString("p2.mp4");
  ASSERT_TRUE(ts::RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 5 -c:v mpeg4 "
                           "-bf 0 -brand mp42 -f mp4 '" + path + "'").Ok());
  CVideoBufferizedMP4Decoder source("test");
  ASSERT_TRUE(source.Open(path.c_str(), nullptr));
  CTimeCode in;
  CTimeCode out;
  bool flag = true;
  ASSERT_EQ(source.GetTcIn(&in, &out, &flag), 0);
  EXPECT_EQ(out.GetFieldCount() - in.GetFieldCount(), 10u);
  EXPECT_FALSE(flag);
  source.Close();
}

TEST(VideoMP4Navigator, UnknownFilesFailOpen) {
  ts::TempDir dir;
  RecordingNavigator nav;
  EXPECT_FALSE(nav.Open(dir.WriteFile("x.bin", std::string(4096, 'x')).string(), 0));
  EXPECT_FALSE(nav.Open(dir.FileString("missing.mp4"), 19));
}

TEST(VideoBufferizedMP4Decoder, FillsAheadWithinItsBounds) {
  ts::TempDir dir;
  const std::string path = MakeProxy(dir, 352, 288);
  CVideoBufferizedMP4Decoder source("test");
  source.Configure(0, "<config><video_defaults><vmp4><ubuffersize>12</ubuffersize>"
                      "<ubackguardsize>4</ubackguardsize></vmp4></video_defaults></config>");
  ASSERT_EQ(source.Parameters().bufferSize, 12);
  ASSERT_EQ(source.Parameters().backGuard, 4);
  ASSERT_TRUE(source.Open(path.c_str(), "--filetype=19"));
  CTimeCode start;
  ASSERT_EQ(source.GotoStart(&start), 0);
  ASSERT_EQ(source.Preload(3, 0), 0);
  CTimeCode tc = start;
  // The fill thread decodes at the machine's pace: each frame is waited for
  // until it is in the buffer (the bound only stops a hung decoder).
  const auto hung = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (int f = 0; f < kFrames - 2; ++f) {
    SCOPED_TRACE(f);
    while (source.Wait4SourceReady(1000) != 0) ASSERT_LT(std::chrono::steady_clock::now(), hung);
    CVideoTarget* t = nullptr;
    while ((t = source.LockVideoTarget(&tc, 1000)) == nullptr) {
      ASSERT_LT(std::chrono::steady_clock::now(), hung) << "frame " << tc.GetFieldCount() << " never decoded";
      source.LockBuffer();
      source.UnlockVideoTargetsBefore(&tc);  // asks for more
      std::this_thread::yield();
    }
    EXPECT_EQ(t->timeCode.GetFieldCount(), tc.GetFieldCount());
    EXPECT_LE(source.MapCount(), 12u);
    source.UnlockVideoTargetsBefore(&tc);
    CTimeCode first;
    CTimeCode last;
    source.LockRange(&first, &last, nullptr, nullptr);
    if (first.IsValid()) {
      EXPECT_LE(int(tc.GetFieldCount()) - int(first.GetFieldCount()), 2 * 4);
    }
    source.UnlockRange();
    tc.AddFields(2);
  }
  // Past the end: clamped to the last count (in + duration - 1), aligned to
  // its first field: the last frame, and success.
  CTimeCode reached;
  const CTimeCode far(source.InPoint() + 10 * kFrames, source.System());
  EXPECT_EQ(source.GotoTC(&far, &reached), 0);
  EXPECT_EQ(reached.GetFieldCount(), source.InPoint() + 2u * (kFrames - 1));
  CTimeCode tcIn;
  CTimeCode tcOut;
  ASSERT_EQ(source.GetTcIn(&tcIn, &tcOut, nullptr), 0);
  EXPECT_EQ(tcOut.GetFieldCount() - tcIn.GetFieldCount(), 2u * kFrames);
  source.Close();
  EXPECT_FALSE(source.IsOpen());
}

// Backward filling seeks a frame back at a time. In a damaged stream (a
// picture that no longer decodes) the seek lands on the frame it came from
// again; the fill stops there instead of trying for ever. An intact file still
// fills back.
TEST(VideoBufferizedMP4Decoder, BackwardFillEndsWhereNoEarlierFrameDecodes) {
  ts::TempDir dir;
  const std::string intact = MakeProxy(dir, 176, 144);
  for (const std::string& path : {intact, std::string(QVN_VSRC_MP4_SEEDS) + "/backward-preload-without-progress.mp4"}) {
    SCOPED_TRACE(path);
    CVideoBufferizedMP4Decoder source("test");
    ASSERT_TRUE(source.Open(path.c_str(), "--filetype=19"));
    // As the fuzzer played the damaged file: forward from the start first.
    CTimeCode start;
    ASSERT_EQ(source.GotoStart(&start), 0);
    source.Preload(3, 0);
    CTimeCode last;
    source.GotoEnd(&last);
    source.Preload(3, 1);  // returns: the damaged file's fill never did
    if (path == intact) {
      CTimeCode first;
      CTimeCode end;
      ASSERT_TRUE(source.LockRange(&first, &end, nullptr, nullptr));
      source.UnlockRange();
      // The buffering thread goes on filling backward: at least these three.
      EXPECT_EQ(end.GetFieldCount(), source.InPoint() + 2u * (kFrames - 1));
      EXPECT_LE(first.GetFieldCount(), source.InPoint() + 2u * (kFrames - 3));
    }
    source.Close();
  }
}

// A negative time waits until the buffer is ready, as every source does;
// after a seek nothing is buffered until a preload or a release asks for it.
TEST(VideoBufferizedMP4Decoder, ANegativeWaitLastsUntilTheBufferIsReady) {
  ts::TempDir dir;
  const std::string path = MakeProxy(dir, 176, 144);
  CVideoBufferizedMP4Decoder source("test");
  ASSERT_TRUE(source.Open(path.c_str(), "--filetype=19"));
  CTimeCode start;
  ASSERT_EQ(source.GotoStart(&start), 0);
  ASSERT_EQ(source.Wait4SourceReady(0), kSourceWaitTimeout);
  std::thread preload([&] { source.Preload(3, 0); });
  EXPECT_EQ(source.Wait4SourceReady(-1), 0);
  preload.join();
  CVideoTarget* t = source.LockVideoTarget(&start, -1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->timeCode.GetFieldCount(), start.GetFieldCount());
  source.UnlockVideoTargetsBefore(&start);
  source.Close();
}

TEST(CVmp4Parameters, BackGuardRule) {
  struct Case {
    const char* xml;
    bool flag;
    int buffer, guard;
  } cases[] = {
      {"<a><vmp4><ubuffersize>30</ubuffersize><ubackguardsize>40</ubackguardsize></vmp4></a>", false, 30, 10},
      {"<a><vmp4><ubuffersize>30</ubuffersize><ubackguardsize>40</ubackguardsize></vmp4></a>", true, 30, 2},
      {"<a><video_defaults><ubuffersize>50</ubuffersize></video_defaults></a>", false, 50, 16},
      {"<a><other/></a>", false, 72, 24},
  };
  for (const Case& c : cases) {
    CVmp4Parameters p;
    p.Load(c.flag, c.xml);
    EXPECT_EQ(p.bufferSize, c.buffer) << c.xml;
    EXPECT_EQ(p.backGuard, c.guard) << c.xml;
  }
}

}  // namespace
