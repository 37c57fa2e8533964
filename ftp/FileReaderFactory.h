#pragma once

// Which byte-level file reader serves a path: the local reader, the
// toolbox's unbuffered reader or the reader over the FTP client. The readers
// themselves belong to the media readers, which supply a maker.

#include <cstdint>
#include <memory>
#include <string>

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

// The maker the factories use; set by the program (and by tests).
void SetFileReaderMaker(std::shared_ptr<IFileReaderMaker> pMaker);
std::shared_ptr<IFileReaderMaker> GetFileReaderMaker();

class FileReaderFactory;

class IFileReaderFactory {
 public:
  virtual ~IFileReaderFactory() = default;
  virtual std::shared_ptr<FileReaderFactory> CreateInstance() = 0;
};

class FileReaderFactory : public IFileReaderFactory {
 public:
  std::shared_ptr<FileReaderFactory> CreateInstance() override;

  // The reader kind for PATH; for the toolbox reader, MIN and MAX hold the
  // read sizes to give to CreateTbxFileReader. The registry can switch the
  // toolbox reader off, never on.
  int ChooseReaderKind(const std::string& sPath, bool& bUseTbx, uint32_t& nMinRead, uint32_t& nMaxRead);
  // Overwrites each output whose registry value is present.
  void ReadTbxReaderSettings(bool& bUseTbx, uint32_t& nMinRead, uint32_t& nMaxRead);

  // Null when no maker is set or it cannot allocate.
  CVrkFileReader* CreateLocalFileReader();
  CVrkFileReader* CreateTbxFileReader(uint32_t nMinRead, uint32_t nMaxRead);
  CVrkFileReader* CreateFTPFileReader(uint32_t nBufferSize, const std::string& sName);
};
