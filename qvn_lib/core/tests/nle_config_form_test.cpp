/*
 * Checks the logic behind the NLE configuration dialog without opening a window. An entry is
 * loaded into a plain form, changed there and stored back, and the tests follow which entry field
 * each shared box ends up in for the different types. Further tests cover the controls shown for
 * each type, the choice of the active entry, the URL for the connection test, the cells of the two
 * lists and the metadata fields read from a template file.
 */
#include "qvn_lib/core/NLEConfigForm.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testsupport/testsupport.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

using namespace qvn::nledlg;

class NLEConfigFormTest : public ::testing::Test {
 protected:
  qvn::testsupport::ScopedRoot root_;
};

TEST_F(NLEConfigFormTest, AvidEntryLoadsAndStoresEveryBox) {
  NLEEntry avid = NLEEntry::MakeDefault("Avid");
  // Loading takes the entry by reference and fills the gap in it, so the caller's entry changes as
  // well as the form.
  avid.EDLTargetPath.reset();
  NLEForm f = LoadEntryToForm(avid);
  ASSERT_TRUE(avid.EDLTargetPath);  // created empty
  EXPECT_EQ(f.edlPathOrDbUser, "");
  EXPECT_FALSE(f.saveEdl);

  f.active = true;
  f.saveEdl = true;
  f.edlPathOrDbUser = "E:\\edl\\";
  f.checkIn = true;
  f.interplayUser = "ip";
  f.interplayPassword = "s3cret";
  f.webServicesHost = "http://10.0.0.2:8080/services/Assets";
  f.interplayUri = "interplay://WG/Incoming/";
  // This box selects the master id mode: ticked stores BasedOnUmID, cleared stores Random, as the
  // end of the test shows.
  f.singleMasterClip = true;
  StoreFormToEntry(f, avid);
  EXPECT_TRUE(avid.isActive);
  EXPECT_EQ(avid.EDLTargetPath->path, "E:\\edl\\");
  ASSERT_TRUE(avid.CheckIn);
  EXPECT_EQ(avid.CheckIn->password.Text(), "s3cret");
  EXPECT_EQ(avid.CheckIn->masterIdGeneration, MasterIdGeneration::BasedOnUmID);

  // Loading the stored entry again shows that both directions agree on the fields.
  const NLEForm again = LoadEntryToForm(avid);
  EXPECT_EQ(again.interplayUri, f.interplayUri);
  EXPECT_EQ(again.webServicesHost, f.webServicesHost);
  EXPECT_TRUE(again.singleMasterClip);
  f.singleMasterClip = false;
  StoreFormToEntry(f, avid);
  EXPECT_EQ(avid.CheckIn->masterIdGeneration, MasterIdGeneration::Random);
}

// Two text boxes serve both types. For Tolvo they hold the database user and password, for
// FinalCutPro the EDL path and the local QT path. Storing must follow the entry's type, or a
// password could end up in a path field.
TEST_F(NLEConfigFormTest, TolvoAndFinalCutProShareTheBoxesDifferently) {
  NLEEntry tolvo = NLEEntry::MakeDefault("Tolvo");
  NLEForm f = LoadEntryToForm(tolvo);
  f.dsn = "tolvo-db";
  f.edlPathOrDbUser = "dbuser";
  f.localPathOrDbPassword = "dbpw";
  StoreFormToEntry(f, tolvo);
  ASSERT_TRUE(tolvo.Referencing);
  EXPECT_EQ(tolvo.Referencing->username, "dbuser");
  EXPECT_EQ(tolvo.Referencing->password.Text(), "dbpw");
  EXPECT_EQ(tolvo.QTLocalPath, "");
  // The target may be absent or present with an empty path; both mean that the user name did not
  // land there.
  const bool tolvoHasEdl = tolvo.EDLTargetPath && !tolvo.EDLTargetPath->path.empty();
  EXPECT_FALSE(tolvoHasEdl);

  NLEEntry fcp = NLEEntry::MakeDefault("FinalCutPro");
  f = LoadEntryToForm(fcp);
  f.localPathOrDbPassword = "/srv/qt/";
  f.edlPathOrDbUser = "/srv/edl/";
  StoreFormToEntry(f, fcp);
  EXPECT_EQ(fcp.QTLocalPath, "/srv/qt/");
  EXPECT_EQ(fcp.EDLTargetPath->path, "/srv/edl/");
  EXPECT_FALSE(fcp.Referencing && !fcp.Referencing->username.empty());
}

