#pragma once

// The blocks of a server clip read so far, each with its decoded descriptor,
// in the order they were accepted (field order).

#include "mxfmeta/block/Bavd.h"
#include "mediavocab/vrkcommon/Block.h"

#include <cstdint>
#include <list>
#include <memory>
#include <stdexcept>

namespace VrkEditBlockReader {

class empty_block_list_exception : public std::runtime_error {
 public:
  empty_block_list_exception() : std::runtime_error("No block available") {}
};

class block_not_found_exception : public std::runtime_error {
 public:
  block_not_found_exception() : std::runtime_error("No block found for current field Number") {}
};

struct BlockEntry {
  IBlock* pBlock = nullptr;  // owned: released through IBlock::Release
  std::shared_ptr<Bavd> descriptor;

  std::uint32_t FirstField() const { return descriptor->GetFirstField(); }
  std::uint32_t EndField() const { return descriptor->GetFirstField() + descriptor->GetFieldCount(); }
};

class CBlockManager {
 public:
  using Entry = std::list<BlockEntry>::const_iterator;

  CBlockManager() = default;
  ~CBlockManager();
  CBlockManager(const CBlockManager&) = delete;
  CBlockManager& operator=(const CBlockManager&) = delete;

  // 0: held (owned from now on; also when it was held already); 1: its
  // descriptor does not decode, has no channel or no fields per record, or the
  // block is null, and it stays the caller's.
  int ProcessBlock(IBlock* pBlock);
  // Releases every block whose end field is at or below nMinField. 0.
  int FlushBlock(std::uint32_t nMinField);
  // The entry holding the field (an empty block holds every later field);
  // throws block_not_found_exception.
  Entry FindBlock(std::uint32_t nField) const;
  // The entry n blocks after ENTRY (n >= 1), each found by the end field of
  // the one before.
  Entry GetNextBlock(Entry entry, std::uint32_t n) const;
  // The block holding an element with block delta K of ENTRY's descriptor.
  Entry ResolveDelta(Entry entry, std::uint32_t k) const;
  // The first entry accepted; throws empty_block_list_exception.
  const BlockEntry& Front() const;
  std::uint32_t GetFirstField() const;
  std::uint32_t GetEndField() const;
  std::uint32_t GetBlockCount() const { return m_nCount; }

 private:
  std::list<BlockEntry> m_entries;
  std::uint32_t m_nCount = 0;
};

}  // namespace VrkEditBlockReader
