#pragma once

// The process-wide cache of a key-mix library: loaded data by file name (as
// written, case-sensitive), entries of one name in insertion order, each
// with the layout it was read in, guarded by one critical section. The cache
// owns one reference of each entry; the effects hold the others.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <log4cxx/logger.h>

#include "toolbox/threads/CriticalSection.h"

namespace keymix {

template <class Data>
struct TKeyMixCache {
  struct CEntry {
    uint32_t layout;
    std::shared_ptr<Data> data;
  };

  // With the lock held: the first entry of that name and layout whose field
  // 0 is width x height (0 matches any), or null.
  std::shared_ptr<Data> Find(const std::string& name, unsigned int width, unsigned int height,
                             uint32_t layout) const {
    const auto [first, last] = entries.equal_range(name);
    for (auto it = first; it != last; ++it) {
      if (it->second.layout != layout) continue;
      const auto* bitmap = it->second.data->GetBitmap(0);
      const unsigned int w = bitmap != nullptr ? bitmap->width : 0;
      const unsigned int h = bitmap != nullptr ? bitmap->height : 0;
      if ((width == 0 || width == w) && (height == 0 || height == h)) return it->second.data;
    }
    return nullptr;
  }
  // With the lock held: after the entries of that name.
  std::shared_ptr<Data> Insert(const std::string& name, uint32_t layout, std::shared_ptr<Data> data) {
    entries.emplace(name, CEntry{layout, data});
    return data;
  }
  // Takes the lock: drops the entries held by the cache alone, logging the
  // counts before and after at trace.
  void Clear(const log4cxx::LoggerPtr& logger, const char* before, const char* after) {
    lock.Enter();
    LOG4CXX_TRACE(logger, before << entries.size());
    for (auto it = entries.begin(); it != entries.end();) {
      if (it->second.data.use_count() == 1)
        it = entries.erase(it);
      else
        ++it;
    }
    LOG4CXX_TRACE(logger, after << entries.size());
    lock.Leave();
  }
  size_t Size() {
    lock.Enter();
    const size_t n = entries.size();
    lock.Leave();
    return n;
  }

  std::multimap<std::string, CEntry> entries;
  VrkTbx::CCriticalSectionLock lock;
};

// A cache's lock held over a scope.
template <class Cache>
class TCacheLock {
 public:
  explicit TCacheLock(Cache& cache) : m_Cache(cache) { m_Cache.lock.Enter(); }
  ~TCacheLock() { m_Cache.lock.Leave(); }
  TCacheLock(const TCacheLock&) = delete;
  TCacheLock& operator=(const TCacheLock&) = delete;

 private:
  Cache& m_Cache;
};

}  // namespace keymix
