/*
 * Serves byte ranges from a small list of aligned blocks shared by the caller and an optional
 * read-ahead thread. Peek and Read go through Load, which looks in the cache, fetches on a miss,
 * and then moves m_ahead and wakes the thread. The cache, the sizes and the counters are guarded
 * by m_mutex, which is released around reads of the source. m_moves counts the changes that the
 * sleeping thread has to react to.
 */
#include "vrkdatareader/extractors/FileLoader.h"

#include <algorithm>
#include <cstring>

CMpegFileLoader::CMpegFileLoader(std::unique_ptr<IMpegByteSource> source) : m_source(std::move(source)) {}

CMpegFileLoader::~CMpegFileLoader() { StopThread(); }

// Must be called without m_mutex held: the thread has to take the mutex again to leave its wait,
// so join would never return otherwise.
void CMpegFileLoader::StopThread() {
  if (!m_thread) return;
  m_thread->request_stop();
  m_wake.notify_all();
  m_thread->join();
  m_thread.reset();
}

void CMpegFileLoader::SetBlockSize(int64_t bytes) {
  std::lock_guard lock(m_mutex);
  m_blockSize = static_cast<size_t>(std::clamp<int64_t>(bytes, kMinBlockSize, kMaxBlockSize));
  // Cached blocks are aligned to the old size and would not match the starts computed with the new
  // one.
  m_cache.clear();
  ++m_moves;
  m_wake.notify_all();
}

size_t CMpegFileLoader::BlockSize() const {
  std::lock_guard lock(m_mutex);
  return m_blockSize;
}

void CMpegFileLoader::SetPreloadCount(int64_t count) {
  const int64_t n = std::clamp<int64_t>(count, 0, kMaxPreload);
  {
    std::lock_guard lock(m_mutex);
    m_preload = n;
    ++m_moves;
  }
  if (n == 0) {
    StopThread();
  } else if (!m_thread) {
    m_thread = std::make_unique<qvn::platform::Thread>(qvn::platform::Thread::Options{"mpeg read-ahead", 0x10000},
                                                       [this](std::stop_token stop) { ReadAhead(stop); });
  }
  m_wake.notify_all();
}

int64_t CMpegFileLoader::PreloadCount() const {
  std::lock_guard lock(m_mutex);
  return m_preload;
}

uint64_t CMpegFileLoader::BlocksReadAhead() const {
  std::lock_guard lock(m_mutex);
  return m_readAhead;
}

CMpegFileLoader::BlockPtr CMpegFileLoader::Find(uint64_t pos) {
  for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
    // The range ends at the bytes really read, so a position past a short last block misses and is
    // read again once the file has grown.
    if (pos >= (*it)->start && pos < (*it)->start + (*it)->length) {
      BlockPtr b = *it;
      // Moves the node to the front without copying it, which keeps the list in order of use for
      // the eviction from the back.
      m_cache.splice(m_cache.begin(), m_cache, it);
      return b;
    }
  }
  return nullptr;
}

void CMpegFileLoader::Insert(const BlockPtr& block) {
  // A block of the same start (read again after the file grew) is replaced.
  m_cache.remove_if([&](const BlockPtr& b) { return b->start == block->start; });
  m_cache.push_front(block);
  const size_t keep = kKeptBlocks + static_cast<size_t>(m_preload);
  while (m_cache.size() > keep) m_cache.pop_back();
}

// Both callers release m_mutex first, so the cache stays usable during a slow read. An error and
// the end of the data both give null.
CMpegFileLoader::BlockPtr CMpegFileLoader::Fetch(uint64_t start, size_t blockSize) {
  auto b = std::make_shared<Block>();
  b->start = start;
  // The last block of a file known to be short holds only what is left.
  size_t want = blockSize;
  const int64_t size = m_source->LocalSize();
  // With 262144-byte blocks, the second block of a 300000-byte file asks for 37856 bytes.
  if (size >= 0 && start < static_cast<uint64_t>(size))
    want = static_cast<size_t>(std::min<uint64_t>(want, static_cast<uint64_t>(size) - start));
  b->bytes.reset(new uint8_t[want]);
  const int64_t r = m_source->ReadAt(start, b->bytes.get(), want);
  if (r <= 0) return nullptr;
  b->length = static_cast<size_t>(r);
  return b;
}

