/*
 * Turns reads of any size at any position into sector-aligned transfers, or serves them from a
 * window of the file held in m_buffer. ReadData first copies what the window holds, then loops,
 * either refilling the window through FillWindow or letting TimedRead fill the caller's memory.
 * m_qwPos is the exact byte the caller has reached, while m_qwFilePos is the sector multiple where
 * the next transfer starts. When windows follow one another, FillWindow has the next one read into
 * m_ahead and later swaps it in. Open has to succeed before ReadData can deliver anything.
 */
#include "toolbox/file/FileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "toolbox/file/FileHelpers.h"
#include "toolbox/log/LogFile.h"
#include "toolbox/log/MultiLogFile.h"

namespace {

constexpr uint32_t kNoBuffering = 0x20000000;  // FILE_FLAG_NO_BUFFERING
constexpr uint32_t kAttributeNormal = 128;     // FILE_ATTRIBUTE_NORMAL

using VrkTbx::RoundDown;
using VrkTbx::RoundUp;

}  // namespace

CFileReader::CFileReader(const char* pszLogChannel, const VrkTbx::CFileIoSettings& settings)
    : m_sChannel(pszLogChannel ? pszLogChannel : ""), m_settings(settings) {
  if (m_settings.dwReaderNoBuffering != 0) Log("%s: NO_BUFFERING enabled !", m_pszLabel);
}

CFileReader::~CFileReader() {
  // Close waits for a read ahead still in flight, so the kernel is done with m_ahead before its
  // memory is freed below.
  Close();
  m_buffer.Free();
  m_ahead.Free();
}

void CFileReader::Log(const char* pszFormat, ...) {
  char buf[2048];
  va_list args;
  va_start(args, pszFormat);
  std::vsnprintf(buf, sizeof buf, pszFormat, args);
  va_end(args);
  // The finished text is passed through "%s" because a file name inside it may contain percent
  // signs. vsnprintf cuts it at 2047 characters.
  g_TbxLog->PrintfChannel(m_sChannel.c_str(), "%s", buf);
  if (m_pLog) m_pLog->Printf("%s", buf);
}

bool CFileReader::OnRead(const char*, uint32_t, double) { return true; }

int CFileReader::SetMinMaxRd(uint32_t dwMin, uint32_t dwMax) {
  m_dwMinRd = dwMin;
  m_dwMaxRd = dwMax;
  Log("%s (CFileReader::SetMinMaxRd) 0x%X - 0x%X", m_pszLabel, dwMin, dwMax);
  return 0;
}

