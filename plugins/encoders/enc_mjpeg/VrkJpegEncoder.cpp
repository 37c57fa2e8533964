/*
 * Codes one uncompressed picture into JPEG so that its size lands near a byte budget, and carries
 * what it learns over to the next picture. EncodePicture turns BGR into 4:2:2, codes a small
 * sample of blocks to estimate the size, picks a quality from the relative-size table, then codes
 * the whole picture through EncodeAs. EncodeIJL makes the library calls, and the four-band layout
 * uses it once per band. Quality, Huffman tables, estimate factor and size exponent persist
 * between calls, so a coder takes one picture at a time and its results depend on their order.
 */
#include "plugins/encoders/enc_mjpeg/VrkJpegEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace VrkJpeg {

namespace jpeg = qvn::platform::jpeg;

namespace {

constexpr jpeg::JpegWriteVersion kRequired{1, 51, 13};
constexpr int kModeBuffer = 9;
constexpr int kModeEntropy = 13;
constexpr int kLibraryTooSmall = -28;

// Relative coded size by quality.
constexpr int kSizeByQuality[101] = {
    0,   0,   0,   1,   5,   8,   12,  16,  19,  23,  26,  29,  32,  35,  38,  41,  44,  47,  50,  52,  54,
    57,  60,  62,  65,  66,  70,  71,  74,  76,  78,  81,  82,  84,  86,  88,  91,  92,  94,  97,  98,  101,
    102, 103, 106, 107, 110, 111, 113, 114, 115, 116, 120, 123, 124, 126, 128, 131, 133, 136, 138, 141, 142,
    146, 148, 152, 154, 157, 160, 165, 169, 173, 175, 180, 188, 189, 194, 205, 214, 219, 227, 239, 247, 261,
    273, 283, 300, 312, 336, 353, 385, 409, 427, 461, 500, 547, 616, 682, 740, 928, 1000};

// The quality to try after one whose coding did not fit: its relative size
// about three quarters of q's, so that a few tries reach any size.
int LowerQuality(int q) {
  // The answer is below q whenever q is above 0, so the retry loops in EncodePicture come to an
  // end. From 85 the target is 0.75 * 283 = 212.25; entry 78 holds 214 and entry 77 holds 205, so
  // 77 is tried next.
  if (q <= 0) return 0;
  const double target = 0.75 * kSizeByQuality[std::min(q, 100)];
  int i = std::min(q, 100) - 1;
  while (i > 0 && kSizeByQuality[i] > target) --i;
  return i;
}

}  // namespace

const JpegLibrary& PlatformJpegLibrary() {
  static const JpegLibrary library{jpeg::JpegWriteGetVersion, jpeg::JpegWriteInit, jpeg::JpegWrite,
                                   jpeg::JpegWriteFree};
  return library;
}

int GetHeightClass(int height) {
  switch (height) {
    case 240: case 248: case 256: case 480: case 496: case 512: return 1;
    case 288: case 296: case 304: case 576: case 592: case 608: return 2;
    case 720: return 3;
    case 540: case 544: case 1080: case 1088: return 4;
    case 2160: return 6;
    default: return 0;
  }
}

// W is the table value wanted, on the assumption that the size above the floor e scales with the
// table. With area 44000, quality 85, estimate 11000 and budget 6000, e is 1000 and W is 283 *
// 5000 / 10000, cut to 141, which is entry 61. A budget of 12000 gives 311, between entries 86
// (300) and 87 (312), and 87 is returned.
int ChooseQuality(unsigned area, int quality, unsigned estimate, unsigned budget) {
  const int q = std::clamp(quality, 0, 100);
  const auto T = [](int i) { return static_cast<double>(kSizeByQuality[i]); };
  const double e = area / 44.0;
  // The maxima keep the divisor at 1 or more and turn a budget under the floor into 0 instead of a
  // negative value.
  double W = std::trunc(T(q) * (std::max<double>(budget, e) - e) / (std::max<double>(estimate, e + 1) - e));
  if (W < 1) W = 1;
  int b = q;
  while (b < 100 && T(b + 1) < W) ++b;
  if (b < 100 && T(b) < W && T(b + 1) - W < W - T(b) && T(b + 1) / W < 1.05) ++b;
  if (b == 0) return 0;
  int i = b;
  // Walks down until W lies between entries i - 1 and i; the nearer one is then taken, and a tie
  // keeps i.
  while (W < T(i - 1)) {
    if (--i == 0) return 0;
  }
  if (W < T(i) && W - T(i - 1) < T(i) - W) return i - 1;
  return i;
}

