// The OP-Atom handler over clips ffmpeg writes: one video file and mono
// audio files beside it; the codec told by the edit-unit size, every frame
// against ffmpeg's stored packet, each channel against ffmpeg's decode.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "mediavocab/codec/DVCProHelper.h"
#include <memory>
#include "formathandlers/handlers/opatom/FormatOPAtomHandler.h"
#include "formathandlers/handlers/tests/HandlerFixtures.h"

using qvn::media::MediaFile;

namespace opatom_handler_test {
namespace {

// Feeds ffmpeg-made OP-Atom and D-10 clips to CFormatOPAtomHandler and compares what comes out
// with ffmpeg's own packets and decoded sound. The table-driven clip test goes through OpenSrc,
// InitVrkDataEx and then GetNextVideoData and GetNextAudioData in turn until a call returns
// non-zero. The embedded-sound tests take packages from GetAudioBuffer instead, whose read
// position is moved by GoToSrcFieldOffset. The free functions for classifying edit units, trimming
// frames and finding sound items are run on small values built in memory, without ffmpeg.
struct AtomRow {
  const char* name;
  const char* video;
  const char* audio;  // coding of the audio files
  int audioFiles;
  int codec;
  int fieldsPerFrame;
  int callsPerFrame;
  int slots;
  int width;
  int standard;
  int bitRate;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// failure messages instead of a dump of its bytes.
void PrintTo(const AtomRow& r, std::ostream* os) { *os << r.name; }

// The rows differ on purpose in how many audio files they have against the slots handed out: 3
// files give 4 slots, 6 give 8 and 1 gives 4. DNxHD is the row that needs two video calls for one
// stored packet, so it reports one field per call, where the DV rows report two.
const AtomRow kAtomRows[] = {
    {"dnxhd_1080i", "-f lavfi -i testsrc=size=1920x1080:rate=25 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -flags +ildct",
     "pcm_s24le", 3, 5, 1, 2, 4, 1920, 4, 120},
    {"dvcpro50", "-f lavfi -i testsrc=size=720x576:rate=25 -c:v dvvideo -pix_fmt yuv422p", "pcm_s16le", 6, 9, 2, 1, 8,
     720, 2, 50},
    {"dvcprohd", "-f lavfi -i testsrc=size=1440x1080:rate=25 -c:v dvvideo -pix_fmt yuv422p -flags +ildct", "pcm_s24le",
     1, 8, 2, 1, 4, 1440, 4, 100},
};

class OPAtomClips : public ::testing::TestWithParam<AtomRow> {};

TEST_P(OPAtomClips, DescribesAndReadsTheClip) {
  const AtomRow& row = GetParam();
  qvn::testsupport::TempDir dir;
  const std::string video = dir.FileString("ClipV01.mxf");
  qvn::testsupport::Ffmpeg(std::string(row.video) + " -t 0.2 -f mxf_opatom '" + video + "'");
  std::vector<std::string> audio;
  // An OP-Atom file holds a single track, so each channel takes its own ffmpeg run. The tones are
  // 300, 600, 900 Hz and so on, which makes two swapped channels show up in the sample comparison.
  for (int i = 1; i <= row.audioFiles; ++i) {
    audio.push_back(dir.FileString("ClipA0" + std::to_string(i) + ".mxf"));
    qvn::testsupport::Ffmpeg("-f lavfi -i sine=r=48000:f=" + std::to_string(300 * i) + " -t 0.2 -c:a " + row.audio +
                             " -f mxf_opatom '" + audio.back() + "'");
  }
  // 0.2 seconds at 25 frames per second give the 5 packets that the later totals rest on.
  const auto packets = handlertest::VideoPackets(dir, video);
  ASSERT_EQ(packets.size(), 5u);

  auto owned = std::make_unique<CFormatOPAtomHandler>(MediaFile::kOpAtom);
  CFormatOPAtomHandler* handler = owned.get();
  ASSERT_EQ(handler->OpenSrc(video.c_str()), 0);
  EXPECT_EQ(handler->AudioFileCount(), row.audioFiles);
  VrkMXFInfoEx info;
  int fields = 0;
  ASSERT_EQ(handler->InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
  EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), row.codec);
  EXPECT_EQ(fields, row.fieldsPerFrame);
  EXPECT_EQ(info.m_nAudioChannels, row.slots);
  EXPECT_EQ(info.m_nVideoStandard, row.standard);
  EXPECT_EQ(info.m_nVideoBitrate, row.bitRate);
  EXPECT_EQ(info.m_nVideoSystem, 3);
  // The range is counted in fields: 5 frames of 2 fields are 10, also for DNxHD, where each call
  // hands out one field.
  EXPECT_EQ(info.m_nOut - info.m_nIn, 10);
  EXPECT_EQ(handler->GetVideoWidth(), row.width);
  EXPECT_TRUE(handler->IsSrcClosed());

