/*
 * Collects writes of any size in a sector-aligned buffer and sends them to the file in whole
 * sectors. WriteData fills m_buffer, whose first byte belongs at m_qwBufOffset; a buffer that
 * reaches the minimum goes to a write-behind slot, out together with the caller's bytes in one
 * pwritev, or through the synchronous TimedWrite. Large blocks that meet an empty buffer skip the
 * copy. FlushBuffer completes a partial last sector with the file's own bytes, so the file can be
 * longer than its data until Close sets it to m_qwHighWater. A failed write-behind surfaces in a
 * later call, so success from WriteData means accepted, not written.
 */
#include "toolbox/file/FileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/paths/below_root.h"
#include "toolbox/file/FileHelpers.h"
#include "toolbox/log/LogFile.h"
#include "toolbox/log/MultiLogFile.h"

namespace {

using VrkTbx::RoundDown;
using VrkTbx::RoundUp;

}  // namespace

CFileWriter::CFileWriter(const VrkTbx::CFileIoSettings& settings) : m_settings(settings) {}

CFileWriter::~CFileWriter() {
  // The result is lost here, so a caller that needs to know whether the last bytes arrived has to
  // call Close itself.
  Close(true);
  m_buffer.Free();
}

void CFileWriter::Log(const char* pszFormat, ...) {
  char buf[2048];
  va_list args;
  va_start(args, pszFormat);
  std::vsnprintf(buf, sizeof buf, pszFormat, args);
  va_end(args);
  g_TbxLog->Printf("%s", buf);
  if (m_pLog) m_pLog->Printf("%s", buf);
}

// Unlike the reader's OnRead, the return value has no effect: ReportWrite ignores it.
bool CFileWriter::OnWrite(uint32_t, double) { return true; }
void CFileWriter::OnWriteFailure(const char*, uint32_t, uint32_t) {}

int CFileWriter::SetMinMaxWr(uint32_t dwMin, uint32_t dwMax) {
  m_dwMinWr = dwMin;
  m_dwMaxWr = dwMax;
  Log("%s (CFileWriter::SetMinMaxWr) 0x%X - 0x%X", m_pszLabel, dwMin, dwMax);
  return 0;
}

void CFileWriter::SetWriteRateLimit(double dSecondsPerByte) {
  m_bRateLimit = dSecondsPerByte > 0;
  m_dSecondsPerByte = dSecondsPerByte;
}

