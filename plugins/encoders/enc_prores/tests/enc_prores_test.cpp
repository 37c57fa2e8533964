#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ftp/tests/OvxSimPeer.h"
#include "platform/plugin/Plugin.h"
#include "testsupport/testsupport.h"
#include "vrktranscoder/encoder/tests/EncoderOutputProbes.h"
#include "transcoder/module/MMETranscoderModule.h"
#include "vrktranscoder/encoder/tests/EncoderTestSupport.h"
#include "plugins/encoders/enc_prores/ProResEncoder.h"
#include "zok/core/prores/ProRes.h"

namespace ts = qvn::testsupport;
using encodertest::Bytes;
using encodertest::Cfg;
using encodertest::DecodedSeconds;
using encodertest::ProbeStream;
using VrkEncoder::CProResEncoder;

namespace {

constexpr std::uint32_t kUYVY = 0x59565955u;

// A UYVY picture of moving bars with a stereo ramp.
struct Source {
  int width, height;
  std::vector<std::uint8_t> picture;
  std::vector<float> left, right;
  Source(int w, int h) : width(w), height(h), picture(std::size_t(w) * h * 2), left(1920), right(1920) {}
  void Make(int index) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = &picture[(std::size_t(y) * width + x) * 2];
        p[0] = static_cast<std::uint8_t>(x % 2 ? 160 : 100);
        p[1] = static_cast<std::uint8_t>(16 + (x / 8 + index * 3 + y / 16) % 200);
      }
    for (int i = 0; i < 1920; ++i) {
      left[std::size_t(i)] = 0.25f * static_cast<float>((i + index) % 100) / 100.0f;
      right[std::size_t(i)] = -left[std::size_t(i)];
    }
  }
};

class EncProResTest : public ::testing::Test {
 protected:
  void SetUp() override { qvn::platform::plugin::SetPluginFolder(QVN_PLUGIN_DIR); }
  void TearDown() override {
    qvn::platform::plugin::SetPluginFolder({});
    if (HasFailure()) dir.Keep();
  }

  int Encode(const std::string& target, const std::string& tags, int w, int h, int frames = 3) {
    CMMETranscoderModule m;
    EXPECT_EQ(m.LoadEncoder("enc_prores.dll", "", nullptr, 0), 0);
    if (int rc = m.Config(target.c_str(), Cfg(tags).c_str())) return rc;
    EXPECT_EQ(m.Initialize(3, 0, frames * 2, 3, 2), 0);
    Source s(w, h);
    int rc = 0;
    for (int i = 0; i < frames && rc == 0; ++i) {
      s.Make(i);
      float* audio[] = {s.left.data(), s.right.data()};
      rc = m.PushRawFrame(s.picture.data(), w, h, 2, kUYVY, audio, 1920, 2);
    }
    std::string error;
    m.GetLastErrorMsg(&error);
    lastError = error;
    const int closed = m.Close();
    return rc ? rc : closed;
  }

  InstallationRoot install_{"qvn-encprores-root-"};
  ts::TempDir dir{"qvn-encprores-"};
  std::string lastError;
};

// Answers a frame size one byte past the buffer it was given.
class OversizedCodec : public CProResEncoder {
 protected:
  int EncodePicture(std::uint8_t*, std::uint8_t*, int capacity, int* written) override {
    *written = capacity + 1;
    return 0;
  }
};

}  // namespace

