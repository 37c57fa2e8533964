/*
 * Checks how clip information travels between XML text and records in memory, at three levels: the
 * VRK_Metadatas document, the single Clip element and the TVCLIPTABLE of a server. A test
 * typically sets public members, writes XML and inspects the nodes, or loads a literal document
 * and compares the members afterwards. The document object holds clip records found by UmID, and
 * loading also brings values of a clip up to file level, such as clip_name and short_in. Element
 * order matters while reading: UNICODEFLAG has to precede the names it describes, and the date
 * version has to precede the dates.
 */
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"

#include "mediavocab/clipmeta/clipinfo/tests/LogCapture.h"
#include "mediavocab/clipmeta/clipinfo/tests/XmlParse.h"
#include "toolbox/datetime/TcDate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Louth = CMXF_Tarro_ClipInfo_Louth;
using Meta = CMXF_Tarro_XmlMetaData;

// Gives the first match of the path. The result is null both when nothing matches and when the
// first match is not an element, so a test can check for absence with nullptr.
xmlpp::Element* Child(xmlpp::Node* parent, const std::string& path) {
  const xmlpp::NodeList found = parent->find(path);
  return found.empty() ? nullptr : dynamic_cast<xmlpp::Element*>(found.front());
}

// An absent element gives "<missing>" while an element without text gives an empty string, so the
// two cases stay distinguishable in a comparison.
std::string Text(xmlpp::Node* parent, const std::string& path) {
  xmlpp::Element* e = Child(parent, path);
  return e == nullptr ? "<missing>" : e->get_text();
}

// ---- Clip-info document -------------------------------------------------------

TEST(ClipInfoXml, WritesTheDocumentShape) {
  CMXF_Tarro_ClipInfo info;
  info.Id_Material = "MAT00001";
  info.tc_system = 3;
  // Positions count fields, 50 to the second with tc_system 3: 180000 / 50 = 3600 s, shown as
  // 01:00:00.00. OUT lies 50 fields later, which makes the duration one second.
  info.IN = 180000;
  info.OUT = 180050;
  info.revision = 4;
  info.File_Path_HiRes = "C:\\Clips\\a.mxf";
  // The top hexadecimal digit is the video standard, 3 for HD_1080, and the next one is the video
  // system. The aspect digit below them is 0 here, yet the element Ovx_Video_Aspect_Ratio is
  // expected as 3.
  info.video_format = 0x31000000u;
  info.CreateClipInfo("MAT00001", false)->m_nTcSystem = 3;
  // The second record has an id different from Id_Material, so the document must list clips that
  // are not the main one too.
  info.CreateClipInfo("OTHER001", false);
  xmlpp::Element* root = info.WriteXmlNode(true, false);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name, "VRK_Metadatas");
  EXPECT_EQ(root->get_attribute_value("Revision"), "4");
  xmlpp::Element* general = Child(root, "./General_Infos");
  ASSERT_NE(general, nullptr);
  EXPECT_EQ(Text(general, "./File_Path_HiRes"), "C:\\Clips\\a.mxf");
  EXPECT_EQ(Child(general, "./File_Growing"), nullptr);
  // A format that was not set suppresses both the number and its text, so the _str element has to
  // be missing as well.
  EXPECT_EQ(Child(general, "./File_Format_HiRes"), nullptr);      // -1
  EXPECT_EQ(Text(general, "./File_Format_HiRes_str"), "<missing>");
  xmlpp::Element* common = Child(general, "./Tarro_File_Infos");
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(Text(common, "./Ovx_IN_TC_str"), "01:00:00.00");
  EXPECT_EQ(Text(common, "./Ovx_OUT_TC_str"), "01:00:01.00");
  EXPECT_EQ(Text(common, "./Ovx_Duration_str"), "00:00:01.00");
  EXPECT_EQ(Text(common, "./Ovx_Video_Std_str"), "HD_1080");
  EXPECT_EQ(Text(common, "./Ovx_Video_Aspect_Ratio"), "3");
  EXPECT_EQ(Text(common, "./Ovx_Video_Codec_str"), "Undefined");
  EXPECT_EQ(Child(common, "./Ovx_GrowingMode"), nullptr);
  EXPECT_EQ(Child(common, "./Ovx_Device_Src"), nullptr);  // empty: left out
  xmlpp::Element* session = Child(general, "./Tarro_Session_Infos");
  ASSERT_NE(session, nullptr);
  // No session value was set, yet the block is written with its 11 children, unlike the empty
  // Ovx_Device_Src above.
  EXPECT_EQ(session->get_children().size(), 11u);
  const xmlpp::NodeList clips = root->find("./Clips_Infos/Clip");
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(dynamic_cast<xmlpp::Element*>(clips[0])->get_attribute_value("UmID"), "MAT00001");
  EXPECT_EQ(Text(clips[0], "./Tarro_Clip_Infos/Ovx_Clip_Material_ID"), "MAT00001");
  // Nothing set a limit on this clip; the expected 180000 is the IN of the file.
  EXPECT_EQ(Text(clips[1], "./Tarro_Clip_Infos/Ovx_Limit_IN"), "180000");
}

