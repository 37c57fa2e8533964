// The clip-info document ("VRK_Metadatas") of an archive clip info: its shape,
// its texts, and reading it back.
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "mxfmeta/xmldoc/tests/TestSupport.h"
#include "toolbox/datetime/TcDate.h"

#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using Info = CMXF_Tarro_ClipInfo;
using Louth = CMXF_Tarro_ClipInfo_Louth;

// Runs the tests with the process time zone set to UTC, so that expected texts such as "2012/03/04
// 14:05:00" do not depend on the machine that runs them.
class ClipInfoDocument : public ::testing::Test {
 protected:
  // The backup-time texts are in local time; the caller's zone comes back.
  void SetUp() override {
    // TZ has to be in the environment before tzset(), because tzset() is what makes the C library
    // read it again.
    tz_.emplace("TZ", "UTC");
    tzset();
  }
  void TearDown() override {
    // Destroying the guard first puts the old TZ back; the tzset() after it then picks up that
    // value. In the other order the library would keep UTC for later tests.
    tz_.reset();
    tzset();
  }
  // Optional, so that the change of TZ begins in SetUp and ends in TearDown rather than with the
  // fixture object's own lifetime.
  std::optional<qvn::testsupport::ScopedEnv> tz_;
};

// Gives the text of one file-level field. The field must lie below eEnd: GetStrValueField throws
// for eEnd and for numbers outside the enum.
std::string Field(const Info& info, int field) {
  std::string out;
  info.GetStrValueField(field, out, true);
  return out;
}

// The node must exist and be an element, since the cast is unchecked.
std::string Text(xmlpp::Node* node) { return static_cast<xmlpp::Element*>(node)->get_text(); }

// Names of the child elements in document order, repeats kept, so three clips give "Clip" three
// times. Text nodes, such as the indentation of a formatted document, are skipped.
std::vector<std::string> ChildNames(xmlpp::Node* parent) {
  std::vector<std::string> names;
  for (const xmlpp::Node* n : parent->get_children()) {
    if (dynamic_cast<const xmlpp::Element*>(n) != nullptr) names.push_back(n->name);
  }
  return names;
}

// A clip info with a value in every field its document carries, and three clips.
void Fill(Info& info) {
  info.revision = 3;
  info.device_source = "OVX-3 rec 2";
  info.processing_device = "Quorvane";
  info.Id_Material = "MAT00001";
  info.IN = 1000;
  info.OUT = 5000;
  info.video_codec = qvn::media::ClipCodecOf(11);
  // SD 625, system 3, aspect 4/3, interlaced, compression type of codec 11.
  info.video_format = 0x13020200;
  info.video_system = 3;
  info.audio_codec = qvn::media::MaterialAudioCodec::kPcm;
  info.nb_audio_tracks = 2;
  info.nb_videos = 4;
  info.simultaneous_videos = 1;
  info.dual_link = 1;
  info.video_rate = 50000;
  info.encoding_depth = 2;
  // The creation time is 3600 seconds ahead of the GMT value below it, which agrees with a time
  // zone of 1.
  info.Qzl_creation_time = 1331042700;
  info.Qzl_creation_time_GMT = 1331039100;
  info.Qzl_creation_time_TimeZone = 1;
  info.tarro_backup_completion_time = 1331100000;
  info.tc_system = 3;
  info.session_date = 1331000000;
  info.session_date_str = "06 March 2012";
  info.session_name = "Final";
  info.session_sport = "Football";
  info.session_competition = "Cup";
  info.session_competition_level = "Pro";
  // The u-umlaut is the single byte 0xFC, which is not valid UTF-8 on its own, so the writer has
  // to convert it for the document to parse.
  info.session_location = "Z\xFCrich";  // ANSI
  // The angle brackets, the ampersand and the quotes of the next value must be escaped on writing
  // and come back unchanged on reading.
  info.session_team_a = "Team <A> & co";
  info.session_team_b = "Team \"B\"";
  info.File_Path_HiRes = "C:\\clips\\MAT00001.mxf";
  info.file_format_hires = 7;
  info.File_Path_LoRes = "C:\\lowres\\MAT00001.mp4";
  info.file_growing = 1;
  info.growing_mode = 2;
  // This text is itself XML. DocumentShape expects it as a Custom_Info element at the end of
  // General_Infos, not as escaped text.
  info.extra_information = "<Custom_Info><X>1</X></Custom_Info>";

  // The first record has the same id as Id_Material, and below it gets the same in and out points,
  // 1000 and 5000, as the clip info itself.
  Louth* main = info.CreateClipInfo("MAT00001", false);
  // ASSERT_NE needs a function that returns void. When it fails it leaves Fill alone, and the
  // calling test goes on.
  ASSERT_NE(main, nullptr);
  main->m_szClipName = "whole clip";
  main->m_nOffsetTc = 180000;
  main->m_nTcSystem = 3;
  main->m_nShortIn = 1000;
  main->m_nShortOut = 5000;
  Louth* second = info.CreateClipInfo("CLIP0002", false);
  ASSERT_NE(second, nullptr);
  second->m_szClipName = "goal";
  second->m_szKeyword[0] = "derby";
  second->m_nShortIn = 2000;
  second->m_nShortRef = 2100;
  second->m_nShortOut = 2200;
  // These limits lie inside the file's 1000 to 5000, so the document keeps them as they are.
  second->m_nLimitIn = 1900;
  second->m_nLimitOut = 2300;
  Louth* third = info.CreateClipInfo("CLIP0003", false);
  ASSERT_NE(third, nullptr);
  // This clip gets no marks or limits, which lets DocumentShape see what the writer puts in place
  // of a limit of 0.
  third->m_szClipName = "save";
  info.SyncFromMainClip();
}

