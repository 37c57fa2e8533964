#pragma once

// Helpers of the picture-quality tests: the figures of ffmpeg's psnr filter.
// The tests hold themselves to one processor (OneProcessor): libx264 in the
// code under test and in an ffmpeg program started from the test then run
// one coder thread each, whose rate control gives the same stream every run.

#include <optional>
#include <regex>
#include <string>

#include "testsupport/testsupport.h"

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

}  // namespace qvn::testsupport