// The old block is freed before the new one is requested, so its contents are lost on any change
// of size. With exact, a block that is too large is replaced as well.
bool VrkJpegEncoder::Buffer::Ensure(std::size_t size, bool exact) {
  if (exact ? capacity == size : capacity >= size) return true;
  bytes.reset();
  capacity = 0;
  bytes.reset(new (std::nothrow) std::uint8_t[std::max<std::size_t>(size, 1)]);
  if (!bytes) return false;
  capacity = size;
  return true;
}

// A call without outData only fills in the description, which gives the size needed. Pixels are
// read as one continuous run and in->padding is not applied, so rows have to lie back to back.
std::uint32_t VrkConverter::Convert(Picture* out, std::uint8_t* outData, const Picture* in,
                                    const std::uint8_t* inData) {
  if (out == nullptr) return kBadDescription;
  if (in == nullptr || (in->format != kFormatBgr24 && in->format != kFormatBgr32)) return kBadDescription;
  const std::int32_t capacity = out->size;
  const int w = in->width, h = in->height;
  *out = Picture{kFormatYuv422, 2 * w * h, w, h, 2, 0};
  if (outData == nullptr) return 0;
  if (capacity < out->size || inData == nullptr) return kTooSmall;
  struct Coefficients {
    double y[3], cb[3], cr[3];
  };
  static constexpr Coefficients k601{{0.299, 0.587, 0.114}, {-0.169, -0.331, 0.5}, {0.5, -0.419, -0.081}};
  static constexpr Coefficients k709{{0.2126, 0.7154, 0.0721}, {-0.115, -0.386, 0.5}, {0.5, -0.454, -0.046}};
  const int cls = GetHeightClass(h);
  const Coefficients& k = cls == 3 || cls == 4 ? k709 : k601;
  // Contributions of every component value, index 0 red, 1 green, 2 blue.
  int ty[3][256], tcb[3][256], tcr[3][256];
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) {
      ty[c][v] = static_cast<int>(std::floor(k.y[c] * v * (219.0 / 256.0) + 0.5));
      tcb[c][v] = static_cast<int>(std::floor(k.cb[c] * v * (224.0 / 256.0) + 0.5));
      tcr[c][v] = static_cast<int>(std::floor(k.cr[c] * v * (224.0 / 256.0) + 0.5));
    }
  const int step = in->format == kFormatBgr32 ? 4 : 3;
  const std::size_t pairs = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) / 2;
  const std::uint8_t* s = inData;
  std::uint8_t* d = outData;
  for (std::size_t i = 0; i < pairs; ++i, s += 2 * step, d += 4) {
    const std::uint8_t* p0 = s;
    const std::uint8_t* p1 = s + step;
    const int y0 = ty[0][p0[2]] + ty[1][p0[1]] + ty[2][p0[0]] + 16;
    const int u = tcb[0][p0[2]] + tcb[1][p0[1]] + tcb[2][p0[0]] + 128;
    const int y1 = ty[0][p1[2]] + ty[1][p1[1]] + ty[2][p1[0]] + 16;
    const int v = tcr[0][p0[2]] + tcr[1][p0[1]] + tcr[2][p0[0]] + 128;
    d[0] = static_cast<std::uint8_t>(std::clamp(y0, 16, 235));
    d[1] = static_cast<std::uint8_t>(std::clamp(u, 16, 240));
    d[2] = static_cast<std::uint8_t>(std::clamp(y1, 16, 235));
    d[3] = static_cast<std::uint8_t>(std::clamp(v, 16, 240));
  }
  return 0;
}

