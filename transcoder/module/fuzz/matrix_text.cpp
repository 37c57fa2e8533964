// Channel-matrix text: any text parses, and routing a stereo frame through
// the result gives one sample per entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "transcoder/module/AudioMatrix.h"
#include "zok/core/audio/audio_sample_list.h"
#include "zok/core/media/sample_container.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto matrix = ParseChannelMatrix(std::string(reinterpret_cast<const char*>(data), size));
  if (matrix.size() > 16) matrix.resize(16);
  std::vector<float> a(8, 0.5f), b(8, -0.5f);
  float* channels[] = {a.data(), b.data()};
  auto frame = zok::CreateSampleContainer();
  for (const auto& s : zok::CreateAudioSampleListCopyPointer(channels, 8, 2, 48000, 0.0)) frame->AddSample(s);
  auto out = zok::CreateSampleContainer();
  RouteChannelMatrix(frame, matrix, *out);
  if (out->GetAllAudioSamples().size() != matrix.size()) std::abort();
  return 0;
}
