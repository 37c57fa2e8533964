// The MXF handler on damaged edit units (ffmpeg files with one edit unit
// changed in memory), seeks, and its sound handlers at the edge of a field.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formathandlers/handlers/mxf/FormatMXFHandler.h"
#include "formathandlers/handlers/tests/HandlerFixtures.h"
#include "vrkdatareader/fileio/VrkFileReader.h"

using qvn::media::MediaFile;

namespace mxf_handler_edges_test {
namespace {

using Bytes = std::vector<uint8_t>;

// The first 12 bytes also begin the sound and data keys built below. Byte 12 tells the kinds
// apart, so a test either compares all 13 bytes or compares 12 and checks byte 12 itself.
const uint8_t kPicture[13] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x05};
// A whole key of 16 bytes. Tests copy it over an item's key and leave the length and value behind
// it as they were.
const uint8_t kPartition[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x03, 0x04, 0x00};

// Offsets count from the start of the file, not of the edit unit, so a test can patch its copy of
// the file with them directly. For a long-form length, value - key - 17 is the number of length
// bytes after the first.
struct Item {
  size_t key;     // offset of the key in the file
  size_t value;   // offset of the value
  size_t length;  // of the value
};

// The KLV items of LENGTH bytes from START.
std::vector<Item> Items(const Bytes& f, size_t start, size_t length) {
  std::vector<Item> out;
  size_t p = start;
  // An item needs its 16-byte key and at least one length byte inside the range; a shorter tail
  // ends the walk. The range has to start on a key, because each next position comes from the
  // length just read.
  while (p + 17 <= start + length) {
    size_t len = f[p + 16], h = 17;
    // With the high bit set, the low seven bits say how many big-endian length bytes follow. For
    // 83 01 02 03, n is 3, len becomes 0x010203 = 66,051 and the value starts 20 bytes after the
    // key. Without the high bit the byte is the length itself.
    if (len & 0x80) {
      const size_t n = len & 0x7F;
      len = 0;
      for (size_t i = 0; i < n; ++i) len = (len << 8) | f[p + 17 + i];
      h += n;
    }
    out.push_back({p, p + h, len});
    // The header is at least 17 bytes, so the walk moves on even over an item with an empty value.
    p += h + len;
  }
  return out;
}

bool IsKey(const Bytes& f, const Item& i, const uint8_t* prefix, size_t n) {
  return std::memcmp(f.data() + i.key, prefix, n) == 0;
}

// Encodes the two source files once for the whole suite. The tests share them through static
// pointers, so a test must change a copy and never the shared bytes.
class MxfFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new qvn::testsupport::TempDir();
    // At 25 frames a second, 0.2 seconds give five edit units, 0 to 4. The buffer size of
    // 1,200,000 bits is exactly one frame at 30 Mbit/s, which goes with the constant frame size
    // the tests count on.
    s_d10 = new Bytes(handlertest::FfmpegBytes(
        *s_dir,
        "-f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=r=48000 -t 0.2 " +
        qvn::testsupport::Mpeg2CbrVideo() +
        "-pix_fmt yuv422p "
        "-g 1 -b:v 30M -minrate 30M -maxrate 30M -bufsize 1200000 -rc_init_occupancy 1200000 -intra_vlc 1 "
        "-non_linear_quant 1 -q:v 1 -qmin 1 -qmax 12 -dc 10 -ps 1 -flags +ildct+ilme -ac 4 -c:a pcm_s16le -f mxf_d10"));
    // The one sine input is mapped twice, so the file has two sound streams beside the picture.
    s_op1a = new Bytes(handlertest::FfmpegBytes(
        *s_dir, "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000 -t 0.2 -map 0 -map 1 -map 1 "
                "-c:v dvvideo -pix_fmt yuv422p -c:a pcm_s24le -f mxf"));
  }
  static void TearDownTestSuite() {
    // The directory goes last, since it was created first and both files were encoded with it.
    delete s_d10;
    delete s_op1a;
    delete s_dir;
  }

  // A handler over FILE (in memory), initialised.
  static std::unique_ptr<CFormatMXFHandler> Open(const Bytes& file, int type, VrkMXFInfoEx& info) {
    auto h = std::make_unique<CFormatMXFHandler>(qvn::media::MediaFileOf(type), 3);
    // EXPECT is used here because the ASSERT macros return without a value and so do not compile
    // in a function that returns one. A failed open is recorded and the function goes on.
    EXPECT_EQ(h->OpenSrc(new CMemoryFileReader(file, "edge.mxf")), 0);
    EXPECT_EQ(h->InitVrkData(&info, nullptr, nullptr, false, nullptr), 0);
    return h;
  }
  // The items of edit unit N of FILE.
  static std::vector<Item> Unit(const Bytes& file, int type, int n) {
    // A separate handler is opened just to learn where the essence starts and how long an edit
    // unit is. Call this on the undamaged bytes: the offsets found stay right for later changes
    // that keep the file's size.
    CFormatMXFHandler h(qvn::media::MediaFileOf(type), 3);
    EXPECT_EQ(h.OpenSrc(new CMemoryFileReader(file, "probe.mxf")), 0);
    // Edit units have a constant size here, so unit N starts N sizes after the essence start; unit
    // 2 begins two whole units in.
    return Items(file, h.EssenceStart() + static_cast<size_t>(n) * h.EditUnitByteCount(), h.EditUnitByteCount());
  }

  static qvn::testsupport::TempDir* s_dir;
  static Bytes* s_d10;
  static Bytes* s_op1a;
};

