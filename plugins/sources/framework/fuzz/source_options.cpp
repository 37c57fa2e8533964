// The option text of a source: any bytes parse without a crash into names
// that begin with two dashes, lower case and without blanks; parsing the
// table's own text again gives the same table; an accepted set of output
// options stays inside the accepted ranges.
#include <log4cxx/logger.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugins/sources/framework/SourceOptions.h"

namespace {

using Opt = CAVSourceHelper::OutputOptions;

bool InRange(const Opt& o, int field, int32_t lo, int32_t hi) {
  return !o.IsSet(field) || (o[field] >= lo && o[field] <= hi);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    return true;
  }();
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  SourceOptionTable table;
  ParseOptionText(text.c_str(), &table);
  std::string again;
  for (const auto& [name, value] : table) {
    if (name.size() < 3 || name.compare(0, 2, "--") != 0) std::abort();
    for (char c : name) {
      const auto u = static_cast<unsigned char>(c);
      if (c == ' ' || c == '\t' || std::tolower(u) != u) std::abort();
    }
    if (value.find_first_of(" \t") != std::string::npos) std::abort();
    again += name + (value.empty() ? "" : "=" + value) + " ";
  }
  SourceOptionTable reparsed;
  ParseOptionText(again.c_str(), &reparsed);
  if (reparsed != table) std::abort();

  Opt o;
  if (ReadOutputOptions(table, o) == 0) {
    if (!InRange(o, Opt::kWidth, 128, 3840) || !InRange(o, Opt::kHeight, 96, 2160) ||
        !InRange(o, Opt::kFraming, 0, 2) || !InRange(o, Opt::kFramingOffset, 0, 10000) ||
        !InRange(o, Opt::kScan, 0, 1) || !InRange(o, Opt::kResizeMethod, 1, 4) ||
        !InRange(o, Opt::kSourceAspect, 0, INT32_MAX) || !InRange(o, Opt::kOutputAspect, 0, INT32_MAX)) {
      std::abort();
    }
    if (o.IsSet(Opt::kOutputColor) && o[Opt::kOutputColor] != 601 && o[Opt::kOutputColor] != 709) std::abort();
  }
  if (o[Opt::kResizeMethod] < 1 || o[Opt::kResizeMethod] > 4) std::abort();
  return 0;
}
