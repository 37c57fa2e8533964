#pragma once

// Bounds-checked addresses of element bytes inside a held block.

#include "transcoder/editblockreader/BlockManager.h"

#include <cstdint>

namespace VrkEditBlockReader {

// The SIZE bytes at the block's data + ESSENCEOFFSET + OFFSET, or null when
// they do not all lie inside the block.
inline std::uint8_t* ElementBytes(const BlockEntry& holder, std::uint32_t essenceOffset, std::uint32_t offset,
                                  std::uint32_t size) {
  std::uint8_t* data = holder.pBlock->GetData();
  const std::int32_t blockSize = holder.pBlock->GetSize();
  if (data == nullptr || blockSize <= 0) return nullptr;
  const std::uint64_t end = std::uint64_t{essenceOffset} + offset + size;
  if (end > static_cast<std::uint64_t>(blockSize)) return nullptr;
  return data + essenceOffset + offset;
}

inline std::uint16_t BE16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t LE32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

}  // namespace VrkEditBlockReader