// The file-level fields are numbered 0 to 53. Number 54 is the end marker and has its own
// exception type, while 55 and -1 lie outside the enumeration.
TEST(ClipInfoXml, FieldNamesAndTextsOfTheFileLevel) {
  CMXF_Tarro_ClipInfo info;
  EXPECT_EQ(CMXF_Tarro_ClipInfo::GetXmlTagName(0), "Ovx_Device_Src");
  EXPECT_EQ(CMXF_Tarro_ClipInfo::GetXmlTagName(53), "Ovx_GrowingMode");
  EXPECT_THROW(CMXF_Tarro_ClipInfo::GetXmlTagName(54), Meta::eFieldsBadFieldRequestException);
  EXPECT_THROW(CMXF_Tarro_ClipInfo::GetXmlTagName(55), Meta::eFieldsOutOfRangeException);
  std::string out;
  EXPECT_THROW(info.GetStrValueField(-1, out, true), Meta::eFieldsOutOfRangeException);

  // Each case changes a fresh object through a lambda without captures, which converts to the
  // plain function pointer. Unknown codes must still give a text with the number in it, for
  // example digit 5 in the top place of video_format gives "unknown standard 5". Bit 22 set means
  // the interlaced field reads 0. The time 1330869900 is 14:05:00 on 4 March 2012 in UTC, so the
  // expected texts contain no zone shift.
  struct Case {
    int field;
    void (*set)(CMXF_Tarro_ClipInfo&);
    const char* text;
  } cases[] = {
      {CMXF_Tarro_ClipInfo::eOvx_Video_Codec_str, [](CMXF_Tarro_ClipInfo& i) { i.video_codec = qvn::media::ClipCodecOf(99); }, "Unknown Codec 99"},
      {CMXF_Tarro_ClipInfo::eOvx_Video_Std_str, [](CMXF_Tarro_ClipInfo& i) { i.video_format = 0x50000000u; },
       "unknown standard 5"},
      {CMXF_Tarro_ClipInfo::eOvx_Video_System_str, [](CMXF_Tarro_ClipInfo& i) { i.video_format = 0x09000000u; },
       "unknown system 9"},
      {CMXF_Tarro_ClipInfo::eOvx_TC_System_str, [](CMXF_Tarro_ClipInfo& i) { i.tc_system = 9; }, "unknown system9"},
      {CMXF_Tarro_ClipInfo::eOvx_Video_Aspect_Ratio_str, [](CMXF_Tarro_ClipInfo& i) { i.video_format = 0x00050000u; },
       "unknown aspect 5 "},
      {CMXF_Tarro_ClipInfo::eOvx_Video_Interlaced, [](CMXF_Tarro_ClipInfo& i) { i.video_format = 1u << 22; }, "0"},
      {CMXF_Tarro_ClipInfo::eOvx_Nb_Audio_Monos, [](CMXF_Tarro_ClipInfo& i) { i.nb_audio_tracks = 4; }, "16"},
      {CMXF_Tarro_ClipInfo::eOvx_Video_Encoding_Depth, [](CMXF_Tarro_ClipInfo& i) { i.encoding_depth = 2; }, "10"},
      {CMXF_Tarro_ClipInfo::eOvx_Creation_Time_str, [](CMXF_Tarro_ClipInfo& i) { i.Qzl_creation_time = 1330869900; },
       "2012/03/04 14:05:00"},
      {CMXF_Tarro_ClipInfo::eOvx_Creation_Time_str_VRK,
       [](CMXF_Tarro_ClipInfo& i) { i.Qzl_creation_time = 1330869900; }, "04 MAR 2012 14:05:00"},
      {CMXF_Tarro_ClipInfo::eOvx_Creation_Time_GMT_str,
       [](CMXF_Tarro_ClipInfo& i) { i.Qzl_creation_time_GMT = CMXF_Tarro_ClipInfo::kMaxTime64; }, ""},
      {CMXF_Tarro_ClipInfo::eSession_Time_str_VRK, [](CMXF_Tarro_ClipInfo& i) { i.session_date = 1330869900; },
       "04 MAR 2012"},
      {CMXF_Tarro_ClipInfo::eFile_Format_HiRes_str, [](CMXF_Tarro_ClipInfo& i) { i.file_format_hires = 7; },
       "VRK MXF 8MB BAVD"},
      {CMXF_Tarro_ClipInfo::eOvx_Duration_str,
       [](CMXF_Tarro_ClipInfo& i) {
         // System 7 counts 60 fields to the second for a duration, so 120 fields are two seconds.
         i.tc_system = 7;
         i.IN = 0;
         i.OUT = 120;
       },
       "00:00:02.00"},
  };
  for (const Case& c : cases) {
    CMXF_Tarro_ClipInfo one;
    c.set(one);
    // The same string serves for all cases, so the call has to replace its content. The kMaxTime64
    // case expects an empty text and would otherwise show the date of the case before it.
    one.GetStrValueField(c.field, out, false);
    EXPECT_EQ(out, c.text) << CMXF_Tarro_ClipInfo::GetXmlTagName(c.field);
  }
}

