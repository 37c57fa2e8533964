// The H.264 encoder's transport-stream and HLS writers over the kit's
// MPEG-2 multiplexer module, their files read back by ffprobe.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/plugin/Plugin.h"
#include "sim/testpeers/vsftpd_peer.h"
#include "vrktranscoder/encoder/tests/H264WritersTestSupport.h"
#include "vrktranscoder/encoder/writers/HlsFormatWriter.h"
#include "vrktranscoder/encoder/writers/TSFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "zok/core/parsers/tests/h264_bit_writer.h"
#include "zok/core/muxerutils/M3u8PlayList.h"

namespace {

using namespace h264w;
namespace fs = std::filesystem;

// The video system is read from the start timecode, so the two agree in a test that uses these
// settings.
WriterInit Settings(const CTimeCode& start, int channels, bool stereo) {
  WriterInit init;
  init.startTimecode = start;
  init.videoSystem = static_cast<uint8_t>(start.GetVideoSystem());
  init.audioChannels = channels;
  init.stereo = stereo;
  init.width = 192;
  init.height = 144;
  return init;
}

// PAL is the default, at 25 frames a second. One frame step is therefore 0.04 s, which is 1080000
// ticks at 27 MHz and 3600 at 90 kHz, the two units the expected stamps are written in.
CTimeCode Tc(int h, int m, int s, int f, VrkTbx::VideoSystem vs = VrkTbx::VS_PAL) {
  return CTimeCode(h, m, s, f, false, vs);
}

// Points the plugin loader at the multiplexer module before each test. The folder is a
// process-wide setting and one test below changes it, so it has to be set again here and not once
// for the suite.
class TsWriter : public ::testing::Test {
 protected:
  void SetUp() override { qvn::platform::plugin::SetPluginFolder(QVN_MUX_MODULE_DIR); }
  ts::TempDir dir;
};

// With stereo set, channels go two to a stream and an odd last one gets a stream of its own, so 5
// gives 2, 2, 1. Without it each channel is a stream, and no channels give no streams.
TEST_F(TsWriter, GroupsAudioChannelsIntoStreams) {
  struct Case {
    int channels;
    bool paired;
    std::vector<int> streams;
  } cases[] = {{8, true, {2, 2, 2, 2}}, {5, true, {2, 2, 1}}, {5, false, {1, 1, 1, 1, 1}}, {0, true, {}}};
  for (const Case& c : cases) {
    CTSFormatWriter w(0, 0, 65536, nullptr);
    ASSERT_EQ(0, w.Open(dir.File("groups.ts").string()));
    ASSERT_EQ(0, w.Initialize(Settings(Tc(10, 0, 0, 0), c.channels, c.paired)));
    EXPECT_EQ(c.streams, w.AudioStreamChannels()) << c.channels << (c.paired ? " paired" : " unpaired");
    // The answer follows the channels given to Initialize and not the 16 passed in: 8 stays 8, and
    // 0 stays 0.
    EXPECT_EQ(c.channels, w.MapAudioChannelCount(16));
    w.CloseWriter();
  }
}

// These are static calculations in 27 MHz ticks that need no open writer. Video stamps come from
// the distance between two timecodes, audio stamps from a frame count times the samples in a
// frame.
TEST_F(TsWriter, StampsFromPictureTimecodesAndAudioFrameCounts) {
  const CTimeCode settings = Tc(10, 0, 0, 0);
  const CTimeCode zero(0u, VrkTbx::VS_PAL);
  // From the settings timecode with the default stream start: 0, then 0.04 s.
  EXPECT_EQ(0, CTSFormatWriter::ComputeVideoTimestamp(settings, settings, zero));
  EXPECT_EQ(1080000, CTSFormatWriter::ComputeVideoTimestamp(Tc(10, 0, 0, 1), settings, zero));
  // At 48 kHz a frame of 1024 samples lasts 1024 / 48000 * 27000000 = 576000 ticks, and one of
  // 1152 samples lasts 648000.
  EXPECT_EQ(0, CTSFormatWriter::ComputeAudioTimestamp(0, 1024, zero, 0));
  EXPECT_EQ(576000, CTSFormatWriter::ComputeAudioTimestamp(1, 1024, zero, 0));
  EXPECT_EQ(648000, CTSFormatWriter::ComputeAudioTimestamp(1, 1152, zero, 0));
  // An HLS segment's stream start of 00:00:02:00.
  const CTimeCode two = Tc(0, 0, 2, 0);
  // Two seconds are 54000000 ticks, and they are added to the stamp even where the picture is the
  // first one.
  EXPECT_EQ(54000000, CTSFormatWriter::ComputeVideoTimestamp(settings, settings, two));
  // The last argument is a correction in ticks that is added as it stands, so -777 moves the stamp
  // to 53999223.
  EXPECT_EQ(54000000 - 777, CTSFormatWriter::ComputeAudioTimestamp(0, 1024, two, -777));
  // A picture before midnight of a stream that crosses it stays in order.
  const CTimeCode late = Tc(23, 59, 59, 24);
  // The picture at 00:00:00:00 is one frame after 23:59:59:24, so it gets 1080000. A plain
  // subtraction would put it almost a day before the start.
  EXPECT_EQ(1080000, CTSFormatWriter::ComputeVideoTimestamp(Tc(0, 0, 0, 0), late, zero));

  // Rates by system: the drop-frame systems' audio keeps the decimal rate.
  struct Rate {
    VrkTbx::VideoSystem vs;
    // Video and audio rates are kept apart because they differ for the drop-frame systems: 30000 /
    // 1001 is about 29.97003, while the audio uses exactly 29.97.
    double video, audio;
  } rates[] = {{VrkTbx::VS_23_976, 24000.0 / 1001, 24000.0 / 1001}, {VrkTbx::VS_24, 24, 24},
               {VrkTbx::VS_PAL, 25, 25},
               {VrkTbx::VS_NTSC_DROP, 30000.0 / 1001, 29.97},
               {VrkTbx::VS_NTSC, 30000.0 / 1001, 30000.0 / 1001},
               {VrkTbx::VS_FIELD_PAL, 50, 50},
               {VrkTbx::VS_FIELD_NTSC_DROP, 60000.0 / 1001, 59.94},
               {VrkTbx::VS_FIELD_NTSC, 60000.0 / 1001, 60000.0 / 1001}};
  for (const Rate& r : rates) {
    EXPECT_EQ(r.video, CTSFormatWriter::VideoRate(r.vs)) << r.vs;
    EXPECT_EQ(r.audio, CTSFormatWriter::AudioRate(r.vs)) << r.vs;
    // One frame after the settings timecode: one frame duration.
    const CTimeCode s = Tc(1, 0, 0, 0, r.vs);
    CTimeCode next = s;
    // Timecodes advance in fields here, so the step asks the timecode how many fields make a
    // frame. That keeps the loop right for the field-based systems too.
    next.AddFields(s.GetFieldsPerFrame());
    // The expected value is truncated and written as 1 / rate * 27000000, in that order.
    // Regrouping the terms can change the last bit of the double and so shift the truncated result
    // by one tick.
    EXPECT_EQ(static_cast<int64_t>(1 / r.video * 27000000.0),
              CTSFormatWriter::ComputeVideoTimestamp(next, s, CTimeCode(0u, r.vs)))
        << r.vs;
  }
  // A video system without a rate gives a result that tests false, both for the rate and for a
  // stamp that would be built on it.
  EXPECT_FALSE(CTSFormatWriter::VideoRate(VrkTbx::VS_9));
  EXPECT_FALSE(CTSFormatWriter::ComputeVideoTimestamp(Tc(1, 0, 0, 0, VrkTbx::VS_9), Tc(1, 0, 0, 0, VrkTbx::VS_9),
                                                      CTimeCode(0u, VrkTbx::VS_9)));
}

// A transport stream of two seconds: H.264 and two AAC streams, stamps in
// steps of a picture (3600 at 90 kHz) and an AAC frame (1920), one master
// file, the writer information.
TEST_F(TsWriter, WritesAFileFfprobeReads) {
  const auto video = AvcUnits(dir, 50, 12);
  const auto audio = AacUnits(dir, 2.0, 2);
  ASSERT_EQ(50u, video.size());
  // Two seconds hold 2 * 48000 / 1024 = 93.75 AAC frames. The bound is loose because the exact
  // number depends on how the encoder pads its start and end.
  ASSERT_GE(audio.size(), 90u);
  // Plain files, and the system's data writers.
  const auto factory = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
  for (const int vrkWriter : {0, 1}) {
    SCOPED_TRACE(vrkWriter);
    Reports reports;
    size_t audioFrames = 0;
    // The file name carries the loop value, so the second run cannot pass on the file left by the
    // first.
    const auto file = dir.File("clip" + std::to_string(vrkWriter) + ".ts");
    {
      // The writer lives in its own block, so it is closed and destroyed before ffprobe and ffmpeg
      // open the file.
      CTSFormatWriter w(1, vrkWriter, 65536, factory);
      w.SetReportHandler(&reports);
      ASSERT_EQ(0, w.Open(file.string()));
      // Four channels in pairs make two stereo streams, which is why two AAC streams are expected
      // below.
      ASSERT_EQ(0, w.Initialize(Settings(Tc(10, 0, 0, 0), 4, true)));
      Interleave(video, audio, 2, [&](const auto& frame, bool isVideo) {
        // An ASSERT inside the lambda returns from the lambda alone. The failure is recorded, but
        // the interleaving goes on with the next frame.
        ASSERT_EQ(0, w.WriteFrame(frame));
        audioFrames += !isVideo;
      });
      w.CloseWriter();
      // The information is read after CloseWriter, while the writer object still exists.
      const std::string info = w.GetWriterInfoXml();
      EXPECT_NE(std::string::npos, info.find("<AudioTracks>8</AudioTracks>")) << info;
      EXPECT_NE(std::string::npos, info.find("<VideoCodec>103</VideoCodec>")) << info;
    }
    EXPECT_EQ(1, reports.Count("Master file: "));
    EXPECT_EQ((std::vector<std::string>{"h264", "aac", "aac"}), StreamCodecs(file));
    std::vector<int64_t> v, a;
    for (const auto& p : ProbePackets(file)) {
      // Packets are split by type, and the audio is taken from stream 1 alone, because audioFrames
      // counts calls with audio and each of them puts one packet into that stream.
      if (p.type == "video") v.push_back(p.pts);
      else if (p.stream == 1) a.push_back(p.pts);
    }
    ASSERT_EQ(50u, v.size());
    ASSERT_EQ(audioFrames, a.size());
    for (size_t i = 1; i < v.size(); ++i) EXPECT_EQ(3600, v[i] - v[i - 1]) << i;
    // An AAC frame is 1024 / 48000 * 90000 = 1920 ticks. Equal steps over the whole list also show
    // that no frame was lost or written twice.
    for (size_t i = 1; i < a.size(); ++i) EXPECT_EQ(1920, a[i] - a[i - 1]) << i;
    EXPECT_EQ(v.front(), a.front()) << "both start at the stream start";
    // The framemd5 output has one line for each decoded picture and header lines starting with
    // '#'. Counting the lines without '#' gives the number of pictures that really decode, not
    // just the packets present.
    EXPECT_EQ("50\n", ts::RunShell("ffmpeg -v error -i '" + file.string() + "' -map 0:v -f framemd5 - | grep -vc '^#'").out);
  }
}

// Pictures carrying their timecodes in decoding order (a B picture after
// the picture it precedes): each is stamped from its own timecode.
TEST_F(TsWriter, StampsEachPictureFromTheTimecodeItCarries) {
  namespace zt = zok::test;
  zt::Sps sps;
  // In H.264 the picture timing message carries clock timestamps only if the sequence parameters
  // announce them, so without this flag there would be no timecode to read.
  sps.picStructPresent = true;
  // The position is the decoding order and the value is the frame number within the second:
  // picture 2 is sent before picture 1, which is shown first.
  const int frames[] = {0, 2, 1, 4, 3, 6, 5};
  const auto file = dir.File("timecodes.ts");
  {
    CTSFormatWriter w(0, 0, 65536, nullptr);
    ASSERT_EQ(0, w.Open(file.string()));
    ASSERT_EQ(0, w.Initialize(Settings(Tc(10, 0, 0, 0), 0, true)));
    for (size_t i = 0; i < std::size(frames); ++i) {
      zt::ClockTimestamp clock;
      // The hour matches the settings timecode of 10:00:00:00, so the distance to the start is
      // just the frame number.
      clock.hours = 10;
      clock.frames = static_cast<unsigned>(frames[i]);
      const std::vector<zt::SeiMessage> sei{{1, zt::PicTimingPayload(sps, zt::PicTiming{0, {clock}})}};
      // The container's own index runs 0, 1, 2 and so disagrees with the timecode from the second
      // picture on. Stamping from the index would give 3600 there where 7200 is expected.
      ASSERT_EQ(0, w.WriteFrame(VideoFrame(zt::AccessUnit(&sps, &sei), static_cast<int64_t>(i))));
    }
    w.CloseWriter();
  }
  std::vector<int64_t> pts;
  for (const auto& p : ProbePackets(file)) pts.push_back(p.pts);
  ASSERT_EQ(std::size(frames), pts.size());
  // Packets come back in file order, which is the decoding order. Taking the difference to the
  // first one leaves out the stream start that the multiplexer adds.
  for (size_t i = 0; i < pts.size(); ++i) EXPECT_EQ(frames[i] * 3600, pts[i] - pts[0]) << i;
}

// Open works without the module, which is first needed in Initialize. After that failure each
// later call must still return, WriteFrame with -1.
TEST_F(TsWriter, WithoutTheMultiplexerInitializeFailsAndTheWriterStillCloses) {
  // This replaces the folder set in SetUp; the next test's SetUp puts the real one back.
  qvn::platform::plugin::SetPluginFolder(dir.File("none"));
  Reports reports;
  auto w = std::make_unique<CTSFormatWriter>(0, 0, 65536, nullptr);
  w->SetReportHandler(&reports);
  ASSERT_EQ(0, w->Open(dir.File("x.ts").string()));
  EXPECT_EQ(-1, w->Initialize(Settings(Tc(10, 0, 0, 0), 2, true)));
  EXPECT_TRUE(reports.Has(2, "Failed to load dll function"));
  EXPECT_EQ(-1, w->WriteFrame(VideoFrame(Bytes{0, 0, 1, 9, 0x10}, 0)));
  w->CloseWriter();
  // The writer is held by pointer so that its destructor, running after an explicit CloseWriter,
  // is exercised inside the test body.
  w.reset();
}

// ---- HLS ---------------------------------------------------------------------

TEST(HlsNames, PlaylistsAndSegmentsBesideTheBasePath) {
  // Playlists keep the base name as it is, while a segment's file name has its spaces and tabs
  // replaced by underscores, as its URI is listed in the playlist. Folder names are left alone.
  // Only the last extension is removed, and the index follows without a separator, so clip.v1.ts
  // gives clip.v12.ts for segment 2.
  struct Case {
    const char* base;
    const char* event;
    const char* live;
    const char* segment2;
  } cases[] = {{"/out/My clip.ts", "/out/My clip.m3u8", "/out/My clip.live.m3u8", "/out/My_clip2.ts"},
               {"/a b/x y.ts", "/a b/x y.m3u8", "/a b/x y.live.m3u8", "/a b/x_y2.ts"},
               {"/o/tab\there", "/o/tab\there.m3u8", "/o/tab\there.live.m3u8", "/o/tab_here2.ts"},
               {"/o/clip.v1.ts", "/o/clip.v1.m3u8", "/o/clip.v1.live.m3u8", "/o/clip.v12.ts"}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.event, HlsFormatWriter::EventPlaylistPath(c.base));
    EXPECT_EQ(c.live, HlsFormatWriter::LivePlaylistPath(c.base));
    EXPECT_EQ(c.segment2, HlsFormatWriter::SegmentPath(c.base, 2));
  }
}

