#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "jobs/edl/MetaProcEDLParser.h"

// EDL texts through the parser factory. Texts without markup would be taken
// as file paths, which says nothing about the readers, so they are left out.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('<') == std::string::npos || std::strlen(text.c_str()) != text.size()) return 0;
  XStatus status;
  auto parser = COvxGbMetaProcEDLParser::CreateEDLParser(text.c_str(), nullptr, &status);
  if (parser && parser->HasEDL() == 0) __builtin_trap();
  return 0;
}
