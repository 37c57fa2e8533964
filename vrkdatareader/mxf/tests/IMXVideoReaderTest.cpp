// The constant edit-unit video reader on ffmpeg D-10 and OP1a DNxHD files:
// every unit equals ffmpeg's own packet, forward and backward, into the
// reader's buffer and into the caller's.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrkdatareader/mxf/IMXReaders.h"

namespace {

using qvn::testsupport::RunShell;
using qvn::testsupport::TempDir;

// Checks CIMXVideoReader against files that ffmpeg writes during the test run, comparing the MD5
// of each unit with the one ffmpeg lists for the same packet. The IMXVideo fixture generates a
// file per case, collects its packet list and opens a reader on it; its tests then read, look up
// and reposition. The other tests make their own files for what needs special input: a frame
// classifier, units over 2 MiB, and offsets over 4 GiB. Positions given to the reader count
// fields, two to a frame, while packet lists are indexed by frame.
std::string Md5(const uint8_t* p, size_t n) {
  unsigned char d[16];
  unsigned int len = 0;
  EVP_Digest(p, n, d, &len, EVP_md5(), nullptr);
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
  return hex;
}

struct Packet {
  uint32_t size;
  std::string md5;
};

// ffmpeg's packets of the first video stream, as stored.
std::vector<Packet> FrameMd5(const std::string& path) {
  auto r = RunShell("ffmpeg -v error -i '" + path + "' -map 0:v -c copy -f framemd5 -");
  EXPECT_TRUE(r.Ok()) << r.err;
  std::vector<Packet> out;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    // Lines starting with # are the listing's header, not packets.
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ls(line);
    std::string cell;
    while (std::getline(ls, cell, ',')) f.push_back(cell.substr(cell.find_first_not_of(' ')));
    // The columns are stream, dts, pts, duration, size and hash, so the size is cell 4 and the MD5
    // cell 5.
    if (f.size() >= 6) out.push_back({static_cast<uint32_t>(std::stoul(f[4])), f[5]});
  }
  return out;
}

// The arguments go between "ffmpeg -y" and the quoted output path, so they have to end with the
// output format. The frame count must match what they produce: 0.4 s at 25 frames per second is
// 10. The type is a code that the tests translate with VideoDataTypeOf.
struct FileCase {
  const char* name;
  std::string args;
  int32_t type;
  uint32_t frames;
};

// Other tests take entries 1 and 2 by index for their DNxHD and AVC-Intra arguments, so a new case
// belongs at the end.
const FileCase kFiles[] = {
    {"d10",
     "-f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=r=48000 -t 0.4 " + qvn::testsupport::Mpeg2CbrVideo() +
     "-pix_fmt yuv422p "
     "-g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 "
     "-non_linear_quant 1 -q:v 1 -qmin 1 -qmax 12 -dc 10 -ps 1 -flags +ildct+ilme -ac 4 -c:a pcm_s16le -f mxf_d10",
     8, 10},
    {"dnxhd",
     "-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 6 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -flags +ildct "
     "-f mxf",
     14, 6},
    {"avcintra",
     "-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 4 -c:v libx264 -avcintra-class 100 -pix_fmt yuv422p10le "
     "-flags +ildct -f mxf",
     23, 4},
};

// Members are destroyed in reverse order, so the reader goes before the temporary directory that
// holds its file.
class IMXVideo : public ::testing::TestWithParam<FileCase> {
 protected:
  void SetUp() override {
    m_path = m_dir.FileString(std::string(GetParam().name) + ".mxf");
    auto r = RunShell(std::string("ffmpeg -v error -y ") + GetParam().args + " '" + m_path + "'");
    ASSERT_TRUE(r.Ok()) << r.err;
    m_packets = FrameMd5(m_path);
    // The tests take their loop bounds from either count, so a differing number of packets stops
    // the case here.
    ASSERT_EQ(m_packets.size(), GetParam().frames);
    auto* file = new CLocalFileReader();
    ASSERT_EQ(file->OpenFile(m_path.c_str(), 0), 0);
    ASSERT_EQ(m_reader.Open(file, 1), 0);
  }
  TempDir m_dir;
  std::string m_path;
  std::vector<Packet> m_packets;
  CIMXVideoReader m_reader{"test"};
};

