/*
 * Checks the MP3 encoder both as a loaded plug-in and as a class used directly. The Encode helper
 * drives the plug-in through the transcoder module, and the files it makes are read back with
 * mediainfo and a decoder. The direct tests reach what the plug-in interface does not show:
 * resolved settings, buffer sizes and a forced LAME error. Expected lengths allow for one MP3
 * frame of 1152 samples, 24 ms at 48 kHz.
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
#include "vrktranscoder/encoder/tests/EncoderOutputProbes.h"
#include "transcoder/module/MMETranscoderModule.h"
#include "plugins/encoders/enc_mp3/MP3Encoder.h"

namespace ts = qvn::testsupport;
using encodertest::Bytes;
using encodertest::Cfg;
using encodertest::DecodedSeconds;
using encodertest::ProbeStream;
using VrkEncoder::CMP3Encoder;

namespace {

// Strips line ends and commas from the end only; a leading comma stays, and the mono case below
// relies on it.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ',')) s.pop_back();
  return s;
}

std::string MediaInfo(const std::string& path, const std::string& inform) {
  const auto r = ts::RunCommand({"mediainfo", "--Inform=Audio;" + inform, path});
  EXPECT_TRUE(r.Ok()) << r.err;
  return Trim(r.out);
}

// A 440 Hz tone on the left, silence or a 660 Hz tone on the right.
struct Tone {
  std::vector<float> left, right;
  // The right channel takes its size from the left, which works because left is declared, and so
  // constructed, first.
  Tone(int samples, bool rightSilent) : left(static_cast<std::size_t>(samples)), right(left.size()) {
    for (std::size_t i = 0; i < left.size(); ++i) {
      left[i] = 0.4f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 48000.0f);
      right[i] = rightSilent ? 0.0f : 0.4f * std::sin(2.0f * 3.14159265f * 660.0f * static_cast<float>(i) / 48000.0f);
    }
  }
};

// FRAMES frames of CHANNELS channels through the plug-in, with a small picture.
int Encode(const std::string& target, const std::string& tags, int channels, int frames, int closeMode = 0,
           bool rightSilent = false) {
  CMMETranscoderModule m;
  // EXPECT rather than ASSERT, since the fatal form cannot be used in a function that returns a
  // value.
  EXPECT_EQ(m.LoadEncoder("enc_mp3.dll", "", nullptr, 0), 0);
  if (int rc = m.Config(target.c_str(), Cfg(tags).c_str())) return rc;
  EXPECT_EQ(m.Initialize(3, 0, frames * 2, 2, channels), 0);
  std::vector<std::uint8_t> picture(16 * 16 * 2, 128);
  // The same 1920 samples, 40 ms, serve for each frame. 440 Hz makes 17.6 cycles in that time, so
  // the tone jumps at the seams; the tests look at length and format, not at the sound.
  const Tone t(1920, rightSilent);
  float* audio[] = {const_cast<float*>(t.left.data()), const_cast<float*>(t.right.data())};
  int rc = 0;
  for (int i = 0; i < frames && rc == 0; ++i)
    rc = m.PushRawFrame(picture.data(), 16, 16, 2, 0x59565955u, audio, 1920, channels);
  // Runs after a failed push too, so the file gets finished, but the push's code takes precedence
  // in the result.
  const int closed = closeMode ? m.Abort() : m.Close();
  return rc ? rc : closed;
}

class EncMp3Test : public ::testing::Test {
 protected:
  void SetUp() override { qvn::platform::plugin::SetPluginFolder(QVN_PLUGIN_DIR); }
  void TearDown() override {
    qvn::platform::plugin::SetPluginFolder({});
    // Keeps the output files of a failed test for inspection.
    if (HasFailure()) dir.Keep();
  }
  ts::TempDir dir{"qvn-encmp3-"};
};

// Fails the encode call of frame FAILAT with LAME's psycho-acoustic error.
class FailingEncoder : public CMP3Encoder {
 public:
  explicit FailingEncoder(int failAt) : m_failAt(failAt) {}

 protected:
  int Encode(const float* left, const float* right, int samples) override {
    // Calls count from 1, and the count moves on each call, so exactly one fails. That frame never
    // reaches LAME and is missing from the file.
    return ++m_calls == m_failAt ? -4 : CMP3Encoder::Encode(left, right, samples);
  }

 private:
  int m_failAt;
  int m_calls = 0;
};

}  // namespace

// Pushes one frame per case, because the settings are resolved on the first frame and not in
// Config. A rate of 384 ends at the upper limit of 320 and 4000 at the lower limit of 8, so small
// numbers count as kbit/s and larger ones as bit/s.
TEST(Mp3Settings, RatesModesAndBuffers) {
  struct Case {
    const char* tags;
    int channels;
    int outChannels, kbps;
    bool mono, variable;
  } cases[] = {
      {"", 2, 2, 128, false, false},
      {"<ARate>384</ARate>", 2, 2, 320, false, false},
      {"<ARate>4000</ARate>", 2, 2, 8, false, false},
      {"<ARate>192000</ARate><AVBR>1</AVBR>", 2, 2, 192, false, true},
      {"<ARate>192000</ARate><AVBR>0</AVBR>", 2, 2, 192, false, false},
      {"<MaxAudiosOut>8</MaxAudiosOut>", 6, 2, 128, false, false},
      {"<Stereo>0</Stereo>", 2, 2, 128, true, false},
      {"", 1, 1, 128, true, false},
  };
  ts::TempDir dir("qvn-mp3set-");
  for (const auto& k : cases) {
    SCOPED_TRACE(k.tags);
    CMP3Encoder e;
    // Stereo is switched on ahead of the case's tags, so the case with its own Stereo tag shows
    // that the later one wins.
    ASSERT_EQ(e.Config(dir.FileString("s.mp3").c_str(), Cfg(std::string("<Stereo>1</Stereo>") + k.tags).c_str()), 0);
    const Tone t(1920, false);
    // Six entries for the six-channel case; the encoder reads no more than the first two.
    float* audio[] = {const_cast<float*>(t.left.data()), const_cast<float*>(t.left.data()),
                      const_cast<float*>(t.left.data()), const_cast<float*>(t.left.data()),
                      const_cast<float*>(t.left.data()), const_cast<float*>(t.left.data())};
    ASSERT_EQ(e.AddFrame(nullptr, -1, -1, 0, 0, audio, 1920, k.channels), 0);
    EXPECT_EQ(e.Settings().channels, k.outChannels);
    EXPECT_EQ(e.Settings().kbps, k.kbps);
    EXPECT_EQ(e.Settings().mono, k.mono);
    EXPECT_EQ(e.Settings().variable, k.variable);
    EXPECT_EQ(e.Close(0), 0);
  }
  EXPECT_EQ(VrkEncoder::MP3BufferBytes(2, 1920), 12000);
  // Systems 0 and 9 have no entry of their own and fall back to 1920 samples.
  EXPECT_EQ(VrkEncoder::MP3SamplesPerFrame(0), 1920);
  EXPECT_EQ(VrkEncoder::MP3SamplesPerFrame(9), 1920);
  EXPECT_EQ(VrkEncoder::MP3SamplesPerFrame(1), 2002);
  EXPECT_EQ(VrkEncoder::MP3SamplesPerFrame(7), 800);
}

TEST_F(EncMp3Test, StereoMonoAndRateControlReadBack) {
  struct Case {
    const char* name;
    const char* tags;
    int channels;
    bool rightSilent;
    const char* info;  // mode, channels, rate mode, rate
  } cases[] = {
      {"joint.mp3", "<Stereo>1</Stereo><ARate>192</ARate>", 2, true, "Joint stereo,2,CBR,192000"},
      {"mono.mp3", "<Stereo>0</Stereo><ARate>128</ARate>", 2, false, ",1,CBR,128000"},
      {"vbr.mp3", "<Stereo>1</Stereo><ARate>192000</ARate><AVBR>1</AVBR>", 2, false, "Joint stereo,2,VBR"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = dir.FileString(k.name);
    ASSERT_EQ(Encode(path, k.tags, k.channels, 50, 0, k.rightSilent), 0);
    const std::string info = MediaInfo(path, "%Format_Settings_Mode%,%Channel(s)%,%BitRate_Mode%,%BitRate%");
    // Compared only over the length of the expected text, which lets the VBR case leave out its
    // bit rate. For mono the mode is empty, so that text starts with a comma.
    EXPECT_EQ(info.substr(0, std::string(k.info).size()), k.info);
    // 50 frames of 25 fps: 2 s, within one MP3 frame (1152 samples).
    EXPECT_NEAR(DecodedSeconds(path), 2.0, 1152.0 / 48000.0);
  }
}

TEST_F(EncMp3Test, AbortFinishesTheFileAsClose) {
  ASSERT_EQ(Encode(dir.FileString("c0.mp3"), "<Stereo>1</Stereo>", 2, 10, 0), 0);
  ASSERT_EQ(Encode(dir.FileString("c1.mp3"), "<Stereo>1</Stereo>", 2, 10, 1), 0);
  const std::string a = Bytes(dir.FileString("c0.mp3"));
  // Rules out two empty files passing as equal: 10 frames are 0.4 s, about 6400 bytes at 128
  // kbit/s.
  EXPECT_GT(a.size(), 1000u);
  EXPECT_EQ(a, Bytes(dir.FileString("c1.mp3")));
}

// The first frame fits the initial buffers, the second is three times as long. The output buffer
// has to go from 1.25 * 1920 + 7200 = 9600 bytes to 1.25 * 5760 + 7200 = 14400.
TEST_F(EncMp3Test, LongerMonoFrameGrowsTheBuffers) {
  CMP3Encoder e;
  const std::string path = dir.FileString("long.mp3");
  ASSERT_EQ(e.Config(path.c_str(), Cfg("<Stereo>1</Stereo>").c_str()), 0);
  ASSERT_EQ(e.Init(3, 0, 0, 2, 1), 0);
  const Tone t(1920 * 3, false);
  // Holds a single pointer, so the encoder must not look at audio[1] when told there is one
  // channel.
  float* audio[] = {const_cast<float*>(t.left.data())};
  ASSERT_EQ(e.AddFrame(nullptr, -1, -1, 0, 0, audio, 1920, 1), 0);
  EXPECT_EQ(e.SilenceSamples(), 1920u);
  ASSERT_EQ(e.AddFrame(nullptr, -1, -1, 0, 0, audio, 1920 * 3, 1), 0);
  EXPECT_GE(e.SilenceSamples(), 1920u * 3);
  EXPECT_GE(e.BufferBytes(), static_cast<std::size_t>(VrkEncoder::MP3BufferBytes(1, 1920 * 3)));
  ASSERT_EQ(e.Close(0), 0);
  EXPECT_NEAR(DecodedSeconds(path), 4.0 * 1920 / 48000, 1152.0 / 48000.0);
}

// The sixth frame fails with 110, which closes the file. The seventh finds no LAME handle, so
// setup fails with 113 before a writer is made, and the finished file stays as it was.
TEST_F(EncMp3Test, EncodeErrorFinishesTheFileAndRefusesFurtherFrames) {
  FailingEncoder e(6);
  const std::string path = dir.FileString("err.mp3");
  ASSERT_EQ(e.Config(path.c_str(), Cfg("<Stereo>1</Stereo>").c_str()), 0);
  const Tone t(1920, false);
  float* audio[] = {const_cast<float*>(t.left.data()), const_cast<float*>(t.right.data())};
  for (int i = 0; i < 5; ++i) ASSERT_EQ(e.AddFrame(nullptr, -1, -1, 0, 0, audio, 1920, 2), 0);
  EXPECT_EQ(e.AddFrame(nullptr, -1, -1, 0, 0, audio, 1920, 2), 110);
  EXPECT_NE(e.GetLastErrorMsg().find("psycho acoustic"), std::string::npos);
  EXPECT_EQ(e.AddFrame(nullptr, -1, -1, 0, 0, audio, 1920, 2), 113);
  // The five frames before the error, flushed.
  EXPECT_NEAR(DecodedSeconds(path), 5.0 * 1920 / 48000, 1152.0 / 48000.0);
}

// A refused Config leaves the encoder usable: the same object accepts a good one afterwards. Null
// audio with a sample count is refused before any setup.
TEST_F(EncMp3Test, RefusedConfigurationsAndInputs) {
  CMP3Encoder e;
  EXPECT_EQ(e.Config("ab", Cfg("").c_str()), 102);
  EXPECT_EQ(e.Config(nullptr, Cfg("").c_str()), 102);
  EXPECT_EQ(e.Config(dir.FileString("x.mp3").c_str(), nullptr), 102);
  EXPECT_EQ(e.Config(dir.FileString("x.mp3").c_str(), "<Other/>"), 101);
  ASSERT_EQ(e.Config(dir.FileString("x.mp3").c_str(), Cfg("<Stereo>1</Stereo>").c_str()), 0);
  EXPECT_EQ(e.AddFrame(nullptr, -1, -1, 0, 0, nullptr, 1920, 2), 201);
  // A target folder that does not exist.
  CMP3Encoder f;
  // Config succeeds because the target is not opened until the first frame, which then reports
  // 113.
  ASSERT_EQ(f.Config(dir.FileString("no/such/x.mp3").c_str(), Cfg("<Stereo>1</Stereo>").c_str()), 0);
  const Tone t(1920, false);
  float* audio[] = {const_cast<float*>(t.left.data()), const_cast<float*>(t.right.data())};
  EXPECT_EQ(f.AddFrame(nullptr, -1, -1, 0, 0, audio, 1920, 2), 113);
}
