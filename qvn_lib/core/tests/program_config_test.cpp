/*
 * Checks how the program configuration is read from XML, completed with default entries and
 * written back. Most tests write a small file, build a configuration from it, save, and then read
 * the result with a second object, so that what is compared has really been through the disk.
 * Missing, incomplete and damaged files and a save that fails midway are covered as well. The last
 * group builds single entries from XML fragments and looks at the values they fall back to and at
 * the two forms in which they are written.
 */
#include "qvn_lib/core/QvnXMLConfig.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths/paths.h"
#include "qvn_lib/settings/QvnStatus.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/testsupport.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

namespace fs = std::filesystem;
using qvn::testsupport::ReadFile;

// Reduces a list to its names, so that one comparison checks content and order together.
std::vector<std::string> Names(const std::vector<NLEEntry>& list) {
  std::vector<std::string> names;
  for (const auto& e : list) names.push_back(e.name);
  return names;
}

// The order matters: types missing from a file are appended in this sequence.
const std::vector<std::string> kDefaults{"Avid", "FinalCutPro", "Vrk EDL", "Tolvo"};

// dir_ holds the configuration file of most tests, addressed by its real path. root_ serves the
// test that goes through a Windows path.
class ProgramConfigTest : public ::testing::Test {
 protected:
  qvn::testsupport::ScopedRoot root_;
  qvn::testsupport::TempDir dir_;
  std::string Path() const { return dir_.FileString("Quorvane.xml"); }
  void Write(const std::string& text) { dir_.WriteFile("Quorvane.xml", text); }
  std::string Config(const std::string& dragAndDrop, const std::string& rest = "") {
    return "<Quorvane><Config><DragAndDrop><NLEs>" + dragAndDrop + "</NLEs></DragAndDrop>" + rest +
           "</Config></Quorvane>";
  }
  // Lets a separate parser judge the saved file, so a mistake shared by the program's own writer
  // and reader still shows. xmllint has to be installed where the tests run.
  void ExpectXmllintAccepts() {
    auto r = qvn::testsupport::RunCommand({"xmllint", "--noout", Path()});
    EXPECT_TRUE(r.Ok()) << r.err;
  }
};

TEST_F(ProgramConfigTest, NoFileGivesAnEmptyConfigurationAndSavingIntoAMissingFolderWritesNothing) {
  CQvnXMLConfig config(Path());
  // Without a file the list stays empty; the defaults come only once a Config element has been
  // read.
  EXPECT_TRUE(config.GetDragAndDropList().empty());
  EXPECT_TRUE(config.GetScanFolders().empty());
  // Save does not create the missing folder; it returns false.
  CQvnXMLConfig missing(dir_.FileString("Quorvane/Quorvane.xml"));
  EXPECT_FALSE(missing.Save());
  EXPECT_FALSE(fs::exists(dir_.File("Quorvane")));
}

TEST_F(ProgramConfigTest, AnEmptyConfigGetsTheFourDefaultsAndSavesThem) {
  Write("<Quorvane><Config/></Quorvane>");
  CQvnXMLConfig config(Path());
  EXPECT_EQ(Names(config.GetDragAndDropList()), kDefaults);
  EXPECT_TRUE(config.GetScanFolders().empty());
  EXPECT_TRUE(config.GetScanXMLs().empty());
  const auto& avid = config.GetDragAndDropList()[0];
  ASSERT_TRUE(avid.CheckIn && avid.EDLTargetPath);
  EXPECT_EQ(avid.EDLTargetPath->path, "C:/");
  EXPECT_EQ(avid.CheckIn->host, "http://[your IP address]:8080/services/Assets");
  EXPECT_EQ(config.GetDragAndDropList()[1].FieldsToMap.size(), 6u);
  ASSERT_TRUE(config.Save());
  ExpectXmllintAccepts();
  // Reads the saved file afresh, so the values below come from disk and not from the first object.
  CQvnXMLConfig again(Path());
  EXPECT_EQ(Names(again.GetDragAndDropList()), kDefaults);
  EXPECT_EQ(again.GetDragAndDropList()[1].QTLocalPath, "///Volumes/[volume name]/Users/[any user]/Movies/");
  EXPECT_EQ(again.GetDragAndDropList()[1].FieldsToMap[3].xpath,
            "/Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_Rating");
  EXPECT_EQ(again.GetDragAndDropList()[0].CheckIn->uri,
            "interplay://[your Avid Workgroup]/Incoming Media/[optional(s) folder(s)]");
  // Saving must leave nothing but the configuration itself in the folder.
  for (const auto& f : fs::directory_iterator(dir_.Path())) {
    EXPECT_EQ(f.path().filename(), "Quorvane.xml") << "left behind: " << f.path();
  }
}

