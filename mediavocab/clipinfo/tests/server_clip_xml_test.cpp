// The server's clip table built from a clip information record.
#include <gtest/gtest.h>

#include <string>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/clipinfo/tests/ClipFixture.h"
#include "toolbox/xmlpp/xmlpp.h"
#include "zok/core/params/codec_tables.h"

namespace {

struct Table {
  // The parser member has its initializer below, which runs before this body, so there is an
  // object to parse into.
  explicit Table(const std::string& xml) { parser.parse_memory(xml); }
  // Text of the root's child; "<none>" when it is missing.
  std::string operator[](const std::string& name) const {
    // The marker differs from the empty string returned for an element without text, and the last
    // test relies on that for CAMERA.
    const auto* e = dynamic_cast<const xmlpp::Element*>(parser->document->find_first("/DADEVIVAVOD/" + name));
    return e ? e->get_text() : "<none>";
  }
  xmlpp::DomParserPtr parser{new xmlpp::DomParser()};
};

VrkMXFInfoEx HdProRes() {
  ClipXmlSpec spec;
  spec.standard = 4;  // HD 1080
  spec.start = TcDate(0, 2014, 10, 5, 12, 30, 15, 10, 0);
  spec.varid = "VAR-42";
  VrkMXFInfoEx info;
  // EXPECT is used because the ASSERT macros return without a value, which does not compile in a
  // function that returns a record.
  EXPECT_TRUE(info.LoadFromVrkMetadatasXMLString(MakeClipXml(spec)));
  return info;
}

TEST(ServerClipXml, WritesTheRecord) {
  VrkMXFInfoEx info = HdProRes();
  info.m_nFieldOffset = 10;
  info.m_nVideoBitrate = 100;  // at least 80 and below the nominal HQ rate: kept
  info.m_nProResKind = 2;
  // The third argument chooses between the older form and the extended one. Clip number and camera
  // come from the file name in the path: 000123B.CLP gives 123, without its leading zeros, and B.
  const std::string xml = info.BuildServerClipXml(1920, 1080, false, "/clips/000123B.CLP");
  EXPECT_EQ(0u, xml.find("<?xml version=\"1.0\"?>")) << xml;
  Table t(xml);
  EXPECT_EQ("Goal", t["CLIPNAME"]);
  EXPECT_EQ("0", t["UNICODEFLAG"]);
  EXPECT_EQ("1", t["XML_FLAG"]);
  EXPECT_EQ("123", t["NUMCLIPQZL"]);
  EXPECT_EQ("B", t["CAMERA"]);
  // The field offset of 10 is added to all four points: the record's 1000 and 1500 become 1010 and
  // 1510, the short clip's 1100 and 1400 become 1110 and 1410.
  EXPECT_EQ("1010", t["IN"]);
  EXPECT_EQ("1510", t["OUT"]);
  EXPECT_EQ("1110", t["SHORTIN"]);
  EXPECT_EQ("1410", t["SHORTOUT"]);
  EXPECT_EQ("5", t["VIDEOCOMPRESSIONTYPE"]);
  EXPECT_EQ("100", t["VIDEOCOMPRESSIONRATE"]);
  EXPECT_EQ("33", t["VIDEOFORMAT"]);  // 25 Hz family, HD 1080 interlaced
  EXPECT_EQ("UMID0001", t["CLIPID"]);
  EXPECT_EQ("MAT00001", t["IDMATERIAL"]);
  // These are the bytes of VAR-42 as hex, V being 56 and A 41. The size beside it counts the 6
  // bytes and not the 12 digits.
  EXPECT_EQ("5641522D3432", t["VARID32"]);
  EXPECT_EQ("6", t["VARID32_CURSIZE"]);
  uint8_t packed[8];
  // The expected value is packed from the same date and time as the fixture's start, 12:30:15 and
  // 10 frames, so the test does not spell out the packed form itself.
  TcDate(0, 2014, 10, 5, 12, 30, 15, 10, 0).Encode8(false, packed);
  EXPECT_EQ(CMXF_Tarro_XmlMetaData::BytesToHex(packed, 8), t["TC_TOD_CURRENT"]);
  EXPECT_EQ("<none>", t["TC_TOD_SOURCE"]);  // no original LTC
  EXPECT_EQ("-10", t["OFFSETTC"]);         // the clip's OffsetTC less the field offset
  // The older form: no frame size, no audio codec mask.
  EXPECT_EQ("<none>", t["HORIZONTALFRAMESIZE"]);
  EXPECT_EQ("<none>", t["AUDIOCODECTYPE"]);
  EXPECT_EQ("<none>", t["VIDEOCOMPRESSIONINFO"]);
}

TEST(ServerClipXml, VersionTwelveWritesTheExtendedForm) {
  VrkMXFInfoEx info = HdProRes();
  info.m_nVideoBitrate = 50;  // below 80: the nominal rate
  VrkMXFClipInfo* clip = info.GetClipInfo();
  std::tm day{};
  day.tm_year = 114;
  day.tm_mon = 9;
  day.tm_mday = 5;
  // OFFSETTC below follows from this value: 2249770 less the IN of 1000 is 2248770.
  clip->SetShortInLtcOriginal(3, &day, 2249770);
  const char16_t name[] = u"Zürich";
  clip->SetClipNameW(name);
  // A bare name without folder or extension is split in the same way, into 124 and C.
  Table t(info.BuildServerClipXml(1920, 1080, true, "000124C"));
  EXPECT_EQ("1080", t["VERTICALFRAMESIZE"]);
  EXPECT_EQ("1920", t["HORIZONTALFRAMESIZE"]);
  EXPECT_EQ("1", t["VIDEOCOMPRESSIONINFO"]);
  EXPECT_NE("<none>", t["AUDIOCODECTYPE"]);
  EXPECT_EQ("512", t["UNICODEFLAG"]);
  // The name has 6 UTF-16 units, or 12 bytes, so the 24 bytes written are more than the name
  // itself needs.
  EXPECT_EQ(48u, t["CLIPNAME"].size());  // 24 bytes of UTF-16
  // The low byte comes first: Z is 005A and is written 5A00, ü is 00FC and is written FC00.
  EXPECT_EQ(0u, t["CLIPNAME"].find("5A00FC00"));
  EXPECT_EQ("2248770", t["OFFSETTC"]);  // time of day of the original LTC less IN
  EXPECT_NE("<none>", t["TC_TOD_SOURCE"]);
  // The expected rate is taken from the codec table, so a change in the table does not break the
  // test.
  const auto nominal = zok::GetProResVideoRateMbps(zok::ProResVideoParameters::ProResCodecVariant_Standard,
                                                   VrkTbx::VS_PAL, zok::VideoResolution_1920x1080);
  EXPECT_EQ(std::to_string(nominal), t["VIDEOCOMPRESSIONRATE"]);
  EXPECT_EQ("124", t["NUMCLIPQZL"]);
  EXPECT_EQ("C", t["CAMERA"]);
}

TEST(ServerClipXml, OpenEndAndNoClip) {
  VrkMXFInfoEx info;
  info.m_nIn = 1000;
  // An OUT of -1 suppresses both ends, even though IN holds a usable 1000.
  info.m_nOut = -1;
  // The extended form is asked for, but with a size of 0 by 0 the frame size is still left out.
  // The name x has no camera letter, so CAMERA is present and empty.
  Table t(info.BuildServerClipXml(0, 0, true, "x"));
  EXPECT_EQ("<none>", t["IN"]);
  EXPECT_EQ("<none>", t["OUT"]);
  EXPECT_EQ("<none>", t["CLIPID"]);
  EXPECT_EQ("<none>", t["VERTICALFRAMESIZE"]);
  EXPECT_EQ("", t["CAMERA"]);
}

}  // namespace