// Writes an object, loads the text into a second one, then writes that one again. The second write
// shows that converted values and kept elements survive more than one pass.
TEST(ClipInfoXml, RoundTripThroughText) {
  CMXF_Tarro_ClipInfo info;
  info.Id_Material = "MAT00001";
  info.IN = 100;
  info.OUT = 500;
  info.video_codec = qvn::media::ClipCodecOf(6);
  info.video_format = 0x31000000u;
  info.video_system = 1;
  // With these three values the writer stores Ovx_Nb_Videos 2 and Ovx_Video_Type 1. The reader has
  // to undo this, giving 4 videos and dual_link 1 again.
  info.nb_videos = 4;
  info.simultaneous_videos = 1;
  info.dual_link = 1;
  info.file_growing = 1;
  info.growing_mode = 2;
  info.session_name = "Final";
  // The path holds u-umlaut as the single byte FC. It has to come back as that same byte after the
  // trip through the XML text.
  info.File_Path_HiRes = "C:\\Clips\\Z\xFCrich.mxf";
  // The id equals Id_Material, which makes this the main clip. Its name and short in are expected
  // at file level after loading, as clip_name and short_in.
  Louth* main = info.CreateClipInfo("MAT00001", false);
  main->m_szClipName = "Z\xFCrich";
  main->m_nShortIn = 150;
  main->m_nShortOut = 400;
  main->m_nTcSystem = 3;
  // Unknown XML is carried along as text and written below General_Infos, where the second write
  // is searched for it.
  info.extra_information = "<Extra a=\"1\">kept</Extra>";
  std::string xml;
  info.WriteXmlString(xml, true, true);

  CMXF_Tarro_ClipInfo back;
  back.LoadXml(xml, true, false, nullptr);
  EXPECT_EQ(back.Id_Material.str(), "MAT00001");
  EXPECT_EQ(back.IN, 100);
  EXPECT_EQ(back.OUT, 500);
  // Loading also sets the file's field range from IN and OUT, and hires_file_path from
  // File_Path_HiRes, although the document was given no separate values for them.
  EXPECT_EQ(back.file_field_in, 100);
  EXPECT_EQ(back.file_field_out, 500);
  EXPECT_EQ(back.video_codec, qvn::media::ClipCodecOf(6));
  // Only the upper 16 bits are compared: standard 3, system 1 and aspect 3. The aspect was 0
  // before writing and comes back as the 3 that the writer put out, hence the added 3u << 16.
  EXPECT_EQ(back.video_format & 0xFFFF0000u, 0x31000000u | (3u << 16));
  EXPECT_EQ(back.nb_videos, 4);  // written as 2 with video type 1
  EXPECT_EQ(back.dual_link, 1);
  EXPECT_EQ(back.file_growing, 1);
  EXPECT_EQ(back.growing_mode, 2);
  EXPECT_EQ(back.session_name.str(), "Final");
  EXPECT_EQ(back.File_Path_HiRes.str(), "C:\\Clips\\Z\xFCrich.mxf");
  EXPECT_EQ(back.hires_file_path.str(), back.File_Path_HiRes.str());
  EXPECT_NE(back.GetExtraInformation().find("<Extra a=\"1\">kept</Extra>"), std::string::npos);
  // Elements that the reader understands must stay out of the kept information. A session block
  // held there would be written a second time beside the regular one.
  EXPECT_EQ(back.GetExtraInformation().find("Session"), std::string::npos);
  ASSERT_NE(back.GetFirstClipInfo(), nullptr);
  EXPECT_EQ(back.GetFirstClipInfo()->m_szClipName.str(), "Z\xFCrich");
  EXPECT_EQ(back.clip_name.str(), "Z\xFCrich");
  EXPECT_EQ(back.short_in, 150u);
  EXPECT_EQ(back.aspect_ratio, 2);  // defaults applied after the read

  // Written again: the same values, 2 videos of type 1, the kept element.
  std::string again;
  back.WriteXmlString(again, false, true);
  auto doc = Parse(again);
  xmlpp::Element* common = Child(doc->document->get_root_node(), "./General_Infos/Tarro_File_Infos");
  // The object holds 4 videos again at this point, so finding 2 shows that the conversion is
  // applied anew on each write and does not halve an already halved number.
  EXPECT_EQ(Text(common, "./Ovx_Nb_Videos"), "2");
  EXPECT_EQ(Text(common, "./Ovx_Video_Type"), "1");
  EXPECT_EQ(Text(doc->document->get_root_node(), "./General_Infos/Extra"), "kept");

  // Growing flag cleared: no File_Growing, even though one was loaded.
  back.file_growing = 0;
  back.WriteXmlString(again, false, true);
  // The search covers the whole text. It would also find a File_Growing that had slipped into the
  // kept information, or text left in the string by the previous write.
  EXPECT_EQ(again.find("File_Growing"), std::string::npos);
}

