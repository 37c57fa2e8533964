// The QuickTime handler over ffmpeg's movies: file information per video
// tag, every server frame against ffmpeg's stored packet, and the sound
// blocks against ffmpeg's own decode of the movie.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "mediavocab/codec/DVCProHelper.h"
#include "formathandlers/handlers/FormatHandlerFactory.h"
#include "formathandlers/handlers/quicktime/FormatQTHandler.h"
#include "formathandlers/handlers/tests/HandlerFixtures.h"

using qvn::media::MediaFile;

namespace quicktime_handler_test {
namespace {

// Has ffmpeg write small movies, reads them through CFormatQTHandler and compares frames, sound
// and captions with what ffmpeg stored or decodes. The main test takes one table row per video
// coding and alternates GetNextVideoData with GetNextAudioData until the end code 100. How a frame
// is compared depends on the row's codec number, since some codings come out as stored and others
// trimmed, rearranged or wrapped. Further tests cover channel slots, refusals, the factory,
// seeking and captions, and the last one runs ToServerImage on JPEG bytes built in memory.
struct QtRow {
  const char* name;
  std::string video;  // ffmpeg video coding
  const char* audio;  // ffmpeg audio coding of the one stereo track
  int codec;
  int width, height;
  int fieldsPerFrame;
  int callsPerFrame;  // video calls per stored frame
  int standard;
  int progressive;
};

// Makes GoogleTest print the row's name in failures; it is found through the namespace of QtRow.
void PrintTo(const QtRow& r, std::ostream* os) { *os << r.name; }

// DNxHD at 1080i is listed with height 540 and two calls per frame because it is handed out field
// by field. The 720 row runs at 50 frames per second with one field per frame, so every row covers
// the same 10 fields in 0.2 seconds.
const QtRow kRows[] = {
    {"prores_hq", "-c:v prores_ks -profile:v 3 -s 1920x1080", "pcm_s16be", 6, 1920, 1080, 1, 1, 4, 1},
    {"prores_lt_720", "-r 50 -c:v prores_ks -profile:v 1 -s 1280x720", "pcm_s16le", 6, 1280, 720, 1, 1, 3, 1},
    {"dnxhd_1080i", "-c:v dnxhd -b:v 120M -s 1920x1080 -pix_fmt yuv422p -flags +ildct", "pcm_s24be", 5, 1920, 540, 1, 2, 4, 0},
    {"dvcpro50", "-c:v dvvideo -s 720x576 -pix_fmt yuv422p", "pcm_s24le", 9, 720, 576, 2, 1, 2, 0},
    {"dvcprohd", "-c:v dvvideo -s 1440x1080 -pix_fmt yuv422p -flags +ildct", "pcm_s16be", 8, 1440, 1080, 2, 1, 4, 0},
    {"mjpeg", "-c:v mjpeg -s 720x576 -pix_fmt yuvj422p", "pcm_s16le", 1, 720, 576, 2, 1, 2, 1},
    {"imx50", qvn::testsupport::Mpeg2CbrVideo() +
     "-s 720x608 -pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 -vtag mx5p",
     "pcm_s16be", 4, 720, 608, 2, 1, 2, 0},
    {"avci100", "-c:v libx264 -avcintra-class 100 -s 1920x1080 -pix_fmt yuv422p10le -flags +ildct", "pcm_s24be", 11, 1920,
     1080, 2, 1, 4, 0},
    {"xdcamhd422", qvn::testsupport::Mpeg2CbrVideo() +
     "-s 1920x1080 -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 "
     "-g 12 -bf 2 -flags +ilme+ildct -top 1", "pcm_s24be", 31, 1920, 1080, 2, 1, 4, 0},
};

// Appends the quoted output path to the arguments, so output options have to come last in args.
// The name is given without its extension.
std::string MakeMovie(const qvn::testsupport::TempDir& dir, const std::string& name, const std::string& args) {
  const std::string path = dir.FileString(name + ".mov");
  qvn::testsupport::Ffmpeg(args + " '" + path + "'");
  return path;
}

class QtFfmpegMovies : public ::testing::TestWithParam<QtRow> {};

TEST_P(QtFfmpegMovies, DescribesAndReadsEveryFrameAndItsSound) {
  const QtRow& row = GetParam();
  qvn::testsupport::TempDir dir;
  // Two sines are merged into one stereo track, 440 Hz on the left and 1000 Hz on the right, so
  // that swapped channels cannot pass.
  const std::string path =
      MakeMovie(dir, row.name,
                std::string("-f lavfi -i testsrc=rate=25 -f lavfi -i sine=r=48000:f=440 -f lavfi -i sine=r=48000:f=1000 "
                            "-filter_complex '[1:a][2:a]amerge=inputs=2[a]' -map 0:v -map '[a]' -t 0.2 ") +
                    row.video + " -c:a " + row.audio);
  const auto packets = handlertest::VideoPackets(dir, path);
  // At least 5, not exactly: the row with 50 frames per second stores more packets in the same
  // time.
  ASSERT_GE(packets.size(), 5u);

  CFormatQTHandler handler(MediaFile::kQtDv, 3);
  ASSERT_EQ(handler.OpenSrc(path.c_str()), 0);
  VrkMXFInfoEx info;
  int fields = 0;
  ASSERT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
  EXPECT_EQ(fields, row.fieldsPerFrame);
  EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), row.codec);
  EXPECT_EQ(info.m_nVideoStandard, row.standard);
  EXPECT_EQ(info.m_nProgressive, row.progressive);
  // The one stereo track still takes four slots; the two left over must be silent, which is
  // checked at the end.
  EXPECT_EQ(info.m_nAudioChannels, 4);
  EXPECT_EQ(info.m_nAudioType, 3);
  int w = 0, h = 0;
  handler.GetVideoSize(&w, &h);
  EXPECT_EQ(w, row.width);
  EXPECT_EQ(h, row.height);
  EXPECT_TRUE(handler.IsSrcClosed());
  // The range counts fields: a frame at 50 per second is one, and a frame at 25 is two.
  const int fps = row.width == 1280 ? 50 : 25;
  EXPECT_EQ(info.m_nOut - info.m_nIn, static_cast<int>(packets.size()) * (fps == 50 ? 1 : 2));

