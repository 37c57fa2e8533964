// Transfers to encoder profiles of the audio and ProRes plug-ins installed in
// the data root's plug-ins: a 1080i movie with sound to broadcast WAV, MP3,
// AAC and ProRes 422 HQ; a PAL DV file (played by its source plug-in) to a
// 1080i ProRes 422 HQ movie; a PAL DV file's stereo to broadcast WAV.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 25;

std::string Profile(const std::string& dll, const std::string& name, const std::string& ext, const std::string& cfg) {
  return "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"" + name +
         "\"><Format xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>" + dll +
         "</DllName><Extension>" + ext + "</Extension><ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg>" + cfg +
         "</VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>";
}

// PAL DV 25 in a DIF stream.
void MakeDv(const fs::path& file, int frames, const std::string& timecode) {
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v " + std::to_string(frames) + " -timecode " +
                      timecode + " -c:v dvvideo -pix_fmt yuv420p -f dv '" + file.string() + "'");
}

// The same with two channels of sound at distinct levels: 440 Hz at 0.5 on the
// left, 660 Hz at 0.25 on the right.
void MakeDvWithSound(const fs::path& file, int frames, const std::string& timecode) {
  // The DV muxer wants sound beyond the last picture: an endless source cut by -t.
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                      "\"aevalsrc=0.5*sin(2*PI*440*t)|0.25*sin(2*PI*660*t):s=48000\" -t " + std::to_string(frames / 25.0) +
                      " -timecode " + timecode + " -target pal-dv '" + file.string() + "'");
}

// ProRes 422 HQ 1080i in QuickTime with two channels of a 440 Hz tone.
void MakeProResMov(const fs::path& file, int frames, const std::string& timecode) {
  const std::string d = std::to_string(frames / 25.0);
  testsupport::Ffmpeg("-f lavfi -i color=c=white:size=1920x1080:rate=25:d=" + d + " -f lavfi -i sine=r=48000:f=440:d=" +
                      d + " -t " + d + " -timecode " + timecode + " -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le "
                      "-flags +ildct -c:a pcm_s24le -ac 2 -f mov '" + file.string() + "'");
}

// ProRes 422 HQ 1080i25, top field first, whose fields are flat and tell
// themselves apart: frame n's top field at 10-bit luma 200 + 80n, its bottom
// field 40 above.
void MakeFieldCodedMov(const fs::path& file, int frames, const std::string& timecode) {
  testsupport::Ffmpeg("-f lavfi -i color=c=black:size=1920x1080:rate=25 -frames:v " + std::to_string(frames) +
                      " -vf \"format=yuv422p10le,geq=lum='200+80*N+40*mod(Y\\,2)':cb=512:cr=512\" -timecode " +
                      timecode + " -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le -flags +ildct+ilme -top 1 "
                      "-field_order tt -f mov '" + file.string() + "'");
}

std::string Probe(const fs::path& file, const std::string& stream, const std::string& entries) {
  const auto r = testsupport::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream,
                                          "-show_entries", entries, "-of", "csv=p=0", file.string()});
  EXPECT_TRUE(r.Ok()) << r.err;
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  return out;
}

