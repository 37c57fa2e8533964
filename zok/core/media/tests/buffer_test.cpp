/*
 * Exercises the byte buffer made by zok::CreateBuffer: how it allocates, grows, copies, shares
 * memory and refuses requests. Capacity (the memory held) and data size (the valid bytes at its
 * front) are separate values, and many checks turn on which of the two a call obeys or changes.
 * Small helpers build counted byte runs, read back the valid part and match error texts. After
 * several refused calls the bytes are read again to show that nothing changed. Each test builds
 * its own buffers, so the tests do not depend on order.
 */
#include "zok/core/media/buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ByteVector = std::vector<std::uint8_t>;
// The closing line feed is part of the text, since ExpectError compares the whole message.
constexpr const char* kInsufficient = "Inner buffer size is insufficient\n";

// Copies data-size bytes, not capacity bytes. An empty buffer gives null plus 0, a valid empty
// range, so no special case is needed.
ByteVector ValidBytes(const zok::IBuffer& b) {
    return ByteVector(b.GetInnerBuffer(), b.GetInnerBuffer() + b.GetDataSize());
}

// Counts up from first, so Sequence(5, 4) is 4, 5, 6, 7, 8. Values wrap to 0 after 255.
ByteVector Sequence(std::size_t n, std::uint8_t first = 1) {
    ByteVector v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// A missing error is recorded as a non-fatal failure, so the test goes on. An exception of another
// type is not caught here and fails the test through GoogleTest.
template <class F>
void ExpectError(F f, const std::string& text) {
    try {
        f();
        ADD_FAILURE() << "no error, expected " << text;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), text);
    }
}

// Address 0 also passes, so this check alone does not prove that memory exists.
bool Aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 128 == 0; }

TEST(Buffer, NewBufferIsEmpty) {
    auto b = zok::CreateBuffer();
    EXPECT_EQ(b->GetInnerBuffer(), nullptr);
    EXPECT_EQ(b->GetCapacity(), 0u);
    EXPECT_EQ(b->GetDataSize(), 0u);
}

TEST(Buffer, AllocateIsAlignedAndZeroKeepsMemory) {
    auto b = zok::CreateBuffer();
    b->Allocate(100);
    EXPECT_EQ(b->GetCapacity(), 100u);
    EXPECT_EQ(b->GetDataSize(), 0u);
    EXPECT_TRUE(Aligned(b->GetInnerBuffer()));
    const ByteVector data = Sequence(10);
    b->SetData(data.data(), 10);
    auto* before = b->GetInnerBuffer();
    // A request for 0 bytes changes nothing: same block, same capacity, same ten bytes.
    b->Allocate(0);
    EXPECT_EQ(b->GetInnerBuffer(), before);
    EXPECT_EQ(b->GetCapacity(), 100u);
    EXPECT_EQ(ValidBytes(*b), data);
    // The sizes sit on both sides of the 128-byte alignment step. Because Fill leaves the data
    // size at the full capacity, the next round also shows that Allocate sets it back to 0.
    for (std::uint32_t n : {1u, 127u, 128u, 129u, 4099u}) {
        b->Allocate(n);
        EXPECT_TRUE(Aligned(b->GetInnerBuffer())) << n;
        EXPECT_EQ(b->GetCapacity(), n);
        EXPECT_EQ(b->GetDataSize(), 0u);
        b->Fill(0xAB);  // whole capacity is writable (sanitizer checks the bounds)
    }
}

TEST(Buffer, ReserveGrowsKeepingValidBytes) {
    auto b = zok::CreateBuffer();
    b->Allocate(16);
    // The temporary vector dies at the end of this statement, so the later comparison holds only
    // if SetData copied the bytes.
    b->SetData(Sequence(5).data(), 5);
    auto* before = b->GetInnerBuffer();
    // Requests at or below the present capacity of 16 neither move nor shrink the block.
    b->Reserve(16);
    b->Reserve(3);
    b->Reserve(0);
    EXPECT_EQ(b->GetInnerBuffer(), before);
    EXPECT_EQ(b->GetCapacity(), 16u);
    // Growth gives exactly the size asked for, not a rounded one, and carries over the five valid
    // bytes.
    b->Reserve(1000);
    EXPECT_EQ(b->GetCapacity(), 1000u);
    EXPECT_TRUE(Aligned(b->GetInnerBuffer()));
    EXPECT_EQ(ValidBytes(*b), Sequence(5));

    // Reserving on foreign memory moves the bytes into an owned block.
    ByteVector foreign = Sequence(4, 50);
    auto f = zok::CreateBuffer();
    f->Attach(foreign.data(), 4, 4);
    f->Reserve(64);
    EXPECT_NE(f->GetInnerBuffer(), foreign.data());
    EXPECT_EQ(ValidBytes(*f), Sequence(4, 50));
}

