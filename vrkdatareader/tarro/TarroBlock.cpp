/*
 * Finds the video element of a field inside an archive block, from the decoded descriptor and the
 * bounds of the buffer. SetBlockInfo alone is enough for questions about fields and counts, but
 * SetBuffer must have kept a block before GetFieldData or GetInfoAddress can give an address. The
 * block points into the caller's memory and does not own it, so that memory has to outlive the
 * pointers handed out.
 */
#include "vrkdatareader/tarro/TarroBlock.h"

#include <algorithm>

#include "mediavocab/clipmeta/common/VideoType.h"

namespace TarroDataReader {

namespace {
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
}  // namespace

COvxBlock::COvxBlock(uint32_t nInfoOffset, uint32_t nInfoLength, uint32_t nBlockType, uint32_t nBlockBytes)
    : m_nInfoOffset(nInfoOffset), m_nInfoLength(nInfoLength), m_nBlockType(nBlockType), m_nBlockBytes(nBlockBytes) {}

COvxBlock::~COvxBlock() = default;

bool COvxBlock::IsValidBuffer(const uint8_t*) const { return false; }

int COvxBlock::SetBlockInfo(const uint8_t* pInfo) {
  m_pBlock = nullptr;
  m_nBytes = 0;
  if (pInfo == nullptr) return -1;
  return m_bavd.LoadFromBuffer(pInfo, m_nInfoLength);
}

const uint8_t* COvxBlock::GetInfoAddress() const { return m_pBlock != nullptr ? m_pBlock + m_nInfoOffset : nullptr; }

uint32_t COvxBlock::GetDataOffset() const { return m_bavd.GetDataStart(); }

uint32_t COvxBlock::GetVideoElementsPerFrame() const {
  return m_bavd.GetPicturesPerField() * std::max<uint32_t>(1, m_bavd.GetSimultaneousCount());
}

// With first field 100 and 60 fields, field 130 gives 30 and field 500 gives 59; an empty block
// gives 0. Comparing the difference with the count avoids a sum that could wrap.
uint32_t COvxBlock::GetFieldIndexInBlock(uint32_t field) const {
  const uint32_t first = GetFirstField();
  if (field < first) return 0;
  const uint32_t count = m_bavd.GetFieldCount();
  if (field - first < count) return field - first;
  return count == 0 ? 0 : count - 1;
}

const uint8_t* COvxBlock::GetFieldData(uint32_t i, uint32_t* pnSize) const {
  if (m_pBlock == nullptr) return nullptr;
  // The two fields of a picture share one record, so fields 6 and 7 both look up record 3.
  if (mxfmeta::IsDoubleAudioVideoType(m_bavd.GetVideoFormat()) || m_bavd.GetFieldsPerPicture() == 2) i /= 2;
  if (i >= m_bavd.GetRecordCount()) return nullptr;
  const BavdPictureRecord* r = m_bavd.GetPictureRecord(static_cast<int>(i));
  if (r == nullptr) return nullptr;
  // Added in 64 bits, so that a corrupt offset cannot wrap round to a small value inside the
  // block.
  const uint64_t start = uint64_t{m_bavd.GetDataStart()} + r->m_dwOffset;
  // The element must lie wholly inside the block and inside what was read of it.
  const uint64_t limit = std::min<uint64_t>({DataLimit(), m_nBlockBytes, m_nBytes});
  if (start >= limit || start + r->m_dwSize > limit) return nullptr;
  if (pnSize != nullptr) *pnSize = r->m_dwSize;
  return m_pBlock + start;
}

COvx2MBBlock::COvx2MBBlock() : COvxBlock(0x1FF800, 2048, 1, 0x200000) { m_bavd.SetBlockType(1); }

bool COvx2MBBlock::IsValidBuffer(const uint8_t* pInfo) const {
  if (pInfo == nullptr) return false;
  // The subtraction is unsigned: a second word smaller than the first wraps to a huge value and
  // fails the upper bound.
  const uint32_t d = Le32(pInfo + 4) - Le32(pInfo);
  return d >= 1 && d <= 200;
}

int COvx2MBBlock::SetBuffer(const uint8_t* pBlock, uint32_t nBytes) {
  m_pBlock = nullptr;
  m_nBytes = 0;
  if (pBlock == nullptr || nBytes < 0x200000) return -1;
  m_pBlock = pBlock;
  m_nBytes = nBytes;
  m_bavd.LoadFromBuffer(pBlock + 0x1FF800, 2048);
  return 0;
}

// The type chosen here sets DataLimit: 3 lets elements start anywhere in 0x800000 bytes, 2 keeps
// them below 0x200000.
COvx8MBBlock::COvx8MBBlock(uint32_t nBlockSize) : COvxBlock(0, 0x8000, nBlockSize == 0x800000 ? 3 : 2, nBlockSize) {}

bool COvx8MBBlock::IsValidBuffer(const uint8_t* pInfo) const {
  return pInfo != nullptr && Le32(pInfo) == 0x44564142u;
}

int COvx8MBBlock::SetBuffer(const uint8_t* pBlock, uint32_t nBytes) {
  m_pBlock = nullptr;
  m_nBytes = 0;
  if (pBlock == nullptr) return -1;
  m_pBlock = pBlock;
  // A block read short is still accepted; GetFieldData then refuses elements that end beyond the
  // bytes present.
  m_nBytes = std::min(nBytes, m_nBlockBytes);
  return m_bavd.LoadFromBuffer(pBlock, m_nBytes);
}

std::unique_ptr<COvxBlock> CreateBlock(uint32_t nBlockType, uint32_t nBlockSize) {
  if (nBlockType == 1) return std::make_unique<COvx2MBBlock>();
  if (nBlockType == 2) return std::make_unique<COvx8MBBlock>(nBlockSize);
  return nullptr;
}

}  // namespace TarroDataReader
