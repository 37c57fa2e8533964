// The raw IMX handler over a stream of built frames, and the DIF handler
// over ffmpeg's raw DV streams: descriptions, frames, sound, seeks, refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "mediavocab/codec/DVCProHelper.h"
#include "formathandlers/handlers/FormatHandlerSampleReader.h"
#include "formathandlers/handlers/raw/RawHandlers.h"
#include "formathandlers/handlers/tests/HandlerFixtures.h"
#include "vrkdatareader/fileio/VrkFileReader.h"

using qvn::media::MediaFile;

namespace raw_handlers_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Gives a value that depends on frame, position and channel, so a mix-up shows. Frame 1, sample 5,
// channel 3 is 1925 * 8 + 3000 - 20000 = -1600. Larger inputs wrap to 16 bits: frame 3, sample
// 1919, channel 7 comes to 48432 and is stored as -17104. Expected values come from this same
// function, so they wrap alike.
int16_t RawSample(size_t frame, size_t j, int c) { return static_cast<int16_t>((frame * 1920 + j) * 8 + c * 1000 - 20000); }

// Raw IMX frames: the given IMX pictures, then 8 channels of 16-bit
// big-endian sound from byte 250,050; the unused bytes hold 0x5A.
Bytes RawImxStream(const std::vector<Bytes>& pictures, size_t extra) {
  Bytes s;
  for (size_t f = 0; f < pictures.size(); ++f) {
    // The filler makes a read from the wrong place visible: the 50 bytes between picture and sound
    // are not zero.
    Bytes frame(CRawIMXDataReader::kFrameSize, 0x5A);
    // The picture area is zeroed first, so a picture shorter than 250,000 bytes is padded with
    // zeros, and a longer one is cut there.
    std::fill(frame.begin(), frame.begin() + 250000, 0);
    std::copy(pictures[f].begin(), pictures[f].begin() + std::min<size_t>(pictures[f].size(), 250000), frame.begin());
    for (size_t j = 0; j < 1920; ++j)
      for (int c = 0; c < 8; ++c) {
        // The channels are interleaved, 16 bytes for each sample position. Position 5 of channel 3
        // starts at 250050 + 43 * 2 = 250136, and -1600 (0xF9C0) is stored as F9 C0.
        const int16_t v = RawSample(f, j, c);
        frame[250050 + (j * 8 + c) * 2] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
        frame[250050 + (j * 8 + c) * 2 + 1] = static_cast<uint8_t>(v);
      }
    s.insert(s.end(), frame.begin(), frame.end());
  }
  s.insert(s.end(), extra, 0x11);
  return s;
}

