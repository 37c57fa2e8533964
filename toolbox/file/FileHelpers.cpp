/*
 * Wraps POSIX file calls into null-checked helpers that return small codes, and adds path
 * splitting, sector size lookup, byte swapping and creation time lookup. The by-name size
 * functions build on the attribute and handle helpers: setting a size opens the file, truncates
 * through the handle and closes it again. Sector size and creation time both go through statx and
 * have fallbacks for file systems that don't report the wanted field. The functions keep no state
 * of their own between calls; failures to resize go to the shared log.
 */
#include "toolbox/file/FileHelpers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include <dirent.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/paths/below_root.h"
#include "platform/paths/paths.h"
#include "toolbox/log/MultiLogFile.h"

namespace fs = std::filesystem;

TbxHandle TbxCreateFile(const char* pszPath, int nFlags, mode_t nMode) {
  if (!pszPath) return TBX_INVALID_HANDLE;
  return qvn::platform::OpenBelowRoot(pszPath, nFlags, nMode);
}

bool TbxGetFileAttributes(const char* pszPath, struct stat* pStat) {
  return pszPath && pStat && ::stat(pszPath, pStat) == 0;
}

bool TbxGetFileAttributesEx(const char* pszPath, struct statx* pStatx, unsigned nMask) {
  return pszPath && pStatx && ::statx(AT_FDCWD, pszPath, 0, nMask, pStatx) == 0;
}

bool TbxGetDiskFreeSpace(const char* pszPath, struct statvfs* pStat) {
  return pszPath && pStat && ::statvfs(pszPath, pStat) == 0;
}

// lseek takes a signed offset, so a position above LLONG_MAX is refused before the cast could turn
// it negative.
int TbxSeek(TbxHandle hFile, uint64_t qwPos) {
  if (qwPos > static_cast<uint64_t>(LLONG_MAX)) return 1;
  return ::lseek(hFile, static_cast<off_t>(qwPos), SEEK_SET) == static_cast<off_t>(qwPos) ? 0 : 1;
}

int TbxGetHandleSize(TbxHandle hFile, uint64_t* pqwSize) {
  struct stat st;
  if (!pqwSize || ::fstat(hFile, &st) != 0) return 1;
  *pqwSize = static_cast<uint64_t>(st.st_size);
  return 0;
}

int TbxSetHandleSize(TbxHandle hFile, uint64_t qwSize) {
  // Seeking first rejects a size that doesn't fit a signed offset, or a descriptor that cannot
  // seek, before the file is changed.
  if (TbxSeek(hFile, qwSize) != 0) {
    g_TbxLog->Printf("SetFilePointer failed: %s", std::strerror(errno));
    return 1;
  }
  int r;
  do {
    // ftruncate may be interrupted by a signal; only EINTR is retried, other errors end the loop.
    r = ::ftruncate(hFile, static_cast<off_t>(qwSize));
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    g_TbxLog->Printf("SetEndOfFile failed: %s", std::strerror(errno));
    TbxSeek(hFile, 0);
    return 2;
  }
  // ftruncate leaves the file position alone, so it still stands at qwSize from the first seek and
  // has to be moved back to 0.
  return TbxSeek(hFile, 0) == 0 ? 0 : 1;
}

bool TbxPathExists(const char* pszPath) {
  struct stat st;
  return TbxGetFileAttributes(pszPath, &st);
}

int TbxGetFileSizeByName(const char* pszPath, uint64_t* pqwSize) {
  struct stat st;
  if (!pqwSize || !TbxGetFileAttributes(pszPath, &st)) return 1;
  *pqwSize = static_cast<uint64_t>(st.st_size);
  return 0;
}

int TbxGetFileSize(const char* pszPath, uint64_t* pqwSize) { return TbxGetFileSizeByName(pszPath, pqwSize); }

// O_WRONLY without O_CREAT means a missing file gives 3 and is not created. The descriptor is
// closed whatever the resize returned.
int TbxSetFileSizeByName(const char* pszPath, uint64_t qwSize) {
  TbxHandle h = TbxCreateFile(pszPath, O_WRONLY);
  if (h == TBX_INVALID_HANDLE) return 3;
  int r = TbxSetHandleSize(h, qwSize);
  ::close(h);
  return r;
}

int TbxSetFileSize(const char* pszPath, uint64_t qwSize) { return TbxSetFileSizeByName(pszPath, qwSize); }

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

// Splits "dir/name.ext" (no drive) into its three parts.
void SplitRest(const std::string& sRest, std::string* psDir, std::string* psName, std::string* psExt) {
  // The last separator of either kind ends the directory, which keeps that separator. The dot is
  // then looked for in the file part only, so "a.b/c" has no extension.
  size_t nSep = std::string::npos;
  for (size_t i = sRest.size(); i-- > 0;)
    if (IsSep(sRest[i])) {
      nSep = i;
      break;
    }
  std::string sDir = nSep == std::string::npos ? std::string() : sRest.substr(0, nSep + 1);
  std::string sFile = nSep == std::string::npos ? sRest : sRest.substr(nSep + 1);
  size_t nDot = sFile.rfind('.');
  // The last dot splits the name and stays with the extension: "x.tar.gz" gives "x.tar" and ".gz",
  // and ".profile" gives an empty name with the extension ".profile".
  std::string sName = nDot == std::string::npos ? sFile : sFile.substr(0, nDot);
  std::string sExt = nDot == std::string::npos ? std::string() : sFile.substr(nDot);
  if (psDir) *psDir = sDir;
  if (psName) *psName = sName;
  if (psExt) *psExt = sExt;
}

}  // namespace

