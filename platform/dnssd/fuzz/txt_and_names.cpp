// TXT records and instance names as DNS-SD answers carry them: parsing never
// reads past the record, and an escaped name reads back as itself.
#include "platform/dnssd/Bonjour.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bonjour::TxtMap txt = Bonjour::ParseTxt(data, size);
  for (const auto& [key, value] : txt) {
    if (key.size() + value.size() > 255) std::abort();
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)Bonjour::InstanceNameOf(text);
  if (Bonjour::InstanceNameOf(Bonjour::EscapeInstanceName(text) + "._vrk-notif._tcp.local.") != text) std::abort();
  return 0;
}
