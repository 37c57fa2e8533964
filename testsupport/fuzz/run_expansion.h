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
      // Literal bytes up to the next whole marker, in one copy: a byte at a
      // time is a traced comparison and a push per byte under the fuzzer.
      const uint8_t* next = FindMarker(data + i + 1, data + size, kMarker, 6);
      size_t end = static_cast<size_t>(next - data);
      if (end + 11 > size) end = size;
      const size_t n = std::min(end - i, limit - out.size());
      out.insert(out.end(), data + i, data + i + n);
      i = end;
    }
  }
}

// The lengths of the common start and the common end of A and B (N bytes
// each). Without fuzzer coverage: a traced comparison per byte would cost
// more than the writes it saves.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
inline size_t CommonStart(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
  for (uint64_t x = 0, y = 0; i + 8 <= n; i += 8) {
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
inline size_t CommonEnd(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
  while (i < n && a[n - 1 - i] == b[n - 1 - i]) ++i;
  return i;
}

// A place in an expansion: the input offset where a step (a run or a literal
// byte) starts, and the output offset it writes at.
struct ExpansionPoint {
  size_t input = 0;
  uint64_t output = 0;
};

// How far the expansion of the input (at most LIMIT bytes) is decided by its
// first SAME bytes alone: the last point before which any input opening with
// those bytes (and of at least SAME bytes) expands to the same output, under
// LIMIT or a larger one (no step the limit cuts lies before it).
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
        // A run the limit cuts is no shared step: under a larger limit it
        // goes on.
        if (count > limit - p.output) break;
        p.output += count;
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
    const size_t n = static_cast<size_t>(std::min<uint64_t>(next - i, limit - p.output));
    p.output += n;
    p.input += n;
  }
  return p;
}

// The first point of the input's expansion (not capped) at or after input
// offset AT: where a step starts, or the input's end.
inline ExpansionPoint ExpansionPointAt(const uint8_t* data, size_t size, size_t at) {
  ExpansionPoint p = SharedExpansion(data, size, at, ~size_t{0});
  static const uint8_t kMarker[6] = {'Q', 'V', 'N', 'R', 'U', 'N'};
  // SharedExpansion stops before a step that reads past AT: take it.
  while (p.input < at && p.input < size) {
    const size_t i = p.input;
    if (i + 11 <= size && data[i] == kMarker[0] && std::memcmp(data + i, kMarker, 6) == 0) {
      p.output += (uint32_t(data[i + 7]) << 24) | (uint32_t(data[i + 8]) << 16) | (uint32_t(data[i + 9]) << 8) | data[i + 10];
      p.input += 11;
    } else {
      p.output += 1;
      p.input += 1;
    }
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
// SharedExpansion gives it), written from there on. KEEPTAIL: the file
// already holds what follows the input's end, and keeps its size.
inline bool WriteExpanded(const std::string& path, const uint8_t* data, size_t size, size_t limit,
                          size_t* pWritten = nullptr, ExpansionPoint from = {}, bool keepTail = false) {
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
  if (ok && !keepTail && ::ftruncate(fd, static_cast<off_t>(at)) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (pWritten) *pWritten = static_cast<size_t>(at);
  return ok;
}

// The input written over PATH, which holds the expansion of LAST (its
// bytes and limit) from a write that succeeded: only from where the two
// first differ to where they agree again (the same bytes to their ends, from
// a step of both at the same output offset, neither capped by its limit).
inline bool WriteExpandedOver(const std::string& path, const uint8_t* data, size_t size, size_t limit,
                              const uint8_t* last, size_t lastSize, size_t lastLimit, size_t* pWritten = nullptr) {
  const size_t common = std::min(size, lastSize);
  const size_t same = CommonStart(data, last, common);
  if (same == size && same == lastSize && limit == lastLimit) {
    if (pWritten) *pWritten = ExpandedSize(data, size, limit);
    return true;
  }
  const ExpansionPoint from = SharedExpansion(data, size, same, std::min(limit, lastLimit));
  // The common end, within what the common start leaves of the shorter one.
  const size_t tail = CommonEnd(data + size - (common - same), last + lastSize - (common - same), common - same);
  if (tail > 0 && ExpandedSize(data, size, limit) < limit && ExpandedSize(last, lastSize, lastLimit) < lastLimit) {
    const ExpansionPoint end = ExpansionPointAt(data, size, size - tail);
    const ExpansionPoint lastEnd = ExpansionPointAt(last, lastSize, end.input - (size - lastSize));
    if (end.input < size && lastEnd.input == end.input - (size - lastSize) && lastEnd.output == end.output &&
        end.input >= from.input) {
      if (pWritten) *pWritten = ExpandedSize(data, size, limit);
      return WriteExpanded(path, data, end.input, limit, nullptr, from, true);
    }
  }
  return WriteExpanded(path, data, size, limit, pWritten, from);
}

}  // namespace qvnfuzz
