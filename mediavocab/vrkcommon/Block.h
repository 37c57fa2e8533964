#pragma once

// A server block as the edit block reader takes it, and its one
// implementation over a pooled block.

#include "mediavocab/vrkcommon/BlockPool.h"

#include <cstdint>
#include <memory>

class IBlock {
 public:
  virtual std::uint8_t* GetData() = 0;
  virtual std::int32_t GetSize() const = 0;
  // Drops the block; the object is gone afterwards.
  virtual void Release() = 0;

 protected:
  virtual ~IBlock() = default;
};

struct BlockReleaser {
  void operator()(IBlock* p) const {
    if (p != nullptr) p->Release();
  }
};
using BlockPtr = std::unique_ptr<IBlock, BlockReleaser>;

class COvxBlockWrapper : public IBlock {
 public:
  explicit COvxBlockWrapper(std::shared_ptr<IOvxBlock> block) : m_block(std::move(block)) {}
  std::uint8_t* GetData() override { return m_block ? m_block->GetBlockData() : nullptr; }
  // A block without data holds no bytes.
  std::int32_t GetSize() const override {
    return m_block && m_block->GetBlockData() != nullptr ? m_block->GetBlockSize() : 0;
  }
  void Release() override { delete this; }

  static BlockPtr Wrap(std::shared_ptr<IOvxBlock> block) { return BlockPtr(new COvxBlockWrapper(std::move(block))); }

 private:
  ~COvxBlockWrapper() override = default;
  std::shared_ptr<IOvxBlock> m_block;
};
