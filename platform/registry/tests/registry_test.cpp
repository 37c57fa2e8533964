/*
 * The tests drive Registry and its keys against real hive files in a temporary folder, checking
 * both what callers read back and the exact bytes on disk. Keys are opened or created through a
 * Registry, then read and changed through the returned handle, and each successful change must be
 * in the file as soon as the call returns. Handles hold no private view: they must notice edits by
 * other handles, other processes and plain file writes. Failure cases check the status, and
 * several also check that the hive is byte for byte what it was before.
 */
#include "platform/registry/registry.h"
#include "platform/registry/tests/registry_keys.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/FileSizeLimit.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace qvn::platform {
namespace {

using regtest::kCommon;

namespace ts = qvn::testsupport;

// The hives live in the sandbox's data root; nothing reaches the real one.
class RegistryTest : public ::testing::Test {
 protected:
  std::string ReadFile(const fs::path& p) { return ts::ReadFile(p); }
  void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the next registry call looks at it.
    std::ofstream(p, std::ios::binary) << text;
  }
  // A set makes the comparison independent of the order in which the directory is listed.
  std::set<std::string> FolderEntries() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }

  // This must be declared before dir_, because members are initialised in declaration order and
  // dir_ takes its value from root_.
  ts::ScopedRoot root_{"qvn-registry-"};
  fs::path dir_ = root_.Root();
};

