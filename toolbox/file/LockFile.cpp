/*
 * Takes and keeps a lock held by several machines as a file whose first line is the owner's token.
 * Acquire loops over TryCreate until the name is won, and between cycles of attempts compares
 * snapshots of the file to decide whether its holder has stopped renewing. Once held, a background
 * thread in RenewLoop rewrites the file each period, which is what keeps waiters from breaking it.
 * Release stops that thread first and then deletes the file through RemoveIf, the same step that
 * breaks a stale lock.
 */
#include "toolbox/file/LockFile.h"

#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fdio/fd_io.h"
#include "platform/win32/Thread.h"
#include "toolbox/file/FileHelpers.h"
#include "toolbox/log/MultiLogFile.h"

namespace {

// Host, process id and 64 random bits, so two locks in one process also differ. The last byte of
// the host buffer stays zero, which ends the string even when the name is cut.
std::string MakeToken() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  std::random_device rd;
  uint64_t r = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  char buf[64];
  std::snprintf(buf, sizeof buf, "-%d-%016llx", static_cast<int>(::getpid()), static_cast<unsigned long long>(r));
  return std::string(host) + buf;
}

// The errors after which Release tries again; any other makes it give up at once.
bool IsNetworkError(int e) {
  switch (e) {
    case ENETDOWN: case ENETUNREACH: case ENETRESET: case ECONNABORTED: case ECONNRESET:
    case EHOSTDOWN: case EHOSTUNREACH: case ETIMEDOUT: case ESTALE: case ENOTCONN:
    case EREMOTEIO: case EBUSY: case EIO:
      return true;
    default:
      return false;
  }
}

// A read error ends the loop just as the end of the file does, so the result may be short or
// empty. The size check keeps an oversized file from filling memory.
std::string ReadSome(int fd) {
  char buf[4096];
  std::string s;
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 && s.size() < 65536) s.append(buf, static_cast<size_t>(n));
  return s;
}

// The newline must follow directly, so that a longer token with the same beginning does not match:
// "ab" is found in "ab\n7\n" but not in "abc\n7\n". Empty content never matches.
bool HasToken(const std::string& content, const std::string& token) {
  return content.size() > token.size() && content.compare(0, token.size(), token) == 0 &&
         content[token.size()] == '\n';
}

}  // namespace

CLockFile::CLockFile(const char* pszPath, int nPolicy, uint32_t dwTimeoutMs, const char* pszLockId)
    : CLockFile(pszPath, nPolicy, dwTimeoutMs, pszLockId, CLockFileTiming{}) {}

// The timeout becomes a count of attempts, rounded down: 250 gives 2, anything below 100 gives 0.
// A cycle therefore lasts longer or shorter when retryPeriod is not 100 ms.
CLockFile::CLockFile(const char* pszPath, int nPolicy, uint32_t dwTimeoutMs, const char* pszLockId,
                     const CLockFileTiming& timing)
    : m_sLockId(pszLockId ? pszLockId : ""),
      m_sPath(pszPath ? pszPath : ""),
      m_sLockFile(m_sPath + ".mutex"),
      m_nPolicy(nPolicy),
      m_dwAttemptsPerCycle(dwTimeoutMs / 100),
      m_timing(timing),
      m_sToken(MakeToken()) {}

CLockFile::~CLockFile() {
  if (m_bHeld) Release();
  StopRenewing();
}

void CLockFile::Sleep(std::chrono::milliseconds d) const {
  if (m_timing.sleep)
    m_timing.sleep(d);
  else
    std::this_thread::sleep_for(d);
}

std::string CLockFile::Content(uint64_t nCount) const { return m_sToken + "\n" + std::to_string(nCount) + "\n"; }

