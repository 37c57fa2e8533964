#pragma once

// A file reader over the process-wide shared file readers: every cache reader
// of one path reads through one open file and the block cache, each at its
// own position.

#include "ftp/FileReaderFactory.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "zok/core/sharedfilereaders/SharedFileReaders.h"

#include <memory>
#include <string>

// The factory that goes with the cache reader: it makes no reader of its own.
class FileReaderCachedFactory : public IFileReaderFactory {
 public:
  std::shared_ptr<FileReaderFactory> CreateInstance() override { return nullptr; }
};

class CCacheFileReader : public CVrkFileReader {
 public:
  explicit CCacheFileReader(std::shared_ptr<FileReaderFactory> factory);
  ~CCacheFileReader() override;

  // A cache reader over a new reader factory.
  static std::unique_ptr<CCacheFileReader> Create();

  // -1 when the shared readers cannot open the file.
  int OpenFile(const char* pszPath, std::uint64_t nStartOffset) override;
  void Close() override;
  bool IsOpen() override { return m_bOpen; }
  bool IsEndOfFile() override;
  int ReadFile(void* pBuffer, std::uint32_t nCount, std::uint32_t* pnBytesRead) override;
  int SetFilePointer(const std::uint64_t* pnPosition) override;
  std::int64_t GetFileSize() override;
  std::string GetFileName() override;
  // -1 when the name and its terminator do not fit, else 0.
  int GetFileName(char* pBuffer, std::uint32_t nSize) override;
  using CVrkFileReader::GetFileName;

 private:
  std::shared_ptr<FileReaderFactory> m_pFactory;
  std::shared_ptr<zok::IFileReaderAdapter> m_pReader;
  std::uint64_t m_nPosition = 0;
};
