/*
 * Keeps a byte queue in one flat block behind the ByteStream interface: push appends at write, and
 * the reader takes bytes from read. Nothing wraps around, so the unread bytes are one contiguous
 * run that RingReadPointer can hand out directly. The code takes no lock, so pushing and consuming
 * must not overlap.
 */
#include <cstring>
#include <new>
#include <algorithm>
#include <memory>
#include <type_traits>

#include "platform/codec/kit/ByteStream.h"

namespace qvn::platform::codec::kit {

// The stream record comes first, so a ByteStream* of the ring is the ring.
struct RingStream {
  ByteStream stream;
  uint8_t* memory = nullptr;
  uint32_t capacity = 0;
  uint32_t read = 0;
  uint32_t write = 0;
};
static_assert(std::is_standard_layout_v<RingStream>);

namespace {

RingStream* Ring(ByteStream* s) { return reinterpret_cast<RingStream*>(s); }

uint32_t RingPush(ByteStream* s, const uint8_t* data, uint32_t length) {
  RingStream* r = Ring(s);
  const uint32_t capacity = r->capacity;
  // With capacity 100, read 60 and write 90, a push of 20 finds 10 bytes free, moves the 30 unread
  // ones down and ends with write at 50. Pointers from RingReadPointer are stale after such a
  // move.
  if (capacity - r->write < length && r->read > 0) {
    // Moves the unread bytes to the front to keep them contiguous.
    std::memmove(r->memory, r->memory + r->read, r->write - r->read);
    r->write -= r->read;
    r->read = 0;
  }
  // A full block takes only part of the data, and the count returned tells the caller how much.
  const uint32_t n = std::min(length, capacity - r->write);
  if (n > 0) std::memcpy(r->memory + r->write, data, n);
  r->write += n;
  return n;
}

uint32_t RingControl(ByteStream*, uint32_t, uint32_t, void*, uint32_t) { return 0; }
void RingDone(ByteStream*, int32_t) {}
void Free(RingStream* ring) {
  if (!ring) return;
  delete[] ring->memory;
  delete ring;
}

void RingRelease(ByteStream* s) { Free(Ring(s)); }

}  // namespace

RingStream* CreateRingStream(uint32_t size, uint32_t headroom) {
  auto* ring = new (std::nothrow) RingStream;
  if (!ring) return nullptr;
  ring->stream = ByteStream{};
  ring->stream.push = &RingPush;
  ring->stream.control = &RingControl;
  ring->stream.done = &RingDone;
  ring->stream.release = &RingRelease;
  // The sum is tested before it is formed, since a wrapped one would allocate a block far smaller
  // than asked for.
  if (size > UINT32_MAX - headroom) {
    delete ring;
    return nullptr;
  }
  ring->capacity = size + headroom;
  ring->memory = new (std::nothrow) uint8_t[ring->capacity];
  if (!ring->memory) {
    delete ring;
    return nullptr;
  }
  return ring;
}

ByteStream* RingAsStream(RingStream* ring) { return ring ? &ring->stream : nullptr; }
uint32_t RingReadable(const RingStream* ring) { return ring->write - ring->read; }
const uint8_t* RingReadPointer(const RingStream* ring) { return ring->memory + ring->read; }

void RingConsume(RingStream* ring, uint32_t count) {
  ring->read += std::min(count, RingReadable(ring));
  // An emptied ring starts again at the front, which spares the next push a move.
  if (ring->read == ring->write) ring->read = ring->write = 0;
}

void FreeRingStream(RingStream*& ring) {
  Free(ring);
  ring = nullptr;
}

}  // namespace qvn::platform::codec::kit
