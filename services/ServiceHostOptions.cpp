#include "services/ServiceHostOptions.h"

#include <algorithm>
#include <sstream>

#include "platform/registry/registry.h"

namespace jobsv2 {

namespace {

constexpr const char* kProductKey = "Software\\Vrk Systems\\Quorvane";

}  // namespace

ServiceHostOptions ServiceHostOptionsFromSettings() {
  ServiceHostOptions o;
  qvn::platform::Registry registry;
  auto key = registry.OpenKey(qvn::platform::RegHive::CurrentUser, kProductKey);
  if (!key) return o;
  o.bindAddress = key->ReadString(kSettingSoapBindAddress, o.bindAddress);
  if (auto list = key->GetMultiString(kSettingSoapAllowedClients)) {
    o.allowedClients = *list;
  } else if (auto text = key->GetString(kSettingSoapAllowedClients)) {
    std::string item;
    std::istringstream in(*text);
    o.allowedClients.clear();
    while (in >> item) {
      std::stringstream parts(item);
      std::string part;
      while (std::getline(parts, part, ',')) {
        if (!part.empty()) o.allowedClients.push_back(part);
      }
    }
  }
  o.maxRequestBytes = key->ReadQword(kSettingSoapMaxRequestBytes, o.maxRequestBytes);
  o.maxXmlDepth = key->ReadDword(kSettingSoapMaxXmlDepth, o.maxXmlDepth);
  return o;
}

int ServicePortFromSettings(const char* name, int fallback) {
  qvn::platform::Registry registry;
  auto key = registry.OpenKey(qvn::platform::RegHive::CurrentUser, kProductKey);
  if (!key) return fallback;
  const uint32_t port = key->ReadDword(name, static_cast<uint32_t>(fallback));
  return port > 0 && port <= 65535 ? static_cast<int>(port) : fallback;
}

bool IsAllowedClient(const std::string& peer, const std::vector<std::string>& allowed) {
  std::string address = peer;
  if (address.rfind("::ffff:", 0) == 0 && address.find('.') != std::string::npos) address = address.substr(7);
  return !address.empty() && std::find(allowed.begin(), allowed.end(), address) != allowed.end();
}

}  // namespace jobsv2
