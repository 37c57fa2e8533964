#pragma once

// A buffer that addresses memory it shares ownership of: a standard sample
// made over a server buffer or a helper's work memory keeps that memory alive
// for as long as any reader holds the sample.

#include "zok/core/media/buffer.h"

#include <cstdint>
#include <memory>
#include <vector>

class CSharedMemoryBuffer final : public zok::IBuffer {
 public:
  CSharedMemoryBuffer() = default;
  // DATA lies inside memory that OWNER keeps alive.
  CSharedMemoryBuffer(std::shared_ptr<const void> owner, std::uint8_t* data, std::uint32_t size);

  std::uint8_t* GetInnerBuffer() const override { return m_pData; }
  std::uint32_t GetCapacity() const override { return m_nCapacity; }
  void CopyTo(std::uint8_t* destination, std::uint32_t length, std::uint32_t offset) const override;
  std::uint32_t GetDataSize() const override { return m_nDataSize; }
  void SetDataSize(std::uint32_t size) override;
  void Allocate(std::uint32_t size) override;
  void Reserve(std::uint32_t size) override;
  void Release() override;
  void Fill(std::uint32_t value) override;
  void SetData(const std::uint8_t* source, std::uint32_t length) override;
  void CopyFrom(const zok::IBuffer& other) override;
  void ShareFrom(const zok::IBuffer& other) override;
  void Attach(std::uint8_t* memory, std::uint32_t capacity, std::uint32_t dataSize) override;
  void Append(const std::shared_ptr<const zok::IBuffer>& other) override;
  void Append(const std::uint8_t* source, std::uint32_t length) override;
  void Consume(std::uint32_t size) override;

  // Points the buffer at DATA inside OWNER's memory.
  void Share(std::shared_ptr<const void> owner, std::uint8_t* data, std::uint32_t size);

 private:
  std::shared_ptr<const void> m_pOwner;
  std::uint8_t* m_pData = nullptr;
  std::uint32_t m_nCapacity = 0;
  std::uint32_t m_nDataSize = 0;
};

// Work memory of one stream, rewritten in place only while no sample still
// refers to it; otherwise the next frame gets fresh memory.
class CStreamFrameMemory {
 public:
  // Memory of at least SIZE bytes no reader holds.
  std::vector<std::uint8_t>& Acquire(std::size_t size);
  std::shared_ptr<std::vector<std::uint8_t>> Memory() const { return m_pMemory; }

 private:
  std::shared_ptr<std::vector<std::uint8_t>> m_pMemory;
};

// A standard buffer over BYTES..BYTES+SIZE of MEMORY.
std::shared_ptr<zok::IBuffer> MakeSharedBuffer(const std::shared_ptr<std::vector<std::uint8_t>>& memory,
                                               std::uint32_t offset, std::uint32_t size);
