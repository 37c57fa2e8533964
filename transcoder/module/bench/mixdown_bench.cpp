// A diagonal 16 x 16 mix-down of one 25 fps frame against copying the same 16
// channels (the baseline); target: at most 1.5 times the copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "transcoder/module/AudioMatrix.h"
#include "zok/core/audio/audio_sample_list.h"
#include "zok/core/media/sample_container.h"

namespace {

constexpr int kChannels = 16;
// One frame at 25 fps and 48 kHz: 48000 / 25 = 1920 samples per channel.
constexpr int kSamples = 1920;

struct Fixture {
  // The frame's samples point into these vectors instead of owning a copy, so this member comes
  // first and is destroyed after `frame`. Resizing a vector once the pointers are taken would
  // leave the samples dangling.
  std::vector<std::vector<float>> data;
  std::shared_ptr<zok::ISampleContainer> frame = zok::CreateSampleContainer();
  Fixture() {
    std::vector<float*> pointers;
    data.assign(kChannels, std::vector<float>(kSamples, 0.25f));
    for (auto& c : data) pointers.push_back(c.data());
    for (const auto& s : zok::CreateAudioSampleListCopyPointer(pointers.data(), kSamples, kChannels, 48000, 0.0))
      frame->AddSample(s);
  }
};

void BM_CopySixteenChannels(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    auto out = zok::CreateSampleContainer();
    for (const auto& s : f.frame->GetAllAudioSamples()) {
      auto buffer = zok::CreateBuffer(s->GetData());
      out->AddSample(zok::CreateAudioSample(zok::CreateAudioParameters(s->GetParameters()),
                                            zok::CreateChannelInfo(s->GetChannelInfo()), buffer, s->GetTimeLimits()));
    }
    benchmark::DoNotOptimize(out);
  }
  // Both benchmarks count 16 * 1920 * 4 = 122880 bytes per iteration, so their throughputs compare
  // directly.
  state.SetBytesProcessed(state.iterations() * kChannels * kSamples * 4);
}
BENCHMARK(BM_CopySixteenChannels);

void BM_DiagonalMixDown(benchmark::State& state) {
  Fixture f;
  std::string xml = "<AudioMixDown>";
  for (int i = 0; i < kChannels; ++i)
    xml += "<AudioMix in=\"" + std::to_string(i) + "\" out=\"" + std::to_string(i) + "\" levelAdjustment=\"-3\"/>";
  xml += "</AudioMixDown>";
  // Built outside the timed loop, so parsing the XML is not measured. At -3 dB the gain is about
  // 0.708, so every output differs from its input.
  const auto p = MakeMixDownProcessor(xml);
  for (auto _ : state) benchmark::DoNotOptimize(p->Process(f.frame));
  state.SetBytesProcessed(state.iterations() * kChannels * kSamples * 4);
}
BENCHMARK(BM_DiagonalMixDown);

}  // namespace
