#pragma once

// Block-buffered reading of an extractor's byte source. Keeps the last two
// blocks, so that a forward parse and a short backward search both hit them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tools/fluxbench/extractors/ByteSource.h"

class CMpegFileLoader {
 public:
  static constexpr size_t kDefaultBlockSize = 262144;
  static constexpr size_t kMinBlockSize = 4096;
  static constexpr size_t kMaxBlockSize = 16u << 20;

  explicit CMpegFileLoader(std::unique_ptr<IMpegByteSource> source);

  // The block size, clamped to [kMinBlockSize, kMaxBlockSize]; drops the cache.
  void SetBlockSize(int64_t bytes);
  size_t BlockSize() const { return m_blockSize; }
  // Blocks read ahead of the position; kept for the caller's settings, reads
  // stay on the caller's thread.
  void SetPreloadCount(int64_t count) { m_preload = count > 0 ? count : 0; }
  int64_t PreloadCount() const { return m_preload; }

  int64_t Size() { return m_source->Size(); }
  // Up to N bytes at POS: the count copied (0 at the end, -1 on an error).
  int64_t Read(uint64_t pos, uint8_t* dst, size_t n);
  // The bytes cached at POS (at least 1 unless at the end or on an error);
  // AVAILABLE receives how many follow contiguously.
  const uint8_t* Peek(uint64_t pos, size_t& available);

 private:
  struct Block {
    uint64_t start = 0;
    size_t length = 0;
    bool valid = false;
    std::vector<uint8_t> bytes;
  };
  Block* Load(uint64_t pos);

  std::unique_ptr<IMpegByteSource> m_source;
  size_t m_blockSize = kDefaultBlockSize;
  int64_t m_preload = 0;
  Block m_blocks[2];
  int m_next = 0;  // the block the next load replaces
};
