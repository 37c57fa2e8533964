// Transfers to encoder profiles: the re-decoded frames reach the encoder
// plug-in the profile names (the raw test encoder, installed in the data
// root's plug-ins), with the profile's audio channel routing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "mxfmeta/block/Bavd.h"
#include "tests/e2e/E2eCase.h"
#include "tests/e2e/support/Media.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 10;

std::string RawProfile(const std::string& dll) {
  return "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"" + dll.substr(0, dll.find('.')) +
         "\"><Format xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>" + dll +
         "</DllName><FType>Raw</FType><Extension>.raw</Extension><ChannelsOut>1 0</ChannelsOut>"
         "<VrkEncoderCfg><RawTest/></VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>";
}

// IMX 50 in MXF whose first sound channel is a tone and the three others silence.
void MakeD10ToneOnFirst(const fs::path& file, int frames, const std::string& timecode) {
  const std::string d = std::to_string(frames / 25.0);
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x608:rate=25:d=" + d + " -f lavfi -i sine=r=48000:f=440:d=" + d +
                      " -f lavfi -i anullsrc=r=48000:cl=mono -t " + d + " -timecode " + timecode +
                      " -filter_complex '[1:a][2:a][2:a][2:a]amerge=inputs=4[a]' -map 0:v -map '[a]' " +
                      D10Video() + "-c:a pcm_s16le -f mxf_d10 '" + file.string() + "'");
}

// ProRes 422 HQ 1080i in QuickTime with two channels of 24-bit sound.
void MakeProResMov(const fs::path& file, int frames, const std::string& timecode) {
  const std::string d = std::to_string(frames / 25.0);
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25:d=" + d + " -f lavfi -i sine=r=48000:f=440:d=" + d +
                      " -t " + d + " -timecode " + timecode + " -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le "
                      "-flags +ildct -c:a pcm_s24le -ac 2 -f mov '" + file.string() + "'");
}

// DVCPRO 50 in MXF, the tone on the first of four channels.
void MakeDvcpro50ToneOnFirst(const fs::path& file, int frames, const std::string& timecode) {
  const std::string d = std::to_string(frames / 25.0);
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25:d=" + d + " -f lavfi -i sine=r=48000:f=440:d=" + d +
                      " -f lavfi -i anullsrc=r=48000:cl=mono -t " + d + " -timecode " + timecode +
                      " -filter_complex '[1:a][2:a][2:a][2:a]amerge=inputs=4[a]' -map 0:v -map '[a]' "
                      "-c:v dvvideo -pix_fmt yuv422p -flags +ildct -top 0 -c:a pcm_s16le -f mxf '" + file.string() + "'");
}

// XDCAM HD 1080i (long GOP, B pictures) in MXF, the tone on the first of four channels.
void MakeXdcamHdToneOnFirst(const fs::path& file, int frames, const std::string& timecode) {
  const std::string d = std::to_string(frames / 25.0);
  testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25:d=" + d + " -f lavfi -i sine=r=48000:f=440:d=" + d +
                      " -f lavfi -i anullsrc=r=48000:cl=mono -t " + d + " -timecode " + timecode +
                      " -filter_complex '[1:a][2:a][2:a][2:a]amerge=inputs=4[a]' -map 0:v -map '[a]' "
                      "-vf setfield=tff -flags +ilme+ildct -top 1 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M "
                      "-minrate 50M -maxrate 50M -bufsize 17825792 -g 12 -bf 2 -c:a pcm_s16le -f mxf '" +
                      file.string() + "'");
}

class TranscodeCase : public E2eCase {
 protected:
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_RAWTEST, program.Root() / "plugins" / "enc_rawtest.so");
  }
};

