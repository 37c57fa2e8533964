#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/codec/kit/ByteStream.h"

namespace qvn::platform::codec::kit {

namespace {

// Layout of the storage: [0, zone) is the front zone, [zone, end) the ring.
// The data is [read, write) when write >= read, else [read, end) followed by
// [zone, write). write == read is empty; write == end with read at the zone
// start is full. The write position only wraps while the reader is past the
// zone start, so the two positions never meet on a full ring.
struct Fifo {
  FifoStream records;
  uint8_t* storage;
  uint32_t zone;
  uint32_t end;
  uint32_t read;
  uint32_t write;
  uint32_t windowStart;
  uint32_t windowSize;
};
static_assert(std::is_standard_layout_v<Fifo>);

Fifo* Of(ByteStream* s) { return static_cast<Fifo*>(s->impl); }

bool Wrapped(const Fifo& f) { return f.write < f.read; }

uint32_t WriteFree(const Fifo& f) {
  if (Wrapped(f)) return f.read - f.write;
  return (f.end - f.write) + (f.read > f.zone ? f.read - f.zone : 0);
}

// Moves the write position past n committed ring bytes.
void AdvanceWrite(Fifo& f, uint32_t n) {
  f.write += n;
  if (f.write == f.end && f.read > f.zone) f.write = f.zone;
}

// A reader that moved on lets a writer parked at the end wrap.
void Normalize(Fifo& f) {
  if (f.write == f.end && f.read > f.zone) f.write = f.zone;
}

uint32_t WFreeSpace(ByteStream* s) { return WriteFree(*Of(s)); }

uint8_t* WRequest(ByteStream* s, uint32_t n) {
  Fifo& f = *Of(s);
  Normalize(f);
  f.windowSize = 0;
  if (Wrapped(f)) {
    if (n >= f.read - f.write) return nullptr;
    f.windowStart = f.write;
  } else {
    const uint32_t tail = f.end - f.write;
    if (tail >= n) {
      f.windowStart = f.write;
    } else {
      // Wraps: the window begins tail bytes before the ring start, and the
      // rest must stay short of the reader.
      if (tail >= f.zone) return nullptr;
      if (f.read <= f.zone || n - tail >= f.read - f.zone) return nullptr;
      f.windowStart = f.zone - tail;
    }
  }
  f.windowSize = n;
  return f.storage + f.windowStart;
}

uint32_t WConfirm(ByteStream* s, uint32_t n) {
  Fifo& f = *Of(s);
  n = std::min(n, f.windowSize);
  if (n == 0) return 0;
  f.windowSize = 0;
  if (f.windowStart == f.write) {
    AdvanceWrite(f, n);
    return n;
  }
  // A wrapping window: its front-zone part belongs to the ring's tail.
  const uint32_t inTail = std::min(f.zone - f.windowStart, n);
  std::memcpy(f.storage + f.write, f.storage + f.windowStart, inTail);
  if (n > inTail)
    f.write = f.zone + (n - inTail);
  else
    AdvanceWrite(f, inTail);
  return n;
}

uint32_t WCopy(ByteStream* s, const uint8_t* data, uint32_t length) {
  Fifo& f = *Of(s);
  Normalize(f);
  f.windowSize = 0;
  uint32_t room = WriteFree(f);
  if (f.read != f.zone && room > 0) --room;
  const uint32_t n = std::min(room, length);
  uint32_t done = 0;
  while (done < n) {
    Normalize(f);
    const uint32_t limit = Wrapped(f) ? f.read - f.write : f.end - f.write;
    const uint32_t piece = std::min(limit, n - done);
    std::memcpy(f.storage + f.write, data + done, piece);
    done += piece;
    AdvanceWrite(f, piece);
  }
  return n;
}

uint32_t ChunkSize(ByteStream* s) { return Of(s)->zone; }

uint32_t WControl(ByteStream* s, uint32_t offset, uint32_t code, void* data, uint32_t size) {
  ByteStream* r = &Of(s)->records.read;
  return r->control ? r->control(r, offset, code, data, size) : 0;
}

void Nothing(ByteStream*, int32_t) {}

uint32_t Available(const Fifo& f) {
  if (!Wrapped(f)) return f.write - f.read;
  return (f.end - f.read) + (f.write - f.zone);
}

uint32_t RFreeSpace(ByteStream* s) { return Available(*Of(s)); }

uint8_t* RRequest(ByteStream* s, uint32_t n) {
  Fifo& f = *Of(s);
  if (Wrapped(f) && f.end - f.read < n) {
    // Joins the tail to the ring start by moving it into the front zone.
    const uint32_t tail = f.end - f.read;
    if (tail > f.zone) return nullptr;
    std::memmove(f.storage + f.zone - tail, f.storage + f.read, tail);
    f.read = f.zone - tail;
  }
  const uint32_t contiguous = Wrapped(f) ? f.end - f.read : f.write - f.read;
  if (contiguous < n) return nullptr;
  return f.storage + f.read;
}

uint32_t RConfirm(ByteStream* s, uint32_t n) {
  Fifo& f = *Of(s);
  n = std::min(n, Available(f));
  if (Wrapped(f) && f.end - f.read <= n)
    f.read = f.zone + (n - (f.end - f.read));
  else
    f.read += n;
  return n;
}

// Copies out into the caller's buffer.
uint32_t RCopy(ByteStream* s, const uint8_t* data, uint32_t length) {
  const uint8_t* window = RRequest(s, length);
  if (!window || length == 0) return 0;
  std::memcpy(const_cast<uint8_t*>(data), window, length);
  return RConfirm(s, length);
}

uint32_t RControl(ByteStream*, uint32_t, uint32_t, void*, uint32_t) { return 0; }

}  // namespace

FifoStream* OpenFifoBufstream(uint32_t capacity, uint32_t window) {
  if (capacity < window || capacity == 0) return nullptr;
  const uint32_t zone = window == 0 ? 0 : window - 1;
  if (capacity > UINT32_MAX - zone) return nullptr;
  auto* f = static_cast<Fifo*>(std::calloc(1, sizeof(Fifo)));
  if (!f) return nullptr;
  f->storage = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(zone) + capacity));
  if (!f->storage) {
    std::free(f);
    return nullptr;
  }
  f->zone = zone;
  f->end = zone + capacity;
  f->read = f->write = zone;
  f->records.write = ByteStream{.freeSpace = &WFreeSpace,
                                .request = &WRequest,
                                .confirm = &WConfirm,
                                .push = &WCopy,
                                .chunkSize = &ChunkSize,
                                .control = &WControl,
                                .split = nullptr,
                                .done = &Nothing,
                                .release = nullptr,
                                .driveContext = nullptr,
                                .drive = nullptr,
                                .flags = 1,
                                .state = 0,
                                .impl = f};
  f->records.read = ByteStream{.freeSpace = &RFreeSpace,
                               .request = &RRequest,
                               .confirm = &RConfirm,
                               .push = &RCopy,
                               .chunkSize = &ChunkSize,
                               .control = &RControl,
                               .split = nullptr,
                               .done = &Nothing,
                               .release = nullptr,
                               .driveContext = nullptr,
                               .drive = nullptr,
                               .flags = 0,
                               .state = 0,
                               .impl = f};
  return &f->records;
}

void FreeFifoBufstream(FifoStream* fifo) {
  if (!fifo) return;
  auto* f = reinterpret_cast<Fifo*>(fifo);
  std::free(f->storage);
  std::free(f);
}

}  // namespace qvn::platform::codec::kit
