/*
 * Records what the module's logger emits during a test. The constructor turns info on and attaches
 * an appender, each logged event is then pushed into that appender's list, and the destructor
 * detaches it.
 */
#pragma once

#include "mediavocab/clipmeta/clipinfo/MxfMetaLogger.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/level.h>
#include <log4cxx/spi/loggingevent.h>

#include <memory>
#include <string>
#include <vector>

// Collects the messages of the module's logger (info level on) while alive.
class LogCapture {
 public:
  struct Event {
    std::string level, function, message;
  };

  LogCapture() : m_appender(std::make_shared<Appender>()) {
    GetMxfMetaLogger()->setLevel(log4cxx::Level::getInfo());
    GetMxfMetaLogger()->addAppender(m_appender);
  }
  // The logger lives as long as the process, so an appender left attached would go on collecting
  // from later tests. The level stays at info.
  ~LogCapture() { GetMxfMetaLogger()->removeAppender(m_appender); }

  // Refers to the live list, which grows with further logging and is emptied by Clear.
  const std::vector<Event>& events() const { return m_appender->events; }
  bool Contains(const std::string& text) const {
    for (const Event& e : m_appender->events) {
      if (e.message.find(text) != std::string::npos) return true;
    }
    return false;
  }
  void Clear() { m_appender->events.clear(); }

 private:
  class Appender : public log4cxx::AppenderSkeleton {
   public:
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      events.push_back({e->getLevel()->toString(), e->getLocationInformation().getMethodName(), e->getMessage()});
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
    std::vector<Event> events;
  };
  std::shared_ptr<Appender> m_appender;
};
