/*
 * Clip infos are written with CMXF_Tarro_FileWriter and checked twice: byte for byte against a
 * file built independently from the expected items, and by reading them back with
 * CMXF_Tarro_FileReader. FillClipInfo supplies the values, WriteArchive runs the writer's calls in
 * their required order, and ExpectedItems lists what the header and footer must hold. The item
 * tables kFileItems and kClipItems drive both the expectations and the round trip. The remaining
 * tests cover a full and an empty index, metadata that is too large, and calls without a clip info
 * or an open file.
 */
#include "mxfmeta/archive/MXF_Tarro_FileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "mxfmeta/archive/MXF_Tarro_FileReader.h"
#include "mxfmeta/archive/MXF_Tarro_Items.h"
#include "mxfmeta/archive/MXF_Tarro_Layout.h"
#include "mxfmeta/archive/tests/ArchiveTestSupport.h"
#include "mxfmeta/archive/tests/TarroFixture.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"

namespace {

using namespace tarro_fixture;
using namespace mxfmeta::tarro;
using archive_test::TempDir;

// The items of one clip record, in table order and with the table's
// conditions, then the two keyword packs.
std::vector<Item> ExpectedClip(const CMXF_Tarro_ClipInfo_Louth& c) {
  std::vector<Item> v;
  for (const ClipItemDesc& d : kClipItems) {
    // An item whose condition does not hold for this clip is absent from the file altogether, not
    // written empty.
    if (!ClipItemWritten(d, c)) continue;
    // Each table entry holds a pointer to a member of one of several types. The visitor picks the
    // stored form at compile time from that type: text, raw bytes of the table's width, or a
    // number whose width comes from d.form.
    std::visit(
        [&](auto member) {
          const auto& value = c.*member;
          using Value = std::remove_cvref_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, CString>)
            v.push_back(Text(d.nTag, value.str()));
          else if constexpr (std::is_array_v<Value>)
            v.push_back(Raw(d.nTag, Bytes(value, value + d.nWidth)));
          else if (d.form == ClipItemForm::U32)
            v.push_back(U32(d.nTag, ClipItemNumber(d.form, value)));
          else if (d.form == ClipItemForm::U16)
            v.push_back(U16(d.nTag, static_cast<uint16_t>(ClipItemNumber(d.form, value))));
          else
            v.push_back(U8(d.nTag, static_cast<uint8_t>(ClipItemNumber(d.form, value))));
        },
        d.field);
  }
  // All keywords go into the pack, empty ones too, because a keyword's place in the pack is its
  // slot number.
  std::vector<std::string> kw;
  for (const auto& k : c.m_szKeyword) kw.push_back(k.str());
  v.push_back(TextPack(Qzl_Keywords, kw));
  // A keyword without a Unicode form takes an empty sub-item so that the later ones keep their
  // places; the others take a fixed 12 bytes.
  std::vector<Bytes> ukw;
  for (int k = 0; k < 5; ++k)
    ukw.push_back(c.m_bKeywordUnicode[k] ? Bytes(c.m_wszKeyword[k], c.m_wszKeyword[k] + 12) : Bytes());
  v.push_back(Pack(Qzl_Unicode_Keywords, ukw));
  return v;
}

// The file-level items in table order: each field in its stored form.
std::vector<Item> ExpectedFileItems(const CMXF_Tarro_ClipInfo& ci) {
  std::vector<Item> v;
  // Here the member's type alone decides the form: text, the whole array, or 32 bits for any
  // number, so a negative time zone is stored in two's complement.
  for (const FileItemDesc& d : kFileItems) {
    std::visit(
        [&](auto member) {
          const auto& value = ci.*member;
          using Value = std::remove_cvref_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, CString>)
            v.push_back(Text(d.nTag, value.str()));
          else if constexpr (std::is_array_v<Value>)
            v.push_back(Raw(d.nTag, Bytes(value, value + sizeof value)));
          else
            v.push_back(U32(d.nTag, static_cast<uint32_t>(value)));
        },
        d.field);
  }
  return v;
}