qvn::testsupport::TempDir* MxfFiles::s_dir = nullptr;
Bytes* MxfFiles::s_d10 = nullptr;
Bytes* MxfFiles::s_op1a = nullptr;

// One way to spoil an edit unit. The function gets the items as they were before the damage, with
// offsets into the same bytes it changes.
struct Damage {
  const char* name;
  std::function<void(Bytes&, const std::vector<Item>&)> apply;
  int video;  // code of GetNextVideoData on the damaged unit
};

TEST_F(MxfFiles, DamagedEditUnitsGiveTheirCodes) {
  auto picture = [](const Bytes& f, const std::vector<Item>& items) {
    return std::find_if(items.begin(), items.end(), [&](const Item& i) { return IsKey(f, i, kPicture, 13); });
  };
  // The damage is done in place, so later units keep their offsets. Changing byte 12 hides the
  // picture from a key search but leaves its length readable, while 0xAA over four bytes ruins the
  // start of the next item's key. That second case needs an item after the picture.
  const Damage damages[] = {
      {"no picture element",
       [&](Bytes& f, const std::vector<Item>& items) { f[picture(f, items)->key + 12] = 0x7F; }, -1},
      {"no key behind the picture",
       [&](Bytes& f, const std::vector<Item>& items) { std::memset(f.data() + (picture(f, items) + 1)->key, 0xAA, 4); },
       22},
      {"picture longer than the edit unit",
       [&](Bytes& f, const std::vector<Item>& items) {
         const Item& p = *picture(f, items);
         // Sets the length bytes after the first to 0xFF and keeps the first, so the header stays
         // the same size while the length becomes the largest it can hold. Three such bytes give
         // 16,777,215.
         std::memset(f.data() + p.key + 17, 0xFF, p.value - p.key - 17);
       },
       23},
      {"partition pack in the essence",
       [&](Bytes& f, const std::vector<Item>& items) { std::memcpy(f.data() + items.front().key, kPartition, 16); }, 100},
  };
  for (const Damage& d : damages) {
    Bytes file = *s_d10;
    // The items are worked out before the change is applied, as the argument is evaluated before
    // the call. Unit 2 is the third frame, so two good ones come before it.
    d.apply(file, Unit(file, 12, 2));
    VrkMXFInfoEx info;
    auto h = Open(file, 12, info);
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    uint8_t* data = nullptr;
    AncillarySampleList anc;
    // Units 0 and 1 must read well, picture first and then sound, to bring the handler to the
    // damaged unit. An error here would mean that the damage reached too far.
    for (int u = 0; u < 2; ++u) {
      ASSERT_EQ(h->GetNextVideoData(&count, &vi, &data, &anc, true), 0) << d.name;
      int fields = 0;
      BlockAudioInfo* ai = nullptr;
      uint8_t* audio = nullptr;
      ASSERT_EQ(h->GetNextAudioData(&fields, &ai, &audio), 0) << d.name;
    }
    EXPECT_EQ(h->GetNextVideoData(&count, &vi, &data, &anc, true), d.video) << d.name;
    EXPECT_NE(vi, nullptr) << "the descriptor goes out also on failure: " << d.name;
  }
}

