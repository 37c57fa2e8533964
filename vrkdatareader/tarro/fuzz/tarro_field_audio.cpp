// Arbitrary bytes as a block's audio area, read field by field by both field
// audio readers with the slot sizes of 25 and 29.97 clips.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vrkdatareader/tarro/TarroAudioReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x400000) return 0;
  const int channels = 4 * (1 + data[0] % 4);
  const uint32_t slot = (data[0] & 0x80) ? 2432 : 2944;
  std::vector<uint8_t> out(channels * 3 * 1000);
  TarroAudioReader::C2MBFieldAudioReader table(channels, slot);
  TarroAudioReader::C8MBFieldAudioReader bavd(channels, slot);
  for (TarroAudioReader::IFieldAudioReader* r :
       std::initializer_list<TarroAudioReader::IFieldAudioReader*>{&table, &bavd}) {
    r->SetData(data + 1, static_cast<uint32_t>(size - 1));
    for (uint32_t i = 0; i < 64; ++i) {
      uint32_t n = 0;
      if (r->ReadField(i, out.data(), static_cast<uint32_t>(out.size()), &n) < 0) break;
    }
  }
  return 0;
}