// The complete item list of one set in file order. The footer repeats everything in the header and
// adds thumbnails and index, so it can be read without the header's set.
std::vector<Item> ExpectedItems(CMXF_Tarro_ClipInfo& ci, bool bFooter) {
  std::vector<Item> v = {Text(Vrk_Signature, "Vrk Tarro"), U32(Tarro_Metadata_Version, 1)};
  for (const Item& i : ExpectedFileItems(ci)) v.push_back(i);
  v.push_back(TextPack(Tarro_Session_Keywords, {ci.session_keywords[0].str(), ci.session_keywords[1].str(),
                                                ci.session_keywords[2].str(), ci.session_keywords[3].str()}));
  const CMXF_Tarro_ClipInfo_Louth* pMain = ci.GetFirstClipInfo();
  std::vector<const CMXF_Tarro_ClipInfo_Louth*> clips = {pMain};
  for (auto* c = pMain->m_pNext; c; c = c->m_pNext) clips.push_back(c);
  // The main clip is written first and again last; with two clips A and B the order is A, B, A.
  clips.push_back(pMain);
  for (auto* c : clips)
    for (const Item& i : ExpectedClip(*c)) v.push_back(i);
  if (!bFooter) return v;
  // Each thumbnail has four tags in a row: width, height, pixels and field. The first one is
  // enough to reach the others by adding 1, 2 and 3.
  const uint16_t tags[3] = {Thumbnail_short_in_cx, Thumbnail_short_ref_cx, Thumbnail_short_out_cx};
  for (int t = 0; t < 3; ++t) {
    const auto& th = ci.thumbnails[t];
    v.push_back(U8(tags[t], static_cast<uint8_t>(th.width)));
    v.push_back(U8(tags[t] + 1, static_cast<uint8_t>(th.height)));
    // The pixel item is left out when there is no image, while the other three are written all the
    // same.
    if (th.pixels)
      v.push_back(Raw(tags[t] + 2, Bytes(th.pixels.get(), th.pixels.get() + size_t(th.width) * th.height * 3)));
    v.push_back(U32(tags[t] + 3, static_cast<uint32_t>(th.field)));
  }
  for (int t = 0; t < NB_BIGBLOCKS_IN_CLIPINFO && ci.GetBigBlock(t); ++t) {
    const CMXF_Tarro_Index_BigBlock* b = ci.GetBigBlock(t);
    IndexTable table{b->field_in, b->field_out_excluded, {}};
    // bigblock_last_block_in_use is an index, not a count, hence the <=.
    for (int e = 0; e <= b->bigblock_last_block_in_use; ++e) table.blocks.emplace_back(b->first_field[e], b->filepos[e]);
    v.push_back(IndexItem(table));
  }
  return v;
}

