// Seeking by field through the big-block index, with info logging off as in
// production: constant block lengths are found at the first guess, uneven
// ones after a short search.
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "mediavocab/clipmeta/clipinfo/MxfMetaLogger.h"

#include <benchmark/benchmark.h>
#include <log4cxx/level.h>

#include <cstdint>

namespace {

void Fill(CMXF_Tarro_ClipInfo& info, bool uneven) {
  uint32_t field = 0;
  for (uint32_t n = 0; n < 20000; ++n) {
    const uint32_t len = uneven ? 40 + (n * 7919) % 160 : 100;
    info.AppendBlock(field, field + len, 0x200000ull * (n + 1));
    field += len;
  }
  info.file_field_in = 0;
  info.file_field_out = static_cast<int32_t>(field);
}

void BM_GetBlockFromField(benchmark::State& state) {
  GetMxfMetaLogger()->setLevel(log4cxx::Level::getWarn());
  CMXF_Tarro_ClipInfo info;
  Fill(info, state.range(0) != 0);
  const auto end = static_cast<uint32_t>(info.file_field_out);
  uint32_t f = 0;
  for (auto _ : state) {
    int32_t block = 0;
    benchmark::DoNotOptimize(info.GetBlockFromField(f, &block, nullptr, nullptr));
    benchmark::DoNotOptimize(block);
    f = (f + 7777) % end;
  }
}
BENCHMARK(BM_GetBlockFromField)->Arg(0)->Arg(1);

}  // namespace
