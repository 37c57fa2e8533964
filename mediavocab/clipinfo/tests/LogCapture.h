#pragma once

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <memory>
#include <string>

// Collects the messages of one logger (every logger for an empty name, each
// line then led by its logger's name) while it lives.
class LogCapture {
 public:
  explicit LogCapture(std::string logger) : m_app(std::make_shared<Appender>(std::move(logger))) {
    log4cxx::Logger::getRootLogger()->addAppender(m_app);
  }
  ~LogCapture() { log4cxx::Logger::getRootLogger()->removeAppender(m_app); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  const std::string& Text() const { return m_app->text; }

 private:
  class Appender : public log4cxx::AppenderSkeleton {
   public:
    explicit Appender(std::string n) : name(std::move(n)) {}
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      if (name.empty())
        text += e->getLoggerName() + " " + e->getMessage() + "\n";
      else if (e->getLoggerName() == name)
        text += e->getMessage() + "\n";
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
    std::string name, text;
  };
  std::shared_ptr<Appender> m_app;
};