// Every frame reaches the encoder, initialised with the source's start and
// the profile's two channels, and is closed normally.
TEST_F(TranscodeCase, Imx50FileReachesTheRawTestEncoder) {
  const fs::path source = Fixture("src.mxf", MakeD10ToneOnFirst, kFrames);
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest{RawProfile("enc_rawtest.dll")}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out") / "enc_rawtest.raw";
  ASSERT_TRUE(fs::exists(out)) << Report();
  const fs::path calls = out.string() + ".calls";
  const auto init = Lines(calls, "Init ");
  ASSERT_EQ(init.size(), 1u) << testsupport::ReadFile(calls);
  // System 3, start 10:00:00:00, two encoder channels from "1 0".
  EXPECT_EQ(init[0].rfind("Init 3 1800000 ", 0), 0u) << init[0];
  EXPECT_EQ(init[0].substr(init[0].rfind(' ') + 1), "2") << init[0];
  const auto pushes = Lines(calls, "PushFrame ");
  ASSERT_EQ(pushes.size(), static_cast<std::size_t>(kFrames)) << testsupport::ReadFile(calls);
  EXPECT_NE(Lines(calls, "Close 0").size(), 0u);

  // The re-decoder cuts IMX's 608 coded lines to the 576 of the picture.
  for (const auto& p : pushes) EXPECT_NE(p.find(" raw=720x576:YYUV:2"), std::string::npos) << p;
  // The target holds exactly the picture bytes pushed.
  std::size_t pushed = 0;
  for (const auto& p : pushes) pushed += std::stoul(p.substr(p.find("video=") + 6));
  EXPECT_GT(pushed, 0u);
  EXPECT_EQ(testsupport::ReadFile(out).size(), pushed);
}

// A ProRes QuickTime file re-decoded into the raw test encoder. Its job
// runs as a rewrap, the reader passing the frames on, and is shown as the
// transcode it was asked as.
TEST_F(TranscodeCase, ProResMovReachesTheRawTestEncoder) {
  const fs::path source = Fixture("src.mov", MakeProResMov, kFrames);
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest{RawProfile("enc_rawtest.dll")}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.jobType, "Transcode");
  const fs::path out = program.Mapped("C:\\e2e\\out") / "enc_rawtest.raw";
  const fs::path calls = out.string() + ".calls";
  const auto pushes = Lines(calls, "PushFrame ");
  ASSERT_EQ(pushes.size(), static_cast<std::size_t>(kFrames)) << testsupport::ReadFile(calls);
  for (const auto& p : pushes) EXPECT_NE(p.find(" raw=1920x1080"), std::string::npos) << p;
  EXPECT_EQ(Lines(calls, "Init ").size(), 1u);
  EXPECT_EQ(Lines(calls, "Close 0").size(), 1u);
}

// A profile whose plug-in is not installed fails its destination with the
// encoder's message; nothing is left under the final name.
TEST_F(TranscodeCase, MissingPlugInFailsTheDestination) {
  const fs::path source = Fixture("src.mxf", MakeD10ToneOnFirst, kFrames);
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest{RawProfile("enc_absent.dll")}}));
  EXPECT_EQ(outcome.status, "Failed") << outcome.line;
  EXPECT_NE(program.LogText().find("Failed to load encoder library !"), std::string::npos) << Report();
  EXPECT_FALSE(fs::exists(program.Mapped("C:\\e2e\\out") / "enc_absent.raw"));
}

