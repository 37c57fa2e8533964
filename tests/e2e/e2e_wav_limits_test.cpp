// A playlist's sound from WAV files through the audio source: as many
// channels as a source carries play as written; a WAV of more is refused, not
// read as fewer channels over data interleaved for all of them: the job fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;
namespace ts = qvn::testsupport;

namespace {

void Le(std::string& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// SECONDS of 16-bit 48 kHz PCM, CHANNELS interleaved: channel c a tone of
// 500 * (c + 1) Hz at a quarter of full scale.
std::string Wav(unsigned channels, double seconds) {
  const uint32_t frames = static_cast<uint32_t>(48000 * seconds);
  const uint32_t data = frames * channels * 2;
  std::string b = "RIFF";
  Le(b, 36 + data, 4);
  b += "WAVEfmt ";
  Le(b, 16, 4);
  Le(b, 1, 2);
  Le(b, channels, 2);
  Le(b, 48000, 4);
  Le(b, 48000 * channels * 2, 4);
  Le(b, channels * 2, 2);
  Le(b, 16, 2);
  b += "data";
  Le(b, data, 4);
  for (uint32_t k = 0; k < frames; ++k)
    for (unsigned c = 0; c < channels; ++c)
      Le(b, static_cast<uint16_t>(static_cast<int16_t>(8192 * std::sin(2 * M_PI * 500.0 * (c + 1) * k / 48000))), 2);
  return b;
}

// Sign changes of channel CHANNEL of FILE over one second from 0.5 s.
int Crossings(const fs::path& file, int channel) {
  const ts::CommandResult r =
      ts::RunCommand({"ffmpeg", "-v", "error", "-ss", "0.5", "-t", "1", "-i", file.string(), "-filter_complex",
                      "[0:a:0]pan=mono|c0=c" + std::to_string(channel), "-f", "s16le", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  int crossings = 0;
  int16_t last = 0;
  for (size_t i = 0; i + 1 < r.out.size(); i += 2) {
    int16_t v;
    std::memcpy(&v, r.out.data() + i, 2);
    if (i > 0 && ((v >= 0) != (last >= 0))) ++crossings;
    last = v;
  }
  return crossings;
}

TEST_F(E2eCase, PlaylistSoundOfAWavWithMoreChannelsThanASourceCarriesIsRefused) {
  for (const unsigned channels : {16u, 17u}) {
    SCOPED_TRACE(channels);
    const fs::path folder = program.Mapped("C:\\e2e\\in");
    const fs::path out = program.Mapped("C:\\e2e\\out");
    fs::remove_all(out);
    fs::create_directories(folder);
    const fs::path wav = folder / (std::to_string(channels) + "ch.wav");
    ts::WriteFile(wav, Wav(channels, 2));
    const fs::path list = folder / "edit.PLST";
    ts::WriteFile(list, "VRK_PLAYLISTMIXER 12\r\nSYSTEM 3\r\n"
                        "VIDEO vsrc_color.dll \"YUV 100 128 128\" 0 2000 0 50 1 0\r\n"
                        "AUDIO 0 asrc_dv.dll \"" + Windows(wav) + "\" 0 2000 0 2 0\r\n");
    const auto outcome = Run(TransferEnvelope(
        NextId(), Source::File(Windows(list)),
        {Dest{"<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"out\"><Format "
              "xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_dv.dll</DllName>"
              "<Extension>.mov</Extension><ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg><FType>QT</FType>"
              "</VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>"}}));
    const std::string log = program.LogText();
    const std::string refusal = "wave file has 17 channels, more than the 16 that can be read";
    if (channels == 16) {
      ASSERT_TRUE(outcome.Done()) << Report();
      const auto written = FilesIn("C:\\e2e\\out");
      ASSERT_EQ(written.size(), 1u) << Report();
      EXPECT_NEAR(Crossings(written[0], 0), 1000, 20) << Report();
      EXPECT_NEAR(Crossings(written[0], 1), 2000, 20) << Report();
      EXPECT_EQ(log.find(refusal), std::string::npos);
      continue;
    }
    EXPECT_NE(log.find(refusal), std::string::npos) << Report();
    // The sound cannot be read: the job fails rather than play misread samples.
    EXPECT_EQ(outcome.status, "Failed") << Report();
  }
}

}  // namespace