  // Samples are gathered per slot over the whole clip, so that a gap or a repeat at a field
  // boundary shifts everything behind it and fails the comparison at the end.
  std::vector<std::vector<int32_t>> channels(static_cast<size_t>(row.slots));
  size_t calls = 0;
  int r = 0;
  while (true) {
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    uint8_t* d = nullptr;
    r = handler->GetNextVideoData(&count, &vi, &d, nullptr, true);
    if (r != 0) break;
    // For DNxHD with two calls per frame, call 3 is frame 1, part 1: the second half of the second
    // packet. With one call per frame the part stays 0.
    const size_t frame = calls / static_cast<size_t>(row.callsPerFrame);
    const size_t part = calls % static_cast<size_t>(row.callsPerFrame);
    ASSERT_LT(frame, packets.size());
    const auto& packet = packets[frame];
    const uint32_t n = static_cast<uint32_t>(vi->nSize);
    if (row.codec == 5) {
      // The packet holds two equally long coded fields, and each call must give the one at part *
      // half. The data may be shorter than the half. The size check above 640 comes first because
      // n - 640 is unsigned and would wrap. Bytes 360 to 639 are left out of the comparison.
      const size_t half = packet.size() / 2;
      ASSERT_LE(n, half);
      ASSERT_GT(n, 640u);
      EXPECT_EQ(std::memcmp(d, packet.data() + part * half, 360), 0) << "frame " << frame << " part " << part;
      EXPECT_EQ(std::memcmp(d + 640, packet.data() + part * half + 640, n - 640), 0);
    } else if (row.codec == 9) {
      // The DVCPRO50 data comes in another block order than ffmpeg's packet, so it is turned back
      // into the standard layout before comparing. The output buffer has twice the packet's size,
      // and len tells how much of it was filled.
      CVrkDVCProHelper back(3, 2);
      std::vector<uint8_t> standard(packet.size() * 2);
      uint32_t len = 0;
      ASSERT_TRUE(back.ConvertToStandardLayout(d, n, standard.data(), len));
      ASSERT_EQ(len, packet.size());
      // A DV stream is made of 80-byte DIF blocks whose type sits in the top three bits of the
      // first byte; 4 means video. The three ID bytes are skipped, which leaves 77 bytes to
      // compare.
      for (size_t b = 0; b + 80 <= packet.size(); b += 80)
        if ((packet[b] >> 5) == 4) {
          ASSERT_EQ(std::memcmp(standard.data() + b + 3, packet.data() + b + 3, 77), 0);
        }
    } else {
      // Here the structure is checked: whole 80-byte blocks, all of the video type. A first byte
      // of 0x90 gives 0x90 >> 5 = 4, while a header block's 0x1F would give 0.
      ASSERT_EQ(n % 80, 0u);
      for (uint32_t b = 0; b < n; b += 80) ASSERT_EQ(d[b] >> 5, 4);
    }
    int af = 0;
    BlockAudioInfo* ai = nullptr;
    uint8_t* a = nullptr;
    ASSERT_EQ(handler->GetNextAudioData(&af, &ai, &a), 0);
    ASSERT_EQ(ai->nChannelSlots, row.slots);
    // The buffer holds af field blocks one after another, each nSize bytes long and divided evenly
    // among the slots. Slot c of field f therefore starts at f * nSize + c * (nSize / slots). One
    // field at 48 kHz and 50 fields per second has 960 samples.
    for (int f = 0; f < af; ++f)
      for (int c = 0; c < row.slots; ++c) {
        const auto s = handlertest::BlockSamples(a + static_cast<size_t>(f) * ai->nSize, c, ai->nSize / row.slots);
        ASSERT_EQ(s.size(), 960u);
        channels[static_cast<size_t>(c)].insert(channels[static_cast<size_t>(c)].end(), s.begin(), s.end());
      }
    ++calls;
  }
  // The loop ends on any non-zero result, so the code is checked here: 100 is the end of the clip,
  // and another value would mean that reading broke off.
  EXPECT_EQ(r, 100);
  EXPECT_EQ(calls, packets.size() * static_cast<size_t>(row.callsPerFrame));
  for (int c = 0; c < row.slots; ++c) {
    const auto& got = channels[static_cast<size_t>(c)];
    // 5 frames of 1920 samples give 9600, whether they came as 10 calls of one field or as 5 calls
    // of two.
    ASSERT_EQ(got.size(), 9600u);
    // Slots beyond the audio files must still carry the full number of samples, all zero. In the
    // row with one file these are slots 1 to 3.
    if (c >= row.audioFiles) {
      EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](int32_t v) { return v == 0; })) << "channel " << c;
      continue;
    }
    // Both sides are compared as 24-bit values, so the 16-bit files need no case of their own. The
    // decode may be longer than what was handed out, but not shorter.
    const auto pcm = handlertest::S24be(handlertest::FfmpegBytes(dir, "-i '" + audio[static_cast<size_t>(c)] + "' -f s24be"));
    ASSERT_GE(pcm.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], pcm[i]) << "channel " << c << " sample " << i;
  }
}

