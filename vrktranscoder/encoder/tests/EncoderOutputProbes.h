#pragma once

// What the encoder plug-ins' tests read back from their outputs: the
// configuration text of some tags, a file's bytes, ffprobe's entries of a
// stream, and the seconds of sound a decoder gives back.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "testsupport/testsupport.h"

namespace encodertest {

inline std::string Cfg(const std::string& tags) { return "<VrkEncoderCfg>" + tags + "</VrkEncoderCfg>"; }

inline std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ffprobe's ENTRIES of STREAM ("v:0", "a:1"), comma-separated, frames counted.
inline std::string ProbeStream(const std::string& path, const std::string& stream, const std::string& entries) {
  const auto r = qvn::testsupport::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream,
                                               "-show_entries", entries, "-of", "csv=p=0", path});
  EXPECT_TRUE(r.Ok()) << r.err;
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ',')) out.pop_back();
  return out;
}

// Seconds of the first audio stream decoded to 48 kHz mono (an MP3's or
// AAC's delay and padding taken off when the stream says them).
inline double DecodedSeconds(const std::string& path) {
  const auto r = qvn::testsupport::RunCommand(
      {"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-ac", "1", "-ar", "48000", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  return static_cast<double>(r.out.size()) / 2.0 / 48000.0;
}

}  // namespace encodertest
