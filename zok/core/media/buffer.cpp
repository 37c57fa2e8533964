/*
 * Holds bytes in one block that is either allocated here or borrowed from elsewhere, with a
 * capacity and a count of valid bytes. The state keeps dataSize at or below capacity, and the
 * write methods check their bounds before touching memory. Allocate, Reserve, Release and Attach
 * change which block is addressed; the others work inside the current one. Pointers from
 * GetInnerBuffer go stale once an owned block is replaced or released.
 */
#include "zok/core/media/buffer.h"

#include "zok/core/media/check.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace zok {

namespace {

constexpr const char* kInsufficient = "Inner buffer size is insufficient";

// Memory from aligned_alloc must go back through free; the default deleter would call delete on
// it.
struct AlignedFree {
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using OwnedBlock = std::unique_ptr<std::uint8_t, AlignedFree>;

OwnedBlock AllocateBlock(std::uint32_t size) {
    // aligned_alloc wants a multiple of the alignment; round up in 64 bits.
    const std::size_t rounded =
        (static_cast<std::size_t>(size) + Buffer::kAlignment - 1) / Buffer::kAlignment * Buffer::kAlignment;
    auto* p = static_cast<std::uint8_t*>(std::aligned_alloc(Buffer::kAlignment, rounded));
    if (p == nullptr) ThrowRuntimeError("Failed to allocate buffer, size[" + std::to_string(size) + "]");
    return OwnedBlock(p);
}

}  // namespace

struct Buffer::State {
    std::uint8_t* data = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t dataSize = 0;
    OwnedBlock owned;  // empty when data is foreign or null
};

Buffer::Buffer() : m_state(std::make_unique<State>()) {}
// Defined here because unique_ptr needs the complete State to destroy it.
Buffer::~Buffer() = default;

std::uint8_t* Buffer::GetInnerBuffer() const { return m_state->data; }
std::uint32_t Buffer::GetCapacity() const { return m_state->capacity; }
std::uint32_t Buffer::GetDataSize() const { return m_state->dataSize; }

void Buffer::CopyTo(std::uint8_t* destination, std::uint32_t length, std::uint32_t offset) const {
    // The bound is capacity, not dataSize, so bytes past the valid data can be read too. The sum
    // is 64-bit because offset 4294967295 plus length 2 would wrap to 1.
    if (std::uint64_t{offset} + length > m_state->capacity) ThrowRuntimeError(kInsufficient);
    if (length == 0) return;
    if (destination == nullptr) ThrowRuntimeError(kInsufficient);
    std::memcpy(destination, m_state->data + offset, length);
}

void Buffer::SetDataSize(std::uint32_t size) {
    if (size > m_state->capacity) ThrowRuntimeError(kInsufficient);
    m_state->dataSize = size;
}

void Buffer::Allocate(std::uint32_t size) {
    // Size 0 keeps the current block and its data; it does not release them.
    if (size == 0) return;
    // The old block stays until the new one exists, so a failure loses nothing.
    OwnedBlock block = AllocateBlock(size);
    // The pointer is taken before the move, which leaves block empty.
    m_state->data = block.get();
    m_state->owned = std::move(block);
    m_state->capacity = size;
    m_state->dataSize = 0;
}

void Buffer::Reserve(std::uint32_t size) {
    if (size == 0 || size <= m_state->capacity) return;
    OwnedBlock block = AllocateBlock(size);
    // Copy before the owner is replaced below, since that frees the old owned block. Borrowed
    // memory ends up as an owned copy, and dataSize stays valid.
    if (m_state->dataSize > 0) std::memcpy(block.get(), m_state->data, m_state->dataSize);
    m_state->data = block.get();
    m_state->owned = std::move(block);
    m_state->capacity = size;
}

void Buffer::Release() {
    m_state->owned.reset();
    m_state->data = nullptr;
    m_state->capacity = 0;
    m_state->dataSize = 0;
}

void Buffer::Fill(std::uint32_t value) {
    // Only the low byte is used: 0x1FF fills with 0xFF. Afterwards the whole capacity counts as
    // valid data.
    if (m_state->capacity > 0) std::memset(m_state->data, static_cast<int>(value & 0xFF), m_state->capacity);
    m_state->dataSize = m_state->capacity;
}

void Buffer::SetData(const std::uint8_t* source, std::uint32_t length) {
    // A null source is refused even for length 0, so copying from a buffer without memory throws.
    if (source == nullptr || length > m_state->capacity) ThrowRuntimeError(kInsufficient);
    if (length > 0) std::memmove(m_state->data, source, length);
    m_state->dataSize = length;
}

void Buffer::CopyFrom(const IBuffer& other) { SetData(other.GetInnerBuffer(), other.GetDataSize()); }

// Nothing here keeps the other buffer alive, so its memory must outlive this use of it.
void Buffer::ShareFrom(const IBuffer& other) {
    Attach(other.GetInnerBuffer(), other.GetCapacity(), other.GetDataSize());
}

void Buffer::Attach(std::uint8_t* memory, std::uint32_t capacity, std::uint32_t dataSize) {
    if (memory == m_state->data && m_state->owned) {
        // Attaching to our own block would free it under our feet: keep it
        // and only take the new sizes.
        CheckLessOrEqual(capacity, m_state->capacity, "Attach to own memory");
        // Capacity can only shrink on this path. dataSize is zeroed first, so a refused size
        // leaves an empty buffer, not one with more data than capacity.
        m_state->capacity = capacity;
        m_state->dataSize = 0;
        SetDataSize(dataSize);
        return;
    }
    Release();
    m_state->data = memory;
    // Null memory forces capacity 0, so any dataSize but 0 then throws.
    m_state->capacity = memory == nullptr ? 0 : capacity;
    SetDataSize(dataSize);
}

void Buffer::Append(const std::shared_ptr<const IBuffer>& other) {
    CheckNotNull(other, "Append of a null buffer");
    Append(other->GetInnerBuffer(), other->GetDataSize());
}

void Buffer::Append(const std::uint8_t* source, std::uint32_t length) {
    if (length == 0) return;
    // With 6 of 8 bytes used, appending 3 gives 9 > 8 and throws, leaving the contents unchanged.
    if (source == nullptr || std::uint64_t{m_state->dataSize} + length > m_state->capacity)
        ThrowRuntimeError(kInsufficient);
    std::memmove(m_state->data + m_state->dataSize, source, length);
    m_state->dataSize += length;
}

void Buffer::Consume(std::uint32_t size) {
    if (size > m_state->dataSize) ThrowRuntimeError("Trying to consume more data than bufferized !!");
    const std::uint32_t rest = m_state->dataSize - size;
    // The ranges may overlap, hence memmove: consuming 3 of 10 bytes shifts the last 7 to the
    // front.
    if (rest > 0) std::memmove(m_state->data, m_state->data + size, rest);
    m_state->dataSize = rest;
}

std::shared_ptr<IBuffer> CreateBuffer() { return std::make_shared<Buffer>(); }

std::shared_ptr<IBuffer> CreateBuffer(const std::shared_ptr<const IBuffer>& other) {
    CheckNotNull(other, "CreateBuffer from a null buffer");
    auto copy = std::make_shared<Buffer>();
    // Needed because Allocate(0) does nothing and CopyFrom would throw on a null inner buffer.
    if (other->GetCapacity() == 0) return copy;
    copy->Allocate(other->GetCapacity());
    copy->CopyFrom(*other);
    return copy;
}

std::shared_ptr<IBuffer> CreateBuffer(const std::uint8_t* data, std::uint32_t length) {
    auto buffer = std::make_shared<Buffer>();
    buffer->Allocate(length);
    buffer->SetData(data, length);
    return buffer;
}

}  // namespace zok