int CFileWriter::Open(const char* pszPath) {
  m_dNextWriteAt = 0;  // the rate-limit timer starts due
  // The old file's remaining bytes must go out through the old handle before the fields below are
  // set for the new one.
  if (m_hFile >= 0) Close(true);
  int nResult = 0;
  std::string sFull;
  [&] {
    VrkTbx::DriveType eDrive = VrkTbx::DriveType::Unknown;
    nResult = VrkTbx::ResolveOpenPath(pszPath, sFull, m_bNullDevice, eDrive);
    if (nResult != 0) return;
    Log("GetDriveType --> %d", static_cast<int>(eDrive));
    Log("GetDriveType --> %s", VrkTbx::DriveTypeName(eDrive));
    int nFlags = O_CREAT;
    bool bDirect = false;
    if (eDrive == VrkTbx::DriveType::Fixed) {
      Log("writing on FIXED drive !!! --> no buffering");
      nFlags |= O_RDWR;
      bDirect = true;
      m_dwWriteMode = 0;
    } else {
      Log("NOT writing on fixed drive !!! --> buffering");
      // Only a setting of exactly 1 selects this mode, and only off fixed drives. Its handle is
      // write-only, which is why ReaderHandle opens a second one when FlushBuffer or SetFilePos
      // has to read a sector back.
      m_dwWriteMode = m_settings.dwWriterMode == 1 ? 1 : 0;
      if (m_dwWriteMode == 1) {
        Log("SEACHANGE Mode [%i], Write Only + NO BUFFERING", static_cast<int>(m_dwWriteMode));
        nFlags |= O_WRONLY;
        bDirect = true;
      } else {
        bDirect = m_settings.dwWriterNoBuffering == 1;
        Log(bDirect ? "Default Mode [%i], Read/Write + NO BUFFERING flag activated"
                    : "Default Mode [%i], Read/Write + Buffering",
            static_cast<int>(m_dwWriteMode));
        nFlags |= O_RDWR;
      }
      if (m_bNullDevice) bDirect = false;
    }
    int fd = VrkTbx::OpenTimed(sFull, nFlags, bDirect, m_timing, [&](double dt) {
      Log("%s (CFileWriter::Open)  CreateFile  SLOW (%f sec)  filename=%s", m_pszLabel, dt, sFull.c_str());
    });
    if (fd < 0) {
      // A path that leaves its root says so, not "Invalid cross-device link".
      const int error = errno;
      if (qvn::platform::LeavesRoot(error))
        Log("%s - last error: [%s] %s", "Open CreateFileA", sFull.c_str(), qvn::platform::FileErrorText(error).c_str());
      else
        Log("%s - last error: %s", "Open CreateFileA", std::strerror(error));
      nResult = 1;
      return;
    }
    m_hFile = fd;
    m_bDirect = bDirect;
    m_qwBufOffset = m_qwPos = 0;
    m_dwLen = 0;
    uint64_t qwSize = 0;
    if (TbxGetHandleSize(fd, &qwSize) != 0) {
      nResult = 5;
      return;
    }
    // The file is opened without O_TRUNC, so old content stays. Starting from the present size
    // keeps Close from cutting off the tail of a longer file when only its beginning is rewritten.
    m_qwHighWater = qwSize;
    m_szFileName = sFull;
    if (!VrkTbx::SetUpTransfer(sFull, m_dwSectorOverride, fd, m_dwMinWr, m_dwMaxWr, &m_dwSectorSize, &m_dwAlignedMin,
                               &m_dwAlignedMax)) {
      nResult = 2;
      return;
    }
    const uint32_t s = m_dwSectorSize;
    // With no minimum given, small calls gather in the work buffer into
    // requests of the largest transfer, the size at which the disk keeps up;
    // one request per call would cost a disk round trip each.
    if (m_dwMinWr == 0) m_dwAlignedMin = m_dwAlignedMax;
    // One extra sector completes a partial last sector in place.
    if (!m_buffer.Ensure(static_cast<size_t>(m_dwAlignedMax) + s, s)) {
      Log("%s (CFileWriter::AllocBuffer) VirtualAlloc failed", m_pszLabel);
      nResult = 3;
      return;
    }
  }();
  VrkTbx::DropFailedOpen(nResult, m_hFile, m_szFileName);
  Log("%s (CFileWriter::Open) file=%s minwr=0x%x maxwr=0x%x result=%u", m_pszLabel,
      VrkTbx::OpenLogPath(sFull, pszPath), m_dwMinWr, m_dwMaxWr, nResult);
  return nResult;
}

bool CFileWriter::TimedWrite(const uint8_t* p, uint32_t dwSize, uint64_t qwOffset, uint32_t* pdwWritten) {
  *pdwWritten = 0;
  // The wait comes before t0, so the pause of the rate limit does not count as write time and
  // cannot trigger the SLOW message.
  if (m_bRateLimit) m_timing.Sleep(m_dNextWriteAt - m_timing.Now());
  double t0 = m_timing.Now();
  uint32_t dwDone = 0;
  bool bOk = true;
  while (dwDone < dwSize) {
    ssize_t n = ::pwrite(m_hFile, p + dwDone, dwSize - dwDone, static_cast<off_t>(qwOffset + dwDone));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EINVAL && m_bDirect && VrkTbx::DropDirectIo(m_hFile)) {
      m_bDirect = false;  // refused at the first transfer: buffered from now on
      Log("%s (CFileWriter::WriteFileT) direct I/O refused, buffered writes (filename=%s)", m_pszLabel,
          m_szFileName.c_str());
      continue;
    }
    ++m_qwSystemWrites;
    // A result of 0 is treated as a full disk, since going round again without progress might not
    // end. The bytes written before a failure are still passed back through pdwWritten.
    if (n <= 0) {
      m_nLastError = n < 0 ? errno : ENOSPC;
      bOk = false;
      break;
    }
    dwDone += static_cast<uint32_t>(n);
  }
  *pdwWritten = dwDone;
  ReportWrite(dwSize, dwDone, t0, m_timing.Now(), bOk);
  return bOk;
}

