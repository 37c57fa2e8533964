#pragma once

// The process-wide registry of shared file readers: every reader of one path
// in the process reads through the same open file, at explicit offsets and
// through the block cache, until its last user gives it back.

#include "zokSharedFileReaders_export.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zok {

// A byte-level reader of one open file, read at explicit positions.
class ZOKSHAREDFILEREADERS_API ISharedFileReader {
 public:
  virtual ~ISharedFileReader();
  // 0 on success with READ set (0 at or beyond the end); non-zero on failure.
  virtual int Read(void* buffer, std::uint64_t position, std::uint32_t length, std::uint32_t& read) = 0;
  virtual std::uint64_t Size() = 0;
  virtual std::string Name() const = 0;
};

// Opens the byte-level reader of a path for the registry; null when it
// cannot. The registry keeps the opener of a path's first user and opens
// through it whenever the path has no user.
class ZOKSHAREDFILEREADERS_API ISharedFileOpener {
 public:
  virtual ~ISharedFileOpener();
  virtual std::unique_ptr<ISharedFileReader> Open(const std::string& path) = 0;
};

// A file read at any offset; users keep their own positions.
class ZOKSHAREDFILEREADERS_API IFileReaderAdapter {
 public:
  // *bytesRead counts the bytes already in BUFFER (callers pass 0) and is
  // advanced by what this call adds. 0 on success, short only at the end of
  // the file.
  virtual int Read(unsigned char* buffer, std::uint64_t offset, std::uint32_t bytesToRead,
                   std::uint32_t* bytesRead) = 0;
  virtual int IsEndOfFile() = 0;
  virtual std::uint64_t GetFileSize() = 0;
  virtual void GetFileName(std::string& name) = 0;
  virtual ~IFileReaderAdapter();
};

class ZOKSHAREDFILEREADERS_API ISharedFileReaders {
 public:
  // The shared adapter of PATH, opened; empty when the file cannot be opened
  // (the next call opens again). FACTORY is kept only when PATH is not
  // registered yet. Paths are keys byte for byte: two spellings of one file
  // are two open files.
  virtual std::shared_ptr<IFileReaderAdapter> GetFileReader(std::string path,
                                                            std::shared_ptr<ISharedFileOpener> factory) = 0;
  // Gives back one use of a reader from GetFileReader; the last one closes the
  // file and drops its cached blocks. An empty pointer does nothing.
  virtual void ReleaseFileReader(std::shared_ptr<IFileReaderAdapter> reader) = 0;
  // Switches for the clients; once on, they stay on.
  virtual bool IsFileCachingEnabled() = 0;
  virtual void EnableFileCaching() = 0;
  virtual bool IsExtractorCachingEnabled() = 0;
  virtual void EnableExtractorCaching() = 0;
  virtual ~ISharedFileReaders();
};

// The registry of the process: made on the first call, never destroyed.
ZOKSHAREDFILEREADERS_API ISharedFileReaders* GetSharedFileReaders();

}  // namespace zok
