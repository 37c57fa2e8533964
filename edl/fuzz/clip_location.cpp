// Server clip addresses: Parse never fails, and what Format writes parses
// back to the same address.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "edl/track_item.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  vrkedl::ClipLocation location;
  location.Parse(text);
  const std::string formatted = location.Format();
  (void)location.FormatForLog();
  vrkedl::ClipLocation again;
  again.Parse(formatted);
  if (again.Format() != formatted || !again.password.empty()) std::abort();
  return 0;
}
