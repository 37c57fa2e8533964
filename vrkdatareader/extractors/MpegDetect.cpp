/*
 * Recognises the kind of an MPEG stream from its leading bytes, and decodes the audio frame
 * headers and PES timestamps the extractors need. Detection tries container packets first, then
 * the first start code, then runs of audio frames. Each test is weaker or more specific to bare
 * streams than the one before, so the order decides the result. The path overload only reads the
 * head of the source and passes it to the buffer overload.
 */
#include <algorithm>
#include <vector>

#include "vrkdatareader/extractors/Ac3Frame.h"
#include "vrkdatareader/extractors/MpegContainers.h"
#include "vrkdatareader/extractors/MpegExtractor.h"

namespace {

// Words per AC-3 frame by frame-size code and sample-rate code (48, 44.1, 32 kHz).
constexpr uint16_t kAc3Words[38][3] = {
    {64, 69, 96},       {64, 70, 96},       {80, 87, 120},      {80, 88, 120},      {96, 104, 144},
    {96, 105, 144},     {112, 121, 168},    {112, 122, 168},    {128, 139, 192},    {128, 140, 192},
    {160, 174, 240},    {160, 175, 240},    {192, 208, 288},    {192, 209, 288},    {224, 243, 336},
    {224, 244, 336},    {256, 278, 384},    {256, 279, 384},    {320, 348, 480},    {320, 349, 480},
    {384, 417, 576},    {384, 418, 576},    {448, 487, 672},    {448, 488, 672},    {512, 557, 768},
    {512, 558, 768},    {640, 696, 960},    {640, 697, 960},    {768, 835, 1152},   {768, 836, 1152},
    {896, 975, 1344},   {896, 976, 1344},   {1024, 1114, 1536}, {1024, 1115, 1536}, {1152, 1253, 1728},
    {1152, 1254, 1728}, {1280, 1393, 1920}, {1280, 1394, 1920},
};

// kbit/s by bit-rate index: MPEG-1 layers I, II, III; MPEG-2/2.5 layer I; layers II and III.
constexpr uint16_t kAudioRates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr uint32_t kAudioSampleRates[3] = {44100, 48000, 32000};

// Ten sync bytes in a row are required, because a lone 0x47 is common in payload. At a stride of
// 188 this needs at least 1693 bytes from AT; with fewer the answer is no.
bool Packets(const uint8_t* h, size_t n, size_t at, size_t stride) {
  for (size_t k = 0; k < 10; ++k) {
    const size_t p = at + k * stride;
    if (p >= n || h[p] != 0x47) return false;
  }
  return true;
}

int PackKind(const uint8_t* h, size_t n, size_t at) {
  if (at + 5 > n || h[at] != 0 || h[at + 1] != 0 || h[at + 2] != 1 || h[at + 3] != 0xBA) return 0;
  // The bits after the pack start code tell the versions apart: 0010 for MPEG-1, 01 for MPEG-2.
  if ((h[at + 4] & 0xF0) == 0x20) return kMpegKindPs1;
  if ((h[at + 4] & 0xC0) == 0x40) return kMpegKindPs2;
  return 0;
}

// Five headers must follow each other from the first byte, each found by the length of the frame
// before. The body of the fifth frame need not be in the buffer.
bool Frames(const uint8_t* h, size_t n, int kind) {
  size_t at = 0;
  for (int k = 0; k < 5; ++k) {
    if (at >= n) return false;
    const size_t length = MpegAudioFrameLength(h + at, n - at, kind);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace

int MpegContainerKindAt(const uint8_t* h, size_t n, size_t at) {
  if (Packets(h, n, at, 188)) return kMpegKindTs188;
  if (Packets(h, n, at, 204)) return kMpegKindTs204;
  return PackKind(h, n, at);
}

size_t Ac3FrameLength(const uint8_t* p, size_t n) {
  if (n < 6 || p[0] != 0x0B || p[1] != 0x77) return 0;
  const int rate = p[4] >> 6;
  const int size = p[4] & 0x3F;
  // Rejects the reserved sample-rate code and sizes beyond the table, so the lookup stays in
  // range. A fifth byte of 0x14 means 48 kHz and size code 20: 384 words, 768 bytes.
  if (rate > 2 || size >= 38) return 0;
  return 2u * kAc3Words[size][rate];
}

size_t MpegAudioFrameLength(const uint8_t* p, size_t n, int kind) {
  if (kind == kMpegKindAc3Es) return Ac3FrameLength(p, n);
  if (n < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return 0;
  const int version = (p[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  const int layer = (p[1] >> 1) & 3;    // 3 I, 2 II, 1 III
  const int rateIndex = p[2] >> 4;
  const int sampleIndex = (p[2] >> 2) & 3;
  const int padding = (p[2] >> 1) & 1;
  // Reserved values are refused, and so is rate index 0 (free format), whose frame length cannot
  // be computed from the header.
  if (version == 1 || layer == 0 || rateIndex == 0 || rateIndex == 15 || sampleIndex == 3) return 0;
  const bool mpeg1 = version == 3;
  // Layer codes run backwards, so for MPEG-1 layer III (code 1) the row is 3 - 1 = 2.
  const int table = mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
  const uint32_t kbps = kAudioRates[table][rateIndex];
  uint32_t rate = kAudioSampleRates[sampleIndex];
  // The table holds the MPEG-1 rates: index 0 stands for 44100, 22050 or 11025 Hz depending on the
  // version.
  if (version == 2) rate /= 2;
  if (version == 0) rate /= 4;
  if (layer == 3) return (12u * kbps * 1000u / rate + padding) * 4u;
  const uint32_t factor = (layer == 1 && !mpeg1) ? 72u : 144u;
  // Header FF FB 90 is MPEG-1 layer III at 128 kbit/s and 44100 Hz: 144 * 128000 / 44100 gives 417
  // bytes, or 418 with padding.
  return factor * kbps * 1000u / rate + padding;
}

int64_t MpegAudioBitRate(const uint8_t* p, size_t n) {
  // This check also keeps the table lookup below within its bounds.
  if (MpegAudioFrameLength(p, n, kMpegKindAudioEs) == 0) return 0;
  const int version = (p[1] >> 3) & 3;
  const int layer = (p[1] >> 1) & 3;
  const int table = version == 3 ? 3 - layer : (layer == 3 ? 3 : 4);
  return int64_t(kAudioRates[table][p[2] >> 4]) * 1000;
}

double MpegPesTimestamp(const uint8_t* p) {
  // The 33 bits lie in groups of 3, 15 and 15, each followed by a marker bit that the shifts drop.
  // Bytes 21 00 05 BF 21 give 65536 + 24448 + 16 = 90000 ticks, which is 1 second.
  const uint64_t t = (uint64_t(p[0] >> 1) & 7) << 30 | uint64_t(p[1]) << 22 | uint64_t(p[2] >> 1) << 15 |
                     uint64_t(p[3]) << 7 | uint64_t(p[4] >> 1);
  return static_cast<double>(t) / 90000.0;
}

int DetectMpegStreamKind(const uint8_t* h, size_t n) {
  if (h == nullptr || n < kMpegDetectMinBytes) return kMpegKindTooShort;
  n = std::min(n, kMpegDetectBytes);
  if (const int kind = MpegContainerKindAt(h, n, 0)) return kind;
  // A stream cut out of a longer one need not start on a packet.
  for (size_t at = 1; at < std::min<size_t>(n, 11220); ++at)
    if (const int kind = MpegContainerKindAt(h, n, at)) return kind;
  // Only the first start code counts. If it is none of these, the search ends and the audio tests
  // decide.
  for (size_t at = 0; at + 4 <= n; ++at) {
    if (h[at] != 0 || h[at + 1] != 0 || h[at + 2] != 1) continue;
    const uint8_t id = h[at + 3];
    if (id == 0xB3 || id == 0xB8) return kMpegKindVideoEs;
    if (id >= 0xC0 && id <= 0xDF) return kMpegKindPesAudio;
    if (id >= 0xE0 && id <= 0xEF) return kMpegKindPesVideo;
    break;
  }
  if (Frames(h, n, kMpegKindAudioEs)) return kMpegKindAudioEs;
  if (Frames(h, n, kMpegKindAc3Es)) return kMpegKindAc3Es;
  return kMpegKindUnknown;
}

int DetectMpegStreamKind(const std::string& path) {
  std::unique_ptr<IMpegByteSource> source = OpenMpegByteSource(path);
  if (!source) return kMpegKindTooShort;
  const int64_t size = source->Size();
  // With an unknown size the full amount is requested, and the count returned by the read is what
  // gets examined.
  const size_t want = size < 0 ? kMpegDetectBytes : std::min<uint64_t>(size, kMpegDetectBytes);
  std::vector<uint8_t> head(want);
  const int64_t got = want ? source->ReadAt(0, head.data(), want) : 0;
  // An empty source and a failed read give the same kind as one that could not be opened.
  if (got <= 0) return kMpegKindTooShort;
  return DetectMpegStreamKind(head.data(), static_cast<size_t>(got));
}