void CFileWriter::ReportWrite(uint32_t dwSize, uint32_t dwDone, double t0, double t1, bool bOk) {
  const double dt = t1 - t0;
  OnWrite(dwDone, dt);
  // A write faster than the limit pushes the next one back by the time it saved. At 0.000001
  // seconds per byte, 1,000,000 bytes are due 1 second; if they took 0.25, the next write starts
  // 0.75 seconds after t1.
  if (m_bRateLimit && dt < m_dSecondsPerByte * dwDone) m_dNextWriteAt = t1 + (m_dSecondsPerByte * dwDone - dt);
  if (!bOk) {
    Log("%s (CFileWriter::WriteFileT) WriteFile FAILED %s                        | (%f sec) "
        "(filename=%s)\r\n                        | %u (0x%x) bytes to write - %u (0x%x) bytes written",
        m_pszLabel, std::strerror(m_nLastError), dt, m_szFileName.c_str(), dwSize, dwSize, dwDone, dwDone);
    OnWriteFailure(m_szFileName.c_str(), dwSize, dwDone);
  } else if (dt > m_timing.dSlowTransfer) {
    Log("%s (CFileWriter::WriteFileT) WriteFile SLOW (%f sec) (filename=%s)\r\n                        | %u (0x%x) "
        "bytes to write - %u (0x%x) bytes written",
        m_pszLabel, dt, m_szFileName.c_str(), dwSize, dwSize, dwDone, dwDone);
  }
}

bool CFileWriter::StartWriteBehind() {
  // False means that nothing was taken over and the caller has to write m_buffer itself. A rate
  // limit rules this path out because the pacing is done in TimedWrite.
  if (!m_bDirect || m_bRateLimit || m_bBehindRefused) return false;
  // Slots are used in a ring, so the one after the newest is the oldest. If it still holds data,
  // its buffer must not be handed out for new bytes.
  const int nSlot = (m_nBehindNewest + 1) % kBehindSlots;
  BehindSlot& slot = m_behind[nSlot];
  if (slot.eState != BehindState::None) return false;
  // Made ready before the request is submitted, because afterwards the memory of m_buffer belongs
  // to the request. The swap then parks that memory in the slot and gives WriteData an equally
  // large buffer to fill.
  if (!slot.buffer.Ensure(m_buffer.Size(), m_buffer.Alignment())) return false;
  if (!slot.writer.Submit(m_hFile, m_buffer.Data(), m_dwLen, m_qwBufOffset)) {
    m_bBehindRefused = true;
    Log("%s (CFileWriter::WriteBuffer) no write-behind: %s (filename=%s)", m_pszLabel, std::strerror(errno),
        m_szFileName.c_str());
    return false;
  }
  m_buffer.Swap(slot.buffer);
  ++m_qwSystemWrites;
  slot.eState = BehindState::InFlight;
  slot.qwOffset = m_qwBufOffset;
  slot.dwLen = m_dwLen;
  slot.dStart = m_timing.Now();
  m_nBehindNewest = nSlot;
  return true;
}

