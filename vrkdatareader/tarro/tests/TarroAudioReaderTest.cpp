/*
 * Writes small archive files with VrkMXFWriter, reads them back through CTarroAudioReader and
 * compares the delivered fields with a pattern computed from field number, channel, sample and
 * byte. A file stores one slot per channel while the reader delivers the channels interleaved, so
 * one pattern function serves both the stored and the expected side. Three mutable globals
 * describe the video system, slot size and samples per field, and they have to be set before a
 * file is made or a field checked. Track counts that must be refused are patched into the bytes of
 * a finished file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mxfmeta/native/tests/NativeTestSupport.h"
#include "vrkdatareader/tarro/TarroAudioReader.h"

namespace {

using nativetest::kFirstField;

// These three change together, whatever their k names suggest. A slot must hold 3 + 3 * kSamples
// bytes: 960 samples take 2883 of 2944, 800 take 2403 of 2432. Each test sets them itself, since
// an earlier one leaves its last values behind.
uint32_t kSlot = 2944;
uint32_t kSamples = 960;  // 25 frames per second, one field
int kSystem = 3;

// Byte 0 is the field number's low eight bits, byte 1 the channel with the sample's high bits,
// byte 2 the sample's low bits. With k below 960, k >> 8 is at most 3 and stays clear of the
// channel: channel 15, sample 959 gives 243. A swapped channel or shifted sample thus changes at
// least one byte.
uint8_t SampleByte(uint32_t field, int channel, uint32_t k, int b) {
  return static_cast<uint8_t>(b == 0 ? field : b == 1 ? channel * 16 + (k >> 8) : k);
}

// The stored audio of a field: one slot per channel (unused byte, big-endian count, samples).
nativetest::Bytes FieldAudio(uint32_t field, int channels) {
  nativetest::Bytes a(channels * kSlot, 0);
  for (int c = 0; c < channels; ++c) {
    uint8_t* slot = a.data() + c * kSlot;
    // 960 is 0x03C0, so the slot starts 00 03 C0 and its samples begin at the fourth byte.
    slot[1] = kSamples >> 8;
    slot[2] = kSamples & 0xFF;
    for (uint32_t k = 0; k < kSamples; ++k)
      for (int b = 0; b < 3; ++b) slot[3 + 3 * k + b] = SampleByte(field, c, k, b);
  }
  return a;
}

// A file of `groups` audio groups of four channels each.
std::string MakeAudioFile(nativetest::TempDir& dir, int format, uint32_t pictures, int groups = 1) {
  VrkMXFInfo info;
  nativetest::FillInfo(info);
  info.m_nVideoSystem = kSystem;
  info.m_byNumberOfAudioTracks = static_cast<uint8_t>(groups);
  const int channels = 4 * groups;
  const std::string path = dir.File("a" + std::to_string(format) + "g" + std::to_string(groups) + ".mxf");
  VrkMXFWriter w;
  // EXPECT, not ASSERT, because the ASSERT macros need a void function; a failed write is reported
  // and the path still returned.
  EXPECT_EQ(w.Open(path.c_str(), VrkMXFWriter::kCreate, format), 0u);
  EXPECT_EQ(w.SetInfo(info), 0u);
  EXPECT_EQ(w.SetFirstField(kFirstField), 0u);
  for (uint32_t n = 0; n < pictures; ++n) {
    const nativetest::Bytes video = nativetest::PictureData(n, 60000);
    const uint32_t videoInfo[6] = {1, 60000, 1920, 540, 0, 0};
    const nativetest::Bytes audio = FieldAudio(kFirstField + n, channels);
    uint32_t audioInfo[19] = {};
    // Flags stop at 16 channels, as entries 16 and 17 of the same array carry the field's byte
    // size and channel count.
    for (int i = 0; i < std::min(channels, 16); ++i) audioInfo[i] = 1;
    audioInfo[16] = static_cast<uint32_t>(audio.size());
    audioInfo[17] = static_cast<uint32_t>(channels);
    EXPECT_EQ(w.AddPicture(1, videoInfo, video.data(), video.size(), 1, audioInfo, audio.data(), audio.size(), 0,
                           nullptr, nullptr, 0),
              0u);
  }
  EXPECT_EQ(w.Close(), 0u);
  return path;
}

// Steps of 97 check 10 of 960 samples and still meet each value of k >> 8. A failed ASSERT leaves
// only this function; the calling test goes on.
void ExpectField(const std::vector<uint8_t>& got, uint32_t n, uint32_t field, int channels = 4) {
  ASSERT_EQ(n, channels * kSamples * 3);
  for (uint32_t k = 0; k < kSamples; k += 97)
    for (int c = 0; c < channels; ++c)
      for (int b = 0; b < 3; ++b)
        ASSERT_EQ(got[(k * channels + c) * 3 + b], SampleByte(field, c, k, b))
            << "field " << field << " k " << k << " c " << c;
}

TEST(TarroAudioReader, FieldsOfInterleavedSamplesBothWays) {
  struct Case {
    int format, system;
    uint32_t slot, samples;
  } cases[] = {{3, 3, 2944, 960}, {1, 3, 2944, 960}, {3, 4, 2432, 800}, {1, 4, 2432, 800}};
  for (const Case& c : cases) {
    const int format = c.format;
    kSystem = c.system;
    kSlot = c.slot;
    kSamples = c.samples;
    SCOPED_TRACE(std::to_string(format) + " system " + std::to_string(c.system));
    nativetest::TempDir dir;
    CTarroAudioReader r(MakeAudioFile(dir, format, 150));
    ASSERT_EQ(r.Initialize(0), 0);
    EXPECT_EQ(r.Channels(), 4);
    EXPECT_EQ(r.SlotSize(), kSlot);
    std::vector<VrkDataReader::AudioFormat> formats;
    EXPECT_EQ(r.GetAudioFormats(formats), 4);
    EXPECT_EQ(formats.at(0).sampleRate, 48000);
    std::vector<uint8_t> buffer(4 * kSamples * 3);
    uint8_t* p = buffer.data();
    uint32_t n = 0;
    uint8_t* none = nullptr;
    // Audio needs a caller's buffer. The refusal must not use up a field: the loop below still
    // expects the first one.
    EXPECT_EQ(r.GetNextData(&none, 0, &n, nullptr), kVrkNoBuffer);
    for (uint32_t f = 0; f < 150; ++f) {
      double t = -1;
      ASSERT_EQ(r.GetNextData(&p, static_cast<uint32_t>(buffer.size()), &n, &t), 0) << f;
      ExpectField(buffer, n, kFirstField + f);
      // Times count from the clip's first field: at system 3 field 149 comes at 2.98 s, otherwise
      // a field lasts 1001/60000 s, about 16.68 ms.
      EXPECT_NEAR(t, f * (c.system == 3 ? 0.02 : 1001.0 / 60000), 1e-4);
    }
    EXPECT_EQ(r.GetNextData(&p, static_cast<uint32_t>(buffer.size()), &n, nullptr), kVrkNoMoreData);
    ASSERT_EQ(r.GoToDataEnd(), 0);
    for (int f = 149; f >= 0; --f) {
      ASSERT_EQ(r.GetPrevData(&p, static_cast<uint32_t>(buffer.size()), &n, nullptr), 0) << f;
      ExpectField(buffer, n, kFirstField + static_cast<uint32_t>(f));
    }
    EXPECT_EQ(r.GetPrevData(&p, static_cast<uint32_t>(buffer.size()), &n, nullptr), kVrkNoMoreData);
    // The offset counts from the clip's first field and is not an absolute field number.
    ASSERT_EQ(r.GoToFieldOffset(77, nullptr), 0);
    ASSERT_EQ(r.GetNextData(&p, static_cast<uint32_t>(buffer.size()), &n, nullptr), 0);
    ExpectField(buffer, n, kFirstField + 77);
    // A field needs 11520 bytes here, or 9600 with 800 samples, so 100 is too small.
    EXPECT_EQ(r.GetNextData(&p, 100, &n, nullptr), 101);
  }
}

// The track count comes from the file: a negative one, or one of more channels
// than the clip has signal types for (its product with four overflowed), is
// refused instead of read as some other count.
TEST(TarroAudioReader, ATrackCountOutsideTheClipsChannelsIsRefused) {
  kSystem = 3;
  kSlot = 2944;
  kSamples = 960;
  nativetest::TempDir dir;
  const std::string good = MakeAudioFile(dir, 3, 4);
  std::vector<uint8_t> file;
  {
    std::ifstream in(good, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The nb_audios items (tag 0x810B, length 4) of the header and footer sets.
  const uint8_t item[4] = {0x81, 0x0B, 0x00, 0x04};
  std::vector<size_t> at;
  // Only tag and length are matched, and the offset kept is that of the value behind them. The
  // same places can therefore be overwritten for each count without searching again.
  for (size_t i = 0; i + 8 <= file.size(); ++i)
    if (std::memcmp(file.data() + i, item, 4) == 0) at.push_back(i + 4);
  ASSERT_FALSE(at.empty());
  // Four times 0x40000001 is 0x100000004, which cut to 32 bits is a plausible 4; 0xFFFFFFFF is -1
  // when signed; 9 groups would be 36 channels.
  for (const uint32_t tracks : {0x40000001u, 0xFFFFFFFFu, 9u}) {
    SCOPED_TRACE(tracks);
    for (const size_t v : at)
      for (int b = 0; b < 4; ++b) file[v + b] = static_cast<uint8_t>(tracks >> (24 - 8 * b));
    const std::string bad = dir.File("tracks" + std::to_string(tracks) + ".mxf");
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before the reader opens the file.
    std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                               static_cast<std::streamsize>(file.size()));
    CTarroAudioReader r(bad);
    EXPECT_NE(r.Initialize(0), 0);
    EXPECT_EQ(r.Channels(), 0);
  }
}

// The file with its clip's audio group count set to `groups` (the writer
// never writes more than four).
std::string WithGroupCount(const std::string& path, int groups) {
  std::ifstream in(path, std::ios::binary);
  // Without the extra parentheses this line would declare a function.
  nativetest::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The pattern includes the value 4, so the input must be a file of four groups. Only the value's
  // last byte is replaced, which limits groups to 255.
  const uint8_t item[] = {0x81, 0x0B, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04};
  int patched = 0;
  for (size_t i = 0; i + sizeof item <= bytes.size(); ++i) {
    if (std::memcmp(bytes.data() + i, item, sizeof item) != 0) continue;
    bytes[i + 7] = static_cast<uint8_t>(groups);
    ++patched;
  }
  EXPECT_GT(patched, 0) << "no audio group count in " << path;
  const std::string out = path + ".g" + std::to_string(groups);
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<std::streamsize>(bytes.size()));
  return out;
}

// Four groups (16 channels, what the audio path carries) are read in full;
// a fifth group is refused: its fields interleave 20 channels, which would
// be delivered to a reader of 16 as if they were 16.
TEST(TarroAudioReader, AudioGroupsUpToFourAreReadMoreAreRefused) {
  kSystem = 3;
  kSlot = 2944;
  kSamples = 960;
  for (const int format : {3, 1}) {
    SCOPED_TRACE("format " + std::to_string(format));
    nativetest::TempDir dir;
    const std::string path = MakeAudioFile(dir, format, 20, 4);
    CTarroAudioReader four(path);
    ASSERT_EQ(four.Initialize(0), 0);
    EXPECT_EQ(four.GetAudioChannels(nullptr, 0), 16);
    std::vector<uint8_t> buffer(16 * kSamples * 3);
    uint8_t* p = buffer.data();
    uint32_t n = 0;
    for (uint32_t f = 0; f < 20; ++f) {
      ASSERT_EQ(four.GetNextData(&p, static_cast<uint32_t>(buffer.size()), &n, nullptr), 0) << f;
      ExpectField(buffer, n, kFirstField + f, 16);
    }

    for (const int groups : {5, 255}) {
      SCOPED_TRACE(std::to_string(groups) + " groups");
      CTarroAudioReader more(WithGroupCount(path, groups));
      EXPECT_NE(more.Initialize(0), 0);
      EXPECT_EQ(more.GetAudioChannels(nullptr, 0), 0);
      EXPECT_NE(more.GetNextData(&p, static_cast<uint32_t>(buffer.size()), &n, nullptr), 0);
    }
  }
}

}  // namespace
