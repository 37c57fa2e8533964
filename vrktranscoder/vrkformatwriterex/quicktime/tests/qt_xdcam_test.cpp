// XDCAM HD movies: long-GOP MPEG-2 with sync, partial-sync, dependency and
// composition tables, decoded in display order.

#include "QTCodecMovie.h"

#include "testsupport/media.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTXDCAMWriter.h"

#include <sstream>

using namespace qttest;

namespace {

// Types line up with packets by index, so types[i] is the picture type of packets[i]. The tests
// walk both in decode order to work out the tables they expect.
struct Source {
  std::string path;
  std::vector<std::string> packets;  // decode order
  std::vector<char> types;           // picture type of each packet
};

Source Mpeg2(ts::TempDir& dir, const std::string& name, const std::string& size, const std::string& rate,
             bool interlaced, bool closed) {
  Source s;
  s.path = dir.File(name + ".mov");
  ts::Ffmpeg("-f lavfi -i testsrc=size=" + size + ":rate=" + rate + " -frames:v 26 " +
             (interlaced ? "-vf setfield=tff " : "") + "-flags +ildct+ilme" + (closed ? "+cgop -sc_threshold 1000000000" : "") +
             " " + qvn::testsupport::Mpeg2CbrVideo() +
             "-pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 -g 12 -bf 2 "
             " -an '" + s.path + "'");
  s.packets = Packets(s.path, "v:0");
  // Packet positions tie the decoded pictures' types back to decode order.
  std::map<unsigned long long, char> typeAt;
  // ffprobe lists frames in display order, while the writer is fed in decode order. Each type is
  // therefore stored under its packet's byte position, the one value that both listings share.
  std::istringstream frames(Shell("ffprobe -v error -select_streams v:0 -show_entries frame=pkt_pos,pict_type -of csv=p=0 '" +
                                  s.path + "'"));
  std::string line;
  while (std::getline(frames, line)) {
    unsigned long long pos = 0;
    char type = 0;
    // Lines that don't hold both a position and a type are skipped. A packet with no entry in the
    // map then gets type 0, which counts as neither I, P nor B.
    if (std::sscanf(line.c_str(), "%llu,%c", &pos, &type) == 2) typeAt[pos] = type;
  }
  std::istringstream packets(Shell("ffprobe -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 '" +
                                   s.path + "'"));
  while (std::getline(packets, line)) s.types.push_back(typeAt[std::stoull(line)]);
  return s;
}

// Hashes of the decoded pictures in display order.
std::vector<std::string> DecodedMd5(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(Shell("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v -f framemd5 -"));
  std::string line;
  while (std::getline(in, line)) {
    // Lines starting with a hash sign are the framemd5 header. In the others the hash is the last
    // comma-separated field, and any blank before it is kept, which does no harm because both
    // sides of a comparison are cut the same way.
    if (line.empty() || line[0] == '#') continue;
    out.push_back(line.substr(line.rfind(',') + 1));
  }
  return out;
}

// Per-sample composition offsets in frames (100 media units a frame at 25).
std::vector<std::int32_t> Offsets(const std::string& file, std::int32_t unit) {
  std::vector<std::int32_t> out;
  const auto t = VideoTable(file, "ctts");
  if (t.empty()) return out;
  // The table is run-length coded: the entry count is at byte 4, then pairs of 8 bytes from byte 8
  // hold a sample count and an offset. With unit 100, the pair (2, -100) unrolls to -1, -1. The
  // cast to a signed type matters because B pictures are shown earlier than their place in decode
  // order.
  for (std::uint32_t i = 0; i < BE32(t[0].payload, 4); ++i) {
    const std::uint32_t n = BE32(t[0].payload, 8 + 8 * i);
    const auto v = static_cast<std::int32_t>(BE32(t[0].payload, 12 + 8 * i));
    out.insert(out.end(), n, v / unit);
  }
  return out;
}

// Keeps the numbers the writer hands to its report handler.
class ValueHandler : public RecordingHandler {
 public:
  // Overriding one SetValue hides the base class's other overloads, and the using line brings them
  // back. A key reported twice keeps its last value.
  void SetValue(std::int32_t key, std::int64_t value) override { values[key] = value; }
  using RecordingHandler::SetValue;
  std::map<std::int32_t, std::int64_t> values;
};

// Entries are 4 bytes each from byte 8. A missing table and an empty one both return an empty
// list, so present is what tells them apart.
std::vector<std::uint32_t> SyncTable(const std::string& file, const char* type, bool& present) {
  const auto t = VideoTable(file, type);
  present = !t.empty();
  std::vector<std::uint32_t> out;
  if (!present) return out;
  for (std::uint32_t i = 0; i < BE32(t[0].payload, 4); ++i) out.push_back(BE32(t[0].payload, 8 + 4 * i));
  return out;
}

TEST(QTXdcam, LongGopTablesAndDisplayOrder) {
  struct Case {
    const char* name;
    std::string size, rate;
    std::uint8_t vs;
    bool interlaced, closed;
    const char* tag;
    std::uint16_t width, height;
    std::uint32_t chunk;
  } cases[] = {
      {"i50open", "1920x1080", "25", 3, true, false, "xd5c", 1920, 1080, 12},
      {"i50closed", "1920x1080", "25", 3, true, true, "xd5c", 1920, 1080, 12},
      {"i60closed", "1920x1080", "30000/1001", 5, true, true, "xd5b", 1920, 1080, 15},
      {"p50open", "1280x720", "50", 6, false, false, "xd5a", 1280, 720, 12},
  };
  ts::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Source src = Mpeg2(dir, c.name, c.size, c.rate, c.interlaced, c.closed);
    ASSERT_EQ(src.packets.size(), 26u);
    ASSERT_EQ(src.types.size(), 26u);
    ASSERT_EQ(src.types[0], 'I');
    // Without B pictures, decode order and display order would be the same, and the composition
    // and display order checks would prove nothing.
    ASSERT_EQ(std::count(src.types.begin(), src.types.end(), 'B') > 0, true);

    ValueHandler handler;
    const std::string out = dir.File(std::string(c.name) + "_out.mov");
    {
      CQTXDCAMWriter w(0);
      w.SetReportHandler(&handler);
      ASSERT_EQ(w.Open(out), 0);
      ASSERT_EQ(w.Initialize(CodecInit(c.vs, c.width, c.height, 50)), 0);
      EXPECT_FALSE(w.CanWriteFragments());
      std::vector<std::uint32_t> audio(src.packets.size(), c.vs == 6 ? 960 : 1920);
      ASSERT_EQ(WriteUnits(w, src.packets, audio, 2), 0);
      EXPECT_EQ(w.DisplayFrames(), src.packets.size());
      w.CloseWriter();
    }
    EXPECT_FALSE(handler.HasError());
    // A key that was never reported reads as 0 here, so a missing report fails as well as a wrong
    // one.
    EXPECT_EQ(handler.values[27], 1);
    const std::string file = ts::ReadFile(out);

    const auto entry = VideoEntry(file);
    EXPECT_EQ(entry.type, c.tag);
    EXPECT_EQ(entry.payload.size(), 166u);
    // The payload starts after the entry's size and type, which puts width at byte 24 and height
    // at byte 26.
    EXPECT_EQ(BE16(entry.payload, 24), c.width);
    EXPECT_EQ(BE16(entry.payload, 26), c.height);
    const auto stsc = VideoTable(file, "stsc");
    ASSERT_EQ(stsc.size(), 1u);
    // The first stsc entry starts at byte 8 with its first chunk number, so its samples per chunk
    // are at byte 12.
    EXPECT_EQ(BE32(stsc[0].payload, 12), c.chunk);

    // Sync samples: every I of a closed GOP, only the first of an open one;
    // the later I pictures of an open GOP are partial-sync samples.
    std::vector<std::uint32_t> sync, partial;
    std::string deps;
    for (std::size_t i = 0; i < src.types.size(); ++i) {
      const char t = src.types[i];
      const bool isSync = t == 'I' && (c.closed || i == 0);
      // Sample numbers in both tables count from 1, hence i + 1.
      if (isSync) sync.push_back(static_cast<std::uint32_t>(i + 1));
      if (t == 'I' && !isSync) partial.push_back(static_cast<std::uint32_t>(i + 1));
      deps += static_cast<char>(t == 'I' ? (isSync ? 0x64 : 0x24) : (t == 'P' ? 0x14 : 0x18));
    }
    bool present = false;
    EXPECT_EQ(SyncTable(file, "stss", present), sync);
    EXPECT_TRUE(present);
    // A closed clip expects no partial-sync samples. Since present isn't checked here, the table
    // may be missing or empty.
    EXPECT_EQ(SyncTable(file, "stps", present), partial);
    const auto sdtp = VideoTable(file, "sdtp");
    ASSERT_EQ(sdtp.size(), 1u);
    // The first four bytes are version and flags. One byte per sample follows, with no count of
    // its own.
    EXPECT_EQ(Hex(sdtp[0].payload.substr(4)), Hex(deps));
    ASSERT_EQ(VideoTable(file, "ctts").size(), 1u);

    // Samples as given; decoded in display order like the source.
    const auto md5 = FrameMd5(out, "0:v");
    ASSERT_EQ(md5.size(), src.packets.size());
    for (std::size_t i = 0; i < md5.size(); ++i) EXPECT_EQ(md5[i], Md5(src.packets[i])) << "sample " << i;
    const auto decoded = DecodedMd5(out);
    EXPECT_EQ(decoded, DecodedMd5(src.path));
    // Two decodes that both gave nothing would compare equal above, so the number of pictures is
    // checked too.
    EXPECT_EQ(decoded.size(), src.packets.size());
    const std::string v = Probe(out, "stream=codec_tag_string,nb_frames", "v:0");
    EXPECT_NE(v.find(std::string("codec_tag_string=") + c.tag), std::string::npos) << v;
  }
}