bool CFileWriter::FinishBehindSlot(int nSlot) {
  BehindSlot& slot = m_behind[nSlot];
  if (slot.eState == BehindState::None) return true;
  if (slot.eState == BehindState::InFlight) {
    const int64_t nResult = slot.writer.Wait();
    // Set before the outcome is known, so that data whose second attempt also fails stays in the
    // slot. The next call then skips the wait, as the request has been collected, and goes
    // straight to writing it again.
    slot.eState = BehindState::Failed;  // until written
    if (nResult == static_cast<int64_t>(slot.dwLen)) {
      slot.eState = BehindState::None;
      ReportWrite(slot.dwLen, slot.dwLen, slot.dStart, m_timing.Now(), true);
      return true;
    }
  }
  // Not written whole: written again the synchronous way, which deals with a
  // refusal of direct I/O, a short write or a failure as for any other write.
  uint32_t dwWritten = 0;
  if (!TimedWrite(slot.buffer.Data(), slot.dwLen, slot.qwOffset, &dwWritten) || dwWritten != slot.dwLen) {
    Log("%s (CFileWriter::WriteBuffer) dwBytesWr (0x%x) != m_dwLen (0x%x)", m_pszLabel, dwWritten, slot.dwLen);
    return false;
  }
  slot.eState = BehindState::None;
  return true;
}

bool CFileWriter::FinishWriteBehind() {
  // Starts at the slot after the newest, the oldest, and ends at the newest: with 4 slots and the
  // newest at 1, the order is 2, 3, 0, 1. It stops at the first slot that cannot be written.
  for (int i = 1; i <= kBehindSlots; ++i)
    if (!FinishBehindSlot((m_nBehindNewest + i) % kBehindSlots)) return false;
  return true;
}

void CFileWriter::DropWriteBehind() {
  for (BehindSlot& slot : m_behind) {
    // Whatever a slot still holds, such as data that failed twice, is given up here. Close
    // therefore flushes first if asked to, and calls this before it closes the handle.
    slot.writer.End();
    slot.eState = BehindState::None;
  }
  m_bBehindRefused = false;
}

bool CFileWriter::TimedRead(int fd, uint8_t* p, uint32_t dwSize, uint64_t qwOffset, uint32_t* pdwRead) {
  double t0 = m_timing.Now();
  uint32_t dwDone = 0;
  for (;;) {
    ssize_t n = ::pread(fd, p + dwDone, dwSize - dwDone, static_cast<off_t>(qwOffset + dwDone));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EINVAL && VrkTbx::DropDirectIo(fd)) {
      // fd may be the separate reader, whose mode says nothing about how m_hFile writes.
      if (fd == m_hFile) m_bDirect = false;
      continue;
    }
    if (n < 0) {
      m_nLastError = errno;
      return false;
    }
    dwDone += static_cast<uint32_t>(n);
    if (n == 0 || dwDone == dwSize) break;
  }
  *pdwRead = dwDone;
  double dt = m_timing.Now() - t0;
  if (dt > m_timing.dSlowTransfer)
    Log("%s (CFileWriter::ReadFileT) ReadFile SLOW (%f sec)\r\n                        | %u (0x%x) bytes to read - "
        "%u (0x%x) bytes read",
        m_pszLabel, dt, dwSize, dwSize, dwDone, dwDone);
  return true;
}

int CFileWriter::ReaderHandle() {
  // Outside mode 1 the file's own handle can read. The second one is opened on first need and kept
  // until Close; if direct I/O is refused for it, a buffered handle does as well.
  if (m_dwWriteMode != 1) return m_hFile;
  if (m_hReader < 0) {
    Log("SeaChange Mode - Creating Reader");
    m_hReader = TbxCreateFile(m_szFileName.c_str(), O_RDONLY | (m_bDirect ? O_DIRECT : 0));
    if (m_hReader < 0 && m_bDirect) m_hReader = TbxCreateFile(m_szFileName.c_str(), O_RDONLY);
  }
  return m_hReader;
}