// Values are chosen to show up mistakes in the layout: numbers wider than their item, negative
// ones, and Unicode texts for some fields and not for others.
void FillClipInfo(CMXF_Tarro_ClipInfo& ci) {
  ci.Id_Material = "MATRL001";
  ci.IN = 1000;
  ci.OUT = 31000;
  ci.video_codec = qvn::media::ClipCodecOf(6);
  ci.video_format = 0x13400000;
  ci.nb_audio_tracks = 2;
  ci.aspect_ratio = 2;
  ci.Qzl_creation_time_GMT = 1700000000;
  ci.Qzl_creation_time_TimeZone = -3;
  ci.session_date = 1700000100;
  ci.session_date_str = "14 November 2023";
  ci.tarro_backup_completion_time = 1700000200;
  ci.session_keywords[1] = "sk1";
  for (int i = 0; i < 32; ++i) ci.audio_signal_types[i] = static_cast<uint8_t>(i);
  CMXF_Tarro_ClipInfo_Louth* a = ci.CreateClipInfo("MATRL001", false);
  a->m_szClipName = "main clip";
  a->m_nShortIn = 1200;
  a->m_nShortOut = 30000;
  a->m_nShortRef = 2000;
  a->m_nNumClip = 77;
  a->m_cCamera = 'A';
  a->m_nCameraPref = 0x1234;  // only the low byte is stored
  a->m_nTcSystem = 3;
  a->m_szKeyword[0] = "goal";
  a->m_szKeyword[4] = "241210123456";
  a->m_bClipNameUnicode = 1;
  const char16_t name[] = u"Zürich";
  for (size_t i = 0; name[i]; ++i) {
    // Two bytes per character, low byte first, whatever the byte order of the machine.
    a->m_wszClipName[2 * i] = static_cast<uint8_t>(name[i]);
    a->m_wszClipName[2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
  }
  a->m_bKeywordUnicode[2] = 1;
  a->m_wszKeyword[2][0] = 0xB1;
  a->m_wszKeyword[2][1] = 0x03;
  a->m_nTcVersion = 0;
  a->m_abLtc[0] = 0x11;
  a->m_abUserTcOriginal[7] = 0x22;
  a->m_nUserTcType = 1;
  a->m_nSerialNumber = 4560;
  CMXF_Tarro_ClipInfo_Louth* b = ci.CreateClipInfo("CLIPB002", false);
  b->m_szClipName = "second";
  b->m_nShortIn = 5000;
  b->m_nShortOut = 6000;
  b->m_bVarIdUnicode = 1;
  b->m_abVarId[0] = 'v';
  b->m_nVarIdCurSize = 2;
  b->m_bCameraLabelUnicode = 1;
  b->m_wszCameraLabel[0] = 'c';
  b->m_szCameraLabel = "<UNICODE>";
  // 300 blocks of 100 fields: two index tables (256 and 44 blocks).
  for (uint32_t k = 0; k < 300; ++k) ci.AppendBlock(1000 + 100 * k, 1100 + 100 * k, 0x200000 + uint64_t{k} * 0x200000);
  uint8_t* p = ci.AllocateThumbnail(0, 4, 3);
  ci.thumbnails[0].width = 4;
  ci.thumbnails[0].height = 3;
  // 4 x 3 pixels of three bytes each, 36 in all.
  for (int i = 0; i < 36; ++i) p[i] = static_cast<uint8_t>(i * 5);
  ci.thumbnails[0].field = 1200;
  ci.thumbnails[1].width = 9;  // no image: width, height and field only
  ci.thumbnails[1].field = 2000;
  ci.thumbnails[2].field = 30000;
}

// The server-native writer's sequence: header, essence, footer, final header.
int WriteArchive(const std::string& sPath, CMXF_Tarro_ClipInfo& ci, uint64_t qwEssence, uint64_t* pqwFooter) {
  CMXF_Tarro_FileWriter w;
  if (w.Open(sPath.c_str()) != 0) return -10;
  // The first header goes out with zeros because neither the essence size nor the footer position
  // is known yet. It is written again at the end.
  if (w.SetHeaderData(&ci, 0, 0) != 0 || w.WriteHeader() != 0) return -11;
  std::vector<uint8_t> block(0x200000, 0xE5);
  // Essence starts at 0x200000, behind the space kept for the header.
  w.SetFilePos(0x200000);
  for (uint64_t done = 0; done < qwEssence; done += block.size()) {
    uint32_t n = 0;
    // The last piece is cut to what remains, so the essence has exactly the requested size even if
    // that is no multiple of 2 MB.
    w.WriteData(block.data(), static_cast<uint32_t>(std::min<uint64_t>(block.size(), qwEssence - done)), &n);
  }
  int nOk = 0;
  uint64_t qwFooter = w.Set_And_Write_FooterData(&ci, true, &nOk);
  if (!nOk) return -12;
  // Now both numbers are known. With 0x400000 bytes of essence the footer is at 0x600000, and
  // subtracting the header space gives the essence size back.
  if (w.SetHeaderData(&ci, qwFooter - 0x200000, qwFooter) != 0 || w.WriteHeader() != 0) return -13;
  if (pqwFooter) *pqwFooter = qwFooter;
  return w.Close();
}

TEST(TarroWriter, OutputEqualsTheLayoutAndReadsBack) {
  TempDir dir;
  CMXF_Tarro_ClipInfo ci;
  FillClipInfo(ci);
  uint64_t qwFooter = 0;
  ASSERT_EQ(WriteArchive(dir.File("w.mxf"), ci, 0x400000, &qwFooter), 0);
  EXPECT_EQ(qwFooter, 0x600000u);
  // The writer records where the thumbnail's pixels went.
  EXPECT_GT(ci.thumbnails[0].filepos, qwFooter);

  FileSpec spec;
  // The expected lists are made after the write, from the same clip info, and encoded by the
  // fixture instead of the writer.
  spec.header = ExpectedItems(ci, false);
  spec.footer = ExpectedItems(ci, true);
  spec.qwMainDataSize = 0x400000;
  const Bytes expected = File(spec);
  const Bytes actual = ReadFile(dir.File("w.mxf"));
  size_t nFirstDiff = 0;
  // Comparing by hand gives the offset of the first difference; a failed comparison of two vectors
  // of several megabytes would be of little use.
  while (nFirstDiff < actual.size() && nFirstDiff < expected.size() && actual[nFirstDiff] == expected[nFirstDiff])
    ++nFirstDiff;
  EXPECT_EQ(nFirstDiff, expected.size()) << "first difference at 0x" << std::hex << nFirstDiff;
  ASSERT_EQ(actual.size(), expected.size());
  // The footer's byte count covers everything after its pack.
  EXPECT_EQ(BE64(&actual[qwFooter + 21 + 32]), actual.size() - qwFooter - 125);

  CMXF_Tarro_ClipInfo back;
  CMXF_Tarro_FileReader r("test");
  ASSERT_EQ(r.Open(dir.File("w.mxf").c_str()), 0);
  int nFooter = 0;
  ASSERT_EQ(r.GetHeaderData(&back, true, &nFooter, 1), 0);
  EXPECT_EQ(nFooter, 1);
  EXPECT_EQ(back.IN, ci.IN);
  EXPECT_EQ(back.OUT, ci.OUT);
  EXPECT_EQ(back.video_format, ci.video_format);
  EXPECT_EQ(back.Qzl_creation_time_TimeZone, -3);
  EXPECT_EQ(back.session_date, ci.session_date);
  EXPECT_STREQ(back.session_date_str.GetString(), "14 November 2023");
  EXPECT_EQ(0, std::memcmp(back.audio_signal_types, ci.audio_signal_types, 32));
  ASSERT_EQ(back.GetClipCount(), 2u);
  const CMXF_Tarro_ClipInfo_Louth* a = back.GetFirstClipInfo();
  const CMXF_Tarro_ClipInfo_Louth* a0 = ci.GetFirstClipInfo();
  EXPECT_STREQ(a->m_szUmId.GetString(), "MATRL001");
  EXPECT_STREQ(a->m_szClipName.GetString(), "main clip");
  // 0x1234 went in and one byte was stored, so 0x34 comes back.
  EXPECT_EQ(a->m_nCameraPref, 0x34u);
  EXPECT_EQ(a->m_nTcVersion, 0);
  EXPECT_EQ(0, std::memcmp(a->m_abLtc, a0->m_abLtc, 8));
  EXPECT_EQ(0, std::memcmp(a->m_abUserTcOriginal, a0->m_abUserTcOriginal, 8));
  // 24 bytes of text and the terminator behind them.
  EXPECT_EQ(0, std::memcmp(a->m_wszClipName, a0->m_wszClipName, 25));
  EXPECT_EQ(a->m_bKeywordUnicode[2], 1u);
  EXPECT_STREQ(a->m_szKeyword[4].GetString(), "241210123456");  // dates present: the keyword rule keeps out
  // The stored number is kept. One worked out from the id MATRL001 would be 5673 * 10 = 56730.
  EXPECT_EQ(a->m_nSerialNumber, 4560u);
  const CMXF_Tarro_ClipInfo_Louth* b = a->m_pNext;
  EXPECT_STREQ(b->m_szUmId.GetString(), "CLIPB002");
  EXPECT_EQ(b->m_bVarIdUnicode, 1u);
  EXPECT_EQ(b->m_nVarIdCurSize, 2u);
  EXPECT_EQ(b->m_wszCameraLabel[0], 'c');
  EXPECT_EQ(back.GetIndexedBlockCount(), 300);
  EXPECT_EQ(back.GetBlock_FilePos(299), ci.GetBlock_FilePos(299));
  // The end of the second index table, 1000 + 300 * 100.
  EXPECT_EQ(back.file_field_out, 31000);
  EXPECT_EQ(back.thumbnails[0].filepos, ci.thumbnails[0].filepos);
  EXPECT_EQ(back.thumbnails[1].width, 9);
  EXPECT_EQ(back.thumbnails[1].filepos, 0u);
  back.Load_Thumbnails(dir.File("w.mxf"), false);
  ASSERT_TRUE(back.thumbnails[0].pixels);
  EXPECT_EQ(0, std::memcmp(back.thumbnails[0].pixels.get(), ci.thumbnails[0].pixels.get(), 36));
}

// Every file-level item of the table, each with a value of its own, comes
// back in its field (post-processing of the read aside).
TEST(TarroWriter, EveryFileItemOfTheTableReadsBackInItsField) {
  TempDir dir;
  CMXF_Tarro_ClipInfo ci;
  FillClipInfo(ci);
  // k makes each field's value different, so two items that were exchanged, or one read into the
  // wrong field, do not go unnoticed.
  uint32_t k = 1;
  for (const FileItemDesc& d : kFileItems) {
    std::visit(
        [&](auto member) {
          auto& value = ci.*member;
          using Value = std::remove_cvref_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, CString>)
            value = ("text " + std::to_string(k)).c_str();
          else if constexpr (std::is_array_v<Value>)
            for (auto& b : value) b = static_cast<uint8_t>(k + (&b - value));
          else
            value = static_cast<Value>(7 + k);
        },
        d.field);
    ++k;
  }
  ci.block_size = 0x800000;  // the reader refuses other sizes
  ci.video_format = 0x13000000;
  // The loop has put a made-up text here. The first clip's id is restored so that the material id
  // names a clip in the file again.
  ci.Id_Material = "MATRL001";
  ASSERT_EQ(WriteArchive(dir.File("t.mxf"), ci, 0x800000, nullptr), 0);
  CMXF_Tarro_ClipInfo back;
  CMXF_Tarro_FileReader r("test");
  ASSERT_EQ(r.Open(dir.File("t.mxf").c_str()), 0);
  int nFooter = 0;
  ASSERT_EQ(r.GetHeaderData(&back, true, &nFooter, 1), 0);
  // The same table drives the comparison, so an item added to it is tested without a change here.
  for (const FileItemDesc& d : kFileItems) {
    SCOPED_TRACE(d.pszLogName);
    std::visit(
        [&](auto member) {
          const auto& want = ci.*member;
          const auto& got = back.*member;
          using Value = std::remove_cvref_t<decltype(want)>;
          if constexpr (std::is_same_v<Value, CString>)
            EXPECT_EQ(got.str(), want.str());
          else if constexpr (std::is_array_v<Value>)
            EXPECT_EQ(0, std::memcmp(got, want, sizeof want));
          else
            EXPECT_EQ(got, want);
        },
        d.field);
  }
}

