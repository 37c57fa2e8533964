#pragma once

// The input of a fuzz target over an NLE processor:
// "<choices><other clip infos>\0<writer info>".
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qvn::nlefuzz {

struct ProcessorInput {
  uint8_t choices = 0;
  std::string otherInfos;
  std::string writerInfo;
};

// None when the input is empty or too long, does not split, or its writer
// information names a file or holds a zero byte: the media, and what is
// written beside it, stays in the scratch folder.
inline std::optional<ProcessorInput> SplitProcessorInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return std::nullopt;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = input.find('\0');
  if (split == std::string::npos) return std::nullopt;
  ProcessorInput in{data[0], input.substr(0, split), input.substr(split + 1)};
  std::string lower = in.writerInfo;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.find("filename") != std::string::npos || in.writerInfo.find('\0') != std::string::npos) return std::nullopt;
  return in;
}

}  // namespace qvn::nlefuzz
