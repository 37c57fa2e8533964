// Probing a free name in a folder of 10 000 entries, against a plain scan of
// the same folder (readdir of every entry, nothing matched).
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <memory>
#include <string>

#include "ftp/jobio/FileNameProber.h"
#include "testsupport/testsupport.h"

namespace {

constexpr int kEntries = 10000;

// One folder for every run: clip (0).mxf to clip (4999).mxf and 5000 other
// names that share the stem's first letters.
const qvn::testsupport::TempDir& Folder() {
  static const auto dir = [] {
    auto d = std::make_unique<qvn::testsupport::TempDir>("qvn-bench-");
    for (int i = 0; i < kEntries / 2; ++i) {
      d->WriteFile("clip (" + std::to_string(i) + ").mxf", "");
      d->WriteFile("cli_other_" + std::to_string(i) + ".mov", "");
    }
    return d;
  }();
  return *dir;
}

void BM_PlainScan(benchmark::State& state) {
  const std::string path = Folder().Path().string();
  for (auto _ : state) {
    DIR* dir = opendir(path.c_str());
    size_t n = 0;
    while (readdir(dir) != nullptr) ++n;
    closedir(dir);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond);

void BM_ProbeNumberedName(benchmark::State& state) {
  const std::string wanted = Folder().FileString("clip.mxf");
  for (auto _ : state) {
    uint32_t n = 0;
    benchmark::DoNotOptimize(qvn::jobio::FileNameProber::GetNextFreeFileName(n, wanted, ".mxf"));
    if (n != kEntries / 2) state.SkipWithError("wrong number");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ProbeNumberedName)->Unit(benchmark::kMillisecond);

void BM_ProbeFreeName(benchmark::State& state) {
  const std::string wanted = Folder().FileString("take.mxf");
  for (auto _ : state) {
    uint32_t n = 0;
    benchmark::DoNotOptimize(qvn::jobio::FileNameProber::GetNextFreeFileName(n, wanted, ".mxf"));
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ProbeFreeName)->Unit(benchmark::kMillisecond);

}  // namespace
