#include "mediavocab/clipmeta/idgen/VrkMXFIdGen.h"

#include "platform/win32/FileLock.h"
#include "platform/win32/ProcessId.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "platform/paths/paths.h"
#include "mediavocab/settings/MachineSettings.h"
#include "platform/registry/registry.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kIdBytes = 9;  // 8 characters and the zero byte
// After the identifier: the boot that last wrote the file and its horizon
// (local seconds since 1970, little-endian), both on the disk.
constexpr size_t kBootIdOffset = 16;
constexpr size_t kBootIdBytes = 16;
constexpr size_t kHorizonOffset = kBootIdOffset + kBootIdBytes;
constexpr size_t kHeaderBytes = kHorizonOffset + 8;
constexpr const char* kCommonKey = qvn::settings::kMachineCommonKey;
constexpr const char* kSerialValue = qvn::settings::kGlobalSerialNumberName;
constexpr mode_t kFolderMode = 0770;
constexpr mode_t kFileMode = 0660;

// Codes a waiter reports, as the log readers know them.
constexpr uint32_t kWaitTimeout = 0x00000102;
constexpr uint32_t kWaitFailed = 0xFFFFFFFF;

std::string SysText(int err) { return std::system_category().message(err); }

// Windows error numbers for registry failures, so that the logged codes read
// as they always have.
uint32_t RegistryErrorCode(qvn::platform::RegStatus status) {
  using qvn::platform::RegStatus;
  switch (status) {
    case RegStatus::Ok: return 0;
    case RegStatus::NotFound: return 2;          // ERROR_FILE_NOT_FOUND
    case RegStatus::WrongType: return 13;        // ERROR_INVALID_DATA
    case RegStatus::InvalidArgument: return 87;  // ERROR_INVALID_PARAMETER
    case RegStatus::HiveError: return 1009;      // ERROR_BADDB
  }
  return 1;
}

int64_t SystemClock() { return VrkMXFLocalWallClockSeconds(std::time(nullptr)); }

// The kernel's id of the running boot as 16 bytes; empty when unreadable.
std::string ReadKernelBootId() {
  const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char text[64] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  std::string id;
  int high = -1;
  for (ssize_t i = 0; i < n; ++i) {
    const char c = text[i];
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      id.push_back(static_cast<char>(high << 4 | v));
      high = -1;
    }
  }
  return id.size() == kBootIdBytes ? id : std::string();
}

const std::string& KernelBootId() {
  static const std::string id = ReadKernelBootId();
  return id;
}

int64_t GetLE64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(p[i]);
  return static_cast<int64_t>(v);
}

void PutLE64(char* p, int64_t value) {
  uint64_t v = static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i, v >>= 8) p[i] = static_cast<char>(v & 0xFF);
}

// Node, seconds and counter of a stored identifier, decoded in the given form.
struct IdFields {
  uint32_t dwNode = 0;
  uint32_t dwSeconds = 0;
  uint32_t dwCounter = 0;
};

IdFields DecodeFields(int32_t nVersion, const char* pszId) {
  IdFields f;
  if (nVersion == 1) {
    VrkMXFIdWord1 w;
    w.Decode(pszId);
    f = {w.GetNode(), w.GetSeconds(), w.GetCounter()};
  } else {
    VrkMXFIdWord2 w;
    w.Decode(pszId);
    f = {w.GetNode(), w.GetSeconds(), w.GetCounter()};
  }
  return f;
}

void EncodeFields(int32_t nVersion, const IdFields& f, char* pszOut) {
  if (nVersion == 1) {
    VrkMXFIdWord1 w;
    w.SetNode(f.dwNode);
    w.SetSeconds(f.dwSeconds);
    w.SetCounter(f.dwCounter);
    w.Encode(pszOut);
  } else {
    VrkMXFIdWord2 w;
    w.SetNode(f.dwNode);
    w.SetSeconds(f.dwSeconds);
    w.SetCounter(f.dwCounter);
    w.Encode(pszOut);
  }
}

// Only the owner can change a mode; a folder or file of another account is
// accepted as long as not every user may write to it.
bool RestrictMode(int fd, const struct stat& st, mode_t wanted, mode_t keep) {
  if (st.st_uid != ::geteuid()) return (st.st_mode & S_IWOTH) == 0;
  const mode_t now = st.st_mode & 07777;
  const mode_t target = (now & keep) | wanted;
  return now == target || ::fchmod(fd, target) == 0;
}

