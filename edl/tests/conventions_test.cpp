// Reading and writing conventions shared by every node, and the document's
// entry points with their messages.
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "edl/date_texts.h"
#include "edl/tests/edl_test_support.h"
#include "edl/xml_conventions.h"

namespace {

using edltest::MessageOf;
using edltest::Parse;
using edltest::ReaderOn;
using edltest::Print;
using edltest::Wrap;

// Element names read by the EDL model and those of the clip metadata
// documents that share its dispatch.
const char* const kVocabulary[] = {
    // EDL
    "edl", "edit", "editinfo", "reftimecode", "duration", "track", "auxiliarytrack", "element", "trackinfo", "name",
    "id", "guid", "varid", "selected", "voiceover", "graphicinfo", "audiolayout", "audiooutput", "description",
    "metadata", "defaulteffect", "trackeffect", "parameters", "transitioneffect", "editreference", "commentary",
    "marker", "loop", "group", "elementinfo", "media", "insertion", "in", "startmode", "stopmode", "speed",
    "audioselection", "effect", "event", "selectedcamera", "mediaitem", "virtualmediaitem", "log", "file", "clip",
    "cameraid", "synctimecode", "application", "umid", "videotype", "videoratio", "videosystem", "creationdate",
    "cameras", "transmittedtc", "link", "userkey", "userdata", "audiotype", "canal", "boundary", "start", "numerator",
    "denominator", "gpi", "startmodetime", "transitiontimer", "interest", "content", "key", "dictionary", "array",
    "base64", "date", "time", "datetime", "timecode", "real", "integer", "string", "true", "false", "keywords",
    "profile", "userfields", "automatickeywords", "ganged", "fillandkey", "bins", "color", "ipaddress",
    "ipaddressport", "region", "stereomixmode", "tc", "rectangle", "ellipse", "fillandkeyguid", "fillandkeytype",
    // clip metadata
    "Vrk_Metadatas", "General_Infos", "Clips_Infos", "Clip", "Tarro_Clip_Infos", "Other_Clip_Infos", "Logs", "Log",
    "File_Growing", "File_Format_HiRes", "File_Format_HiRes_str", "File_Path_HiRes", "Tarro_File_Infos",
    "Tarro_Session_Infos", "GangListGUID", "GangListPosition", "Bin", "Bins", "UserField", "UserFields",
    "AutomaticKeyword", "AutomaticKeywords", "Keyword", "Keywords", "Header", "Type", "Description", "MaxLength",
    "MaxOccurrence", "Values", "Value", "Name", "Profile", "LongClipName", "ClassID", "PublishedGroups", "Owner",
    "AssetGUID", "AssetItemGUID", "AssetItemMode", "AssociatedClip", "AssociatedClips", "AvidColour", "Category",
    "Colour", "Comment", "Date", "DateUser", "FillAndKeyGUID", "FillAndKeyType", "Group", "InterestLevel", "Label",
    "MainBackupGUID", "MainBackupType", "Published", "RGBColour", "ShootingDate", "TC", "TCInDate", "TCOutDate",
    "TCTable", "TCUser", "TapeID", "ThumbnailPath", "Transcoded", "Treated", "VideoFormat", "Proxy",
    "Ovx_Audio_Channel", "Ovx_Audio_Channels", "Ovx_Audio_Codec", "Ovx_Audio_Codec_str", "Ovx_Camera",
    "Ovx_Camera_Label", "Ovx_Camera_Pref", "Ovx_ClipIdSrc", "Ovx_ClipName", "Ovx_Clip_Duration",
    "Ovx_Clip_Duration_str", "Ovx_Clip_Material_ID", "Ovx_Creation_Time", "Ovx_Creation_TimeZone",
    "Ovx_Creation_Time_GMT", "Ovx_Creation_Time_GMT_str", "Ovx_Creation_Time_GMT_str_Vrk", "Ovx_Creation_Time_str",
    "Ovx_Creation_Time_str_Vrk", "Ovx_Device_Src", "Ovx_Duration", "Ovx_Duration_str", "Ovx_FillAndKey",
    "Ovx_FillAndKey_Type", "Ovx_IN", "Ovx_IN_TC_str", "Ovx_IP_Address1", "Ovx_IP_Address2", "Ovx_Keyword_1",
    "Ovx_Keyword_2", "Ovx_Keyword_3", "Ovx_Keyword_4",
    "Ovx_Keyword_5", "Ovx_Limit_IN", "Ovx_Limit_OUT", "Ovx_Material_ID", "Ovx_Name", "Ovx_Nb_Audio_Monos",
    "Ovx_Nb_Videos", "Ovx_NumClip", "Ovx_OUT", "Ovx_OUT_TC_str", "Ovx_Offset_TC", "Ovx_Processing_Device",
    "Ovx_Rating", "Ovx_SerialNumber", "Ovx_Short_IN", "Ovx_Short_IN_LTC", "Ovx_Short_IN_LTC_Original",
    "Ovx_Short_IN_LTC_Original_str_Vrk", "Ovx_Short_IN_LTC_str_Vrk", "Ovx_Short_IN_Primary_TC",
    "Ovx_Short_IN_Primary_TC_Original", "Ovx_Short_IN_TC_str", "Ovx_Short_IN_TC_version",
    "Ovx_Short_IN_TC_version_Original", "Ovx_Short_IN_UserTC", "Ovx_Short_IN_UserTC_Original",
    "Ovx_Short_IN_UserTC_Original_str_Vrk", "Ovx_Short_IN_UserTC_Type", "Ovx_Short_IN_UserTC_Type_Original",
    "Ovx_Short_IN_UserTC_Type_Original_str", "Ovx_Short_IN_UserTC_Type_str", "Ovx_Short_IN_UserTC_str_Vrk",
    "Ovx_Short_OUT", "Ovx_Short_OUT_TC_str", "Ovx_Short_REF", "Ovx_Short_REF_TC_str", "Ovx_TC_System",
    "Ovx_TC_System_str", "Ovx_UmID", "Ovx_UserNb", "Ovx_VarID", "Ovx_Video_Aspect_Ratio",
    "Ovx_Video_Aspect_Ratio_str", "Ovx_Video_Bitrate", "Ovx_Video_Codec", "Ovx_Video_Codec_str",
    "Ovx_Video_Encoding_Depth", "Ovx_Video_Interlaced", "Ovx_Video_Std", "Ovx_Video_Std_str", "Ovx_Video_System",
    "Ovx_Video_System_str", "Ovx_Video_Type", "Session_Competition", "Session_Competition_Level", "Session_Date",
    "Session_Location", "Session_Name", "Session_Sport", "Session_Team_A", "Session_Team_B", "Session_Time",
    "Session_Time_str", "Session_Time_str_Vrk", "Tarro_Backup_Time", "Tarro_Backup_Time_str",
    "Tarro_Backup_Time_str_Vrk"};

TEST(NodeNameHash, FollowsTheShiftAndXorRule) {
  // h = len; h = c ^ (h >> 27) ^ (h << 5) for each signed byte.
  uint32_t h = 2;
  h = static_cast<uint32_t>('i') ^ (h >> 27) ^ (h << 5);
  h = static_cast<uint32_t>('n') ^ (h >> 27) ^ (h << 5);
  EXPECT_EQ(vrkedl::NodeNameHash("in"), h);
  // Bytes above 0x7F count as negative: the high bits of the hash are set.
  EXPECT_EQ(vrkedl::NodeNameHash("\xE9"), 0xFFFFFFE9u ^ (1u << 5));
}

TEST(NodeNameHash, VocabularyNamesHashPairwiseApart) {
  std::set<std::string> names(std::begin(kVocabulary), std::end(kVocabulary));
  std::set<uint32_t> hashes;
  for (const auto& n : names) hashes.insert(vrkedl::NodeNameHash(n));
  EXPECT_EQ(hashes.size(), names.size());
  EXPECT_GT(names.size(), 250u);
}

TEST(NodeNameHash, NameWithTheHashOfAnAcceptedChildIsReadAsThatChild) {
  // Find a two-letter name that collides with "in" and put it in an element.
  std::string twin;
  for (char a = 'A'; a <= 'z' && twin.empty(); ++a)
    for (char b = 'A'; b <= 'z'; ++b) {
      const std::string t{a, b};
      if (t != "in" && vrkedl::NodeNameHash(t) == vrkedl::NodeNameHash("in")) twin = t;
    }
  ASSERT_FALSE(twin.empty());
  const auto edl = Parse(Wrap("", "<track><element><" + twin + ">77</" + twin + "></element></track>"), true);
  EXPECT_EQ(static_cast<vrkedl::Element&>(*edl->edits[0]->tracks[0]->items[0]).in, 77);
}

TEST(Document, RootIsFoundAfterOtherElementsAndVersionReadsAsDocumented) {
  struct Case {
    const char* text;
    int32_t version;
    std::size_t edits;
  } cases[] = {
      {"<x><y/><edl version='3'/></x>", 3, 0},
      {"<edl/>", 0, 0},
      {"<edl version='7abc'></edl>", 7, 0},
      {"<edl version='seven'><edit/></edl>", 0, 1},
      {"<edl version='99999999999'/>", 0, 0},
  };
  for (const auto& c : cases) {
    const auto edl = Parse(c.text, true);
    EXPECT_EQ(edl->version, c.version) << c.text;
    EXPECT_EQ(edl->edits.size(), c.edits) << c.text;
  }
}

TEST(Document, EntryPointFailuresCarryTheirMessages) {
  EXPECT_EQ(MessageOf([] { Parse("<root><a/></root>", false); }),
            "EDL::parse: the given data doesn't contain an edl node");
  EXPECT_EQ(MessageOf([] { EDL::parse("/nonexistent/x.edl", false); }).rfind(
                "EDL::parse: can't can't open /nonexistent/x.edl: - exception ", 0),
            0u);
  const char text[] = "<edl/>";
  const std::string sizeMessage = MessageOf([&] { EDL::parse(text, 99, false); });
  std::ostringstream expected;
  expected << "EDL::parse: can't instantiate a reader with the given data " << static_cast<const void*>(text)
           << " of size 99: - exception TextReader: invalid size";
  EXPECT_EQ(sizeMessage, expected.str());
  EXPECT_NE(MessageOf([] { EDL::parse("", 0, false); }).find("TextReader: empty input buffer"), std::string::npos);
  EXPECT_EQ(MessageOf([] { Parse("<a><b></a>", false); }).rfind("EDL::parse: ", 0), 0u);
  EXPECT_EQ(MessageOf([] { Parse("<edl><edit></edl>", false); }).rfind("EDL::parse std::exception: ", 0), 0u);
}

TEST(Document, PrefixAndNamespaceDeclarationsAreWrittenOnTheRoot) {
  EDL edl;
  std::ostringstream plain, prefixed;
  edl.Write(plain, 0, nullptr, false);
  EXPECT_EQ(plain.str(), "<edl>\n</edl>\n");
  edl.version = 4;
  edl.Write(prefixed, 1, "e", true);
  EXPECT_EQ(prefixed.str(),
            "  <e:edl xmlns:e='http://www.vrksystems.example/Vrk_EDL' "
            "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
            "xmlns:vrkmd='http://www.vrksystems.example/XMLSchema/Metadatas/' "
            "xsi:schemaLocation='http://www.vrksystems.example/Vrk_EDL "
            "http://www.vrksystems.example/XMLSchema/v2/Vrk_EDL.xsd' version='4'>\n  </e:edl>\n");
}

TEST(Document, PrefixedOutputParsesBack) {
  auto edl = Parse(Wrap("type='timeline'", "<track type='audio'><element><duration>5</duration></element></track>"), true);
  std::ostringstream out;
  edl->Write(out, 0, "e", true);
  const auto back = Parse(out.str(), true);
  ASSERT_EQ(back->edits.size(), 1u);
  EXPECT_EQ(back->edits[0]->tracks[0]->type, vrkedl::kTrackAudio);
}

TEST(ReadText, TrimsOnlyTextWithALineFeedAndNoCdata) {
  struct Case {
    const char* xml;
    const char* text;
  } cases[] = {
      {"<a>  x  </a>", "  x  "},
      {"<a>\n  x  \n</a>", "x"},
      {"<a>\n \t\r\n</a>", ""},
      {"<a><![CDATA[\n  x  \n]]></a>", "\n  x  \n"},
      {"<a/>", ""},
      {"<a></a>", ""},
      {"<a>x<b>y</b>z</a>", "xy"},
  };
  for (const auto& c : cases) EXPECT_EQ(vrkedl::ReadText(*ReaderOn(c.xml)), c.text) << c.xml;
}

TEST(ReadNumbers, LastConvertibleTextWinsAndBadTextKeepsTheDefault) {
  struct Case {
    const char* xml;
    int64_t value;
  } cases[] = {
      {"<a>\n  12\n</a>", 12}, {"<a>12abc</a>", 12}, {"<a>abc</a>", -5}, {"<a/>", -5},
      {"<a>1<!--c-->2</a>", 2}, {"<a>-9223372036854775808</a>", INT64_MIN}, {"<a>99999999999999999999</a>", -5},
  };
  for (const auto& c : cases) EXPECT_EQ(vrkedl::ReadInteger(*ReaderOn(c.xml), -5), c.value) << c.xml;
  EXPECT_DOUBLE_EQ(vrkedl::ReadReal(*ReaderOn("<a> 2.5e1x</a>"), 0), 25.0);
  EXPECT_DOUBLE_EQ(vrkedl::ReadReal(*ReaderOn("<a>x</a>"), 1.5), 1.5);
}

TEST(Writing, TextCdataRuleAndAttributeEscapes) {
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {
      {"plain \"quoted\" 'too'", "plain \"quoted\" 'too'"},
      {"a & b", "<![CDATA[a & b]]>"},
      {"<b>", "<![CDATA[<b>]]>"},
      {"x]]>y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
      {"]]>]]>", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    vrkedl::WriteText(out, c.text);
    EXPECT_EQ(out.str(), c.written) << c.text;
  }
  std::ostringstream attr;
  vrkedl::WriteAttributeValue(attr, "\"&'<>x");
  EXPECT_EQ(attr.str(), "='&quot;&amp;&apos;&lt;&gt;x'");
  std::ostringstream tags;
  vrkedl::WriteStartTagOptAttr(tags, 1, "t", "p", "a", "");
  vrkedl::WriteEmptyElementAttr(tags, 2, "e", nullptr, "k", "v");
  vrkedl::WriteIntegerElement(tags, 0, "i", nullptr, -3);
  vrkedl::WriteUnsignedElement(tags, 0, "u", nullptr, 0xFFFFFFFFu);
  EXPECT_EQ(tags.str(), "  <p:t>\n    <e k='v'/>\n<i>-3</i>\n<u>4294967295</u>\n");
}

TEST(Writing, NamesAreCutAtAWholeUtf8CharacterWithin64Bytes) {
  const std::string ascii(100, 'n');
  EXPECT_EQ(vrkedl::CutName(ascii), std::string(64, 'n'));
  // 63 ASCII bytes and a two-byte character: the character would cross the limit.
  const std::string crossing = std::string(63, 'a') + "\xC3\xA9" + "zz";
  EXPECT_EQ(vrkedl::CutName(crossing), std::string(63, 'a'));
  const std::string fits = std::string(62, 'a') + "\xC3\xA9" + "zz";
  EXPECT_EQ(vrkedl::CutName(fits), std::string(62, 'a') + "\xC3\xA9");
  EXPECT_EQ(vrkedl::CutName("short"), "short");
}

TEST(Writing, LongNamesAreReadWholeAndWrittenCut) {
  const std::string name(100, 'q');
  auto edl = Parse(Wrap("", "<track><trackinfo><name>" + name + "</name></trackinfo><marker><name>" + name +
                                 "</name></marker><element><elementinfo><name>" + name +
                                 "</name></elementinfo><media><mediaitem><name>" + name +
                                 "</name></mediaitem></media></element></track>"),
                   true);
  EXPECT_EQ(edl->edits[0]->tracks[0]->trackInfo->name, name);
  const auto back = Parse(Print(*edl), true);
  const auto& track = *back->edits[0]->tracks[0];
  EXPECT_EQ(track.trackInfo->name, name.substr(0, 64));
  EXPECT_EQ(static_cast<vrkedl::Marker&>(*track.items[0]).name, name.substr(0, 64));
  const auto& element = static_cast<vrkedl::Element&>(*track.items[1]);
  EXPECT_EQ(element.elementInfo->name, name.substr(0, 64));
  EXPECT_EQ(element.GetMedia()->mediaItems[0]->name, name.substr(0, 64));
}

TEST(TimeCodes, TextFormsReadAndPrintAsTabled) {
  struct Case {
    const char* text;
    bool pal;
    int standard;
    int frames;
    int field;
    const char* printed;
  } cases[] = {
      {"10:00:00:12", true, 0, 12, 0, "10:00:00:12"},
      {"10:00:00:29", true, 1, 29, 0, "10:00:00:29"},
      {"10:00:00.29", true, 1, 29, 0, "10:00:00:29"},
      {"10:00:00;02", true, 2, 2, 0, "10:00:00;02"},
      {"10:00:00,12", true, 2, 12, 0, "10:00:00;12"},
      {"10:00:00:12", false, 1, 12, 0, "10:00:00:12"},
      {"10:00:00:12.", true, 0, 12, 1, "10:00:00:12."},
      {"10:00:00", true, 0, 0, 0, "10:00:00:00"},
      {"05-MAR-2012 10:00:00:00", true, 0, 0, 0, "05-MAR-2012 10:00:00:00"},
      {"2012-03-05T23:59:59:24", true, 0, 24, 0, "05-MAR-2012 23:59:59:24"},
      {"garbage", true, 0, 0, 0, "00:00:00:00"},
  };
  for (const auto& c : cases) {
    const TcDate tc = vrkedl::ParseTimeCode(c.text, c.pal);
    TcDateParts p;
    tc.GetDateTime(p);
    EXPECT_EQ(p.standard, c.standard) << c.text;
    EXPECT_EQ(p.frames, c.frames) << c.text;
    EXPECT_EQ(p.field, c.field) << c.text;
    EXPECT_EQ(vrkedl::PrintTimeCode(tc), c.printed) << c.text;
  }
}

}  // namespace
