// ChanSwap's channel-list reader: any text ends in a list no longer than the
// text's numbers can make.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/effects/ChanSwap/ChanSwap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (ReadChannelList(text).size() > text.size() / 2 + 1) std::abort();
  return 0;
}
