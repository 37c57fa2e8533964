// The region-map list readers: any text reads into both lists or throws
// std::exception; once written, a list reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "plugins/effects/regionmap/RegionMap.h"

namespace {

template <class List>
void Check(const std::string& text) {
  List list;
  try {
    list.ReadFromXML(text.c_str());
  } catch (const std::exception&) {
    return;
  }
  for (const auto& map : list) {
    try {
      (void)map.GetRegionAt(0);
    } catch (const std::exception&) {
    }
  }
  List once;
  once.ReadFromXML(list.SaveToXML().c_str());
  const std::string saved = once.SaveToXML();
  List twice;
  twice.ReadFromXML(saved.c_str());
  if (twice.SaveToXML() != saved) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Check<CMMERegionMapList>(text);
  Check<CMMERegionMap2List>(text);
  return 0;
}
