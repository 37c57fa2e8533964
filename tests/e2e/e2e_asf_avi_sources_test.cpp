// Windows Media sound of the VC-1 plug-in, the AVI wrapper of a file
// destination, the "novideo.dll" source of video no plug-in reads, and the
// multistream, P2 and proxy audio sources, each through the running program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/proxy/tests/ImxProxyBuilder.h"
#include "vrkdatareader/proxy/tests/MxfMpegAudioBuilder.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;
namespace ts = qvn::testsupport;

namespace {

constexpr int kFrames = 50;

std::string EncoderDest(const std::string& dll, const std::string& ext, const std::string& cfg) {
  return "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"out\"><Format "
         "xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>" + dll +
         "</DllName><Extension>" + ext + "</Extension><ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg>" + cfg +
         "</VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>";
}

// ffprobe's ENTRIES of FILE as CSV lines.
std::string ProbeEntries(const fs::path& file, const std::string& entries) {
  const ts::CommandResult r =
      ts::RunCommand({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "csv=p=0", file.string()});
  EXPECT_TRUE(r.Ok()) << r.err;
  return r.out;
}

double Duration(const fs::path& file) { return std::atof(ProbeEntries(file, "format=duration").c_str()); }

// An audio-only VC-1 profile gives the source's sound as WMA in ASF.
TEST_F(E2eCase, Vc1AudioOnlyProfileWritesWmaInAsf) {
  const fs::path source = Fixture("src.dv", MakeDv, kFrames);
  const auto outcome = Run(TransferEnvelope(
      NextId(), Source::File(Windows(source)),
      {Dest{EncoderDest("enc_vc1.dll", ".wma", "<AudioOnly>1</AudioOnly><Stereo>1</Stereo><ARate>128</ARate>")}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  const auto written = FilesIn("C:\\e2e\\out");
  ASSERT_EQ(written.size(), 1u) << Report();
  EXPECT_EQ(written[0].extension(), ".wma");
  EXPECT_EQ(ProbeEntries(written[0], "stream=codec_type,codec_name,channels,sample_rate:format=format_name"),
            "wmav2,audio,48000,2\nasf\n");
  EXPECT_NEAR(Duration(written[0]), Duration(source), 0.1);
}

// A wrapper profile of type AVI rewraps DVCPRO 50 into an AVI file, picture
// for picture.
void MakeDvcpro50(const fs::path& file, int frames, const std::string& timecode) {
  ts::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000:f=440:d=2 -t " +
             std::to_string(frames / 25.0) + " -timecode " + timecode +
             " -c:v dvvideo -pix_fmt yuv422p -ac 2 -c:a pcm_s16le -f dv '" + file.string() + "'");
}

TEST_F(E2eCase, AviWrapperProfileWritesAnAvi) {
  const fs::path source = Fixture("src.dif", MakeDvcpro50, kFrames);
  ASSERT_EQ(Probe(source).frames, kFrames);
  const fs::path file = RewrapToOneFile(source, "AVI");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.extension(), ".avi");
  const MediaFacts facts = Probe(file);
  EXPECT_EQ(facts.container, "avi");
  EXPECT_EQ(facts.videoCodec, "dvvideo");
  EXPECT_EQ(facts.frames, kFrames);
  EXPECT_EQ(FrameMd5s(file), FrameMd5s(source));
}

// A playlist element whose video no plug-in reads plays as black pictures
// for its length, between the colour clips around it.
TEST_F(E2eCase, NoVideoElementPlaysAsBlack) {
  const fs::path list = program.Mapped("C:\\e2e\\in") / "edit.PLST";
  fs::create_directories(list.parent_path());
  ts::WriteFile(list,
                "VRK_PLAYLISTMIXER 12\r\nSYSTEM 3\r\n"
                "VIDEO vsrc_color.dll \"YUV 180 128 128\" 0 1000 0 50 1 0\r\n"
                "VIDEO novideo.dll \"C:\\clips\\proxy.mp4\" 1000 1000 0 50 1 0\r\n"
                "VIDEO vsrc_color.dll \"YUV 180 128 128\" 2000 1000 0 50 1 0\r\n");
  const auto outcome = Run(TransferEnvelope(
      NextId(), Source::File(Windows(list)), {Dest{EncoderDest("enc_dv.dll", ".mov", "<FType>QT</FType>")}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  const auto written = FilesIn("C:\\e2e\\out");
  ASSERT_EQ(written.size(), 1u) << Report();
  EXPECT_EQ(Probe(written[0]).frames, 75);
  // The mean luma of frames 10, 37 and 60: the colour, black, the colour.
  const ts::CommandResult r = ts::RunCommand(
      {"ffprobe", "-v", "error", "-f", "lavfi", "-i",
       "movie='" + written[0].string() + "',select=eq(n\\,10)+eq(n\\,37)+eq(n\\,60),signalstats", "-show_entries",
       "frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"});
  ASSERT_TRUE(r.Ok()) << r.err;
  std::istringstream lines(r.out);
  double luma[3] = {0, 0, 0};
  for (double& l : luma) lines >> l;
  EXPECT_NEAR(luma[0], 180, 3) << r.out;
  EXPECT_NEAR(luma[1], 16, 3) << r.out;
  EXPECT_NEAR(luma[2], 180, 3) << r.out;
  // The media is named (as the program maps it) and not read.
  const std::string log = program.LogText();
  const size_t said = log.find("CNoVideoSource::Open - no video source reads [");
  ASSERT_NE(said, std::string::npos) << Report();
  EXPECT_NE(log.find("/C/clips/proxy.mp4]: black pictures in its place", said), std::string::npos) << Report();
}

// Channel CHANNEL of FILE's first audio stream from FROM seconds for one
// second, decoded by ffmpeg: its sign changes (twice the tone's frequency)
// and its RMS (full scale 1).
struct Tone {
  int crossings = 0;
  double rms = 0;
};

Tone ToneOf(const fs::path& file, int channel, double from, double seconds = 1) {
  // The channels of every audio stream, one after the other.
  const int streams = Probe(file).audioStreams;
  std::string graph;
  for (int i = 0; i < streams; ++i) graph += "[0:a:" + std::to_string(i) + "]";
  graph += streams > 1 ? "amerge=inputs=" + std::to_string(streams) + "," : "anull,";
  graph += "pan=mono|c0=c" + std::to_string(channel);
  const ts::CommandResult r =
      ts::RunCommand({"ffmpeg", "-v", "error", "-ss", std::to_string(from), "-t", std::to_string(seconds), "-i",
                      file.string(), "-filter_complex", graph, "-f", "s16le", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  Tone t;
  const std::size_t n = r.out.size() / 2;
  int16_t last = 0;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    int16_t v;
    std::memcpy(&v, r.out.data() + 2 * i, 2);
    if (i > 0 && ((v >= 0) != (last >= 0))) ++t.crossings;
    sum += double(v) * v;
    last = v;
  }
  t.rms = n ? std::sqrt(sum / double(n)) / 32768.0 : 0;
  return t;
}

void MakeMp2(const fs::path& file, int frequency, int channels) {
  ts::Ffmpeg("-f lavfi -i sine=frequency=" + std::to_string(frequency) + ":sample_rate=48000:duration=3 -ac " +
             std::to_string(channels) + " -c:a mp2 -b:a 192k -f mp2 '" + file.string() + "'");
}

// A playlist's sound from a multistream clip: MPEG audio stream files named
// by a descriptor, the first file's channels first.
TEST_F(E2eCase, MultistreamClipSoundsInAPlaylist) {
  const fs::path folder = program.Mapped("C:\\e2e\\in");
  fs::create_directories(folder);
  MakeMp2(folder / "a.mp2", 1000, 1);
  MakeMp2(folder / "b.mp2", 500, 1);
  ts::WriteFile(folder / "streams.xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VrkMultiStream><TCSystem>3</TCSystem><TCIn>0</TCIn>"
                "<AudioStream><StreamFile>a.mp2</StreamFile></AudioStream>"
                "<AudioStream><StreamFile>b.mp2</StreamFile></AudioStream></VrkMultiStream>\n");
  const fs::path list = folder / "edit.PLST";
  ts::WriteFile(list, "VRK_PLAYLISTMIXER 12\r\nSYSTEM 3\r\n"
                      "VIDEO vsrc_color.dll \"YUV 100 128 128\" 0 2000 0 100 1 0\r\n"
                      "AUDIO 0 asrc_dv.dll \"" + Windows(folder / "streams.xml") + "\" 0 2000 0 2 0\r\n");
  const auto outcome = Run(TransferEnvelope(
      NextId(), Source::File(Windows(list)), {Dest{EncoderDest("enc_dv.dll", ".mov", "<FType>QT</FType>")}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  const auto written = FilesIn("C:\\e2e\\out");
  ASSERT_EQ(written.size(), 1u) << Report();
  const Tone left = ToneOf(written[0], 0, 0.5), right = ToneOf(written[0], 1, 0.5);
  EXPECT_NEAR(left.crossings, 2000, 20) << Report();
  EXPECT_NEAR(right.crossings, 1000, 20);
  EXPECT_NEAR(left.rms, 0.125 / std::sqrt(2.0), 0.02);
  EXPECT_NEAR(right.rms, 0.125 / std::sqrt(2.0), 0.02);
}

// An EDL element whose clip metadata names video no source plug-in reads
// (SD MPEG-2 intra, codec 11): the reader gives it "novideo.dll", so its
// pictures are black while its sound, read by the audio source, plays.
TEST_F(E2eCase, EdlElementOfUnreadVideoIsBlackWithItsSound) {
  const fs::path dv = Fixture("clip.dv", MakeDv, kFrames, "00:00:00:00");
  const std::string metadata =
      "<vrkmeta:Vrk_Metadatas Revision=\"1\"><vrkmeta:General_Infos><vrkmeta:File_Format_HiRes>1"
      "</vrkmeta:File_Format_HiRes><vrkmeta:Tarro_File_Infos><vrkmeta:Ovx_IN>0</vrkmeta:Ovx_IN><vrkmeta:Ovx_OUT>100"
      "</vrkmeta:Ovx_OUT><vrkmeta:Ovx_Video_Codec>11</vrkmeta:Ovx_Video_Codec><vrkmeta:Ovx_Video_System>3"
      "</vrkmeta:Ovx_Video_System></vrkmeta:Tarro_File_Infos></vrkmeta:General_Infos><vrkmeta:Clips_Infos>"
      "<vrkmeta:Clip><vrkmeta:Tarro_Clip_Infos><vrkmeta:Ovx_Limit_IN>0</vrkmeta:Ovx_Limit_IN><vrkmeta:Ovx_Short_IN>0"
      "</vrkmeta:Ovx_Short_IN><vrkmeta:Ovx_Short_OUT>100</vrkmeta:Ovx_Short_OUT></vrkmeta:Tarro_Clip_Infos>"
      "</vrkmeta:Clip></vrkmeta:Clips_Infos></vrkmeta:Vrk_Metadatas>";
  const std::string element = "<vrkedl:element><vrkedl:media><vrkedl:mediaitem><vrkedl:file>" + Windows(dv) +
                              "</vrkedl:file>" + metadata +
                              "</vrkedl:mediaitem></vrkedl:media><vrkedl:insertion>0</vrkedl:insertion>"
                              "<vrkedl:duration>100</vrkedl:duration></vrkedl:element>";
  const std::string edl =
      "<vrkedl:edl xmlns:vrkedl=\"http://www.vrksystems.example/Vrk_EDL\" version=\"1\"><vrkedl:edit type=\"timeline\">"
      "<vrkedl:editinfo><vrkedl:name>e2e novideo</vrkedl:name><vrkedl:videosystem>pal</vrkedl:videosystem>"
      "</vrkedl:editinfo><vrkedl:reftimecode>00:00:00:00</vrkedl:reftimecode><vrkedl:track type=\"video\">" +
      element +
      "</vrkedl:track><vrkedl:track type=\"audio\"><vrkedl:trackinfo><vrkedl:audiolayout><vrkedl:audiotype "
      "type=\"stereo\"/></vrkedl:audiolayout></vrkedl:trackinfo>" +
      element + "</vrkedl:track></vrkedl:edit></vrkedl:edl>";
  const auto outcome = Run(JobEnvelope(
      "Transfer", "qvn:TransferJob",
      "<Source xsi:type=\"entities:SourceEDL\">" + edl + "<BackupMode>Flatten</BackupMode></Source><Dests>" +
          EncoderDest("enc_dv.dll", ".mov", "<FType>QT</FType>") + "</Dests>",
      NextId(),
      "<qs:maxRunningDestinations>1</qs:maxRunningDestinations>"
      "<qs:maxTranscodingDestinations>1</qs:maxTranscodingDestinations>"));
  ASSERT_TRUE(outcome.Done()) << Report();
  const auto written = FilesIn("C:\\e2e\\out");
  ASSERT_EQ(written.size(), 1u) << Report();
  EXPECT_EQ(Probe(written[0]).frames, kFrames);
  const ts::CommandResult luma = ts::RunCommand(
      {"ffprobe", "-v", "error", "-f", "lavfi", "-i",
       "movie='" + written[0].string() + "',select=eq(n\\,25),signalstats", "-show_entries",
       "frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"});
  ASSERT_TRUE(luma.Ok()) << luma.err;
  EXPECT_NEAR(std::atof(luma.out.c_str()), 16, 3) << luma.out;
  EXPECT_NE(program.LogText().find("CNoVideoSource::Open - no video source reads ["), std::string::npos) << Report();
  // The DV file's 440 Hz tone.
  const Tone t = ToneOf(written[0], 0, 0.5);
  EXPECT_NEAR(t.crossings, 880, 12) << Report();
  EXPECT_GT(t.rms, 0.05);
}

// A P2 card's sound: the card the program writes of a DVCPRO 50 clip with
// a tone on each channel, then its clip transcoded, the audio of each
// channel file in place.
void MakeDvcpro50Tones(const fs::path& file, int frames, const std::string& timecode) {
  ts::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=3 "
             "-f lavfi -i sine=frequency=500:sample_rate=48000:duration=3 -filter_complex '[1:a][2:a]amerge=inputs=2[a]' "
             "-map 0:v -map '[a]' -t " + std::to_string(frames / 25.0) + " -timecode " + timecode +
             " -c:v dvvideo -pix_fmt yuv422p -ac 2 -c:a pcm_s16le -f dv '" + file.string() + "'");
}

TEST_F(E2eCase, P2ClipSoundsThroughItsChannelFiles) {
  const fs::path source = Fixture("src.dif", MakeDvcpro50Tones, 75);
  const auto card = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                         {Dest{"<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\p2\\\" "
                                               "filename=\"0001AB\"><Format xsi:type=\"entities:FormatFileWrapperProfile\">"
                                               "<VrkWrapper xsi:type=\"MXF_P2\"><Extension>MXF</Extension></VrkWrapper>"
                                               "</Format></Dest>"}}));
  ASSERT_TRUE(card.Done()) << Report();
  const auto clips = FilesIn("C:\\e2e\\p2\\CONTENTS\\CLIP");
  ASSERT_EQ(clips.size(), 1u) << Report();
  ASSERT_FALSE(FilesIn("C:\\e2e\\p2\\CONTENTS\\AUDIO").empty()) << Report();
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(clips[0])),
                                            {Dest{EncoderDest("enc_dv.dll", ".mov", "<FType>QT</FType>")}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  const auto written = FilesIn("C:\\e2e\\out");
  ASSERT_EQ(written.size(), 1u) << Report();
  EXPECT_EQ(Probe(written[0]).frames, 75);
  const Tone left = ToneOf(written[0], 0, 1.0), right = ToneOf(written[0], 1, 1.0);
  EXPECT_NEAR(left.crossings, 2000, 20) << Report();
  EXPECT_NEAR(right.crossings, 1000, 20);
  EXPECT_NEAR(left.rms, 0.125 / std::sqrt(2.0), 0.02);
  EXPECT_NEAR(right.rms, 0.125 / std::sqrt(2.0), 0.02);
}

// An IMX proxy clip with the MPEG audio files of a proxy workflow beside
// it: a playlist element of its sound plays those files (their channels one
// after the other, A first), not the clip's own sound.
TEST_F(E2eCase, ProxyClipSoundsItsMpegAudioFiles) {
  const fs::path folder = program.Mapped("C:\\e2e\\in");
  fs::create_directories(folder);
  const ts::TempDir& scratch = program.Scratch();
  imxproxytest::Bytes clip = imxproxytest::BuildImxProxy(scratch, "25", 10).file;
  // The builder keeps ffmpeg's MPEG-2 essence container label (..6001); a
  // proxy clip carries the IMX proxy one (..6107).
  const uint8_t label[] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01};
  const uint8_t rest[] = {0x0D, 0x01, 0x03, 0x01, 0x02, 0x04, 0x60, 0x01};
  int patched = 0;
  for (std::size_t i = 0; i + 16 <= clip.size(); ++i)
    if (std::equal(label, label + 7, clip.begin() + long(i)) && std::equal(rest, rest + 8, clip.begin() + long(i) + 8)) {
      clip[i + 14] = 0x61;
      clip[i + 15] = 0x07;
      ++patched;
    }
  ASSERT_GT(patched, 0);
  // Its pictures are all intra: so says the picture coding label (ffmpeg
  // writes the long-GOP one, 01 11, whatever its GOP).
  const uint8_t coding[] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03, 0x04, 0x01, 0x02, 0x02, 0x01, 0x01, 0x11};
  int recoded = 0;
  for (std::size_t i = 0; i + 16 <= clip.size(); ++i)
    if (std::equal(coding, coding + 15, clip.begin() + long(i))) clip[i + 14] = 0x10, ++recoded;
  ASSERT_GT(recoded, 0);
  ts::WriteFile(folder / "X001.MXF", std::string(clip.begin(), clip.end()));
  mxfmpegaudiotest::BuildMxfMpegAudio((folder / "X001_mp2A.MXF").string(),
                                      "-f lavfi -i sine=r=48000:f=1000 -t 0.38 -ac 2 -c:a mp2 -b:a 192k");
  mxfmpegaudiotest::BuildMxfMpegAudio((folder / "X001_mp2B.MXF").string(),
                                      "-f lavfi -i sine=r=48000:f=500 -t 0.38 -ac 2 -c:a mp2 -b:a 192k");
  const fs::path list = folder / "edit.PLST";
  ts::WriteFile(list, "VRK_PLAYLISTMIXER 12\r\nSYSTEM 3\r\n"
                      "VIDEO vsrc_color.dll \"YUV 100 128 128\" 0 320 0 16 1 0\r\n"
                      "AUDIO 0 asrc_dv.dll \"" + Windows(folder / "X001.MXF") + "\" 0 320 0 0.32 0\r\n");
  const auto outcome = Run(TransferEnvelope(
      NextId(), Source::File(Windows(list)),
      {Dest{EncoderDest("enc_dv.dll", ".mov", "<FType>QT</FType>")}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  const auto written = FilesIn("C:\\e2e\\out");
  ASSERT_EQ(written.size(), 1u) << Report();
  EXPECT_NE(program.LogText().find(">>> Proxy Audio: FOUND MPEG-1 Proxy Audio Files !!!"), std::string::npos) << Report();
  // A playlist element sounds the first pair of channels: the first file's.
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    const Tone t = ToneOf(written[0], c, 0.05, 0.2);
    EXPECT_NEAR(t.crossings, 1000 * 2 * 0.2, 8) << Report();
    EXPECT_GT(t.rms, 0.05);
  }
}

}  // namespace