int CFileReader::Open(const char* pszPath) {
  Close();
  int nResult = 0;
  std::string sFull;
  // The steps run in a lambda called on the spot, so that a failing step can return early and
  // still reach DropFailedOpen and the result line in the log.
  [&] {
    bool bNull = false;
    VrkTbx::DriveType eDrive = VrkTbx::DriveType::Unknown;
    nResult = VrkTbx::ResolveOpenPath(pszPath, sFull, bNull, eDrive);
    if (nResult != 0) return;
    // A fixed drive gets direct I/O whatever the settings say; dwReaderNoBuffering decides for the
    // other drive types, and there the null device stays buffered. dwDistant feeds the log line
    // and nothing else.
    bool bDirect = eDrive == VrkTbx::DriveType::Fixed;
    if (!bDirect) {
      uint32_t dwDistant = kAttributeNormal | (m_settings.dwReaderNoBuffering ? kNoBuffering : 0);
      bDirect = !bNull && m_settings.dwReaderNoBuffering != 0;
      Log("NOT reading from fixed drive !!! --> using DistantReadFlags = 0x%X (%s)", dwDistant,
          m_settings.dwReaderNoBuffering ? "NO Buffering" : "Buffering");
    }
    int fd = VrkTbx::OpenTimed(sFull, O_RDONLY, bDirect, m_timing, [&](double dt) {
      Log("%s (CFileReader::Open)  CreateFile  SLOW (%f sec)  filename=%s", m_pszLabel, dt, sFull.c_str());
    });
    if (fd < 0) {
      nResult = 1;
      return;
    }
    m_hFile = fd;
    m_bDirect = bDirect;
    m_qwPos = m_qwFilePos = m_qwWinOffset = 0;
    m_dwWinLen = 0;
    m_bAioRefused = false;
    m_szFileName = sFull;
    if (!VrkTbx::SetUpTransfer(sFull, m_dwSectorOverride, -1, m_dwMinRd, m_dwMaxRd, &m_dwSectorSize, &m_dwAlignedMin,
                               &m_dwAlignedMax)) {
      nResult = 2;
      return;
    }
    // The window starts at the smallest read and grows to the largest when a
    // read first needs more (a small file never does).
    if (!m_buffer.Ensure(m_dwAlignedMin, m_dwSectorSize)) {
      Log("%s (CFileReader::AllocBuffer) VirtualAlloc failed", m_pszLabel);
      nResult = 3;
      return;
    }
  }();
  VrkTbx::DropFailedOpen(nResult, m_hFile, m_szFileName);
  Log("%s (CFileReader::Open) file=%s minrd=0x%x maxrd=0x%x result=%u", m_pszLabel,
      VrkTbx::OpenLogPath(sFull, pszPath), m_dwMinRd, m_dwMaxRd, nResult);
  return nResult;
}

int CFileReader::Close() {
  // The pending request must be finished before its context is dropped and the handle closed. This
  // runs even with no file open, so a repeated Close does no harm and returns 0.
  InvalidateBuffer();
  VrkTbx::DropAio(&m_qwAioContext);
  if (m_hFile < 0) return 0;
  double t0 = m_timing.Now();
  int r = ::close(m_hFile) == 0 ? 0 : 1;
  double dt = m_timing.Now() - t0;
  m_hFile = -1;
  if (dt > m_timing.dSlowOpenClose)
    Log("%s (CFileReader::Close) CloseHandle SLOW (%f sec)  filename=%s", m_pszLabel, dt, m_szFileName.c_str());
  Log("%s (CFileReader::Close) result=%u  filename=%s", m_pszLabel, r, m_szFileName.c_str());
  m_szFileName.clear();
  return r;
}

int CFileReader::SetFilePos(uint64_t qwPos) {
  // A target inside the window moves the logical position alone, without a system call;
  // m_qwFilePos stays behind the window for the next refill. Otherwise the file position drops to
  // the sector start: with 4096-byte sectors, 10000 gives m_qwFilePos 8192, and ReadData skips the
  // first 1808 bytes. The window is kept, so seeking back into it still hits.
  if (m_dwWinLen > 0 && qwPos >= m_qwWinOffset && qwPos < m_qwWinOffset + m_dwWinLen) {
    m_qwPos = qwPos;
    return 0;
  }
  if (m_hFile < 0 || qwPos > static_cast<uint64_t>(INT64_MAX)) return 1;
  m_qwFilePos = RoundDown(qwPos, m_dwSectorSize);
  m_qwPos = qwPos;
  return 0;
}

