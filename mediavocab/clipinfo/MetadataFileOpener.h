#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Reading "ftp:" side files: through the opener the caller's options give
// (the program's reads with the readers' FTP file reader); without one such
// paths do not load.
namespace qvn::clipinfo {

class IMetadataFile {
 public:
  virtual ~IMetadataFile() = default;
  // Size in bytes; negative when unknown.
  virtual int64_t Size() = 0;
  // Bytes read (0 at the end), negative on error.
  virtual int64_t Read(void* pBuffer, std::size_t nBytes) = 0;
};

class IMetadataFileOpener {
 public:
  virtual ~IMetadataFileOpener() = default;
  // Null when the file cannot be opened.
  virtual std::unique_ptr<IMetadataFile> Open(const std::string& sUrl) = 0;
};

// Largest "ftp:" side file read.
constexpr int64_t kMaxFtpSideFile = int64_t{16} << 20;

// How side files are read, given by the caller.
struct SideFileReadOptions {
  // The wait between attempts to open a local side file; empty: a real sleep.
  std::function<void(int nMilliseconds)> retryWait;
  // Opens "ftp:" side files; null: they do not load.
  std::shared_ptr<IMetadataFileOpener> ftpOpener;
};

}  // namespace qvn::clipinfo
