// The "Clip" element of the clip-metadata XML: written from a Louth clip
// record and read back into one.
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo_Louth.h"
#include "mxfmeta/xmldoc/tests/TestSupport.h"
#include "toolbox/datetime/TcDate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Louth = CMXF_Tarro_ClipInfo_Louth;

// Reads one field by value. The UTF-8 default matters: with false, a field held in UTF-16 comes
// back as the marker "<UNICODE>", so two different names would compare equal.
std::string Field(const Louth& rec, int field, bool bUtf8 = true) {
  std::string out;
  rec.GetStrValueField(field, out, bUtf8);
  return out;
}

// Packs 4 March 2012, hours:05:00.frames, into the 8 bytes a record stores, so out must have room
// for 8. A failed ASSERT here leaves only this helper; the calling test carries on with whatever
// bytes out holds.
void PackDate(uint8_t* out, int standard, int hours, int frames) {
  TcDate date(standard, 2012, 3, 4, static_cast<uint8_t>(hours), 5, 0, static_cast<uint8_t>(frames), 0);
  ASSERT_EQ(date.Encode8(false, out), 8);
}

// A record with a value in every field the clip XML carries.
void Fill(Louth& rec) {
  rec.m_szUmId = "UMID0001";
  rec.m_szServerName = "OVX-3";
  rec.m_nUserNb = 4;
  rec.m_nNumClip = 17;
  rec.m_cCamera = 'C';
  rec.m_nCameraPref = 2;
  rec.m_szCameraLabel = "Cam Nord";
  rec.m_nRating = 5;
  rec.m_nTcSystem = 3;
  rec.m_nOffsetTc = 180000;
  rec.m_nShortIn = 1000;
  rec.m_nShortRef = 1500;
  rec.m_nShortOut = 2000;
  rec.m_szClipName = "Z\xFCrich goal";  // Latin-1 in the ANSI page
  // Slots 1 and 3 stay empty, so the round trip also shows that a filled keyword does not slide
  // into an empty slot before it.
  rec.m_szKeyword[0] = "derby";
  rec.m_szKeyword[2] = "replay";
  // A UTF-16 keyword takes three settings that belong together: the flag, the marker text in the
  // ANSI field and the units in the wide buffer.
  rec.m_bKeywordUnicode[4] = 1;
  rec.m_szKeyword[4] = "<UNICODE>";
  Louth::Utf8ToUtf16Buffer("\xE2\x82\xAC", rec.m_wszKeyword[4], 2 * Louth::kKeywordUnits);  // euro sign
  rec.m_szClipIdSrc = "SRCID001";
  rec.m_nFillAndKeyType = 1;
  rec.m_szFillAndKey = "FK000001";
  // Version 0 is a real version; a record without dates has 0xFFFF here, and its dates are left
  // out of the XML.
  rec.m_nTcVersion = 0;
  rec.m_nPrimaryTc = 1;
  rec.m_nUserTcType = 2;
  rec.m_nPrimaryTcOriginal = 1;
  rec.m_nUserTcTypeOriginal = 1;
  // The four dates differ in hour and frame, so a writer or reader that mixes up two of them
  // cannot pass.
  PackDate(rec.m_abLtc, 0, 14, 12);
  PackDate(rec.m_abUserTc, 0, 15, 3);
  PackDate(rec.m_abLtcOriginal, 2, 9, 20);
  PackDate(rec.m_abUserTcOriginal, 1, 10, 28);
  rec.m_szVarId = "VAR-ID 42";
  rec.m_nSerialNumber = 120;
  rec.m_szMaterialId = "MAT00001";
  rec.m_nLimitIn = 900;
  rec.m_nLimitOut = 2100;
  // Dates are stored for the file's first field but written for short IN. With short IN at 1000
  // and this at 800, the LTC date is written 200 fields later than stored, and a load has to take
  // the 200 off again.
  rec.m_nFileFieldIn = 800;
}

// Position i holds field eOvx_UmID + i, which lets callers turn an index back into a tag name.
// Values are UTF-8, so names held in UTF-16 are compared by their characters.
std::vector<std::string> AllFields(const Louth& rec) {
  std::vector<std::string> values;
  for (int f = Louth::eOvx_UmID; f < Louth::eEnd; ++f) values.push_back(Field(rec, f));
  return values;
}

