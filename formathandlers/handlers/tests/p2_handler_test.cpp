// The P2 handler over card trees built here around ffmpeg essence: the
// clip XML, the DVCPRO HD video file and mono audio files of 16 and 24
// bits whose names differ in case from what the XML gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "formathandlers/handlers/avi_p2/FormatP2Handler.h"
#include "formathandlers/handlers/tests/HandlerFixtures.h"

using qvn::media::MediaFile;
using qvn::media::VideoDataType;

namespace p2_handler_test {
namespace {

// A card with CONTENTS/CLIP, VIDEO and AUDIO folders.
struct Card {
  // The directory that holds the card; contents is the path of its CONTENTS folder, from which the
  // tests build the essence and XML paths.
  qvn::testsupport::TempDir dir;
  std::string contents;

  // CONTENTS is made first, because the three other folders lie inside it.
  Card() {
    dir.MakeDir("CONTENTS");
    for (const char* f : {"CONTENTS/CLIP", "CONTENTS/VIDEO", "CONTENTS/AUDIO"}) dir.MakeDir(f);
    contents = dir.FileString("CONTENTS");
  }
  // Writes the clip's XML under the name that its essence files share. The edit rate of 1/25 and
  // the start timecode are fixed, and the expected in point below depends on them. Texts go in
  // unescaped, so they must not hold characters such as & or <.
  void Clip(const std::string& name, const std::string& codec, int cls, const std::string& rate, int frames, int audio) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<P2Main xmlns=\"urn:schemas-Professional-Plug-in:P2:ClipMetadata:v3.1\">"
                    "<ClipContent><ClipName>" + name + "</ClipName><Duration>" + std::to_string(frames) +
                    "</Duration><EditUnit>1/25</EditUnit><EssenceList><Video><Codec Class=\"" + std::to_string(cls) + "\">" +
                    codec + "</Codec><FrameRate>" + rate +
                    "</FrameRate><StartTimecode>01:00:00:00</StartTimecode><AspectRatio>16:9</AspectRatio></Video>";
    // One Audio element per channel; the count has to agree with the files the test puts into
    // AUDIO.
    for (int i = 0; i < audio; ++i) x += "<Audio><SamplingRate>48000</SamplingRate></Audio>";
    x += "</EssenceList></ClipContent></P2Main>\n";
    dir.WriteFile("CONTENTS/CLIP/" + name + ".XML", x);
  }
};

struct P2Row {
  const char* name;
  // Passed to the handler's constructor, while the codec text and the class below go into the clip
  // XML.
  VideoDataType videoType;
  const char* video;
  const char* codecText;
  int cls;
  int codec;
  int fieldsPerFrame;
};

void PrintTo(const P2Row& r, std::ostream* os) { *os << r.name; }

// A row has to agree with itself: the ffmpeg coding, the type given to the constructor and the
// XML's codec text and class all describe the same essence.
const P2Row kP2Rows[] = {
    {"dvcprohd", VideoDataType::kDvcPro100, "-f lavfi -i testsrc=size=1440x1080:rate=25 -c:v dvvideo -pix_fmt yuv422p -flags +ildct",
     "DVCPROHD_1080i", 100, 8, 2},
};

class P2Clips : public ::testing::TestWithParam<P2Row> {};

TEST_P(P2Clips, DescribesAndReadsTheClip) {
  const P2Row& row = GetParam();
  Card card;
  const std::string video = card.contents + "/VIDEO/0001AB.MXF";
  qvn::testsupport::Ffmpeg(std::string(row.video) + " -t 0.2 -f mxf_opatom '" + video + "'");
  // One clip mixes both sample sizes: file 00 has 16 bits at 400 Hz and file 01 has 24 bits at 700
  // Hz. This shows that the size is taken per file, and the tones keep the channels apart.
  const char* audioCodecs[] = {"pcm_s16le", "pcm_s24le"};
  for (int i = 0; i < 2; ++i)
    qvn::testsupport::Ffmpeg("-f lavfi -i sine=r=48000:f=" + std::to_string(400 + 300 * i) + " -t 0.2 -c:a " +
                             audioCodecs[i] + " -f mxf_opatom '" + card.contents + "/AUDIO/0001AB0" + std::to_string(i) +
                             ".MXF'");
  // The 5 frames and 2 channels match the files written above: 0.2 seconds at 25 frames per second
  // and two mono files.
  card.Clip("0001AB", row.codecText, row.cls, "50i", 5, 2);
  const auto packets = handlertest::VideoPackets(card.dir, video);
  ASSERT_EQ(packets.size(), 5u);

  CFormatP2Handler handler(row.videoType, MediaFile::kP2);
  // The handler is given the XML, not the video file, and must find the essence in the
  // neighbouring folders from it.
  ASSERT_EQ(handler.OpenSrc((card.contents + "/CLIP/0001AB.XML").c_str()), 0);
  VrkMXFInfoEx info;
  int fields = 0;
  ASSERT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
  EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), row.codec);
  EXPECT_EQ(fields, row.fieldsPerFrame);
  // The two audio files are handed out in four slots.
  EXPECT_EQ(info.m_nAudioChannels, 4);
  EXPECT_EQ(info.m_nAudioType, 3);
  EXPECT_EQ(info.m_nVideoSystem, 3);
  // 5 frames of 2 fields. With the in point at 180000 the out point is 180010.
  EXPECT_EQ(info.m_nOut - info.m_nIn, 10);
  // Start timecode 01:00:00:00 at 25 frames, in fields.
  EXPECT_EQ(info.m_nIn, 3600 * 50);

  std::vector<std::vector<int32_t>> channels(4);
  size_t frame = 0;
  int r = 0;
  while (true) {
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    uint8_t* d = nullptr;
    r = handler.GetNextVideoData(&count, &vi, &d, nullptr, true);
    if (r != 0) break;
    ASSERT_LT(frame, packets.size());
    const auto& packet = packets[frame];
    const uint32_t n = static_cast<uint32_t>(vi->nSize);
    ASSERT_GT(n, 0u);
    if (row.codec == 8) {
      // What comes out must be whole 80-byte DIF blocks of the video type alone, which the top
      // three bits of each first byte tell.
      ASSERT_EQ(n % 80, 0u);
      for (uint32_t b = 0; b < n; b += 80) ASSERT_EQ(d[b] >> 5, 4) << "not a video DIF block at " << b;
    } else {
      EXPECT_NE(std::search(packet.begin(), packet.end(), d, d + n), packet.end()) << "frame " << frame;
      EXPECT_NE(d[n - 1], 0);
    }
    int af = 0;
    BlockAudioInfo* ai = nullptr;
    uint8_t* a = nullptr;
    ASSERT_EQ(handler.GetNextAudioData(&af, &ai, &a), 0) << "frame " << frame;
    // Each field's block is split evenly among the four slots, and the samples are appended per
    // channel so that the clip can be compared as a whole afterwards.
    for (int f = 0; f < af; ++f)
      for (int c = 0; c < 4; ++c) {
        const auto s = handlertest::BlockSamples(a + static_cast<size_t>(f) * ai->nSize, c, ai->nSize / 4);
        channels[static_cast<size_t>(c)].insert(channels[static_cast<size_t>(c)].end(), s.begin(), s.end());
      }
    ++frame;
  }
  EXPECT_EQ(frame, packets.size());
  for (int c = 0; c < 2; ++c) {
    // Decoding to 24 bits puts the 16-bit and the 24-bit file on the same scale, so one comparison
    // serves both.
    const auto pcm = handlertest::S24be(handlertest::FfmpegBytes(
        card.dir, "-i '" + card.contents + "/AUDIO/0001AB0" + std::to_string(c) + ".MXF' -f s24be"));
    const auto& got = channels[static_cast<size_t>(c)];
    // 5 frames of 2 fields with 960 samples each.
    ASSERT_EQ(got.size(), 9600u);
    ASSERT_GE(pcm.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], pcm[i]) << "channel " << c << " sample " << i;
  }
  // Slots without a file have blocks that announce no samples here, unlike the OP-Atom clips,
  // where such slots carry a full count of zeros.
  EXPECT_TRUE(channels[2].empty());
}

