// Encoder profiles whose coding tags change what the encoders write, through
// the program: the H.264 profile, level and speed level (libx264's option
// string in the stream), the HDV encoder's scene detection, VBV buffer,
// half-pixel search and speed level (the MPEG-2 stream of an XDCAM HD file),
// the MPEG-2 and MPEG-4 encoders' speed level, the timecode in the AVC-Intra
// presets' picture timing and the P2 clip's icon.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 12;
constexpr int kCut = 6;

std::string EncoderProfile(const std::string& dll, const std::string& name, const std::string& ext,
                           const std::string& cfg) {
  return "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"" + name +
         "\"><Format xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>" + dll +
         "</DllName><Extension>" + ext + "</Extension><ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg>" + cfg +
         "</VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>";
}

// 1080i25 ProRes with two channels of tone: a moving test pattern, and from
// frame kCut on a still of colour bars (a scene cut).
void MakeCutMov(const fs::path& file, int frames, const std::string& timecode) {
  const std::string first = std::to_string(kCut / 25.0), rest = std::to_string((frames - kCut) / 25.0);
  const std::string all = std::to_string(frames / 25.0);
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25:d=" + first +
                      " -f lavfi -i smptehdbars=size=1920x1080:rate=25:d=" + rest +
                      " -f lavfi -i sine=r=48000:f=1000:d=" + all +
                      " -filter_complex '[0:v][1:v]concat=n=2:v=1:a=0[v]' -map '[v]' -map 2:a -t " + all +
                      " -timecode " + timecode +
                      " -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le -flags +ildct -c:a pcm_s24le -ac 2 -f mov '" +
                      file.string() + "'");
}

std::string Probe(const fs::path& file, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"ffprobe", "-v", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(file.string());
  const auto r = testsupport::RunCommand(argv);
  EXPECT_TRUE(r.Ok()) << r.err;
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  return out;
}

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The option string libx264 writes into the stream, blank at both ends.
std::string X264Options(const fs::path& file) {
  const std::string bytes = Bytes(file);
  const size_t at = bytes.find("options: ");
  if (at == std::string::npos) return {};
  return " " + bytes.substr(at + 9, bytes.find('\0', at) - at - 9) + " ";
}

// Display numbers of the I pictures, blank-separated.
std::string IntraPictures(const fs::path& file) {
  const std::string types =
      Probe(file, {"-select_streams", "v:0", "-show_entries", "frame=pict_type", "-of", "csv=p=0"});
  std::string intra;
  int n = 0;
  for (char c : types) {
    if (c != 'I' && c != 'P' && c != 'B') continue;
    if (c == 'I') intra += std::to_string(n) + " ";
    ++n;
  }
  return intra;
}

// The VBV buffer size (16 kbit units) of the first MPEG-2 sequence header:
// its ten low bits and the eight high ones of the sequence extension.
int VbvBufferUnits(const fs::path& file) {
  const std::string text = Bytes(file);
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i + 20 < text.size(); ++i) {
    if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1 || b[i + 3] != 0xB3) continue;
    const int low = ((b[i + 10] & 0x1F) << 5) | (b[i + 11] >> 3);
    for (size_t j = i + 12; j + 8 < text.size() && j < i + 200; ++j)
      if (b[j] == 0 && b[j + 1] == 0 && b[j + 2] == 1 && b[j + 3] == 0xB5 && (b[j + 4] >> 4) == 1)
        return (b[j + 8] << 10) | low;
    return low;
  }
  return -1;
}