void TbxSplitPath(const std::string& sPath, std::string* psDrive, std::string* psDir, std::string* psName,
                  std::string* psExt) {
  // Emptying the results first lets the paths below return early without leaving a caller's old
  // text behind.
  for (std::string* p : {psDrive, psDir, psName, psExt})
    if (p) p->clear();
  if (sPath.size() >= 2 && sPath[1] == ':') {
    if (psDrive) *psDrive = sPath.substr(0, 2);
    SplitRest(sPath.substr(2), psDir, psName, psExt);
    return;
  }
  if (sPath.size() >= 2 && IsSep(sPath[0]) && IsSep(sPath[1])) {
    // This split of the whole path supplies the name and extension, and the directory too if no
    // complete server and share follow. With a share, drive and directory are set again below.
    SplitRest(sPath, psDir, psName, psExt);
    // \\server\share: the drive ends before the separator after the share.
    size_t nServerEnd = std::string::npos;
    for (size_t i = 2; i < sPath.size(); ++i)
      if (IsSep(sPath[i])) {
        nServerEnd = i;
        break;
      }
    // A drive needs a server name that isn't empty and at least one character after its separator;
    // otherwise the first split stands.
    if (nServerEnd == std::string::npos || nServerEnd == 2 || nServerEnd + 1 >= sPath.size()) return;
    size_t nShareEnd = sPath.size();
    for (size_t i = nServerEnd + 1; i < sPath.size(); ++i)
      if (IsSep(sPath[i])) {
        nShareEnd = i;
        break;
      }
    if (nShareEnd == nServerEnd + 1) return;
    if (psDrive) *psDrive = sPath.substr(0, nShareEnd);
    // The directory is taken again from what follows the share, so "\\srv\share\sub\f.txt" gives
    // the drive "\\srv\share" and the directory "\sub\", not one that repeats the share.
    if (psDir) {
      std::string sDir;
      SplitRest(sPath.substr(nShareEnd), &sDir, nullptr, nullptr);
      *psDir = sDir;
    }
    return;
  }
  if (!sPath.empty() && sPath[0] == '/') SplitRest(sPath, psDir, psName, psExt);
}

bool TbxIsNullDevice(const std::string& sPath) {
  static const char kNul[] = "\\\\.\\nul";
  if (sPath == "/dev/null") return true;
  // Equal lengths let the loop index both strings without a bounds check.
  if (sPath.size() != sizeof kNul - 1) return false;
  // tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (size_t i = 0; i < sPath.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(sPath[i])) != kNul[i]) return false;
  return true;
}

namespace {

// The nearest folder of the path that exists (a file to be created has none yet).
bool NearestExisting(const fs::path& p, fs::path& out) {
  std::error_code ec;
  fs::path cur = p;
  while (!cur.empty()) {
    if (fs::exists(cur, ec)) {
      out = cur;
      return true;
    }
    fs::path parent = cur.parent_path();
    if (parent == cur) break;
    cur = parent;
  }
  return false;
}

uint32_t LogicalBlockSize(dev_t dev) {
  if (major(dev) == 0) return 0;  // no block device (tmpfs, network, ...)
  std::string sBase = "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  // The sysfs entry of a partition has no queue folder of its own. The link resolves to a folder
  // inside that of the whole disk, so ".." reaches the disk's queue.
  for (const char* rel : {"/queue/logical_block_size", "/../queue/logical_block_size"}) {
    std::ifstream in(sBase + rel);
    uint32_t n = 0;
    if (in >> n && n > 0) return n;
  }
  return 0;
}

}  // namespace

int TbxGetSectorSize(const char* pszPath, uint32_t* pdwBytesPerSector) {
  if (!pszPath || !pdwBytesPerSector || !*pszPath) return 1;
  std::string sPath = pszPath;
  if (TbxIsNullDevice(sPath)) {
    *pdwBytesPerSector = 512;
    return 0;
  }
  fs::path full;
  try {
    // Both the mapping and fs::absolute sit inside the try block, so an exception from either
    // becomes result 1. The path is made absolute so that the climb can reach the root.
    full = fs::absolute(qvn::platform::MapWindowsPath(sPath)).lexically_normal();
  } catch (const std::exception&) {
    return 1;
  }
  fs::path existing;
  if (!NearestExisting(full, existing)) return 2;
  struct statx sx {};
  if (!TbxGetFileAttributesEx(existing.c_str(), &sx, STATX_DIOALIGN)) return 3;
  uint32_t n = 0;
  // The mask tells whether the kernel filled in the alignment fields, and an offset alignment of 0
  // means no direct I/O on this file. Taking the larger of the two alignments covers both the file
  // offset and the memory address.
  if ((sx.stx_mask & STATX_DIOALIGN) && sx.stx_dio_offset_align > 0)
    n = std::max(sx.stx_dio_offset_align, sx.stx_dio_mem_align);
  if (n == 0) n = LogicalBlockSize(makedev(sx.stx_dev_major, sx.stx_dev_minor));
  *pdwBytesPerSector = n ? n : 512;
  return 0;
}

