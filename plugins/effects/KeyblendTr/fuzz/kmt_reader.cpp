// The transition key-mix reader on arbitrary files (the video alphas are
// checked as the picture alphas are).
#include "plugins/effects/Keyblend/fuzz/ReaderFuzz.h"
#include "plugins/effects/KeyblendTr/KMTData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzKeyMixReader<KeyblendDatas>(
      data, size, [](const char* path, uint32_t layout) { return CKMTReader::Read(path, layout); },
      [](const KeyblendDatas& kmt, unsigned i) {
        if (kmt.GetVideoAlpha(i)->GetSize() != kmt.GetBitmapAlpha(i)->GetSize()) std::abort();
        return kmt.GetBitmapAlpha(i);
      });
}
