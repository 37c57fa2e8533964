// Arbitrary bytes as a block of an archive file, in each kind of block object:
// every field's element that is found is read to its end.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "vrkdatareader/tarro/TarroBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x200000) return 0;
  // Table blocks keep their table at the end of 2 MB: the input is the table's
  // end. One zeroed table for the process, its tail cleared after each input
  // (a fresh 2 MB per input cost more than the blocks).
  static std::vector<uint8_t> table(0x200000, 0);
  struct ClearTail {
    size_t n;
    ~ClearTail() { std::fill(table.end() - static_cast<long>(n), table.end(), uint8_t{0}); }
  } clear{size};
  std::copy(data, data + size, table.end() - static_cast<long>(size));
  uint64_t sum = 0;
  for (int kind = 0; kind < 3; ++kind) {
    auto b = kind == 0 ? TarroDataReader::CreateBlock(1, 0x200000)
                       : TarroDataReader::CreateBlock(2, kind == 1 ? 0x200000 : 0x800000);
    const uint8_t* block = kind == 0 ? table.data() : data;
    const auto bytes = static_cast<uint32_t>(kind == 0 ? table.size() : size);
    sum += b->IsValidBuffer(bytes >= 8 ? block : nullptr);
    if (b->SetBuffer(block, bytes) != 0) continue;
    const uint32_t first = b->GetFirstField();
    for (uint32_t f = first; f < b->GetEndField() && f - first < 400; ++f) {
      uint32_t n = 0;
      const uint8_t* p = b->GetFieldData(b->GetFieldIndexInBlock(f), &n);
      if (p != nullptr && n > 0) sum += p[0] + p[n - 1];
    }
  }
  volatile uint64_t sink = sum;
  (void)sink;
  return 0;
}
