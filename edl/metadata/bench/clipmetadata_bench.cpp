// Parse and write of a clip metadata document with 1,000 logs against a bare
// pass of the pull reader over the same text.
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "edl/bench/pull_reader_baseline.h"
#include "edl/metadata/clip_metadata.h"

namespace {

constexpr int kLogs = 1000;

// Built once, on the first call, by the model's own writer, so the parse benchmark reads exactly
// what Write produces. Each benchmark fetches it before its timed loop, which keeps the building
// out of the measurements.
const std::string& Text() {
  static const std::string text = [] {
    VrkMetaData doc;
    doc.version = "2.1";
    doc.generalInfos = std::make_unique<vrkmd::GeneralInfos>();
    doc.generalInfos->format = 11;
    doc.generalInfos->path = "/media/clips/match.mxf";
    doc.generalInfos->fileInfos = std::make_unique<vrkmd::FileInfos>();
    doc.generalInfos->fileInfos->timecodeSystem = 3;
    doc.generalInfos->fileInfos->audioChannels = {0, 0, 0, 0};
    auto clip = std::make_unique<vrkmd::Clip>();
    clip->umid = "0A1B2C3D";
    clip->clipInfos = std::make_unique<vrkmd::ClipInfos>();
    clip->clipInfos->timecodeSystem = 3;
    clip->clipInfos->shortIn = 250;
    clip->clipInfos->shortOut = 90000;
    clip->otherClipInfos = std::make_unique<vrkmd::OtherClipInfos>();
    for (int i = 0; i < kLogs; ++i) {
      auto log = std::make_unique<vrkmd::Log>();
      // The fixed part has 20 characters and the number has 12 digits, since it starts at
      // 100000000000. That makes exactly 32, the length Guid keeps, and a different GUID for each
      // log.
      log->guid = vrkmd::Guid("61111111222233334444" + std::to_string(100000000000LL + i));
      log->logsheetId = i;
      log->date.ParseDate("04-Mar-2012");
      // Counts run from 0 to 49950 in steps of 50, so the logs do not share one timecode.
      log->timecode.FromCount(i * 50, 3);
      // The angle brackets and the ampersand need escaping in XML, so both directions pay for that
      // work in each log.
      log->description = "Action <" + std::to_string(i) + "> & replay";
      log->interestLevel = static_cast<uint8_t>(i % 4);
      log->avidColour.Parse("#FF8000");
      log->keywords.push_back({vrkmd::kKeyword, "goal"});
      log->keywords.push_back({vrkmd::kParticipant, "Player " + std::to_string(i % 22)});
      log->associatedClips.push_back("0A1B2C3E");
      vrkmd::UserField field;
      field.header = "Zone";
      field.type = vrkmd::kText;
      field.setText = "box";
      log->automaticKeywords.push_back(field);
      log->owner = "logger";
      clip->otherClipInfos->logs.push_back(std::move(log));
    }
    doc.clips.push_back(std::move(clip));
    std::ostringstream out;
    doc.Write(out, 0);
    return out.str();
  }();
  return text;
}

void BM_PullReaderBaseline(benchmark::State& state) { edlbench::PullReaderBaseline(state, Text()); }
BENCHMARK(BM_PullReaderBaseline)->Unit(benchmark::kMillisecond);

void BM_ParseClipMetadata(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) {
    // The document is also destroyed inside the loop, so freeing its 1,000 logs counts towards the
    // parse time.
    auto doc = VrkMetaData::parse(text.c_str(), text.size(), false);
    benchmark::DoNotOptimize(doc.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseClipMetadata)->Unit(benchmark::kMillisecond);

void BM_WriteClipMetadata(benchmark::State& state) {
  const std::string& text = Text();
  // Parsed once outside the loop, so only writing is timed.
  const auto doc = VrkMetaData::parse(text.c_str(), text.size(), true);
  for (auto _ : state) {
    std::ostringstream out;
    doc->Write(out, 0);
    // str() copies the whole buffer, and that copy is part of each measured iteration.
    benchmark::DoNotOptimize(out.str().size());
  }
  // The rate is based on the size of the source text, as in the parse benchmark, so the two
  // figures can be compared.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WriteClipMetadata)->Unit(benchmark::kMillisecond);

}  // namespace