// The position in the result is the field number, so a mismatch can be named through
// GetXmlTagName. The loop stops before eEnd because asking for eEnd throws.
std::vector<std::string> AllFields(const Info& info) {
  std::vector<std::string> values;
  for (int f = 0; f < Info::eEnd; ++f) values.push_back(Field(info, f));
  return values;
}

// The same for one clip record, but the fields start at eOvx_UmID: position 0 holds that field,
// not field 0.
std::vector<std::string> RecordFields(const Louth& rec) {
  std::vector<std::string> values;
  for (int f = Louth::eOvx_UmID; f < Louth::eEnd; ++f) {
    std::string v;
    rec.GetStrValueField(f, v, true);
    values.push_back(v);
  }
  return values;
}

// Writes the filled clip info compact and formatted, and reads both back. Whole field lists are
// compared as texts, so a value lost or changed on either way shows up under its tag name.
TEST_F(ClipInfoDocument, WrittenDocumentIsValidXmlAndReadsBackEqual) {
  Info info;
  Fill(info);
  for (bool bFormatted : {false, true}) {
    std::string xml;
    info.WriteXmlString(xml, bFormatted, true);
    std::string lint;
    EXPECT_TRUE(XmllintAccepts(xml, lint)) << lint << "\n" << xml;

    Info back;
    back.LoadXml(xml, true, false, nullptr);
    const std::vector<std::string> expected = AllFields(info);
    const std::vector<std::string> actual = AllFields(back);
    for (int f = 0; f < Info::eEnd; ++f) EXPECT_EQ(actual[f], expected[f]) << Info::GetXmlTagName(f);
    EXPECT_EQ(back.revision, 3);
    EXPECT_EQ(back.file_growing, 1);
    // Checked on the member because the document holds another number: with video type 1 the four
    // videos are written as 2 and doubled again on reading.
    EXPECT_EQ(back.nb_videos, 4);

    ASSERT_EQ(back.GetClipCount(), 3u);
    const Louth* a = info.GetFirstClipInfo();
    const Louth* b = back.GetFirstClipInfo();
    // Walks both record lists in step and stops at the end of the shorter one. The two null checks
    // after the loop then show that both ended together.
    for (; a != nullptr && b != nullptr; a = a->m_pNext, b = b->m_pNext) {
      EXPECT_EQ(RecordFields(*b), RecordFields(*a)) << a->m_szUmId.str();
    }
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);

    // The extra information was kept and is written again.
    xmlpp::Element* root = back.WriteXmlNode(true, false);
    // Exactly one match: the custom element must be neither dropped nor added a second time next
    // to the loaded one.
    ASSERT_EQ(root->find("./General_Infos/Custom_Info/X").size(), 1u);
  }
}

