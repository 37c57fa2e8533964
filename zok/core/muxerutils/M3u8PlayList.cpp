/*
 * Builds segments and the two kinds of playlist writer for callers that see just the interfaces,
 * and totals segment durations.
 */
#include "zok/core/muxerutils/M3u8PlayList.h"

#include "zok/core/muxerutils/M3u8PlayListWriters.h"

namespace zok {

IM3u8PlayListElement::~IM3u8PlayListElement() = default;
IM3u8PlayListFile::~IM3u8PlayListFile() = default;

M3u8PlayListElementPtr CreateM3u8PlayListElement(double duration, std::string uri) {
  return std::make_shared<const M3u8PlayList::Element>(duration, std::move(uri));
}

// A null source gives null; otherwise a new object carries the same duration and URI, so the
// result never shares its pointer with the source.
M3u8PlayListElementPtr CreateM3u8PlayListElement(const M3u8PlayListElementPtr& element) {
  if (!element) return nullptr;
  return CreateM3u8PlayListElement(element->GetDuration(), element->GetUri());
}

double GetWholeM3u8ElementsDuration(const M3u8PlayListElements& elements) {
  double sum = 0;
  // Null entries count as nothing instead of being dereferenced.
  for (const auto& element : elements)
    if (element) sum += element->GetDuration();
  return sum;
}

std::unique_ptr<IM3u8PlayListFile> CreateM3u8PlayList_Event() { return std::make_unique<M3u8PlayList::EventPlstFile>(); }

std::unique_ptr<IM3u8PlayListFile> CreateM3u8PlayList_Live() { return std::make_unique<M3u8PlayList::LivePlstFile>(); }

}  // namespace zok