// Just a sound key is replaced here and the picture key stays whole, yet the picture read of that
// unit is expected to return 100 as well as the sound read.
TEST_F(MxfFiles, APartitionPackEndsPcmSoundToo) {
  Bytes file = *s_op1a;
  const auto items = Unit(file, 60, 2);
  // Finds the first sound element by the shared 12 bytes and 0x16 in byte 12. The file has two
  // sound streams, and the second one's element is left alone.
  const auto sound = std::find_if(items.begin(), items.end(), [&](const Item& i) {
    return std::memcmp(file.data() + i.key, kPicture, 12) == 0 && file[i.key + 12] == 0x16;
  });
  ASSERT_NE(sound, items.end());
  std::memcpy(file.data() + sound->key, kPartition, 16);
  VrkMXFInfoEx info;
  auto h = Open(file, 60, info);
  int count = 0, fields = 0;
  BlockVideoInfo* vi = nullptr;
  BlockAudioInfo* ai = nullptr;
  uint8_t *data = nullptr, *audio = nullptr;
  for (int u = 0; u < 2; ++u) {
    ASSERT_EQ(h->GetNextVideoData(&count, &vi, &data, nullptr, true), 0);
    ASSERT_EQ(h->GetNextAudioData(&fields, &ai, &audio), 0);
  }
  EXPECT_EQ(h->GetNextVideoData(&count, &vi, &data, nullptr, true), 100);
  EXPECT_EQ(h->GetNextAudioData(&fields, &ai, &audio), 100);
}

TEST_F(MxfFiles, ImxFillerInFrontOfTheSequenceHeaderIsRemoved) {
  // The packets are taken by path, so the bytes held in memory are first written out to a file.
  // They come from the unchanged file and serve as the reference for each case.
  const auto packets = [&] {
    const std::string path = s_dir->WriteFile("d10.mxf", std::string(s_d10->begin(), s_d10->end())).string();
    return handlertest::VideoPackets(*s_dir, path);
  }();
  // The number of zero bytes put in front of the picture, and the code expected from the read of
  // that frame.
  struct Case {
    size_t filler;
    int result;
  };
  // The result does not simply follow the size: 512 and 4,608 zero bytes are accepted, while
  // 1,024, which lies between them, gives -4.
  for (const Case c : {Case{512, 0}, Case{4608, 0}, Case{1024, -4}}) {
    Bytes file = *s_d10;
    // Unit 1 is changed rather than unit 0, because InitVrkData describes the file from its first
    // frame and that has to stay readable.
    const auto items = Unit(file, 12, 1);
    const Item& p = *std::find_if(items.begin(), items.end(), [&](const Item& i) { return IsKey(file, i, kPicture, 13); });
    // CBR frames end in stuffing: room to move the picture back.
    ASSERT_TRUE(std::all_of(file.begin() + static_cast<long>(p.value + p.length - c.filler),
                            file.begin() + static_cast<long>(p.value + p.length), [](uint8_t b) { return b == 0; }));
    // The ranges overlap, so this has to be memmove, and it must run before the front is zeroed or
    // the start of the picture would be lost. The last filler bytes drop out, which the check
    // above showed to be zeros. The element keeps its length.
    std::memmove(file.data() + p.value + c.filler, file.data() + p.value, p.length - c.filler);
    std::memset(file.data() + p.value, 0, c.filler);
    VrkMXFInfoEx info;
    auto h = Open(file, 12, info);
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    uint8_t* data = nullptr;
    ASSERT_EQ(h->GetNextVideoData(&count, &vi, &data, nullptr, true), 0);
    ASSERT_EQ(h->GetNextVideoData(&count, &vi, &data, nullptr, true), c.result) << c.filler;
    // A refused frame leaves no picture to compare, so the case ends here.
    if (c.result != 0) continue;
    // The frame read with exact set comes without its trailing zeros, so the reference packet is
    // trimmed the same way before size and content are compared.
    Bytes expected = packets[1];
    while (!expected.empty() && expected.back() == 0) expected.pop_back();
    ASSERT_EQ(static_cast<size_t>(vi->nSize), expected.size());
    EXPECT_EQ(std::memcmp(data, expected.data(), expected.size()), 0);
    // Without exact, the frame is padded to the computed size (30 Mbit/s at 25).
    ASSERT_EQ(h->GetNextVideoData(&count, &vi, &data, nullptr, false), 0);
    // 30,000,000 bits a second over 25 frames and 8 bits a byte make 150,000 bytes. This read
    // takes the next frame, unit 2, which was not changed.
    EXPECT_EQ(vi->nSize, 150000);
  }
}

