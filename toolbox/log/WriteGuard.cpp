#include "toolbox/log/WriteGuard.h"

#include <atomic>
#include <filesystem>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <log4cxx/appender.h>
#include <log4cxx/fileappender.h>
#include <log4cxx/writerappender.h>
#include <log4cxx/helpers/object.h>
#include <log4cxx/helpers/pool.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/rolling/rollingfileappender.h>
#include <log4cxx/spi/appenderattachable.h>
#include <log4cxx/spi/hierarchyeventlistener.h>
#include <log4cxx/spi/loggerrepository.h>

namespace VrkTbx::Log {
namespace {

namespace fs = std::filesystem;
namespace l4 = ::log4cxx;
namespace helpers = ::log4cxx::helpers;

thread_local uint64_t t_failedLines = 0;
thread_local bool t_keptLines = false;
// How many guards' notes are being logged on this thread: a note may bring
// another appender back (each comes back once, so this ends), never more
// than a few deep.
thread_local int t_noteDepth = 0;
std::atomic<uint64_t> g_droppedLines{0};

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What the guards of one appender share (an appender attached to several
// loggers has one guard in each).
struct GuardState {
  std::mutex mutex;
  std::atomic<bool> failing{false};
  uint64_t dropped = 0;
  int64_t lastReopen = 0;
};

std::shared_ptr<GuardState> StateOf(const l4::Appender* inner) {
  static std::mutex mutex;
  static auto* states = new std::map<const l4::Appender*, std::weak_ptr<GuardState>>();
  std::lock_guard<std::mutex> lock(mutex);
  std::weak_ptr<GuardState>& slot = (*states)[inner];
  std::shared_ptr<GuardState> state = slot.lock();
  if (!state) {
    state = std::make_shared<GuardState>();
    slot = state;
  }
  return state;
}

std::string Describe(const l4::AppenderPtr& inner) {
  if (auto file = l4::cast<l4::FileAppender>(inner)) return file->getFile();
  return "appender " + inner->getName();
}

// Each log4cxx class in a namespace of its own: the class macros open a
// namespace "log4cxx" where they stand.
namespace guard_appender {

class GuardAppender : public virtual l4::Appender, public virtual l4::helpers::Object {
 public:
  DECLARE_ABSTRACT_LOG4CXX_OBJECT(GuardAppender)
  BEGIN_LOG4CXX_CAST_MAP()
  LOG4CXX_CAST_ENTRY(GuardAppender)
  LOG4CXX_CAST_ENTRY(l4::Appender)
  END_LOG4CXX_CAST_MAP()

  explicit GuardAppender(l4::AppenderPtr inner) : m_inner(std::move(inner)), m_state(StateOf(m_inner.get())) {}

  void doAppend(const l4::spi::LoggingEventPtr& event, l4::helpers::Pool& pool) override {
    if (m_state->failing.load()) Reopen();
    std::string what;
    try {
      m_inner->doAppend(event, pool);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "unknown error";
    }
    if (!what.empty()) {
      Failed(what);
      return;
    }
    if (m_state->failing.load()) Recovered();
  }

  void addFilter(const l4::spi::FilterPtr filter) override { m_inner->addFilter(filter); }
  l4::spi::FilterPtr getFilter() const override { return m_inner->getFilter(); }
  void clearFilters() override { m_inner->clearFilters(); }
  void close() override {
    try {
      m_inner->close();
    } catch (...) {
    }
  }
  l4::LogString getName() const override { return m_inner->getName(); }
  void setLayout(const l4::LayoutPtr layout) override { m_inner->setLayout(layout); }
  l4::LayoutPtr getLayout() const override { return m_inner->getLayout(); }
  void setName(const l4::LogString& name) override { m_inner->setName(name); }
  bool requiresLayout() const override { return m_inner->requiresLayout(); }
  void activateOptions(l4::helpers::Pool& pool) override { m_inner->activateOptions(pool); }
  void setOption(const l4::LogString& option, const l4::LogString& value) override {
    m_inner->setOption(option, value);
  }

 private:
  void Failed(const std::string& what) {
    ++t_failedLines;
    bool first;
    {
      std::lock_guard<std::mutex> lock(m_state->mutex);
      if (!t_keptLines) {
        ++m_state->dropped;
        g_droppedLines.fetch_add(1);
      }
      first = !m_state->failing.exchange(true);
      if (first) m_state->lastReopen = SteadyMs();
    }
    if (first)
      std::fprintf(stderr, "Log: cannot write to %s (%s); its lines are %s until it can be written again\n",
                   Describe(m_inner).c_str(), what.c_str(), t_keptLines ? "kept by their writer" : "dropped");
  }

  void Recovered() {
    uint64_t dropped;
    {
      std::lock_guard<std::mutex> lock(m_state->mutex);
      if (!m_state->failing.exchange(false)) return;
      dropped = m_state->dropped;
      m_state->dropped = 0;
    }
    const std::string note =
        dropped > 0 ? std::to_string(dropped) + " log lines could not be written to " + Describe(m_inner) +
                          "; it is written again"
                    : Describe(m_inner) + " is written again";
    std::fprintf(stderr, "Log: %s\n", note.c_str());
    if (t_noteDepth >= 4) return;
    ++t_noteDepth;
    LOG4CXX_WARN(l4::Logger::getLogger("quorvane.log"), note);
    --t_noteDepth;
  }

  // A plain file appender opens its file again, at most once a second: the
  // file may have been moved or replaced since its write failed.
  void Reopen() {
    auto file = l4::cast<l4::FileAppender>(m_inner);
    if (!file || l4::cast<l4::rolling::RollingFileAppender>(m_inner)) return;
    {
      std::lock_guard<std::mutex> lock(m_state->mutex);
      const int64_t now = SteadyMs();
      if (now - m_state->lastReopen < 1000) return;
      m_state->lastReopen = now;
    }
    // An appender that cannot open its file drops what it is given without
    // a word: it is reopened only when the file can be opened, else a
    // dropped line would pass for one written.
    const fs::path path = file->getFile();
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ::close(fd);
    try {
      l4::helpers::Pool pool;
      file->activateOptions(pool);
    } catch (...) {
    }
  }

  const l4::AppenderPtr m_inner;
  const std::shared_ptr<GuardState> m_state;
};

IMPLEMENT_LOG4CXX_OBJECT(GuardAppender)

}  // namespace guard_appender

using guard_appender::GuardAppender;

bool IsGuard(const l4::Appender* appender) { return dynamic_cast<const GuardAppender*>(appender) != nullptr; }

// Puts APPENDER of OWNER (a logger or an appender that holds appenders, as an
// asynchronous one) behind a guard; an appender that holds others keeps its
// place and its appenders are guarded instead, since they are the ones that
// write. Only the appenders that write a file or a stream (log4cxx's file,
// rolling and console appenders all derive from WriterAppender) throw on a
// failed write; others keep their place, so that their owners still find
// them where they put them.
void Guard(l4::spi::AppenderAttachable& owner, const l4::AppenderPtr& appender, int depth = 0) {
  if (!appender || IsGuard(appender.get()) || depth > 8) return;
  if (auto* holder = dynamic_cast<l4::spi::AppenderAttachable*>(appender.get())) {
    for (const l4::AppenderPtr& child : holder->getAllAppenders()) Guard(*holder, child, depth + 1);
    return;
  }
  if (!l4::cast<l4::WriterAppender>(appender)) return;
  owner.removeAppender(appender);
  owner.addAppender(std::make_shared<GuardAppender>(appender));
}

void GuardAll(const l4::LoggerPtr& logger) {
  if (!logger) return;
  for (const l4::AppenderPtr& appender : logger->getAllAppenders()) Guard(*logger, appender);
}

namespace guard_listener {

class GuardListener : public virtual l4::spi::HierarchyEventListener, public virtual l4::helpers::Object {
 public:
  DECLARE_ABSTRACT_LOG4CXX_OBJECT(GuardListener)
  BEGIN_LOG4CXX_CAST_MAP()
  LOG4CXX_CAST_ENTRY(l4::spi::HierarchyEventListener)
  END_LOG4CXX_CAST_MAP()

  void addAppenderEvent(const l4::Logger* logger, const l4::Appender* appender) override {
    if (!logger || !appender || IsGuard(appender)) return;
    // The event hands both out as const; the logger's list is ours to change.
    auto* owner = const_cast<l4::Logger*>(logger);
    for (const l4::AppenderPtr& held : owner->getAllAppenders())
      if (held.get() == appender) {
        Guard(*owner, held);
        return;
      }
  }
  void removeAppenderEvent(const l4::Logger*, const l4::Appender*) override {}
};

IMPLEMENT_LOG4CXX_OBJECT(GuardListener)

}  // namespace guard_listener

using guard_listener::GuardListener;

}  // namespace

void GuardLogWrites() {
  static std::mutex mutex;
  static l4::spi::LoggerRepository* listened = nullptr;
  l4::spi::LoggerRepositoryPtr repository = l4::LogManager::getLoggerRepository();
  if (!repository) return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (listened != repository.get()) {
      repository->addHierarchyEventListener(std::make_shared<GuardListener>());
      listened = repository.get();
    }
  }
  GuardAll(repository->getRootLogger());
  for (const l4::LoggerPtr& logger : repository->getCurrentLoggers()) GuardAll(logger);
}

uint64_t ThreadFailedLines() { return t_failedLines; }

uint64_t DroppedLogLines() { return g_droppedLines.load(); }

CKeptLines::CKeptLines() : m_outer(!t_keptLines) { t_keptLines = true; }

CKeptLines::~CKeptLines() {
  if (m_outer) t_keptLines = false;
}

}  // namespace VrkTbx::Log