VrkJpegEncoder::VrkJpegEncoder(const JpegLibrary& library) : m_library(library) {}
VrkJpegEncoder::~VrkJpegEncoder() = default;

// On entry *ratio is the area ratio wanted, on return the one reached with whole blocks. A 720 x
// 288 picture at ratio 19 gives C = 90 / 4.36 = 20 and R = 36 / 4.36 = 8, so a 160 x 64 sample and
// a true ratio of 20.25.
std::uint32_t VrkJpegEncoder::SampleBlocks(const Picture* in, const std::uint8_t* data, Picture* sample,
                                           std::uint8_t* buffer, std::int32_t capacity, double* ratio) {
  if (sample == nullptr || ratio == nullptr || in == nullptr) return kBadDescription;
  const int w = in->width, h = in->height, b = in->bytesPerPixel;
  const double root = std::sqrt(*ratio);
  const int C = static_cast<int>((w / 8) / root);
  const int R = static_cast<int>((h / 8) / root);
  *sample = Picture{in->format, b * 8 * C * 8 * R, 8 * C, 8 * R, b, 0};
  if (buffer == nullptr) return 0;
  if (capacity < sample->size) return kTooSmall;
  // Leaves an empty sample and the ratio untouched; going on would divide by zero below.
  if (C == 0 || R == 0) return 0;
  const std::size_t inPitch = static_cast<std::size_t>(b) * w + static_cast<std::size_t>(in->padding);
  const std::size_t outPitch = static_cast<std::size_t>(b) * 8 * C;
  const std::size_t run = static_cast<std::size_t>(b) * 8;
  for (int j = 0; j < R; ++j) {
    const int y = (j * h / R) & ~7;
    for (int i = 0; i < C; ++i) {
      const int x = (i * w / C) & ~7;
      for (int line = 0; line < 8; ++line)
        std::memcpy(buffer + (8 * static_cast<std::size_t>(j) + line) * outPitch + 8 * static_cast<std::size_t>(i) * b,
                    data + (static_cast<std::size_t>(y) + line) * inPitch + static_cast<std::size_t>(x) * b, run);
    }
  }
  *ratio = static_cast<double>(w) * h / (8.0 * C * 8.0 * R);
  return 0;
}

