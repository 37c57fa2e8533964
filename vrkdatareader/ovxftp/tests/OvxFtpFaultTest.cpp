/*
 * Makes the simulated server misbehave, through its switches, a truncated block file or unusable
 * side files, and checks that the reader either recovers with the right data or fails with the
 * expected code. The server's command log shows how many transfers, seeks and logins a recovery
 * took. After a recovery the bytes are compared as well, since a reopened stream could otherwise
 * repeat or lose fields unnoticed.
 */
#include <gtest/gtest.h>

#include "vrkdatareader/ovxftp/tests/OvxClipFixture.h"

namespace {

using namespace ovxftptest;

size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return ovxtest::Count(lines, prefix);
}

// Six blocks of 40 fields, 1000 to 1239, which leaves several blocks beyond the one a test breaks.
ClipSpec SmallClip() {
  ClipSpec spec;
  spec.blocks = 6;
  return spec;
}

TEST(OvxFtpFaults, BusyRepliesAreRetriedThreeTimes) {
  struct Case {
    // The first number is how many replies are busy. With 2 the third attempt gets through; with 3
    // every attempt is used up and the seek fails. The open's own RETR succeeds in both cases.
    const char* busy;
    bool opens;
  } cases[] = {{"2,1", true}, {"3,1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.busy);
    ServedClip served(SmallClip(), SideFile{}, Welcome("2", "7.07"), {"--retr-busy", c.busy});
    qvn::testsupport::ScopedRoot root;
    TestReader reader(served.path);
    ASSERT_EQ(reader.Initialize(std::string()), 0);
    int32_t noPreload = 1;
    const int r = reader.GoToFieldOffset(100, &noPreload);
    // Counted before the second seek further down, which would add a RETR of its own.
    EXPECT_EQ(CountPrefix(served.sim->Commands(), "RETR 110A_NEWS.MXF"), 4u);  // the open, then three attempts
    if (c.opens) {
      ASSERT_EQ(r, 0);
      EXPECT_EQ(reader.FileBusyCount(), 2);
    } else {
      EXPECT_NE(r, 0);
      // The server is free again: the next seek opens at once.
      ASSERT_EQ(reader.GoToFieldOffset(100, &noPreload), 0);
    }
    uint8_t* p = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(reader.GetNextData(&p, 0, &n, nullptr), 0);
    EXPECT_EQ(Bytes(p, p + n), served.clip.fields.at(1100));
  }
}

TEST(OvxFtpFaults, ADroppedDataConnectionIsReopenedOnTheBlocksField) {
  // A block is 2097152 bytes, so a cut after 3000000 falls inside the second block, whose first
  // field is 1040. The first block has arrived whole and need not be sent again.
  ServedClip served(SmallClip(), SideFile{}, Welcome("2", "7.07"), {"--block-drop-after", "3000000"});
  qvn::testsupport::ScopedRoot root;
  TestReader reader(served.path);
  ASSERT_EQ(reader.Initialize(std::string()), 0);
  auto all = ReadAllForward(reader);
  ASSERT_EQ(all.size(), 6u * 40);
  for (uint32_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], served.clip.fields.at(1000 + i)) << i;
  // The second block broke: the stream was opened again on its first field.
  EXPECT_EQ(CountPrefix(served.sim->Commands(), "SITE SEEK 1040"), 1u);
}

// Blocks that the server sends in place of the right one, in every transfer after the first.
struct AlienCase {
  // The fields first and format describe the block sent instead, count is how often it is sent,
  // and result is what ReadBlock must return.
  const char* name;
  uint32_t first;
  int format;
  int count;
  int result;
};

TEST(OvxFtpFaults, WrongFieldAndWrongCodecBlocks) {
  // Wrong-field blocks are tolerated twice and the third gives -6. The codec case starts at the
  // right field, 1040, so only its format is wrong, and a single such block is enough for -8.
  const AlienCase cases[] = {{"two wrong-field blocks are skipped", 5000, 1, 2, 0},
                             {"the third wrong-field block fails", 5000, 1, 3, -6},
                             {"a block of another codec", 1040, 3, 1, -8}};
  for (const AlienCase& c : cases) {
    SCOPED_TRACE(c.name);
    qvn::testsupport::TempDir alienDir;
    ClipSpec alienSpec;
    alienSpec.format = c.format;
    WriteBlock(alienDir.File("alien.blk"), MakeBlock(alienSpec, c.first, 40, nullptr));
    ServedClip served(SmallClip(), SideFile{}, Welcome("2", "7.07"),
                      {"--alien-block", alienDir.File("alien.blk").string() + ",0," + std::to_string(c.count) + ",1"});
    qvn::testsupport::ScopedRoot root;
    TestReader reader(served.path);
    ASSERT_EQ(reader.Initialize(std::string()), 0);
    // Blocks already preloaded and the stream left by the open would hide the fault, which comes
    // only in later transfers. Both are dropped so that the read below has to fetch 1040 anew.
    reader.ResetPreloading();
    reader.ForgetStreamPosition();
    EXPECT_EQ(reader.ReadBlock(1040u, true), c.result);
    if (c.result == 0) {
      ASSERT_NE(reader.CurrentBlock(), nullptr);
      EXPECT_EQ(reader.CurrentBlock()->firstField, 1040u);
    } else {
      // A refused block must be neither current nor findable, or a later read could hand out its
      // data as field 1040.
      EXPECT_EQ(reader.CurrentBlock(), nullptr);
      EXPECT_EQ(reader.FindBlock(1040), nullptr);
    }
  }
}

