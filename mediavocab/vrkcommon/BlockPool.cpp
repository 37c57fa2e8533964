/*
 * Hands out memory blocks and takes them back for reuse. AllocateBlock takes a free block of the
 * same size or builds a new one, and the deleter of the shared pointer it returns leads back to
 * ReleaseBlock. One mutex guards the free list and its count, which change together.
 */
#include "mediavocab/vrkcommon/BlockPool.h"

#include <log4cxx/logger.h>

#include <new>
#include <sstream>

#include "toolbox/log/Loggers.h"

namespace {

using VrkTbx::Log::BlockPoolLog;

std::string Hex(std::int32_t n) {
  std::ostringstream s;
  s << std::hex << static_cast<std::uint32_t>(n);
  return s.str();
}

}  // namespace

BlockAllocator DefaultBlockAllocator() {
  return [](std::size_t n) { return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[n]); };
}

// A size of zero or less allocates nothing: the data stays null and the size is kept as given.
COvxMemBlock::COvxMemBlock(std::int32_t nSize, const BlockAllocator& allocate) : m_nSize(nSize) {
  if (nSize <= 0) return;
  try {
    m_pData = allocate(static_cast<std::size_t>(nSize));
  } catch (const std::bad_alloc& e) {
    LOG4CXX_WARN(BlockPoolLog(), "FAILED to allocate " << Hex(nSize) << "B Block Buffer !!! : " << e.what());
    m_pData.reset();
  }
}

CBlockPool::CBlockPool(BlockAllocator allocate) : m_allocate(std::move(allocate)) {}

CBlockPool::~CBlockPool() = default;

std::shared_ptr<IOvxBlock> CBlockPool::AllocateBlock(std::int32_t nSize) {
  std::unique_ptr<IOvxBlock> block;
  {
    // The lock covers the search alone, so a slow allocation below does not hold up other threads.
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_freeBlocks.begin(); it != m_freeBlocks.end(); ++it) {
      if ((*it)->GetBlockSize() == nSize) {
        block = std::move(*it);
        m_freeBlocks.erase(it);
        --m_nCount;
        break;
      }
    }
  }
  if (!block) {
    block = std::make_unique<COvxMemBlock>(nSize, m_allocate);
    if (block->GetBlockData() == nullptr)
      LOG4CXX_WARN(BlockPoolLog(), "FAILED to allocate " << Hex(nSize) << "B Block Buffer !!!");
  }
  // The deleter keeps a plain pointer to this pool, so a block dropped after the pool is gone
  // would call into freed memory.
  return std::shared_ptr<IOvxBlock>(block.release(), [this](IOvxBlock* p) { ReleaseBlock(p); });
}

void CBlockPool::ReleaseBlock(IOvxBlock* pBlock) {
  if (pBlock == nullptr) return;
  // Ownership is taken first, so the early return below deletes the block.
  std::unique_ptr<IOvxBlock> block(pBlock);
  // A failed allocation would be handed out again, failed, to the next
  // caller of its size: free it instead.
  if (block->GetBlockData() == nullptr) return;
  std::lock_guard<std::mutex> guard(m_lock);
  m_freeBlocks.push_back(std::move(block));
  ++m_nCount;
}

std::uint32_t CBlockPool::GetFreeBlockCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_nCount;
}

CBlockPool& GetBlockPool() {
  static CBlockPool* pool = new CBlockPool();
  return *pool;
}
