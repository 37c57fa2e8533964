/*
 * Provides the steps of unbuffered file access: resolving a path and its volume kind, opening with
 * or without O_DIRECT, choosing a sector size, and holding aligned memory. An open starts with
 * ResolveOpenPath, goes on to OpenTimed, which settles whether direct I/O stays on, and
 * SetUpTransfer can then derive the transfer bounds from the open descriptor. Overlapped work
 * comes in two forms, kernel AIO for reads and a worker thread for writes, each handling one
 * request at a time. Most functions are stateless; CWriteBehind shares its request with its thread
 * under a mutex.
 */
#include "toolbox/file/FileIoCommon.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <linux/aio_abi.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include "platform/paths/paths.h"
#include "platform/win32/Thread.h"
#include "toolbox/file/Bench.h"
#include "toolbox/file/FileHelpers.h"

namespace fs = std::filesystem;

namespace VrkTbx {

const char* DriveTypeName(DriveType t) {
  switch (t) {
    case DriveType::Unknown: return "DRIVE_UNKNOWN";
    case DriveType::NoRootDir: return "DRIVE_NO_ROOT_DIR";
    case DriveType::Removable: return "DRIVE_REMOVABLE";
    case DriveType::Fixed: return "DRIVE_FIXED";
    case DriveType::Remote: return "DRIVE_REMOTE";
    case DriveType::CdRom: return "DRIVE_CDROM";
    case DriveType::RamDisk: return "DRIVE_RAMDISK";
  }
  // Reached for a number outside the enumeration, which a cast could produce.
  return "DRIVE_UNKNOWN";
}

namespace {

// Some magic numbers have their top bit set and would be negative in a 32-bit long; the cast makes
// them comparable with the unsigned constants.
bool IsNetworkFs(long t) {
  switch (static_cast<unsigned long>(t)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case CODA_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case 0x00C36400UL:  // Ceph
    case V9FS_MAGIC:
    case NCP_SUPER_MAGIC:
    case 0x0BD00BD0UL:  // Lustre
      return true;
    default:
      return false;
  }
}

bool SysfsFlag(dev_t dev, const char* name) {
  std::string base = "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  // A partition may lack the attribute itself, so the folder above it, that of the whole disk, is
  // tried second. A flag that can't be read counts as false.
  for (std::string rel : {std::string("/") + name, std::string("/../") + name}) {
    std::ifstream in(base + rel);
    int v = 0;
    if (in >> v) return v != 0;
  }
  return false;
}

}  // namespace

DriveType GetDriveTypeOf(const std::string& sFullPath) {
  if (TbxIsNullDevice(sFullPath)) return DriveType::Unknown;
  std::error_code ec;
  fs::path cur = fs::path(sFullPath);
  // A file about to be created doesn't exist yet, so its nearest existing parent stands for the
  // volume. The root is its own parent, which stops the climb.
  while (!cur.empty() && !fs::exists(cur, ec)) {
    fs::path parent = cur.parent_path();
    if (parent == cur) break;
    cur = parent;
  }
  struct statfs sf;
  struct stat st;
  if (cur.empty() || ::statfs(cur.c_str(), &sf) != 0 || ::stat(cur.c_str(), &st) != 0) return DriveType::NoRootDir;
  if (IsNetworkFs(sf.f_type)) return DriveType::Remote;
  if (sf.f_type == TMPFS_MAGIC || sf.f_type == RAMFS_MAGIC) return DriveType::RamDisk;
  if (sf.f_type == ISOFS_SUPER_MAGIC || sf.f_type == 0x15013346 /* UDF */) return DriveType::CdRom;
  // Major number 0 marks a file system without a block device of its own, so there is no sysfs
  // entry to ask and the volume falls through to Fixed.
  if (major(st.st_dev) != 0 && SysfsFlag(st.st_dev, "removable")) return DriveType::Removable;
  return DriveType::Fixed;
}

bool CanDoDirectIo(int fd) {
  struct statx sx {};
  // AT_EMPTY_PATH with an empty name makes statx describe the descriptor itself.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &sx) != 0) return false;
  if (sx.stx_mask & STATX_DIOALIGN) return sx.stx_dio_offset_align != 0;
  // No answer from the file system: direct I/O helps only over a block device.
  return sx.stx_dev_major != 0;
}

bool DropDirectIo(int fd) {
  // F_SETFL replaces the status flags as a whole, so the present ones are read first and only
  // O_DIRECT is changed.
  int fl = ::fcntl(fd, F_GETFL);
  return fl >= 0 && ::fcntl(fd, F_SETFL, fl & ~O_DIRECT) == 0;
}

bool ResumeDirectIo(int fd) {
  int fl = ::fcntl(fd, F_GETFL);
  return fl >= 0 && ::fcntl(fd, F_SETFL, fl | O_DIRECT) == 0;
}

bool IsSpanCached(int fd, uint64_t qwOffset, uint64_t qwLen) {
#ifndef SYS_cachestat
  constexpr long SYS_cachestat = 451;  // older headers than the kernel
#endif
  struct Range {
    uint64_t off, len;
  };
  struct Stat {
    uint64_t nr_cache, nr_dirty, nr_writeback, nr_evicted, nr_recently_evicted;
  };
  static const long kPage = ::sysconf(_SC_PAGESIZE);
  if (qwLen == 0 || kPage <= 0) return false;
  const auto page = static_cast<uint32_t>(kPage);
  // The span is widened to whole pages because the cache is counted in pages. With 4096-byte
  // pages, offset 5000 and length 100 become the one page from 4096 to 8192.
  const uint64_t first = RoundDown(qwOffset, page), end = RoundUp(qwOffset + qwLen, page);
  Range r{first, end - first};
  Stat st{};
  // A kernel without this call fails it with ENOSYS, which reads as not cached.
  if (::syscall(SYS_cachestat, fd, &r, &st, 0) != 0) return false;
  return st.nr_cache >= (end - first) / page;
}

int ResolveOpenPath(const char* pszPath, std::string& sFull, bool& bNull, DriveType& eDrive) {
  if (!pszPath || !*pszPath) return 6;
  // Set before anything below can fail, so a caller can rely on it even when the result is 6 or 7.
  bNull = TbxIsNullDevice(pszPath);
  try {
    sFull = bNull ? std::string("/dev/null")
                  : fs::absolute(qvn::platform::MapWindowsPath(pszPath)).lexically_normal().string();
  } catch (const std::exception&) {
    return 6;
  }
  eDrive = GetDriveTypeOf(sFull);
  if (!bNull && eDrive == DriveType::NoRootDir) return 7;
  return 0;
}

int OpenMaybeDirect(const std::string& sFull, int nFlags, bool& bDirect) {
  // A file made or written here is never reached through a link at its name.
  if ((nFlags & O_CREAT) != 0) nFlags |= O_NOFOLLOW;
  int fd = TbxCreateFile(sFull.c_str(), nFlags | (bDirect ? O_DIRECT : 0));
  // Only EINVAL leads to a second, buffered try; other errors, such as a missing file, would just
  // repeat.
  if (fd < 0 && bDirect && errno == EINVAL) {
    bDirect = false;  // the file system refuses direct I/O
    fd = TbxCreateFile(sFull.c_str(), nFlags);
  }
  return fd;
}

int OpenTimed(const std::string& sFull, int nFlags, bool& bDirect, const CFileIoTiming& timing,
              const std::function<void(double)>& onSlow) {
  const double t0 = timing.Now();
  const int fd = OpenMaybeDirect(sFull, nFlags, bDirect);
  // Reading the clock and calling onSlow may both change errno, so the open's own value is kept
  // here and put back before a failed return.
  const int nOpenError = errno;
  const double dt = timing.Now() - t0;
  if (dt > timing.dSlowOpenClose && onSlow) onSlow(dt);
  if (fd < 0) {
    errno = nOpenError;
    return -1;
  }
  // Some file systems accept O_DIRECT at open and refuse it later. If the flag cannot be dropped,
  // bDirect stays true, so it still describes the descriptor.
  if (bDirect && !CanDoDirectIo(fd)) bDirect = !DropDirectIo(fd);
  return fd;
}

void DropFailedOpen(int nResult, int& fd, std::string& sName) {
  if (nResult == 0 || fd < 0) return;
  ::close(fd);
  fd = -1;
  sName.clear();
}

// The pointer belongs to sFull or to the caller's own string, so it is valid only while that one
// lives unchanged.
const char* OpenLogPath(const std::string& sFull, const char* pszPath) {
  if (!sFull.empty()) return sFull.c_str();
  return pszPath ? pszPath : "";
}

bool GetTransferSectorSize(const std::string& sFull, uint32_t dwOverride, uint32_t* pdwSector, int fd) {
  *pdwSector = dwOverride;
  if (dwOverride != 0) return true;
  if (TbxGetSectorSize(sFull.c_str(), pdwSector) != 0) return false;
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const auto block = static_cast<uint64_t>(st.st_blksize);
    // The block size is taken only if it is a power of two, a multiple of the sector and at most
    // 64 KiB. With 512-byte sectors, a block of 4096 is used, while a preferred size of 1 MiB
    // leaves 512.
    if (block > *pdwSector && block <= 0x10000 && (block & (block - 1)) == 0 && block % *pdwSector == 0)
      *pdwSector = static_cast<uint32_t>(block);
  }
  return true;
}

