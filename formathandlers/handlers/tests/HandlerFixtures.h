#pragma once

// Shared by the handler tests: ffmpeg fixtures, server audio blocks read
// back, ffmpeg's own packets and decoded sound of a file.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace handlertest {

inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// ffmpeg's output of ARGS (ending in "-f FMT") into a file of DIR.
inline std::vector<uint8_t> FfmpegBytes(const qvn::testsupport::TempDir& dir, const std::string& args) {
  const std::string out = dir.FileString("ffmpeg.out");
  qvn::testsupport::Ffmpeg(args + " '" + out + "'");
  return Bytes(qvn::testsupport::ReadFile(out));
}

// Channel C of a field's server audio blocks (SLOTS blocks of BLOCKBYTES).
inline std::vector<int32_t> BlockSamples(const uint8_t* field, int c, int blockBytes) {
  const uint8_t* b = field + static_cast<size_t>(c) * blockBytes;
  const int n = (b[1] << 8) | b[2];
  std::vector<int32_t> out;
  for (int j = 0; j < n; ++j) {
    const uint8_t* s = b + 3 + 3 * j;
    int32_t v = (s[0] << 16) | (s[1] << 8) | s[2];
    if (v & 0x800000) v -= 0x1000000;
    out.push_back(v);
  }
  return out;
}

// Interleaved signed 24-bit big-endian samples, as ffmpeg's s24be writes them.
inline std::vector<int32_t> S24be(const std::vector<uint8_t>& bytes) {
  std::vector<int32_t> out;
  for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
    int32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    if (v & 0x800000) v -= 0x1000000;
    out.push_back(v);
  }
  return out;
}

// The packets of the first video stream as stored, one per frame.
inline std::vector<std::vector<uint8_t>> VideoPackets(const qvn::testsupport::TempDir& dir, const std::string& path) {
  const std::string out = dir.FileString("packets.bin");
  const std::string sizes =
      qvn::testsupport::RunShell("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 '" + path + "'").out;
  qvn::testsupport::Ffmpeg("-i '" + path + "' -map 0:v:0 -c copy -f data '" + out + "'");
  const std::vector<uint8_t> all = Bytes(qvn::testsupport::ReadFile(out));
  std::vector<std::vector<uint8_t>> packets;
  size_t pos = 0;
  for (size_t start = 0, end; start < sizes.size(); start = end + 1) {
    end = sizes.find('\n', start);
    if (end == std::string::npos) end = sizes.size();
    const std::string line = sizes.substr(start, end - start);
    if (line.empty()) continue;
    const size_t n = std::stoul(line);
    if (pos + n > all.size()) break;
    packets.emplace_back(all.begin() + pos, all.begin() + pos + n);
    pos += n;
  }
  return packets;
}

}  // namespace handlertest