TEST(OvxFtpFaults, AShortLastBlockEndsTheClip) {
  ClipSpec spec = SmallClip();
  SideFile side;
  side.in = 1000;
  side.out = 1000 + 6 * 40 - 10;  // inside the last block
  ServedClip served(spec, side, Welcome("2", "7.07"), {}, "110A_NEWS.MXF", [](const std::filesystem::path& folder) {
    // Cuts the sixth block, fields 1200 to 1239, to half of its 2 MB.
    std::filesystem::resize_file(folder / "b0005.blk", 0x100000);
  });
  qvn::testsupport::ScopedRoot root;
  TestReader reader(served.path);
  ASSERT_EQ(reader.Initialize(std::string()), 0);
  int32_t noPreload = 1;
  ASSERT_EQ(reader.GoToFieldOffset(4 * 40, &noPreload), 0);
  // Offset 160 has loaded the fifth block, fields 1160 to 1199. Without a field number the read
  // takes the next block in the stream, the short one, and reports 2 rather than a negative error.
  EXPECT_EQ(reader.ReadBlock(COvxFTPBlockReader::kNoField, true), 2);
  EXPECT_TRUE(reader.Eof());
  // Read through the reader, the clip ends after the last whole block.
  ASSERT_EQ(reader.GoToDataStart(), 0);
  // The side file puts OUT at 1230, yet reading stops after 1199: nothing of the incomplete block
  // is delivered.
  EXPECT_EQ(ReadAllForward(reader).size(), 5u * 40);
}

TEST(OvxFtpFaults, ALostRpcConnectionReconnectsAtTheNextBlockRead) {
  ServedClip served(SmallClip(), SideFile{}, Welcome("2", "7.07"));
  qvn::testsupport::ScopedRoot root;
  TestReader reader(served.path);
  ASSERT_EQ(reader.Initialize(std::string()), 0);
  // The open logs in too, so the count is taken first and only the increase is checked.
  const size_t logins = CountPrefix(served.sim->Commands(), "USER");
  reader.OnRPCSocketError();
  int32_t noPreload = 1;
  ASSERT_EQ(reader.GoToFieldOffset(130, &noPreload), 0);
  EXPECT_EQ(CountPrefix(served.sim->Commands(), "USER"), logins + 1);
  EXPECT_TRUE(reader.HasRpcConnection());
  uint8_t* p = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(reader.GetNextData(&p, 0, &n, nullptr), 0);
  EXPECT_EQ(Bytes(p, p + n), served.clip.fields.at(1130));
}

TEST(OvxFtpFaults, SideFilesOfNoBytesOrOneMegabyteAreRefused) {
  struct Case {
    size_t size;
    // The size limit is exclusive: 0xFFFFF bytes still open, one byte more is refused.
    int result;
  } cases[] = {{0, -2}, {0x100000, -2}, {0xFFFFF, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    qvn::testsupport::TempDir dir;
    SideFile side;
    side.in = 1000;
    side.out = 1000 + 6 * 40;
    std::string text = c.size == 0 ? std::string() : side.Text();
    // Spaces after the end of the XML change its size but not its content, so the size alone
    // decides the result.
    if (c.size > text.size()) text.append(c.size - text.size(), ' ');
    qvn::testsupport::WriteFile(dir.File("x.xml"), text);
    ServedClip served(SmallClip(), side, Welcome("2", "7.07"),
                      {"--put", "/clips/110A_NEWS.XML=" + dir.File("x.xml").string()});
    qvn::testsupport::ScopedRoot root;
    TestReader reader(served.path);
    EXPECT_EQ(reader.Initialize(std::string()), c.result);
  }
}

// Limits that leave the range of fields once shifted by the offset are
// refused with the side file, not wrapped into a garbage IN or OUT.
TEST(OvxFtpFaults, SideFileLimitsBeyondTheFieldRangeAreRefused) {
  struct Case {
    int32_t offsetTc;
    uint32_t shortIn;
    // With the clip starting at 1000, the first offset gives 2147484000, above the signed 32-bit
    // maximum of 2147483647, and the second gives -2147482000, below zero. The third has no offset
    // and is refused for its shortIn alone.
    int result;
  } cases[] = {{2147483000, 0, -2}, {-2147483000, 0, -2}, {0, 0x7FFFFFFFu, -2}, {90000, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offsetTc);
    SideFile side;
    side.offsetTc = c.offsetTc;
    side.shortIn = c.shortIn;
    ServedClip served(SmallClip(), side, Welcome("2", "7.07"));
    qvn::testsupport::ScopedRoot root;
    TestReader reader(served.path);
    EXPECT_EQ(reader.Initialize(std::string()), c.result);
    EXPECT_EQ(reader.IsOpen(), c.result == 0);
  }
}

}  // namespace