TEST_P(IMXVideo, UnitsEqualFfmpegPacketsBothWays) {
  VrkDataReader::VideoInfo info;
  ASSERT_TRUE(m_reader.GetVideoInfo(&info));
  EXPECT_EQ(info.videoDataType, qvn::media::VideoDataTypeOf(GetParam().type));
  EXPECT_FALSE(m_reader.IsGrowing());
  // Starts at 9 so that the 0 expected below must have been written by the call.
  uint32_t in = 9, out = 0;
  int32_t system = 0;
  ASSERT_EQ(m_reader.GetInOut(&in, &out, &system), 0);
  EXPECT_EQ(system, 3);
  EXPECT_EQ(in, 0u);
  // Counted in fields: 10 frames give an out point of 20.
  EXPECT_EQ(out, 2 * GetParam().frames);
  int32_t rate = 0, unit = 0;
  uint8_t aspect = 9;
  ASSERT_EQ(m_reader.GetPictureFormat(&rate, &unit, &aspect), 0);
  // Fields per second, 50 for 25 frames.
  EXPECT_EQ(rate, 50);
  EXPECT_EQ(static_cast<uint64_t>(unit), m_reader.EditUnitByteCount());
  // An edit unit also holds keys, lengths and the other items, so it is larger than its picture
  // alone.
  EXPECT_GT(unit, static_cast<int32_t>(m_packets[0].size));
  // ffmpeg stores 16:9 for the HD files; for this D-10 file (square samples)
  // the ratio of its stored size, nearer 4:3 than 16:9.
  EXPECT_EQ(aspect, std::string(GetParam().name) == "d10" ? 2 : 3);

  // Direct: pointers into the reader's buffer.
  for (size_t i = 0; i < m_packets.size(); ++i) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    double t = -1;
    ASSERT_EQ(m_reader.GetNextData(&data, 0, &size, &t), 0) << i;
    EXPECT_EQ(size, m_packets[i].size) << i;
    EXPECT_EQ(Md5(data, size), m_packets[i].md5) << i;
    // Times are in seconds from the start: unit 3 is at 3 / 25 = 0.12.
    EXPECT_DOUBLE_EQ(t, i / 25.0);
  }
  uint8_t* none = nullptr;
  uint32_t size = 0;
  // Running into the end must leave the position after the last unit, since the backward loop
  // starts from there.
  EXPECT_EQ(m_reader.GetNextData(&none, 0, &size, nullptr), 100);

  // Backward into the caller's buffer.
  std::vector<uint8_t> buffer(m_packets[0].size + 1000);
  // The test comes before the decrement, so the index runs from the last unit down to 0 without
  // the unsigned value wrapping.
  for (size_t i = m_packets.size(); i-- > 0;) {
    uint8_t* data = buffer.data();
    ASSERT_EQ(m_reader.GetPrevData(&data, static_cast<uint32_t>(buffer.size()), &size, nullptr), 0) << i;
    // An unchanged pointer shows that the unit was copied to the caller and not lent from the
    // reader's buffer.
    EXPECT_EQ(data, buffer.data());
    EXPECT_EQ(Md5(buffer.data(), size), m_packets[i].md5) << i;
  }
  EXPECT_EQ(m_reader.GetPrevData(&none, 0, &size, nullptr), 100);

  // A buffer too small: the size needed, and the unit is not consumed.
  uint8_t small[16];
  uint8_t* s = small;
  // The backward loop ended before unit 0, so that is the unit being refused here and delivered by
  // the next successful call.
  EXPECT_EQ(m_reader.GetNextData(&s, sizeof small, &size, nullptr), 101);
  EXPECT_EQ(size, m_packets[0].size);
  ASSERT_EQ(m_reader.GetNextData(&none, 0, &size, nullptr), 0);
  EXPECT_EQ(Md5(none, size), m_packets[0].md5);
}