// Two transcoding destinations allowed; the one whose plug-in is missing
// may fail ("ContinueOnError"): it fails alone, the other receives every
// frame and is closed normally.
TEST_F(TranscodeCase, MissingPlugInFailsOnlyItsDestination) {
  const fs::path source = Fixture("src.mxf", MakeD10ToneOnFirst, kFrames);
  std::string absent = RawProfile("enc_absent.dll");
  absent.insert(absent.find(" path="), " failureMode=\"ContinueOnError\"");
  std::string request = TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest{absent}, Dest{RawProfile("enc_rawtest.dll")}});
  const std::string limit = "<qs:maxTranscodingDestinations>1<";
  ASSERT_NE(request.find(limit), std::string::npos);
  request.replace(request.find(limit), limit.size(), "<qs:maxTranscodingDestinations>2<");
  const auto outcome = Run(request);
  // The job goes on past its failed destination (not the transcoding limit's 30006).
  EXPECT_EQ(outcome.statusCode, 1) << outcome.line;
  EXPECT_NE(program.LogText().find("Failed to load encoder library !"), std::string::npos) << Report();
  EXPECT_FALSE(fs::exists(program.Mapped("C:\\e2e\\out") / "enc_absent.raw"));
  const fs::path out = program.Mapped("C:\\e2e\\out") / "enc_rawtest.raw";
  ASSERT_TRUE(fs::exists(out)) << Report();
  const fs::path calls = out.string() + ".calls";
  EXPECT_EQ(Lines(calls, "PushFrame ").size(), static_cast<std::size_t>(kFrames)) << testsupport::ReadFile(calls);
  EXPECT_EQ(Lines(calls, "Close 0").size(), 1u) << testsupport::ReadFile(calls);
}

// What the raw test encoder received from a transfer of SOURCE's FRAMES
// frames: one initialisation at 10:00:00:00 with the profile's two channels,
// every picture within 40 dB of ffmpeg's planar 4:2:2 decode of SOURCE (its
// luma, cut to the encoder's lines), and the tone of source channel 0 on the
// encoder's channel 1 ("1 0"). The DV decoder gives SD pictures one line up
// (LINESHIFT 1).
void ExpectPicturesAndRoutedSound(const fs::path& source, const fs::path& out, const fs::path& scratch, int frames,
                                  int system, int lineShift = 0) {
  ASSERT_TRUE(fs::exists(out));
  const fs::path calls = out.string() + ".calls";
  const auto init = Lines(calls, "Init ");
  ASSERT_EQ(init.size(), 1u) << testsupport::ReadFile(calls);
  EXPECT_EQ(init[0].rfind("Init " + std::to_string(system) + " 1800000 ", 0), 0u) << init[0];
  EXPECT_EQ(init[0].substr(init[0].rfind(' ') + 1), "2") << init[0];
  const auto pushes = Lines(calls, "PushFrame ");
  ASSERT_EQ(pushes.size(), static_cast<std::size_t>(frames)) << testsupport::ReadFile(calls);
  EXPECT_NE(Lines(calls, "Close 0").size(), 0u);

  std::istringstream first(pushes[0].substr(pushes[0].find("raw=") + 4));
  int width = 0, height = 0;
  char x = 0;
  first >> width >> x >> height;
  ASSERT_GT(width, 0) << pushes[0];
  const std::string bytes = testsupport::ReadFile(out);
  ASSERT_EQ(bytes.size() % static_cast<std::size_t>(frames), 0u);
  const std::size_t picture = bytes.size() / static_cast<std::size_t>(frames);
  // 8-bit 4:2:2, planar ("YYUV": the luma plane first) or packed ("YUY2":
  // luma every second byte). A push may carry more than one picture; the
  // first is the frame's.
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const bool packed = pushes[0].find(":YUY2:2") != std::string::npos;
  ASSERT_TRUE(packed || pushes[0].find(":YYUV:2") != std::string::npos) << pushes[0];
  ASSERT_EQ(picture % (2 * pixels), 0u) << pushes[0];
  const std::size_t lumaStep = packed ? 2 : 1;
  // ffmpeg's own decode as planar 4:2:2 (studio range as coded), cut to the
  // encoder's lines from the top of the coded picture's active part.
  const fs::path ref = scratch / "ref.yuv";
  std::string crop;
  if (width == 720 && height == 576) crop = "-vf crop=720:576:0:in_h-576 ";
  testsupport::Ffmpeg("-i '" + source.string() + "' " + crop + "-s " + std::to_string(width) + "x" +
                      std::to_string(height) + " -pix_fmt yuv422p -f rawvideo '" + ref.string() + "'");
  const std::string decoded = testsupport::ReadFile(ref);
  ASSERT_EQ(decoded.size(), 2 * pixels * static_cast<std::size_t>(frames));
  // The compared lines: the encoder's line y is the reference's y + lineShift.
  const std::size_t compared = static_cast<std::size_t>(width) * static_cast<std::size_t>(height - lineShift);
  const std::size_t skipped = static_cast<std::size_t>(width) * static_cast<std::size_t>(lineShift);
  for (std::size_t f = 0; f < static_cast<std::size_t>(frames); ++f) {
    double se = 0;
    for (std::size_t i = 0; i < compared; ++i) {
      const double d = static_cast<double>(static_cast<unsigned char>(bytes[f * picture + i * lumaStep])) -
                       static_cast<unsigned char>(decoded[f * 2 * pixels + skipped + i]);
      se += d * d;
    }
    const double mse = se / static_cast<double>(compared);
    EXPECT_GE(mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse), 40.0) << "frame " << f << " " << pushes[f];
  }

  // The tone was on source channel 0: with "1 0" it is the encoder's channel 1.
  const std::string pcm = testsupport::ReadFile(out.string() + ".f32");
  ASSERT_EQ(pcm.size() % 8, 0u);
  const auto* s = reinterpret_cast<const float*>(pcm.data());
  const std::size_t n = pcm.size() / 8;
  ASSERT_GE(n, 1920u * static_cast<std::size_t>(frames - 1));
  double e0 = 0, e1 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    e0 += double{s[2 * i]} * s[2 * i];
    e1 += double{s[2 * i + 1]} * s[2 * i + 1];
  }
  EXPECT_LT(std::sqrt(e0 / static_cast<double>(n)), 1e-4);
  EXPECT_GT(std::sqrt(e1 / static_cast<double>(n)), 0.05);
}