// The offset is the length of the audio minus that of the video in 27 MHz ticks. For 10.08 s and
// 252 frames of 1024 samples it is 145152000 - 272160000 = -127008000.
TEST(HlsNames, AudioOffsetTruncatesEachTermApart) {
  // Both products are cast to integers before the subtraction. Subtracting first and casting once
  // can give a result one tick away, and this comparison is exact.
  EXPECT_EQ(static_cast<int64_t>(-27000000.0 * 10.08) - static_cast<int64_t>(-27000000.0 * 252 * 1024 / 48000.0),
            HlsFormatWriter::AudioOffset(10.08, 252));
  EXPECT_EQ(0, HlsFormatWriter::AudioOffset(0, 0));
  // 5.376 s of audio behind 10.08 s of video: the audio stamps move back.
  EXPECT_NEAR(-27000000.0 * (10.08 - 5.376), static_cast<double>(HlsFormatWriter::AudioOffset(10.08, 252)), 2.0);
}

// Two things are held back: reports at level 0 that begin with the master file text, and the
// master file value. The same text at another level, other values and errors pass through.
TEST(HlsReportFilter, DropsOnlyTheSegmentsMasterFiles) {
  HlsReportHandlerFilter filter;
  EXPECT_TRUE(filter.Query(1, 2)) << "no next handler";
  filter.Report(0, "Master file: /x.ts", 0);  // nothing to forward to
  Reports next;
  filter.SetNext(&next);
  filter.Report(0, "Master file: /x0.ts", 0);
  filter.Report(1, "Master file: kept at warning level", 0);
  filter.Report(0, "Segment written", 10);
  filter.SetValue(VrkCommon::kValueMasterFile, std::string("/x0.ts"));
  filter.SetValue(VrkCommon::kValueServerClipNames, std::string("kept"));
  filter.ReportError(VrkCommon::FormatWriterError(10, "Failed to close TSFormatWriter"));
  // The first report came before a handler was set and the second was dropped, which leaves the
  // warning, the information line and the error.
  ASSERT_EQ(3u, next.lines.size());
  EXPECT_EQ("Master file: kept at warning level", next.lines[0].text);
  EXPECT_EQ("Segment written", next.lines[1].text);
  EXPECT_EQ("Failed to close TSFormatWriter", next.lines[2].text);
  ASSERT_EQ(1u, next.values.size());
  EXPECT_EQ("kept", next.values[0].second);
}

