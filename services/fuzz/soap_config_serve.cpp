// Bytes of an HTTP request through the configuration service's serve, read
// from memory and answered into memory, with a handler that answers every
// operation and refuses Configure without a request.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "configH.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "services/ConfigurationServer.h"
#include "services/ParsingError.h"
#include "services/RequestLimits.h"
#include "services/fuzz/ServeBytes.h"

namespace {

// Two answers hold pointers to members of this object, so it must outlive the serve call that
// writes them. No operation changes those members, so one input leaves nothing behind for the
// next.
class Handler : public OvxGbConfigMessagesHandler {
 public:
  int Configure(config::_config__Configure* request, config::_config__ConfigureResponse* response) override {
    // The operation element can be present while the element inside it is absent, so both pointers
    // are tested before use.
    if (!request || !request->request) {
      return jobsv2::BuildStatusFaultXml(
          jobsv2::ParsingError(XStatus_RequestRefused, "Request object could not be parsed", ""), response->soap);
    }
    return 0;
  }
  int Release(config::_config__Release*, config::_config__ReleaseResponse*) override { return 0; }
  int Shutdown(config::_config__Shutdown* request, config::_config__ShutdownResponse* response) override {
    // Only the code 1 is accepted. A missing request or another code, such as 0, gets the fault,
    // built on the response's own context.
    if (request && request->SecurityCode == 1) return 0;
    return jobsv2::BuildStatusFaultXml(jobsv2::ParsingError(XStatus_InvalidRequestValue, "Shutdown/@SecurityCode", "x"),
                                       response->soap);
  }
  int IsAlive(config::_config__IsAlive*, config::_config__IsAliveResponse* response) override {
    // The response takes an address, not a copy. The member belongs to the handler, so the
    // context's clean-up does not free it.
    response->IsAliveResult = &m_alive;
    return 0;
  }
  int GetCurrentSessionId(config::_config__GetCurrentSessionId*,
                          config::_config__GetCurrentSessionIdResponse* response) override {
    response->GetCurrentSessionIdResult = &m_session;
    return 0;
  }
  void OnServiceStatusChanged() override {}

 private:
  bool m_alive = true;
  std::string m_session = "00000000-0000-0000-0000-000000000000";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Handler handler;
  // Set before serving, because the service created inside ServeBytes finds its handler through
  // this static setting.
  vrk::ConfigurationServer::SetCurrentHandler(&handler);
  ServeBytes(data, size, vrk::NewConfigService);
  return 0;
}
