#pragma once

// What the M-JPEG encoder's tests share: the source layout they feed and
// ffprobe's view of the first video stream of what they wrote.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace mjpeg_test {

inline constexpr std::uint32_t kYUY2 = 0x32595559u;

// ffprobe's ENTRIES of the first video stream as CSV values, the trailing
// separators cut; COUNTFRAMES: with the frames read counted.
inline std::string ProbeVideo(const std::string& path, const std::string& entries, bool countFrames = false) {
  std::vector<std::string> argv{"ffprobe", "-v", "error"};
  if (countFrames) argv.push_back("-count_frames");
  for (const char* a : {"-select_streams", "v:0", "-show_entries"}) argv.push_back(a);
  argv.push_back(entries);
  for (const char* a : {"-of", "csv=p=0"}) argv.push_back(a);
  argv.push_back(path);
  const auto r = qvn::testsupport::RunCommand(argv);
  EXPECT_TRUE(r.Ok()) << r.err;
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
  return out;
}

}  // namespace mjpeg_test