std::string VideoDigest(const fs::path& file) {
  const auto r = testsupport::RunCommand(
      {"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:v", "-c", "copy", "-f", "md5", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  return r.out;
}

class CodingOptionsCase : public E2eCase {
 protected:
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_H264, program.Root() / "plugins" / "enc_h264.so");
    fs::copy_file(QVN_ENC_HDV, program.Root() / "plugins" / "enc_hdv.so");
    fs::copy_file(QVN_ENC_MPEG2, program.Root() / "plugins" / "enc_mpeg2.so");
    fs::copy_file(QVN_ENC_MP4, program.Root() / "plugins" / "enc_mp4.so");
    source = Fixture("cut.mov", MakeCutMov, kFrames);
  }
  // Runs SOURCE through one encoder profile; the file written (a card writer
  // writes its own files: CARD).
  fs::path Encode(const std::string& dll, const std::string& name, const std::string& ext, const std::string& cfg,
                  bool card = false) {
    const auto job = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest{EncoderProfile(dll, name, ext, cfg)}}));
    EXPECT_TRUE(job.Done()) << Report();
    EXPECT_EQ(job.statusCode, 0) << job.line;
    const fs::path out = program.Mapped("C:\\e2e\\out") / (name + ext);
    if (!card) {
      EXPECT_TRUE(fs::exists(out)) << Report();
    }
    return out;
  }
  fs::path source;
};

