#include "qvn_lib/core/SettingsForm.h"

#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

namespace {

using namespace qvn::settingsdlg;

DropJobSettings Unusual() {
  DropJobSettings s;
  s.restoreSrv.SetText("ftp://vrk:p%3A%40w@10.0.0.9/Seq/");
  s.restoreDest = "000012B";
  s.targetPath = "D:\\Backups\\";
  s.fileTargetMode = 2;
  s.targetFormat = 99;  // not in the wrapper list
  s.defaultJobType = 7;
  s.audioBits = 16;
  s.bigEndian = true;
  s.superMotion = false;
  s.srcFileDestiny = 0;
  s.showSettings = false;
  s.skipClosedCaptions = false;
  s.defaultBackupDurationMinutes = 195;
  s.sourceTimeCode = 2;
  s.transcodePath = "/srv/low/";
  s.rewrapJobProfile = "C:\\Profiles\\rewrap.xml";
  s.vrk8MBBlocks = true;
  s.avidMxf = false;
  return s;
}

TEST(SettingsFormTest, OpeningShowsTheRecordAndOkWritesItBackUnchanged) {
  qvn::testsupport::ScopedRoot root;
  const DropJobSettings before = Unusual();
  const SettingsForm f = LoadForm(before);
  EXPECT_EQ(f.user, "vrk");
  EXPECT_EQ(f.password, "p:@w");
  EXPECT_EQ(f.serverIp, "10.0.0.9");
  EXPECT_EQ(f.destination, "012B");
  EXPECT_EQ(f.hours, "3");
  EXPECT_EQ(f.minutes, "15");
  EXPECT_TRUE(f.removeSource);
  EXPECT_TRUE(f.showOnlyWithShift);
  EXPECT_TRUE(f.keepClosedCaptions);
  EXPECT_FALSE(f.audio24);
  EXPECT_EQ(FileNameOf(f.rewrapJobProfile), "rewrap.xml");
  EXPECT_FALSE(IndexOfCode(kWrapperFormats, f.targetFormat));

  DropJobSettings after;
  after.vrk8MBBlocks = true;
  StoreForm(f, after);
  EXPECT_EQ(after.restoreSrv.Text(), before.restoreSrv.Text());
  EXPECT_EQ(after.restoreDest, before.restoreDest);
  EXPECT_EQ(after.targetFormat, 99u);
  EXPECT_EQ(after.defaultBackupDurationMinutes, 195u);
  EXPECT_EQ(after.srcFileDestiny, 0u);
  EXPECT_EQ(after.audioBits, 16u);
  EXPECT_EQ(after.bigEndian, before.bigEndian);
  EXPECT_EQ(after.superMotion, before.superMotion);
  EXPECT_EQ(after.showSettings, before.showSettings);
  EXPECT_EQ(after.skipClosedCaptions, before.skipClosedCaptions);
  EXPECT_EQ(after.sourceTimeCode, 2u);
  EXPECT_EQ(after.transcodePath, "/srv/low/");
  EXPECT_EQ(after.fileTargetMode, 2u);
  EXPECT_EQ(after.defaultJobType, 7u);
  EXPECT_EQ(after.avidMxf, false);
}

TEST(SettingsFormTest, ServerBoxesOnOk) {
  qvn::testsupport::ScopedRoot root;
  DropJobSettings s = Unusual();
  SettingsForm f = LoadForm(s);
  f.serverIp.clear();
  f.destination = "5";
  StoreForm(f, s);
  EXPECT_EQ(s.restoreSrv.Text(), "");
  EXPECT_EQ(s.restoreDest, "000012B");  // kept without a server

  f = LoadForm(s);
  EXPECT_EQ(f.destination, "010?");  // no address: the placeholder
  f.serverIp = "srv";
  f.user = "";
  f.password = "ignored";
  f.destination = "1234A";
  f.transcodePath = "T:\\low";
  f.targetPath = "";
  StoreForm(f, s);
  EXPECT_EQ(s.restoreSrv.Text(), "ftp://srv/Seq/");
  EXPECT_EQ(s.restoreDest, "000010A");
  EXPECT_EQ(s.transcodePath, "T:\\low\\");
  EXPECT_EQ(s.targetPath, "");

  EXPECT_EQ(CommitDestination("12b", s), "012B");
  EXPECT_EQ(s.restoreDest, "000012B");
}

TEST(SettingsFormTest, DurationNormalisation) {
  struct {
    const char *h, *m, *hours, *minutes;
    bool ask;
    uint32_t total;
  } const cases[] = {
      {"1", "135", "3", "15", false, 195}, {"0", "0", "0", "0", true, 0}, {"x", "-4", "0", "0", true, 0},
      {"2", "", "2", "0", false, 120},     {"", "60", "1", "0", false, 60},
  };
  for (const auto& c : cases) {
    const Duration d = NormaliseDuration(c.h, c.m);
    EXPECT_EQ(d.hours, c.hours) << c.h << "/" << c.m;
    EXPECT_EQ(d.minutes, c.minutes) << c.h << "/" << c.m;
    EXPECT_EQ(d.askDefault, c.ask) << c.h << "/" << c.m;
    EXPECT_EQ(d.TotalMinutes(), c.total) << c.h << "/" << c.m;
  }
}

TEST(SettingsFormTest, ListsAndTexts) {
  EXPECT_EQ(kWrapperFormats.size(), 11u);
  EXPECT_EQ(IndexOfCode(kWrapperFormats, 1000), 10u);
  EXPECT_EQ(IndexOfCode(kDefaultJobTypes, 7), 5u);
  EXPECT_EQ(MacroOf(kFileNameItems.back()), "%P2");
  EXPECT_EQ(MacroOf("%CNB (Clip Number)"), "%CNB");
  EXPECT_EQ(FileNameOf("noslash.xml"), "noslash.xml");
  EXPECT_EQ(FileNameOf("/srv/profiles/low.xml"), "low.xml");
  EXPECT_EQ(FileNameOf("C:\\p\\x/low.xml"), "low.xml");
  EXPECT_EQ(WithFolderSeparator("a/"), "a/");
  EXPECT_EQ(WithFolderSeparator("/srv/out"), "/srv/out/");
  EXPECT_EQ(WithFolderSeparator("D:\\out"), "D:\\out\\");
  EXPECT_EQ(WithFolderSeparator(""), "");
  EXPECT_EQ(CaptionSuffix(false), " [ 2MB Blocks Vrk Mxf ]");
}

TEST(SettingsFormTest, UpdateControlsTable) {
  struct Expect {
    int id;
    std::optional<bool> visible;
    std::optional<bool> enabled;
  };
  struct Case {
    ControlInputs in;
    bool narrow;
    std::vector<Expect> expect;
  };
  const Case cases[] = {
      // Not in test mode: right half hidden, window narrowed; QuickTime opens bits, endianness, stereo.
      {{1, 2, 1, false, false, false},
       true,
       {{1005, {}, true}, {1157, false, {}}, {1025, false, {}}, {1007, {}, true}, {1013, {}, true},
        {1006, {}, true}, {1067, {}, false}, {1155, {}, false}, {1016, false, false}, {1054, false, true},
        {1158, false, {}}, {1234, true, {}}, {1012, true, false}, {1076, true, false}, {1069, false, true}}},
      // Test mode, Avid job, forced off: bits through the job, Avid controls, no metadata check.
      {{0, 3, 2, true, false, true},
       false,
       {{1005, {}, false}, {1157, true, {}}, {1007, {}, true}, {1013, {}, false}, {1006, {}, false},
        {1067, {}, true}, {1119, {}, true}, {1155, {}, false}, {1016, true, true}, {1057, true, true},
        {1054, true, false}}},
      // Ovx transfer job, WAVE, both additional boxes.
      {{2, 20, 4, true, true, true, true},
       false,
       {{1012, true, true}, {1076, true, true}, {1006, {}, true}, {1007, {}, false}, {1155, {}, true}, {1156, {}, true}, {1054, true, false},
        {1064, true, false}}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const ControlStates got = UpdateControls(cases[i].in);
    EXPECT_EQ(got.narrow, cases[i].narrow) << i;
    for (const Expect& e : cases[i].expect) {
      const auto it = got.controls.find(e.id);
      ASSERT_NE(it, got.controls.end()) << i << ": " << e.id;
      EXPECT_EQ(it->second.visible, e.visible) << i << ": " << e.id;
      EXPECT_EQ(it->second.enabled, e.enabled) << i << ": " << e.id;
    }
  }
}

}  // namespace
