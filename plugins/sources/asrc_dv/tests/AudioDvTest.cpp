// asrc_dv over ffmpeg's files: the navigator's samples against ffmpeg's
// 32-bit decode, channel selection while open, and a file that grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "plugins/sources/asrc_dv/AudioDvDecoder.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/targets/AudioTarget.h"

namespace {

using qvn::testsupport::Ffmpeg;
using qvn::testsupport::ReadFile;
using qvn::testsupport::TempDir;

using Channels = std::vector<std::vector<int32_t>>;

// ffmpeg's decode of FILE (MAP picks the streams) as 32-bit integers.
Channels Reference(const TempDir& dir, const std::string& file, const std::string& map, unsigned channels) {
  const std::string raw = dir.FileString("ref.s32");
  Ffmpeg("-i '" + file + "' " + map + " -f s32le -c:a pcm_s32le '" + raw + "'");
  const std::string bytes = ReadFile(raw);
  std::vector<int32_t> all(bytes.size() / 4);
  std::memcpy(all.data(), bytes.data(), all.size() * 4);
  Channels out(channels);
  for (size_t i = 0; i < all.size(); ++i) out[i % channels].push_back(all[i]);
  return out;
}

// Every read from the navigator's position to the end, per channel.
Channels ReadAll(CAudioDvNavigator& nav) {
  Channels out(size_t(std::max(nav.GetChannelCount(), 0)));
  double time = 0;
  int count = 0;
  while (nav.GetNextSamples(&time, &count) == 0) {
    for (size_t c = 0; c < out.size(); ++c) {
      const int32_t* p = nav.GetDestBuffer(int(c));
      EXPECT_NE(p, nullptr) << c;
      if (p != nullptr) out[c].insert(out[c].end(), p, p + count);
    }
  }
  return out;
}

struct FileCase {
  const char* name;
  const char* make;  // ffmpeg's arguments after the inputs
  const char* map;   // the streams of the reference
  unsigned channels;
  bool multitrack;
};

// N tones, one per input.
std::string Tones(unsigned n) {
  std::string in;
  for (unsigned c = 0; c < n; ++c) in += "-f lavfi -i sine=f=" + std::to_string(300 + 170 * c) + ":r=48000:d=1.2 ";
  return in;
}

const FileCase kFiles[] = {
    {"stereo24.wav", "-filter_complex '[0:a][1:a]amerge=inputs=2' -c:a pcm_s24le", "", 2, false},
    {"eight16.wav", "-filter_complex '[0:a][1:a][2:a][3:a][4:a][5:a][6:a][7:a]amerge=inputs=8' -c:a pcm_s16le", "", 8,
     false},
};

class AudioDvFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(AudioDvFiles, SamplesEqualFfmpegsDecode) {
  const FileCase& c = GetParam();
  TempDir dir("qvn-asrcdv-");
  const std::string file = dir.FileString(c.name);
  Ffmpeg(Tones(c.channels) + c.make + " '" + file + "'");
  const Channels want = Reference(dir, file, c.map, c.channels);
  CAudioDvNavigator nav;
  nav.m_multitrack = c.multitrack;
  ASSERT_TRUE(nav.Open(file, qvn::media::MediaFile::kUnknown, nullptr, nullptr));
  EXPECT_TRUE(nav.IsOpen());
  EXPECT_EQ(nav.InMs(), 0);
  EXPECT_EQ(nav.OutMs(), 1200);
  ASSERT_EQ(nav.GetChannelCount(), int(c.channels));
  const Channels got = ReadAll(nav);
  for (unsigned k = 0; k < c.channels; ++k) {
    ASSERT_EQ(got[k].size(), want[k].size()) << k;
    EXPECT_TRUE(got[k] == want[k]) << "channel " << k;
  }
  // Past the end: 100; a channel beyond the read has no buffer.
  EXPECT_EQ(nav.GetDestBuffer(int(c.channels)), nullptr);
  // By time, then on from there.
  double found = -1;
  int count = 0;
  ASSERT_EQ(nav.GetSamplesAt(0.5, &count, &found), 0);
  ASSERT_GT(count, 0);
  EXPECT_NEAR(found, 0.5, 0.04);
  const size_t at = size_t(found * 48000 + 0.5);
  ASSERT_LT(at + size_t(count), want[0].size());
  EXPECT_EQ(std::memcmp(nav.GetDestBuffer(0), want[0].data() + at, size_t(count) * 4), 0);
  // Before the start goes to the start.
  ASSERT_EQ(nav.GetSamplesAt(-3.0, &count, &found), 0);
  EXPECT_EQ(found, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Wav, AudioDvFiles, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::to_string(info.param.channels) + "ch"; });

// An OP1a MXF with eight mono PCM tracks beside its pictures, read track by
// track in multitrack mode.
TEST(AudioDvTracks, Op1aMxfWithEightPcmTracks) {
  TempDir dir("qvn-asrcdv-");
  const std::string file = dir.FileString("op1a.mxf");
  std::string maps = "-map 0:v ";
  for (int c = 1; c <= 8; ++c) maps += "-map " + std::to_string(c) + ":a ";
  Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25:d=1.2 " + Tones(8) + maps +
         "-c:v mpeg2video -b:v 8M -c:a pcm_s24le -f mxf '" + file + "'");
  CAudioDvNavigator nav;
  nav.m_multitrack = true;
  ASSERT_TRUE(nav.Open(file, qvn::media::MediaFile::kUnknown, nullptr, nullptr));
  ASSERT_EQ(nav.GetChannelCount(), 8);
  const Channels got = ReadAll(nav);
  for (int t = 0; t < 8; ++t) {
    const auto want = Reference(dir, file, "-map 0:a:" + std::to_string(t), 1)[0];
    ASSERT_EQ(got[size_t(t)].size(), want.size()) << t;
    EXPECT_TRUE(got[size_t(t)] == want) << "track " << t;
  }
}

