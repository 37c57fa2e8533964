// Three targets that each take 2 ms per frame: through the multi-format
// writer (in parallel) against the same writes in turn. Target: parallel at
// most 0.5 of in turn on three processors or more. The counter shows the
// allocations per frame after the first (target 0).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "vrktranscoder/encoder/muxer/MultiFormatWriter.h"

namespace {
std::atomic<long> g_allocations{0};
}

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

class BusyWriter : public CVrkFormatWriter {
 public:
  BusyWriter() : CVrkFormatWriter(0) {}
  int WriteFrame(const std::shared_ptr<const zok::ISampleContainer>&) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 0;
  }
  void CloseWriter() override {}
  int Open(const std::string&) override { return 0; }
  int Initialize(const WriterInit&) override { return 0; }
  int WriteVideoFrame(const std::uint8_t*, std::uint32_t, float**, std::uint32_t, std::uint32_t) override { return 0; }
  void SetInOut(std::uint32_t, std::uint32_t) override {}
  void SetDuration(std::uint32_t) override {}
};

void BM_MultiWriterParallel(benchmark::State& state) {
  MultiFormatWriter::CMultiFormatWriter mw;
  for (int i = 0; i < 3; ++i) mw.AddWriter(std::make_unique<BusyWriter>());
  const auto frame = zok::CreateSampleContainer();
  mw.WriteFrame(30000, frame);  // the first frame may allocate
  const long before = g_allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(mw.WriteFrame(30000, frame));
  state.counters["allocs/frame"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
  mw.CloseWriters(false);
}
BENCHMARK(BM_MultiWriterParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WritersInTurn(benchmark::State& state) {
  std::vector<std::unique_ptr<BusyWriter>> writers;
  for (int i = 0; i < 3; ++i) writers.push_back(std::make_unique<BusyWriter>());
  const std::shared_ptr<const zok::ISampleContainer> frame = zok::CreateSampleContainer();
  for (auto _ : state)
    for (auto& w : writers) benchmark::DoNotOptimize(w->WriteFrame(frame));
}
BENCHMARK(BM_WritersInTurn)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
