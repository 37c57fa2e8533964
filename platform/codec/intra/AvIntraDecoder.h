#pragma once

// Internal to the intra-frame codecs of the codec layer: one libavcodec
// decoder that turns a whole compressed picture into a frame at once, and the
// packing of its lines into our layouts.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "platform/codec/BandPool.h"
#include "platform/codec/FourCC.h"
#include "platform/codec/intra/PackRows.h"

namespace qvn::platform::codec::intra {

// Threads each new intra decoder uses (slice threads, so pictures leave at
// once, and as many packing its pictures); the machine's processors, at most
// four, unless changed.
void SetDecodeThreads(int threads);
int DecodeThreads();

class AvIntraDecoder {
 public:
  explicit AvIntraDecoder(AVCodecID id);
  ~AvIntraDecoder();
  AvIntraDecoder(const AvIntraDecoder&) = delete;
  AvIntraDecoder& operator=(const AvIntraDecoder&) = delete;

  bool IsOpen() const { return m_ctx != nullptr; }
  // The decoded picture in a 4:2:2 layout (8-bit or 10-bit planar), or null.
  // Valid until the next call.
  const AVFrame* Decode(const uint8_t* data, size_t size);
  // The packing threads of this decoder (DecodeThreads() when it was made,
  // the caller included).
  BandPool& Pool() { return *m_pool; }

 private:
  const AVFrame* To422(const AVFrame* f);

  AVCodecContext* m_ctx = nullptr;
  AVPacket* m_packet = nullptr;
  AVBufferRef* m_input = nullptr;
  AVFrame* m_frame = nullptr;
  AVFrame* m_converted = nullptr;
  SwsContext* m_sws = nullptr;
  std::unique_ptr<BandPool> m_pool;
};

// Lines firstLine, firstLine + lineStep, ... of a 4:2:2 frame (8 or 10 bits),
// `lines` of them, `width` samples each (at most the frame's), as packed rows
// of rowBytes, in bands on the pool.
void PackLines(BandPool& pool, const AVFrame* f, PackedOrder order, uint8_t* dst, size_t rowBytes, int width,
               int lines, int firstLine, int lineStep);
// The same lines as one planar picture: Y plane, then U, then V, dense.
void PlanarLines(BandPool& pool, const AVFrame* f, uint8_t* dst, int width, int lines, int firstLine, int lineStep);

}  // namespace qvn::platform::codec::intra
