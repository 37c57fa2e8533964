// Rename texts: a rule built from the first part of the input applied to the
// rest; neither may crash or hang the pattern engine.
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "isolation/AmtInProcess.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size > 512 ? 512 : size);
  std::vector<std::string> parts(5);
  size_t k = 0;
  for (char c : all) {
    if (c == '\n' && k < 4) ++k;
    else parts[k] += c;
  }
  try {
    const std::vector<RenameRule> rules{
        BuildRenameRule(parts[0], parts[1], parts[2], ExtractTapeName(parts[3]))};
    ApplyRenameRules(rules, parts[4]);
  } catch (const std::regex_error&) {
    // a pattern the engine cannot run is refused, never mis-applied
  }
  return 0;
}
