#include "toolbox/log/LogMutex.h"

#include <cerrno>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/paths/paths.h"

namespace VrkTbx::detail {
namespace {

// One lock file per name in the runtime folder; within the process a
// recursive mutex per name, because flock does not exclude threads that share
// a descriptor and excludes two descriptors of one process from each other.
struct Shared {
  std::recursive_mutex mutex;
  int fd = -1;
  int depth = 0;
  pid_t pid = 0;
};

std::mutex g_tableMutex;
std::map<std::string, std::weak_ptr<Shared>>& Table() {
  static auto* p = new std::map<std::string, std::weak_ptr<Shared>>();
  return *p;
}

class CFlockMutex : public CLogMutex {
 public:
  explicit CFlockMutex(std::shared_ptr<Shared> s) : m_s(std::move(s)) {}
  void Lock() override {
    m_s->mutex.lock();
    if (m_s->depth++ == 0) {
      while (::flock(m_s->fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  void Unlock() override {
    if (--m_s->depth == 0) ::flock(m_s->fd, LOCK_UN);
    m_s->mutex.unlock();
  }

 private:
  std::shared_ptr<Shared> m_s;
};

struct SharedDeleter {
  void operator()(Shared* p) const {
    if (p->fd >= 0) ::close(p->fd);
    delete p;
  }
};

}  // namespace

std::unique_ptr<CLogMutex> CLogMutex::Create(const std::string& sName) {
  std::lock_guard<std::mutex> g(g_tableMutex);
  auto& t = Table();
  // A child of fork() shares the parent's lock description: give it its own.
  if (auto s = t[sName].lock(); s && s->pid == ::getpid()) return std::make_unique<CFlockMutex>(s);
  std::string sFile;
  try {
    sFile = (qvn::platform::RuntimeDir() / ("mutex." + sName)).string();
  } catch (const std::exception&) {
    return nullptr;
  }
  int fd = ::open(sFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::shared_ptr<Shared> s(new Shared, SharedDeleter());
  s->fd = fd;
  s->pid = ::getpid();
  t[sName] = s;
  return std::make_unique<CFlockMutex>(s);
}

}  // namespace VrkTbx::detail
