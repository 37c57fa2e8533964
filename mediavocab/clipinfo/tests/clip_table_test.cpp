// Server clip table records read back into clip information: round trip of
// what the record writes, text flags, video formats, errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mediavocab/clipinfo/ClipCodes.h"
#include "mediavocab/clipinfo/ClipTable.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "toolbox/xmlpp/xmlpp.h"

namespace {

// The record the round-trip tests start from. It mixes 8-bit texts (material ID, keyword 0) with
// UTF-16 ones (clip name, keyword 2), so one write covers both forms. It has no clip number or
// camera; those come from the file name given when writing.
VrkMXFInfoEx Source() {
  VrkMXFInfoEx info;
  info.SetMaterialId("MAT00001");
  info.m_nVideoSystem = 4;
  info.m_nVideoStandard = 4;
  info.m_nProgressive = 0;
  info.m_nVideoCodec = qvn::media::OvxVideoCodecOf(5);
  info.m_nDnxHdKind = 2;
  info.m_nVideoBitrate = 145;
  info.m_nAspectRatio = 3;
  info.m_byNumberOfAudioTracks = 2;
  info.m_nIn = 1000;
  info.m_nOut = 2000;
  VrkMXFClipInfo clip;
  clip.SetUmId("UMID0001");
  const char16_t name[] = u"\u0395\u03bb\u03bb\u03ac\u03b4\u03b1";
  clip.SetClipNameW(name);
  clip.SetKeyword(0, "k0");
  const char16_t key[] = u"\u03b1\u03b2";
  clip.SetKeywordW(2, key);
  clip.m_nShortIn = 1100;
  clip.m_nShortOut = 1900;
  clip.m_nShortRef = 1200;
  clip.m_nOffsetTc = 5000;
  clip.m_nTcSystem = 4;
  std::tm day{};
  // tm counts years from 1900 and months from 0, so this is 29 February 2024, a leap day the
  // date-timecode has to carry.
  day.tm_year = 124;
  day.tm_mon = 1;
  day.tm_mday = 29;
  clip.SetShortInLtc(4, &day, 12345);
  // The length 5 leaves out the terminating NUL; the ID is stored as counted bytes.
  clip.SetVarId(reinterpret_cast<const uint8_t*>("VAR-7"), 5, false);
  info.AddClipInfo(clip);
  return info;
}

TEST(ClipTable, WrittenRecordReadsBack) {
  const VrkMXFInfoEx src = Source();
  const std::string xml = src.BuildServerClipXml(1920, 1080, true, "000123B.CLP");
  // 516 is 0x204, two bits, for the two UTF-16 texts of the source: the clip name and keyword 2.
  EXPECT_NE(xml.find("<UNICODEFLAG>516</UNICODEFLAG>"), std::string::npos);
  EXPECT_NE(xml.find("<VIDEOFORMAT>36</VIDEOFORMAT>"), std::string::npos);
  VrkMXFInfoEx back;
  ASSERT_TRUE(VrkMXFInfoEx::LoadFromCClipXmlString(xml, back));
  const VrkMXFClipInfo* c = back.GetClipInfo();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(back.m_nVideoStandard, 4);
  EXPECT_EQ(back.m_nProgressive, 0);
  EXPECT_EQ(back.m_nVideoSystem, 4);
  EXPECT_EQ(c->m_nTcSystem, 4);
  EXPECT_EQ(qvn::media::Code(back.m_nVideoCodec), 5);
  EXPECT_EQ(back.m_nDnxHdKind, 2);
  EXPECT_EQ(back.m_nIn, 1000);
  EXPECT_EQ(back.m_nOut, 2000);
  EXPECT_EQ(c->m_nShortIn, 1100);
  EXPECT_EQ(c->m_nShortOut, 1900);
  // The source sets two audio tracks and no channel count; the count of 8 appears when the record
  // is read back.
  EXPECT_EQ(back.m_nAudioChannels, 8);
  EXPECT_STREQ(back.m_szMaterialId, "MAT00001");
  EXPECT_STREQ(c->m_szUmId, "UMID0001");
  // Number and camera are taken from "000123B.CLP": the digits give 123, the letter gives B.
  EXPECT_EQ(c->m_wClipNumber, 123);
  EXPECT_EQ(c->m_cCamera, 'B');
  EXPECT_EQ(c->m_bClipNameUtf16, 1);
  // Compared as u16string because the gtest C-string checks do not take char16_t text.
  EXPECT_EQ(std::u16string(c->m_wszClipName), std::u16string(src.GetClipInfo()->m_wszClipName));
  EXPECT_EQ(c->m_bKeywordUtf16[2], 1);
  EXPECT_EQ(std::u16string(c->m_wszKeywords[2]), u"\u03b1\u03b2");
  EXPECT_STREQ(c->m_szKeywords[0], "k0");
  // Built from pointer and length, since the field is not compared as NUL-terminated text.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->m_VarId), c->m_nVarIdLength), "VAR-7");
  // The short-IN date-timecode comes back byte for byte.
  ASSERT_EQ(c->m_ShortInLtc.bPresent, 1);
  EXPECT_EQ(0, std::memcmp(c->m_ShortInLtc.bytes, src.GetClipInfo()->m_ShortInLtc.bytes, 8));
}

// Each HD codec the servers store keeps its codec type, and so its clip code,
// through the clip table; XDCAM HD is not taken for HD M-JPEG, nor one
// AVC-Intra or XAVC-Intra class and scan for its neighbour. The record is
// 1080i at 29.97 (the AVC-Intra rates are the 60 Hz ones; a 100 Mb/s class
// marked progressive doubles in 1080).
TEST(ClipTable, CodecsReadBackAsWritten) {
  // The number written is not the codec's own: codec 2 is written as 0, codecs 4 to 13 as one
  // less, codecs 15 to 18 as two less. A null type means the element must be absent, and codec 31
  // must still be recognised from the rest of the record.
  const struct {
    int32_t codec, rate;
    const char* type;  // VIDEOCOMPRESSIONTYPE written
    int32_t rateBack, code;
  } cases[] = {{31, 50, nullptr, 50, 31}, {2, 200, "0", 200, 5}, {4, 50, "3", 50, 16}, {5, 145, "4", 145, 9},
               {8, 100, "7", 100, 23},     {10, 222, "9", 222, 30}, {11, 111, "10", 111, 30}, {12, 50, "11", 54, 29},
               {13, 50, "12", 54, 29},     {15, 222, "13", 222, 34}, {16, 111, "14", 111, 34}, {17, 50, "15", 54, 33},
               {18, 50, "16", 54, 33}};
  // The rate need not survive as given: 50 comes back as 54 for codecs 12, 13, 17 and 18, while
  // 145 for codec 5 stays 145.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.codec);
    VrkMXFInfoEx src = Source();
    src.m_nVideoCodec = qvn::media::OvxVideoCodecOf(k.codec);
    src.m_nVideoBitrate = k.rate;
    const std::string xml = src.BuildServerClipXml(1920, 1080, true, "000123B.CLP");
    const std::size_t at = xml.find("<VIDEOCOMPRESSIONTYPE>");
    if (k.type == nullptr) {
      EXPECT_EQ(at, std::string::npos) << xml;
    } else {
      EXPECT_NE(xml.find(std::string("<VIDEOCOMPRESSIONTYPE>") + k.type + "<"), std::string::npos) << xml;
    }
    VrkMXFInfoEx back;
    ASSERT_TRUE(VrkMXFInfoEx::LoadFromCClipXmlString(xml, back));
    EXPECT_EQ(qvn::media::Code(back.m_nVideoCodec), k.codec);
    EXPECT_EQ(back.m_nVideoBitrate, k.rateBack);
    // Codec and clip code are both checked because codecs share codes: 10 and 11 both give 30, so
    // a mix-up between them would show only in the codec.
    EXPECT_EQ(qvn::media::Code(qvn::clipinfo::GetVideoCodecCode(back)), k.code);
  }
}