// Works in place by moving the tail down, so after a removal i already points at what followed.
// Segments are stepped over by their length, while the coded data behind the scan header is
// searched byte by byte.
std::size_t VrkJpegEncoder::CleanStream(std::uint8_t* s, std::size_t n, std::int32_t format) {
  std::size_t i = 0;
  int dqtSeen = 0;
  std::size_t firstDqt = 0, firstLength = 0;
  const auto remove = [&](std::size_t at, std::size_t count) {
    count = std::min(count, n - at);
    std::memmove(s + at, s + at + count, n - at - count);
    n -= count;
  };
  while (i < n) {
    if (s[i] != 0xFF) {
      ++i;
      continue;
    }
    if (i + 1 >= n) break;
    const std::uint8_t m = s[i + 1];
    // FF 00 is a stuffed data byte, and D8 and D9 mark the start and end of the image. None of
    // them carries a length, so reading one here would skip real data.
    if (m == 0x00 || m == 0xD8 || m == 0xD9) {
      i += 2;
      continue;
    }
    const bool segment = m == 0xC0 || m == 0xDA || m == 0xC4 || m == 0xE0 || m == 0xFE || m == 0xDB;
    if (!segment) {
      Log("(VrkJpegEncoder::EncodeIJL) Unknown 0xFF%.02X code", m);
      i += 2;
      continue;
    }
    if (i + 4 > n) break;
    const std::size_t L = static_cast<std::size_t>(s[i + 2]) << 8 | s[i + 3];
    if (m == 0xC0 || m == 0xDA || (m == 0xC4 && format == kFormatJpegHuffman)) {
      i += 2 + L;
    } else if (m == 0xC4 || m == 0xE0 || m == 0xFE) {
      remove(i, 2 + L);
    } else if (dqtSeen == 0) {
      firstDqt = i;
      firstLength = L;
      dqtSeen = 1;
      i += 2 + L;
    } else if (dqtSeen == 1 && i == firstDqt + 2 + firstLength && L >= 2) {
      // Each length counts its own two bytes, so one pair drops out: two segments of length 67
      // merge to 132. Removing the second marker and length puts its 65 payload bytes directly
      // behind the first segment. This needs the two to touch, but segments already removed
      // between them no longer count.
      const std::size_t merged = firstLength + L - 2;
      s[firstDqt + 2] = static_cast<std::uint8_t>(merged >> 8);
      s[firstDqt + 3] = static_cast<std::uint8_t>(merged);
      remove(i, 4);
      dqtSeen = 2;
      i += L - 2;
    } else {
      // Skipping means stepping over: the segment stays in the stream. A second DQT that does not
      // touch the first also ends up here.
      Log("(VrkJpegEncoder::EncodeIJL) Skipping DQT #%d", dqtSeen);
      ++dqtSeen;
      i += 2 + L;
    }
  }
  return n;
}

std::uint32_t VrkJpegEncoder::EncodeIJL(std::uint8_t* buffer, const Picture* in, Picture* out,
                                        const std::uint8_t* data) {
  jpeg::JpegWriteProperties p;
  if (const int c = m_library.init(&p); c != 0) {
    Log("(VrkJpegEncoder::EncodeIJL) ijlInit error %d", c);
    return kLibraryFailed;
  }
  // Once init has succeeded, p has to be released on every way out; this does it for the error
  // returns.
  const auto fail = [&](std::uint32_t status) {
    m_library.release(&p);
    return status;
  };
  const jpeg::JpegWriteVersion v = m_library.version();
  if (v.major != kRequired.major || v.minor != kRequired.minor || v.build != kRequired.build) {
    Log("(VrkJpegEncoder::EncodeIJL) Invalid IJL version %u.%u.%u (Version %u.%u.%u is required)", v.major, v.minor,
        v.build, kRequired.major, kRequired.minor, kRequired.build);
    return fail(kWrongLibrary);
  }
  if (in == nullptr || out == nullptr || in->format != kFormatYuv422) return fail(kBadDescription);
  p.picture = data;
  p.width = p.jpegWidth = in->width;
  p.height = p.jpegHeight = in->height;
  p.rowPadding = in->padding;
  p.quality = m_quality;
  // Video quantisation tables. Huffman tables: the standard ones where the
  // stream drops its Huffman segments; else tables made for a recent picture
  // (the first picture, one far from their quality or after a cut gets new ones).
  p.tables = jpeg::kJpegTablesVideo;
  // AC coefficients rounded up from 0.4 of a step: the bits saved on small
  // coefficients buy more quality at the same size.
  p.quantRounding = 0.4f;
  // Tables made at quality 85 serve qualities 81 to 89, for at most 25 further codings, unless the
  // content cost changes by more than a factor of 1.25 either way. That last test needs both costs
  // above 0, so it stays quiet without rate control.
  if (out->format == kFormatJpegHuffman) {
    constexpr int kQualityDrift = 4, kMaxUses = 25;
    const bool cut = m_pictureEstimate > 0 && m_huffmanEstimate > 0 &&
                     (m_pictureEstimate > 1.25 * m_huffmanEstimate || m_huffmanEstimate > 1.25 * m_pictureEstimate);
    if (m_huffmanQuality < 0 || std::abs(m_quality - m_huffmanQuality) > kQualityDrift || m_huffmanUses >= kMaxUses ||
        cut) {
      p.optimizeHuffman = true;
      p.learntHuffman = &m_huffman;
    } else {
      p.huffman = &m_huffman;
      ++m_huffmanUses;
    }
  } else if (out->format == kFormatEntropy && m_bHuffmanStream && m_huffmanQuality >= 0) {
    // The sample borrows the tables the stream will use, so that its size foretells what the
    // picture costs with them.
    p.huffman = &m_huffman;
  }
  // The standard Huffman tables (the streams without their tables and their
  // samples) make some levels cost more bits than they give: those are
  // zeroed or lowered, at the weight that held the quality best at equal size
  // on moving noisy fields (0.05 at quality 68, 0.125 from 85: fine steps
  // leave more small levels that the tables code dearly).
  if (!p.optimizeHuffman && p.huffman == nullptr)
    p.levelRateWeight = static_cast<float>(std::clamp(0.05 + (m_quality - 68) * (0.075 / 17), 0.05, 0.125));
  p.output = buffer;
  p.outputSize = out->size > 0 ? static_cast<std::size_t>(out->size) : 0;
  const int w = m_library.write(&p, out->format == kFormatEntropy ? kModeEntropy : kModeBuffer);
  // Not logged, because callers expect it: EncodePicture either lowers the quality or passes the
  // status on.
  if (w == kLibraryTooSmall) return fail(kTooSmall);
  if (w != 0) {
    Log("(VrkJpegEncoder::EncodeIJL) ijlWrite error %d", w);
    return fail(kLibraryFailed);
  }
  if (p.learntHuffman != nullptr) {
    m_huffmanQuality = m_quality;
    m_huffmanUses = 0;
    m_huffmanEstimate = m_pictureEstimate;
  }
  std::size_t size = p.outputSize;
  if (out->format != kFormatEntropy) size = CleanStream(buffer, size, out->format);
  *out = Picture{out->format, static_cast<std::int32_t>(size), in->width, in->height, 3, 0};
  if (const int c = m_library.release(&p); c != 0) {
    Log("(VrkJpegEncoder::EncodeIJL) ijlFree error %d", c);
    return kLibraryFailed;
  }
  return 0;
}