// The generated test names may hold only letters, digits and underscores and must differ from each
// other, so a new row's name has to keep to that.
INSTANTIATE_TEST_SUITE_P(Clips, OPAtomClips, ::testing::ValuesIn(kAtomRows),
                         [](const ::testing::TestParamInfo<AtomRow>& i) { return std::string(i.param.name); });

TEST(OPAtomHandler, EditUnitSizesTellTheEssence) {
  struct Case {
    uint32_t size;
    OPAtomEssence essence;
    int bitRate;
  };
  // A bit rate is expected for IMX alone. At 25 frames per second 50 Mbit/s are 250000 bytes per
  // frame and 30 Mbit/s are 150000. The sizes 253952 and 200704 lie a little above the bare 250000
  // and 200000 and are multiples of 512 (496 and 392 times). A size of 0 or one that fits nothing
  // must give Unknown.
  const Case cases[] = {{250000, OPAtomEssence::Imx, 50},       {253952, OPAtomEssence::Imx, 50},
                        {150000, OPAtomEssence::Imx, 30},       {200704, OPAtomEssence::Imx, 40},
                        {240000, OPAtomEssence::DvSd720, 0},    {576000, OPAtomEssence::DvHd1080, 0},
                        {606208, OPAtomEssence::DnxHd, 0},      {568320, OPAtomEssence::AvcIntra, 0},
                        {300000, OPAtomEssence::Unknown, 0},    {0, OPAtomEssence::Unknown, 0}};
  for (const Case& c : cases) {
    const OPAtomEditUnitClass k = ClassifyOPAtomEditUnit(c.size);
    EXPECT_EQ(k.essence, c.essence) << c.size;
    EXPECT_EQ(k.bitRate, c.bitRate) << c.size;
  }
}

