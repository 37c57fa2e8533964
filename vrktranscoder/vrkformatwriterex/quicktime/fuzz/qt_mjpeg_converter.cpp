// Arbitrary JPEG images into the M-JPEG writer's format A conversion: the
// first byte chooses the video system, progressive flag and whether the
// height is known; the rest is images led by 16-bit lengths.

#include "QTFuzzWriters.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTJPEGWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  CQTJPEGWriter writer(0);
  if (writer.QTOpenFile(nullptr, "fuzz.mov", std::make_shared<qtfuzz::Factory>()) != 0) return 0;
  WriterInit init;
  init.videoSystem = static_cast<std::uint8_t>(3 + data[0] % 6);
  init.startTimecode = CTimeCode(0u, static_cast<VrkTbx::VideoSystem>(init.videoSystem));
  init.progressive = (data[0] & 0x10) != 0;
  init.width = 720;
  init.height = (data[0] & 0x20) ? 576 : -1;
  if (writer.Initialize(init) != 0) return 0;
  qtfuzz::ForEachUnit(data, size, 1, [&](const std::uint8_t* unit, std::uint32_t n) {
    // The writer works on a copy: the input must come back unchanged.
    const std::vector<std::uint8_t> before(unit, unit + n);
    writer.WriteVideoFrame(unit, n, nullptr, 0, 0);
    if (!std::equal(before.begin(), before.end(), unit)) __builtin_trap();
  });
  writer.CloseWriter();
  return 0;
}
