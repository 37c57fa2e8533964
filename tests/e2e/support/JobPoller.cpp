/*
 * Turns a request's job id into a finished job's result by polling text that the program writes.
 * The log, or failing that the console, ties the request's id to the program's own number, and
 * that number then selects the row of the status CSV. WaitForJob repeats both lookups until the
 * row is there, while JobReport uses the same number to pick the log lines worth showing.
 */
#include "tests/e2e/support/JobPoller.h"

#include <cstdio>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace qvn::e2e {

// Starts with one empty field, so an empty line yields one field and a trailing ';' one more. For
// example "a;b";"c""d" splits into a;b and c"d. Carriage returns are dropped, because getline
// leaves them on lines ending in CRLF.
std::vector<std::string> SplitCsvLine(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == ';' && !quoted) {
      fields.emplace_back();
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  return fields;
}

namespace {

// Columns of the status file's header line.
enum Column { kJobId = 6, kJobType = 7, kStatus = 8, kStatusCode = 10, kError = 11, kSource = 12, kDest = 14,
              kDuration = 15, kColumns = 16 };

std::optional<JobOutcome> FindLine(const fs::path& csv, int64_t jobId) {
  std::error_code ec;
  if (!fs::is_regular_file(csv, ec)) return std::nullopt;
  std::istringstream in(testsupport::ReadFile(csv));
  for (std::string line; std::getline(in, line);) {
    const auto f = SplitCsvLine(line);
    // The size test must come first, as the columns read below go up to 15. A row caught with
    // fewer than 16 fields is passed over and read again on the next poll.
    if (f.size() < kColumns || f[kJobId] != std::to_string(jobId)) continue;
    JobOutcome o;
    o.status = f[kStatus];
    o.statusCode = std::atoi(f[kStatusCode].c_str());
    o.jobType = f[kJobType];
    o.errorMessage = f[kError];
    o.source = f[kSource];
    o.destination = f[kDest];
    o.duration = f[kDuration];
    o.line = line;
    return o;
  }
  return std::nullopt;
}

}  // namespace

// With jobId 345 the text "created job 12/345 for request" gives 12. The slash and the words after
// the id keep 45 from matching it.
std::optional<int64_t> ProgramJobId(const Program& program, int64_t jobId) {
  // The job service numbers the jobs itself and logs which request each came from.
  const std::regex created("created job (\\d+)/" + std::to_string(jobId) + " for request");
  std::smatch m;
  // The console has the line too, also when the log file cannot be written.
  for (const std::string& log : {program.LogText(), program.ConsoleText()})
    if (std::regex_search(log, m, created)) return std::stoll(m[1]);
  return std::nullopt;
}

std::optional<JobOutcome> WaitForJob(const Program& program, int64_t jobId, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::optional<int64_t> own;
  for (;;) {
    if (!own) own = ProgramJobId(program, jobId);
    if (own) {
      if (auto o = FindLine(program.StatusCsv(), *own)) {
        o->programJobId = *own;
        return o;
      }
    }
    // Tested after the lookup, so even a zero timeout reads the log once.
    if (!program.Running() || std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

std::string JobReport(const Program& program, int64_t jobId) {
  std::ostringstream out;
  out << "--- log lines of job " << jobId << ":\n";
  const auto own = ProgramJobId(program, jobId);
  const std::string tag = "[" + std::to_string(own.value_or(jobId)) + "]";
  char padded[32];
  // Job 42 is looked for both as [42] and as [00000042].
  std::snprintf(padded, sizeof padded, "[%08lld]", static_cast<long long>(own.value_or(jobId)));
  std::istringstream log(program.LogText());
  int shown = 0;
  for (std::string line; std::getline(log, line) && shown < 200;) {
    if ((line.find(tag) != std::string::npos || line.find(padded) != std::string::npos ||
         line.find("ERROR") != std::string::npos) &&
        line.find("Bonjour") == std::string::npos) {
      out << line << "\n";
      ++shown;
    }
  }
  std::error_code ec;
  if (fs::is_regular_file(program.StatusCsv(), ec)) out << "--- status CSV:\n" << testsupport::ReadFile(program.StatusCsv());
  if (!program.Running()) out << "--- the program ended; console:\n" << program.ConsoleText();
  return out.str();
}

}  // namespace qvn::e2e
