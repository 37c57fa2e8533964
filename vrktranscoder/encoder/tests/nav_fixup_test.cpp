/*
 * Checks the navigation fields that a file stream patches into a DVD program stream from an index
 * of its units. The suite generates one source file with ffmpeg; Run sends the index through
 * control calls, pushes the source bytes, releases the stream and reads the result back. Check
 * then computes each field again from the index with Reference and compares, and makes sure no
 * other byte changed. The patched file can be read only after release, and Check relies on the
 * copy of the source that Run left in original.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrktranscoder/encoder/streams/KitBufstreams.h"
#include "vrktranscoder/encoder/streams/NavIndex.h"

using VrkEncoder::bufstream;
namespace nav = VrkEncoder::nav_aux;

namespace {

constexpr uint32_t kPack = 2048;

// The sector counts packs of 2048 bytes from the segment's start, the duration is in ticks of
// 1/90000 s, and bit 0 of the flags marks a unit with video.
struct Entry {
  uint32_t sector, duration, flags;
};

// The first bytes are widened to unsigned before the shift, so a high bit in p[0] cannot overflow
// a signed int. Bytes 01 02 03 04 give 0x01020304.
uint32_t Be32(const std::string& file, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(file.data() + at);
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// What a field should hold, from the index alone, by start times: entry i
// starts start[i] ticks after entry 0.
class Reference {
 public:
  // Keeps one start more than there are entries, so m_start[i + 1] is also the end of entry i.
  // Three units of 36000 ticks give 0, 36000, 72000 and 108000.
  Reference(std::vector<Entry> e, uint32_t rs, uint32_t re) : m_e(std::move(e)), m_rs(rs), m_re(re) {
    m_start.assign(m_e.size() + 1, 0);
    for (size_t i = 0; i < m_e.size(); ++i) m_start[i + 1] = m_start[i] + m_e[i].duration;
  }
  uint32_t Offset(uint32_t j, uint32_t t) const {
    // The distance is absolute; the direction follows from which field holds it. Bit 31 tells
    // whether the target has video: from sector 3 to a video unit at sector 6 gives 0x80000003.
    const uint32_t d = t > j ? m_e[t].sector - m_e[j].sector : m_e[j].sector - m_e[t].sector;
    return ((m_e[t].flags & 1) << 31) | (d & 0x3FFFFFFF);
  }
  // The first entry t >= j whose end lies at least `time` after j's start.
  int Forward(uint32_t j, uint64_t time) const {
    // Searches the ends of entries j to m_re, hence the shift by one on both sides. With units of
    // 36000 ticks, j = 0 and time = 45000, the first end that is large enough is 72000, so the
    // result is entry 1.
    const auto it = std::lower_bound(m_start.begin() + j + 1, m_start.begin() + m_re + 2, m_start[j] + time);
    if (it == m_start.begin() + m_re + 2) return -1;
    return static_cast<int>(it - m_start.begin()) - 1;
  }
  // The last entry t < j that starts at least `time` before j.
  int Backward(uint32_t j, uint64_t time) const {
    // Without this test the unsigned subtraction below would wrap for entries near the start.
    if (m_start[j] < time) return -1;
    // Finds the first start that is too late and steps back one. For j = 5 at 180000 ticks and
    // time = 45000 the limit is 135000; entry 4 starts at 144000, so the result is entry 3.
    // Entries before m_rs are out of reach, which keeps the search inside its cell.
    const auto it = std::upper_bound(m_start.begin() + m_rs, m_start.begin() + j, m_start[j] - time);
    if (it == m_start.begin() + m_rs) return -1;
    return static_cast<int>(it - m_start.begin()) - 1;
  }
  bool Video(uint32_t t) const { return m_e[t].flags & 1; }

 private:
  std::vector<Entry> m_e;
  uint32_t m_rs, m_re;
  std::vector<uint64_t> m_start;
};

class NavFixUp : public ::testing::Test {
 protected:
  // The source is encoded once and shared, as no test writes to it; each works on its own output
  // file.
  static void SetUpTestSuite() {
    dir = new qvn::testsupport::TempDir("qvn-navfix-");
    source = (dir->Path() / "source.vob").string();
    const auto r = qvn::testsupport::RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=25",
                                          "-f", "lavfi", "-i", "sine=frequency=440", "-t", "4", "-c:v", "mpeg2video",
                                          "-b:v", "4M", "-c:a", "mp2", "-f", "dvd", source});
    ASSERT_TRUE(r.Ok()) << r.err;
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }

  // Writes the program stream through a file stream and sends the index.
  std::string Run(const std::vector<Entry>& entries, const std::vector<uint32_t>& cells,
                  const std::vector<std::vector<int32_t>>& audio, const std::vector<std::vector<int32_t>>& sub,
                  bool endInHeader, uint32_t audioEnd = 0) {
    const std::string out = (dir->Path() / "out.vob").string();
    bufstream* s = VrkEncoder::OpenFileBufstream(out.c_str(), 65536);
    EXPECT_NE(s, nullptr);
    original = qvn::testsupport::ReadFile(source);
    EXPECT_EQ(original.size() % kPack, 0u);
    // kStart goes out before any other index message.
    s->control(s, 0, nav::kStart, nullptr, 0);
    if (endInHeader) s->control(s, 0, nav::kEndInHeader, nullptr, 0);
    s->control(s, audioEnd, nav::kAudioEnd, nullptr, 0);
    for (const auto& table : audio) {
      // The call returns the new table's number, which each value record must carry to land in
      // that table.
      const uint32_t n = s->control(s, 0, nav::kAddAudio, nullptr, 0);
      for (int32_t v : table) {
        uint32_t rec[2] = {n, static_cast<uint32_t>(v)};
        s->control(s, 0, nav::kAudioValue, rec, 8);
      }
    }
    for (const auto& table : sub) {
      const uint32_t n = s->control(s, 0, nav::kAddSubPicture, nullptr, 0);
      for (int32_t v : table) {
        uint32_t rec[2] = {n, static_cast<uint32_t>(v)};
        s->control(s, 0, nav::kSubPictureValue, rec, 8);
      }
    }
    for (size_t i = 0; i < entries.size(); ++i) {
      // A cell mark precedes the entry that opens the cell, so cells holds the indices of first
      // entries.
      if (std::find(cells.begin(), cells.end(), i) != cells.end()) s->control(s, 0, nav::kCell, nullptr, 0);
      uint32_t rec[3] = {entries[i].sector, entries[i].duration, entries[i].flags};
      s->control(s, 0, nav::kEntry, rec, 12);
    }
    uint32_t end = kEnd;
    s->control(s, 0, nav::kSegmentEnd, &end, 4);
    EXPECT_EQ(s->push(s, reinterpret_cast<const uint8_t*>(original.data()), static_cast<uint32_t>(original.size())),
              original.size());
    // The fix-up has to be finished when release returns, since the file is read straight after
    // it.
    s->release(s);
    return qvn::testsupport::ReadFile(out);
  }

  // Every entry's fields against the reference; the rest of the file unchanged.
  void Check(const std::string& out, const std::vector<Entry>& e, const std::vector<std::pair<uint32_t, uint32_t>>& ranges,
             bool endInHeader) {
    ASSERT_EQ(out.size(), original.size());
    // Starts as the output and gets the source's bytes back wherever a field may have been
    // patched. What then still differs from the source was changed outside the fields.
    std::string unpatched = out;
    for (const auto& [rs, re] : ranges) {
      const Reference ref(e, rs, re);
      for (uint32_t j = rs; j <= re; ++j) {
        SCOPED_TRACE(j);
        const size_t base = size_t{kPack} * e[j].sector;
        auto field = [&](size_t at) { return Be32(out, base + at); };
        EXPECT_EQ(field(1079), kEnd);
        EXPECT_EQ(field(147), endInHeader ? kEnd : Be32(original, base + 147));
        // 0x3FFFFFFF stands for no target: the cell's last unit has no next one and its first no
        // previous one.
        EXPECT_EQ(field(1345), j < re ? ref.Offset(j, j + 1) : 0x3FFFFFFFu);
        EXPECT_EQ(field(1349), j > rs ? ref.Offset(j, j - 1) : 0x3FFFFFFFu);
        // Filled in only if the very next unit has video; a video unit further on does not count.
        EXPECT_EQ(field(1265), j < re && ref.Video(j + 1) ? 0x80000000u | (e[j + 1].sector - e[j].sector)
                                                           : 0xBFFFFFFFu);
        // Fifteen steps of half a second. The forward fields run down the file from 1341 to 1285,
        // the backward ones up from 1353 to 1409.
        for (uint32_t k = 1; k <= 15; ++k) {
          const int f = ref.Forward(j, k * 45000ull), b = ref.Backward(j, k * 45000ull);
          EXPECT_EQ(field(1341 - 4 * (k - 1)), f < 0 ? 0x3FFFFFFFu : ref.Offset(j, f)) << k;
          EXPECT_EQ(field(1353 + 4 * (k - 1)), b < 0 ? 0x3FFFFFFFu : ref.Offset(j, b)) << k;
        }
        // Ten seconds ahead. Bit 30 is added when a video unit lies strictly between the two. In
        // Units(40), entry 0 reaches entry 24, 72 packs on, with video units between, so the field
        // is 0xC0000048.
        const int f10 = ref.Forward(j, 900000);
        if (f10 >= 0) {
          bool between = false;
          for (int t = j + 1; t < f10; ++t) between |= ref.Video(t);
          EXPECT_EQ(field(1281), ref.Offset(j, f10) | (between ? 0x40000000u : 0));
        }
        // Walks back to the nearest earlier video unit in the cell; the unit itself does not count
        // even if it has video.
        int sync = -1;
        for (int t = static_cast<int>(j) - 1; t >= static_cast<int>(rs) && sync < 0; --t) {
          if (ref.Video(t)) sync = t;
        }
        EXPECT_EQ(field(1429), sync < 0 ? 0xBFFFFFFFu : 0x80000000u | (e[j].sector - e[sync].sector));
        // Blank out what was checked or may be patched.
        for (size_t at : {size_t{147}, size_t{151}}) std::memcpy(&unpatched[base + at], &original[base + at], 4);
        std::memcpy(&unpatched[base + 1079], &original[base + 1079], 4);
        // One stretch from 1265 to the end of the 32 sub-picture fields at 1449, which covers the
        // search and audio fields as well.
        std::memcpy(&unpatched[base + 1265], &original[base + 1265], 1449 + 4 * 32 - 1265);
      }
    }
    EXPECT_TRUE(unpatched == original) << "bytes outside the fields changed";
  }

  // Four different bytes, so a swapped byte order cannot pass.
  static constexpr uint32_t kEnd = 0x01020304;
  static inline qvn::testsupport::TempDir* dir = nullptr;
  static inline std::string source;
  std::string original;
};

// Units every 3 packs, 0.4 s each; every other one holds video.
std::vector<Entry> Units(uint32_t n) {
  std::vector<Entry> e;
  for (uint32_t i = 0; i < n; ++i) e.push_back({3 * i, 36000, i % 2 == 0 ? 1u : 0u});
  return e;
}

TEST_F(NavFixUp, SearchFieldsOfTheWholeSegment) {
  const auto e = Units(40);
  const std::string out = Run(e, {}, {}, {}, false);
  Check(out, e, {{0, 39}}, false);
}

// The cells are 0 to 24 and 25 to 39. Entry 24 must therefore show no next unit, although entry 25
// follows it in the file.
TEST_F(NavFixUp, CellsBoundTheSearchesAndTheEndGoesIntoTheHeader) {
  const auto e = Units(40);
  const std::string out = Run(e, {0, 25}, {}, {}, true);
  Check(out, e, {{0, 24}, {25, 39}}, true);
}

TEST_F(NavFixUp, AudioAndSubPictureFields) {
  const auto e = Units(4);
  const std::string out = Run(e, {}, {{-5, 0x12345, 0, 300}}, {{-1, 2, 4, 1}, {5}}, false);
  auto at = [&](uint32_t j, size_t off) { return static_cast<uint8_t>(out[size_t{kPack} * e[j].sector + off]); };
  // High byte, then low byte. -5 becomes 5 with the top bit set, 0x12345 and 0 both give 7FFF, and
  // 300 is 0x012C.
  const std::vector<std::pair<int, int>> audio = {{0x80, 0x05}, {0x7F, 0xFF}, {0x7F, 0xFF}, {0x01, 0x2C}};
  for (uint32_t j = 0; j < 4; ++j) {
    EXPECT_EQ(at(j, 1433), audio[j].first) << j;
    EXPECT_EQ(at(j, 1434), audio[j].second) << j;
  }
  // A value below the unit's sector points back to the unit after the last
  // one not above it; a value not below it, or past the table, gives 7FFFFFFF.
  auto sub = [&](uint32_t j, uint32_t table) { return Be32(out, size_t{kPack} * e[j].sector + 1449 + 4 * table); };
  // The units start at sectors 0, 3, 6 and 9. For unit 3 the value is 1: the last unit not above
  // it is at 0, the one after that at 3, so the distance is 9 - 3 = 6. For the other units that
  // search ends at the unit itself, a distance of 0.
  const uint32_t expected[4] = {0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u | (9 - 3)};
  for (uint32_t j = 0; j < 4; ++j) {
    EXPECT_EQ(sub(j, 0), expected[j]) << j;
    EXPECT_EQ(sub(j, 1), 0x7FFFFFFFu) << j;
  }
}

TEST_F(NavFixUp, UnreadableSegmentIsSkippedAndTheOthersPatched) {
  const std::string first = (dir->Path() / "seg.vob").string();
  original = qvn::testsupport::ReadFile(source);
  bufstream* s = VrkEncoder::OpenFileBufstream(first.c_str(), 4096);
  ASSERT_NE(s, nullptr);
  s->control(s, 0, nav::kStart, nullptr, 0);
  const std::string part = original.substr(0, 20 * kPack);
  // Both segments get the same 20 packs and the same index; sectors count from 0 again after the
  // split.
  for (int seg = 0; seg < 2; ++seg) {
    if (seg == 1) {
      ASSERT_EQ(s->split(s), 0u);
    }
    for (uint32_t i = 0; i < 3; ++i) {
      uint32_t rec[3] = {5 * i, 45000, 1};
      s->control(s, 0, nav::kEntry, rec, 12);
    }
    ASSERT_EQ(s->push(s, reinterpret_cast<const uint8_t*>(part.data()), static_cast<uint32_t>(part.size())),
              part.size());
  }
  // The first segment is gone before the fix-up.
  std::filesystem::remove(first);
  s->release(s);
  const std::string second = qvn::testsupport::ReadFile(dir->Path() / "seg001.vob");
  EXPECT_EQ(Be32(second, 1345), 5u | 0x80000000u);          // next unit, 5 packs on
  EXPECT_EQ(Be32(second, 5 * kPack + 1349), 5u | 0x80000000u);  // previous, 5 packs back
  EXPECT_EQ(Be32(second, 10 * kPack + 1345), 0x3FFFFFFFu);       // the segment's last
}

TEST_F(NavFixUp, DisabledFixUpLeavesTheFile) {
  const auto e = Units(5);
  const std::string out = (dir->Path() / "off.vob").string();
  original = qvn::testsupport::ReadFile(source);
  bufstream* s = VrkEncoder::OpenFileBufstream(out.c_str(), 4096);
  s->control(s, 0, nav::kStart, nullptr, 0);
  for (const auto& u : e) {
    uint32_t rec[3] = {u.sector, u.duration, u.flags};
    s->control(s, 0, nav::kEntry, rec, 12);
  }
  // Comes after the entries and still cancels their fix-up, so the output must equal the source
  // byte for byte.
  s->control(s, 0, nav::kDisable, nullptr, 0);
  s->push(s, reinterpret_cast<const uint8_t*>(original.data()), static_cast<uint32_t>(original.size()));
  s->release(s);
  EXPECT_TRUE(qvn::testsupport::ReadFile(out) == original);
}

}  // namespace