TEST(ClipElement, WrittenClipIsValidXmlAndReadsBackEqual) {
  Louth rec;
  Fill(rec);
  for (bool bFormatted : {false, true}) {
    std::string xml;
    rec.WriteXmlString(xml, bFormatted, true);
    std::string lint;
    EXPECT_TRUE(XmllintAccepts(xml, lint)) << lint << "\n" << xml;

    Louth back;
    // The XML does not supply this value. Left at 0, the load would move the LTC date back by 1000
    // fields instead of 200 and the byte comparison below would fail.
    back.m_nFileFieldIn = rec.m_nFileFieldIn;  // the owner sets it before a load
    back.LoadXml(xml, true);
    const std::vector<std::string> expected = AllFields(rec);
    const std::vector<std::string> actual = AllFields(back);
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(actual[i], expected[i]) << Louth::GetXmlTagName(static_cast<int>(Louth::eOvx_UmID + i));
    }
    // The dates come back at the file's first field, byte for byte.
    EXPECT_EQ(std::memcmp(back.m_abLtc, rec.m_abLtc, 8), 0);
    EXPECT_EQ(std::memcmp(back.m_abUserTc, rec.m_abUserTc, 8), 0);
    EXPECT_EQ(std::memcmp(back.m_abLtcOriginal, rec.m_abLtcOriginal, 8), 0);
    EXPECT_EQ(std::memcmp(back.m_abUserTcOriginal, rec.m_abUserTcOriginal, 8), 0);
    // The field comparison sees UTF-8 only; this one checks that the name is back as single ANSI
    // bytes, with 0xFC for the u umlaut.
    EXPECT_EQ(back.m_szClipName, rec.m_szClipName);
    EXPECT_EQ(back.m_bKeywordUnicode[4], 1u);
  }
}

TEST(ClipElement, WriterKeepsNameAndKeywordsEvenWhenEmpty) {
  Louth rec;
  rec.m_szUmId = "UMID0002";
  // The element belongs to the record's own document, so the test does not free it. The first
  // argument asks for the kept extra information, the second for empty fields too.
  xmlpp::Element* clip = rec.WriteXmlNode(false, false);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->name, "Clip");
  EXPECT_EQ(clip->get_attribute_value("UmID"), "UMID0002");
  for (const char* tag : {"Ovx_ClipName", "Ovx_Keyword_1", "Ovx_Keyword_2", "Ovx_Keyword_3", "Ovx_Keyword_4",
                          "Ovx_Keyword_5"}) {
    EXPECT_EQ(clip->find(std::string("./Tarro_Clip_Infos/") + tag).size(), 1u) << tag;
  }
  // Serial number 0 and the dates of a record without dates are empty, so left out.
  for (const char* tag : {"Ovx_SerialNumber", "Ovx_Camera", "Ovx_Short_IN_TC_version", "Ovx_Short_IN_LTC"}) {
    EXPECT_TRUE(clip->find(std::string("./Tarro_Clip_Infos/") + tag).empty()) << tag;
  }
  // With empty fields every field is written, in field order.
  clip = rec.WriteXmlNode(false, true);
  const xmlpp::NodeList all = clip->find("./Tarro_Clip_Infos/*");
  ASSERT_EQ(all.size(), static_cast<size_t>(Louth::eEnd - Louth::eOvx_UmID));
  size_t i = 0;
  // The output order is the enum order, so moving an enumerator also moves its element in the XML.
  for (const xmlpp::Node* n : all) EXPECT_EQ(n->name, Louth::GetXmlTagName(static_cast<int>(Louth::eOvx_UmID + i++)));
}

