#pragma once

// The floor the document benchmarks are read against: a bare pass of the pull
// reader over the same text, building nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "toolbox/xmlpp/textreader.h"

namespace edlbench {

inline void PullReaderBaseline(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    xmlpp::TextReader reader(text, text.size());
    std::size_t nodes = 0;
    while (reader.read()) ++nodes;
    benchmark::DoNotOptimize(nodes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace edlbench
