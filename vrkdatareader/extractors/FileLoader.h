#pragma once

// Block-buffered reading of an extractor's byte source. Keeps a few recent
// blocks, so that a forward parse and a short backward search both hit them;
// with a preload count, a thread of its own reads that many blocks ahead of
// the last block asked for.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32/Thread.h"
#include "vrkdatareader/extractors/ByteSource.h"

class CMpegFileLoader {
 public:
  static constexpr size_t kDefaultBlockSize = 262144;
  static constexpr size_t kMinBlockSize = 4096;
  static constexpr size_t kMaxBlockSize = 16u << 20;
  static constexpr int64_t kMaxPreload = 64;
  // Blocks kept besides those read ahead.
  static constexpr size_t kKeptBlocks = 2;

  explicit CMpegFileLoader(std::unique_ptr<IMpegByteSource> source);
  ~CMpegFileLoader();
  CMpegFileLoader(const CMpegFileLoader&) = delete;
  CMpegFileLoader& operator=(const CMpegFileLoader&) = delete;

  // The block size, clamped to [kMinBlockSize, kMaxBlockSize]; drops the cache.
  void SetBlockSize(int64_t bytes);
  size_t BlockSize() const;
  // Blocks read ahead by the loader's thread (at most kMaxPreload); 0 or less
  // stops it.
  void SetPreloadCount(int64_t count);
  int64_t PreloadCount() const;
  // Blocks the thread has read so far (for tests).
  uint64_t BlocksReadAhead() const;

  int64_t Size() { return m_source->Size(); }
  // Up to N bytes at POS: the count copied (0 at the end, -1 on an error).
  int64_t Read(uint64_t pos, uint8_t* dst, size_t n);
  // The bytes cached at POS (at least 1 unless at the end or on an error);
  // AVAILABLE receives how many follow contiguously. Valid until the next call.
  const uint8_t* Peek(uint64_t pos, size_t& available);

 private:
  struct Block {
    uint64_t start = 0;
    size_t length = 0;
    // Not zeroed: only the first length bytes are read, and a short file or
    // the end of one leaves most of a block untouched.
    std::unique_ptr<uint8_t[]> bytes;
  };
  using BlockPtr = std::shared_ptr<Block>;

  BlockPtr Load(uint64_t pos);
  BlockPtr Fetch(uint64_t start, size_t blockSize);
  // Under m_mutex.
  BlockPtr Find(uint64_t pos);
  void Insert(const BlockPtr& block);
  void ReadAhead(std::stop_token stop);
  void StopThread();

  std::unique_ptr<IMpegByteSource> m_source;
  mutable std::mutex m_mutex;
  std::condition_variable_any m_wake;
  size_t m_blockSize = kDefaultBlockSize;
  int64_t m_preload = 0;
  std::list<BlockPtr> m_cache;  // most recent first
  BlockPtr m_current;           // the block the last Peek points into
  uint64_t m_ahead = 0;         // read ahead of this block start
  uint64_t m_readAhead = 0;
  uint64_t m_moves = 0;         // changes the read-ahead thread waits for
  std::unique_ptr<qvn::platform::Thread> m_thread;
};
