#pragma once

#include <cstdint>
#include <string>

#include "toolbox/file/FileIoCommon.h"

class CLogFile;

// Reads any number of bytes at any position of a file opened for direct I/O
// (bypassing the page cache): a sector-aligned work buffer holds the partial
// sectors, large aligned requests go straight to the caller's memory, and
// every system call is timed so that slow storage shows in the logs. Where
// the file system refuses direct I/O the same rules run over buffered I/O.
//
// Bytes the page cache already holds are copied from it (with direct I/O
// turned off for that read): only what it does not hold bypasses it.
//
// Once two windows in a row are read with direct I/O, the next one is read
// ahead by an asynchronous request (Linux native AIO) while the caller works
// through the present one; the page cache does that for buffered reads. Only
// a whole window read ahead is used; anything else is read again when it is
// asked for, so results, errors and OnRead calls are the synchronous
// reader's. A read ahead is timed from its request until a call of the
// caller's finds it done.
class CFileReader {
 public:
  // SETTINGS: the machine's, as read when the reader is made (the defaults
  // when not given).
  explicit CFileReader(const char* pszLogChannel, const VrkTbx::CFileIoSettings& settings = {});
  virtual ~CFileReader();
  CFileReader(const CFileReader&) = delete;
  CFileReader& operator=(const CFileReader&) = delete;

  // 0, or: 1 open failed, 2 sector size unknown, 3 buffer allocation failed,
  // 4 buffer release failed, 6 full path failed, 7 no volume for the path,
  // 8 path comparison failed.
  virtual int Open(const char* pszPath);
  // 0, or 1 when the close failed.
  virtual int Close();

  // Takes effect at the next open.
  int SetMinMaxRd(uint32_t dwMin, uint32_t dwMax);
  // 0, or 1 when the position cannot be reached.
  int SetFilePos(uint64_t qwPos);
  // 0, 1 (direct read failed), 2 (buffered read failed) or 3 (seek failed);
  // a short read at the end of the file is success with fewer bytes.
  int ReadData(void* pBuffer, uint32_t dwNbBytesToRead, uint32_t* pdwNbBytesRead);

  // A second log (not owned) for the slow-operation and failure messages.
  void SetLogFile(CLogFile* pLog) { m_pLog = pLog; }
  void SetTiming(const VrkTbx::CFileIoTiming& timing) { m_timing = timing; }
  // Forces the sector size of the next opens (0: ask the volume).
  void SetSectorSizeOverride(uint32_t dwSectorSize) { m_dwSectorOverride = dwSectorSize; }

  bool IsOpen() const { return m_hFile >= 0; }
  // The logical position: where the next ReadData starts.
  uint64_t GetFilePos() const { return m_qwPos; }
  // Forgets the window and what is read ahead, so that the next read goes to
  // the file (a file that another process is still writing, say).
  void InvalidateBuffer();
  bool IsDirectIo() const { return m_bDirect; }
  uint32_t GetSectorSize() const { return m_dwSectorSize; }
  // System reads so far; those of a read-ahead count once it is waited for.
  uint64_t GetSystemReads() const { return m_qwSystemReads; }
  const char* GetFileName() const { return m_szFileName.c_str(); }

 protected:
  // Called after every successful read; its answer becomes the read's success.
  virtual bool OnRead(const char* pszFileName, uint32_t dwBytesRead, double dSeconds);

  void Log(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));

 private:
  bool TimedRead(uint8_t* p, uint32_t dwSize, uint64_t qwOffset, uint32_t* pdwRead);
  // Logs a slow read and asks OnRead; false when OnRead refuses the read.
  bool ReportRead(uint32_t dwSize, uint32_t dwDone, double dSeconds);
  // Fills the window at m_qwFilePos with dwSize bytes, from what was read
  // ahead when that is this very window; false on a failed read.
  bool FillWindow(uint32_t dwSize, uint32_t* pdwRead);
  void StartReadAhead(uint64_t qwOffset, uint32_t dwSize);
  // Collects the read ahead in flight when it is done; bWait waits for it.
  void PollReadAhead(bool bWait);
  void EndReadAhead();  // waits for it and forgets it

  int m_hFile = -1;
  std::string m_szFileName;
  std::string m_sChannel;
  const char* m_pszLabel = "CFileReader";
  uint32_t m_dwSectorSize = 1;
  uint32_t m_dwSectorOverride = 0;
  // 4 MiB, the request size at which direct I/O reaches the disk's rate;
  // smaller calls are served from a read-ahead window of that size.
  uint32_t m_dwMinRd = 0x400000;
  uint32_t m_dwMaxRd = 0x400000;
  uint32_t m_dwAlignedMin = 0;
  uint32_t m_dwAlignedMax = 0;
  VrkTbx::CAlignedBuffer m_buffer;
  VrkTbx::CFileIoTiming m_timing;
  CLogFile* m_pLog = nullptr;
  VrkTbx::CFileIoSettings m_settings;
  bool m_bDirect = false;

  uint64_t m_qwPos = 0;      // logical read position
  uint64_t m_qwFilePos = 0;  // position of the handle, a sector multiple
  uint64_t m_qwWinOffset = 0;
  uint32_t m_dwWinLen = 0;
  uint64_t m_qwSystemReads = 0;
  int m_nLastError = 0;

  // The window after the present one, read ahead into m_ahead.
  enum class AheadState { None, InFlight, Done };
  VrkTbx::CAlignedBuffer m_ahead;
  AheadState m_eAhead = AheadState::None;
  uint64_t m_qwAheadOffset = 0;
  uint32_t m_dwAheadSize = 0;
  int64_t m_nAheadResult = 0;  // bytes read, or -errno
  double m_dAheadStart = 0;
  double m_dAheadSeconds = 0;
  uint64_t m_qwAioContext = 0;  // 0: none yet
  bool m_bAioRefused = false;   // no AIO here: read nothing ahead
  uint64_t m_qwLastWinEnd = UINT64_MAX;  // file offset after the last window read
};
