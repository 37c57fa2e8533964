/*
 * Serves reads from two cached blocks: Read copies through Peek, Peek points into a block, and
 * Load finds or fills that block.
 */
#include "tools/fluxbench/extractors/FileLoader.h"

#include <algorithm>
#include <cstring>

CMpegFileLoader::CMpegFileLoader(std::unique_ptr<IMpegByteSource> source) : m_source(std::move(source)) {}

void CMpegFileLoader::SetBlockSize(int64_t bytes) {
  // The lower bound also keeps the size from being zero, by which Load divides.
  m_blockSize = static_cast<size_t>(std::clamp<int64_t>(bytes, kMinBlockSize, kMaxBlockSize));
  for (Block& b : m_blocks) {
    b.valid = false;
    b.bytes.clear();
    b.bytes.shrink_to_fit();
  }
}

CMpegFileLoader::Block* CMpegFileLoader::Load(uint64_t pos) {
  for (Block& b : m_blocks)
    if (b.valid && pos >= b.start && pos < b.start + b.length) return &b;
  Block& b = m_blocks[m_next];
  // The slots take turns, so a pointer from Peek outlives one further load but not two.
  m_next ^= 1;
  b.bytes.resize(m_blockSize);
  // With the default size, position 300000 loads from 262144 and lies 37856 bytes in.
  b.start = pos - pos % m_blockSize;
  const int64_t r = m_source->ReadAt(b.start, b.bytes.data(), m_blockSize);
  b.valid = r > 0;
  b.length = r > 0 ? static_cast<size_t>(r) : 0;
  if (!b.valid || pos >= b.start + b.length) {
    b.valid = false;
    return nullptr;
  }
  return &b;
}

const uint8_t* CMpegFileLoader::Peek(uint64_t pos, size_t& available) {
  available = 0;
  Block* b = Load(pos);
  if (b == nullptr) return nullptr;
  const size_t at = static_cast<size_t>(pos - b->start);
  available = b->length - at;
  return b->bytes.data() + at;
}

int64_t CMpegFileLoader::Read(uint64_t pos, uint8_t* dst, size_t n) {
  size_t done = 0;
  // A read across a block boundary takes one pass per block.
  while (done < n) {
    size_t available = 0;
    const uint8_t* p = Peek(pos + done, available);
    if (p == nullptr) break;
    const size_t k = std::min(available, n - done);
    std::memcpy(dst + done, p, k);
    done += k;
  }
  return static_cast<int64_t>(done);
}
