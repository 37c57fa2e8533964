/*
 * Implements a buffer that is a pointer, a capacity and a data size over memory kept alive by a
 * shared owner. Share sets all of these together, and the calls that allocate, attach or release
 * go through it. A buffer that needs more room moves to new memory, while others that share the
 * old memory keep it. Requests beyond the data or the capacity throw std::runtime_error.
 */
#include "formathandlers/helpers/SharedBuffer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

CSharedMemoryBuffer::CSharedMemoryBuffer(std::shared_ptr<const void> owner, std::uint8_t* data, std::uint32_t size) {
  Share(std::move(owner), data, size);
}

void CSharedMemoryBuffer::Share(std::shared_ptr<const void> owner, std::uint8_t* data, std::uint32_t size) {
  m_pOwner = std::move(owner);
  m_pData = data;
  // Null data forces the capacity to 0, so the range checks elsewhere refuse any access.
  m_nCapacity = data ? size : 0;
  m_nDataSize = m_nCapacity;
}

void CSharedMemoryBuffer::CopyTo(std::uint8_t* destination, std::uint32_t length, std::uint32_t offset) const {
  // Added in 64 bits: in 32 bits, offset 0xFFFFFFFF plus length 2 would wrap to 1 and pass.
  if (std::uint64_t{offset} + length > m_nDataSize) throw std::runtime_error("Not enough data in buffer");
  if (length) std::memcpy(destination, m_pData + offset, length);
}

void CSharedMemoryBuffer::SetDataSize(std::uint32_t size) {
  if (size > m_nCapacity) throw std::runtime_error("Data size above capacity");
  m_nDataSize = size;
}

void CSharedMemoryBuffer::Allocate(std::uint32_t size) {
  auto memory = std::make_shared<std::vector<std::uint8_t>>(size);
  Share(memory, memory->data(), size);
  // Share has marked the whole memory as data; new memory starts empty, ready for Append.
  m_nDataSize = 0;
}

void CSharedMemoryBuffer::Reserve(std::uint32_t size) {
  if (size <= m_nCapacity) return;
  auto memory = std::make_shared<std::vector<std::uint8_t>>(size);
  // Has to come before Share, which lets go of the old owner and may free these bytes.
  if (m_nDataSize) std::memcpy(memory->data(), m_pData, m_nDataSize);
  const std::uint32_t keep = m_nDataSize;
  Share(memory, memory->data(), size);
  m_nDataSize = keep;
}

void CSharedMemoryBuffer::Release() { Share(nullptr, nullptr, 0); }

void CSharedMemoryBuffer::Fill(std::uint32_t value) {
  // Fills the whole capacity, not just the data, with the low byte: 0x1FF writes 0xFF.
  if (m_pData) std::memset(m_pData, static_cast<int>(value & 0xFF), m_nCapacity);
}

void CSharedMemoryBuffer::SetData(const std::uint8_t* source, std::uint32_t length) {
  Reserve(length);
  if (length) std::memmove(m_pData, source, length);
  m_nDataSize = length;
}

void CSharedMemoryBuffer::CopyFrom(const zok::IBuffer& other) {
  SetData(other.GetInnerBuffer(), other.GetDataSize());
}

void CSharedMemoryBuffer::ShareFrom(const zok::IBuffer& other) {
  if (const auto* shared = dynamic_cast<const CSharedMemoryBuffer*>(&other)) {
    m_pOwner = shared->m_pOwner;
    m_pData = shared->m_pData;
    m_nCapacity = shared->m_nCapacity;
    m_nDataSize = shared->m_nDataSize;
    return;
  }
  // Another kind of buffer has no owner to share, so its memory is only borrowed and must outlive
  // this buffer.
  Attach(other.GetInnerBuffer(), other.GetCapacity(), other.GetDataSize());
}

void CSharedMemoryBuffer::Attach(std::uint8_t* memory, std::uint32_t capacity, std::uint32_t dataSize) {
  Share(nullptr, memory, capacity);
  SetDataSize(dataSize);
}

void CSharedMemoryBuffer::Append(const std::shared_ptr<const zok::IBuffer>& other) {
  if (other) Append(other->GetInnerBuffer(), other->GetDataSize());
}

void CSharedMemoryBuffer::Append(const std::uint8_t* source, std::uint32_t length) {
  if (length == 0) return;
  // Append does not grow the buffer; the caller reserves room first.
  if (!source || std::uint64_t{m_nDataSize} + length > m_nCapacity) throw std::runtime_error("Buffer too small");
  std::memmove(m_pData + m_nDataSize, source, length);
  m_nDataSize += length;
}

// The end of the memory stays put: capacity 100 and data 60 become 80 and 40 after consuming 20.
void CSharedMemoryBuffer::Consume(std::uint32_t size) {
  if (size > m_nDataSize) throw std::runtime_error("Trying to consume more data than bufferized !!");
  m_pData += size;
  m_nCapacity -= size;
  m_nDataSize -= size;
}

std::vector<std::uint8_t>& CStreamFrameMemory::Acquire(std::size_t size) {
  // A use count above 1 means that a sample still holds the last frame.
  if (!m_pMemory || m_pMemory.use_count() > 1) m_pMemory = std::make_shared<std::vector<std::uint8_t>>();
  // Only ever grows and keeps old bytes, so callers must use their own size, not the vector's.
  if (m_pMemory->size() < size) m_pMemory->resize(size);
  return *m_pMemory;
}

std::shared_ptr<zok::IBuffer> MakeSharedBuffer(const std::shared_ptr<std::vector<std::uint8_t>>& memory,
                                               std::uint32_t offset, std::uint32_t size) {
  // The buffer keeps a raw address, so the vector must not be resized while the buffer is in use.
  if (!memory || std::uint64_t{offset} + size > memory->size()) throw std::runtime_error("Shared buffer out of range");
  return std::make_shared<CSharedMemoryBuffer>(memory, memory->data() + offset, size);
}
