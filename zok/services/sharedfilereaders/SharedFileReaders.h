#pragma once

// The process-wide table of shared file readers: every user of one path reads
// through the same open reader, which closes when its last user releases it.

#include "zokSharedFileReaders_export.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zok {

// An open file read at explicit positions.
class ZOKSHAREDFILEREADERS_API ISharedFileReader {
 public:
  virtual ~ISharedFileReader();
  // 0 on success with READ set (0 at or beyond the end); non-zero on failure.
  virtual int Read(void* buffer, std::uint64_t position, std::uint32_t length, std::uint32_t& read) = 0;
  virtual std::uint64_t Size() = 0;
  virtual std::string Name() const = 0;
};

// Opens the reader of a path for the table; null when it cannot.
class ZOKSHAREDFILEREADERS_API ISharedFileOpener {
 public:
  virtual ~ISharedFileOpener();
  virtual std::unique_ptr<ISharedFileReader> Open(const std::string& path) = 0;
};

class ZOKSHAREDFILEREADERS_API ISharedFileReaders {
 public:
  virtual ~ISharedFileReaders();
  // Slot 0: the shared reader of PATH, opened through OPENER when no user
  // holds it yet; empty on failure. Reads through it are serialised.
  virtual std::shared_ptr<ISharedFileReader> GetReader(const std::string& path, ISharedFileOpener& opener) = 0;
  // Slot 1: gives back a reader obtained from GetReader (READER is emptied);
  // the file closes once every user has given it back.
  virtual void ReleaseReader(std::shared_ptr<ISharedFileReader>& reader) = 0;
  // Paths open right now.
  virtual std::size_t OpenCount() const = 0;
};

ZOKSHAREDFILEREADERS_API ISharedFileReaders& GetSharedFileReaders();

}  // namespace zok
