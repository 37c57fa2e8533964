// The server's clip table ("TVCLIPTABLE") read into a Louth clip record.
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo_Louth.h"
#include "mxfmeta/xmldoc/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Louth = CMXF_Tarro_ClipInfo_Louth;

std::string Table(const std::string& body) { return "<?xml version=\"1.0\"?>\n<TVCLIPTABLE>" + body + "</TVCLIPTABLE>"; }

TEST(ClipTable, ReadsEveryValueElement) {
  Louth rec;
  rec.LoadLouthXml(Table(
      "<SHORTIN>100</SHORTIN><SHORTOUT>0x12D</SHORTOUT><OFFSETTC>-50</OFFSETTC>"
      "<FILLANDKEYTYPE>2</FILLANDKEYTYPE><FILLANDKEY>FK01</FILLANDKEY>"
      "<CLIPNAME>Goal</CLIPNAME><INDEXKEY0>first</INDEXKEY0><INDEXKEY3>fourth</INDEXKEY3>"
      "<CLIPID>A1B2C3D4</CLIPID><NUMCLIPQZL>42</NUMCLIPQZL><CLIPIDSOURCE>SRC1</CLIPIDSOURCE>"
      "<CLIPNAMESOURCE>ignored</CLIPNAMESOURCE><CAMERA>Bcd</CAMERA><TYPE_TC_USR>2</TYPE_TC_USR>"
      "<VARID32_CURSIZE>12</VARID32_CURSIZE><QUALITY>3</QUALITY><CAMPREF>7</CAMPREF>"
      "<UNKNOWN_TAG>x</UNKNOWN_TAG>"));
  EXPECT_EQ(rec.m_nShortIn, 100u);
  EXPECT_EQ(rec.m_nShortOut, 301u);
  EXPECT_EQ(rec.m_nOffsetTc, -50);
  EXPECT_EQ(rec.m_nFillAndKeyType, 2u);
  EXPECT_EQ(rec.m_szFillAndKey, "FK01");
  EXPECT_EQ(rec.m_szClipName, "Goal");
  EXPECT_EQ(rec.m_bClipNameUnicode, 0u);
  EXPECT_EQ(rec.m_szKeyword[0], "first");
  EXPECT_EQ(rec.m_szKeyword[3], "fourth");
  EXPECT_EQ(rec.m_szKeyword[1], "");
  EXPECT_EQ(rec.m_szUmId, "A1B2C3D4");
  EXPECT_EQ(rec.m_nNumClip, 42);
  EXPECT_EQ(rec.m_szClipIdSrc, "SRC1");
  EXPECT_EQ(rec.m_cCamera, 'B');
  EXPECT_EQ(rec.m_nUserTcType, 2);
  EXPECT_EQ(rec.m_nVarIdCurSize, 12u);
  EXPECT_EQ(rec.m_nRating, 3);
  EXPECT_EQ(rec.m_nCameraPref, 7u);
  // No timecode element: still no dates.
  EXPECT_EQ(rec.m_nTcVersion, 0xFFFF);
}

TEST(ClipTable, BothRootNamesReadTheSameRecord) {
  const std::string body = "<CLIPID>ABCD0001</CLIPID><SHORTIN>10</SHORTIN><SHORTOUT>20</SHORTOUT><CAMERA>C</CAMERA>";
  Louth tv, dad;
  tv.LoadLouthXml(Table(body));
  dad.LoadLouthXml("<?xml version=\"1.0\"?>\n<DADEVIVAVOD Version=\"12\">" + body + "</DADEVIVAVOD>");
  for (const Louth* r : {&tv, &dad}) {
    EXPECT_EQ(r->m_szUmId, "ABCD0001");
    EXPECT_EQ(r->m_nShortIn, 10u);
    EXPECT_EQ(r->m_nShortOut, 20u);
    EXPECT_EQ(r->m_cCamera, 'C');
  }
}

