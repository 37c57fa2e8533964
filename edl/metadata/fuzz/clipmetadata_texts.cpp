// The text parsers of the clip metadata: packed timecodes, timecode texts and
// date texts. Each parse must print, and packed version-0 texts must read
// back to the same value.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "edl/date_texts.h"
#include "edl/metadata/time_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int system = data[0] % 10;
  const uint16_t version = data[1] & 1 ? 0 : static_cast<uint16_t>(data[1]);
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

  const TcDate packed = vrkmd::ParsePackedTimecode(text, version);
  const std::string formatted = vrkmd::FormatPackedTimecode(packed, version);
  if (vrkmd::ParsePackedTimecode(formatted, version) != packed) std::abort();

  vrkmd::TimecodeParts parts;
  parts.Parse(text);
  const int32_t count = parts.ToCount(system);
  const std::string printed = parts.ToString(system);
  std::string again = vrkmd::FormatTimecode(count, system);
  if (system >= 1 && system <= 8 && count >= 0) {
    // A count prints and parses back to itself.
    vrkmd::TimecodeParts back;
    back.Parse(again);
    if (back.ToCount(system) != count) std::abort();
  }

  vrkmd::DateTime dt;
  dt.ParseDateTime(text);
  std::ostringstream out;
  for (int form = 0; form <= 4; ++form) dt.WriteDateTime(out, form);
  vrkmd::Date d;
  d.ParseDate(text);
  d.WriteDate(out, 3);
  return static_cast<int>(printed.size() & 0);
}