TEST(QTXdcam, CompositionOffsetsFollowTheTemporalReference) {
  ts::TempDir dir;
  const Source src = Mpeg2(dir, "ctts", "1920x1080", "25", true, false);
  // The second GOP opens with I (temporal reference 2) and two B pictures
  // (0 and 1) that also lean on the first GOP.
  const auto second = std::find(src.types.begin() + 1, src.types.end(), 'I') - src.types.begin();
  ASSERT_LT(second + 2, static_cast<long>(src.types.size()));
  ASSERT_EQ(std::string(src.types.begin() + second, src.types.begin() + second + 3), "IBB");
  const std::string out = dir.File("ctts_out.mov");
  {
    CQTXDCAMWriter w(0);
    ASSERT_EQ(w.Open(out), 0);
    ASSERT_EQ(w.Initialize(CodecInit(3, 1920, 1080, 50, 0)), 0);
    ASSERT_EQ(WriteUnits(w, src.packets, {}, 0), 0);
    w.CloseWriter();
  }
  // An offset is the display position less the decode position. For the first four samples that is
  // 0-0, 3-1, 1-2 and 2-3, or 0, 2, -1, -1.
  const auto offsets = Offsets(ts::ReadFile(out), 100);
  ASSERT_EQ(offsets.size(), src.packets.size());
  // I P B B: display positions 0, 3, 1, 2.
  EXPECT_EQ(std::vector<std::int32_t>(offsets.begin(), offsets.begin() + 4), (std::vector<std::int32_t>{0, 2, -1, -1}));
  EXPECT_EQ(std::vector<std::int32_t>(offsets.begin() + second, offsets.begin() + second + 3),
            (std::vector<std::int32_t>{2, -1, -1}));
}