bool CFileWriter::WriteBuffer(bool bBehind) {
  // The new request is started before the older ones are waited for, so they overlap. On success
  // the newest slot is the only one left pending.
  if (bBehind && StartWriteBehind()) {
    m_qwBufOffset += m_dwLen;
    m_dwLen = 0;
    // Then the writes ahead of it, so that a failure shows at the next full buffer.
    for (int i = 1; i < kBehindSlots; ++i)
      if (!FinishBehindSlot((m_nBehindNewest + i) % kBehindSlots)) return false;
    return true;
  }
  // Older requests are finished first, so their failure is returned before newer bytes are
  // written. If this or the write below fails, m_dwLen and m_qwBufOffset stay as they are and the
  // same bytes can be tried again.
  if (!FinishWriteBehind()) return false;
  uint32_t dwWritten = 0;
  bool bOk = TimedWrite(m_buffer.Data(), m_dwLen, m_qwBufOffset, &dwWritten);
  if (!bOk || dwWritten != m_dwLen) {
    Log("%s (CFileWriter::WriteBuffer) dwBytesWr (0x%x) != m_dwLen (0x%x)", m_pszLabel, dwWritten, m_dwLen);
    return false;
  }
  m_qwBufOffset += m_dwLen;
  m_dwLen = 0;
  return true;
}

bool CFileWriter::WriteBufferWith(const uint8_t* p, uint32_t k) {
  // Direct I/O is excluded because neither the caller's pointer nor the two lengths need be
  // sector-aligned. False leaves the buffer and its offset untouched, so the copying path can
  // write the same bytes to the same place, over anything a short pwritev left there.
  if (m_bDirect || m_bRateLimit || m_dwLen == 0 || k == 0 || !FinishWriteBehind()) return false;
  iovec v[2] = {{m_buffer.Data(), m_dwLen}, {const_cast<uint8_t*>(p), k}};
  const uint64_t total = uint64_t{m_dwLen} + k;
  const double t0 = m_timing.Now();
  ssize_t n = 0;
  do {
    n = ::pwritev(m_hFile, v, 2, static_cast<off_t>(m_qwBufOffset));
  } while (n < 0 && errno == EINTR);
  ++m_qwSystemWrites;
  // Short or failed: the copying path writes it all again, and reports.
  if (n < 0 || static_cast<uint64_t>(n) != total) return false;
  ReportWrite(static_cast<uint32_t>(total), static_cast<uint32_t>(total), t0, m_timing.Now(), true);
  m_qwBufOffset += total;
  m_dwLen = 0;
  return true;
}

int CFileWriter::WriteData(const void* pData, uint32_t dwLen, uint32_t* pdwTaken) {
  uint32_t dwDummy = 0;
  if (!pdwTaken) pdwTaken = &dwDummy;
  *pdwTaken = 0;
  if (m_hFile < 0 || (!pData && dwLen > 0)) return 2;
  const auto* p = static_cast<const uint8_t*>(pData);
  const uint32_t s = m_dwSectorSize, m = m_dwAlignedMin, M = m_dwAlignedMax;
  uint32_t dwRemaining = dwLen;
  int nResult = 0;
  auto take = [&](uint32_t k) {
    p += k;
    dwRemaining -= k;
    *pdwTaken += k;
    m_qwPos += k;
    m_qwHighWater = std::max(m_qwHighWater, m_qwPos);
  };

  if (m_dwLen > 0) {
    uint32_t k = dwRemaining;
    // Once the minimum is reached, k is cut so that the buffer ends on a sector boundary. With s =
    // 512, m = 1024 and M = 4096, 700 buffered and 1000 new bytes give 1700, rounded down to 1536,
    // so k = 836 and the last 164 bytes start the next buffer. A buffer left full by a failed
    // write gets k = 0 and is simply tried again.
    if (static_cast<uint64_t>(m_dwLen) + dwRemaining >= m) {
      k = std::min(M - m_dwLen, dwRemaining);
      k = static_cast<uint32_t>(RoundDown(static_cast<uint64_t>(m_dwLen) + k, s) - m_dwLen);
    }
    if (m_dwLen + k >= m && WriteBufferWith(p, k)) {
      take(k);
    } else {
      std::memcpy(m_buffer.Data() + m_dwLen, p, k);
      m_dwLen += k;
      take(k);
      if (m_dwLen >= m && !WriteBuffer(true)) return 2;
    }
  }

  // Runs only while the buffer is empty, since a block written from the caller's memory must not
  // overtake buffered bytes. A tail shorter than m is copied into the buffer, which ends the loop.
  while (m_dwLen == 0 && dwRemaining > 0) {
    uint32_t k = std::min(dwRemaining, M);
    // Only direct I/O needs the caller's memory aligned.
    if ((m_bDirect && reinterpret_cast<uintptr_t>(p) % s != 0) || k < m) {
      if (k >= m) k = static_cast<uint32_t>(RoundDown(k, s));
      std::memcpy(m_buffer.Data(), p, k);
      m_dwLen = k;
      take(k);
      if (k >= m && !WriteBuffer(true)) return 2;
    } else {
      // This block bypasses the slots, so they are finished first and an earlier failure is
      // returned before newer data goes out.
      if (!FinishWriteBehind()) return 2;
      k = static_cast<uint32_t>(RoundDown(k, s));
      uint32_t dwWritten = 0;
      if (!TimedWrite(p, k, m_qwBufOffset, &dwWritten)) {
        nResult = 1;
        take(0);
        break;
      }
      // Only whole sectors count as taken; the rest is written again later.
      uint32_t dwWhole = static_cast<uint32_t>(RoundDown(dwWritten, s));
      m_qwBufOffset += dwWhole;
      take(dwWhole);
      if (dwWritten != k) break;
    }
  }
  return nResult;
}

