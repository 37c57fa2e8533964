/*
 * Tests the big-block index, which maps a field number to a block and its file position, along
 * with index loading from archive files and the defaults of a clip-info object. The index tests
 * add blocks, set the clip's field range, look fields up through Find and often check the log to
 * see which branch ended the search. The loader tests replace the archive readers with recording
 * stubs over a temporary directory. The last tests check which values ApplyDefaults fills in and
 * which it keeps, and how thumbnail buffers are allocated.
 */
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"

#include "mediavocab/clipmeta/clipinfo/tests/LogCapture.h"

#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Lookup {
  int rc;
  int32_t block;
  int32_t entry;
  uint64_t pos;
};

// The result starts zeroed, so the block of -1 expected after a failed lookup must have been
// written by the call itself.
Lookup Find(CMXF_Tarro_ClipInfo& info, uint32_t field) {
  Lookup r{};
  r.rc = info.GetBlockFromField(field, &r.block, &r.entry, &r.pos);
  return r;
}

// 1000 blocks of 100 fields, block n at field 100 n and position 0x200000 (n + 1).
std::unique_ptr<CMXF_Tarro_ClipInfo> ConstantBlocks(int count = 1000) {
  auto info = std::make_unique<CMXF_Tarro_ClipInfo>();
  for (int n = 0; n < count; ++n) {
    EXPECT_EQ(info->AppendBlock(100u * n, 100u * (n + 1), 0x200000ull * (n + 1)), n);
  }
  info->file_field_in = 0;
  // Twice the 100000 fields that 1000 blocks cover, so fields from 100000 to 199999 pass the
  // clip's range check and fail in the index itself.
  info->file_field_out = 200000;
  return info;
}

TEST(BigBlockIndex, ThreeBlocks) {
  CMXF_Tarro_ClipInfo info;
  for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(info.Index_Add_Block(n, 100 * n, 100 * (n + 1), 0x200000ull * (n + 1)), 1);
  EXPECT_EQ(info.GetIndexedBlockCount(), 3);
  const CMXF_Tarro_Index_BigBlock* t0 = info.GetBigBlock(0);
  ASSERT_NE(t0, nullptr);
  EXPECT_EQ(t0->field_in, 0u);
  EXPECT_EQ(t0->field_out_excluded, 300u);
  EXPECT_EQ(t0->bigblock_last_block_in_use, 2);
  // Entry 3 is the first unused one; its filler lies above every field looked up in this test.
  EXPECT_EQ(t0->first_field[3], 0xFFFFFFFFu);
  info.file_field_in = 0;
  info.file_field_out = 300;

  struct Case {
    uint32_t field;
    Lookup want;
  } cases[] = {
      {0, {0, 0, 0, 0x200000}},    {99, {0, 0, 0, 0x200000}}, {100, {0, 1, 1, 0x400000}},
      {150, {0, 1, 1, 0x400000}},  {299, {0, 2, 2, 0x600000}}, {300, {-1, -1, 0, 0}},
  };
  for (const Case& c : cases) {
    const Lookup got = Find(info, c.field);
    EXPECT_EQ(got.rc, c.want.rc) << c.field;
    EXPECT_EQ(got.block, c.want.block) << c.field;
    EXPECT_EQ(got.entry, c.want.entry) << c.field;
    EXPECT_EQ(got.pos, c.want.pos) << c.field;
  }
  uint32_t first = 0;
  uint64_t pos = 0;
  EXPECT_EQ(info.GetIndexEntry(2, &first, &pos), 0);
  EXPECT_EQ(first, 200u);
  EXPECT_EQ(pos, 0x600000u);
  EXPECT_EQ(info.GetIndexEntry(3, &first, &pos), -1);  // past the last entry in use
  // A table holds 256 entries, so block 256 would be entry 0 of table 1.
  EXPECT_EQ(info.GetIndexEntry(256, nullptr, nullptr), -1);  // table 1 missing
  EXPECT_EQ(info.GetIndexEntry(1, nullptr, nullptr), 0);
}

