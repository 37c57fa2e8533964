#pragma once

// Where an extractor's bytes come from: a local file or an "http://" address
// read by byte ranges.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class IMpegByteSource {
 public:
  virtual ~IMpegByteSource() = default;
  // The current size (a growing file grows between calls); -1 when unknown.
  virtual int64_t Size() = 0;
  // Size() where asking costs no request (memory, a local file), else -1: an
  // upper bound for a read's buffer, which may be stale for a growing file.
  virtual int64_t LocalSize() { return -1; }
  // Up to N bytes at POS into DST: the count read, 0 at the end, -1 on an error.
  virtual int64_t ReadAt(uint64_t pos, uint8_t* dst, size_t n) = 0;
};

// A source for PATH: "http://" addresses through libcurl, else a local file.
// Null when the file cannot be opened or the server does not answer.
std::unique_ptr<IMpegByteSource> OpenMpegByteSource(const std::string& path);
// A source over bytes in memory (the fuzzers, the tests).
std::unique_ptr<IMpegByteSource> MemoryMpegByteSource(const uint8_t* data, size_t size);