CMpegFileLoader::BlockPtr CMpegFileLoader::Load(uint64_t pos) {
  size_t blockSize = 0;
  {
    std::lock_guard lock(m_mutex);
    if (BlockPtr b = Find(pos)) {
      m_ahead = b->start;
      ++m_moves;
      m_wake.notify_all();
      return b;
    }
    blockSize = m_blockSize;
  }
  // Rounds down to a block boundary: position 300000 with 262144-byte blocks gives 262144.
  const uint64_t start = pos - pos % blockSize;
  BlockPtr b = Fetch(start, blockSize);
  // A short read may stop before POS even though the block itself has data.
  if (!b || pos >= b->start + b->length) return nullptr;
  std::lock_guard lock(m_mutex);
  // SetBlockSize may have run while the lock was released. The block still answers this call but
  // no longer fits the cache.
  if (blockSize == m_blockSize) Insert(b);
  m_ahead = b->start;
  ++m_moves;
  m_wake.notify_all();
  return b;
}

void CMpegFileLoader::ReadAhead(std::stop_token stop) {
  std::unique_lock lock(m_mutex);
  while (!stop.stop_requested()) {
    // The first block of the window ahead that is not cached yet.
    uint64_t want = UINT64_MAX;
    const size_t blockSize = m_blockSize;
    for (int64_t k = 1; k <= m_preload; ++k) {
      const uint64_t start = m_ahead + static_cast<uint64_t>(k) * blockSize;
      auto it = std::find_if(m_cache.begin(), m_cache.end(), [&](const BlockPtr& b) { return b->start == start; });
      if (it == m_cache.end()) {
        want = start;
        break;
      }
      if ((*it)->length < blockSize) break;  // the end of the data: nothing further
    }
    if (want == UINT64_MAX) {
      // The lock is held from the scan to the wait, so no move can slip in between unnoticed.
      const uint64_t seen = m_moves;
      m_wake.wait(lock, stop, [&] { return m_moves != seen; });
      continue;
    }
    lock.unlock();
    // Asked afresh without the lock, since the file may have grown and the answer may cost a
    // request.
    const int64_t size = m_source->Size();
    BlockPtr b = (size >= 0 && want < static_cast<uint64_t>(size)) ? Fetch(want, blockSize) : nullptr;
    lock.lock();
    if (b && blockSize == m_blockSize) {
      // Read ahead blocks go in behind the recent ones.
      m_cache.remove_if([&](const BlockPtr& c) { return c->start == b->start; });
      m_cache.push_back(b);
      const size_t keep = kKeptBlocks + static_cast<size_t>(m_preload);
      while (m_cache.size() > keep) m_cache.pop_back();
      ++m_readAhead;
    } else if (!b) {
      // Nothing more to read (the end, or an error): wait for the next move.
      const uint64_t seen = m_moves;
      m_wake.wait(lock, stop, [&] { return m_moves != seen; });
    }
  }
}

const uint8_t* CMpegFileLoader::Peek(uint64_t pos, size_t& available) {
  available = 0;
  BlockPtr b = Load(pos);
  // This reference keeps the returned pointer valid even if the block is evicted or the cache is
  // cleared, until the next Peek replaces it.
  m_current = b;
  if (!b) return nullptr;
  const size_t at = static_cast<size_t>(pos - b->start);
  available = b->length - at;
  return b->bytes.get() + at;
}

int64_t CMpegFileLoader::Read(uint64_t pos, uint8_t* dst, size_t n) {
  size_t done = 0;
  // A request may span blocks: 10 bytes at 262140 take 4 from the first default-sized block and 6
  // from the next. A block that cannot be loaded ends the loop, and the count so far is returned.
  while (done < n) {
    BlockPtr b = Load(pos + done);
    if (!b) break;
    const size_t at = static_cast<size_t>(pos + done - b->start);
    const size_t k = std::min(b->length - at, n - done);
    std::memcpy(dst + done, b->bytes.get() + at, k);
    done += k;
  }
  return static_cast<int64_t>(done);
}