// The pictures against ffmpeg's decode and the routed sound.
TEST_F(TranscodeCase, Imx50PicturesMatchAndChannelsAreSwapped) {
  const fs::path source = Fixture("src.mxf", MakeD10ToneOnFirst, kFrames);
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest{RawProfile("enc_rawtest.dll")}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out") / "enc_rawtest.raw";
  ASSERT_TRUE(fs::exists(out)) << Report();
  const fs::path ref = program.Scratch().File("ref.yuv");
  ExpectPicturesAndRoutedSound(source, out, ref.parent_path(), kFrames, 3);
}

// An MPEG transport stream of MPEG-2 video and MP2 sound whose left channel
// is a tone and right channel silence.
void MakeTsToneOnLeft(const fs::path& file, int frames, const std::string& timecode) {
  const std::string d = std::to_string(frames / 25.0);
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25:d=" + d + " -f lavfi -i sine=r=48000:f=440:d=" + d +
                      " -f lavfi -i anullsrc=r=48000:cl=mono -t " + d + " -timecode " + timecode +
                      " -filter_complex '[1:a][2:a]amerge=inputs=2[a]' -map 0:v -map '[a]' -c:v mpeg2video -b:v 8M "
                      "-g 12 -bf 2 -flags +ildct+ilme -top 1 -c:a mp2 -b:a 256k -f mpegts '" + file.string() + "'");
}

// The sound of a transport stream reaches the encoder through the audio
// source: the source's one stereo stream, its tone routed by "1 0". Timed on
// the GOP timecodes, whether they start above the PTS or below it (ffmpeg's
// 00:00:00:00 against its 1.4 s).
class TransportStreamSound : public TranscodeCase, public ::testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Timecodes, TransportStreamSound, ::testing::Values("10:00:00:00", "00:00:00:00"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = std::string("tc") + info.param;
                           for (char& c : name)
                             if (c == ':') c = '_';
                           return name;
                         });

