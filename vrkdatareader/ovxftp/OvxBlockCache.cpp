#include "vrkdatareader/ovxftp/OvxBlockCache.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>

#include "vrkdatareader/base/ReaderLog.h"

namespace {
constexpr uint32_t k2MB = 0x200000;
constexpr uint32_t k8MB = 0x800000;

void LogBadSize(const log4cxx::LoggerPtr& logger, uint32_t size) {
  char text[64];
  std::snprintf(text, sizeof text, "bad block size       = %d", static_cast<int>(size));
  LOG4CXX_ERROR(logger, text);
}
}  // namespace

// ------------------------------------------------------------------ pool

OvxBlockCacheEx& OvxBlockCacheEx::Instance() {
  static OvxBlockCacheEx pool;
  return pool;
}

OvxBlockCacheEx::OvxBlockCacheEx() : m_logger(log4cxx::Logger::getLogger("vidirizeravova.ovxblockcache")) {}

OvxBlockCacheEx::~OvxBlockCacheEx() {
  // At exit the logging may already be gone: the buffers are released silently.
  std::lock_guard<std::mutex> lock(m_lock);
  for (auto* stack : {&m_free2MB, &m_free8MB}) {
    for (OvxBlockBuffer* b : *stack) {
      ::munmap(b->data, b->size);
      delete b;
    }
    stack->clear();
  }
}

std::vector<OvxBlockBuffer*>* OvxBlockCacheEx::StackOf(uint32_t size) {
  if (size == k2MB) return &m_free2MB;
  if (size == k8MB) return &m_free8MB;
  return nullptr;
}

OvxBlockBuffer* OvxBlockCacheEx::new_object(uint32_t size) {
  std::lock_guard<std::mutex> lock(m_lock);
  std::vector<OvxBlockBuffer*>* stack = StackOf(size);
  if (stack == nullptr) {
    LogBadSize(m_logger, size);
    return nullptr;
  }
  OvxBlockBuffer* buffer = nullptr;
  if (!stack->empty()) {
    buffer = stack->back();
    stack->pop_back();
  } else {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      buffer = new OvxBlockBuffer{size, static_cast<uint8_t*>(p)};
      (size == k2MB ? m_nAllocated2MB : m_nAllocated8MB)++;
    }
  }
  LOG4CXX_INFO(m_logger, "nbBlocks8MBAllocated = " << m_nAllocated8MB << " (" << m_free8MB.size() << " not used)"
                                                   << " nbBlocks2MBAllocated = " << m_nAllocated2MB << " ("
                                                   << m_free2MB.size() << " not used)"
                                                   << " size (MB) = " << 2 * m_nAllocated2MB + 8 * m_nAllocated8MB);
  return buffer;
}

void OvxBlockCacheEx::delete_object(OvxBlockBuffer* buffer) {
  if (buffer == nullptr) return;
  std::lock_guard<std::mutex> lock(m_lock);
  std::vector<OvxBlockBuffer*>* stack = StackOf(buffer->size);
  if (stack == nullptr) {
    LogBadSize(m_logger, buffer->size);
    return;
  }
  stack->push_back(buffer);
}

void OvxBlockCacheEx::clear() {
  std::lock_guard<std::mutex> lock(m_lock);
  for (auto* stack : {&m_free2MB, &m_free8MB}) {
    char text[96];
    std::snprintf(text, sizeof text, "start _free_object.size          = %d", static_cast<int>(stack->size()));
    LOG4CXX_INFO(m_logger, text);
    std::snprintf(text, sizeof text, "end before _free_object.clear _free_object.size          = %d",
                  static_cast<int>(stack->size()));
    LOG4CXX_INFO(m_logger, text);
    for (OvxBlockBuffer* b : *stack) {
      ::munmap(b->data, b->size);
      delete b;
    }
    stack->clear();
    std::snprintf(text, sizeof text, "end _free_object.size            = %d", static_cast<int>(stack->size()));
    LOG4CXX_INFO(m_logger, text);
  }
  m_nAllocated2MB = 0;
  m_nAllocated8MB = 0;
}

uint32_t OvxBlockCacheEx::Allocated2MB() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_nAllocated2MB;
}
uint32_t OvxBlockCacheEx::Allocated8MB() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_nAllocated8MB;
}
size_t OvxBlockCacheEx::Free2MB() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_free2MB.size();
}
size_t OvxBlockCacheEx::Free8MB() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_free8MB.size();
}

// ------------------------------------------------------------------ cache

COvxBlockCache::COvxBlockCache(std::string sName) : m_cacheLogger(VrkReaderLogger()), m_sCacheName(std::move(sName)) {
  OvxBlockCacheEx::Instance();  // the pool outlives every cache
}

