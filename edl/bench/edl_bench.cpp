// Parse and write of a 10,000-element EDL against a bare pass of the pull
// reader over the same text, and a walk over a 10,000-item timeline.
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "edl/bench/pull_reader_baseline.h"
#include "edl/edl_document.h"

namespace {

// Ten elements and the gap after them span 10 * 50 + 25 = 525 units, so the whole text reaches
// 1000 * 525 = 525,000, which still fits the int32_t position.
constexpr int kElements = 10000;

// A timeline of kElements elements with a gap after every tenth, a shared
// media on every other element and a transition between neighbours.
const std::string& Text() {
  // Built on the first call and kept, so the benchmarks read the same bytes and the cost of
  // generating them stays outside their timed loops.
  static const std::string text = [] {
    std::ostringstream s;
    s << "<?xml version='1.0' encoding='UTF-8'?>\n<edl xmlns:vrkmd='urn:x'>\n <edit type='timeline'>\n"
         "  <reftimecode>10:00:00:00</reftimecode>\n  <track type='video'>\n";
    int32_t at = 0;
    for (int i = 0; i < kElements; ++i) {
      s << "   <element>\n    <elementinfo><name>Clip " << i << "</name></elementinfo>\n";
      if (i % 2)
        s << "    <media ref='shared'/>\n";
      else
        s << "    <media id='m" << i << "'><mediaitem proxy='high'><name>Take &amp; " << i
          << "</name><file>/media/clip" << i << ".mxf</file></mediaitem>"
          << "<metadata><key>rating</key><integer>" << i % 5 << "</integer></metadata></media>\n";
      s << "    <insertion>" << at << "</insertion><in>0</in><duration>50</duration>\n   </element>\n";
      // An element that ends before a gap gets no transition: element 9 covers 450 to 500 and
      // element 10 starts at 525. That leaves 9,000 transitions among the 10,000 elements.
      if (i % 10 != 9)
        s << "   <transitioneffect type='video_mix'><parameters><key>duration</key><integer>4</integer>"
             "</parameters></transitioneffect>\n";
      at += 50 + (i % 10 == 9 ? 25 : 0);
    }
    s << "  </track>\n </edit>\n</edl>\n";
    return s.str();
  }();
  return text;
}

void BM_PullReaderBaseline(benchmark::State& state) { edlbench::PullReaderBaseline(state, Text()); }
BENCHMARK(BM_PullReaderBaseline)->Unit(benchmark::kMillisecond);

void BM_ParseEdl(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) {
    // The result lives for one pass, so tearing the document down is timed together with building
    // it.
    auto edl = EDL::parse(text.c_str(), static_cast<unsigned>(text.size()), false);
    benchmark::DoNotOptimize(edl.get());
  }
  // Counts input bytes as the baseline does, so the two rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseEdl)->Unit(benchmark::kMillisecond);

void BM_WriteEdl(benchmark::State& state) {
  const std::string& text = Text();
  const auto edl = EDL::parse(text.c_str(), static_cast<unsigned>(text.size()), false);
  // Declared outside the loop because the byte rate below is based on the size of the output,
  // which differs from the size of the parsed text.
  std::size_t written = 0;
  for (auto _ : state) {
    std::ostringstream out;
    out << *edl;
    written = out.str().size();
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}
BENCHMARK(BM_WriteEdl)->Unit(benchmark::kMillisecond);

void BM_TimelineWalk(benchmark::State& state) {
  const std::string& text = Text();
  const auto edl = EDL::parse(text.c_str(), static_cast<unsigned>(text.size()), false);
  vrkedl::Track& track = *edl->edits[0]->tracks[0];
  const int mode = static_cast<int>(state.range(0));
  std::size_t items = 0;
  for (auto _ : state) {
    // Reset per pass: the counter reports the items of one walk, and the total below multiplies
    // that by the iterations.
    items = 0;
    for (auto it = track.Begin(mode), end = track.End(); it != end; ++it) ++items;
    benchmark::DoNotOptimize(items);
  }
  state.counters["items"] = static_cast<double>(items);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * items));
}
BENCHMARK(BM_TimelineWalk)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
