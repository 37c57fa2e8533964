#pragma once

// In-memory files for the shared reader tests: an opener over a table of
// named byte strings that counts opens, closes and reads, and can be told to
// fail reads from an offset or to claim a larger size than it holds.

#include "zok/core/sharedfilereaders/SharedFileReaders.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sfr_test {

// Byte i of a test file.
inline char ByteAt(std::uint64_t i) { return static_cast<char>((i * 131 + (i >> 9) * 7) & 0xff); }

inline std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = ByteAt(i);
  return s;
}

struct Counters {
  std::atomic<int> opens{0};
  std::atomic<int> closes{0};
  std::atomic<int> reads{0};
};

// One position per file, as the byte readers have: a position set by one user
// and a read by another in between would give wrong bytes.
class MemoryReader final : public zok::ISharedFileReader {
 public:
  MemoryReader(std::string name, std::shared_ptr<const std::string> bytes, Counters& counters,
               std::uint64_t failFrom, std::uint64_t extraSize)
      : m_name(std::move(name)), m_bytes(std::move(bytes)), m_counters(counters), m_failFrom(failFrom),
        m_extraSize(extraSize) {}
  ~MemoryReader() override { ++m_counters.closes; }
  int Read(void* buffer, std::uint64_t position, std::uint32_t length, std::uint32_t& read) override {
    ++m_counters.reads;
    m_position = position;
    std::this_thread::yield();
    read = 0;
    if (m_position + length > m_failFrom) return -1;
    if (m_position >= m_bytes->size()) return 0;
    read = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, m_bytes->size() - m_position));
    std::memcpy(buffer, m_bytes->data() + m_position, read);
    return 0;
  }
  std::uint64_t Size() override { return m_bytes->size() + m_extraSize; }
  std::string Name() const override { return m_name; }

 private:
  std::string m_name;
  std::shared_ptr<const std::string> m_bytes;
  Counters& m_counters;
  std::uint64_t m_failFrom;
  std::uint64_t m_extraSize;
  std::uint64_t m_position = 0;
};

// Names are looked up without regard to letter case, as on a file system
// that ignores it.
class MemoryOpener final : public zok::ISharedFileOpener {
 public:
  void Add(const std::string& name, std::string bytes) {
    std::lock_guard lock(m_lock);
    m_files[Fold(name)] = std::make_shared<const std::string>(std::move(bytes));
  }
  std::unique_ptr<zok::ISharedFileReader> Open(const std::string& path) override {
    std::lock_guard lock(m_lock);
    const auto it = m_files.find(Fold(path));
    if (it == m_files.end()) return nullptr;
    ++counters.opens;
    return std::make_unique<MemoryReader>(path, it->second, counters, failFrom, extraSize);
  }

  Counters counters;
  std::uint64_t failFrom = ~0ull;   // reads reaching past this offset fail
  std::uint64_t extraSize = 0;      // claimed beyond the bytes held

 private:
  static std::string Fold(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  std::mutex m_lock;
  std::map<std::string, std::shared_ptr<const std::string>> m_files;
};

// Reads COUNT bytes at OFFSET; the answer's code and the bytes read.
struct ReadResult {
  int code = 0;
  std::string bytes;
};
inline ReadResult ReadAt(zok::IFileReaderAdapter& adapter, std::uint64_t offset, std::uint32_t count) {
  ReadResult r;
  r.bytes.assign(count, '\0');
  std::uint32_t got = 0;
  r.code = adapter.Read(reinterpret_cast<unsigned char*>(r.bytes.data()), offset, count, &got);
  r.bytes.resize(got);
  return r;
}

}  // namespace sfr_test
