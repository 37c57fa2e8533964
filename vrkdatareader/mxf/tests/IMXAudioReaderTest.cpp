// The D-10 sound reader: the 8-channel AES3 element unpacked to interleaved
// PCM equals ffmpeg's own decoding of the same file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrkdatareader/mxf/IMXReaders.h"

namespace {

using qvn::testsupport::RunShell;

// Compares the sound reader's output with ffmpeg's decoding of the same generated D-10 file, at 16
// and 24 bits. The parameter carries the codec for writing the file, the raw format for decoding
// it, and the sample width the reader must report. A separate test damages the sample count of one
// element in memory and checks that the reader refuses that unit, stays on it, and still reads the
// next one.
struct AudioCase {
  const char* codec;
  const char* raw;
  uint32_t bits;
};

class IMXAudio : public ::testing::TestWithParam<AudioCase> {};

TEST_P(IMXAudio, Aes3UnpacksToFfmpegPcm) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("d10.mxf");
  auto made = RunShell(
      std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i "
                  "\"sine=frequency=440:r=48000\" -t 0.4 " + qvn::testsupport::Mpeg2CbrVideo() +
                  "-pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M "
                  "-maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -q:v 1 "
                  "-qmin 1 -qmax 12 -dc 10 -ps 1 -flags +ildct+ilme -ac 4 -c:a ") +
      GetParam().codec + " -f mxf_d10 '" + path + "'");
  ASSERT_TRUE(made.Ok()) << made.err;
  // Raw output has no header, so the reader's units joined together can be compared with it byte
  // for byte.
  auto pcm = RunShell("ffmpeg -v error -i '" + path + "' -map 0:a -f " + GetParam().raw + " -");
  ASSERT_TRUE(pcm.Ok()) << pcm.err;
  ASSERT_FALSE(pcm.out.empty());

  auto* file = new CLocalFileReader();
  ASSERT_EQ(file->OpenFile(path.c_str(), 0), 0);
  CIMXAudioReader reader("audio");
  ASSERT_EQ(reader.Open(file, 1), 0);
  EXPECT_EQ(reader.ElementCount(), 1u);
  EXPECT_EQ(reader.BitsPerSample(), GetParam().bits);
  std::vector<VrkDataReader::AudioFormat> formats;
  const int32_t total = reader.GetAudioFormats(formats);
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(formats[0].sampleRate, 48000);
  EXPECT_EQ(total, reader.ChannelsPerElement());
  EXPECT_LE(reader.ChannelsPerElement(), 8);

  std::string out;
  // Room for one unit at either depth: 48000 / 25 = 1920 samples, times 8 channels, times 3 bytes,
  // makes 46080.
  std::vector<uint8_t> buffer(1920 * 8 * 3);
  uint8_t* none = nullptr;
  uint32_t size = 0;
  // A null pointer is answered with 102 here, where the video reader would lend its own buffer.
  // Neither this call nor the one with the tiny buffer may consume the unit, or the total compared
  // below would come out short.
  EXPECT_EQ(reader.GetNextData(&none, 0, &size, nullptr), 102);
  uint8_t tiny[8];
  uint8_t* t = tiny;
  EXPECT_EQ(reader.GetNextData(&t, sizeof tiny, &size, nullptr), 101);
  // The size needed is reported along with the refusal: 4 channels at 16 bits give 1920 * 4 * 2 =
  // 15360.
  EXPECT_EQ(size, 1920u * reader.ChannelsPerElement() * (GetParam().bits / 8));
  while (true) {
    uint8_t* data = buffer.data();
    const int32_t r = reader.GetNextData(&data, static_cast<uint32_t>(buffer.size()), &size, nullptr);
    if (r == 100) break;
    ASSERT_EQ(r, 0);
    out.append(reinterpret_cast<const char*>(buffer.data()), size);
  }
  // ffmpeg decodes the channels the descriptor announces.
  EXPECT_EQ(out.size(), pcm.out.size());
  EXPECT_TRUE(out == pcm.out);

  // Backward: the last unit again.
  uint8_t* data = buffer.data();
  ASSERT_EQ(reader.GetPrevData(&data, static_cast<uint32_t>(buffer.size()), &size, nullptr), 0);
  // The last unit must equal the last size bytes of ffmpeg's output.
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(buffer.data()), size) == pcm.out.substr(pcm.out.size() - size));
  // The file has one sound element, so there is no stream 3 to select.
  EXPECT_EQ(reader.SelectDataStream(3), -2);
}

TEST(IMXAudioAes3, ASampleCountBeyondTheElementIsRefused) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("d10.mxf");
  ASSERT_TRUE(RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=r=48000 -t 0.12 " +
                       qvn::testsupport::Mpeg2CbrVideo() +
                       "-pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 "
                       "-rc_init_occupancy 2000000 -ac 4 -c:a pcm_s16le -f mxf_d10 '" + path + "'")
                  .Ok());
  std::string s = qvn::testsupport::ReadFile(path);
  // The length is given because the key ends in a zero byte, which a plain C string would drop.
  const std::string key("\x06\x0E\x2B\x34\x01\x02\x01\x01\x0D\x01\x03\x01\x06\x01\x10\x00", 16);
  const size_t at = s.find(key);
  ASSERT_NE(at, std::string::npos);
  // Value after a 4-byte BER length: bytes 1-2 of the element header hold the sample count.
  ASSERT_EQ(static_cast<uint8_t>(s[at + 16]), 0x83);
  // 0x83 announces three more length bytes, so the value starts at 16 + 1 + 3 = 20. Both count
  // bytes become 0xFF, which claims 65535 samples where the unit has 1920. Only the first element
  // found is changed.
  s[at + 20 + 1] = static_cast<char>(0xFF);
  s[at + 20 + 2] = static_cast<char>(0xFF);
  CIMXAudioReader reader("aes3");
  ASSERT_EQ(reader.Open(new CMemoryFileReader(std::vector<uint8_t>(s.begin(), s.end())), 1), 0);
  // 65535 samples of 4 channels and 2 bytes are 524280 bytes, which would fit here, so the refusal
  // is not about the buffer's size.
  std::vector<uint8_t> buffer(1 << 20);
  uint8_t* data = buffer.data();
  uint32_t size = 0;
  EXPECT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buffer.size()), &size, nullptr), 105);
  // The unit was not consumed: the same answer again, and the next unit reads.
  EXPECT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buffer.size()), &size, nullptr), 105);
  // Two fields make a unit, so field 2 starts the second, undamaged one.
  ASSERT_EQ(reader.GoToFieldOffset(2, nullptr), 0);
  EXPECT_EQ(reader.GetNextData(&data, static_cast<uint32_t>(buffer.size()), &size, nullptr), 0);
  EXPECT_EQ(size, 1920u * 4 * 2);
}

// The raw format doubles as the test name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Depths, IMXAudio,
                         ::testing::Values(AudioCase{"pcm_s16le", "s16le", 16}, AudioCase{"pcm_s24le", "s24le", 24}),
                         [](const auto& info) { return std::string(info.param.raw); });

}  // namespace
