#pragma once

#include "testsupport/testsupport.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace archive_test {

// The test's sandbox: a temporary folder that is also the data root and the
// runtime folder, so the file settings of the readers never come from the
// real hive.
struct TempDir : qvn::testsupport::ScopedRoot {
  TempDir() : ScopedRoot("qvn-tarro-") {}
  std::string File(const std::string& name) const { return Dir().FileString(name); }
};

// Collects the messages of the module's logger while it lives.
class LogCapture {
 public:
  LogCapture() : m_appender(std::make_shared<Appender>()), m_logger(log4cxx::Logger::getLogger("quorvane.mxfmeta")) {
    m_oldLevel = m_logger->getLevel();
    m_logger->setLevel(log4cxx::Level::getTrace());
    m_logger->addAppender(m_appender);
  }
  ~LogCapture() {
    m_logger->removeAppender(m_appender);
    m_logger->setLevel(m_oldLevel);
  }
  bool Contains(const std::string& part) const {
    std::lock_guard<std::mutex> lock(m_appender->mutex);
    return std::any_of(m_appender->lines.begin(), m_appender->lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  size_t Count(const std::string& part) const {
    std::lock_guard<std::mutex> lock(m_appender->mutex);
    return static_cast<size_t>(std::count_if(m_appender->lines.begin(), m_appender->lines.end(),
                                             [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }

 private:
  class Appender : public log4cxx::AppenderSkeleton {
   public:
    std::mutex mutex;
    std::vector<std::string> lines;
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(e->getMessage());
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
  };
  std::shared_ptr<Appender> m_appender;
  log4cxx::LoggerPtr m_logger;
  log4cxx::LevelPtr m_oldLevel;
};

}  // namespace archive_test
