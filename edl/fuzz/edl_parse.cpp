// EDL::parse over arbitrary bytes, strict and lenient; what it reads must
// write out as a document that parses again.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "edl/edl_document.h"

namespace {

std::string Written(const EDL& edl) {
  std::ostringstream out;
  out << edl;
  return out.str();
}

void Check(const std::string& text, bool strict) {
  std::unique_ptr<EDL> edl;
  try {
    edl = EDL::parse(text.c_str(), static_cast<unsigned>(text.size()), strict);
  } catch (const vrkmd::Exception&) {
    return;
  }
  const std::string once = Written(*edl);
  std::unique_ptr<EDL> again;
  try {
    again = EDL::parse(once.c_str(), static_cast<unsigned>(once.size()), false);
  } catch (const vrkmd::Exception&) {
    std::abort();  // the writer produced a document its own reader refuses
  }
  // Walking every track must not fail either. A playlist repeats its loops
  // as often as they say (up to 2^32 times), so only the lazy walks below
  // are bounded there; the durations are computed for timelines.
  for (auto& edit : again->edits) {
    if (edit->GetType() == vrkedl::kTimeline) edit->GetDuration();
    for (auto& track : edit->tracks) {
      for (int mode = 0; mode < 3; ++mode) {
        std::size_t n = 0;
        for (auto it = track->Begin(mode); it != track->End() && n < 100000; ++it) ++n;
        for (auto it = track->RBegin(mode); it != track->REnd() && n < 200000; ++it) ++n;
        track->CountTimelineItems(mode);
      }
    }
  }
  (void)Written(*again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Check(text, true);
  Check(text, false);
  return 0;
}