TEST(TarroWriter, FullIndexAndEmptyIndex) {
  TempDir dir;
  {
    CMXF_Tarro_ClipInfo ci;
    ci.GetMainClipInfo()->m_szUmId = "CLIPA001";
    // 2048 tables of 256 blocks, the most the index takes; the next AppendBlock has to refuse with
    // -1.
    for (uint32_t k = 0; k < 524288; ++k) ci.AppendBlock(10 * k, 10 * k + 10, 0x200000 + uint64_t{k} * 0x200000);
    EXPECT_EQ(ci.AppendBlock(0, 1, 0), -1);  // beyond the last table
    uint64_t qwFooter = 0;
    ASSERT_EQ(WriteArchive(dir.File("full.mxf"), ci, 0, &qwFooter), 0);
    uint64_t qwSize = std::filesystem::file_size(dir.File("full.mxf"));
    const Bytes b = ReadFile(dir.File("full.mxf"));
    // 2048 items of 3084 value bytes end the file.
    const uint64_t qwIndex = 2048ull * (4 + 3084);
    ASSERT_GT(qwSize, qwIndex);
    // Going back from the end of the file, each step of 3088 bytes must land on an index item: two
    // tag bytes, two length bytes, then the value.
    for (uint64_t at = qwSize - qwIndex; at < qwSize; at += 3088) {
      ASSERT_EQ(b[at], 0x85);
      ASSERT_EQ(b[at + 1], 0x01);
      ASSERT_EQ((b[at + 2] << 8) | b[at + 3], 3084);
    }
    EXPECT_EQ(BE64(&b[qwFooter + 21 + 32]), qwSize - qwFooter - 125);
    CMXF_Tarro_ClipInfo back;
    // Only the footer is read in this case, so its position is filled in beforehand.
    back.footer_position = qwFooter;
    CMXF_Tarro_FileReader r("test");
    ASSERT_EQ(r.Open(dir.File("full.mxf").c_str()), 0);
    ASSERT_EQ(r.GetFooterData(&back), 0);
    EXPECT_EQ(back.GetIndexedBlockCount(), 524288);
    EXPECT_EQ(back.GetBlock_FilePos(524287), ci.GetBlock_FilePos(524287));
  }
  {
    CMXF_Tarro_ClipInfo ci;
    ci.GetMainClipInfo()->m_szUmId = "CLIPA001";
    uint64_t qwFooter = 0;
    ASSERT_EQ(WriteArchive(dir.File("none.mxf"), ci, 0, &qwFooter), 0);
    const Bytes b = ReadFile(dir.File("none.mxf"));
    // The set's length field comes after its 16-byte key and one length marker byte. The value
    // begins at 1773 + 21 = 1794 and must reach exactly to the end of the file.
    uint64_t qwSetLength = BE32(&b[qwFooter + 1773 + 17]);
    EXPECT_EQ(b.size(), qwFooter + 1794 + qwSetLength);
    // The last item is the short-OUT thumbnail's field, not an index table.
    EXPECT_EQ(b[b.size() - 8], 0x86);
    EXPECT_EQ(b[b.size() - 7], 0x23);
  }
}

