// Strict failures of every block with their messages, and what the lenient
// read of the same input keeps.
#include <functional>

#include <gtest/gtest.h>

#include "edl/metadata/tests/clipmetadata_support.h"

namespace {

using mdtest::InClip;
using mdtest::MessageOf;
using mdtest::Parse;
using mdtest::InFileInfos;
using mdtest::Wrap;

// Puts content inside a single Log of a single clip, which is where FirstLog looks for it.
std::string InLog(const std::string& content) {
  return InClip("Other_Clip_Infos", "<Logs><Log>" + content + "</Log></Logs>");
}

// Dereferences both pointers unchecked, so it suits just those inputs that contain a
// Tarro_File_Infos.
const vrkmd::FileInfos& File(const VrkMetaData& d) { return *d.generalInfos->fileInfos; }
// A missing clip throws through at, but a clip without an Other_Clip_Infos block would be a null
// dereference.
const vrkmd::OtherClipInfos& Other(const VrkMetaData& d) { return *d.clips.at(0)->otherClipInfos; }
const vrkmd::Log& FirstLog(const VrkMetaData& d) { return *Other(d).logs.at(0); }

// One bad input with both of its expected outcomes: the error of a strict read and the state left
// by a lenient one.
struct Case {
  // Shown in the trace of a failing check, which is how a case is told apart from the others in
  // the loop.
  const char* what;
  std::string input;
  // The part after the prefix that parse adds; the loop puts the prefix in front before comparing.
  std::string message;
  // Receives the document of the lenient read, which lives just for one pass of the loop, so
  // nothing may hold on to the reference.
  std::function<void(const VrkMetaData&)> lenient;
};

// Reads each input twice. The strict read has to throw exactly the given message, and the lenient
// read must not throw and has to keep what the case checks for.
TEST(ClipMetadataFailures, StrictMessagesAndLenientFallbacks) {
  // Many inputs place a known element after the bad one, as with Owner after Mood in a log.
  // Finding it in the result proves that the lenient read skipped just the bad node and went on in
  // the right place.
  const Case cases[] = {
      {"unknown root child with content",
       Wrap("<Foreign><Deep>1</Deep></Foreign><Clips_Infos><Clip UmID='a'/></Clips_Infos>"),
       "node Vrk_Metadatas can't contain Foreign",
       [](const VrkMetaData& d) {
         // The clips after it are kept: the root reads to its own end tag.
         ASSERT_EQ(d.clips.size(), 1u);
         // Foreign holds a nested Deep element, so this also fails if skipping ends at the wrong
         // end tag.
         EXPECT_EQ(d.clips[0]->umid, "a");
       }},
      {"second general infos",
       Wrap("<General_Infos><File_Path_HiRes>p1</File_Path_HiRes></General_Infos>"
            "<General_Infos><File_Path_HiRes>p2</File_Path_HiRes></General_Infos>"
            "<Clips_Infos><Clip UmID='b'/></Clips_Infos>"),
       "node Vrk_Metadatas can't contain more than one General_Infos",
       [](const VrkMetaData& d) {
         // The first block wins: p2 is dropped as a whole instead of overwriting p1, and the clips
         // after the second block are still read.
         EXPECT_EQ(d.generalInfos->path, "p1");
         ASSERT_EQ(d.clips.size(), 1u);
         EXPECT_EQ(d.clips[0]->umid, "b");
       }},
      {"unknown clip list child",
       Wrap("<Clips_Infos><Clip UmID='a'/><Other><Inner/></Other><Clip UmID='b'/></Clips_Infos>"),
       "node Clips_Infos can't contain Other",
       [](const VrkMetaData& d) { EXPECT_EQ(d.clips.size(), 2u); }},
      {"unknown clip child", Wrap("<Clips_Infos><Clip><Extra/></Clip></Clips_Infos>"), "node Clip can't contain Extra",
       [](const VrkMetaData& d) { EXPECT_EQ(d.clips.size(), 1u); }},
      {"second server clip block",
       Wrap("<Clips_Infos><Clip><Tarro_Clip_Infos><Ovx_Name>n1</Ovx_Name></Tarro_Clip_Infos>"
            "<Tarro_Clip_Infos><Ovx_Name>n2</Ovx_Name></Tarro_Clip_Infos></Clip></Clips_Infos>"),
       "node Clip can't contain more than one Tarro_Clip_Infos",
       [](const VrkMetaData& d) { EXPECT_EQ(d.clips[0]->clipInfos->name, "n1"); }},
      {"second other clip block",
       Wrap("<Clips_Infos><Clip><Other_Clip_Infos><Label>l1</Label></Other_Clip_Infos>"
            "<Other_Clip_Infos><Owner>o</Owner></Other_Clip_Infos></Clip></Clips_Infos>"),
       "node Clip can't contain more than one Other_Clip_Infos",
       [](const VrkMetaData& d) { EXPECT_EQ(Other(d).label, "l1"); }},
      {"unknown general child", Wrap("<General_Infos><Nope/><File_Growing>1</File_Growing></General_Infos>"),
       "node General_Infos can't contain Nope", [](const VrkMetaData& d) { EXPECT_EQ(d.generalInfos->growing, 1); }},
      {"second file infos",
       Wrap("<General_Infos><Tarro_File_Infos><Ovx_Offset_TC>5</Ovx_Offset_TC></Tarro_File_Infos>"
            "<Tarro_File_Infos><Ovx_Device_Src>d</Ovx_Device_Src></Tarro_File_Infos></General_Infos>"),
       "node General_Infos can't contain more than one Tarro_File_Infos",
       [](const VrkMetaData& d) { EXPECT_EQ(File(d).offset, 5); }},
      {"unknown file child", InFileInfos("<Odd/>"), "node Tarro_File_Infos can't contain Odd",
       [](const VrkMetaData& d) { EXPECT_TRUE(d.generalInfos->fileInfos); }},
      {"empty channel list", InFileInfos("<Ovx_Audio_Channels/>"), "Ovx_Audio_Channels can't be empty",
       [](const VrkMetaData& d) { EXPECT_TRUE(File(d).audioChannels.empty()); }},
      {"empty channel list as two tags", InFileInfos("<Ovx_Audio_Channels></Ovx_Audio_Channels>"),
       "Ovx_Audio_Channels can't be empty", [](const VrkMetaData& d) { EXPECT_TRUE(File(d).audioChannels.empty()); }},
      {"unknown channel list child",
       InFileInfos("<Ovx_Audio_Channels><Chan/><Ovx_Audio_Channel>3</Ovx_Audio_Channel></Ovx_Audio_Channels>"),
       "node Ovx_Audio_Channels can't contain Chan",
       [](const VrkMetaData& d) { EXPECT_EQ(File(d).audioChannels, std::vector<int32_t>{3}); }},
      {"channel count differs",
       InFileInfos("<Ovx_Nb_Audio_Monos>4</Ovx_Nb_Audio_Monos><Ovx_Audio_Channels><Ovx_Audio_Channel>0"
                   "</Ovx_Audio_Channel><Ovx_Audio_Channel>0</Ovx_Audio_Channel><Ovx_Audio_Channel>0"
                   "</Ovx_Audio_Channel></Ovx_Audio_Channels>"),
       "Tarro_File_Infos: the number of audio channels (4) is not the same as the number of Ovx_Audio_Channel "
       "nodes (3)",
       [](const VrkMetaData& d) {
         // The lenient read corrects neither side: the stated count stays 4 while the list holds 3
         // entries, so code using the count as a bound for audioChannels has to check the list
         // size.
         EXPECT_EQ(File(d).monoAudioCount, 4);
         EXPECT_EQ(File(d).audioChannels.size(), 3u);
       }},
      {"unknown session child",
       Wrap("<General_Infos><Tarro_Session_Infos><When/><Session_Name>s</Session_Name></Tarro_Session_Infos>"
            "</General_Infos>"),
       "node Tarro_Session_Infos can't contain When",
       [](const VrkMetaData& d) { EXPECT_EQ(d.generalInfos->sessionInfos.name, "s"); }},
      {"unknown server clip child", InClip("Tarro_Clip_Infos", "<Ovx_Other>1</Ovx_Other><Ovx_Rating>1</Ovx_Rating>"),
       "node Tarro_Clip_Infos can't contain Ovx_Other",
       [](const VrkMetaData& d) { EXPECT_EQ(d.clips[0]->clipInfos->rating, 1); }},
      {"unknown log child", InLog("<Mood>good</Mood><Owner>me</Owner>"), "node Log can't contain Mood",
       [](const VrkMetaData& d) { EXPECT_EQ(FirstLog(d).owner, "me"); }},
      {"log keyword list child", InLog("<Keywords><Word/><Keyword>k</Keyword></Keywords>"),
       "node Keywords can't contain Word", [](const VrkMetaData& d) { EXPECT_EQ(FirstLog(d).keywords.size(), 1u); }},
      {"associated clip list child", InLog("<AssociatedClips><Clip UmID='u'/></AssociatedClips>"),
       "node AssociatedClips can't contain Clip",
       [](const VrkMetaData& d) { EXPECT_TRUE(FirstLog(d).associatedClips.empty()); }},
      {"automatic keyword list child",
       InLog("<AutomaticKeywords><Tag/><AutomaticKeyword Header='h' Type='TEXT'>v</AutomaticKeyword>"
             "</AutomaticKeywords>"),
       "node UserFields can't contain Tag",
       [](const VrkMetaData& d) { EXPECT_EQ(FirstLog(d).automaticKeywords.size(), 1u); }},
      {"log user field list child", InLog("<UserFields><Tag/></UserFields>"), "node UserFields can't contain Tag",
       [](const VrkMetaData& d) { EXPECT_TRUE(FirstLog(d).automaticKeywords.empty()); }},
      {"published group list child",
       InClip("Other_Clip_Infos", "<PublishedGroups><Team>x</Team><Group>g</Group></PublishedGroups>"),
       "node PublishedGroups can't contain Team",
       [](const VrkMetaData& d) { EXPECT_EQ(Other(d).publishedGroups, std::vector<std::string>{"g"}); }},
      {"bin list child", InClip("Other_Clip_Infos", "<Bins><Folder/><Bin>b</Bin></Bins>"),
       "node Bins can't contain Folder", [](const VrkMetaData& d) { EXPECT_EQ(Other(d).bins.size(), 1u); }},
      {"log list child", InClip("Other_Clip_Infos", "<Logs><Entry/><Log/></Logs>"), "node Logs can't contain Entry",
       [](const VrkMetaData& d) { EXPECT_EQ(Other(d).logs.size(), 1u); }},
      {"clip keyword list child", InClip("Other_Clip_Infos", "<Keywords><Word/></Keywords>"),
       "node Keywords can't contain Word", [](const VrkMetaData& d) { EXPECT_TRUE(Other(d).keywords.empty()); }},
      {"clip user field list child",
       InClip("Other_Clip_Infos", "<UserFields><Field/><UserField Header='h' Type='TEXT'>v</UserField></UserFields>"),
       "node UserFields can't contain Field",
       [](const VrkMetaData& d) { EXPECT_EQ(Other(d).userFields.size(), 1u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Compares the whole message, so a change of wording in a reader shows up here.
    EXPECT_EQ(MessageOf([&] { Parse(c.input, true); }), "VrkMetaData::parse Exception: " + c.message);
    // Declared outside the macro because the assignment runs in a block of its own, and the result
    // is needed after it.
    std::unique_ptr<VrkMetaData> lenient;
    // An assertion rather than an expectation: after a throw the pointer would still be null, and
    // the next line dereferences it.
    ASSERT_NO_THROW(lenient = Parse(c.input, false));
    // An ASSERT inside the callback returns from the callback alone, so the remaining cases still
    // run.
    c.lenient(*lenient);
  }
}

// Covers the one block that has no unknown-child case in the table above: OtherClipInfos::Read
// stores such a child and reports success in both modes.
TEST(ClipMetadataFailures, UnknownChildrenOfOtherClipInfosAreKeptEvenWhenStrict) {
  const auto doc = Parse(InClip("Other_Clip_Infos", "<Vendor a='1'><Deep><Deeper/></Deep></Vendor><Label>l</Label>"), true);
  ASSERT_EQ(Other(*doc).keptChildren.size(), 1u);
  // The input has single quotes and the kept text double ones, so the element is serialised again
  // by the reader and not copied byte for byte.
  EXPECT_EQ(Other(*doc).keptChildren[0], "<Vendor a=\"1\"><Deep><Deeper/></Deep></Vendor>");
  // Label follows the unknown element, so this shows that reading goes on after its end tag and
  // does not stop inside Deep.
  EXPECT_EQ(Other(*doc).label, "l");
}

// Goes through the stages at which parse can fail, each with its own prefix: creating the reader,
// finding the first node, checking its name and reading the content.
TEST(ClipMetadataFailures, EntryPointMessages) {
  const std::string comment = "<!-- first --><Vrk_Metadatas/>";
  // The first node decides, so a comment before the root is refused although a valid root follows
  // it.
  EXPECT_EQ(MessageOf([&] { Parse(comment, true); }), "VrkMetaData::parse: node (#comment) is not a Vrk_Metadatas");
  // A wrong root is an error in a lenient read as well, since leniency covers unknown content and
  // not a different document.
  EXPECT_EQ(MessageOf([&] { Parse("<edl/>", false); }), "VrkMetaData::parse: node (edl) is not a Vrk_Metadatas");
  // The root is accepted here and the mismatched end tag turns up while its children are read.
  // Searching backwards from position 0 can match just at the start, so this is a prefix test that
  // leaves the parser's own wording open.
  EXPECT_EQ(MessageOf([&] { Parse("<Vrk_Metadatas><General_Infos></Vrk_Metadatas>", false); })
                .rfind("VrkMetaData::parse std::exception: ", 0),
            0u);
  // Here the text breaks before any root is found, which gives a different prefix from the case
  // above.
  EXPECT_EQ(MessageOf([&] { Parse("<<<", false); }).rfind("VrkMetaData::parse exception: ", 0), 0u);

  const std::string empty = MessageOf([] { VrkMetaData::parse("", 0, false); });
  EXPECT_EQ(empty.rfind("VrkMetaData::parse: can't instantiate a reader with the given data ", 0), 0u) << empty;
  // The start and the end of the message are checked separately, leaving open what is printed for
  // the data between them.
  EXPECT_NE(empty.find(" of size 0: - exception TextReader: empty input buffer"), std::string::npos) << empty;
  // The string has 16 characters, so a stated size of 99 is refused when the reader is created,
  // before any XML is looked at.
  const std::string wrongSize = MessageOf([] { VrkMetaData::parse("<Vrk_Metadatas/>", 99, false); });
  EXPECT_NE(wrongSize.find(" of size 99: - exception TextReader: invalid size"), std::string::npos) << wrongSize;

  // A strict failure leaves nothing behind and raises the wrapped message;
  // a declaration before the root is no node.
  EXPECT_NO_THROW(Parse("<?xml version='1.0'?>\n<Vrk_Metadatas/>", true));
}

// Calls Read without going through parse, which shows that the prefix seen in the table is added
// by parse and that the block readers throw the bare message.
TEST(ClipMetadataFailures, DirectReadPassesMessagesOnUnwrapped) {
  const std::string text = Wrap("<Bogus/>");
  xmlpp::TextReader reader(text, text.size());
  // A new reader stands before the first node, so it has to be moved onto the root before Read can
  // take over.
  ASSERT_TRUE(reader.read());
  VrkMetaData doc;
  EXPECT_EQ(MessageOf([&] { doc.Read(reader, true); }), "node Vrk_Metadatas can't contain Bogus");
}

}  // namespace
