// A center's answer as the proxy reads it: the IsAlive and PostNotification
// responses (HTTP head included) from arbitrary bytes.
#include "notifBasicHttpBinding_USCOREINotificationCenterProxy.h"
#include "reporting/notifcenter/NotifNamespaces.h"
#include "platform/soap/AnswerLimits.h"

#include <cstdint>
#include <sstream>
#include <string>

// Reads the same bytes twice, as an IsAlive answer and as a PostNotification answer, each time
// with a new proxy and stream so that the first parse leaves nothing behind for the second.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and kept for later ones; the proxies get a pointer to its table.
  static notif::NamespaceTable table;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (int op = 0; op < 2; ++op) {
    notif::BasicHttpBinding_USCOREINotificationCenterProxy proxy;
    soap_set_namespaces(proxy.soap, table.Table());
    soap_set_imode(proxy.soap, SOAP_C_UTFSTRING);
    qvn::soapenv::LimitAnswers(proxy.soap);
    std::istringstream in(bytes);
    // gSOAP reads from this stream instead of a socket, so no connection is needed.
    proxy.soap->is = &in;
    if (op == 0) {
      notif::_ns1__IsAliveResponse response;
      (void)proxy.recv_IsAlive(response);
      // The result is optional, so the pointer is tested before the value is read.
      if (response.IsAliveResult != nullptr) (void)*response.IsAliveResult;
    } else {
      notif::_ns1__PostNotificationResponse response;
      (void)proxy.recv_PostNotification(response);
    }
    std::ostringstream report;
    proxy.soap_stream_fault(report);
    proxy.destroy();
  }
  return 0;
}