// Seconds of the first audio stream a decoder gives back at 48 kHz.
double DecodedSeconds(const fs::path& file) {
  const auto r = testsupport::RunCommand({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-f", "s16le",
                                          "-ac", "1", "-ar", "48000", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  return static_cast<double>(r.out.size()) / 2.0 / 48000.0;
}

// The RMS level of each channel of the first audio stream, decoded as 16-bit
// stereo at 48 kHz.
std::vector<double> ChannelLevels(const fs::path& file) {
  const auto r = testsupport::RunCommand({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-f", "s16le",
                                          "-ac", "2", "-ar", "48000", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  const size_t frames = r.out.size() / 4;
  std::vector<double> sums(2, 0.0);
  for (size_t i = 0; i < frames; ++i) {
    for (size_t c = 0; c < 2; ++c) {
      int16_t v = 0;
      std::memcpy(&v, r.out.data() + i * 4 + c * 2, 2);
      sums[c] += static_cast<double>(v) * v;
    }
  }
  for (double& s : sums) s = frames ? std::sqrt(s / static_cast<double>(frames)) / 32768.0 : 0.0;
  return sums;
}

class EncodersCase : public E2eCase {
 protected:
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    for (const char* plugin : {QVN_ENC_PCM, QVN_ENC_MP3, QVN_ENC_AAC, QVN_ENC_PRORES})
      fs::copy_file(plugin, program.Root() / "plugins" / fs::path(plugin).filename());
  }
};

TEST_F(EncodersCase, MovieWithSoundToEachEncoderProfile) {
  const fs::path source = Fixture("src.mov", MakeProResMov, kFrames);
  struct Case {
    const char* dll;
    const char* name;
    const char* ext;
    const char* cfg;
    const char* audio;  // codec,channels of the first audio stream
    double tolerance;   // seconds the coder may add or take
  } cases[] = {
      {"enc_pcm.dll", "bwf", ".wav", "<FType>BWave</FType><AudioBits>24</AudioBits>", "pcm_s24le,2", 0.0},
      {"enc_mp3.dll", "mp3", ".mp3", "<Stereo>1</Stereo><ARate>192</ARate>", "mp3,2", 1152.0 / 48000},
      {"enc_aac.dll", "aac", ".aac", "<ARate>128</ARate>", "aac,2", 3 * 1024.0 / 48000},
      {"enc_prores.dll", "hq", ".mov", "<FType>QT</FType><VType>PRORES_422HQ</VType><TargetRes>HD1080i</TargetRes><Stereo>1</Stereo>", "pcm_s24le,2",
       0.0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.dll);
    const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                              {Dest{Profile(k.dll, k.name, k.ext, k.cfg)}}));
    ASSERT_TRUE(outcome.Done()) << Report();
    EXPECT_EQ(outcome.statusCode, 0) << outcome.line;
    const fs::path out = program.Mapped("C:\\e2e\\out") / (std::string(k.name) + k.ext);
    ASSERT_TRUE(fs::exists(out)) << Report();
    EXPECT_EQ(Probe(out, "a:0", "stream=codec_name,channels"), k.audio);
    const double seconds = DecodedSeconds(out);
    EXPECT_GE(seconds, kFrames / 25.0 - 1e-9);
    EXPECT_LE(seconds, kFrames / 25.0 + k.tolerance + 1e-9);
  }
  EXPECT_EQ(Probe(program.Mapped("C:\\e2e\\out") / "hq.mov", "v:0", "stream=codec_name,profile,width,height,nb_read_frames"),
            "prores,HQ,1920,1080," + std::to_string(kFrames));
  // The broadcast WAV carries its bext chunk.
  EXPECT_EQ(testsupport::ReadFile(program.Mapped("C:\\e2e\\out") / "bwf.wav").substr(12, 4), "bext");
}

// The DV source's SD pictures become a 1080i HQ movie of every frame, each
// picture interlaced, top field first.
TEST_F(EncodersCase, DvFileToAProResProfile) {
  const fs::path source = Fixture("src.dv", MakeDv, kFrames);
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                            {Dest{Profile("enc_prores.dll", "dvhq", ".mov",
                                                          "<FType>QT</FType><VType>PRORES_422HQ</VType>")}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.jobType, "Transcode") << outcome.line;
  const fs::path out = program.Mapped("C:\\e2e\\out") / "dvhq.mov";
  ASSERT_TRUE(fs::exists(out)) << Report();
  EXPECT_EQ(Probe(out, "v:0", "stream=codec_name,profile,width,height,r_frame_rate,nb_read_frames"),
            "prores,HQ,1920,1080,25/1," + std::to_string(kFrames));
  const auto frames = testsupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                               "frame=interlaced_frame,top_field_first", "-of", "csv=p=0", out.string()});
  ASSERT_TRUE(frames.Ok()) << frames.err;
  EXPECT_EQ(frames.out.substr(0, 4), "1,1\n");
  // Tagged BT.709, and in BT.709 colours: ffmpeg's picture of the DV file
  // scaled to 1080 lines with its colours converted.
  EXPECT_EQ(Probe(out, "v:0", "stream=color_space"), "bt709");
  const auto psnr = testsupport::RunCommand(
      {"ffmpeg", "-nostdin", "-v", "info", "-i", out.string(), "-i", source.string(), "-filter_complex",
       "[0:v]format=yuv422p[a];[1:v]scale=1920:1080:interl=1:in_color_matrix=bt601:out_color_matrix=bt709,"
       "format=yuv422p[b];[a][b]psnr",
       "-f", "null", "-"});
  ASSERT_TRUE(psnr.Ok()) << psnr.err;
  const auto at = psnr.err.find("PSNR y:");
  ASSERT_NE(at, std::string::npos) << psnr.err;
  double y = 0, u = 0, v = 0;
  ASSERT_EQ(std::sscanf(psnr.err.c_str() + at, "PSNR y:%lf u:%lf v:%lf", &y, &u, &v), 3) << psnr.err.substr(at);
  // Unconverted, BT.601 colours lose about 7 dB of luma and 4 of chroma here.
  EXPECT_GT(y, 27.0) << psnr.err.substr(at);
  EXPECT_GT(u, 30.5) << psnr.err.substr(at);
  EXPECT_GT(v, 29.5) << psnr.err.substr(at);
}

