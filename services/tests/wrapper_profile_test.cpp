/*
 * Checks how a file wrapper profile given as XML text becomes a settings object, and how two merge
 * functions edit a clip info XML string in place. The tests are mostly tables of cases run in a
 * loop, each case holding its input and either the expected results or a function that checks
 * them. Profile tests parse the text and then compare fields, or the code and text of the
 * ParsingError that was thrown. Merge tests parse the edited string again and compare its children
 * in order, so a change in position fails as well as a change in content.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/ParsingError.h"
#include "services/WrapperProfile.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

using jobsv2::ParsingError;
using jobsv2::WrapperSettings;

// A profile as requests carry it: prefixed, with the wrapper's xsi:type.
std::string Profile(const std::string& type, const std::string& cfg, const std::string& tail = "") {
  // The arguments go in unescaped, so they must be well-formed and use the p prefix bound here.
  // The type becomes a prefixed value such as "p:WAV", and tail lands beside the configuration,
  // not inside it, which is where Extension is read from.
  return "<p:FileWrapperProfile xmlns:p=\"urn:qvn:profile\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
         "<p:VrkWrapper xsi:type=\"p:" +
         type + "\"><p:VrkWrapperCfg>" + cfg + "</p:VrkWrapperCfg>" + tail + "</p:VrkWrapper></p:FileWrapperProfile>";
}

// The MaxAudiosOut cases fit a number kept in eight bits: 260 gives 260 - 256 = 4, while -1 gives
// 255, which like a plain 255 leaves the default of 16.
TEST(WrapperProfile, ItemsOverrideTheDefaultsByTheirRules) {
  const struct {
    std::string what, type, cfg, tail;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*check)(const WrapperSettings&);
  } cases[] = {
      {"no items", "QuickTime_Movie", "", "",
       [](const WrapperSettings& s) {
         EXPECT_EQ(qvn::media::Code(s.wrapperType), 2);
         // The flag is separate from the value: an explicit 24 further down yields the same number
         // with isDefault false.
         EXPECT_TRUE(s.audioBits.isDefault);
         EXPECT_EQ(s.audioBits.value, 24u);
         EXPECT_EQ(s.maxAudiosOut.value, 16u);
         EXPECT_TRUE(s.stereo);
         EXPECT_TRUE(s.broadcastWaveHeaders);
         EXPECT_FALSE(s.bigEndianAudio);
         // 2 is the result when no policy is given; Keep gives 0 and Skip gives 1.
         EXPECT_EQ(s.closedCaptionPolicy, 2);
         EXPECT_EQ(s.writerType, 1);
         EXPECT_EQ(s.extension, "");
       }},
      {"single file on reference movie", "QuickTime_Reference", "<p:SingleAudioFile>true</p:SingleAudioFile>", "",
       [](const WrapperSettings& s) {
         EXPECT_EQ(qvn::media::Code(s.wrapperType), 6);
         EXPECT_EQ(s.singleAudioFile.value, 1u);
         // The text is not the request's own spelling: "true" went in and "True" is expected.
         EXPECT_EQ(s.singleAudioFile.text, "True");
         EXPECT_FALSE(s.singleAudioFile.isDefault);
       }},
      {"single file elsewhere", "QuickTime_Movie", "<p:SingleAudioFile>true</p:SingleAudioFile>", "",
       [](const WrapperSettings& s) {
         // The same item that took effect on QuickTime_Reference is ignored for this wrapper type,
         // so the setting still counts as default.
         EXPECT_EQ(s.singleAudioFile.value, 0u);
         EXPECT_TRUE(s.singleAudioFile.isDefault);
       }},
      {"audio bits 20", "WAV", "<p:AudioBits>20</p:AudioBits>", "",
       [](const WrapperSettings& s) { EXPECT_EQ(s.audioBits.value, 16u); }},
      {"audio bits 24", "WAV", "<p:AudioBits>24</p:AudioBits>", "",
       [](const WrapperSettings& s) {
         // 24 is kept as given, whereas the case above turns 20 into 16.
         EXPECT_EQ(s.audioBits.value, 24u);
         EXPECT_FALSE(s.audioBits.isDefault);
       }},
      {"audio bits not a number", "WAV", "<p:AudioBits>many</p:AudioBits>", "",
       [](const WrapperSettings& s) { EXPECT_TRUE(s.audioBits.isDefault); }},
      {"max audios 8", "Vrk_MXF", "<p:MaxAudiosOut>8</p:MaxAudiosOut>", "",
       [](const WrapperSettings& s) { EXPECT_EQ(s.maxAudiosOut.value, 8u); }},
      {"max audios 255", "Vrk_MXF", "<p:MaxAudiosOut>255</p:MaxAudiosOut>", "",
       [](const WrapperSettings& s) { EXPECT_TRUE(s.maxAudiosOut.isDefault); }},
      {"max audios -1", "Vrk_MXF", "<p:MaxAudiosOut>-1</p:MaxAudiosOut>", "",
       [](const WrapperSettings& s) { EXPECT_EQ(s.maxAudiosOut.value, 16u); }},
      {"max audios 260", "Vrk_MXF", "<p:MaxAudiosOut>260</p:MaxAudiosOut>", "",
       [](const WrapperSettings& s) { EXPECT_EQ(s.maxAudiosOut.value, 4u); }},
      {"tri-states", "DV",
       "<p:Stereo>false</p:Stereo><p:AsyncWriter>1</p:AsyncWriter><p:BroadcastWaveHeaders>0</p:BroadcastWaveHeaders>",
       "",
       [](const WrapperSettings& s) {
         // Both "false" and "0" switch a setting off. The next case shows that "False" is not
         // recognised and leaves the default of true.
         EXPECT_FALSE(s.stereo);
         EXPECT_EQ(s.asyncWrite.value, 1u);
         EXPECT_FALSE(s.broadcastWaveHeaders);
       }},
      {"tri-state text that is no number", "DV", "<p:Stereo>False</p:Stereo>", "",
       [](const WrapperSettings& s) { EXPECT_TRUE(s.stereo); }},
      {"big endian", "WAV", "<p:AudioEndianness>big</p:AudioEndianness>", "",
       [](const WrapperSettings& s) { EXPECT_TRUE(s.bigEndianAudio); }},
      {"Big endian in other case", "WAV", "<p:AudioEndianness>Big</p:AudioEndianness>", "",
       [](const WrapperSettings& s) { EXPECT_FALSE(s.bigEndianAudio); }},
      {"captions and writer", "MXF_OP1A_SMPTE",
       "<p:ClosedCaptionPolicy>Skip</p:ClosedCaptionPolicy><p:WriterType>Other</p:WriterType>", "",
       [](const WrapperSettings& s) {
         EXPECT_EQ(s.closedCaptionPolicy, 1);
         EXPECT_EQ(s.writerType, 0);
       }},
      {"keep captions, own writer", "MXF_OP1A_SMPTE",
       "<p:ClosedCaptionPolicy>Keep</p:ClosedCaptionPolicy><p:WriterType>Auto</p:WriterType>", "",
       [](const WrapperSettings& s) {
         EXPECT_EQ(s.closedCaptionPolicy, 0);
         EXPECT_EQ(s.writerType, 1);
       }},
      {"keep in other case", "MXF_OP1A_SMPTE",
       "<p:ClosedCaptionPolicy>keep</p:ClosedCaptionPolicy><p:WriterType>Vrk</p:WriterType>", "",
       [](const WrapperSettings& s) {
         // Names are matched by exact case, so "keep" ends at 2 like a missing policy and not at
         // the 0 of "Keep".
         EXPECT_EQ(s.closedCaptionPolicy, 2);
         EXPECT_EQ(s.writerType, 1);
       }},
      {"texts", "MXF_OPAtom_Avid",
       "<p:ChannelsOut>1,2</p:ChannelsOut><p:AvidMetadataTape>T1</p:AvidMetadataTape>"
       "<p:AvidProjectName>News</p:AvidProjectName>",
       "<p:Extension>mxf</p:Extension>",
       [](const WrapperSettings& s) {
         EXPECT_EQ(qvn::media::Code(s.wrapperType), 7);
         // The channel list stays one piece of text; it is not split at the comma.
         EXPECT_EQ(s.channelsOut, "1,2");
         EXPECT_EQ(s.avidMetadataTape, "T1");
         EXPECT_EQ(s.avidProjectName, "News");
         EXPECT_EQ(s.extension, "mxf");
       }},
      {"empty extension", "MXF_OPAtom_Avid", "", "<p:Extension/>",
       [](const WrapperSettings& s) { EXPECT_EQ(s.extension, ""); }},
      {"unknown wrapper", "Matroska", "<p:ChannelsOut>1,2</p:ChannelsOut>", "",
       [](const WrapperSettings& s) {
         // An unknown type name is not refused, unlike a missing or empty one. It yields code -1,
         // and the configuration is not applied: ChannelsOut was given but stays empty.
         EXPECT_EQ(qvn::media::Code(s.wrapperType), -1);
         EXPECT_EQ(s.channelsOut, "");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The returned pointer lives until the end of this full expression, so the reference passed to
    // check is valid during the call. An exception here would end the test and skip the remaining
    // cases.
    c.check(*jobsv2::ParseFileWrapperProfile(Profile(c.type, c.cfg, c.tail)));
  }
}

// Three stages can refuse a profile, each with its own extra text: the XML cannot be read, it has
// no VrkWrapper, or the wrapper's xsi:type is absent or empty.
TEST(WrapperProfile, ProfilesWithoutAUsableWrapperAreRefused) {
  const struct {
    std::string text, extra;
  } cases[] = {
      {"this is not XML", "Invalid wrapper information in the soap request"},
      {"", "Invalid wrapper information in the soap request"},
      {"<FileWrapperProfile><Other/></FileWrapperProfile>", "Invalid VrkWrapper information in the soap request"},
      {"<FileWrapperProfile><VrkWrapper><VrkWrapperCfg/></VrkWrapper></FileWrapperProfile>",
       "Invalid wrapper xsi:type in the soap request"},
      {"<FileWrapperProfile xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><VrkWrapper xsi:type=\"\"/>"
       "</FileWrapperProfile>",
       "Invalid wrapper xsi:type in the soap request"},
  };
  // Twice each: the second answer is the kept reading of the same text.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : cases) {
      try {
        jobsv2::ParseFileWrapperProfile(c.text);
        // Reached only when nothing was thrown. The failure is not fatal, so the remaining cases
        // still run.
        ADD_FAILURE() << c.text << ": accepted";
      } catch (const ParsingError& e) {
        EXPECT_EQ(e.Code(), 30005) << c.text;
        // The expected message is built with the same formatter, so this ties down the code, path
        // and extra text but not the wording around them.
        EXPECT_EQ(std::string(e.what()),
                  ParsingError::FormatMessage(30005, "Dests/DestFile/FileWrapperProfile", c.extra))
            << c.text;
        EXPECT_EQ(e.ExtraInfo(), c.extra);
      }
    }
  }
}

// Items are taken as "//VrkWrapper/VrkWrapperCfg/<item>" selects them: from
// the first wrapper in document order that has the item, within it from the
// first configuration holding it; the wrapper itself is the first one.
TEST(WrapperProfile, ItemsComeFromTheFirstWrapperHoldingThem) {
  // The leading space lets the declaration follow an element name directly, as in "<P" + xsi.
  const std::string xsi = " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
  const struct {
    std::string what, text;
    // Comes from the first wrapper even when a later one supplies items: in the second case DV
    // gives 12, while the extension "wav" and tape "T" come from the WAV wrapper.
    int wrapperType;
    std::string channelsOut, extension, tape;
  } cases[] = {
      {"second configuration of one wrapper",
       "<P" + xsi + "><VrkWrapper xsi:type=\"DV\"><VrkWrapperCfg><AvidMetadataTape>A</AvidMetadataTape>"
       "</VrkWrapperCfg><VrkWrapperCfg><ChannelsOut>3</ChannelsOut><AvidMetadataTape>B</AvidMetadataTape>"
       "</VrkWrapperCfg></VrkWrapper></P>",
       12, "3", "", "A"},
      {"later wrapper fills what the first lacks",
       "<P" + xsi + "><VrkWrapper xsi:type=\"DV\"><VrkWrapperCfg><ChannelsOut>1</ChannelsOut></VrkWrapperCfg>"
       "</VrkWrapper><VrkWrapper xsi:type=\"WAV\"><VrkWrapperCfg><ChannelsOut>2</ChannelsOut>"
       "<AvidMetadataTape>T</AvidMetadataTape></VrkWrapperCfg><Extension>wav</Extension></VrkWrapper></P>",
       12, "1", "wav", "T"},
      {"nested wrapper comes after its parent",
       "<VrkWrapper" + xsi + " xsi:type=\"WAV\"><X><VrkWrapper xsi:type=\"DV\"><VrkWrapperCfg>"
       "<ChannelsOut>5</ChannelsOut></VrkWrapperCfg><Extension>in</Extension></VrkWrapper></X>"
       "<Extension>out</Extension></VrkWrapper>",
       20, "5", "out", ""},
      {"items deeper than a configuration's child are not items",
       "<P" + xsi + "><VrkWrapper xsi:type=\"DV\"><VrkWrapperCfg><G><ChannelsOut>9</ChannelsOut></G>"
       "</VrkWrapperCfg><X><Extension>no</Extension></X></VrkWrapper></P>",
       12, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes a copy because the returned pointer is a temporary that is gone after this statement,
    // while the settings are read until the end of the loop body.
    const WrapperSettings s = *jobsv2::ParseFileWrapperProfile(c.text);
    EXPECT_EQ(qvn::media::Code(s.wrapperType), c.wrapperType);
    EXPECT_EQ(s.channelsOut, c.channelsOut);
    EXPECT_EQ(s.extension, c.extension);
    EXPECT_EQ(s.avidMetadataTape, c.tape);
    // The same selections made by the XPath engine agree.
    MSXMLWrapper2::CXml xml;
    // Fatal on purpose of the queries below, which need a loaded document.
    ASSERT_TRUE(xml.LoadXml(c.text.c_str()));
    const auto text = [&xml](const std::string& path) {
      auto node = xml.SelectSingleNode(path);
      // A missing node becomes an empty string, which is also what the settings hold for an absent
      // item, so both sides compare equal.
      return node && !node->IsNull() ? node->GetText("") : std::string();
    };
    EXPECT_EQ(s.channelsOut, text("//VrkWrapper/VrkWrapperCfg/ChannelsOut"));
    EXPECT_EQ(s.extension, text("//VrkWrapper/Extension"));
    EXPECT_EQ(s.avidMetadataTape, text("//VrkWrapper/VrkWrapperCfg/AvidMetadataTape"));
  }
}

// The root's children as "name=text".
std::vector<std::string> Children(const std::string& xml) {
  MSXMLWrapper2::CXml doc;
  EXPECT_TRUE(doc.LoadXml(xml.c_str())) << xml;
  std::vector<std::string> out;
  auto root = doc.GetRootNode();
  // Without a root the result is an empty list, which then fails against any non-empty
  // expectation.
  if (!root || root->IsNull()) return out;
  auto list = root->GetChildNodes();
  for (size_t i = 0; i < list->GetLength(); ++i) {
    auto item = list->GetItem(i);
    // The node name keeps its prefix, hence "o:A=new" in the expected lists.
    out.push_back(item->GetNodeName() + "=" + item->GetTextContent());
  }
  return out;
}

using Names = std::vector<std::string>;

// A source child removes the first target child of the same name and is then added at the end.
// With A, C in the target and A, B in the source, the old A goes and the order becomes C, A, B. A
// second A in the target survives. Names match without their prefix, so o:A replaces A, and the
// source root's name does not matter.
TEST(OtherClipInfoMerge, ChildrenReplaceTheirFirstNamesake) {
  const struct {
    std::string target, source;
    Names expected;
  } cases[] = {
      {"<Other_Clip_Infos><A>old</A><C>c</C></Other_Clip_Infos>",
       "<Other_Clip_Infos><A>new</A><B>b</B></Other_Clip_Infos>", {"C=c", "A=new", "B=b"}},
      {"<Other_Clip_Infos><A>1</A><A>2</A></Other_Clip_Infos>", "<X><A>new</A></X>", {"A=2", "A=new"}},
      {"", "<Other_Clip_Infos><Tag>t</Tag></Other_Clip_Infos>", {"Tag=t"}},
      {"<Other_Clip_Infos><A>kept</A></Other_Clip_Infos>", "not xml", {"A=kept"}},
      {"<Other_Clip_Infos><A>kept</A></Other_Clip_Infos>", "", {"A=kept"}},
      {"<Other_Clip_Infos><A>old</A></Other_Clip_Infos>",
       "<o:Other_Clip_Infos xmlns:o=\"urn:o\"><o:A>new</o:A></o:Other_Clip_Infos>", {"o:A=new"}},
  };
  for (const auto& c : cases) {
    std::string target = c.target;
    jobsv2::MergeOtherClipInfoChildren(target, c.source);
    EXPECT_EQ(Children(target), c.expected) << c.target << " + " << c.source;
    // Holds for the empty and unreadable sources too: the target is written out anew with an XML
    // declaration even when nothing is merged.
    EXPECT_EQ(target.rfind("<?xml", 0), 0u) << target;
  }
  std::string broken = "<Other_Clip_Infos>";
  // An unreadable target throws, and the string must still hold its old text afterwards.
  EXPECT_THROW(jobsv2::MergeOtherClipInfoChildren(broken, "<X><A/></X>"), ParsingError);
  EXPECT_EQ(broken, "<Other_Clip_Infos>");
}

// Here the source is the element itself, not a container of children. Each namesake is removed and
// a new copy added at the end, so A, B, A becomes B, A, A; with no namesake the element is added
// once.
TEST(OtherClipInfoMerge, ElementReplacesEveryNamesakeOrJoinsOnce) {
  const struct {
    std::string target, source;
    Names expected;
  } cases[] = {
      {"<Other_Clip_Infos><A>1</A><B>b</B><A>2</A></Other_Clip_Infos>", "<A>new</A>", {"B=b", "A=new", "A=new"}},
      {"<Other_Clip_Infos><B>b</B></Other_Clip_Infos>", "<A a='1'>x</A>", {"B=b", "A=x"}},
      {"", "<A>new</A>", {"A=new"}},
  };
  for (const auto& c : cases) {
    std::string target = c.target;
    jobsv2::MergeOtherClipInfoElement(target, c.source);
    // Only names and text are compared, so the attribute in the second case is not checked.
    EXPECT_EQ(Children(target), c.expected) << c.target << " + " << c.source;
  }
  std::string target;
  jobsv2::MergeOtherClipInfoElement(target, "");
  // An empty target still gains its container when there is nothing to add, and here no XML
  // declaration is written.
  EXPECT_EQ(target, "<Other_Clip_Infos></Other_Clip_Infos>");
  for (const char* source : {"<A>", "text"}) {
    // Set again for each source, since the merge edits the string in place.
    target = "<Other_Clip_Infos><A>1</A></Other_Clip_Infos>";
    jobsv2::MergeOtherClipInfoElement(target, source);
    // An unusable source leaves the text exactly as it was, whereas the child merge rewrites it
    // with a declaration.
    EXPECT_EQ(target, "<Other_Clip_Infos><A>1</A></Other_Clip_Infos>") << source;
  }
  target = "<broken";
  // An unreadable target is left alone without an exception, in contrast to the child merge, which
  // throws.
  jobsv2::MergeOtherClipInfoElement(target, "<A/>");
  EXPECT_EQ(target, "<broken");
}

}  // namespace
