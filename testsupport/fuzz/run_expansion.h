#pragma once

// Run expansion for fuzz inputs whose files are mostly padding: "QVNRUN", a
// byte and a 32-bit big-endian count stand for COUNT copies of the byte, so
// that a seed holds a whole frame of essence in a few bytes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qvnfuzz {

// The first MARKER of N bytes in [FROM, END), or END. memmem: a search
// through std::search is a traced comparison per byte under the fuzzer.
inline const uint8_t* FindMarker(const uint8_t* from, const uint8_t* end, const uint8_t* marker, size_t n) {
  if (from >= end) return end;
  const void* at = ::memmem(from, static_cast<size_t>(end - from), marker, n);
  return at ? static_cast<const uint8_t*>(at) : end;
}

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

// The expanded input (at most LIMIT bytes) into OUT, whose memory is kept
// from call to call.
inline void ExpandRuns(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out) {
  static const uint8_t kMarker[6] = {'Q', 'V', 'N', 'R', 'U', 'N'};
  out.clear();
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
}

// A place in an expansion: the input offset where a step (a run or a literal
// byte) starts, and the output offset it writes at.
struct ExpansionPoint {
  size_t input = 0;
  uint64_t output = 0;
};

// How far the expansion of the input (at most LIMIT bytes) is decided by its
// first SAME bytes alone: the last point before which any input opening with
// those bytes (and of at least SAME bytes) expands to the same output.
inline ExpansionPoint SharedExpansion(const uint8_t* data, size_t size, size_t same, size_t limit) {
  static const uint8_t kMarker[6] = {'Q', 'V', 'N', 'R', 'U', 'N'};
  same = std::min(same, size);
  ExpansionPoint p;
  while (p.input < size && p.output < limit) {
    const size_t i = p.input;
    if (data[i] == kMarker[0]) {
      // A marker or a literal byte: decided by the 11 bytes from here.
      if (i + 11 > same) break;
      if (std::memcmp(data + i, kMarker, 6) == 0) {
        const uint32_t count = (uint32_t(data[i + 7]) << 24) | (uint32_t(data[i + 8]) << 16) |
                               (uint32_t(data[i + 9]) << 8) | data[i + 10];
        p.output += std::min<uint64_t>(count, limit - p.output);
        p.input += 11;
      } else {
        p.output += 1;
        p.input += 1;
      }
      continue;
    }
    // Literal bytes up to the next one that may open a marker.
    if (i >= same) break;
    const void* q = std::memchr(data + i, kMarker[0], same - i);
    const size_t next = q ? static_cast<size_t>(static_cast<const uint8_t*>(q) - data) : same;
    p.output += std::min<uint64_t>(next - i, limit - p.output);
    p.input = next;
  }
  return p;
}

// What ExpandRuns makes of the input, written to PATH without making it in
// memory: runs of zero bytes become holes (they read as zeros), so a
// megabyte of padding costs neither a buffer nor a write. The file is written
// over in place rather than truncated first: on a memory file system the
// pages of the last input's file are kept for this one's bytes instead of
// being freed and allocated again. The bytes written (the file's size) in
// *pWritten; false when the file cannot be written. FROM: a point of the
// expansion up to which the file already holds it (from the last input, as
// SharedExpansion gives it), written from there on.
inline bool WriteExpanded(const std::string& path, const uint8_t* data, size_t size, size_t limit,
                          size_t* pWritten = nullptr, ExpansionPoint from = {}) {
  static const uint8_t kMarker[6] = {'Q', 'V', 'N', 'R', 'U', 'N'};
  static uint8_t fill[1 << 16];
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  uint64_t at = from.output;
  bool ok = true;
  // The last input's file: its bytes past this one's end go at the truncation.
  struct stat st {};
  const uint64_t before = ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : ~uint64_t{0};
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
  for (size_t i = from.input; i < size && at < limit && ok;) {
    if (i + 11 <= size && data[i] == kMarker[0] && std::memcmp(data + i, kMarker, 6) == 0) {
      const uint32_t count = (uint32_t(data[i + 7]) << 24) | (uint32_t(data[i + 8]) << 16) |
                             (uint32_t(data[i + 9]) << 8) | data[i + 10];
      size_t n = std::min<uint64_t>(count, limit - at);
      if (data[i + 6] == 0) {
        // A hole; where the last file had bytes it is punched, or, on a file
        // system that cannot, written over with zeros.
        const uint64_t stale = at < before ? std::min<uint64_t>(n, before - at) : 0;
        const uint64_t runEnd = at + n;
        if (stale > 0 && ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at),
                                     static_cast<off_t>(stale)) != 0) {
          std::memset(fill, 0, std::min<uint64_t>(stale, sizeof fill));
          for (uint64_t left = stale; left > 0 && ok;) {
            const size_t k = std::min<uint64_t>(left, sizeof fill);
            put(fill, k);
            left -= k;
          }
        }
        at = runEnd;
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
      const uint8_t* next = FindMarker(data + i + 1, data + size, kMarker, 6);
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

}  // namespace qvnfuzz