  std::vector<std::vector<int32_t>> channels(4);
  size_t calls = 0;
  int r = 0;
  while (true) {
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    uint8_t* d = nullptr;
    // Made anew for each call, so packets of an earlier frame cannot pile up in it.
    AncillarySampleList anc;
    r = handler.GetNextVideoData(&count, &vi, &d, &anc, true);
    if (r != 0) break;
    ASSERT_EQ(count, 1);
    // With two calls per stored frame, call 5 is part 1 of frame 2.
    const size_t frame = calls / static_cast<size_t>(row.callsPerFrame);
    const size_t part = calls % static_cast<size_t>(row.callsPerFrame);
    ASSERT_LT(frame, packets.size());
    const std::vector<uint8_t>& packet = packets[frame];
    const uint32_t n = static_cast<uint32_t>(vi->nSize);
    ASSERT_GT(n, 0u);
    switch (row.codec) {
      case 6:  // the stored frame behind its 8-byte atom header
        ASSERT_EQ(n, packet.size() - 8);
        EXPECT_EQ(std::memcmp(d, packet.data() + 8, n), 0) << "frame " << frame;
        break;
      case 5: {
        // Each call gives one of the two coded fields, and it must be shorter than half the packet
        // because the fill at its end is cut off. Bytes 360 to 639 are not compared.
        const size_t fieldSize = packet.size() / 2;
        ASSERT_LT(n, fieldSize);
        EXPECT_EQ(std::memcmp(d, packet.data() + part * fieldSize, 360), 0) << "frame " << frame << " part " << part;
        EXPECT_EQ(std::memcmp(d + 640, packet.data() + part * fieldSize + 640, n - 640), 0);
        break;
      }
      case 9: {
        // DVCPRO50 is handed out in another block order, so it is converted back to the standard
        // layout first. Only then do its video blocks lie where the packet has them.
        CVrkDVCProHelper back(3, 2);
        std::vector<uint8_t> standard(packet.size() * 2);
        uint32_t len = 0;
        ASSERT_TRUE(back.ConvertToStandardLayout(d, n, standard.data(), len));
        ASSERT_EQ(len, packet.size());
        for (size_t b = 0; b + 80 <= packet.size(); b += 80) {
          // Only video blocks are compared, and from byte 3 on, so the block IDs may differ.
          if ((packet[b] >> 5) != 4) continue;
          ASSERT_EQ(std::memcmp(standard.data() + b + 3, packet.data() + b + 3, 77), 0) << "block " << b / 80;
        }
        break;
      }
      case 8:
        // The stream must be made up of 80-byte video blocks alone, without header, subcode, VAUX
        // or audio blocks.
        ASSERT_EQ(n % 80, 0u);
        for (uint32_t b = 0; b < n; b += 80) ASSERT_EQ(d[b] >> 5, 4) << "not a video DIF block at " << b;
        break;
      case 1:
        // ffmpeg's images carry their own tables (one quantisation table,
        // optimised Huffman tables): given as stored.
        ASSERT_EQ(n, packet.size());
        EXPECT_EQ(std::memcmp(d, packet.data(), n), 0) << "frame " << frame;
        break;
      case 31: {
        // One picture element holding the stored picture, then fill to a
        // multiple of 512 bytes.
        ASSERT_EQ(n % 512, 0u);
        const uint8_t key[] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                               0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00};
        ASSERT_EQ(std::memcmp(d, key, 16), 0);
        // 0x83 says that the length follows in three big-endian bytes, so the picture starts at
        // byte 20: 16 of key, 1 of form and 3 of length.
        ASSERT_EQ(d[16], 0x83);
        const size_t len = (size_t(d[17]) << 16) | (size_t(d[18]) << 8) | d[19];
        ASSERT_EQ(len, packet.size());
        EXPECT_EQ(std::memcmp(d + 20, packet.data(), len), 0) << "frame " << frame;
        // The fill item needs 20 bytes for its own key and length, even when it has no value.
        ASSERT_GE(n, 20 + len + 20);
        EXPECT_EQ(d[20 + len + 11], 0x10);  // the fill key
        // The fill's length must reach exactly to the end of the data. With a picture of 1000
        // bytes and n = 1536, it would be 1536 - 1040 = 496.
        EXPECT_EQ(n - (20 + len + 20), ((size_t(d[20 + len + 17]) << 16) | (size_t(d[20 + len + 18]) << 8) | d[20 + len + 19]));
        break;
      }
      case 4: {
        // Constant-rate pictures are stuffed with zeros at the end, and the handler leaves these
        // out. The expected size is therefore found by stepping back over the packet's trailing
        // zeros.
        size_t end = packet.size();
        while (end > 0 && packet[end - 1] == 0) --end;
        ASSERT_EQ(n, end);
        EXPECT_EQ(std::memcmp(d, packet.data(), n), 0);
        break;
      }
      default: {
        // The data may begin inside the packet, so it is searched for as one unbroken run instead
        // of being compared from the start. A last byte other than zero shows that the padding was
        // cut.
        auto it = std::search(packet.begin(), packet.end(), d, d + n);
        EXPECT_NE(it, packet.end()) << "slices of frame " << frame << " not in the stored frame";
        EXPECT_NE(d[n - 1], 0);
      }
    }
    int audioFields = 0;
    BlockAudioInfo* ai = nullptr;
    uint8_t* a = nullptr;
    ASSERT_EQ(handler.GetNextAudioData(&audioFields, &ai, &a), 0);
    // Each video call is followed by the sound of just the fields it covers: one for a DNxHD
    // field, two for an interlaced frame.
    ASSERT_EQ(audioFields, fields);
    ASSERT_EQ(ai->nChannelSlots, 4);
    const int blockBytes = ai->nSize / 4;
    for (int f = 0; f < audioFields; ++f) {
      for (int c = 0; c < 4; ++c) {
        // Field blocks follow each other every nSize bytes, with the slots side by side inside
        // each. 48000 / 50 gives 960 samples per field.
        const auto s = handlertest::BlockSamples(a + static_cast<size_t>(f) * ai->nSize, c, blockBytes);
        ASSERT_EQ(s.size(), 960u);
        channels[static_cast<size_t>(c)].insert(channels[static_cast<size_t>(c)].end(), s.begin(), s.end());
      }
    }
    ++calls;
  }
  // Any non-zero result ends the loop, so this tells the regular end from an error.
  EXPECT_EQ(r, 100);
  EXPECT_EQ(calls, packets.size() * static_cast<size_t>(row.callsPerFrame));

  const auto pcm = handlertest::S24be(handlertest::FfmpegBytes(dir, "-i '" + path + "' -map 0:a:0 -f s24be"));
  // Keeps the comparison below from passing with hardly any samples to look at.
  ASSERT_GE(pcm.size(), 2000u);
  for (int c = 0; c < 2; ++c) {
    const auto& got = channels[static_cast<size_t>(c)];
    // ffmpeg's stereo decode is interleaved, so sample i of channel c is at 2 * i + c. The shorter
    // of the two sides sets the length.
    for (size_t i = 0; i < std::min(got.size(), pcm.size() / 2); ++i)
      ASSERT_EQ(got[i], pcm[2 * i + static_cast<size_t>(c)]) << "channel " << c << " sample " << i;
  }
  for (int c = 2; c < 4; ++c)
    EXPECT_TRUE(std::all_of(channels[static_cast<size_t>(c)].begin(), channels[static_cast<size_t>(c)].end(),
                            [](int32_t v) { return v == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Tags, QtFfmpegMovies, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<QtRow>& i) { return std::string(i.param.name); });

// Mono tracks: their count rounded up to the channel slots (9 to 12 give 16),
// the missing slots silent blocks that still carry the field's count.
TEST(QtHandler, MonoTracksFillChannelSlots) {
  struct Case {
    int tracks;
    int slots;
    int layout;
  };
  // Five tracks round up to 8 slots and ten to 16, and the layout number changes along with the
  // slots.
  for (const Case c : {Case{5, 8, 4}, Case{10, 16, 5}}) {
    qvn::testsupport::TempDir dir;
    std::string args = "-f lavfi -i testsrc=rate=25:size=1920x1080 ";
    // Each track gets its own tone, 200 Hz for the first and 100 Hz more for each one after it, so
    // a wrong track is noticed.
    for (int i = 0; i < c.tracks; ++i) args += "-f lavfi -i sine=r=48000:f=" + std::to_string(200 + 100 * i) + " ";
    args += "-t 0.12 -map 0:v";
    // Input 0 is the video, so the sound inputs count from 1.
    for (int i = 1; i <= c.tracks; ++i) args += " -map " + std::to_string(i) + ":a";
    args += " -c:v prores_ks -profile:v 2 -c:a pcm_s16be";
    const std::string path = MakeMovie(dir, "mono", args);
    CFormatQTHandler handler(MediaFile::kQtDv, 3);
    ASSERT_EQ(handler.OpenSrc(path.c_str()), 0);
    EXPECT_EQ(handler.InputChannels(), c.tracks);
    VrkMXFInfoEx info;
    int fields = 0;
    ASSERT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
    EXPECT_EQ(info.m_nAudioChannels, c.slots);
    EXPECT_EQ(info.m_nAudioType, c.layout);
    // The last track is the one compared: an error in counting or ordering the tracks would show
    // there first.
    const auto pcm = handlertest::S24be(handlertest::FfmpegBytes(dir, "-i '" + path + "' -map 0:a:" +
                                                                          std::to_string(c.tracks - 1) + " -f s24be"));
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    uint8_t* d = nullptr;
    ASSERT_EQ(handler.GetNextVideoData(&count, &vi, &d, nullptr, true), 0);
    BlockAudioInfo* ai = nullptr;
    uint8_t* a = nullptr;
    ASSERT_EQ(handler.GetNextAudioData(&count, &ai, &a), 0);
    ASSERT_EQ(ai->nChannelSlots, c.slots);
    const int blockBytes = ai->nSize / c.slots;
    const auto last = handlertest::BlockSamples(a, c.tracks - 1, blockBytes);
    ASSERT_EQ(last.size(), 960u);
    for (size_t i = 0; i < last.size(); ++i) ASSERT_EQ(last[i], pcm[i]) << i;
    for (int s = c.tracks; s < c.slots; ++s) {
      const uint8_t* b = a + static_cast<size_t>(s) * blockBytes;
      // Bytes 1 and 2 of a block hold its sample count, big-endian: 960 is 0x03C0, so 03 and C0.
      // Everything from byte 3 on must be zero.
      EXPECT_EQ((b[1] << 8) | b[2], 960);
      EXPECT_TRUE(std::all_of(b + 3, b + blockBytes, [](uint8_t v) { return v == 0; })) << "slot " << s;
    }
  }
}

// Movies the handler refuses, each with its code.
TEST(QtHandler, RefusesMoviesItCannotServe) {
  qvn::testsupport::TempDir dir;
  // H.264 in this form and the ProRes proxy profile are turned away by OpenSrc itself with 499. A
  // movie without video must fail as well, but its code is left open.
  const std::string avc1 = MakeMovie(dir, "avc1", "-f lavfi -i testsrc=rate=25 -t 0.2 -c:v libx264 -s 640x360");
  const std::string proxy = MakeMovie(dir, "proxy", "-f lavfi -i testsrc=rate=25 -t 0.2 -c:v prores_ks -profile:v 0 -s 1920x1080");
  const std::string sound = MakeMovie(dir, "sound", "-f lavfi -i sine=r=48000 -t 0.2 -c:a pcm_s16be");
  {
    CFormatQTHandler handler(MediaFile::kQtDv, 3);
    EXPECT_EQ(handler.OpenSrc(avc1.c_str()), 499);
  }
  {
    CFormatQTHandler handler(MediaFile::kQtDv, 3);
    EXPECT_EQ(handler.OpenSrc(proxy.c_str()), 499);
  }
  {
    CFormatQTHandler handler(MediaFile::kQtDv, 3);
    EXPECT_NE(handler.OpenSrc(sound.c_str()), 0);
  }
  {
    // ProRes at a size the servers do not take: opened, but not describable.
    const std::string odd = MakeMovie(dir, "odd", "-f lavfi -i testsrc=rate=25 -t 0.2 -c:v prores_ks -profile:v 2 -s 1440x1080");
    CFormatQTHandler handler(MediaFile::kQtDv, 3);
    ASSERT_EQ(handler.OpenSrc(odd.c_str()), 0);
    VrkMXFInfoEx info;
    int fields = 0;
    // The size is refused one step later than the coding, so a successful OpenSrc does not yet
    // mean that the movie can be read.
    EXPECT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 1);
  }
  {
    CFormatQTHandler handler(MediaFile::kQtDv, 3);
    EXPECT_EQ(handler.OpenSrc(dir.FileString("missing.mov").c_str()), 1);
  }
}