// Segments are transport streams made through the same multiplexer module, so these tests need the
// plugin folder and the temporary folder of the base fixture.
class HlsWriter : public TsWriter {};

// 12.4 s at 25 frames a second, an I picture every 12: segment 0 ends at
// the I picture of frame 252 (10.08 s), segment 1 takes the rest; each
// segment's stamps start 2 s after its place, audio continuing its count.
TEST_F(HlsWriter, CutsSegmentsAtIPicturesAfterTheTargetDuration) {
  const auto video = AvcUnits(dir, 310, 12);
  const auto audio = AacUnits(dir, 12.4, 2);
  ASSERT_EQ(310u, video.size());
  // Both the folder and the clip name contain a space, since only the file name part of a segment
  // may be altered. The folder has to exist before Open.
  fs::create_directories(dir.File("out dir"));
  const std::string base = dir.File("out dir/My clip.ts").string();
  Reports reports;
  uint32_t audioBeforeSwitch = 0;
  {
    HlsFormatWriter w(0, 0, 65536, 10, nullptr);
    w.SetReportHandler(&reports);
    ASSERT_EQ(0, w.Open(base));
    ASSERT_EQ(0, w.Initialize(Settings(Tc(10, 0, 0, 0), 2, true)));
    EXPECT_EQ(Tc(0, 0, 2, 0), w.CurrentSegmentStreamStart());
    EXPECT_EQ(0, w.CurrentSegmentAudioOffset());
    uint32_t audioFrames = 0;
    Interleave(video, audio, 1, [&](const auto& frame, bool isVideo) {
      ASSERT_EQ(0, w.WriteFrame(frame));
      if (!isVideo) ++audioFrames;
      // The check runs right after the call that made the switch, and only once because
      // audioBeforeSwitch is set here. The offset depends on the audio frames written up to that
      // moment, so a later reading of the count would not match.
      if (w.FinishedSegments() == 1 && audioBeforeSwitch == 0) {
        audioBeforeSwitch = audioFrames;
        // The 2 s start plus 10.08 s gives 12.08 s, which is 12 seconds and 2 frames at 25 frames
        // a second.
        EXPECT_EQ(Tc(0, 0, 12, 2), w.CurrentSegmentStreamStart());
        EXPECT_EQ(HlsFormatWriter::AudioOffset(10.08, audioFrames), w.CurrentSegmentAudioOffset());
      }
    });
    // The second segment is still open here; CloseWriter finishes it, and the playlist below then
    // lists two.
    EXPECT_EQ(1u, w.FinishedSegments());
    w.CloseWriter();
  }
  ASSERT_GT(audioBeforeSwitch, 0u);
  // Two segments were written but one master file is reported, and it is the event playlist.
  EXPECT_EQ(1, reports.Count("Master file: "));
  EXPECT_TRUE(reports.Has(0, "Master file: " + HlsFormatWriter::EventPlaylistPath(base)));

  const auto elements = zok::GetM3u8ElementsFromPlayListFile(HlsFormatWriter::EventPlaylistPath(base));
  ASSERT_EQ(2u, elements.size());
  EXPECT_EQ("My_clip0.ts", elements.front()->GetUri());
  EXPECT_NEAR(10.08, elements.front()->GetDuration(), 1e-9);
  EXPECT_EQ("My_clip1.ts", elements.back()->GetUri());
  // The second segment holds the remaining 310 - 252 = 58 pictures, or 2.32 s.
  EXPECT_NEAR(58 * 0.04, elements.back()->GetDuration(), 1e-9);
  EXPECT_EQ(2u, zok::GetM3u8ElementsFromPlayListFile(HlsFormatWriter::LivePlaylistPath(base)).size());

  const fs::path seg0 = HlsFormatWriter::SegmentPath(base, 0), seg1 = HlsFormatWriter::SegmentPath(base, 1);
  std::vector<int64_t> v0, v1, a1;
  for (const auto& p : ProbePackets(seg0))
    if (p.type == "video") v0.push_back(p.pts);
  for (const auto& p : ProbePackets(seg1)) (p.type == "video" ? v1 : a1).push_back(p.pts);
  ASSERT_EQ(252u, v0.size());
  ASSERT_EQ(58u, v1.size());
  EXPECT_EQ(180000, v0.front());
  // The first segment starts at 2 s, or 180000 ticks, and the second goes on after 252 pictures:
  // 180000 + 907200 = 1087200. A player can therefore join the two without a jump.
  EXPECT_EQ(180000 + 252 * 3600, v1.front());
  ASSERT_FALSE(a1.empty());
  // Audio continues from its own frame count and not from the video's cut point. The tolerance of
  // one tick covers the truncation on the way from 27 MHz to 90 kHz.
  EXPECT_NEAR(180000 + audioBeforeSwitch * 1920.0, static_cast<double>(a1.front()), 1.0);
  // The second segment starts with an I picture ffmpeg decodes alone.
  EXPECT_EQ("58\n", ts::RunShell("ffmpeg -v error -i '" + seg1.string() + "' -map 0:v -f framemd5 - | grep -vc '^#'").out);
}