TEST_P(IMXVideo, IndexLookupsPointAtTheUnitsAndTheirElements) {
  const std::string bytes = qvn::testsupport::ReadFile(m_path);
  auto isKlv = [&](uint64_t at) {
    static const uint8_t kPrefix[4] = {0x06, 0x0E, 0x2B, 0x34};
    // The bound comes first: an offset within 16 bytes of the end of the file counts as no item
    // instead of being read past the end.
    return at + 16 <= bytes.size() && std::memcmp(bytes.data() + at, kPrefix, 4) == 0;
  };
  const uint64_t frames = GetParam().frames;
  // An index segment belongs to a body stream, so the lookup needs the ID from the partition being
  // read.
  const uint32_t body = m_reader.Segments()[m_reader.CurrentSegment()].partition->bodySID;
  const Vrk_Mxf::IndexSegment* seg = m_reader.FindIndexSegment(0, body);
  ASSERT_NE(seg, nullptr);
  ASSERT_FALSE(seg->deltaEntries.empty());
  // Each unit follows the last; the element offsets walk its items.
  uint64_t expected = m_reader.EssenceStart();
  bool pictureSeen = false;
  for (uint64_t u = 0; u < frames; ++u) {
    // Offsets are positions in the file: unit 2 lies at the essence start plus twice the edit unit
    // size.
    const uint64_t at = m_reader.GetEditUnitOffset(u);
    EXPECT_EQ(at, expected) << u;
    EXPECT_TRUE(isKlv(at)) << u;
    for (uint32_t d = 0; d < seg->deltaEntries.size(); ++d) {
      const uint64_t el = m_reader.GetElementOffset(u, d);
      EXPECT_TRUE(isKlv(el)) << u << "/" << d;
      EXPECT_GE(el, at);
      EXPECT_LT(el, at + m_reader.EditUnitByteCount());
      // The lookup gives a file position and PictureElementOffset a distance within the unit, so
      // the unit's start is added before comparing. One of the delta entries has to be the
      // picture.
      pictureSeen = pictureSeen || el == at + m_reader.PictureElementOffset();
    }
    expected += m_reader.EditUnitByteCount();
  }
  EXPECT_TRUE(pictureSeen);
  // Entries count from 0, so an index equal to their number is the first without an element.
  EXPECT_EQ(m_reader.GetElementOffset(0, static_cast<uint32_t>(seg->deltaEntries.size())), Vrk_Mxf::kNoIndexOffset);
  EXPECT_EQ(m_reader.FindIndexSegment(0, body + 100), nullptr);
}

// The same positions are used for all three files, so the frames read by number stay within the
// shortest, which has 4.
TEST_P(IMXVideo, PositionsByFieldAndTime) {
  int32_t reached = -1;
  ASSERT_EQ(m_reader.GoToFieldOffset(7, &reached), 0);  // field 7 is in frame 3
  // The position is rounded down to the first field of its frame: 7 / 2 = 3, and 3 * 2 = 6.
  EXPECT_EQ(reached, 6);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  data = nullptr;
  ASSERT_EQ(m_reader.GetNextData(&data, 0, &size, nullptr), 0);
  EXPECT_EQ(Md5(data, size), m_packets[3].md5);
  // Reading unit 3 left the position at 4, so two steps back lead to unit 2.
  ASSERT_EQ(m_reader.SkipPrevData(), 0);
  ASSERT_EQ(m_reader.SkipPrevData(), 0);
  data = nullptr;
  ASSERT_EQ(m_reader.GetNextData(&data, 0, &size, nullptr), 0);
  EXPECT_EQ(Md5(data, size), m_packets[2].md5);
  double seconds = 0.085;  // field 4.25 -> field 4, frame 2
  ASSERT_EQ(m_reader.GoToTimeOffset(&seconds), 0);
  // The argument is also a result: it comes back as the time reached, field 4 / 50 = 0.08.
  EXPECT_DOUBLE_EQ(seconds, 0.08);
  ASSERT_EQ(m_reader.SkipNextData(), 0);
  data = nullptr;
  ASSERT_EQ(m_reader.GetNextData(&data, 0, &size, nullptr), 0);
  EXPECT_EQ(Md5(data, size), m_packets[3].md5);
  // The end lies at twice the frame count; one frame beyond it is refused with 1.
  EXPECT_EQ(m_reader.GoToFieldOffset(2 * GetParam().frames + 2, nullptr), 1);
  ASSERT_EQ(m_reader.GoToDataEnd(), 0);
  data = nullptr;
  EXPECT_EQ(m_reader.GetNextData(&data, 0, &size, nullptr), 100);
  data = nullptr;
  ASSERT_EQ(m_reader.GetPrevData(&data, 0, &size, nullptr), 0);
  EXPECT_EQ(Md5(data, size), m_packets.back().md5);
}