// Checks which source fills the five keyword slots. The sources are not merged: once one has
// keywords, the later ones are ignored, even for slots left empty.
TEST(ClipElement, KeywordsOfOtherClipInfosComeFirst) {
  std::string keywords;
  // Seven entries for five slots: k6 and k7 must be dropped.
  for (int i = 1; i <= 7; ++i) keywords += "<Keyword Type=\"Keyword\">k" + std::to_string(i) + "</Keyword>";
  Louth rec;
  rec.LoadXml(
      "<Clip><Tarro_Clip_Infos><Ovx_Keyword_1>numbered</Ovx_Keyword_1></Tarro_Clip_Infos>"
      "<Other_Clip_Infos><Keywords><Keyword Type=\"Player\">p</Keyword>" +
          keywords + "</Keywords></Other_Clip_Infos></Clip>",
      false);
  // The "Player" entry uses up no slot, so k1 lands in slot 0 although it is second in the list.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rec.m_szKeyword[i], "k" + std::to_string(i + 1)) << i;

  // Without keywords there, those of the second block count; then the numbered ones.
  Louth second;
  // The type is compared with case, so "keyword" does not count and the first block is treated as
  // having none.
  second.LoadXml(
      "<Clip><Tarro_Clip_Infos><Ovx_Keyword_2>numbered</Ovx_Keyword_2></Tarro_Clip_Infos>"
      "<Other_Clip_Infos><Keywords><Keyword Type=\"keyword\">wrong case</Keyword></Keywords></Other_Clip_Infos>"
      "<Halvorin_Clip_Infos><Keywords><Keyword Type=\"Keyword\">\xC5\x81\xC3\xB3\x64\xC5\xBA</Keyword>"
      "<Keyword Type=\"Keyword\"/></Keywords></Halvorin_Clip_Infos></Clip>",
      false);
  EXPECT_EQ(second.m_bKeywordUnicode[0], 1u);
  EXPECT_EQ(Field(second, Louth::eOvx_Keyword_1), "\xC5\x81\xC3\xB3\x64\xC5\xBA");
  // The empty second entry leaves slot 1 empty. Ovx_Keyword_2 would belong in that slot, but it is
  // not used to fill the gap.
  EXPECT_EQ(second.m_szKeyword[1], "");

  Louth numbered;
  numbered.LoadXml(
      "<Clip><Tarro_Clip_Infos><Ovx_Keyword_2>two</Ovx_Keyword_2><Ovx_Keyword_6>six</Ovx_Keyword_6>"
      "<Ovx_Keyword_0>zero</Ovx_Keyword_0></Tarro_Clip_Infos></Clip>",
      false);
  // Tags count from 1 and slots from 0, so Ovx_Keyword_2 goes to slot 1. Numbers 0 and 6 would
  // give slots -1 and 5, outside the array, and must be ignored.
  EXPECT_EQ(numbered.m_szKeyword[1], "two");
  for (int i : {0, 2, 3, 4}) EXPECT_EQ(numbered.m_szKeyword[i], "") << i;
}

TEST(ClipElement, NameBeyondLatin1IsKeptInUtf16) {
  Louth rec;
  // "Łódź" has characters above U+00FF.
  rec.LoadXml("<Clip><Tarro_Clip_Infos><Ovx_ClipName>\xC5\x81\xC3\xB3\x64\xC5\xBA</Ovx_ClipName>"
              "<Ovx_Camera_Label>Z\xC3\xBCrich</Ovx_Camera_Label></Tarro_Clip_Infos></Clip>",
              false);
  EXPECT_EQ(rec.m_bClipNameUnicode, 1u);
  EXPECT_EQ(rec.m_szClipName, "<UNICODE>");
  EXPECT_EQ(Field(rec, Louth::eOvx_ClipName, true), "\xC5\x81\xC3\xB3\x64\xC5\xBA");
  EXPECT_EQ(Field(rec, Louth::eOvx_ClipName, false), "<UNICODE>");
  // Latin-1 fits one byte per character.
  EXPECT_EQ(rec.m_bCameraLabelUnicode, 0u);
  EXPECT_EQ(rec.m_szCameraLabel, "Z\xFCrich");

  // A later, shorter UTF-16 name leaves no tail of the longer one.
  rec.LoadXml("<Clip><Tarro_Clip_Infos><Ovx_ClipName>\xC5\x81</Ovx_ClipName></Tarro_Clip_Infos></Clip>", false);
  EXPECT_EQ(Field(rec, Louth::eOvx_ClipName, true), "\xC5\x81");
  // A name longer than the buffer is cut to its 12 units.
  std::string longName;
  // Each character is one UTF-16 unit but two UTF-8 bytes, so 20 of them exceed the 12 units and
  // the 12 kept read back as 24 bytes.
  for (int i = 0; i < 20; ++i) longName += "\xC5\x81";
  rec.LoadXml("<Clip><Tarro_Clip_Infos><Ovx_ClipName>" + longName + "</Ovx_ClipName></Tarro_Clip_Infos></Clip>", false);
  EXPECT_EQ(Field(rec, Louth::eOvx_ClipName, true), longName.substr(0, 24));
}

