// The codec kit's pipe: an encoder's chunks written through a window and read
// back through a window, against memcpy of the same bytes twice (in and out).
// Target: the pipe costs at most 1.5 times the copies.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/codec/kit/ByteStream.h"

namespace kit = qvn::platform::codec::kit;

namespace {

constexpr uint32_t kChunk = 65535;
constexpr uint32_t kChunks = 64;

void BM_PipeWriteRead(benchmark::State& state) {
  kit::FifoStream* fifo = kit::OpenFifoBufstream(2097152, 65536);
  kit::ByteStream* w = &fifo->write;
  kit::ByteStream* r = &fifo->read;
  std::vector<uint8_t> in(kChunk, 0x5A), out(kChunk);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kChunks; ++i) {
      uint8_t* window = w->request(w, kChunk);
      std::memcpy(window, in.data(), kChunk);
      w->confirm(w, kChunk);
      const uint8_t* data = r->request(r, kChunk);
      std::memcpy(out.data(), data, kChunk);
      r->confirm(r, kChunk);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunk * kChunks);
  kit::FreeFifoBufstream(fifo);
}
BENCHMARK(BM_PipeWriteRead);

// The same bytes through a plain buffer of the pipe's size.
void BM_MemcpyBaseline(benchmark::State& state) {
  std::vector<uint8_t> in(kChunk, 0x5A), out(kChunk), ring(2097152);
  for (auto _ : state) {
    uint32_t at = 0;
    for (uint32_t i = 0; i < kChunks; ++i) {
      if (at + kChunk > ring.size()) at = 0;
      std::memcpy(ring.data() + at, in.data(), kChunk);
      std::memcpy(out.data(), ring.data() + at, kChunk);
      at += kChunk;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunk * kChunks);
}
BENCHMARK(BM_MemcpyBaseline);

}  // namespace