COvxBlockCache::~COvxBlockCache() { ReleaseAll(); }

int COvxBlockCache::SetSize(uint32_t maxCacheSizeInMB, uint32_t blockSizeInBytes) {
  if (maxCacheSizeInMB > 10000) return -1;
  if (blockSizeInBytes <= 1000 || blockSizeInBytes > 0x40000000u) return -2;
  const uint64_t count = uint64_t{maxCacheSizeInMB} * 1048576u / blockSizeInBytes;
  if (count == 0) return -3;
  std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
  if (count != m_maxNb || blockSizeInBytes != m_blockSizeInBytes) {
    LOG4CXX_INFO(m_cacheLogger, "NEW maxCacheSizeInMBytes " << maxCacheSizeInMB << " !");
    LOG4CXX_INFO(m_cacheLogger, "OLD _maxNb Bloks " << m_maxNb << " <> NEW  maxNbBlovks " << count << " !");
    LOG4CXX_INFO(m_cacheLogger, "NEW blockSizeInBytes Bloks " << blockSizeInBytes << " <> OLD _blockSizeInBytes "
                                                             << m_blockSizeInBytes << " !");
    m_maxNb = static_cast<uint32_t>(count);
    m_blockSizeInBytes = blockSizeInBytes;
    ReleaseAll();
  }
  return 0;
}

OvxBlockElem* COvxBlockCache::GetElem() {
  std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
  if (m_list.size() < m_maxNb) {
    OvxBlockBuffer* buffer = OvxBlockCacheEx::Instance().new_object(m_blockSizeInBytes);
    if (buffer == nullptr) {
      LOG4CXX_ERROR(m_cacheLogger, "*** VirtualAlloc failed  size = " << m_blockSizeInBytes);
      return nullptr;
    }
    auto* elem = new OvxBlockElem;
    elem->buffer = buffer;
    return elem;
  }
  if (m_list.empty()) return nullptr;
  OvxBlockElem* tail = m_list.back();
  // Being refilled: no look-up may find the old range in a buffer that changes.
  tail->firstField = tail->endField = 0;
  tail->bytesRead = 0;
  return tail;
}

int COvxBlockCache::AddBlock(OvxBlockElem* elem) {
  if (elem == nullptr) return -1;
  if (elem->buffer == nullptr) return -2;
  std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
  const bool full = m_list.size() >= m_maxNb;
  const bool listed = std::find(m_list.begin(), m_list.end(), elem) != m_list.end();
  for (OvxBlockElem* e : m_list) {
    if (e == elem) continue;
    if (elem->firstField >= e->firstField && elem->firstField < e->endField) {
      LOG4CXX_INFO(m_cacheLogger, "- Block deja present? [ " << elem->firstField << " - " << elem->endField
                                                             << " [ trouvé dans [ " << e->firstField << " - "
                                                             << e->endField << "[");
      return -200;
    }
  }
  if (listed) {
    MoveToFront(std::find(m_list.begin(), m_list.end(), elem));
  } else if (!full) {
    PushFront(elem);
  } else {
    // A full cache never hands out an unlisted element; keep the list bounded all the same.
    OvxBlockElem* tail = m_list.back();
    m_list.pop_back();
    OvxBlockCacheEx::Instance().delete_object(tail->buffer);
    delete tail;
    PushFront(elem);
  }
  return 0;
}

OvxBlockElem* COvxBlockCache::FindBlock(uint32_t field) {
  std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
  for (auto it = m_list.begin(); it != m_list.end(); ++it) {
    if ((*it)->Holds(field)) {
      OvxBlockElem* e = *it;
      MoveToFront(it);
      return e;
    }
  }
  return nullptr;
}

OvxBlockElem* COvxBlockCache::GetFront() {
  std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
  return m_list.empty() ? nullptr : m_list.front();
}

void COvxBlockCache::MoveToFront(std::list<OvxBlockElem*>::iterator it) { m_list.splice(m_list.begin(), m_list, it); }

void COvxBlockCache::PushFront(OvxBlockElem* elem) { m_list.push_front(elem); }

int COvxBlockCache::ReleaseElem(OvxBlockElem* elem) {
  if (elem == nullptr) return -1;
  if (elem->buffer == nullptr) return -2;
  std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
  OvxBlockCacheEx::Instance().delete_object(elem->buffer);
  m_list.remove(elem);
  delete elem;
  return 0;
}

void COvxBlockCache::ReleaseAll() {
  std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
  for (OvxBlockElem* e : m_list) {
    OvxBlockCacheEx::Instance().delete_object(e->buffer);
    delete e;
  }
  m_list.clear();
}

size_t COvxBlockCache::Count() const {
  std::lock_guard<std::recursive_mutex> lock(m_cacheLock);
  return m_list.size();
}
