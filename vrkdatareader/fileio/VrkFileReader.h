#pragma once

// Byte-level file access under every media reader: open at an offset, read,
// seek, size, name. Implementations: plain POSIX files, the toolbox's
// unbuffered reader, the FTP client with a read-ahead buffer, the logging
// "plain" reader, and an in-memory reader for tests and fuzzers.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ftp/VrkFtpClient.h"

class CFileReader;
class IFileReaderMaker;

class CVrkFileReader {
 public:
  // Times one file operation; a slower one than its threshold is logged at
  // INFO as "** SLOW ** <label> - <ms> / <threshold>".
  class CFileChrono {
   public:
    CFileChrono(const char* pszLabel, int nThresholdMs, const std::string& sName);
    explicit CFileChrono(const std::string& sName);
    virtual ~CFileChrono();
    void Start(const char* pszLabel, int nThresholdMs);
    void Stop();

    // The counter the timers read (ticks) and its ticks per second; tests
    // install a counter of their own. An empty function restores the clock.
    static void SetCounter(std::function<int64_t()> counter, int64_t nFrequency);

   private:
    char m_szLabel[128] = {};
    int m_nThresholdMs = -1;
    int64_t m_nStart = 0;
    int64_t m_nStop = 0;
    int64_t m_nFrequency = 1;
    std::string m_sName;
  };

  explicit CVrkFileReader(std::string sName = {}) : m_sName(std::move(sName)) {}
  virtual ~CVrkFileReader() = default;
  CVrkFileReader(const CVrkFileReader&) = delete;
  CVrkFileReader& operator=(const CVrkFileReader&) = delete;

  virtual int OpenFile(const char* pszPath, uint64_t nStartOffset);
  // Why the last OpenFile failed, when the reason goes beyond its code (a
  // peer that stopped answering, with its address and the wait); "" else.
  virtual std::string OpenFailure() const { return {}; }
  virtual void Close() {}
  virtual bool IsOpen() { return m_bOpen; }
  virtual bool IsEndOfFile() { return true; }
  // 0 success, BYTESREAD set (0 at the end of the file); non-zero failure.
  virtual int ReadFile(void* pBuffer, uint32_t nCount, uint32_t* pnBytesRead);
  virtual int SetFilePointer(const uint64_t* pnPosition);
  virtual int MoveFilePointer(int64_t nDistance);
  // ORIGIN 0 start, 1 current, 2 end (target size + distance). True on success.
  virtual bool SeekFile(uint64_t* pnPosition, int nOrigin);
  virtual int64_t GetFileSize() { return -1; }
  virtual std::string GetFileName();
  virtual void GetFileName(std::string& sOut);
  virtual int GetFileName(char* pBuffer, uint32_t nSize);
  virtual void SetOption(const char* pszKey, const char* pszValue);
  virtual int GetOption(const char* pszKey, char* pBuffer, int nSize);

  const std::string& Name() const { return m_sName; }

 protected:
  // Copies NAME into BUFFER: -2 when it does not fit with its terminator,
  // else the length.
  static int CopyName(const std::string& sName, char* pBuffer, uint32_t nSize);

  std::string m_sName;
  bool m_bOpen = false;
};

// A reader that answers GetFileName with the name it keeps.
class CNamedFileReader : public CVrkFileReader {
 public:
  void GetFileName(std::string& sOut) override { sOut = m_sFileName; }
  int GetFileName(char* pBuffer, uint32_t nSize) override { return CopyName(m_sFileName, pBuffer, nSize); }
  using CVrkFileReader::GetFileName;

 protected:
  explicit CNamedFileReader(std::string sFileName = {}) : m_sFileName(std::move(sFileName)) {}

  std::string m_sFileName;
};