// Pins the order and names of the elements, not just their presence, because ChildNames compares
// whole lists.
TEST_F(ClipInfoDocument, DocumentShape) {
  Info info;
  Fill(info);
  xmlpp::Element* root = info.WriteXmlNode(true, false);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name, "VRK_Metadatas");
  EXPECT_EQ(root->get_attribute_value("Revision"), "3");
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"General_Infos", "Clips_Infos"}));
  xmlpp::Node* general = root->find_first("./General_Infos");
  ASSERT_NE(general, nullptr);
  // File_Growing and Custom_Info appear here because Fill sets the growing flag and the extra
  // information.
  EXPECT_EQ(ChildNames(general),
            (std::vector<std::string>{"File_Path_HiRes", "File_Growing", "File_Format_HiRes", "File_Format_HiRes_str",
                                      "File_Path_LoRes", "Tarro_File_Infos", "Tarro_Session_Infos", "Custom_Info"}));
  EXPECT_EQ(Text(root->find_first("./General_Infos/File_Format_HiRes_str")), "VRK MXF 8MB BAVD");

  // File-level values in field order, the growing mode last.
  std::vector<std::string> expected;
  // The upper bound is inclusive: eOvx_Duration_str is the last field of this element. The growing
  // mode lies outside the range and is added by hand.
  for (int f = 0; f <= Info::eOvx_Duration_str; ++f) expected.push_back(Info::GetXmlTagName(f));
  expected.push_back("Ovx_GrowingMode");
  EXPECT_EQ(ChildNames(general->find_first("./Tarro_File_Infos")), expected);

  const std::vector<std::string> clips = ChildNames(root->find_first("./Clips_Infos"));
  EXPECT_EQ(clips, (std::vector<std::string>{"Clip", "Clip", "Clip"}));
  EXPECT_EQ(root->find("./Clips_Infos/Clip")[0]->name, "Clip");
  EXPECT_EQ(static_cast<xmlpp::Element*>(root->find_first("./Clips_Infos/Clip"))->get_attribute_value("UmID"),
            "MAT00001");
  // Limits of 0 or outside IN..OUT become IN and OUT.
  EXPECT_EQ(Text(root->find_first("./Clips_Infos/Clip[@UmID='CLIP0003']/Tarro_Clip_Infos/Ovx_Limit_IN")), "1000");
  // 1900 is before this clip's own in point of 2000 but inside the file's 1000 to 5000, and it is
  // kept. The limits are therefore measured against the file, not against the clip.
  EXPECT_EQ(Text(root->find_first("./Clips_Infos/Clip[@UmID='CLIP0002']/Tarro_Clip_Infos/Ovx_Limit_IN")), "1900");
}

// Some values leave no element when they are unset, while the session values stay as empty
// elements. Readers of the document can count on the session block being complete.
TEST_F(ClipInfoDocument, EmptyValuesAndTheGrowingFlag) {
  Info info;
  info.file_format_hires = -1;
  info.growing_mode = 0;
  info.session_name = "";
  // A previous load had the growing flag; the clip info no longer does.
  info.LoadXml("<VRK_Metadatas><General_Infos><File_Growing>1</File_Growing></General_Infos></VRK_Metadatas>", true,
               false, nullptr);
  ASSERT_EQ(info.file_growing, 1);
  // Cleared after the load on purpose: the writer must not carry over the File_Growing element
  // that the loaded document had.
  info.file_growing = 0;
  xmlpp::Element* root = info.WriteXmlNode(true, false);
  EXPECT_TRUE(root->find("//File_Growing").empty());
  EXPECT_TRUE(root->find("./General_Infos/File_Format_HiRes").empty());
  EXPECT_TRUE(root->find("./General_Infos/Tarro_File_Infos/Ovx_GrowingMode").empty());
  // The session always has its eleven values, empty ones included.
  std::vector<std::string> session;
  // Both ends are included, from eSession_Time to eSession_Team_B, in enum order, which is also
  // the order expected in the document.
  for (int f = Info::eSession_Time; f <= Info::eSession_Team_B; ++f) session.push_back(Info::GetXmlTagName(f));
  EXPECT_EQ(ChildNames(root->find_first("./General_Infos/Tarro_Session_Infos")), session);
  EXPECT_EQ(Text(root->find_first("./General_Infos/Tarro_Session_Infos/Session_Name")), "");
}

