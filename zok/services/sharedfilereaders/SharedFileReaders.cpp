/*
 * Keeps one open reader per path in a process-wide map and counts its users, so a file stays open
 * from the first request to the last release. GetReader finds the path or opens it through the
 * caller's opener and wraps the result in a SharedReader; ReleaseReader finds the entry by pointer
 * and takes one user off. The table's mutex guards the map and the counts, while the mutex in each
 * SharedReader guards its reads.
 */
#include "zok/services/sharedfilereaders/SharedFileReaders.h"

#include <map>
#include <mutex>

namespace zok {

ISharedFileReader::~ISharedFileReader() = default;
ISharedFileOpener::~ISharedFileOpener() = default;
ISharedFileReaders::~ISharedFileReaders() = default;

namespace {

// One open file: its users share the reader and take turns on it.
class SharedReader final : public ISharedFileReader {
 public:
  explicit SharedReader(std::unique_ptr<ISharedFileReader> reader) : m_reader(std::move(reader)) {}
  int Read(void* buffer, std::uint64_t position, std::uint32_t length, std::uint32_t& read) override {
    std::lock_guard lock(m_mutex);
    // Zeroed first, so a failed read that sets nothing reports 0 bytes.
    read = 0;
    return m_reader->Read(buffer, position, length, read);
  }
  std::uint64_t Size() override {
    std::lock_guard lock(m_mutex);
    return m_reader->Size();
  }
  std::string Name() const override { return m_reader->Name(); }

 private:
  std::mutex m_mutex;
  std::unique_ptr<ISharedFileReader> m_reader;
};

class SharedFileReaders final : public ISharedFileReaders {
 public:
  std::shared_ptr<ISharedFileReader> GetReader(const std::string& path, ISharedFileOpener& opener) override {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(path);
    if (it != m_entries.end()) {
      ++it->second.users;
      return it->second.reader;
    }
    // Opened under the lock: two first users of a path get the same reader.
    auto reader = opener.Open(path);
    if (!reader) return nullptr;
    auto shared = std::make_shared<SharedReader>(std::move(reader));
    m_entries.emplace(path, Entry{shared, 1});
    return shared;
  }

  void ReleaseReader(std::shared_ptr<ISharedFileReader>& reader) override {
    if (!reader) return;
    std::lock_guard lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
      if (it->second.reader != reader) continue;
      // Erasing drops only the table's pointer; the reset below drops the caller's, and the file
      // closes there unless another copy is still held.
      if (--it->second.users == 0) m_entries.erase(it);
      break;
    }
    reader.reset();
  }

  std::size_t OpenCount() const override {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
  }

 private:
  struct Entry {
    std::shared_ptr<ISharedFileReader> reader;
    int users;
  };
  mutable std::mutex m_mutex;
  std::map<std::string, Entry> m_entries;
};

}  // namespace

ISharedFileReaders& GetSharedFileReaders() {
  static SharedFileReaders readers;
  return readers;
}

}  // namespace zok
