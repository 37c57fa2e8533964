#pragma once

// Server blocks (2 or 8 MB) move through one process-wide pool of buffers:
// a block handed out comes back to the pool when its last holder drops it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

class IOvxBlock {
 public:
  virtual ~IOvxBlock() = default;
  // Null when the allocation failed: callers test it.
  virtual std::uint8_t* GetBlockData() = 0;
  virtual std::int32_t GetBlockSize() const = 0;
};

// Allocates SIZE bytes; may throw std::bad_alloc.
using BlockAllocator = std::function<std::unique_ptr<std::uint8_t[]>(std::size_t)>;
BlockAllocator DefaultBlockAllocator();

class COvxMemBlock : public IOvxBlock {
 public:
  // Out of memory is logged and leaves the data null; the size is kept.
  explicit COvxMemBlock(std::int32_t nSize, const BlockAllocator& allocate = DefaultBlockAllocator());
  std::uint8_t* GetBlockData() override { return m_pData.get(); }
  std::int32_t GetBlockSize() const override { return m_nSize; }

 private:
  std::unique_ptr<std::uint8_t[]> m_pData;
  std::int32_t m_nSize;
};

class IBlockPool {
 public:
  virtual ~IBlockPool() = default;
  // The shared pointer gives the block back to this pool when released.
  virtual std::shared_ptr<IOvxBlock> AllocateBlock(std::int32_t nSize) = 0;
  // Takes ownership of BLOCK.
  virtual void ReleaseBlock(IOvxBlock* pBlock) = 0;
};

class CBlockPool : public IBlockPool {
 public:
  explicit CBlockPool(BlockAllocator allocate = DefaultBlockAllocator());
  ~CBlockPool() override;
  CBlockPool(const CBlockPool&) = delete;
  CBlockPool& operator=(const CBlockPool&) = delete;

  // A free block of exactly SIZE bytes, else a new one. A block whose
  // allocation failed is logged and handed out all the same. Every block
  // must be released before the pool that made it is destroyed.
  std::shared_ptr<IOvxBlock> AllocateBlock(std::int32_t nSize) override;
  // Appends the block to the free list; a block without data is freed.
  void ReleaseBlock(IOvxBlock* pBlock) override;

  std::uint32_t GetFreeBlockCount() const;

 private:
  BlockAllocator m_allocate;
  mutable std::mutex m_lock;
  std::list<std::unique_ptr<IOvxBlock>> m_freeBlocks;
  std::uint32_t m_nCount = 0;
};

// The process's pool: made on first use and never destroyed, so blocks may
// outlive every other static object.
CBlockPool& GetBlockPool();
