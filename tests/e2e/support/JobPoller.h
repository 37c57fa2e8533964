#pragma once

// Follows a job through the program's status CSV ("Quorvane.csv", one line
// per finished job) and its main log until the job reaches a final state.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/e2e/support/Program.h"

namespace qvn::e2e {

// The CSV line of a finished job.
struct JobOutcome {
  std::string status;  // "Done" or "Failed"
  int statusCode = 0;
  std::string jobType;
  std::string errorMessage;
  std::string source;
  std::string destination;
  std::string duration;
  std::string line;  // the whole line
  int64_t programJobId = 0;  // the program's own number of the job
  bool Done() const { return status == "Done"; }
};

// Splits a CSV line of the status file (';'-separated, quoted fields may hold ';').
std::vector<std::string> SplitCsvLine(const std::string& line);

// The program's own number of the job of request JOBID, once it logged it.
std::optional<int64_t> ProgramJobId(const Program& program, int64_t jobId);

// The outcome of job JOBID (the request's jobId) once its line is in the status CSV; nullopt after
// TIMEOUT or when the program ended first.
std::optional<JobOutcome> WaitForJob(const Program& program, int64_t jobId,
                                     std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));

// Everything a failed case shows: the job's lines of the main log and the CSV.
std::string JobReport(const Program& program, int64_t jobId);

}  // namespace qvn::e2e