// Plain files through open(2): no locks, so growing files stay readable.
class CLocalFileReader : public CNamedFileReader {
 public:
  CLocalFileReader() = default;
  ~CLocalFileReader() override;
  int OpenFile(const char* pszPath, uint64_t nStartOffset) override;
  void Close() override;
  bool IsEndOfFile() override;
  int ReadFile(void* pBuffer, uint32_t nCount, uint32_t* pnBytesRead) override;
  int SetFilePointer(const uint64_t* pnPosition) override;
  int MoveFilePointer(int64_t nDistance) override;
  bool SeekFile(uint64_t* pnPosition, int nOrigin) override;
  int64_t GetFileSize() override;

 private:
  int m_fd = -1;
  uint64_t m_nPosition = 0;
};

// The toolbox's unbuffered, sector-aligned reader with minimum and maximum
// read sizes. The toolbox reader is held as a member: its Close returns a
// result where ours returns none, so one class cannot derive from both.
class CTbxFileReader : public CNamedFileReader {
 public:
  CTbxFileReader(uint32_t nMinRead, uint32_t nMaxRead);
  ~CTbxFileReader() override;
  int OpenFile(const char* pszPath, uint64_t nStartOffset) override;
  void Close() override;
  bool IsEndOfFile() override;
  int ReadFile(void* pBuffer, uint32_t nCount, uint32_t* pnBytesRead) override;
  int SetFilePointer(const uint64_t* pnPosition) override;
  int MoveFilePointer(int64_t nDistance) override;
  bool SeekFile(uint64_t* pnPosition, int nOrigin) override;
  int64_t GetFileSize() override;

  CFileReader& Toolbox() { return *m_pReader; }

 private:
  std::unique_ptr<CFileReader> m_pReader;
  uint64_t m_nPosition = 0;
};

// File calls that log an ERROR with the system's message when they fail.
class FileManagerWrapper {
 public:
  static constexpr int kInvalidHandle = -1;
  int CreateFileA(const char* pszPath);
  int CloseHandle(int fd);
  bool ReadFile(int fd, void* pBuffer, uint32_t nCount, uint32_t* pnBytesRead);
  int64_t GetFileSize(int fd);
  // METHOD 0 begin, 1 current, 2 end; 1 and the new position written back on
  // success, 0 on failure.
  int SetFilePointer(int fd, int nMethod, uint64_t* pnPosition);
};

// The reader that IFileReaderFactory users get, through FileManagerWrapper.
class FileReader : public CVrkFileReader {
 public:
  FileReader() = default;
  ~FileReader() override;
  int OpenFile(const char* pszPath, uint64_t nStartOffset) override;
  void Close() override;
  bool IsEndOfFile() override;
  // A failed read closes the file and gives 1.
  int ReadFile(void* pBuffer, uint32_t nCount, uint32_t* pnBytesRead) override;
  int SetFilePointer(const uint64_t* pnPosition) override;
  int64_t GetFileSize() override;
  void GetFileName(std::string& sOut) override { sOut = m_bHasName ? m_sFileName : std::string(); }
  int GetFileName(char* pBuffer, uint32_t nSize) override;
  using CVrkFileReader::GetFileName;

 private:
  int m_fd = FileManagerWrapper::kInvalidHandle;
  uint64_t m_nPosition = 0;
  std::string m_sFileName;
  bool m_bHasName = false;
  FileManagerWrapper m_wrapper;
};

// Bytes in memory, for tests and fuzzers. The data can grow while the reader
// is open (a file being recorded, appended from another thread); the call
// counters show file access.
class CMemoryFileReader : public CNamedFileReader {
 public:
  explicit CMemoryFileReader(std::vector<uint8_t> data = {}, std::string sFileName = "memory");
  CMemoryFileReader(const uint8_t* pData, size_t nSize, std::string sFileName = "memory");
  int OpenFile(const char* pszPath, uint64_t nStartOffset) override;
  void Close() override { m_bOpen = false; }
  bool IsEndOfFile() override;
  int ReadFile(void* pBuffer, uint32_t nCount, uint32_t* pnBytesRead) override;
  int SetFilePointer(const uint64_t* pnPosition) override;
  int MoveFilePointer(int64_t nDistance) override;
  bool SeekFile(uint64_t* pnPosition, int nOrigin) override;
  int64_t GetFileSize() override;