TEST(ProResConfig, TargetTypesAndProfiles) {
  struct Case {
    const char* target;
    const char* tags;
    int rc, type, kind;
    bool blocks8;
  } cases[] = {
      {"x.mxf", "<VType>PRORES_422PROXY</VType><FType>Vrk</FType>", 101, 2, 0, false},
      {"x.mov", "<VType>PRORES_422PROXY</VType><FType>QT</FType>", 0, 1, 0, false},
      {"x.mov", "<VType>prores_422hq</VType><FType>MOV</FType>", 0, 1, 3, false},
      {"x.mov", "<VType>PRORES_HQ</VType><FType>QTRef</FType>", 0, 0, 2, false},
      {"x.mov", "<VTypeLonger>PRORES_422LT</VTypeLonger><FType>QT</FType>", 0, 1, 1, false},
      {"ftp://u:p@h/c/A.CLP", "<FType>QT</FType>", 0, 2, 2, false},
      {"ftp://u:p@h/c/A.clp", "<FType>QT</FType>", 0, 1, 2, false},
      {"x.mxf", "<FType>Vrk8</FType><FType>Vrk</FType>", 0, 2, 2, true},
      {"x.mxf", "<BlockSize8MB>1</BlockSize8MB>", 0, 2, 2, true},
      {"x.mxf", "<BlockSize8MB>true</BlockSize8MB>", 0, 2, 2, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.target) + " " + k.tags);
    CProResEncoder e;
    EXPECT_EQ(e.Config(k.target, Cfg(k.tags).c_str()), k.rc);
    EXPECT_EQ(e.Tags().target, k.type);
    EXPECT_EQ(e.Tags().type, k.kind);
    EXPECT_EQ(e.Tags().blocks8MB, k.blocks8);
  }
  CProResEncoder e;
  {
    // The configuration line is logged with the server's password masked.
    EncoderLogCapture log;
    ASSERT_EQ(e.Config("ftp://ovx:s3cret@127.0.0.1/c/A.CLP", Cfg("<ExternalPath>ftp://u:hidden@h/x</ExternalPath>").c_str()), 0);
    ASSERT_TRUE(log.Has("Config [ "));
    for (const auto& line : log.Lines()) {
      EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
      EXPECT_EQ(line.find("hidden"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(e.Config("ab", Cfg("").c_str()), 102);
  EXPECT_EQ(e.Config("abc.mov", nullptr), 102);
  EXPECT_EQ(e.Config("abc.mov", "<Nope/>"), 101);
}

TEST(ProResSizes, BufferTableAndBitRate) {
  struct Case {
    const char* fourCC;
    int w, h, maximum;
  } cases[] = {
      {"apch", 1920, 1080, 0xFC000}, {"apcn", 1920, 1080, 688128}, {"apcs", 1920, 1080, 479232},
      {"apco", 1920, 1080, 212992},  {"apch", 1280, 720, 0x7E000}, {"apch", 720, 576, 0x54000},
      {"apch", 720, 486, 0x48000},   {"apch", 2048, 1152, 0x120000}, {"apch", 4096, 2160, 4096 * 2160 * 9 / 16},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.fourCC) + " " + std::to_string(k.w));
    const unsigned cc = static_cast<unsigned>(k.fourCC[0]) << 24 | static_cast<unsigned>(k.fourCC[1]) << 16 |
                        static_cast<unsigned>(k.fourCC[2]) << 8 | static_cast<unsigned>(k.fourCC[3]);
    int maximum = 0, nominal = 0;
    WPRGetCompressedFrameSize(cc, k.w, k.h, &maximum, &nominal);
    EXPECT_EQ(maximum, k.maximum);
    EXPECT_EQ(nominal, static_cast<int>(static_cast<long long>(k.maximum) * 8 / 9));
  }
  // HQ 1080 at 25 frames a second: 25 x nominal x 8 bit/s.
  CProResEncoder e;
  ASSERT_EQ(e.Config("x.mov", Cfg("<VType>PRORES_422HQ</VType><FType>QT</FType>").c_str()), 0);
  ASSERT_EQ(e.Init(3, 0, 0, 3, 2), 0);
  ASSERT_EQ(e.SetupTargetFormat(720, 576, 2), 0);
  EXPECT_EQ(e.TargetBitRate(), 25 * (0xFC000 * 8 / 9) * 8);
  EXPECT_EQ(e.TargetWidth(), 1920);
  EXPECT_EQ(e.TargetHeight(), 1080);
  EXPECT_EQ(e.InterlaceMode(), 1);
}

// Without a target resolution a 1080i25 source stays 1080i25: not 1080p of
// its field rate.
TEST_F(EncProResTest, An1080iSourceWithoutTargetResolutionStaysInterlaced) {
  CProResEncoder e;
  ASSERT_EQ(e.Config("x.mov", Cfg("<VType>PRORES_422HQ</VType><FType>QT</FType>").c_str()), 0);
  ASSERT_EQ(e.Init(3, 0, 0, 3, 2), 0);
  ASSERT_EQ(e.SetupTargetFormat(1920, 1080, 2), 0);
  EXPECT_EQ(e.TargetWidth(), 1920);
  EXPECT_EQ(e.TargetHeight(), 1080);
  EXPECT_FALSE(e.TargetProgressive());
  EXPECT_EQ(e.TargetVideoSystem(), 3);
  EXPECT_EQ(e.InterlaceMode(), 1);
}

// Three 25i frames: an SD source becomes 1080i with top-field-first
// pictures; a 1080 progressive target takes each field as a picture (50p);
// without a target resolution a 1080i source stays 1080i.
TEST_F(EncProResTest, QuickTimeAtTheProfileAndScan) {
  struct Case {
    const char* name;
    const char* tags;
    int w, h;
    const char* video;   // codec,profile,width,height,rate,frames
    const char* scan;    // interlaced,top field first of the first frame
  } cases[] = {
      {"hq.mov", "<VType>PRORES_422HQ</VType><FType>QT</FType><TargetRes>HD1080p</TargetRes>", 1920, 1080,
       "prores,HQ,1920,1080,50/1,6", "0,0"},
      {"lt.mov", "<VType>PRORES_422LT</VType><FType>QT</FType>", 1920, 1080, "prores,LT,1920,1080,25/1,3", "1,1"},
      {"proxy.mov", "<VType>PRORES_422PROXY</VType><FType>MOV</FType><TargetRes>HD1080p</TargetRes>", 1920, 1080,
       "prores,Proxy,1920,1080,50/1,6", "0,0"},
      {"sd.mov", "<FType>QT</FType>", 720, 576, "prores,Standard,1920,1080,25/1,3", "1,1"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = dir.FileString(k.name);
    ASSERT_EQ(Encode(path, k.tags, k.w, k.h), 0) << lastError;
    EXPECT_EQ(ProbeStream(path, "v:0", "stream=codec_name,profile,width,height,r_frame_rate,nb_read_frames"), k.video);
    const auto frames = ts::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-read_intervals", "%+#1",
                                        "-show_entries", "frame=interlaced_frame,top_field_first", "-of", "csv=p=0", path});
    EXPECT_EQ(frames.out.substr(0, 3), k.scan);
    // Two mono tracks (Stereo is off by default).
    EXPECT_EQ(ProbeStream(path, "a:0", "stream=codec_name,channels"), "pcm_s24le,1");
    EXPECT_EQ(ProbeStream(path, "a:1", "stream=codec_name,channels"), "pcm_s24le,1");
  }
}

