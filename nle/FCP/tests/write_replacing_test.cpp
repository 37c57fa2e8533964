// Writing an export file over an older one: a writer that fails half way
// leaves the older file whole and nothing beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "jobs/model/NLEStatus.h"
#include "nle/FCP/FcpRecords.h"
#include "platform/paths/paths.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

int Entries(const fs::path& dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(FcpWriteReplacing, AFailedWriteKeepsTheOldFileAndAGoodOneReplacesIt) {
  qvn::testsupport::ScopedRoot root;
  const fs::path dir = qvn::platform::MapWindowsPath("D:\\Media");
  fs::create_directories(dir);
  const std::string windowsPath = "D:\\Media\\clip.xml";
  qvn::testsupport::WriteFile(dir / "clip.xml", "<old/>");
  try {
    nle_fcp::WriteReplacing(windowsPath, [](const std::string& file) {
      std::ofstream(file, std::ios::binary) << "<xmeml><half";
      throw std::runtime_error("disk full");
    });
    ADD_FAILURE() << "no error raised";
  } catch (const NLEStatus& e) {
    EXPECT_EQ(e.GetStatusCode(), NLEStatus::kFileWrite);
  }
  EXPECT_EQ(qvn::testsupport::ReadFile(dir / "clip.xml"), "<old/>");
  EXPECT_EQ(Entries(dir), 1);

  nle_fcp::WriteReplacing(windowsPath, [](const std::string& file) { std::ofstream(file, std::ios::binary) << "<new/>"; });
  EXPECT_EQ(qvn::testsupport::ReadFile(dir / "clip.xml"), "<new/>");
  EXPECT_EQ(Entries(dir), 1);
}

}  // namespace
