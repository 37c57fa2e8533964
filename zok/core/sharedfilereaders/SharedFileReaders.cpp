/*
 * Keeps one adapter chain and one use count per path, so callers asking for the same path read
 * through one open file. The singleton wrapper takes its mutex around each call and forwards to
 * the inner class, which does no locking of its own. A get opens the file when the count is zero
 * and then adds a use; each successful get needs one release, and the last one closes the file and
 * unregisters the path.
 */
#include "zok/core/sharedfilereaders/SharedFileReaders.h"

#include "zok/core/sharedfilereaders/FileReaderAdapters.h"

#include <map>
#include <mutex>
#include <unordered_map>

namespace zok {

ISharedFileReader::~ISharedFileReader() = default;
ISharedFileOpener::~ISharedFileOpener() = default;
IFileReaderAdapter::~IFileReaderAdapter() = default;
ISharedFileReaders::~ISharedFileReaders() = default;

namespace {

class SharedFileReaders {
 public:
  std::shared_ptr<IFileReaderAdapter> GetFileReader(const std::string& path,
                                                    const std::shared_ptr<ISharedFileOpener>& factory) {
    if (!m_adapters.contains(path)) {
      if (!factory) return nullptr;  // nothing to open the path with: not registered
      // The cache refuses an empty path before anything is registered.
      FileCacheSingleton& cache = GetFileCache();
      auto entry = cache.GetFileInfo(path);
      m_useCounts[path] = 0;
      auto reader = std::make_shared<SharedFile>(path, factory);
      m_readers[path] = reader;
      auto sync = std::make_unique<FileReaderAdapterSyncDecorator>(std::make_unique<FileReaderAdapter>(reader));
      m_adapters[path] = std::make_shared<FileReaderAdapterCacheDecorator>(std::move(sync), std::move(entry), cache);
    }
    const auto count = m_useCounts.find(path);
    if (count == m_useCounts.end()) return nullptr;
    // Two gets take the count 0, 1, 2 with one open. A failed open leaves it at zero and the path
    // registered, so a later call tries again through the first opener, whatever factory it
    // passes.
    if (count->second == 0 && m_readers.at(path)->OpenFile() != 0) return nullptr;
    ++count->second;
    return m_adapters.at(path);
  }

  void ReleaseFileReader(const std::shared_ptr<IFileReaderAdapter>& reader) {
    if (!reader) return;
    std::string name;
    // The open file's own name is the map key, so it has to equal the registered path byte for
    // byte; an unknown name changes nothing.
    reader->GetFileName(name);
    const auto count = m_useCounts.find(name);
    if (count == m_useCounts.end() || count->second <= 0) return;
    if (--count->second != 0) return;
    m_useCounts.erase(count);
    if (const auto file = m_readers.find(name); file != m_readers.end()) file->second->CloseFile();
    // Flush also makes the cache forget the file, so registering this path again starts from an
    // empty entry.
    GetFileCache().Flush(name);
    m_readers.erase(name);
    m_adapters.erase(name);
  }

  bool fileCaching = false;
  bool extractorCaching = false;

 private:
  std::unordered_map<std::string, std::shared_ptr<SharedFile>> m_readers;
  std::unordered_map<std::string, std::shared_ptr<IFileReaderAdapter>> m_adapters;
  std::map<std::string, std::int32_t> m_useCounts;
};

class SharedFileReadersSingleton final : public ISharedFileReaders {
 public:
  std::shared_ptr<IFileReaderAdapter> GetFileReader(std::string path,
                                                    std::shared_ptr<ISharedFileOpener> factory) override {
    std::lock_guard lock(m_mutex);
    return m_readers.GetFileReader(path, factory);
  }
  void ReleaseFileReader(std::shared_ptr<IFileReaderAdapter> reader) override {
    std::lock_guard lock(m_mutex);
    m_readers.ReleaseFileReader(reader);
  }
  bool IsFileCachingEnabled() override {
    std::lock_guard lock(m_mutex);
    return m_readers.fileCaching;
  }
  void EnableFileCaching() override {
    std::lock_guard lock(m_mutex);
    m_readers.fileCaching = true;
  }
  bool IsExtractorCachingEnabled() override {
    std::lock_guard lock(m_mutex);
    return m_readers.extractorCaching;
  }
  void EnableExtractorCaching() override {
    std::lock_guard lock(m_mutex);
    m_readers.extractorCaching = true;
  }

 private:
  // Held while a file opens or closes too, so a slow open delays calls for other paths.
  std::mutex m_mutex;
  SharedFileReaders m_readers;
};

}  // namespace

ISharedFileReaders* GetSharedFileReaders() {
  // Initialised once even when threads race here.
  static auto* readers = new SharedFileReadersSingleton();
  return readers;
}

}  // namespace zok