TEST(Buffer, SetDataBoundsAndNullSource) {
    auto b = zok::CreateBuffer();
    b->Allocate(4);
    const ByteVector five = Sequence(5);
    b->SetData(five.data(), 2);
    ExpectError([&] { b->SetData(five.data(), 5); }, kInsufficient);
    // A null source is refused even for length 0, with the same text as a length that is too
    // large. Append differs: it accepts null with length 0.
    ExpectError([&] { b->SetData(nullptr, 0); }, kInsufficient);
    EXPECT_EQ(ValidBytes(*b), Sequence(2));
    b->SetData(five.data(), 4);
    EXPECT_EQ(ValidBytes(*b), Sequence(4));
}

TEST(Buffer, SetDataSizeAndCopyTo) {
    auto b = zok::CreateBuffer(Sequence(10).data(), 10);
    ExpectError([&] { b->SetDataSize(11); }, kInsufficient);
    // Shrinking the data size leaves the bytes behind it in place, which the CopyTo from offset 6
    // relies on.
    b->SetDataSize(3);
    EXPECT_EQ(b->GetDataSize(), 3u);

    ByteVector out(4, 0);
    b->CopyTo(out.data(), 4, 6);  // bounded by the capacity, not the data size
    EXPECT_EQ(out, (ByteVector{7, 8, 9, 10}));
    // Offset 7 plus length 4 is 11, one past the capacity of 10, while 6 plus 4 just fits.
    ExpectError([&] { b->CopyTo(out.data(), 4, 7); }, kInsufficient);
    // offset + length must not wrap around 32 bits
    ExpectError([&] { b->CopyTo(out.data(), 2, 0xFFFFFFFFu); }, kInsufficient);

    auto empty = zok::CreateBuffer();
    // With nothing to copy, a null target and a buffer without memory are both accepted.
    empty->CopyTo(nullptr, 0, 0);
    ExpectError([&] { empty->CopyTo(out.data(), 1, 0); }, kInsufficient);
}

// The bound is data size plus length against capacity. In the last check 6 + 0xFFFFFFFF would wrap
// to 5 in 32 bits and seem to fit a capacity of 6, so the sum must not be taken in that width.
TEST(Buffer, AppendExactlyFillsAndOneMoreFails) {
    auto b = zok::CreateBuffer();
    b->Allocate(8);
    b->SetData(Sequence(3).data(), 3);
    b->Append(nullptr, 0);
    const ByteVector rest = Sequence(5, 4);
    b->Append(rest.data(), 5);
    EXPECT_EQ(ValidBytes(*b), Sequence(8));
    const std::uint8_t one = 99;
    ExpectError([&] { b->Append(&one, 1); }, kInsufficient);
    EXPECT_EQ(ValidBytes(*b), Sequence(8));

    auto c = zok::CreateBuffer();
    c->Allocate(6);
    c->SetData(Sequence(2).data(), 2);
    // Holds 3, 4, 5, 6, so joined to 1, 2 it fills the six bytes exactly. A second append would
    // need 10.
    std::shared_ptr<const zok::IBuffer> tail = zok::CreateBuffer(Sequence(4, 3).data(), 4);
    c->Append(tail);
    EXPECT_EQ(ValidBytes(*c), Sequence(6));
    ExpectError([&] { c->Append(tail); }, kInsufficient);
    EXPECT_EQ(ValidBytes(*c), Sequence(6));
    ExpectError([&] { c->Append(std::shared_ptr<const zok::IBuffer>()); },
                "[Append of a null buffer] [ Pointer is null ]\n");
    // Length wrap-around must not pass the bound.
    ExpectError([&] { c->Append(&one, 0xFFFFFFFFu); }, kInsufficient);
}

TEST(Buffer, ConsumeMovesRemainingBytesToFront) {
    auto b = zok::CreateBuffer(Sequence(6).data(), 6);
    auto* mem = b->GetInnerBuffer();
    // Bytes 3 to 6 slide to the start of the same block, so the inner pointer stays valid but what
    // it points at changes.
    b->Consume(2);
    EXPECT_EQ(b->GetInnerBuffer(), mem);
    EXPECT_EQ(ValidBytes(*b), Sequence(4, 3));
    ExpectError([&] { b->Consume(5); }, "Trying to consume more data than bufferized !!\n");
    EXPECT_EQ(ValidBytes(*b), Sequence(4, 3));
    // Consuming all that remains keeps the memory and its capacity for reuse. Only the data size
    // drops to 0.
    b->Consume(4);
    EXPECT_EQ(b->GetDataSize(), 0u);
    EXPECT_EQ(b->GetCapacity(), 6u);
    EXPECT_NE(b->GetInnerBuffer(), nullptr);
    ExpectError([&] { b->Consume(1); }, "Trying to consume more data than bufferized !!\n");
}

TEST(Buffer, FillUsesLowByteAndWholeCapacity) {
    auto b = zok::CreateBuffer();
    b->Allocate(33);
    // 511 is 0x1FF, whose low byte is 0xFF, hence 255 in all 33 bytes. Fill also raises the data
    // size from 0 to the capacity.
    b->Fill(511);
    EXPECT_EQ(b->GetDataSize(), 33u);
    EXPECT_EQ(ValidBytes(*b), ByteVector(33, 255));
    auto e = zok::CreateBuffer();
    e->Fill(1);
    EXPECT_EQ(e->GetDataSize(), 0u);
}