// Compression types no server writes name no codec.
TEST(ClipTable, UnusedCompressionTypesNameNoCodec) {
  // 17 lies just above 16, the highest type in the table of the test before. An unknown type does
  // not make the load fail: the codec is 0 and the rate 54 is still kept.
  for (const char* type : {"17", "18", "63"}) {
    SCOPED_TRACE(type);
    VrkMXFInfoEx back;
    ASSERT_TRUE(VrkMXFInfoEx::LoadFromCClipXmlString(
        std::string("<?xml version=\"1.0\"?><DADEVIVAVOD><VIDEOFORMAT>33</VIDEOFORMAT><VIDEOCOMPRESSIONTYPE>") + type +
            "</VIDEOCOMPRESSIONTYPE><VIDEOCOMPRESSIONRATE>54</VIDEOCOMPRESSIONRATE></DADEVIVAVOD>",
        back));
    EXPECT_EQ(qvn::media::Code(back.m_nVideoCodec), 0);
    EXPECT_EQ(back.m_nVideoBitrate, 54);
  }
}

// 8-bit fields longer than their room keep whole UTF-8 characters only, so
// the record they are written into is UTF-8 again and reads back.
TEST(ClipTable, LongTextFieldsAreCutOnCharacterBoundaries) {
  // The material ID is 6 + 2 = 8 bytes and fits exactly; the clip ID is 7 + 2 = 9, so its last
  // character goes as a whole and 7 bytes remain. The literal is split before 203 because a hex
  // escape would otherwise take those digits in as well.
  const std::string record =
      "<?xml version=\"1.0\"?>\n<DADEVIVAVOD Version=\"11\"><IN>1000</IN>"
      "<IDMATERIAL>ABCDEF\xc3\xa9</IDMATERIAL>"                          // ends on the limit: kept
      "<CLIPID>ABCDEFG\xc3\xa9</CLIPID>"                                  // straddles it
      "<CLIPNAME>abcdefghijklmnopqrstuvw\xe2\x82\xac</CLIPNAME>"          // three bytes from 24
      "<INDEXKEY2>B1003AC03B4\xc4\xbd""203</INDEXKEY2>"
      "<CLIPNAMESOURCE>0123456789012345678901\xf0\x9f\x8e\xac</CLIPNAMESOURCE>"
      "</DADEVIVAVOD>\n";
  VrkMXFInfoEx info;
  ASSERT_TRUE(VrkMXFInfoEx::LoadFromCClipXmlString(record, info));
  const VrkMXFClipInfo* c = info.GetClipInfo();
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(info.m_szMaterialId, "ABCDEF\xc3\xa9");
  EXPECT_STREQ(c->m_szUmId, "ABCDEFG");
  // 23 letters remain: the three-byte character would begin at byte 24, the last one with room, so
  // none of it is kept.
  EXPECT_STREQ(c->m_szClipName, "abcdefghijklmnopqrstuvw");
  EXPECT_STREQ(c->m_szKeywords[2], "B1003AC03B4");
  EXPECT_STREQ(c->m_szCameraLabel, "0123456789012345678901");
  // Second trip with the shortened texts: half a character in one of them would make the written
  // XML invalid UTF-8, and this load would fail.
  VrkMXFInfoEx back;
  ASSERT_TRUE(VrkMXFInfoEx::LoadFromCClipXmlString(info.BuildServerClipXml(1920, 1080, true, "000123B.CLP"), back));
  ASSERT_NE(back.GetClipInfo(), nullptr);
  EXPECT_STREQ(back.GetClipInfo()->m_szKeywords[2], "B1003AC03B4");
  EXPECT_STREQ(back.m_szMaterialId, "ABCDEF\xc3\xa9");
}

