#include <cstddef>
#include <cstdint>
#include <string>

#include "writers/avid/common/Umid.h"

// UMID texts as the writer configuration and reports carry them: whatever
// parses formats back to the same octets.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto umid = qvn::avid::ParseUmid(text);
  if (umid && qvn::avid::ParseUmid(qvn::avid::FormatUmid(*umid)) != umid) __builtin_trap();
  return 0;
}
