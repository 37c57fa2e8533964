// Look-ups of the clips under a mixer time over an edit of 2,000 clips, the
// edit store against the same walk over a plain std::multimap. Counter
// "ratio" is the store's time / the plain walk's (target: 1.5 at most).
#include <benchmark/benchmark.h>

#include <chrono>
#include <list>
#include <map>

#include "mmemixer/playlist/MMEComposer.h"

namespace {

constexpr int kClips = 2000;
constexpr double kClip_ms = 40.0;
constexpr int kLookUps = 4000;

struct Clip {
  int index;
  double mixerDuration;
};

// The walk the store makes, without its locks and records.
std::list<const Clip*> PlainLookUp(const std::multimap<double, Clip>& map, double t, double total) {
  const double shifted = t < total - 0.6 ? t + 0.5 : t;
  std::list<const Clip*> found;
  for (const auto& entry : map) {
    if (entry.first > shifted) break;
    if (shifted <= entry.first + entry.second.mixerDuration) found.push_back(&entry.second);
  }
  return found;
}

void BM_LookUpByMixerTime(benchmark::State& state) {
  CMMEComposer composer;
  const int edit = composer.CreateEdit(0, -1);
  const CTimeCode tc(0u, VrkTbx::VideoSystem(3), -1);
  const CTimeCode tcDuration(2u, VrkTbx::VideoSystem(3), -1);
  std::multimap<double, Clip> plain;
  for (int i = 0; i < kClips; ++i) {
    const int index = composer.AddVideo(edit, "RGB 0 0 0", "vsrc_color", i * kClip_ms, kClip_ms, tc, tcDuration, 1, 0);
    plain.emplace(i * kClip_ms, Clip{index, kClip_ms});
  }
  const double total = kClips * kClip_ms;
  CMMEComposer::EditPtr e = composer.FindEdit(edit);
  using Clock = std::chrono::steady_clock;
  double ours = 0, ref = 0;
  size_t found = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int i = 0; i < kLookUps; ++i) {
      found += composer.GetVideoElementsFromMixerTime(e, total * i / kLookUps).size();
    }
    ours += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    for (int i = 0; i < kLookUps; ++i) found += PlainLookUp(plain, total * i / kLookUps, total).size();
    ref += std::chrono::duration<double>(Clock::now() - start).count();
  }
  benchmark::DoNotOptimize(found);
  state.counters["ours_ms"] = 1000.0 * ours / static_cast<double>(state.iterations());
  state.counters["ref_ms"] = 1000.0 * ref / static_cast<double>(state.iterations());
  state.counters["ratio"] = ours / ref;
}
BENCHMARK(BM_LookUpByMixerTime)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
