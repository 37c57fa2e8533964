#pragma once

// Server blocks held in memory: one process-wide pool of 2 MB and 8 MB
// buffers, recycled last returned first out and never given back to the
// system while the process runs, and a small per-reader cache of blocks,
// most recently used first.

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include <log4cxx/logger.h>

struct OvxBlockBuffer {
  uint32_t size = 0;      // 0x200000 or 0x800000
  uint8_t* data = nullptr;
};

class OvxBlockCacheEx {
 public:
  static OvxBlockCacheEx& Instance();
  ~OvxBlockCacheEx();

  // A free buffer of that size (a new one when none is free), or null for
  // another size or a failed allocation.
  OvxBlockBuffer* new_object(uint32_t size);
  void delete_object(OvxBlockBuffer* buffer);
  // Releases every free buffer to the system.
  void clear();

  uint32_t Allocated2MB() const;
  uint32_t Allocated8MB() const;
  size_t Free2MB() const;
  size_t Free8MB() const;

 private:
  OvxBlockCacheEx();
  std::vector<OvxBlockBuffer*>* StackOf(uint32_t size);

  mutable std::mutex m_lock;
  std::vector<OvxBlockBuffer*> m_free2MB;
  std::vector<OvxBlockBuffer*> m_free8MB;
  uint32_t m_nAllocated2MB = 0;
  uint32_t m_nAllocated8MB = 0;
  log4cxx::LoggerPtr m_logger;
};

struct OvxBlockElem {
  OvxBlockBuffer* buffer = nullptr;
  int index = -1;
  uint32_t bytesRead = 0;
  uint32_t firstField = 0;
  uint32_t endField = 0;  // one past the block's last field
  bool Holds(uint32_t field) const { return field >= firstField && field < endField; }
};

class COvxBlockCache {
 public:
  explicit COvxBlockCache(std::string sName);
  virtual ~COvxBlockCache();
  COvxBlockCache(const COvxBlockCache&) = delete;
  COvxBlockCache& operator=(const COvxBlockCache&) = delete;

  // 0; -1 above 10000 MB; -2 for a block size of 1000 bytes or less or above
  // 1 GB; -3 when not one block fits. A new geometry empties the cache.
  int SetSize(uint32_t maxCacheSizeInMB, uint32_t blockSizeInBytes);
  // An element to fill: a new one while the cache is not full (it enters the
  // list through AddBlock), else the least recently used one, which stays
  // listed, with an empty range, while it is refilled.
  OvxBlockElem* GetElem();
  // 0; -1 no element; -2 no buffer; -200 when a listed block already holds its first field.
  int AddBlock(OvxBlockElem* elem);
  OvxBlockElem* FindBlock(uint32_t field);
  OvxBlockElem* GetFront();
  // 0; -1 no element; -2 no buffer. The buffer goes back to the pool.
  int ReleaseElem(OvxBlockElem* elem);
  void ReleaseAll();
  void Clear() { ReleaseAll(); }

  uint32_t MaxBlocks() const { return m_maxNb; }
  uint32_t BlockSizeInBytes() const { return m_blockSizeInBytes; }
  size_t Count() const;

 protected:
  log4cxx::LoggerPtr m_cacheLogger;

 private:
  void MoveToFront(std::list<OvxBlockElem*>::iterator it);
  void PushFront(OvxBlockElem* elem);

  uint32_t m_maxNb = 0;
  uint32_t m_blockSizeInBytes = 0;
  std::list<OvxBlockElem*> m_list;
  mutable std::recursive_mutex m_cacheLock;
  std::string m_sCacheName;
};
