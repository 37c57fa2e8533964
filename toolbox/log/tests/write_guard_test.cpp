#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <log4cxx/asyncappender.h>
#include <log4cxx/fileappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/patternlayout.h>

#include "testsupport/testsupport.h"
#include "toolbox/log/WriteGuard.h"

namespace fs = std::filesystem;

namespace {

std::shared_ptr<log4cxx::FileAppender> FileAppender(const fs::path& path) {
  return std::make_shared<log4cxx::FileAppender>(std::make_shared<log4cxx::PatternLayout>("%m%n"), path.string(),
                                                 true);
}

std::string Text(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec) ? qvn::testsupport::ReadFile(file) : std::string();
}

class LogWriteGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    log4cxx::LogManager::resetConfiguration();
    fs::create_symlink("/dev/full", m_log);
  }
  void TearDown() override { log4cxx::LogManager::resetConfiguration(); }

  qvn::testsupport::ScopedRoot m_sandbox;
  const fs::path m_log = m_sandbox.Dir().Path() / "full.log";
};

// A file whose writes fail with ENOSPC: every line is dropped without an
// exception, the first failure is told once on stderr, and once the file can
// be written again (the link replaced by a plain file, which the appender
// opens by itself) the log says how many lines it lost.
TEST_F(LogWriteGuard, LinesToAFullFileAreDroppedCountedAndTold) {
  auto root = log4cxx::Logger::getRootLogger();
  root->addAppender(FileAppender(m_log));
  VrkTbx::Log::GuardLogWrites();
  auto logger = log4cxx::Logger::getLogger("qvn.guard.test");
  const uint64_t dropped = VrkTbx::Log::DroppedLogLines();
  const uint64_t failed = VrkTbx::Log::ThreadFailedLines();

  testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) ASSERT_NO_THROW(LOG4CXX_INFO(logger, "lost line " << i));
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(VrkTbx::Log::DroppedLogLines() - dropped, 5u);
  EXPECT_EQ(VrkTbx::Log::ThreadFailedLines() - failed, 5u);
  EXPECT_NE(told.find("cannot write to " + m_log.string()), std::string::npos) << told;
  EXPECT_EQ(told.find("cannot write to"), told.rfind("cannot write to")) << told;

  fs::remove(m_log);
  testing::internal::CaptureStderr();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  uint64_t retried = 0;
  while (Text(m_log).find("room again") == std::string::npos && std::chrono::steady_clock::now() < end) {
    LOG4CXX_INFO(logger, "room again");
    ++retried;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string recovered = testing::internal::GetCapturedStderr();
  const std::string text = Text(m_log);
  const std::string note = std::to_string(5 + retried - 1) + " log lines could not be written to " + m_log.string();
  EXPECT_NE(text.find(note), std::string::npos) << text;
  EXPECT_NE(recovered.find(note), std::string::npos) << recovered;
  EXPECT_EQ(text.find("lost line"), std::string::npos) << text;
}

// A writer that keeps its lines (the status CSV) learns its line failed and is
// not counted as dropping it; an appender below an asynchronous one fails on
// the dispatch thread without ending it.
TEST_F(LogWriteGuard, KeptLinesAndAsynchronousAppenders) {
  auto csv = log4cxx::Logger::getLogger("qvn.guard.csv");
  csv->setAdditivity(false);
  csv->addAppender(FileAppender(m_log));
  auto async = std::make_shared<log4cxx::AsyncAppender>();
  async->addAppender(FileAppender(m_sandbox.Dir().Path() / "full.log"));
  auto other = log4cxx::Logger::getLogger("qvn.guard.async");
  other->setAdditivity(false);
  other->addAppender(async);
  VrkTbx::Log::GuardLogWrites();

  const uint64_t dropped = VrkTbx::Log::DroppedLogLines();
  const uint64_t failed = VrkTbx::Log::ThreadFailedLines();
  testing::internal::CaptureStderr();
  {
    VrkTbx::Log::CKeptLines keep;
    ASSERT_NO_THROW(LOG4CXX_INFO(csv, "kept line"));
  }
  EXPECT_EQ(VrkTbx::Log::ThreadFailedLines() - failed, 1u);
  EXPECT_EQ(VrkTbx::Log::DroppedLogLines(), dropped);

  for (int i = 0; i < 3; ++i) LOG4CXX_INFO(other, "queued line " << i);
  async->close();  // delivers what it holds, on its own thread
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(VrkTbx::Log::DroppedLogLines() - dropped, 3u);
}

}  // namespace
