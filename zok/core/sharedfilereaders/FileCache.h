#pragma once

// The process-wide block cache of the shared file readers: file data in
// blocks of one fixed size, one entry per path, a fixed number of blocks for
// all files together.

#include "zokSharedFileReaders_export.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zok {

class IBuffer;
class BlockArena;

// One cached block: exactly one block size of data and the file offset of
// its first byte.
struct FileCacheBlock {
  std::shared_ptr<IBuffer> block;
  std::uint64_t offset = 0;
};

using FileCacheBlockList = std::list<FileCacheBlock>;
// Keyed by a block's last byte (offset + block size - 1): the first key not
// below an offset names the only block that can hold it.
using FileCacheBlockIndex = std::map<std::uint64_t, FileCacheBlockList::iterator>;
// A file's blocks in the order they were stored (oldest first) and their index.
// Shared between the cache and the file's cached adapter.
using CachedFileInfo = std::pair<std::shared_ptr<FileCacheBlockList>, std::shared_ptr<FileCacheBlockIndex>>;

class ZOKSHAREDFILEREADERS_API IFileCache {
 public:
  // The entry of PATH, created empty when missing.
  virtual std::shared_ptr<CachedFileInfo> GetFileInfo(std::string path) = 0;
  // Stores BLOCK (exactly one block size of data) read at OFFSET of FILE,
  // giving up an old block when the cache is full.
  virtual void Save(std::shared_ptr<CachedFileInfo> file, std::shared_ptr<IBuffer> block, std::uint64_t offset) = 0;
  // Copies from the one block holding OFFSET, at most to its end; advances
  // OFFSET and *BYTESREAD by what it copied (nothing on a miss).
  virtual void Read(const std::shared_ptr<CachedFileInfo>& file, unsigned char* destination, std::uint64_t& offset,
                    std::uint32_t bytesToRead, std::uint32_t* bytesRead) = 0;
  virtual void Clear() = 0;
  // Gives the blocks of PATH back and drops its entry.
  virtual void Flush(std::string path) = 0;
  // The capacity in blocks.
  virtual std::uint32_t GetBlockCount() = 0;
  virtual std::uint32_t GetBlockSize() = 0;
  virtual ~IFileCache();
  // A buffer of one block size for a fill: the memory of a block the cache
  // gave up when it has one (so a cycling cache does not leave the heap
  // fragmented beyond its capacity), else a free block of the cache's own
  // block memory, else empty.
  virtual std::shared_ptr<IBuffer> TakeSpareBuffer() = 0;
};

// The cache itself, without a lock: callers serialise.
class ZOKSHAREDFILEREADERS_API FileCache final : public IFileCache {
 public:
  // Capacity cacheSize / blockSize blocks, 0 when either is 0 (or the block
  // size does not fit 32 bits).
  FileCache(unsigned long cacheSize, unsigned long blockSize);
  std::shared_ptr<CachedFileInfo> GetFileInfo(std::string path) override;
  void Save(std::shared_ptr<CachedFileInfo> file, std::shared_ptr<IBuffer> block, std::uint64_t offset) override;
  void Read(const std::shared_ptr<CachedFileInfo>& file, unsigned char* destination, std::uint64_t& offset,
            std::uint32_t bytesToRead, std::uint32_t* bytesRead) override;
  void Clear() override;
  void Flush(std::string path) override;
  std::uint32_t GetBlockCount() override { return m_capacity; }
  std::uint32_t GetBlockSize() override { return m_blockSize; }
  ~FileCache() override;
  std::shared_ptr<IBuffer> TakeSpareBuffer() override;

  std::uint32_t GetFreeBlockCount() const { return m_freeBlocks; }

 private:
  // Gives up the oldest block of FILE; false when it holds none.
  bool EvictOldest(CachedFileInfo& file);
  void KeepSpare(std::shared_ptr<IBuffer> buffer);

  static constexpr std::size_t kMaxSpareBuffers = 8;
  // Block memory in one mapping on transparent huge pages: hits copy out of
  // a cold region, and 4 KiB pages would cost a TLB miss per page. Made at
  // the first fill; null when it cannot be mapped (fills then allocate).
  std::shared_ptr<BlockArena> m_arena;
  bool m_arenaTried = false;
  std::vector<std::shared_ptr<IBuffer>> m_spare;

  std::unordered_map<std::string, std::shared_ptr<CachedFileInfo>> m_files;
  std::uint32_t m_freeBlocks = 0;
  std::uint32_t m_capacity = 0;
  std::uint32_t m_blockSize = 0;
};

// The cache behind a reader/writer lock: reads share it, changes take it alone.
class ZOKSHAREDFILEREADERS_API FileCacheSingleton final : public IFileCache {
 public:
  FileCacheSingleton(unsigned long cacheSize, unsigned long blockSize);
  std::shared_ptr<CachedFileInfo> GetFileInfo(std::string path) override;
  void Save(std::shared_ptr<CachedFileInfo> file, std::shared_ptr<IBuffer> block, std::uint64_t offset) override;
  void Read(const std::shared_ptr<CachedFileInfo>& file, unsigned char* destination, std::uint64_t& offset,
            std::uint32_t bytesToRead, std::uint32_t* bytesRead) override;
  void Clear() override;
  void Flush(std::string path) override;
  std::uint32_t GetBlockCount() override;
  std::uint32_t GetBlockSize() override;
  ~FileCacheSingleton() override;
  std::shared_ptr<IBuffer> TakeSpareBuffer() override;

  std::uint32_t GetFreeBlockCount();

 private:
  std::shared_mutex m_lock;
  FileCache m_cache;
};

// Creates the process's cache once: only the first of these calls and of the
// default creation takes effect; later calls, with any sizes, do nothing.
ZOKSHAREDFILEREADERS_API void CreateFileCache(unsigned long cacheSize, unsigned long blockSize);

// The process's cache, created with 104857600 bytes in 262144-byte blocks
// when CreateFileCache has not run. Never destroyed.
ZOKSHAREDFILEREADERS_API FileCacheSingleton& GetFileCache();

inline constexpr unsigned long kDefaultFileCacheSize = 104857600;
inline constexpr unsigned long kDefaultFileCacheBlockSize = 262144;

}  // namespace zok