TEST_F(ClipInfoDocument, ValueTexts) {
  Info info;
  // System 3 counts 50 fields a second. IN is 180000 / 50 = 3600 seconds, so 01:00:00.00, and OUT
  // is 50 fields, or one second, later.
  info.tc_system = 3;
  info.offset_tc = 0;
  info.IN = 180000;
  info.OUT = 180050;
  info.Qzl_creation_time = 1330869900;  // 2012-03-04 14:05:00 UTC
  info.session_date = 1330869900;
  // One second below the limit used on the next line, so this one still gets a date text,
  // 3001/01/01 07:59:58, while the next gives an empty text beside its plain number.
  info.tarro_backup_completion_time = 32535244798LL;
  info.Qzl_creation_time_GMT = 32535244799LL;  // the first time the platform does not convert
  // The top digit 3 is the standard, the 6 after it the system, and bit 22 marks progressive. The
  // aspect digit is 0, yet the expected aspect is 3, "16/9".
  info.video_format = 0x36400000;              // HD 1080, system 6, progressive
  // A codec number without a name keeps its number in the text, "Unknown Codec 99".
  info.video_codec = qvn::media::ClipCodecOf(99);
  info.audio_codec = qvn::media::MaterialAudioCodec::kAac;
  struct Case {
    int field;
    const char* text;
  };
  const Case cases[] = {
      {Info::eOvx_IN_TC_str, "01:00:00.00"},
      {Info::eOvx_OUT_TC_str, "01:00:01.00"},
      {Info::eOvx_Duration, "50"},
      {Info::eOvx_Duration_str, "00:00:01.00"},
      {Info::eOvx_Creation_Time_str, "2012/03/04 14:05:00"},
      {Info::eSession_Time_str, "2012/03/04"},
      {Info::eTarro_Backup_Time_str, "3001/01/01 07:59:58"},
      {Info::eOvx_Creation_Time_GMT, "32535244799"},
      {Info::eOvx_Creation_Time_GMT_str, ""},
      {Info::eOvx_Creation_Time_GMT_str_VRK, ""},
      {Info::eOvx_Video_Std, "3"},
      {Info::eOvx_Video_Std_str, "HD_1080"},
      {Info::eOvx_Video_System_str, "sys_50"},
      {Info::eOvx_Video_Interlaced, "0"},
      {Info::eOvx_Video_Aspect_Ratio, "3"},
      {Info::eOvx_Video_Aspect_Ratio_str, "16/9"},
      {Info::eOvx_Video_Codec_str, "Unknown Codec 99"},
      {Info::eOvx_Audio_Codec_str, "AAC"},
      {Info::eOvx_TC_System_str, "sys_25 (PAL)"},
      {Info::eFile_Format_HiRes, ""},
      {Info::eOvx_Video_Encoding_Depth, "0"},
  };
  // Two cases read members this test leaves alone: the file format gives an empty text and the
  // encoding depth gives "0".
  for (const Case& c : cases) EXPECT_EQ(Field(info, c.field), c.text) << Info::GetXmlTagName(c.field);

  // Without a known system the field count cannot become a time code, so the text gives the bare
  // count and its unit.
  info.tc_system = 9;
  EXPECT_EQ(Field(info, Info::eOvx_TC_System_str), "unknown system9");
  EXPECT_EQ(Field(info, Info::eOvx_IN_TC_str), "180000 fields");
  info.tc_system = 7;
  // A negative position has a text of its own that still shows the count.
  info.IN = -3;
  EXPECT_EQ(Field(info, Info::eOvx_IN_TC_str), "Invalid TC (-3 fields)");
  info.video_format = 0x50000000;
  EXPECT_EQ(Field(info, Info::eOvx_Video_Std_str), "unknown standard 5");
  // The aspect is the digit at bits 16 to 19, here 5. The expected text ends in a space, which is
  // part of the comparison.
  info.video_format = 0x00050000;
  EXPECT_EQ(Field(info, Info::eOvx_Video_Aspect_Ratio_str), "unknown aspect 5 ");
}

