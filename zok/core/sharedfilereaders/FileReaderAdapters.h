#pragma once

// The adapter chain the registry hands out for a path:
// FileReaderAdapterCacheDecorator -> FileReaderAdapterSyncDecorator ->
// FileReaderAdapter -> the path's SharedFile.

#include "zok/core/sharedfilereaders/FileCache.h"
#include "zok/core/sharedfilereaders/SharedFileReaders.h"
#include "zokSharedFileReaders_export.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace zok {

// The one byte-level handle of a path: opened through the opener of the
// path's first user, closed at its last release. Closed, it reads nothing,
// has size all ones and no name.
class ZOKSHAREDFILEREADERS_API SharedFile {
 public:
  SharedFile(std::string path, std::shared_ptr<ISharedFileOpener> opener);
  ~SharedFile();
  // 0 on success (also when already open), -1 when the opener cannot open.
  int OpenFile();
  void CloseFile();
  // 1 when the position after the last read is at or beyond the size.
  int IsEndOfFile();
  // 0 on success (READ 0 at the end), -1 when closed or the read fails.
  int ReadFile(std::uint64_t position, void* buffer, std::uint32_t count, std::uint32_t* read);
  std::uint64_t GetFileSize();
  void GetFileNameInto(std::string& name);

 private:
  // Guards the reader against a close while another user still reads.
  std::mutex m_lock;
  const std::string m_path;
  const std::shared_ptr<ISharedFileOpener> m_opener;
  std::unique_ptr<ISharedFileReader> m_reader;
  std::uint64_t m_position = 0;
};

class ZOKSHAREDFILEREADERS_API FileReaderAdapter final : public IFileReaderAdapter {
 public:
  explicit FileReaderAdapter(std::shared_ptr<SharedFile> reader);
  int Read(unsigned char* buffer, std::uint64_t offset, std::uint32_t bytesToRead, std::uint32_t* bytesRead) override;
  int IsEndOfFile() override;
  std::uint64_t GetFileSize() override;
  void GetFileName(std::string& name) override;
  ~FileReaderAdapter() override;

 private:
  std::shared_ptr<SharedFile> m_reader;
};

// Makes a position change and the read after it one step for every user.
class ZOKSHAREDFILEREADERS_API FileReaderAdapterSyncDecorator final : public IFileReaderAdapter {
 public:
  explicit FileReaderAdapterSyncDecorator(std::unique_ptr<IFileReaderAdapter> inner);
  int Read(unsigned char* buffer, std::uint64_t offset, std::uint32_t bytesToRead, std::uint32_t* bytesRead) override;
  int IsEndOfFile() override;
  std::uint64_t GetFileSize() override;
  void GetFileName(std::string& name) override;
  ~FileReaderAdapterSyncDecorator() override;

 private:
  std::mutex m_lock;
  std::unique_ptr<IFileReaderAdapter> m_inner;
};

// Reads through the block cache: hits copy from the cache under its shared
// lock only; misses read one whole block from the file (one miss of the file
// at a time) and store it.
class ZOKSHAREDFILEREADERS_API FileReaderAdapterCacheDecorator final : public IFileReaderAdapter {
 public:
  FileReaderAdapterCacheDecorator(std::unique_ptr<IFileReaderAdapter> inner, std::shared_ptr<CachedFileInfo> file,
                                  IFileCache& cache = GetFileCache());
  // Throws when BYTESREAD is null or already above BYTESTOREAD; -1 when the
  // file cannot be read (bytes already copied stay counted).
  int Read(unsigned char* buffer, std::uint64_t offset, std::uint32_t bytesToRead, std::uint32_t* bytesRead) override;
  int IsEndOfFile() override;
  std::uint64_t GetFileSize() override;
  void GetFileName(std::string& name) override;
  ~FileReaderAdapterCacheDecorator() override;

 private:
  void CacheDataRead(unsigned char* destination, std::uint64_t& offset, std::uint32_t count, std::uint32_t* bytesRead);
  // What a fill did: read data from the file, found the block already cached
  // (another user filled it meanwhile), or read nothing.
  enum class Fill { Read, Cached, NoData, Failed };
  Fill FillFromFile(unsigned char* destination, std::uint32_t count, std::uint32_t* bytesRead, std::uint64_t& offset);
  void CacheDataSave(std::shared_ptr<IBuffer> block, std::uint64_t offset);

  std::mutex m_fillLock;
  std::unique_ptr<IFileReaderAdapter> m_inner;
  IFileCache& m_cache;
  std::shared_ptr<CachedFileInfo> m_file;
};

}  // namespace zok