CLockFile::Create CLockFile::TryCreate(int& nError) {
  // Written aside and linked into place, so that nobody ever sees a lock
  // file without its token; link() is atomic on network file systems too.
  std::string sTmp = m_sLockFile + "." + m_sToken + ".tmp";
  int fd = TbxCreateFile(sTmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    nError = errno;
    return Create::Failed;
  }
  const std::string sContent = Content(0);
  bool bWritten = qvn::platform::WriteAll(fd, sContent.data(), sContent.size());
  ::close(fd);
  if (!bWritten) {
    // A short write may leave errno at 0, which would be logged as no error.
    nError = errno ? errno : EIO;
    ::unlink(sTmp.c_str());
    return Create::Failed;
  }
  int r = ::link(sTmp.c_str(), m_sLockFile.c_str());
  // Saved before unlink, which may overwrite errno.
  int e = errno;
  ::unlink(sTmp.c_str());
  if (r == 0) return Create::Taken;
  if (e == EEXIST) return Create::Exists;
  // These four mean that the link could not be made here, not that the lock is taken, so they go
  // on to the exclusive create below.
  if (e != EPERM && e != EOPNOTSUPP && e != ENOSYS && e != EMLINK) {
    nError = e;
    return Create::Failed;
  }
  // No hard links here (some SMB shares): create exclusively and fill in.
  fd = TbxCreateFile(m_sLockFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    nError = errno;
    return nError == EEXIST ? Create::Exists : Create::Failed;
  }
  bWritten = qvn::platform::WriteAll(fd, sContent.data(), sContent.size());
  ::close(fd);
  return Create::Taken;
}

std::optional<CLockFile::State> CLockFile::Observe() const { return ObserveFile(m_sLockFile); }

