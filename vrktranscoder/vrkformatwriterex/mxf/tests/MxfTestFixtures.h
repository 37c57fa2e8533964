#pragma once

// Essence made with ffmpeg and cut into frames, a recording report handler,
// and a driver that feeds frames with float audio to an OP1a writer.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "mediavocab/vrkcommon/VrkCommon.h"

namespace mxftest {

using Frame = std::vector<std::uint8_t>;

inline std::vector<std::uint8_t> ReadAll(const std::filesystem::path& p) {
  const std::string s = qvn::testsupport::ReadFile(p);
  return {s.begin(), s.end()};
}

// An MPEG-2 elementary stream cut before the sequence, GOP or picture header
// that follows each picture.
inline std::vector<Frame> SplitMpeg2(const std::vector<std::uint8_t>& es) {
  std::vector<Frame> frames;
  size_t start = 0;
  bool picture = false;
  for (size_t i = 0; i + 4 <= es.size(); ++i) {
    if (es[i] || es[i + 1] || es[i + 2] != 1) continue;
    const uint8_t c = es[i + 3];
    if ((c == 0xB3 || c == 0xB8 || c == 0x00) && picture) {
      frames.emplace_back(es.begin() + static_cast<std::ptrdiff_t>(start), es.begin() + static_cast<std::ptrdiff_t>(i));
      start = i;
      picture = false;
    }
    if (c == 0x00) picture = true;
    i += 3;
  }
  if (picture) frames.emplace_back(es.begin() + static_cast<std::ptrdiff_t>(start), es.end());
  return frames;
}

// Raw DNxHD cut at each picture header prefix (00 00 02 80 01); with
// PERFRAME two pictures of an interlaced stream make one frame.
inline std::vector<Frame> SplitDnxhd(const std::vector<std::uint8_t>& raw, bool twoPerFrame) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 5 <= raw.size(); ++i)
    if (raw[i] == 0 && raw[i + 1] == 0 && raw[i + 2] == 2 && raw[i + 3] == 0x80 && raw[i + 4] == 1) starts.push_back(i);
  std::vector<Frame> pictures;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : raw.size();
    pictures.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(starts[k]), raw.begin() + static_cast<std::ptrdiff_t>(end));
  }
  if (!twoPerFrame) return pictures;
  std::vector<Frame> frames;
  for (size_t k = 0; k + 1 < pictures.size(); k += 2) {
    Frame f = pictures[k];
    f.insert(f.end(), pictures[k + 1].begin(), pictures[k + 1].end());
    frames.push_back(std::move(f));
  }
  return frames;
}

struct Report {
  int level;
  std::string text;
  int code;
};

class RecordingHandler : public VrkCommon::IReportHandler {
 public:
  void Report(std::int32_t level, const std::string& text, std::int32_t code) override {
    reports.push_back({level, text, code});
  }
  void SetValue(std::int32_t key, std::int64_t value) override { values.emplace_back(key, value); }
  void SetValue(std::int32_t key, const std::string& value) override { texts.emplace_back(key, value); }
  bool Has(int level, const std::string& part) const {
    for (const auto& r : reports)
      if (r.level == level && r.text.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<mxftest::Report> reports;
  std::vector<std::pair<int, std::int64_t>> values;
  std::vector<std::pair<int, std::string>> texts;
};

// A deterministic tone per channel, with values beyond +-1 now and then so
// that clamping is exercised.
inline float Sample(int channel, std::int64_t n) {
  const float v = 0.6f * std::sin(0.01f * static_cast<float>(n) * static_cast<float>(channel + 1));
  if (n % 997 == 0) return channel % 2 ? 1.5f : -1.5f;
  return v;
}

inline std::string Probe(const std::filesystem::path& file, const std::string& what) {
  const auto r = qvn::testsupport::RunShell("ffprobe -v error " + what + " '" + file.string() + "'");
  EXPECT_TRUE(r.Ok()) << r.err;
  return r.out;
}

// The hash column of framemd5 lines.
inline std::vector<std::string> Hashes(const std::string& framemd5) {
  std::vector<std::string> h;
  size_t at = 0;
  while (at < framemd5.size()) {
    size_t end = framemd5.find('\n', at);
    if (end == std::string::npos) end = framemd5.size();
    const std::string line = framemd5.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    h.push_back(line.substr(line.rfind(',') + 1));
  }
  return h;
}

}  // namespace mxftest
