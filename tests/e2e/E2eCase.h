#pragma once

// The fixture of an end-to-end case: the program started for the case, its
// fixtures in the data root, one call to run a request to its end.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/support/JobPoller.h"
#include "tests/e2e/support/Media.h"
#include "tests/e2e/support/Peers.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/Requests.h"

namespace qvn::e2e {

class E2eCase : public ::testing::Test {
 protected:
  E2eCase() = default;
  explicit E2eCase(ProgramOptions options) : program(std::move(options)) {}
  // A request id of its own for each request of the case.
  int64_t NextId() { return m_lastId = ++m_nextId; }
  // Makes NAME in the case's input folder (C:\e2e\in) with MAKE.
  using Maker = void (*)(const std::filesystem::path&, int, const std::string&);
  std::filesystem::path Fixture(const std::string& name, Maker make, int frames,
                                const std::string& timecode = "10:00:00:00") {
    const std::filesystem::path folder = program.Mapped("C:\\e2e\\in");
    std::filesystem::create_directories(folder);
    make(folder / name, frames, timecode);
    return folder / name;
  }
  // The Windows path of a file of the data root.
  std::string Windows(const std::filesystem::path& file) const {
    const std::string rel = std::filesystem::relative(file, program.Root()).string();
    std::string out = rel.substr(0, 1) + ":";
    for (char c : rel.substr(1)) out += c == '/' ? '\\' : c;
    return out;
  }
  // The files of a folder (a Windows path), by name.
  std::vector<std::filesystem::path> FilesIn(const std::string& folder) const {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(program.Mapped(folder), ec))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
  }
  // Posts REQUEST (built with NextId()) and waits for its job's end.
  JobOutcome Run(const std::string& request) {
    const SoapReply reply = program.PostJob(request);
    EXPECT_EQ(reply.httpStatus, 200) << reply.body;
    EXPECT_FALSE(reply.IsFault()) << reply.body;
    if (reply.IsFault() || reply.httpStatus != 200) return JobOutcome{};
    auto outcome = WaitForJob(program, m_lastId);
    EXPECT_TRUE(outcome) << Report();
    return outcome.value_or(JobOutcome{});
  }
  std::string Report() const { return JobReport(program, m_lastId); }
  // Rewraps SOURCE to WRAPPER in C:\e2e\out as "rewrapped": the one file
  // written, or empty when the job did not end as a rewrap of one file.
  std::filesystem::path RewrapToOneFile(const std::filesystem::path& source, const std::string& wrapper) {
    const JobOutcome outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                                    {Dest::File("C:\\e2e\\out\\", wrapper, "rewrapped")}));
    EXPECT_TRUE(outcome.Done()) << Report();
    EXPECT_EQ(outcome.jobType, "Rewrap");
    const auto written = FilesIn("C:\\e2e\\out");
    EXPECT_EQ(written.size(), 1u) << Report();
    if (!outcome.Done() || written.size() != 1) return {};
    return written[0];
  }

  Program program;

 private:
  int64_t m_nextId = 0;
  int64_t m_lastId = 0;
};

// A case with one Ovx server (the simulator) beside the program.
class ServerCase : public E2eCase {
 protected:
  OvxServer server{program.Scratch().Path()};
};

}  // namespace qvn::e2e
