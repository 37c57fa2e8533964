// Merging .reg files into the hives, and the qvnreg tool over it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/registry/tests/registry_keys.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace qvn::platform {
namespace {

namespace ts = qvn::testsupport;

using regtest::kCommon;

const std::string kInstall =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; what an installer writes\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vrk Systems\\Common]\r\n"
    "\"Global Serial Number\"=dword:00000010\r\n"
    "\"Logs Path\"=\"C:\\\\\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Vrk Systems\\Quorvane]\r\n"
    "\"Passive FTP\"=dword:00000001\r\n";

class ImportTest : public ::testing::Test {
 protected:
  ts::ScopedRoot root_{"qvn-regimport-"};
  // Must stay below root_: members are initialised in declaration order, and this one uses root_.
  Registry reg_{root_.Root() / "registry"};

  RegistryKey Common() {
    // CreateKey opens the key if it exists, so the tests can call this before and after an import.
    auto key = reg_.CreateKey(RegHive::LocalMachine, kCommon);
    EXPECT_TRUE(key) << key.message();
    return *key;
  }
};

TEST_F(ImportTest, FillsBothHivesAndKeepExistingNeverChangesAPresentValue) {
  // A site's own serial number, stored with another type than the file's.
  ASSERT_TRUE(Common().SetString("global serial number", "site"));

  auto kept = reg_.Import(kInstall, RegMergeMode::KeepExisting);
  ASSERT_TRUE(kept) << kept.message();
  // Written are "Logs Path" and "Passive FTP". The serial number is kept although its stored name
  // differs in case and its type is text.
  EXPECT_EQ(kept->written, 2u);
  EXPECT_EQ(kept->kept, 1u);
  EXPECT_EQ(Common().GetString("Global Serial Number").value_or(""), "site");
  EXPECT_EQ(Common().GetString("Logs Path").value_or(""), "C:\\");
  auto user = reg_.OpenKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane");
  ASSERT_TRUE(user) << user.message();
  // The fallback 7 differs from the expected 1, so a failed read cannot pass as success.
  EXPECT_EQ(user->ReadDword("Passive FTP", 7), 1u);

  // A second run finds everything present and rewrites nothing.
  const std::string before = ts::ReadFile(reg_.HiveFile(RegHive::LocalMachine));
  auto again = reg_.Import(kInstall, RegMergeMode::KeepExisting);
  ASSERT_TRUE(again) << again.message();
  EXPECT_EQ(again->written, 0u);
  EXPECT_EQ(again->kept, 3u);
  EXPECT_EQ(ts::ReadFile(reg_.HiveFile(RegHive::LocalMachine)), before);

  auto over = reg_.Import(kInstall, RegMergeMode::Overwrite);
  ASSERT_TRUE(over) << over.message();
  // The two values that already match count as kept even under Overwrite; just the text "site" is
  // replaced by the number.
  EXPECT_EQ(over->written, 1u);
  EXPECT_EQ(Common().ReadDword("Global Serial Number", 0), 16u);
}

TEST_F(ImportTest, ABadFileWritesNothing) {
  ASSERT_TRUE(Common().SetDword("Global Serial Number", 120));
  const std::string hive = ts::ReadFile(reg_.HiveFile(RegHive::LocalMachine));
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  const std::string head = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n\"A\"=dword:1\n";
  const std::vector<Case> cases = {
      {"empty", "", "line 1: the first line must be"},
      {"other hive", head + "[HKEY_USERS\\x]\n", "line 5: key \"HKEY_USERS\\x\" does not lie under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER"},
      {"bad dword late in the file", head + "\"B\"=dword:xyz\n", "line 5: bad dword"},
      {"deletion", head + "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Vrk Systems]\n", "line 5: key deletion"},
  };
  for (const auto& c : cases) {
    for (auto mode : {RegMergeMode::KeepExisting, RegMergeMode::Overwrite}) {
      auto r = reg_.Import(c.text, mode);
      EXPECT_FALSE(r) << c.what;
      EXPECT_EQ(r.status(), RegStatus::InvalidArgument) << c.what;
      EXPECT_NE(r.message().find(c.message), std::string::npos) << c.what << ": " << r.message();
      // The setup created the machine's hive alone, so a user file here could come only from the
      // failed import.
      EXPECT_FALSE(fs::exists(reg_.HiveFile(RegHive::CurrentUser))) << c.what;
      EXPECT_EQ(ts::ReadFile(reg_.HiveFile(RegHive::LocalMachine)), hive) << c.what;
    }
  }
}