// The day is strftime's "%d" (two digits), as ParseVrkDateText reads it back.
TEST_F(ClipInfoDocument, DayMonthYearTextsReadBack) {
  Info info;
  info.Qzl_creation_time = 1330869900;  // 2012-03-04 14:05:00 UTC
  info.session_date = 1330869900;
  info.tarro_backup_completion_time = 1333375200;  // 2012-04-02 14:00:00 UTC
  EXPECT_EQ(Field(info, Info::eOvx_Creation_Time_str_VRK), "04 MAR 2012 14:05:00");
  EXPECT_EQ(Field(info, Info::eSession_Time_str_VRK), "04 MAR 2012");
  const std::string backup = Field(info, Info::eTarro_Backup_Time_str_VRK);
  EXPECT_EQ(backup, "02 APR 2012 14:00:00");
  TcDate date;
  EXPECT_EQ(ParseVrkDateText(backup, &date), 1) << backup;
}

// Loads four clips over two records. CLIPCCCC is not in the document and goes; the others take the
// document's order.
TEST_F(ClipInfoDocument, ClipsOfTheDocumentReplaceTheRecords) {
  Info info;
  info.Id_Material = "CLIPAAAA";
  info.CreateClipInfo("CLIPAAAA", false);
  info.CreateClipInfo("CLIPCCCC", false);
  info.LoadXml("<VRK_Metadatas><Clips_Infos><Clip UmID=\"CLIPAAAA\"/><Clip UmID=\"CLIPBBBB\"/>"
               "<Clip><Tarro_Clip_Infos><Ovx_ClipName>x</Ovx_ClipName></Tarro_Clip_Infos></Clip>"
               "<Clip><Tarro_Clip_Infos><Ovx_UmID>FROMINFO</Ovx_UmID></Tarro_Clip_Infos></Clip>"
               "</Clips_Infos></VRK_Metadatas>",
               false, false, nullptr);
  std::vector<std::string> umids;
  for (const Louth* p = info.GetFirstClipInfo(); p != nullptr; p = p->m_pNext) umids.push_back(p->m_szUmId.str());
  // The id comes from the UmID attribute, else from Ovx_UmID inside the clip. The third clip has
  // neither and gets its position counted from 0, hence "@XML_002".
  EXPECT_EQ(umids, (std::vector<std::string>{"CLIPAAAA", "CLIPBBBB", "@XML_002", "FROMINFO"}));

  // A document without clips keeps every record.
  info.LoadXml("<VRK_Metadatas><General_Infos/></VRK_Metadatas>", false, false, nullptr);
  EXPECT_EQ(info.GetClipCount(), 4u);

  // The first clip without any id is numbered from 0.
  Info other;
  other.LoadXml("<VRK_Metadatas><Clips_Infos><Clip/></Clips_Infos></VRK_Metadatas>", false, false, nullptr);
  ASSERT_NE(other.GetFirstClipInfo(), nullptr);
  EXPECT_EQ(other.GetFirstClipInfo()->m_szUmId, "@XML_000");
  // The clip info had no material id, so it takes the generated id of its first clip.
  EXPECT_EQ(other.Id_Material, "@XML_000");
}