// Which file a value was read from: a rewrite of the hive renames a new file
// into place, so any edit changes one of these.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  long long mtimeNs = -1;
  long long ctimeNs = -1;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size,
          static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
          static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec};
}

// The node number as last read from the local-machine hive, for every
// generator of the process: the hive is parsed again only when its file
// changes. The file read stays open so that its inode cannot be reused by a
// later copy with the same size and time stamps; it also tells, without a
// look-up of the path, that the file was replaced (renamed over or removed:
// no link left) or edited in place (size and times). The hive's path is kept
// with what it was made of (the data root's variables).
struct NodeCache {
  std::mutex mutex;
  std::string rootEnv, homeEnv;  // what the data root was made of
  FileStamp stamp;
  int fd = -1;
  uint32_t node = 0;
  int64_t lookedNs = 0;  // monotonic time the file was last looked at
  uint64_t replaced = 0;  // the process's hive replacements when it was
};

int64_t MonotonicNs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

NodeCache& TheNodeCache() {
  static auto* cache = new NodeCache;  // never destroyed: generators may outlive static destruction
  return *cache;
}

bool SameText(const std::string& kept, const char* now) { return now == nullptr ? kept.empty() : kept == now; }

using qvn::platform::CurrentProcessId;

}  // namespace

struct VrkMXFIdGen::IdLimits {
  uint32_t dwMaxNode;
  uint32_t dwMaxSeconds;
  uint32_t dwMaxCounter;
  int64_t qwEpoch;
};

int64_t VrkMXFLocalWallClockSeconds(std::time_t tUtc) {
  struct tm tmLocal {};
  if (::localtime_r(&tUtc, &tmLocal) == nullptr) return static_cast<int64_t>(tUtc);
  const int64_t year = tmLocal.tm_year;  // since 1900
  const int64_t days = (year - 70) * 365 + (year - 69) / 4 + tmLocal.tm_yday;
  return days * 86400 + tmLocal.tm_hour * 3600 + tmLocal.tm_min * 60 + tmLocal.tm_sec;
}

VrkMXFIdGen::VrkMXFIdGen() = default;

VrkMXFIdGen::VrkMXFIdGen(Settings settings) : m_settings(std::move(settings)) {}

VrkMXFIdGen::~VrkMXFIdGen() { CloseStateFile(); }

void VrkMXFIdGen::SetNodeNumberOverride(uint32_t dwNode) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_settings.dwNodeOverride = dwNode;
}

void VrkMXFIdGen::SetIdVersion(int32_t nVersion) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_settings.nIdVersion = nVersion;
}

void VrkMXFIdGen::SetClock(Clock clock) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_settings.clock = std::move(clock);
}

void VrkMXFIdGen::SetLockTimeout(uint32_t dwMilliseconds) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_settings.dwLockTimeoutMs = dwMilliseconds;
}

void VrkMXFIdGen::SetNodeRecheckInterval(uint32_t dwMilliseconds) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_settings.dwNodeRecheckMs = dwMilliseconds;
}

void VrkMXFIdGen::SetStateFolder(fs::path folder) {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (folder != m_settings.stateFolder) CloseStateFile();
  m_settings.stateFolder = std::move(folder);
}

fs::path VrkMXFIdGen::DefaultStateFile() {
  return qvn::platform::DataRoot() / kStateFolderName / kStateFileName;
}

uint32_t VrkMXFIdGen::GenerateId(char* pszId) {
  std::string sWhy;
  return GenerateId(pszId, sWhy);
}

uint32_t VrkMXFIdGen::GenerateId(char* pszId, std::string& sWhy) {
  sWhy.clear();
  if (pszId == nullptr) return VRKMXFERR_INVALID_PARAMETER;
  pszId[0] = '\0';
  std::lock_guard<std::mutex> guard(m_mutex);
  m_sWhy.clear();
  uint32_t rc;
  try {
    rc = GenerateIdLocked(pszId);
  } catch (const std::exception& e) {
    rc = Fail(VRKMXFERR_UNSUCCESSFUL, "(VrkMXFIdGen::GenerateId) %s", e.what());
  }
  if (rc != 0) {
    pszId[0] = '\0';
    sWhy = m_sWhy;
  }
  return rc;
}