TEST_P(IMXVideo, DirectReadsWithoutReadAheadGiveTheSameUnits) {
  auto* file = new CLocalFileReader();
  ASSERT_EQ(file->OpenFile(m_path.c_str(), 0), 0);
  CIMXVideoReader direct("direct");
  direct.SetReadAhead(false);
  ASSERT_EQ(direct.Open(file, 1), 0);
  EXPECT_FALSE(direct.IsStarted());
  // No spare byte: a buffer of exactly the packet's size has to be enough.
  std::vector<uint8_t> buffer(m_packets[0].size);
  for (size_t i = 0; i < m_packets.size(); ++i) {
    uint8_t* data = buffer.data();
    uint32_t size = 0;
    ASSERT_EQ(direct.GetNextData(&data, static_cast<uint32_t>(buffer.size()), &size, nullptr), 0) << i;
    EXPECT_EQ(Md5(buffer.data(), size), m_packets[i].md5) << i;
  }
  // The fixture's reader was opened with the default setting, which starts the thread; Close must
  // end it.
  EXPECT_TRUE(m_reader.IsStarted());
  EXPECT_EQ(m_reader.Close(), 0);
  EXPECT_FALSE(m_reader.IsStarted());
}

// A stand-in for the AVC-Intra frame classifier the program installs.
class FixedClassifier : public VrkDataReader::IVrkFrameHelpers {
 public:
  explicit FixedClassifier(int code) : m_code(code) {}
  // Counts its calls and keeps the size it was given, so the test can tell that one whole picture
  // was passed. A null frame gives 22, the code that leaves the ordinary type in place in the test
  // below.
  int ClassifyAvcIntraFrame(const uint8_t* frame, uint32_t size) override {
    ++calls;
    lastSize = size;
    return frame ? m_code : 22;
  }
  int calls = 0;
  uint32_t lastSize = 0;

 private:
  int m_code;
};

TEST(IMXVideoAvcIntra, TheClassifierNamesTheSecondFamily) {
  TempDir dir;
  const std::string path = dir.FileString("avci.mxf");
  ASSERT_TRUE(RunShell(std::string("ffmpeg -v error -y ") + kFiles[2].args + " '" + path + "'").Ok());
  // The code the classifier answers and the type the reader must then report. 18 and 21 share type
  // 43, while 22 keeps 23, the type this file has in kFiles without a classifier.
  struct Case {
    int code;
    int32_t type;
  } cases[] = {{17, 42}, {18, 43}, {21, 43}, {22, 23}};
  for (const Case& c : cases) {
    auto helpers = std::make_shared<FixedClassifier>(c.code);
    auto* file = new CLocalFileReader();
    ASSERT_EQ(file->OpenFile(path.c_str(), 0), 0);
    CIMXVideoReader reader("avci");
    reader.UseFrameHelpers(helpers);
    ASSERT_EQ(reader.Open(file, 1), 0);
    VrkDataReader::VideoInfo info;
    ASSERT_TRUE(reader.GetVideoInfo(&info));
    EXPECT_EQ(info.videoDataType, qvn::media::VideoDataTypeOf(c.type)) << c.code;
    // Opening the file and asking for the video info together classify just once.
    EXPECT_EQ(helpers->calls, 1);
    EXPECT_EQ(helpers->lastSize, 568832u);
    // The first unit is delivered again after the classification.
    uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(reader.GetNextData(&data, 0, &size, nullptr), 0);
    // Starts at 1 so that the 0.0 expected below must come from the call; the step back returns to
    // unit 0, which was just read.
    double t = 1;
    data = nullptr;
    ASSERT_EQ(reader.GetPrevData(&data, 0, &size, &t), 0);
    EXPECT_EQ(t, 0.0);
  }
}

