/*
 * Archive files are built from item lists, written to a temporary directory, read back through
 * CMXF_Tarro_FileReader and compared with the values put in. kSig, FileItems and ClipItems supply
 * the items, a FileSpec places them in the header and footer sets, and File turns the spec into
 * bytes. Load opens, reads and closes in one step and leaves the values in the caller's clip info.
 * Thumbnail pixels come later, from Load_Thumbnails, at the positions the footer read stored
 * there. Tests that need several calls on one open file drive the reader directly.
 */
#include "mxfmeta/archive/MXF_Tarro_FileReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mxfmeta/archive/MXF_Tarro_Layout.h"
#include "mxfmeta/archive/tests/ArchiveTestSupport.h"
#include "mxfmeta/archive/tests/TarroFixture.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "toolbox/datetime/TcDate.h"

namespace {

using namespace tarro_fixture;
using namespace mxfmeta::tarro;
using archive_test::LogCapture;
using archive_test::TempDir;

// A set counts from this item on: values ahead of it are ignored, and a set without exactly these
// nine characters gives result 4, as SignatureRules checks.
const Item kSig = Text(Vrk_Signature, "Vrk Tarro");

// One clip record, opened by its id item. Some values differ on purpose from what the reader
// keeps: the clip number needs more than 16 bits, the server name ends in blanks, and the third
// keyword is empty. The second keyword alone has a Unicode form.
std::vector<Item> ClipItems(const std::string& sUmId, const std::string& sName, uint32_t nIn, uint32_t nOut) {
  return {
      Text(Qzl_Clip_UmID, sUmId),
      Text(Qzl_Clip_Name, sName),
      U32(Qzl_NumClip, 0x12345),
      U8(Qzl_camera, 'B'),
      U8(Qzl_numMachine, 3),
      U32(Qzl_Short_in, nIn),
      U32(Qzl_Short_out, nOut),
      U32(Qzl_offset_TC, 100),
      U8(Qzl_camera_pref, 2),
      Text(Qzl_Server_Name, "OVX-1  "),
      U32(Qzl_status, 0x2C00),  // rating 2, audio type 3
      U32(Qzl_TC_System, 3),
      Text(cs_Qzl_ClipNameSrc, "cam label"),
      Raw(Qzl_UserBits, {1, 2, 3, 4, 5, 6, 7, 8}),
      Utf16(unicode_Qzl_ClipName, u"Zürich", 24),
      TextPack(Qzl_Keywords, {"k1", "k2", "", "k4", "k5"}),
      Pack(Qzl_Unicode_Keywords, {{}, Utf16(0, u"αβγ", 12).value, {}, {}, {}}),
  };
}

// File-level items, the signature first so that those behind it are taken. The time zone is a
// negative number in an unsigned item: -5 is stored as 0xFFFFFFFB and has to come back signed.
std::vector<Item> FileItems() {
  return {
      kSig,
      U32(Tarro_Metadata_Version, 1),
      U32(Qzl_in, 1000),
      U32(Qzl_out, 5000),
      U32(Qzl_nb_audios, 4),
      U32(Qzl_VideoFormat, 0x13000000),
      U32(Qzl_system, 3),
      U32(Qzl_VideoCodec, 6),
      Text(Qzl_Clip_ID_Material, "4qW00000"),
      U32(Qzl_creation_time_GMT, 1600000000),
      U32(Qzl_creation_TimeZone, static_cast<uint32_t>(-5)),
      U32(Qzl_block_size, 0x800000),
      Text(Tarro_session_sport, "curling"),
      Text(Tarro_session_name, "final"),
      TextPack(Tarro_Session_Keywords, {"s0", "s1", "s2"}),
  };
}

// Joins the lists in the order given. Order matters to the reader, since a clip's items belong to
// the id item before them.
std::vector<Item> Concat(std::initializer_list<std::vector<Item>> parts) {
  std::vector<Item> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Both start values lie outside the results the tests expect: -99 remains when the file could not
// be opened, -1 when the reader never set the footer flag.
struct Loaded {
  int nResult = -99;
  int nFooterFound = -1;
};

// The reader is closed and destroyed before the function returns, so what a test checks afterwards
// is held by ci itself. With bFooter false the footer is not asked for.
Loaded Load(const std::string& sPath, CMXF_Tarro_ClipInfo& ci, bool bFooter = true) {
  CMXF_Tarro_FileReader r("test");
  Loaded l;
  if (r.Open(sPath.c_str()) != 0) return l;
  l.nResult = r.GetHeaderData(&ci, bFooter, &l.nFooterFound, 0);
  r.Close();
  return l;
}

// Neighbouring bytes differ by 7 modulo 256, so pixels read from an offset that is slightly wrong
// do not compare equal. Seed 11 gives 11, 18, 25 and so on, and reaches 0 at index 35.
Bytes Pixels(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

TEST(TarroReader, CompleteFileGivesHeaderFooterIndexAndThumbnails) {
  TempDir dir;
  FileSpec spec;
  // CLIPA001 comes a second time at the end, the way the writer lays out its main clip. An id
  // already known must not add a record, hence the count of 2 below.
  spec.header = Concat({FileItems(), ClipItems("CLIPA001", "Clip A", 1200, 1600),
                        ClipItems("CLIPB002", "Clip B", 2000, 2400), ClipItems("CLIPA001", "Clip A", 1200, 1600)});
  spec.qwMainDataSize = 3 * 0x800000;
  spec.footer = spec.header;
  // Three bytes per pixel: 4 x 3 gives 36 bytes and 2 x 2 gives 12.
  const Bytes in = Pixels(4 * 3 * 3, 11), out = Pixels(2 * 2 * 3, 99);
  for (const Item& i : std::vector<Item>{U8(Thumbnail_short_in_cx, 4), U8(Thumbnail_short_in_cy, 3),
                                         Raw(Thumbnail_short_in_data, in), U32(Thumbnail_short_in, 1250),
                                         U8(Thumbnail_short_ref_cx, 0), U8(Thumbnail_short_ref_cy, 0),
                                         U32(Thumbnail_short_ref, 1400), U8(Thumbnail_short_out_cx, 2),
                                         U8(Thumbnail_short_out_cy, 2), Raw(Thumbnail_short_out_data, out),
                                         U32(Thumbnail_short_out, 1599)})
    spec.footer.push_back(i);
  // Blocks start one block size apart: 0x200000, then 0x200000 + 0x800000 = 0xA00000, then
  // 0x1200000. The table ends at field 4000 while the header's OUT says 5000, so the two sources
  // can be told apart.
  spec.footer.push_back(IndexItem({1000, 4000, {{1000, 0x200000}, {2000, 0xA00000}, {3000, 0x1200000}}}));
  WriteFile(dir.File("a.mxf"), File(spec));

  CMXF_Tarro_ClipInfo ci;
  Loaded l = Load(dir.File("a.mxf"), ci);
  ASSERT_EQ(l.nResult, 0);
  EXPECT_EQ(l.nFooterFound, 1);

  EXPECT_EQ(ci.IN, 1000);
  EXPECT_EQ(ci.OUT, 5000);
  EXPECT_EQ(ci.nb_audio_tracks, 4);
  EXPECT_EQ(ci.video_format, 0x13000000u);
  EXPECT_EQ(ci.video_codec, qvn::media::ClipCodecOf(6));
  EXPECT_EQ(ci.block_size, 0x800000u);
  EXPECT_STREQ(ci.Id_Material.GetString(), "4qW00000");
  EXPECT_EQ(ci.Qzl_creation_time_TimeZone, -5);
  EXPECT_EQ(ci.Qzl_creation_time_GMT, 1600000000);
  // Local time is GMT plus the zone in hours: 1600000000 - 18000 = 1599982000.
  EXPECT_EQ(ci.Qzl_creation_time, 1600000000 - 5 * 3600);
  EXPECT_STREQ(ci.session_sport.GetString(), "curling");
  EXPECT_STREQ(ci.session_name.GetString(), "final");
  EXPECT_STREQ(ci.session_location.GetString(), "session location");  // absent: default kept
  // The count follows the sub-items in the pack, three here.
  EXPECT_EQ(ci.session_keyword_count, 3);
  EXPECT_STREQ(ci.session_keywords[2].GetString(), "s2");

  ASSERT_EQ(ci.GetClipCount(), 2u);
  CMXF_Tarro_ClipInfo_Louth* a = ci.GetFirstClipInfo();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->m_pNext, nullptr);
  CMXF_Tarro_ClipInfo_Louth* b = a->m_pNext;
  EXPECT_STREQ(a->m_szUmId.GetString(), "CLIPA001");
  EXPECT_STREQ(b->m_szUmId.GetString(), "CLIPB002");
  EXPECT_STREQ(b->m_szClipName.GetString(), "Clip B");
  EXPECT_EQ(b->m_nShortIn, 2000u);
  // The item held 0x12345; the low 16 bits are kept.
  EXPECT_EQ(a->m_nNumClip, 0x2345);
  EXPECT_EQ(a->m_cCamera, 'B');
  EXPECT_EQ(a->m_nUserNb, 3);
  EXPECT_EQ(a->m_nCameraPref, 2u);
  // The blanks at the end of the stored name are trimmed.
  EXPECT_STREQ(a->m_szServerName.GetString(), "OVX-1");
  EXPECT_EQ(a->m_nStatus, 0x2C00);
  EXPECT_EQ(a->m_nRating, 2);
  EXPECT_STREQ(a->m_szCameraLabel.GetString(), "cam label");
  EXPECT_EQ(a->m_abUserBits[7], 8);
  EXPECT_EQ(a->m_bClipNameUnicode, 1u);
  EXPECT_EQ(a->m_wszClipName[2], 0xFC);  // 'ü' little-endian
  EXPECT_STREQ(a->m_szKeyword[0].GetString(), "k1");
  EXPECT_STREQ(a->m_szKeyword[2].GetString(), "");
  EXPECT_EQ(a->m_bKeywordUnicode[1], 1u);
  // Alpha is U+03B1, stored low byte first, so the first byte is 0xB1.
  EXPECT_EQ(a->m_wszKeyword[1][0], 0xB1);
  EXPECT_EQ(a->m_nShortRef, 1400u);  // midway, the file has none
  // Node number of the material id (bits 34..47 of its base-64 value).
  EXPECT_EQ(a->m_nSerialNumber, 12340u);
  // Both clips get the same number because it comes from the file's material id, not from the clip
  // ids. In "4qW00000" the first three digits are 4, 52 and 32; the node takes all of the first
  // two and the top two bits of the third: 4 * 256 + 52 * 4 + 2 = 1234, and the serial number is
  // ten times that.
  EXPECT_EQ(b->m_nSerialNumber, 12340u);
  // Mirrors of the main clip.
  EXPECT_STREQ(ci.Id_Louth.GetString(), "CLIPA001");
  // The file-level fields repeat the first clip's values, so callers can read them without going
  // through the clip list.
  EXPECT_STREQ(ci.clip_name.GetString(), "Clip A");
  EXPECT_EQ(ci.rating, 2);
  EXPECT_EQ(ci.audio_type, 3);
  EXPECT_STREQ(ci.keywords[3].GetString(), "k4");

  // Footer: index and thumbnails.
  EXPECT_EQ(ci.file_field_in, 1000);
  // Taken from the index table, so it stays below OUT.
  EXPECT_EQ(ci.file_field_out, 4000);
  EXPECT_EQ(ci.indexed_block_count, 3);
  int32_t nBlock = -1, nEntry = -1;
  uint64_t qwPos = 0;
  // Field 2500 lies between the first fields of block 1 (2000) and block 2 (3000), so the answer
  // is block 1 and its file position.
  ASSERT_EQ(ci.GetBlockFromField(2500, &nBlock, &nEntry, &qwPos), 0);
  EXPECT_EQ(nBlock, 1);
  EXPECT_EQ(qwPos, 0xA00000u);
  EXPECT_EQ(ci.thumbnails[0].width, 4);
  EXPECT_EQ(ci.thumbnails[0].height, 3);
  EXPECT_EQ(ci.thumbnails[0].field, 1250);
  EXPECT_EQ(ci.thumbnails[1].field, 1400);
  // No pixel item was written for this thumbnail. Position 0 marks that, and Load_Thumbnails
  // leaves its pixels null.
  EXPECT_EQ(ci.thumbnails[1].filepos, 0u);
  EXPECT_EQ(ci.thumbnails[2].field, 1599);

  // Reading the footer stored sizes and positions; the pixels are fetched by this separate call,
  // which is given the path again.
  ci.Load_Thumbnails(dir.File("a.mxf"), false);
  ASSERT_TRUE(ci.thumbnails[0].pixels);
  EXPECT_EQ(0, std::memcmp(ci.thumbnails[0].pixels.get(), in.data(), in.size()));
  ASSERT_TRUE(ci.thumbnails[2].pixels);
  EXPECT_EQ(0, std::memcmp(ci.thumbnails[2].pixels.get(), out.data(), out.size()));
  EXPECT_FALSE(ci.thumbnails[1].pixels);

  CMXF_Tarro_FileReader r("test");
  ASSERT_EQ(r.Open(dir.File("a.mxf").c_str()), 0);
  uint64_t qwMain = 0, qwFooter = 0;
  EXPECT_EQ(r.GetFileInfo(&qwMain, &qwFooter), 0);
  EXPECT_EQ(qwMain, 3u * 0x800000);
  // The footer follows the essence, which begins at 0x200000: 0x200000 + 3 * 0x800000 = 0x1A00000.
  EXPECT_EQ(qwFooter, 0x200000u + 3 * 0x800000);
}

// A file still being recorded has no footer. That is not an error for GetHeaderData, which returns
// 0 with the footer flag at 0, but GetFooterData has nothing to give and returns 5.
TEST(TarroReader, GrowingFileGivesHeaderValuesOnly) {
  TempDir dir;
  FileSpec spec;
  spec.header = Concat({FileItems(), ClipItems("CLIPA001", "Clip A", 1200, 1600)});
  spec.bFooter = false;
  spec.qwMainDataSize = 0x200000;
  WriteFile(dir.File("g.mxf"), File(spec));

  CMXF_Tarro_ClipInfo ci;
  Loaded l = Load(dir.File("g.mxf"), ci);
  EXPECT_EQ(l.nResult, 0);
  EXPECT_EQ(l.nFooterFound, 0);
  EXPECT_EQ(ci.OUT, 5000);
  EXPECT_EQ(ci.footer_position, 0u);
  EXPECT_EQ(ci.GetBigBlock(0), nullptr);

  CMXF_Tarro_FileReader r("test");
  ASSERT_EQ(r.Open(dir.File("g.mxf").c_str()), 0);
  CMXF_Tarro_ClipInfo ci2;
  EXPECT_EQ(r.GetFooterData(&ci2), 5);

  // The writer extends the file and rewrites the header: a reader that stays
  // open sees the new header, not what it read before.
  spec.bFooter = true;
  // The new table ends at field 50. The open reader can report that value only if it goes back to
  // the file for both the header and the footer.
  spec.footer = {kSig, IndexItem({0, 50, {{0, 0x200000}}})};
  WriteFile(dir.File("g.mxf"), File(spec));
  CMXF_Tarro_ClipInfo ci3;
  EXPECT_EQ(r.GetFooterData(&ci3), 0);
  EXPECT_EQ(ci3.file_field_out, 50);
}

// The signature must match in length and in every byte, and items ahead of it do not count.
TEST(TarroReader, SignatureRules) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    int nResult;
    int32_t nIn, nOut;
  };
  // In the first case IN = 7 stands before the signature and stays 0, while OUT = 9 stands behind
  // it and is taken. The last case has the right length of nine bytes but a zero in place of the
  // final letter.
  const Case cases[] = {
      {"late signature enables what follows",
       {U32(Qzl_in, 7), kSig, U32(Qzl_out, 9), Text(Qzl_Clip_UmID, "U")}, 0, 0, 9},
      {"wrong text", {Text(Vrk_Signature, "Vrk Tarrx"), U32(Qzl_out, 9), Text(Qzl_Clip_UmID, "U")}, 4, 0, 0},
      {"wrong length", {Text(Vrk_Signature, "Vrk Tarr"), U32(Qzl_out, 9), Text(Qzl_Clip_UmID, "U")}, 4, 0, 0},
      {"signature with a zero inside", {Raw(Vrk_Signature, {'V', 'r', 'k', ' ', 'T', 'a', 'r', 'r', 0}), U32(Qzl_out, 9)},
       4, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FileSpec spec;
    spec.header = c.items;
    spec.bFooter = false;
    WriteFile(dir.File("s.mxf"), File(spec));
    CMXF_Tarro_ClipInfo ci;
    // A refused signature also leaves the clip info as it was: IN and OUT are checked to be 0 in
    // those cases.
    EXPECT_EQ(Load(dir.File("s.mxf"), ci).nResult, c.nResult);
    EXPECT_EQ(ci.IN, c.nIn);
    EXPECT_EQ(ci.OUT, c.nOut);
  }
}

// Items of the wrong length must neither spoil a value read earlier nor stop the items behind them
// from being read.
TEST(TarroReader, ShortAndOversizedItemsChangeNothingAndEndTheWalkSafely) {
  TempDir dir;
  FileSpec spec;
  // Most bad items follow a good one with the same tag, so an unwanted overwrite shows. The audio
  // count at the end proves that the walk got past all of them.
  std::vector<Item> items = {
      kSig,
      U32(Qzl_in, 5),
      Raw(Qzl_in, {1, 2}),                   // shorter than u32: skipped
      Raw(Qzl_out, {0, 0, 0, 5, 9, 9}),      // longer: the first four bytes
      Text(Qzl_Clip_UmID, "CLIPA001"),
      U8(Qzl_camera, 'C'),
      Raw(Qzl_camera, {}),                   // empty: skipped
      Raw(Qzl_UserBits, {1, 2, 3, 4, 5, 6}), // not 8 bytes: ignored
      Raw(Qzl_SerTC_version, {1}),           // shorter than u16
      TextPack(Qzl_Keywords, {"a", "b", "c", "d", "e"}),
      TextPack(Qzl_Keywords, {"k1", "", "k3"}),  // three sub-items, one empty
      Raw(Qzl_Keywords, {0, 1, 'x', 0, 50, 'y'}),  // second sub-item runs off the item
      Utf16(unicode_Qzl_ClipName, u"a very long name that overflows", 40),
      U32(Qzl_nb_audios, 8),
  };
  // The set is packed by hand so that a broken item can be appended: tag 0x8107 with a length of
  // 0x0040, that is 64 bytes, of which two exist.
  spec.headerSet = SetValue(items);
  // An item that claims more than the set holds ends the walk.
  for (uint8_t b : Bytes{0x81, 0x07, 0x00, 0x40, 'z', 'z'}) spec.headerSet.push_back(b);
  spec.bFooter = false;
  WriteFile(dir.File("i.mxf"), File(spec));

  CMXF_Tarro_ClipInfo ci;
  ASSERT_EQ(Load(dir.File("i.mxf"), ci).nResult, 0);
  EXPECT_EQ(ci.IN, 5);
  // Numbers are big-endian, so the first four of the six bytes, 0 0 0 5, make 5.
  EXPECT_EQ(ci.OUT, 5);
  EXPECT_EQ(ci.nb_audio_tracks, 8);
  const CMXF_Tarro_ClipInfo_Louth* c = ci.GetFirstClipInfo();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->m_cCamera, 'C');
  EXPECT_EQ(c->m_abUserBits[0], 0);
  // The value of a clip without serial timecodes; the one-byte item did not change it.
  EXPECT_EQ(c->m_nTcVersion, 0xFFFF);
  // Three packs act on the slots in turn. The first sets a to e. The second sets slots 0 and 2;
  // its empty sub-item leaves b, and the slots it does not reach keep d and e. The third sets slot
  // 0 to x, then stops because its next sub-item claims 50 bytes and one is left.
  const char* expected[] = {"x", "b", "k3", "d", "e"};
  for (int k = 0; k < 5; ++k) EXPECT_STREQ(c->m_szKeyword[k].GetString(), expected[k]) << k;
  // 24 bytes of name at most, the buffer's terminator intact.
  EXPECT_EQ(c->m_wszClipName[20], 'g');
  // Byte 20 above is the low byte of character 10, the g of "long". Byte 24 is the first one
  // behind the 24 that are stored.
  EXPECT_EQ(c->m_wszClipName[24], 0);
}