// An FTP base (Debian's vsftpd): the segments go through the data writers
// and both playlists are stored on the server, listing every segment.
TEST_F(HlsWriter, AnFtpBaseGetsItsPlaylistsOnTheServer) {
  const auto video = AvcUnits(dir, 310, 12);
  const auto audio = AacUnits(dir, 12.4, 2);
  qvn::testpeers::VsftpdPeer server{dir.File("ftp")};
  auto factory = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
  const std::string base = "ftp://anonymous:guest@" + server.Address() + "/data/clip.ts";
  {
    // The second argument of 1 together with a factory selects the data writers, which can reach
    // an FTP address; the tests on local files pass 0 and no factory.
    HlsFormatWriter w(0, 1, 65536, 10, factory);
    ASSERT_EQ(0, w.Open(base));
    ASSERT_EQ(0, w.Initialize(Settings(Tc(10, 0, 0, 0), 2, true)));
    Interleave(video, audio, 1, [&](const auto& frame, bool) { ASSERT_EQ(0, w.WriteFrame(frame)); });
    w.CloseWriter();
  }
  // The results are read straight from the server's folder on disk, so the check does not depend
  // on a second FTP transfer.
  const fs::path data = server.Root() / "data";
  const auto event = zok::GetM3u8ElementsFromPlayListFile((data / "clip.m3u8").string());
  ASSERT_EQ(2u, event.size());
  EXPECT_EQ("clip0.ts", event.front()->GetUri());
  EXPECT_EQ("clip1.ts", event.back()->GetUri());
  EXPECT_EQ(2u, zok::GetM3u8ElementsFromPlayListFile((data / "clip.live.m3u8").string()).size());
  EXPECT_EQ("58\n", ts::RunShell("ffmpeg -v error -i '" + (data / "clip1.ts").string() +
                                 "' -map 0:v -f framemd5 - | grep -vc '^#'").out);
}