// DNxHR 444 at 2560x1440 gives units of about 3 MiB: the window grows to
// hold one whole unit instead of keeping its usual 2 MiB.
TEST(IMXVideoLargeUnits, AUnitOver2MiBIsReadWhole) {
  TempDir dir;
  const std::string path = dir.FileString("dnxhr.mxf");
  auto r = RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=2560x1440:rate=25 -frames:v 3 -c:v dnxhd "
                    "-profile:v dnxhr_444 -pix_fmt yuv444p10le -f mxf '" + path + "'");
  ASSERT_TRUE(r.Ok()) << r.err;
  const auto packets = FrameMd5(path);
  ASSERT_EQ(packets.size(), 3u);
  // Without a unit over 2 MiB the checks below would pass without the window ever having to grow.
  ASSERT_GT(packets[0].size, 2u << 20);
  // Both settings are run because with read-ahead a second buffer of the window's size has to hold
  // these units too.
  for (bool readAhead : {true, false}) {
    CIMXVideoReader reader("big");
    reader.SetReadAhead(readAhead);
    auto* file = new CLocalFileReader();
    ASSERT_EQ(file->OpenFile(path.c_str(), 0), 0);
    ASSERT_EQ(reader.Open(file, 1), 0);
    EXPECT_GT(reader.EditUnitByteCount(), 2u << 20);
    EXPECT_GE(reader.BufferCapacity(), reader.EditUnitByteCount());
    for (size_t i = 0; i < packets.size(); ++i) {
      uint8_t* data = nullptr;
      uint32_t size = 0;
      ASSERT_EQ(reader.GetNextData(&data, 0, &size, nullptr), 0) << i;
      EXPECT_EQ(size, packets[i].size) << i;
      EXPECT_EQ(Md5(data, size), packets[i].md5) << i;
    }
    std::vector<uint8_t> buffer(packets[0].size);
    for (size_t i = packets.size(); i-- > 0;) {
      uint8_t* data = buffer.data();
      uint32_t size = 0;
      ASSERT_EQ(reader.GetPrevData(&data, static_cast<uint32_t>(buffer.size()), &size, nullptr), 0) << i;
      EXPECT_EQ(Md5(buffer.data(), size), packets[i].md5) << i;
    }
  }
}

// Reads N bytes, at most 8, as a big-endian number: 01 02 gives 258. The cast keeps bytes from
// 0x80 up from being sign-extended into the higher bits. The caller must ensure that AT + N lies
// within the string.
uint64_t BeAt(const std::string& b, uint64_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}
// Overwrites 8 bytes in place, the lowest byte last, so the string keeps its length and the
// offsets after it stay valid.
void PutBeAt(std::string& b, uint64_t at, uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) b[at + i] = static_cast<char>(v & 0xFF);
}
// Offset of the value of the KLV item at AT.
uint64_t ValueAt(const std::string& b, uint64_t at) {
  // The first length byte either is the length or, with its top bit set, says how many length
  // bytes follow: 0x53 puts the value at 17, 0x83 at 20.
  const uint8_t ber = static_cast<uint8_t>(b[at + 16]);
  return at + 17 + (ber & 0x80 ? (ber & 0x7F) : 0);
}

