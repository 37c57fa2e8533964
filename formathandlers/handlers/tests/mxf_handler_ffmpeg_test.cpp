// The MXF handler over ffmpeg's D-10 and OP1a files: the file information
// it fills, the frames it hands out through the sample reader (each against
// ffmpeg's own packet) and the sound (against ffmpeg's decode).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "mediavocab/codec/DVCProHelper.h"
#include "formathandlers/handlers/FormatHandlerSampleReader.h"
#include "formathandlers/handlers/mxf/FormatMXFHandler.h"
#include "formathandlers/handlers/tests/HandlerFixtures.h"
#include "zok/core/media/video_sample.h"

namespace mxf_handler_ffmpeg_test {
namespace {

using handlertest::Bytes;

// One ffmpeg file and what the handler has to report about it. The test reads its expectations
// from here, so a new format needs a new row, and a new branch in the frame comparison if its
// codec has none.
struct Row {
  const char* name;
  // A borrowed pointer: the string it points into must live as long as the row.
  const char* args;  // ffmpeg input and coding, up to the output
  int fileType;
  int codec;
  int width, height;
  // Interlaced DNxHD has 1 here because it is handed out one field at a time; the test then
  // expects two video samples for each frame.
  int fieldsPerFrame;  // of InitVrkData: fields per hand-out
  int standard;
  int progressive;
  // The rate the handler reports, which need not be the one asked of ffmpeg: dnxhd720p is coded
  // with 90M and expects 185.
  int bitRate;
  int slots;         // server channel slots
  // Can be lower than the slots: six streams go into 8 slots, and D-10 has one stream that carries
  // 4 channels.
  int soundStreams;  // ffmpeg audio streams, in channel order
  int videoSystem;
};

// GoogleTest finds this by the type's namespace and prints the row's name for a parameter instead
// of its raw bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// Two different tones, so that swapped channels would fail the comparison of the sound.
const std::string kSine = "-f lavfi -i sine=r=48000:f=440 -f lavfi -i sine=r=48000:f=1000 ";

std::string D10(int mbps) {
  const std::string b = std::to_string(mbps);
  // One frame's worth of bits at 25 frames a second: 30 * 40,000 = 1,200,000, which is 30,000,000
  // / 25.
  const std::string buf = std::to_string(mbps * 40000);
  return "-f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=r=48000:f=440 -t 0.24 " +
         qvn::testsupport::Mpeg2CbrVideo() +
         "-pix_fmt yuv422p -g 1 -b:v " + b + "M -minrate " + b + "M -maxrate " + b + "M -bufsize " + buf +
         " -rc_init_occupancy " + buf +
         " -intra_vlc 1 -non_linear_quant 1 -q:v 1 -qmin 1 -qmax 12 -dc 10 -ps 1 -flags +ildct+ilme -ac 4 "
         "-c:a pcm_s16le -f mxf_d10";
}

std::string Op1a(const std::string& video, const std::string& coding) {
  // The text stops just before the output path, which the test adds. 0.24 seconds make 6 frames at
  // 25 a second and 12 at 50.
  return "-f lavfi -i testsrc=" + video + " " + kSine + "-t 0.24 -map 0 -map 1 -map 2 " + coding +
         " -c:a pcm_s24le -f mxf";
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    // The rows keep c_str() pointers into these strings, so the map is static like the rows. An
    // entry must not be changed once its pointer has been taken.
    static std::map<std::string, std::string> args;
    args["d10_30"] = D10(30);
    args["d10_40"] = D10(40);
    args["d10_50"] = D10(50);
    args["dvcpro50"] = Op1a("size=720x576:rate=25", "-c:v dvvideo -pix_fmt yuv422p");
    args["dvcprohd1080i"] = Op1a("size=1440x1080:rate=25", "-c:v dvvideo -pix_fmt yuv422p -flags +ildct");
    args["dvcprohd720p"] = Op1a("size=960x720:rate=50", "-c:v dvvideo -pix_fmt yuv422p");
    args["dnxhd1080i"] = Op1a("size=1920x1080:rate=25", "-c:v dnxhd -b:v 120M -pix_fmt yuv422p -flags +ildct");
    args["dnxhd720p"] = Op1a("size=1280x720:rate=50", "-c:v dnxhd -b:v 90M -pix_fmt yuv422p");
    args["avci100"] = Op1a("size=1920x1080:rate=25", "-c:v libx264 -avcintra-class 100 -pix_fmt yuv422p10le -flags +ildct");
    args["avci50"] = Op1a("size=1440x1080:rate=25", "-c:v libx264 -avcintra-class 50 -pix_fmt yuv420p10le -flags +ildct");
    std::string six = "-f lavfi -i testsrc=size=720x576:rate=25 ";
    // Six separate tones from 300 to 1,050 Hz, one for each channel, so that a mix-up between any
    // two shows.
    for (int i = 0; i < 6; ++i) six += "-f lavfi -i sine=r=48000:f=" + std::to_string(300 + 150 * i) + " ";
    six += "-t 0.24 -map 0";
    for (int i = 1; i <= 6; ++i) six += " -map " + std::to_string(i);
    args["dvcpro50_6ch"] = six + " -c:v dvvideo -pix_fmt yuv422p -c:a pcm_s16le -f mxf";
    args["dvcpro50_silent"] = "-f lavfi -i testsrc=size=720x576:rate=25 -t 0.24 -c:v dvvideo -pix_fmt yuv422p -f mxf";
    // The last column is 3 for the files with 25 frames a second and 6 for those with 50; the test
    // picks the sound block size and the samples per frame by it.
    return std::vector<Row>{
        {"d10_30", args["d10_30"].c_str(), 12, 4, 720, 608, 2, 2, 0, 30, 4, 1, 3},
        {"d10_40", args["d10_40"].c_str(), 12, 4, 720, 608, 2, 2, 0, 40, 4, 1, 3},
        {"d10_50", args["d10_50"].c_str(), 12, 4, 720, 608, 2, 2, 0, 50, 4, 1, 3},
        {"dvcpro50", args["dvcpro50"].c_str(), 60, 9, 720, 576, 2, 2, 0, 50, 4, 2, 3},
        {"dvcpro50_6ch", args["dvcpro50_6ch"].c_str(), 60, 9, 720, 576, 2, 2, 0, 50, 8, 6, 3},
        {"dvcpro50_silent", args["dvcpro50_silent"].c_str(), 60, 9, 720, 576, 2, 2, 0, 50, 0, 0, 3},
        {"dvcprohd1080i", args["dvcprohd1080i"].c_str(), 47, 8, 1440, 1080, 2, 4, 0, 100, 4, 2, 3},
        {"dvcprohd720p", args["dvcprohd720p"].c_str(), 47, 7, 960, 720, 1, 3, 1, 100, 4, 2, 6},
        {"dnxhd1080i", args["dnxhd1080i"].c_str(), 61, 5, 1920, 1080, 1, 4, 0, 120, 4, 2, 3},
        {"dnxhd720p", args["dnxhd720p"].c_str(), 61, 5, 1280, 720, 1, 3, 1, 185, 4, 2, 6},
        {"avci100", args["avci100"].c_str(), 65, 11, 1920, 1080, 2, 4, 0, 112, 4, 2, 3},
        {"avci50", args["avci50"].c_str(), 65, 13, 1440, 1080, 2, 4, 0, 54, 4, 2, 3},
    };
  }();
  return rows;
}

class MxfFfmpegFiles : public ::testing::TestWithParam<Row> {};

TEST_P(MxfFfmpegFiles, DescribesAndReadsEveryFrameAsFfmpegStoresIt) {
  const Row& row = GetParam();
  qvn::testsupport::TempDir dir;
  // The file's name matters: the handler has to report it, without folder and extension, as the
  // clip name.
  const std::string path = dir.FileString(std::string("clip_") + row.name + ".mxf");
  qvn::testsupport::Ffmpeg(std::string(row.args) + " '" + path + "'");
  const auto packets = handlertest::VideoPackets(dir, path);
  ASSERT_GE(packets.size(), 5u);

  CFormatMXFHandler handler(qvn::media::MediaFileOf(row.fileType), 3);
  ASSERT_EQ(handler.OpenSrc(path.c_str()), 0);
  VrkMXFInfoEx info;
  // Passed in at initialisation and looked for again below, where the clip's start timecode has to
  // give the same year and day.
  std::tm creation{};
  creation.tm_year = 121;
  creation.tm_mon = 2;
  creation.tm_mday = 14;
  int fields = 0;
  ASSERT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, &creation), 0);
  EXPECT_EQ(fields, row.fieldsPerFrame);
  EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), row.codec);
  EXPECT_EQ(info.m_nVideoStandard, row.standard);
  EXPECT_EQ(info.m_nProgressive, row.progressive);
  EXPECT_EQ(info.m_nVideoBitrate, row.bitRate);
  EXPECT_EQ(info.m_nVideoSystem, row.videoSystem);
  EXPECT_EQ(info.m_nAudioChannels, row.slots);
  int w = 0, h = 0;
  handler.GetVideoSize(&w, &h);
  EXPECT_EQ(w, row.width);
  EXPECT_EQ(h, row.height);
  EXPECT_TRUE(handler.IsSrcClosed());
  EXPECT_EQ(handler.GetFileType(), qvn::media::MediaFileOf(row.fileType));
  const VrkMXFClipInfo* clip = info.GetClipInfo();
  ASSERT_NE(clip, nullptr);
  EXPECT_STREQ(clip->m_szClipName, (std::string("clip_") + row.name).c_str());
  EXPECT_EQ(clip->m_bClipNameUtf16, 0);
  std::tm date{};
  int vs = 0;
  EXPECT_EQ(clip->GetShortInLtc(&vs, &date), clip->m_nShortIn);
  EXPECT_EQ(date.tm_year, 121);
  EXPECT_EQ(date.tm_mday, 14);

  // Every frame through the sample reader.
  const bool fieldReads = row.codec == 5 && row.progressive == 0;
  // Collects the sound of each slot over the whole file, so that it can be compared with ffmpeg's
  // decode in one piece after the last frame. A file without sound leaves this empty.
  std::vector<std::vector<int32_t>> channels(static_cast<size_t>(row.slots));
  size_t frame = 0;
  int status = 0;
  while (true) {
    std::shared_ptr<zok::ISampleContainer> c;
    // The position counts two fields for each frame read, in the files with 50 frames a second
    // too. When fields are read singly, the second sample has to start one field later.
    const CTimeCode tc(static_cast<unsigned>(frame * 2), static_cast<VrkTbx::VideoSystem>(row.videoSystem));
    // The reader reports its end by throwing a status, so this is how the loop normally finishes.
    // The status is checked afterwards, to tell the true end from a read that failed early.
    try {
      c = handler.ReadNextSamples(info, tc);
    } catch (FormatHandlerSampleReader::ReadStatus s) {
      status = s;
      break;
    }
    // Stops the test before packets is read past its end, should the handler give out more frames
    // than ffmpeg stored.
    ASSERT_LT(frame, packets.size());
    const auto video = c->GetVideoSampleList(nullptr, nullptr);
    ASSERT_EQ(video.size(), fieldReads ? 2u : 1u) << "frame " << frame;
    const std::vector<uint8_t>& packet = packets[frame];
    for (size_t r = 0; r < video.size(); ++r) {
      const auto& v = video[r];
      const auto buf = v->GetData();
      ASSERT_TRUE(buf);
      const uint8_t* d = buf->GetInnerBuffer();
      const uint32_t n = buf->GetDataSize();
      EXPECT_EQ(v->GetParameters()->GetVideoHeight(), static_cast<uint32_t>(row.height));
      EXPECT_EQ(v->GetTimeLimits().start, static_cast<int64_t>(tc.GetFieldCount() + (fieldReads ? r : 0)));
      if (row.codec == 4) {
        // IMX: the stored frame without its trailing zeros.
        size_t end = packet.size();
        while (end > 0 && packet[end - 1] == 0) --end;
        ASSERT_EQ(n, end);
        EXPECT_EQ(std::memcmp(d, packet.data(), n), 0) << "frame " << frame;
        EXPECT_EQ(v->GetParameters()->GetPictureStructure(), zok::picture_structure_Frame);
      } else if (row.codec == 5) {
        // DNxHD: one field (or frame) at a time, without the padding; the
        // picture header stays as stored up to its row table.
        const size_t fieldSize = packet.size() / (fieldReads ? 2 : 1);
        ASSERT_LE(n, fieldSize);
        // Has to hold before n - 640 is used below, because that unsigned subtraction would wrap
        // round for a smaller n.
        ASSERT_GT(n, 640u);
        // The field r starts at r * fieldSize, as a packet holds both fields one after the other.
        // Bytes 360 to 639 are not compared, since the row table there may differ from the stored
        // one.
        EXPECT_EQ(std::memcmp(d, packet.data() + r * fieldSize, 360), 0) << "frame " << frame << " part " << r;
        EXPECT_EQ(std::memcmp(d + 640, packet.data() + r * fieldSize + 640, n - 640), 0);
        if (fieldReads) {
          EXPECT_EQ(v->GetParameters()->GetPictureStructure(), r == 0 ? 1 : 2);
        }
      } else if (row.codec == 9) {
        // DVCPRO 50: the server layout rebuilt to the standard one gives the
        // stored video blocks back.
        CVrkDVCProHelper back(3, 2);
        std::vector<uint8_t> standard(packet.size() * 2);
        uint32_t len = 0;
        ASSERT_TRUE(back.ConvertToStandardLayout(d, n, standard.data(), len));
        ASSERT_EQ(len, packet.size());
        // DIF blocks are 80 bytes. The top three bits of the first byte give the block type, and 4
        // is video, as in 0x90 >> 5. The other types are skipped, and so are the 3 ID bytes that
        // begin a video block.
        for (size_t b = 0; b + 80 <= packet.size(); b += 80) {
          if ((packet[b] >> 5) != 4) continue;
          ASSERT_EQ(std::memcmp(standard.data() + b + 3, packet.data() + b + 3, 77), 0) << "block " << b / 80;
        }
      } else if (row.codec == 7 || row.codec == 8) {
        ASSERT_GT(n, 0u);
        ASSERT_EQ(n % 80, 0u);
        for (uint32_t b = 0; b < n; b += 80) ASSERT_EQ(d[b] >> 5, 4) << "not a video DIF block at " << b;
      } else {
        // AVC-Intra: the slices, as they lie in the stored frame.
        ASSERT_GT(n, 0u);
        // The slices must lie in the packet in one unbroken run. The check for n above matters
        // here, because a search for nothing succeeds at once.
        auto it = std::search(packet.begin(), packet.end(), d, d + n);
        EXPECT_NE(it, packet.end()) << "frame " << frame;
      }
    }
    const auto audio = c->GetAllAudioSamples();
    // Comes to one block of sound for each field: 2 for interlaced frames, whether fields are read
    // together or singly, and 1 for progressive ones.
    ASSERT_EQ(audio.size(), row.slots == 0 ? 0u : static_cast<size_t>(row.fieldsPerFrame) * (fieldReads ? 2 : 1));
    for (const auto& a : audio) {
      const auto buf = a->GetData();
      // Each slot takes 2,944 bytes in the video systems used here, so 4 slots make 11,776.
      // Without slots the list is empty and the division below is never reached.
      ASSERT_EQ(buf->GetDataSize(), static_cast<uint32_t>(row.slots * (row.videoSystem == 3 || row.videoSystem == 6 ? 2944 : 2432)));
      const int blockBytes = static_cast<int>(buf->GetDataSize()) / row.slots;
      for (int ch = 0; ch < row.slots; ++ch) {
        const auto s = handlertest::BlockSamples(buf->GetInnerBuffer(), ch, blockBytes);
        channels[static_cast<size_t>(ch)].insert(channels[static_cast<size_t>(ch)].end(), s.begin(), s.end());
      }
    }
    ++frame;
  }
  EXPECT_EQ(status, FormatHandlerSampleReader::ReadStatusEnd);
  EXPECT_EQ(frame, packets.size());

  // Sound against ffmpeg's decode, channel by channel.
  std::vector<std::vector<int32_t>> expected;
  for (int s = 0; s < row.soundStreams; ++s) {
    const auto pcm = handlertest::S24be(
        handlertest::FfmpegBytes(dir, "-i '" + path + "' -map 0:a:" + std::to_string(s) + " -f s24be"));
    // A lone stream carries the channels of all slots interleaved; otherwise each stream holds one
    // channel. For channel 1 of 4 the loop takes samples 1, 5, 9 and so on.
    const int per = row.soundStreams == 1 ? row.slots : 1;
    for (int c = 0; c < per; ++c) {
      std::vector<int32_t> ch;
      for (size_t i = static_cast<size_t>(c); i < pcm.size(); i += static_cast<size_t>(per)) ch.push_back(pcm[i]);
      expected.push_back(ch);
    }
  }
  for (size_t ch = 0; ch < expected.size(); ++ch) {
    const size_t n = std::min(expected[ch].size(), channels[ch].size());
    // 48,000 samples a second make 960 for a frame at 50 a second and 1,920 at 25.
    const size_t perFrame = row.videoSystem == 6 ? 960 : 1920;
    // The shared length may fall two samples short of the full sound: for 6 frames at least 11,518
    // of 11,520 are needed. This also keeps the comparison from passing on empty channels.
    ASSERT_GE(n, frame * perFrame - 2) << "channel " << ch;
    EXPECT_TRUE(std::equal(channels[ch].begin(), channels[ch].begin() + static_cast<long>(n), expected[ch].begin()))
        << "channel " << ch;
  }
  // Slots past the last stream must be pure silence: slots 2 and 3 for two streams, 6 and 7 for
  // six.
  for (size_t ch = expected.size(); ch < channels.size(); ++ch)
    EXPECT_TRUE(std::all_of(channels[ch].begin(), channels[ch].end(), [](int32_t v) { return v == 0; }))
        << "slot " << ch << " holds no channel";
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Files, MxfFfmpegFiles, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace mxf_handler_ffmpeg_test