bool CFileReader::TimedRead(uint8_t* p, uint32_t dwSize, uint64_t qwOffset, uint32_t* pdwRead) {
  *pdwRead = 0;
  m_nLastError = 0;
  double t0 = m_timing.Now();
  uint32_t dwDone = 0;
  // Bytes already in the page cache are copied from it: reading them from the
  // disk again costs a transfer and saves nothing, as the cache holds them
  // anyway. Only what is not there bypasses the cache.
  const bool bFromCache =
      m_bDirect && VrkTbx::IsSpanCached(m_hFile, qwOffset, dwSize) && VrkTbx::DropDirectIo(m_hFile);
  while (dwDone < dwSize) {
    ssize_t n = ::pread(m_hFile, p + dwDone, dwSize - dwDone, static_cast<off_t>(qwOffset + dwDone));
    if (n < 0 && errno == EINTR) continue;
    // With bFromCache direct I/O is already off, so EINVAL then has another cause and is reported
    // as a failure. Clearing m_bDirect also changes the loop below, which now goes on after a
    // short read until pread returns 0.
    if (n < 0 && errno == EINVAL && m_bDirect && !bFromCache && VrkTbx::DropDirectIo(m_hFile)) {
      m_bDirect = false;  // refused at the first transfer: buffered from now on
      Log("%s (CFileReader::ReadData) direct I/O refused, buffered reads  filename=%s", m_pszLabel,
          m_szFileName.c_str());
      continue;
    }
    ++m_qwSystemReads;
    if (n < 0) {
      m_nLastError = errno;
      return false;
    }
    if (n == 0) break;
    dwDone += static_cast<uint32_t>(n);
    // With direct I/O a short read is the end of the file; buffered reads may
    // stop early on a signal, so go on until the end shows.
    if (m_bDirect && !bFromCache) break;
  }
  // m_bDirect has to match the descriptor: if the flag cannot be set again, later reads count as
  // buffered and no further window is read ahead.
  if (bFromCache && !VrkTbx::ResumeDirectIo(m_hFile)) m_bDirect = false;
  *pdwRead = dwDone;
  return ReportRead(dwSize, dwDone, m_timing.Now() - t0);
}

bool CFileReader::ReportRead(uint32_t dwSize, uint32_t dwDone, double dt) {
  if (dt > m_timing.dSlowTransfer)
    Log("%s (CFileReader::ReadFileT) ReadFile SLOW (%f sec) (filename=%s)\r\n                        | %u (0x%x) "
        "bytes to read - %u (0x%x) bytes read",
        m_pszLabel, dt, m_szFileName.c_str(), dwSize, dwSize, dwDone, dwDone);
  // A refusal by OnRead is turned into EIO, because ReadData builds its failure message from
  // m_nLastError. OnRead is also asked about a read of 0 bytes at the end of the file.
  if (!OnRead(m_szFileName.c_str(), dwDone, dt)) {
    m_nLastError = EIO;
    return false;
  }
  return true;
}

void CFileReader::StartReadAhead(uint64_t qwOffset, uint32_t dwSize) {
  // A window in the page cache is read from it when reached, which is faster
  // than a read ahead from the disk.
  if (VrkTbx::IsSpanCached(m_hFile, qwOffset, dwSize)) return;
  // m_ahead gets the size and alignment of m_buffer because FillWindow swaps the two, and the
  // buffer swapped in must hold later windows as well. Nothing is in flight here: FillWindow has
  // collected the previous request before it calls this.
  if (m_bAioRefused || !m_ahead.Ensure(m_buffer.Size(), m_buffer.Alignment())) return;
  if (!VrkTbx::SetUpAio(&m_qwAioContext)) {
    m_bAioRefused = true;  // no AIO in this kernel, or its request limit reached
    Log("%s (CFileReader::ReadData) no read-ahead: %s  filename=%s", m_pszLabel, std::strerror(errno),
        m_szFileName.c_str());
    return;
  }
  if (!VrkTbx::SubmitAioRead(m_qwAioContext, m_hFile, m_ahead.Data(), dwSize, qwOffset)) return;  // read when asked
  m_eAhead = AheadState::InFlight;
  m_qwAheadOffset = qwOffset;
  m_dwAheadSize = dwSize;
  m_dAheadStart = m_timing.Now();
}

void CFileReader::PollReadAhead(bool bWait) {
  if (m_eAhead != AheadState::InFlight) return;
  int64_t nResult = 0;
  const int n = VrkTbx::WaitAio(m_qwAioContext, bWait, &nResult);
  if (n < 0) {
    // Unusable context: dropping it waits for the request, then no more
    // reading ahead for this file.
    VrkTbx::DropAio(&m_qwAioContext);
    m_bAioRefused = true;
    m_eAhead = AheadState::None;
    return;
  }
  if (n == 0) return;
  ++m_qwSystemReads;
  m_eAhead = AheadState::Done;
  m_nAheadResult = nResult;
  m_dAheadSeconds = m_timing.Now() - m_dAheadStart;
}

