// A publishing point's state document, as the server answers it.
#include "zokservices/muxersmooth/SmoothStreamingIISWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string document(reinterpret_cast<const char*>(data), size);
  const std::string state = GetState(document);
  if (state.size() > document.size() && state != "Error") __builtin_trap();
  return 0;
}