TEST(ClipTable, TheFourFormsReadTheSameTable) {
  const std::string xml = Table("<CLIPID>ABCD0001</CLIPID><SHORTIN>10</SHORTIN><SHORTOUT>20</SHORTOUT>");
  Louth a, b, c, d;
  xmlpp::DomParserPtr parser(new xmlpp::DomParser());
  parser.parse_memory(xml);
  a.LoadLouthXml(parser->document);
  b.LoadLouthXml(xml);
  c.LoadLouthXml(xml.c_str());
  d.LoadLouthXml(CString(xml));
  for (const Louth* r : {&a, &b, &c, &d}) {
    EXPECT_EQ(r->m_szUmId, "ABCD0001");
    EXPECT_EQ(r->m_nShortIn, 10u);
    EXPECT_EQ(r->m_nShortOut, 20u);
  }
}

// The flag word only acts on the elements that follow it.
TEST(ClipTable, UnicodeFlagActsOnFollowingElementsOnly) {
  Louth flagFirst;
  flagFirst.LoadLouthXml(Table("<UNICODEFLAG>512</UNICODEFLAG><CLIPNAME>4100</CLIPNAME>"));
  EXPECT_EQ(flagFirst.m_bClipNameUnicode, 1u);
  EXPECT_EQ(flagFirst.m_szClipName, "<UNICODE>");
  EXPECT_EQ(flagFirst.m_wszClipName[0], 0x41);
  EXPECT_EQ(flagFirst.m_wszClipName[1], 0x00);
  std::string utf8;
  flagFirst.GetStrValueField(Louth::eOvx_ClipName, utf8, true);
  EXPECT_EQ(utf8, "A");

  Louth nameFirst;
  nameFirst.LoadLouthXml(Table("<CLIPNAME>4100</CLIPNAME><UNICODEFLAG>512</UNICODEFLAG>"));
  EXPECT_EQ(nameFirst.m_bClipNameUnicode, 0u);
  EXPECT_EQ(nameFirst.m_szClipName, "4100");
}

TEST(ClipTable, KeywordFlagBitsAndIgnoredIndexes) {
  Louth rec;
  // 0x11: keyword 0 (bit 0x10) and keyword 4 (bit 0x01) are UTF-16.
  rec.LoadLouthXml(Table(
      "<UNICODEFLAG>17</UNICODEFLAG><INDEXKEY0>4200</INDEXKEY0><INDEXKEY1>plain</INDEXKEY1>"
      "<INDEXKEY4>E900</INDEXKEY4><INDEXKEY5>five</INDEXKEY5><INDEXKEY10>ten</INDEXKEY10>"));
  EXPECT_EQ(rec.m_bKeywordUnicode[0], 1u);
  EXPECT_EQ(rec.m_szKeyword[0], "<UNICODE>");
  EXPECT_EQ(rec.m_wszKeyword[0][0], 0x42);
  EXPECT_EQ(rec.m_bKeywordUnicode[1], 0u);
  EXPECT_EQ(rec.m_szKeyword[1], "plain");
  EXPECT_EQ(rec.m_bKeywordUnicode[4], 1u);
  std::string utf8;
  rec.GetStrValueField(Louth::eOvx_Keyword_5, utf8, true);
  EXPECT_EQ(utf8, "\xC3\xA9");
  for (int i = 2; i <= 3; ++i) EXPECT_EQ(rec.m_szKeyword[i], "") << i;
}

// A second, shorter UTF-16 text leaves no tail of the first one.
TEST(ClipTable, ShorterUnicodeNameReplacesTheWholeBuffer) {
  Louth rec;
  rec.LoadLouthXml(Table("<UNICODEFLAG>512</UNICODEFLAG><CLIPNAME>410042004300440045004600</CLIPNAME>"));
  rec.LoadLouthXml(Table("<UNICODEFLAG>512</UNICODEFLAG><CLIPNAME>5A00</CLIPNAME>"));
  std::string utf8;
  rec.GetStrValueField(Louth::eOvx_ClipName, utf8, true);
  EXPECT_EQ(utf8, "Z");
  // A name longer than the buffer is cut at its 24 bytes; the terminator stays.
  rec.LoadLouthXml(Table("<UNICODEFLAG>512</UNICODEFLAG><CLIPNAME>" + std::string(60, '4') + "</CLIPNAME>"));
  EXPECT_EQ(rec.m_wszClipName[23], 0x44);
  EXPECT_EQ(rec.m_wszClipName[24], 0);
}

