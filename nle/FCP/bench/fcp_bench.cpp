// A sequence of 1,000 clip items, built and written through the xmeml
// model, and the same tree built and written with xmlpp directly. The
// model's cost over the direct tree is the ratio of the two (target 1.3).
#include <benchmark/benchmark.h>

#include <string>

#include "nle/models/Xmeml.h"
#include "toolbox/xmlpp/document.h"
#include "toolbox/xmlpp/element.h"

namespace {

// Both benchmarks loop to this count, so the ratio of their times compares trees with the same
// number of items.
constexpr int kItems = 1000;

std::string Id(int i) { return "ID_" + std::to_string(i); }

void BM_SequenceThroughModel(benchmark::State& state) {
  std::size_t bytes = 0;
  // The document is a new local in each pass, so creating, filling, writing and freeing it are all
  // timed.
  for (auto _ : state) {
    Xmeml::XmemlDocument doc;
    Xmeml::Sequence* sequence = doc.AddSequence("SEQ");
    sequence->SetName("Composition");
    Xmeml::VideoTrack* track = sequence->AddVideoTrack();
    for (int i = 0; i < kItems; ++i) {
      // These values are repeated by hand in BM_SequenceDirectXmlpp; change both together, or the
      // ratio compares different trees.
      Xmeml::ClipItem* item = track->AddClipItem(50);
      item->SetMasterClipId(Id(i));
      item->SetName("clip");
      item->SetRateFromVideoSystem(3);
      item->SetIn(10);
      item->SetOut(60);
      item->SetFileRef("FILE_" + std::to_string(i));
      item->SetSourceTrackIndex(1);
    }
    const std::string text = doc.Document().write_to_string_formatted();
    bytes += text.size();
    // Keeps the optimiser from treating the written text as unused.
    benchmark::DoNotOptimize(text.data());
  }
  // The total over all passes, as SetBytesProcessed expects, not the size of one document.
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SequenceThroughModel)->Unit(benchmark::kMillisecond);

// Appends the child after its existing siblings, so the order of calls is the order of elements in
// the written text.
xmlpp::Element* Text(xmlpp::Element* parent, const char* name, const std::string& text) {
  xmlpp::Element* child = parent->add_child(name);
  child->set_child_text(text);
  return child;
}

void BM_SequenceDirectXmlpp(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    xmlpp::Document doc("1.0");
    doc.set_internal_subset("xmeml", "", "");
    xmlpp::Element* root = doc.create_root_node("xmeml");
    root->set_attribute("version", "5");
    xmlpp::Element* sequence = root->add_child("sequence");
    sequence->set_attribute("id", "SEQ");
    Text(sequence, "name", "Composition");
    xmlpp::Element* track = sequence->add_child("media")->add_child("video")->add_child("track");
    for (int i = 0; i < kItems; ++i) {
      xmlpp::Element* item = track->add_child("clipitem");
      // The pointer is kept because this element gets its second child, trackindex, only after the
      // item's other fields.
      xmlpp::Element* source = item->add_child("sourcetrack");
      Text(source, "mediatype", "video");
      Text(item, "duration", "50");
      // Items lie end to end, 50 frames each: item 0 covers 0 to 50, item 2 covers 100 to 150.
      Text(item, "start", std::to_string(i * 50));
      Text(item, "end", std::to_string(i * 50 + 50));
      Text(item, "masterclipid", Id(i));
      Text(item, "name", "clip");
      xmlpp::Element* rate = item->add_child("rate");
      Text(rate, "ntsc", "FALSE");
      Text(rate, "timebase", "25");
      Text(item, "in", "10");
      Text(item, "out", "60");
      // The file element carries only an id, with no content of its own.
      item->add_child("file")->set_attribute("id", "FILE_" + std::to_string(i));
      Text(source, "trackindex", "1");
    }
    const std::string text = doc.write_to_string_formatted();
    bytes += text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SequenceDirectXmlpp)->Unit(benchmark::kMillisecond);

}  // namespace