TEST_F(ProgramConfigTest, MissingTypesAreAppendedAfterTheFileEntries) {
  Write(Config("<NLE name='FinalCutPro' isActive='true'/>"));
  CQvnXMLConfig config(Path());
  // The file's entry keeps its place and is not added twice; the other three follow in the order
  // of kDefaults.
  EXPECT_EQ(Names(config.GetDragAndDropList()),
            (std::vector<std::string>{"FinalCutPro", "Avid", "Vrk EDL", "Tolvo"}));
  EXPECT_TRUE(config.GetDragAndDropList()[0].isActive);
}

TEST_F(ProgramConfigTest, ScanListsIdsAndANestedQuorvaneElement) {
  // The ids cover number parsing: "7x" gives 7, a missing id gives 0 and " -3" gives -3. The
  // Quorvane element sits one level down and must still be found.
  Write("<Outer><Quorvane><Config><ScanFolders><ScanFolder id='7x'/><ScanFolder/></ScanFolders>"
        "<ScanXMLs><ScanXML id=' -3'><NLEs><NLE name='Adobe'/></NLEs></ScanXML></ScanXMLs></Config></Quorvane></Outer>");
  CQvnXMLConfig config(Path());
  ASSERT_EQ(config.GetScanFolders().size(), 2u);
  EXPECT_EQ(config.GetScanFolders()[0].id, 7);
  EXPECT_EQ(config.GetScanFolders()[1].id, 0);
  // A scan folder without any NLE element gets the full set of defaults.
  EXPECT_EQ(Names(config.GetScanFolders()[0].nles), kDefaults);
  ASSERT_EQ(config.GetScanXMLs().size(), 1u);
  EXPECT_EQ(config.GetScanXMLs()[0].id, -3);
  // An unknown type is kept in front and stands in for none of the defaults, so this list has five
  // entries.
  EXPECT_EQ(Names(config.GetScanXMLs()[0].nles),
            (std::vector<std::string>{"Adobe", "Avid", "FinalCutPro", "Vrk EDL", "Tolvo"}));
  EXPECT_EQ(config.GetScanXMLs()[0].nles[0].ToXml(NLEXmlForm::Storage), "<NLE name=\"Adobe\" isActive=\"false\"></NLE>");
  // The file has no DragAndDrop element at all, and the defaults are filled in all the same.
  EXPECT_EQ(Names(config.GetDragAndDropList()), kDefaults);
  ASSERT_TRUE(config.Save());
  ExpectXmllintAccepts();
  CQvnXMLConfig again(Path());
  EXPECT_EQ(again.GetScanXMLs()[0].id, -3);
  EXPECT_EQ(again.GetScanFolders()[0].id, 7);
}

