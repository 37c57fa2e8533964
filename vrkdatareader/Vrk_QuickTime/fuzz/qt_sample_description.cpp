// "stsd" atoms of arbitrary bytes: entries, extensions, avcC and esds.

#include <cstdint>
#include <exception>

#include "vrkdatareader/Vrk_QuickTime/QTSampleDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QTReader::SampleDescriptionList list;
  try {
    QTReader::ParseSampleDescriptionList(data, static_cast<uint32_t>(size), list);
  } catch (const std::exception&) {
  }
  // Runs after a throw too, over whatever entries the list then holds.
  for (const auto& d : list) {
    if (auto* v = dynamic_cast<QTReader::CVideoSampleDescription*>(d.get())) {
      for (const auto& [type, ext] : v->extensions) {
        if (auto* a = dynamic_cast<QTReader::VideoSampleDescriptionExtensionAvcc*>(ext.get())) {
          // The list is returned by value; the range-for keeps that copy alive while its buffers
          // are read.
          for (const auto& b : a->GetSequenceParameterSets()) (void)b->GetDataSize();
        }
      }
    }
  }
  return 0;
}
