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

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace fuzztree {

// The size ExpandRuns gives the input (at most LIMIT).
inline size_t ExpandedSize(const uint8_t* data, size_t size, size_t limit) {
  static const uint8_t kMarker[6] = {'Q', 'V', 'N', 'R', 'U', 'N'};
  size_t expanded = 0;
  for (size_t i = 0; i < size && expanded < limit;) {
    if (i + 11 <= size && data[i] == kMarker[0] && std::memcmp(data + i, kMarker, 6) == 0) {
      expanded += (uint32_t(data[i + 7]) << 24) | (uint32_t(data[i + 8]) << 16) | (uint32_t(data[i + 9]) << 8) |
                  data[i + 10];
      i += 11;
    } else {
      // Literal bytes up to the next possible marker.
      const void* q = std::memchr(data + i + 1, kMarker[0], size - i - 1);
      const size_t next = q ? static_cast<size_t>(static_cast<const uint8_t*>(q) - data) : size;
      expanded += next - i;
      i = next;
    }
  }
  return std::min(expanded, limit);
}

inline std::vector<uint8_t> ExpandRuns(const uint8_t* data, size_t size, size_t limit) {
  static const uint8_t kMarker[6] = {'Q', 'V', 'N', 'R', 'U', 'N'};
  std::vector<uint8_t> out;
  out.reserve(ExpandedSize(data, size, limit));  // growing by single bytes copies megabytes many times
  for (size_t i = 0; i < size && out.size() < limit;) {
    if (i + 11 <= size && data[i] == kMarker[0] && std::memcmp(data + i, kMarker, 6) == 0) {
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

// What ExpandRuns makes of the input, written to PATH without making it in
// memory: runs of zero bytes become holes (they read as zeros), so a
// megabyte of padding costs neither a buffer nor a write. The bytes written
// (the file's size) in *pWritten; false when the file cannot be written.
inline bool WriteExpanded(const std::string& path, const uint8_t* data, size_t size, size_t limit,
                          size_t* pWritten = nullptr) {
  static const uint8_t kMarker[6] = {'Q', 'V', 'N', 'R', 'U', 'N'};
  static uint8_t fill[1 << 16];
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  uint64_t at = 0;
  bool ok = true;
  const auto put = [&](const uint8_t* p, size_t n) {
    while (n > 0 && ok) {
      const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(at));
      if (w <= 0) {
        ok = false;
        break;
      }
      p += w;
      n -= static_cast<size_t>(w);
      at += static_cast<uint64_t>(w);
    }
  };
  for (size_t i = 0; i < size && at < limit && ok;) {
    if (i + 11 <= size && data[i] == kMarker[0] && std::memcmp(data + i, kMarker, 6) == 0) {
      const uint32_t count = (uint32_t(data[i + 7]) << 24) | (uint32_t(data[i + 8]) << 16) |
                             (uint32_t(data[i + 9]) << 8) | data[i + 10];
      size_t n = std::min<uint64_t>(count, limit - at);
      if (data[i + 6] == 0) {
        at += n;
      } else {
        std::memset(fill, data[i + 6], std::min(n, sizeof fill));
        while (n > 0 && ok) {
          const size_t k = std::min(n, sizeof fill);
          put(fill, k);
          n -= k;
        }
      }
      i += 11;
    } else {
      // Literal bytes up to the next whole marker.
      const uint8_t* next = std::search(data + i + 1, data + size, kMarker, kMarker + 6);
      size_t end = static_cast<size_t>(next - data);
      if (end + 11 > size) end = size;
      put(data + i, std::min<uint64_t>(end - i, limit - at));
      i = end;
    }
  }
  if (ok && ::ftruncate(fd, static_cast<off_t>(at)) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (pWritten) *pWritten = static_cast<size_t>(at);
  return ok;
}

// Writes the files of the input below ROOT (whose sub-folders the names use
// must exist); false when a file cannot be written.
inline bool WriteTree(const uint8_t* data, size_t size, const std::string& root, const std::vector<std::string>& names) {
  static const uint8_t kMarker[7] = {'Q', 'V', 'N', 'F', 'I', 'L', 'E'};
  constexpr size_t kLimit = 8u << 20;  // all files together
  struct Part {
    const uint8_t* from = nullptr;
    size_t size = 0;
    size_t limit = 0;
    bool given = false;
  };
  std::vector<Part> files(names.size());
  const uint8_t* end = data + size;
  const uint8_t* p = std::search(data, end, kMarker, kMarker + 7);
  size_t total = 0;
  // A later file of a slot replaces an earlier one, whose bytes still count
  // towards the limit.
  while (p != end && end - p > 7) {
    const size_t slot = p[7] % names.size();
    const uint8_t* from = p + 8;
    p = std::search(from, end, kMarker, kMarker + 7);
    Part& part = files[slot];
    part = Part{from, static_cast<size_t>(p - from), kLimit - std::min(total, kLimit), true};
    total += ExpandedSize(part.from, part.size, part.limit);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string path = root + "/" + names[i];
    if (!files[i].given) {
      std::remove(path.c_str());
      continue;
    }
    if (!WriteExpanded(path, files[i].from, files[i].size, files[i].limit)) return false;
  }
  return true;
}

}  // namespace fuzztree
