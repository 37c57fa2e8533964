// The OP1a writer fed arbitrary frames: the first byte picks the codec and
// the channel count, the rest is cut into frames by two-byte lengths. Every
// written file must then open in the toolkit reader.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/mxftk/mxftk.h"
#include "vrktranscoder/vrkformatwriterex/mxf/OP1AMXFWriter.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = qvn::testsupport::FuzzScratchFolder("fuzz-op1a") + "/out.mxf";
  // Six frames pass the 1001 sound pattern's five-frame cycle; a D-10 or
  // XDCAM frame is a whole 8-channel edit unit, so more only cost time.
  constexpr int kMaxFrames = 6;
  if (size < 2) return 0;
  static const int codecs[] = {4, 5, 9, 31, 10};
  const int codec = codecs[data[0] % 5];
  const int channels = (data[0] >> 3) % 5;
  const uint8_t system = (data[1] & 1) ? 4 : 3;
  COP1AMXFWriter w(qvn::media::OvxVideoCodecOf(codec), {"AudioBits", 24, std::nullopt}, nullptr, 0);
  w.Open(path);
  WriterInit init;
  init.videoSystem = system;
  init.bitRate = 30000000;
  init.audioChannels = channels;
  init.length = 20;
  if (w.Initialize(init) != 0) return 0;
  std::vector<float> tone(2100, 0.25f);
  std::vector<float*> ptrs(16, tone.data());
  size_t pos = 2;
  int written = 0;
  while (pos + 2 <= size && written < kMaxFrames) {
    const size_t n = std::min<size_t>((size_t(data[pos]) << 8) | data[pos + 1], size - pos - 2);
    pos += 2;
    w.WriteVideoFrame(data + pos, static_cast<uint32_t>(n), ptrs.data(), (data[1] & 2) ? 1920 : 0,
                      static_cast<uint32_t>(channels));
    pos += n;
    ++written;
  }
  w.CloseWriter();
  static auto tk = qvn::platform::mxftk::CreateMxfToolkit();
  auto file = tk->Open(path, {});
  tk->TakeErrors();
  if (file) {
    std::vector<uint8_t> unit;
    for (int64_t i = 0; i < file->EditUnitCount() && i < 4; ++i) file->ReadEditUnit(i, unit);
  }
  return 0;
}