uint32_t VrkMXFIdGen::ReadNodeNumber(uint32_t& dwNode, bool bLookNow) {
  if (m_settings.dwNodeOverride != 0) {
    dwNode = m_settings.dwNodeOverride;
    return 0;
  }
  NodeCache& cache = TheNodeCache();
  std::lock_guard<std::mutex> guard(cache.mutex);
  const char* rootEnv = std::getenv("QUORVANE_ROOT");
  const char* homeEnv = std::getenv("HOME");
  struct stat st {};
  const bool bSameHive = cache.fd >= 0 && SameText(cache.rootEnv, rootEnv) && SameText(cache.homeEnv, homeEnv);
  const int64_t now = MonotonicNs();
  // An edit by this process is seen at once, an edit from outside within the interval.
  const uint64_t replaced = qvn::platform::Registry::HivesReplaced();
  if (bSameHive && !bLookNow && replaced == cache.replaced && now - cache.lookedNs < int64_t{m_settings.dwNodeRecheckMs} * 1000000) {
    dwNode = cache.node;
    return 0;
  }
  if (bSameHive && ::fstat(cache.fd, &st) == 0 && st.st_nlink > 0 && cache.stamp == StampOf(st)) {
    cache.lookedNs = now;
    cache.replaced = replaced;
    dwNode = cache.node;
    return 0;
  }
  const qvn::platform::Registry registry;
  const fs::path hive = registry.HiveFile(qvn::platform::RegHive::LocalMachine);
  if (cache.fd >= 0) ::close(cache.fd);
  cache.fd = -1;
  cache.rootEnv = rootEnv != nullptr ? rootEnv : "";
  cache.homeEnv = homeEnv != nullptr ? homeEnv : "";
  // The identity is taken before the value is read: a file replaced in
  // between is then seen as changed on the next call, never the reverse.
  const int fd = ::open(hive.c_str(), O_RDONLY | O_CLOEXEC);
  FileStamp stamp;
  if (fd >= 0 && ::fstat(fd, &st) == 0) stamp = StampOf(st);
  const uint32_t rc = ReadNodeNumberFrom(registry, dwNode);
  if (rc != 0 || fd < 0 || stamp.size < 0) {
    if (fd >= 0) ::close(fd);
    return rc;
  }
  cache.fd = fd;
  cache.stamp = stamp;
  cache.node = dwNode;
  cache.lookedNs = now;
  cache.replaced = replaced;
  return 0;
}

uint32_t VrkMXFIdGen::ReadNodeNumberFrom(const qvn::platform::Registry& registry, uint32_t& dwNode) {
  // Read only: a missing key or value is the administrator's to add.
  // The installation value by name, for the job's status: the error codes
  // alone do not tell an administrator what to set.
  const std::string value = std::string("HKLM \"") + kCommonKey + "\" \"" + kSerialValue + "\"";
  const char* hint = " (this machine's node serial number, a multiple of 10)";
  using qvn::platform::RegStatus;
  const auto entry = qvn::settings::ReadGlobalSerialNumber(registry);
  const auto& key = entry.key;
  if (!key) {
    m_sWhy = key.status() == RegStatus::NotFound ? "the installation value " + value + " is missing" + hint
                                                  : "the installation value " + value + " cannot be read: " + key.message();
    return Fail(VRKMXFERR_REGISTRY_ACCESS_FAILED, "(VrkMXFIdGen::GenerateId) RegCreateKeyEx (SerNb) failed: (0x%.08X) %s",
                RegistryErrorCode(key.status()), key.message().c_str());
  }
  const auto& serial = entry.value;
  if (!serial) {
    if (serial.status() == RegStatus::WrongType) {
      m_sWhy = "the installation value " + value + " is not a REG_DWORD" + hint;
      return Fail(VRKMXFERR_REGISTRY_ACCESS_FAILED, "(VrkMXFIdGen::GenerateId) RegSetValueEx (SerNb) - Unexpected type");
    }
    m_sWhy = serial.status() == RegStatus::NotFound
                 ? "the installation value " + value + " is missing" + hint
                 : "the installation value " + value + " cannot be read: " + serial.message();
    return Fail(VRKMXFERR_REGISTRY_ACCESS_FAILED, "(VrkMXFIdGen::GenerateId) RegQueryValueEx (SerNb) failed: (0x%.08X) %s",
                RegistryErrorCode(serial.status()), serial.message().c_str());
  }
  if (*serial % 10 != 0) {
    m_sWhy = "the installation value " + value + " is " + std::to_string(*serial) + ", not a multiple of 10";
    return Fail(VRKMXFERR_INVALID_SERIAL_NUMBER,
                "(VrkMXFIdGen::GenerateId) \"%s\" %u in %s is not a multiple of 10", kSerialValue, *serial,
                key->FullName().c_str());
  }
  dwNode = *serial / 10;
  return 0;
}

