#pragma once

namespace config {
class _config__Configure;
class _config__ConfigureResponse;
class _config__Release;
class _config__ReleaseResponse;
class _config__Shutdown;
class _config__ShutdownResponse;
class _config__IsAlive;
class _config__IsAliveResponse;
class _config__GetCurrentSessionId;
class _config__GetCurrentSessionIdResponse;
}  // namespace config

// The operations of the configuration service. Each returns 0, or the
// engine's error code after setting a fault on the context that the
// response object's back-pointer names.
class OvxGbConfigMessagesHandler {
 public:
  virtual ~OvxGbConfigMessagesHandler() = default;
  virtual int Configure(config::_config__Configure* request, config::_config__ConfigureResponse* response) = 0;
  virtual int Release(config::_config__Release* request, config::_config__ReleaseResponse* response) = 0;
  virtual int Shutdown(config::_config__Shutdown* request, config::_config__ShutdownResponse* response) = 0;
  virtual int IsAlive(config::_config__IsAlive* request, config::_config__IsAliveResponse* response) = 0;
  virtual int GetCurrentSessionId(config::_config__GetCurrentSessionId* request,
                                  config::_config__GetCurrentSessionIdResponse* response) = 0;
  virtual void OnServiceStatusChanged() = 0;
};
