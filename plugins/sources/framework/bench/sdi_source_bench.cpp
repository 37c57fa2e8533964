// 250 recorded SDI frames played through the vsrc_sdi plug-in (its buffering
// thread reading ahead, the host locking both fields of each frame) against
// the baseline: the same frames read with the SDI data reader and unpacked in
// a plain loop. Counters: the time ratio and the pool targets made per frame
// once the first run has filled the pool (it reuses what comes back).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "vrkdatareader/targets/VideoSource.h"
#include "plugins/sources/framepool/FramePool.h"
#include "plugins/sources/vsrc_sdi/SdiSource.h"
#include "testsupport/SdiFile.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/factory/ReaderFactory.h"

namespace {

constexpr uint32_t kFrames = 250;
using Clock = std::chrono::steady_clock;

struct Fixture {
  Fixture() {
    file = dir.File("bench.sdi");
    qvn::testsupport::WriteSdiFile(file, kFrames);
    module = dlopen(QVN_VSRC_SDI, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) throw std::runtime_error(dlerror());
    create = reinterpret_cast<CreateVideoSourceFn>(dlsym(module, kCreateVideoSourceExport));
    if (create == nullptr) throw std::runtime_error("no CreateVideoSource");
  }
  ~Fixture() { dlclose(module); }
  qvn::testsupport::TempDir dir;
  std::filesystem::path file;
  void* module = nullptr;
  CreateVideoSourceFn create = nullptr;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// Plays every frame; the pool's targets made meanwhile.
double PlayThroughSource(IVideoSource& source, uint64_t& made) {
  const uint64_t createdBefore = CGlobalVTPool::Counters().created;
  const auto start = Clock::now();
  CTimeCode tc;
  if (source.GotoStart(&tc) != 0) throw std::runtime_error("GotoStart failed");
  source.Preload(4, -1);
  uint64_t sum = 0;
  // As a player does: both fields of a frame locked, then released up to the
  // second; a wait only when the field is not buffered yet.
  auto lock = [&source](const CTimeCode& at) {
    CVideoTarget* target = source.LockVideoTarget(&at, 0);
    while (target == nullptr) {
      source.Wait4SourceReady(1000);
      target = source.LockVideoTarget(&at, 0);
    }
    return target;
  };
  for (uint32_t frame = 0; frame < kFrames; ++frame) {
    const CTimeCode first(2 * frame, VrkTbx::VS_PAL);
    const CTimeCode second(2 * frame + 1, VrkTbx::VS_PAL);
    sum += lock(first)->GetFrame()->buffer[frame % 720];
    sum += lock(second)->GetFrame()->buffer[frame % 720];
    source.UnlockVideoTarget();
    source.UnlockVideoTargetsBefore(&second);
  }
  benchmark::DoNotOptimize(sum);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  made = CGlobalVTPool::Counters().created - createdBefore;
  return seconds;
}

double ReadAndUnpack(const std::filesystem::path& file) {
  const auto start = Clock::now();
  auto reader = VrkDataReader::CreateDataReaderFromPath(file.c_str(), qvn::media::MediaFile::kSdi,
                                                        qvn::media::VideoDataType::kUnknown,
                                                        VrkDataReader::kDataKindVideo, "bench", nullptr);
  if (!reader) throw std::runtime_error("no SDI reader");
  std::unique_ptr<uint8_t[]> memory(new uint8_t[sdi::kFrameMemory]);
  CYUVFrame first;
  CYUVFrame second;
  uint64_t sum = 0;
  for (uint32_t n = 0; n < kFrames; ++n) {
    uint8_t* data = memory.get();
    uint32_t size = 0;
    double seconds = 0;
    if (reader->GetNextData(&data, sdi::kFrameMemory, &size, &seconds) != 0) throw std::runtime_error("read failed");
    sdi::UnpackField(data + sdi::kFirstFieldOffset, first);
    sdi::UnpackField(data + sdi::kSecondFieldOffset, second);
    sum += first.buffer[n % 720] + second.buffer[n % 720];
  }
  benchmark::DoNotOptimize(sum);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_SdiFramesThroughSource(benchmark::State& state) {
  Fixture& f = Shared();
  double sourceSeconds = 0;
  double baselineSeconds = 0;
  uint64_t made = 0;
  int64_t run = 0;
  for (auto _ : state) {
    IVideoSource* source = f.create(nullptr, "bench");
    if (source == nullptr || !source->Open(f.file.c_str(), nullptr)) {
      state.SkipWithError("vsrc_sdi cannot open the file");
      return;
    }
    uint64_t madeNow = 0;
    const double s = PlayThroughSource(*source, madeNow);
    source->SelfDelete();
    const double b = ReadAndUnpack(f.file);
    state.SetIterationTime(s);
    sourceSeconds += s;
    baselineSeconds += b;
    if (run++ > 0) made += madeNow;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["baseline_ms"] = 1000 * baselineSeconds / iterations;
  state.counters["source_ms"] = 1000 * sourceSeconds / iterations;
  state.counters["time_ratio"] = baselineSeconds > 0 ? sourceSeconds / baselineSeconds : 0;
  state.counters["new_pool_targets_per_frame"] = iterations > 1 ? made / (iterations - 1) / kFrames : 0;
}
BENCHMARK(BM_SdiFramesThroughSource)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
