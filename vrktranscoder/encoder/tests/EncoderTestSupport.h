#pragma once

#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"
#include "testsupport/LoggedLine.h"

// Collects the lines of the encoder framework's logger while it lives.
class EncoderLogCapture {
 public:
  EncoderLogCapture() : m_app(std::make_shared<Appender>()) {
    log4cxx::Logger::getLogger("vrkedit.encoder")->addAppender(m_app);
  }
  ~EncoderLogCapture() { log4cxx::Logger::getLogger("vrkedit.encoder")->removeAppender(m_app); }
  EncoderLogCapture(const EncoderLogCapture&) = delete;
  EncoderLogCapture& operator=(const EncoderLogCapture&) = delete;
  bool Has(const std::string& text) const {
    for (const auto& l : m_app->lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  const std::vector<std::string>& Lines() const { return m_app->lines; }

 private:
  class Appender : public log4cxx::AppenderSkeleton {
   public:
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      lines.push_back(qvn::testsupport::AsLogged(e));
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
    std::vector<std::string> lines;
  };
  std::shared_ptr<Appender> m_app;
};

// A data root of the test's own whose registry holds the installation's serial
// number, which the clip ids of block files need; nothing reaches the machine's.
struct InstallationRoot {
  explicit InstallationRoot(const std::string& prefix, std::uint32_t serial = 120020) : root(prefix) {
    const qvn::platform::Registry registry;
    auto key = registry.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
    if (!key || !key->SetDword("Global Serial Number", serial)) ADD_FAILURE() << "the serial number cannot be set";
  }
  qvn::testsupport::ScopedRoot root;
};
