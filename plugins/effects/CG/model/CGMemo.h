#pragma once

// A small process-wide memo of results keyed by the bytes they were computed
// from: the last `capacity` keys looked up are kept, and a key is found only
// when its bytes are equal. Safe from any thread.

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace cgmemo {

template <class V>
class CMemo {
 public:
  explicit CMemo(size_t nCapacity) : m_nCapacity(nCapacity) {}
  CMemo(const CMemo&) = delete;
  CMemo& operator=(const CMemo&) = delete;

  // A copy of the value stored under these bytes, or nothing.
  std::optional<V> Find(const std::string& key) {
    std::lock_guard<std::mutex> guard(m_Lock);
    for (auto it = m_Items.begin(); it != m_Items.end(); ++it) {
      if (it->first != key) continue;
      m_Items.splice(m_Items.begin(), m_Items, it);
      return m_Items.front().second;
    }
    return std::nullopt;
  }
  void Put(std::string key, V value) {
    std::lock_guard<std::mutex> guard(m_Lock);
    for (auto it = m_Items.begin(); it != m_Items.end(); ++it) {
      if (it->first != key) continue;
      m_Items.erase(it);
      break;
    }
    m_Items.emplace_front(std::move(key), std::move(value));
    while (m_Items.size() > m_nCapacity) m_Items.pop_back();
  }

 private:
  const size_t m_nCapacity;
  std::mutex m_Lock;
  std::list<std::pair<std::string, V>> m_Items;
};

}  // namespace cgmemo