// The offset is in fields: 10 fields are 5 frames at 25 frames a second. The first of them takes
// 23:59:59:24 over midnight to 00:00:00:00 and the other four lead to 00:00:00:04.
TEST(QTXdcam, PrerollMovesTheStartWithinOneDay) {
  ts::TempDir dir;
  CQTXDCAMWriter w(0);
  ASSERT_EQ(w.Open(dir.File("preroll.mov")), 0);
  WriterInit init = CodecInit(3, 1920, 1080, 50, 0);
  init.startTimecode = CTimeCode(23, 59, 59, 24, false, VrkTbx::VS_PAL);
  init.offset = 10;
  ASSERT_EQ(w.Initialize(init), 0);
  EXPECT_EQ(w.StartTimecode().GetFieldCount(), CTimeCode(0, 0, 0, 4, false, VrkTbx::VS_PAL).GetFieldCount());
  w.CloseWriter();
}

// A frame whose picture type cannot be read is still a sample and keeps the
// tables in step with the samples.
TEST(QTXdcam, UnreadablePictureKeepsTablesAligned) {
  ts::TempDir dir;
  const Source src = Mpeg2(dir, "junk", "1920x1080", "25", true, true);
  // A fixture ffmpeg failed to make is a failure here, not a slice past the end.
  ASSERT_GE(src.packets.size(), 4u);
  std::vector<std::string> units(src.packets.begin(), src.packets.begin() + 4);
  // 5000 bytes of 0x01 hold no 00 00 01 start code, so there is no picture header to find. The
  // unit goes in second place so that the real pictures after it show up any shift between the
  // tables and the samples.
  units.insert(units.begin() + 1, std::string(5000, '\x01'));
  const std::string out = dir.File("junk_out.mov");
  {
    CQTXDCAMWriter w(0);
    ASSERT_EQ(w.Open(out), 0);
    ASSERT_EQ(w.Initialize(CodecInit(3, 1920, 1080, 50, 0)), 0);
    ASSERT_EQ(WriteUnits(w, units, {}, 0), 0);
    EXPECT_EQ(w.FramesWritten(), 5u);
    w.CloseWriter();
  }
  const std::string file = ts::ReadFile(out);
  const auto sdtp = VideoTable(file, "sdtp");
  ASSERT_EQ(sdtp.size(), 1u);
  // Four bytes of version and flags, then one byte for each of the five samples.
  EXPECT_EQ(sdtp[0].payload.size(), 4u + 5u);
  // The second sample is the unreadable one, and 0 claims nothing about what it depends on.
  EXPECT_EQ(static_cast<std::uint8_t>(sdtp[0].payload[4 + 1]), 0u);
  bool present = false;
  EXPECT_EQ(SyncTable(file, "stss", present), (std::vector<std::uint32_t>{1}));
  const auto stsz = VideoTable(file, "stsz");
  ASSERT_EQ(stsz.size(), 1u);
  // The sample count follows version, flags and the common sample size, so it is at byte 8.
  EXPECT_EQ(BE32(stsz[0].payload, 8), 5u);
}

}  // namespace
