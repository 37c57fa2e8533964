#pragma once

#include <atomic>
#include <ostream>

#include "configBasicHttpBinding_USCOREIQvnConfigServiceService.h"
#include "services/OvxGbConfigMessagesHandler.h"
#include "services/ServiceHostOptions.h"
#include "services/WServer.h"

// The registered configuration handler; null while none is registered, and
// then every operation ends the connection unanswered.
extern std::atomic<OvxGbConfigMessagesHandler*> g_configMessagesHandler;

namespace vrk {

inline constexpr const char* kConfigServerPath = "/Services/Morvic/ConfigServer";
inline constexpr int kConfigServerPort = 9005;

// A new configuration service object in the UTF-8 string and tree modes
// with the unit's namespace table; null when it cannot be allocated.
config::BasicHttpBinding_USCOREIQvnConfigServiceService* NewConfigService();

// The serving loop of the configuration service.
class ConfigurationServer : public WServer<config::BasicHttpBinding_USCOREIQvnConfigServiceService> {
 public:
  ConfigurationServer(int port, std::ostream& log, const jobsv2::ServiceHostOptions& options = {});
  ~ConfigurationServer() override;
  static void SetCurrentHandler(OvxGbConfigMessagesHandler* handler);
};

}  // namespace vrk
