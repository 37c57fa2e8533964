#pragma once

#include "zokCore_export.h"

// Byte container of the media model. A buffer either owns a 128-byte aligned
// block or addresses memory owned by someone else; it never grows on its own.

#include <cstdint>
#include <memory>

namespace zok {

class ZOKCORE_API IBuffer {
public:
    virtual ~IBuffer() = default;
    virtual std::uint8_t* GetInnerBuffer() const = 0;
    virtual std::uint32_t GetCapacity() const = 0;
    virtual void CopyTo(std::uint8_t* destination, std::uint32_t length, std::uint32_t offset) const = 0;
    virtual std::uint32_t GetDataSize() const = 0;
    virtual void SetDataSize(std::uint32_t size) = 0;
    virtual void Allocate(std::uint32_t size) = 0;
    virtual void Reserve(std::uint32_t size) = 0;
    virtual void Release() = 0;
    virtual void Fill(std::uint32_t value) = 0;
    virtual void SetData(const std::uint8_t* source, std::uint32_t length) = 0;
    virtual void CopyFrom(const IBuffer& other) = 0;
    virtual void ShareFrom(const IBuffer& other) = 0;
    virtual void Attach(std::uint8_t* memory, std::uint32_t capacity, std::uint32_t dataSize) = 0;
    virtual void Append(const std::shared_ptr<const IBuffer>& other) = 0;
    virtual void Append(const std::uint8_t* source, std::uint32_t length) = 0;
    virtual void Consume(std::uint32_t size) = 0;
};

class ZOKCORE_API Buffer final : public IBuffer {
public:
    static constexpr std::size_t kAlignment = 128;

    Buffer();
    ~Buffer() override;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    std::uint8_t* GetInnerBuffer() const override;
    std::uint32_t GetCapacity() const override;
    void CopyTo(std::uint8_t* destination, std::uint32_t length, std::uint32_t offset) const override;
    std::uint32_t GetDataSize() const override;
    void SetDataSize(std::uint32_t size) override;
    void Allocate(std::uint32_t size) override;
    void Reserve(std::uint32_t size) override;
    void Release() override;
    void Fill(std::uint32_t value) override;
    void SetData(const std::uint8_t* source, std::uint32_t length) override;
    void CopyFrom(const IBuffer& other) override;
    void ShareFrom(const IBuffer& other) override;
    void Attach(std::uint8_t* memory, std::uint32_t capacity, std::uint32_t dataSize) override;
    void Append(const std::shared_ptr<const IBuffer>& other) override;
    void Append(const std::uint8_t* source, std::uint32_t length) override;
    void Consume(std::uint32_t size) override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

ZOKCORE_API std::shared_ptr<IBuffer> CreateBuffer();
// Deep copy: same capacity and valid bytes in memory of its own. A source
// without memory gives an empty buffer.
ZOKCORE_API std::shared_ptr<IBuffer> CreateBuffer(const std::shared_ptr<const IBuffer>& other);
// A buffer of length bytes holding a copy of data.
ZOKCORE_API std::shared_ptr<IBuffer> CreateBuffer(const std::uint8_t* data, std::uint32_t length);

}  // namespace zok
