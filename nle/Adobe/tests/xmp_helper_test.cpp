// XMP packets of the Adobe target read back through exempi: fields,
// keyword arrays by type, user fields, the marker track and its frame
// rate; failures give no packet; side and packet files.
#include <exempi/xmp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "jobs/edl/nle/NleTimeline.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "nle/Adobe/XmpHelper.h"
#include "nle/Adobe/tests/XmpPacketReader.h"
#include "nle/FCP/tests/ClipInfoFixture.h"
#include "platform/paths/paths.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/testsupport.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace fs = std::filesystem;

namespace {

using nle_test::kDm;
using nle_test::kVrk;

VrkMXFInfoEx ClipInfo(const std::string& otherInfos) { return nle_test::ClipWithInfos(otherInfos); }

// The two Sport keywords are split by a Team one, one keyword has no type and one user field no
// header, so that grouping, order and the missing attributes each show in the packet.
const char* kRichInfos =
    "<Other_Clip_Infos><Owner>ed</Owner><TapeID>T1</TapeID>"
    "<Keywords><Keyword Type='Sport'>goal</Keyword><Keyword Type='Team'>blue</Keyword>"
    "<Keyword Type='Sport'>save</Keyword><Keyword>untyped</Keyword></Keywords>"
    "<ParentKeywords><Keyword Type='Team'>red</Keyword></ParentKeywords>"
    "<UserFields><UserField Header='Cam'>A</UserField><UserField>free</UserField></UserFields>"
    "<AutomaticKeywords><UserField Header='Auto'>x</UserField></AutomaticKeywords>"
    "<Logs><Log GUID='g1'><TC>10:00:02:00</TC><Description>kick</Description></Log>"
    "<Log GUID='g2'><TC>10:00:04:00</TC><Description>shot</Description></Log></Logs>"
    "</Other_Clip_Infos>";

using nle_test::Packet;

// Reads one full packet back through exempi. The logs at 10:00:02:00 and 10:00:04:00 must become
// frame counts from 10:00:00:00 at 25 frames a second: 2 x 25 = 50 and 4 x 25 = 100.
TEST(XmpPacket, FieldsKeywordsUserFieldsAndMarkers) {
  const std::string text = CVrkNLEAdobeXMPHelper::CreateXMPPacket(ClipInfo(kRichInfos), false);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.find("<?xpacket begin"), std::string::npos);
  const Packet p(text);
  ASSERT_TRUE(p.Parsed());
  EXPECT_EQ(p.Get(kVrk, "Owner"), "ed");
  EXPECT_EQ(p.Get(kVrk, "TapeID"), "T1");
  EXPECT_EQ(p.Get(kVrk, "ClipName"), "clip01");
  EXPECT_EQ(p.Get(kVrk, "Nb_Videos"), "1");
  // The array is named after the keyword's type, and its items keep document order although a Team
  // keyword stands between them.
  EXPECT_EQ(p.Items(kVrk, "Sport"), (std::vector<std::string>{"goal", "save"}));
  // Parent keywords come after the keywords of the same type.
  EXPECT_EQ(p.Items(kVrk, "Team"), (std::vector<std::string>{"blue", "red"}));
  // Header and text are joined by " : ", so a field without a header keeps an empty left side. The
  // automatic keywords end up in the same array, after the user fields.
  EXPECT_EQ(p.Items(kVrk, "UserField"), (std::vector<std::string>{"Cam : A", " : free", "Auto : x"}));
  EXPECT_EQ(p.Get(kDm, "Tracks[1]/xmpDM:trackName"), "Comment");
  EXPECT_EQ(p.Get(kDm, "Tracks[1]/xmpDM:trackType"), "Comment");
  EXPECT_EQ(p.Get(kDm, "Tracks[1]/xmpDM:frameRate"), "f25");
  EXPECT_EQ(p.Get(kDm, "Tracks[1]/xmpDM:markers[1]/xmpDM:startTime"), "50");
  EXPECT_EQ(p.Get(kDm, "Tracks[1]/xmpDM:markers[1]/xmpDM:comment"), "kick");
  EXPECT_EQ(p.Get(kDm, "Tracks[1]/xmpDM:markers[1]/xmpDM:name"), "g1");
  EXPECT_EQ(p.Get(kDm, "Tracks[1]/xmpDM:markers[2]/xmpDM:startTime"), "100");
  // Asking for one marker too many pins the count at exactly two.
  EXPECT_EQ(p.Get(kDm, "Tracks[1]/xmpDM:markers[3]/xmpDM:startTime"), "<absent>");