TEST_F(ProgramConfigTest, PasswordsAreOnDiskOnlyProtectedAndReadBackEqual) {
  // Both passwords stand unprotected in the input, which has to be accepted. The first one
  // contains characters that XML must escape.
  Write(Config("<NLE name='Avid'><CheckIn isActive='true' username='u' password='a&amp;b&lt;c\"' uri='x' host='h'/></NLE>"
               "<NLE name='Tolvo'><Referencing dsn='db' username='t' password='tolvo-secret'/></NLE>"));
  {
    CQvnXMLConfig config(Path());
    EXPECT_EQ(config.GetDragAndDropList()[0].CheckIn->password.Text(), "a&b<c\"");
    ASSERT_TRUE(config.Save());
  }
  const std::string disk = ReadFile(Path());
  // The raw text is searched, so a password left anywhere in the file would be found. The next
  // check looks for the escaped spelling, the form in which the other one would appear.
  EXPECT_EQ(disk.find("tolvo-secret"), std::string::npos);
  EXPECT_EQ(disk.find("a&amp;b"), std::string::npos);
  MSXMLWrapper2::CXml xml;
  ASSERT_TRUE(xml.Load(Path()));
  auto checkIn = xml.SelectSingleNode("//NLE[@name='Avid']/CheckIn");
  ASSERT_FALSE(checkIn->IsNull());
  // rfind with position 0 tests for a prefix: the stored value has to begin with the marker of the
  // protected form.
  EXPECT_EQ(checkIn->GetAttribute("password").rfind("qvnp1:", 0), 0u);
  ExpectXmllintAccepts();

  CQvnXMLConfig again(Path());
  const NLEEntry& avid = again.GetDragAndDropList()[0];
  EXPECT_EQ(avid.CheckIn->password.Text(), "a&b<c\"");
  EXPECT_EQ(again.GetDragAndDropList()[1].Referencing->password.Text(), "tolvo-secret");
  // The plain form carries the readable password, escaped for an attribute; only the storage form
  // protects it.
  EXPECT_NE(avid.ToXml(NLEXmlForm::Plain).find("password=\"a&amp;b&lt;c&quot;\""), std::string::npos);
}

TEST_F(ProgramConfigTest, AWellFormedFileWithoutConfigThrows1007AndKeepsTheContent) {
  Write(Config("<NLE name='Avid'/>"));
  CQvnXMLConfig config(Path());
  // Replaces the good file after it was loaded, so the object has content to lose.
  Write("<Quorvane><Other/></Quorvane>");
  try {
    config.Load();
    // Reached only if Load returns normally.
    ADD_FAILURE() << "no exception";
  } catch (const QvnStatus& s) {
    EXPECT_EQ(s.GetCode(), 1007);
  }
  // The failed load must leave the earlier lists as they were.
  EXPECT_EQ(Names(config.GetDragAndDropList()), kDefaults);
  // The constructor loads too and passes the exception on. The braces matter: with parentheses
  // this could be read as the declaration of a function named Path.
  EXPECT_THROW(CQvnXMLConfig{Path()}, QvnStatus);
}

TEST_F(ProgramConfigTest, ADamagedFileIsKeptAsBadBeforeAnythingSavesOverIt) {
  const std::string damaged = "<Quorvane><Config><DragAndDrop>";
  Write(damaged);
  CQvnXMLConfig config(Path());
  EXPECT_TRUE(config.GetDragAndDropList().empty());
  EXPECT_EQ(ReadFile(Path() + ".bad"), damaged);
  // The damaged file is moved, not copied, so its old name is free for the next save.
  EXPECT_FALSE(fs::exists(Path()));
  ASSERT_TRUE(config.Save());
  // Saving a good file leaves the copy of the damaged one alone.
  EXPECT_EQ(ReadFile(Path() + ".bad"), damaged);
  ExpectXmllintAccepts();

  // Damaged after loading: moved aside by the save itself.
  Write("garbage");
  ASSERT_TRUE(config.Save());
  // There is one .bad file; the newer damaged content replaces the earlier.
  EXPECT_EQ(ReadFile(Path() + ".bad"), "garbage");
}