size_t SwapBytes(const void* pSrc, size_t n, void* pDst) {
  const auto* s = static_cast<const uint8_t*>(pSrc);
  auto* d = static_cast<uint8_t*>(pDst);
  // In place, a copying loop would overwrite bytes before reading them, so the same buffer is
  // reversed by swaps. Source and destination must be either identical or fully apart.
  if (s == d) {
    std::reverse(d, d + n);
    return n;
  }
  for (size_t i = 0; i < n; ++i) d[i] = s[n - 1 - i];
  return n;
}

// Going through memcpy allows unaligned addresses, and the local copy allows pDst to equal pSrc.
// The value 0x1234 becomes 0x3412.
uint16_t Swap16(const void* pSrc, void* pDst) {
  uint16_t v;
  uint8_t b[2];
  std::memcpy(b, pSrc, 2);
  std::swap(b[0], b[1]);
  std::memcpy(&v, b, 2);
  if (pDst) std::memcpy(pDst, &v, 2);
  return v;
}

// Works like Swap16 on four bytes: 0x11223344 becomes 0x44332211.
uint32_t Swap32(const void* pSrc, void* pDst) {
  uint32_t v;
  uint8_t b[4];
  std::memcpy(b, pSrc, 4);
  std::reverse(b, b + 4);
  std::memcpy(&v, b, 4);
  if (pDst) std::memcpy(pDst, &v, 4);
  return v;
}

std::string TbxBytesToTrimmedCString(size_t nIndex, size_t nLength, std::span<const uint8_t> bytes) {
  std::string s;
  if (nIndex >= bytes.size()) return s;
  // Clipping by subtraction avoids an overflow of nIndex + nLength. With 10 bytes, index 8 and
  // length 5, two bytes remain.
  nLength = std::min(nLength, bytes.size() - nIndex);
  for (size_t i = 0; i < nLength && bytes[nIndex + i] != 0; ++i) s.push_back(static_cast<char>(bytes[nIndex + i]));
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

namespace {

// Windows wildcard match: '*' any run, '?' one character; nothing else special.
bool WildMatch(const char* pat, const char* str) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*str) {
    if (*pat == '?' || *pat == *str) {
      ++pat;
      ++str;
    } else if (*pat == '*') {
      star = pat++;
      resume = str;
    } else if (star) {
      pat = star + 1;
      str = ++resume;
    } else {
      return false;
    }
  }
  while (*pat == '*') ++pat;
  return *pat == 0;
}

std::string FormatCreation(const struct statx& sx) {
  // The kernel sets STATX_BTIME in the returned mask only when it has a creation time, so the mask
  // decides and not the request.
  struct statx_timestamp ts = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
  time_t t = static_cast<time_t>(ts.tv_sec);
  struct tm tmUtc {};
  gmtime_r(&t, &tmUtc);
  char buf[64];
  // tm_mon counts from 0 and tm_year from 1900. Nanoseconds are cut to milliseconds, not rounded:
  // 987654321 gives 987.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%d  %02d:%02d:%02d:%03d", tmUtc.tm_mday, tmUtc.tm_mon + 1,
                tmUtc.tm_year + 1900, tmUtc.tm_hour, tmUtc.tm_min, tmUtc.tm_sec,
                static_cast<int>(ts.tv_nsec / 1000000));
  return buf;
}

}  // namespace

std::string TbxGetFileCreationTime(const char* pszPath) {
  if (!pszPath || !*pszPath) return {};
  std::string sPath = pszPath;
  struct statx sx {};
  const unsigned nMask = STATX_BTIME | STATX_MTIME;
  if (sPath.find_first_of("*?") == std::string::npos)
    return TbxGetFileAttributesEx(pszPath, &sx, nMask) ? FormatCreation(sx) : std::string();
  fs::path p(sPath);
  std::string sPattern = p.filename().string();
  fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
  // Wildcards are expanded in the last component only; one in a folder name, or a path without a
  // file name, gives an empty result.
  if (sPattern.empty() || dir.string().find_first_of("*?") != std::string::npos) return {};
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      if (WildMatch(sPattern.c_str(), e->d_name)) names.emplace_back(e->d_name);
    }
    ::closedir(d);
  }
  // readdir returns names in no defined order; sorting makes the first match the same from call to
  // call.
  std::sort(names.begin(), names.end());
  // A name whose attributes cannot be read, for instance because the file was deleted since the
  // listing, is passed over for the next match.
  for (const auto& n : names)
    if (TbxGetFileAttributesEx((dir / n).c_str(), &sx, nMask)) return FormatCreation(sx);
  return {};
}
