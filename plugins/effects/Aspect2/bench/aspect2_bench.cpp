// Aspect2's Process on 720 x 288 fields, both conversions and both
// variants, against a plain copy of the field; "allocations" counts the
// operator new calls per field (none expected).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "plugins/effects/Aspect2/Aspect2.h"
#include "plugins/effects/testing/FxBench.h"
#include "plugins/effects/testing/FxTesting.h"

namespace {
std::atomic<long> g_news{0};
}  // namespace

// The replaced operators pair new with delete; GCC sees the malloc and free
// behind them through inlining and warns of a mismatch that is none.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  ++g_news;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

template <class Fx>
void BM_Aspect2(benchmark::State& state) {
  auto in = fxtesting::NewTarget();
  fxtesting::RandomPicture(*in, 720, 288, state.range(1) ? fxtesting::EPixFmt::YYUV420 : fxtesting::EPixFmt::YYUV422,
                           1);
  Fx fx;
  fx.Config(0, state.range(0) ? "<config><cvt>1</cvt></config>" : "<config><cvt>0</cvt></config>", 720, 288,
            VrkTbx::VS_PAL);
  std::vector<uint8_t> copy(in->GetFrame()->TotalSize());
  long before = 0;
  fxtesting::TimeAgainstReference(
      state,
      [&] {
        if (before == 0) before = g_news.load();
        fx.Process(in.get(), 0);
      },
      [&] { std::memcpy(copy.data(), in->GetFrame()->buffer, copy.size()); });
  if (state.iterations() > 0)
    state.counters["allocations"] = static_cast<double>(g_news.load() - before) / static_cast<double>(state.iterations());
}
// {cvt 0 or 1, 4:2:2 (0) or 4:2:0 (1)}
BENCHMARK_TEMPLATE(BM_Aspect2, CAspect2_sse2)->Args({0, 0})->Args({1, 0})->Args({1, 1});
BENCHMARK_TEMPLATE(BM_Aspect2, CAspect2_586)->Args({0, 0})->Args({1, 0});

}  // namespace