// Loads values on both sides of the accepted ranges, one element per document, so that a result
// can be traced to a single input.
TEST_F(ClipInfoDocument, FileValuesReadWithChecks) {
  struct Case {
    const char* element;
    const char* text;
    // A member pointer lets one loop preset and check three different time members.
    int64_t Info::*time;
    int64_t expected;
  };
  // 32535244799 is still accepted as a number although it has no date text; larger and negative
  // times become 0.
  const Case times[] = {
      {"Ovx_Creation_Time", "40000000000", &Info::Qzl_creation_time, 0},
      {"Ovx_Creation_Time", "-1", &Info::Qzl_creation_time, 0},
      {"Ovx_Creation_Time", "32535244799", &Info::Qzl_creation_time, 32535244799LL},
      {"Ovx_Creation_Time_GMT", "40000000000", &Info::Qzl_creation_time_GMT, 0},
      {"Ovx_Creation_Time_GMT", "-7", &Info::Qzl_creation_time_GMT, 0},
      {"Tarro_Backup_Time", "40000000000", &Info::tarro_backup_completion_time, 0},
      {"Tarro_Backup_Time", "1331100000", &Info::tarro_backup_completion_time, 1331100000},
  };
  for (const Case& c : times) {
    Info info;
    // The preset 77 tells a refused time that is set to 0 from one that is merely left alone.
    info.*c.time = 77;
    info.LoadXml(std::string("<VRK_Metadatas><General_Infos><Tarro_File_Infos><") + c.element + ">" + c.text + "</" +
                     c.element + "></Tarro_File_Infos></General_Infos></VRK_Metadatas>",
                 false, false, nullptr);
    EXPECT_EQ(info.*c.time, c.expected) << c.element << " " << c.text;
  }
  struct Zone {
    const char* text;
    int32_t expected;
  };
  // 24 is the largest zone accepted here; 25 already reads as 0.
  for (const Zone& z : {Zone{"25", 0}, Zone{"24", 24}, Zone{"3", 3}}) {
    Info info;
    info.LoadXml(std::string("<VRK_Metadatas><General_Infos><Tarro_File_Infos><Ovx_Creation_TimeZone>") + z.text +
                     "</Ovx_Creation_TimeZone></Tarro_File_Infos></General_Infos></VRK_Metadatas>",
                 false, false, nullptr);
    EXPECT_EQ(info.Qzl_creation_time_TimeZone, z.expected) << z.text;
  }

  // Video type 1 (dual link) with two videos reads as four and writes back as before.
  Info dual;
  dual.LoadXml("<VRK_Metadatas><General_Infos><Tarro_File_Infos><Ovx_Nb_Videos>2</Ovx_Nb_Videos>"
               "<Ovx_Video_Type>1</Ovx_Video_Type><Ovx_Nb_Audio_Monos>16</Ovx_Nb_Audio_Monos>"
               "<Ovx_Video_Encoding_Depth>10</Ovx_Video_Encoding_Depth><Ovx_Video_Interlaced>0</Ovx_Video_Interlaced>"
               "</Tarro_File_Infos></General_Infos></VRK_Metadatas>",
               false, false, nullptr);
  EXPECT_EQ(dual.nb_videos, 4);
  EXPECT_EQ(dual.simultaneous_videos, 1);
  EXPECT_EQ(dual.dual_link, 1);
  // Sixteen monos in the document become four tracks with audio type 5.
  EXPECT_EQ(dual.nb_audio_tracks, 4);
  EXPECT_EQ(dual.audio_type, 5);
  // The document's depth of 10 is held as 2 in the member.
  EXPECT_EQ(dual.encoding_depth, 2);
  // Interlaced 0 sets bit 22, the progressive bit that is also set in the 0x36400000 of
  // ValueTexts.
  EXPECT_NE(dual.video_format & (1u << 22), 0u);
  // Writing undoes the doubling: 4 videos with dual link give "2" again, together with type "1".
  EXPECT_EQ(Field(dual, Info::eOvx_Nb_Videos), "2");
  EXPECT_EQ(Field(dual, Info::eOvx_Video_Type), "1");
}