TEST(OPAtomHandler, FrameTrimDropsZerosAndFillers) {
  // Takes the bytes by value and appends zeros to that copy, so the long zero runs need not be
  // spelled out in the table.
  const auto Padded = [](std::vector<uint8_t> v, size_t zeros) {
    v.resize(v.size() + zeros, 0);
    return v;
  };
  struct Case {
    std::vector<uint8_t> frame;
    uint32_t size;
  };
  // The tail loses zeros and 60 0D C0 DE words in whatever order they follow each other, and these
  // words need not start at a multiple of four. In the last case 9 zeros, a filler, 2 zeros and
  // another filler go, which leaves 6 bytes. The result does not fall below 4: three bytes and 21
  // zeros give 4, as does a frame of nothing but zeros.
  const Case cases[] = {
      {{1, 2, 3, 4, 5, 6, 0, 0}, 6},
      {{1, 2, 3, 4, 5, 6, 0x60, 0x0D, 0xC0, 0xDE, 0, 0}, 6},
      {{1, 2, 3, 4, 5, 0x60, 0x0D, 0xC0, 0xDE, 0x60, 0x0D, 0xC0, 0xDE}, 5},
      {{0, 0, 0, 0, 0, 0}, 4},
      {{7, 8, 9, 10, 11}, 5},
      // Zero runs longer than a word, ending on and off a word's edge.
      {Padded({1, 2, 3, 4, 5, 6, 7, 8, 9}, 19), 9},
      {Padded({1, 2, 3}, 21), 4},
      {Padded({}, 16), 4},
      {Padded({1, 2, 3, 4, 5, 6, 0x60, 0x0D, 0xC0, 0xDE}, 16), 6},
      {Padded({1, 2, 3, 4, 5, 6, 0x60, 0x0D, 0xC0, 0xDE, 0, 0, 0x60, 0x0D, 0xC0, 0xDE}, 9), 6},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimOPAtomFrame(c.frame.data(), static_cast<uint32_t>(c.frame.size())), c.size);
}

// Long-GOP essence (variable edit units) is refused instead of read as
// empty frames.
TEST(OPAtomHandler, RefusesVariableEditUnits) {
  qvn::testsupport::TempDir dir;
  const std::string video = dir.FileString("GopV01.mxf");
  // With a GOP of 12 the intra pictures and the predicted ones differ in size, which is what makes
  // the edit units variable.
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.2 -c:v mpeg2video -g 12 -b:v 50M -pix_fmt yuv422p "
                           "-f mxf_opatom '" + video + "'");
  {
    // Without sound such a file does not even open.
    CFormatOPAtomHandler alone(MediaFile::kOpAtom);
    EXPECT_EQ(alone.OpenSrc(video.c_str()), -1);
  }
  // The sound file is found by its name beside the video, GopA01 for GopV01; its path is not
  // passed to the handler.
  qvn::testsupport::Ffmpeg("-f lavfi -i sine=r=48000 -t 0.2 -c:a pcm_s24le -f mxf_opatom '" + dir.FileString("GopA01.mxf") + "'");
  CFormatOPAtomHandler handler(MediaFile::kOpAtom);
  // Opening succeeds once there is sound, and the refusal comes from InitVrkDataEx. A caller must
  // therefore check both results before it reads.
  ASSERT_EQ(handler.OpenSrc(video.c_str()), 0);
  VrkMXFInfoEx info;
  int fields = 0;
  EXPECT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), -1);
}

}  // namespace