TEST_F(RegistryTest, WritesTheHiveFileAndReadsEveryTypeBack) {
  Registry reg(dir_);
  auto key = reg.CreateKey(RegHive::LocalMachine, kCommon);
  ASSERT_TRUE(key) << key.message();
  ASSERT_TRUE(key->SetString("Ovx Gateway IP", "127.0.0.1"));
  ASSERT_TRUE(key->SetDword("Global Serial Number", 12340));
  // Bit 40 is the lowest bit of the sixth byte, so the file shows 00,00,00,00,00,01,00,00.
  ASSERT_TRUE(key->SetQword("Q", 1ULL << 40));
  ASSERT_TRUE(key->SetExpandString("E", "%ROOT%\\x"));
  ASSERT_TRUE(key->SetMultiString("M", {"one", "two"}));
  ASSERT_TRUE(key->SetBinary("B", {0xde, 0xad}));

  // The file is read while the key is still open and with no flush call, so each setter must have
  // written its change through by itself.
  EXPECT_EQ(ReadFile(dir_ / "HKEY_LOCAL_MACHINE.reg"),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vrk Systems]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vrk Systems\\Common]\n"
            "\"Ovx Gateway IP\"=\"127.0.0.1\"\n"
            "\"Global Serial Number\"=dword:00003034\n"
            "\"Q\"=hex(b):00,00,00,00,00,01,00,00\n"
            "\"E\"=hex(2):25,00,52,00,4f,00,4f,00,54,00,25,00,5c,00,78,00,00,00\n"
            "\"M\"=hex(7):6f,00,6e,00,65,00,00,00,74,00,77,00,6f,00,00,00,00,00\n"
            "\"B\"=hex:de,ad\n\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "HKEY_LOCAL_MACHINE.reg").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Only the hive and its lock file: no temporary file is left behind.
  EXPECT_EQ(FolderEntries(), (std::set<std::string>{"HKEY_LOCAL_MACHINE.reg", "HKEY_LOCAL_MACHINE.lock"}));

  // A second registry object reads the file afresh.
  auto again = Registry(dir_).OpenKey(RegHive::LocalMachine, kCommon);
  ASSERT_TRUE(again) << again.message();
  EXPECT_EQ(again->GetString("Ovx Gateway IP").value(), "127.0.0.1");
  EXPECT_EQ(again->GetDword("Global Serial Number").value(), 12340u);
  EXPECT_EQ(again->GetQword("Q").value(), 1ULL << 40);
  EXPECT_EQ(again->GetString("E").value(), "%ROOT%\\x");
  EXPECT_EQ(again->GetMultiString("M").value(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(again->GetBinary("B").value(), (std::vector<uint8_t>{0xde, 0xad}));

  // The user's hive is a file of its own, private to the user.
  ASSERT_TRUE(reg.CreateKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane\\Reporting"));
  ASSERT_EQ(::stat((dir_ / "HKEY_CURRENT_USER.reg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The key was created in the user's hive only, so the same path in the machine's hive must stay
  // absent.
  EXPECT_FALSE(reg.OpenKey(RegHive::LocalMachine, "Software\\Vrk Systems\\Quorvane"));
}

TEST_F(RegistryTest, DefaultsWrongTypesAndNamesIgnoringCase) {
  WriteFile(dir_ / "HKEY_LOCAL_MACHINE.reg",
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vrk Systems\\Common]\n"
            "\"Global Serial Number\"=dword:00003034\n"
            "\"Ovx Gateway IP\"=\"10.1.2.3\"\n");
  Registry reg(dir_);
  // Case is ignored and one trailing backslash is accepted. Path then returns the spelling stored
  // in the file, not the one asked for.
  auto key = reg.OpenKey(RegHive::LocalMachine, "Software\\vrk systems\\COMMON\\");
  ASSERT_TRUE(key) << key.message();
  EXPECT_EQ(key->Path(), kCommon);
  EXPECT_EQ(key->ReadDword("GLOBAL serial number", 0), 12340u);
  EXPECT_EQ(key->ReadString("ovx gateway ip", "127.0.0.1"), "10.1.2.3");

  // The Read methods turn a failure into the caller's default, here 7, while the Get methods say
  // why there is no value.
  EXPECT_EQ(key->ReadDword("Use PrimaryTC", 7), 7u);
  EXPECT_EQ(key->GetDword("Use PrimaryTC").status(), RegStatus::NotFound);
  EXPECT_EQ(key->ReadString("Logs Path", "C:\\"), "C:\\");

  auto wrong = key->GetDword("Ovx Gateway IP");
  EXPECT_EQ(wrong.status(), RegStatus::WrongType);
  EXPECT_NE(wrong.message().find("is REG_SZ, not REG_DWORD"), std::string::npos) << wrong.message();
  EXPECT_EQ(key->ReadDword("Ovx Gateway IP", 5), 5u);
  EXPECT_EQ(key->GetString("Global Serial Number").status(), RegStatus::WrongType);

  auto missing = reg.OpenKey(RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\VrkEdit FrameWork");
  EXPECT_EQ(missing.status(), RegStatus::NotFound);
  EXPECT_NE(missing.message().find("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vrk Systems\\VrkEdit FrameWork"),
            std::string::npos);
  EXPECT_EQ(reg.OpenKey(RegHive::CurrentUser, "Software").status(), RegStatus::NotFound);  // no file yet

  // A write in another spelling keeps the stored spelling of key and value.
  auto other = reg.CreateKey(RegHive::LocalMachine, "software\\VRK SYSTEMS\\common");
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->SetDword("global SERIAL number", 12350));
  // The older handle must see the number written through the other one.
  EXPECT_EQ(key->ReadDword("Global Serial Number", 0), 12350u);
  auto values = key->Values();
  ASSERT_TRUE(values);
  // Two values, not three: the differently spelt name replaced the existing entry instead of
  // adding another beside it.
  ASSERT_EQ(values->size(), 2u);
  EXPECT_EQ((*values)[0].name, "Global Serial Number");
  EXPECT_NE(ReadFile(dir_ / "HKEY_LOCAL_MACHINE.reg").find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vrk Systems\\Common]"),
            std::string::npos);
}

// GetDataAsDword ignores the stored type and looks only at the raw bytes. Up to four bytes are
// read lowest first, with missing ones taken as zero, and longer data is refused as WrongType.
TEST_F(RegistryTest, DataReadAsFourBytesWhateverTheType) {
  Registry reg(dir_);
  auto key = reg.CreateKey(RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\VrkEdit FrameWork");
  ASSERT_TRUE(key);
  struct Case {
    RegValue value;
    RegStatus status;
    uint32_t number;
  };
  // The bytes 01 02 give 0x0201, and no bytes at all give 0. The string "1" is stored as 31 00 00
  // 00 and so gives 0x31, not 1. Five and eight bytes do not fit, even when the upper ones are
  // zero as in the Qword.
  const std::vector<Case> cases = {
      {RegValue::Dword(0x20000), RegStatus::Ok, 0x20000},
      {RegValue::Binary({0x01, 0x02}), RegStatus::Ok, 0x0201},
      {RegValue::Binary({}), RegStatus::Ok, 0},
      {RegValue::String("1"), RegStatus::Ok, 0x31},  // "1" and its terminator in UTF-16
      {RegValue::Binary({1, 2, 3, 4, 5}), RegStatus::WrongType, 0},
      {RegValue::Qword(1), RegStatus::WrongType, 0},
  };
  for (const Case& c : cases) {
    // One value name serves all the cases, so each write also replaces data of another type or
    // length.
    ASSERT_TRUE(key->SetValue("TbxReader MinRd", c.value));
    auto r = key->GetDataAsDword("tbxreader minrd");
    EXPECT_EQ(r.status(), c.status) << RegTypeName(c.value.Type());
    // The number is compared only on success, since a failed result holds no value to dereference.
    // The zeros in the failing cases are just fillers.
    if (r) {
      EXPECT_EQ(*r, c.number);
    }
  }
}

TEST_F(RegistryTest, EnumeratesAndDeletes) {
  Registry reg(dir_);
  auto ifaces = reg.CreateKey(RegHive::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces");
  ASSERT_TRUE(ifaces);
  // The names are created out of order and in mixed case. The expected order {a1}, {B2}, {C3}
  // ignores case, as a plain byte sort would put {a1} last.
  for (const char* id : {"{B2}", "{a1}", "{C3}"}) {
    auto sub = ifaces->CreateSubKey(id);
    ASSERT_TRUE(sub) << sub.message();
    ASSERT_TRUE(sub->SetDword("TcpAckFrequency", 1));
  }
  // A path of several parts can be created in one call. The list that follows must not mention
  // Deeper, because SubKeyNames returns direct children only.
  ASSERT_TRUE(ifaces->CreateSubKey("{B2}\\Deeper"));
  auto names = ifaces->SubKeyNames();
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"{a1}", "{B2}", "{C3}"}));

  auto b2 = ifaces->OpenSubKey("{b2}");
  ASSERT_TRUE(b2);
  ASSERT_TRUE(b2->SetString("Name", "eth0"));
  // Deleting ignores case as well, so the second attempt, in the stored spelling, finds nothing
  // left.
  EXPECT_EQ(b2->DeleteValue("TCPACKFREQUENCY").status(), RegStatus::Ok);
  EXPECT_EQ(b2->DeleteValue("TcpAckFrequency").status(), RegStatus::NotFound);
  auto left = b2->Values();
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].name, "Name");

  // Deleting a key takes its sub-keys along; an open handle then finds nothing
  // and its writes do not bring the key back.
  ASSERT_TRUE(ifaces->DeleteSubKey("{B2}"));
  EXPECT_EQ(reg.OpenKey(RegHive::LocalMachine,
                        "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\{B2}\\Deeper")
                .status(),
            RegStatus::NotFound);
  EXPECT_EQ(b2->GetString("Name").status(), RegStatus::NotFound);
  EXPECT_EQ(b2->SetDword("X", 1).status(), RegStatus::NotFound);
  EXPECT_EQ(*ifaces->SubKeyNames(), (std::vector<std::string>{"{a1}", "{C3}"}));
  EXPECT_EQ(ifaces->DeleteSubKey("{B2}").status(), RegStatus::NotFound);
  // An empty path means the root of the hive, which can be opened but not deleted.
  EXPECT_EQ(reg.DeleteKey(RegHive::LocalMachine, "").status(), RegStatus::InvalidArgument);

  ASSERT_TRUE(reg.DeleteKey(RegHive::LocalMachine, "system"));
  // With its last key gone the hive is empty but still there: opening the root succeeds and lists
  // nothing.
  auto root = reg.OpenKey(RegHive::LocalMachine, "");
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->SubKeyNames()->empty());
}