// Elements are applied in document order. A date that comes before its version element is dropped,
// not held until the version is known.
TEST(ClipElement, DatesNeedTheVersionFirst) {
  uint8_t date[8];
  PackDate(date, 0, 14, 12);
  const std::string hex = Louth::BytesToHex(date, 8);
  Louth before;
  before.LoadXml("<Clip><Tarro_Clip_Infos><Ovx_Short_IN_LTC>" + hex +
                     "</Ovx_Short_IN_LTC><Ovx_Short_IN_TC_version>0</Ovx_Short_IN_TC_version></Tarro_Clip_Infos></Clip>",
                 false);
  const uint8_t zero[8] = {};
  EXPECT_EQ(std::memcmp(before.m_abLtc, zero, 8), 0);

  // After the version: stored shifted from short IN (50) back to the file's first field (0).
  Louth after;
  after.LoadXml("<Clip><Tarro_Clip_Infos><Ovx_Short_IN>50</Ovx_Short_IN><Ovx_Short_IN_TC_version>0</Ovx_Short_IN_TC_version>"
                "<Ovx_Short_IN_LTC>" + hex + "</Ovx_Short_IN_LTC></Tarro_Clip_Infos></Clip>",
                false);
  TcDate expected;
  ASSERT_EQ(expected.Decode8(false, date), 8);
  // The expected bytes are built on their own: the date given for field 50, moved back 50 fields
  // to field 0.
  expected.AddFields(-50);
  uint8_t packed[8];
  expected.Encode8(false, packed);
  EXPECT_EQ(std::memcmp(after.m_abLtc, packed, 8), 0);
  // Reading the field adds the 50 fields again, so the text equals what was loaded although the
  // stored bytes differ.
  EXPECT_EQ(Field(after, Louth::eOvx_Short_IN_LTC), hex);
}

// The hexadecimal date wins over the text form. An empty hexadecimal element counts as absent and
// must not wipe a date already read from text.
TEST(ClipElement, DateTextIsReadOnlyWithoutTheHexDate) {
  uint8_t hexDate[8];
  PackDate(hexDate, 0, 9, 0);
  const std::string hex = Louth::BytesToHex(hexDate, 8);
  const std::string head = "<Clip><Tarro_Clip_Infos><Ovx_Short_IN_TC_version>0</Ovx_Short_IN_TC_version>";
  Louth fromText;
  fromText.LoadXml(head + "<Ovx_Short_IN_UserTC_str_VRK>04-MAR-2012 14:05:00.12</Ovx_Short_IN_UserTC_str_VRK>"
                          "<Ovx_Short_IN_UserTC/></Tarro_Clip_Infos></Clip>",
                   false);
  EXPECT_EQ(Field(fromText, Louth::eOvx_Short_IN_UserTC_str_VRK), "04-MAR-2012 14:05:00.12");

  Louth fromHex;
  fromHex.LoadXml(head + "<Ovx_Short_IN_LTC>" + hex + "</Ovx_Short_IN_LTC>"
                         "<Ovx_Short_IN_LTC_str_VRK>04-MAR-2012 14:05:00.12</Ovx_Short_IN_LTC_str_VRK>"
                         "</Tarro_Clip_Infos></Clip>",
                  false);
  // The hexadecimal date says 9 o'clock and the text 14, so the bytes show which one was used. No
  // short IN is given, so nothing is shifted and they compare directly.
  EXPECT_EQ(std::memcmp(fromHex.m_abLtc, hexDate, 8), 0);
}

