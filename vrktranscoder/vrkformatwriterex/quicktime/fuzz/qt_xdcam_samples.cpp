// Arbitrary MPEG-2 frames into the XDCAM HD writer, whose every sample is
// parsed for its picture type, GOP and temporal reference: the first byte
// chooses the video system; the rest is frames led by 16-bit lengths.

#include "QTFuzzWriters.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTXDCAMWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  CQTXDCAMWriter writer(0);
  if (writer.QTOpenFile(nullptr, "fuzz.mov", std::make_shared<qtfuzz::Factory>()) != 0) return 0;
  WriterInit init;
  init.videoSystem = static_cast<std::uint8_t>(3 + data[0] % 6);
  init.startTimecode = CTimeCode(0u, static_cast<VrkTbx::VideoSystem>(init.videoSystem));
  init.offset = data[0] >> 4;
  if (writer.Initialize(init) != 0) return 0;
  qtfuzz::ForEachUnit(data, size, 1, [&](const std::uint8_t* unit, std::uint32_t n) {
    writer.WriteVideoFrame(unit, n, nullptr, 0, 0);
  });
  writer.CloseWriter();
  return 0;
}