TEST_F(RegistryTest, RefusesWhatCannotBeStored) {
  Registry reg(dir_);
  auto key = reg.CreateKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane");
  ASSERT_TRUE(key);
  // The explicit length keeps the embedded zero byte. Without it, the string would end after the x
  // and be accepted.
  EXPECT_EQ(key->SetString("A", std::string("x\0y", 3)).status(), RegStatus::InvalidArgument);
  EXPECT_EQ(key->SetString("A", "\xC3\x28").status(), RegStatus::InvalidArgument);
  // A REG_MULTI_SZ list ends at an empty string, so an empty entry in the middle would cut off "b"
  // on reading.
  EXPECT_EQ(key->SetMultiString("A", {"a", "", "b"}).status(), RegStatus::InvalidArgument);
  EXPECT_EQ(key->SetDword("line\nbreak", 1).status(), RegStatus::InvalidArgument);
  // Two backslashes in a row, like a leading one, leave an empty key name in the path. Only a
  // trailing backslash is tolerated.
  EXPECT_EQ(reg.CreateKey(RegHive::CurrentUser, "Software\\\\Vrk").status(), RegStatus::InvalidArgument);
  EXPECT_EQ(reg.CreateKey(RegHive::CurrentUser, "\\Software").status(), RegStatus::InvalidArgument);
  // None of the refused writes may leave a value behind.
  EXPECT_EQ(key->Values()->size(), 0u);
  // Line breaks inside a text are fine: they are stored in hex form.
  ASSERT_TRUE(key->SetString("Dlg Columns", "a\r\nb"));
  EXPECT_EQ(key->ReadString("Dlg Columns", ""), "a\r\nb");
}

