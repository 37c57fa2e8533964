#pragma once

// The audio codec kit: the byte stream object the AAC decoder and encoder
// talk through, the stream of the AAC decoder and the ring stream an encoder
// writes its frames into.

#include <cstddef>
#include <cstdint>

#include "platform/codec/StreamDecoder.h"

namespace qvn::platform::codec::kit {

// The kit's byte-stream record: fourteen pointer-sized slots, in this order.
// Every implementation fills it; unused function slots stay null. Every entry
// takes the record first.
struct ByteStream {
  // 0: bytes that can be written without waiting (a read side: available).
  uint32_t (*freeSpace)(ByteStream* self);
  // 1: a contiguous window of n bytes, or null.
  uint8_t* (*request)(ByteStream* self, uint32_t n);
  // 2: commits n bytes of the last window; the count committed.
  uint32_t (*confirm)(ByteStream* self, uint32_t n);
  // 3: copies length bytes in (a read side copies them out into data);
  // returns how many it took.
  uint32_t (*push)(ByteStream* self, const uint8_t* data, uint32_t length);
  // 4: the preferred chunk size.
  uint32_t (*chunkSize)(ByteStream* self);
  // 5: the side channel (below); the meaning of the result is the request's.
  uint32_t (*control)(ByteStream* self, uint32_t offset, uint32_t request, void* data, uint32_t size);
  // 6: starts the next output segment; 0 or -1.
  uint32_t (*split)(ByteStream* self);
  // 7: ends the stream (flag: abort) and releases its state.
  void (*done)(ByteStream* self, int32_t flag);
  // 8: ends the stream if still open and releases the record.
  void (*release)(ByteStream* self);
  // 9: the consumer of a pipe's read side; null otherwise.
  void* driveContext;
  // 10: always null.
  void* drive;
  // 11: 1 for file streams and a pipe's write side; 0 otherwise.
  uintptr_t flags;
  // 12: always 0.
  uintptr_t state;
  // 13: the implementation's own state; null once done has run.
  void* impl;
};
static_assert(sizeof(ByteStream) == 14 * sizeof(void*));
using bufstream = ByteStream;

// Releases a stream and clears the pointer (null is allowed).
inline void ReleaseStream(ByteStream*& stream) {
  if (stream) {
    ByteStream* s = stream;
    stream = nullptr;
    if (s->release) s->release(s);
  }
}

// The resource callback the kit's users pass: "malloc", "free", and the
// message sinks "err_printf", "prg_printf", "wrn_printf", "inf_printf"
// (each formats into 1024 characters and drops the text); null otherwise.
void* KitResources(const char* name);

// TEXT through the "err_printf" sink of RESOURCES, when it has one.
void PrintKitError(ResourceCallback resources, const char* text);

namespace aac_control {
// Forgets the stream's framing; the next settings start a new stream.
inline constexpr uint32_t kResetParser = 0x10000;
// data: an OutputArea the next decoded frame is written into (interleaved
// 24-bit little-endian PCM).
inline constexpr uint32_t kOutputArea = 0x10001;
// Returns the status word: kFrameReady when the last push decoded a frame.
inline constexpr uint32_t kStatus = 0x10003;
// data: a slot of kFrameInfoSlot bytes that receives a `const FrameInfo*`.
inline constexpr uint32_t kFrameInfo = 0x10006;
// data: a ParserSettings record of kParserSettingsSize bytes; 0 = accepted.
inline constexpr uint32_t kParserSettings = 0x10202;

inline constexpr uint32_t kFrameReady = 1;
inline constexpr uint32_t kFrameInfoSlot = 64;
inline constexpr uint32_t kParserSettingsSize = 128;

// Values of the framing field of the parser settings.
inline constexpr uint32_t kFramingAdts = 0;
inline constexpr uint32_t kFramingRaw = 2;
}  // namespace aac_control

struct OutputArea {
  uint8_t* data;
  uint32_t capacity;
};

// What the decoder tells about the frame of its last push.
struct FrameInfo {
  uint32_t reserved0;
  uint32_t sampleRate;
  uint32_t channels;           // byte 8
  uint32_t samplesPerChannel;  // byte 12
  uint32_t bytesWritten;       // byte 16: PCM bytes in the output area
  uint32_t reserved[11];
};
static_assert(sizeof(FrameInfo) == 64);

// Parser settings, 32-bit little-endian fields at byte offsets: 0 framing
// (kFramingAdts or kFramingRaw), 8 sample rate, 12 channel count. A raw
// stream's access units are decoded with the AudioSpecificConfig of an LC
// stream of that rate and channel count; the other bytes are ignored.
inline constexpr uint32_t kSettingsFraming = 0;
inline constexpr uint32_t kSettingsSampleRate = 8;
inline constexpr uint32_t kSettingsChannels = 12;

// Opens an AAC decoder stream; null when the decoder is not available.
// Push: an ADTS stream consumes one frame (or the bytes before the next sync
// word; 0 when there is none), a raw stream the whole access unit.
ByteStream* OpenAacDecoder(ResourceCallback resources, int32_t, int32_t);

// The ring stream an encoder writes into: size bytes with headroom bytes
// of slack; pushes beyond the free room are cut short. The readable bytes
// are always one contiguous run.
struct RingStream;
RingStream* CreateRingStream(uint32_t size, uint32_t headroom);
ByteStream* RingAsStream(RingStream* ring);
uint32_t RingReadable(const RingStream* ring);
const uint8_t* RingReadPointer(const RingStream* ring);
void RingConsume(RingStream* ring, uint32_t count);
// Frees the ring memory and both records.
void FreeRingStream(RingStream*& ring);

// The pipe: a ring of capacity bytes that a writer fills and a reader drains,
// each through its own record, both handing out contiguous windows of up to
// window bytes (the front zone before the ring absorbs the wrap). It never
// blocks: a full write side or a short read side returns null or a short
// count. Null when capacity < window or memory is short. The write side's
// control is passed on to the read side's, which a consumer may replace
// (setting driveContext) to drain the pipe on the writer's thread.
struct FifoStream {
  ByteStream write;
  ByteStream read;
};
FifoStream* OpenFifoBufstream(uint32_t capacity, uint32_t window);
// Frees the ring storage and both records (null is allowed).
void FreeFifoBufstream(FifoStream* fifo);

}  // namespace qvn::platform::codec::kit