std::optional<CLockFile::State> CLockFile::ObserveFile(const std::string& sPath) {
  int fd = TbxCreateFile(sPath.c_str(), O_RDONLY);
  if (fd < 0) return std::nullopt;
  State s;
  s.content = ReadSome(fd);
  struct stat st;
  if (::fstat(fd, &st) == 0) {
    s.ino = st.st_ino;
    s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  ::close(fd);
  return s;
}

// Moves the lock file to a private name first, so that only the file that
// was inspected can be deleted; a file that turns out not to be the expected
// one is linked back. 0: removed, -1: not the expected file, else errno.
bool CLockFile::RemoveIf(const std::function<bool(const State&)>& isExpected, int& nError) {
  std::string sAside = m_sLockFile + "." + m_sToken + ".del";
  if (::rename(m_sLockFile.c_str(), sAside.c_str()) != 0) {
    nError = errno;
    return false;
  }
  // If the file cannot be read, the empty State matches neither our token nor a normal snapshot,
  // and the file is put back. link() does that without overwriting a lock file created in the
  // meantime.
  const State s = ObserveFile(sAside).value_or(State{});
  if (isExpected(s)) {
    if (::unlink(sAside.c_str()) != 0) {
      nError = errno;
      return false;
    }
    nError = 0;
    return true;
  }
  ::link(sAside.c_str(), m_sLockFile.c_str());
  ::unlink(sAside.c_str());
  nError = -1;
  return false;
}

int CLockFile::Acquire() {
  if (m_bHeld) return 0;
  // With the default timing 3 x 1000 ms. For a timeout of 1000 (10 attempts) the first snapshot
  // comes after about 1 s, and an unchanged file is judged stale at about 4 s.
  const auto staleAfter = m_timing.renewPeriod * std::max(1, m_timing.staleAfterRenewals);
  std::optional<State> seen;
  auto seenSince = std::chrono::steady_clock::now();
  uint32_t nAttempt = 0;
  for (int nLoop = 0;; ++nLoop) {
    int nError = 0;
    Create c = TryCreate(nError);
    if (c == Create::Taken) {
      m_bHeld = true;
      StartRenewing();
      return 0;
    }
    if (c == Create::Failed) {
      char szError[512];
      std::snprintf(szError, sizeof szError, "Error code %d [0x%08x]: %s", nError, static_cast<unsigned>(nError),
                    std::strerror(nError));
      g_TbxLog->Printf("LOCKID[%s] Mutex creation failed ! loop[%d] %s", m_sLockId.c_str(), nLoop, szError);
      return 1;
    }
    // No waiting was asked for and the lock may not be broken, so one attempt decides.
    if (m_dwAttemptsPerCycle == 0 && m_nPolicy == kLeaveIndefinitely) return 1;
    if (nAttempt >= m_dwAttemptsPerCycle) {
      nAttempt = 0;
      std::optional<State> now = Observe();
      if (!now) continue;  // released meanwhile: try again at once
      auto t = std::chrono::steady_clock::now();
      // Any change in content, inode or modification time restarts the wait. Age is measured on
      // this machine's steady clock and file times are only compared for equality, so the
      // machines' clocks need not agree.
      if (!seen || !(*now == *seen)) {
        seen = now;
        seenSince = t;
      } else if (t - seenSince >= staleAfter) {
        if (m_nPolicy == kLeaveIndefinitely) {
          g_TbxLog->Printf("LOCKID[%s] Failed to get mutex after [%d] attempts! Politic is [LeaveIndefinitely].!)!",
                          m_sLockId.c_str(), nLoop);
          return 1;
        }
        State stale = *seen;
        int nRemoveError = 0;
        // The file is compared again after being moved aside, so a renewal since the snapshot
        // saves it. ENOENT or -1 means another process got there first; the loop simply competes
        // again.
        if (!RemoveIf([&](const State& s) { return s == stale; }, nRemoveError) && nRemoveError != ENOENT &&
            nRemoveError != -1)
          return 1;
        seen.reset();
        continue;
      }
    }
    Sleep(m_timing.retryPeriod);
    ++nAttempt;
  }
}

int CLockFile::Release() {
  if (!m_bHeld) return 0;
  // Must come before the removal, or the renewer could find the file gone and log it as vanished.
  StopRenewing();
  for (int nTry = 1;; ++nTry) {
    int nError = 0;
    if (RemoveIf([&](const State& s) { return HasToken(s.content, m_sToken); }, nError)) {
      m_bHeld = false;
      return 0;
    }
    if (nError == -1 || nError == ENOENT) {
      // Broken and taken over while we were cut off: nothing of ours to delete.
      g_TbxLog->Printf("LOCKID[%s] lock file %s is no longer ours", m_sLockId.c_str(), m_sLockFile.c_str());
      m_bHeld = false;
      return 2;
    }
    // m_bHeld stays true here, so a later Release or the destructor tries the removal again.
    if (!IsNetworkError(nError) || nTry >= 10) return 2;
    Sleep(m_timing.retryPeriod);
  }
}

void CLockFile::StartRenewing() {
  StopRenewing();
  {
    std::lock_guard<std::mutex> g(m_renewMutex);
    // StopRenewing leaves the flag set; without this the new thread would return at its first
    // wait.
    m_bStopRenew = false;
  }
  m_renewer = qvn::platform::Thread([this] { RenewLoop(); });
}

// The flag changes under the mutex so that the wakeup cannot fall between the loop's check and its
// wait. The mutex is released before the join because the loop needs it to return. Does nothing
// harmful when no thread runs.
void CLockFile::StopRenewing() {
  {
    std::lock_guard<std::mutex> g(m_renewMutex);
    m_bStopRenew = true;
  }
  m_renewCv.notify_all();
  if (m_renewer.joinable()) m_renewer.join();
}

void CLockFile::RenewLoop() {
  std::unique_lock<std::mutex> lk(m_renewMutex);
  // Starts at 1 because TryCreate wrote count 0. The mutex is held except while waiting, so a stop
  // request waits for a renewal in progress to finish.
  for (uint64_t nCount = 1;; ++nCount) {
    if (m_renewCv.wait_for(lk, m_timing.renewPeriod, [this] { return m_bStopRenew; })) return;
    int fd = TbxCreateFile(m_sLockFile.c_str(), O_RDWR);
    if (fd < 0) {
      if (errno == ENOENT) {
        g_TbxLog->Printf("LOCKID[%s] lock file %s vanished while held", m_sLockId.c_str(), m_sLockFile.c_str());
        return;
      }
      continue;  // a passing network failure: try at the next period
    }
    // Checked and rewritten through one descriptor: if the file was taken
    // over meanwhile, this writes only to our own old inode.
    std::string sNow = ReadSome(fd);
    bool bOurs = HasToken(sNow, m_sToken);
    if (bOurs) {
      std::string s = Content(nCount);
      // Written at offset 0 because ReadSome has moved the descriptor's position. The file is cut
      // to length only after a complete write, and futimens alters the modification time that
      // waiters compare.
      if (::pwrite(fd, s.data(), s.size(), 0) == static_cast<ssize_t>(s.size()))
        (void)!::ftruncate(fd, static_cast<off_t>(s.size()));
      ::futimens(fd, nullptr);
    }
    ::close(fd);
    // Only the renewing ends; m_bHeld is left alone, and the owner learns of the loss when Release
    // returns 2.
    if (!bOurs) {
      g_TbxLog->Printf("LOCKID[%s] lock file %s was taken over", m_sLockId.c_str(), m_sLockFile.c_str());
      return;
    }
  }
}