// Every edit that replaces a hive's file counts; reads and refused writes do not.
TEST_F(RegistryTest, EditsOfThisProcessAreCounted) {
  Registry reg(dir_);
  auto key = reg.CreateKey(RegHive::LocalMachine, kCommon);
  ASSERT_TRUE(key);
  // The counter belongs to the process and not to this Registry object, so the test compares with
  // a starting figure instead of expecting absolute numbers.
  const uint64_t before = Registry::HivesReplaced();
  ASSERT_TRUE(key->SetDword("Global Serial Number", 10));
  EXPECT_EQ(Registry::HivesReplaced(), before + 1);
  EXPECT_EQ(key->ReadDword("Global Serial Number", 0), 10u);
  EXPECT_EQ(key->SetDword("line\nbreak", 1).status(), RegStatus::InvalidArgument);
  EXPECT_EQ(Registry::HivesReplaced(), before + 1);
  auto user = reg.CreateKey(RegHive::CurrentUser, "Software\\Vrk Systems");
  ASSERT_TRUE(user);
  const uint64_t created = Registry::HivesReplaced();
  // The test asks only for an increase here, so it does not fix how many replacements creating a
  // key may take. For setting a value it requires exactly one.
  EXPECT_GT(created, before + 1) << "a new key is written";
  ASSERT_TRUE(user->SetDword("A", 1));
  EXPECT_EQ(Registry::HivesReplaced(), created + 1);
}

