/*
 * Writes small archive files with known picture numbers and checks that CTarroDataReader finds the
 * block of a field, the in and out points and the timecode a clip starts at. Each picture carries
 * its number in its first bytes, so a seek is proved by reading the block the reader names through
 * a second stream and comparing numbers. Copies made by Cut have no footer and no index, and are
 * read as files still being written. Cutting again to a greater length under the same name makes a
 * file grow while the reader has it open.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "mxfmeta/native/tests/NativeTestSupport.h"
#include "platform/registry/registry.h"
#include "toolbox/datetime/TcDate.h"
#include "vrkdatareader/tarro/TarroDataReader.h"
#include "vrkdatareader/tarro/tests/tarro_fixture.h"

namespace {

using nativetest::kFirstField;
using tarrotest::Cut;

// An archive file of 120 one-field pictures (picture n at field 2000 + n).
std::string MakeArchiveFile(nativetest::TempDir& dir, int format, const std::string& name = "a.mxf") {
  VrkMXFInfo info;
  nativetest::FillInfo(info);
  const std::string path = dir.File(name);
  // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be used
  // in a function that returns a string.
  EXPECT_EQ(nativetest::WriteFile(path, format, 120, info), 0u);
  return path;
}

// The picture number found for FIELD in the reader's current block, read from the file; -1 for none.
int64_t PictureInCurrentBlock(CTarroDataReader& r, const std::string& path, uint32_t field) {
  const CMXF_Tarro_ClipInfo& ci = *r.ClipInfo();
  // Without an index the blocks lie one after the other from kDataStart: with 2 MiB blocks, block
  // 7 starts 7 * 0x200000 = 0xE00000 bytes after it. With an index, the entry read below replaces
  // this position.
  uint64_t pos = CTarroDataReader::kDataStart + uint64_t(r.CurrentBlock()) * ci.block_size;
  if (r.IsIndexed()) {
    uint32_t first = 0;
    if (ci.GetIndexEntry(static_cast<uint32_t>(r.CurrentBlock()), &first, &pos) != 0) return -1;
  }
  std::vector<uint8_t> block(ci.block_size);
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(pos));
  in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
  auto b = TarroDataReader::CreateBlock(static_cast<uint32_t>(ci.block_type), ci.block_size);
  // The last block of a file can be shorter than block_size, so the block gets the count of bytes
  // really read, not the size of the buffer.
  if (!b || b->SetBuffer(block.data(), static_cast<uint32_t>(in.gcount())) != 0) return -1;
  // The end field is exclusive: a block of 12 fields that starts at 2000 holds 2000 to 2011.
  if (field < b->GetFirstField() || field >= b->GetEndField()) return -1;
  uint32_t n = 0;
  const uint8_t* p = b->GetFieldData(b->GetFieldIndexInBlock(field), &n);
  if (p == nullptr || n < 4) return -1;
  uint32_t picture = 0;
  std::memcpy(&picture, p, 4);
  return picture;
}

TEST(TarroDataReader, IndexedFilesFindEveryFieldsBlock) {
  for (int format : {1, 3, 5}) {
    SCOPED_TRACE(format);
    nativetest::TempDir dir;
    const std::string path = MakeArchiveFile(dir, format);
    CTarroDataReader r(1, path);
    ASSERT_EQ(r.Initialize(0), 0);
    EXPECT_TRUE(r.IsIndexed());
    uint32_t in = 0, out = 0;
    int32_t vs = 0;
    ASSERT_EQ(r.GetInOut(&in, &out, &vs), 0);
    EXPECT_EQ(in, kFirstField);
    EXPECT_EQ(out, kFirstField + 120);
    EXPECT_EQ(vs, 3);
    for (int32_t offset = 0; offset < 120; ++offset) {
      int32_t reached = -1;
      ASSERT_EQ(r.GoToFieldOffset(offset, &reached), 0) << offset;
      EXPECT_EQ(reached, offset);
      ASSERT_EQ(PictureInCurrentBlock(r, path, kFirstField + offset), offset);
    }
    // Past the end: the last frame.
    int32_t reached = -1;
    // Pictures 118 and 119 form the last frame, so a seek far past the end still succeeds and
    // reaches 118, the first field of that frame.
    ASSERT_EQ(r.GoToFieldOffset(500, &reached), 0);
    EXPECT_EQ(reached, 118);
    // Block indexes run from 0 to BlockCount() - 1, so the count itself is the first index that is
    // refused.
    EXPECT_EQ(r.SetBlockIndex(r.BlockCount()), 2);
  }
}

TEST(TarroDataReader, FilesWithoutIndexAreSearchedByInterpolation) {
  nativetest::TempDir dir;
  const std::string full = MakeArchiveFile(dir, 1);  // ten 2 MB blocks of 12 fields
  const std::string path = Cut(dir, full, CTarroDataReader::kDataStart + 10 * 0x200000, "cut.mxf");
  CTarroDataReader r(1, path);
  ASSERT_EQ(r.Initialize(0), 0);
  EXPECT_FALSE(r.IsIndexed());
  // Whole blocks: the last one may still be written, so the end is block 8's.
  uint32_t in = 0, out = 0;
  ASSERT_EQ(r.GetInOut(&in, &out, nullptr), 0);
  EXPECT_EQ(in, kFirstField);
  EXPECT_EQ(out, kFirstField + 9 * 12);
  // Each of the 108 fields is asked for, so the search has to hit the first and last field of a
  // block as well as those between. Offset 95, for example, is in block 7 (95 = 7 * 12 + 11) and
  // is its last field.
  for (int32_t offset = 0; offset < 9 * 12; ++offset) {
    ASSERT_EQ(r.GoToFieldOffset(offset, nullptr), 0) << offset;
    ASSERT_EQ(PictureInCurrentBlock(r, path, kFirstField + offset), offset);
  }
  // The seek past the end fails here, unlike in an indexed file, where it goes to the last frame.
  // It also leaves the reader without a current block.
  EXPECT_EQ(r.GoToFieldOffset(9 * 12 + 1, nullptr), 1);
  EXPECT_EQ(r.CurrentBlock(), -1);
}

TEST(TarroDataReader, AGrowingFileIsFollowed) {
  nativetest::TempDir dir;
  const std::string full = MakeArchiveFile(dir, 1);
  const uint64_t half = 0x100000;
  const std::string path = Cut(dir, full, CTarroDataReader::kDataStart + 5 * 0x200000 + half, "grow.mxf");
  CTarroDataReader r(1, path);
  ASSERT_EQ(r.Initialize(0), 0);
  uint32_t out = 0;
  ASSERT_EQ(r.GetInOut(nullptr, &out, nullptr), 0);
  EXPECT_EQ(out, kFirstField + 5 * 12);  // blocks 0 to 4; block 5 is cut
  // Offset 84 would be the first field of block 7, but the file ends inside block 5.
  EXPECT_EQ(r.GoToFieldOffset(7 * 12, nullptr), 1);
  // The writer appends three blocks: a field in the newly found last block is answered at once.
  Cut(dir, full, CTarroDataReader::kDataStart + 8 * 0x200000 + half, "grow.mxf");
  // No GetInOut comes between the growth and this seek, so the seek itself has to notice the new
  // length. Offset 87 is field 3 of block 7, the last whole block of the longer file.
  ASSERT_EQ(r.GoToFieldOffset(7 * 12 + 3, nullptr), 0);
  EXPECT_EQ(r.CurrentBlock(), 7);
  ASSERT_EQ(PictureInCurrentBlock(r, path, kFirstField + 7 * 12 + 3), 7 * 12 + 3);
  ASSERT_EQ(r.GetInOut(nullptr, &out, nullptr), 0);
  EXPECT_EQ(out, kFirstField + 8 * 12);
  // Going back to block 6 shows that the blocks between the old end and the new one are found too,
  // not just the last.
  ASSERT_EQ(r.GoToFieldOffset(6 * 12 + 1, nullptr), 0);
  ASSERT_EQ(PictureInCurrentBlock(r, path, kFirstField + 6 * 12 + 1), 6 * 12 + 1);
}

TEST(TarroDataReader, OpeningFailures) {
  nativetest::TempDir dir;
  const std::string full = MakeArchiveFile(dir, 1);
  struct Case {
    const char* name;
    uint64_t bytes;
    int result;
  } cases[] = {{"less than two blocks", CTarroDataReader::kDataStart + 0x200000 + 100, 6},
               {"header only", CTarroDataReader::kDataStart + 100, 4}};
  // The two lengths give different results: 6 when one whole block and a little of the next are
  // there, 4 when not even the first block is complete. After either, the reader must be closed
  // and GetInOut must fail, also with null pointers.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTarroDataReader r(1, Cut(dir, full, c.bytes, "short.mxf"));
    EXPECT_EQ(r.Initialize(0), c.result);
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.GetInOut(nullptr, nullptr, nullptr), -1);
  }
  CTarroDataReader missing(1, dir.File("none.mxf"));
  EXPECT_NE(missing.Initialize(0), 0);
}

}  // namespace

namespace {

// The first clip record stores dates of its session start (field 180000): time of day at 180000, user
// bits at 180010; moved to the file's first field they read 2000 and 2010. Its offset timecode is 500.
TEST(TarroDataReader, PrimaryTimecodeRule) {
  struct Case {
    const char* name;
    bool setting;
    uint8_t primary;
    uint32_t flags;
    uint32_t in;
  } cases[] = {{"setting off", false, 1, 0, kFirstField + 500},
               {"user bits", true, 1, 0, 2010},
               {"time of day", true, 0, 0, 2000},
               {"none", true, 255, 0, kFirstField + 500},
               {"ignored by the reader flag", true, 1, 0x1000000, kFirstField + 500}};
  // The loop writes the registry value but does not take it away again, so the case with the
  // setting off has to stay first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nativetest::TempDir dir;
    if (c.setting) {
      auto key = qvn::platform::Registry().CreateKey(qvn::platform::RegHive::LocalMachine,
                                                     "SOFTWARE\\Vrk Systems\\Common");
      ASSERT_TRUE(key.ok());
      ASSERT_TRUE(key->SetDword("Use PrimaryTC", 1).ok());
    }
    VrkMXFInfo info;
    nativetest::FillInfo(info);
    // The clip record is changed in place, which must happen before WriteFile puts it into the
    // file.
    auto* clip = const_cast<VrkMXFClipInfo*>(info.GetClipInfo());
    clip->m_byPrimaryTc = c.primary;
    clip->m_nOffsetTc = 500;
    const std::string path = dir.File("p.mxf");
    ASSERT_EQ(nativetest::WriteFile(path, 3, 40, info), 0u);
    CTarroDataReader r(1, path);
    // The flags are set before Initialize, and the case's flag is added to the initial ones, so
    // that it is the sole difference from the user bits case.
    r.SetFlags(CVrkDataReader::kInitialFlags | c.flags);
    ASSERT_EQ(r.Initialize(0), 0);
    // Both dates are the same in all five cases; the setting, the primary value and the flag
    // decide just which of them, if any, becomes the in point.
    EXPECT_EQ(TcDate(r.TimeOfDayDate()).GetFieldOfDay(), 2000u);
    EXPECT_EQ(TcDate(r.UserBitsDate()).GetFieldOfDay(), 2010u);
    uint32_t in = 0, out = 0;
    ASSERT_EQ(r.GetInOut(&in, &out, nullptr), 0);
    EXPECT_EQ(in, c.in);
    // The out point moves together with the in point, so the length stays at the 40 pictures
    // written.
    EXPECT_EQ(out - in, 40u);
  }
}

}  // namespace
