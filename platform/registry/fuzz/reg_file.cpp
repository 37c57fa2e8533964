// Hive files are edited by hand, so the parser sees arbitrary bytes. Besides
// memory safety this checks that whatever parses is written back in a form
// that parses to the same tree and is written identically again.
#include "platform/registry/reg_file.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvn::platform;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  RegParseResult first = ParseRegText(bytes, "HKEY_LOCAL_MACHINE");
  if (!first.root) {
    if (first.errorLine == 0 || first.error.empty()) std::abort();
    return 0;
  }
  std::string text = WriteRegText(*first.root, "HKEY_LOCAL_MACHINE");
  RegParseResult second = ParseRegText(text, "HKEY_LOCAL_MACHINE");
  if (!second.root || !SameTree(*first.root, *second.root)) std::abort();
  if (WriteRegText(*second.root, "HKEY_LOCAL_MACHINE") != text) std::abort();
  return 0;
}