TEST(TarroWriter, MetadataThatDoesNotFitFailsWithoutWritingPastTheBuffer) {
  TempDir dir;
  {
    // About 2.4 MB of clip names: more than the header block holds.
    CMXF_Tarro_ClipInfo ci;
    ci.Id_Material = "CLIP0000";
    for (int i = 0; i < 40; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "CLIP%04d", i);
      // 40 names of 60000 bytes each fit their items, but together they exceed the 0x200000 bytes
      // of the header block.
      ci.CreateClipInfo(id, false)->m_szClipName = std::string(60000, 'n');
    }
    CMXF_Tarro_FileWriter w;
    ASSERT_EQ(w.Open(dir.File("o.mxf").c_str()), 0);
    EXPECT_EQ(w.SetHeaderData(&ci, 0, 0), -1);
    // Set to 1 beforehand, so the 0 checked below must come from the call.
    int nOk = 1;
    w.SetFilePos(0x200000);
    w.Set_And_Write_FooterData(&ci, true, &nOk);
    EXPECT_EQ(nOk, 0);
    w.Close();
  }
  {
    // A text no item length can hold.
    CMXF_Tarro_ClipInfo ci;
    ci.GetMainClipInfo()->m_szUmId = "CLIPA001";
    // The item length has 16 bits and ends at 65535.
    ci.session_name = std::string(70000, 's');
    CMXF_Tarro_FileWriter w;
    EXPECT_EQ(w.SetHeaderData(&ci, 0, 0), -1);
    ci.session_name = "ok";
    // The failed call leaves nothing behind that would make the next one fail.
    EXPECT_EQ(w.SetHeaderData(&ci, 0, 0), 0);
  }
  {
    // The same metadata fits once the oversized thumbnail is left out.
    CMXF_Tarro_ClipInfo ci;
    ci.GetMainClipInfo()->m_szUmId = "CLIPA001";
    // 300 * 300 * 3 = 270000 bytes cannot go into one item. The writer omits the image and still
    // succeeds, so the index is there when the file is read back.
    ASSERT_NE(ci.AllocateThumbnail(0, 300, 300), nullptr);
    ci.thumbnails[0].width = ci.thumbnails[0].height = 300;
    ci.AppendBlock(0, 10, 0x200000);
    uint64_t qwFooter = 0;
    ASSERT_EQ(WriteArchive(dir.File("t.mxf"), ci, 0, &qwFooter), 0);
    CMXF_Tarro_ClipInfo back;
    CMXF_Tarro_FileReader r("test");
    ASSERT_EQ(r.Open(dir.File("t.mxf").c_str()), 0);
    ASSERT_EQ(r.GetHeaderData(&back, true, nullptr, 0), 0);
    EXPECT_EQ(back.thumbnails[0].filepos, 0u);
    EXPECT_EQ(back.GetIndexedBlockCount(), 1);
  }
}

