// Arbitrary ProRes frames and pictures into the ProRes writer: the first
// bytes choose the picture size, video system and bit rate, and whether each
// frame is also padded to its level; the rest is units led by 16-bit lengths.

#include "QTFuzzWriters.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTProResWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  CQTProResWriter writer(kQTSelfContained);
  if (writer.QTOpenFile(nullptr, "fuzz.mov", std::make_shared<qtfuzz::Factory>()) != 0) return 0;
  static const int kWidths[] = {1920, 1440, 1280, 960};
  WriterInit init;
  init.videoSystem = static_cast<std::uint8_t>(3 + data[0] % 6);
  init.startTimecode = CTimeCode(0u, static_cast<VrkTbx::VideoSystem>(init.videoSystem));
  init.width = kWidths[(data[0] >> 4) & 3];
  init.height = (data[0] & 0x40) ? 720 : 1080;
  init.bitRate = data[1] * 1000000;
  init.audioChannels = 2;
  if (writer.Initialize(init) != 0) return 0;
  const bool pad = (data[2] & 1) != 0;
  std::vector<float> silence(2000, 0.0f);
  float* channels[2] = {silence.data(), silence.data()};
  qtfuzz::ForEachUnit(data, size, 3, [&](const std::uint8_t* unit, std::uint32_t n) {
    writer.WriteVideoFrame(unit, n, channels, n % 2000, 2);
    if (pad && n > 0) {
      const std::uint8_t* frame = unit;
      std::uint32_t frameSize = n;
      writer.DetectProresType(n);
      writer.PadProResFrame(frame, frameSize);
    }
  });
  writer.CloseWriter();
  return 0;
}