// Pixels are dealt out in runs of 16: run 0 to band 0, run 1 to band 1, run 4 to band 0 again. A
// band is therefore a quarter-width picture made of every fourth run, not one side of the image.
// The coded bands are interleaved likewise in 64-byte cells, band k taking bytes k * 64 to k * 64
// + 63 of each 256.
std::uint32_t VrkJpegEncoder::EncodeFourBands(const std::uint8_t* data, const Picture* in, Picture* out,
                                              std::uint8_t* buffer) {
  const std::size_t S = static_cast<std::size_t>(std::max(in->size, 0));
  const std::size_t K = static_cast<std::size_t>(std::max(out->size, 0));
  const std::size_t bandIn = S / 4, bandOut = K / 4;
  if (m_bandIn.capacity != bandIn) Log("(VrkJpegEncoder::EncodePicture) Allocating uncomp band buffer");
  if (!m_bandIn.Ensure(bandIn, true)) return kNoMemory;
  if (m_bandOut.capacity != bandOut) Log("(VrkJpegEncoder::EncodePicture) Allocating mjpeg band buffer");
  if (!m_bandOut.Ensure(bandOut, true)) return kNoMemory;
  const int b = in->bytesPerPixel;
  const int quarter = in->width / 4;
  Picture band{in->format, static_cast<std::int32_t>(bandIn), quarter, in->height, b,
               ((b * quarter + 3) & ~3) - b * quarter};
  const std::size_t unit = 16 * static_cast<std::size_t>(std::max(b, 1));
  const std::size_t unitsPerBand = bandIn / unit;
  const std::size_t unitsInInput = S / unit;
  std::size_t slot = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    std::size_t copied = 0;
    for (std::size_t u = k; u < unitsInInput && copied < unitsPerBand; u += 4, ++copied)
      std::memcpy(m_bandIn.bytes.get() + copied * unit, data + u * unit, unit);
    Picture coded{kFormatJpeg, static_cast<std::int32_t>(bandOut), 0, 0, 0, 0};
    if (const std::uint32_t rc = EncodeIJL(m_bandOut.bytes.get(), &band, &coded, m_bandIn.bytes.get()); rc != 0)
      return rc;
    const std::size_t size = static_cast<std::size_t>(coded.size);
    // All bands share one length, the longest so far rounded up to 64. If band 0 takes 1000 bytes
    // and band 1 takes 1100, slot goes from 1024 to 1152 and cells 16 and 17 of band 0 are zeroed
    // afterwards. A shorter later band is padded with zeros up to slot.
    std::size_t s = (size + 63) / 64 * 64;
    s = std::max(s, slot);
    // Has to come before the padding is written, since s can exceed the band buffer even when size
    // does not. It also keeps 4 * slot within the output's capacity.
    if (s > bandOut) return kTooSmall;
    std::memset(m_bandOut.bytes.get() + size, 0, s - size);
    if (s > slot)
      for (std::size_t j = 0; j < k; ++j)
        for (std::size_t n = slot / 64; n < s / 64; ++n) std::memset(buffer + n * 256 + j * 64, 0, 64);
    slot = s;
    for (std::size_t n = 0; n < s / 64; ++n) std::memcpy(buffer + n * 256 + k * 64, m_bandOut.bytes.get() + n * 64, 64);
  }
  *out = Picture{kFormatFourBand, static_cast<std::int32_t>(4 * slot), in->width, in->height, 3, 0};
  return 0;
}

