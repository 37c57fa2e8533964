// MPEG-4 proxies in the IMX proxy layout and in OP1a MXF, a P2 clip XML
// naming its proxy, and the output system of the buffered source's map.
#include <gtest/gtest.h>

#include <filesystem>

#include "plugins/sources/vsrc_mp4/VideoBufferizedMP4Decoder.h"
#include "plugins/sources/vsrc_mp4/tests/Mp4Fixtures.h"

namespace {

namespace ts = qvn::testsupport;
using mp4test::RecordingNavigator;
using mp4test::Reference;

// Every picture decoded, each the one of its timecode.
void ExpectAllPictures(RecordingNavigator& nav, const std::vector<std::string>& want, uint32_t countsPerPicture) {
  int rc = 0;
  while ((rc = nav.DecodeNextPic(true)) == 0) {
  }
  EXPECT_EQ(rc, 2);
  ASSERT_EQ(nav.pictures.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(nav.pictures[i] == want[i]) << "picture " << i;
    EXPECT_EQ(nav.counts[i], nav.InPoint() + countsPerPicture * i) << "picture " << i;
  }
}

TEST(Mpeg4ProxyLayouts, ImxProxyPicturesEveryTenFrames) {
  ts::TempDir dir;
  const mp4test::Mpeg4Proxy proxy = mp4test::MakeImxProxy(dir, 8);
  ASSERT_EQ(proxy.pictures, 8u);
  const auto want = Reference(proxy.stream, 352, 288);
  ASSERT_EQ(want.size(), 8u);
  RecordingNavigator nav;
  ASSERT_TRUE(nav.Open(proxy.path, 18));
  EXPECT_EQ(nav.System(), VrkTbx::VS_PAL);
  EXPECT_EQ(nav.Duration(), 2u * 10 * 8);
  ExpectAllPictures(nav, want, 20);
  // A seek lands on the picture of its timecode (picture 5: the second unit).
  nav.Clear();
  ASSERT_EQ(nav.SeekTo(CTimeCode(nav.InPoint() + 20 * 5, nav.System())), 0);
  ASSERT_FALSE(nav.pictures.empty());
  EXPECT_EQ(nav.counts.back(), nav.InPoint() + 20 * 5);
  EXPECT_TRUE(nav.pictures.back() == want[5]);
}

TEST(Mpeg4ProxyLayouts, Op1aGroupsAtFrameAndFieldRates) {
  ts::TempDir dir;
  struct Case {
    int rate;
    VrkTbx::VideoSystem system;
    uint32_t countsPerFrame;
  } cases[] = {{25, VrkTbx::VS_PAL, 2}, {50, VrkTbx::VS_FIELD_PAL, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const mp4test::Mpeg4Proxy proxy = mp4test::MakeOp1aProxy(dir, 15, c.rate);
    ASSERT_EQ(proxy.pictures, 15u);
    const auto want = Reference(proxy.stream, 352, 288);
    ASSERT_EQ(want.size(), 15u);
    RecordingNavigator nav;
    ASSERT_TRUE(nav.Open(proxy.path, 67));
    EXPECT_EQ(nav.System(), c.system);
    EXPECT_EQ(nav.Duration(), c.countsPerFrame * 15);
    ExpectAllPictures(nav, want, c.countsPerFrame);
    // Into the third group: decoding starts at its I picture and delivers up
    // to the wanted one, each picture the one of its count.
    nav.Clear();
    const CTimeCode wanted(nav.InPoint() + c.countsPerFrame * 12, nav.System());
    ASSERT_EQ(nav.SeekTo(wanted), 0);
    ASSERT_FALSE(nav.counts.empty());
    EXPECT_EQ(nav.counts.back(), wanted.GetFieldCount());
    for (size_t k = 0; k < nav.counts.size(); ++k) {
      const uint32_t frame = (nav.counts[k] - nav.InPoint()) / c.countsPerFrame;
      ASSERT_LT(frame, want.size());
      EXPECT_TRUE(nav.pictures[k] == want[frame]) << "count " << nav.counts[k];
    }
  }
}

// A P2 card: CONTENTS/CLIP/<clip>.XML names CONTENTS/PROXY/<clip>.MP4; the
// clip's start timecode is the in point.
TEST(Mpeg4ProxyLayouts, P2ClipXmlOpensItsProxy) {
  ts::TempDir dir;
  namespace fs = std::filesystem;
  const fs::path clip = dir.File("CONTENTS/CLIP");
  const fs::path proxyFolder = dir.File("CONTENTS/PROXY");
  fs::create_directories(clip);
  fs::create_directories(proxyFolder);
  const std::string proxy = (proxyFolder / "0001AB.MP4").string();
  ts::Ffmpeg("-f lavfi -i testsrc=size=176x144:rate=25 -frames:v 6 -c:v mpeg4 -bf 0 -f mp4 '" + proxy + "'");
  const auto want = Reference(proxy, 176, 144);
  ASSERT_EQ(want.size(), 6u);
  const auto xml = [](const std::string& name) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<P2Main xmlns=\"urn:schemas-Professional-Plug-in:P2:"
           "ClipMetadata:v3.1\"><ClipContent><ClipName>" + name + "</ClipName><Duration>6</Duration>"
           "<EssenceList><Video><FrameRate>50i</FrameRate><StartTimecode>01:00:00:10</StartTimecode>"
           "<AspectRatio>4:3</AspectRatio></Video></EssenceList></ClipContent></P2Main>\n";
  };
  ts::WriteFile(clip / "0001AB.XML", xml("0001AB"));
  RecordingNavigator nav;
  ASSERT_TRUE(nav.Open((clip / "0001AB.XML").string(), 0));
  EXPECT_EQ(nav.System(), VrkTbx::VS_PAL);
  EXPECT_EQ(nav.InPoint(), CTimeCode(1, 0, 0, 10, false, VrkTbx::VS_PAL).GetFieldCount());
  EXPECT_EQ(nav.Duration(), 12u);
  ExpectAllPictures(nav, want, 2);

  // A clip whose proxy is missing, one whose name leads out of its folders,
  // and a clip XML that is not XML open nothing.
  ts::WriteFile(clip / "0002AB.XML", xml("0002AB"));
  ts::WriteFile(clip / "0003AB.XML", xml("../0001AB"));
  ts::WriteFile(clip / "0004AB.XML", "<?xml version=\"1.0\"?><P2Main><ClipContent>");
  for (const char* name : {"0002AB.XML", "0003AB.XML", "0004AB.XML"}) {
    RecordingNavigator other;
    EXPECT_FALSE(other.Open((clip / name).string(), 13)) << name;
  }
}

// The map is keyed by the targets' own timecodes, in the output system the
// host asks in: field-rate media played interlaced (50 pictures a second as
// the fields of a 25 Hz output).
TEST(Mpeg4ProxyLayouts, MapKeysAreInTheOutputSystem) {
  ts::TempDir dir;
  const mp4test::Mpeg4Proxy proxy = mp4test::MakeOp1aProxy(dir, 15, 50);
  ASSERT_EQ(proxy.pictures, 15u);
  CVideoBufferizedMP4Decoder source("test");
  ASSERT_TRUE(source.Open(proxy.path.c_str(), "--filetype=67 --outputscantype=i"));
  ASSERT_EQ(source.System(), VrkTbx::VS_FIELD_PAL);
  EXPECT_EQ(source.GetVideoSystem(), VrkTbx::VS_PAL);
  CTimeCode in;
  CTimeCode out;
  ASSERT_EQ(source.GetTcIn(&in, &out, nullptr), 0);
  EXPECT_EQ(in.GetVideoSystem(), VrkTbx::VS_PAL);
  CTimeCode start;
  ASSERT_EQ(source.GotoStart(&start), 0);
  EXPECT_EQ(start.GetVideoSystem(), VrkTbx::VS_PAL);
  ASSERT_EQ(source.Preload(6, 0), 0);
  CVideoTarget* t = source.LockVideoTarget(&start, 5000);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->timeCode.GetVideoSystem(), VrkTbx::VS_PAL);
  EXPECT_EQ(t->timeCode.GetFieldCount(), start.GetFieldCount());
  source.UnlockVideoTarget();
  CTimeCode first;
  CTimeCode last;
  source.LockRange(&first, &last, nullptr, nullptr);
  source.UnlockRange();
  EXPECT_EQ(first.GetVideoSystem(), VrkTbx::VS_PAL);
  EXPECT_EQ(last.GetVideoSystem(), VrkTbx::VS_PAL);
  EXPECT_GT(last.GetFieldCount(), first.GetFieldCount());

  // Only whole output frames play: 15 pictures from an even in point make
  // seven frames (the lone last field is left out), and the end is the
  // first field of the last whole frame.
  ASSERT_EQ(source.InPoint() % 2, 0u);
  EXPECT_DOUBLE_EQ(source.GetDuration(), TcToMilliseconds(CTimeCode(14, VrkTbx::VS_FIELD_PAL)));
  CTimeCode end;
  source.GotoEnd(&end);
  EXPECT_EQ(end.GetVideoSystem(), VrkTbx::VS_PAL);
  EXPECT_FALSE(end.IsSecondField());
  EXPECT_EQ(end.GetFieldCount(), source.InPoint() + 12);
  // The output frame at in + 14 holds the last picture as its first field
  // and none as its second: it is past the end.
  EXPECT_FALSE(source.IsEof(&in));
  const CTimeCode lastFrame(source.InPoint() + 12, VrkTbx::VS_PAL);
  const CTimeCode lone(source.InPoint() + 14, VrkTbx::VS_PAL);
  EXPECT_FALSE(source.IsEof(&lastFrame));
  EXPECT_TRUE(source.IsEof(&lone));
  source.Close();
}

}  // namespace