TEST(BigBlockIndex, BlockNumbersBeyondTheIndexAreRefused) {
  CMXF_Tarro_ClipInfo info;
  LogCapture log;
  // 0x80000 is 2048 * 256, one past the last entry of table 2047. The refusal must not create a
  // table, and 0x7FFFF further down is the highest number accepted.
  EXPECT_EQ(info.Index_Add_Block(0x80000, 0, 10, 0x1000), 0);
  EXPECT_TRUE(log.Contains("Index_Add_Block: bigblock_nb=2048 reached NB_BIGBLOCKS_IN_CLIPINFO MAX VALUE -> FAILED"));
  EXPECT_EQ(info.GetIndexedBlockCount(), 0);
  EXPECT_EQ(info.GetIndexEntry(0x80000, nullptr, nullptr), -1);
  EXPECT_EQ(info.GetBlock_FilePos(0x80000), 0u);
  EXPECT_EQ(info.Index_Add_Block(0x7FFFF, 5, 10, 0x1000), 1);
  EXPECT_EQ(info.GetBigBlock(2047)->bigblock_last_block_in_use, 0);

  // Setting the counter by hand reaches the limit without appending 524288 blocks. The refused
  // append leaves it unchanged, and ClearIndex brings it back to 0.
  info.appended_block_count = 0x80000;
  EXPECT_EQ(info.AppendBlock(0, 1, 2), -1);
  EXPECT_EQ(info.appended_block_count, 0x80000);
  info.ClearIndex();
  EXPECT_EQ(info.appended_block_count, 0);
  EXPECT_EQ(info.GetBigBlock(2047), nullptr);
}

TEST(BigBlockIndex, LookupsAcrossTables) {
  auto info = ConstantBlocks();
  LogCapture log;
  // Block 600 is 2 * 256 + 88, hence entry 88 of table 2. A full table spans 25600 fields: 100500
  // / 25600 gives 3, the last table, while 150000 / 25600 gives 5, past it, and the two misses log
  // different messages. Field 200000 is turned down by the clip's range before any table is
  // searched.
  struct Case {
    uint32_t field;
    int rc;
    int32_t block;
    const char* message;
  } cases[] = {
      {60050, 0, 600, "field 60050 is in block 88 of BigBlock 2 ---> block 600 in file"},
      {25650, 0, 256, "field 25650 is in block 0 of BigBlock 1 ---> block 256 in file"},
      {99999, 0, 999, "of BigBlock 3 ---> block 999 in file"},
      {100500, -1, -1, "field 100500 not found in BigBlocks from 3 to the end !!!"},
      {150000, -1, -1, "field 150000 >= BigBlock[3]->field_out_excluded 100000  !!!"},
      {200000, -1, -1, "GetBlockFromField: field 200000 >= file_field_out_excluded 200000"},
  };
  for (const Case& c : cases) {
    log.Clear();
    const Lookup got = Find(*info, c.field);
    EXPECT_EQ(got.rc, c.rc) << c.field;
    EXPECT_EQ(got.block, c.block) << c.field;
    if (c.rc == 0) {
      EXPECT_EQ(got.pos, 0x200000ull * (c.block + 1)) << c.field;
    }
    EXPECT_TRUE(log.Contains(c.message)) << c.field;
    EXPECT_TRUE(log.Contains("GetBlockFromField: field " + std::to_string(c.field) +
                             "   file_field_in=0  file_field_out=200000"));
  }
  // Every field of the clip is found in the block that holds it.
  for (uint32_t f = 0; f < 100000; f += 37) {
    const Lookup got = Find(*info, f);
    ASSERT_EQ(got.rc, 0) << f;
    ASSERT_EQ(got.block, static_cast<int32_t>(f / 100)) << f;
  }
}

