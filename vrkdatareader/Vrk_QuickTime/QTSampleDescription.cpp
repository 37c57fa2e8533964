/*
 * Decodes a sample description table into typed entries: video with its extension atoms, MPEG-4
 * video with its esds descriptors, sound, or the common header alone for other formats.
 * ParseSampleDescriptionList walks the entries, CreateSampleDescription picks the type and the
 * field parsers fill it. They read big-endian values through a cursor passed by reference, so the
 * order of the reads is the layout of the data and cannot be changed freely.
 */
#include "vrkdatareader/Vrk_QuickTime/QTSampleDescription.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace QTReader {
namespace {

// Tests cur > end first, because a negative difference cast to size_t would look like a huge
// remainder.
void Need(const uint8_t* cur, const uint8_t* end, size_t n) {
  if (cur > end || size_t(end - cur) < n) throw QTUtils::unsuported_or_invalid();
}
uint8_t U8(const uint8_t*& c, const uint8_t* e) {
  Need(c, e, 1);
  return *c++;
}
uint16_t U16(const uint8_t*& c, const uint8_t* e) {
  Need(c, e, 2);
  const uint16_t v = ReadUInt16BE(c);
  c += 2;
  return v;
}
uint32_t U32(const uint8_t*& c, const uint8_t* e) {
  uint32_t v = 0;
  ReadUInt32Checked(&c, e, &v);
  return v;
}
// Reads a descriptor length, seven bits per byte, where a set high bit means another byte follows:
// 0x81 0x05 gives 1 * 128 + 5 = 133. A fourth byte with its high bit still set throws.
uint32_t Expandable(const uint8_t*& c, const uint8_t* e) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t b = U8(c, e);
    v = v * 128 + (b & 0x7F);
    if (!(b & 0x80)) return v;
  }
  throw QTUtils::unsuported_or_invalid();
}
ParameterSetList ReadParameterSets(const uint8_t*& c, const uint8_t* e, uint32_t count) {
  ParameterSetList list;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t n = U16(c, e);
    // Checked before the buffer is allocated, so a length beyond the atom costs no memory.
    Need(c, e, n);
    auto buf = zok::CreateBuffer();
    buf->Allocate(n);
    buf->SetData(c, n);
    c += n;
    list.push_back(std::move(buf));
  }
  return list;
}
const uint8_t* Min(const uint8_t* a, const uint8_t* b) { return a < b ? a : b; }

}  // namespace

VideoSampleDescriptionExtensionAvcc::VideoSampleDescriptionExtensionAvcc(const uint8_t*& c, const uint8_t* end) {
  m_size = U32(c, end);
  U32(c, end);  // type
  for (int i = 0; i < 4; ++i) U8(c, end);
  m_nalLengthSizeMinusOne = U8(c, end) & 3;
  // The count is the low five bits, so 0xE1 means one set. The cursor is a reference, so the count
  // byte is already consumed when ReadParameterSets starts reading.
  m_sps = ReadParameterSets(c, end, U8(c, end) & 0x1F);
  m_pps = ReadParameterSets(c, end, U8(c, end));
}

std::shared_ptr<IVideoSampleDescriptionExtension> CreateVideoSampleDescriptionExtension(const uint8_t*& c,
                                                                                      const uint8_t* end) {
  if (c > end || end - c < 4) throw std::runtime_error("[Buffer size too small to read atom length] [ Condition is not true ]\n");
  if (end - c < 8) throw std::runtime_error("[Buffer size too small to read atom type] [ Condition is not true ]\n");
  const uint32_t size = ReadUInt32BE(c);
  const uint32_t type = ReadUInt32BE(c + 4);
  if (type == QTFourCC("avcC")) {
    // Parsing moves a copy; the caller's cursor stays at the atom's start and is stepped by
    // size(). The end passed on is capped at the atom's own size, which keeps parameter sets from
    // running into the next atom.
    const uint8_t* local = c;
    return std::make_shared<VideoSampleDescriptionExtensionAvcc>(local, Min(end, c + std::min<size_t>(size, end - c)));
  }
  return std::make_shared<VideoSampleDescriptionExtension>(type, size);
}