TEST(ClipTable, OffsetRefAndVideoFormat) {
  struct Case {
    const char* body;
    uint32_t shortRef;
  };
  const Case refs[] = {
      {"<SHORTIN>100</SHORTIN><SHORTOUT>301</SHORTOUT><OFFSETREF>0</OFFSETREF>", 200},
      {"<SHORTIN>100</SHORTIN><SHORTOUT>301</SHORTOUT><OFFSETREF>7</OFFSETREF>", 107},
      // In and out read after the reference do not move it.
      {"<OFFSETREF>7</OFFSETREF><SHORTIN>100</SHORTIN><SHORTOUT>301</SHORTOUT>", 7},
  };
  for (const Case& c : refs) {
    Louth rec;
    rec.LoadLouthXml(Table(c.body));
    EXPECT_EQ(rec.m_nShortRef, c.shortRef) << c.body;
  }

  struct Format {
    int32_t before;
    const char* value;
    int32_t system;
  };
  const Format formats[] = {
      {0, "0x11", 6}, {0, "0x19", 3}, {0, "0x12", 8}, {0, "0x04", 4},
      {5, "0x10", 8},  // only the 50/60 Hz bit: adds 3 to the system it had
      {5, "0x08", 5},  // nothing applies
      {0, "0x111", 6},  // only the low byte counts
  };
  for (const Format& f : formats) {
    Louth rec;
    rec.m_nTcSystem = f.before;
    rec.LoadLouthXml(Table(std::string("<VIDEOFORMAT>") + f.value + "</VIDEOFORMAT>"));
    EXPECT_EQ(rec.m_nTcSystem, f.system) << f.value;
  }
}

TEST(ClipTable, SerialNumberFromMaterialId) {
  struct Case {
    const char* id;
    uint32_t serial;
  };
  const Case cases[] = {
      {"00000000", 0},
      {"01000000", 40},        // base 64: bits 34-47 of the value, times 10
      {"10000000", 2560},
      {"zzzzzzzz", 158630},
      {"Ab3-+xyz", 27080},
      {" 1000000", 400},       // first symbol beyond the 64: base 84, bits 33-48
      {"~~~~~~~~", 31700},
      {"(Zk9!0a~", 255000},
      {"0000000", 1234},       // 7 characters: unchanged
      {"000000000", 1234},     // 9 characters: unchanged
      {"\"0000000", 1234},     // first character in neither alphabet: unchanged
  };
  for (const Case& c : cases) {
    Louth rec;
    rec.m_nSerialNumber = 1234;
    rec.LoadLouthXml(Table(std::string("<IDMATERIAL><![CDATA[") + c.id + "]]></IDMATERIAL>"));
    EXPECT_EQ(rec.m_nSerialNumber, c.serial) << '"' << c.id << '"';
    // The material id itself is not stored.
    EXPECT_EQ(rec.m_szMaterialId, "");
  }
}

TEST(ClipTable, VarIdAnsiAndUnicode) {
  Louth ansi;
  std::memset(ansi.m_abVarId, 'x', Louth::kVarIdBytes);
  ansi.LoadLouthXml(Table("<VARID32>2041424320200000</VARID32>"));
  EXPECT_EQ(ansi.m_bVarIdUnicode, 0u);
  EXPECT_EQ(ansi.m_szVarId, "ABC");
  // The byte buffer is cleared before the new bytes go in.
  for (int i = 8; i < Louth::kVarIdBytes; ++i) EXPECT_EQ(ansi.m_abVarId[i], 0) << i;

  Louth wide;
  wide.LoadLouthXml(Table("<UNICODEFLAG>8192</UNICODEFLAG><VARID32>5600490044000000</VARID32>"));
  EXPECT_EQ(wide.m_bVarIdUnicode, 1u);
  EXPECT_EQ(wide.m_szVarId, "<UNICODE>");
  std::string utf8;
  wide.GetStrValueField(Louth::eOvx_VarID, utf8, true);
  EXPECT_EQ(utf8, "VID");
}