TEST(BigBlockIndex, UnevenBlocksAreFoundBySearching) {
  CMXF_Tarro_ClipInfo info;
  // Short blocks first, then long ones: the estimate misses and the search corrects.
  uint32_t field = 1000;
  std::vector<uint32_t> starts;
  for (uint32_t n = 0; n < 600; ++n) {
    const uint32_t len = n < 300 ? 10 : 400;
    starts.push_back(field);
    info.AppendBlock(field, field + len, 0x1000ull * n);
    field += len;
  }
  info.file_field_in = 1000;
  info.file_field_out = static_cast<int32_t>(field);
  LogCapture log;
  for (uint32_t n = 0; n < 600; n += 7) {
    // Both probes lie inside the block even where it is only 10 fields long; the first also checks
    // that a block's start belongs to it and not to the block before.
    for (uint32_t probe : {starts[n], starts[n] + 5}) {
      const Lookup got = Find(info, probe);
      ASSERT_EQ(got.rc, 0) << probe;
      ASSERT_EQ(got.block, static_cast<int32_t>(n)) << probe;
      ASSERT_EQ(got.entry, static_cast<int32_t>(n % 256)) << probe;
      ASSERT_EQ(got.pos, 0x1000ull * n) << probe;
    }
  }
  EXPECT_EQ(Find(info, 999).rc, -1);
  EXPECT_TRUE(log.Contains("GetBlockFromField: field 999 < file_field_in 1000"));
}

TEST(BigBlockIndex, HoleBeforeEveryEntryEndsWithTheEntryDump) {
  CMXF_Tarro_ClipInfo info;
  info.Index_Add_Block(0, 100, 110, 0x200000);
  info.Index_Add_Block(1, 500, 510, 0x400000);
  info.Index_Add_Block(2, 600, 610, 0x600000);
  // Entry 0 starts after the table's first field.
  info.BigBlock[0]->field_in = 50;
  info.file_field_in = 0;
  info.file_field_out = 1000;
  LogCapture log;
  // Field 60 passes the clip's range (0 to 1000) and the table's (50 to 610), yet entry 0 starts
  // at 100, so no entry can hold it. The search has to end with -1 and list the entries.
  const Lookup got = Find(info, 60);
  EXPECT_EQ(got.rc, -1);
  EXPECT_EQ(got.block, -1);
  EXPECT_TRUE(log.Contains("search field 60 in BigBlock 0 (in=50  out=610) ---> retval=-1 !!!???"));
  EXPECT_TRUE(log.Contains("BigBlock 0 block 1 : field_in = 500  filepos = 0x400000"));
}

TEST(BigBlockIndex, DegenerateTablesNeitherDivideByZeroNorOverrun) {
  CMXF_Tarro_ClipInfo info;
  // Tables 0 and 1 with an empty span: the per-table estimate has no divisor.
  info.Index_Add_Block(0, 10, 10, 0x1000);
  info.Index_Add_Block(256, 10, 10, 0x2000);
  info.Index_Add_Block(512, 10, 4000000000u, 0x3000);
  info.file_field_in = 0;
  // As the largest unsigned value it lets any lower field through the upper range check, so the
  // tables alone decide the result.
  info.file_field_out = -1;  // 0xFFFFFFFF as unsigned
  Lookup got = Find(info, 3000000000u);
  EXPECT_EQ(got.rc, 0);
  EXPECT_EQ(got.block, 512);

  // A table whose span is empty but whose field is inside (field_out below field_in).
  CMXF_Tarro_ClipInfo odd;
  odd.Index_Add_Block(0, 0, 100, 0x1000);
  odd.Index_Add_Block(256, 100, 200, 0x2000);
  odd.Index_Add_Block(512, 4000000000u, 4000000000u, 0x3000);
  odd.BigBlock[2]->field_out_excluded = 0xFFFFFFF0u;
  odd.file_field_out = -1;
  // At the 100 fields that tables 0 and 1 cover, this field would fall in table 40000000. The
  // lookup must still end at table 2, whose entry 0 is block 512.
  got = Find(odd, 4000000001u);
  EXPECT_EQ(got.rc, 0);
  EXPECT_EQ(got.block, 512);

  // Far beyond the first two tables: the estimate is clamped to the last table.
  auto info2 = ConstantBlocks(512);
  info2->file_field_out = -1;
  LogCapture log;
  // 512 blocks of 100 fields fill exactly two tables and end at field 51200. The field is just
  // below the clip's end of 0xFFFFFFFF, so the refusal comes from table 1.
  got = Find(*info2, 0xFFFFFFF0u);
  EXPECT_EQ(got.rc, -1);
  EXPECT_TRUE(log.Contains("field 4294967280 >= BigBlock[1]->field_out_excluded 51200  !!!"));
}

