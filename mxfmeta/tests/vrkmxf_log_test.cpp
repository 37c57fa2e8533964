/*
 * Checks where log lines end up: in a file set on one object, in the log borrowed from another
 * object, or in the process-wide log. Each test writes below a temporary root and reads the file
 * back to look for its messages.
 */
#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "mxfmeta/block/VrkMXFBlockWriter.h"
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "mediavocab/clipmeta/common/VrkMXFLog.h"

namespace {

class LogDir : public ::testing::Test {
 protected:
  std::string Read(const std::filesystem::path& p) { return qvn::testsupport::ReadFile(p); }
  // Its runtime folder holds the machine-wide mutex of each log file.
  qvn::testsupport::ScopedRoot sandbox_{"qvn-vrkmxf-log-"};
  // Must stay below sandbox_, because members are initialised in declaration order and this path
  // is taken from it.
  std::filesystem::path dir_ = sandbox_.Dir().Path();
};

TEST_F(LogDir, FailuresAreLoggedWithTheOperationName) {
  const auto path = dir_ / "writer.log";
  VrkMXFBlockWriter w;
  ASSERT_EQ(w.SetLogFile(path.c_str(), 1 << 20), 1);
  // The 16 bytes reappear as 0x10 in the expected message.
  uint8_t small[16];
  EXPECT_EQ(w.SetBlockBuffer(small, sizeof(small), 0), VRKMXFERR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(w.SetBlockType(9), VRKMXFERR_UNSUCCESSFUL);
  // A second object writing to the first one's log.
  VrkMXFBlockWriter other;
  other.UseLogOf(&w);
  EXPECT_EQ(other.SetFirstField(12), VRKMXFERR_INVALID_FIELD_NUMBER);
  // The writers are still alive here, so each failure must have reached the file when its call
  // returned.
  const std::string text = Read(path);
  EXPECT_NE(text.find("(VrkMXFBlockWriter::SetBlockBuffer) Buffer size (0x10) should be at least 0x800000"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("(VrkMXFBlockWriter::SetBlockType) Block type not supported"), std::string::npos) << text;
  EXPECT_NE(text.find("(VrkMXFBlockWriter::SetFirstField) Invalid field number 12"), std::string::npos) << text;
}

TEST_F(LogDir, TargetsOfALog) {
  VrkMXFLog log;
  EXPECT_EQ(log.SetLogFile(nullptr, 0), 1);
  EXPECT_EQ(log.Log("nowhere %d", 1), 1);
  // The parent folder does not exist and is not created, so opening fails with 0.
  EXPECT_EQ(log.SetLogFile((dir_ / "missing" / "x.log").c_str(), 1000), 0);
  EXPECT_EQ(log.SetLogFile("", 0), 1);  // back to the process-wide log

  const auto global = dir_ / "VrkMXF.log";
  ASSERT_EQ(VrkMXFSetGlobalLog(global.c_str(), 1 << 20), 1);
  VrkMXFLog fresh;
  // No target was set on this object, so its line goes to the process-wide log.
  fresh.Log("to the process-wide log");
  EXPECT_EQ(VrkMXFSetGlobalLog(nullptr, 0), 1);
  // Closing a log that is already closed succeeds too. Resetting it also keeps later tests from
  // writing into this folder.
  EXPECT_EQ(VrkMXFSetGlobalLog(nullptr, 0), 1);
  EXPECT_NE(Read(global).find("to the process-wide log"), std::string::npos);
}

}  // namespace