TEST(ClipTable, TimecodeElementsStartTheDates) {
  const char* kDate = "0102030405060708";
  struct Case {
    const char* tag;
    uint8_t Louth::*byteField;
    uint8_t (Louth::*date)[8];
  };
  const Case cases[] = {
      {"TC_USR_SOURCE", nullptr, &Louth::m_abUserTcOriginal},
      {"TC_TOD_SOURCE", nullptr, &Louth::m_abLtcOriginal},
      {"TC_USR_CURRENT", nullptr, &Louth::m_abUserTc},
      {"TC_TOD_CURRENT", nullptr, &Louth::m_abLtc},
      {"SOURCE_PRIMARY_TC", &Louth::m_nPrimaryTcOriginal, nullptr},
      {"CURRENT_PRIMARY_TC", &Louth::m_nPrimaryTc, nullptr},
  };
  for (const Case& c : cases) {
    Louth rec;
    const std::string value = c.date != nullptr ? kDate : "1";
    rec.LoadLouthXml(Table(std::string("<") + c.tag + ">" + value + "</" + c.tag + ">"));
    EXPECT_EQ(rec.m_nTcVersion, 0) << c.tag;
    if (c.date != nullptr) {
      const uint8_t expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
      EXPECT_EQ(std::memcmp(rec.*c.date, expected, 8), 0) << c.tag;
    } else {
      EXPECT_EQ(rec.*c.byteField, 1) << c.tag;
    }
  }
  // A version already set is kept.
  Louth rec;
  rec.m_nTcVersion = 3;
  rec.LoadLouthXml(Table("<TC_TOD_CURRENT>00</TC_TOD_CURRENT>"));
  EXPECT_EQ(rec.m_nTcVersion, 3);
}

// Servers and tools write a date as a hexadecimal number, with or without
// "0x": the bytes are the same either way, not shifted by the prefix.
TEST(ClipTable, DatesReadTheSameWithTheirHexPrefix) {
  const uint8_t expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const char* text : {"0102030405060708", "0x0102030405060708", "0X0102030405060708"}) {
    Louth rec;
    rec.LoadLouthXml(Table(std::string("<TC_TOD_CURRENT>") + text + "</TC_TOD_CURRENT><TC_USR_SOURCE>" + text +
                           "</TC_USR_SOURCE>"));
    EXPECT_EQ(std::memcmp(rec.m_abLtc, expected, 8), 0) << text;
    EXPECT_EQ(std::memcmp(rec.m_abUserTcOriginal, expected, 8), 0) << text;
  }
}

// The values a reader of the server's clips needs beside the record's own:
// read in the same pass, as stored; absent ones keep their defaults.
TEST(ClipTable, KeepsTheServerValuesTheRecordDoesNotModel) {
  Louth rec;
  rec.LoadLouthXml(Table(
      "<VIDEOFORMAT>0x21</VIDEOFORMAT><IN>100</IN><OUT>4294967295</OUT><AUDIOMODE>4</AUDIOMODE>"
      "<VIDEOCOMPRESSIONTYPE>5</VIDEOCOMPRESSIONTYPE><ASPECTRATIO>2</ASPECTRATIO><SEQ>12</SEQ>"));
  EXPECT_EQ(rec.m_ServerTable.nVideoFormat, 0x21u);
  EXPECT_EQ(rec.m_nTcSystem, 3);  // the record's own reading of the same element
  EXPECT_EQ(rec.m_ServerTable.nIn, 100u);
  EXPECT_EQ(rec.m_ServerTable.nOut, 0xFFFFFFFFu);
  EXPECT_EQ(rec.m_ServerTable.nAudioMode, 4u);
  EXPECT_EQ(rec.m_ServerTable.nCompression, 5u);
  EXPECT_EQ(rec.m_ServerTable.nAspectRatio, 2u);
  EXPECT_EQ(rec.m_ServerTable.nSeq, 12u);

  Louth none;
  none.LoadLouthXml(Table("<IN></IN><CLIPID>A</CLIPID>"));
  EXPECT_EQ(none.m_ServerTable.nIn, 0u);
  EXPECT_EQ(none.m_ServerTable.nSeq, 0xFFFFu);
}