TEST(BigBlockIndex, MissingFirstTables) {
  CMXF_Tarro_ClipInfo info;
  info.file_field_in = 0;
  info.file_field_out = 1000;
  LogCapture log;
  // No loader and no path are set, so the attempt to load the index brings nothing and table 0 is
  // reported missing a second time.
  EXPECT_EQ(Find(info, 5).rc, -1);
  EXPECT_TRUE(log.Contains("GetBlockFromField: BigBlock 0 does not exist ?! ---> trying to load footer"));
  EXPECT_TRUE(log.Contains("GetBlockFromField: BigBlock 0 does not exist ?!"));

  info.Index_Add_Block(0, 10, 20, 0x1000);
  log.Clear();
  EXPECT_EQ(Find(info, 5).rc, -1);
  EXPECT_TRUE(log.Contains("GetBlockFromField: field 5 < BigBlock[0]->field_in 10"));
  // 25 lies past table 0's end of 20, where only a following table could hold it.
  EXPECT_EQ(Find(info, 25).rc, -1);
  EXPECT_TRUE(log.Contains("field 25 > BigBlock[0]->field_out_excluded 20 and BigBlock[1] does not exist ?!"));
  // Null outputs are allowed.
  EXPECT_EQ(info.GetBlockFromField(15, nullptr, nullptr, nullptr), 0);
}

// ---- Archive file access ----------------------------------------------------

struct LoaderCalls {
  std::vector<std::string> paths;
  std::vector<bool> headers;
  std::vector<std::string> thumbnailPaths;
};
// The stub loaders capture nothing and record here instead. The object is shared by all tests of
// the fixture, so SetUp resets it before each one.
LoaderCalls g_calls;

class ArchiveLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls = LoaderCalls();
    // A directory with a media file's name, for the test that such a path is refused.
    std::filesystem::create_directories(root_ / "C" / "Clips" / "Folder.mxf");
    std::ofstream(root_ / "C" / "Clips" / "a.mxf") << "x";
    loaders_.pfnLoadIndex = [](CMXF_Tarro_ClipInfo& info, const std::string& path, bool header) {
      g_calls.paths.push_back(path);
      g_calls.headers.push_back(header);
      // Adding a block lets the lookup that triggered the load go on and succeed, as a real
      // reader's index would.
      info.Index_Add_Block(0, 0, 100, 0x200000);
    };
    loaders_.pfnLoadThumbnails = [](CMXF_Tarro_ClipInfo&, const std::string& path) {
      g_calls.thumbnailPaths.push_back(path);
    };
  }
  // Must stay declared before root_, which is initialised from it; members are built in
  // declaration order.
  qvn::testsupport::ScopedRoot sandbox_{"qvn-clipinfo-"};  // drive paths map below its data root
  std::filesystem::path root_ = sandbox_.Root();
  CMXF_Tarro_ArchiveLoaders loaders_;
};