// Waits until the source's buffer holds audio at TIME and copies COUNT samples.
bool Extract(CAudioDvDecoder& source, CAudioTarget& target, double time, unsigned count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    if (source.LockAudio(&target, time, count, false, 100)) {
      source.UnlockAudio();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

float Peak(const CAudioTarget& t, uint32_t channel, unsigned count) {
  float peak = 0;
  const float* p = const_cast<CAudioTarget&>(t).Channel(channel);
  for (unsigned i = 0; p != nullptr && i < count; ++i) peak = std::max(peak, std::fabs(p[i]));
  return peak;
}

// QuickTime with mono tracks and a layout: read in multitrack mode, every
// track a channel. Then, on a WAV, the same selection again and one the file
// cannot give.
TEST(AudioDvSource, MonoTracksAndSelections) {
  TempDir dir("qvn-asrcdv-");
  const std::string mov = dir.FileString("monos.mov");
  Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25:d=1.2 " + Tones(2) +
         "-map 0:v -map 1:a -map 2:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s24le '" + mov + "'");
  {
    CAudioDvDecoder source("");
    ASSERT_TRUE(source.Open(mov.c_str(), "--audio_stereo_0_1"));
    EXPECT_TRUE(source.Navigator().m_multitrack);
    EXPECT_EQ(source.Navigator().GetChannelCount(), 2);
    ASSERT_EQ(source.GotoStart(nullptr), 0);
    // The whole file through the buffer: each track its own channel.
    constexpr unsigned kAll = 57600;
    CAudioTarget all;
    ASSERT_TRUE(Extract(source, all, 0.0, kAll));
    for (uint32_t t = 0; t < 2; ++t) {
      const auto want = Reference(dir, mov, "-map 0:a:" + std::to_string(t), 1)[0];
      ASSERT_EQ(want.size(), kAll);
      size_t differ = 0;
      for (size_t i = 0; i < kAll; ++i) differ += all.Channel(t)[i] != float(want[i] / 2147483648.0);
      EXPECT_EQ(differ, 0u) << "track " << t;
    }
    source.Close();
  }

  const std::string wav = dir.FileString("two.wav");
  Ffmpeg(Tones(2) + "-filter_complex '[0:a][1:a]amerge=inputs=2' -c:a pcm_s24le '" + wav + "'");
  CAudioDvDecoder source("");
  ASSERT_TRUE(source.Open(wav.c_str(), "--audio_select=1"));
  ASSERT_NE(source.Selection(), nullptr);
  EXPECT_EQ(source.Navigator().GetChannelCount(), 1);
  ASSERT_EQ(source.GotoStart(nullptr), 0);
  CAudioTarget target;
  ASSERT_TRUE(Extract(source, target, 0.2, 960));
  // Channel 1 of the file, as ffmpeg decodes it.
  const auto second = Reference(dir, wav, "", 2)[1];
  size_t differ = 0;
  for (size_t i = 0; i < 960; ++i) differ += target.Channel(0)[i] != float(second[9600 + i] / 2147483648.0);
  EXPECT_EQ(differ, 0u);
  EXPECT_GT(Peak(target, 0, 960), 0.1f);

  // The same selection: nothing changes, the buffer stays.
  const size_t chunks = source.ChunkCount();
  ASSERT_GT(chunks, 0u);
  const auto before = source.Selection();
  source.SelectAudio("--audio_select=1");
  EXPECT_EQ(source.Selection(), before);
  EXPECT_GE(source.ChunkCount(), chunks);

  // Channel 7 of a two-channel file is refused: silence from then on.
  source.SelectAudio("--audio_select=7");
  EXPECT_EQ(source.Selection()->GetMode(), zok::AudioMode_Mute);
  ASSERT_TRUE(Extract(source, target, 0.6, 960));
  EXPECT_EQ(Peak(target, 0, 960), 0.0f);
}

// Positions outside the media move to its ends.
TEST(AudioDvNavigatorLimits, GotoTsKeepsInsideTheMedia) {
  TempDir dir("qvn-asrcdv-");
  const std::string wav = dir.FileString("one.wav");
  Ffmpeg("-f lavfi -i sine=f=500:r=48000:d=1 -c:a pcm_s16le '" + wav + "'");
  CAudioDvNavigator nav;
  ASSERT_TRUE(nav.Open(wav, qvn::media::MediaFile::kUnknown, nullptr, nullptr));
  EXPECT_EQ(nav.OutMs(), 1000);
  double late = 9.0;
  ASSERT_EQ(nav.GotoTs(late), 0);
  EXPECT_LE(late, 1.0);
  double early = -2.0;
  ASSERT_EQ(nav.GotoTs(early), 0);
  EXPECT_EQ(early, 0.0);
  double time = -1;
  int count = 0;
  ASSERT_EQ(nav.GetNextSamples(&time, &count), 0);
  EXPECT_EQ(time, 0.0);
  double last = -1;
  ASSERT_EQ(nav.GotoLastTs(&last), 0);
  EXPECT_DOUBLE_EQ(last, 1.0);
  EXPECT_EQ(nav.GetNextSamples(&time, &count), 100);
}

// A WAV still being recorded (data size unset) grows while the navigator is
// open: a position past the end it first saw is reached, not clamped.
TEST(AudioDvNavigatorLimits, GotoTsReachesAWavThatGrewWhileOpen) {
  TempDir dir;
  const std::string whole = dir.FileString("whole.wav");
  Ffmpeg("-f lavfi -i sine=f=500:r=48000:d=2 -c:a pcm_s16le -bitexact '" + whole + "'");
  const std::string bytes = qvn::testsupport::ReadFile(whole);
  const size_t data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  std::string head = bytes.substr(0, data + 8);
  head.replace(data + 4, 4, std::string(4, '\0'));
  const std::string pcm = bytes.substr(data + 8);
  const auto path = dir.WriteFile("rec.wav", head + pcm.substr(0, 48000 * 2));
  CAudioDvNavigator nav;
  ASSERT_TRUE(nav.Open(path.string(), qvn::media::MediaFile::kUnknown, nullptr, nullptr));
  EXPECT_EQ(nav.OutMs(), 1000);
  qvn::testsupport::WriteFile(path, head + pcm);
  double later = 1.5;
  ASSERT_EQ(nav.GotoTs(later), 0);
  EXPECT_DOUBLE_EQ(later, 1.5);
  EXPECT_EQ(nav.OutMs(), 2000);
  double time = -1;
  int count = 0;
  ASSERT_EQ(nav.GetNextSamples(&time, &count), 0);
  EXPECT_NEAR(time, 1.5, 1.0 / 48000);
  EXPECT_GT(count, 0);
}

// A WAV grown while the navigator reads it: samples appended after it opened
// are read on past the end it first saw, whether the recorder leaves the
// data size unset or rewrites the sizes as it goes.
TEST(AudioDvNavigatorLimits, ReadsOnIntoSamplesAppendedWhileOpen) {
  TempDir dir;
  const std::string whole = dir.FileString("whole.wav");
  Ffmpeg("-f lavfi -i sine=f=500:r=48000:d=2 -c:a pcm_s16le -bitexact '" + whole + "'");
  const std::string bytes = qvn::testsupport::ReadFile(whole);
  const size_t data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  const std::string pcm = bytes.substr(data + 8);
  ASSERT_EQ(pcm.size(), 2u * 96000u);
  auto le32 = [](uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
  };
  // The head with sizes for SAMPLES bytes of PCM (0: unset).
  auto head = [&](uint32_t samples) {
    std::string h = bytes.substr(0, data + 8);
    h.replace(4, 4, le32(samples == 0 ? 0 : uint32_t(data + samples)));
    h.replace(data + 4, 4, le32(samples));
    return h;
  };
  for (bool sized : {false, true}) {
    SCOPED_TRACE(sized ? "sizes rewritten" : "data size unset");
    const uint32_t first = 48000 * 2;  // one second
    const auto path = dir.WriteFile(sized ? "sized.wav" : "unset.wav", head(sized ? first : 0) + pcm.substr(0, first));
    CAudioDvNavigator nav;
    ASSERT_TRUE(nav.Open(path.string(), qvn::media::MediaFile::kUnknown, nullptr, nullptr));
    EXPECT_EQ(nav.OutMs(), 1000);
    double time = 0;
    ASSERT_EQ(nav.GotoTs(time), 0);
    std::vector<int32_t> got;
    int count = 0;
    auto readAll = [&] {
      while (nav.GetNextSamples(&time, &count) == 0) {
        const int32_t* p = nav.GetDestBuffer(0);
        ASSERT_NE(p, nullptr);
        got.insert(got.end(), p, p + count);
      }
    };
    readAll();
    EXPECT_EQ(got.size(), 48000u);
    // The recorder appends the second second (and, sized, updates the head).
    {
      std::FILE* f = std::fopen(path.c_str(), "r+b");
      ASSERT_NE(f, nullptr);
      std::fseek(f, 0, SEEK_END);
      std::fwrite(pcm.data() + first, 1, pcm.size() - first, f);
      if (sized) {
        const std::string h = head(uint32_t(pcm.size()));
        std::fseek(f, 0, SEEK_SET);
        std::fwrite(h.data(), 1, h.size(), f);
      }
      std::fclose(f);
    }
    readAll();
    ASSERT_EQ(got.size(), 96000u);
    double last = -1;
    ASSERT_EQ(nav.GotoLastTs(&last), 0);
    EXPECT_DOUBLE_EQ(last, 2.0);
    // Every sample as written: 16-bit PCM in the top of 32 bits.
    for (size_t i = 0; i < got.size(); i += 997) {
      const int16_t v = int16_t(uint8_t(pcm[2 * i]) | (uint8_t(pcm[2 * i + 1]) << 8));
      ASSERT_EQ(got[i], int32_t(v) * 65536) << i;
    }
  }

  // Through the buffered source: its buffer met the first end; positioned
  // into the appended second, it buffers and hands out the samples written.
  const uint32_t first = 48000 * 2;
  const auto path = dir.WriteFile("source.wav", head(first) + pcm.substr(0, first));
  CAudioDvDecoder source("");
  ASSERT_TRUE(source.Open(path.c_str(), ""));
  ASSERT_EQ(source.GotoStart(nullptr), 0);
  CAudioTarget target;
  ASSERT_TRUE(Extract(source, target, 0.9, 960));
  {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    std::fwrite(pcm.data() + first, 1, pcm.size() - first, f);
    const std::string h = head(uint32_t(pcm.size()));
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), f);
    std::fclose(f);
  }
  double found = -1;
  ASSERT_EQ(source.GotoTS(1.5, &found), 0);
  EXPECT_NEAR(found, 1.5, 1.0 / 48000);
  source.Preload(200, 0);
  ASSERT_TRUE(Extract(source, target, 1.5, 960));
  size_t differ = 0;
  for (size_t i = 0; i < 960; ++i) {
    const size_t at = 72000 + i;
    const int16_t v = int16_t(uint8_t(pcm[2 * at]) | (uint8_t(pcm[2 * at + 1]) << 8));
    differ += target.Channel(0)[i] != float(v / 32768.0);
  }
  EXPECT_EQ(differ, 0u);
  source.Close();
}

