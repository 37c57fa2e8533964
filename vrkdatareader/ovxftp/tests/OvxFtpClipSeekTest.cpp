/*
 * Moves a reader to either end of a clip, to field offsets and to times, then reads a field to see
 * where it landed. The landing place is recognised by comparing the bytes with the clip's fields,
 * so a wrong position cannot hide behind a good return code. The last tests check that block type
 * and welcome text together settle the block size, and that an unsuitable welcome fails the open.
 */
#include <gtest/gtest.h>

#include "vrkdatareader/ovxftp/tests/OvxClipFixture.h"

namespace {

using namespace ovxftptest;

// Reads one field forward, which moves the position, and finds its number by searching the clip
// for equal bytes. A failed read gives 0 and unknown data 1, both well below the field numbers
// from 1000 used here. The time is stored only after a successful read.
uint32_t NextField(COvxFTPDataReader& r, const BuiltClip& clip, double* time = nullptr) {
  uint8_t* p = nullptr;
  uint32_t n = 0;
  double t = 0;
  if (r.GetNextData(&p, 0, &n, &t) != 0) return 0;
  if (time) *time = t;
  Bytes got(p, p + n);
  for (const auto& [field, essence] : clip.fields)
    if (essence == got) return field;
  return 1;  // data of no field
}

TEST(OvxFtpClipBackward, FromTheEndToTheStartEveryFieldInReverse) {
  ClipSpec spec;
  spec.blocks = 8;
  SideFile side;
  side.offsetTc = 90000;
  side.in = 1005;  // odd: an interlaced clip starts on the next even field
  side.out = 1000 + 8 * 40 - 10;
  ServedClip served(spec, side, Welcome("2", "7.07"));
  qvn::testsupport::ScopedRoot root;
  TestReader reader(served.path);
  ASSERT_EQ(reader.Initialize(std::string()), 0);
  EXPECT_EQ(reader.TcIn(), 91006);
  ASSERT_EQ(reader.GoToDataEnd(), 0);
  // OUT is exclusive: 1000 + 320 - 10 = 1310, so the first field read backward is 1309. The loop
  // leaves expected one below the last field delivered, hence 1005 after 1006.
  uint32_t expected = side.out - 1;
  int r = 0;
  for (;; --expected) {
    uint8_t* p = nullptr;
    uint32_t n = 0;
    r = reader.GetPrevData(&p, 0, &n, nullptr);
    if (r != 0) break;
    ASSERT_EQ(Bytes(p, p + n), served.clip.fields.at(expected)) << "field " << expected;
  }
  EXPECT_EQ(r, -3);  // before the clip's IN
  EXPECT_EQ(expected, 1005u);
  // Turning round: forward again from the start.
  ASSERT_EQ(reader.GoToDataStart(), 0);
  EXPECT_EQ(NextField(reader, served.clip), 1006u);
  EXPECT_EQ(NextField(reader, served.clip), 1007u);
  // and backward after a few fields forward, across a block boundary
  ASSERT_EQ(reader.GoToFieldOffset(44 - 6, nullptr), 0);  // field 1044
  // Offsets count from the rounded IN, not from the side file's 1005: 1006 + 38 = 1044.
  EXPECT_EQ(NextField(reader, served.clip), 1044u);
  EXPECT_EQ(NextField(reader, served.clip), 1045u);
  // The position stands after 1045, so turning round delivers 1045 a second time. Going from 1040
  // to 1039 crosses into the first block.
  for (uint32_t f : {1045u, 1044u, 1043u, 1042u, 1041u, 1040u, 1039u, 1038u}) {
    uint8_t* p = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(reader.GetPrevData(&p, 0, &n, nullptr), 0);
    EXPECT_EQ(Bytes(p, p + n), served.clip.fields.at(f)) << f;
  }
}

struct SeekCase {
  const char* name;
  bool ntsc;
  int32_t offset;      // field offset from IN, or -1 for a time
  double seconds;
  uint32_t expectedFromIn;
};

TEST(OvxFtpClipSeek, ByFieldAndByTimeIn25And2997Clips) {
  // Times round down to a whole field. At 50 fields a second 1.5 s is field 75; at 60000/1001 it
  // is 89.91, so 89, and 4 s is 239.76, so 239. The last PAL offset, 309, is the field just before
  // OUT.
  const SeekCase cases[] = {
      {"pal field 0", false, 0, 0, 0},          {"pal inside block", false, 17, 0, 17},
      {"pal block start", false, 40, 0, 40},    {"pal far", false, 250, 0, 250},
      {"pal last", false, 8 * 40 - 11, 0, 8 * 40 - 11},
      {"pal 1.5 s", false, -1, 1.5, 75},        {"pal 4 s", false, -1, 4.0, 200},
      {"ntsc field", false, 123, 0, 123},       {"ntsc 1.5 s", true, -1, 1.5, 89},
      {"ntsc 4 s", true, -1, 4.0, 239},
  };
  for (bool ntsc : {false, true}) {
    ClipSpec spec;
    spec.blocks = 8;
    SideFile side;
    if (ntsc) {
      spec.system = 4;
      spec.standard = 1;
      side.videoFormat = 2;
    }
    side.offsetTc = 4000;
    side.in = 1000;
    side.out = 1000 + 8 * 40 - 10;
    ServedClip served(spec, side, Welcome("2", "7.07"));
    qvn::testsupport::ScopedRoot root;
    TestReader reader(served.path);
    ASSERT_EQ(reader.Initialize(std::string()), 0);
    EXPECT_EQ(reader.GetVideoSystem(), ntsc ? VrkTbx::VS_NTSC_DROP : VrkTbx::VS_PAL);
    for (const SeekCase& c : cases) {
      if (c.ntsc != ntsc) continue;
      SCOPED_TRACE(c.name);
      int r;
      if (c.offset >= 0) {
        r = reader.GoToFieldOffset(c.offset, nullptr);
      } else {
        // The time is passed by pointer, so the constant case needs a local copy.
        double s = c.seconds;
        r = reader.GoToTimeOffset(&s);
      }
      ASSERT_EQ(r, 0);
      double t = -1;
      EXPECT_EQ(NextField(reader, served.clip, &t), 1000 + c.expectedFromIn);
      const double fieldRate = ntsc ? 60000.0 / 1001 : 50.0;
      // The time returned is that of the field reached, not the one asked for: field 89 gives
      // 1.4848 s for a request of 1.5 s.
      EXPECT_NEAR(t, c.expectedFromIn / fieldRate, 1e-3);
    }
    // Outside the clip: no block holds the field.
    EXPECT_NE(reader.GoToFieldOffset(8 * 40 + 100, nullptr), 0);
  }
}

TEST(OvxFtpClipRead, BlockKindsAndSizes) {
  struct Kind {
    int blockType;
    const char* welcome;
    uint32_t size;
  } kinds[] = {{1, "2", 0x200000}, {3, "8", 0x800000}, {3, "2/8", 0x800000}};
  // With a welcome of 2/8, a clip of block type 3 must read in 0x800000-byte blocks, just as with
  // 8 alone.
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.blockType);
    ClipSpec spec;
    spec.blockType = k.blockType;
    spec.blocks = 5;
    SideFile side;
    ServedClip served(spec, side, Welcome(k.welcome, "7.07"));
    qvn::testsupport::ScopedRoot root;
    TestReader reader(served.path);
    ASSERT_EQ(reader.Initialize(std::string()), 0);
    EXPECT_EQ(reader.GetBlockSize(), k.size);
    auto all = ReadAllForward(reader);
    ASSERT_EQ(all.size(), 5u * 40);
    for (uint32_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], served.clip.fields.at(1000 + i)) << i;
  }
}

TEST(OvxFtpClipRead, ABlockSizeTheWelcomeDoesNotGiveFailsTheOpen) {
  ClipSpec spec;
  spec.blocks = 2;
  ServedClip served(spec, SideFile{}, Welcome("4", "7.07"));
  qvn::testsupport::ScopedRoot root;
  TestReader reader(served.path);
  EXPECT_EQ(reader.Initialize(std::string()), -4);
  EXPECT_FALSE(reader.IsOpen());
  uint32_t in, out;
  EXPECT_EQ(reader.GetInOut(&in, &out, nullptr), -3);
}

}  // namespace
