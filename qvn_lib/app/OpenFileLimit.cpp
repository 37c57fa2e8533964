/*
 * Raises the process's soft limit on open descriptors to the hard one and words the outcome for
 * the log. Failures do not throw: they are kept as an errno value beside the limits found.
 */
#include "qvn_lib/app/OpenFileLimit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace quorvane_app {

namespace {

// An unlimited hard limit still stops at the kernel's most descriptors a
// process may have.
uint64_t MostDescriptors(rlim_t hard) {
  if (hard != RLIM_INFINITY) return static_cast<uint64_t>(hard);
  uint64_t most = 0;
  std::ifstream in("/proc/sys/fs/nr_open");
  // An unreadable or zero value falls back to 1048576.
  if (!(in >> most) || most == 0) most = 1024 * 1024;
  return most;
}

}  // namespace

OpenFileLimit RaiseOpenFileLimit() {
  OpenFileLimit result;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    result.error = errno;
    return result;
  }
  // Both start at the value found, so a failed raise still reports the limit in force.
  result.before = result.soft = static_cast<uint64_t>(limit.rlim_cur);
  result.hard = MostDescriptors(limit.rlim_max);
  // A soft limit that is already unlimited must not be lowered to the number worked out for hard.
  if (limit.rlim_cur != RLIM_INFINITY && result.soft < result.hard) {
    // The copy keeps rlim_max as found, so only the soft limit changes.
    rlimit raised = limit;
    raised.rlim_cur = static_cast<rlim_t>(result.hard);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      result.soft = result.hard;
    } else {
      result.error = errno;
    }
  }
  return result;
}

std::string DescribeOpenFileLimit(const OpenFileLimit& limit) {
  std::string text = "Open-file limit " + std::to_string(limit.soft) + " (";
  if (limit.soft != limit.before) text += "raised from " + std::to_string(limit.before) + "; ";
  text += "hard limit " + std::to_string(limit.hard) + ")";
  if (limit.error != 0) text += "; it could not be raised: " + std::string(std::strerror(limit.error));
  return text;
}

}  // namespace quorvane_app