TEST(TarroWriter, MissingObjectsAndFailedWrites) {
  const TempDir sandbox;  // the writer's file settings come from its hive
  CMXF_Tarro_FileWriter w;
  EXPECT_EQ(w.SetHeaderData(nullptr, 0, 0), -1);
  int nOk = 1;
  w.Set_And_Write_FooterData(nullptr, false, &nOk);
  EXPECT_EQ(nOk, 0);
  CMXF_Tarro_ClipInfo ci;
  // Calling this on a fresh clip info provides the clip record that the writer needs.
  ci.GetMainClipInfo();
  ASSERT_EQ(w.SetHeaderData(&ci, 0, 0), 0);
  // Building the header in memory works without a file; writing it does not and gives 1.
  EXPECT_EQ(w.WriteHeader(), 1);  // no file open
  nOk = 1;
  w.Set_And_Write_FooterData(&ci, false, &nOk);
  EXPECT_EQ(nOk, 0);
  uint32_t pos = 0, total = 0;
  // Tag 0 stands for no item: nothing is inserted and neither counter moves.
  EXPECT_EQ(w.Insert_Item_U32("none", 1, 0, &pos, &total), 0u);
  // An empty text is still an item, two bytes of tag and two of length, so the total becomes 4.
  EXPECT_EQ(w.Insert_Item_Text("empty", "", Qzl_Clip_Name, &pos, &total), 4u);
  EXPECT_EQ(total, 4u);
}

}  // namespace
