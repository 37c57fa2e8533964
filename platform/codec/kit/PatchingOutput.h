#pragma once

// libavformat output over a kit byte stream, for multiplexers that go back
// into what they wrote (a header completed in the trailer): bytes written
// before the stream's end go to it as late patches, which the stream applies
// once it is done; the rest is pushed in order.

#include <cstdint>

#include "platform/codec/kit/ByteStream.h"

struct AVIOContext;

namespace qvn::platform::codec::kit {

// The late-patch request of the kit's output streams; data: a LatePatch
// (its size).
inline constexpr uint32_t kLatePatchRequest = 0x000C0011;
struct LatePatch {
  uint64_t offset;
  const uint8_t* data;
  uint32_t length;
};

class PatchingOutput {
 public:
  PatchingOutput() = default;
  ~PatchingOutput();
  PatchingOutput(const PatchingOutput&) = delete;
  PatchingOutput& operator=(const PatchingOutput&) = delete;

  // A seekable context writing into OUT (which stays the caller's); null
  // when memory is short.
  AVIOContext* Open(ByteStream* out);
  // Flushes and frees the context; false when a write or a patch failed.
  bool Close();
  bool Failed() const { return m_failed; }

 private:
  static int Write(void* opaque, uint8_t* data, int size);
  static int64_t Seek(void* opaque, int64_t offset, int whence);

  ByteStream* m_out = nullptr;
  AVIOContext* m_io = nullptr;
  uint64_t m_position = 0;  // where the next byte goes
  uint64_t m_end = 0;       // bytes pushed to the output
  bool m_failed = false;
};

}  // namespace qvn::platform::codec::kit