  // With true as the second argument the packet comes without its xpacket wrapper, yet it must
  // still parse to the same fields.
  const std::string bare = CVrkNLEAdobeXMPHelper::CreateXMPPacket(ClipInfo(kRichInfos), true);
  EXPECT_EQ(bare.find("<?xpacket"), std::string::npos);
  EXPECT_EQ(Packet(bare).Get(kVrk, "Owner"), "ed");
}

// The packet's fields are those of the clip metadata document (written out
// and read back here), whatever shape the other-clip-information block has.
TEST(XmpPacket, FieldsAreTheMetadataDocumentsOwn) {
  struct Case {
    const char* name;
    std::string block;
    std::string incoming;  // the block a request brings in
  };
  const Case cases[] = {
      {"rich", kRichInfos, ""},
      {"incoming owner", kRichInfos, "<Other_Clip_Infos><Owner>incoming</Owner></Other_Clip_Infos>"},
      {"other root", "<Halvorin_Clip_Infos><Owner>h</Owner><TapeID>T</TapeID></Halvorin_Clip_Infos>", ""},
      {"unparsable", "<Other_Clip_Infos><Owner>x</Own", ""},
      {"none", "", ""},
  };
  // Pairs each XMP property with the path, below the Clip element, of the metadata node it must
  // equal. The names can differ: ClipName is read from LongClipName.
  const struct {
    const char* property;
    const char* xpath;
  } fields[] = {{"Owner", "Other_Clip_Infos/Owner"},
                {"TapeID", "Other_Clip_Infos/TapeID"},
                {"ClipName", "Other_Clip_Infos/LongClipName"},
                {"NumClip", "Tarro_Clip_Infos/Ovx_NumClip"},
                {"Short_IN_TC", "Tarro_Clip_Infos/Ovx_Short_IN_TC_str"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VrkMXFInfoEx info = ClipInfo(c.block);
    info.m_szOtherClipInfos = c.incoming;
    // The expected document is built from a copy, so that merging the incoming block there leaves
    // info as it was for CreateXMPPacket, which has to reach the same fields by itself.
    VrkMXFInfoEx copy(info);
    VrkMXFInfoEx::ProcessOther_Clip_Infos(copy);
    MSXMLWrapper2::CXml document;
    ASSERT_TRUE(document.LoadXml(VrkMXFInfoEx::GetMetadataXmlString(copy, std::string(), 0).c_str()));
    const Packet p(CVrkNLEAdobeXMPHelper::CreateXMPPacket(info, true));
    ASSERT_TRUE(p.Parsed());
    for (const auto& f : fields) {
      const auto node = document.SelectSingleNode(std::string("/Vrk_Metadatas/Clips_Infos/Clip/") + f.xpath);
      // A node missing from the document must be missing from the packet too, which is how the
      // unparsable and empty blocks are checked without expected values of their own.
      EXPECT_EQ(p.Get(kVrk, f.property), node && !node->IsNull() ? node->GetTextContent() : "<absent>")
          << f.property;
    }
    // The logs are the clip's own.
    CVrkNLELocators locators;
    // The expectation is computed from the locators of the same info, so a case with fewer than
    // two logs expects no second marker.
    locators.AddLocatorsFromMXFInfoEx(&info);
    EXPECT_EQ(p.Get(kDm, "Tracks[1]/xmpDM:markers[2]/xmpDM:startTime"),
              locators.CountLocators() >= 2 ? "100" : "<absent>");
  }
}

// The block with a namespace declaration that no name uses after its root
// element's name.
std::string WithUnusedNamespace(const std::string& block) {
  // With no root element to carry a declaration, an empty block goes through unchanged and both
  // packets come from the same input.
  if (block.empty()) return block;
  // Steps over each "<?" and "<!", including the declarations inside an internal subset, to the
  // root's start tag, then to the end of its name. For "<Other_Clip_Infos><Owner>" that is index
  // 17, just before the ">". A block that isn't empty must have such a tag, as substr throws when
  // the search ends at npos.
  std::size_t at = 0;
  while ((at = block.find('<', at)) != std::string::npos && (block[at + 1] == '?' || block[at + 1] == '!')) ++at;
  at = block.find_first_of(" />", at);
  return block.substr(0, at) + " xmlns:u='urn:unused'" + block.substr(at);
}

// Cuts the start tag and the value but leaves the end tag. Both packets are cut alike, so they
// still compare equal when only this time differs.
std::string WithoutBackupTime(std::string packet) {
  const std::size_t from = packet.find("<VRK:Backup_Time>");
  if (from != std::string::npos) packet.erase(from, packet.find("</VRK:Backup_Time>", from) - from);
  return packet;
}

// XMP arrays count from 1, so the loop asks for n + 1 and stops at the first marker without a
// start time.
int MarkerCount(const Packet& p) {
  int n = 0;
  while (p.Get(kDm, "Tracks[1]/xmpDM:markers[" + std::to_string(n + 1) + "]/xmpDM:startTime") != "<absent>") ++n;
  return n;
}

// A block without namespace declarations is read in one pass, any other
// through the document model. An unused declaration changes no name: both
// readings make the same packet, malformed blocks giving no field either way.
TEST(XmpPacket, BlockReadInOnePassAsTheDocumentModelReadsIt) {
  // The root adds a level of its own: 4095 inner elements make a depth of 4096, which is still
  // read, and 4096 make 4097, which is refused. Owner stands before the deep part, so a refused
  // block must also drop what was read before the limit was hit.
  const auto nested = [](int levels) {
    std::string block = "<Other_Clip_Infos><Owner>ed</Owner>";
    for (int i = 0; i < levels; ++i) block += "<d>";
    for (int i = 0; i < levels; ++i) block += "</d>";
    return block + "</Other_Clip_Infos>";
  };
  // Each case gives the owner and the number of markers expected. The empty block comes right
  // after the rich one, so values left over from the previous reading would show. In "text pieces"
  // the CDATA, entity and character reference join up while the comment and the processing
  // instruction vanish: a<b, c&d, A, e and f give "a<bc&dAef". In "declared encoding" the single
  // byte E9 must come out as the UTF-8 pair C3 A9.
  const struct {
    const char* name;
    std::string block;
    const char* owner;
    int markers;
  } cases[] = {
      {"rich", kRichInfos, "ed", 2},
      {"none after a block with fields", "", "<absent>", 0},
      {"first leaf, direct text, list items only",
       "<Other_Clip_Infos><Owner>first</Owner><Owner>second</Owner><LongClipName>L<i>inner</i>M</LongClipName>"
       "<TCInDate/><Keywords><Keyword Type='A'>x<Keyword Type='B'>y</Keyword>z</Keyword><Keyword Type=''>e</Keyword>"
       "<Keyword xml:lang='en' Type='C'>c</Keyword><UserField Header='no'>n</UserField></Keywords>"
       "<Keywords><Keyword Type='A'>again</Keyword></Keywords><ParentKeywords><Keyword Type='A'>p</Keyword>"
       "</ParentKeywords><UserFields><UserField>bare</UserField><UserField Header='H'>v<b>b</b></UserField>"
       "</UserFields><AutomaticKeywords><UserField Header='Auto'>a</UserField></AutomaticKeywords></Other_Clip_Infos>",
       "first", 0},
      {"logs",
       "<Other_Clip_Infos><Logs><Log GUID='a'><TC>bad</TC><Description>d</Description></Log>"
       "<Log><TC>10:00:01:00</TC></Log><Log GUID='c'><Description>d1</Description><Description>d2</Description>"
       "<TC>10:00:03:00</TC><TC>10:00:00:00</TC></Log><Log GUID='o'><TC>11:00:00:00</TC></Log>"
       "<Log GUID='e'><TC>10:00:01:00</TC><Description>equal</Description></Log>"
       "<X><Log GUID='n'><TC>10:00:01:00</TC></Log></X></Logs><Logs><Log GUID='s'><TC>10:00:05:00</TC></Log></Logs>"
       "<Log GUID='top'><TC>10:00:01:00</TC></Log></Other_Clip_Infos>",
       "<absent>", 4},
      {"text pieces",
       "<Other_Clip_Infos>\n <Owner><![CDATA[a<b]]>c&amp;d&#65;<!--c-->e<?pi z?>f</Owner>\r\n <Logs>\n  "
       "<Log GUID='g'>\n   <TC>10:00:01:00</TC>\n   <Description>two\nlines</Description>\n  </Log>\n </Logs>\n"
       "</Other_Clip_Infos>\n",
       "a<bc&dAef", 1},
      {"declared encoding",
       "<?xml version='1.0' encoding='windows-1252'?><Other_Clip_Infos><Owner>caf\xe9</Owner><Logs>"
       "<Log GUID='\xe9'><TC>10:00:01:00</TC><Description>\x80</Description></Log></Logs></Other_Clip_Infos>",
       "caf\xc3\xa9", 1},
      {"internal subset",
       "<!DOCTYPE Other_Clip_Infos [<!ENTITY e 'ent'><!ATTLIST Keyword Type CDATA 'Def'>]><Other_Clip_Infos>"
       "<Owner>&e;x</Owner><Keywords><Keyword>k</Keyword></Keywords></Other_Clip_Infos>",
       "entx", 0},
      {"Halvorin root: logs only",
       "<Halvorin_Clip_Infos><Owner>h</Owner><Logs><Log GUID='a'><TC>10:00:01:00</TC></Log>"
       "<Log GUID='b'><TC>10:00:02:00</TC></Log></Logs></Halvorin_Clip_Infos>",
       "<absent>", 2},
      {"other root", "<Clip_Infos><Owner>ed</Owner><Logs><Log><TC>10:00:01:00</TC></Log></Logs></Clip_Infos>",
       "<absent>", 0},
      {"deepest nesting", nested(4095), "ed", 0},
      {"nested too deep", nested(4096), "<absent>", 0},
      {"unterminated", "<Other_Clip_Infos><Owner>ed</Owner><Logs><Log><TC>10:00:01:00</TC></Log>", "<absent>", 0},
      {"trailing text", "<Other_Clip_Infos><Owner>ed</Owner></Other_Clip_Infos>junk", "<absent>", 0},
      {"NUL inside", std::string("<Other_Clip_Infos><Owner>e\0d</Owner></Other_Clip_Infos>", 53), "<absent>", 0},
      {"invalid UTF-8", "<Other_Clip_Infos><Owner>\xC3\x28</Owner></Other_Clip_Infos>", "<absent>", 0},
  };
  // The block as it stands (the fixture's clip name rewrites it).
  const auto packet = [](const std::string& block) {
    VrkMXFInfoEx info = ClipInfo("");
    info.m_szOtherClipInfosXml = block;
    return CVrkNLEAdobeXMPHelper::CreateXMPPacket(info, false);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same content goes in twice: as it stands for the one-pass reading, then with a
    // declaration added to force the document model.
    const std::string scanned = packet(c.block);
    const std::string modelled = packet(WithUnusedNamespace(c.block));
    // Two empty packets would also compare equal, so this has to come before the comparison.
    ASSERT_FALSE(scanned.empty());
    EXPECT_EQ(WithoutBackupTime(scanned), WithoutBackupTime(modelled));
    const Packet p(scanned);
    // Agreement alone would not show that both readings are right, so the result is also held
    // against fixed values.
    EXPECT_EQ(p.Get(kVrk, "Owner"), c.owner);
    EXPECT_EQ(MarkerCount(p), c.markers);
  }
}

// Without logs the track and its frame rate are still written, but the markers array is left out
// altogether rather than written empty.
TEST(XmpPacket, NoLocatorsGiveATrackWithoutMarkers) {
  const Packet p(CVrkNLEAdobeXMPHelper::CreateXMPPacket(ClipInfo("<Other_Clip_Infos/>"), false));
  EXPECT_EQ(p.Get(kDm, "Tracks[1]/xmpDM:frameRate"), "f25");
  EXPECT_EQ(p.Get(kDm, "Tracks[1]/xmpDM:markers"), "<absent>");
  EXPECT_EQ(p.Get(kVrk, "Owner"), "<absent>");
}

// The progressive flag matters for systems 6, 7 and 8, where it doubles the rate: system 6 gives
// f25 or f50. The "s" stands between numerator and denominator, so f30000s1001 is 30000/1001,
// about 29.97. Systems 0 and 9 have no rate and give an empty string.
TEST(XmpPacket, FrameRates) {
  const struct {
    int system;
    int progressive;
    const char* rate;
  } cases[] = {{1, 0, "f24000s1001"}, {2, 1, "f24"},         {4, 0, "f30000s1001"}, {5, 0, "f30"},
               {6, 0, "f25"},         {6, 1, "f50"},         {7, 1, "f60000s1001"}, {7, 0, "f30000s1001"},
               {8, 1, "f60"},         {8, 0, "f30"},         {0, 0, ""},            {9, 1, ""}};
  for (const auto& c : cases) {
    VrkMXFInfoEx info;
    info.m_nVideoSystem = c.system;
    info.m_nProgressive = c.progressive;
    EXPECT_EQ(CVrkNLEAdobeXMPHelper::GetXmpFrameRate(info), c.rate) << c.system << "/" << c.progressive;
  }
}

TEST(XmpPacket, EightThreadsMakeEightDistinctPackets) {
  // Sized before the threads start, so each thread assigns its own element with no lock and no
  // reallocation moves the strings.
  std::vector<std::string> packets(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([i, &packets] {
      // The index is captured by value because the loop goes on changing it while the threads run.
      // State shared between calls would show as another thread's owner in a packet.
      packets[i] = CVrkNLEAdobeXMPHelper::CreateXMPPacket(
          ClipInfo("<Other_Clip_Infos><Owner>owner" + std::to_string(i) + "</Owner></Other_Clip_Infos>"), false);
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Packet(packets[i]).Get(kVrk, "Owner"), "owner" + std::to_string(i));
}

// GoogleTest builds a new fixture object for each test, so the root lasts for one test body and no
// test relies on the files of another.
class XmpFiles : public ::testing::Test {
 protected:
  qvn::testsupport::ScopedRoot root;
};

TEST_F(XmpFiles, SideFileKeptUnlessOverwrittenAndEmptyPacketsNeverWritten) {
  const fs::path dir = qvn::platform::MapWindowsPath("D:\\Media");
  fs::create_directories(dir);
  const std::string side = "D:\\Media\\clip01.mov.xmp";
  // An empty packet is refused before anything is created, even though the folder exists.
  EXPECT_FALSE(CVrkNLEAdobeXMPHelper::WriteXMPToFile("", side, false));
  EXPECT_FALSE(fs::exists(dir / "clip01.mov.xmp"));
  EXPECT_TRUE(CVrkNLEAdobeXMPHelper::WriteXMPToFile("first", side, false));
  // The result is true although nothing is written: without the overwrite flag, an existing side
  // file counts as success and "first" stays.
  EXPECT_TRUE(CVrkNLEAdobeXMPHelper::WriteXMPToFile("second", side, false));
  EXPECT_EQ(qvn::testsupport::ReadFile(dir / "clip01.mov.xmp"), "first");
  EXPECT_TRUE(CVrkNLEAdobeXMPHelper::WriteXMPToFile("third", side, true));
  EXPECT_EQ(qvn::testsupport::ReadFile(dir / "clip01.mov.xmp"), "third");
  // A missing folder is a failure; the write doesn't create it.
  EXPECT_FALSE(CVrkNLEAdobeXMPHelper::WriteXMPToFile("x", "D:\\Missing\\a.xmp", true));
  // One entry means that no temporary file is left beside the side file.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1);
}

// The old 300 bytes must survive a failed overwrite. A write straight into the file would have
// truncated it before failing, so the new text may only replace it once it is complete.
TEST_F(XmpFiles, ASideFileWriteCutShortKeepsTheOldFile) {
  const fs::path dir = qvn::platform::MapWindowsPath("D:\\Media");
  fs::create_directories(dir);
  const std::string side = "D:\\Media\\clip02.mov.xmp";
  const std::string old(300, 'o');
  ASSERT_TRUE(CVrkNLEAdobeXMPHelper::WriteXMPToFile(old, side, true));
  {
    // Set after the old file is written, since 300 bytes would not pass the limit either. Of the
    // new 400 bytes at most 100 fit, so the write fails partway.
    qvn::testsupport::ScopedFileSizeLimit full(100);
    ASSERT_TRUE(full.Ok());
    EXPECT_FALSE(CVrkNLEAdobeXMPHelper::WriteXMPToFile(std::string(400, 'n'), side, true));
  }
  EXPECT_EQ(qvn::testsupport::ReadFile(dir / "clip02.mov.xmp"), old);
  // The partly written new file must be gone as well, leaving only the old one.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1);
}

// The path goes both ways: an empty one asks for a new file and receives its name, a filled one
// has that same file rewritten. A refused packet leaves it empty.
TEST_F(XmpFiles, PacketFileIsPrivateInTheRuntimeFolderAndReplacedInPlace) {
  std::string path;
  EXPECT_FALSE(CVrkNLEAdobeXMPHelper::WriteXMPPacketFile(path, ""));
  EXPECT_TRUE(path.empty());
  ASSERT_TRUE(CVrkNLEAdobeXMPHelper::WriteXMPPacketFile(path, "one"));
  const fs::path file(path);
  EXPECT_EQ(file.parent_path(), qvn::platform::RuntimeDir());
  EXPECT_EQ(file.extension(), ".rdf");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Read and write for the owner alone, with no rights for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string kept = path;
  ASSERT_TRUE(CVrkNLEAdobeXMPHelper::WriteXMPPacketFile(path, "two"));
  EXPECT_EQ(path, kept);
  EXPECT_EQ(qvn::testsupport::ReadFile(file), "two");
  // A second empty path must get a name of its own, so that two callers don't share one packet
  // file.
  std::string other;
  ASSERT_TRUE(CVrkNLEAdobeXMPHelper::WriteXMPPacketFile(other, "three"));
  EXPECT_NE(other, path);
  fs::remove(path);
  fs::remove(other);
}

}  // namespace
