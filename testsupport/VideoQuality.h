#pragma once

// Helpers of the picture-quality tests: the figures of ffmpeg's psnr filter,
// and a test thread held to one processor (libx264 in the code under test and
// in an ffmpeg program started from the test then run one coder thread each,
// whose rate control gives the same stream every run).

#include <sched.h>

#include <optional>
#include <regex>
#include <string>

namespace qvn::testsupport {

struct Psnr {
  double y = 0, u = 0, v = 0;
};

// The Y, U and V figures of the psnr filter's summary line in `log`
// (ffmpeg's standard error); none when there is no such line.
inline std::optional<Psnr> ReadPsnr(const std::string& log) {
  static const std::regex line(R"(PSNR y:([0-9.]+) u:([0-9.]+) v:([0-9.]+))");
  std::smatch m;
  if (!std::regex_search(log, m, line)) return std::nullopt;
  return Psnr{std::stod(m[1]), std::stod(m[2]), std::stod(m[3])};
}

// Holds the calling thread to the first processor it may use, and gives the
// others back at the end.
class OneProcessor {
 public:
  OneProcessor() {
    if (sched_getaffinity(0, sizeof m_saved, &m_saved) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &m_saved)) {
        CPU_SET(c, &one);
        break;
      }
    m_pinned = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OneProcessor() {
    if (m_pinned) sched_setaffinity(0, sizeof m_saved, &m_saved);
  }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;
  bool Pinned() const { return m_pinned; }

 private:
  cpu_set_t m_saved{};
  bool m_pinned = false;
};

}  // namespace qvn::testsupport