// The id of a clip comes from the UmID attribute, else from the Ovx_UmID element, else it is built
// from the position. The third clip has neither, and counting from zero gives "@XML_002".
TEST(ClipInfoXml, ClipsAreMatchedByUmId) {
  CMXF_Tarro_ClipInfo info;
  info.Id_Material = "A";
  info.CreateClipInfo("A", false);
  info.CreateClipInfo("C", false);
  info.LoadXml(std::string("<VRK_Metadatas><Clips_Infos><Clip UmID=\"A\"/><Clip>"
                           "<Tarro_Clip_Infos><Ovx_UmID>B</Ovx_UmID></Tarro_Clip_Infos></Clip>"
                           "<Clip/></Clips_Infos></VRK_Metadatas>"),
               false, false, nullptr);
  EXPECT_NE(info.FindClipInfo("A"), nullptr);
  EXPECT_NE(info.FindClipInfo("B"), nullptr);
  EXPECT_NE(info.FindClipInfo("@XML_002"), nullptr);
  // C existed before loading but has no Clip in the document, so its record is removed. A is
  // matched, B and @XML_002 are created, which makes three.
  EXPECT_EQ(info.FindClipInfo("C"), nullptr);
  EXPECT_EQ(info.GetClipCount(), 3u);

  // Without Clips_Infos every record stays.
  info.LoadXml(std::string("<VRK_Metadatas/>"), false, false, nullptr);
  EXPECT_EQ(info.GetClipCount(), 3u);

  CMXF_Tarro_ClipInfo fresh;
  // The third argument is true here, so fields without an element receive the marker -5 instead of
  // keeping their value. The unsigned m_nShortIn holds it as 2^32 - 5, and the signed IN of the
  // file takes it over as -5.
  fresh.LoadXml(std::string("<VRK_Metadatas><Clips_Infos><Clip/></Clips_Infos></VRK_Metadatas>"), false, true,
                nullptr);
  ASSERT_NE(fresh.GetFirstClipInfo(), nullptr);
  EXPECT_EQ(fresh.GetFirstClipInfo()->m_szUmId.str(), "@XML_000");
  EXPECT_EQ(fresh.GetFirstClipInfo()->m_nShortIn, static_cast<uint32_t>(-5));  // marked, not found
  EXPECT_EQ(fresh.IN, -5);
}

TEST(ClipInfoXml, OutOfRangeTimesAreLoggedAndZeroed) {
  // Has to exist before LoadXml, since the messages are issued while the document is read.
  LogCapture log;
  CMXF_Tarro_ClipInfo info;
  info.LoadXml(std::string("<VRK_Metadatas><General_Infos><Tarro_File_Infos>"
                           "<Ovx_Creation_Time>40000000000</Ovx_Creation_Time>"
                           "<Ovx_Creation_Time_GMT>-3</Ovx_Creation_Time_GMT>"
                           "<Ovx_Creation_TimeZone>25</Ovx_Creation_TimeZone>"
                           "<Tarro_Backup_Time>40000000000</Tarro_Backup_Time>"
                           "</Tarro_File_Infos></General_Infos></VRK_Metadatas>"),
               false, false, nullptr);
  // A value above the limit, a negative one and a zone beyond 24 are each replaced by 0, and
  // loading goes on with the next element instead of throwing.
  EXPECT_EQ(info.Qzl_creation_time, 0);
  EXPECT_EQ(info.Qzl_creation_time_GMT, 0);
  EXPECT_EQ(info.Qzl_creation_time_TimeZone, 0);
  EXPECT_EQ(info.tarro_backup_completion_time, 0);
  EXPECT_TRUE(log.Contains("invalid Qzl_creation_time (40000000000) > _MAX__TIME64_T ---> ignored"));
  EXPECT_TRUE(log.Contains("invalid Qzl_creation_time_GMT (-3) < 0 ---> ignored"));
  EXPECT_TRUE(log.Contains("invalid Qzl_creation_time_TimeZone (25) > 24 ---> ignored"));
}

// The files' writer read decimal values with a 32-bit long: values past its
// range saturate rather than wrap.
TEST(ClipInfoXml, DecimalValuesSaturateAtThe32BitRange) {
  CMXF_Tarro_ClipInfo info;
  info.LoadXml(std::string("<VRK_Metadatas Revision=\"4294967301\"><General_Infos><Tarro_File_Infos>"
                           "<Ovx_Video_System>4294967299</Ovx_Video_System>"
                           "</Tarro_File_Infos></General_Infos></VRK_Metadatas>"),
               false, false, nullptr);
  EXPECT_EQ(info.revision, 2147483647);
  // The saturated 2147483647 has its low bits set, and the system keeps four of them: 2147483647 &
  // 15 = 15. A wrapped value would have given 3. The standard digit stays 0, so shifting the
  // format right by 24 leaves the same 15.
  EXPECT_EQ(info.video_system, 15);
  EXPECT_EQ(info.video_format >> 24, 15u);
  CMXF_Tarro_ClipInfo negative;
  negative.LoadXml(std::string("<VRK_Metadatas Revision=\"-4294967301\"/>"), false, false, nullptr);
  // Written as a subtraction because the literal 2147483648 does not fit in an int, so its
  // negation would not be an int constant.
  EXPECT_EQ(negative.revision, -2147483647 - 1);
}

