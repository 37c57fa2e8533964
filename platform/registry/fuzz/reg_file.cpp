// Hive files are edited by hand, so the parser sees arbitrary bytes. Besides
// memory safety this checks that whatever parses is written back in a form
// that parses to the same tree and is written identically again, and that
// reading the same bytes as a file to import (keys under two hives) agrees
// with reading them as one hive.
#include "platform/registry/reg_file.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvn::platform;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  RegParseResult first = ParseRegText(bytes, "HKEY_LOCAL_MACHINE");
  RegImportParseResult import = ParseRegImport(bytes, {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"});
  if (import.ok() != !import.roots.empty()) std::abort();
  if (import.ok()) {
    const RegNode& user = *import.roots[1];
    const bool userEmpty = user.values.empty() && user.children.empty();
    // A file without keys of the second hive reads the same either way.
    if (userEmpty && !bytes.empty() && (!first.root || !SameTree(*first.root, *import.roots[0]))) std::abort();
    std::string both = WriteRegText(*import.roots[0], "HKEY_LOCAL_MACHINE");
    RegParseResult again = ParseRegText(both, "HKEY_LOCAL_MACHINE");
    if (!again.root || !SameTree(*again.root, *import.roots[0])) std::abort();
  } else if (import.errorLine == 0) {
    std::abort();
  }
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