// The factory makes the QuickTime handler for a movie and none for one
// whose video the servers cannot take.
TEST(QtHandler, FactoryMakesQuickTimeHandlers) {
  qvn::testsupport::TempDir dir;
  const std::string good = MakeMovie(dir, "good", "-f lavfi -i testsrc=rate=25 -t 0.2 -c:v dnxhd -b:v 120M -s 1920x1080 -pix_fmt yuv422p -flags +ildct");
  const std::string avc1 = MakeMovie(dir, "avc1", "-f lavfi -i testsrc=rate=25 -t 0.2 -c:v libx264 -s 640x360");
  // The factory returns a plain pointer that the caller owns, hence the unique_ptr.
  std::unique_ptr<CFormatHandler> h(CreateFormatHandler(good.c_str(), 3));
  ASSERT_NE(h, nullptr);
  EXPECT_NE(dynamic_cast<CFormatQTHandler*>(h.get()), nullptr);
  std::unique_ptr<CFormatHandler> none(CreateFormatHandler(avc1.c_str(), 3));
  // A refused movie gives a null pointer, which callers must check for.
  EXPECT_EQ(none, nullptr);
}

// Seeking by field: the reached field is the sample's, and reading goes on
// from there with the frame stored at that place.
TEST(QtHandler, SeeksToAFieldAndReadsFromThere) {
  qvn::testsupport::TempDir dir;
  const std::string path = MakeMovie(dir, "seek", "-f lavfi -i testsrc=rate=25 -f lavfi -i sine=r=48000 -t 0.4 "
                                                  "-c:v prores_ks -profile:v 2 -s 1920x1080 -c:a pcm_s16be");
  const auto packets = handlertest::VideoPackets(dir, path);
  ASSERT_EQ(packets.size(), 10u);
  CFormatQTHandler handler(MediaFile::kQtDv, 3);
  ASSERT_EQ(handler.OpenSrc(path.c_str()), 0);
  VrkMXFInfoEx info;
  int fields = 0;
  ASSERT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
  // Goes forward, then back, then before the start: -6 must be taken as 0. Reading after each seek
  // shows that the position really moved, not just the reported field.
  for (const int64_t field : {int64_t{12}, int64_t{2}, int64_t{-6}}) {
    int64_t reached = -1;
    ASSERT_EQ(handler.GoToSrcFieldOffset(field, &reached), 0);
    EXPECT_EQ(reached, std::max<int64_t>(field, 0));
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    uint8_t* d = nullptr;
    ASSERT_EQ(handler.GetNextVideoData(&count, &vi, &d, nullptr, true), 0);
    // Two fields make a frame, so field 12 is packet 6. The packet's first 8 bytes are the atom
    // header, which is not handed out.
    const auto& packet = packets[static_cast<size_t>(reached / 2)];
    ASSERT_EQ(static_cast<size_t>(vi->nSize), packet.size() - 8);
    EXPECT_EQ(std::memcmp(d, packet.data() + 8, packet.size() - 8), 0);
  }
  // The movie has 20 fields, so field 400 lies past its end and gives the same 100 as reading to
  // the end.
  EXPECT_EQ(handler.GoToSrcFieldOffset(400, nullptr), 100);
}

}  // namespace