// The ffmpeg OP1a DNxHD file with the fill that ends the header partition's
// index grown by almost 4 GiB, in a sparse file: the units, the footer
// and the random index pack lie beyond 32 bits.
TEST(IMXVideoLargeFiles, EssenceAndFooterPast4GiB) {
  TempDir dir;
  const std::string plain = dir.FileString("dnxhd.mxf");
  auto r = RunShell(std::string("ffmpeg -v error -y ") + kFiles[1].args + " '" + plain + "'");
  ASSERT_TRUE(r.Ok()) << r.err;
  const auto packets = FrameMd5(plain);
  ASSERT_EQ(packets.size(), kFiles[1].frames);
  std::vector<uint64_t> packs;
  uint64_t cut = 0;
  {
    CIMXVideoReader probe("probe");
    auto* file = new CLocalFileReader();
    ASSERT_EQ(file->OpenFile(plain.c_str(), 0), 0);
    ASSERT_EQ(probe.Open(file, 1), 0);
    for (const auto& p : probe.Partitions()) packs.push_back(p->packOffset);
    // The file is split where the essence starts: the header's metadata and index stay in place,
    // and the rest moves up as one block.
    cut = probe.EssenceStart();
  }
  std::sort(packs.begin(), packs.end());
  ASSERT_EQ(packs[0], 0u);
  ASSERT_GE(packs.size(), 2u);  // header with the essence, footer
  // The second partition must start after the cut, so that the header partition is the only one
  // left in the head.
  ASSERT_GT(packs[1], cut);
  const std::string bytes = qvn::testsupport::ReadFile(plain);
  const uint64_t shift = (uint64_t{1} << 32) - 512;  // a whole number of KAGs
  std::string head = bytes.substr(0, cut);
  std::string tail = bytes.substr(cut);
  auto patch = [&](std::string& b, uint64_t at) {
    const uint64_t v = BeAt(b, at, 8);
    // Offsets before the cut, such as the header partition's 0, still hold after the move and are
    // left alone.
    if (v >= cut) PutBeAt(b, at, v + shift);
  };
  for (uint64_t p : packs) {
    std::string& b = p < cut ? head : tail;
    const uint64_t at = ValueAt(b, p < cut ? p : p - cut);
    // After 8 bytes of version and KAG size, a partition pack holds the offsets of this, the
    // previous and the footer partition, 8 bytes each.
    for (int field : {8, 16, 24}) patch(b, at + field);
  }
  // The fill belongs to the header partition's index bytes.
  const uint64_t ibc = ValueAt(head, 0) + 40;
  // The index bytes end at the cut, so counting back from there gives their first item. The walk
  // then leaves the start of the last item in fillAt.
  uint64_t item = cut - BeAt(head, ibc, 8), fillAt = 0;
  while (item < cut) {
    fillAt = item;
    const uint8_t ber = static_cast<uint8_t>(head[item + 16]);
    const int n = ber & 0x80 ? ber & 0x7F : 0;
    // Key and first length byte, further length bytes, then the value: three further bytes saying
    // 1000 make a step of 17 + 3 + 1000 = 1020.
    item = item + 17 + n + (n ? BeAt(head, item + 17, n) : ber);
  }
  // The walk has to end exactly at the cut, otherwise the last item is not the one that borders
  // the essence.
  ASSERT_EQ(item, cut);
  ASSERT_EQ(head.substr(fillAt + 8, 6), std::string("\x03\x01\x02\x10\x01\x00", 6));  // KLV fill
  // The header partition's index byte count must grow with its fill, or it would no longer reach
  // the moved essence.
  PutBeAt(head, ibc, BeAt(head, ibc, 8) + shift);
  // The grown fill: its key, a 9-byte BER length, then zeros (the hole).
  std::string fill = head.substr(fillAt, 16) + '\x88';
  // Key and length take 16 + 9 = 25 bytes, so the value covers the rest up to the new essence
  // start at cut + shift.
  for (int i = 7; i >= 0; --i) fill.push_back(static_cast<char>(((cut + shift - fillAt - 25) >> (8 * i)) & 0xFF));
  head = head.substr(0, fillAt) + fill;
  // The last 4 bytes of the file give the length of the whole random index pack, which leads back
  // to its key.
  const uint64_t ripLength = BeAt(tail, tail.size() - 4, 4);
  const uint64_t rip = tail.size() - ripLength;
  ASSERT_EQ(static_cast<uint8_t>(tail[rip + 13]), 0x11);  // random index pack key
  // An entry is a 4-byte stream ID and an 8-byte partition offset, hence steps of 12 and the patch
  // at 4. The closing length field is not an entry and is left out.
  for (uint64_t e = ValueAt(tail, rip); e + 12 <= tail.size() - 4; e += 12) patch(tail, e + 4);

  const auto big = dir.File("big.mxf");
  // Only the two ends are written; the gap between them reads as zeros and serves as the fill's
  // value.
  qvn::testsupport::MakeSparseFile(big, cut + shift + tail.size());
  qvn::testsupport::WriteAt(big, 0, head);
  qvn::testsupport::WriteAt(big, cut + shift, tail);
  // Confirms that the tail really landed beyond the hole before the reader is tried on it.
  ASSERT_EQ(qvn::testsupport::ReadAt(big, cut + shift, 16), tail.substr(0, 16));

  CIMXVideoReader reader("big");
  auto* file = new CLocalFileReader();
  ASSERT_EQ(file->OpenFile(big.string().c_str(), 0), 0);
  ASSERT_EQ(reader.Open(file, 1), 0);
  EXPECT_GT(reader.EssenceStart(), uint64_t{1} << 32);
  EXPECT_EQ(reader.Duration(), static_cast<int64_t>(packets.size()));
  uint32_t in = 9, out = 0;
  int32_t system = 0;
  ASSERT_EQ(reader.GetInOut(&in, &out, &system), 0);
  EXPECT_EQ(in, 0u);
  EXPECT_EQ(out, 2 * packets.size());
  for (size_t i = 0; i < packets.size(); ++i) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(reader.GetNextData(&data, 0, &size, nullptr), 0) << i;
    EXPECT_EQ(Md5(data, size), packets[i].md5) << i;
  }
  int32_t reached = -1;
  // Field 8 starts frame 4, so repositioning is also checked at an offset over 32 bits.
  ASSERT_EQ(reader.GoToFieldOffset(8, &reached), 0);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(reader.GetNextData(&data, 0, &size, nullptr), 0);
  EXPECT_EQ(Md5(data, size), packets[4].md5);
}

INSTANTIATE_TEST_SUITE_P(Files, IMXVideo, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