// The sector s must not be 0, since the rounding divides by it. With s 4096, bounds of 1000 and
// 10000 become 4096 and 8192. Bounds of 5000 and 6000 round to 8192 and 4096, and the maximum is
// then raised to 8192.
void AlignTransferBounds(uint32_t dwMin, uint32_t dwMax, uint32_t s, uint32_t* pdwAlignedMin,
                         uint32_t* pdwAlignedMax) {
  *pdwAlignedMin = static_cast<uint32_t>(RoundUp(std::max(dwMin, s), s));
  *pdwAlignedMax = std::max(static_cast<uint32_t>(RoundDown(dwMax, s)), *pdwAlignedMin);
}

bool SetUpTransfer(const std::string& sFull, uint32_t dwOverride, int fd, uint32_t dwMin, uint32_t dwMax,
                   uint32_t* pdwSector, uint32_t* pdwAlignedMin, uint32_t* pdwAlignedMax) {
  // The size goes into a local first, so the caller's three values stay untouched when the lookup
  // fails.
  uint32_t s = 0;
  if (!GetTransferSectorSize(sFull, dwOverride, &s, fd)) return false;
  *pdwSector = s;
  AlignTransferBounds(dwMin, dwMax, s, pdwAlignedMin, pdwAlignedMax);
  return true;
}