INSTANTIATE_TEST_SUITE_P(Cards, P2Clips, ::testing::ValuesIn(kP2Rows),
                         [](const ::testing::TestParamInfo<P2Row>& i) { return std::string(i.param.name); });

TEST(P2Handler, RefusesUnknownEssenceAndMissingXml) {
  Card card;
  const std::string video = card.contents + "/VIDEO/0002CD.MXF";
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=1440x1080:rate=25 -t 0.2 -c:v dvvideo -pix_fmt yuv422p -flags +ildct "
                           "-f mxf_opatom '" + video + "'");
  // The clip itself is in order, so the refusals below come from the type given to the constructor
  // and from the missing XML.
  card.Clip("0002CD", "DVCPROHD_1080i", 100, "50i", 5, 0);
  {
    CFormatP2Handler handler(qvn::media::VideoDataTypeOf(99), MediaFile::kP2);
    // An unknown video type does not stop the opening; it is InitVrkDataEx that refuses.
    ASSERT_EQ(handler.OpenSrc((card.contents + "/CLIP/0002CD.XML").c_str()), 0);
    VrkMXFInfoEx info;
    int fields = 0;
    EXPECT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), -1);
  }
  {
    CFormatP2Handler handler(VideoDataType::kDvcPro100, MediaFile::kP2);
    EXPECT_NE(handler.OpenSrc((card.contents + "/CLIP/missing.XML").c_str()), 0);
  }
}

}  // namespace

}  // namespace p2_handler_test