int CFileWriter::FlushBuffer() {
  if (m_hFile < 0) return 0;
  if (!FinishWriteBehind()) return 5;
  const uint32_t s = m_dwSectorSize;
  uint32_t r = m_dwLen % s;
  if (r != 0) {
    VrkTbx::CAlignedBuffer sector;
    if (!sector.Allocate(s, s)) return 1;
    std::memset(sector.Data(), 0, s);
    int fd = ReaderHandle();
    if (fd < 0) return 2;
    // Start of the sector that the buffered data ends in. With 4096-byte sectors and m_dwLen =
    // 5000, r is 904: the sector at m_qwBufOffset + 4096 is read, its last 3192 bytes are
    // appended, and 8192 bytes are written. Past the end of the file nothing is read and the zeros
    // set above serve as padding.
    uint64_t qwSectorStart = m_qwBufOffset + m_dwLen - r;
    uint32_t dwRead = 0;
    if (!TimedRead(fd, sector.Data(), s, qwSectorStart, &dwRead)) {
      Log("%s (CFileWriter::FlushBuffer) ReadFile failed: %s", m_pszLabel, std::strerror(m_nLastError));
      return 4;
    }
    std::memcpy(m_buffer.Data() + m_dwLen, sector.Data() + r, s - r);
    m_dwLen += s - r;
  }
  if (m_dwLen == 0) return 0;
  uint64_t qwLogical = m_qwPos;
  if (!WriteBuffer()) return 5;
  // The logical position is unchanged: what was completed came from the file.
  m_qwBufOffset = RoundDown(qwLogical, s);
  m_dwLen = 0;
  return 0;
}

