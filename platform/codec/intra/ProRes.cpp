/*
 * Decodes a ProRes frame to packed 8-bit 4:2:2 rows through a libavcodec decoder held in an opaque
 * handle. A decode call first checks the frame's size word and tag, the requested part and the
 * destination's format and row size. It then decodes, compares the picture's size with the
 * requested one, and packs either the whole picture or the lines of one field.
 */
#include <cstring>
#include <memory>

#include "platform/codec/CodecLock.h"
#include "platform/codec/intra/AvIntraDecoder.h"
#include "platform/codec/intra/IntraCodecs.h"

namespace qvn::platform::codec {

struct ProResDecoder {
  intra::AvIntraDecoder av{AV_CODEC_ID_PRORES};
};

namespace {
uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
}  // namespace

ProResDecoder* ProResOpenDecoder() {
  if (!IsCodecAvailable(CodecFamily::ProRes)) return nullptr;
  auto decoder = std::make_unique<ProResDecoder>();
  // When the inner decoder did not open, the unique_ptr frees the object on return.
  return decoder->av.IsOpen() ? decoder.release() : nullptr;
}

void ProResCloseDecoder(ProResDecoder* decoder) { delete decoder; }

int ProResDecode(ProResDecoder* decoder, const uint8_t* frame, size_t size, const PictureRows& out, int part) {
  if (decoder == nullptr || frame == nullptr || out.buffer == nullptr || size < 8) return -1;
  if (std::memcmp(frame + 4, "icpf", 4) != 0) return -1;
  const size_t frameSize = Be32(frame);
  if (frameSize < 8) return -1;
  if (part != kProResWholeFrame && part != kProResFirstField && part != kProResSecondField) return -1;
  intra::PackedOrder order;
  if (out.fourCC == MakeFourCC("UYVY") || out.fourCC == MakeFourCC("yuv2") || out.fourCC == MakeFourCC("2vuy")) {
    order = intra::PackedOrder::UYVY;
  } else if (out.fourCC == MakeFourCC("YUY2")) {
    order = intra::PackedOrder::YUY2;
  } else {
    return -1;
  }
  if (out.width <= 0 || out.height <= 0 || out.rowBytes < static_cast<size_t>(out.width) * 2) return -1;

  // Bytes after the stated size are left out; a frame cut short is still handed over with the
  // bytes there are.
  const AVFrame* f = decoder->av.Decode(frame, frameSize < size ? frameSize : size);
  if (f == nullptr) return -3;
  if (part == kProResWholeFrame) {
    if (out.width > f->width || out.height > f->height) return -2;
    intra::PackLines(decoder->av.Pool(), f, order, out.buffer, out.rowBytes, out.width, out.height, 0, 1);
    return 0;
  }
  if (out.width > f->width || out.height > f->height / 2) return -2;
  // The first field in time sits on the even lines unless the frame says
  // bottom field first.
  const int firstFieldLine = (f->interlaced_frame && !f->top_field_first) ? 1 : 0;
  const int line = part == kProResFirstField ? firstFieldLine : 1 - firstFieldLine;
  intra::PackLines(decoder->av.Pool(), f, order, out.buffer, out.rowBytes, out.width, out.height, line, 2);
  return 0;
}

}  // namespace qvn::platform::codec
