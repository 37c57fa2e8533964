// A two-layer 1080i edit (a transition, a layer effect, eight ramp tracks)
// dumped frame by frame, against locking, copying and unlocking the same
// fields and samples through the launchers alone. Counter "ratio" is the
// dump's time / the copies' (target: 1.5 at most).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mmemixer/CodecManager.h"
#include "mmemixer/MMEAirAudioLauncher.h"
#include "mmemixer/MMEAirVideoLauncher.h"
#include "mmemixer/playlist/MMEEditMixer.h"
#include "platform/plugin/Plugin.h"

namespace {

constexpr int kTracks = 8;
constexpr double kEdit_ms = 2000.0;
constexpr const char* kVideoSource = "vsrc_color;--width 1920 --height 1080";
const CTimeCode kIn(10, 0, 0, 0, false, VrkTbx::VS_PAL);
const CTimeCode kLength(100u, VrkTbx::VS_PAL, -1);

void BM_DumpTwoLayers(benchmark::State& state) {
  static const auto plugins = std::make_shared<CMMECodecManager>(std::vector<std::filesystem::path>{
      std::filesystem::path(QVN_PROGRAM_DIR) / "plugins", QVN_TEST_PLUGIN_DIR});
  CMMEEditMixer m(kEditRenderPlaylistMixerConfig, plugins);
  IMMEEditMixer& edit = m;
  edit.AddVideo("RGB 255 255 255", kVideoSource, 0, kEdit_ms, &kIn, &kLength, 1, 0);
  edit.AddVideo("RGB 0 0 0", kVideoSource, 0, kEdit_ms, &kIn, &kLength, 1, 0);
  edit.AddVideoTransitionFx("fx_probe", 0, kEdit_ms, "<config/>");
  edit.AddVideoFx("fx_probe", 0, kEdit_ms, 1, "<config/>");
  for (int t = 0; t < kTracks; ++t) edit.AddAudio(t, "a.wav", "asrc_ramp", 0, kEdit_ms, 0, kEdit_ms / 1000.0, -1);

  // The same sources, opened once for the copies.
  CMMEAirVideoLauncher videos;
  CMMEAirAudioLauncher audios;
  CMMEAirVideoElement v;
  v.mediaPath = "RGB 255 255 255";
  v.source = kVideoSource;
  v.tcIn = kIn;
  v.tcDuration = kLength;
  v.sourceHasTc = 1;
  const int video[2] = {videos.Push(v, 1, 3, 0, 0, ""), videos.Push(v, 1, 3, 0, 0, "")};
  CMMEAirAudioElement a;
  a.mediaPath = "a.wav";
  a.source = "asrc_ramp";
  a.sourceDuration = kEdit_ms / 1000.0;
  int audio[kTracks];
  for (int& id : audio) id = audios.Push(a, 1, "");
  CVideoTarget field(new CVideoFrameInfos());
  CAudioTarget samples;
  samples.layout.AddGroup(0);

  using Clock = std::chrono::steady_clock;
  const double step = m.GetFrameDuration_ms();
  const int frames = static_cast<int>(kEdit_ms / step) - 2;
  auto dump = [&] {
    m.SetState(kStatePause);
    m.GotoStart();
    m.SetSpeed(0.0);
    m.SetState(kStateDump);
    const auto start = Clock::now();
    for (int f = 0; f < frames; ++f) m.Process();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  size_t copies = 0;
  auto copy = [&] {
    const auto start = Clock::now();
    for (int f = 1; f <= frames; ++f) {
      const CTimeCode tc = kIn + CTimeCode(static_cast<unsigned>(2 * f), VrkTbx::VS_PAL, -1);
      for (int id : video) {
        for (int second = 0; second < 2; ++second) {
          CTimeCode at = tc;
          if (second != 0) at.AddFields(1);
          if (CVideoTarget* t = videos.LockVideoTarget(id, at, 0)) {
            ++copies;
            field.CopyFrom(*t);
            videos.UnlockVideoTarget(id);
          }
        }
      }
      const double ts = f * step / 1000.0;
      for (int id : audio) {
        if (audios.LockAudio(id, &samples, ts, 1920, true, 0)) {
          ++copies;
          audios.UnlockAudio(id, ts);
        }
      }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  // A transcode dumps thousands of frames: both sides are timed once their
  // buffers have been touched and sized, not on the first pass.
  dump();
  copy();
  copies = 0;
  double ours = 0, ref = 0;
  for (auto _ : state) {
    ours += dump();
    ref += copy();
  }
  state.counters["ours_ms"] = 1000.0 * ours / static_cast<double>(state.iterations());
  state.counters["ref_ms"] = 1000.0 * ref / static_cast<double>(state.iterations());
  state.counters["ratio"] = ours / ref;
  state.counters["copies"] = static_cast<double>(copies) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DumpTwoLayers)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
