// Decodes outside bytes as a TBL2K table, and probes them as the start and
// as the table area of a 2 MB block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mxfmeta/block/Bavd.h"
#include "mxfmeta/block/BlockFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  Bavd d;
  d.LoadLegacyBuffer(data, static_cast<uint32_t>(size));
  uint64_t sum = 0;
  for (int i = 0; i < 256; ++i)
    if (const BavdPictureRecord* r = d.GetPictureRecord(i)) sum += r->GetWidth() + r->GetHeight() + r->m_dwSize;

  // A zeroed 2 MB block; each run clears only what it wrote.
  static std::vector<uint8_t> block(Bavd::kBlockSize2MB);
  const size_t n = std::min<size_t>(size, Bavd::kTbl2kSize);
  std::memcpy(block.data() + Bavd::kTbl2kOffset, data, n);
  uint32_t blockSize = 0;
  const int type = IdentifyBlockFormat(block.data(), static_cast<uint32_t>(block.size()), &blockSize);
  if (type == 1 && blockSize != Bavd::kBlockSize2MB) __builtin_trap();
  std::memset(block.data() + Bavd::kTbl2kOffset, 0, n);
  std::memcpy(block.data(), data, size);
  sum += IdentifyBlockFormat(block.data(), static_cast<uint32_t>(block.size()), &blockSize);
  std::memset(block.data(), 0, size);
  sum += IdentifyBlockFormat(data, static_cast<uint32_t>(size), nullptr);
  return static_cast<int>(sum & 0);
}
