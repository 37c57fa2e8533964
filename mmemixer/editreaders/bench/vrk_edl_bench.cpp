// Reading a 1,000-element EDL into a handler that does nothing, against the
// model's parse of the same text alone. Target: the reader takes at most
// twice the time of the parse.
#include <string>

#include <benchmark/benchmark.h>

#include "edl/edl_document.h"
#include "mmemixer/editreaders/VrkEdlParser.h"
#include "mmemixer/editreaders/tests/EdlFixtures.h"

namespace {

const std::string& Text() {
  static const std::string text = edlfixture::LongTimeline(1000);
  return text;
}

class NullHandler : public IEditHandler {
 public:
  int AddVideo(int, const char*, const char*, double, double, const CTimeCode*, const CTimeCode*, int, int,
               int) override {
    return ++count;
  }
  int AddVideoFx(const char*, double, double, int, const char*) override { return ++count; }
  int AddVideoTransitionFx(const char*, double, double, const char*) override { return ++count; }
  int AddVideoClipFx(int, const char*, double, double, int, const char*) override { return ++count; }
  int AddAudio(int, const char*, const char*, double, double, double, double, int, int) override { return ++count; }
  int AddAudioClipFx(int, const char*, double, double, int, const char*) override { return ++count; }
  int AddAudioTrackFx(int, const char*, double, double, int, const char*) override { return ++count; }
  int AddMixerEvent(const char*, double, const char*) override { return ++count; }
  int AddAudioEffect(int, double, double, int, int) override { return ++count; }
  void SetVideoAspectRatio(int) override {}
  void SetVideoSystem(int) override {}
  void SetVideoResolution(int) override {}
  void SetInitialTC(int) override {}
  void SetAudioType(const std::vector<int>*) override {}
  void SetAudioConversionID(int) override {}
  int GetAppMode() override { return 1; }
  int count = 0;
};

void BM_ModelParseAlone(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) {
    auto edl = EDL::parse(text.data(), static_cast<unsigned>(text.size()), false);
    benchmark::DoNotOptimize(edl);
  }
}
BENCHMARK(BM_ModelParseAlone)->Unit(benchmark::kMillisecond);

void BM_ReaderIntoNullHandler(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) {
    NullHandler handler;
    CVrkEdlParser parser(qvn::media::EditPictureFormat::kAsEdit, &handler);
    parser.ParseXML(text);
    if (parser.m_error != 0 || handler.count < 1000) state.SkipWithError("the EDL was not read whole");
    benchmark::DoNotOptimize(handler.count);
  }
}
BENCHMARK(BM_ReaderIntoNullHandler)->Unit(benchmark::kMillisecond);

}  // namespace