uint32_t VrkMXFIdGen::OpenStateFile() {
  if (m_fdState >= 0) {
    if (m_pidOpened == CurrentProcessId()) return 0;
    // Inherited through fork(): the descriptor shares the parent's lock.
    ::close(m_fdState);
    m_fdState = -1;
  }
  const fs::path folder = m_settings.stateFolder.empty() ? qvn::platform::DataRoot() / kStateFolderName : m_settings.stateFolder;

  std::error_code ec;
  fs::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) {
    const int err = errno;
    return Fail(VRKMXFERR_MUTEX_ACCESS_FAILED, "(VrkMXFIdGen::GenerateId) Cannot create the id state folder %s: (0x%.08X) %s",
                folder.c_str(), static_cast<uint32_t>(err), SysText(err).c_str());
  }
  const int fdDir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fdDir < 0) {
    const int err = errno;
    return Fail(VRKMXFERR_MUTEX_ACCESS_FAILED, "(VrkMXFIdGen::GenerateId) Cannot open the id state folder %s: (0x%.08X) %s",
                folder.c_str(), static_cast<uint32_t>(err), SysText(err).c_str());
  }
  struct stat st {};
  // The set-group-id bit of a folder is the administrator's way to share it with a group: keep it.
  if (::fstat(fdDir, &st) != 0 || !RestrictMode(fdDir, st, kFolderMode, S_ISGID)) {
    ::close(fdDir);
    return Fail(VRKMXFERR_SECURITY_ACCESS_FAILED,
                "(VrkMXFIdGen::GenerateId) The id state folder %s (mode %04o, user %u) must be usable by the "
                "service's user and group only: make it mode 0770",
                folder.c_str(), static_cast<unsigned>(st.st_mode & 07777), static_cast<unsigned>(st.st_uid));
  }

  bool bCreated = true;
  int fd = ::openat(fdDir, kStateFileName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0 && errno == EEXIST) {
    bCreated = false;
    fd = ::openat(fdDir, kStateFileName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  }
  const int errOpen = errno;
  ::close(fdDir);
  const fs::path file = folder / kStateFileName;
  m_stateFile = file;
  if (fd < 0) {
    return Fail(VRKMXFERR_MUTEX_ACCESS_FAILED, "(VrkMXFIdGen::GenerateId) Cannot open the id state file %s: (0x%.08X) %s",
                file.c_str(), static_cast<uint32_t>(errOpen), SysText(errOpen).c_str());
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(VRKMXFERR_MUTEX_ACCESS_FAILED, "(VrkMXFIdGen::GenerateId) The id state file %s is not a regular file",
                file.c_str());
  }
  if (!RestrictMode(fd, st, kFileMode, 0)) {
    ::close(fd);
    return Fail(VRKMXFERR_SECURITY_ACCESS_FAILED,
                "(VrkMXFIdGen::GenerateId) The id state file %s (mode %04o, user %u) must be usable by the "
                "service's user and group only: make it mode 0660",
                file.c_str(), static_cast<unsigned>(st.st_mode & 07777), static_cast<unsigned>(st.st_uid));
  }
  // A new file stays empty until its first identifier is written under the
  // lock, so that no creator can wipe an identifier another process wrote.
  Log(bCreated ? "(VrkMXFIdGen::GenerateId) New file mapping created"
               : "(VrkMXFIdGen::GenerateId) File mapping already exists");
  m_fdState = fd;
  m_pidOpened = CurrentProcessId();
  return 0;
}

