#include "services/ServiceHostOptions.h"

#include <algorithm>
#include <cstring>

namespace jobsv2 {

ServiceHostOptions ServiceHostOptionsFrom(const qvn::SoapHostSettings& soap) {
  ServiceHostOptions o;
  o.bindAddress = soap.bindAddress;
  o.allowedClients = soap.allowedClients;
  o.maxRequestBytes = soap.maxRequestBytes;
  o.maxXmlDepth = soap.maxXmlDepth;
  o.headDeadline = std::chrono::milliseconds(soap.headDeadlineMs);
  o.bodyFloorRate = soap.bodyFloorRate;
  o.maxHeldBytes = soap.maxHeldBytes;
  return o;
}

int ServicePortFrom(const qvn::SoapHostSettings& soap, const char* name, int fallback) {
  int port = 0;
  if (std::strcmp(name, kSettingSoapJobPort) == 0) port = soap.jobPort;
  if (std::strcmp(name, kSettingSoapConfigPort) == 0) port = soap.configPort;
  return port > 0 ? port : fallback;
}

bool IsAllowedClient(const std::string& peer, const std::vector<std::string>& allowed) {
  std::string address = peer;
  if (address.rfind("::ffff:", 0) == 0 && address.find('.') != std::string::npos) address = address.substr(7);
  return !address.empty() && std::find(allowed.begin(), allowed.end(), address) != allowed.end();
}

}  // namespace jobsv2
