/*
 * Tests the MPEG-4 encoder at three levels: the tag parser and its tables alone, the encoder class
 * directly, and the whole plug-in loaded through the transcoder module. Source makes moving
 * pictures and continuous tones, Encode runs them through the plug-in, and Lines asks ffprobe what
 * the finished file holds. The checks therefore rest on an independent reader, and ffprobe, ffmpeg
 * and an FTP server must be available.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/plugin/Plugin.h"
#include "sim/testpeers/vsftpd_peer.h"
#include "testsupport/testsupport.h"
#include "transcoder/module/MMETranscoderModule.h"
#include "plugins/encoders/enc_mp4/MP4ConfigTags.h"
#include "plugins/encoders/enc_mp4/MP4Encoder.h"

using qvn::testsupport::TempDir;
using namespace VrkEncoder;

namespace {

constexpr std::uint32_t kUYVY = 0x59565955u;

// The pointers lead into the audio vectors, so those must not be resized after construction, and a
// copied Source would still point at the buffers of the first. Make may fill at most 2002 samples
// per channel.
struct Source {
  int width, height;
  std::vector<std::uint8_t> picture;
  std::vector<std::vector<float>> audio;
  std::vector<float*> pointers;
  Source(int w, int h, int channels) : width(w), height(h), picture(std::size_t(w) * h * 2) {
    audio.assign(std::size_t(channels), std::vector<float>(2002));
    for (auto& a : audio) pointers.push_back(a.data());
  }
  // The index moves the luma ramp by 8 a picture and carries the tones on without a break: picture
  // 1 starts at sample 1920. Channel c sounds at 440 * (c + 1) Hz, so the channels differ.
  void Make(int index, int samples) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = &picture[(std::size_t(y) * width + x) * 2];
        p[0] = static_cast<std::uint8_t>(x % 2 ? 160 : 100);
        p[1] = static_cast<std::uint8_t>(16 + (x + 8 * index + y / 4) % 200);
      }
    for (std::size_t c = 0; c < audio.size(); ++c)
      for (int i = 0; i < samples; ++i)
        audio[c][std::size_t(i)] =
            0.5f * static_cast<float>(std::sin((index * samples + i) * 2 * M_PI * (440.0 * double(c + 1)) / 48000.0));
  }
};

// One line per selected stream, fields separated by commas and section names left out. Trailing
// commas and line ends are cut so that the result compares with a plain string; -count_frames
// makes ffprobe decode to count the pictures.
std::string Lines(const std::string& path, const std::string& select, const std::string& entries) {
  const auto r = qvn::testsupport::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", select,
                                               "-show_entries", entries, "-of", "csv=p=0", path});
  EXPECT_TRUE(r.Ok()) << r.err;
  std::string out;
  for (char c : r.out) out += c;
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  return out;
}

class EncMp4Test : public ::testing::Test {
 protected:
  // LoadEncoder looks for the plug-in in this folder; TearDown puts the setting back so that other
  // tests are not affected.
  void SetUp() override { qvn::platform::plugin::SetPluginFolder(QVN_PLUGIN_DIR); }
  void TearDown() override { qvn::platform::plugin::SetPluginFolder({}); }

  // Returns the first error met, or the result of Close when all went well. Close runs in either
  // case, and no picture is pushed after a failure.
  int Encode(const std::string& target, const std::string& tags, int frames, int channels) {
    CMMETranscoderModule m;
    EXPECT_EQ(m.LoadEncoder("enc_mp4.dll", "", nullptr, 0), 0);
    int rc = m.Config(target.c_str(), ("<VrkEncoderCfg>" + tags + "<VType>x</VType></VrkEncoderCfg>").c_str());
    if (rc == 0) rc = m.Initialize(3, 0, frames * 2, 2, channels);
    Source s(720, 576, channels);
    for (int i = 0; i < frames && rc == 0; ++i) {
      s.Make(i, 1920);
      // Zero channels pass a null audio pointer, for a file with video only.
      rc = m.PushRawFrame(s.picture.data(), 720, 576, 2, kUYVY, channels ? s.pointers.data() : nullptr, 1920, channels);
    }
    const int closed = m.Close();
    return rc != 0 ? rc : closed;
  }

  TempDir dir{"qvn-encmp4-"};
};

}  // namespace

TEST(Mp4Config, KeysAndTables) {
  // One object goes through all the tags, so each check also shows that an unknown value leaves
  // the earlier choice alone.
  MP4TagValues v;
  EXPECT_TRUE(ParseMP4Tag({"FType", "mp4_comp_qt"}, v));
  EXPECT_EQ(v.compatibility, 4);
  ParseMP4Tag({"FType", "mkv"}, v);
  EXPECT_EQ(v.compatibility, 4) << "an unknown value keeps the choice";
  ParseMP4Tag({"FType", "3GP"}, v);
  EXPECT_EQ(v.container, 1);
  EXPECT_FALSE(ParseMP4Tag({"FTypeX", "MP4"}, v)) << "the whole name must match";
  ParseMP4Tag({"VPreset", "MPEG4_SP_L0b"}, v);
  EXPECT_EQ(v.videoPreset, 19);
  ParseMP4Tag({"VPreset", "nothing"}, v);
  EXPECT_EQ(v.videoPreset, 19);
  ParseMP4Tag({"VrkWriter", "2"}, v);
  EXPECT_FALSE(v.vrkWriter) << "only 0 and 1 change it";
  // The size may be written in hexadecimal: 0x20000 is 131072.
  ParseMP4Tag({"VrkBufferSz", "0x20000"}, v);
  EXPECT_EQ(v.bufferSize, 0x20000);
  ParseMP4Tag({"MoovFirst", "1yes"}, v);
  EXPECT_TRUE(v.moovFirst);

  struct Rate {
    long in;
    int index;
    // 135000 and 150000 move to the table rates 128000 and 160000. 2000000 and 0 fit none and take
    // the preset's index 19, while 1000 ends at index 6, the 14000 rate.
    long out;
  } rates[] = {{128000, 19, 128000}, {135000, 19, 128000}, {150000, 20, 160000}, {2000000, 19, 128000},
               {1000, 6, 14000},     {0, 19, 128000}};
  for (const auto& r : rates) {
    EXPECT_EQ(AacRateIndex(r.in, 19), r.index) << r.in;
    EXPECT_EQ(AacIndexRate(AacRateIndex(r.in, 19)), r.out) << r.in;
  }
  struct Aspect {
    int width, system;
    bool wide;
    int num, den;
  } aspects[] = {{720, 3, false, 12, 11}, {720, 3, true, 16, 11}, {720, 5, false, 10, 11},
                 {720, 4, true, 40, 33},  {1920, 3, true, 1, 1},  {1280, 6, true, 1, 1}};
  for (const auto& a : aspects) {
    const PixelAspect p = Mp4PixelAspect(a.width, a.system, a.wide);
    // Packs both numbers into one so that a single comparison covers the pair: 12:11 becomes
    // 12011.
    EXPECT_EQ(p.num * 1000 + p.den, a.num * 1000 + a.den) << a.width << " " << a.system;
  }
}

TEST_F(EncMp4Test, Mp4And3gpWithAacStreams) {
  struct Case {
    const char* name;
    const char* tags;
    int channels;
    // With Stereo, 4 channels make two pairs and 3 make a pair and a single one; without it, 2
    // channels become two mono streams.
    const char* audio;  // channels of each AAC stream
    const char* format;
  } cases[] = {
      {"four.mp4", "<Stereo>1</Stereo><MoovFirst>1</MoovFirst>", 4, "aac,2\naac,2", "mov,mp4,m4a,3gp,3g2,mj2"},
      {"three.mp4", "<Stereo>1</Stereo>", 3, "aac,2\naac,1", "mov,mp4,m4a,3gp,3g2,mj2"},
      {"mono.3gp", "<FType>3GP</FType>", 2, "aac,1\naac,1", "mov,mp4,m4a,3gp,3g2,mj2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.FileString(c.name);
    ASSERT_EQ(Encode(path, c.tags, 10, c.channels), 0);
    EXPECT_EQ(Lines(path, "v:0", "stream=codec_name,width,height,nb_read_frames"), "mpeg4,720,576,10");
    EXPECT_EQ(Lines(path, "a", "stream=codec_name,channels"), c.audio);
  }
  // The movie header ahead of the media data when asked for.
  const auto order = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Compares where the two box names first occur: moov ahead of mdat means that the header was
    // placed in front.
    return bytes.find("moov") < bytes.find("mdat");
  };
  EXPECT_TRUE(order(dir.FileString("four.mp4")));
  EXPECT_FALSE(order(dir.FileString("three.mp4")));
}

TEST_F(EncMp4Test, DataWriterTargetGoesThroughAPrivateFile) {
  // Uses the class itself and not the module, because MuxPath is needed to find the private file.
  CVrkMP4Encoder e;
  const std::string target = dir.FileString("writer.mp4");
  ASSERT_EQ(e.Config(target.c_str(), "<VrkEncoderCfg><VrkWriter>1</VrkWriter></VrkEncoderCfg>"), 0);
  // Copied before Close, so the folder can still be looked for once the encoder has removed it.
  const std::filesystem::path mux = e.MuxPath();
  ASSERT_NE(mux, std::filesystem::path(target));
  const auto perms = std::filesystem::status(mux.parent_path()).permissions();
  // The owner has all rights and nobody else any, which is mode 0700.
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  ASSERT_EQ(e.Init(3, 0, 10, 2, 2), 0);
  Source s(720, 576, 2);
  for (int i = 0; i < 5; ++i) {
    s.Make(i, 1920);
    ASSERT_EQ(e.AddFrame(s.picture.data(), 720, 576, 2, kUYVY, s.pointers.data(), 1920, 2), 0) << e.GetLastErrorMsg();
  }
  ASSERT_EQ(e.Close(0), 0);
  EXPECT_FALSE(std::filesystem::exists(mux.parent_path())) << "the private folder goes";
  EXPECT_EQ(Lines(target, "v:0", "stream=codec_name,nb_read_frames"), "mpeg4,5");
}

// An FTP target cannot seek: the file is made in a private folder and sent
// whole through the FTP data writer at Close (Debian's vsftpd as the peer).
TEST_F(EncMp4Test, FtpTargetArrivesWhole) {
  // Declared before the server so that it is destroyed after it; the folder outlasts the process
  // that serves from it.
  TempDir serverDir{"qvn-encmp4-ftp-"};
  qvn::testpeers::VsftpdPeer server(serverDir.Path());
  const std::string target = "ftp://anonymous:secret@" + server.Address() + "/data/clip.mp4";
  ASSERT_EQ(Encode(target, "<VrkWriter>1</VrkWriter><Stereo>1</Stereo>", 8, 2), 0);
  const std::string arrived = (server.Root() / "data" / "clip.mp4").string();
  EXPECT_EQ(Lines(arrived, "v:0", "stream=codec_name,nb_read_frames"), "mpeg4,8");
  EXPECT_EQ(Lines(arrived, "a", "stream=codec_name,channels"), "aac,2");
}

TEST_F(EncMp4Test, RefusedTargets) {
  CVrkMP4Encoder e;
  // Each call stops at a later stage: a two-character target fails the length check with 102,
  // broken XML fails on loading with 101, and a missing folder fails when the target is opened
  // with 11.
  EXPECT_EQ(e.Config("ab", "<VrkEncoderCfg><X/></VrkEncoderCfg>"), 102);
  EXPECT_EQ(e.Config(dir.FileString("x.mp4").c_str(), "<nope"), 101);
  EXPECT_EQ(e.Config("/nonexistent-dir/x/y.mp4", "<VrkEncoderCfg><X/></VrkEncoderCfg>"), 11);
}

// The speed level reaches the picture coder: the slower levels code other pictures.
TEST_F(EncMp4Test, SpeedLevelChangesThePictures) {
  // Hashes the coded video packets, copied without decoding, so the result depends on neither the
  // sound nor the MP4 layout.
  const auto digest = [&](const std::string& name, const std::string& tags) {
    const std::string path = dir.FileString(name);
    EXPECT_EQ(Encode(path, tags, 6, 2), 0);
    const auto r = qvn::testsupport::RunCommand(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v", "-c", "copy", "-f", "md5", "-"});
    EXPECT_TRUE(r.Ok()) << r.err;
    return r.out;
  };
  const std::string plain = digest("plain.mp4", "");
  EXPECT_NE(digest("best.mp4", "<OnLinePerf>15</OnLinePerf>"), plain);
  // Without the tag the encoder keeps the kit's default speed; equal digests show that level 0
  // codes the same pictures as that default.
  EXPECT_EQ(digest("fast.mp4", "<OnLinePerf>0</OnLinePerf>"), plain);
}