TEST_P(TransportStreamSound, ReachesTheRawTestEncoder) {
  constexpr int kTsFrames = 25;
  const fs::path source = Fixture("src.ts", MakeTsToneOnLeft, kTsFrames, GetParam());
  const auto probe = testsupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                              "stream=codec_name,sample_rate,channels", "-of", "csv=p=0",
                                              source.string()});
  ASSERT_TRUE(probe.Ok()) << probe.err;
  // ffprobe lists a transport stream's streams once in their program and once alone.
  ASSERT_EQ(probe.out.substr(0, probe.out.find('\n')), "mp2,48000,2") << probe.out;
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest{RawProfile("enc_rawtest.dll")}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out") / "enc_rawtest.raw";
  ASSERT_TRUE(fs::exists(out)) << Report();
  const fs::path calls = out.string() + ".calls";
  const auto init = Lines(calls, "Init ");
  ASSERT_EQ(init.size(), 1u) << testsupport::ReadFile(calls);
  EXPECT_EQ(init[0].substr(init[0].rfind(' ') + 1), "2") << init[0];
  EXPECT_EQ(Lines(calls, "PushFrame ").size(), static_cast<std::size_t>(kTsFrames)) << testsupport::ReadFile(calls);

  // ffmpeg's decode of the source's stream: the tone's level on the left.
  const fs::path ref = program.Scratch().File("ref.f32");
  testsupport::Ffmpeg("-i '" + source.string() + "' -map 0:a:0 -f f32le '" + ref.string() + "'");
  const std::string decoded = testsupport::ReadFile(ref);
  const auto* r = reinterpret_cast<const float*>(decoded.data());
  double refLeft = 0;
  const std::size_t refN = decoded.size() / 8;
  ASSERT_GT(refN, 0u);
  for (std::size_t i = 0; i < refN; ++i) refLeft += double{r[2 * i]} * r[2 * i];
  refLeft = std::sqrt(refLeft / static_cast<double>(refN));
  ASSERT_GT(refLeft, 0.05);

  const std::string pcm = testsupport::ReadFile(out.string() + ".f32");
  ASSERT_EQ(pcm.size() % 8, 0u);
  const auto* s = reinterpret_cast<const float*>(pcm.data());
  const std::size_t n = pcm.size() / 8;
  ASSERT_GE(n, 1920u * static_cast<std::size_t>(kTsFrames - 1)) << Report();
  // Past the decoder's start, where the tone is steady.
  double e0 = 0, e1 = 0;
  const std::size_t from = 1920;
  for (std::size_t i = from; i < n; ++i) {
    e0 += double{s[2 * i]} * s[2 * i];
    e1 += double{s[2 * i + 1]} * s[2 * i + 1];
  }
  EXPECT_LT(std::sqrt(e0 / static_cast<double>(n - from)), 1e-3);
  EXPECT_NEAR(std::sqrt(e1 / static_cast<double>(n - from)), refLeft, refLeft * 0.05) << Report();
}

// An MPEG audio elementary stream alone: a stereo tone on the left.
void MakeMp2ToneOnLeft(const fs::path& file, int frames, const std::string&) {
  const std::string d = std::to_string(frames / 25.0);
  testsupport::Ffmpeg("-f lavfi -i sine=r=48000:f=440:d=" + d + " -f lavfi -i anullsrc=r=48000:cl=mono -t " + d +
                      " -filter_complex '[0:a][1:a]amerge=inputs=2[a]' -map '[a]' -c:a mp2 -b:a 256k -f mp2 '" +
                      file.string() + "'");
}

// A sound-only stream file goes through the audio source to the encoder,
// as long as the stream, its tone routed by "1 0".
TEST_F(TranscodeCase, SoundOnlyMpegStreamReachesTheRawTestEncoder) {
  constexpr int kFramesOfSound = 50;
  const fs::path source = Fixture("tone.mp2", MakeMp2ToneOnLeft, kFramesOfSound);
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest{RawProfile("enc_rawtest.dll")}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  const fs::path out = program.Mapped("C:\\e2e\\out") / "enc_rawtest.raw";
  const std::string pcm = testsupport::ReadFile(out.string() + ".f32");
  ASSERT_EQ(pcm.size() % 8, 0u) << Report();
  const auto* s = reinterpret_cast<const float*>(pcm.data());
  const std::size_t n = pcm.size() / 8;
  EXPECT_NEAR(double(n), 1920.0 * kFramesOfSound, 1920.0 * 2) << Report();
  double e0 = 0, e1 = 0;
  const std::size_t from = std::min<std::size_t>(1920, n);
  for (std::size_t i = from; i < n; ++i) {
    e0 += double{s[2 * i]} * s[2 * i];
    e1 += double{s[2 * i + 1]} * s[2 * i + 1];
  }
  ASSERT_GT(n, from);
  EXPECT_LT(std::sqrt(e0 / static_cast<double>(n - from)), 1e-3);
  EXPECT_GT(std::sqrt(e1 / static_cast<double>(n - from)), 0.05) << Report();
}