TEST_F(RegistryTest, SeesChangesMadeToTheFileByOthers) {
  Registry reg(dir_);
  auto key = reg.CreateKey(RegHive::LocalMachine, kCommon);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->SetDword("CheckQTRefWrite", 1));
  // Reading once before the file is changed makes a stale answer visible: a handle that kept its
  // old data would still return 1 below.
  EXPECT_EQ(key->ReadDword("CheckQTRefWrite", 9), 1u);

  // An administrator's editor rewrites the file in place.
  WriteFile(dir_ / "HKEY_LOCAL_MACHINE.reg",
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vrk Systems\\Common]\n"
            "\"CheckQTRefWrite\"=dword:00000000\n"
            "\"Use PrimaryTC\"=dword:00000001\n");
  EXPECT_EQ(key->ReadDword("CheckQTRefWrite", 9), 0u);
  EXPECT_EQ(key->ReadDword("Use PrimaryTC", 9), 1u);

  fs::remove(dir_ / "HKEY_LOCAL_MACHINE.reg");
  // With the hive file removed, an open handle reports NotFound, the same answer as for a hive
  // that has never existed.
  EXPECT_EQ(key->GetDword("Use PrimaryTC").status(), RegStatus::NotFound);
}

TEST_F(RegistryTest, MalformedHiveIsReportedAndNeverOverwritten) {
  const fs::path hive = dir_ / "HKEY_LOCAL_MACHINE.reg";
  const std::string broken =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vrk Systems\\Common]\n"
      "\"Global Serial Number\"=dword:00003034\n"
      "\"Ovx Gateway IP\"=127.0.0.1\n";
  WriteFile(hive, broken);
  Registry reg(dir_);
  auto key = reg.OpenKey(RegHive::LocalMachine, kCommon);
  EXPECT_EQ(key.status(), RegStatus::HiveError);
  // The message begins the position with the file's path and the line number, so an administrator
  // can go straight to the faulty line.
  EXPECT_NE(key.message().find(hive.string() + ":5: "), std::string::npos) << key.message();

  // Even an unrelated key cannot be added. A change replaces the whole hive file, so writing after
  // a failed parse would lose the text that could not be understood.
  auto created = reg.CreateKey(RegHive::LocalMachine, "SOFTWARE\\Other");
  EXPECT_EQ(created.status(), RegStatus::HiveError);
  EXPECT_NE(created.message().find(":5: "), std::string::npos) << created.message();
  EXPECT_EQ(ReadFile(hive), broken);
  EXPECT_EQ(FolderEntries(), (std::set<std::string>{"HKEY_LOCAL_MACHINE.reg", "HKEY_LOCAL_MACHINE.lock"}));

  // A key opened before the file broke reports the fault too.
  WriteFile(hive, "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vrk Systems\\Common]\n");
  auto good = reg.OpenKey(RegHive::LocalMachine, kCommon);
  ASSERT_TRUE(good) << good.message();
  WriteFile(hive, broken + "\n");
  EXPECT_EQ(good->GetDword("Global Serial Number").status(), RegStatus::HiveError);
  // ReadDword hides the broken hive behind its default, so a caller who must tell a missing value
  // from a damaged file has to use GetDword.
  EXPECT_EQ(good->ReadDword("Global Serial Number", 4), 4u);
  EXPECT_EQ(good->SetDword("Global Serial Number", 1).status(), RegStatus::HiveError);
  EXPECT_EQ(ReadFile(hive), broken + "\n");

  // Once fixed, the hive works again.
  WriteFile(hive, broken.substr(0, broken.rfind("\"Ovx")));
  EXPECT_EQ(good->ReadDword("Global Serial Number", 0), 12340u);
  EXPECT_TRUE(good->SetString("Ovx Gateway IP", "127.0.0.1"));
}

// A write the disk cuts short leaves the hive as it was and nothing beside it.
TEST_F(RegistryTest, AWriteCutShortKeepsTheOldHive) {
  Registry reg(dir_);
  auto key = reg.CreateKey(RegHive::LocalMachine, kCommon);
  ASSERT_TRUE(key) << key.message();
  ASSERT_TRUE(key->SetString("Ovx Gateway IP", "127.0.0.1"));
  const fs::path hive = dir_ / "HKEY_LOCAL_MACHINE.reg";
  const std::string before = ReadFile(hive);
  {
    // The limit is the hive's present size, so the old content would fit but the new text, more
    // than 500 bytes longer, cannot. The enclosing block lifts the limit before the checks and the
    // last write.
    ts::ScopedFileSizeLimit full(before.size());
    ASSERT_TRUE(full.Ok());
    EXPECT_EQ(key->SetString("Long", std::string(500, 'x')).status(), RegStatus::HiveError);
  }
  EXPECT_EQ(ReadFile(hive), before);
  EXPECT_EQ(FolderEntries(), (std::set<std::string>{"HKEY_LOCAL_MACHINE.reg", "HKEY_LOCAL_MACHINE.lock"}));
  EXPECT_EQ(key->ReadString("Ovx Gateway IP", ""), "127.0.0.1");
  // The failed write must not leave the handle or the lock unusable, so a further write through
  // the same key has to succeed.
  EXPECT_TRUE(key->SetString("Long", "short now"));
}