TEST_F(HlsWriter, WithoutALaterIPictureOneSegmentAndClosingAtOnceListsAnEmptySegment) {
  const auto video = AvcUnits(dir, 270, 300);
  const std::string base = dir.File("one.ts").string();
  {
    HlsFormatWriter w(0, 0, 65536, 10, nullptr);
    ASSERT_EQ(0, w.Open(base));
    ASSERT_EQ(0, w.Initialize(Settings(Tc(10, 0, 0, 0), 0, true)));
    for (size_t i = 0; i < video.size(); ++i) ASSERT_EQ(0, w.WriteFrame(VideoFrame(video[i], static_cast<int64_t>(i))));
    w.CloseWriter();
  }
  auto elements = zok::GetM3u8ElementsFromPlayListFile(HlsFormatWriter::EventPlaylistPath(base));
  ASSERT_EQ(1u, elements.size());
  EXPECT_NEAR(270 * 0.04, elements.front()->GetDuration(), 1e-9);

  const std::string empty = dir.File("empty.ts").string();
  {
    HlsFormatWriter w(0, 0, 65536, 10, nullptr);
    ASSERT_EQ(0, w.Open(empty));
    ASSERT_EQ(0, w.Initialize(Settings(Tc(10, 0, 0, 0), 2, true)));
    // Nothing was written, yet segment 0 exists since Initialize, so closing lists it with a
    // duration of 0.
    w.CloseWriter();
  }
  elements = zok::GetM3u8ElementsFromPlayListFile(HlsFormatWriter::EventPlaylistPath(empty));
  ASSERT_EQ(1u, elements.size());
  EXPECT_EQ(0.0, elements.front()->GetDuration());
}