void CFileReader::EndReadAhead() {
  PollReadAhead(true);
  m_eAhead = AheadState::None;
}

bool CFileReader::FillWindow(uint32_t dwSize, uint32_t* pdwRead) {
  const uint64_t qwOffset = m_qwFilePos;
  const bool bSequential = qwOffset == m_qwLastWinEnd;
  // Reset first, so that a failed read breaks the sequence; a successful one sets it again below.
  // With 4 MiB windows from offset 0, the first leaves 0x400000 here, the second starts there and
  // so counts as sequential and requests 0x800000, and the third finds that data waiting.
  m_qwLastWinEnd = UINT64_MAX;
  PollReadAhead(true);
  const bool bAhead = m_eAhead == AheadState::Done && m_qwAheadOffset == qwOffset && m_dwAheadSize == dwSize &&
                      m_nAheadResult == static_cast<int64_t>(dwSize);
  m_eAhead = AheadState::None;
  bool bOk = false;
  if (bAhead) {
    // No bytes are copied: the old window's memory becomes the target of the next read ahead.
    // PollReadAhead has already counted this system read, so only the report is left to do.
    m_buffer.Swap(m_ahead);
    m_nLastError = 0;
    *pdwRead = dwSize;
    bOk = ReportRead(dwSize, dwSize, m_dAheadSeconds);
  } else if (m_buffer.Size() < dwSize && !m_buffer.Ensure(m_dwAlignedMax, m_dwSectorSize)) {
    m_nLastError = ENOMEM;
    *pdwRead = 0;
  } else {
    bOk = TimedRead(m_buffer.Data(), dwSize, qwOffset, pdwRead);
  }
  if (!bOk) return false;
  m_qwLastWinEnd = qwOffset + *pdwRead;
  if (bSequential && *pdwRead == dwSize && m_bDirect) StartReadAhead(qwOffset + dwSize, dwSize);
  return true;
}

void CFileReader::InvalidateBuffer() {
  m_dwWinLen = 0;
  EndReadAhead();
  m_qwLastWinEnd = UINT64_MAX;
}

