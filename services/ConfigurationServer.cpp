#include "services/ConfigurationServer.h"

#include <new>

#include "configH.h"

std::atomic<OvxGbConfigMessagesHandler*> g_configMessagesHandler{nullptr};

namespace vrk {

config::BasicHttpBinding_USCOREIQvnConfigServiceService* NewConfigService() {
  // Tree mode: ids and hrefs of a request are plain attributes, so no object
  // of a request is shared or forward-referenced.
  return new (std::nothrow) config::BasicHttpBinding_USCOREIQvnConfigServiceService(
      SOAP_C_UTFSTRING | SOAP_XML_TREE, SOAP_C_UTFSTRING | SOAP_XML_TREE);
}

ConfigurationServer::ConfigurationServer(int port, std::ostream& log, const jobsv2::ServiceHostOptions& options)
    : WServer(kConfigServerPath, port, log, options, NewConfigService()) {}

ConfigurationServer::~ConfigurationServer() { Shutdown(); }

void ConfigurationServer::SetCurrentHandler(OvxGbConfigMessagesHandler* handler) {
  g_configMessagesHandler.store(handler);
}

}  // namespace vrk

// The generated operations hand each request to the registered handler.
namespace config {

int BasicHttpBinding_USCOREIQvnConfigServiceService::Configure(_config__Configure* request,
                                                               _config__ConfigureResponse& response) {
  auto* handler = g_configMessagesHandler.load();
  return handler ? handler->Configure(request, &response) : -1;
}

int BasicHttpBinding_USCOREIQvnConfigServiceService::Release(_config__Release* request,
                                                             _config__ReleaseResponse& response) {
  auto* handler = g_configMessagesHandler.load();
  return handler ? handler->Release(request, &response) : -1;
}

int BasicHttpBinding_USCOREIQvnConfigServiceService::Shutdown(_config__Shutdown* request,
                                                              _config__ShutdownResponse& response) {
  auto* handler = g_configMessagesHandler.load();
  return handler ? handler->Shutdown(request, &response) : -1;
}

int BasicHttpBinding_USCOREIQvnConfigServiceService::IsAlive(_config__IsAlive* request,
                                                             _config__IsAliveResponse& response) {
  auto* handler = g_configMessagesHandler.load();
  return handler ? handler->IsAlive(request, &response) : -1;
}

int BasicHttpBinding_USCOREIQvnConfigServiceService::GetCurrentSessionId(
    _config__GetCurrentSessionId* request, _config__GetCurrentSessionIdResponse& response) {
  auto* handler = g_configMessagesHandler.load();
  return handler ? handler->GetCurrentSessionId(request, &response) : -1;
}

}  // namespace config
