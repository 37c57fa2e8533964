#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "qvn_lib/core/MainWindowLogic.h"
#include "qvn_lib/core/tests/WindowFixture.h"
#include "mediavocab/settings/InstallDefaults.h"
#include "qvn_lib/settings/Settings.h"
#include "testsupport/testsupport.h"

namespace {

using qvn::platform::RegHive;
using qvn::platform::Registry;

TEST(WindowDropSettings, InitialValuesUntilTheProductKeyHoldsOthers) {
  qvn::testsupport::ScopedRoot root;
  qvn::Settings::Initialize(true);
  {
    qvn::CQuorvaneDlgLogic logic(false);
    logic.LoadRegistryValues();  // no product key: the window's own values stay
    const DropJobSettings& d = logic.DropSettings();
    EXPECT_EQ(d.restoreSrv.Text(), qvn::ReadInstallationDefaults().RestoreServerAddress());
    EXPECT_EQ(d.restoreDest, "010A");
    EXPECT_EQ(d.targetPath, "G:\\");
    EXPECT_EQ(d.targetFormat, 1u);
    EXPECT_EQ(d.audioBits, 24u);
    EXPECT_TRUE(d.stereo);
    EXPECT_FALSE(d.bigEndian);
    EXPECT_TRUE(d.showSettings);

    // Stored with the drag-and-drop part, the server address protected.
    logic.DropSettings().targetPath = "E:\\drops\\";
    ASSERT_TRUE(logic.StoreRegistryValues(qvn::CQuorvaneDlgLogic::kDropSettings));
  }
  Registry reg;
  auto key = reg.OpenKey(RegHive::CurrentUser, kProductKey);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadString("Target Path", ""), "E:\\drops\\");
  const std::string stored = key->ReadString("Restore Srv", "");
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(stored.find(qvn::ReadInstallationDefaults().videoServerPassword), std::string::npos);
  ASSERT_TRUE(key->SetDword("Audio Bits", 16));

  qvn::CQuorvaneDlgLogic again(false);
  again.LoadRegistryValues();
  EXPECT_EQ(again.DropSettings().targetPath, "E:\\drops\\");
  EXPECT_EQ(again.DropSettings().audioBits, 16u);
  EXPECT_EQ(again.DropSettings().restoreSrv.Text(), qvn::ReadInstallationDefaults().RestoreServerAddress());
}

}  // namespace