TEST(RawImxHandler, ReadsWholeFramesWithTheirEightChannels) {
  qvn::testsupport::TempDir dir;
  const std::string d10 = dir.FileString("d10.mxf");
  // At 50 Mbit/s and 25 pictures a second, a picture takes 250,000 bytes, the size of the picture
  // area. The 0.16 s make four pictures.
  qvn::testsupport::Ffmpeg(
      "-f lavfi -i testsrc=size=720x608:rate=25 -t 0.16 " + qvn::testsupport::Mpeg2CbrVideo() +
      "-pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M "
      "-maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -q:v 1 -qmin 1 "
      "-qmax 12 -dc 10 -ps 1 -flags +ildct+ilme -f mxf_d10 '" + d10 + "'");
  const auto pictures = handlertest::VideoPackets(dir, d10);
  ASSERT_EQ(pictures.size(), 4u);
  // A partial fifth frame is never handed out.
  const Bytes stream = RawImxStream(pictures, 100000);
  const std::string path = dir.WriteFile("take.imx", std::string(stream.begin(), stream.end())).string();

  CFormatRawIMXHandler h;
  ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
  EXPECT_EQ(h.GetFileType(), MediaFile::kUnknown);
  VrkMXFInfoEx info;
  int fields = 0;
  ASSERT_EQ(h.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
  EXPECT_EQ(fields, 2);
  EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), 4);
  EXPECT_EQ(info.m_nVideoStandard, 2);
  EXPECT_EQ(info.m_nAudioChannels, 8);
  // The OUT point counts fields: four whole frames of two fields, with the partial fifth left out.
  EXPECT_EQ(info.m_nOut, 8);
  EXPECT_STREQ(info.GetClipInfo()->m_szClipName, "take");

  // Reads until the reader throws its status, which is how the end of the stream is reported. The
  // time code also counts fields, so frame 3 is asked for at 6.
  size_t frame = 0;
  int status = 0;
  while (true) {
    std::shared_ptr<zok::ISampleContainer> c;
    try {
      c = h.ReadNextSamples(info, CTimeCode(static_cast<unsigned>(2 * frame), VrkTbx::VS_PAL));
    } catch (FormatHandlerSampleReader::ReadStatus s) {
      status = s;
      break;
    }
    const auto v = c->GetVideoSampleList(nullptr, nullptr);
    ASSERT_EQ(v.size(), 1u);
    // Exact: trailing zeros down to one.
    Bytes expected = pictures[frame];
    // Padding to the full area and then trimming leaves one zero after the last nonzero byte: an
    // ending of 01 00 00 00 becomes 01 00. A picture that fills the area without trailing zeros
    // stays whole.
    expected.resize(250000, 0);
    while (expected.size() > 1 && expected[expected.size() - 1] == 0 && expected[expected.size() - 2] == 0) expected.pop_back();
    ASSERT_EQ(v[0]->GetData()->GetDataSize(), expected.size());
    EXPECT_EQ(std::memcmp(v[0]->GetData()->GetInnerBuffer(), expected.data(), expected.size()), 0);
    const auto a = c->GetAllAudioSamples();
    ASSERT_EQ(a.size(), 2u);
    for (size_t f = 0; f < 2; ++f) {
      for (int ch = 0; ch < 8; ++ch) {
        // Each field carries its own block of 960 samples a channel, half of the frame's 1920;
        // 2944 is the number of bytes a channel takes in that block.
        const auto s = handlertest::BlockSamples(a[f]->GetData()->GetInnerBuffer(), ch, 2944);
        ASSERT_EQ(s.size(), 960u);
        // The 16-bit source samples come back in 24-bit scale, hence the factor 256. Field 1
        // continues at sample 960 of the frame. The step of 97 checks ten samples a channel.
        for (size_t j = 0; j < 960; j += 97) EXPECT_EQ(s[j], RawSample(frame, f * 960 + j, ch) * 256);
      }
    }
    ++frame;
  }
  EXPECT_EQ(frame, 4u);
  EXPECT_EQ(status, FormatHandlerSampleReader::ReadStatusEnd);

  // Field 3 lies in frame 1.
  int64_t reached = 0;
  ASSERT_EQ(h.GoToSrcFieldOffset(3, &reached), 0);
  EXPECT_EQ(reached, 3);
  int count = 0, n = 0;
  BlockVideoInfo* vi = nullptr;
  BlockAudioInfo* ai = nullptr;
  uint8_t *data = nullptr, *audio = nullptr;
  ASSERT_EQ(h.GetNextVideoData(&count, &vi, &data, nullptr, false), 0);
  // Read this way the picture keeps its full 250,000 bytes, unlike the trimmed one from
  // ReadNextSamples.
  EXPECT_EQ(vi->nSize, 250000);
  EXPECT_EQ(std::memcmp(data, pictures[1].data(), 1000), 0);
  ASSERT_EQ(h.GetNextAudioData(&n, &ai, &audio), 0);
  // After a seek to the second field of frame 1, the sound still starts with the frame: sample 5
  // is expected, not 965. The value is -1600 * 256 = -409600.
  EXPECT_EQ(handlertest::BlockSamples(audio, 3, 2944)[5], RawSample(1, 5, 3) * 256);
}

