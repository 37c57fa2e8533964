// Status CSV lines that the log cannot take are kept, in order, and written
// once it can; the bound drops the oldest with a line naming its job.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <log4cxx/fileappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/patternlayout.h>

#include "qvn_lib/core/StatusCsvWriter.h"
#include "qvn_lib/core/tests/JobListFixture.h"
#include "testsupport/testsupport.h"
#include "toolbox/log/WriteGuard.h"

namespace fs = std::filesystem;

namespace qvn {
namespace {

// A CSV file that takes lines only while it has room.
struct FakeFile {
  std::atomic<bool> room{false};
  std::mutex mutex;
  std::vector<std::string> lines;
  bool Write(const std::string& line) {
    if (!room.load()) return false;
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
    return true;
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }
};

bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(StatusCsvWriter, KeptLinesAreWrittenInOrderOnceThereIsRoom) {
  FakeFile file;
  CStatusCsvWriter::Options options;
  options.retryPeriod = std::chrono::milliseconds(20);
  options.write = [&](const std::string& line) { return file.Write(line); };
  CStatusCsvWriter writer(options);
  writer.Write(1, "job 1");
  writer.Write(2, "job 2");
  EXPECT_EQ(writer.Kept(), 2u);
  EXPECT_TRUE(file.Lines().empty());

  file.room = true;
  ASSERT_TRUE(WaitFor([&] { return writer.Kept() == 0; }));
  writer.Write(3, "job 3");
  EXPECT_EQ(file.Lines(), (std::vector<std::string>{"job 1", "job 2", "job 3"}));
}

TEST(StatusCsvWriter, PastItsBoundTheOldestLineIsDroppedAndNamed) {
  joblist_test::LineCapture log("quorvane.gui.jobslist");
  FakeFile file;
  CStatusCsvWriter::Options options;
  options.maxKept = 2;
  options.retryPeriod = std::chrono::hours(1);
  options.write = [&](const std::string& line) { return file.Write(line); };
  CStatusCsvWriter writer(options);
  for (int id = 1; id <= 3; ++id) writer.Write(id, "job " + std::to_string(id));
  EXPECT_EQ(writer.Kept(), 2u);
  bool named = false;
  for (const auto& line : log.Lines()) named = named || line.find("line of job 1 is dropped") != std::string::npos;
  EXPECT_TRUE(named);

  file.room = true;
  writer.Write(4, "job 4");
  EXPECT_EQ(file.Lines(), (std::vector<std::string>{"job 2", "job 3", "job 4"}));
}

// Through the real logger: a CSV file whose writes fail with ENOSPC (a link
// to /dev/full) keeps the line, and the file put back in its place gets it.
TEST(StatusCsvWriter, ALineTheCsvLoggerCannotWriteIsKept) {
  qvn::testsupport::ScopedRoot sandbox;
  const fs::path csv = sandbox.Dir().Path() / "Quorvane.csv";
  fs::create_symlink("/dev/full", csv);
  auto logger = log4cxx::Logger::getLogger("quorvane.csv");
  auto appender = std::make_shared<log4cxx::FileAppender>(std::make_shared<log4cxx::PatternLayout>("%m%n"),
                                                          csv.string(), true);
  // Whatever cases before this one left on the logger.
  logger->removeAllAppenders();
  logger->setLevel(log4cxx::Level::getInfo());
  logger->setAdditivity(false);
  logger->addAppender(appender);
  VrkTbx::Log::GuardLogWrites();
  {
    CStatusCsvWriter::Options options;
    options.retryPeriod = std::chrono::milliseconds(50);
    CStatusCsvWriter writer(options);
    ASSERT_NO_THROW(writer.Write(7, "7;line"));
    EXPECT_EQ(writer.Kept(), 1u);
    fs::remove(csv);
    ASSERT_TRUE(WaitFor([&] { return writer.Kept() == 0; }));
  }
  logger->removeAllAppenders();
  EXPECT_EQ(qvn::testsupport::ReadFile(csv), "7;line\n");
}

}  // namespace
}  // namespace qvn
