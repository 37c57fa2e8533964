// ChanSwap's parameter XML: any text configures the effect or throws
// std::exception, and a block then goes through every stage without harm.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "plugins/effects/ChanSwap/ChanSwap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CChanSwapFx fx;
  try {
    fx.Config(0.0, text.c_str());
  } catch (const std::exception&) {
    return 0;
  }
  // Two channels, and sixteen (the routings that write four outputs at a
  // time), the same effect block after block.
  for (const uint32_t channels : {2u, 16u})
    for (const double position : {-10.0, 0.0, 500.0, 2000.0}) {
      CAudioTarget block;
      block.Allocate(channels, 67);
      block.AppendSilence(channels, 67);
      fx.Process(&block, position);
    }
  return 0;
}
