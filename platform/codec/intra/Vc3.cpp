/*
 * Turns a compressed VC-3 frame into 4:2:2 rows of two bytes a pixel, as a whole frame or as one
 * field. Vc3ReadHeader checks the frame's fixed header and takes the geometry from it,
 * Vc3OutputSize turns that geometry into the buffer size the caller must supply, and Vc3Decode
 * parses the header again before it runs libavcodec and lays out the lines. Part 1 is the even
 * lines, part 2 the odd lines and part 3 the whole frame.
 */
#include <memory>

#include "platform/codec/CodecLock.h"
#include "platform/codec/intra/AvIntraDecoder.h"
#include "platform/codec/intra/IntraCodecs.h"

namespace qvn::platform::codec {

struct Vc3Decoder {
  intra::AvIntraDecoder av{AV_CODEC_ID_DNXHD};
};

namespace {
constexpr size_t kHeaderSize = 0x280;

uint32_t Be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | uint32_t{p[1]}; }
uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The header counts lines per field, so 540 with the interlaced flag gives a frame of 1080 and a
// part 1 or 2 of 540. A progressive header with 1080 gives the same two numbers.
int PictureLines(const Vc3Header& h, int part) {
  const int frameLines = static_cast<int>(h.linesPerField) * (h.interlaced ? 2 : 1);
  return part == 3 ? frameLines : frameLines / 2;
}
}  // namespace

uint32_t Vc3FrameSize(uint32_t compressionId) {
  switch (compressionId) {
    case 1235: case 1238: case 1241: case 1243: return 917504;
    case 1237: case 1242: case 1244: return 606208;
    case 1250: case 1251: return 458752;
    case 1252: return 303104;
    case 1253: return 188416;
    default: return 0;
  }
}

// The caller's header is reset first and filled in one step at the end, so a failed call leaves it
// at its defaults and not half read.
int Vc3ReadHeader(const uint8_t* frame, size_t size, Vc3Header& header) {
  header = Vc3Header{};
  if (frame == nullptr) return -1;
  if (size < kHeaderSize) return -2;
  if (frame[0] != 0 || frame[1] != 0 || frame[2] != 2 || frame[3] != 0x80 || frame[4] < 1 || frame[4] > 3) return -3;
  Vc3Header h;
  h.interlaced = (frame[5] & 2) != 0;
  h.linesPerField = Be16(frame + 0x18);
  h.samplesPerLine = Be16(frame + 0x1a);
  switch (frame[0x21] >> 5) {
    case 1: h.bitDepth = 8; break;
    case 2: h.bitDepth = 10; break;
    default: return -4;
  }
  h.compressionId = Be32(frame + 0x28);
  // An id missing from the table gives frameSize 0 and still returns success here; Vc3Decode is
  // what refuses it.
  h.frameSize = Vc3FrameSize(h.compressionId);
  if (h.linesPerField == 0 || h.samplesPerLine == 0) return -4;
  header = h;
  return 0;
}

size_t Vc3OutputSize(const Vc3Header& header, int part) {
  if (part < 1 || part > 3) return 0;
  return static_cast<size_t>(header.samplesPerLine) * static_cast<size_t>(PictureLines(header, part)) * 2;
}

Vc3Decoder* Vc3OpenDecoder() {
  if (!IsCodecAvailable(CodecFamily::Vc3)) return nullptr;
  auto decoder = std::make_unique<Vc3Decoder>();
  return decoder->av.IsOpen() ? decoder.release() : nullptr;
}

void Vc3CloseDecoder(Vc3Decoder* decoder) { delete decoder; }

int Vc3Decode(Vc3Decoder* decoder, const uint8_t* frame, size_t size, uint8_t* out, uint32_t fourCC, int part) {
  if (decoder == nullptr || frame == nullptr || out == nullptr) return -1;
  Vc3Header h;
  // The buffer may be longer than the frame: the first frameSize bytes go to the decoder and the
  // rest is ignored.
  if (Vc3ReadHeader(frame, size, h) != 0 || h.frameSize == 0 || size < h.frameSize) return -2;
  if (part < 1 || part > 3) return -3;
  const bool planar = fourCC == MakeFourCC("YYUV") || fourCC == MakeFourCC("YY2F");
  const bool stacked = fourCC == MakeFourCC("YU2F") || fourCC == MakeFourCC("YY2F");
  if (fourCC != MakeFourCC("YUY2") && fourCC != MakeFourCC("UYVY") && !planar && !stacked) return -4;

  const AVFrame* f = decoder->av.Decode(frame, h.frameSize);
  if (f == nullptr) return -5;
  const int width = static_cast<int>(h.samplesPerLine);
  const int lines = PictureLines(h, part);
  // A field takes every second line, so 540 lines need a picture of 1080; without this check the
  // line reads would run past the planes.
  if (width > f->width || (part == 3 ? lines : 2 * lines) > f->height) return -5;
  const auto order = fourCC == MakeFourCC("UYVY") ? intra::PackedOrder::UYVY : intra::PackedOrder::YUY2;
  const size_t rowBytes = static_cast<size_t>(width) * 2;

  auto put = [&](uint8_t* dst, int count, int first, int step) {
    if (planar) {
      intra::PlanarLines(decoder->av.Pool(), f, dst, width, count, first, step);
    } else {
      intra::PackLines(decoder->av.Pool(), f, order, dst, rowBytes, width, count, first, step);
    }
  };
  if (part != 3) {
    put(out, lines, part - 1, 2);
  } else if (stacked) {
    // Field 1 (lines 0, 2, ...) then field 2.
    put(out, lines / 2, 0, 2);
    // The second field starts where the first one ends: at 1920x1080 that is 3840 * 540 = 2073600
    // bytes in. The offset also fits the planar layout, whose three planes add up to two bytes a
    // pixel.
    put(out + rowBytes * static_cast<size_t>(lines / 2), lines / 2, 1, 2);
  } else {
    put(out, lines, 0, 1);
  }
  return 0;
}

}  // namespace qvn::platform::codec
