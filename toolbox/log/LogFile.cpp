#include "toolbox/log/LogFile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fdio/fd_io.h"
#include "platform/paths/paths.h"
#include "toolbox/log/LogMutex.h"
#include "toolbox/text/Secrets.h"

namespace {

constexpr uint64_t k4GiB = 0x100000000ULL;
constexpr size_t kStampedMessageMax = 996;  // 1021-character area after the stamp, less the terminator
constexpr size_t kCallbackMessageMax = 1022;
constexpr char kStarLine[] = "*******************************************\r\n";

uint64_t SteadyMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

int OpenLogHandle(const std::string& sPath, int nExtra) {
  int fd;
  do {
    fd = ::open(sPath.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | nExtra, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

// The mutex that every process logging into a file of this name shares.
std::string MutexName(const std::string& sFullPath) {
  return "LogMutex_hgf&@_" + std::filesystem::path(sFullPath).stem().string();
}

}  // namespace

CLogFile::CLogFile(PFN_TICKS pfnTicks) : m_pfnTicks(pfnTicks) {}

CLogFile::~CLogFile() { CLogFile::Close(); }

uint64_t CLogFile::Ticks() const { return m_pfnTicks ? m_pfnTicks() : SteadyMs(); }

std::string CLogFile::StampLine(const std::string& sMessage) {
  auto now = std::chrono::system_clock::now();
  time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = static_cast<unsigned short>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  char szTime[32];
  struct tm tmLocal {};
  localtime_r(&t, &tmLocal);
  asctime_r(&tmLocal, szTime);  // what ctime gives: "Wed Jun 30 21:49:08 1993\n"
  char szStamp[40];
  std::snprintf(szStamp, sizeof szStamp, "%.19s.%03hu ", szTime, ms);
  std::string s = szStamp;
  s.append(sMessage, 0, kStampedMessageMax);
  s += "\r\n";
  return s;
}

std::string CLogFile::FormatLine(const char* pszFormat, va_list args) const {
  // The whole message is formatted and masked before it is cut to the line's
  // size: a cut must not leave half a password where the masker no longer
  // sees an address.
  va_list copy;
  va_copy(copy, args);
  char buf[1024];
  int n = std::vsnprintf(buf, sizeof buf, pszFormat ? pszFormat : "", copy);
  va_end(copy);
  std::string sMessage;
  if (n >= 0 && static_cast<size_t>(n) < sizeof buf) {
    sMessage.assign(buf, static_cast<size_t>(n));
  } else if (n > 0) {
    sMessage.resize(static_cast<size_t>(n) + 1);
    va_copy(copy, args);
    n = std::vsnprintf(sMessage.data(), sMessage.size(), pszFormat, copy);
    va_end(copy);
    sMessage.resize(n < 0 ? 0 : std::min(static_cast<size_t>(n), sMessage.size() - 1));
  }
  sMessage = VrkTbx::MaskSecrets(sMessage, VrkTbx::BareServers::kWords);
  if (m_pfnCallback) return sMessage.substr(0, kCallbackMessageMax);
  return StampLine(sMessage);
}

std::wstring CLogFile::FormatLineW(const wchar_t* pwszFormat, va_list args) const {
  const wchar_t* format = pwszFormat ? pwszFormat : L"";
  // vswprintf reports an overflow and a bad conversion alike by -1 and leaves
  // the buffer undefined: the text is made again in a larger buffer until it
  // fits, and only a result it reports is read. A line that cannot be made
  // (a text that is not of the locale's characters) keeps its format. The
  // whole message is masked before it is cut.
  std::wstring wsMessage;
  for (size_t size = 1024; size <= (1u << 20); size *= 4) {
    std::vector<wchar_t> buf(size);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vswprintf(buf.data(), buf.size(), format, copy);
    va_end(copy);
    if (n >= 0) {
      wsMessage.assign(buf.data(), static_cast<size_t>(n));
      break;
    }
    if (size * 4 > (1u << 20)) wsMessage.assign(format, wcsnlen(format, 1u << 20));
  }
  const std::string sUtf8 = WideToMultiByte(wsMessage, CP_UTF8);
  const std::string sMasked = VrkTbx::MaskSecrets(sUtf8, VrkTbx::BareServers::kWords);
  if (sMasked != sUtf8) wsMessage = MultiByteToWide(sMasked, CP_UTF8);
  if (m_pfnCallback) return wsMessage.substr(0, kCallbackMessageMax);
  std::string sStamp = StampLine("");
  std::wstring ws(sStamp.begin(), sStamp.end() - 2);  // the stamp is plain ASCII
  ws.append(wsMessage, 0, kStampedMessageMax);
  ws += L"\r\n";
  return ws;
}

int CLogFile::Open(const char* pszPath, uint32_t dwMaxBytes) {
  if (m_pfnCallback) return 1;
  CLogFile::Close();
  if (!pszPath || !*pszPath) return 0;
  std::string sFull;
  try {
    sFull = std::filesystem::absolute(qvn::platform::MapWindowsPath(pszPath)).lexically_normal().string();
  } catch (const std::exception&) {
    return 0;
  }
  SetHandle(OpenLogHandle(sFull, 0));
  if (m_hFile < 0) return 0;
  m_szFileName = sFull;
  m_hMutex = VrkTbx::detail::CreateLogMutex(MutexName(sFull));
  if (!m_hMutex) {
    ::close(m_hFile);
    SetHandle(-1);
    m_szFileName.clear();
    return 0;
  }
  m_dwMaxBytes = dwMaxBytes;
  struct stat st;
  if (::fstat(m_hFile, &st) != 0) {
    m_hMutex.reset();
    ::close(m_hFile);
    SetHandle(-1);
    return 0;
  }
  uint64_t qwSize = static_cast<uint64_t>(st.st_size);
  if ((qwSize > dwMaxBytes || qwSize >= k4GiB) && !CLogFile::Reset()) {
    m_hMutex.reset();
    if (m_hFile >= 0) ::close(m_hFile);
    SetHandle(-1);
    return 0;
  }
  m_dwLastCheck = Ticks();
  bool bOk = CLogFile::Write("\r\n") && CLogFile::Write(kStarLine) &&
             CLogFile::Write(StampLine("* LOG FILE OPENED *").c_str()) && CLogFile::Write(kStarLine);
  if (!bOk) {
    m_hMutex.reset();
    if (m_hFile >= 0) ::close(m_hFile);
    SetHandle(-1);
    return 0;
  }
  return 1;
}

int CLogFile::Close() {
  if (m_hFile < 0 && !m_hMutex) return 0;
  CLogFile::Write(m_pfnCallback ? "* LOG FILE CLOSED *" : StampLine("* LOG FILE CLOSED *").c_str());
  m_hMutex.reset();
  if (m_hFile >= 0) ::close(m_hFile);
  SetHandle(-1);
  return 1;
}

void CLogFile::FollowRenamedFile() {
  // Another process may have moved the file to its backup name; its new file
  // is the one to write to.
  if (m_hFile < 0) return;
  struct stat stOwn, stPath;
  if (::fstat(m_hFile, &stOwn) != 0) return;
  if (::stat(m_szFileName.c_str(), &stPath) == 0 && stPath.st_dev == stOwn.st_dev && stPath.st_ino == stOwn.st_ino)
    return;
  int fd = OpenLogHandle(m_szFileName, 0);
  if (fd < 0) return;
  ::close(m_hFile);
  SetHandle(fd);
}

int CLogFile::Reset() {
  if (!m_hMutex) return 0;
  VrkTbx::detail::CLogMutexLock lock(*m_hMutex);
  if (!lock.Owned()) return 0;
  FollowRenamedFile();
  return ResetLocked();
}

int CLogFile::ResetLocked() {
  if (m_hFile < 0) return 0;
  struct stat st;
  if (::fstat(m_hFile, &st) != 0) return 0;
  uint64_t qwSize = static_cast<uint64_t>(st.st_size);
  if (::close(m_hFile) != 0) {
    SetHandle(-1);
    return 0;
  }
  SetHandle(-1);
  std::string sBackup = m_szFileName;
  sBackup.back() = '~';
  if (::rename(m_szFileName.c_str(), sBackup.c_str()) == 0) {
    SetHandle(OpenLogHandle(m_szFileName, O_TRUNC));
    return m_hFile >= 0 ? 1 : 0;
  }
  uint64_t qwLimit = m_dwMaxBytes;
  if (qwSize >= k4GiB || qwSize > qwLimit + qwLimit / 4) return 0;  // the log stops growing
  SetHandle(OpenLogHandle(m_szFileName, 0));
  if (m_hFile < 0) return 0;
  static const char kFailed[] = "(CLogFile) [reset/rename failed]\r\n";
  return qvn::platform::WriteAll(m_hFile, kFailed, sizeof kFailed - 1) ? 1 : 0;
}

bool CLogFile::IsOpen() {
  if (!m_hMutex) return false;
  VrkTbx::detail::CLogMutexLock lock(*m_hMutex);
  return lock.Owned() && m_hFile >= 0;
}

int CLogFile::WriteNewLine() { return Write("\r\n"); }

int CLogFile::PrintfW(const wchar_t* pwszFormat, ...) {
  va_list args;
  va_start(args, pwszFormat);
  int r = VPrintfW(pwszFormat, args);
  va_end(args);
  return r;
}

int CLogFile::Printf(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  int r = VPrintf(pszFormat, args);
  va_end(args);
  return r;
}

int CLogFile::VPrintfW(const wchar_t* pwszFormat, va_list args) {
  std::wstring ws = FormatLineW(pwszFormat, args);
  return WriteW(ws.c_str());
}

int CLogFile::VPrintf(const char* pszFormat, va_list args) {
  std::string s = FormatLine(pszFormat, args);
  return Write(s.c_str());
}

int CLogFile::WriteW(const wchar_t* pwszText) {
  std::string s = WideToMultiByte(pwszText ? pwszText : L"", CP_ACP);
  return Write(s.c_str());
}

int CLogFile::Write(const char* pszText) {
  // Every line leaves through here, to the file, the console echo or the
  // callback: its secrets are masked first.
  const std::string sMasked = VrkTbx::MaskSecrets(pszText ? pszText : "", VrkTbx::BareServers::kWords);
  pszText = sMasked.c_str();
  if (m_pfnCallback) {
    m_pfnCallback(m_nUser, pszText);
    return 1;
  }
  if (!m_hMutex) return 0;
  VrkTbx::detail::CLogMutexLock lock(*m_hMutex);
  if (!lock.Owned() || !m_bEnabled) return 0;
  if (!pszText) pszText = "";
  size_t nLen = std::strlen(pszText);
  if (m_bEcho) {
    std::fwrite(pszText, 1, nLen, stdout);
    std::fflush(stdout);
  }
  // Another process that moves the file to its backup name is noticed once a
  // second, and always before this one resets a full file.
  const uint64_t now = Ticks();
  if (now - m_dwLastFollow >= 1000) {
    m_dwLastFollow = now;
    FollowRenamedFile();
  }
  if (m_hFile < 0) return 0;
  // The size is asked of the file once a second; in between it is what it
  // was plus this process's lines, and asked again before it could pass the
  // limit, so this process's own lines are measured exactly and others' at
  // most a second late.
  if (!m_bSizeKnown || now - m_dwLastSize >= 1000 || m_qwKnownSize + nLen >= k4GiB ||
      m_qwKnownSize + nLen > m_dwMaxBytes) {
    if (!MeasureSize(now)) return 0;
  }
  uint64_t qwEnd = m_qwKnownSize + nLen;
  if ((qwEnd >= k4GiB || qwEnd > m_dwMaxBytes) && now - m_dwLastCheck >= 1000) {
    m_dwLastCheck = now;
    if (m_dwLastFollow != now) {
      m_dwLastFollow = now;
      FollowRenamedFile();
      if (m_hFile < 0 || !MeasureSize(now)) return 0;
      qwEnd = m_qwKnownSize + nLen;
    }
    if ((qwEnd >= k4GiB || qwEnd > m_dwMaxBytes) && !ResetLocked()) return 0;
  }
  if (!qvn::platform::WriteAll(m_hFile, pszText, nLen)) {
    m_bSizeKnown = false;
    return 0;
  }
  if (m_bSizeKnown) m_qwKnownSize += nLen;
  return 1;
}

void CLogFile::SetHandle(int fd) {
  m_hFile = fd;
  m_bSizeKnown = false;
}

bool CLogFile::MeasureSize(uint64_t now) {
  struct stat st;
  if (::fstat(m_hFile, &st) != 0) {
    m_bSizeKnown = false;
    return false;
  }
  m_qwKnownSize = static_cast<uint64_t>(st.st_size);
  m_dwLastSize = now;
  m_bSizeKnown = true;
  return true;
}

const char* CLogFile::GetFileName() { return m_szFileName.c_str(); }

void CLogFile::SetCallback(std::uintptr_t nUser, PFN_TBXLOG_CALLBACK pfnCallback) {
  m_nUser = nUser;
  m_pfnCallback = pfnCallback;
  if (pfnCallback && (m_hFile >= 0 || m_hMutex)) CLogFile::Close();
}