TEST_F(MxfFiles, SeeksLandOnTheFieldsFrameAndStopAtTheEnd) {
  VrkMXFInfoEx info;
  auto h = Open(*s_d10, 12, info);
  int in = 0, out = 0, vs = 0;
  ASSERT_EQ(h->GetInOut(&in, &out, &vs), 0);
  int64_t reached = -1;
  // A seek past the end returns 1 rather than 0, and still reports the requested field as reached.
  // The seek after it must succeed, so a refused seek may not leave the handler stuck.
  EXPECT_EQ(h->GoToSrcFieldOffset(out + 4, &reached), 1) << "beyond the end of a closed file";
  EXPECT_EQ(reached, out + 4);
  ASSERT_EQ(h->GoToSrcFieldOffset(7, &reached), 0);
  int count = 0;
  BlockVideoInfo* vi = nullptr;
  uint8_t* data = nullptr;
  ASSERT_EQ(h->GetNextVideoData(&count, &vi, &data, nullptr, true), 0);
  const std::string path = s_dir->WriteFile("seek.mxf", std::string(s_d10->begin(), s_d10->end())).string();
  // Two fields make a frame, so 7 / 2 = 3: fields 6 and 7 both belong to packet 3, counted from 0.
  Bytes expected = handlertest::VideoPackets(*s_dir, path)[3];
  while (!expected.empty() && expected.back() == 0) expected.pop_back();
  ASSERT_EQ(static_cast<size_t>(vi->nSize), expected.size()) << "field 7 is in frame 3";
  EXPECT_EQ(std::memcmp(data, expected.data(), expected.size()), 0);
}

// One edit unit of SAMPLES 24-bit samples of CHANNELS channels in one PCM
// element: sample j of channel c is (j + 1) * 16 + c.
Bytes PcmEditUnit(int samples, int channels) {
  // The 16-byte key is followed by 0x83 and three length bytes, so the samples start at byte 20.
  // For 100 samples of 2 channels the length is 600, written 00 02 58.
  Bytes u = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x16, 0x01, 0x01, 0x01, 0x83};
  const size_t len = static_cast<size_t>(samples) * channels * 3;
  u.push_back(static_cast<uint8_t>(len >> 16));
  u.push_back(static_cast<uint8_t>(len >> 8));
  u.push_back(static_cast<uint8_t>(len));
  for (int j = 0; j < samples; ++j)
    for (int c = 0; c < channels; ++c) {
      // The values step by 16 so that up to 16 channels never share one, and they start at 16 so
      // that a real sample is never mistaken for zero fill. Bytes go out lowest first: sample 0 of
      // channel 1 is 17, stored as 11 00 00.
      const int v = (j + 1) * 16 + c;
      u.push_back(static_cast<uint8_t>(v));
      u.push_back(static_cast<uint8_t>(v >> 8));
      u.push_back(static_cast<uint8_t>(v >> 16));
    }
  return u;
}

