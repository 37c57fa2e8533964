#include "mediavocab/settings/CommonSettings.h"

#include <cstdint>
#include <optional>

#include "platform/registry/registry.h"

namespace qvn::settings {
namespace {

constexpr const char* kCommonKey = "SOFTWARE\\Vrk Systems\\Common";

std::optional<platform::RegistryKey> CommonKey() {
  const platform::Registry registry;
  auto key = registry.OpenKey(platform::RegHive::LocalMachine, kCommonKey);
  if (!key) return std::nullopt;
  return std::move(key).value();
}

}  // namespace

std::string OvxGatewayAddress() {
  const auto key = CommonKey();
  std::string value = key ? key->ReadString("Ovx Gateway IP", "") : std::string();
  return value.empty() ? std::string(kDefaultOvxGatewayAddress) : value;
}

int OvxFtpPort() {
  const auto key = CommonKey();
  const uint32_t port = key ? key->ReadDword("Ovx Ftp Port", 21) : 21;
  return port >= 1 && port <= 65535 ? static_cast<int>(port) : 21;
}

}  // namespace qvn::settings