// With the third argument of LoadXml true, values missing from the document are overwritten with
// marks: -5 for numbers and a fixed message for texts. Values that are present load as usual.
TEST_F(ClipInfoDocument, MarkNotFound) {
  Info info;
  info.LoadXml("<VRK_Metadatas><Clips_Infos><Clip UmID=\"CLIP0001\"><Tarro_Clip_Infos>"
               "<Ovx_ClipName>only this</Ovx_ClipName></Tarro_Clip_Infos></Clip></Clips_Infos></VRK_Metadatas>",
               false, true, nullptr);
  EXPECT_EQ(info.IN, -5);
  EXPECT_EQ(info.OUT, -5);
  EXPECT_EQ(info.Id_Material, "String NOT found during LoadXML");
  const Louth* rec = info.FindClipInfo("CLIP0001");
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->m_szClipName, "only this");
  EXPECT_EQ(rec->m_szFillAndKey, "String NOT found during LoadXML");
  // The member is unsigned, so the mark -5 wraps to 4294967291 and the comparison needs the cast.
  EXPECT_EQ(rec->m_nShortIn, static_cast<uint32_t>(-5));
}

// A refused document must throw BadVrkMetaDataXmlException and leave the clip info as it was.
// Field numbers from eEnd on, or below 0, must throw as well.
TEST_F(ClipInfoDocument, RefusedDocumentsAndFields) {
  const std::string kNotVrk = "This xml document is not an VRK_Metadatas";
  struct Case {
    const char* name;
    const char* xml;
    const char* message;  // null: the parser's message
  };
  const Case cases[] = {
      {"other root", "<VRK_Metadata/>", "This xml document is not an VRK_Metadatas"},
      {"clip table", "<TVCLIPTABLE/>", "This xml document is not an VRK_Metadatas"},
      {"prefixed root", "<v:VRK_Metadatas xmlns:v=\"urn:v\"/>", "This xml document is not an VRK_Metadatas"},
      {"unclosed", "<VRK_Metadatas><General_Infos></VRK_Metadatas>", nullptr},
      {"empty", "", nullptr},
      {"text after the root", "<VRK_Metadatas/>junk", nullptr},
  };
  for (const Case& c : cases) {
    Info info;
    info.Id_Material = "KEEP0001";
    try {
      // Missing values are to be marked here, so a load that got past the refusal would replace
      // KEEP0001 and show in the check after the catch.
      info.LoadXml(std::string(c.xml), true, true, nullptr);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const CMXF_Tarro_XmlMetaData::BadVrkMetaDataXmlException& e) {
      if (c.message != nullptr) EXPECT_STREQ(e.what(), c.message) << c.name;
      else EXPECT_NE(std::string(e.what()), kNotVrk) << c.name;
      EXPECT_STRNE(e.what(), "") << c.name;
    }
    EXPECT_EQ(info.Id_Material, "KEEP0001") << c.name;
  }

  // eEnd, number 54, is a bad request; 55 and -1 are out of range. Each has its own exception
  // type, and the flag tells which catch block is the right one.
  struct FieldCase {
    int field;
    bool badRequest;  // else out of range
    const char* tagMessage;
  };
  const FieldCase fields[] = {
      {54, true, "CMXF_Tarro_ClipInfo::GetXmlTagName: You can not ask the xml tag name of field eEnd."},
      {55, false, "Out of range of enum CMXF_Tarro_ClipInfo::eFields"},
      {-1, false, "Out of range of enum CMXF_Tarro_ClipInfo::eFields"},
  };
  Info info;
  for (const FieldCase& f : fields) {
    try {
      Info::GetXmlTagName(f.field);
      ADD_FAILURE() << f.field;
    } catch (const CMXF_Tarro_XmlMetaData::eFieldsBadFieldRequestException& e) {
      EXPECT_TRUE(f.badRequest) << f.field;
      EXPECT_STREQ(e.what(), f.tagMessage);
    } catch (const CMXF_Tarro_XmlMetaData::eFieldsOutOfRangeException& e) {
      EXPECT_FALSE(f.badRequest) << f.field;
      EXPECT_STREQ(e.what(), f.tagMessage);
    }
    // The stale text proves that the output is emptied even when the call throws.
    std::string out = "stale";
    EXPECT_ANY_THROW(info.GetStrValueField(f.field, out, false)) << f.field;
    EXPECT_EQ(out, "") << f.field;
  }
  try {
    std::string out;
    info.GetStrValueField(54, out, true);
    ADD_FAILURE();
  } catch (const CMXF_Tarro_XmlMetaData::eFieldsBadFieldRequestException& e) {
    // The message names the method that was called, so it differs from the GetXmlTagName one for
    // the same field.
    EXPECT_STREQ(e.what(), "CMXF_Tarro_ClipInfo::GetStrValueField: You can not ask the value field of field eEnd.");
  }
}

}  // namespace

