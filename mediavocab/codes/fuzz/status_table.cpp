// The status-code table reader on arbitrary documents: entries are handed
// over once each and duplicates are refused by the sink.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "mediavocab/codes/StatusTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::map<int, qvn::StatusTableEntry> table;
  size_t calls = 0;
  bool ok = qvn::ReadStatusTableText(text, "fuzz.xml", [&](const qvn::StatusTableEntry& e) {
    ++calls;
    return table.emplace(e.code, e).second;
  });
  if (!ok && calls != 0) __builtin_trap();
  if (table.size() > calls) __builtin_trap();
  return 0;
}