void ParseVideoSampleFields(const uint8_t*& c, const uint8_t* entryStart, const uint8_t* end,
                            CVideoSampleDescription& d) {
  d.version = U16(c, end);
  d.revisionLevel = U16(c, end);
  d.vendor = U32(c, end);
  d.temporalQuality = U32(c, end);
  d.spatialQuality = U32(c, end);
  d.width = U16(c, end);
  d.height = U16(c, end);
  d.horizontalResolution = U32(c, end);
  d.verticalResolution = U32(c, end);
  d.dataSize = U32(c, end);
  d.frameCount = U16(c, end);
  Need(c, end, 1);
  // The first byte is the name's length, and a name running past the entry is refused. The cursor
  // moves on by 32 bytes whatever that length is.
  Need(c, end, size_t(c[0]) + 1);
  Need(c, end, 32);
  std::memcpy(d.compressorName, c, 32);
  c += 32;
  d.depth = U16(c, end);
  d.colorTableId = static_cast<int16_t>(U16(c, end));
  // Zero means a color table follows inline, and the extensions would then not start here.
  if (d.colorTableId == 0) throw QTUtils::unsuported_or_invalid();
  d.extensionsOffset = static_cast<uint32_t>(c - entryStart);
  // The walk uses its own pointer, so c stays at the first extension, where
  // CreateSampleDescription looks for the esds atom.
  const uint8_t* ext = c;
  while (ext < end) {
    if (end - ext < 4) throw std::runtime_error("[Buffer size too small to read atom length] [ Condition is not true ]\n");
    // A zero length ends the list. It is tested before the atom is created, since that needs eight
    // bytes and the terminator may have only four.
    if (ReadUInt32BE(ext) == 0) break;
    auto e = CreateVideoSampleDescriptionExtension(ext, end);
    const uint32_t step = e->size();
    d.extensions[e->type()] = std::move(e);
    if (step == 0 || step > size_t(end - ext)) break;
    ext += step;
  }
}

void ParseAudioSampleFields(const uint8_t*& c, const uint8_t* end, CAudioSampleDescription& d) {
  d.version = U16(c, end);
  if (d.version >= 2) throw QTUtils::unsuported_or_invalid();
  d.revisionLevel = U16(c, end);
  d.vendor = U32(c, end);
  d.channelCount = U16(c, end);
  d.sampleSize = U16(c, end);
  d.compressionId = U16(c, end);
  d.packetSize = U16(c, end);
  // The rate is 16.16 fixed point: the whole part is kept and the fraction is read only to move
  // past it. 0xBB80 0x0000 gives 48000.
  d.sampleRate = U16(c, end);
  U16(c, end);
}

void ParseEsds(const uint8_t*& c, const uint8_t* end, CMP4VSampleDescription& d) {
  const uint8_t* start = c;
  d.esdsSize = U32(c, end);
  // From here reads stop at the esds atom's end, or at the entry's end if that comes first.
  end = Min(end, start + std::min<size_t>(d.esdsSize, end - start));
  d.esdsType = U32(c, end);
  d.esdsVersionFlags = U32(c, end);
  d.esTag = U8(c, end);
  if (d.esTag != 3) throw QTUtils::unsuported_or_invalid();
  d.esLength = Expandable(c, end);
  d.esId = U16(c, end);
  d.esFlags = U8(c, end);
  d.decoderConfigTag = U8(c, end);
  if (d.decoderConfigTag != 4) throw QTUtils::unsuported_or_invalid();
  d.decoderConfigLength = Expandable(c, end);
  d.objectType = U8(c, end);
  if (d.objectType != 0x20) throw QTUtils::unsuported_or_invalid();
  d.streamType = U8(c, end);
  d.bufferSizeHigh = U16(c, end);
  d.bufferSizeLow = U8(c, end);
  d.maxBitrate = U32(c, end);
  d.avgBitrate = U32(c, end);
  d.decoderSpecificTag = U8(c, end);
  if (d.decoderSpecificTag != 5) throw QTUtils::unsuported_or_invalid();
  d.decoderSpecificLength = Expandable(c, end);
  Need(c, end, d.decoderSpecificLength);
  d.decoderSpecificInfo.assign(c, c + d.decoderSpecificLength);
  c += d.decoderSpecificLength;
}

