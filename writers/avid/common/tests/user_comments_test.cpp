/*
 * Checks how clip metadata XML becomes an ordered list of name and value comments, and how such a
 * list is written out as XML. The cases run a data file, small documents built in place and direct
 * calls through the comment functions, then compare whole lists, so a changed order, a lost empty
 * value or a merged duplicate fails. Extract begins with an empty UserComments for each document,
 * while tests that depend on earlier content fill the struct themselves.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "toolbox/log/CodePage.h"
#include "writers/avid/common/UserComments.h"

namespace {

using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;

// A file that cannot be opened gives an empty string and no error, so the caller has to assert
// that there is text.
std::string ReadData(const std::string& name) {
  std::ifstream in(std::string(AVIDCOMMON_DATA_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ClipDoc(const std::string& tarroClip, const std::string& other = {}) {
  return "<Vrk_Metadatas><Clips_Infos><Clip><Tarro_Clip_Infos>" + tarroClip +
         "</Tarro_Clip_Infos><Other_Clip_Infos>" + other + "</Other_Clip_Infos></Clip></Clips_Infos></Vrk_Metadatas>";
}

Pairs Extract(const std::string& xml) {
  UserComments c;
  ExtractClipMetadataComments(xml.c_str(), c);
  return c.comments;
}

TEST(UserComments, OneMetadataDocumentGivesItsCommentsInOrder) {
  const std::string xml = ReadData("clip_metadata.vrk.xml");
  ASSERT_FALSE(xml.empty());
  UserComments c;
  // An entry present beforehand shows that extraction appends to the list and does not clear it.
  c.comments.emplace_back(L"kept", L"before");
  ExtractClipMetadataComments(xml.c_str(), c);
  // The clip name is narrow text, unlike the wide comment values, so the expected name takes the
  // same conversion from UTF-8.
  EXPECT_EQ(c.clipName, Utf8ToAnsi("Long clip name \xC3\xA9"));
  const Pairs expected = {
      {L"kept", L"before"},
      {L"Vrk_Device_Src", L"Vrk Ovx"},
      {L"Vrk_TC_IN", L""},
      {L"Vrk_TC_OUT", L"00:30:30:00"},
      {L"Vrk_Video_Codec", L""},
      {L"Vrk_Video_System", L"sys_25 (PAL)"},
      {L"Vrk_UmID", L"UMID0001"},
      {L"Vrk_NumClip", L"007"},
      {L"Vrk_Camera", L""},
      {L"Vrk_Rating", L""},
      {L"Vrk_ClipName", L"SHORT"},
      {L"Vrk_Keyword_1", L"a"},
      {L"Vrk_Keyword_2", L"p"},
      {L"Vrk_Keyword_3", L"b"},
      {L"Vrk_Keyword_4", L"srv4"},
      {L"Vrk_ClipSrc", L"SRC1"},
      {L"Vrk_FillAndKey_type", L"Key"},
      {L"Vrk_VarID", L"VAR-42"},
      {L"Vrk_MSListID", L"gang-1"},
      {L"Vrk_MSListPos", L"gang-1"},
      {L"Vrk_Owner", L"me"},
      {L"Vrk_TapeID", L"TAPE-H"},
      {L"Vrk_Keyword", L"a, b"},
      {L"Vrk_Participant", L"p"},
      {L"Vrk_Shot_Take_1", L"A_B_C"},
  };
  EXPECT_EQ(c.comments, expected);
}

TEST(UserComments, ValuesOfSingleFields) {
  // A document yields comments just for the fields it holds, some of them with an empty value.
  // Clip number 5 is padded to 005 and 12345 stays whole, while 0 and 0001 give an empty value.
  // One participant gives three comments: a numbered keyword, an empty joined keyword list and the
  // participant.
  const struct {
    const char* what;
    std::string xml;
    Pairs comments;
  } cases[] = {
      {"invalid IN timecode is an empty value",
       "<Vrk_Metadatas><General_Infos><Tarro_File_Infos><Ovx_IN_TC_str>invalid</Ovx_IN_TC_str>"
       "</Tarro_File_Infos></General_Infos></Vrk_Metadatas>",
       {{L"Vrk_TC_IN", L""}}},
      {"clip number 5", ClipDoc("<Ovx_NumClip>5</Ovx_NumClip>"), {{L"Vrk_NumClip", L"005"}}},
      {"clip number 0", ClipDoc("<Ovx_NumClip>0</Ovx_NumClip>"), {{L"Vrk_NumClip", L""}}},
      {"clip number 0001", ClipDoc("<Ovx_NumClip>0001</Ovx_NumClip>"), {{L"Vrk_NumClip", L""}}},
      {"clip number 12345", ClipDoc("<Ovx_NumClip>12345</Ovx_NumClip>"), {{L"Vrk_NumClip", L"12345"}}},
      {"camera X", ClipDoc("<Ovx_Camera>X</Ovx_Camera>"), {{L"Vrk_Camera", L""}}},
      {"camera B", ClipDoc("<Ovx_Camera>B</Ovx_Camera>"), {{L"Vrk_Camera", L"B"}}},
      {"fill and key 0", ClipDoc("<Ovx_FillAndKey_Type>0</Ovx_FillAndKey_Type>"), {}},
      {"fill and key 1", ClipDoc("<Ovx_FillAndKey_Type>1</Ovx_FillAndKey_Type>"), {{L"Vrk_FillAndKey_type", L"Fill"}}},
      {"only a long name: no short-name comment", ClipDoc("", "<LongClipName>L</LongClipName>"), {}},
      {"one participant", ClipDoc("", "<Keywords><Keyword Type=\"Participant\">p</Keyword></Keywords>"),
       {{L"Vrk_Keyword_1", L"p"}, {L"Vrk_Keyword", L""}, {L"Vrk_Participant", L"p"}}},
      {"not XML", "<Vrk_Metadatas>", {}},
  };
  // The loop goes on after a mismatch, so the label is what tells the failing case.
  for (const auto& c : cases) EXPECT_EQ(Extract(c.xml), c.comments) << c.what;

  // One struct takes a null text, a text that is not XML and a valid document in turn; the last
  // must still replace the name.
  UserComments named;
  named.clipName = "before";
  ExtractClipMetadataComments(nullptr, named);
  ExtractClipMetadataComments("not xml", named);
  ExtractClipMetadataComments(ClipDoc("", "<LongClipName>L</LongClipName>").c_str(), named);
  EXPECT_EQ(named.clipName, "L");
}

TEST(UserComments, NamesAreSanitisedAndNullsRefused) {
  UserComments c;
  // The colon and the eight characters after b each become an underscore, but the backslash stays.
  // The value keeps its colon and question mark.
  AddUserComment(L"a:b?<>\u201C\"/|*\\", c, L"v:?");
  AddUserComment(nullptr, c, L"v");
  AddUserComment(L"n", c, nullptr);
  EXPECT_EQ(c.comments, (Pairs{{L"a_b________\\", L"v:?"}}));
  // Here the value comes before the name, the reverse of AddUserComment. A null in either place
  // gives -1, a stored comment 0.
  EXPECT_EQ(AddComment(c, nullptr, "n"), -1);
  EXPECT_EQ(AddComment(c, "v", nullptr), -1);
  EXPECT_EQ(AddCommentWide(c, nullptr, "n"), -1);
  EXPECT_EQ(AddComment(c, "\xC3\xA9", "n\xC3\xA9"), 0);
  EXPECT_EQ(c.comments.back(), (std::pair<std::wstring, std::wstring>{L"n\u00E9", L"\u00E9"}));
  std::wstring text = L"a b\\c/d";
  // Works in place, and replaces the backslash too, which the name clean-up above leaves alone.
  UnderscoreSeparators(text);
  EXPECT_EQ(text, L"a_b_c_d");
}

TEST(UserComments, WrittenAsAListElementInUtf8) {
  const auto read = [](const UserComments& c) {
    MSXMLWrapper2::CXml doc;
    doc.CreateDocument();
    auto root = doc.CreateRootNode("FormatWriterInfo");
    EXPECT_EQ(WriteUserCommentsList(c, root->AddChild("UserCommentsList")), 0);
    return root->GetXml();
  };
  EXPECT_EQ(read(UserComments{}), "<FormatWriterInfo><UserCommentsList count=\"0\"/></FormatWriterInfo>");
  UserComments c;
  // Equal entries are both written and counted, and an empty value still gets its attribute.
  c.comments = {{L"Vrk_\u00E9", L""}, {L"x", L"1"}, {L"x", L"1"}};
  EXPECT_EQ(read(c),
            "<FormatWriterInfo><UserCommentsList count=\"3\"><UserComment name=\"Vrk_\xC3\xA9\" value=\"\"/>"
            "<UserComment name=\"x\" value=\"1\"/><UserComment name=\"x\" value=\"1\"/></UserCommentsList>"
            "</FormatWriterInfo>");
}

}  // namespace