TEST(MxfPcmSound, ShortFieldsRepeatTheLastSampleUpToTwo) {
  CFormatMXFHandler owner(MediaFile::kMxfOp1aDvcPro, 0);
  for (int shortBy : {0, 1, 2, 3}) {
    // A new handler for each case, so that no samples left from the previous one can fill the gap.
    CFormatMXFHandler::CMXFPCMHandler pcm(&owner, 2, 1, 24);
    const Bytes unit = PcmEditUnit(960 - shortBy, 2);
    ASSERT_EQ(pcm.LoadNextSamples(unit.data(), static_cast<uint32_t>(unit.size())), 0);
    // Filled with 0xEE so that bytes the handler does not write stand out in the checks below.
    Bytes field(2 * 2944, 0xEE);
    const int r = pcm.FillAudioField(field.data(), 960, 2944);
    if (shortBy == 3) {
      EXPECT_EQ(r, -2);
      continue;
    }
    ASSERT_EQ(r, 0) << shortBy;
    for (int c = 0; c < 2; ++c) {
      const auto s = handlertest::BlockSamples(field.data(), c, 2944);
      ASSERT_EQ(s.size(), 960u);
      EXPECT_EQ(s[0], 16 + c);
      // With two samples missing, the unit ends at sample 957, whose value is 958 * 16 + c.
      // Samples 958 and 959 both repeat it.
      EXPECT_EQ(s[959], (960 - shortBy) * 16 + c) << "the last sample stands in for the missing ones";
      // A channel's block has 3 bytes in front and 960 * 3 = 2,880 bytes of samples, which leaves
      // 61 of its 2,944 bytes. They have to be zero, and as the buffer began as 0xEE the handler
      // must have written them.
      EXPECT_TRUE(std::all_of(field.begin() + c * 2944 + 3 + 3 * 960, field.begin() + (c + 1) * 2944,
                              [](uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(pcm.GetAvailableSamples(), 0);
  }
}

TEST(MxfPcmSound, BadEditUnitsGiveTheirCodes) {
  CFormatMXFHandler owner(MediaFile::kMxfOp1aDvcPro, 0);
  // One handler takes all the bad units in turn, so the last check also shows that none of them
  // left samples behind.
  CFormatMXFHandler::CMXFPCMHandler pcm(&owner, 2, 1, 24);
  Bytes unit = PcmEditUnit(100, 2);
  Bytes noKey = unit;
  noKey[0] = 0x55;
  EXPECT_EQ(pcm.LoadNextSamples(noKey.data(), static_cast<uint32_t>(noKey.size())), -16);
  Bytes tooLong = unit;
  // Byte 17 is the top length byte. The length goes from 600 to 0x7F0258 = 8,323,672, far more
  // than the unit holds.
  tooLong[17] = 0x7F;
  EXPECT_EQ(pcm.LoadNextSamples(tooLong.data(), static_cast<uint32_t>(tooLong.size())), -15);
  // The element still states 600 bytes, but 590 are passed in. This gives the positive code 1,
  // unlike the negative codes above.
  EXPECT_EQ(pcm.LoadNextSamples(unit.data(), static_cast<uint32_t>(unit.size() - 10)), 1) << "element cut short";
  // More than the channel buffer holds (8,192 bytes a channel) is refused.
  const Bytes big = PcmEditUnit(2800, 2);
  EXPECT_LT(pcm.LoadNextSamples(big.data(), static_cast<uint32_t>(big.size())), 0);
  EXPECT_EQ(pcm.GetAvailableSamples(), 0);
}

// A D-10 sound element: 4-byte header (count at bytes 1-2), then sample
// frames of 8 sub-frames; sample j of channel c is (j + 1) * 16 + c.
Bytes Aes3EditUnit(int frames) {
  // The length covers the 4-byte header and 32 bytes for each sample frame: 960 frames give
  // 30,724. The count in the header goes lowest byte first, opposite to the length: 960 is C0 03.
  Bytes u = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x06, 0x01, 0x10, 0x00, 0x83};
  const size_t len = 4 + static_cast<size_t>(frames) * 32;
  u.push_back(static_cast<uint8_t>(len >> 16));
  u.push_back(static_cast<uint8_t>(len >> 8));
  u.push_back(static_cast<uint8_t>(len));
  u.push_back(0);
  u.push_back(static_cast<uint8_t>(frames));
  u.push_back(static_cast<uint8_t>(frames >> 8));
  u.push_back(0xFF);
  for (int j = 0; j < frames; ++j)
    for (int c = 0; c < 8; ++c) {
      // The 24-bit sample sits four bits up in its 32-bit sub-frame. Sample 0 of channel 1 is 17,
      // shifted to 0x110 and stored as 10 01 00 00.
      const uint32_t v = static_cast<uint32_t>((j + 1) * 16 + c) << 4;
      for (int b = 0; b < 4; ++b) u.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
  return u;
}

TEST(MxfAes3Sound, ShortFieldsTakeTheLastSampleFramesAgain) {
  CFormatMXFHandler owner(MediaFile::kImx, 0);
  for (int shortBy : {1, 2, 3}) {
    // The handler is set up for 4 channels although the element carries 8 sub-frames a sample, so
    // the checks also show that the right ones are picked.
    CFormatMXFHandler::CMXFAES3Handler aes(&owner, 4, 24);
    const Bytes unit = Aes3EditUnit(960 - shortBy);
    ASSERT_EQ(aes.LoadNextSamples(unit.data(), static_cast<uint32_t>(unit.size())), 0);
    Bytes field(4 * 2944, 0);
    const int r = aes.FillAudioField(field.data(), 960, 2944);
    if (shortBy == 3) {
      EXPECT_EQ(r, -2);
      continue;
    }
    ASSERT_EQ(r, 0);
    for (int c = 0; c < 4; ++c) {
      const auto s = handlertest::BlockSamples(field.data(), c, 2944);
      ASSERT_EQ(s.size(), 960u);
      EXPECT_EQ(s[957 - shortBy], (958 - shortBy) * 16 + c);
      // The last SHORTBY frames repeat: sample 960 - shortBy + i is frame 960 - 2 shortBy + i.
      for (int i = 0; i < shortBy; ++i) EXPECT_EQ(s[static_cast<size_t>(960 - shortBy + i)], (960 - 2 * shortBy + i + 1) * 16 + c);
    }
  }
}

}  // namespace

namespace {

// A first frame the codec handler cannot describe fails InitVrkData with -3.
TEST(MxfFirstFrame, UndescribableFirstFramesFailTheDescription) {
  struct Case {
    const char* name;
    const char* args;
    int type;
  };
  const Case cases[] = {
      {"dnxhd", "-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.12 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -flags +ildct -f mxf", 61},
      {"avc-intra", "-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.12 -c:v libx264 -avcintra-class 100 "
                    "-pix_fmt yuv422p10le -flags +ildct -f mxf", 65},
  };
  for (const Case& c : cases) {
    qvn::testsupport::TempDir dir;
    Bytes file = handlertest::FfmpegBytes(dir, c.args);
    CFormatMXFHandler probe(qvn::media::MediaFileOf(c.type), 3);
    ASSERT_EQ(probe.OpenSrc(new CMemoryFileReader(file, "probe.mxf")), 0);
    // These are the items of unit 0, the frame InitVrkData looks at.
    const auto items = Items(file, probe.EssenceStart(), probe.EditUnitByteCount());
    const auto pic = std::find_if(items.begin(), items.end(), [&](const Item& i) {
      return std::memcmp(file.data() + i.key, kPicture, 12) == 0 && (file[i.key + 12] == 0x15 || file[i.key + 12] == 0x05);
    });
    ASSERT_NE(pic, items.end()) << c.name;
    // Just the start of the picture's value is wiped. Its key and length stay, so the file still
    // opens and the picture is still found, and the failure has to come from the frame's content.
    std::memset(file.data() + pic->value, 0, 1024);
    CFormatMXFHandler h(qvn::media::MediaFileOf(c.type), 3);
    ASSERT_EQ(h.OpenSrc(new CMemoryFileReader(file, "bad.mxf")), 0) << c.name;
    VrkMXFInfoEx info;
    EXPECT_EQ(h.InitVrkData(&info, nullptr, nullptr, false, nullptr), -3) << c.name;
  }
}

}  // namespace

namespace {

// A 436M element larger than any frame's ancillary data is dropped: the
// frame goes on without it and nothing is copied past the element buffer.
TEST(Mxf436mElement, AnOversizedElementIsDroppedAndTheFrameGoesOn) {
  qvn::testsupport::TempDir dir;
  Bytes file = handlertest::FfmpegBytes(dir, "-f lavfi -i testsrc=size=1440x1080:rate=25 -t 0.12 -c:v dvvideo "
                                             "-pix_fmt yuv422p -flags +ildct -f mxf");
  CFormatMXFHandler probe(MediaFile::kOp1aDvcProHd, 3);
  ASSERT_EQ(probe.OpenSrc(new CMemoryFileReader(file, "probe.mxf")), 0);
  // The second edit unit is rebuilt, so that the first can still be used for the description.
  const auto items = Items(file, probe.EssenceStart() + probe.EditUnitByteCount(), probe.EditUnitByteCount());
  const auto pic = std::find_if(items.begin(), items.end(), [&](const Item& i) {
    return std::memcmp(file.data() + i.key, kPicture, 12) == 0 && file[i.key + 12] == 0x18;
  });
  ASSERT_NE(pic, items.end());
  ASSERT_EQ(pic->value - pic->key, 20u) << "4-byte BER length";
  // The picture item becomes a 500,001-byte data element and a shorter picture.
  const uint32_t data = CFormatMXFHandler::k436mBufferBytes + 1;
  // The second header takes 20 bytes out of the old value, so both elements together fill exactly
  // the old item and the next key stays in place. A 576,000-byte picture leaves 576,000 - 500,001
  // - 20 = 75,979 bytes.
  const uint32_t rest = static_cast<uint32_t>(pic->length) - data - 20;
  uint8_t* p = file.data() + pic->key;
  const uint8_t dataKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x17, 0x01, 0x02, 0x01};
  std::memcpy(p, dataKey, 16);
  // 0x83 announces three length bytes, highest first: 500,001 is 07 A1 21.
  p[16] = 0x83;
  p[17] = static_cast<uint8_t>(data >> 16);
  p[18] = static_cast<uint8_t>(data >> 8);
  p[19] = static_cast<uint8_t>(data);
  // The second header lies inside the old picture's value, right after the data element's last
  // byte.
  uint8_t* q = p + 20 + data;
  std::memcpy(q, kPicture, 12);
  q[12] = 0x18;
  q[13] = 0x01;
  q[14] = 0x01;
  q[15] = 0x00;
  q[16] = 0x83;
  q[17] = static_cast<uint8_t>(rest >> 16);
  q[18] = static_cast<uint8_t>(rest >> 8);
  q[19] = static_cast<uint8_t>(rest);

  CFormatMXFHandler h(MediaFile::kOp1aDvcProHd, 3);
  ASSERT_EQ(h.OpenSrc(new CMemoryFileReader(file, "big436m.mxf")), 0);
  VrkMXFInfoEx info;
  ASSERT_EQ(h.InitVrkData(&info, nullptr, nullptr, false, nullptr), 0);
  int count = 0;
  BlockVideoInfo* vi = nullptr;
  uint8_t* out = nullptr;
  AncillarySampleList anc;
  ASSERT_EQ(h.GetNextVideoData(&count, &vi, &out, &anc, false), 0);
  // The first read took the unchanged frame; this one meets the oversized element.
  ASSERT_EQ(h.GetNextVideoData(&count, &vi, &out, &anc, false), 0) << "the frame goes on";
  EXPECT_TRUE(anc.empty());
  // The picture in the file is now shorter, but without exact the frame still comes out at its
  // full computed size.
  EXPECT_EQ(vi->nSize, 576000);
  EXPECT_EQ(std::memcmp(out, q + 20, 64), 0) << "the picture that followed the element";
  // The third frame must read too, which shows that dropping the element did not lose the position
  // in the file.
  ASSERT_EQ(h.GetNextVideoData(&count, &vi, &out, &anc, false), 0);
}

}  // namespace

// Seeks count from the file's first field: the description states it as the
// start timecode, with the end after the last frame.
TEST(MxfStartTimecode, FirstAndEndFieldsFollowTheStartTimecode) {
  struct Case {
    const char* timecode;
    // Seconds times 25 frames times 2 fields, plus 2 for each extra frame: 01:00:01:05 is 3,601 *
    // 50 + 5 * 2 = 180,060.
    int first;  // fields from midnight
  } cases[] = {{"00:00:00:00", 0}, {"10:00:00:00", 1800000}, {"01:00:01:05", 180060}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timecode);
    qvn::testsupport::TempDir dir;
    const std::string path = dir.FileString("tc.mxf");
    qvn::testsupport::Ffmpeg(std::string("-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 4 -c:v dnxhd -b:v 120M "
                                         "-pix_fmt yuv422p -flags +ildct -timecode ") +
                             c.timecode + " -f mxf '" + path + "'");
    CFormatMXFHandler handler(MediaFile::kMxfOp1aDnxhd, 3);
    ASSERT_EQ(handler.OpenSrc(path.c_str()), 0);
    VrkMXFInfoEx info;
    int fields = 0;
    ASSERT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
    EXPECT_EQ(info.m_nIn, c.first);
    EXPECT_EQ(info.m_nFileFirstField, c.first);
    // The four encoded frames are 8 fields, and the end is the field after the last one, not the
    // last one itself.
    EXPECT_EQ(info.m_nFileEndField, c.first + 8);
  }
}

}  // namespace mxf_handler_edges_test
