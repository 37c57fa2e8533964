// The MXF reader base over ffmpeg-made files and built edge cases, read
// through the in-memory file reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/mxf/MXFDataReader.h"
#include "vrkdatareader/mxf/tests/MxfBuilder.h"

namespace {

// The counters and `haveVideo` are filled while `Open` runs, so a test reads them straight after
// it. Both hooks return 0, which lets the open go on.
class ProbeReader : public CMXFDataReader {
 public:
  // The capacity is the size of the reader's byte window. Tests pass 4096 or 64 KiB to make a file
  // larger than its window, so that reads have to cross refills.
  explicit ProbeReader(uint32_t capacity = 0x100000) : CMXFDataReader(1, capacity, "probe") {}
  int OnPictureDescriptor(const uint8_t* v, uint64_t n) override {
    ++pictures;
    // The parse stands left of the `||` so that it runs for each descriptor. With the operands
    // swapped, the first success would stop later ones from being read. A later failure does not
    // clear `haveVideo`.
    haveVideo = GetCDCIVideoInfo(v, n, video) || haveVideo;
    return 0;
  }
  int OnSoundDescriptor(const uint8_t*, uint64_t) override {
    ++sounds;
    return 0;
  }
  int pictures = 0, sounds = 0;
  bool haveVideo = false;
  Vrk_Mxf::CDCIVideoInfo video;
};

// The output path is appended last, in single quotes for the shell, so `args` must end with the
// output options. The bytes come back by value and do not depend on the temporary directory, which
// is local to the call.
std::vector<uint8_t> Ffmpeg(const std::string& args) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("f.mxf");
  qvn::testsupport::Ffmpeg(args + " '" + path + "'");
  const std::string s = qvn::testsupport::ReadFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// 0.4 s at 25 frames/s gives the 10 frames that the duration checks expect. 50 Mbit/s over 25
// frames is 2,000,000 bits, or 250,000 bytes a picture, the same as the buffer size. "-pix_fmt"
// follows the text of `Mpeg2CbrVideo()` directly, so that text has to bring its own trailing
// blank.
const std::string kD10 =
    "-f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=r=48000 -t 0.4 " + qvn::testsupport::Mpeg2CbrVideo() +
    "-pix_fmt yuv422p "
    "-g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 "
    "-non_linear_quant 1 -q:v 1 -qmin 1 -qmax 12 -dc 10 -ps 1 -flags +ildct+ilme -ac 4 -c:a pcm_s16le -f mxf_d10";

// Each call wraps the bytes in a new memory reader, so several probes can open the same vector
// independently. The result is 0 on success; the structural error tests pin the negative codes.
int Open(ProbeReader& r, const std::vector<uint8_t>& bytes) { return r.Open(new CMemoryFileReader(bytes), 1); }

TEST(MXFDataReader, D10FileStructure) {
  const auto file = Ffmpeg(kD10);
  ProbeReader r;
  ASSERT_EQ(Open(r, file), 0);
  EXPECT_EQ(r.RunIn(), 0u);
  EXPECT_DOUBLE_EQ(r.EditRate(), 25.0);
  EXPECT_EQ(r.Duration(), 10);
  EXPECT_EQ(r.VideoSystem(), 3);
  EXPECT_EQ(r.FieldsPerFrame(), 2u);
  EXPECT_DOUBLE_EQ(r.FieldRate(), 50.0);
  EXPECT_GT(r.EditUnitByteCount(), 250000u);  // one CBR edit unit: picture and sound
  ASSERT_EQ(r.Segments().size(), 1u);
  EXPECT_EQ(r.EssenceStart(), r.Segments()[0].essenceStart);
  EXPECT_EQ(r.ReadPosition(), r.EssenceStart());
  EXPECT_GE(r.Partitions().size(), 2u);
  EXPECT_GE(r.pictures, 1);
  EXPECT_GE(r.sounds, 1);
  ASSERT_TRUE(r.haveVideo);
  EXPECT_EQ(r.video.videoDataType, 8);
  EXPECT_EQ(r.video.height, 608u);
  // The start values are the opposite of what is expected, so a call that left them untouched
  // would fail. The out point counts fields: 10 frames x 2 fields = 20.
  uint32_t in = 1, out = 0;
  int32_t system = 0;
  ASSERT_EQ(r.GetInOut(&in, &out, &system), 0);
  EXPECT_EQ(system, 3);
  EXPECT_EQ(in, 0u);
  EXPECT_EQ(out, 20u);
  // A null system pointer changes the result from 0 to 1.
  EXPECT_EQ(r.GetInOut(&in, &out, nullptr), 1);
  ASSERT_EQ(r.GoToDataEnd(), 0);
  // The file has one segment, index 0, so the end of the data is index 1, one past the last.
  EXPECT_EQ(r.CurrentSegment(), 1u);
  ASSERT_EQ(r.GoToDataStart(), 0);
  EXPECT_EQ(r.ReadPosition(), r.EssenceStart());
}

// Start timecodes are frame counts at the nominal whole rate: 10:00:00:00 at 25 is 36000 x 25 =
// 900000. Drop-frame counting skips nothing before the first minute, so 00:00:10;00 is still 10 x
// 30 = 300. The edit rates of the 1001 family are expected with two decimals, 23.97 and not
// 24000/1001.
TEST(MXFDataReader, Op1aTimecodeAndRates) {
  struct Case {
    const char* rate;
    const char* timecode;
    int system;
    uint32_t fields;
    double editRate;
    int64_t start;
  } cases[] = {
      {"25", "10:00:00:00", 3, 2, 25.0, 900000},
      {"30000/1001", "00:00:10;00", 4, 2, 29.97, 300 - 18 + 18},
      {"24000/1001", "00:00:01:00", 1, 2, 23.97, 24},
      {"24", "00:00:00:05", 2, 2, 24.0, 5},
      {"30", "00:00:00:00", 5, 2, 30.0, 0},
      {"50", "00:00:02:00", 6, 1, 50.0, 100},
      {"60000/1001", "00:00:00;10", 7, 1, 59.94, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const auto file = Ffmpeg(std::string("-f lavfi -i testsrc=size=352x288:rate=") + c.rate +
                             " -frames:v 6 -c:v mpeg2video -g 1 -timecode '" + c.timecode + "' -f mxf");
    ProbeReader r;
    ASSERT_EQ(Open(r, file), 0);
    EXPECT_EQ(r.VideoSystem(), c.system);
    EXPECT_EQ(r.FieldsPerFrame(), c.fields);
    EXPECT_DOUBLE_EQ(r.EditRate(), c.editRate);
    EXPECT_EQ(r.Duration(), 6);
    EXPECT_EQ(r.StartTimecode(), c.start);
    uint32_t in = 0, out = 0;
    int32_t system = 0;
    ASSERT_EQ(r.GetInOut(&in, &out, &system), 0);
    // In and out points are in fields. At 25 frames/s the start is 2 x 900000 = 1800000 and the
    // six frames add 12; at 50 there is one field per frame, giving 100 and 106.
    EXPECT_EQ(in, c.fields * c.start);
    EXPECT_EQ(out, in + 6 * c.fields);
  }
}

TEST(MXFDataReader, RunInShiftsEveryPartitionOffset) {
  const auto plain = Ffmpeg(kD10);
  ProbeReader a;
  ASSERT_EQ(Open(a, plain), 0);
  // The 7 leading bytes are 0x55, which cannot be mistaken for the start of a key (0x06). The
  // partition offsets stored in the file stay as they were, so the reader has to add the run-in to
  // them itself.
  std::vector<uint8_t> shifted(plain.size() + 7, 0x55);
  std::copy(plain.begin(), plain.end(), shifted.begin() + 7);
  ProbeReader b;
  ASSERT_EQ(Open(b, shifted), 0);
  EXPECT_EQ(b.RunIn(), 7u);
  EXPECT_EQ(b.HeaderPartition()->thisPartition, a.HeaderPartition()->thisPartition + 7);
  EXPECT_EQ(b.HeaderPartition()->footerPartition, a.HeaderPartition()->footerPartition + 7);
  EXPECT_EQ(b.EssenceStart(), a.EssenceStart() + 7);
  EXPECT_EQ(b.Duration(), a.Duration());
  ASSERT_EQ(b.Partitions().size(), a.Partitions().size());
  // The loop starts at 1 because the header, partition 0, has no partition before it.
  for (size_t i = 1; i < a.Partitions().size(); ++i)
    EXPECT_EQ(b.Partitions()[i]->previousPartition, a.Partitions()[i]->previousPartition + 7);
}

TEST(MXFDataReader, StructuralErrors) {
  auto file = Ffmpeg(kD10);
  {
    std::vector<uint8_t> bad = file;
    bad[15] = 0x01;  // byte 15 of the header key
    ProbeReader r;
    EXPECT_EQ(Open(r, bad), -15);
  }
  {
    std::vector<uint8_t> longRunIn(file.size() + 5000, 0);
    std::copy(file.begin(), file.end(), longRunIn.begin() + 5000);
    // The 5000 bytes of run-in are more than the 4096-byte window, so the header key lies outside
    // the first window and the open gives -2.
    ProbeReader r(4096);
    EXPECT_EQ(Open(r, longRunIn), -2);
  }
  {
    ProbeReader r;
    // Ten bytes are fewer than one 16-byte key.
    EXPECT_EQ(Open(r, std::vector<uint8_t>(file.begin(), file.begin() + 10)), -1);
  }
  {
    // Header metadata claimed beyond the file.
    std::vector<uint8_t> bad = file;
    // In the pack value, 32 bytes come before this field: two 16-bit versions, the 32-bit
    // alignment size and three 64-bit offsets (this, previous, footer).
    const size_t hbc = 16 + 4 + 32;  // HeaderByteCount, after a 4-byte BER length
    // 0x83 announces three length bytes, four in all with itself. If the writer used another
    // length form, the offset above would hit a different field.
    ASSERT_EQ(bad[16], 0x83);
    // This is the top byte of a big-endian 64-bit count, so the claimed size becomes at least
    // 0x7F00000000000000. The check below asks for a failure without fixing its code.
    bad[hbc] = 0x7F;
    ProbeReader r;
    EXPECT_NE(Open(r, bad), 0);
  }
}

TEST(MXFDataReader, OpenHeaderFindsTheFooterFromTheEnd) {
  // A non-seekable output: the header stays open and incomplete, without a
  // footer offset; the footer and the random index pack are found from the end.
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("pipe.mxf");
  auto run = qvn::testsupport::RunShell(
      "ffmpeg -v error -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 8 -c:v mpeg2video -g 1 -f mxf pipe:1 > '" +
      path + "'");
  ASSERT_TRUE(run.Ok()) << run.err;
  const std::string s = qvn::testsupport::ReadFile(path);
  std::vector<uint8_t> file(s.begin(), s.end());
  ProbeReader r(64 * 1024);
  ASSERT_EQ(Open(r, file), 0);
  // Byte 14 of the pack key is the partition status, and 4 means closed and complete.
  EXPECT_NE(r.HeaderPartition()->packKey[14], 4);
  EXPECT_FALSE(r.RandomIndexOffsets().empty());
  EXPECT_GT(r.HeaderPartition()->footerPartition, 0u);
  ASSERT_EQ(r.Partitions().size(), 3u);  // header, body, footer from the random index pack
  EXPECT_EQ(r.Partitions()[2]->packOffset, r.HeaderPartition()->footerPartition);
  // Partitions lie end to end: each ends where the next pack starts, and the last one runs to the
  // end of the file.
  EXPECT_EQ(r.Partitions()[0]->endOffset, r.Partitions()[1]->packOffset);
  EXPECT_EQ(r.Partitions()[2]->endOffset, file.size());
  // The open header gives no durations: the length stays unknown.
  EXPECT_EQ(r.Duration(), -1);
  EXPECT_EQ(r.VideoSystem(), 3);

  // The footer beyond 1 MiB from the end is not searched for.
  std::vector<uint8_t> padded = file;
  // The zeros push the footer and the random index pack more than 1 MiB away from the end, so a
  // search limited to that range cannot meet them.
  padded.resize(file.size() + (1u << 20) + 4096, 0);
  ProbeReader p(64 * 1024);
  // The result code is left open here; the test fixes only that no index pack and no footer offset
  // turn up.
  const int result = Open(p, padded);
  EXPECT_TRUE(p.RandomIndexOffsets().empty());
  EXPECT_EQ(p.HeaderPartition()->footerPartition, 0u);
  (void)result;
}

TEST(MXFDataReader, FooterKeyAcrossTwoSearchWindows) {
  // The open-header file, padded so that the footer key starts D bytes
  // before the first search window (the last CAPACITY bytes of the file).
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("pipe.mxf");
  auto run = qvn::testsupport::RunShell(
      "ffmpeg -v error -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 8 -c:v mpeg2video -g 1 -f mxf pipe:1 > '" +
      path + "'");
  ASSERT_TRUE(run.Ok()) << run.err;
  const std::string s = qvn::testsupport::ReadFile(path);
  const std::vector<uint8_t> file(s.begin(), s.end());
  constexpr uint32_t kCapacity = 64 * 1024;
  uint64_t footer = 0;
  {
    // The first open, on the unpadded file, supplies the footer offset that the padding is
    // computed from. The capacity is checked too, because a reader with a different window size
    // would place the window edge elsewhere.
    ProbeReader r(kCapacity);
    ASSERT_EQ(Open(r, file), 0);
    footer = r.HeaderPartition()->footerPartition;
    ASSERT_GT(footer, 0u);
    ASSERT_EQ(r.BufferCapacity(), kCapacity);
  }
  // D bytes of the 16-byte key lie before the last window and 16 - D inside it. With D = 7 the
  // split is 7 and 9; with D = 14 the status byte is the first byte inside; with D = 16 the whole
  // key is in the earlier window.
  for (uint64_t d : {1, 2, 7, 13, 14, 15, 16}) {
    std::vector<uint8_t> padded = file;
    // This bound makes the resize below only add zeros. A longer tail after the footer could be
    // cut off by it, random index pack included.
    ASSERT_LT(file.size() - footer + d, kCapacity);
    padded.resize(footer + d + kCapacity, 0);
    ProbeReader r(kCapacity);
    ASSERT_EQ(Open(r, padded), 0) << d;
    EXPECT_EQ(r.HeaderPartition()->footerPartition, footer) << d;
    EXPECT_FALSE(r.RandomIndexOffsets().empty()) << d;
    EXPECT_EQ(r.Partitions().size(), 3u) << d;
  }
}

TEST(MXFDataReader, OpAtomBodyAfterTheHeader) {
  // An OP-Atom file cut before its footer, with the header's footer offset
  // cleared: no footer and no random index pack, so the body partition that
  // follows the header metadata gives the essence.
  const auto full = Ffmpeg(
      "-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 4 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -flags +ildct "
      "-f mxf_opatom");
  ProbeReader whole;
  ASSERT_EQ(Open(whole, full), 0);
  const uint64_t footer = whole.HeaderPartition()->footerPartition;
  ASSERT_GT(footer, 0u);
  ASSERT_EQ(whole.HeaderPartition()->operationalPattern[1], 0x03);  // OP-Atom, several units
  // The body pack is expected directly behind the header metadata. The uncut file confirms the
  // position before the cut file relies on it.
  const uint64_t body = whole.HeaderPartition()->metadataStart + whole.HeaderPartition()->headerByteCount;
  ASSERT_EQ(whole.Segments().size(), 1u);
  ASSERT_EQ(whole.Segments()[0].partition->packOffset, body);

  // Cutting at the footer offset drops the footer and the random index pack behind it, so a search
  // from the end finds neither.
  std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(footer));
  // 24 is two 16-bit versions, the 32-bit alignment size and the two 64-bit offsets before the
  // footer field. Zero there means that no footer is given.
  const size_t footerField = 16 + 4 + 24;  // after the pack key and its 4-byte BER length
  ASSERT_EQ(cut[16], 0x83);
  std::fill(cut.begin() + footerField, cut.begin() + footerField + 8, 0);
  ProbeReader r;
  ASSERT_EQ(Open(r, cut), 0);
  EXPECT_TRUE(r.RandomIndexOffsets().empty());
  ASSERT_EQ(r.Partitions().size(), 2u);
  EXPECT_EQ(r.Partitions()[1]->packOffset, body);
  EXPECT_EQ(r.Partitions()[1]->endOffset, cut.size());
  EXPECT_EQ(r.HeaderPartition()->endOffset, body);
  EXPECT_EQ(r.EssenceStart(), whole.EssenceStart());
  EXPECT_EQ(r.Duration(), 4);
  EXPECT_EQ(r.pictures, 1);

  // Without a body partition there: refused.
  cut[body + 13] = 0x01;
  ProbeReader bad;
  EXPECT_EQ(Open(bad, cut), -17);
}

TEST(MXFDataReader, TheWindowServesTheByteWindowInterface) {
  const auto file = Ffmpeg(kD10);
  ProbeReader r(4096);
  ASSERT_EQ(Open(r, file), 0);
  // The calls go through the interface, as the MXF parsing code would make them. Bytes must be
  // ensured before they are read through `WindowData`, and consuming moves both the position and
  // the data pointer.
  Vrk_Mxf::IByteWindow& w = r;
  EXPECT_EQ(w.WindowFileSize(), static_cast<int64_t>(file.size()));
  ASSERT_TRUE(w.WindowSeek(0));
  EXPECT_EQ(w.WindowPosition(), 0u);
  ASSERT_TRUE(w.WindowEnsure(16));
  ASSERT_GE(w.WindowAvailable(), 16u);
  EXPECT_TRUE(std::equal(w.WindowData(), w.WindowData() + 16, file.begin()));
  w.WindowConsume(16);
  EXPECT_EQ(w.WindowPosition(), 16u);
  EXPECT_EQ(w.WindowData()[0], file[16]);
  // A seek far from the window, then bytes read across its refill.
  const uint64_t footer = r.HeaderPartition()->footerPartition;
  // The 26 bytes are the 10 before the footer and its 16-byte pack key.
  ASSERT_TRUE(w.WindowSeek(footer - 10));
  ASSERT_TRUE(w.WindowEnsure(26));
  EXPECT_TRUE(std::equal(w.WindowData(), w.WindowData() + 26, file.begin() + static_cast<std::ptrdiff_t>(footer - 10)));
  ASSERT_TRUE(w.WindowSeek(file.size() - 4));
  // A failed ensure still leaves the bytes that exist, here 4, available to the caller.
  EXPECT_FALSE(w.WindowEnsure(8));  // past the end
  EXPECT_EQ(w.WindowAvailable(), 4u);
}

// A reader whose picture hook takes the edit-unit size from the descriptor,
// as the readers of unindexed files do.
class DescriptorSizeReader : public ProbeReader {
 public:
  // This replaces the counting hook of `ProbeReader`, so `pictures` and `haveVideo` stay at their
  // initial values in this class.
  int OnPictureDescriptor(const uint8_t*, uint64_t) override {
    m_nEditUnitByteCount = 123456;
    return 0;
  }
};

TEST(MXFDataReader, TheIndexSizeWinsAndWithoutAnIndexTheDescriptorSizeStands) {
  const auto file = Ffmpeg(kD10);
  ProbeReader indexed;
  ASSERT_EQ(Open(indexed, file), 0);
  ASSERT_GT(indexed.EditUnitByteCount(), 0u);
  DescriptorSizeReader both;
  ASSERT_EQ(Open(both, file), 0);
  // The hook has set 123456 during this open too, so equal sizes show that the value from the
  // index replaced it.
  EXPECT_EQ(both.EditUnitByteCount(), indexed.EditUnitByteCount());

  // Every index segment made a fill item: the file has no index left.
  std::vector<uint8_t> unindexed = file;
  const uint8_t fill[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10, 0x01, 0, 0, 0};
  int segments = 0;
  // The scan tests every byte position instead of walking the items. Overwriting just the 16 key
  // bytes keeps all lengths and offsets valid, which is why the essence start below must not
  // change.
  for (size_t i = 0; i + 16 <= unindexed.size(); ++i) {
    if (Vrk_Mxf::KeyEquals(&unindexed[i], Vrk_Mxf::Keys::IndexTableSegment)) {
      std::copy(fill, fill + 16, unindexed.begin() + static_cast<std::ptrdiff_t>(i));
      ++segments;
    }
  }
  // Without at least one replaced key, the checks below would run on a file that still has its
  // index.
  ASSERT_GT(segments, 0);
  ProbeReader none;
  ASSERT_EQ(Open(none, unindexed), 0);
  EXPECT_EQ(none.EditUnitByteCount(), 0u);
  EXPECT_EQ(none.EssenceStart(), indexed.EssenceStart());
  DescriptorSizeReader described;
  ASSERT_EQ(Open(described, unindexed), 0);
  EXPECT_EQ(described.EditUnitByteCount(), 123456u);
}

}  // namespace
