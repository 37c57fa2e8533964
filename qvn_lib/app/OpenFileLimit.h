#pragma once

#include <cstdint>
#include <string>

namespace quorvane_app {

// The process's open-file limit at start: the soft limit raised to the hard
// one, so that as many connections and files as the system allows can be
// held (a server here holds every waiting connection).
struct OpenFileLimit {
  uint64_t before = 0;  // soft limit found
  uint64_t soft = 0;    // soft limit now
  uint64_t hard = 0;
  int error = 0;        // errno of a raise that failed
};

OpenFileLimit RaiseOpenFileLimit();
// The log line: "Open-file limit 4096 (raised from 1024; hard limit 4096)".
std::string DescribeOpenFileLimit(const OpenFileLimit& limit);

}  // namespace quorvane_app