// Tables of different lengths are joined into one run of blocks, so a block number does not depend
// on how the file split them.
TEST(TarroReader, IndexItemsOfZeroOneAndThreeBlocks) {
  TempDir dir;
  FileSpec spec;
  spec.header = {kSig, Text(Qzl_Clip_UmID, "CLIPA001"), U32(Qzl_out, 450)};
  spec.qwMainDataSize = 4 * 0x200000;
  // The table without blocks adds nothing to the block count, but its end still moves the file's
  // last field from 400 to 450.
  spec.footer = {kSig,
                 IndexItem({0, 300, {{0, 0x200000}, {100, 0x400000}, {200, 0x600000}}}),
                 IndexItem({300, 400, {{300, 0x800000}}}),
                 IndexItem({400, 450, {}})};
  WriteFile(dir.File("x.mxf"), File(spec));
  CMXF_Tarro_ClipInfo ci;
  ASSERT_EQ(Load(dir.File("x.mxf"), ci).nResult, 0);
  EXPECT_EQ(ci.GetIndexedBlockCount(), 4);
  EXPECT_EQ(ci.file_field_in, 0);
  EXPECT_EQ(ci.file_field_out, 450);
  const uint32_t firsts[] = {0, 100, 200, 300};
  for (uint32_t b = 0; b < 4; ++b) {
    uint32_t nFirst = 0;
    uint64_t qwPos = 0;
    ASSERT_EQ(ci.GetIndexEntry(b, &nFirst, &qwPos), 0) << b;
    EXPECT_EQ(nFirst, firsts[b]);
    EXPECT_EQ(qwPos, 0x200000u * (b + 1));
  }
  ASSERT_NE(ci.GetBigBlock(0), nullptr);
  // The tables for 0 to 300 and 300 to 400 share the first big block in memory, whose end is that
  // of the last table holding a block.
  EXPECT_EQ(ci.GetBigBlock(0)->field_out_excluded, 400u);
  // Four blocks are numbered 0 to 3. Past the end the call returns -1, here with null outputs.
  EXPECT_EQ(ci.GetIndexEntry(4, nullptr, nullptr), -1);
}