TEST_F(ArchiveLoaderTest, MissingIndexIsLoadedFromTheMappedHighResolutionFile) {
  CMXF_Tarro_ClipInfo info;
  info.SetArchiveLoaders(loaders_);
  info.hires_file_path = "C:\\Clips\\a.mxf";
  // Field 50 has to lie inside the clip's range, or the lookup would end before it tries to load
  // an index.
  info.file_field_out = 100;
  const Lookup got = Find(info, 50);
  EXPECT_EQ(got.rc, 0);
  EXPECT_EQ(got.pos, 0x200000u);
  ASSERT_EQ(g_calls.paths.size(), 1u);
  EXPECT_EQ(g_calls.paths[0], (root_ / "C" / "Clips" / "a.mxf").string());
  EXPECT_FALSE(g_calls.headers[0]);

  // With an index present, thumbnails read the same file without reloading it.
  info.Load_Thumbnails(std::string(), true);
  EXPECT_EQ(g_calls.paths.size(), 1u);
  ASSERT_EQ(g_calls.thumbnailPaths.size(), 1u);
  EXPECT_EQ(g_calls.thumbnailPaths[0], g_calls.paths[0]);
}

TEST_F(ArchiveLoaderTest, PathsThatAreNoRegularFileOrEscapeAreNeverOpened) {
  LogCapture log;
  // In turn a directory, a file that does not exist, a path climbing above the drive's root and a
  // server with no mapping. The empty path argument makes both load calls fall back to
  // hires_file_path.
  for (const char* path : {"C:\\Clips\\Folder.mxf", "C:\\Clips\\missing.mxf", "C:\\..\\..\\etc\\passwd",
                           "\\\\unknownserver\\share\\a.mxf"}) {
    CMXF_Tarro_ClipInfo info;
    info.SetArchiveLoaders(loaders_);
    info.hires_file_path = path;
    info.Load_Index(std::string(), true);
    info.Load_Thumbnails(std::string(), false);
    EXPECT_EQ(info.GetBigBlock(0), nullptr) << path;
  }
  EXPECT_TRUE(g_calls.paths.empty());
  EXPECT_TRUE(g_calls.thumbnailPaths.empty());

  // The spare paths are tried when the high-resolution path is empty.
  CMXF_Tarro_ClipInfo info;
  info.SetArchiveLoaders(loaders_);
  // Entry 0 keeps its default, so the search has to go on past it to entry 1.
  info.spare_file_path[1] = "C:\\Clips\\a.mxf";
  info.Load_Index(std::string(), true);
  ASSERT_EQ(g_calls.paths.size(), 1u);
  EXPECT_TRUE(g_calls.headers[0]);

  CMXF_Tarro_ClipInfo empty;
  empty.SetArchiveLoaders(loaders_);
  log.Clear();
  empty.Load_Index(std::string(), false);
  EXPECT_TRUE(log.Contains("Load_Index: unable to load index: empty filename !!!!!!!!!!!!!!!!"));
  empty.Load_Thumbnails(std::string(), false);
  EXPECT_TRUE(log.Contains("no file to Open !!! ---> abort"));
}

TEST(ArchiveLoaderAbsent, WithoutAReaderTheIndexStaysEmpty) {
  qvn::testsupport::TempDir tmp("qvn-clipinfo-");
  const std::filesystem::path dir = tmp.Path();
  // The file really exists, so the load fails for want of a reader and not because of the path.
  std::ofstream(dir / "a.mxf") << "x";
  CMXF_Tarro_ClipInfo info;
  info.file_field_out = 10;
  LogCapture log;
  info.Load_Index((dir / "a.mxf").string(), false);
  EXPECT_TRUE(log.Contains("no archive reader"));
  EXPECT_EQ(Find(info, 1).rc, -1);
}

// ---- Defaults ------------------------------------------------------------------

