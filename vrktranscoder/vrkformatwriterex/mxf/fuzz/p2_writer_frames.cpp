// The P2 DVCPRO and AVC-Intra writers fed arbitrary frames and audio: the
// input picks the writer, video system, bit rate and channels, then cuts
// frames of any size from the rest; nothing may crash or overrun.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include "testsupport/fuzz_scratch.h"
#include "vrktranscoder/vrkformatwriterex/mxf/P2WriterTrimlock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // One card folder for the run, removed when the process ends.
  static const std::filesystem::path root = qvn::testsupport::FuzzScratchFolder("fuzz_p2");
  const bool avc = data[0] & 1;
  const std::uint8_t vs = static_cast<std::uint8_t>(data[1] % 9);
  const std::int32_t rates[4] = {25000000, 50000000, 100000000, 50000000};
  const int channels = data[2] % 5;
  std::unique_ptr<CP2WriterTrimlock> w;
  if (avc) w = std::make_unique<CP2AVCIWriterTrimlock>(data[0] & 2);
  else w = std::make_unique<CP2DVCProWriterTrimlock>(data[0] & 2);
  w->SetSleep([](std::chrono::milliseconds) {});
  w->Open((root / "CONTENTS" / "CLIP" / "0001AB.MXF").string());
  WriterInit init;
  init.videoSystem = vs;
  init.bitRate = rates[data[3] % 4];
  init.audioChannels = channels;
  init.startTimecode = CTimeCode(0u, static_cast<VrkTbx::VideoSystem>(vs));
  if (w->Initialize(init) == 0) {
    std::size_t at = 4;
    std::vector<float> samples(2002, 0.5f);
    float* ptrs[4] = {samples.data(), samples.data(), samples.data(), samples.data()};
    for (int frame = 0; frame < 4 && at < size; ++frame) {
      const std::size_t n = std::min<std::size_t>(size - at, static_cast<std::size_t>(data[at]) * 977);
      const std::uint32_t audio = static_cast<std::uint32_t>(data[at] % 3 == 0 ? 0 : data[at] * 7 % 2002);
      w->WriteVideoFrame(data + at, static_cast<std::uint32_t>(n), ptrs, audio, static_cast<std::uint32_t>(channels));
      at += n + 1;
    }
    unsigned char pixels[12 * 3] = {};
    w->SetThumbnail(pixels, 4, 3, 24);
  }
  w->CloseWriter();
  return 0;
}