// Clips of an Ovx server (written there by a copy of the file) transferred
// to the raw test encoder: every frame of the clip, re-decoded.
struct ServerClipKind {
  const char* name;
  void (*make)(const fs::path&, int, const std::string&);
  int lineShift;
  int groupsOfPictures = 0;  // 1: the clip is stored as long-GOP records (block mode 3, codec 31)
  int frames = kFrames;
};
void PrintTo(const ServerClipKind& kind, std::ostream* os) { *os << kind.name; }

class ServerClipTranscode : public TranscodeCase, public ::testing::WithParamInterface<ServerClipKind> {
 protected:
  OvxServer server{program.Scratch().Path()};
};

TEST_P(ServerClipTranscode, EveryFrameReachesTheRawTestEncoder) {
  const fs::path source = Fixture("src.mxf", GetParam().make, GetParam().frames);
  ASSERT_TRUE(Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(server.Ref(), "111A")})).Done())
      << Report();
  if (GetParam().groupsOfPictures != 0) {
    const std::string clip = server.Fetch("/Seq/000111A.CLP");
    Bavd first;
    ASSERT_GE(clip.size(), 32768u);
    ASSERT_EQ(first.LoadFromBuffer(reinterpret_cast<const uint8_t*>(clip.data()), 32768), 0);
    EXPECT_EQ(first.GetVideoFormat(), 31);
    EXPECT_EQ(first.GetBlockMode(), 3);
    if (GetParam().frames > kFrames) {
      // The first block's last GOP goes on into the second, which holds no GOP of its own.
      ASSERT_EQ(clip.size(), 2u * 0x800000) << Report();
      const BavdGopRecord* last = first.GetGopRecord(first.GetRecordCount() - 1);
      ASSERT_NE(last, nullptr);
      EXPECT_TRUE(last->m_byPart1Index == 1 || last->m_dwPart2Size != 0);
      Bavd second;
      ASSERT_EQ(second.LoadFromBuffer(reinterpret_cast<const uint8_t*>(clip.data()) + 0x800000, 32768), 0);
      EXPECT_EQ(second.GetRecordCount(), 0);
    }
  }
  const auto outcome = Run(TransferEnvelope(NextId(), Source::Clip(server.Ref(), "111A"), {Dest{RawProfile("enc_rawtest.dll")}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.statusCode, 0) << outcome.line;
  const fs::path out = program.Mapped("C:\\e2e\\out") / "enc_rawtest.raw";
  ASSERT_TRUE(fs::exists(out)) << Report();
  ExpectPicturesAndRoutedSound(source, out, program.Scratch().File("ref.yuv").parent_path(), GetParam().frames, 3,
                               GetParam().lineShift);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ServerClipTranscode,
                         ::testing::Values(ServerClipKind{"Imx50", MakeD10ToneOnFirst, 0},
                                           ServerClipKind{"Dvcpro50", MakeDvcpro50ToneOnFirst, 1},
                                           ServerClipKind{"XdcamHd", MakeXdcamHdToneOnFirst, 0, 1},
                                           // Its last GOP goes on into a second block.
                                           ServerClipKind{"XdcamHdOverTwoBlocks", MakeXdcamHdToneOnFirst, 0, 1, 34}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvn::e2e
