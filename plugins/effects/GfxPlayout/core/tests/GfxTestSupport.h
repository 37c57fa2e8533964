#pragma once

// What the graphics playout core's tests share: a sandboxed data root with
// the settings file, and every log line of the process while alive.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include "platform/paths/paths.h"
#include "testsupport/testsupport.h"

namespace gfxtest {

struct CLine {
  std::string level;  // "INFO", "WARN", "ERROR"...
  std::string text;
};

// All log lines of every logger (the root set to ALL) while alive.
class CLogLines {
 public:
  CLogLines() : m_Root(log4cxx::Logger::getRootLogger()), m_Level(m_Root->getLevel()) {
    m_pAppender = std::make_shared<CAppender>();
    m_Root->addAppender(m_pAppender);
    m_Root->setLevel(log4cxx::Level::getAll());
  }
  ~CLogLines() {
    m_Root->removeAppender(m_pAppender);
    m_Root->setLevel(m_Level);
  }
  CLogLines(const CLogLines&) = delete;
  CLogLines& operator=(const CLogLines&) = delete;

  const std::vector<CLine>& Lines() const { return m_pAppender->lines; }
  std::vector<std::string> At(const std::string& level) const {
    std::vector<std::string> out;
    for (const auto& l : Lines())
      if (l.level == level) out.push_back(l.text);
    return out;
  }
  bool Contains(const std::string& part) const {
    for (const auto& l : Lines())
      if (l.text.find(part) != std::string::npos) return true;
    return false;
  }
  void Clear() { m_pAppender->lines.clear(); }

 private:
  class CAppender : public log4cxx::AppenderSkeleton {
   public:
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      lines.push_back({e->getLevel()->toString(), e->getMessage()});
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
    std::vector<CLine> lines;
  };
  log4cxx::LoggerPtr m_Root;
  log4cxx::LevelPtr m_Level;
  std::shared_ptr<CAppender> m_pAppender;
};

// A data root of its own, where "orad.cfg" is written.
class CSettingsRoot {
 public:
  std::filesystem::path SettingsFile() const { return qvn::platform::ProgramConfigFolder() / "orad.cfg"; }
  void Write(const std::string& content) const {
    std::filesystem::create_directories(SettingsFile().parent_path());
    qvn::testsupport::WriteFile(SettingsFile(), content);
  }
  void Remove() const { std::filesystem::remove(SettingsFile()); }

 private:
  qvn::testsupport::ScopedRoot m_Root;
};

}  // namespace gfxtest