TEST(Buffer, ShareAndAttachAddressForeignMemory) {
    auto owner = zok::CreateBuffer(Sequence(8).data(), 8);
    auto view = zok::CreateBuffer();
    view->Allocate(4);
    // The view gives up its own four bytes and takes the owner's pointer, capacity and data size.
    // The owner must outlive any use of the view.
    view->ShareFrom(*owner);
    EXPECT_EQ(view->GetInnerBuffer(), owner->GetInnerBuffer());
    EXPECT_EQ(view->GetCapacity(), 8u);
    EXPECT_EQ(ValidBytes(*view), Sequence(8));
    view->GetInnerBuffer()[0] = 42;
    EXPECT_EQ(owner->GetInnerBuffer()[0], 42);
    view.reset();  // must not free the owner's memory (sanitizer would catch it)
    EXPECT_EQ(ValidBytes(*owner)[1], 2);

    ByteVector foreign(10, 7);
    auto a = zok::CreateBuffer();
    // The new memory is taken before the data size is checked, so after this error the buffer
    // points at the foreign block with data size 0.
    ExpectError([&] { a->Attach(foreign.data(), 10, 11); }, kInsufficient);
    EXPECT_EQ(a->GetInnerBuffer(), foreign.data());  // memory already replaced
    EXPECT_EQ(a->GetDataSize(), 0u);
    a->Attach(foreign.data(), 10, 10);
    // Release forgets attached memory without freeing or altering it.
    a->Release();
    EXPECT_EQ(a->GetInnerBuffer(), nullptr);
    EXPECT_EQ(foreign, ByteVector(10, 7));
}

TEST(Buffer, SharingWithItselfKeepsOwnMemory) {
    auto b = zok::CreateBuffer(Sequence(16).data(), 16);
    // Freeing the old block before taking the source's pointer would leave a dangling pointer
    // here, because both are the same block.
    b->ShareFrom(*b);
    EXPECT_EQ(b->GetCapacity(), 16u);
    EXPECT_EQ(ValidBytes(*b), Sequence(16));
    b->Fill(1);  // still valid memory
    EXPECT_EQ(ValidBytes(*b), ByteVector(16, 1));
}

TEST(Buffer, DeepCopyIsEqualAndIndependent) {
    auto src = zok::CreateBuffer();
    src->Allocate(64);
    src->SetData(Sequence(20).data(), 20);
    // The conversion to a pointer to const selects the overload that copies. The copy takes over
    // the full capacity of 64, not just the 20 valid bytes.
    auto copy = zok::CreateBuffer(std::shared_ptr<const zok::IBuffer>(src));
    EXPECT_EQ(copy->GetCapacity(), 64u);
    EXPECT_EQ(ValidBytes(*copy), Sequence(20));
    EXPECT_NE(copy->GetInnerBuffer(), src->GetInnerBuffer());
    EXPECT_TRUE(Aligned(copy->GetInnerBuffer()));
    copy->GetInnerBuffer()[0] = 200;
    EXPECT_EQ(src->GetInnerBuffer()[0], 1);

    auto emptyCopy = zok::CreateBuffer(std::shared_ptr<const zok::IBuffer>(zok::CreateBuffer()));
    EXPECT_EQ(emptyCopy->GetInnerBuffer(), nullptr);
    EXPECT_EQ(emptyCopy->GetCapacity(), 0u);
    ExpectError([] { zok::CreateBuffer(std::shared_ptr<const zok::IBuffer>()); },
                "[CreateBuffer from a null buffer] [ Pointer is null ]\n");
}

TEST(Buffer, CopyFromDoesNotGrow) {
    auto src = zok::CreateBuffer(Sequence(10).data(), 10);
    auto dst = zok::CreateBuffer();
    dst->Allocate(4);
    dst->SetData(Sequence(2, 9).data(), 2);
    ExpectError([&] { dst->CopyFrom(*src); }, kInsufficient);
    EXPECT_EQ(ValidBytes(*dst), Sequence(2, 9));
    // The source still has a capacity of 10, yet the copy now fits into 4: CopyFrom measures the
    // source by its data size.
    src->SetDataSize(4);
    dst->CopyFrom(*src);
    EXPECT_EQ(ValidBytes(*dst), Sequence(4));
}

TEST(Buffer, ByteFactory) {
    const ByteVector data = Sequence(3);
    auto b = zok::CreateBuffer(data.data(), 3);
    EXPECT_EQ(b->GetCapacity(), 3u);
    EXPECT_EQ(ValidBytes(*b), data);
    // Length 0 allocates nothing even though the source pointer is valid.
    auto e = zok::CreateBuffer(data.data(), 0);
    EXPECT_EQ(e->GetInnerBuffer(), nullptr);
    EXPECT_EQ(e->GetCapacity(), 0u);
    EXPECT_EQ(e->GetDataSize(), 0u);
}

}  // namespace
