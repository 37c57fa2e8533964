#include "platform/win32/ProcessMutex.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths/paths.h"
#include "platform/win32/FileLock.h"
#include "platform/win32/NamedMutex.h"

namespace qvn::platform {

struct ProcessMutex::Block {
  // kReady once `mutex` is set up; 0 in a new file.
  std::atomic<uint64_t> ready;
  pthread_mutex_t mutex;
};

namespace {

static_assert(std::atomic<uint64_t>::is_always_lock_free, "the ready word is shared between processes");

// Names the layout, so a file of another layout is refused, not misread.
constexpr uint64_t kReady = 0x514D5458'00000000ull | (sizeof(pthread_mutex_t) << 8) | 1u;
constexpr size_t kMapSize = 4096;

[[noreturn]] void Fail(int err, const std::string& what, const std::filesystem::path& file) {
  throw std::system_error(err, std::generic_category(), what + " " + file.string());
}

void InitMutex(pthread_mutex_t* m, const std::filesystem::path& file) {
  pthread_mutexattr_t attr;
  int rc = pthread_mutexattr_init(&attr);
  if (rc == 0) rc = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  if (rc == 0) rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  if (rc == 0) rc = pthread_mutex_init(m, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) Fail(rc, "cannot set up the mutex in", file);
}

// Closes the descriptor on every way out; the mapping outlives it.
struct Fd {
  int fd;
  ~Fd() { ::close(fd); }
};

}  // namespace

std::filesystem::path ProcessMutex::FileFor(std::string_view name) {
  return RuntimeDir() / ("pmutex-" + NamedMutex::EncodeName(name));
}

ProcessMutex::ProcessMutex(std::string_view name) {
  static_assert(sizeof(Block) <= kMapSize);
  const std::filesystem::path file = FileFor(name);
  const Fd fd{::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)};
  if (fd.fd < 0) Fail(errno, "cannot open mutex file", file);
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) Fail(errno, "cannot read mutex file", file);
  if (!S_ISREG(st.st_mode)) Fail(EINVAL, "not a regular file:", file);
  // Whoever finds the file new sets it up under its flock; the others wait
  // for that on the same flock. A set-up cut short by death leaves the word
  // unset, and the next opener does it again.
  bool flocked = false;
  auto takeFlock = [&] {
    const int rc = LockFileWithTimeout(fd.fd, kInfinite);
    if (rc != 0) Fail(rc, "cannot lock mutex file", file);
    flocked = true;
  };
  if (static_cast<uint64_t>(st.st_size) < kMapSize) {
    takeFlock();
    if (::fstat(fd.fd, &st) != 0) Fail(errno, "cannot read mutex file", file);
    if (st.st_size == 0) {
      if (::ftruncate(fd.fd, kMapSize) != 0) Fail(errno, "cannot size mutex file", file);
    } else if (static_cast<uint64_t>(st.st_size) < kMapSize) {
      Fail(EPROTO, "not a mutex file:", file);
    }
  }
  void* p = ::mmap(nullptr, kMapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.fd, 0);
  if (p == MAP_FAILED) Fail(errno, "cannot map mutex file", file);
  auto* block = static_cast<Block*>(p);
  try {
    uint64_t ready = block->ready.load(std::memory_order_acquire);
    if (ready != kReady && !flocked) {
      takeFlock();
      ready = block->ready.load(std::memory_order_acquire);
    }
    if (ready == 0) {
      InitMutex(&block->mutex, file);
      block->ready.store(kReady, std::memory_order_release);
    } else if (ready != kReady) {
      Fail(EPROTO, "not a mutex file:", file);
    }
  } catch (...) {
    ::munmap(p, kMapSize);
    throw;
  }
  if (flocked) ::flock(fd.fd, LOCK_UN);
  m_block = block;
}

ProcessMutex::~ProcessMutex() { ::munmap(m_block, kMapSize); }

WaitStatus ProcessMutex::Lock() {
  switch (pthread_mutex_lock(&m_block->mutex)) {
    case 0:
      return WaitStatus::Signaled;
    case EOWNERDEAD:
      // Its owner died holding it: it is ours now, and usable again.
      pthread_mutex_consistent(&m_block->mutex);
      return WaitStatus::Abandoned;
    default:
      return WaitStatus::Failed;
  }
}

void ProcessMutex::Unlock() { pthread_mutex_unlock(&m_block->mutex); }

}  // namespace qvn::platform