// 2048 tables of 256 blocks fill the index. Each table takes 3088 bytes with tag and length, about
// 6.3 MB in all, so the set cannot lie in one 2 MB window.
TEST(TarroReader, FullIndexIsReadThroughRefillsOfTheWindow) {
  TempDir dir;
  LogCapture log;
  FileSpec spec;
  spec.header = {kSig, Text(Qzl_Clip_UmID, "CLIPA001")};
  spec.footer = {kSig, U8(Thumbnail_short_in_cx, 1)};
  constexpr uint32_t kFields = 10;
  for (uint32_t t = 0; t < 2048; ++t) {
    IndexTable table{t * 256 * kFields, (t + 1) * 256 * kFields, {}};
    for (uint32_t e = 0; e < 256; ++e) {
      uint32_t b = t * 256 + e;
      // The position is worked out in 64 bits: from block 2047 on, where it reaches 2048 *
      // 0x200000 = 0x100000000, it no longer fits in 32.
      table.blocks.emplace_back(b * kFields, 0x200000 + uint64_t{b} * 0x200000);
    }
    spec.footer.push_back(IndexItem(table));
  }
  WriteFile(dir.File("big.mxf"), File(spec));

  CMXF_Tarro_ClipInfo ci;
  ASSERT_EQ(Load(dir.File("big.mxf"), ci).nResult, 0);
  EXPECT_TRUE(log.Contains("HeaderMetaData_Vrk_MetaData: reading footer at filepos 0x"));
  EXPECT_EQ(ci.GetIndexedBlockCount(), 524288);
  EXPECT_EQ(ci.file_field_out, static_cast<int32_t>(524288 * kFields));
  EXPECT_EQ(ci.thumbnails[0].width, 1);
  // The numbers cover both ends, the step from the first table to the second (255 and 256) and one
  // far inside: block 300001 is entry 225 of table 1171.
  for (uint32_t b : {0u, 255u, 256u, 300001u, 524287u}) {
    uint32_t nFirst = 0;
    uint64_t qwPos = 0;
    ASSERT_EQ(ci.GetIndexEntry(b, &nFirst, &qwPos), 0) << b;
    EXPECT_EQ(nFirst, b * kFields);
    EXPECT_EQ(qwPos, 0x200000 + uint64_t{b} * 0x200000);
  }
}

