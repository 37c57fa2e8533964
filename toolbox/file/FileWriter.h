#pragma once

#include <cstdint>
#include <string>

#include "toolbox/file/FileIoCommon.h"

class CLogFile;

// Writes any number of bytes at any position of a file opened for direct I/O:
// a sector-aligned work buffer collects small and unaligned writes, large
// aligned ones go straight from the caller's memory, a partial last sector is
// completed by read-modify-write, and the file is cut back to the largest
// position ever written when it closes. Where the file system refuses direct
// I/O the same rules run over buffered I/O, except that large writes go from
// the caller's memory however it is aligned, after what the work buffer
// holds in the same (vectored) write.
//
// With direct I/O a full work buffer is written on a thread of the writer's
// own while the caller fills a second one. Every other write, flush, move,
// resize or close waits for it first. A write that does not cover the whole
// buffer is done again the synchronous way, so refusals, short writes,
// failures, their logs and OnWrite/OnWriteFailure are the synchronous
// writer's; a failure shows at the next call that waits for the write, and
// the buffer is kept and tried again as a failed synchronous write would be.
class CFileWriter {
 public:
  // SETTINGS: the machine's, as read when the writer is made (the defaults
  // when not given).
  explicit CFileWriter(const VrkTbx::CFileIoSettings& settings = {});
  virtual ~CFileWriter();
  CFileWriter(const CFileWriter&) = delete;
  CFileWriter& operator=(const CFileWriter&) = delete;

  // 0, or: 1 open failed, 2 sector size unknown, 3 buffer allocation failed,
  // 4 buffer release failed, 5 file size unreadable, 6 full path failed,
  // 7 no volume for the path, 8 path comparison failed.
  virtual int Open(const char* pszPath);
  // 0, or: 1 close failed, 2 flush failed, 3 size unreadable, 4 size not set.
  virtual int Close(bool bFlush);

  // Takes effect at the next open.
  int SetMinMaxWr(uint32_t dwMin, uint32_t dwMax);
  // 0, 1 (direct write failed) or 2 (buffer write failed).
  int WriteData(const void* pData, uint32_t dwLen, uint32_t* pdwTaken);
  // The system error (errno) of the last write that failed; 0 before any.
  int LastError() const { return m_nLastError; }
  // 0, or: 1 move failed, 2 sector allocation failed, 3 sector read failed,
  // 7 + a flush failure code.
  int SetFilePos(uint64_t qwPos);
  // 0, TbxSetHandleSize's codes, or 7 + a flush failure code.
  int SetFileSize(uint64_t qwSize);

  // Spaces writes so that they take at least dSecondsPerByte each byte
  // (0: no limit).
  void SetWriteRateLimit(double dSecondsPerByte);
  void SetLogFile(CLogFile* pLog) { m_pLog = pLog; }
  void SetTiming(const VrkTbx::CFileIoTiming& timing) { m_timing = timing; }
  void SetSectorSizeOverride(uint32_t dwSectorSize) { m_dwSectorOverride = dwSectorSize; }

  bool IsOpen() const { return m_hFile >= 0; }
  // The logical position: where the next WriteData starts.
  uint64_t GetFilePos() const { return m_qwPos; }
  bool IsDirectIo() const { return m_bDirect; }
  uint32_t GetSectorSize() const { return m_dwSectorSize; }
  uint64_t GetHighWaterMark() const { return m_qwHighWater; }
  uint64_t GetSystemWrites() const { return m_qwSystemWrites; }
  const char* GetFileName() const { return m_szFileName.c_str(); }

 protected:
  // Called after every write (its answer is not used).
  virtual bool OnWrite(uint32_t dwBytesWritten, double dSeconds);
  // Called after a failed write.
  virtual void OnWriteFailure(const char* pszFileName, uint32_t dwBytesToWrite, uint32_t dwBytesWritten);

  void Log(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));

  uint32_t m_dwLen = 0;  // bytes waiting in the work buffer

 private:
  bool TimedWrite(const uint8_t* p, uint32_t dwSize, uint64_t qwOffset, uint32_t* pdwWritten);
  // OnWrite, the rate limit's next slot and the failure or slowness logs of
  // one write that ran from t0 to t1.
  void ReportWrite(uint32_t dwSize, uint32_t dwDone, double t0, double t1, bool bOk);
  // Hands the full work buffer to a free write-behind slot; false (nothing
  // changed) where that cannot be done.
  bool StartWriteBehind();
  // Waits for the writes behind, the older first; false when a buffer could
  // not be written, even again synchronously (it is then kept for the next try).
  bool FinishWriteBehind();
  // The same for one slot.
  bool FinishBehindSlot(int nSlot);
  // Waits for the writes in flight and forgets them.
  void DropWriteBehind();
  bool TimedRead(int fd, uint8_t* p, uint32_t dwSize, uint64_t qwOffset, uint32_t* pdwRead);
  // bBehind: the write may run behind the caller.
  bool WriteBuffer(bool bBehind = false);
  // Buffered I/O: the work buffer and the caller's next K bytes in one
  // vectored write, so they are not copied into the buffer first; false
  // (nothing changed, nothing reported) where it does not apply or the
  // write did not take all.
  bool WriteBufferWith(const uint8_t* p, uint32_t k);
  int FlushBuffer();
  int ReaderHandle();

  int m_hFile = -1;
  int m_hReader = -1;  // second, read-only handle of the write-only mode
  std::string m_szFileName;
  const char* m_pszLabel = "CFileWriter";
  uint32_t m_dwSectorSize = 1;
  uint32_t m_dwSectorOverride = 0;
  uint32_t m_dwMinWr = 0;
  // 4 MiB, the request size at which direct I/O reaches the disk's rate.
  uint32_t m_dwMaxWr = 0x400000;
  uint32_t m_dwAlignedMin = 0;
  uint32_t m_dwAlignedMax = 0;
  VrkTbx::CAlignedBuffer m_buffer;
  // Buffers being written behind the caller, or kept after they failed. A
  // full buffer goes out before the one ahead of it is waited for, so the
  // disk always has the next write queued.
  enum class BehindState { None, InFlight, Failed };
  struct BehindSlot {
    VrkTbx::CAlignedBuffer buffer;
    BehindState eState = BehindState::None;
    uint64_t qwOffset = 0;
    uint32_t dwLen = 0;
    double dStart = 0;
    VrkTbx::CWriteBehind writer;
  };
  static constexpr int kBehindSlots = 2;
  BehindSlot m_behind[kBehindSlots];
  int m_nBehindNewest = 0;  // the slot handed a buffer last
  bool m_bBehindRefused = false;  // no thread for it: every write is synchronous
  VrkTbx::CFileIoTiming m_timing;
  CLogFile* m_pLog = nullptr;
  VrkTbx::CFileIoSettings m_settings;
  uint32_t m_dwWriteMode = 0;  // 1: write-only handle ("SeaChange" mode)
  bool m_bDirect = false;
  bool m_bNullDevice = false;

  uint64_t m_qwBufOffset = 0;  // file offset of the buffer's first byte, a sector multiple
  uint64_t m_qwPos = 0;        // logical write position
  uint64_t m_qwHighWater = 0;  // becomes the file size at close

  bool m_bRateLimit = false;
  double m_dSecondsPerByte = 0;
  double m_dNextWriteAt = 0;
  uint64_t m_qwSystemWrites = 0;
  int m_nLastError = 0;
};
