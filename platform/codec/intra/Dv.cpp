/*
 * Tells what kind of DV picture a frame holds and decodes frames into YUY2 rows. DvGetInfo works
 * from the frame's profile alone and needs no decoder. A decoder from DvNewDecoder wraps one
 * AvIntraDecoder, whose pool also packs the lines in DvDecompress, and the caller must hand it
 * back to DvDoneDecoder.
 */
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/dv_profile.h>
}

#include "platform/codec/CodecLock.h"
#include "platform/codec/intra/AvIntraDecoder.h"
#include "platform/codec/intra/IntraCodecs.h"

namespace qvn::platform::codec {

struct DvDecoder {
  intra::AvIntraDecoder av{AV_CODEC_ID_DVVIDEO};
};

namespace {
// Built byte by byte, so neither the host's byte order nor the record's alignment matters.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

int DvGetInfo(const uint8_t* frame, size_t size, uint8_t* record) {
  if (frame == nullptr || record == nullptr || Le32(record) != kDvInfoSize) return -1;
  if (!IsCodecAvailable(CodecFamily::Dv)) return -3;
  // The library takes an unsigned int: a size of 4 GiB plus 1 would wrap to 1, so it is capped
  // instead.
  const unsigned n = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(size);
  const AVDVProfile* profile = av_dv_frame_profile(nullptr, frame, n);
  if (profile == nullptr) return -2;
  std::memset(record + 4, 0, kDvInfoSize - 4);
  PutLe32(record + kDvInfoWidth, static_cast<uint32_t>(profile->width));
  PutLe32(record + kDvInfoHeight, static_cast<uint32_t>(profile->height));
  // 720-line DVCPRO HD is progressive; 1080-line is top field first, SD DV
  // bottom field first.
  const uint32_t scan = profile->height == 720 ? 1 : (profile->height >= 1080 ? 3 : 2);
  PutLe32(record + kDvInfoScanType, scan);
  return 0;
}

DvDecoder* DvNewDecoder() {
  if (!IsCodecAvailable(CodecFamily::Dv)) return nullptr;
  auto decoder = std::make_unique<DvDecoder>();
  return decoder->av.IsOpen() ? decoder.release() : nullptr;
}

void DvDoneDecoder(DvDecoder* decoder) { delete decoder; }

int DvDecompress(DvDecoder* decoder, const uint8_t* frame, size_t size, uint8_t* out, size_t rowBytes, int width,
                 int height, int /*mode*/, uint32_t fourCC) {
  if (decoder == nullptr || frame == nullptr || out == nullptr || fourCC != MakeFourCC("YUY2")) return 0;
  if (width <= 0 || height <= 0 || rowBytes < static_cast<size_t>(width) * 2) return 0;
  const AVFrame* f = decoder->av.Decode(frame, size);
  // A request larger than the frame is refused, since PackLines would clip it and leave rows or
  // columns of out unwritten.
  if (f == nullptr || width > f->width || height > f->height) return 0;
  intra::PackLines(decoder->av.Pool(), f, intra::PackedOrder::YUY2, out, rowBytes, width, height, 0, 1);
  return 1;
}

}  // namespace qvn::platform::codec
