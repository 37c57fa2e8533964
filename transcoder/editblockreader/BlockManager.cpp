/*
 * Holds the blocks read so far and finds them by field number. ProcessBlock decodes and checks a
 * block's descriptor before taking ownership, and FlushBlock or the destructor releases it.
 * Lookups work on half-open field ranges, and block deltas are resolved by stepping from one
 * block's end field to the next block. m_nCount is changed together with the list.
 */
#include "transcoder/editblockreader/BlockManager.h"

#include "transcoder/editblockreader/EditBlockLog.h"

#include <algorithm>

namespace VrkEditBlockReader {

CBlockManager::~CBlockManager() {
  for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) it->pBlock->Release();
}

int CBlockManager::ProcessBlock(IBlock* pBlock) {
  if (pBlock == nullptr) return 1;
  // A pointer already held is accepted without a second entry, which would lead to releasing the
  // block twice.
  for (const auto& e : m_entries)
    if (e.pBlock == pBlock) return 0;
  try {
    auto descriptor = std::make_shared<Bavd>();
    const std::uint8_t* data = pBlock->GetData();
    const std::int32_t size = pBlock->GetSize();
    // The exceptions thrown from here on stay inside this method: the handler below logs them and
    // returns 1, before the block has been added.
    if (data == nullptr || size <= 0 ||
        descriptor->LoadFromBuffer(data, static_cast<std::uint32_t>(size)) != 0)
      throw std::runtime_error("failed to load bavd from buffer");
    // Only BAVD descriptors describe the elements read here (a block of
    // zeros passes for a legacy table without entries).
    if (descriptor->GetBlockType() < 2) throw std::runtime_error("failed to load bavd from buffer");
    // The descriptor's own size must not promise more bytes than the block has.
    if (descriptor->GetBlockSize() > static_cast<std::uint32_t>(size))
      throw std::runtime_error("failed to load bavd from buffer");
    // Both divide field positions and record counts.
    if (descriptor->GetSimultaneousCount() == 0 || descriptor->GetFieldsPerPicture() == 0)
      throw std::runtime_error("bavd without channels or fields per record");
    m_entries.push_back(BlockEntry{pBlock, std::move(descriptor)});
    ++m_nCount;
    const BlockEntry& e = m_entries.back();
    LOG4CXX_TRACE(EditBlockLogger(), "Add block for processing limits=[" << e.FirstField() << ", " << e.EndField() << "[");
  } catch (const std::exception& ex) {
    LOG4CXX_DEBUG(EditBlockLogger(), ex.what());
    return 1;
  }
  return 0;
}

int CBlockManager::FlushBlock(std::uint32_t nMinField) {
  LOG4CXX_TRACE(EditBlockLogger(), "flushing already read blocks [nbBlocks=" << m_nCount << ", minField=" << nMinField << "]");
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    // The end field is exclusive. A block covering fields 100 to 103 ends at 104, so it stays for
    // a minimum of 103 and goes for 104. Iterators and references to a released entry become
    // invalid, while those to other entries stay usable.
    if (it->EndField() > nMinField) {
      ++it;
      continue;
    }
    it->pBlock->Release();
    it = m_entries.erase(it);
    --m_nCount;
  }
  LOG4CXX_TRACE(EditBlockLogger(), "flushing read blocks done [nbBlocks=" << m_nCount << "]");
  return 0;
}

CBlockManager::Entry CBlockManager::FindBlock(std::uint32_t nField) const {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    // The first match in order of acceptance wins. An empty block starting at 100 therefore
    // answers for field 150 unless an earlier entry already does.
    if (nField >= it->FirstField() && (nField < it->EndField() || it->descriptor->GetFieldCount() == 0)) return it;
  }
  throw block_not_found_exception();
}

// Steps by field number and not by list position. From a block covering 100 to 103, n = 2 looks up
// field 104 and then the end of the block found there. A gap in the fields makes FindBlock throw.
CBlockManager::Entry CBlockManager::GetNextBlock(Entry entry, std::uint32_t n) const {
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t end = entry->EndField();
    // An empty block would find itself again: nothing lies behind it.
    if (entry->descriptor->GetFieldCount() == 0) throw block_not_found_exception();
    entry = FindBlock(end);
  }
  return entry;
}

CBlockManager::Entry CBlockManager::ResolveDelta(Entry entry, std::uint32_t k) const {
  // A delta of 0 means the element lies in the entry's own block, so no lookup is made and none
  // can fail.
  return k == 0 ? entry : GetNextBlock(entry, k);
}

const BlockEntry& CBlockManager::Front() const {
  if (m_entries.empty()) throw empty_block_list_exception();
  // This is the oldest entry still held, so the answer changes once FlushBlock releases it.
  return m_entries.front();
}

std::uint32_t CBlockManager::GetFirstField() const {
  if (m_entries.empty()) throw empty_block_list_exception();
  std::uint32_t v = m_entries.front().FirstField();
  // ProcessBlock does not check field order, so the minimum is searched instead of being taken
  // from the front.
  for (const auto& e : m_entries) v = std::min(v, e.FirstField());
  return v;
}

std::uint32_t CBlockManager::GetEndField() const {
  if (m_entries.empty()) throw empty_block_list_exception();
  std::uint32_t v = m_entries.front().EndField();
  // The result is one past the last field: blocks covering 100 to 103 and 104 to 107 give 108.
  // Fields below it may still be missing if there are gaps between blocks.
  for (const auto& e : m_entries) v = std::max(v, e.EndField());
  return v;
}

}  // namespace VrkEditBlockReader