// A save that the disk cuts short leaves the file as it was, and no part of
// the new one beside it.
TEST_F(ProgramConfigTest, ASaveCutShortKeepsTheOldFileWhole) {
  Write("<Quorvane><Config/></Quorvane>");
  CQvnXMLConfig config(Path());
  ASSERT_TRUE(config.Save());
  const std::string saved = ReadFile(Path());
  // The new file must be clearly larger than the limit of 100 bytes below, or the save would not
  // be cut short.
  ASSERT_GT(saved.size(), 200u);
  // The added comment makes the old file differ from anything Save writes, so finding it again
  // proves that the file was not rewritten.
  Write(saved + "<!-- the old file -->");
  {
    // The limit holds for this block only and is gone before the results are read.
    qvn::testsupport::ScopedFileSizeLimit full(100);
    ASSERT_TRUE(full.Ok());
    EXPECT_FALSE(config.Save());
  }
  EXPECT_EQ(ReadFile(Path()), saved + "<!-- the old file -->");
  // One entry in the folder means that no partial file stayed behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 1);
}

TEST_F(ProgramConfigTest, TheWindowsPathOfTheUsersConfigurationIsMappedBelowTheDataRoot) {
  const std::string path = GetProgramConfigPath();
  EXPECT_EQ(path.rfind("C:\\Users\\", 0), 0u);
  EXPECT_NE(path.find("\\AppData\\Local\\Quorvane\\Quorvane.xml"), std::string::npos);
  CQvnXMLConfig config(path);
  EXPECT_FALSE(config.Save());  // the Quorvane subfolder is not made here
  const fs::path file = qvn::platform::MapWindowsPath(path);
  EXPECT_EQ(file.string().rfind(root_.Root().string(), 0), 0u);
  // Once the folder exists, the same object can save; the earlier failure has no lasting effect.
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(config.Save());
  EXPECT_TRUE(fs::is_regular_file(file));
}

// Builds one entry from an XML fragment. It uses EXPECT_TRUE because the ASSERT macros need a
// function that returns void.
NLEEntry ReadEntry(const std::string& nle) {
  MSXMLWrapper2::CXml xml;
  EXPECT_TRUE(xml.LoadXml(nle.c_str()));
  return NLEEntry(*xml.GetRootNode());
}

TEST(NLEEntryTest, ReadingEdgeCases) {
  qvn::testsupport::ScopedRoot root;
  NLEEntry avid = ReadEntry("<NLE name='Avid' isActive='true'/>");
  // The parts exist even when the file does not mention them. Their texts are empty, unlike the
  // placeholders that MakeDefault puts in.
  ASSERT_TRUE(avid.CheckIn && avid.EDLTargetPath && avid.Referencing);
  EXPECT_EQ(avid.CheckIn->uri, "");
  EXPECT_EQ(avid.CheckIn->host, "");
  EXPECT_FALSE(avid.CheckIn->isActive);
  EXPECT_EQ(avid.CheckIn->masterIdGeneration, MasterIdGeneration::Random);

  // Once a CheckIn element is there, only the exact spelling "Random" selects that mode; an empty
  // or lower-case value falls to BasedOnUmID.
  for (const char* mode : {"", "random", "BasedOnUmID"}) {
    NLEEntry e = ReadEntry(std::string("<NLE name='Avid'><CheckIn masterIdGeneration='") + mode + "'/></NLE>");
    EXPECT_EQ(e.CheckIn->masterIdGeneration, MasterIdGeneration::BasedOnUmID) << mode;
  }
  EXPECT_EQ(ReadEntry("<NLE name='Avid'><CheckIn masterIdGeneration='Random'/></NLE>").CheckIn->masterIdGeneration,
            MasterIdGeneration::Random);

  std::string five;
  for (int i = 0; i < 5; ++i) five += "<FieldToMap name='f" + std::to_string(i) + "'>/x</FieldToMap>";
  NLEEntry fcp = ReadEntry("<NLE name='FinalCutPro'><FieldsToMap>" + five + "</FieldsToMap></NLE>");
  // Five fields are too few for FinalCutPro: its own six replace them, and the first is no longer
  // f0.
  ASSERT_EQ(fcp.FieldsToMap.size(), 6u);
  EXPECT_EQ(fcp.FieldsToMap[0].name, "mastercomment1");
  NLEEntry edl = ReadEntry("<NLE name='Vrk EDL'><FieldsToMap>" + five + "</FieldsToMap></NLE>");
  // Vrk EDL keeps the five fields in memory, but its storage form leaves them out.
  ASSERT_EQ(edl.FieldsToMap.size(), 5u);
  EXPECT_EQ(edl.FieldsToMap[4].name, "f4");
  EXPECT_EQ(edl.ToXml(NLEXmlForm::Storage).find("FieldToMap"), std::string::npos);
}

