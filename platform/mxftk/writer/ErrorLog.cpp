/*
 * Keeps one error log for the whole process and hands out mutexes by name. PostToolkitError stamps
 * an entry with the calling thread and the given owner, and OpenErrorLog returns the same log
 * object to each caller, so a clear by one holder shows for the others. The log and the mutex
 * registry have separate locks. Names match only within this process.
 */
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/mxftk/writer/MxfWriter.h"

namespace qvn::platform::mxftk {

namespace {

// Entries beyond this are dropped (oldest first): a writer that never asks
// must not grow the log without end.
constexpr size_t kMaxEntries = 4096;

class ErrorLog final : public IMxfErrorLog {
 public:
  bool HasPending() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_entries.empty();
  }
  std::vector<ToolkitError> Entries() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A copy made under the lock: later posts and clears don't touch it.
    return m_entries;
  }
  void ClearThread(uint64_t threadId) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_entries, [&](const ToolkitError& e) { return e.threadId == threadId; });
  }
  void ClearOwner(uint64_t ownerId) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_entries, [&](const ToolkitError& e) { return e.ownerId == ownerId; });
  }
  void ClearAll() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
  }
  void Post(ToolkitError e) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Runs before the push, so the size never passes kMaxEntries.
    if (m_entries.size() >= kMaxEntries) m_entries.erase(m_entries.begin());
    m_entries.push_back(std::move(e));
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<ToolkitError> m_entries;
};

std::shared_ptr<ErrorLog> TheLog() {
  static const auto log = std::make_shared<ErrorLog>();
  return log;
}

class ProcessMutex final : public IProcessMutex {
 public:
  void Lock() override { m_mutex.lock(); }
  void Unlock() override { m_mutex.unlock(); }

 private:
  // Recursive: the owning thread may lock again, and must unlock as many times before another
  // thread gets in.
  std::recursive_mutex m_mutex;
};

}  // namespace

std::shared_ptr<IMxfErrorLog> OpenErrorLog() { return TheLog(); }

uint64_t CurrentThreadId() { return static_cast<uint64_t>(::syscall(SYS_gettid)); }

void PostToolkitError(uint64_t ownerId, const std::u16string& text) {
  TheLog()->Post({CurrentThreadId(), ownerId, text});
}

std::shared_ptr<IProcessMutex> CreateProcessMutex(const std::string& name, bool initiallyOwned, bool& existed) {
  static std::mutex registryMutex;
  // Weak entries: a mutex lives as long as its holders. Once the last one lets go, the same name
  // yields a new mutex and EXISTED is false.
  static std::map<std::string, std::weak_ptr<ProcessMutex>> registry;
  std::shared_ptr<ProcessMutex> m;
  {
    std::lock_guard<std::mutex> lock(registryMutex);
    m = registry[name].lock();
    // For a mutex that already exists INITIALLYOWNED has no effect; the caller must lock it
    // itself.
    existed = m != nullptr;
    if (!m) {
      m = std::make_shared<ProcessMutex>();
      registry[name] = m;
      // A fresh mutex: locking it here cannot block, and no other caller
      // can take it first.
      if (initiallyOwned) m->Lock();
    }
  }
  return m;
}

}  // namespace qvn::platform::mxftk
