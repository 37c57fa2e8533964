#include "zok/services/prores/WPRDecoder.h"

#include "platform/codec/intra/IntraCodecs.h"

namespace codec = qvn::platform::codec;

struct WPRDecoder {
  codec::ProResDecoder* decoder = nullptr;
};

WPRDecoderHandle WPROpenDecoder(int /*reserved1*/, int /*reserved2*/) {
  codec::ProResDecoder* d = codec::ProResOpenDecoder();
  if (d == nullptr) return nullptr;
  return new WPRDecoder{d};
}

int WPRDecodeFrame(WPRDecoderHandle decoder, const uint8_t* frame, uint32_t size, const WPRFrameDescription* out,
                   int fieldMode) {
  if (decoder == nullptr || frame == nullptr || out == nullptr) return kWPRNullArgument;
  int part = codec::kProResWholeFrame;
  if (fieldMode == 1) part = codec::kProResFirstField;
  if (fieldMode == 2) part = codec::kProResSecondField;
  codec::PictureRows rows;
  rows.buffer = out->buffer;
  rows.rowBytes = out->rowBytes > 0 ? static_cast<size_t>(out->rowBytes) : 0;
  rows.fourCC = out->fourCC;
  rows.width = out->width;
  rows.height = out->height;
  return codec::ProResDecode(decoder->decoder, frame, size, rows, part);
}

void WPRCloseDecoder(WPRDecoderHandle decoder) {
  if (decoder == nullptr) return;
  codec::ProResCloseDecoder(decoder->decoder);
  delete decoder;
}