// An id the record already has is kept over the one in the XML; the empty id and "@XML_003" give
// way to it.
TEST(ClipElement, UmIdFromTheElementOnlyForPlaceholders) {
  const std::string xml = "<Clip><Tarro_Clip_Infos><Ovx_UmID>FROMXML1</Ovx_UmID></Tarro_Clip_Infos></Clip>";
  struct Case {
    const char* before;
    const char* after;
  };
  for (const Case& c : {Case{"", "FROMXML1"}, Case{"@XML_003", "FROMXML1"}, Case{"OWNUMID1", "OWNUMID1"}}) {
    Louth rec;
    rec.m_szUmId = c.before;
    rec.LoadXml(xml, false);
    EXPECT_EQ(rec.m_szUmId, c.after) << c.before;
  }
}

TEST(ClipElement, ExtraInformationIsKeptAndWrittenBack) {
  Louth rec;
  rec.LoadXml("<Clip UmID=\"UMID0003\"><Tarro_Clip_Infos><Ovx_ClipName>n</Ovx_ClipName></Tarro_Clip_Infos>"
              "<Other_Clip_Infos><AssetGUID>guid-1</AssetGUID><LongClipName>A much longer name</LongClipName>"
              "</Other_Clip_Infos><Custom a=\"1\">t</Custom></Clip>",
              true);
  EXPECT_EQ(rec.m_szAssetGuid, "guid-1");
  // The long name replaces the "n" read from Ovx_ClipName.
  EXPECT_EQ(rec.m_szClipName, "A much longer name");

  // Changed after the load, so the kept XML still says guid-1. The writer must update that
  // element: exactly one AssetGUID may remain, with the new value.
  rec.m_szAssetGuid = "guid-2";
  xmlpp::Element* clip = rec.WriteXmlNode(true, false);
  const xmlpp::NodeList guids = clip->find("./Other_Clip_Infos/AssetGUID");
  ASSERT_EQ(guids.size(), 1u);
  EXPECT_EQ(static_cast<xmlpp::Element*>(guids.front())->get_text(), "guid-2");
  ASSERT_EQ(clip->find("./Custom").size(), 1u);
  // Kept elements follow the record's own infos.
  EXPECT_EQ(clip->children.front()->name, "Tarro_Clip_Infos");

  // Without an "Other_Clip_Infos" the GUID gets one of its own.
  Louth bare;
  bare.m_szAssetGuid = "guid-3";
  clip = bare.WriteXmlNode(true, false);
  const xmlpp::NodeList own = clip->find("./Other_Clip_Infos/AssetGUID");
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(static_cast<xmlpp::Element*>(own.front())->get_text(), "guid-3");
}

TEST(ClipElement, MalformedTextLeavesTheRecord) {
  Louth rec;
  rec.m_szUmId = "UMID0004";
  // Puts a root into the document first, so that a load which resets before it has parsed would be
  // noticed below.
  xmlpp::Element* written = rec.WriteXmlNode(false, false);
  ASSERT_NE(written, nullptr);
  for (const char* bad : {"<Clip><Tarro_Clip_Infos></Clip>", "", "<Clip>&undefined;</Clip>"}) {
    EXPECT_THROW(rec.LoadXml(std::string(bad), true), xmlpp::Exception) << bad;
  }
  // The document was not reset: the element handed out earlier is still the root.
  EXPECT_EQ(rec.GetDocument()->get_root_node(), written);
  EXPECT_EQ(rec.m_szUmId, "UMID0004");
  // Keeping extra information was asked for in each load, yet a refused text must leave none
  // behind.
  EXPECT_EQ(rec.GetExtraInformation(), "");
}

}  // namespace

namespace {

// Written with every field, a record without dates reads back without dates:
// an empty timecode element carries no value, so it must not start the dates.
TEST(ClipElement, EmptyFieldsReadBackAsNothing) {
  Louth rec;
  rec.m_szUmId = "UMID0005";
  xmlpp::Element* clip = rec.WriteXmlNode(false, true);
  xmlpp::Document doc;
  // Imports a deep copy, so the element is written as the root of a separate document and the
  // record's own stays untouched.
  doc.create_root_node_by_import(clip, true);
  Louth back;
  back.LoadXml(doc.write_to_string(), false);
  // 0xFFFF means no dates. A 0 here would mean that an empty element had started them.
  EXPECT_EQ(back.m_nTcVersion, 0xFFFF);
  EXPECT_EQ(AllFields(back), AllFields(rec));
}

}  // namespace
