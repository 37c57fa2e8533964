// The shared file readers' block cache as the settings make it at start-up.
#include <gtest/gtest.h>

#include "tests/e2e/support/Program.h"

using namespace qvn::e2e;

namespace {

// Settings go into the options before the Program is constructed, since the cache is made at
// start-up; the checks then read only its console text.
TEST(E2eFileCache, TheSettingsSizeAndEnableTheCache) {
  ProgramOptions options;
  options.settings = {{"FileCachingCacheSize", 4194304}, {"FileCachingBlockSize", 65536}, {"FileCachingEnabled", 1}};
  Program program(options);
  const std::string console = program.ConsoleText();
  EXPECT_NE(console.find("[quorvane.core] Create file cache : 4194304 65536"), std::string::npos) << console;
  EXPECT_NE(console.find("[quorvane.core] File cache status : 1"), std::string::npos) << console;
  // The block count follows from the two sizes, 4194304 / 65536 = 64, so a change to either
  // setting must be carried into this text as well.
  EXPECT_NE(console.find("INFO  [vrkedit.sharedfilereaders.filereader] File cache created: 64 blocks of 65536 bytes"),
            std::string::npos)
      << console;
  EXPECT_EQ(program.Stop(), 0);
}

}  // namespace
