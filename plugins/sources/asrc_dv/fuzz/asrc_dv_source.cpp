// An audio file's bytes (WAV, QuickTime...) through the audio source as a host
// plays it: open, fill and read blocks forward from the start, backward from
// the end, a seek into the middle, close.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "plugins/sources/asrc_dv/AudioDvDecoder.h"
#include "plugins/sources/framework/fuzz/DriveSource.h"

namespace {

// Blocks of 960 samples from TIME on, stepping by STEP seconds.
void ReadBlocks(CAudioDvDecoder& source, double time, double step) {
  CAudioTarget target;
  for (int i = 0; i < 3 && time >= 0; ++i, time += step) {
    if (!source.LockAudio(&target, time, 960, i > 0, 0)) continue;
    source.UnlockAudio();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Named as its kind would be: some kinds are told by the name.
  const bool riff = size >= 4 && std::memcmp(data, "RIFF", 4) == 0;
  const bool mxf = size >= 4 && data[0] == 0x06 && data[1] == 0x0E && data[2] == 0x2B && data[3] == 0x34;
  const std::string path = sourcefuzz::AsFile("asrc-dv", riff ? "audio.wav" : mxf ? "audio.mxf" : "audio.mov", data, size);
  auto* source = new CAudioDvDecoder("");
  source->SetDirection(0);
  source->SetPriority(2);
  if (source->Open(path.c_str(), nullptr)) {
    double first = -1;
    double last = -1;
    const double duration = source->GetDuration();
    if (!std::isfinite(duration) || duration < 0) std::abort();
    if (source->GotoStart(&first) == 0 && source->Preload(100, 0) >= 0) ReadBlocks(*source, std::max(first, 0.0), 0.02);
    if (source->GotoEnd(&last) == 0) {
      source->SetDirection(1);
      if (source->Preload(100, 1) >= 0) ReadBlocks(*source, std::max(last - 0.02, 0.0), -0.02);
      source->SetDirection(0);
    }
    double found = -1;
    if (source->GotoTS(duration / 2000.0, &found) == 0 && source->Preload(60, 0) >= 0) ReadBlocks(*source, found, 0.02);
    source->IsEof(duration);
    source->IsBof(0);
  }
  source->SelfDelete();
  return 0;
}
