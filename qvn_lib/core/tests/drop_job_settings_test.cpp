#include "qvn_lib/core/DropJobSettings.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"

namespace {

using qvn::platform::RegHive;
using qvn::platform::Registry;

class DropJobSettingsTest : public ::testing::Test {
 protected:
  qvn::testsupport::ScopedRoot root_;
  qvn::platform::RegistryKey key_ =
      Registry().CreateKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane").value();
};

TEST_F(DropJobSettingsTest, AnEmptyKeyGivesTheMissingValuesAndKeepsTheUnchangedOnes) {
  DropJobSettings s;
  EXPECT_EQ(s.audioBits, 24u);
  EXPECT_TRUE(s.xmlMetadata);
  s.targetPath = "T:\\kept\\";
  s.avidHost = "avid-1";
  s.restoreSrv.SetText("ftp://vrk:pw@srv/Seq/");
  s.skipClosedCaptions = false;
  s.Load(key_);
  EXPECT_EQ(s.audioBits, 16u);
  EXPECT_FALSE(s.xmlMetadata);
  EXPECT_EQ(s.targetPath, "T:\\kept\\");
  EXPECT_EQ(s.avidHost, "avid-1");
  EXPECT_EQ(s.restoreSrv.Text(), "ftp://vrk:pw@srv/Seq/");
  EXPECT_FALSE(s.skipClosedCaptions);
  EXPECT_EQ(s.restoreDest, "010A");
  EXPECT_EQ(s.targetFormatString, "Vrk-%NAME-%CNB%CAM");
  EXPECT_EQ(s.targetFormat, 3u);
  EXPECT_EQ(s.srcFileDestiny, 2u);
  EXPECT_EQ(s.defaultBackupDurationMinutes, 300u);
  EXPECT_EQ(s.edlFileExtension, "edl");
  EXPECT_FALSE(s.bigEndian);
}

TEST_F(DropJobSettingsTest, StoreAndLoadRoundTripWithTheRestoreServerProtected) {
  DropJobSettings s;
  s.restoreSrv.SetText("ftp://vrk:Kp4%@10.0.0.9/Seq/");
  s.targetPath = "D:\\Backups\\";
  s.audioBits = 16;
  s.bigEndian = true;
  s.skipClosedCaptions = false;
  s.defaultJobType = 7;
  s.transcoderJobProfile = "prof.xml";
  s.minFieldsToWriteBeforeRefInVmdb = 5;
  s.Store(key_);
  const std::string stored = key_.ReadString("Restore Srv", "");
  EXPECT_EQ(stored.rfind("qvnp1:", 0), 0u);
  EXPECT_EQ(stored.find("Kp4%"), std::string::npos);
  EXPECT_EQ(key_.ReadString("Audio Endianness", ""), "big");
  EXPECT_EQ(key_.ReadString("Closed Caption Policy", ""), "KeepClosedCaptionPolicy");
  EXPECT_FALSE(key_.GetValue("MinFieldsToWriteBeforeRefInVmdb").ok());

  DropJobSettings r;
  r.Load(key_);
  EXPECT_EQ(r.restoreSrv.Text(), "ftp://vrk:Kp4%@10.0.0.9/Seq/");
  EXPECT_EQ(r.targetPath, "D:\\Backups\\");
  EXPECT_EQ(r.audioBits, 16u);
  EXPECT_TRUE(r.bigEndian);
  EXPECT_FALSE(r.skipClosedCaptions);
  EXPECT_EQ(r.defaultJobType, 7u);
  EXPECT_EQ(r.transcoderJobProfile, "prof.xml");
  EXPECT_EQ(r.minFieldsToWriteBeforeRefInVmdb, 1000u);
}

TEST_F(DropJobSettingsTest, PlainAndUnopenedRestoreServers) {
  key_.SetString("Restore Srv", "ftp://plain@srv/Seq/");
  DropJobSettings s;
  s.Load(key_);
  EXPECT_EQ(s.restoreSrv.Text(), "ftp://plain@srv/Seq/");
  s.Store(key_);
  EXPECT_EQ(key_.ReadString("Restore Srv", "").rfind("qvnp1:", 0), 0u);  // protected at the next store

  key_.SetString("Restore Srv", "qvnp1:AAAAnot-ours");
  DropJobSettings u;
  u.Load(key_);
  EXPECT_EQ(u.restoreSrv.Text(), "");
  u.Store(key_);
  EXPECT_EQ(key_.ReadString("Restore Srv", ""), "qvnp1:AAAAnot-ours");  // kept, not lost
}

TEST_F(DropJobSettingsTest, TheTextLimitOfTheRestoreServerIsThatOfItsAddress) {
  DropJobSettings s;
  const std::string address = "ftp://vrk:pw@" + std::string(240, 's') + "/Seq/";  // 258 bytes
  s.restoreSrv.SetText(address);
  s.Store(key_);
  EXPECT_GT(key_.ReadString("Restore Srv", "").size(), 259u);  // the protected form is longer
  DropJobSettings r;
  r.Load(key_);
  EXPECT_EQ(r.restoreSrv.Text(), address);

  key_.SetString("Restore Srv", std::string(260, 'p'));  // a plain text too long for the buffer
  DropJobSettings t;
  t.restoreSrv.SetText("kept");
  t.Load(key_);
  EXPECT_EQ(t.restoreSrv.Text(), "kept");
}

TEST_F(DropJobSettingsTest, EdgeCasesOfTheTextValues) {
  key_.SetString("Target Path", std::string(260, 'p'));  // too long: missing
  key_.SetString("Restore Dest", std::string(259, 'd'));
  key_.SetString("TranscoderJob Profile", "");
  key_.SetString("BackupJob Profile", "old.xml");
  key_.SetString("Closed Caption Policy", "whatever");
  key_.SetDword("MinFieldsToWriteBeforeRefInVmdb", 250);
  key_.SetDword("Audio Bits", 24);
  key_.SetDword("XML Metadata", 5);
  DropJobSettings s;
  s.targetPath = "kept";
  s.Load(key_);
  EXPECT_EQ(s.targetPath, "kept");
  EXPECT_EQ(s.restoreDest.size(), 259u);
  EXPECT_EQ(s.transcoderJobProfile, "old.xml");
  EXPECT_TRUE(s.skipClosedCaptions);
  EXPECT_EQ(s.minFieldsToWriteBeforeRefInVmdb, 250u);
  EXPECT_EQ(s.audioBits, 24u);
  EXPECT_TRUE(s.xmlMetadata);
  s.Store(key_);
  EXPECT_EQ(key_.ReadString("TranscoderJob Profile", ""), "old.xml");
  EXPECT_EQ(key_.ReadDword("MinFieldsToWriteBeforeRefInVmdb", 0), 250u);
}

}  // namespace