namespace {

// The sound of a content package in the video file itself: D-10 files carry
// it as an AES3 element of eight 32-bit words per sample (the audio in bits
// 4-27, the channel number in the low bits).
struct EmbeddedRow {
  const char* name;
  const char* coding;
  // The sample size that AudioBits must report for this coding.
  int bits;
};

void PrintTo(const EmbeddedRow& r, std::ostream* os) { *os << r.name; }

class OPAtomEmbeddedSound : public ::testing::TestWithParam<EmbeddedRow> {};

TEST_P(OPAtomEmbeddedSound, HandsOutEachPackageOnceFromTheReadPosition) {
  const EmbeddedRow& row = GetParam();
  qvn::testsupport::TempDir dir;
  // The decoded sound gets a directory of its own, so that the clip stays alone in the one the
  // handler opens.
  qvn::testsupport::TempDir work;
  const std::string video = dir.FileString("D10V01.mxf");
  // The buffer size of 2000000 bits is exactly one frame at 50 Mbit/s and 25 frames per second.
  // Together with equal minimum and maximum rates this forces pictures of constant size, as D-10
  // wants.
  qvn::testsupport::Ffmpeg(
      "-f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=r=48000:f=440 -t 0.2 " +
      qvn::testsupport::Mpeg2CbrVideo() +
      "-pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 "
      "-flags +ildct+ilme -top 1 -c:a " + std::string(row.coding) + " -f mxf_d10 '" + video + "'");
  const auto pcm = handlertest::S24be(handlertest::FfmpegBytes(work, "-i '" + video + "' -map 0:a -f s24be"));
  ASSERT_EQ(pcm.size(), 9600u);

  CFormatOPAtomHandler handler(MediaFile::kOpAtom);
  ASSERT_EQ(handler.OpenSrc(video.c_str()), 0);
  EXPECT_EQ(handler.AudioBits(), row.bits);
  // The buffer handed out holds package PACKAGE's sound on channel 0, silence elsewhere.
  auto expectPackage = [&](size_t package, const char* step) {
    // The lambda runs once per step, and the trace names the step in a failure. An ASSERT inside
    // it leaves the lambda alone, so the steps after it still run.
    SCOPED_TRACE(step);
    int size = 0;
    const uint8_t* buffer = handler.GetAudioBuffer(&size);
    ASSERT_NE(buffer, nullptr);
    // 1920 samples of one frame, times 8 words, times 4 bytes: 61440.
    ASSERT_EQ(size, 1920 * 8 * 4);
    EXPECT_EQ(handler.EmbeddedSamples(), 1920);
    for (size_t i = 0; i < 1920; ++i)
      for (size_t c = 0; c < 8; ++c) {
        const uint8_t* w = buffer + (i * 8 + c) * 4;
        // The words are little-endian. The top byte is widened to unsigned before the shift, since
        // shifting it by 24 as an int could reach the sign bit.
        const uint32_t word = w[0] | (w[1] << 8) | (w[2] << 16) | (uint32_t(w[3]) << 24);
        ASSERT_EQ(word & 7, c) << "sample " << i;
        // Cuts out the 24 audio bits and extends their sign: 0xFFFFFF becomes -1 and 0x800000
        // becomes -8388608.
        int32_t v = static_cast<int32_t>((word >> 4) & 0xFFFFFF);
        if (v & 0x800000) v -= 0x1000000;
        ASSERT_EQ(v, c == 0 ? pcm[package * 1920 + i] : 0) << "sample " << i << " channel " << c;
      }
  };
  expectPackage(0, "after opening");
  expectPackage(1, "the next call");
  // Seeking counts in fields and a package holds one frame, so field 4 is package 2.
  ASSERT_EQ(handler.GoToSrcFieldOffset(4, nullptr), 0);
  expectPackage(2, "after a seek to field 4");
  ASSERT_EQ(handler.GoToSrcFieldOffset(0, nullptr), 0);
  expectPackage(0, "after a seek back to the start");
  for (size_t package = 1; package < 5; ++package) expectPackage(package, "reading on");
  // Past the last package nothing is handed out.
  int size = -1;
  EXPECT_EQ(handler.GetAudioBuffer(&size), nullptr);
  EXPECT_EQ(size, 0);
}

INSTANTIATE_TEST_SUITE_P(D10, OPAtomEmbeddedSound,
                         ::testing::Values(EmbeddedRow{"s16", "pcm_s16le", 16}, EmbeddedRow{"s24", "pcm_s24le", 24}),
                         [](const ::testing::TestParamInfo<EmbeddedRow>& i) { return std::string(i.param.name); });

// A clip-wrapped video file holds no sound element: no buffer, and the
// sample size still comes from the audio file beside it.
TEST(OPAtomHandler, VideoFileWithoutSoundElementGivesNoBuffer) {
  qvn::testsupport::TempDir dir;
  const std::string video = dir.FileString("DvV01.mxf");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -t 0.12 -c:v dvvideo -pix_fmt yuv422p -f mxf_opatom '" +
                           video + "'");
  qvn::testsupport::Ffmpeg("-f lavfi -i sine=r=48000 -t 0.12 -c:a pcm_s24le -f mxf_opatom '" + dir.FileString("DvA01.mxf") + "'");
  CFormatOPAtomHandler handler(MediaFile::kOpAtom);
  ASSERT_EQ(handler.OpenSrc(video.c_str()), 0);
  EXPECT_EQ(handler.AudioBits(), 24);
  int size = -1;
  EXPECT_EQ(handler.GetAudioBuffer(&size), nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(handler.EmbeddedSamples(), 0);
}

}  // namespace

