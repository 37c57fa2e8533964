// Job status tables from outside bytes: every entry read, duplicates and
// unknown codes looked up without changing the table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "jobs/model/XStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XStatusMap map;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (map.PopulateXStatusText(text, "fuzz")) {
    const size_t n = map.Size();
    for (int32_t code : {0, 1, 15, 5440, -1}) {
      if (auto e = map.Find(code)) {
        if (e->GetCode() != code) __builtin_trap();
      }
    }
    if (map.Size() != n) __builtin_trap();
  }
  return 0;
}