TEST_F(NLEConfigFormTest, ControlsByType) {
  // One row per type with the visibility expected of each control. The numbers in the checks below
  // are control ids.
  struct {
    const char* type;
    bool edlCheck, checkIn, box1182, label1183, list1227, tolvoBoxes, list1228;
  } const cases[] = {
      {"Avid", true, true, false, false, false, false, true},
      {"FinalCutPro", true, false, true, true, true, false, true},
      {"Vrk EDL", true, false, false, false, false, false, true},
      {"Tolvo", false, false, true, false, false, true, false},
  };
  for (const auto& c : cases) {
    const auto v = EntryControls(NLEEntry::MakeDefault(c.type));
    EXPECT_EQ(v.at(1118).visible, c.edlCheck) << c.type;
    EXPECT_EQ(v.at(1099).visible, c.checkIn) << c.type;
    // 1099 and 1240 appear together, for Avid only.
    EXPECT_EQ(v.at(1240).visible, c.checkIn) << c.type;
    EXPECT_EQ(v.at(1182).visible, c.box1182) << c.type;
    EXPECT_EQ(v.at(1183).visible, c.label1183) << c.type;
    EXPECT_EQ(v.at(1227).visible, c.list1227) << c.type;
    // The list at 1227 must be enabled exactly when it is visible.
    EXPECT_EQ(v.at(1227).enabled, c.list1227) << c.type;
    EXPECT_EQ(v.at(1219).visible, c.tolvoBoxes) << c.type;
    EXPECT_EQ(v.at(1228).visible, c.list1228) << c.type;
    // Shown for all four types, so it has no column in the table.
    EXPECT_TRUE(v.at(1120).visible) << c.type;
  }
}

TEST_F(NLEConfigFormTest, SelectionActivationAndTestConnection) {
  std::vector<NLEEntry> entries = {NLEEntry::MakeDefault("Avid"), NLEEntry::MakeDefault("FinalCutPro"),
                                   NLEEntry::MakeDefault("Tolvo")};
  // Clears whatever the defaults set, so that the selection depends only on the flags given here.
  for (auto& e : entries) e.isActive = false;
  // With no active entry the first one is selected.
  EXPECT_EQ(InitialSelection(entries), 0u);
  entries[1].isActive = entries[2].isActive = true;
  // Of two active entries the one listed first wins.
  EXPECT_EQ(InitialSelection(entries), 1u);
  ActivateOnly(entries, 2);
  EXPECT_FALSE(entries[0].isActive);
  EXPECT_FALSE(entries[1].isActive);
  EXPECT_TRUE(entries[2].isActive);

  EXPECT_EQ(TestConnectionUrl("http://h:8080/services/Assets"), "http://h:8080/services/Assets?wsdl");
  EXPECT_EQ(TestConnectionUrl("https://h/a?wsdl"), "https://h/a?wsdl");
  // The check for an existing suffix is case-sensitive, so the upper-case form gets a second one.
  EXPECT_EQ(TestConnectionUrl("https://h/a?WSDL"), "https://h/a?WSDL?wsdl");
  // Anything other than http or https here, including a bare host with a port, gives no URL.
  EXPECT_FALSE(TestConnectionUrl("file:///etc/passwd"));
  EXPECT_FALSE(TestConnectionUrl("h:8080"));
}