namespace {

// A sound track of six channels is read with its own channel count: six
// blocks, each channel as ffmpeg decodes it.
TEST(QtHandler, MultichannelSoundTrackGivesABlockPerChannel) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("six.mov");
  // The six channels are one tone at different gains, some inverted: 1, 0.5, 0.25, -1, 0.75 and
  // -0.5. No two are equal, so a mixed-up channel fails on its level or its sign.
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=rate=25:size=1920x1080 -f lavfi -i sine=r=48000:f=300 -t 0.12 "
                           "-filter_complex '[1:a]aeval=val(0)|val(0)*0.5|val(0)*0.25|-val(0)|val(0)*0.75|-val(0)*0.5[a]' "
                           "-map 0:v -map '[a]' -c:v prores_ks -profile:v 2 -c:a pcm_s24be '" + path + "'");
  CFormatQTHandler handler(MediaFile::kQtDv, 3);
  ASSERT_EQ(handler.OpenSrc(path.c_str()), 0);
  EXPECT_EQ(handler.InputChannels(), 6);
  VrkMXFInfoEx info;
  int fields = 0;
  ASSERT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
  // Six channels are rounded up to eight slots, which is why the block size below is an eighth of
  // nSize and not a sixth.
  EXPECT_EQ(info.m_nAudioChannels, 8);
  const auto pcm = handlertest::S24be(handlertest::FfmpegBytes(dir, "-i '" + path + "' -map 0:a:0 -f s24be"));
  int count = 0;
  BlockVideoInfo* vi = nullptr;
  uint8_t* d = nullptr;
  ASSERT_EQ(handler.GetNextVideoData(&count, &vi, &d, nullptr, true), 0);
  BlockAudioInfo* ai = nullptr;
  uint8_t* a = nullptr;
  ASSERT_EQ(handler.GetNextAudioData(&count, &ai, &a), 0);
  const int blockBytes = ai->nSize / 8;
  for (int c = 0; c < 6; ++c) {
    const auto s = handlertest::BlockSamples(a, c, blockBytes);
    ASSERT_EQ(s.size(), 960u);
    // The decode interleaves six channels, so sample i of channel c is at 6 * i + c.
    for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s[i], pcm[6 * i + static_cast<size_t>(c)]) << "channel " << c << " sample " << i;
  }
}

}  // namespace