namespace {

// Builds one key-length-value item: a 16-byte key, the length, then the value. The kind goes into
// byte 12 of the key, and 0 selects the fill key instead. The long form writes 0x83, which
// announces three length bytes, so a value of 3 bytes gets 83 00 00 03. The short form is valid
// for values under 128 bytes, and the long form here for up to 255.
std::vector<uint8_t> Item(uint8_t kind, std::vector<uint8_t> value, bool longForm = false) {
  std::vector<uint8_t> k = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, kind, 0x01, 0x10, 0x00};
  if (kind == 0) k = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
  std::vector<uint8_t> item(k);
  if (longForm) {
    for (uint8_t b : {uint8_t(0x83), uint8_t(0), uint8_t(0)}) item.push_back(b);
  }
  item.push_back(static_cast<uint8_t>(value.size()));
  for (uint8_t b : value) item.push_back(b);
  return item;
}

// Picture items and fill are stepped over; the first AES3 or generic sound
// item is found; an item running past the package is an error, not a read
// past its end.
TEST(OPAtomHandler, SoundItemSearchOverPackages) {
  const auto picture = Item(0x05, {1, 2, 3, 4, 5});
  const auto fill = Item(0, {0, 0, 0}, true);
  // The first four bytes stand for the header of the sound value, so the sound itself begins with
  // the 9. The generic item has a 7 there, which tells the two apart.
  const auto aes = Item(0x06, {0x00, 0x02, 0x00, 0x01, 9, 9});
  const auto generic = Item(0x16, {0x00, 0x01, 0x00, 0x01, 7});
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> items;
    int result;
    uint8_t firstByte;  // of the value after the 4-byte header
  };
  const Case cases[] = {
      {"picture, fill, aes3", {picture, fill, aes}, 1, 9},
      {"generic before aes3", {fill, generic, aes}, 1, 7},
      {"no sound", {picture, fill}, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> package;
    for (const auto& i : c.items) package.insert(package.end(), i.begin(), i.end());
    const uint8_t* value = nullptr;
    uint64_t len = 0;
    ASSERT_EQ(FindOPAtomSoundElement(package.data(), package.size(), &value, &len), c.result) << c.name;
    // The value is looked at only for a found item, as the pointer is still null when there is no
    // sound.
    if (c.result == 1) {
      EXPECT_EQ(value[4], c.firstByte) << c.name;
    }
  }
  // The sound item loses its last byte: its length says 6, but 5 bytes are left. The whole picture
  // item before it shows that the search got past that one first.
  std::vector<uint8_t> cut = picture;
  cut.insert(cut.end(), aes.begin(), aes.end() - 1);
  const uint8_t* value = nullptr;
  uint64_t len = 0;
  EXPECT_EQ(FindOPAtomSoundElement(cut.data(), cut.size(), &value, &len), -1);
  EXPECT_EQ(value, nullptr);
}

}  // namespace

}  // namespace opatom_handler_test