TEST_F(NLEConfigFormTest, TargetCellsShowTheFileNameAndEditTheFullPath) {
  NLESelectiveTranscodeTarget t{5, "C:\\Profiles\\low.xml", "DV25"};
  EXPECT_EQ(TargetCell(t, 0).text, "DV25");
  EXPECT_TRUE(TargetCell(t, 0).noSelection);
  EXPECT_EQ(TargetCell(t, 1).text, "low.xml");
  EXPECT_TRUE(TargetCell(t, 1).editable);
  EXPECT_TRUE(TargetCell(t, 2).hasBox);
  EXPECT_EQ(TargetCell(t, 2).boxCaption, "...");
  // Editing starts from the full path although the cell shows "low.xml"; starting from the shown
  // text would lose the folder.
  EXPECT_EQ(TargetEditStart(t, 1), "C:\\Profiles\\low.xml");
  // An edit that ends without a text keeps the target, and so does a text for column 2, which
  // holds the box.
  TargetEditEnd(t, 1, std::nullopt);
  TargetEditEnd(t, 2, std::string("x"));
  EXPECT_EQ(t.target, "C:\\Profiles\\low.xml");
  TargetEditEnd(t, 1, std::string("/srv/p.xml"));
  EXPECT_EQ(t.target, "/srv/p.xml");
  EXPECT_EQ(TargetCell(t, 1).text, "p.xml");  // POSIX paths show their file name too

  const NLEFieldToMap m{"Description", "/Vrk_Metadatas/Clip/Name"};
  EXPECT_TRUE(FieldCell(m, 0).noSelection);
  EXPECT_FALSE(FieldCell(m, 1).editable);
  EXPECT_EQ(FieldCell(m, 1).text, "/Vrk_Metadatas/Clip/Name");
}

TEST_F(NLEConfigFormTest, TemplateFieldsAndTheirPaths) {
  const std::string folder = root_.Root().string() + "/data";
  std::filesystem::create_directories(folder);
  // The folder exists but has no template yet, which gives no value rather than an empty list.
  EXPECT_FALSE(LoadTemplateFields(folder));
  std::ofstream(folder + "/" + kMetadataTemplateName)
      << "<Vrk_Metadatas><General_Infos><Version/></General_Infos>"
         "<Clip_Infos><Name/><Rating>3</Rating></Clip_Infos>"
         "<Other_Clip_Infos><Keywords><Keyword/><Keyword/></Keywords></Other_Clip_Infos>"
         "</Vrk_Metadatas>";
  const auto fields = LoadTemplateFields(folder);
  ASSERT_TRUE(fields);
  // Only three of the five leaf elements become fields. The size is checked before the elements
  // are indexed.
  ASSERT_EQ(fields->size(), 3u);
  EXPECT_EQ((*fields)[0].label, "Name");
  EXPECT_EQ((*fields)[0].xpath, "/Vrk_Metadatas/Clip_Infos/Name");
  // Repeated siblings carry their position, counted from 1 as in XPath; without it both keywords
  // would share one label and path.
  EXPECT_EQ((*fields)[2].label, "Keyword[2]");
  EXPECT_EQ((*fields)[2].xpath, "/Vrk_Metadatas/Other_Clip_Infos/Keywords/Keyword[2]");

  MSXMLWrapper2::CXml outside;
  ASSERT_TRUE(outside.LoadXml("<Other><Leaf/></Other>"));
  const auto loose = TemplateFields(outside);
  ASSERT_EQ(loose.size(), 1u);
  EXPECT_EQ(loose[0].label, "Leaf");
  // A leaf outside the expected root still gets its label, but no path.
  EXPECT_FALSE(loose[0].xpath);

  // Opening the stream again truncates the file, so the malformed text replaces the good template.
  // It gives no value, just like a missing file.
  std::ofstream(folder + "/" + kMetadataTemplateName) << "<Vrk_Metadatas><unclosed>";
  EXPECT_FALSE(LoadTemplateFields(folder));
}

}  // namespace
