#pragma once

// Which byte-level file reader serves a path: the local reader, the
// toolbox's unbuffered reader or the reader over the FTP client. The readers
// themselves belong to the media readers, which hand the factory their maker.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

class CVrkFileReader;

// Reader kinds.
enum : int {
  kFileReaderLocal = 0,
  kFileReaderToolbox = 1,
  kFileReaderFtp = 2,
};

// Made by the media readers: constructs their readers (owned by the caller;
// null when out of memory).
class IFileReaderMaker {
 public:
  virtual ~IFileReaderMaker() = default;
  virtual CVrkFileReader* MakeLocalReader() = 0;
  virtual CVrkFileReader* MakeTbxReader(uint32_t nMinRead, uint32_t nMaxRead) = 0;
  virtual CVrkFileReader* MakeFtpReader(uint32_t nBufferSize, const std::string& sName) = 0;
};

class FileReaderFactory;

class IFileReaderFactory {
 public:
  virtual ~IFileReaderFactory() = default;
  virtual std::shared_ptr<FileReaderFactory> CreateInstance() = 0;
};

class FileReaderFactory : public IFileReaderFactory {
 public:
  // maker: where the readers come from (null: none is made).
  explicit FileReaderFactory(std::shared_ptr<IFileReaderMaker> maker) : m_pMaker(std::move(maker)) {}
  // Another factory over the same maker.
  std::shared_ptr<FileReaderFactory> CreateInstance() override;

  // The reader kind for PATH; for the toolbox reader, MIN and MAX hold the
  // read sizes to give to CreateTbxFileReader. The registry can switch the
  // toolbox reader off, never on.
  int ChooseReaderKind(const std::string& sPath, bool& bUseTbx, uint32_t& nMinRead, uint32_t& nMaxRead);
  // Overwrites each output whose registry value is present.
  void ReadTbxReaderSettings(bool& bUseTbx, uint32_t& nMinRead, uint32_t& nMaxRead);

  // Null without a maker or when it cannot allocate.
  CVrkFileReader* CreateLocalFileReader();
  CVrkFileReader* CreateTbxFileReader(uint32_t nMinRead, uint32_t nMaxRead);
  CVrkFileReader* CreateFTPFileReader(uint32_t nBufferSize, const std::string& sName);

 private:
  std::shared_ptr<IFileReaderMaker> m_pMaker;
};
