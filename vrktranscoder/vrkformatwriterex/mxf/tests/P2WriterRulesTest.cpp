// P2 writers' refusals and the silence written for frames without audio.

#include <gtest/gtest.h>

#include "vrkdatareader/fileio/VrkFileReader.h"
#include "vrkdatareader/p2/P2Readers.h"
#include "vrktranscoder/vrkformatwriterex/mxf/P2WriterTrimlock.h"
#include "vrktranscoder/vrkformatwriterex/mxf/tests/MxfTestFixtures.h"

namespace {

namespace ts = qvn::testsupport;

// Builds a DVCPRO 25 setup. The same number goes into both the settings and the timecode, so the
// two agree on the video system; a test that needs another bit rate overwrites it afterwards.
WriterInit DvInit(std::uint8_t vs, int channels) {
  WriterInit init;
  init.videoSystem = vs;
  init.bitRate = 25000000;
  init.audioChannels = channels;
  init.startTimecode = CTimeCode(1, 0, 0, 0, false, static_cast<VrkTbx::VideoSystem>(vs));
  return init;
}

TEST(P2WriterRules, RefusesNamesFormatsAndFramesTheShotCannotTake) {
  ts::TempDir dir;
  {
    mxftest::RecordingHandler handler;
    CP2DVCProWriterTrimlock w(false);
    w.SetReportHandler(&handler);
    // Open takes the bad name without complaint; the refusal comes from Initialize, where the
    // underscore in 0001A_ makes the clip name invalid.
    ASSERT_EQ(0, w.Open((dir.Path() / "CONTENTS" / "CLIP" / "0001A_.MXF").string()));
    EXPECT_EQ(-1, w.Initialize(DvInit(3, 2)));
    EXPECT_TRUE(handler.Has(2, "P2 file name is not valid"));
    const std::uint8_t frame[8] = {};
    EXPECT_EQ(-1, w.WriteVideoFrame(frame, sizeof frame, nullptr, 0, 0)) << "no shot";
    // Neither the refused Initialize nor the refused write may leave a VIDEO folder behind on the
    // card.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "CONTENTS" / "VIDEO"));
  }
  {
    mxftest::RecordingHandler handler;
    CP2AVCIWriterTrimlock w(false);
    w.SetReportHandler(&handler);
    ASSERT_EQ(0, w.Open((dir.Path() / "0002AB.MXF").string()));
    WriterInit init = DvInit(5, 2);
    // DvInit sets 25 Mbit/s, so the rate is raised to one that AVC-Intra knows. That leaves video
    // system 5 as the cause of the refusal.
    init.bitRate = 100000000;
    EXPECT_EQ(-1, w.Initialize(init)) << "no AVC-Intra P2 format at 29.97 non-drop";
  }
  // A frame the format does not take fails at the first try, after one wait.
  mxftest::RecordingHandler handler;
  CP2DVCProWriterTrimlock w(false);
  w.SetReportHandler(&handler);
  int waits = 0;
  // The hook stands in for the real sleep, so the test counts the waits and checks their length
  // without losing time.
  w.SetSleep([&waits](std::chrono::milliseconds d) {
    EXPECT_EQ(10, d.count());
    ++waits;
  });
  ASSERT_EQ(0, w.Open((dir.Path() / "0003AB.MXF").string()));
  ASSERT_EQ(0, w.Initialize(DvInit(3, 2)));
  // The path has no CONTENTS/CLIP part, so the card root is the file's own folder with a slash
  // added.
  EXPECT_EQ(dir.Path().string() + "/", w.CardRoot());
  // A DVCPRO 25 frame in video system 3 has 144000 bytes, so 1000 bytes cannot be one.
  std::vector<std::uint8_t> shortFrame(1000, 0);
  EXPECT_EQ(-1, w.WriteVideoFrame(shortFrame.data(), static_cast<std::uint32_t>(shortFrame.size()), nullptr, 0, 0));
  EXPECT_EQ(1, waits);
  w.CloseWriter();
}

// Frames without samples in video system 4: every audio file gets the
// 29.97 Hz cadence of silence, 1601 samples for the frames counted 3, 5, 8, 10.
TEST(P2WriterRules, SilenceForFramesWithoutAudioFollowsTheRate) {
  ts::TempDir dir;
  const auto source = dir.File("src.dv");
  const int count = 10;
  ts::Ffmpeg("-f lavfi -i testsrc=size=720x480:rate=30000/1001 -pix_fmt yuv411p -frames:v " + std::to_string(count) +
             " -c:v dvvideo -f dv '" + source.string() + "'");
  const auto es = mxftest::ReadAll(source);
  // Each 525-line DVCPRO 25 frame has 120000 bytes, which lets the write loop cut frames by plain
  // multiplication.
  ASSERT_EQ(static_cast<std::size_t>(count) * 120000, es.size());
  CP2DVCProWriterTrimlock w(true);
  ASSERT_EQ(0, w.Open((dir.Path() / "CONTENTS" / "CLIP" / "0004CD.MXF").string()));
  ASSERT_EQ(0, w.Initialize(DvInit(4, 4)));
  for (int i = 0; i < count; ++i) ASSERT_EQ(0, w.WriteVideoFrame(&es[static_cast<std::size_t>(i) * 120000], 120000, nullptr, 0, 0));
  w.CloseWriter();
  std::uint32_t expected = 0;
  // Frames count from 1 here. Six frames of 1602 and four of 1601 samples give 9612 + 6404 =
  // 16016.
  for (int f = 1; f <= count; ++f) expected += P2Writer::SilenceSamples(4, f);
  EXPECT_EQ(16016u, expected);
  for (int a = 0; a < 4; ++a) {
    const auto file = dir.Path() / "CONTENTS" / "AUDIO" / ("0004CD0" + std::to_string(a) + ".MXF");
    const auto pcm = dir.File("a.raw");
    ts::Ffmpeg("-i '" + file.string() + "' -map 0:a -f s24le '" + pcm.string() + "'");
    const auto got = mxftest::ReadAll(pcm);
    // Samples are 24 bits wide, so each file must hold 16016 * 3 = 48048 bytes.
    EXPECT_EQ(expected * 3u, got.size()) << a;
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](std::uint8_t b) { return b == 0; })) << a;
  }
  CP2XMLParser parser;
  ASSERT_EQ(0, parser.OpenXmlFile((dir.Path() / "CONTENTS" / "CLIP" / "0004CD.XML").string()));
  EXPECT_EQ(4, parser.audioCount);
  // The duration counts fields for this interlaced system: 20 for ten frames.
  EXPECT_EQ(static_cast<std::uint32_t>(2 * count), parser.duration);
}

}  // namespace