double CFileIoTiming::Now() const {
  if (now) return now();
  return static_cast<double>(TbxQueryPerformanceCounter()) / static_cast<double>(TbxQueryPerformanceFrequency());
}

void CFileIoTiming::Sleep(double dSeconds) const {
  if (dSeconds <= 0) return;
  if (sleep)
    sleep(dSeconds);
  else
    std::this_thread::sleep_for(std::chrono::duration<double>(dSeconds));
}

CAlignedBuffer::~CAlignedBuffer() { Free(); }

// The old memory is released first, so a failed allocation leaves the buffer empty. posix_memalign
// needs a power of two, which nAlign must be when above 4096.
bool CAlignedBuffer::Allocate(size_t nSize, size_t nAlign) {
  Free();
  if (nAlign < 4096) nAlign = 4096;
  // The memory is rounded up to whole alignment units while Size() reports the size asked for:
  // 5000 bytes reserve 8192. A size of 0 still gets one unit, so Data() isn't null after success.
  size_t nRounded = (nSize + nAlign - 1) / nAlign * nAlign;
  if (nRounded == 0) nRounded = nAlign;
  void* p = nullptr;
  if (::posix_memalign(&p, nAlign, nRounded) != 0) return false;
  m_p = static_cast<uint8_t*>(p);
  m_n = nSize;
  m_nAlign = nAlign;
  return true;
}

// The size must match exactly, and a smaller request also allocates anew. The contents are not
// carried over when that happens.
bool CAlignedBuffer::Ensure(size_t nSize, size_t nAlign) {
  if (m_p && (m_n != nSize || m_nAlign < nAlign)) Free();
  return m_p || Allocate(nSize, nAlign);
}

// Only pointers and sizes change hands, so addresses given out earlier stay valid but belong to
// the other object.
void CAlignedBuffer::Swap(CAlignedBuffer& other) noexcept {
  std::swap(m_p, other.m_p);
  std::swap(m_n, other.m_n);
  std::swap(m_nAlign, other.m_nAlign);
}

void CAlignedBuffer::Free() {
  std::free(m_p);
  m_p = nullptr;
  m_n = 0;
  m_nAlign = 0;
}

bool SetUpAio(uint64_t* pqwContext) {
  if (*pqwContext != 0) return true;
  // io_setup requires the context to be 0 on entry. The 1 asks for room for a single request.
  aio_context_t ctx = 0;
  if (::syscall(SYS_io_setup, 1, &ctx) != 0) return false;
  *pqwContext = ctx;
  return true;
}