  void Append(const uint8_t* pData, size_t nSize);
  // Reads fail (result 1) from the next call on while set.
  void SetFailReads(bool bFail) { m_bFailReads = bFail; }
  uint64_t Position() const { return m_nPosition; }
  int Reads() const { return m_nReads; }
  int Seeks() const { return m_nSeeks; }

 private:
  std::mutex m_lock;
  std::vector<uint8_t> m_data;
  uint64_t m_nPosition = 0;
  bool m_bFailReads = false;
  int m_nReads = 0;
  int m_nSeeks = 0;
};

// A file on an FTP server, read through a read-ahead buffer.
class CFTPFileReader : public CVrkFileReader, public CVrkFtpClient {
 public:
  CFTPFileReader(uint32_t nBufferSize, const std::string& sName);
  ~CFTPFileReader() override;
  int OpenFile(const char* pszPath, uint64_t nStartOffset) override;
  std::string OpenFailure() const override { return LastWaitFailure(); }
  void Close() override;
  bool IsOpen() override { return IsDataConnected(); }
  bool IsEndOfFile() override;
  int ReadFile(void* pBuffer, uint32_t nCount, uint32_t* pnBytesRead) override;
  int SetFilePointer(const uint64_t* pnPosition) override;
  int MoveFilePointer(int64_t nDistance) override;
  bool SeekFile(uint64_t* pnPosition, int nOrigin) override;
  int64_t GetFileSize() override { return static_cast<int64_t>(m_nFileSize); }
  void GetFileName(std::string& sOut) override { sOut = m_sPath; }
  int GetFileName(char* pBuffer, uint32_t nSize) override;
  void SetOption(const char* pszKey, const char* pszValue) override;
  int GetOption(const char* pszKey, char* pBuffer, int nSize) override;
  using CVrkFileReader::GetFileName;

  uint64_t LogicalPosition() const;
  int SeekMode() const { return m_nSeekMode; }
  uint32_t BufferSize() const { return m_nBufferSize; }

 private:
  int ReadChunked(uint8_t* pDest, uint32_t nCount, uint32_t* pnBytesRead);
  void EmptyBufferAt(uint64_t nOffset);

  std::string m_sPath;
  uint64_t m_nFileSize = 0;
  int m_nChunkSize = -1;
  int m_nSeekMode = kFtpSeekRest;
  uint8_t* m_pBuffer = nullptr;
  uint32_t m_nBufferSize = 0;
  uint8_t* m_pRead = nullptr;
  uint32_t m_nFilled = 0;
  uint32_t m_nAvailable = 0;
  uint64_t m_nBufferOffset = 0;
  int64_t m_nStreamPosition = -1;
};

// Choosing, creating and opening the reader of a path.
namespace VrkAccessHandler {
// Null when no reader could be made or opened; the caller owns the reader.
// With PFAILURE, a failed open leaves there the reader's OpenFailure().
// PMAKER makes the reader (null: this family's readers, FileReaderMaker()).
CVrkFileReader* CreateFileReader(const char* pszPath, bool bUseTbx, int32_t nMinRead, int32_t nMaxRead,
                                 uint64_t nStartOffset, std::string sName, std::string* pFailure = nullptr,
                                 std::shared_ptr<IFileReaderMaker> pMaker = nullptr);
CVrkFileReader* CreateFileReaderWithSettings(const char* pszPath, uint64_t nStartOffset, std::string sName,
                                             std::string* pFailure = nullptr,
                                             std::shared_ptr<IFileReaderMaker> pMaker = nullptr);
// Stores the flag; the sizes only when the flag is true.
void SetTbxReaderConfig(bool bUseTbx, int32_t nMinRead, int32_t nMaxRead);
void GetTbxReaderConfig(bool& bUseTbx, int32_t& nMinRead, int32_t& nMaxRead);
// This family's readers (local, toolbox and FTP), as the FTP library's
// reader factory makes them; one shared, stateless maker.
std::shared_ptr<IFileReaderMaker> FileReaderMaker();
}  // namespace VrkAccessHandler
