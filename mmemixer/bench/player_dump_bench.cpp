// 250 recorded SDI frames dumped through the player mixer into a transcoder
// that does nothing with them, against the baseline: the same plug-in's
// fields locked, woven into a picture and unlocked in a plain loop.
// Counter time_ratio: mixer time over baseline time (target at most 1.2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "mmemixer/CodecManager.h"
#include "mmemixer/MMEDeinterlacer.h"
#include "mmemixer/MMEPlayerMixer.h"
#include "mmemixer/MMETranscoder.h"
#include "platform/plugin/Plugin.h"
#include "testsupport/SdiFile.h"
#include "testsupport/testsupport.h"

namespace {

constexpr uint32_t kFrames = 250;
using Clock = std::chrono::steady_clock;

// The recorded file and the plug-in list, built once and used by both sides, so they read the same
// frames through the same codec manager.
struct Fixture {
  Fixture() {
    file = dir.File("bench.sdi");
    qvn::testsupport::WriteSdiFile(file, kFrames);
  }
  qvn::testsupport::TempDir dir;
  std::filesystem::path file;
  // The program's plug-ins, as the program finds them.
  std::shared_ptr<CMMECodecManager> sources =
      std::make_shared<CMMECodecManager>(qvn::platform::plugin::ProgramPluginFolders(QVN_PROGRAM_DIR));
};

// Built on the first call and kept to the end of the program; writing the 250 frames is therefore
// paid for once.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// Takes every frame and lets the mixer stop after the last one.
class CNullTranscoder : public CMMETranscoder {
 public:
  // Stops here, while the mutex and the condition variable the callbacks use still exist; they are
  // gone by the time the base destructor runs.
  ~CNullTranscoder() override { Stop(0); }
  bool OnFrame(CVideoTarget*, CAudioTarget*) override {
    std::lock_guard<std::mutex> g(m_mutex);
    ++m_frames;
    return true;
  }
  // Runs the base handling first, then latches the stop: m_stopped never goes back to false, so an
  // instance serves one dump.
  void OnStateChanged() override {
    CMMETranscoder::OnStateChanged();
    IMMEMixer* mixer = GetMixer();
    if (mixer != nullptr && mixer->GetState() == kStateStop) {
      std::lock_guard<std::mutex> g(m_mutex);
      m_stopped = true;
      m_changed.notify_all();
    }
  }
  uint32_t WaitStopped() {
    std::unique_lock<std::mutex> g(m_mutex);
    // The flag keeps a stop that came before this wait from being lost and sends spurious wake-ups
    // back to sleep. There is no timeout.
    m_changed.wait(g, [&] { return m_stopped; });
    return m_frames;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  uint32_t m_frames = 0;
  bool m_stopped = false;
};

double DumpThroughMixer(const std::filesystem::path& file) {
  CNullTranscoder transcoder;
  CMMEPlayerMixer mixer(true, 3.0, 12, 24, 500.0, Shared().sources);
  if (!mixer.Open(file.c_str(), true, "vsrc_sdi", nullptr)) throw std::runtime_error("vsrc_sdi cannot open the file");
  mixer.SetClock(&transcoder);
  mixer.AddObserver(&transcoder, false);
  // A PAL frame lasts 40 ms, so 250 frames make a range of 0 to 10000 ms.
  mixer.SetLimits(0.0, kFrames * 40.0);
  // The clock starts after the open, so the measured time holds the seek, the dump and the wait
  // for the stop, but not the opening of the file.
  const auto start = Clock::now();
  if (mixer.GotoStart() != 0) throw std::runtime_error("GotoStart failed");
  mixer.SetState(kStateDump);
  const uint32_t frames = transcoder.WaitStopped();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A dump with more or fewer frames than the baseline would make the ratio meaningless.
  if (frames != kFrames) throw std::runtime_error("frames missing from the dump");
  transcoder.Stop(0);
  mixer.Close(false);
  return seconds;
}

double LockCopyUnlock(const std::filesystem::path& file) {
  IVideoSource* source = Shared().sources->CreateVideoSource("vsrc_sdi", "");
  if (source == nullptr || !source->Open(file.c_str(), " --sync_pts_to_timecode"))
    throw std::runtime_error("vsrc_sdi cannot open the file");
  CMMEDeinterlacerWeave weave;
  CVideoTarget out(new CVideoFrameInfos());
  const auto start = Clock::now();
  CTimeCode tc;
  if (source->GotoStart(&tc) != 0) throw std::runtime_error("GotoStart failed");
  source->Preload(12, 0);
  for (uint32_t frame = 0; frame < kFrames; ++frame) {
    // A frame is two fields: frame 3 takes fields 6 and 7.
    const CTimeCode first(2 * frame, VrkTbx::VS_PAL);
    const CTimeCode second(2 * frame + 1, VrkTbx::VS_PAL);
    CVideoTarget* top = source->LockVideoTarget(&first, 20000);
    CVideoTarget* bottom = source->LockVideoTarget(&second, 20000);
    if (top == nullptr || bottom == nullptr) throw std::runtime_error("field missing");
    weave.Deinterlace(top, bottom, &out, false);
    source->UnlockVideoTargetsBefore(&first);
    source->UnlockVideoTargetsBefore(&second);
  }
  // Uses the woven picture, so the compiler cannot drop the work as unused.
  benchmark::DoNotOptimize(out.GetFrame()->buffer[0]);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Released after the time is taken, so the teardown is not counted.
  source->SelfDelete();
  return seconds;
}

void BM_PlayerDumpAgainstPlainLoop(benchmark::State& state) {
  Fixture& f = Shared();
  double mixerSeconds = 0;
  double baselineSeconds = 0;
  for (auto _ : state) {
    double m = 0;
    double b = 0;
    try {
      m = DumpThroughMixer(f.file);
      b = LockCopyUnlock(f.file);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    // Only the mixer's time becomes the benchmark's own time; the baseline shows up in the
    // counters alone.
    state.SetIterationTime(m);
    mixerSeconds += m;
    baselineSeconds += b;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["baseline_ms"] = 1000 * baselineSeconds / iterations;
  state.counters["mixer_ms"] = 1000 * mixerSeconds / iterations;
  // Ratio of the summed times: 6 s over 5 s gives 1.2.
  state.counters["time_ratio"] = baselineSeconds > 0 ? mixerSeconds / baselineSeconds : 0;
}
BENCHMARK(BM_PlayerDumpAgainstPlainLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