bool SubmitAioRead(uint64_t qwContext, int fd, void* p, uint32_t dwSize, uint64_t qwOffset) {
  // The kernel copies the control block during submission, so it may live on the stack; only the
  // data buffer has to outlast this call.
  iocb cb{};
  cb.aio_fildes = static_cast<uint32_t>(fd);
  cb.aio_lio_opcode = IOCB_CMD_PREAD;
  cb.aio_buf = reinterpret_cast<uintptr_t>(p);
  cb.aio_nbytes = dwSize;
  cb.aio_offset = static_cast<int64_t>(qwOffset);
  iocb* list[1] = {&cb};
  return ::syscall(SYS_io_submit, qwContext, 1, list) == 1;
}

int WaitAio(uint64_t qwContext, bool bWait, int64_t* pnResult) {
  io_event ev{};
  timespec zero{};
  long n;
  do {
    // Without waiting, a minimum of 0 events and a zero timeout make this a poll; with waiting, a
    // null timeout blocks until the event arrives.
    n = ::syscall(SYS_io_getevents, qwContext, bWait ? 1 : 0, 1, &ev, bWait ? nullptr : &zero);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  if (n == 0) return 0;
  *pnResult = ev.res;
  return 1;
}

void DropAio(uint64_t* pqwContext) {
  if (*pqwContext != 0) ::syscall(SYS_io_destroy, *pqwContext);
  *pqwContext = 0;
}

// A request moves from queued to done to taken, and the mutex guards these flags and the request
// fields. The thread object is touched only by the calling side, not by Run.
struct CWriteBehind::State {
  std::mutex mutex;
  std::condition_variable cv;
  qvn::platform::Thread thread;
  bool stop = false;
  bool queued = false;  // a write handed over and not yet done
  bool done = false;    // its result not yet taken
  int fd = -1;
  const void* p = nullptr;
  uint32_t size = 0;
  uint64_t offset = 0;
  int64_t result = 0;

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      cv.wait(lock, [this] { return stop || queued; });
      // Testing queued rather than stop means a write handed over before End is still carried out
      // before the thread leaves.
      if (!queued) return;
      // The lock is released during the write so that callers aren't held up by the disk. The
      // fields can be read without it because Submit refuses new values while queued is set.
      lock.unlock();
      ssize_t n;
      do {
        n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
      } while (n < 0 && errno == EINTR);
      // errno belongs to this thread, so the error travels to the waiter as a negative result. A
      // short write is passed on as its byte count.
      const int64_t r = n < 0 ? -static_cast<int64_t>(errno) : static_cast<int64_t>(n);
      lock.lock();
      result = r;
      queued = false;
      done = true;
      // The worker and a waiting caller share one condition variable, so all are woken and each
      // checks its own condition.
      cv.notify_all();
    }
  }
};

CWriteBehind::CWriteBehind() : m_pState(new State) {}

CWriteBehind::~CWriteBehind() {
  End();
  delete m_pState;
}

void CWriteBehind::End() {
  State& s = *m_pState;
  if (!s.thread.joinable()) return;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    s.stop = true;
    s.cv.notify_all();
  }
  // The lock must be released before the join, because the worker needs it to store its result and
  // to see stop.
  s.thread.join();  // after the write in flight
  // The thread has ended, so the flags can be reset without the lock. Left set, stop would end the
  // next thread while it is idle, and done would make Submit refuse.
  s.stop = false;
  s.done = false;
}

bool CWriteBehind::Submit(int fd, const void* p, uint32_t dwSize, uint64_t qwOffset) {
  State& s = *m_pState;
  std::unique_lock<std::mutex> lock(s.mutex);
  // A finished write blocks the next one until Wait has taken its result, so no error is
  // overwritten unseen.
  if (s.queued || s.done) {
    errno = EBUSY;
    return false;
  }
  if (!s.thread.joinable()) {
    try {
      // The mutex is held here, so the new thread waits at its lock until the request below is
      // complete.
      s.thread = qvn::platform::Thread([&s] { s.Run(); });
    } catch (const std::system_error& e) {
      errno = e.code().value();
      return false;
    }
  }
  s.fd = fd;
  s.p = p;
  s.size = dwSize;
  s.offset = qwOffset;
  s.queued = true;
  s.cv.notify_all();
  return true;
}

int64_t CWriteBehind::Wait() {
  State& s = *m_pState;
  std::unique_lock<std::mutex> lock(s.mutex);
  s.cv.wait(lock, [&s] { return !s.queued; });
  if (!s.done) return -EINVAL;  // nothing was handed over
  // Taking the result frees the slot for the next Submit; a second Wait without one returns
  // -EINVAL.
  s.done = false;
  return s.result;
}

}  // namespace VrkTbx
