#pragma once

// The input of a handler fuzz target that reads a clip of several files: the
// files of a small folder tree, written into the target's scratch folder.
//
// The input is a series of files, each "QVNFILE", a slot byte and its bytes
// up to the next "QVNFILE". Inside them "QVNRUN", a byte and a 32-bit
// big-endian count stand for COUNT copies of the byte, so that a seed holds
// a whole frame of essence in a few bytes. The slot (modulo the count of
// names) picks the file's name; names no file of the input takes are
// removed, so nothing of an earlier input remains.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace fuzztree {

inline std::vector<uint8_t> ExpandRuns(const uint8_t* data, size_t size, size_t limit) {
  static const uint8_t kMarker[6] = {'Q', 'V', 'N', 'R', 'U', 'N'};
  std::vector<uint8_t> out;
  size_t expanded = 0;  // sized first: growing by single bytes copies megabytes many times
  for (size_t i = 0; i < size && expanded < limit;) {
    if (i + 11 <= size && std::memcmp(data + i, kMarker, 6) == 0) {
      expanded += (uint32_t(data[i + 7]) << 24) | (uint32_t(data[i + 8]) << 16) | (uint32_t(data[i + 9]) << 8) |
                  data[i + 10];
      i += 11;
    } else {
      ++expanded;
      ++i;
    }
  }
  out.reserve(std::min(expanded, limit));
  for (size_t i = 0; i < size && out.size() < limit;) {
    if (i + 11 <= size && std::memcmp(data + i, kMarker, 6) == 0) {
      const uint32_t count = (uint32_t(data[i + 7]) << 24) | (uint32_t(data[i + 8]) << 16) |
                             (uint32_t(data[i + 9]) << 8) | data[i + 10];
      out.insert(out.end(), std::min<size_t>(count, limit - out.size()), data[i + 6]);
      i += 11;
    } else {
      out.push_back(data[i++]);
    }
  }
  return out;
}

// Writes the files of the input below ROOT (whose sub-folders the names use
// must exist); false when a file cannot be written.
inline bool WriteTree(const uint8_t* data, size_t size, const std::string& root, const std::vector<std::string>& names) {
  static const uint8_t kMarker[7] = {'Q', 'V', 'N', 'F', 'I', 'L', 'E'};
  constexpr size_t kLimit = 8u << 20;  // all files together
  std::vector<std::vector<uint8_t>> files(names.size());
  std::vector<bool> given(names.size(), false);
  const uint8_t* end = data + size;
  const uint8_t* p = std::search(data, end, kMarker, kMarker + 7);
  size_t total = 0;
  while (p != end && end - p > 7) {
    const size_t slot = p[7] % names.size();
    const uint8_t* from = p + 8;
    p = std::search(from, end, kMarker, kMarker + 7);
    files[slot] = ExpandRuns(from, static_cast<size_t>(p - from), kLimit - std::min(total, kLimit));
    total += files[slot].size();
    given[slot] = true;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string path = root + "/" + names[i];
    if (!given[i]) {
      std::remove(path.c_str());
      continue;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = files[i].empty() || std::fwrite(files[i].data(), 1, files[i].size(), f) == files[i].size();
    if (std::fclose(f) != 0 || !ok) return false;
  }
  return true;
}

}  // namespace fuzztree