TEST(ClipInfoDefaults, NotReadValuesAreReplaced) {
  // Rows 1 and 2 differ only in the format, so compression 7 and signal type 0 both come from
  // 0x1700. The two rows with codec 23 differ only in bit 0x00400000: with it the compression type
  // is 6, without it 7.
  struct Case {
    int32_t codec;
    uint32_t format;
    int32_t aspect;
    int32_t compression;
    uint8_t signal;
  } cases[] = {
      {0, 0, 0, 0, 0xFF},
      {0, 0x00000700u | 0x1000u, 0, 7, 0},
      {1, 0x10000000u, 1, 0, 0xFF},              // SD 625, no aspect code
      {1, 0x10030000u, 2, 0, 0xFF},              // aspect code 3
      {6, 0x30000000u, 2, 1, 0xFF},              // HD 1080
      {23, 0x20400000u, 2, 6, 0xFF},             // progressive
      {23, 0x20000000u, 2, 7, 0xFF},
      {34, 0x30000000u | 0x2000u, 2, 14, 0xFF},  // bits 12-15 = 2
  };
  for (const Case& c : cases) {
    CMXF_Tarro_ClipInfo info;
    info.video_codec = qvn::media::ClipCodecOf(c.codec);
    info.video_format = c.format;
    // Slot 5 is set and slot 0 left alone, which shows that the default is applied slot by slot
    // and not to the whole array.
    info.audio_signal_types[5] = 3;  // read from the file: kept
    info.ApplyDefaults();
    EXPECT_EQ(info.aspect_ratio, c.aspect) << c.codec << " " << std::hex << c.format;
    EXPECT_EQ(info.compression_type, c.compression) << c.codec << " " << std::hex << c.format;
    EXPECT_EQ(info.audio_signal_types[0], c.signal);
    EXPECT_EQ(info.audio_signal_types[5], 3);
    EXPECT_EQ(info.afd, 0);
    EXPECT_EQ(info.stored_width, 0);
    EXPECT_EQ(info.quad_link_mode, 0);
  }
  CMXF_Tarro_ClipInfo kept;
  // Values set beforehand win over derived ones: codec 6 gave compression type 1 in the table
  // above, but here 9 stays.
  kept.aspect_ratio = 1;
  kept.compression_type = 9;
  kept.video_codec = qvn::media::ClipCodecOf(6);
  kept.ApplyDefaults();
  EXPECT_EQ(kept.aspect_ratio, 1);
  EXPECT_EQ(kept.compression_type, 9);
}

TEST(ClipInfoDefaults, NewObjectAndThumbnails) {
  CMXF_Tarro_ClipInfo info;
  EXPECT_EQ(info.video_system, 3);
  EXPECT_EQ(info.block_size, 0x200000u);
  EXPECT_EQ(info.Qzl_creation_time_TimeZone, -5);
  EXPECT_EQ(info.session_keywords[3].str(), "session keyword 3");
  EXPECT_EQ(info.session_team_b.str(), "session team B");
  EXPECT_GT(info.session_date, 0);
  EXPECT_FALSE(info.session_date_str.IsEmpty());
  EXPECT_EQ(info.num_clip, 0xFFFF);
  EXPECT_EQ(info.GetIndexBase(), 0);

  uint8_t* px = info.AllocateThumbnail(CMXF_Tarro_ClipInfo::eThumbShortRef, 4, 2);
  ASSERT_NE(px, nullptr);
  // A 4 by 2 picture at 3 bytes per pixel takes 24 bytes, so index 23 is the last one.
  px[4 * 2 * 3 - 1] = 7;  // the whole buffer is usable
  // A zero side, a side one above the limit and a slot number out of range each give null instead
  // of a buffer.
  EXPECT_EQ(info.AllocateThumbnail(0, 0, 10), nullptr);
  EXPECT_EQ(info.AllocateThumbnail(0, CMXF_Tarro_ClipInfo::kMaxThumbnailSide + 1, 1), nullptr);
  EXPECT_EQ(info.AllocateThumbnail(3, 1, 1), nullptr);
  info.FreeThumbnails();
  EXPECT_EQ(info.thumbnails[1].pixels, nullptr);
}

}  // namespace
