// A ProRes file (QuickTime or MXF) through the source as a host plays it (frame and picture headers, field pictures, decode-ahead slots, timecodes).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "plugins/sources/framework/fuzz/DriveSource.h"
#include "plugins/sources/vsrc_prores/ProResSource.h"

namespace {

// The source with a decoder of one worker: workers of one per processor wait
// for each other, and beside other busy processes a seed took longer than
// its time-out.
class OneWorkerSource : public CBufferizedVideoProResDecoder {
 public:
  OneWorkerSource() : CBufferizedVideoProResDecoder("fuzz", OneWorker()) {}

 private:
  static std::unique_ptr<CProResNavigator> OneWorker() {
    auto navigator = std::make_unique<CProResNavigator>();
    navigator->SetDecoderWorkers(1);
    return navigator;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string path = sourcefuzz::AsFile("vsrc-prores", sourcefuzz::NameByContainer(data, size, "clip.mov"), data, size);
  sourcefuzz::DriveVideoSource(new OneWorkerSource, path, nullptr);
  return 0;
}