TEST(ClipTable, ElementsWithoutTextChangeNothing) {
  Louth rec;
  rec.m_szUmId = "KEEPUMID";
  rec.m_nShortIn = 9;
  rec.LoadLouthXml(Table("<CLIPID/><SHORTIN></SHORTIN><!-- c --><?pi x?><TC_TOD_CURRENT/>"));
  EXPECT_EQ(rec.m_szUmId, "KEEPUMID");
  EXPECT_EQ(rec.m_nShortIn, 9u);
  EXPECT_EQ(rec.m_nTcVersion, 0xFFFF);
}

// Every refused input leaves the record as it was.
TEST(ClipTable, RefusedInputs) {
  enum Kind { kNotAClipTable, kMalformed };
  struct Case {
    const char* name;
    std::string xml;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"other root", "<CLIPTABLE><CLIPID>NEWUMID0</CLIPID></CLIPTABLE>", kNotAClipTable},
      {"root of another case", "<tvcliptable><CLIPID>NEWUMID0</CLIPID></tvcliptable>", kNotAClipTable},
      {"prefixed root", "<a:TVCLIPTABLE xmlns:a=\"urn:x\"><CLIPID>NEWUMID0</CLIPID></a:TVCLIPTABLE>",
       kNotAClipTable},
      {"unclosed root", "<TVCLIPTABLE><CLIPID>NEWUMID0</CLIPID>", kMalformed},
      {"empty text", "", kMalformed},
      {"two roots", "<TVCLIPTABLE/><TVCLIPTABLE/>", kMalformed},
      {"undefined entity", "<TVCLIPTABLE><CLIPID>&bad;</CLIPID></TVCLIPTABLE>", kMalformed},
  };
  for (const Case& c : cases) {
    Louth rec;
    rec.m_szUmId = "OLDUMID0";
    try {
      rec.LoadLouthXml(c.xml);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const CMXF_Tarro_XmlMetaData::BadOvxXmlException& e) {
      EXPECT_EQ(c.kind, kNotAClipTable) << c.name;
      EXPECT_STREQ(e.what(), "The root of the XML is not a TVCLIPTABLE");
    } catch (const xmlpp::Exception& e) {
      EXPECT_EQ(c.kind, kMalformed) << c.name;
      EXPECT_STRNE(e.what(), "");
    }
    EXPECT_EQ(rec.m_szUmId, "OLDUMID0") << c.name;
  }
  Louth rec;
  EXPECT_THROW(rec.LoadLouthXml(static_cast<xmlpp::Document*>(nullptr)), CMXF_Tarro_XmlMetaData::BadOvxXmlException);
  EXPECT_THROW(rec.LoadLouthXml(static_cast<const char*>(nullptr)), xmlpp::Exception);
}

}  // namespace

// UTF-16 units of a server's table that XML 1.0 cannot carry (the two
// non-characters, a lone surrogate, a control character) become U+FFFD, so the
// clip is written as clip XML and read back instead of making XML no reader
// accepts.
namespace {

TEST(ClipTable, UnitsXmlCannotCarrySurviveAWriteAndReadBack) {
  struct Case {
    const char* hex;
    const char* utf8;
  };
  const Case cases[] = {
      {"4100FEFF4200", "A\xEF\xBF\xBD" "B"},
      {"4100FFFF", "A\xEF\xBF\xBD"},
      {"00D84300", "\xEF\xBF\xBD" "C"},
      {"4300FFDF", "C\xEF\xBF\xBD"},
      {"01004400", "\xEF\xBF\xBD" "D"},
      {"09003DD800DE", "\t\xF0\x9F\x98\x80"},  // a tab and a whole pair stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    Louth rec;
    rec.LoadLouthXml(Table(std::string("<UNICODEFLAG>512</UNICODEFLAG><CLIPNAME>") + c.hex + "</CLIPNAME>"));
    std::string name;
    rec.GetStrValueField(Louth::eOvx_ClipName, name, true);
    EXPECT_EQ(name, c.utf8);
    std::string xml;
    ASSERT_NO_THROW(rec.WriteXmlString(xml, true, true));
    Louth back;
    ASSERT_NO_THROW(back.LoadXml(xml, true));
    std::string backName;
    back.GetStrValueField(Louth::eOvx_ClipName, backName, true);
    EXPECT_EQ(backName, c.utf8);
  }
}

}  // namespace