int CFileReader::ReadData(void* pBuffer, uint32_t dwNbBytesToRead, uint32_t* pdwNbBytesRead) {
  uint32_t dwDummy = 0;
  if (!pdwNbBytesRead) pdwNbBytesRead = &dwDummy;
  *pdwNbBytesRead = 0;
  if (m_hFile < 0 || (!pBuffer && dwNbBytesToRead > 0)) return 2;
  if (dwNbBytesToRead == 0) return 0;  // nothing to copy (the buffer may be null)
  PollReadAhead(false);  // times the read ahead by when it is found done
  auto* pOut = static_cast<uint8_t*>(pBuffer);
  uint32_t dwRemaining = dwNbBytesToRead;
  const uint32_t s = m_dwSectorSize;

  if (m_dwWinLen > 0 && m_qwPos >= m_qwWinOffset && m_qwPos < m_qwWinOffset + m_dwWinLen) {
    uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(dwRemaining, m_qwWinOffset + m_dwWinLen - m_qwPos));
    std::memcpy(pOut, m_buffer.Data() + (m_qwPos - m_qwWinOffset), k);
    pOut += k;
    dwRemaining -= k;
    m_qwPos += k;
    *pdwNbBytesRead += k;
  }

  while (dwRemaining > 0) {
    // The file position still fits if the logical one lies in its first sector. It does not after
    // InvalidateBuffer or a jump within the window, where m_qwPos can be far from m_qwFilePos, so
    // it is derived anew.
    if (!(m_qwPos >= m_qwFilePos && m_qwPos < m_qwFilePos + s)) {
      if (m_qwPos > static_cast<uint64_t>(INT64_MAX)) return 3;
      m_qwFilePos = RoundDown(m_qwPos, s);
    }
    uint32_t d = static_cast<uint32_t>(m_qwPos - m_qwFilePos);
    // The request covers the skipped bytes d plus what remains, in whole sectors between the two
    // limits. With 4096-byte sectors, a minimum of 4096, position 10000 and 5000 bytes left, d is
    // 1808 and 6808 rounds up to 8192.
    uint64_t qwWant = RoundUp(std::max<uint64_t>(m_dwAlignedMin, static_cast<uint64_t>(d) + dwRemaining), s);
    uint32_t dwSize = static_cast<uint32_t>(std::min<uint64_t>(qwWant, m_dwAlignedMax));
    bool bAligned = reinterpret_cast<uintptr_t>(pOut) % s == 0;
    uint32_t dwRead = 0;
    // Reading straight into the caller's memory needs an aligned pointer, a position on a sector
    // boundary and room for all of dwSize. Of 6 MiB with both limits at 4 MiB, the first 4 MiB can
    // go direct; the last 2 MiB pass through the window, as a 4 MiB read would overrun the
    // caller's buffer.
    if (!bAligned || dwRemaining < dwSize || d != 0) {
      // Emptied before FillWindow overwrites, swaps or reallocates m_buffer, so that a failed read
      // leaves no window pointing at wrong bytes.
      m_dwWinLen = 0;
      if (!FillWindow(dwSize, &dwRead)) {
        Log("%s (CFileReader::ReadData) ReadFile failed: %s  filename=%s", m_pszLabel, std::strerror(m_nLastError),
            m_szFileName.c_str());
        return 2;
      }
      m_qwWinOffset = m_qwFilePos;
      m_dwWinLen = dwRead;
      m_qwFilePos = RoundDown(m_qwFilePos + dwRead, s);  // a short read at the end keeps it aligned
      // The file may end before the wanted byte: with d = 1808 and 1000 bytes read, nothing is
      // copied, and the short read ends the loop with success and 0 bytes.
      uint32_t k = dwRead > d ? std::min(dwRemaining, dwRead - d) : 0;
      std::memcpy(pOut, m_buffer.Data() + d, k);
      pOut += k;
      dwRemaining -= k;
      m_qwPos += k;
      *pdwNbBytesRead += k;
      if (dwRead != dwSize) {
        Log("%s (CFileReader::ReadData) ReadFile: dwBytesRd(%u) != dwSize(%u)  filename=%s", m_pszLabel, dwRead,
            dwSize, m_szFileName.c_str());
        break;
      }
    } else {
      m_dwWinLen = 0;
      if (!TimedRead(pOut, dwSize, m_qwFilePos, &dwRead)) {
        Log("%s (CFileReader::ReadData) ReadFile failed: %s  filename=%s", m_pszLabel, std::strerror(m_nLastError),
            m_szFileName.c_str());
        return 1;
      }
      // After a short read m_qwPos keeps the exact end while this rounds down to a sector, so a
      // later call gets d != 0 and goes through the window.
      m_qwFilePos = RoundDown(m_qwFilePos + dwRead, s);
      pOut += dwRead;
      dwRemaining -= dwRead;
      m_qwPos += dwRead;
      *pdwNbBytesRead += dwRead;
      if (dwRead != dwSize) {
        Log("%s (CFileReader::ReadData) ReadFile: dwBytesRd(%u) != dwSize(%u)  filename=%s", m_pszLabel, dwRead,
            dwSize, m_szFileName.c_str());
        break;
      }
    }
  }
  if (dwRemaining > 0)
    Log("%s (CFileReader::ReadData) Incomplete read: *pdwNbBytesRead(%u), dwNbBytesToRead(%u) left", m_pszLabel,
        *pdwNbBytesRead, dwRemaining);
  return 0;
}