TEST_F(RegistryTest, TwoProcessesWritingTogetherLoseNothing) {
  constexpr int kPerProcess = 150;
  Registry reg(dir_);
  ASSERT_TRUE(reg.CreateKey(RegHive::LocalMachine, kCommon));
  // The pipe is a starting gate. Both children block in read until the parent has forked them both
  // and written two bytes, one for each, so their writes overlap as much as possible.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<ts::ChildGuard> children;
  for (int p = 0; p < 2; ++p) {
    // Each child returns a different number for each step that can fail, so the exit status seen
    // by Wait tells whether the gate, the opening or a write went wrong.
    children.push_back(ts::ForkChild([&, p] {
      char c;
      if (::read(go[0], &c, 1) != 1) return 2;
      // Every child opens the hive through its own Registry, so nothing is shared with the other
      // process but the files. The Registry is a temporary that is gone after this statement, and
      // the key must go on working without it.
      auto key = Registry(dir_).OpenKey(RegHive::LocalMachine, kCommon);
      if (!key) return 3;
      for (int i = 0; i < kPerProcess; ++i) {
        if (!key->SetDword("P" + std::to_string(p) + "-" + std::to_string(i), static_cast<uint32_t>(i))) return 4;
      }
      return 0;
    }));
  }
  ASSERT_EQ(::write(go[1], "gg", 2), 2);
  ::close(go[0]);
  ::close(go[1]);
  // Both children must have finished before the values are counted, otherwise a write still to
  // come would look like a lost one.
  for (auto& child : children) EXPECT_EQ(child.Wait(), 0);

  auto key = reg.OpenKey(RegHive::LocalMachine, kCommon);
  ASSERT_TRUE(key) << key.message();
  auto values = key->Values();
  ASSERT_TRUE(values);
  // The names P0-0 to P1-149 are all different, so 300 values must remain. If one process wrote
  // back a hive it had read before the other's change, some would be missing.
  EXPECT_EQ(values->size(), 2u * kPerProcess);
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < kPerProcess; ++i) {
      // 9999 lies outside the written range of 0 to 149, so a missing value cannot pass for a
      // stored one.
      EXPECT_EQ(key->ReadDword("P" + std::to_string(p) + "-" + std::to_string(i), 9999), static_cast<uint32_t>(i));
    }
  }
}

TEST_F(RegistryTest, DefaultFolderLiesUnderTheDataRoot) {
  Registry reg;  // QUORVANE_ROOT is the sandbox's root
  // Without a folder argument the hives go into a registry folder below the data root, whereas the
  // other tests place them directly in the folder they pass.
  EXPECT_EQ(reg.HiveFile(RegHive::LocalMachine), dir_ / "registry" / "HKEY_LOCAL_MACHINE.reg");
  EXPECT_EQ(reg.HiveFile(RegHive::CurrentUser), dir_ / "registry" / "HKEY_CURRENT_USER.reg");
  auto key = reg.CreateKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane");
  ASSERT_TRUE(key) << key.message();
  ASSERT_TRUE(key->SetDword("MiniDumpType", 1));
  EXPECT_TRUE(fs::exists(dir_ / "registry" / "HKEY_CURRENT_USER.reg"));
}

}  // namespace
}  // namespace qvn::platform