// A segment that cannot be made fails the frame that needed it; the
// segments before it stay listed.
TEST_F(HlsWriter, AFailedSegmentSwitchFailsTheFrame) {
  const auto video = AvcUnits(dir, 13, 12);
  const std::string base = dir.File("cut.ts").string();
  fs::create_directories(HlsFormatWriter::SegmentPath(base, 1));  // a folder where segment 1 goes
  Reports reports;
  HlsFormatWriter w(0, 0, 65536, 0, nullptr);
  w.SetReportHandler(&reports);
  ASSERT_EQ(0, w.Open(base));
  ASSERT_EQ(0, w.Initialize(Settings(Tc(10, 0, 0, 0), 0, true)));
  for (size_t i = 1; i < 12; ++i) ASSERT_EQ(0, w.WriteFrame(VideoFrame(video[i], static_cast<int64_t>(i))));
  EXPECT_EQ(-1, w.WriteFrame(VideoFrame(video[12], 12)));
  EXPECT_TRUE(reports.Has(2, "MuxOpenFile FAILED"));
  // Closing after the failed switch must still leave a playlist that names segment 0.
  w.CloseWriter();
  const auto elements = zok::GetM3u8ElementsFromPlayListFile(HlsFormatWriter::EventPlaylistPath(base));
  ASSERT_EQ(1u, elements.size());
  EXPECT_EQ("cut0.ts", elements.front()->GetUri());
}

// The playlists are opened in Open, so a missing folder shows up there and not at the first
// segment.
TEST_F(HlsWriter, APlaylistThatCannotBeOpenedFailsOpen) {
  HlsFormatWriter w(0, 0, 65536, 10, nullptr);
  EXPECT_EQ(-1, w.Open(dir.File("missing folder/x.ts").string()));
}

}  // namespace