// One stream to build and what the handler should report for it. When open is not 0 the test ends
// after OpenSrc, and the values after it go unused.
struct DifRow {
  const char* name;
  const char* args;
  int open;
  int codec, standard, fields, channels, videoSystem, width;
  bool sound = true;  // ffmpeg's dv muxer writes no sound with 720p
};

// GoogleTest finds this overload by the argument's type and prints the row's name in place of its
// raw bytes.
void PrintTo(const DifRow& r, std::ostream* os) { *os << r.name; }

class DifStreams : public ::testing::TestWithParam<DifRow> {};

TEST_P(DifStreams, DescribesAndReadsAStream) {
  const DifRow& row = GetParam();
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString(std::string(row.name) + ".dif");
  qvn::testsupport::Ffmpeg(std::string(row.args) + " -f dv '" + path + "'");
  CFormatDIFHandler h(MediaFile::kRawDv);
  ASSERT_EQ(h.OpenSrc(path.c_str()), row.open);
  // A refused stream has nothing to describe or read.
  if (row.open != 0) return;
  VrkMXFInfoEx info;
  int fields = 0;
  ASSERT_EQ(h.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
  EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), row.codec);
  EXPECT_EQ(info.m_nVideoStandard, row.standard);
  EXPECT_EQ(fields, row.fields);
  EXPECT_EQ(h.AudioChannels(), row.channels);
  EXPECT_EQ(info.m_nAudioChannels, row.channels);
  int w = 0, hgt = 0;
  h.GetVideoSize(&w, &hgt);
  EXPECT_EQ(w, row.width);
  {
    // The descriptors keep two fields, also for 720-line material.
    CFormatDIFHandler probe(MediaFile::kRawDv);
    // A second handler does this read, so the position of the first stays at the start for the
    // loop below.
    ASSERT_EQ(probe.OpenSrc(path.c_str()), 0);
    VrkMXFInfoEx probeInfo;
    ASSERT_EQ(probe.InitVrkData(&probeInfo, nullptr, nullptr, false, nullptr), 0);
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    uint8_t* data = nullptr;
    ASSERT_EQ(probe.GetNextVideoData(&count, &vi, &data, nullptr, true), 0);
    EXPECT_EQ(vi->nFieldCount, 2);
  }

  const auto packets = handlertest::VideoPackets(dir, path);
  const auto sound = row.sound ? handlertest::S24be(handlertest::FfmpegBytes(dir, "-i '" + path + "' -map 0:a:0 -f s24be"))
                               : std::vector<int32_t>{};
  std::vector<std::vector<int32_t>> got(2);
  size_t frame = 0;
  int status = 0;
  while (true) {
    std::shared_ptr<zok::ISampleContainer> c;
    try {
      // The time code advances by two for each frame in all rows, even for 720p, which reports one
      // field a frame.
      c = h.ReadNextSamples(info, CTimeCode(static_cast<unsigned>(2 * frame), static_cast<VrkTbx::VideoSystem>(row.videoSystem)));
    } catch (FormatHandlerSampleReader::ReadStatus s) {
      status = s;
      break;
    }
    const auto v = c->GetVideoSampleList(nullptr, nullptr);
    ASSERT_EQ(v.size(), 1u);
    const auto buf = v[0]->GetData();
    EXPECT_EQ(c->GetAllAudioSamples().size(), static_cast<size_t>(row.fields)) << "one audio field per field";
    // For this codec the handler's buffer is not in the stream's own block order, so it is
    // converted back before being compared with ffmpeg's packet.
    if (row.codec == 9) {
      CVrkDVCProHelper back(static_cast<uint8_t>(row.videoSystem), 2);
      std::vector<uint8_t> standard(packets[frame].size() * 2);
      uint32_t len = 0;
      ASSERT_TRUE(back.ConvertToStandardLayout(buf->GetInnerBuffer(), buf->GetDataSize(), standard.data(), len));
      for (size_t b = 0; b + 80 <= packets[frame].size(); b += 80) {
        // A DIF block is 80 bytes, and the top three bits of its first byte give the section type,
        // 4 being video. Other sections are skipped, and the 3-byte block ID is left out of the
        // comparison.
        if ((packets[frame][b] >> 5) != 4) continue;
        ASSERT_EQ(std::memcmp(standard.data() + b + 3, packets[frame].data() + b + 3, 77), 0) << "block " << b / 80;
      }
    }
    for (const auto& a : c->GetAllAudioSamples()) {
      // The channels lie one after another in equal blocks, so the size divided by the channel
      // count gives the distance between them, whatever the row's format.
      const int block = static_cast<int>(a->GetData()->GetDataSize()) / row.channels;
      for (int ch = 0; ch < 2; ++ch) {
        const auto s = handlertest::BlockSamples(a->GetData()->GetInnerBuffer(), ch, block);
        got[static_cast<size_t>(ch)].insert(got[static_cast<size_t>(ch)].end(), s.begin(), s.end());
      }
    }
    ++frame;
  }
  EXPECT_EQ(status, FormatHandlerSampleReader::ReadStatusEnd);
  EXPECT_EQ(frame, packets.size());
  // The first pair of channels against ffmpeg's decode of the stream.
  for (int ch = 0; ch < (row.sound ? 2 : 0); ++ch) {
    std::vector<int32_t> expected;
    // ffmpeg's decode is interleaved stereo: channel 0 takes entries 0, 2, 4 and channel 1 takes
    // 1, 3, 5.
    for (size_t i = static_cast<size_t>(ch); i < sound.size(); i += 2) expected.push_back(sound[i]);
    const size_t n = std::min(expected.size(), got[static_cast<size_t>(ch)].size());
    // The comparison covers only the shorter length, so this floor keeps it from passing on almost
    // no sound. At 48 kHz and 25 frames a second, a frame holds 1920 samples a channel.
    ASSERT_GT(n, frame * 900);
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<long>(n), got[static_cast<size_t>(ch)].begin()))
        << "channel " << ch;
  }
  int64_t reached = 0;
  EXPECT_EQ(h.GoToSrcFieldOffset(100000, &reached), -1) << "beyond the end";
  // A valid seek still works after the stream was read to its end and a seek was refused.
  EXPECT_EQ(h.GoToSrcFieldOffset(2, &reached), 0);
}

