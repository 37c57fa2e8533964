/*
 * Checks when the file I/O settings are read again from the registry hive. Values go in through
 * SetCommon and come out through the getters; one test also edits the hive file directly, to show
 * that a file of the same length and time keeps the earlier values in use.
 */
#include "mediavocab/settings/MachineSettings.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"

namespace {

using qvn::platform::RegHive;
using qvn::platform::Registry;

// An ASSERT in a void helper ends the helper alone, so the calling test runs on after a failure
// here.
void SetCommon(const char* name, uint32_t value) {
  auto key = Registry().CreateKey(RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
  ASSERT_TRUE(key.ok()) << key.message();
  ASSERT_TRUE(key->SetDword(name, value).ok());
}

TEST(FileIoSettingsRead, ReadFromTheHiveAndAgainOnlyWhenItsFileChanges) {
  qvn::testsupport::ScopedRoot root;
  EXPECT_EQ(qvn::settings::FileReaderNoBuffering(), 0u);
  EXPECT_EQ(qvn::settings::FileWriterMode(), 0u);

  SetCommon("FileReader NoBuffering", 1);
  SetCommon("FileWriter Mode", 2);
  EXPECT_EQ(qvn::settings::FileReaderNoBuffering(), 1u);
  EXPECT_EQ(qvn::settings::FileWriterMode(), 2u);
  EXPECT_EQ(qvn::settings::FileWriterNoBuffering(), 0u);

  // The same file, rewritten in place with other bytes of the same length
  // and given back its time: taken for the version already read.
  const auto hive = Registry().HiveFile(RegHive::LocalMachine);
  struct stat before {};
  ASSERT_EQ(::stat(hive.c_str(), &before), 0);
  std::string text = qvn::testsupport::ReadFile(hive);
  const auto at = text.find("\"FileWriter Mode\"=dword:00000002");
  ASSERT_NE(at, std::string::npos) << text;
  // The prefix stops after seven of the eight digits, so its length is the offset of the last one:
  // 00000002 becomes 00000007.
  text[at + std::string("\"FileWriter Mode\"=dword:0000000").size()] = '7';
  { std::fstream(hive, std::ios::in | std::ios::out | std::ios::binary) << text; }
  // The stream's own scope has closed it by now; a flush after this point would move the restored
  // time.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, hive.c_str(), times, 0), 0);
  EXPECT_EQ(qvn::settings::FileWriterMode(), 2u) << "no new read";

  // A real change is seen at once.
  SetCommon("FileWriter NoBuffering", 1);
  EXPECT_EQ(qvn::settings::FileWriterNoBuffering(), 1u);
  EXPECT_EQ(qvn::settings::FileWriterMode(), 7u) << "the in-place edit is read with the change";
}

TEST(FileIoSettingsRead, EachDataRootHasItsOwnSettings) {
  uint32_t values[2] = {};
  for (uint32_t v : {3u, 4u}) {
    qvn::testsupport::ScopedRoot root;
    SetCommon("FileWriter Mode", v);
    // 3 goes to slot 0 and 4 to slot 1; a value kept from the first root would leave 3 in slot 1.
    values[v - 3] = qvn::settings::FileWriterMode();
  }
  EXPECT_EQ(values[0], 3u);
  EXPECT_EQ(values[1], 4u);
}

}  // namespace