TEST(ClipInfoXml, DocumentsThatAreNotClipInfo) {
  CMXF_Tarro_ClipInfo info;
  try {
    info.LoadXml(std::string("<Other/>"), false, false, nullptr);
    // Reached only if nothing was thrown; without it a document with a foreign root could be
    // accepted unnoticed.
    FAIL();
  } catch (const Meta::BadVrkMetaDataXmlException& e) {
    EXPECT_STREQ(e.what(), "This xml document is not an VRK_Metadatas");
  }
  // Text that is not well-formed gives the same exception type as a wrong root, so a caller has
  // one type to catch for both.
  EXPECT_THROW(info.LoadXml(std::string("<VRK_Metadatas>"), false, false, nullptr),
               Meta::BadVrkMetaDataXmlException);
}

TEST(ClipInfoXml, DateTexts) {
  // The mark before the frames selects the standard: a comma gives 2, a point gives 1 and a colon
  // gives 0 unless a name such as NTSC follows. A further point after the frames sets field 1.
  // Frame 27 is refused with PAL, which has 25 frames to the second, but accepted after a point.
  // The day needs two digits, and hour 24 is refused.
  struct Case {
    const char* text;
    int ok;
    int standard;
    int h, m, s, f, field;
  } cases[] = {
      {"04 MAR 2012 14:05:00:12 PAL", 1, 0, 14, 5, 0, 12, 0},
      {"04-MAR-2012 14:05:00", 1, 0, 14, 5, 0, 0, 0},
      {"04 MAR 2012 14:05:00,12", 1, 2, 14, 5, 0, 12, 0},
      {"04 MAR 2012 14:05:00.27", 1, 1, 14, 5, 0, 27, 0},
      {"04 MAR 2012 14:05:00.12. NDF", 1, 1, 14, 5, 0, 12, 1},
      {"04 MAR 2012 14:05:00:12 NTSC", 1, 2, 14, 5, 0, 12, 0},
      {"04 MAR 2012 14:05:00:27 PAL", 0, 0, 0, 0, 0, 0, 0},
      {"04 XYZ 2012 14:05:00:12", 0, 0, 0, 0, 0, 0, 0},
      {"4 MAR 2012 14:05:00:12", 0, 0, 0, 0, 0, 0, 0},
      {"04 MAR 2012 24:05:00", 0, 0, 0, 0, 0, 0, 0},
      {"short", 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TcDate date;
    ASSERT_EQ(ParseVrkDateText(c.text, &date), c.ok) << c.text;
    // A refused text has no date to compare.
    if (!c.ok) continue;
    TcDateParts p;
    date.GetDateTime(p);
    EXPECT_EQ(p.standard, c.standard) << c.text;
    EXPECT_EQ(p.year, 2012);
    EXPECT_EQ(p.month, 3);
    EXPECT_EQ(p.day, 4);
    EXPECT_EQ(p.hours, c.h) << c.text;
    EXPECT_EQ(p.frames, c.f) << c.text;
    EXPECT_EQ(p.field, c.field) << c.text;
  }
  // The first text of the table, accepted above, is refused when there is nowhere to store the
  // date.
  EXPECT_EQ(ParseVrkDateText("04 MAR 2012 14:05:00:12 PAL", nullptr), 0);
}

// ---- Clip element -------------------------------------------------------------

TEST(LouthXml, WritesFieldsAndKeptInformation) {
  Louth rec;
  rec.m_szUmId = "U1";
  rec.m_szAssetGuid = "GUID-2";
  // The kept text and the member both carry an asset GUID, with different values. The written
  // element must hold one AssetGUID, taken from the member, so that an old value does not remain
  // beside the new one.
  rec.AddExtraInformation(std::string("<Other_Clip_Infos><AssetGUID>GUID-1</AssetGUID></Other_Clip_Infos>"));
  xmlpp::Element* clip = rec.WriteXmlNode(true, false);
  EXPECT_EQ(clip->get_attribute_value("UmID"), "U1");
  xmlpp::Element* infos = Child(clip, "./Tarro_Clip_Infos");
  ASSERT_NE(infos, nullptr);
  // These are empty in this record and still written, although other empty fields such as
  // Ovx_SerialNumber are left out.
  for (const char* always : {"Ovx_ClipName", "Ovx_Keyword_1", "Ovx_Keyword_5"}) {
    EXPECT_NE(Child(infos, std::string("./") + always), nullptr) << always;
  }
  EXPECT_EQ(Child(infos, "./Ovx_SerialNumber"), nullptr);
  EXPECT_EQ(Child(infos, "./Ovx_Short_IN_TC_version"), nullptr);
  EXPECT_EQ(clip->find("./Other_Clip_Infos/AssetGUID").size(), 1u);
  EXPECT_EQ(Text(clip, "./Other_Clip_Infos/AssetGUID"), "GUID-2");

  // With empty fields written, every field appears.
  clip = rec.WriteXmlNode(false, true);
  // 48 is the number of field numbers from 1000 to 1047, one element for each.
  EXPECT_EQ(Child(clip, "./Tarro_Clip_Infos")->get_children().size(), 48u);
  EXPECT_EQ(Child(clip, "./Other_Clip_Infos"), nullptr);
}

TEST(LouthXml, UnicodeNamesRoundTrip) {
  Louth rec;
  rec.m_szUmId = "U1";
  Louth back;
  // The literal is split before the d because a hexadecimal escape takes in as many hexadecimal
  // digits as follow it.
  const std::string name = "\xC5\x81\xC3\xB3" "d\xC5\xBA";  // Łódź
  back.LoadXml(std::string("<Clip UmID=\"U1\"><Tarro_Clip_Infos><Ovx_ClipName>") + name +
                   "</Ovx_ClipName><Ovx_Keyword_2>Z\xC3\xBCrich</Ovx_Keyword_2></Tarro_Clip_Infos></Clip>",
               false);
  // A name that does not fit the one-byte text is kept in the wide buffer, with the flag set and a
  // placeholder in the narrow member. The second keyword fits, so it is stored as bytes and its
  // flag stays 0.
  EXPECT_EQ(back.m_bClipNameUnicode, 1u);
  EXPECT_EQ(back.m_szClipName.str(), "<UNICODE>");
  std::string out;
  back.GetStrValueField(Louth::eOvx_ClipName, out, true);
  EXPECT_EQ(out, name);
  EXPECT_EQ(back.m_bKeywordUnicode[1], 0u);
  EXPECT_EQ(back.m_szKeyword[1].str(), "Z\xFCrich");

  // A later, shorter name leaves nothing of the longer one.
  back.LoadXml(std::string("<Clip><Tarro_Clip_Infos><Ovx_ClipName>\xC5\x81</Ovx_ClipName></Tarro_Clip_Infos></Clip>"),
               false);
  back.GetStrValueField(Louth::eOvx_ClipName, out, true);
  EXPECT_EQ(out, "\xC5\x81");
}

// Elements are handled in document order, and a packed date can be interpreted only once the
// record knows its version. The hexadecimal text is the date at the short in, so reading has to
// shift it back to the stored point.
TEST(LouthXml, DatesNeedTheVersionFirst) {
  Louth src;
  src.m_nTcVersion = 0;
  src.m_nTcSystem = 3;
  src.m_nFileFieldIn = 0;
  // 100 fields after m_nFileFieldIn, which is two seconds at 50 fields to the second. The stored
  // 10:00:00 is therefore written out as the packed form of 10:00:02.
  src.m_nShortIn = 100;
  TcDate date(0, 2012, 3, 4, 10, 0, 0, 0, 0);
  date.Encode8(false, src.m_abLtc);
  std::string hex;
  src.GetStrValueField(Louth::eOvx_Short_IN_LTC, hex, true);

  Louth late;
  late.m_nShortIn = 100;
  late.LoadXml(std::string("<Clip><Tarro_Clip_Infos><Ovx_Short_IN_LTC>") + hex +
                   "</Ovx_Short_IN_LTC><Ovx_Short_IN_TC_version>0</Ovx_Short_IN_TC_version></Tarro_Clip_Infos></Clip>",
               false);
  EXPECT_EQ(Meta::BytesToHex(late.m_abLtc, 8), "0000000000000000");  // lost

  Louth first;
  first.m_nShortIn = 100;
  first.LoadXml(std::string("<Clip><Tarro_Clip_Infos><Ovx_Short_IN_TC_version>0</Ovx_Short_IN_TC_version>"
                            "<Ovx_Short_IN_LTC>") + hex + "</Ovx_Short_IN_LTC></Tarro_Clip_Infos></Clip>",
                false);
  EXPECT_EQ(Meta::BytesToHex(first.m_abLtc, 8), Meta::BytesToHex(src.m_abLtc, 8));  // shifted back

  // The date text is used only without a hexadecimal date.
  Louth text;
  // The document below carries no version, so it is set beforehand; a date read without one is
  // dropped. The short in is left at 0, so no shift applies and 10:00:02 comes back unchanged.
  text.m_nTcVersion = 0;
  text.m_nTcSystem = 3;
  text.LoadXml(std::string("<Clip><Tarro_Clip_Infos><Ovx_Short_IN_LTC_str_VRK>04 MAR 2012 10:00:02:00"
                           "</Ovx_Short_IN_LTC_str_VRK></Tarro_Clip_Infos></Clip>"),
               false);
  EXPECT_EQ(text.FormatDateAsText(text.m_abLtc, -1).str(), "04-MAR-2012 10:00:02.00");
}

// Entries of type Keyword fill the five slots in order and replace the numbered keyword. The entry
// of type Other takes no slot, otherwise k4 would land in the last one, and k6 and k7 find no
// room.
TEST(LouthXml, KeywordsOfOtherClipInfosWin) {
  Louth rec;
  rec.LoadXml(std::string("<Clip><Tarro_Clip_Infos><Ovx_Keyword_1>numbered</Ovx_Keyword_1></Tarro_Clip_Infos>"
                          "<Other_Clip_Infos><AssetGUID>G</AssetGUID><LongClipName>Long name</LongClipName><Keywords>"
                          "<Keyword Type=\"Keyword\">k1</Keyword><Keyword Type=\"Other\">no</Keyword>"
                          "<Keyword Type=\"Keyword\">k2</Keyword><Keyword Type=\"Keyword\">k3</Keyword>"
                          "<Keyword Type=\"Keyword\">k4</Keyword><Keyword Type=\"Keyword\">k5</Keyword>"
                          "<Keyword Type=\"Keyword\">k6</Keyword><Keyword Type=\"Keyword\">k7</Keyword>"
                          "</Keywords></Other_Clip_Infos></Clip>"),
              true);
  EXPECT_EQ(rec.m_szKeyword[0].str(), "k1");
  EXPECT_EQ(rec.m_szKeyword[4].str(), "k5");
  EXPECT_EQ(rec.m_szAssetGuid.str(), "G");
  EXPECT_EQ(rec.m_szClipName.str(), "Long name");
  // The block stays in the kept information although its values have been taken over into members.
  EXPECT_NE(rec.GetExtraInformation().find("<Other_Clip_Infos>"), std::string::npos);
}

// ---- Server clip table --------------------------------------------------------

TEST(LouthClipTable, Values) {
  // Elements apply in the order they are written, and a repeated one replaces the earlier value.
  // With OFFSETREF 0 the reference is the middle of the clip, (100 + 301) / 2 = 200 after rounding
  // down; any other offset is added to the short in, 100 + 7 = 107.
  struct Case {
    const char* body;
    void (*check)(const Louth&);
  } cases[] = {
      {"<UNICODEFLAG>512</UNICODEFLAG><CLIPNAME>4100</CLIPNAME>",
       [](const Louth& r) {
         // 512 is the flag bit for the clip name. With it set, the digits 4100 are read as the
         // bytes 41 00, the letter A in UTF-16 with the low byte first. A flag that comes after
         // the name has no effect on it, and 4100 stays plain text.
         EXPECT_EQ(r.m_szClipName.str(), "<UNICODE>");
         EXPECT_EQ(r.m_wszClipName[0], 0x41);
         EXPECT_EQ(r.m_wszClipName[1], 0x00);
       }},
      // A shorter name after a longer one leaves no tail of it.
      {"<UNICODEFLAG>512</UNICODEFLAG><CLIPNAME>4100420043004400</CLIPNAME><CLIPNAME>4500</CLIPNAME>",
       [](const Louth& r) {
         std::string out;
         r.GetStrValueField(Louth::eOvx_ClipName, out, true);
         EXPECT_EQ(out, "E");
       }},
      {"<VARID32>41424344</VARID32><VARID32>45</VARID32>", [](const Louth& r) { EXPECT_EQ(r.m_szVarId.str(), "E"); }},
      {"<CLIPNAME>4100</CLIPNAME><UNICODEFLAG>512</UNICODEFLAG>",
       [](const Louth& r) { EXPECT_EQ(r.m_szClipName.str(), "4100"); }},
      {"<UNICODEFLAG>17</UNICODEFLAG><INDEXKEY0>4100</INDEXKEY0><INDEXKEY4>4200</INDEXKEY4>"
       "<INDEXKEY2>plain</INDEXKEY2><INDEXKEY5>x</INDEXKEY5><INDEXKEY10>y</INDEXKEY10>",
       [](const Louth& r) {
         // 17 is 1 + 16, so bits 0 and 4 mark the first and fifth keyword as wide. The bit for
         // INDEXKEY2 is clear and its text is taken as it stands.
         EXPECT_EQ(r.m_bKeywordUnicode[0], 1u);
         EXPECT_EQ(r.m_bKeywordUnicode[4], 1u);
         EXPECT_EQ(r.m_wszKeyword[4][0], 0x42);
         EXPECT_EQ(r.m_szKeyword[2].str(), "plain");
       }},
      {"<SHORTIN>100</SHORTIN><SHORTOUT>301</SHORTOUT><OFFSETREF>0</OFFSETREF>",
       [](const Louth& r) { EXPECT_EQ(r.m_nShortRef, 200u); }},
      {"<SHORTIN>100</SHORTIN><OFFSETREF>7</OFFSETREF>", [](const Louth& r) { EXPECT_EQ(r.m_nShortRef, 107u); }},
      {"<VIDEOFORMAT>0x11</VIDEOFORMAT>", [](const Louth& r) { EXPECT_EQ(r.m_nTcSystem, 6); }},
      {"<VIDEOFORMAT>0x19</VIDEOFORMAT>", [](const Louth& r) { EXPECT_EQ(r.m_nTcSystem, 3); }},
      {"<VIDEOFORMAT>0x12</VIDEOFORMAT>", [](const Louth& r) { EXPECT_EQ(r.m_nTcSystem, 8); }},
      {"<VIDEOFORMAT>0x04</VIDEOFORMAT><VIDEOFORMAT>0x10</VIDEOFORMAT>",
       [](const Louth& r) { EXPECT_EQ(r.m_nTcSystem, 7); }},
      {"<IDMATERIAL>00000000</IDMATERIAL>", [](const Louth& r) { EXPECT_EQ(r.m_nSerialNumber, 0u); }},
      {"<IDMATERIAL>0000000</IDMATERIAL>", [](const Louth& r) { EXPECT_EQ(r.m_nSerialNumber, 77u); }},
      {"<IDMATERIAL>001000000</IDMATERIAL>", [](const Louth& r) { EXPECT_EQ(r.m_nSerialNumber, 77u); }},
      {"<IDMATERIAL>00G00000</IDMATERIAL>", [](const Louth& r) { EXPECT_EQ(r.m_nSerialNumber, 10u); }},
      {"<IDMATERIAL> 0000000</IDMATERIAL>", [](const Louth& r) { EXPECT_EQ(r.m_nSerialNumber, 0u); }},
      {"<VARID32>2020414220</VARID32>", [](const Louth& r) { EXPECT_EQ(r.m_szVarId.str(), "AB"); }},
      {"<TC_TOD_CURRENT>0102030405060708</TC_TOD_CURRENT><CAMERA>Cx</CAMERA><CLIPID>U9</CLIPID>",
       [](const Louth& r) {
         // The current time of day fills the LTC bytes and sets the date version to 0 with them,
         // so the record counts as having dates.
         EXPECT_EQ(r.m_nTcVersion, 0);
         EXPECT_EQ(r.m_abLtc[7], 0x08);
         EXPECT_EQ(r.m_cCamera, 'C');
         EXPECT_EQ(r.m_szUmId.str(), "U9");
       }},
  };
  for (const Case& c : cases) {
    Louth rec;
    // A recognisable start value: ids of seven or nine characters must leave 77 in place, whereas
    // an id of eight symbols replaces it, even with 0.
    rec.m_nSerialNumber = 77;
    rec.LoadLouthXml(std::string("<TVCLIPTABLE>") + c.body + "</TVCLIPTABLE>");
    c.check(rec);
  }
}

// The first symbol chooses the base. An id of eight symbols is read as one number, from which a
// group of bits is cut out and multiplied by ten.
TEST(LouthClipTable, SerialNumbersOfBothAlphabets) {
  uint32_t serial = 0;
  // Base 64: bits 34-47 of the value, times ten.
  ASSERT_TRUE(Louth::SerialNumberFromMaterialId("00G00000", serial));  // 16 x 64^5 = 2^34
  EXPECT_EQ(serial, 10u);
  ASSERT_TRUE(Louth::SerialNumberFromMaterialId("01000000", serial));  // 2^36
  EXPECT_EQ(serial, 40u);
  ASSERT_TRUE(Louth::SerialNumberFromMaterialId("00100000", serial));  // 2^30: below bit 34
  EXPECT_EQ(serial, 0u);
  // A symbol of the larger alphabet elsewhere counts 0 in base 64.
  ASSERT_TRUE(Louth::SerialNumberFromMaterialId("00!00000", serial));
  EXPECT_EQ(serial, 0u);
  // Base 84 for a first symbol beyond the 64.
  ASSERT_TRUE(Louth::SerialNumberFromMaterialId("!0000000", serial));  // first digit 1: 84^7
  // 84^7 shifted right by 33 bits is 3435, so the serial number is 34350. Adding 1 in the next
  // case changes only bits that are shifted out, and the result is the same.
  EXPECT_EQ(serial, (29509034655744ull >> 33 & 0xFFFF) * 10);
  ASSERT_TRUE(Louth::SerialNumberFromMaterialId("!0000001", serial));
  EXPECT_EQ(serial, ((29509034655744ull + 1) >> 33 & 0xFFFF) * 10);
  // A character outside both alphabets makes the conversion fail. The literal is split so that the
  // zeros do not become part of the escape.
  EXPECT_FALSE(Louth::SerialNumberFromMaterialId("\x01" "0000000", serial));
}

TEST(LouthClipTable, BadDocuments) {
  Louth rec;
  rec.m_nShortIn = 5;
  try {
    rec.LoadLouthXml("<CLIPTABLE><SHORTIN>9</SHORTIN></CLIPTABLE>");
    FAIL();
  } catch (const Meta::BadOvxXmlException& e) {
    EXPECT_STREQ(e.what(), "The root of the XML is not a TVCLIPTABLE");
  }
  // Text that is not well-formed lets the parser's own exception through here, unlike LoadXml of
  // the document, which reports it as BadVrkMetaDataXmlException.
  EXPECT_THROW(rec.LoadLouthXml(CString("<TVCLIPTABLE><SHORTIN>")), xmlpp::Exception);
  // Both documents contain a SHORTIN, so the unchanged 5 shows that neither failure leaves a
  // half-loaded record.
  EXPECT_EQ(rec.m_nShortIn, 5u);
}

}  // namespace