void VrkMXFIdGen::CloseStateFile() {
  if (m_fdState < 0) return;
  if (::close(m_fdState) != 0) {
    const int err = errno;
    Log("(VrkMXFIdGen::GenerateId) CloseHandle failed (file mapping): (0x%.08X) %s", static_cast<uint32_t>(err),
        SysText(err).c_str());
  }
  m_fdState = -1;
}

uint32_t VrkMXFIdGen::LockStateFile() {
  const int err = qvn::platform::LockFileWithTimeout(m_fdState, m_settings.dwLockTimeoutMs);
  if (err == 0) return 0;
  if (err == EWOULDBLOCK) {
    return Fail(VRKMXFERR_MUTEX_ACCESS_FAILED, "(VrkMXFIdGen::GenerateId) WaitForSingleObject returned 0x%.08X",
                kWaitTimeout);
  }
  Log("(VrkMXFIdGen::GenerateId) WaitForSingleObject returned 0x%.08X", kWaitFailed);
  return Fail(VRKMXFERR_MUTEX_ACCESS_FAILED, "(VrkMXFIdGen::GenerateId) WaitForSingleObject failed: (0x%.08X) %s",
              static_cast<uint32_t>(err), SysText(err).c_str());
}

uint32_t VrkMXFIdGen::UnlockStateFile() {
  if (::flock(m_fdState, LOCK_UN) == 0) return 0;
  const int err = errno;
  // Closing the descriptor is the one sure way to drop the lock.
  CloseStateFile();
  return Fail(VRKMXFERR_MUTEX_ACCESS_FAILED, "(VrkMXFIdGen::GenerateId) ReleaseMutex failed: (0x%.08X) %s",
              static_cast<uint32_t>(err), SysText(err).c_str());
}

uint32_t VrkMXFIdGen::GenerateIdLocked(char* pszId) {
  IdLimits limits{};
  if (m_settings.nIdVersion == 1) {
    limits = {VrkMXFIdWord1::kMaxNode, VrkMXFIdWord1::kMaxSeconds, VrkMXFIdWord1::kMaxCounter, VrkMXFIdWord1::kEpoch};
  } else if (m_settings.nIdVersion == 2) {
    limits = {VrkMXFIdWord2::kMaxNode, VrkMXFIdWord2::kMaxSeconds, VrkMXFIdWord2::kMaxCounter, VrkMXFIdWord2::kEpoch};
  } else {
    return Fail(VRKMXFERR_NOT_SUPPORTED, "(VrkMXFIdGen::GenerateId) Identifier version %d is not supported (1 or 2)",
                m_settings.nIdVersion);
  }

  uint32_t rc = OpenStateFile();
  if (rc != 0) return rc;
  rc = LockStateFile();
  if (rc != 0) return rc;
  try {
    // The node number is taken under the lock: once the serial number has
    // changed, no generator stores an identifier of the old node after one
    // of the new, which would start the old node's counter again.
    uint32_t dwNode = 0;
    rc = ReadNodeNumber(dwNode, false);
    if (rc == 0) rc = CheckNodeNumber(dwNode, limits);
    if (rc == 0) rc = StoreNextId(pszId, dwNode, limits);
  } catch (const std::exception& e) {
    rc = Fail(VRKMXFERR_UNSUCCESSFUL, "(VrkMXFIdGen::GenerateId) %s", e.what());
  }
  const uint32_t rcUnlock = UnlockStateFile();
  return rc != 0 ? rc : rcUnlock;
}

uint32_t VrkMXFIdGen::CheckNodeNumber(uint32_t dwNode, const IdLimits& limits) {
  if (dwNode <= limits.dwMaxNode) return 0;
  if (m_settings.dwNodeOverride == 0) {
    m_sWhy = std::string("the installation value HKLM \"") + kCommonKey + "\" \"" + kSerialValue + "\" is " +
             std::to_string(dwNode * 10) + ", above " + std::to_string(limits.dwMaxNode * 10);
  }
  return Fail(VRKMXFERR_INVALID_SERIAL_NUMBER,
              "(VrkMXFIdGen::GenerateId) Node number %u does not fit a version %d identifier (at most %u, serial "
              "number %u)",
              dwNode, m_settings.nIdVersion, limits.dwMaxNode, limits.dwMaxNode * 10);
}

