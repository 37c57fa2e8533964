// Mix-down XML: any text builds a processor whose matrix stays in bounds and
// whose processing of a stereo frame gives one sample per output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "transcoder/module/AudioMatrix.h"
#include "zok/core/audio/audio_sample_list.h"
#include "zok/core/media/sample_container.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string xml(reinterpret_cast<const char*>(data), size);
  const auto p = MakeMixDownProcessor(xml);
  if (p->OutputCount() > 16) std::abort();
  std::vector<float> a(32, 0.5f), b(32, -0.5f);
  float* channels[] = {a.data(), b.data()};
  auto frame = zok::CreateSampleContainer();
  for (const auto& s : zok::CreateAudioSampleListCopyPointer(channels, 32, 2, 48000, 0.0)) frame->AddSample(s);
  if (p->Process(frame)->GetAllAudioSamples().size() != p->OutputCount()) std::abort();
  return 0;
}
