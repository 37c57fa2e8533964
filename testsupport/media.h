#pragma once

// Media fixtures made with Debian's ffmpeg at test time (tests only: this
// header reports through GoogleTest).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace qvn::testsupport {

// Runs "ffmpeg -nostdin -v error -y ARGS" through the shell and returns what
// it printed on standard output. A missing ffmpeg or a failed run is a test
// failure (never a quiet skip) naming the arguments and ffmpeg's errors.
inline std::string Ffmpeg(const std::string& args) {
  EXPECT_TRUE(HaveProgram("ffmpeg")) << "ffmpeg is needed";
  const CommandResult r = RunShell("ffmpeg -nostdin -v error -y " + args);
  EXPECT_TRUE(r.Ok()) << "ffmpeg " << args << " -> exit status " << r.status << "\n" << r.err;
  return r.out;
}

// The access units of an H.264 Annex B stream that starts each with an
// access-unit delimiter (libx264's "aud=1").
inline std::vector<std::vector<uint8_t>> SplitAccessUnits(const std::string& stream) {
  const std::vector<uint8_t> all(stream.begin(), stream.end());
  std::vector<std::vector<uint8_t>> units;
  size_t start = 0;
  for (size_t i = 0; i + 4 <= all.size(); ++i) {
    if (all[i] || all[i + 1] || all[i + 2] != 1 || (all[i + 3] & 0x1F) != 9) continue;
    const size_t at = i > 0 && all[i - 1] == 0 ? i - 1 : i;
    if (at > start) units.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(start), all.begin() + static_cast<std::ptrdiff_t>(at));
    start = at;
  }
  if (start < all.size()) units.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(start), all.end());
  return units;
}

// The pictures of an MPEG-2 video elementary stream: each starts at the
// sequence or GOP header before it when there is one, else at its picture
// start code.
inline std::vector<std::string> SplitMpeg2Pictures(const std::string& es) {
  std::vector<size_t> starts;
  bool headed = false;
  for (size_t i = 0; i + 3 < es.size(); ++i) {
    if (es[i] || es[i + 1] || es[i + 2] != 1) continue;
    const auto code = static_cast<uint8_t>(es[i + 3]);
    if (code == 0xB3 || code == 0xB8 || code == 0x00) {
      if (!headed) starts.push_back(i);
      headed = code != 0x00;
    }
  }
  std::vector<std::string> out;
  for (size_t k = 0; k < starts.size(); ++k)
    out.push_back(es.substr(starts[k], (k + 1 < starts.size() ? starts[k + 1] : es.size()) - starts[k]));
  return out;
}

// What "ffprobe -count_packets -show_streams -show_format" prints of a file.
struct ProbeResult {
  std::string out;
  // The first "KEY=" line's value ("TAG:material_package_umid", "codec_name").
  std::string Value(const std::string& key) const {
    const size_t at = out.find(key + "=");
    if (at == std::string::npos) return {};
    const size_t end = out.find('\n', at);
    return out.substr(at + key.size() + 1, end == std::string::npos ? std::string::npos : end - at - key.size() - 1);
  }
  int Streams() const {
    int n = 0;
    for (size_t at = out.find("[STREAM]"); at != std::string::npos; at = out.find("[STREAM]", at + 1)) ++n;
    return n;
  }
};

inline ProbeResult Ffprobe(const std::string& path) {
  EXPECT_TRUE(HaveProgram("ffprobe")) << "ffprobe is needed";
  const CommandResult r = RunShell("ffprobe -v error -count_packets -show_streams -show_format '" + path + "'");
  EXPECT_TRUE(r.Ok()) << path << ": " << r.err;
  return {r.out};
}

// The last column of each line of ffmpeg's framemd5 output, one a line.
inline std::string FrameMd5Column(const std::string& out) {
  std::string md5s;
  size_t start = 0;
  while (start < out.size()) {
    const size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line[0] != '#') md5s += line.substr(line.rfind(',') + 1) + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return md5s;
}

// The MD5 of each video packet ffmpeg reads from PATH (stream copy), one a line.
inline std::string VideoPacketMd5s(const std::string& path) {
  const CommandResult r = RunShell("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v -c copy -f framemd5 -");
  EXPECT_TRUE(r.Ok()) << path << ": " << r.err;
  return FrameMd5Column(r.out);
}

// The MD5 of each picture ffmpeg decodes from PATH (read as FORMAT when given), one a line.
inline std::string DecodedVideoMd5s(const std::string& path, const std::string& format = "") {
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error"};
  if (!format.empty()) args.insert(args.end(), {"-f", format});
  args.insert(args.end(), {"-i", path, "-map", "0:v", "-f", "framemd5", "-"});
  const CommandResult r = RunCommand(args);
  EXPECT_TRUE(r.Ok()) << path << ": " << r.err;
  return FrameMd5Column(r.out);
}

}  // namespace qvn::testsupport
