/*
 * Encodes short synthetic clips and checks the files with ffprobe or by reading them. Most tests
 * go through the fixture's Encode, which drives the plug-in by way of the transcoder module: load,
 * configure, initialize, push frames, close. The drop request test builds the encoder class
 * directly, because it reads accessors that the module path does not give it. Source supplies the
 * pictures and sound, and Probe reduces ffprobe's output to text that can be compared exactly. The
 * tests need ffprobe and the built plug-in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/plugin/Plugin.h"
#include "testsupport/testsupport.h"
#include "transcoder/module/MMETranscoderModule.h"
#include "plugins/encoders/enc_mpeg2/MPEG2Encoder.h"
#include "vrktranscoder/encoder/tests/StatusRecorder.h"

using qvn::testsupport::TempDir;

namespace {

constexpr std::uint32_t kUYVY = 0x59565955u;

// UYVY frames of a moving ramp and a 1 kHz sine per channel.
struct Source {
  int width, height;
  std::vector<std::uint8_t> picture;
  std::vector<std::vector<float>> audio;
  std::vector<float*> pointers;
  Source(int w, int h, int channels) : width(w), height(h), picture(std::size_t(w) * h * 2) {
    // Room for 2002 samples per channel. Make does not check its count against this, so a caller
    // must stay within it; a 25 fps frame at 48 kHz takes 1920.
    audio.assign(std::size_t(channels), std::vector<float>(2002));
    // These pointers go into the vectors in audio, so audio must not be resized afterwards, and a
    // copied Source would still point at the original's samples.
    for (auto& a : audio) pointers.push_back(a.data());
  }
  void Make(int index, int samples) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // Two bytes per pixel, chroma first: even x carries U (100) and odd x carries V (160).
        std::uint8_t* p = &picture[(std::size_t(y) * width + x) * 2];
        p[0] = static_cast<std::uint8_t>(x % 2 ? 160 : 100);
        // Luma stays within 16 to 215. The ramp moves by 8 per picture: x = 10, y = 8, index = 2
        // gives 16 + (10 + 16 + 2) % 200 = 44.
        p[1] = static_cast<std::uint8_t>(16 + (x + 8 * index + y / 4) % 200);
      }
    // Channel c gets 1000 + 500 * c Hz, so channel 3 is at 2500 Hz. The phase starts at index *
    // samples, which joins up between frames when each call passes the same count.
    for (std::size_t c = 0; c < audio.size(); ++c)
      for (int i = 0; i < samples; ++i)
        audio[c][std::size_t(i)] = 0.5f * static_cast<float>(std::sin((index * samples + i) * 2 * M_PI *
                                                                       (1000.0 + 500.0 * double(c)) / 48000.0));
  }
};

std::string Probe(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ffprobe", "-v", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto r = qvn::testsupport::RunCommand(argv);
  EXPECT_TRUE(r.Ok()) << r.err;
  // A transport stream lists its streams under its program first: the last
  // block is the streams' own.
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  // The trailing newlines are already gone, so a blank line found here separates two blocks.
  // Single newlines stay, which keeps one line per stream.
  if (const auto at = out.rfind("\n\n"); at != std::string::npos) out = out.substr(at + 2);
  while (!out.empty() && out.front() == '\n') out.erase(0, 1);
  std::string clean;
  // Drops a comma that ends a line, so "mp2,2,\nmp2,2" becomes "mp2,2\nmp2,2".
  for (std::size_t i = 0; i < out.size(); ++i)
    if (!(out[i] == ',' && (i + 1 == out.size() || out[i + 1] == '\n'))) clean += out[i];
  return clean;
}

// -count_frames makes ffprobe read the whole stream, which is what fills in nb_read_frames.
std::string Streams(const std::string& path, const std::string& select, const std::string& entries) {
  return Probe({"-count_frames", "-select_streams", select, "-show_entries", entries, "-of", "csv=p=0", path});
}

// A file that can't be opened gives an empty string, not an error.
std::string Text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The status pairs and reports the encoder sends.
using Recorder = VrkEncoder::test::StatusRecorder;

class EncMpeg2Test : public ::testing::Test {
 protected:
  void SetUp() override { qvn::platform::plugin::SetPluginFolder(QVN_PLUGIN_DIR); }
  void TearDown() override { qvn::platform::plugin::SetPluginFolder({}); }

  // Returns the first failing code of Config, Initialize or PushRawFrame, otherwise the result of
  // Close.
  int Encode(const std::string& name, const std::string& tags, int frames, int channels = 2, int w = 720,
             int h = 576, int system = 3, VrkCommon::IReportHandler* handler = nullptr) {
    CMMETranscoderModule m;
    EXPECT_EQ(m.LoadEncoder("enc_mpeg2.dll", "", nullptr, 0), 0);
    if (handler) m.SetReportHandler(handler);
    const std::string target = dir.FileString(name);
    int rc = m.Config(target.c_str(), ("<VrkEncoderCfg>" + tags + "</VrkEncoderCfg>").c_str());
    // The end position is counted in fields: 25 frames are passed as 50.
    if (rc == 0) rc = m.Initialize(system, 0, frames * 2, 2, channels);
    Source s(w, h, channels);
    for (int i = 0; i < frames && rc == 0; ++i) {
      const int samples = VrkEncoder::CVrkEncoder::AudioSamplesPerFrame(system, i);
      s.Make(i, samples);
      rc = m.PushRawFrame(s.picture.data(), w, h, 2, kUYVY, channels ? s.pointers.data() : nullptr, samples, channels);
    }
    // Read before Close, so the text belongs to the encoding steps, and Close runs even when one
    // of them failed.
    m.GetLastErrorMsg(&lastError);
    const int closed = m.Close();
    return rc != 0 ? rc : closed;
  }

  TempDir dir{"qvn-encmpeg2-"};
  std::string lastError;
};

}  // namespace

TEST_F(EncMpeg2Test, MultiplexedStreamsProbeWhole) {
  struct Case {
    const char* name;
    const char* tags;
    const char* format;
    const char* video;  // codec,width,height,frames
  } cases[] = {
      {"clip.ts", "<FType>TS</FType>", "mpegts", "mpeg2video,720,576,25"},
      {"async.ts", "<FType>TS</FType><AsyncWriter>1</AsyncWriter>", "mpegts", "mpeg2video,720,576,25"},
      {"plain.ts", "<FType>TS</FType><VrkWriter>0</VrkWriter>", "mpegts", "mpeg2video,720,576,25"},
      {"clip.mpg", "<FType>PS</FType>", "mpeg", "mpeg2video,720,576,25"},
      {"clip2.mpg", "<FType>PS2</FType>", "mpeg", "mpeg2video,720,576,25"},
      {"clip.vob", "<FType>DVD</FType><VType>DVD</VType><Chroma>4:2:0</Chroma>", "mpeg", "mpeg2video,720,576,25"},
      {"half.mpg", "<FType>PS</FType><VType>MPEG-1</VType><VRate>1150000</VRate>", "mpeg", "mpeg1video,352,288,25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Encode(c.name, c.tags, 25), 0) << lastError;
    const std::string path = dir.FileString(c.name);
    EXPECT_EQ(Probe({"-show_entries", "format=format_name", "-of", "csv=p=0", path}).substr(0, 4),
              std::string(c.format).substr(0, 4));
    // The source is 720x576 in all cases; the MPEG-1 case at 1150000 bit/s is expected to come out
    // as 352x288.
    EXPECT_EQ(Streams(path, "v:0", "stream=codec_name,width,height,nb_read_frames"), c.video);
    EXPECT_EQ(Streams(path, "a:0", "stream=codec_name,sample_rate,channels"), "mp2,48000,2");
  }
}

TEST_F(EncMpeg2Test, GopStructureAndFourChannels) {
  ASSERT_EQ(Encode("gop.ts", "<GopN>12</GopN><GopM>3</GopM>", 27, 4), 0) << lastError;
  const std::string path = dir.FileString("gop.ts");
  const auto types = qvn::testsupport::RunCommand(
      {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pict_type", "-of", "csv=p=0", path}).out;
  std::string order;
  for (char ch : types)
    if (ch == 'I' || ch == 'P' || ch == 'B') order += ch;
  // The stream's last pictures end without a later anchor: two GOPs are checked.
  ASSERT_EQ(order.size(), 27u);
  EXPECT_EQ(order.substr(0, 24), "IBBPBBPBBPBBIBBPBBPBBPBB");
  // Four channels in stereo: two stereo streams.
  EXPECT_EQ(Probe({"-select_streams", "a", "-show_entries", "stream=codec_name,channels", "-of", "csv=p=0", path}),
            "mp2,2\nmp2,2");
}

TEST_F(EncMpeg2Test, HdAboveFifteenMegabits) {
  ASSERT_EQ(Encode("hd.ts", "<VRate>50000000</VRate>", 6, 2, 1920, 1080), 0) << lastError;
  EXPECT_EQ(Streams(dir.FileString("hd.ts"), "v:0", "stream=codec_name,width,height,pix_fmt,nb_read_frames"),
            "mpeg2video,1920,1080,yuv422p,6");
}

TEST_F(EncMpeg2Test, ElementaryStreamsWithDescription) {
  // The target's extension is replaced: clip.mpg leads to clip.es.xml, clip.m2v and one numbered
  // .m2a file per stereo pair.
  ASSERT_EQ(Encode("clip.mpg", "<FType>ES</FType>", 10, 4), 0) << lastError;
  const std::string xml = Text(dir.FileString("clip.es.xml"));
  EXPECT_EQ(xml.find("Encoding"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<TCOut>20</TCOut>"), std::string::npos) << xml;  // ten frames as fields
  EXPECT_NE(xml.find("<nAudioStreams>2</nAudioStreams>"), std::string::npos);
  EXPECT_NE(xml.find("<nAudioChannels>4</nAudioChannels>"), std::string::npos);
  EXPECT_NE(xml.find("<StreamFile>clip.m2v</StreamFile>"), std::string::npos);
  // No rate tags are given, so this and the audio rate below pin the defaults.
  EXPECT_NE(xml.find("<StreamRate>6000000</StreamRate>"), std::string::npos);
  EXPECT_NE(xml.find("<StreamFile>clip.01.m2a</StreamFile>"), std::string::npos);
  EXPECT_NE(xml.find("<StreamRate>192000</StreamRate>"), std::string::npos);
  EXPECT_EQ(Streams(dir.FileString("clip.m2v"), "v:0", "stream=codec_name,width,height,nb_read_frames"),
            "mpeg2video,720,576,10");
  for (const char* a : {"clip.00.m2a", "clip.01.m2a"})
    EXPECT_EQ(Streams(dir.FileString(a), "a:0", "stream=codec_name,channels"), "mp2,2") << a;
}

TEST_F(EncMpeg2Test, StatusPairsInOrder) {
  Recorder r;
  ASSERT_EQ(Encode("status.ts", "<FType>TS</FType>", 4, 2, 720, 576, 3, &r), 0) << lastError;
  // The comparison covers order as well as presence, so moving a status call in the encoder can
  // fail this test.
  const std::vector<std::string> want = {"3=3", "14=0", "5=3", "24=6", "23=51", "12=2", "26=0", "1=2", "16=16", "0=2", "10=0", "27=1", "25=8", "8=0"};
  // The stream description of a transport stream (16) between the codec and the ready pairs.
  EXPECT_EQ(r.PairsAmong(want), want);
  // A four-picture clip keeps its four pictures.
  EXPECT_EQ(Streams(dir.FileString("status.ts"), "v:0", "stream=nb_read_frames"), "4");
}

TEST_F(EncMpeg2Test, DropRequestKeepsTheChannelCount) {
  VrkEncoder::CMPEG2Encoder e;
  const std::string target = dir.FileString("drop.mpg");
  ASSERT_EQ(e.Config(target.c_str(), "<VrkEncoderCfg><FType>ES</FType></VrkEncoderCfg>"), 0);
  ASSERT_EQ(e.Init(3, 0, 2, 2, 4), 0);
  Source s(720, 576, 4);
  s.Make(0, 1920);
  // Bit 30 is set on top of the channel count 4. The frame must still be accepted, with drop code
  // 2 and two stereo streams.
  ASSERT_EQ(e.AddFrameLocked(s.picture.data(), 720, 576, 2, kUYVY, s.pointers.data(), 1920, (1 << 30) | 4), 0)
      << e.GetLastErrorMsg();
  EXPECT_EQ(e.LastDropCode(), 2);
  EXPECT_EQ(e.AudioStreams(), 2);
  // A null picture is refused with 117, and the encoder must still close cleanly after it.
  EXPECT_EQ(e.AddFrameLocked(nullptr, 720, 576, 2, kUYVY, nullptr, 0, 0), 117);
  EXPECT_EQ(e.Close(0), 0);
}

// The speed level reaches the picture coder: the slower levels code other pictures.
TEST_F(EncMpeg2Test, SpeedLevelChangesThePictures) {
  // Returns just the video stream's bytes, so audio and description play no part in the
  // comparison.
  const auto video = [&](const std::string& name, const std::string& tags) {
    EXPECT_EQ(Encode(name + ".mpg", "<FType>ES</FType>" + tags, 6), 0) << lastError;
    return Text(dir.FileString(name + ".m2v"));
  };
  const std::string plain = video("plain", "");
  // Without this check, two missing files would both read as empty and pass the equality test
  // below.
  ASSERT_FALSE(plain.empty());
  EXPECT_NE(video("best", "<OnLinePerf>15</OnLinePerf>"), plain);
  // Level 0 must give the same bytes as no tag at all, which also relies on the encoder's output
  // being repeatable from run to run.
  EXPECT_EQ(video("fast", "<OnLinePerf>0</OnLinePerf>"), plain);
}
