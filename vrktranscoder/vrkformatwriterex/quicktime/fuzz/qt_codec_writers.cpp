// Arbitrary frames into each QuickTime codec writer over a memory data
// writer: the first bytes choose the writer, video system, bit rate and
// sound; the rest is frames, each led by a 16-bit length.

#include "QTFuzzWriters.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTCodecWriters.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using qtfuzz::Factory;

// The remainder covers 0 to 6, so both 5 and 6 reach the default and build the IMX writer. The two
// DV cases differ just in their second argument, 0 or 2.
std::unique_ptr<CQTCodecWriter> MakeWriter(std::uint8_t kind, std::uint8_t flags) {
  switch (kind % 7) {
    case 0: return std::make_unique<CQTDVWriter>(flags, 0);
    case 1: return std::make_unique<CQTDVWriter>(flags, 2);
    case 2: return std::make_unique<CQTDVHDWriter>(flags);
    case 3: return std::make_unique<CQTDNxHDWriter>(flags);
    case 4: return std::make_unique<CQTAVCIntraWriter>(flags, nullptr);
    default: return std::make_unique<CQTIMXWriter>(flags);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  // The mask lets the input switch three flag bits; kQTSelfContained is set whatever the input
  // says.
  const std::uint8_t flags = static_cast<std::uint8_t>(kQTSelfContained | (data[1] & 0x16));
  auto writer = MakeWriter(data[0], flags);
  auto factory = std::make_shared<Factory>();
  if (writer->QTOpenFile(nullptr, "fuzz.mov", factory) != 0) return 0;
  WriterInit init;
  init.videoSystem = static_cast<std::uint8_t>(data[2] % 10);
  // Reads init.videoSystem, so it must come after that field is set. The same byte also picks the
  // bit rate below, from 0 to 110000000.
  init.startTimecode = CTimeCode(static_cast<unsigned>(data[3]) * 1000u, static_cast<VrkTbx::VideoSystem>(init.videoSystem));
  init.bitRate = (data[3] % 12) * 10000000;
  init.audioChannels = data[4] % 17;
  init.stereo = (data[4] & 0x80) != 0;
  init.progressive = (data[5] & 1) != 0;
  init.height = (data[5] & 2) ? 720 : 1080;
  init.aspectRatio = (data[5] & 4) ? 3 : 2;
  if (writer->Initialize(init) != 0) return 0;
  std::size_t at = 6;
  std::vector<float> samples(2002, 0.0f);
  // The cast to int comes before the subtraction, which would wrap in size_t. Values run from -1.5
  // to 1.5, so some lie outside the usual -1 to 1 range.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(static_cast<int>(i % 7) - 3) * 0.5f;
  std::vector<float*> channels(16, samples.data());
  while (at + 2 <= size) {
    const std::size_t n = std::min<std::size_t>((data[at] << 8) | data[at + 1], size - at - 2);
    at += 2;
    const std::uint32_t count = static_cast<std::uint32_t>(init.audioChannels);
    // n % 2003 is at most 2002, the length of the sample buffer, and count is at most 16, the
    // number of channel pointers. All channels share one buffer.
    writer->WriteVideoFrame(data + at, static_cast<std::uint32_t>(n), channels.data(), n % 2003, count);
    at += n;
  }
  writer->CloseWriter();
  return 0;
}