TEST(ClipTable, WriteFlags) {
  VrkMXFInfoEx src = Source();
  std::tm day{};
  day.tm_year = 124;
  day.tm_mon = 1;
  day.tm_mday = 29;
  // The original timecode, 3000 fields, is stored beside the one at 12345 from the source record,
  // so the two offsets below can be told apart.
  src.GetClipInfo()->SetShortInLtcOriginal(4, &day, 3000);
  // With no flags the offset is the record's own 5000, and the IN and AFD elements are left out.
  const std::string plain = src.GetClipTableXmlString("D:\\clips\\000123B.XML", 0);
  EXPECT_EQ(plain.find("<IN>"), std::string::npos);
  EXPECT_NE(plain.find("<OFFSETTC>5000</OFFSETTC>"), std::string::npos);
  EXPECT_EQ(plain.find("ASPECTRATIOAFD"), std::string::npos);
  const std::string full = src.GetClipTableXmlString("D:\\clips\\000123B.XML", 0x10011);
  EXPECT_NE(full.find("<IN>1000</IN>"), std::string::npos);
  EXPECT_NE(full.find("<OFFSETTC>2000</OFFSETTC>"), std::string::npos);  // original LTC 3000 - IN 1000
  EXPECT_NE(full.find("ASPECTRATIOAFD"), std::string::npos);
  // rfind with position 0 can match only at the start, so this is a "starts with" test.
  EXPECT_EQ(full.rfind("<?xml version=\"1.0\"?>", 0), 0u);
  VrkMXFInfoEx back;
  ASSERT_TRUE(VrkMXFInfoEx::LoadFromCClipXmlString(full, back));
  // The number comes from the file name at the end of the path, here with backslashes and the
  // extension XML.
  EXPECT_EQ(back.GetClipInfo()->m_wClipNumber, 123);
}