std::unique_ptr<CSampleDescription> CreateSampleDescription(const uint8_t*& cursor, uint32_t left) {
  const uint8_t* start = cursor;
  const uint8_t* bufEnd = cursor + left;
  const uint8_t* c = cursor;
  const uint32_t size = U32(c, bufEnd);
  const uint32_t format = U32(c, bufEnd);
  const uint8_t* end = Min(bufEnd, start + std::min<size_t>(size, left));
  // Eight bytes are consumed and the common header needs eight more, so a size below 16 throws,
  // zero included.
  Need(c, end, 8);
  std::unique_ptr<CSampleDescription> d;
  if (format == QTFourCC("avc1") || format == QTFourCC("mp4v")) {
    std::unique_ptr<CVideoSampleDescription> v;
    if (format == QTFourCC("mp4v")) v = std::make_unique<CMP4VSampleDescription>();
    else v = std::make_unique<CVideoSampleDescription>();
    v->reserved32 = U32(c, end);
    v->reserved16 = U16(c, end);
    v->dataReferenceIndex = U16(c, end);
    ParseVideoSampleFields(c, start, end, *v);
    if (format == QTFourCC("mp4v")) {
      const uint8_t* e = c;
      Need(e, end, 8);
      if (ReadUInt32BE(e + 4) != QTFourCC("esds")) throw QTUtils::unsuported_or_invalid();
      ParseEsds(e, end, static_cast<CMP4VSampleDescription&>(*v));
    }
    d = std::move(v);
  } else if (format == QTFourCC("mp4a")) {
    auto a = std::make_unique<CAudioSampleDescription>();
    a->reserved32 = U32(c, end);
    a->reserved16 = U16(c, end);
    a->dataReferenceIndex = U16(c, end);
    ParseAudioSampleFields(c, end, *a);
    d = std::move(a);
  } else {
    d = std::make_unique<CSampleDescription>();
    d->reserved32 = U32(c, end);
    d->reserved16 = U16(c, end);
    d->dataReferenceIndex = U16(c, end);
  }
  d->size = size;
  d->format = format;
  // Set only on success, and to the end of the parsed fields, not of the entry. Callers reach the
  // next entry through size.
  cursor = c;
  return d;
}

void ParseSampleDescriptionList(const uint8_t* cursor, uint32_t length, SampleDescriptionList& out) {
  const uint8_t* c = cursor;
  const uint8_t* bufEnd = cursor + length;
  const uint32_t size = U32(c, bufEnd);
  const uint8_t* end = Min(bufEnd, cursor + std::min<size_t>(size, length));
  U32(c, end);  // type
  U32(c, end);  // version, flags
  const uint32_t count = U32(c, end);
  const uint8_t* entry = c;
  for (uint32_t i = 0; i < count; ++i) {
    // A count larger than the entries present throws here; those already parsed stay in out.
    if (entry >= end) throw QTUtils::unsuported_or_invalid();
    const uint8_t* e = entry;
    auto d = CreateSampleDescription(e, static_cast<uint32_t>(end - entry));
    const uint32_t step = d->size;
    out.push_back(std::move(d));
    // An entry claiming more bytes than remain is kept, but ends the walk: with 90 bytes left, a
    // size of 100 stops here.
    if (step < 8 || step > size_t(end - entry)) break;
    entry += step;
  }
}

}  // namespace QTReader