// Both sets are longer than what is read at first, and what is checked sits near their ends: OUT
// is the header's last item, the pixels and the index come last in the footer.
TEST(TarroReader, SetsLongerThanTheFirstReadsAreReadToTheEnd) {
  TempDir dir;
  LogCapture log;
  FileSpec spec;
  // A header set of about 300 KB: more than the first 128 KB read.
  spec.header = {kSig};
  for (int i = 0; i < 5; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "CLIP%04d", i);
    spec.header.push_back(Text(Qzl_Clip_UmID, id));
    spec.header.push_back(Text(Qzl_Clip_Name, std::string(60000, static_cast<char>('a' + i))));
  }
  spec.header.push_back(U32(Qzl_out, 4242));
  // A footer whose thumbnail pixels lie beyond the first 2 MB window.
  spec.footer = {kSig};
  // 40 texts of 60000 bytes make 2.4 MB, which pushes the thumbnail out of a 2 MB window. One
  // longer text would not do, because an item length has 16 bits.
  for (int i = 0; i < 40; ++i) spec.footer.push_back(Text(Qzl_Clip_Name, std::string(60000, 'f')));
  const Bytes px = Pixels(5 * 5 * 3, 3);
  spec.footer.push_back(U8(Thumbnail_short_out_cx, 5));
  spec.footer.push_back(U8(Thumbnail_short_out_cy, 5));
  spec.footer.push_back(Raw(Thumbnail_short_out_data, px));
  spec.footer.push_back(IndexItem({0, 50, {{0, 0x200000}}}));
  WriteFile(dir.File("long.mxf"), File(spec));

  CMXF_Tarro_ClipInfo ci;
  ASSERT_EQ(Load(dir.File("long.mxf"), ci).nResult, 0);
  EXPECT_TRUE(log.Contains("HeaderMetaData_Vrk_MetaData: NOT enough data read ---> reading all header = 0x"));
  EXPECT_TRUE(log.Contains("HeaderMetaData_Vrk_MetaData: reading footer at filepos 0x"));
  // The names in the footer come without clip ids and add no records to the five from the header.
  EXPECT_EQ(ci.GetClipCount(), 5u);
  EXPECT_EQ(ci.OUT, 4242);
  EXPECT_EQ(ci.GetIndexedBlockCount(), 1);
  ci.Load_Thumbnails(dir.File("long.mxf"), false);
  ASSERT_TRUE(ci.thumbnails[2].pixels);
  EXPECT_EQ(0, std::memcmp(ci.thumbnails[2].pixels.get(), px.data(), px.size()));
}