// The maker's MXF block file: essence in blocks of 4 MB, or 8 MB when asked.
TEST_F(EncProResTest, VrkMxfBlockFiles) {
  struct Case {
    const char* name;
    const char* tags;
    std::uintmax_t block;
  } cases[] = {{"b4.mxf", "<FType>Vrk</FType>", 4u << 20}, {"b8.mxf", "<FType>Vrk8</FType>", 8u << 20}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = dir.FileString(k.name);
    ASSERT_EQ(Encode(path, k.tags, 1920, 1080, 2), 0) << lastError;
    const auto size = std::filesystem::file_size(path);
    EXPECT_GE(size, k.block);
    EXPECT_LT(size, k.block + (3u << 20));
  }
}

TEST_F(EncProResTest, ServerClipOverFtp) {
  ovxtest::OvxSim sim;
  const std::string target = "ftp://" + sim.Server() + "/Seq/000222A.CLP";
  ASSERT_EQ(Encode(target, "<FType>QT</FType><VType>PRORES_422HQ</VType>", 1920, 1080, 3), 0) << lastError;
  const std::string clip = ovxtest::LastStoredClip(sim);
  ASSERT_FALSE(clip.empty());
  const std::string data = ovxtest::ReadSeqClip(sim, clip);
  // Three HQ frames of at least a few hundred kilobytes each, as ProRes frames.
  EXPECT_GT(data.size(), 3u * 100000u) << clip;
}

TEST_F(EncProResTest, FrameLargerThanTheBufferFails) {
  // The library refuses a buffer below its size and writes nothing past it.
  int maximum = 0;
  WPRGetCompressedFrameSize(0x61706368u, 1920, 1080, &maximum, nullptr);
  std::vector<std::uint8_t> picture(1920u * 1080u * 2u, 128);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(maximum), 0xA5);
  WPREncoderHandle h = WPROpenEncoder(0, nullptr);
  ASSERT_NE(h, nullptr);
  WPRCodecInfo info{0x61706368u, 0};
  WPRFrameDescription src{picture.data(), 1920 * 2, 0x32767579u, 1920, 1080};
  int size = 0;
  EXPECT_NE(WPREncodeFrame(h, &info, &src, out.data(), maximum - 1, &size), 0);
  EXPECT_EQ(out.back(), 0xA5);
  EXPECT_EQ(WPREncodeFrame(h, &info, &src, out.data(), maximum, &size), 0);
  EXPECT_GT(size, 0);
  EXPECT_LE(size, maximum);
  WPRCloseEncoder(h);

  // A size answered past the buffer is a failed frame, not a longer write.
  OversizedCodec e;
  const std::string path = dir.FileString("over.mov");
  ASSERT_EQ(e.Config(path.c_str(), Cfg("<FType>QT</FType>").c_str()), 0);
  Source s(1920, 1080);
  s.Make(0);
  float* audio[] = {s.left.data(), s.right.data()};
  EXPECT_EQ(e.AddFrame(s.picture.data(), 1920, 1080, 2, kUYVY, audio, 1920, 2), 109);
  EXPECT_EQ(e.FramesWritten(), 0);
  EXPECT_EQ(e.Close(0), 0);
}
