// A playlist's sound from an archive (Vrk MXF) file through the audio source:
// a file of one audio group plays its 440 Hz tone; a file that claims more
// groups than the audio path carries (16 channels) is refused, not read as 16
// channels over fields interleaved for all of them: the job fails.
#include <gtest/gtest.h>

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

constexpr int kFrames = 75;

// An SD D-10 file of FRAMES pictures whose four sound channels carry a 440 Hz
// tone, at time code 00:00:00:00 (the playlist names the source's times).
void MakeToneD10(const fs::path& file, int frames, const std::string&) {
  const std::string d = std::to_string(frames / 25.0);
  ts::Ffmpeg("-f lavfi -i testsrc=size=720x608:rate=25:d=" + d + " -f lavfi -i sine=r=48000:f=440:d=" + d + " -t " +
             d + " -timecode 00:00:00:00 -filter_complex '[1:a][1:a][1:a][1:a]amerge=inputs=4[a]' -map 0:v "
             "-map '[a]' " + D10Video() + "-c:a pcm_s16le -f mxf_d10 '" + file.string() + "'");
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

// The archive's audio group count item (tag 0x810B, four bytes, big-endian)
// set from 1 to GROUPS wherever the file holds it; the number of items set.
int SetGroupCount(const fs::path& file, uint8_t groups) {
  std::string bytes = ts::ReadFile(file);
  const char item[] = {'\x81', '\x0B', 0, 4, 0, 0, 0, 1};
  int set = 0;
  for (size_t at = bytes.find(item, 0, sizeof item); at != std::string::npos;
       at = bytes.find(item, at + sizeof item, sizeof item)) {
    bytes[at + 7] = static_cast<char>(groups);
    ++set;
  }
  ts::WriteFile(file, bytes);
  return set;
}

TEST_F(E2eCase, PlaylistSoundOfAnArchiveOfMoreAudioGroupsThanASourceCarriesIsRefused) {
  const fs::path source = Fixture("src.mxf", MakeToneD10, kFrames);
  const auto archived = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                             {Dest::File("C:\\e2e\\vrk\\", "Vrk_MXF", "archive")}));
  ASSERT_TRUE(archived.Done()) << Report();
  const auto archives = FilesIn("C:\\e2e\\vrk");
  ASSERT_EQ(archives.size(), 1u) << Report();
  const fs::path wide = archives[0].parent_path() / "wide.mxf";
  fs::copy_file(archives[0], wide);
  ASSERT_GT(SetGroupCount(wide, 5), 0);

  const std::string refusal = "has 5 audio groups of 4 channels, more than the 4 (16 channels) that can be read";
  for (const fs::path& archive : {archives[0], wide}) {
    SCOPED_TRACE(archive.filename().string());
    const fs::path out = program.Mapped("C:\\e2e\\out");
    fs::remove_all(out);
    const fs::path list = program.Mapped("C:\\e2e\\in") / (archive.stem().string() + ".PLST");
    ts::WriteFile(list, "VRK_PLAYLISTMIXER 12\r\nSYSTEM 3\r\n"
                        "VIDEO vsrc_color.dll \"YUV 100 128 128\" 0 2000 0 50 1 0\r\n"
                        "AUDIO 0 asrc_dv.dll \"" + Windows(archive) + "\" 0 2000 0 2 0\r\n");
    const auto outcome = Run(TransferEnvelope(
        NextId(), Source::File(Windows(list)),
        {Dest{"<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"out\"><Format "
              "xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_dv.dll</DllName>"
              "<Extension>.mov</Extension><ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg><FType>QT</FType>"
              "</VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>"}}));
    const std::string log = program.LogText();
    if (archive == archives[0]) {
      ASSERT_TRUE(outcome.Done()) << Report();
      const auto written = FilesIn("C:\\e2e\\out");
      ASSERT_EQ(written.size(), 1u) << Report();
      // 440 Hz: 880 sign changes a second.
      EXPECT_NEAR(Crossings(written[0], 0), 880, 20) << Report();
      EXPECT_EQ(log.find(refusal), std::string::npos);
      continue;
    }
    EXPECT_NE(log.find(refusal), std::string::npos) << Report();
    EXPECT_EQ(outcome.status, "Failed") << Report();
  }
}

}  // namespace