TEST_F(ImportTest, AMalformedHiveIsLeftAloneAndTheOtherHiveNotWritten) {
  const std::string broken = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\x]\n\"v\"=what\n";
  // No key has been created yet, so the folder has to be made before the broken file can be placed
  // in it.
  fs::create_directories(reg_.Folder());
  ts::WriteFile(reg_.HiveFile(RegHive::CurrentUser), broken);
  auto r = reg_.Import(kInstall, RegMergeMode::KeepExisting);
  EXPECT_EQ(r.status(), RegStatus::HiveError) << r.message();
  // Import merges the machine's hive first. Its missing file shows that the user's hive was
  // checked before that first write.
  EXPECT_FALSE(fs::exists(reg_.HiveFile(RegHive::LocalMachine)));
  EXPECT_EQ(ts::ReadFile(reg_.HiveFile(RegHive::CurrentUser)), broken);
}

// The tool on the data root of the sandbox (QUORVANE_ROOT).
class QvnregTest : public ::testing::Test {
 protected:
  ts::CommandResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), QVNREG_PATH);
    return ts::RunCommand(args);
  }
  fs::path Write(const std::string& name, const std::string& text) {
    fs::path p = root_.Dir().Path() / name;
    ts::WriteFile(p, text);
    return p;
  }

  // Has to be constructed before reg_, whose default constructor takes the data root once and
  // keeps it.
  ts::ScopedRoot root_{"qvn-qvnreg-"};
  Registry reg_;  // <QUORVANE_ROOT>/registry, as the tool uses it
};

TEST_F(QvnregTest, ImportsIntoTheDataRootAndGetsValuesBack) {
  const fs::path file = Write("install.reg", kInstall);
  auto r = Run({"import", "--keep-existing", file});
  ASSERT_TRUE(r.Ok()) << r.status << r.err;
  EXPECT_NE(r.out.find("3 value(s) written, 0 kept"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(root_.Root() / "registry" / "HKEY_LOCAL_MACHINE.reg"));

  struct Get {
    std::string key, value, out;
    int status;
  };
  // Status 0 prints the value and a newline, with a dword in decimal. An absent value or key gives
  // 1, and a root name the tool does not accept gives 2. The second row checks the long root name
  // and matching without regard to case.
  const std::vector<Get> gets = {
      {"HKLM\\SOFTWARE\\Vrk Systems\\Common", "Global Serial Number", "16\n", 0},
      {"hkey_local_machine\\software\\vrk systems\\common", "logs path", "C:\\\n", 0},
      {"HKCU\\Software\\Vrk Systems\\Quorvane", "Passive FTP", "1\n", 0},
      {"HKLM\\SOFTWARE\\Vrk Systems\\Common", "Missing", "", 1},
      {"HKLM\\SOFTWARE\\Nowhere", "x", "", 1},
      {"HKU\\SOFTWARE", "x", "", 2},
  };
  for (const auto& g : gets) {
    auto got = Run({"get", g.key, g.value});
    EXPECT_EQ(got.status, g.status) << g.key << " " << g.value << ": " << got.err;
    EXPECT_EQ(got.out, g.out) << g.key << " " << g.value;
    if (g.status != 0) {
      EXPECT_FALSE(got.err.empty());
    }
  }

  // Without the flag the file's values replace the present ones.
  auto key = reg_.OpenKey(RegHive::LocalMachine, kCommon);
  ASSERT_TRUE(key) << key.message();
  ASSERT_TRUE(key->SetDword("Global Serial Number", 120));
  ASSERT_TRUE(Run({"import", "--keep-existing", file}).Ok());
  // The tool ran as another process, and `key` was opened before it. The read still reflects the
  // file, because each call looks the key up again.
  EXPECT_EQ(key->ReadDword("Global Serial Number", 0), 120u);
  ASSERT_TRUE(Run({"import", file}).Ok());
  EXPECT_EQ(key->ReadDword("Global Serial Number", 0), 16u);
}

TEST_F(QvnregTest, RefusesBadFilesAndUsageWithTheirExitStatus) {
  // The broken line follows a complete valid text, so the missing hive file checked below shows
  // that the good part was not written either.
  const fs::path bad = Write("bad.reg", kInstall + "\"Broken\"=dword:zz\r\n");
  auto r = Run({"import", "--keep-existing", bad});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("bad.reg: line 10: bad dword"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(root_.Root() / "registry" / "HKEY_LOCAL_MACHINE.reg"));

  // A file that cannot be opened gives the same status 3 as one that does not parse; the calls
  // after it are usage errors and give 2.
  EXPECT_EQ(Run({"import", (root_.Dir().Path() / "absent.reg").string()}).status, 3);
  EXPECT_EQ(Run({}).status, 2);
  EXPECT_EQ(Run({"import"}).status, 2);
  // The shortened flag is refused as usage. The file is bad as well, so status 2 instead of 3
  // shows that the arguments are judged first.
  EXPECT_EQ(Run({"import", "--keep", bad}).status, 2);
  EXPECT_EQ(Run({"get", "HKLM\\SOFTWARE"}).status, 2);
  EXPECT_EQ(Run({"frobnicate"}).status, 2);
}

}  // namespace
}  // namespace qvn::platform