namespace {

// A "clcp" track read as CEA-708 ancillary packets when captions are asked
// for; the video goes on after the last caption sample.
TEST(QtHandler, CaptionTrackGivesAncillaryPackets) {
  qvn::testsupport::TempDir dir;
  dir.WriteFile("cc.scc", "Scenario_V1.0\n\n00:00:00:00\t9420 9420 94ae 94ae 9452 9452 97a1 97a1 c845 d94c cc4f 942c 942c "
                          "8080 8080 942f 942f\n\n");
  const std::string path = dir.FileString("cc.mov");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=rate=25:size=1920x1080 -i '" + dir.FileString("cc.scc") +
                           "' -t 0.2 -map 0:v -map 1 -c:v prores_ks -profile:v 2 -c:s copy '" + path + "'");
  {
    // With 1 as the second argument the caption track is not reported; with 3, as below, it is.
    CFormatQTHandler without(MediaFile::kQtDv, 1);
    ASSERT_EQ(without.OpenSrc(path.c_str()), 0);
    EXPECT_FALSE(without.HasCaptionTrack());
  }
  CFormatQTHandler handler(MediaFile::kQtDv, 3);
  ASSERT_EQ(handler.OpenSrc(path.c_str()), 0);
  ASSERT_TRUE(handler.HasCaptionTrack());
  VrkMXFInfoEx info;
  int fields = 0;
  ASSERT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
  int frames = 0;
  size_t packets = 0;
  while (true) {
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    uint8_t* d = nullptr;
    AncillarySampleList anc;
    if (handler.GetNextVideoData(&count, &vi, &d, &anc, true) != 0) break;
    // The caption starts at 00:00:00:00, so its first packet has to come with the first frame.
    if (frames == 0) {
      ASSERT_EQ(anc.size(), 1u);
      const auto params = anc[0]->GetParameters();
      EXPECT_EQ(params->GetDataId(), 0x61);
      EXPECT_EQ(params->GetSecondDataId(), 0x01);
      EXPECT_EQ(params->GetLineNumber(), 11);
      const auto buf = anc[0]->GetData();
      ASSERT_GE(buf->GetDataSize(), 6u);
      // The first three words of the caption file, 9420 9420 94ae, as bytes.
      const uint8_t want[] = {0x94, 0x20, 0x94, 0x20, 0x94, 0xAE};
      EXPECT_EQ(std::memcmp(buf->GetInnerBuffer(), want, sizeof want), 0);
    }
    packets += anc.size();
    ++frames;
  }
  // All 5 frames must come even if the captions end earlier.
  EXPECT_EQ(frames, 5);
  EXPECT_GE(packets, 1u);
}