std::uint32_t VrkJpegEncoder::EncodeAs(const std::uint8_t* pixels, const Picture* picture, Picture* out,
                                       std::uint8_t* buffer) {
  switch (out->format) {
    case kFormatJpeg:
    case kFormatEntropy:
    case kFormatJpegHuffman:
      return EncodeIJL(buffer, picture, out, pixels);
    case kFormatFourBand:
      return EncodeFourBands(pixels, picture, out, buffer);
    default:
      return kBadOutputFormat;
  }
}

// With floor 1000, estimate 11000, budget 6000 and exponent 2 the answer is 1000 + 10000 *
// sqrt(0.5), about 8071. ChooseQuality then aims at table value 200 instead of 141, and 200 / 283
// squared is about the half that was wanted. The guards keep the power's base positive and the
// divisor above 1.
unsigned VrkJpegEncoder::TableBudget(double floorSize, double estimate, double budget) const {
  const double limit = 4294967295.0;
  if (m_sizeExponent == 1.0 || !(estimate > floorSize + 1) || !(budget > floorSize)) return static_cast<unsigned>(std::min(budget, limit));
  const double scaled = floorSize + (estimate - floorSize) * std::pow((budget - floorSize) / (estimate - floorSize), 1.0 / m_sizeExponent);
  return static_cast<unsigned>(std::clamp(std::round(scaled), 0.0, limit));
}

// The exponent is the slope between two codings on a log scale. If the table value goes from 283
// to 141 while the size above the floor falls from 10000 to 3000, it is ln 3.33 / ln 2.01, about
// 1.73.
void VrkJpegEncoder::LearnSizeExponent(double floorSize, int q1, double size1, int q2, double size2) {
  const double t1 = kSizeByQuality[std::clamp(q1, 0, 100)], t2 = kSizeByQuality[std::clamp(q2, 0, 100)];
  // Sizes near the floor or table values close together say little.
  if (t1 <= 0 || t2 <= 0 || std::abs(std::log(t1 / t2)) < 0.1) return;
  if (!(size1 > 1.05 * floorSize) || !(size2 > 1.05 * floorSize)) return;
  const double k = std::log((size1 - floorSize) / (size2 - floorSize)) / std::log(t1 / t2);
  if (std::isfinite(k)) m_sizeExponent = std::clamp(k, kMinSizeExponent, kMaxSizeExponent);
}

