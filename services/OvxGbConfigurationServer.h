#pragma once

#include <log4cxx/logger.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <string>

#include "mediavocab/settings/RemoteConfiguration.h"
#include "services/BonjourRegistration.h"
#include "services/ConfigurationServer.h"
#include "services/OvxGbConfigMessagesHandler.h"
#include "services/Namespaces.h"
#include "services/ParsingError.h"
#include "services/WebService.h"

class COvxGbJobHandler;

namespace config {
class config__ConfigureRequest;
}

namespace jobsv2 {

inline constexpr const char* kNilUuid = "00000000-0000-0000-0000-000000000000";

struct ConfigurationServiceOptions {
  int port = vrk::kConfigServerPort;
  ServiceHostOptions host;
  BonjourRegistration* registration = nullptr;  // null: the process-wide record
  std::function<std::chrono::steady_clock::time_point()> now;  // empty: the steady clock
  // Wrong shutdown codes from one address within the window that lock it
  // out for the same time.
  int shutdownAttempts = 5;
  std::chrono::seconds shutdownWindow{60};
  // The program's settings the requests change; required.
  std::shared_ptr<qvn::IRemoteConfiguration> settings;
};

// The configuration service: one remote configurator at a time pushes the
// settings (Configure), gives the program back (Release), asks whether it is
// alive and which session it runs, and can shut it down. The configurator is
// bound by its host name and by the address it configured from.
class COvxGbConfigurationServer : public WebService<OvxGbConfigMessagesHandler, vrk::ConfigurationServer> {
 public:
  COvxGbConfigurationServer(COvxGbJobHandler& jobHandler, std::function<void()> configurationChanged,
                            ConfigurationServiceOptions options = {});
  ~COvxGbConfigurationServer() override;

  int Configure(config::_config__Configure* request, config::_config__ConfigureResponse* response) override;
  int Release(config::_config__Release* request, config::_config__ReleaseResponse* response) override;
  int Shutdown(config::_config__Shutdown* request, config::_config__ShutdownResponse* response) override;
  int IsAlive(config::_config__IsAlive* request, config::_config__IsAliveResponse* response) override;
  int GetCurrentSessionId(config::_config__GetCurrentSessionId* request,
                          config::_config__GetCurrentSessionIdResponse* response) override;
  void OnServiceStatusChanged() override;

  void LogRequest(const config::config__ConfigureRequest& request);
  void SetAlive(bool alive) { m_alive = alive; }
  bool IsAliveFlag() const { return m_alive; }
  // Called by a Shutdown with the right code; without one Shutdown fails.
  void SetShutdownCallback(std::function<void()> callback);
  // The address the recorded configurator configured from; empty when none.
  std::string ConfiguratorAddress() const;

 private:
  BonjourRegistration& Registration();
  bool ShutdownLockedOut(const std::string& address);
  void NoteWrongShutdownCode(const std::string& address);
  std::chrono::steady_clock::time_point Now() const;

  std::atomic<bool> m_alive{true};
  COvxGbJobHandler& m_jobHandler;
  std::function<void()> m_configurationChanged;
  ConfigurationServiceOptions m_options;
  log4cxx::LoggerPtr m_logger;

  // Serialises the configurator check with the settings step and the
  // address it records.
  mutable std::mutex m_configLock;
  std::string m_configuratorAddress;

  std::mutex m_shutdownLock;
  std::function<void()> m_shutdownCallback;
  struct Attempts {
    std::deque<std::chrono::steady_clock::time_point> wrong;
    std::chrono::steady_clock::time_point lockedUntil{};
  };
  std::map<std::string, Attempts> m_shutdownAttempts;
};

}  // namespace jobsv2
