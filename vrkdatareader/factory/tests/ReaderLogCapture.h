/*
 * Attaches an in-memory appender to the logger on construction and detaches it on destruction, so
 * a test can search what was logged in between.
 */
#pragma once

// Collects the lines of the readers' logger while it lives, each as
// "LEVEL message".

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <memory>
#include <mutex>
#include <string>
#include "testsupport/LoggedLine.h"

class ReaderLogCapture {
 public:
  ReaderLogCapture() : m_app(std::make_shared<Appender>()) {
    m_logger = log4cxx::Logger::getLogger("quorvane.core");
    // Lets info and debug lines through as well; the level stays at debug after the capture ends.
    m_logger->setLevel(log4cxx::Level::getDebug());
    m_logger->addAppender(m_app);
  }
  ~ReaderLogCapture() { m_logger->removeAppender(m_app); }
  // A copy would share the appender, and its destructor would detach it while the original is
  // still collecting.
  ReaderLogCapture(const ReaderLogCapture&) = delete;
  ReaderLogCapture& operator=(const ReaderLogCapture&) = delete;
  std::string Text() const {
    std::lock_guard<std::mutex> lock(m_app->mutex);
    return m_app->text;
  }
  bool Has(const std::string& s) const { return Text().find(s) != std::string::npos; }

 private:
  class Appender : public log4cxx::AppenderSkeleton {
   public:
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      // Text() takes the same mutex, so a line logged from another thread is never read half
      // appended.
      std::lock_guard<std::mutex> lock(mutex);
      text += e->getLevel()->toString() + " " + qvn::testsupport::AsLogged(e) + "\n";
    }
    void close() override {}
    // The line is put together in append, so no layout has to be set.
    bool requiresLayout() const override { return false; }
    mutable std::mutex mutex;
    std::string text;
  };
  log4cxx::LoggerPtr m_logger;
  std::shared_ptr<Appender> m_app;
};
