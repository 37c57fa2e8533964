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
  if (import.ok() != (import.roots.size() == 2)) std::abort();
  if (!import.ok() && (import.errorLine == 0 || import.error.empty())) std::abort();
  if (import.ok()) {
    // Each tree of the import is a hive that writes and reads back as itself.
    const char* names[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"};
    for (size_t i = 0; i < 2; ++i) {
      RegParseResult again = ParseRegText(WriteRegText(*import.roots[i], names[i]), names[i]);
      if (!again.root || !SameTree(*again.root, *import.roots[i])) std::abort();
    }
  }
  if (first.root) {
    // What reads as one hive reads the same as a file to import, unless it
    // is empty, which only a hive may be (refused at its first line).
    if (!import.ok()) {
      if (import.errorLine != 1) std::abort();
    } else {
      const RegNode& user = *import.roots[1];
      if (!SameTree(*first.root, *import.roots[0]) || !user.values.empty() || !user.children.empty()) std::abort();
    }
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