// A bare DV file's sound reaches the PCM encoder: every sample, each channel
// at the level ffmpeg decodes from the DV file.
TEST_F(EncodersCase, DvFileSoundToBroadcastWav) {
  const fs::path source = Fixture("snd.dv", MakeDvWithSound, kFrames);
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                            {Dest{Profile("enc_pcm.dll", "dvbwf", ".wav",
                                                          "<FType>BWave</FType><AudioBits>24</AudioBits>")}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.statusCode, 0) << outcome.line;
  const fs::path out = program.Mapped("C:\\e2e\\out") / "dvbwf.wav";
  ASSERT_TRUE(fs::exists(out)) << Report();
  EXPECT_EQ(Probe(out, "a:0", "stream=codec_name,channels"), "pcm_s24le,2");
  EXPECT_NEAR(DecodedSeconds(out), kFrames / 25.0, 1e-9);
  const std::vector<double> expected = ChannelLevels(source);
  const std::vector<double> got = ChannelLevels(out);
  ASSERT_EQ(got.size(), 2u);
  // The fixture's levels: 0.5 and 0.25 peak.
  EXPECT_NEAR(expected[0], 0.5 / std::sqrt(2.0), 0.01);
  EXPECT_NEAR(expected[1], 0.25 / std::sqrt(2.0), 0.01);
  for (size_t c = 0; c < 2; ++c) EXPECT_NEAR(got[c], expected[c], expected[c] * 0.02) << "channel " << c;
}

// A 1080i25 movie to the ProRes profile: with no target resolution an HD
// source wider than 1280 becomes 1080 progressive at the field rate, each
// field a picture in time order (top, then bottom); asked for 1080i it keeps
// one interlaced picture per frame.
TEST_F(EncodersCase, InterlacedHdFileToProResProfiles) {
  constexpr int kFieldFrames = 6;
  const fs::path source = Fixture("fields.mov", MakeFieldCodedMov, kFieldFrames);
  ASSERT_EQ(Probe(source, "v:0", "stream=r_frame_rate,field_order,nb_read_frames"),
            "tt,25/1," + std::to_string(kFieldFrames));
  struct Case {
    const char* name;
    const char* tags;
    const char* stream;  // field_order,r_frame_rate,nb_read_frames (ffprobe's order)
    const char* scan;    // interlaced,top field first of the first picture's header
    std::vector<int> lumas;
  } cases[] = {
      {"p50", "<TargetRes>HD1080p</TargetRes>", "progressive,50/1,12", "0,0",
       {200, 240, 280, 320, 360, 400, 440, 480, 520, 560, 600, 640}},
      // No target resolution: the source's scan and rate.
      {"auto", "", "tb,25/1,6", "1,1", {220, 300, 380, 460, 540, 620}},
      // "fiel" 2/9: interleaved fields, the top one earlier; ffprobe labels it "tb".
      {"i25", "<TargetRes>HD1080i</TargetRes>", "tb,25/1,6", "1,1", {220, 300, 380, 460, 540, 620}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto outcome = Run(TransferEnvelope(
        NextId(), Source::File(Windows(source)),
        {Dest{Profile("enc_prores.dll", k.name, ".mov",
                      std::string("<FType>QT</FType><VType>PRORES_422HQ</VType>") + k.tags)}}));
    ASSERT_TRUE(outcome.Done()) << Report();
    EXPECT_EQ(outcome.statusCode, 0) << outcome.line;
    const fs::path out = program.Mapped("C:\\e2e\\out") / (std::string(k.name) + ".mov");
    ASSERT_TRUE(fs::exists(out)) << Report();
    EXPECT_EQ(Probe(out, "v:0", "stream=r_frame_rate,field_order,nb_read_frames"), k.stream);
    const auto scan = testsupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-read_intervals",
                                               "%+#1", "-show_entries", "frame=interlaced_frame,top_field_first", "-of",
                                               "csv=p=0", out.string()});
    ASSERT_TRUE(scan.Ok()) << scan.err;
    EXPECT_EQ(scan.out.substr(0, 3), k.scan);
    const auto lumas = testsupport::RunCommand({"ffprobe", "-v", "error", "-f", "lavfi", "-i",
                                                "movie='" + out.string() + "',signalstats", "-show_entries",
                                                "frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"});
    ASSERT_TRUE(lumas.Ok()) << lumas.err;
    std::vector<int> got;
    std::istringstream in(lumas.out);
    for (std::string line; std::getline(in, line);) got.push_back(static_cast<int>(std::lround(std::atof(line.c_str()))));
    ASSERT_EQ(got.size(), k.lumas.size()) << lumas.out;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], k.lumas[i], 4) << "picture " << i;
  }
}

}  // namespace
}  // namespace qvn::e2e