// Every channel read gets its own converter to 48 kHz: a media giving more
// channels than a source carries is refused at the open, not read for minutes.
TEST(AudioDvNavigatorLimits, MoreChannelsThanASourceCarriesAreRefused) {
  TempDir dir("qvn-asrcdv-");
  for (const unsigned channels : {16u, 17u}) {
    const std::string mov = dir.FileString(std::to_string(channels) + "ch.mov");
    std::string tones;
    for (unsigned c = 0; c < channels; ++c)
      tones += (c ? "|" : "") + std::string("sin(") + std::to_string(300 + 50 * c) + "*2*PI*t)";
    Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25:d=0.4 -f lavfi -i 'aevalsrc=" + tones +
           ":s=44100:d=0.4' -map 0:v -map 1:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s24le '" + mov +
           "'");
    CAudioDvNavigator nav;
    CAudioDvDecoder source("");
    if (channels <= kMaxSourceAudioChannels) {
      ASSERT_TRUE(nav.Open(mov, qvn::media::MediaFile::kUnknown, nullptr, nullptr));
      EXPECT_EQ(nav.GetChannelCount(), int(channels));
      EXPECT_TRUE(source.Open(mov.c_str(), ""));
    } else {
      EXPECT_FALSE(nav.Open(mov, qvn::media::MediaFile::kUnknown, nullptr, nullptr));
      EXPECT_FALSE(nav.IsOpen());
      EXPECT_EQ(nav.GetChannelCount(), 0);
      EXPECT_FALSE(source.Open(mov.c_str(), ""));
      EXPECT_FALSE(source.Open(mov.c_str(), "--audio_select=multitrack"));
    }
  }
}

TEST(AudioDvNavigatorErrors, WithoutMediaEveryCallFailsQuietly) {
  CAudioDvNavigator nav;
  EXPECT_FALSE(nav.IsOpen());
  EXPECT_FALSE(nav.Open("/nonexistent/none.wav", qvn::media::MediaFile::kUnknown, nullptr, nullptr));
  double t = 1;
  int count = 5;
  EXPECT_EQ(nav.GotoTs(t), -1);
  EXPECT_EQ(nav.GetNextSamples(&t, &count), -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(nav.GetPrevSamples(&t, &count), 1);
  EXPECT_EQ(nav.GotoFirstTs(nullptr), -1);
  EXPECT_EQ(nav.GotoLastTs(nullptr), -1);
  EXPECT_EQ(nav.GetDestBuffer(0), nullptr);
  EXPECT_EQ(nav.GetChannelCount(), 0);
  CAudioDvDecoder source("");
  EXPECT_FALSE(source.Open("/nonexistent/none.wav", ""));
}

}  // namespace