TEST_F(CodingOptionsCase, H264ProfileLevelAndSpeedLevel) {
  const std::string base = "<VPreset>H264_MAIN</VPreset><VRate>8000000</VRate><FType>MP4</FType>";
  const struct {
    const char* name;
    const char* tags;
    const char* stream;   // ffprobe: profile, pixel format
    const char* level;    // null: libx264's choice
    const char* options;  // in the option string
  } cases[] = {
      {"main", "", "Main,yuv420p", nullptr, " subme=2 "},
      {"fastest", "<OnLinePerf>0</OnLinePerf>", "Main,yuv420p", nullptr, " subme=0 "},
      {"best", "<OnLinePerf>15</OnLinePerf>", "Main,yuv420p", nullptr, " subme=10 "},
      {"high422", "<VProfile>H264PROFILE_HIGH_422</VProfile><VLevel>41</VLevel>", "High 4:2:2,yuv422p", "41",
       " 8x8dct=1 "},
      {"high10", "<VProfile>H264PROFILE_HIGH_10</VProfile><VLevel>42</VLevel>", "High 10,yuv420p10le", "42", nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const fs::path out = Encode("enc_h264.dll", k.name, ".mp4", base + k.tags);
    EXPECT_EQ(Probe(out, {"-select_streams", "v:0", "-show_entries", "stream=profile,pix_fmt", "-of", "csv=p=0"}),
              k.stream);
    if (k.level) {
      EXPECT_EQ(Probe(out, {"-select_streams", "v:0", "-show_entries", "stream=level", "-of", "csv=p=0"}), k.level);
    }
    if (k.options) {
      const std::string options = X264Options(out);
      EXPECT_NE(options.find(k.options), std::string::npos) << options;
    }
  }
}

TEST_F(CodingOptionsCase, HdvSceneDetectionVbvHalfPixelAndSpeedLevel) {
  const std::string base = "<FType>XDCamHD</FType><VRate>50000000</VRate>";
  const fs::path plain = Encode("enc_hdv.dll", "plain", ".mxf", base);
  EXPECT_EQ(IntraPictures(plain), "0 ");
  // Scene detection: one more I picture, at the cut.
  const std::string cuts = IntraPictures(Encode("enc_hdv.dll", "scenes", ".mxf", base + "<SceneDetection>1</SceneDetection>"));
  EXPECT_EQ(cuts.rfind("0 ", 0), 0u) << cuts;
  EXPECT_EQ(std::count(cuts.begin(), cuts.end(), ' '), 2) << cuts;
  // 50 Mbit/s 4:2:2: the profile's buffer, or half a second of the rate.
  EXPECT_EQ(VbvBufferUnits(plain), 2880);
  EXPECT_EQ(VbvBufferUnits(Encode("enc_hdv.dll", "vbv", ".mxf", base + "<MinimizeVBVActivity>1</MinimizeVBVActivity>")),
            1526);
  // The thorough half-pixel search and the slower speed levels code other pictures.
  const std::string digest = VideoDigest(plain);
  EXPECT_NE(VideoDigest(Encode("enc_hdv.dll", "halfpel", ".mxf", base + "<EnableHalfPixelSearch>1</EnableHalfPixelSearch>")),
            digest);
  EXPECT_NE(VideoDigest(Encode("enc_hdv.dll", "slow", ".mxf", base + "<OnLinePerf>12</OnLinePerf>")), digest);
}

// The MPEG-2 and MPEG-4 encoders' speed level: the slower levels code other pictures.
TEST_F(CodingOptionsCase, Mpeg2AndMpeg4SpeedLevel) {
  for (const auto& row : {std::tuple{"enc_mpeg2.dll", "mpeg2", ".mpg", "<FType>ES</FType>", ".m2v"},
                          std::tuple{"enc_mp4.dll", "mpeg4", ".mp4", "<MoovFirst>1</MoovFirst>", ".mp4"}}) {
    // Plain locals: lambdas below capture them.
    const char* dll = std::get<0>(row);
    const char* name = std::get<1>(row);
    const char* ext = std::get<2>(row);
    const char* tags = std::get<3>(row);
    const char* written = std::get<4>(row);
    SCOPED_TRACE(dll);
    const auto digest = [&](const std::string& name, const std::string& more) {
      Encode(dll, name, ext, std::string(tags) + more, true);
      const fs::path out = program.Mapped("C:\\e2e\\out") / (name + written);
      EXPECT_TRUE(fs::exists(out)) << Report();
      return VideoDigest(out);
    };
    const std::string plain = digest(std::string(name) + "_plain", "");
    EXPECT_NE(digest(std::string(name) + "_best", "<OnLinePerf>15</OnLinePerf>"), plain);
    EXPECT_EQ(digest(std::string(name) + "_fast", "<OnLinePerf>0</OnLinePerf>"), plain);
  }
}

// The intra presets' pictures carry the source's timecode in their picture
// timing, as the long-GOP ones do.
TEST_F(CodingOptionsCase, AvcIntraPicturesCarryTheSourceTimecode) {
  for (const char* preset : {"H264_INTRA_CLASS_100", "H264_XAVC_INTRA_CLASS_100", "H264_MAIN"}) {
    SCOPED_TRACE(preset);
    const std::string name = std::string("tc_") + preset;
    const fs::path out = Encode("enc_h264.dll", name, ".h264", std::string("<VPreset>") + preset + "</VPreset><FType>RAW</FType>");
    EXPECT_EQ(Probe(out, {"-f", "h264", "-read_intervals", "%+#1", "-show_entries", "frame_tags=timecode", "-of",
                          "csv=p=0"}),
              "10:00:00:00");
    EXPECT_EQ(Probe(out, {"-f", "h264", "-count_frames", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0"}),
              std::to_string(kFrames));
  }
}

// An AVC-Intra P2 clip's icon is a small picture of the clip, not black.
TEST_F(CodingOptionsCase, AvcIntraP2ClipIconShowsThePicture) {
  Encode("enc_h264.dll", "0001AB", ".MXF", "<VPreset>H264_INTRA_CLASS_100</VPreset><FType>P2</FType>", true);
  const fs::path card = program.Mapped("C:\\e2e\\out");
  EXPECT_EQ(Probe(card / "CONTENTS" / "VIDEO" / "0001AB.MXF",
                  {"-count_frames", "-select_streams", "v:0", "-show_entries", "stream=codec_name,nb_read_frames", "-of",
                   "csv=p=0"}),
            "h264," + std::to_string(kFrames));
  const fs::path icon = card / "CONTENTS" / "ICON" / "0001AB.bmp";
  ASSERT_TRUE(fs::exists(icon)) << Report();
  EXPECT_EQ(Probe(icon, {"-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0"}), "bmp,80,60");
  const std::string pixels = Bytes(icon).substr(54);
  EXPECT_NE(pixels.find_first_not_of('\0'), std::string::npos) << "a black icon";
}

}  // namespace
}  // namespace qvn::e2e
