// VrkMetaData::parse over arbitrary bytes, strict and lenient; what it reads
// must write out as a document its own reader takes again (strictly, when it
// was read strictly).
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "edl/metadata/clip_metadata.h"

namespace {

std::string Written(const VrkMetaData& document) {
  std::ostringstream out;
  document.Write(out, 0);
  return out.str();
}

void Check(const std::string& text, bool strict) {
  std::unique_ptr<VrkMetaData> document;
  try {
    document = VrkMetaData::parse(text.c_str(), text.size(), strict);
  } catch (const vrkmd::Exception&) {
    return;
  }
  const std::string once = Written(*document);
  try {
    const auto again = VrkMetaData::parse(once.c_str(), once.size(), strict);
    Written(*again);
  } catch (const vrkmd::Exception&) {
    std::abort();  // the writer produced a document its own reader refuses
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Check(text, true);
  Check(text, false);
  return 0;
}