TEST(NLEEntryTest, SelectiveTranscodeTargets) {
  NLEEntry e = ReadEntry(
      "<NLE name='Avid'><SelectiveTranscodeTargets>"
      "<SelectiveTranscodeTarget SourceCodec='5'>C:\\profiles\\dnx.xml</SelectiveTranscodeTarget>"
      "<SelectiveTranscodeTarget SourceCodec='999'>odd</SelectiveTranscodeTarget>"
      "<SelectiveTranscodeTarget SourceCodec='6'>first</SelectiveTranscodeTarget>"
      "<SelectiveTranscodeTarget SourceCodec='6'>second</SelectiveTranscodeTarget>"
      "</SelectiveTranscodeTargets></NLE>");
  // The list holds a row for each known codec whether or not the file names it. The unknown code
  // 999 is appended as the last row, which makes 40.
  ASSERT_EQ(e.SelectiveTranscodeTargets.size(), 40u);
  // Rows are not indexed by codec number: codec 5 sits at index 2.
  EXPECT_EQ(e.SelectiveTranscodeTargets[2].sourceCodec, 5);
  EXPECT_EQ(e.SelectiveTranscodeTargets[2].target, "C:\\profiles\\dnx.xml");
  EXPECT_EQ(e.SelectiveTranscodeTargets[2].codecName, "Avid DNxHD");
  // When a codec occurs twice, the later element wins.
  EXPECT_EQ(e.SelectiveTranscodeTargets[3].target, "second");
  EXPECT_EQ(e.SelectiveTranscodeTargets[39].sourceCodec, 999);
  EXPECT_EQ(e.SelectiveTranscodeTargets[39].codecName, "");
  const std::string xml = e.ToXml(NLEXmlForm::Plain);
  EXPECT_NE(xml.find("<SelectiveTranscodeTarget SourceCodec=\"5\">C:\\profiles\\dnx.xml</SelectiveTranscodeTarget>"),
            std::string::npos);
  EXPECT_EQ(xml.find("SourceCodec=\"1\""), std::string::npos);  // empty targets are left out
}

TEST(NLEEntryTest, AnAnsiPathSurvivesWritingAndReading) {
  NLEEntry e = NLEEntry::MakeDefault("Vrk EDL");
  // In memory the path is held in the ANSI code page, where each of the two accented letters takes
  // one byte instead of two.
  e.EDLTargetPath->path = Utf8ToAnsi("D:/Montage/Café Noël/");
  ASSERT_EQ(e.EDLTargetPath->path.size(), std::string("D:/Montage/Café Noël/").size() - 2);  // one byte each
  // Writing converts to UTF-8 and reading converts back; if either step were missing, the paths
  // would differ.
  NLEEntry back = ReadEntry(e.ToXml(NLEXmlForm::Storage));
  EXPECT_EQ(back.EDLTargetPath->path, e.EDLTargetPath->path);
  EXPECT_NE(e.ToXml(NLEXmlForm::Storage).find("Café Noël"), std::string::npos);  // UTF-8 in the file
}

}  // namespace
