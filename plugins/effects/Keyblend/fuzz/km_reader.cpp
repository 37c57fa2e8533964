// The key-mix reader on arbitrary files.
#include "plugins/effects/Keyblend/KMData.h"
#include "plugins/effects/Keyblend/fuzz/ReaderFuzz.h"

// Hands each input to FuzzKeyMixReader, with lambdas that tell it how to read a KMDatas and find
// its keys.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzKeyMixReader<KMDatas>(
      data, size, [](const char* path, uint32_t layout) { return CKMReader::Read(path, layout); },
      [](const KMDatas& km, unsigned i) { return km.GetAlpha(i); });
}
