/*
 * Checks how writer records in XML are read back through the strict getters, which throw, and the
 * getters with a default. Most tests wrap a few elements with Record, parse them with Read and
 * compare single values; ErrorOf turns a failed parse into its message. The last test closes the
 * circle with WriteUserCommentsList, whose output must read back as the same comments.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "writers/avid/common/FormatWriterInfo.h"

namespace {

std::string Record(const std::string& body) { return "<FormatWriterInfo>" + body + "</FormatWriterInfo>"; }

// An error from Analyse passes through and the half-filled object is lost with it, so a test of
// partial results has to own its object.
std::unique_ptr<IFormatWriterInfo> Read(const std::string& xml) {
  auto info = std::make_unique<XmlFormatWriterInfo>();
  info->Analyse(xml);
  return info;
}

// Catches runtime errors alone; an exception of another kind reaches the test and fails it.
std::string ErrorOf(const std::string& xml) {
  try {
    Read(xml);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

TEST(FormatWriterInfo, IntegerElementsAreStrictDecimalThirtyTwoBitNumbers) {
  const struct {
    const char* text;
    // Values up to 4294967295 are taken and wrap into the signed range: 3000000000 - 4294967296 =
    // -1294967296. An empty element counts as 0.
    int value;
  } accepted[] = {{"1920", 1920}, {"-5", -5}, {"+7", 7}, {"", 0}, {"4294967295", -1}, {"3000000000", -1294967296}};
  for (const auto& c : accepted) {
    const auto info = Read(Record(std::string("<VideoWidth>") + c.text + "</VideoWidth>"));
    EXPECT_EQ(info->GetVideoWidth(), c.value) << c.text;
    // The default must not show, since the element is present, even where its text is empty.
    EXPECT_EQ(info->GetVideoWidth(77), c.value) << c.text;
  }
  // Blanks, trailing text, a lone sign, a hexadecimal prefix and 2^32, the first number too large,
  // are all refused.
  for (const char* text : {" 1920", "1920px", "4294967296", "-", "0x10", "1 2"})
    EXPECT_EQ(ErrorOf(Record(std::string("<AudioCodec>") + text + "</AudioCodec>")),
              "bad lexical cast: source type value could not be interpreted as target")
        << text;
  // What was read before the bad element stays.
  XmlFormatWriterInfo partial;
  EXPECT_THROW(partial.Analyse(Record("<VideoFiles>2</VideoFiles><AudioFiles>x</AudioFiles>")), std::runtime_error);
  EXPECT_EQ(partial.GetVideoFiles(), 2);
  EXPECT_EQ(ErrorOf("<FormatWriterInfo>"), "FormatWriterInfo :: Can't parse xml");
}

TEST(FormatWriterInfo, AbsentValuesGiveTheDefaultOrFailStrictly) {
  const auto info = Read(Record("<VideoWidth>720</VideoWidth><TapeName>T1</TapeName><IsStereo>2</IsStereo>"
                                "<VideoFiles>1</VideoFiles><AudioFiles>4</AudioFiles><AudioTracks>4</AudioTracks>"
                                "<AudioCodec>1</AudioCodec><AudioBitsPerSample>24</AudioBitsPerSample>"
                                "<WrittenVideoSamples>250</WrittenVideoSamples><PrerollFields>50</PrerollFields>"
                                "<OPAtomTapeUMID>t</OPAtomTapeUMID><OPAtomMaterialUMID>m</OPAtomMaterialUMID>"
                                "<VideoFileName>v.mxf</VideoFileName><Unknown>9</Unknown>"));
  EXPECT_EQ(info->GetVideoHeight(576), 576);
  try {
    info->GetVideoHeight();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "FormatWriterInfo missing element VideoHeight");
  }
  // The record holds 2: a number other than 1 also counts as true.
  EXPECT_TRUE(info->IsStereo());
  EXPECT_EQ(info->GetTapeName(), "T1");
  EXPECT_EQ(info->GetVideoFiles(), 1);
  EXPECT_EQ(info->GetAudioFiles(), 4);
  EXPECT_EQ(info->GetAudioTracks(), 4);
  EXPECT_EQ(info->GetAudioCodec(), 1);
  EXPECT_EQ(info->GetAudioBitsPerSample(), 24);
  EXPECT_EQ(info->GetWrittenVideoSamples(), 250);
  EXPECT_EQ(info->GetPrerollFields(), 50);
  EXPECT_EQ(info->GetOPAtomTapeUMID(), "t");
  EXPECT_EQ(info->GetOPAtomMaterialUMID(), "m");
  EXPECT_EQ(info->GetVideoFileName(), "v.mxf");
  // The element is in the record, yet its name is not one the reader keeps.
  EXPECT_THROW(info->GetIntProperty("Unknown"), std::runtime_error);
  EXPECT_EQ(info->GetOPAtomAudioUMID(0, "d"), "d");
  // Numbered values fail with out_of_range, single ones with runtime_error, so callers have to
  // expect both.
  EXPECT_THROW(info->GetOPAtomAudioUMID(0), std::out_of_range);

  // Empty text is read without an error and leaves each value absent, whereas an unclosed root
  // element fails.
  const auto empty = Read("");
  EXPECT_EQ(empty->GetVideoWidth(3), 3);
  EXPECT_FALSE(empty->IsStereo(false));
  EXPECT_EQ(empty->GetTapeName("none"), "none");
  EXPECT_THROW(empty->GetVideoWidth(), std::runtime_error);
  EXPECT_THROW(empty->GetTapeName(), std::runtime_error);
  EXPECT_THROW(empty->IsStereo(), std::runtime_error);
  EXPECT_THROW(empty->GetOPAtomVideoOffsetToFrameIndexes(0), std::out_of_range);
}

// Element numbers start at 1 and getter indexes at 0. OPAtomVideoUMID2 is missing, so v3 is never
// reached and index 1 gives the default. An audio file name that starts at number 2 gives an empty
// list.
TEST(FormatWriterInfo, NumberedElementsEndAtTheFirstGap) {
  const auto info = Read(Record(
      "<OPAtomVideoUMID1>v1</OPAtomVideoUMID1><OPAtomVideoUMID3>v3</OPAtomVideoUMID3>"
      "<OPAtomAudioUMID1>a1</OPAtomAudioUMID1><OPAtomAudioUMID2>a2</OPAtomAudioUMID2>"
      "<OPAtomVideoFileName1>f1</OPAtomVideoFileName1><OPAtomAudioFileName2>skipped</OPAtomAudioFileName2>"
      "<OPAtomVideoOffsetToFrameIndexes1>4096abc</OPAtomVideoOffsetToFrameIndexes1>"
      "<OPAtomVideoOffsetToFrameIndexes2>abc</OPAtomVideoOffsetToFrameIndexes2>"
      "<OPAtomVideoOffsetToFrameIndexes3> -12</OPAtomVideoOffsetToFrameIndexes3>"));
  EXPECT_EQ(info->GetOPAtomVideoUMID(0), "v1");
  EXPECT_EQ(info->GetOPAtomVideoUMID(1, "none"), "none");
  EXPECT_EQ(info->GetOPAtomAudioUMID(1), "a2");
  EXPECT_EQ(info->GetOPAtomVideoFileName(0), "f1");
  EXPECT_THROW(info->GetOPAtomAudioFileName(0), std::out_of_range);
  // Offsets are read leniently, unlike the integer elements: leading blanks are skipped, reading
  // stops at the first character that is no digit, and a text without a number gives 0.
  EXPECT_EQ(info->GetOPAtomVideoOffsetToFrameIndexes(0), 4096);
  EXPECT_EQ(info->GetOPAtomVideoOffsetToFrameIndexes(1), 0);
  EXPECT_EQ(info->GetOPAtomVideoOffsetToFrameIndexes(2), -12);
}

TEST(FormatWriterInfo, CommentsAreSanitisedAndTheFinalCutKindHasNoPreroll) {
  const std::string xml = Record(
      "<PrerollFields>50</PrerollFields><UserCommentsList count=\"9\"><UserComment name=\"Scene:1\" value=\"v\"/>"
      "<UserComment/></UserCommentsList>");
  const auto info = Read(xml);
  const UserComments comments = info->GetUserComments();
  // Two entries come back although the count attribute says 9, so the elements themselves decide.
  // A UserComment without attributes is kept as an empty name and value.
  EXPECT_EQ(comments.comments,
            (std::vector<std::pair<std::wstring, std::wstring>>{{L"Scene_1", L"v"}, {L"", L""}}));
  EXPECT_TRUE(comments.clipName.empty());
  FcpXmlFormatWriterInfo fcp;
  fcp.Analyse(xml);
  // The same record holds 50 preroll fields; this kind reports 0 in spite of it.
  EXPECT_EQ(fcp.GetPrerollFields(), 0);
  EXPECT_EQ(fcp.GetUserComments().comments.size(), 2u);
}

// The writers' list element reads back as the same comments.
TEST(FormatWriterInfo, CommentsWrittenByTheWritersReadBack) {
  UserComments written;
  // Filled directly, past AddUserComment, so the names must already be free of refused characters:
  // reading sanitises them and the comparison would fail. The accented letters exercise the UTF-8
  // conversion, the repeated "a" the order and the duplicates.
  written.comments = {{L"Vrk_\u00E9", L"caf\u00E9"}, {L"a", L""}, {L"a", L"2"}};
  MSXMLWrapper2::CXml doc;
  doc.CreateDocument();
  auto root = doc.CreateRootNode("FormatWriterInfo");
  WriteUserCommentsList(written, root->AddChild("UserCommentsList"));
  EXPECT_EQ(Read(root->GetXml())->GetUserComments().comments, written.comments);
}

}  // namespace