namespace {

// The loader hook is a plain function without a context argument of the test's own, so the paths
// it receives are collected here. The test empties the list before each case.
std::vector<std::string> g_openedPaths;

// Notes the path and loads nothing, so the clip info still has no index afterwards.
void RecordIndexPath(CMXF_Tarro_ClipInfo&, const std::string& sLocalPath, bool) { g_openedPaths.push_back(sLocalPath); }

// The high-resolution path of a loaded document reaches the archive reader
// only mapped below the data root, and only when it names a regular file.
TEST_F(ClipInfoDocument, ArchivePathFromTheDocumentIsMapped) {
  namespace fs = std::filesystem;
  const qvn::testsupport::ScopedRoot sandbox("qvn-xmldoc-");
  const fs::path root = sandbox.Root();
  // Creates the parent folders for a.mxf and, in the same call, a directory that carries a media
  // file name. Drive C: of a Windows path corresponds to the folder C below the root.
  fs::create_directories(root / "C" / "clips" / "folder.mxf");
  // The temporary stream closes at the end of the statement, so the file is complete before a case
  // looks for it.
  std::ofstream(root / "C" / "clips" / "a.mxf") << "x";
  CMXF_Tarro_ArchiveLoaders loaders;
  loaders.pfnLoadIndex = &RecordIndexPath;

  struct Case {
    const char* path;
    std::string opened;  // empty: refused
  };
  const Case cases[] = {
      {"C:\\clips\\a.mxf", (root / "C" / "clips" / "a.mxf").string()},
      {"C:\\clips\\missing.mxf", ""},
      {"C:\\clips\\folder.mxf", ""},
      {"C:\\..\\..\\..\\etc\\passwd", ""},
      {"\\\\unknownserver\\share\\a.mxf", ""},
  };
  for (const Case& c : cases) {
    g_openedPaths.clear();
    Info info;
    info.SetArchiveLoaders(loaders);
    // CDATA lets the path stand in the document without escaping.
    info.LoadXml(std::string("<VRK_Metadatas><General_Infos><File_Path_HiRes><![CDATA[") + c.path +
                     "]]></File_Path_HiRes></General_Infos></VRK_Metadatas>",
                 false, false, nullptr);
    // The member keeps the Windows text of the document, also for refused paths; mapping affects
    // just the path handed to the loader.
    EXPECT_EQ(info.File_Path_HiRes, c.path);
    // No index yet: the seek loads it from the file.
    info.file_field_out = 10;
    // -1 is expected for accepted and refused paths alike, as the loader supplies no index. The
    // recorded paths are what tells the cases apart.
    EXPECT_EQ(info.GetBlockFromField(1, nullptr, nullptr, nullptr), -1);
    if (c.opened.empty()) {
      // The message is evaluated only when the check fails, that is when the list has an entry, so
      // front() is not called on an empty list.
      EXPECT_TRUE(g_openedPaths.empty()) << c.path << " -> " << g_openedPaths.front();
    } else {
      // Exactly one entry: the file is opened once and under its mapped path.
      EXPECT_EQ(g_openedPaths, std::vector<std::string>{c.opened}) << c.path;
    }
  }
}

}  // namespace