int CFileWriter::SetFilePos(uint64_t qwPos) {
  if (m_hFile < 0) return 1;
  int f = FlushBuffer();
  // Moves the flush codes clear of this method's own 1 to 3: a failed write, 5 in FlushBuffer,
  // comes back as 12.
  if (f != 0) return f + 7;
  const uint32_t s = m_dwSectorSize;
  if (qwPos > static_cast<uint64_t>(INT64_MAX)) return 1;
  m_qwBufOffset = RoundDown(qwPos, s);
  m_dwLen = 0;
  uint32_t r = static_cast<uint32_t>(qwPos % s);
  // Writing has to resume on a sector boundary, so the bytes in front of the target are loaded
  // into the buffer. For 10000 with 4096-byte sectors, m_qwBufOffset is 8192 and the first 1808
  // bytes come from the file.
  if (r != 0) {
    VrkTbx::CAlignedBuffer sector;
    if (!sector.Allocate(s, s)) return 2;
    std::memset(sector.Data(), 0, s);
    int fd = ReaderHandle();
    uint32_t dwRead = 0;
    if (fd < 0 || !TimedRead(fd, sector.Data(), s, m_qwBufOffset, &dwRead)) {
      Log("%s (CFileWriter::SetFilePos) ReadFile failed: %s", m_pszLabel, std::strerror(m_nLastError));
      return 3;
    }
    std::memcpy(m_buffer.Data(), sector.Data(), r);
    m_dwLen = r;
  }
  m_qwPos = qwPos;
  // Seeking past the end already raises the size that Close will set, even if nothing is written
  // there.
  m_qwHighWater = std::max(m_qwHighWater, qwPos);
  return 0;
}

int CFileWriter::SetFileSize(uint64_t qwSize) {
  if (m_hFile < 0) return 1;
  int f = FlushBuffer();
  if (f != 0) return f + 7;
  if (!m_bNullDevice) {
    // Allocated in whole sectors; m_qwHighWater keeps the exact size for Close. A size of 10000
    // makes 12288 bytes for now with 4096-byte sectors. Afterwards the position is 0, so a caller
    // that wants to go on elsewhere has to seek.
    int r = TbxSetHandleSize(m_hFile, RoundUp(qwSize, m_dwSectorSize));
    if (r != 0) return r;
  }
  m_qwBufOffset = m_qwPos = 0;
  m_dwLen = 0;
  m_qwHighWater = qwSize;
  return 0;
}

int CFileWriter::Close(bool bFlush) {
  if (m_hFile < 0) return 0;
  int nResult = 0;
  // Later steps run even if this one fails, and the first error is the one returned. Without
  // bFlush the bytes still in the buffer are dropped.
  if (bFlush && FlushBuffer() != 0) nResult = 2;
  DropWriteBehind();
  if (m_hReader >= 0) ::close(m_hReader);
  m_hReader = -1;
  double t0 = m_timing.Now();
  if (::close(m_hFile) != 0 && nResult == 0) nResult = 1;
  double dt = m_timing.Now() - t0;
  m_hFile = -1;
  if (dt > m_timing.dSlowOpenClose)
    Log("%s (CFileWriter::Close) CloseHandle SLOW (%f sec)  filename=%s", m_pszLabel, dt, m_szFileName.c_str());
  if (!m_bNullDevice) {
    uint64_t qwSize = 0;
    // The size is corrected by name because the handle is already closed. This removes the padding
    // of the last sector: 10000 bytes of data written as 12288 end up as 10000 again.
    if (TbxGetFileSizeByName(m_szFileName.c_str(), &qwSize) != 0) {
      if (nResult == 0) nResult = 3;
    } else if (qwSize != m_qwHighWater) {
      if (TbxSetFileSizeByName(m_szFileName.c_str(), m_qwHighWater) != 0) {
        Log("%s (CFileWriter::Close) SetFileSize failed: %s", m_pszLabel, std::strerror(errno));
        if (nResult == 0) nResult = 4;
      }
      Log("%s (CFileWriter::Close) file=%s - Setting size to 0x%llx bytes", m_pszLabel, m_szFileName.c_str(),
          static_cast<unsigned long long>(m_qwHighWater));
    } else {
      Log("%s (CFileWriter::Close) file=%s - Size=0x%llx bytes", m_pszLabel, m_szFileName.c_str(),
          static_cast<unsigned long long>(qwSize));
    }
  }
  // The rate itself carries over to the next file; only its timer starts afresh.
  m_bRateLimit = m_dSecondsPerByte > 0;
  m_dNextWriteAt = 0;
  m_dwLen = 0;
  m_qwBufOffset = m_qwPos = 0;
  // Cleared last, since the size calls and log lines above still need the name.
  m_szFileName.clear();
  return nResult;
}