uint32_t VrkMXFIdGen::StoreNextId(char* pszId, uint32_t dwNode, const IdLimits& limits) {
  const char* pszFile = m_stateFile.c_str();
  // One byte more than the image tells a longer file in the same read.
  char image[kStateFileSize + 1] = {};
  const ssize_t nRead = ::pread(m_fdState, image, sizeof image, 0);
  if (nRead < 0) {
    const int err = errno;
    return Fail(VRKMXFERR_FILE_MAPPING_ACCESS, "(VrkMXFIdGen::GenerateId) Cannot read the id state file %s: (0x%.08X) %s",
                pszFile, static_cast<uint32_t>(err), SysText(err).c_str());
  }
  // Rewrite all 256 bytes: a new or damaged file.
  const bool bWholeImage = nRead != static_cast<ssize_t>(kStateFileSize);
  const bool bTooLong = nRead > static_cast<ssize_t>(kStateFileSize);
  if (bWholeImage) {
    if (nRead > 0) {
      struct stat st {};
      const long long size = ::fstat(m_fdState, &st) == 0 ? static_cast<long long>(st.st_size) : nRead;
      Log("(VrkMXFIdGen::GenerateId) The id state file %s holds %lld bytes instead of %zu; starting again from the "
          "clock",
          pszFile, size, kStateFileSize);
    }
    std::memset(image, 0, sizeof image);
  }

  // The stored identifier is continued only when it is a whole identifier of
  // this form; anything else starts again from the clock.
  bool bStored = false;
  if (image[0] != '\0') {
    int32_t nStoredVersion = -1;
    bStored = std::memchr(image, '\0', kIdBytes) == image + kIdBytes - 1 &&
              GetGeneratedIdVersion(image, &nStoredVersion) == 1 && nStoredVersion == m_settings.nIdVersion;
    if (!bStored) {
      Log("(VrkMXFIdGen::GenerateId) The id state file %s holds no identifier of version %d; starting again from "
          "the clock",
          pszFile, m_settings.nIdVersion);
    }
  }

  const int64_t qwNow = m_settings.clock ? m_settings.clock() : SystemClock();
  const int64_t qwSeconds = qwNow - limits.qwEpoch;
  if (qwSeconds < 0 || qwSeconds > limits.dwMaxSeconds) {
    return Fail(VRKMXFERR_NOT_SUPPORTED,
                "(VrkMXFIdGen::GenerateId) The clock (%lld s since 1970, local time) lies outside the range of "
                "version %d identifiers (%lld to %lld)",
                static_cast<long long>(qwNow), m_settings.nIdVersion, static_cast<long long>(limits.qwEpoch),
                static_cast<long long>(limits.qwEpoch + limits.dwMaxSeconds));
  }

  const IdFields last = bStored ? DecodeFields(m_settings.nIdVersion, image) : IdFields{};
  if (bStored && last.dwNode != dwNode && m_settings.dwNodeOverride == 0) {
    // Another generator stored an identifier of another node: the serial
    // number may have changed since this process last looked.
    uint32_t rc = ReadNodeNumber(dwNode, true);
    if (rc == 0) rc = CheckNodeNumber(dwNode, limits);
    if (rc != 0) return rc;
  }
  IdFields next{dwNode, static_cast<uint32_t>(qwSeconds), 0};
  // The last identifier of this node at or ahead of the clock is continued
  // (several per second, or a clock set back); otherwise the clock rules.
  if (bStored && last.dwNode == dwNode && last.dwSeconds >= next.dwSeconds) {
    next.dwSeconds = last.dwSeconds;
    if (last.dwCounter < limits.dwMaxCounter) {
      next.dwCounter = last.dwCounter + 1;
    } else if (last.dwSeconds < limits.dwMaxSeconds) {
      next.dwSeconds = last.dwSeconds + 1;
    } else {
      return Fail(VRKMXFERR_NOT_SUPPORTED,
                  "(VrkMXFIdGen::GenerateId) The last identifier %s in %s has used up the seconds of version %d "
                  "identifiers",
                  image, pszFile, m_settings.nIdVersion);
    }
  }

  // Another boot wrote the file last: its identifiers ahead of the clock may
  // be lost from the disk, but none passed its horizon.
  const std::string boot = m_settings.bootId ? m_settings.bootId() : KernelBootId();
  const bool bKnownBoot = boot.size() == kBootIdBytes;
  const bool bSameBoot =
      bKnownBoot && !bWholeImage && std::memcmp(image + kBootIdOffset, boot.data(), kBootIdBytes) == 0;
  const int64_t qwHorizon = bWholeImage ? 0 : GetLE64(image + kHorizonOffset);
  if (!bSameBoot && qwHorizon - limits.qwEpoch >= static_cast<int64_t>(next.dwSeconds)) {
    if (qwHorizon - limits.qwEpoch >= static_cast<int64_t>(limits.dwMaxSeconds)) {
      return Fail(VRKMXFERR_NOT_SUPPORTED,
                  "(VrkMXFIdGen::GenerateId) The horizon of %s has used up the seconds of version %d identifiers",
                  pszFile, m_settings.nIdVersion);
    }
    next.dwSeconds = static_cast<uint32_t>(qwHorizon - limits.qwEpoch + 1);
    next.dwCounter = 0;
  }
  // Node 0 at the very second of the epoch would be the value 0, which has
  // no text: skip to the next counter.
  if (next.dwNode == 0 && next.dwSeconds == 0 && next.dwCounter == 0) next.dwCounter = 1;

  // Flushed: the first write of a boot, and an identifier ahead of the clock
  // past the horizon, which then moves a stretch ahead of it.
  const int64_t qwNext = limits.qwEpoch + next.dwSeconds;
  const bool bAhead = next.dwSeconds > static_cast<uint32_t>(qwSeconds);
  int64_t qwNewHorizon = bSameBoot ? qwHorizon : qwNext;
  // The stretch is at least as long as the identifiers are ahead of the
  // clock already: a long burst flushes a few times, not once a stretch.
  if (bAhead && qwNext >= qwNewHorizon)
    qwNewHorizon = qwNext + std::max<int64_t>(VrkMXFIdGen::kHorizonStretch, qwNext - qwNow);
  qwNewHorizon = std::min<int64_t>(qwNewHorizon, limits.qwEpoch + limits.dwMaxSeconds);
  const bool bFlush = !bSameBoot || qwNewHorizon != qwHorizon;

  char szId[kIdBytes];
  EncodeFields(m_settings.nIdVersion, next, szId);
  std::memset(image, 0, kIdBytes);
  std::memcpy(image, szId, kIdBytes);
  if (bKnownBoot) std::memcpy(image + kBootIdOffset, boot.data(), kBootIdBytes);
  PutLE64(image + kHorizonOffset, qwNewHorizon);
  const size_t nBytes = bWholeImage ? kStateFileSize : bFlush ? kHeaderBytes : kIdBytes;
  const ssize_t nWritten = ::pwrite(m_fdState, image, nBytes, 0);
  int err = nWritten < 0 ? errno : ENOSPC;
  bool bWritten = nWritten == static_cast<ssize_t>(nBytes);
  if (bWritten && bTooLong) {
    bWritten = ::ftruncate(m_fdState, static_cast<off_t>(kStateFileSize)) == 0;
    err = errno;
  }
  // What a power loss could take back and repeat is on the disk before the
  // identifier is given out; without a known boot, every identifier is.
  if (bWritten && (bFlush || !bKnownBoot)) {
    bWritten = (m_settings.syncData ? m_settings.syncData(m_fdState) : ::fdatasync(m_fdState)) == 0;
    err = errno;
    if (!bWritten && bKnownBoot) {
      // The horizon written may not be on the disk: the next identifier
      // reads the file as another boot's, goes past it and flushes again.
      const char zero[kBootIdBytes] = {};
      (void)::pwrite(m_fdState, zero, sizeof zero, kBootIdOffset);
    }
  }
  if (!bWritten) {
    return Fail(VRKMXFERR_FILE_MAPPING_ACCESS, "(VrkMXFIdGen::GenerateId) Cannot write the id state file %s: (0x%.08X) %s",
                pszFile, static_cast<uint32_t>(err), SysText(err).c_str());
  }
  std::memcpy(pszId, szId, kIdBytes);
  return 0;
}