std::uint32_t VrkJpegEncoder::EncodePicture(const std::uint8_t* data, const Picture* in, Picture* out,
                                            std::uint8_t* buffer, std::int32_t budget, bool lowerToFit) {
  if (in == nullptr || out == nullptr) return kBadDescription;
  // What the quality was when no quality fits at all.
  const int entryQuality = m_quality;
  Picture picture = *in;
  const std::uint8_t* pixels = data;
  if (in->format == kFormatBgr24 || in->format == kFormatBgr32) {
    const std::size_t need = static_cast<std::size_t>((2 * in->width + 3) & ~3) * static_cast<std::size_t>(in->height);
    if (m_yuv.capacity < need) {
      Log("(VrkJpegEncoder::EncodePicture) Allocating yuv buffer (0x%zX)", need);
      if (!m_yuv.Ensure(need, false)) return kNoMemory;
    }
    if (!m_converter) {
      m_converter.reset(new (std::nothrow) VrkConverter());
      if (!m_converter) return kNoMemory;
    }
    picture.size = static_cast<std::int32_t>(m_yuv.capacity);
    if (const std::uint32_t rc = m_converter->Convert(&picture, m_yuv.bytes.get(), in, data); rc != 0) return rc;
    pixels = m_yuv.bytes.get();
  }
  out->width = picture.width;
  out->height = picture.height;
  out->bytesPerPixel = 3;
  out->padding = 0;
  const unsigned area = static_cast<unsigned>(picture.width) * static_cast<unsigned>(picture.height);
  const double floorSize = area / 44.0;  // the size no quality goes below
  // The sample's estimate of the picture at quality `from`; 0 when none was made.
  double estimate = 0;
  int from = m_quality;
  // Set before the sample is coded, because EncodeIJL chooses the sample's Huffman tables by it.
  // The estimate is cleared so that the previous picture's cost cannot pass for this one's.
  m_bHuffmanStream = out->format == kFormatJpegHuffman;
  m_pictureEstimate = 0;
  if (budget != 0) {
    double ratio = 19.0;
    const std::size_t sampleNeed = static_cast<std::size_t>(std::max(picture.size, 0)) / 19;
    const std::size_t jpegNeed = static_cast<std::size_t>(std::max(out->size, 0)) / 19;
    if (m_sample.capacity < sampleNeed) {
      Log("(VrkJpegEncoder::EncodePicture) Allocating test blocks buffer");
      if (!m_sample.Ensure(sampleNeed, false)) return kNoMemory;
    }
    if (m_sampleJpeg.capacity < jpegNeed) {
      Log("(VrkJpegEncoder::EncodePicture) Allocating test mjpeg buffer");
      if (!m_sampleJpeg.Ensure(jpegNeed, false)) return kNoMemory;
    }
    Picture sample;
    if (const std::uint32_t rc = SampleBlocks(&picture, pixels, &sample, m_sample.bytes.get(),
                                              static_cast<std::int32_t>(m_sample.capacity), &ratio);
        rc != 0)
      return rc;
    // A picture too small for one sample block keeps the quality.
    if (sample.width > 0 && sample.height > 0) {
      Picture coded{kFormatEntropy, static_cast<std::int32_t>(m_sampleJpeg.capacity), 0, 0, 0, 0};
      std::uint32_t rc = EncodeIJL(m_sampleJpeg.bytes.get(), &sample, &coded, m_sample.bytes.get());
      // A sample too large for its share of the buffer: so is the picture.
      while (rc == kTooSmall && lowerToFit && m_quality > 0) {
        m_quality = LowerQuality(m_quality);
        coded = Picture{kFormatEntropy, static_cast<std::int32_t>(m_sampleJpeg.capacity), 0, 0, 0, 0};
        rc = EncodeIJL(m_sampleJpeg.bytes.get(), &sample, &coded, m_sample.bytes.get());
      }
      if (rc == kTooSmall && lowerToFit) m_quality = entryQuality;
      if (rc != 0) return rc;
      // A sample of 1035 bytes at ratio 20.25 stands for 1000 * 20.25 = 20250 bytes. An estimate
      // at or below the floor is not used for learning at the end.
      estimate = std::max(0.0, std::trunc((coded.size - 35) * ratio));
      // By the table's model, what the picture's content costs whatever the quality.
      if (estimate > floorSize && kSizeByQuality[m_quality] > 0)
        m_pictureEstimate = (estimate - floorSize) / kSizeByQuality[m_quality];
      // The sample misjudges the whole picture by a steady factor (block
      // joins, headers, the stream layout); the pictures before measured it.
      const double corrected = std::min(estimate * m_estimateBias, 4294967295.0);
      from = m_quality;
      m_quality = ChooseQuality(area, from, static_cast<unsigned>(corrected), TableBudget(floorSize, corrected, budget));
    }
  }
  const std::int32_t capacity = out->size;
  std::uint32_t rc = EncodeAs(pixels, &picture, out, buffer);
  while (rc == kTooSmall && lowerToFit && m_quality > 0) {
    m_quality = LowerQuality(m_quality);
    out->size = capacity;
    rc = EncodeAs(pixels, &picture, out, buffer);
  }
  // Not even quality 0 fitted; without this the next picture would start from there.
  if (rc == kTooSmall && lowerToFit) m_quality = entryQuality;
  // Far above the budget (a cut to much busier content): code it again at the
  // quality its real size asks for.
  for (int retry = 0; rc == 0 && budget > 0 && retry < 3 && out->size > PictureCeiling(budget); ++retry) {
    // This works from the real size, so the learnt factor is not applied. With a budget of 100000
    // a picture is coded again only above 150000 bytes, at most three times, and not when the
    // quality would stay the same or rise.
    const int lower = ChooseQuality(area, m_quality, static_cast<unsigned>(out->size),
                                    TableBudget(floorSize, out->size, budget));
    if (lower >= m_quality) break;
    const int tooHigh = m_quality;
    const double tooLarge = out->size;
    m_quality = lower;
    out->size = capacity;
    rc = EncodeAs(pixels, &picture, out, buffer);
    // The same picture at two qualities: how its size follows the table.
    if (rc == 0) LearnSizeExponent(floorSize, tooHigh, tooLarge, m_quality, out->size);
  }
  // Learn the factor: the estimate that, by the table's model (a floor plus a
  // part that scales with the table), foretells the size the picture took.
  if (rc == 0 && estimate > floorSize && out->size > 0 && kSizeByQuality[from] > 0 && kSizeByQuality[m_quality] > 0) {
    // Carries the real size back to the quality the sample was coded at, so that it can be
    // compared with the estimate. With floor 1000, exponent 1, estimate 11000 at quality 85 and
    // 6500 bytes at quality 61, it is 1000 + 5500 * 283 / 141, about 12039. That is 1.09 times the
    // estimate, and a factor of 1 moves halfway, to about 1.05.
    const double fitting =
        floorSize + (out->size - floorSize) *
                        std::pow(static_cast<double>(kSizeByQuality[from]) / kSizeByQuality[m_quality], m_sizeExponent);
    m_estimateBias = std::clamp(0.5 * m_estimateBias + 0.5 * fitting / estimate, 0.2, 5.0);
  }
  if (rc != 0) return rc;
  ++m_pictures;
  m_totalBytes += static_cast<std::uint64_t>(out->size);
  return 0;
}

}  // namespace VrkJpeg
