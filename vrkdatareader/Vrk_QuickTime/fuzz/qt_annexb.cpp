// Length-prefixed NAL units of arbitrary bytes turned into start codes.

#include <cstdint>
#include <exception>
#include <vector>

#include "vrkdatareader/Vrk_QuickTime/QTH264DataReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The low two bits of the first byte choose a length size of 1 to 4: 0x07 gives 1 + 3 = 4.
  const uint32_t n = 1 + (data[0] & 3);
  // The conversion gets a writable copy, as the fuzzer's input is const.
  std::vector<uint8_t> copy(data + 1, data + size);
  try {
    (void)GetWholeNalUnitsSize(copy.data(), static_cast<uint32_t>(copy.size()), n);
    ConvertNalLengthPrefixesToStartCodes(copy.data(), static_cast<uint32_t>(copy.size()), n);
  } catch (const std::exception&) {
  }
  return 0;
}