// The server form keeps the start marker, one segment of both quantisation
// tables and the image from its start of frame: only an image of the
// standard Huffman tables loses them; any other keeps its own.
TEST(QtJpegServerImage, OnlyStandardTablesAreLeftToTheServerForm) {
  // A JPEG segment's length counts its own two bytes but not the marker: a body of 130 bytes is
  // written with 132, as 00 84.
  auto segment = [](uint8_t marker, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> s = {0xFF, marker, static_cast<uint8_t>((body.size() + 2) >> 8),
                              static_cast<uint8_t>(body.size() + 2)};
    s.insert(s.end(), body.begin(), body.end());
    return s;
  };
  // Lays out one Huffman table: the class and id byte, 16 counts of codes per length, then the
  // symbols, all of value 1 here.
  auto huffman = [](uint8_t classId, uint32_t symbols) {
    std::vector<uint8_t> t(17 + symbols, 1);
    t[0] = classId;
    for (int b = 1; b <= 16; ++b) t[b] = 0;
    // Counts over the 16 lengths that add up to the symbols.
    for (uint32_t left = symbols, b = 1; left > 0; ++b) {
      // A count is a single byte, so no more than 255 go into one. Both 12 and 162 fit into the
      // first count.
      const uint32_t c = std::min<uint32_t>(left, 255);
      t[b] = static_cast<uint8_t>(c);
      left -= c;
    }
    return t;
  };
  auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Two quantisation tables in one segment: each takes an id byte and 64 values, so the second one
  // begins at byte 65.
  std::vector<uint8_t> both(130, 7);
  both[0] = 0x00;
  both[65] = 0x01;
  const std::vector<uint8_t> dqt = segment(0xDB, both);
  std::vector<uint8_t> one(65, 7);
  const std::vector<uint8_t> app = segment(0xE0, {'J', 'F', 'I', 'F', 0});
  const std::vector<uint8_t> tail = join({segment(0xC0, std::vector<uint8_t>(15, 3)), {0xFF, 0xDA, 0x00, 0x02, 0x55, 0xFF, 0xD9}});
  // The standard tables have 12 DC and 162 AC symbols, once for luminance and once for
  // chrominance. Since the symbols here are all 1, these totals are what marks the set as
  // standard.
  const std::vector<uint8_t> standard =
      segment(0xC4, join({huffman(0x00, 12), huffman(0x10, 162), huffman(0x01, 12), huffman(0x11, 162)}));
  const std::vector<uint8_t> optimised = segment(0xC4, join({huffman(0x00, 9), huffman(0x10, 80)}));

  std::vector<uint8_t> image = join({{0xFF, 0xD8}, app, dqt, standard, tail});
  int n = CQTJPEGTrackData::ToServerImage(image.data(), static_cast<uint32_t>(image.size()));
  // The image is rewritten in place and the new length returned: 2 + 134 + 26 = 162 bytes. The
  // vector keeps its old size, so only its first n bytes are compared.
  ASSERT_EQ(n, static_cast<int>(2 + dqt.size() + tail.size()));
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + n), join({{0xFF, 0xD8}, dqt, tail}));

  // Three images that must come back untouched, application segment included: one with its own
  // Huffman tables, one with the quantisation tables in two segments and one with a single
  // quantisation table.
  for (const auto& own : {join({{0xFF, 0xD8}, app, dqt, optimised, tail}),
                          join({{0xFF, 0xD8}, segment(0xDB, one), segment(0xDB, one), standard, tail}),
                          join({{0xFF, 0xD8}, segment(0xDB, one), standard, tail})}) {
    image = own;
    n = CQTJPEGTrackData::ToServerImage(image.data(), static_cast<uint32_t>(image.size()));
    EXPECT_EQ(n, static_cast<int>(own.size()));
    EXPECT_EQ(image, own);
  }
  // Segments that run past the image are no image.
  image = join({{0xFF, 0xD8}, dqt, {0xFF, 0xC4, 0x40, 0x00}});
  // The Huffman segment announces 0x4000 = 16384 bytes, but the image ends right after that
  // length.
  EXPECT_EQ(CQTJPEGTrackData::ToServerImage(image.data(), static_cast<uint32_t>(image.size())), -1);
}

}  // namespace

}  // namespace quicktime_handler_test