// The document form holds what the text form writes, flags included.
TEST(ClipTable, DocumentForm) {
  VrkMXFInfoEx src = Source();
  // Keeps a missing element apart from an empty one: "(none)" for the first, an empty string for
  // the second, so a dropped element cannot pass for one without text.
  auto text = [](xmlpp::Document& doc, const char* path) {
    xmlpp::Element* e = dynamic_cast<xmlpp::Element*>(doc.find_first(path));
    return e == nullptr ? std::string("(none)") : e->get_child_text() == nullptr ? std::string() : e->get_child_text()->name;
  };
  struct Case {
    uint32_t flags;
    const char* in;
    const char* afd;
  } cases[] = {{0, "(none)", "(none)"}, {1, "1000", "(none)"}, {0x10011, "1000", "0"}};
  // Flag 1 alone adds IN but not the AFD element; 0x10011 adds both, the AFD with the value 0.
  // Clip number and material ID are written with each of the three flag values.
  for (const Case& c : cases) {
    std::unique_ptr<xmlpp::Document> doc = src.BuildClipTableXml("D:\\clips\\000123B.XML", c.flags);
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->get_root_node(), nullptr);
    EXPECT_EQ(doc->get_root_node()->name, "DADEVIVAVOD");
    EXPECT_EQ(text(*doc, "/DADEVIVAVOD/IN"), c.in) << c.flags;
    EXPECT_EQ(text(*doc, "/DADEVIVAVOD/ASPECTRATIOAFD"), c.afd) << c.flags;
    EXPECT_EQ(text(*doc, "/DADEVIVAVOD/NUMCLIPQZL"), "123") << c.flags;
    EXPECT_EQ(text(*doc, "/DADEVIVAVOD/IDMATERIAL"), "MAT00001") << c.flags;
    // The document carries the version-only declaration itself.
    const std::string written = doc->write_to_string_formatted();
    EXPECT_EQ(written.rfind("<?xml version=\"1.0\"?>", 0), 0u) << written.substr(0, 60);
    // Text and document are made with the same flags and compared whole, so a change to one form
    // must be made in the other too.
    EXPECT_EQ(written, src.GetClipTableXmlString("D:\\clips\\000123B.XML", c.flags)) << c.flags;
  }
}

TEST(ClipTable, FormatsAndForms) {
  struct Case {
    uint32_t format;
    int standard, progressive, system, tcSystem;
  } cases[] = {{36, 4, 0, 4, 4}, {33, 4, 0, 3, 3}, {66, 4, 1, 7, 5}, {17, 3, 1, 6, 3},
               {129, 6, 1, 6, 3}, {9, 2, 0, 3, 3},  {12, 1, 0, 4, 4}};
  // In these rows the format has a part for the standard and a part for the rate: 36 is 32 + 4 and
  // 33 is 32 + 1, both standard 4 interlaced, with systems 4 and 3. Progressive formats have a
  // timecode system that differs from the video system: 66 gives 7 and 5, 17 gives 6 and 3.
  for (const Case& c : cases) {
    const std::string xml = "<?xml version=\"1.0\"?><DADEVIVAVOD><VIDEOFORMAT>" + std::to_string(c.format) +
                            "</VIDEOFORMAT></DADEVIVAVOD>";
    VrkMXFInfoEx info;
    ASSERT_TRUE(VrkMXFInfoEx::LoadFromCClipXmlString(xml, info));
    EXPECT_EQ(info.m_nVideoStandard, c.standard) << c.format;
    EXPECT_EQ(info.m_nProgressive, c.progressive) << c.format;
    EXPECT_EQ(info.m_nVideoSystem, c.system) << c.format;
    EXPECT_EQ(info.GetClipInfo()->m_nTcSystem, c.tcSystem) << c.format;
    EXPECT_EQ(info.GetClipInfo()->m_cCamera, 'A');  // missing camera
  }
  xmlpp::DomParserPtr p(new xmlpp::DomParser());
  p.parse_memory("<DADEVIVAVOD Version=\"\"/>");
  // An empty Version attribute counts as no version. The flag matters because it decides how the
  // status words are read.
  EXPECT_FALSE(CClipParser::Parse(*p->document).bVersion);
  p.parse_memory("<DADEVIVAVOD Version=\"12\"/>");
  EXPECT_TRUE(CClipParser::Parse(*p->document).bVersion);

  VrkMXFInfoEx none;
  LogCapture log("quorvane.core");
  // Well-formed XML with another root element is refused and logged; the unclosed element further
  // down already ends at the parser. The capture has to exist before the call to see the message.
  EXPECT_FALSE(VrkMXFInfoEx::LoadFromCClipXmlString("<TVCLIPTABLE/>", none));
  EXPECT_NE(log.Text().find("CClip error: NOT a valid CClip !"), std::string::npos);
  EXPECT_FALSE(VrkMXFInfoEx::LoadFromCClipXmlString("<DADEVIVAVOD>", none));
}

}  // namespace