// The fifth keyword may carry a date as ddmmyy plus six more digits. It is used when it has
// exactly twelve digits and the clip has no serial timecodes of its own; otherwise the date fields
// stay zero.
TEST(TarroReader, TwelveDigitFifthKeywordBecomesTheShortInDate) {
  struct Case {
    const char* name;
    std::string sKeyword;
    bool bWithSerTc;
    bool bApplied;
  };
  const Case cases[] = {
      {"twelve digits", "241210123456", false, true},
      {"eleven digits", "24121012345", false, false},
      {"a letter", "2412101234a5", false, false},
      {"serial timecodes present", "241210123456", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FileSpec spec;
    // At 50 fields per second, 180000 fields are one hour and the offset of 50 adds one second,
    // which gives 01:00:01:00. The date comes from 24 12 10; the last six digits have no part in
    // the expected value.
    spec.header = {kSig, U32(Qzl_in, 180000), Text(Qzl_Clip_UmID, "CLIPA001"), U32(Qzl_offset_TC, 50),
                   U32(Qzl_TC_System, 3), TextPack(Qzl_Keywords, {"", "", "", "", c.sKeyword})};
    if (c.bWithSerTc) spec.header.push_back(U16(Qzl_SerTC_version, 0));
    spec.bFooter = false;
    WriteFile(dir.File("k.mxf"), File(spec));
    CMXF_Tarro_ClipInfo ci;
    ASSERT_EQ(Load(dir.File("k.mxf"), ci).nResult, 0);
    const CMXF_Tarro_ClipInfo_Louth* p = ci.GetFirstClipInfo();
    ASSERT_NE(p, nullptr);
    // Eight zero bytes are the expectation for every case in which the rule must not act.
    uint8_t expected[8] = {};
    if (c.bApplied) {
      // 01:00:01:00 PAL on 24 December 2010.
      TcDate(0, 2010, 12, 24, 1, 0, 1, 0, 0).Encode8(false, expected);
      EXPECT_EQ(p->m_nTcVersion, 0);
      EXPECT_EQ(p->m_nUserTcType, 2);
      EXPECT_EQ(p->m_nUserTcTypeOriginal, 2);
      EXPECT_EQ(p->m_nPrimaryTc, 0);
    } else {
      // With the serial item present the version is the 0 that was stored; without it the default
      // 0xFFFF remains, which shows that the rule did not run.
      EXPECT_EQ(p->m_nTcVersion, c.bWithSerTc ? 0 : 0xFFFF);
      EXPECT_EQ(p->m_nUserTcType, 0);
    }
    // The rule fills four dates, LTC and user timecode with their originals, and all four must
    // hold the same bytes.
    for (const uint8_t* d : {p->m_abLtc, p->m_abLtcOriginal, p->m_abUserTc, p->m_abUserTcOriginal})
      EXPECT_EQ(0, std::memcmp(d, expected, 8));
  }
}

// What the reader fills in or corrects once the items are read: missing ids, a missing reference
// field and a time zone that cannot be.
TEST(TarroReader, DefaultsAndCorrectionsAfterTheRead) {
  TempDir dir;
  FileSpec spec;
  spec.header = {kSig, Text(Qzl_Clip_UmID, "ABCDEFGH"), U32(Qzl_Short_in, 100), U32(Qzl_Short_out, 201),
                 U32(Qzl_creation_time_GMT, 5000), U32(Qzl_creation_TimeZone, 25)};
  spec.bFooter = false;
  WriteFile(dir.File("d.mxf"), File(spec));
  CMXF_Tarro_ClipInfo ci;
  ASSERT_EQ(Load(dir.File("d.mxf"), ci).nResult, 0);
  EXPECT_STREQ(ci.Id_Material.GetString(), "ABCDEFGH");  // from the clip id
  // 25 hours is no valid zone. It becomes 0, so local time equals GMT.
  EXPECT_EQ(ci.Qzl_creation_time_TimeZone, 0);
  EXPECT_EQ(ci.Qzl_creation_time, 5000);
  EXPECT_EQ(ci.aspect_ratio, 0);  // no codec
  EXPECT_EQ(ci.afd, 0);
  EXPECT_EQ(ci.stored_width, 0);
  EXPECT_EQ(ci.audio_signal_types[31], 0xFF);
  const CMXF_Tarro_ClipInfo_Louth* p = ci.GetFirstClipInfo();
  EXPECT_EQ(p->m_nTcSystem, 3);  // the file's video system
  // Halfway between 100 and 201 in whole numbers: 301 / 2 = 150.
  EXPECT_EQ(p->m_nShortRef, 150u);
  EXPECT_EQ(ci.thumbnails[0].field, 100);
  // Without thumbnail items the fields of the first and last thumbnail come from the clip's short
  // IN and OUT.
  EXPECT_EQ(ci.thumbnails[2].field, 201);

  TempDir dir2;
  // With no clip id in the file there is nothing to derive an id from, and both ids get the fixed
  // text.
  spec.header = {kSig, U32(Qzl_in, 3)};
  WriteFile(dir2.File("n.mxf"), File(spec));
  CMXF_Tarro_ClipInfo ci2;
  ASSERT_EQ(Load(dir2.File("n.mxf"), ci2).nResult, 0);
  EXPECT_STREQ(ci2.Id_Louth.GetString(), "no UmID found in file");
  EXPECT_STREQ(ci2.Id_Material.GetString(), "no UmID found in file");
}

// The clip whose id equals the material id moves to the front of the list, and the file-level name
// and short IN then follow it instead of the first clip in the file.
TEST(TarroReader, SecondClipNamedLikeTheMaterialBecomesTheMainClip) {
  TempDir dir;
  FileSpec spec;
  spec.header = Concat({{kSig, Text(Qzl_Clip_ID_Material, "CLIPB002")}, ClipItems("CLIPA001", "Clip A", 10, 20),
                        ClipItems("CLIPB002", "Clip B", 30, 40), ClipItems("CLIPA001", "Clip A", 10, 20)});
  spec.bFooter = false;
  WriteFile(dir.File("m.mxf"), File(spec));
  CMXF_Tarro_ClipInfo ci;
  ASSERT_EQ(Load(dir.File("m.mxf"), ci).nResult, 0);
  ASSERT_EQ(ci.GetClipCount(), 2u);
  EXPECT_STREQ(ci.GetFirstClipInfo()->m_szUmId.GetString(), "CLIPB002");
  EXPECT_STREQ(ci.GetFirstClipInfo()->m_pNext->m_szUmId.GetString(), "CLIPA001");
  EXPECT_STREQ(ci.clip_name.GetString(), "Clip B");
  EXPECT_EQ(ci.short_in, 30u);
}

// One good file is damaged in one place per case. The result names the step that failed, while a
// damaged footer alone still gives result 0 and the header's values.
TEST(TarroReader, BrokenFilesGiveTheirStepResult) {
  const TempDir sandbox;  // the readers' file settings come from its hive
  FileSpec spec;
  spec.header = {kSig, Text(Qzl_Clip_UmID, "CLIPA001"), U32(Qzl_out, 77)};
  spec.footer = {kSig, IndexItem({0, 50, {{0, 0x200000}}})};
  // With 0x200000 bytes of essence the footer begins at 0x400000, the base of the footer offsets
  // below.
  spec.qwMainDataSize = 0x200000;
  const Bytes good = File(spec);
  struct Case {
    const char* name;
    Bytes bytes;
    int nResult;
    int nFooterFound;
  };
  Bytes noPartition = good;
  // Changing one byte of the 16-byte key is enough to make the pack unrecognisable.
  noPartition[3] = 0;
  Bytes noPrimer = good;
  // The primer's key follows the 125 bytes of the partition pack. A header without it gives 5, yet
  // the footer is still found.
  noPrimer[125 + 3] = 0;
  Bytes noSet = good;
  // The metadata set's key begins at 1773.
  noSet[1773 + 3] = 0;
  Bytes shortFooter(good.begin(), good.begin() + 0x400000 + 500);
  Bytes badFooterKey = good;
  // Byte 13 of a partition key tells the kind of partition; 2 is a header, so no footer is
  // recognised here.
  badFooterKey[0x400000 + 13] = 0x02;
  const Case cases[] = {
      {"complete", good, 0, 1},
      {"shorter than the first read", Bytes(good.begin(), good.begin() + 1000), 1, 0},
      {"no header partition", noPartition, 2, 0},
      {"no primer", noPrimer, 5, 1},
      {"no metadata set", noSet, 3, 1},
      {"footer under 672 bytes", shortFooter, 0, 0},
      {"no footer partition", badFooterKey, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.File("b.mxf"), c.bytes);
    CMXF_Tarro_ClipInfo ci;
    Loaded l = Load(dir.File("b.mxf"), ci);
    EXPECT_EQ(l.nResult, c.nResult);
    EXPECT_EQ(l.nFooterFound, c.nFooterFound);
    if (c.nResult == 0) {
      EXPECT_EQ(ci.OUT, 77);
    }
  }
  CMXF_Tarro_FileReader r("test");
  EXPECT_EQ(r.GetHeaderData(nullptr, true, nullptr, 0), -1);
  EXPECT_EQ(r.GetFooterData(nullptr), -1);
}

// A thumbnail is kept whole or not at all: 100 of its 300 bytes are left in the file, and the
// pixels must stay null rather than be partly filled.
TEST(TarroReader, ShortThumbnailReadDropsTheThumbnail) {
  TempDir dir;
  FileSpec spec;
  spec.header = {kSig, Text(Qzl_Clip_UmID, "CLIPA001")};
  spec.footer = {kSig, U8(Thumbnail_short_in_cx, 10), U8(Thumbnail_short_in_cy, 10),
                 Raw(Thumbnail_short_in_data, Pixels(300, 1)), IndexItem({0, 50, {{0, 0x200000}}})};
  Bytes b = File(spec);
  WriteFile(dir.File("t.mxf"), b);
  CMXF_Tarro_ClipInfo ci;
  ASSERT_EQ(Load(dir.File("t.mxf"), ci).nResult, 0);
  ASSERT_NE(ci.thumbnails[0].filepos, 0u);
  // Cut the file inside the pixels.
  b.resize(ci.thumbnails[0].filepos + 100);
  WriteFile(dir.File("t.mxf"), b);
  ci.Load_Thumbnails(dir.File("t.mxf"), false);
  EXPECT_FALSE(ci.thumbnails[0].pixels);
}

// The number is ten times the node, and an id that cannot be decoded gives 0.
TEST(TarroReader, NodeNumberFromMaterialId) {
  // The test's own encoders: A64 puts the node in bits 34..47 of 8 base-64
  // digits; A84 reads 8 base-84 digits with the first offset by 64.
  const std::string a64 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-+";
  const std::string a84 = a64 + " !#$@&'(),;=[]^_`{}~";
  auto EncodeA64 = [&](uint64_t v) {
    std::string s(8, '0');
    // The lowest six bits become the last digit, then v moves down by six: 1234 << 34 comes out as
    // "4qW00000".
    for (int i = 7; i >= 0; --i, v >>= 6) s[static_cast<size_t>(i)] = a64[v & 63];
    return s;
  };
  EXPECT_EQ(TarroSerialNumberFromMaterialId(EncodeA64(uint64_t{1234} << 34)), 12340u);
  // The largest node with all 34 bits below it set, which must not leak into the result: 16383 *
  // 10 = 163830.
  EXPECT_EQ(TarroSerialNumberFromMaterialId(EncodeA64((uint64_t{0x3FFF} << 34) | 0x3FFFFFFFF)), 0x3FFFu * 10);
  uint64_t p7 = 1;
  for (int i = 0; i < 7; ++i) p7 *= 84;
  // "!" is A84 position 65: (65 - 64) * 84^7, plus 'A' (10) at 84^6.
  uint64_t v = p7 + 10 * (p7 / 84);
  // v is 94 * 84^6 = 33022014971904. Shifted right by 33 bits it leaves 3844, so the number is
  // 38440.
  EXPECT_EQ(TarroSerialNumberFromMaterialId("!A000000"), static_cast<uint32_t>((v >> 33) & 0xFFFF) * 10);
  // The literal is split because "\x01A" would be read as one longer hex escape. A character
  // outside the alphabet gives 0, and so does an id of seven characters.
  EXPECT_EQ(TarroSerialNumberFromMaterialId("\x01" "A000000"), 0u);
  EXPECT_EQ(TarroSerialNumberFromMaterialId("1234567"), 0u);
}

}  // namespace
