// Clip metadata documents: the document level, free-form XML kept verbatim,
// the flat server records, keywords, logs and user fields with their mixed
// content.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

#include "services/generated/job/tests/JobFixture.h"

namespace {

using jobtest::Context;

// Starts with a space, as kNs does, so it can follow a tag name directly, and further attributes
// are appended with their own leading space. It is built from kNs during static initialisation,
// which works because the header defines kNs ahead of this line.
const std::string kMeta = jobtest::kNs + " xmlns:vrkmeta=\"http://www.vrksystems.example/XMLSchema/Metadatas/\"";

// Cuts off everything up to and including the first occurrence of marker, so a test can compare
// the rest of the output whole without spelling out the namespace declarations. A missing marker
// gives an empty string, which then fails against the non-empty texts expected here.
std::string After(const std::string& out, const std::string& marker) {
  const auto at = out.find(marker);
  return at == std::string::npos ? "" : out.substr(at + marker.size());
}

// Each document is read leniently and written back, then read again in strict mode, which must
// refuse it. The written forms show what the lenient mode fills in: a Clips_Infos that was never
// read comes out self-closed, while one that was read without any clip comes out as a start and an
// end tag. In the third case the first General_Infos wins (a, not b), moves ahead of the clips,
// and gains a File_Format_HiRes of 0 and an empty Tarro_File_Infos.
TEST(JobClipMetadata, DocumentLevelDefaultsAndStrictChecks) {
  struct Case {
    // Printed with a failed check, since all cases run through the same lines.
    const char* what;
    // Placed between the tags of the Vrk_Metadatas root, which itself is the same for every case.
    std::string content;
    // The error a strict context must return for the document that the lenient one accepts.
    int strictError;
    std::string written;  // expected after the root's start tag
  } cases[] = {
      {"no Clips_Infos", "", SOAP_OCCURS, "><vrkmeta:Clips_Infos/></vrkmeta:Vrk_Metadatas>"},
      {"Clips_Infos without Clip", "<vrkmeta:Clips_Infos/>", SOAP_OCCURS,
       "><vrkmeta:Clips_Infos></vrkmeta:Clips_Infos></vrkmeta:Vrk_Metadatas>"},
      {"General_Infos without File_Format_HiRes, after the clips, twice",
       "<vrkmeta:Clips_Infos><vrkmeta:Clip UmID=\"longer than eight\"/></vrkmeta:Clips_Infos>"
       "<vrkmeta:General_Infos><vrkmeta:File_Path_HiRes>a</vrkmeta:File_Path_HiRes></vrkmeta:General_Infos>"
       "<vrkmeta:General_Infos><vrkmeta:File_Path_HiRes>b</vrkmeta:File_Path_HiRes></vrkmeta:General_Infos>",
       SOAP_OCCURS,
       "><vrkmeta:General_Infos><vrkmeta:File_Format_HiRes>0</vrkmeta:File_Format_HiRes><vrkmeta:File_Path_HiRes>a"
       "</vrkmeta:File_Path_HiRes><vrkmeta:Tarro_File_Infos/></vrkmeta:General_Infos><vrkmeta:Clips_Infos>"
       "<vrkmeta:Clip UmID=\"longer than eight\"></vrkmeta:Clip></vrkmeta:Clips_Infos></vrkmeta:Vrk_Metadatas>"},
  };
  // Contexts and documents are created anew for each case, so no error or object carries over to
  // the next one.
  for (const auto& c : cases) {
    const std::string xml = "<vrkmeta:Vrk_Metadatas" + kMeta + " Version=\"2\">" + c.content + "</vrkmeta:Vrk_Metadatas>";
    Context ctx;
    job::_vrkmeta__Vrk_USCOREMetadatas doc;
    ASSERT_EQ(ctx.Read(xml, &doc, job::soap_read__vrkmeta__Vrk_USCOREMetadatas), SOAP_OK) << c.what;
    const std::string out = ctx.Write(&doc, job::soap_write__vrkmeta__Vrk_USCOREMetadatas);
    // Version is the last attribute of the written root, so the rest begins with the bracket that
    // closes the start tag. The lower-case version of an XML declaration does not match the
    // marker.
    EXPECT_EQ(After(out, " Version=\"2\""), c.written) << c.what;
    // The objects have exactly their declared types, so no type attribute may appear anywhere. The
    // xmlns:xsi declaration does not contain the searched text.
    EXPECT_EQ(out.find("xsi:type"), std::string::npos) << out;
    // Strictness is fixed when a Context is constructed, hence a second one for the same text.
    Context strict(true);
    job::_vrkmeta__Vrk_USCOREMetadatas s;
    EXPECT_EQ(strict.Read(xml, &s, job::soap_read__vrkmeta__Vrk_USCOREMetadatas), c.strictError) << c.what;
  }
}

// Checks two places that hold free-form XML: a wrapper element with its own class, and
// ProfileType, which holds the children directly. The three samples cover a child that declares
// its own prefix and has an entity and a nested element, one without a prefix, and an empty one.
TEST(JobClipMetadata, FreeFormChildrenAreKeptVerbatimInOrder) {
  const std::vector<std::string> children = {
      "<a:Info xmlns:a=\"urn:a\" k=\"v\">one &amp; <b>two</b></a:Info>",
      "<Plain>text</Plain>",
      "<c:Empty xmlns:c=\"urn:c\"/>",
  };
  // Joined without blanks, so the written content can be searched for as one string; that also
  // proves the order and that nothing is put in between.
  std::string joined;
  for (const auto& c : children) joined += c;
  Context ctx;
  job::vrkmeta__ClipType clip;
  ASSERT_EQ(ctx.Read("<vrkmeta:ClipType" + kMeta + "><vrkmeta:Other_Clip_Infos>" + joined +
                         "</vrkmeta:Other_Clip_Infos></vrkmeta:ClipType>",
                     &clip, job::soap_read_vrkmeta__ClipType),
            SOAP_OK);
  // The wrapper is a pointer member that is dereferenced on the next line, so the test has to stop
  // here if it is null.
  ASSERT_NE(clip.Other_USCOREClip_USCOREInfos, nullptr);
  const auto& any = clip.Other_USCOREClip_USCOREInfos->__any;
  ASSERT_EQ(any.size(), children.size());
  // The stored text is the raw markup: the entity is still &amp; and the xmlns:a declaration is
  // still in place.
  for (size_t i = 0; i < any.size(); ++i) EXPECT_EQ(std::string(any[i]), children[i]);
  // The wrapper's tags belong to the searched string, so the children must fill it completely.
  // Text written with another round of escaping would not match.
  EXPECT_NE(ctx.Write(&clip, job::soap_write_vrkmeta__ClipType)
                .find("<vrkmeta:Other_Clip_Infos>" + joined + "</vrkmeta:Other_Clip_Infos>"),
            std::string::npos);

  // Here the children stand directly under the root, next to an attribute. The search text runs
  // from GUID to the end tag to show that the attribute stays outside the verbatim part.
  job::vrkmeta__ProfileType profile;
  ASSERT_EQ(ctx.Read("<vrkmeta:ProfileType" + kMeta + " GUID=\"g\">" + joined + "</vrkmeta:ProfileType>", &profile,
                     job::soap_read_vrkmeta__ProfileType),
            SOAP_OK);
  ASSERT_EQ(profile.__any.size(), children.size());
  EXPECT_NE(ctx.Write(&profile, job::soap_write_vrkmeta__ProfileType).find(" GUID=\"g\">" + joined + "</vrkmeta:ProfileType>"),
            std::string::npos);
}

// The members of these records are optional and are matched by name, whatever their position,
// while the writer has one fixed order. The part of the output after the namespace declarations is
// compared whole, so any extra element would fail the test.
TEST(JobClipMetadata, FlatRecordsReadInAnyOrderAndWriteInTableOrder) {
  Context ctx;
  job::vrkmeta__Tarro_USCOREClip_USCOREInfosType empty;
  ASSERT_EQ(ctx.Read("<vrkmeta:Tarro_Clip_InfosType" + kMeta + "/>", &empty, job::soap_read_vrkmeta__Tarro_USCOREClip_USCOREInfosType),
            SOAP_OK);
  // Every member null: nothing is written inside.
  EXPECT_EQ(After(ctx.Write(&empty, job::soap_write_vrkmeta__Tarro_USCOREClip_USCOREInfosType), "Services/\""),
            "></vrkmeta:Tarro_Clip_InfosType>");

  // Five members arrive in the order Keyword_3, Keyword_1, Short_IN, UmID, NumClip and must be
  // written as UmID, NumClip, Short_IN, Keyword_1, Keyword_3. Keyword_2 is left out, and no empty
  // element may take its place.
  job::vrkmeta__Tarro_USCOREClip_USCOREInfosType clip;
  ASSERT_EQ(ctx.Read("<vrkmeta:Tarro_Clip_InfosType" + kMeta +
                         "><vrkmeta:Ovx_Keyword_3>three</vrkmeta:Ovx_Keyword_3><vrkmeta:Ovx_Keyword_1>one</vrkmeta:Ovx_Keyword_1>"
                         "<vrkmeta:Ovx_Short_IN>100</vrkmeta:Ovx_Short_IN><vrkmeta:Ovx_UmID>ABCDEFGH</vrkmeta:Ovx_UmID>"
                         "<vrkmeta:Ovx_NumClip>-4</vrkmeta:Ovx_NumClip></vrkmeta:Tarro_Clip_InfosType>",
                     &clip, job::soap_read_vrkmeta__Tarro_USCOREClip_USCOREInfosType),
            SOAP_OK);
  // Numbers are held by pointer, so an absent number differs from a zero; the check must come
  // before the dereference.
  ASSERT_NE(clip.Ovx_USCORENumClip, nullptr);
  EXPECT_EQ(*clip.Ovx_USCORENumClip, -4);
  EXPECT_EQ(clip.Ovx_USCOREShort_USCOREIN_USCORETC_USCOREstr, nullptr);  // the pair's text stays absent
  EXPECT_EQ(After(ctx.Write(&clip, job::soap_write_vrkmeta__Tarro_USCOREClip_USCOREInfosType), "Services/\""),
            "><vrkmeta:Ovx_UmID>ABCDEFGH</vrkmeta:Ovx_UmID><vrkmeta:Ovx_NumClip>-4</vrkmeta:Ovx_NumClip>"
            "<vrkmeta:Ovx_Short_IN>100</vrkmeta:Ovx_Short_IN><vrkmeta:Ovx_Keyword_1>one</vrkmeta:Ovx_Keyword_1>"
            "<vrkmeta:Ovx_Keyword_3>three</vrkmeta:Ovx_Keyword_3></vrkmeta:Tarro_Clip_InfosType>");

  // Limits of the common types hold inside the records, in both modes.
  for (bool strict : {false, true}) {
    // ABCDEFGHI has nine letters, one more than the eight of ABCDEFGH, which the read above
    // accepted.
    Context c(strict);
    job::vrkmeta__Tarro_USCOREClip_USCOREInfosType r;
    EXPECT_EQ(c.Read("<vrkmeta:Tarro_Clip_InfosType" + kMeta + "><vrkmeta:Ovx_UmID>ABCDEFGHI</vrkmeta:Ovx_UmID>"
                     "</vrkmeta:Tarro_Clip_InfosType>",
                     &r, job::soap_read_vrkmeta__Tarro_USCOREClip_USCOREInfosType),
              SOAP_LENGTH);
  }

  // The unknown x element between the entries is skipped in lenient mode and must neither end the
  // list nor leave a gap in it.
  job::_vrkmeta__Ovx_USCOREAudio_USCOREChannels channels;
  ASSERT_EQ(ctx.Read("<vrkmeta:Ovx_Audio_Channels" + kMeta + "><vrkmeta:Ovx_Audio_Channel>3</vrkmeta:Ovx_Audio_Channel>"
                     "<vrkmeta:Ovx_Audio_Channel>0</vrkmeta:Ovx_Audio_Channel><x/><vrkmeta:Ovx_Audio_Channel>9"
                     "</vrkmeta:Ovx_Audio_Channel><vrkmeta:Ovx_Audio_Channel>1</vrkmeta:Ovx_Audio_Channel>"
                     "</vrkmeta:Ovx_Audio_Channels>",
                     &channels, job::soap_read__vrkmeta__Ovx_USCOREAudio_USCOREChannels),
            SOAP_OK);
  // Copied into plain ints so that one comparison covers the number of entries, their values and
  // their order. The 0 counts as an entry like the others.
  std::vector<int> codes(channels.Ovx_USCOREAudio_USCOREChannel.begin(), channels.Ovx_USCOREAudio_USCOREChannel.end());
  EXPECT_EQ(codes, (std::vector<int>{3, 0, 9, 1}));
}

// Covers how many keywords a list may hold and what its Type attribute accepts, in both modes.
// Every generated keyword is followed by an unknown x element, which strict mode refuses, so the
// count limit needs the separate lists further down.
TEST(JobClipMetadata, KeywordListsAndKeywords) {
  // The type argument is the whole attribute with its leading space; an empty string leaves the
  // attribute out.
  auto keywords = [](int n, const std::string& type = " Type=\"Keyword\"") {
    std::string xml = "<vrkmeta:KeywordsType" + kMeta + ">";
    for (int i = 0; i < n; ++i) xml += "<vrkmeta:Keyword" + type + ">k" + std::to_string(i) + "</vrkmeta:Keyword><x/>";
    return xml + "</vrkmeta:KeywordsType>";
  };
  // Names are case-sensitive, so "participant" fails in both modes. The number 2 is neither of the
  // type's codes, 0 and 1, yet lenient mode takes it and only strict mode refuses it. A missing
  // Type is an error in strict mode alone, and it is reported ahead of the x element that follows.
  struct Case {
    std::string xml;
    int laxError;
    size_t count;
    int strictError;
  } cases[] = {
      {keywords(10), SOAP_OK, 10, SOAP_TAG_MISMATCH},  // strict also refuses the unknown <x/>
      {keywords(11), SOAP_OK, 11, SOAP_TAG_MISMATCH},
      {keywords(1, ""), SOAP_OK, 1, SOAP_REQUIRED},
      {keywords(1, " Type=\"participant\""), SOAP_TYPE, 0, SOAP_TYPE},
      {keywords(1, " Type=\"2\""), SOAP_OK, 1, SOAP_TYPE},
  };
  for (const auto& c : cases) {
    Context ctx;
    job::vrkmeta__KeywordsType list;
    ASSERT_EQ(ctx.Read(c.xml, &list, job::soap_read_vrkmeta__KeywordsType), c.laxError) << c.xml;
    // The list is looked at only after a successful read; the count of a failing case is not used.
    if (c.laxError == SOAP_OK) {
      EXPECT_EQ(list.Keyword.size(), c.count);
    }
    Context strict(true);
    // Reads into the list used just before, which does no harm because only the returned error is
    // checked.
    EXPECT_EQ(strict.Read(c.xml, &list, job::soap_read_vrkmeta__KeywordsType), c.strictError) << c.xml;
  }
  // The count bound alone, without other children.
  auto plain = [](int n) {
    std::string xml = "<vrkmeta:KeywordsType" + kMeta + ">";
    for (int i = 0; i < n; ++i) xml += "<vrkmeta:Keyword Type=\"Participant\">p</vrkmeta:Keyword>";
    return xml + "</vrkmeta:KeywordsType>";
  };
  // Ten keywords pass and eleven are one too many. Each read has its own context, so the second
  // starts without anything left from the first.
  Context ten(true), eleven(true);
  job::vrkmeta__KeywordsType list;
  EXPECT_EQ(ten.Read(plain(10), &list, job::soap_read_vrkmeta__KeywordsType), SOAP_OK);
  // The last of the ten, checked before the next read reuses the list. The keyword objects belong
  // to the context that read them, so ten must still be alive here.
  EXPECT_EQ(list.Keyword.at(9)->Type, job::vrktyp__TypeOfKeyword__Participant);
  EXPECT_EQ(eleven.Read(plain(11), &list, job::soap_read_vrkmeta__KeywordsType), SOAP_OCCURS);

  // A keyword without Type is written back as "Keyword".
  Context ctx;
  // The type takes its first code when the attribute is missing, and the writer then states it.
  // The escaped bracket in the text must come out escaped again, unlike in the free-form parts.
  job::vrkmeta__KeywordType k;
  ASSERT_EQ(ctx.Read("<vrkmeta:KeywordType" + kMeta + ">a&lt;b</vrkmeta:KeywordType>", &k, job::soap_read_vrkmeta__KeywordType),
            SOAP_OK);
  EXPECT_NE(ctx.Write(&k, job::soap_write_vrkmeta__KeywordType).find(" Type=\"Keyword\">a&lt;b</vrkmeta:KeywordType>"),
            std::string::npos);
}

// Attributes and children are given out of order on purpose. GUID must come out before Vrk_ID and
// Date before DateUser, and the missing TC is written as an empty element. Only one AssociatedClip
// is kept: of ABCDEFGH and SECOND, the first stays and the second does not appear in the output.
TEST(JobClipMetadata, LogsAndAssociatedClips) {
  Context ctx;
  job::vrkmeta__LogType log;
  ASSERT_EQ(ctx.Read("<vrkmeta:LogType" + kMeta + " Vrk_ID=\"7\" GUID=\"g\"><vrkmeta:DateUser>d2</vrkmeta:DateUser>"
                     "<vrkmeta:Date>d1</vrkmeta:Date><vrkmeta:AssociatedClips><vrkmeta:AssociatedClip UmID=\"ABCDEFGH\"/>"
                     "<vrkmeta:AssociatedClip UmID=\"SECOND\"/></vrkmeta:AssociatedClips></vrkmeta:LogType>",
                     &log, job::soap_read_vrkmeta__LogType),
            SOAP_OK);
  // Two nested pointers, each checked before the next one is followed.
  ASSERT_NE(log.AssociatedClips, nullptr);
  ASSERT_NE(log.AssociatedClips->AssociatedClip, nullptr);
  EXPECT_EQ(log.AssociatedClips->AssociatedClip->UmID, "ABCDEFGH");
  EXPECT_EQ(After(ctx.Write(&log, job::soap_write_vrkmeta__LogType), "Services/\""),
            " GUID=\"g\" Vrk_ID=\"7\"><vrkmeta:Date>d1</vrkmeta:Date><vrkmeta:TC/><vrkmeta:DateUser>d2</vrkmeta:DateUser>"
            "<vrkmeta:AssociatedClips><vrkmeta:AssociatedClip UmID=\"ABCDEFGH\"></vrkmeta:AssociatedClip></vrkmeta:AssociatedClips>"
            "</vrkmeta:LogType>");

  // Nine letters are too long for the UmID of an associated clip in either mode, whereas the UmID
  // of a Clip in the first test takes a longer text.
  for (bool strict : {false, true}) {
    Context c(strict);
    job::_vrkmeta__AssociatedClip clip;
    EXPECT_EQ(c.Read("<vrkmeta:AssociatedClip" + kMeta + " UmID=\"ABCDEFGHI\"/>", &clip, job::soap_read__vrkmeta__AssociatedClip),
              SOAP_LENGTH);
  }
  // The lenient read above filled in a missing TC; a strict context refuses a log that has no
  // children at all.
  Context strict(true);
  job::vrkmeta__LogType noTc;
  EXPECT_EQ(strict.Read("<vrkmeta:LogType" + kMeta + "/>", &noTc, job::soap_read_vrkmeta__LogType), SOAP_OCCURS);
}

// A user field may hold groups of values followed by free text. What matters is where the text
// begins: Values elements ahead of it are parsed into groups, and from the first text on
// everything stays literal markup, later Values elements included. That is why the second case has
// no groups and its whole content as text.
TEST(JobClipMetadata, UserFieldsSplitValuesAndLiteralText) {
  struct Case {
    const char* what;
    std::string content;
    // One inner list for each Values element, so {a, b} and {c} must not be merged.
    std::vector<std::vector<std::string>> values;
    // The raw text with its entities left as they are, so &amp; is expected and not a bare
    // ampersand.
    std::string literal;
  } cases[] = {
      {"values then text", "<vrkmeta:Values><vrkmeta:Value>a</vrkmeta:Value><vrkmeta:Value>b</vrkmeta:Value></vrkmeta:Values>"
                           "<vrkmeta:Values><vrkmeta:Value>c</vrkmeta:Value></vrkmeta:Values>free &amp; text",
       {{"a", "b"}, {"c"}}, "free &amp; text"},
      {"text then values", "free text<vrkmeta:Values><vrkmeta:Value>a</vrkmeta:Value></vrkmeta:Values>", {},
       "free text<vrkmeta:Values><vrkmeta:Value>a</vrkmeta:Value></vrkmeta:Values>"},
      {"values only", "<vrkmeta:Values><vrkmeta:Value>a</vrkmeta:Value></vrkmeta:Values>", {{"a"}}, ""},
  };
  for (const auto& c : cases) {
    Context ctx;
    job::vrkmeta__UserFieldType field;
    ASSERT_EQ(ctx.Read("<vrkmeta:UserFieldType" + kMeta + " Header=\"H\" Type=\"COMBO\" Description=\"D\">" + c.content +
                           "</vrkmeta:UserFieldType>",
                       &field, job::soap_read_vrkmeta__UserFieldType),
              SOAP_OK)
        << c.what;
    EXPECT_EQ(field.Type, job::vrkmeta__UserFieldEnumerationType__COMBO);
    std::vector<std::vector<std::string>> values;
    // The groups are copied into plain vectors first, so a single comparison checks both the
    // grouping and the order. An ASSERT in the loop ends the whole test, including the cases still
    // to come.
    for (const auto& seq : field.__UserFieldType_sequence) {
      ASSERT_NE(seq.Values, nullptr) << c.what;
      values.push_back(seq.Values->Value);
    }
    EXPECT_EQ(values, c.values) << c.what;
    // The literal may be a null pointer, which counts here as empty text; a string must not be
    // built from null.
    EXPECT_EQ(field.__mixed ? std::string(field.__mixed) : std::string(), c.literal) << c.what;
    // Written back: the attributes, the values, then the literal text unescaped.
    const std::string out = ctx.Write(&field, job::soap_write_vrkmeta__UserFieldType);
    EXPECT_NE(out.find(" Header=\"H\" Type=\"COMBO\" Description=\"D\">"), std::string::npos) << out;
    // The literal has to stand directly before the end tag, after any values. For the case without
    // text this comes down to finding the end tag.
    EXPECT_NE(out.find(c.literal + "</vrkmeta:UserFieldType>"), std::string::npos) << c.what << "\n" << out;
  }
}

// The two spellings differ only in the case of one letter. The descriptions list takes Userfield
// and the fields list takes UserField; in each the other spelling is an unknown element that
// lenient mode skips. Both documents contain both spellings, so a size of one shows that they are
// not mixed up.
TEST(JobClipMetadata, UserfieldAndUserFieldAreDifferentNames) {
  const std::string description =
      "<vrkmeta:Header>H</vrkmeta:Header><vrkmeta:Type>DATE</vrkmeta:Type><vrkmeta:Default/>";
  Context ctx;
  job::vrkmeta__UserFieldsDescriptionType descriptions;
  ASSERT_EQ(ctx.Read("<vrkmeta:UserFieldsDescriptionType" + kMeta + "><vrkmeta:Userfield>" + description +
                         "</vrkmeta:Userfield><vrkmeta:UserField>" + description +
                         "</vrkmeta:UserField></vrkmeta:UserFieldsDescriptionType>",
                     &descriptions, job::soap_read_vrkmeta__UserFieldsDescriptionType),
            SOAP_OK);
  ASSERT_EQ(descriptions.Userfield.size(), 1u);
  EXPECT_EQ(descriptions.Userfield[0]->Type, job::vrkmeta__UserFieldEnumerationType__DATE);

  job::vrkmeta__UserFieldsType fields;
  ASSERT_EQ(ctx.Read("<vrkmeta:UserFieldsType" + kMeta + "><vrkmeta:Userfield Header=\"a\" Type=\"TEXT\" Description=\"\"/>"
                     "<vrkmeta:UserField Header=\"b\" Type=\"MEMO\" Description=\"\"/></vrkmeta:UserFieldsType>",
                     &fields, job::soap_read_vrkmeta__UserFieldsType),
            SOAP_OK);
  ASSERT_EQ(fields.UserField.size(), 1u);
  // The header tells which of the two elements was taken: b belongs to the one spelled UserField.
  EXPECT_EQ(fields.UserField[0]->Header, "b");

  // The description's required members are written even when empty.
  job::vrkmeta__UserFieldDescriptionType blank;
  // This object is never read from XML, so its members are given their defaults before it is
  // written. The default type is code 0, TEXT.
  blank.soap_default(ctx.get());
  EXPECT_NE(ctx.Write(&blank, job::soap_write_vrkmeta__UserFieldDescriptionType)
                .find("><vrkmeta:Header/><vrkmeta:Type>TEXT</vrkmeta:Type><vrkmeta:Default></vrkmeta:Default></vrkmeta:UserFieldDescriptionType>"),
            std::string::npos)
      << ctx.Write(&blank, job::soap_write_vrkmeta__UserFieldDescriptionType);
}

// Compares at the level of single values: every attribute-free element with only text in a side
// file must turn up in the output. It checks presence, not position or number of occurrences.
TEST(JobClipMetadata, SideFilesOfTheClipInformationSerializerRead) {
  // The side files carry no namespace; put into the clip metadata namespace
  // (as a request carries them) every value they hold is read and written
  // back.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QVN_CLIPINFO_GOLDEN_DIR)) {
    const std::string name = entry.path().filename().string();
    // Other files in the directory are skipped; the counter catches the case in which no file
    // matches and the loop would check nothing.
    if (name.find(".vrk.xml") == std::string::npos) continue;
    ++files;
    std::string xml = qvn::testsupport::ReadFile(entry.path());
    const std::string root = "<Vrk_Metadatas>";
    // Must hold before the replacement below, because replace throws when the position is not
    // found.
    ASSERT_NE(xml.find(root), std::string::npos) << name;
    // A default namespace on the root applies to all unprefixed elements below it, so one
    // replacement is enough for the whole document.
    xml.replace(xml.find(root), root.size(),
                "<Vrk_Metadatas xmlns=\"http://www.vrksystems.example/XMLSchema/Metadatas/\">");
    Context ctx;
    job::_vrkmeta__Vrk_USCOREMetadatas doc;
    ASSERT_EQ(ctx.Read(xml, &doc, job::soap_read__vrkmeta__Vrk_USCOREMetadatas), SOAP_OK) << name;
    ASSERT_NE(doc.Clips_USCOREInfos, nullptr) << name;
    EXPECT_FALSE(doc.Clips_USCOREInfos->Clip.empty()) << name;
    const std::string out = ctx.Write(&doc, job::soap_write__vrkmeta__Vrk_USCOREMetadatas);
    // Matches a start tag without attributes, text without any child, and the end tag of the same
    // name through the back reference. Elements with attributes, self-closed ones and those with
    // children are passed over.
    const std::regex leaf("<([A-Za-z_0-9]+)>([^<]*)</\\1>");
    int leaves = 0;
    // The iterator refers to xml and leaf without copying them, so both must stay unchanged while
    // the loop runs.
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), leaf); it != std::sregex_iterator(); ++it) {
      ++leaves;
      const std::string tag = (*it)[1], text = (*it)[2];
      // Written in the engine's forms: numbers in plain decimal ("042" of an
      // integer member becomes "42"), empty texts as empty elements.
      std::string canonical = text;
      // The conditions also protect stoll: it throws on an empty text, and fewer than 18 digits
      // always fit a long long. A text with a minus sign is not all digits and is compared as it
      // stands.
      if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() < 18 &&
          (tag == "Ovx_NumClip" || tag == "Ovx_Camera_Pref"))
        canonical = std::to_string(std::stoll(text));
      const std::string written = canonical.empty() ? "<vrkmeta:" + tag + "/>"
                                                    : "<vrkmeta:" + tag + ">" + canonical + "</vrkmeta:" + tag + ">";
      // The second form has no prefix and uses the original text; it accepts values from free-form
      // parts, which are written back exactly as they were read.
      const bool kept = out.find(written) != std::string::npos ||
                        out.find("<" + tag + ">" + text + "</" + tag + ">") != std::string::npos;
      EXPECT_TRUE(kept) << name << ": " << tag << "=" << text;
    }
    // Guards the check itself: if the pattern stopped matching the files, the loop would pass
    // without comparing anything.
    EXPECT_GT(leaves, 50) << name;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