// The values after the arguments follow the order of DifRow: open, codec, standard, fields,
// channels, videoSystem, width. The 1080i row expects 8 channels although ffmpeg is given stereo,
// so the count is not taken from the sound that was encoded.
const DifRow kDifRows[] = {
    {"dvcpro50", "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000:f=440 -t 0.2 -c:v dvvideo "
                 "-pix_fmt yuv422p -c:a pcm_s16le -ac 2", 0, 9, 2, 2, 4, 3, 720},
    {"dvcprohd1080i", "-f lavfi -i testsrc=size=1440x1080:rate=25 -f lavfi -i sine=r=48000:f=440 -t 0.2 -c:v dvvideo "
                      "-pix_fmt yuv422p -flags +ildct -c:a pcm_s16le -ac 2", 0, 8, 4, 2, 8, 3, 1440},
    {"dvcprohd720p", "-f lavfi -i testsrc=size=960x720:rate=50 -t 0.2 -c:v dvvideo -pix_fmt yuv422p -an", 0, 7, 3, 1, 8, 6,
     960, false},
    {"dv25", "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000:f=440 -t 0.2 -c:v dvvideo "
             "-pix_fmt yuv420p -c:a pcm_s16le -ac 2", -2, 0, 0, 0, 0, 3, 0},
};

// The row name becomes part of the test name, so it may hold only letters, digits and underscores
// and must be unique.
INSTANTIATE_TEST_SUITE_P(Streams, DifStreams, ::testing::ValuesIn(kDifRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace raw_handlers_test