namespace {

// The same status word means different things with and without a version. 0x0100 with one gives
// depth 0 and logs the unsupported layout; without one it gives depth 1 and logs nothing. With a
// version, 0x0080 gives status class 1, 0x0100 gives 2, and both bits together give 0. In the rows
// of growing files the value is 2 when the clip number is 0, otherwise 1.
TEST(ClipConverter, StatusWordsAndIdentity) {
  struct Case {
    bool version;
    uint16_t status, essence;
    uint32_t clipNumber;
    int layout, links, dual, growing, depth, statusClass;
    bool logged;
  } cases[] = {{true, 0x0804, 0, 5, 2, 2, 0, 0, 0, 0, false},     {true, 0x0008, 0x0002, 5, 1, 2, 0, 1, 0, 0, false},
               {true, 0x0004, 0x0022, 0, 3, 2, 1, 2, 1, 0, false}, {true, 0x0080, 0x0040, 1, 4, 4, 0, 0, 2, 1, false},
               {true, 0x0180, 0, 1, 0, 1, 0, 0, 0, 0, false},      {true, 0x0100, 0, 1, 0, 1, 0, 0, 0, 2, true},
               {false, 0x00C0, 0, 1, 1, 2, 0, 0, 0, 1, false},     {false, 0x0050, 0, 0, 3, 2, 1, 2, 0, 1, false},
               {false, 0x0210, 0, 3, 0, 1, 0, 1, 2, 0, false},     {false, 0x0100, 0, 3, 0, 1, 0, 0, 1, 2, false},
               {false, 0x0180, 0, 3, 0, 1, 0, 0, 1, 0, false}};
  for (const Case& c : cases) {
    CClip clip;
    clip.bVersion = c.version;
    clip.status = c.status;
    clip.essenceStatus = c.essence;
    clip.clipNumber = c.clipNumber;
    VrkMXFInfoEx info;
    // Set beforehand, so a 1 found afterwards can only come from the conversion.
    info.m_nDualLink = 0;
    LogCapture log("quorvane.core");
    CClipParser::FillMxfInfo(clip, info);
    const std::string what = std::to_string(c.version) + " " + std::to_string(c.status);
    EXPECT_EQ(info.GetVideoLayout(), c.layout) << what;
    // Layout 0 has no matching video type to compare, so those rows skip the check.
    if (c.layout != 0) {
      EXPECT_EQ(info.m_nVideoType, c.layout) << what;
    }
    EXPECT_EQ(info.GetStreamsPerPicture(), c.links) << what;
    EXPECT_EQ(info.m_nDualLink, c.dual) << what;
    EXPECT_EQ(info.m_nFileGrowing, c.growing) << what;
    EXPECT_EQ(info.m_nEncodingDepth, c.depth) << what;
    EXPECT_EQ(info.m_nStatusClass, c.statusClass) << what;
    EXPECT_EQ(info.m_byNumberOfVideos, c.links) << what;  // one channel times the links
    EXPECT_EQ(log.Text().find("4k sample interleaved not supported") != std::string::npos, c.logged) << what;
  }
  CClip clip;
  // 80 characters with a stated size of 0: the stored length must end at 32, which is neither of
  // the two numbers.
  clip.varId = std::string(80, 'A');
  clip.varIdSize = 0;
  VrkMXFInfoEx info;
  CClipConverter::ConvertCClipIdentity(info, clip);  // no clip record: nothing
  VrkMXFClipInfo empty;
  // The conversion writes into the record's clip, so from here on it has one to fill.
  info.AddClipInfo(empty);
  CClipConverter::ConvertCClipIdentity(info, clip);
  EXPECT_EQ(info.GetClipInfo()->m_nVarIdLength, 32);
  // 255 is the user number of a clip for which the test sets none.
  EXPECT_EQ(info.GetClipInfo()->m_byUserNumber, 255);
  // Bit 0x2000 marks the VarId as UTF-16; converting again into the same clip must switch the flag
  // on.
  clip.unicodeFlags = 0x2000;
  CClipConverter::ConvertCClipIdentity(info, clip);
  EXPECT_EQ(info.GetClipInfo()->m_bVarIdUtf16, 1);
}

}  // namespace
