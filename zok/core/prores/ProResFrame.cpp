/*
 * Works out how many output bytes a ProRes frame is given and rebuilds the coder's frame under a
 * header of fixed layout. CompressedBufferSize turns the picture area into a byte count and scales
 * it by codec type. WrapFrame first checks the coded frame and takes its quantisation matrices,
 * then writes the new header and copies the picture data unchanged. Multi-byte fields go through
 * the big-endian helpers at the top. Nothing is kept between calls.
 */
#include "zok/core/prores/ProResFrame.h"

#include <cstring>

namespace prores {
namespace {

uint32_t Be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t Be32(const uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }
uint8_t* PutBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
  return p + 2;
}
uint8_t* PutBe32(uint8_t* p, uint32_t v) { return PutBe16(PutBe16(p, v >> 16), v & 0xFFFF); }

}  // namespace

// Each step includes its upper bound: 1920x1080 is exactly 2073600 pixels and takes 1032192.
// Larger areas use the formula: 3840x2160 gives 4147200 * 9 / 8 = 4665600, which the mask cuts to
// 4665344.
uint32_t CompressedBufferSize(uint32_t codecType, int width, int height) {
  const int64_t p = int64_t{width} * height;
  uint64_t size;
  if (p <= 349920) {
    size = 294912;
  } else if (p <= 414720) {
    size = 344064;
  } else if (p <= 691200) {
    size = 442368;
  } else if (p <= 921600) {
    size = 516096;
  } else if (p <= 1555200) {
    size = 884736;
  } else if (p <= 2073600) {
    size = 1032192;
  } else if (p <= 2359296) {
    size = 1179648;
  } else {
    size = static_cast<uint64_t>(p / 2) * 9 / 8;
  }
  // The sizes so far are those of 'apch'; the other types take a fraction, multiplied before
  // dividing to keep precision. From 1032192, 'apcn' gets 688128, 'apcs' 479232 and 'apco' 212992.
  switch (codecType) {
    case kApco: size = size * 13 / 63; break;
    case kApcs: size = size * 13 / 28; break;
    case kApcn: size = size * 2 / 3; break;
    default: break;
  }
  size &= ~uint64_t{0xFFF};
  // Beyond what a 32-bit frame size word and the int outputs can say.
  return size > 0x7FFFF000u ? 0x7FFFF000u : static_cast<uint32_t>(size);
}

int ProfileOf(uint32_t codecType) {
  switch (codecType) {
    case kApch: return 3;
    case kApcn: return 2;
    case kApcs: return 1;
    case kApco: return 0;
    default: return -1;
  }
}

uint8_t PixelFormatCode(uint32_t pixelFormat) {
  switch (pixelFormat) {
    case 0: return 0;
    case 0x00000020: return 7;
    case 0x32767579: return 1;   // '2vuy'
    case 0x76323130: return 2;   // 'v210'
    case 0x76323136: return 3;   // 'v216'
    case 0x72343038: return 4;   // 'r408'
    case 0x76343038: return 5;   // 'v408'
    case 0x7234666C: return 6;   // 'r4fl'
    case 0x42475241: return 8;   // 'BGRA'
    case 0x6E333032: return 9;   // 'n302'
    case 0x62363461: return 10;  // 'b64a'
    case 0x5231306B: return 11;  // 'R10k'
    case 0x6C333032: return 12;  // 'l302'
    default: return 0;
  }
}

int WrapFrame(const std::vector<uint8_t>& coded, const FrameFields& fields, uint8_t* out, int capacity) {
  // The coder's frame: size word, "icpf", a header of at least 20 bytes.
  if (coded.size() < 8 + 20 || std::memcmp(coded.data() + 4, "icpf", 4) != 0) return -1;
  const uint8_t* header = coded.data() + 8;
  const uint32_t headerSize = Be16(header);
  const size_t codedSize = Be32(coded.data());
  // The later reads rest on these bounds: header[19] exists, and the subtraction that gives the
  // picture length cannot wrap. Bytes past the stated frame size are ignored.
  if (headerSize < 20 || codedSize > coded.size() || 8 + headerSize > codedSize) return -1;
  uint8_t luma[64];
  uint8_t chroma[64];
  // Matrices not loaded are all 4; a chroma matrix not loaded is the luma one.
  std::memset(luma, 4, sizeof luma);
  const uint8_t flags = header[19];
  size_t at = 20;
  if (flags & 2) {
    if (at + 64 > headerSize) return -1;
    std::memcpy(luma, header + at, 64);
    at += 64;
  }
  std::memcpy(chroma, luma, sizeof chroma);
  // The chroma matrix starts at offset 84 when a luma matrix precedes it, otherwise at 20.
  if (flags & 1) {
    if (at + 64 > headerSize) return -1;
    std::memcpy(chroma, header + at, 64);
  }
  const size_t pictures = codedSize - 8 - headerSize;
  const uint64_t size = kFrameOverhead + uint64_t{pictures};
  if (out == nullptr || capacity < 0 || size > static_cast<uint64_t>(capacity)) return -1;
  // Tops up size + 50 to a multiple of 16: size 1000 gets 50 + 6 = 56, total 1056. If that exceeds
  // capacity, the padding is dropped whole and the total may be no multiple of 16.
  uint64_t padding = kMinPadding + (16 - (size + kMinPadding) % 16) % 16;
  if (size + padding > static_cast<uint64_t>(capacity)) padding = 0;
  const uint64_t total = size + padding;

  uint8_t* p = PutBe32(out, static_cast<uint32_t>(total));
  std::memcpy(p, "icpf", 4);
  // The 148 bytes count from this field: 20 fixed ones and two 64-byte matrices. kFrameOverhead
  // must change with them.
  p = PutBe16(p + 4, 148);
  *p++ = 0;  // reserved
  *p++ = 0;  // bitstream version: 4:2:2 without alpha
  std::memcpy(p, "ape0", 4);
  p = PutBe16(p + 4, static_cast<uint32_t>(fields.width));
  p = PutBe16(p, static_cast<uint32_t>(fields.height));
  *p++ = static_cast<uint8_t>((2u << 6) | ((static_cast<unsigned>(fields.interlace) & 3u) << 2));
  *p++ = 0;  // aspect ratio and frame rate: not stated
  *p++ = fields.colourPrimaries;
  *p++ = fields.transfer;
  *p++ = fields.matrix;
  *p++ = static_cast<uint8_t>(PixelFormatCode(fields.pixelFormat) << 4);  // no alpha
  *p++ = 0;  // reserved
  *p++ = 3;  // both matrices follow
  std::memcpy(p, luma, 64);
  std::memcpy(p + 64, chroma, 64);
  p += 128;
  std::memcpy(p, coded.data() + 8 + headerSize, pictures);
  std::memset(p + pictures, 0, padding);
  return static_cast<int>(total);
}

}  // namespace prores
