// Encoding and decoding of the BAVD descriptor, section by section. Section
// codecs answer 0 or a negative code; the descriptor answers the negation.
#include <algorithm>
#include <iterator>
#include <cstring>

#include "mxfmeta/block/Bavd.h"
#include "mxfmeta/block/BavdLayout.h"
#include "mediavocab/clipmeta/common/ByteOrder.h"
#include "mediavocab/clipmeta/common/VideoType.h"

using namespace mxfmeta;
using namespace mxfmeta::bavd;

namespace {

// Negative codes separate the section codecs from the descriptor, whose callers see the sign
// flipped: kErrShort reaches them as 5. Save and LoadSections also return some positive codes
// directly, 16 to 19 for allocation and element counts, which have no constant here.
constexpr int kErrShort = -5;
constexpr int kErrLayout = -8;
constexpr int kErrOld = -11;
constexpr int kErrNew = -12;
constexpr int kErrFamily = -13;

// Normalises a version to the newest known minor of its major.
uint16_t Normalise(uint16_t v, std::initializer_list<std::pair<uint16_t, uint16_t>> ranges) {
  // Each range runs from its first version to minor 0xFF of the same major, so with {0x102, 0x101}
  // a version of 0x105 becomes 0x101 while 0x201 is left alone. Minor 0 and unlisted majors pass
  // through unchanged.
  for (const auto& [from, to] : ranges)
    if (v >= from && v <= static_cast<uint16_t>((from & 0xFF00) | 0xFF)) return to;
  return v;
}

// Puts no upper limit on the minor. Encoders add their own limit, while decoders accept a newer
// minor and read just the part they know.
int CheckVersion(uint16_t v, int maxMajor) {
  if (Major(v) == 0 || Minor(v) == 0) return kErrOld;
  if (Major(v) > maxMajor) return kErrNew;
  return 0;
}

// The index has 4 bits and the offset 28, and PackIndexOffset drops higher bits of either without
// an error. Index 2 with offset 0x100 is stored as 0x20000100.
void PutIndexOffset(uint8_t* p, uint8_t index, uint32_t offset) { PutBE32(p, PackIndexOffset(index, offset)); }
void GetIndexOffset(const uint8_t* p, uint8_t& index, uint32_t& offset) {
  const uint32_t w = GetBE32(p);
  index = static_cast<uint8_t>(w >> 28);
  offset = w & 0x0FFFFFFF;
}

}  // namespace

// Save fixes versions, sizes and offsets in the descriptor first and then runs the Encode
// functions in buffer order: bootstrap, header, fields, records, audio. Load mirrors it, with each
// step relying on the one before: the bootstrap supplies the versions, offsets and counts, and the
// header supplies the video system and group count from which DeriveAudio computes audio that has
// no stored entries. Every codec checks version and length before it touches the buffer.
class BavdCodec {
 public:
  // Bootstrap ----------------------------------------------------------------
  static int EncodeBootStrap(const Bavd& d, uint8_t* p, uint32_t len) {
    const uint16_t v = d.m_wBootStrapVersion;
    if (Major(v) == 0) return kErrOld;
    if (Major(v) > 2) return kErrNew;
    if (Minor(v) == 0) return kErrOld;
    if (Minor(v) > 1) return kErrNew;
    const uint32_t size = BootStrapSize(v);
    // The layout must be the one SaveToBuffer computed.
    const uint32_t headerSize = HeaderSize(d.m_wHeaderVersion);
    // Recomputed in 64 bits, so an offset that wrapped in the descriptor's 32-bit fields no longer
    // matches and the layout is refused. Example with bootstrap 0x201 and header 0x202: 53 + 35
    // puts the fields at 88; two 39-byte fields put the records at 166; one 14-byte record puts
    // the audio at 180; two 8-byte entries end at 196, rounded up to 256.
    const uint64_t fieldOffset = uint64_t{size} + headerSize;
    const uint64_t recordOffset = fieldOffset + uint64_t{d.m_Field.wCount} * d.m_Field.wSize;
    const uint64_t audioOffset = recordOffset + uint64_t{d.m_Record.wCount} * d.m_Record.wSize;
    const uint64_t end = RoundUp64(audioOffset + uint64_t{d.m_Audio.wCount} * d.m_Audio.wSize);
    // Save has just set the offsets, but block size and data start come from the caller: the block
    // size must be nonzero and the data may not start before the rounded end of the descriptor.
    if (d.m_dwBlockSize == 0 || d.m_dwHeaderOffset != size || d.m_Field.dwOffset != fieldOffset ||
        d.m_Record.dwOffset != recordOffset || d.m_Audio.dwOffset != audioOffset || d.m_dwDataStart < end)
      return kErrLayout;
    for (const auto& a : d.m_Areas)
      if (a.dwOffset != end) return kErrLayout;
    if (len < size) return kErrShort;

    // Clearing first leaves the last two bytes of the 8-byte prefix, which no later line writes,
    // at zero.
    std::memset(p, 0, size);
    std::memcpy(p, "BAVD", 4);
    PutBE16(p + 4, v);
    uint8_t* b = p + kPrefixSize;
    PutBE32(b + 0, d.m_dwBlockSize);
    PutBE16(b + 4, d.m_wHeaderVersion);
    PutBE32(b + 6, d.m_dwHeaderOffset);
    PutSection(b + 10, d.m_Field);
    PutBE16(b + 20, d.m_Record.wVersion);
    PutBE16(b + 22, d.m_Record.wSize);
    PutBE32(b + 24, d.m_Record.dwOffset);
    PutBE16(b + 28, d.m_Record.wCount);
    // The first 30 body bytes are the same in both majors. Major 2 then stores an audio section
    // and major 1 three areas instead, so data start and layout sit at 40 and 44 in one and at 52
    // and 56 in the other.
    if (Major(v) == 2) {
      PutSection(b + 30, d.m_Audio);
      PutBE32(b + 40, d.m_dwDataStart);
      b[44] = d.m_byLayout;
    } else {
      PutBE16(b + 30, d.m_Areas[0].wValueA);
      PutBE32(b + 32, d.m_Areas[0].dwOffset);
      PutBE16(b + 36, d.m_Areas[1].wValueA);
      PutBE16(b + 38, d.m_Areas[1].wValueB);
      PutBE32(b + 40, d.m_Areas[1].dwOffset);
      PutBE16(b + 44, d.m_Areas[2].wValueA);
      PutBE16(b + 46, d.m_Areas[2].wValueB);
      PutBE32(b + 48, d.m_Areas[2].dwOffset);
      PutBE32(b + 52, d.m_dwDataStart);
      b[56] = d.m_byLayout;
    }
    return 0;
  }

  static int DecodeBootStrap(Bavd& d, const uint8_t* p, uint32_t len) {
    if (len < kPrefixSize) return kErrShort;
    // A wrong tag is the one case in which this function answers kErrLayout, and Load takes that
    // code as the signal to try the legacy format. Returning it for another failure here would
    // send a BAVD block down that path.
    if (std::memcmp(p, "BAVD", 4) != 0) return kErrLayout;
    const uint16_t v = GetBE16(p + 4);
    if (Major(v) == 0 || Minor(v) == 0) return kErrOld;
    if (Major(v) > 2) return kErrNew;
    const uint32_t bodyLen = len - kPrefixSize;
    // The subtraction above cannot wrap because len was checked against the prefix. The body size
    // depends on the major, so the version has to be read before this test.
    if (bodyLen < (Major(v) == 1 ? kBodySizeV1 : kBodySizeV2)) return kErrShort;
    const uint8_t* b = p + kPrefixSize;
    d.m_wBootStrapVersion = v;
    d.m_dwBlockSize = GetBE32(b + 0);
    d.m_wHeaderVersion = GetBE16(b + 4);
    d.m_dwHeaderOffset = GetBE32(b + 6);
    d.m_Field = GetSection(b + 10);
    d.m_Record.wVersion = GetBE16(b + 20);
    d.m_Record.wSize = GetBE16(b + 22);
    d.m_Record.dwOffset = GetBE32(b + 24);
    d.m_Record.wCount = GetBE16(b + 28);
    if (Major(v) == 2) {
      d.m_Audio = GetSection(b + 30);
      d.m_dwDataStart = GetBE32(b + 40);
      d.m_byLayout = b[44];
      // Major 2 stores no areas, so they are rebuilt as Save sets them: all at the audio end
      // rounded up to 128 bytes.
      const uint64_t end = RoundUp64(uint64_t{d.m_Audio.dwOffset} + uint64_t{d.m_Audio.wCount} * d.m_Audio.wSize);
      for (auto& a : d.m_Areas) a = BavdArea{0, 0, static_cast<uint32_t>(end)};
    } else {
      d.m_Areas[0] = BavdArea{GetBE16(b + 30), 0, GetBE32(b + 32)};
      d.m_Areas[1] = BavdArea{GetBE16(b + 36), GetBE16(b + 38), GetBE32(b + 40)};
      d.m_Areas[2] = BavdArea{GetBE16(b + 44), GetBE16(b + 46), GetBE32(b + 48)};
      d.m_dwDataStart = GetBE32(b + 52);
      d.m_byLayout = b[56];
      // Major 1 has no audio section in the buffer. This stand-alone entry gives one element per
      // field with entry size 0, and its version 0x101 makes LoadSections compute the elements
      // through DeriveAudio.
      d.m_Audio = BavdSection{0x101, 0, d.m_Areas[0].dwOffset, d.m_Field.wCount};
    }
    return 0;
  }

  // Header -------------------------------------------------------------------
  static int EncodeHeader(const Bavd& d, uint8_t* p, uint32_t len) {
    const uint16_t v = d.m_wHeaderVersion;
    if (const int rc = CheckVersion(v, 2)) return rc;
    if (Minor(v) > 2) return kErrNew;
    const uint32_t size = HeaderSize(v);
    if (len < size) return kErrShort;
    std::memset(p, 0, size);
    PutBE32(p, d.m_dwFirstField);
    if (Major(v) == 1) {
      // Format 64 does not fit in the nibble and is stored as 0xF, which DecodeHeader turns back
      // into 64. Major 2 does the same with 0xFF in a full byte.
      const uint8_t fmt = d.m_byVideoFormat == 64 ? 0xF : (d.m_byVideoFormat & 0xF);
      // Major 1 has room for one audio format, so just the first is kept; decoding copies it to
      // all entries.
      p[4] = static_cast<uint8_t>((d.m_AudioFormats[0] << 4) | fmt);
      p[5] = static_cast<uint8_t>((d.m_byVideoStandard << 4) | (d.m_byVideoSystem & 0xF));
      p[6] = static_cast<uint8_t>((d.m_bVideoFlag << 7) | (d.m_bProgressive << 6) | (d.m_byAspectRatio & 0xF));
      p[7] = d.m_byAudioGroupCount;
      PutBE32(p + 8, d.m_dwLegacyA);
      PutBE16(p + 12, d.m_wLegacyB);
      // Byte 14 exists from minor 2 on, where the header is 15 bytes long instead of 14. It holds
      // a yes or no, so a simultaneous count other than 2 reads back as 1.
      if (Minor(v) >= 2) p[14] = d.m_bySimultaneousCount == 2 ? 1 : 0;
    } else {
      p[4] = d.m_byVideoFormat == 64 ? 0xFF : d.m_byVideoFormat;
      p[5] = d.m_byQuality;
      p[6] = d.m_byConfigFlag;
      p[7] = static_cast<uint8_t>((d.m_byVideoStandard << 4) | (d.m_byVideoSystem & 0xF));
      p[8] = static_cast<uint8_t>((d.m_bVideoFlag << 7) | (d.m_bProgressive << 6) | (d.m_byAspectRatio & 0xF));
      p[9] = static_cast<uint8_t>((d.m_byPicturesPerField << 4) | (d.m_byFieldsPerPicture & 0xF));
      p[10] = static_cast<uint8_t>((d.m_bySimultaneousCount << 4) | (d.m_bDualLink ? 1 : 0));
      p[11] = d.m_byAudioGroupCount;
      // Two formats share a byte, the even entry in the high nibble: formats 1 and 2 in entries 0
      // and 1 give 0x12 at byte 12.
      for (int i = 0; i < 16; ++i)
        p[12 + i] = static_cast<uint8_t>((d.m_AudioFormats[2 * i] << 4) | (d.m_AudioFormats[2 * i + 1] & 0xF));
      PutBE32(p + 28, d.m_dwAudioFrameBase);
      PutBE16(p + 32, d.m_wConfigValue);
      if (Minor(v) >= 2) p[34] = d.m_byAfd;
    }
    return 0;
  }

  static int DecodeHeader(Bavd& d, const uint8_t* p, uint32_t len) {
    const uint16_t v = d.m_wHeaderVersion;
    if (const int rc = CheckVersion(v, 2)) return rc;
    // len is the distance from header to field section as the bootstrap states it, so a longer
    // header from a newer minor is accepted and its extra bytes are ignored.
    if (len < HeaderSize(v)) return kErrShort;
    d.m_dwFirstField = GetBE32(p);
    if (Major(v) == 1) {
      d.m_byVideoFormat = (p[4] & 0xF) == 0xF ? 64 : (p[4] & 0xF);
      std::fill(std::begin(d.m_AudioFormats), std::end(d.m_AudioFormats), static_cast<uint8_t>(p[4] >> 4));
      d.m_byVideoStandard = p[5] >> 4;
      d.m_byVideoSystem = p[5] & 0xF;
      d.m_byAspectRatio = p[6] & 0xF;
      d.m_bProgressive = (p[6] & 0x40) != 0;
      d.m_bVideoFlag = (p[6] & 0x80) != 0;
      d.m_byAudioGroupCount = p[7];
      d.m_dwLegacyA = GetBE32(p + 8);
      d.m_wLegacyB = GetBE16(p + 12);
      const bool simultaneous = Minor(v) >= 2 && p[14] != 0;
      d.m_bySimultaneousCount = simultaneous ? 2 : 1;
      // Major 1 has no dual link bit; the link is inferred from standard 4, progressive and a
      // simultaneous count of 2. It therefore has to follow the lines that decode those three.
      d.m_bDualLink = d.m_byVideoStandard == 4 && d.m_bProgressive && simultaneous;
      d.m_byQuadLinkMode = 0;
      d.m_byQuality = d.m_byConfigFlag = d.m_byAfd = 0;
      // Placeholders for major 1: DeriveRatios replaces both values once the record and field
      // counts are in place.
      d.m_byPicturesPerField = 0;
      d.m_byFieldsPerPicture = 1;
      d.m_dwAudioFrameBase = 0;
      d.m_wConfigValue = 0;
    } else {
      d.m_byVideoFormat = p[4] == 0xFF ? 64 : p[4];
      d.m_byQuality = p[5];
      d.m_byConfigFlag = p[6];
      d.m_byVideoStandard = p[7] >> 4;
      d.m_byVideoSystem = p[7] & 0xF;
      d.m_byAspectRatio = p[8] & 0xF;
      d.m_bProgressive = (p[8] & 0x40) != 0;
      d.m_bVideoFlag = (p[8] & 0x80) != 0;
      d.m_byPicturesPerField = p[9] >> 4;
      d.m_byFieldsPerPicture = p[9] & 0xF;
      d.m_bySimultaneousCount = p[10] >> 4;
      d.m_bDualLink = (p[10] & 0xF) != 0;
      d.m_byAudioGroupCount = p[11];
      for (int i = 0; i < 16; ++i) {
        d.m_AudioFormats[2 * i] = p[12 + i] >> 4;
        d.m_AudioFormats[2 * i + 1] = p[12 + i] & 0xF;
      }
      d.m_dwAudioFrameBase = GetBE32(p + 28);
      d.m_wConfigValue = GetBE16(p + 32);
      d.m_byAfd = Minor(v) >= 2 ? p[34] : 0;
      // The quad link mode is not stored in either major. Here it follows from video standard 5,
      // and major 1 sets it to 0.
      d.m_byQuadLinkMode = d.m_byVideoStandard == 5 ? 1 : 0;
      d.m_dwLegacyA = 0;
      d.m_wLegacyB = 0;
    }
    return 0;
  }

  // Field element ------------------------------------------------------------
  static int EncodeField(uint16_t v, const BavdFieldElement& e, uint8_t* p, uint32_t len) {
    if (const int rc = CheckVersion(v, 1)) return rc;
    if (Minor(v) > 2) return kErrNew;
    if (len < FieldSize(v)) return kErrShort;
    PutBE32(p, e.m_dwFieldNumber);
    p[4] = e.m_bySelector;
    for (int t = 0; t < 3; ++t) {
      // Three 10-byte timecodes start at 5, 15 and 25 and end at 35, which is the whole of minor
      // 1. The two dates that minor 2 adds follow at 35 and 37, for 39 bytes.
      uint8_t* q = p + 5 + 10 * t;
      PutBE32(q, e.m_Tc[t].dwValue);
      q[4] = e.m_Tc[t].byA;
      q[5] = e.m_Tc[t].byB;
      PutBE32(q + 6, e.m_Tc[t].dwUserBits);
    }
    if (Minor(v) >= 2) {
      PutBE16(p + 35, e.m_wDate);
      PutBE16(p + 37, e.m_wDateTc2);
    }
    return 0;
  }

  static int DecodeField(uint16_t v, BavdFieldElement& e, const uint8_t* p, uint32_t len) {
    if (const int rc = CheckVersion(v, 1)) return rc;
    if (len < FieldSize(v)) return kErrShort;
    e.m_dwFieldNumber = GetBE32(p);
    e.m_bySelector = p[4];
    for (int t = 0; t < 3; ++t) {
      const uint8_t* q = p + 5 + 10 * t;
      e.m_Tc[t] = BavdTimecode{GetBE32(q), q[4], q[5], GetBE32(q + 6)};
    }
    // Dates that minor 1 lacks are set to 0, so values left in a reused element do not survive.
    e.m_wDate = Minor(v) >= 2 ? GetBE16(p + 35) : 0;
    e.m_wDateTc2 = Minor(v) >= 2 ? GetBE16(p + 37) : 0;
    return 0;
  }

  // Picture record -----------------------------------------------------------
  static int EncodePicture(uint16_t v, const BavdPictureRecord& r, uint8_t* p, uint32_t len) {
    if (const int rc = CheckVersion(v, 4)) return rc;
    // Major 3 is a known version but belongs to GOP records, hence a code of its own rather than
    // old or new.
    if (Major(v) == 3) return kErrFamily;
    if ((Major(v) == 1 && Minor(v) > 1) || (Major(v) == 2 && Minor(v) > 3) || (Major(v) == 4 && Minor(v) > 1))
      return kErrNew;
    const uint32_t size = RecordSize(v);
    if (len < size) return kErrShort;
    std::memset(p, 0, size);
    const uint32_t w = r.GetWidth();
    // A record without an explicit height falls back to its height code, which needs the owner's
    // video settings to be resolved.
    const uint32_t h = r.m_wHeight != BavdPictureRecord::kNoDimension ? r.m_wHeight : HeightOfCode(r);
    if (Major(v) == 1) {
      PutBE32(p, r.m_dwOffset);
      PutBE32(p + 4, r.m_dwSize);
      p[8] = r.m_byWidthCode;
      p[9] = r.m_byHeightCode;
      p[10] = r.m_bFlagA ? 1 : 0;
      p[11] = r.m_byPicture;
      return 0;
    }
    PutIndexOffset(p, r.m_byBlockIndex, r.m_dwOffset);
    PutBE32(p + 4, r.m_dwSize);
    // Here the size is kept in whole units of 16 by 8 and rounded up: height 486 is stored as 61
    // and reads back as 488. From minor 2 on the division rounds down, because byte 12 carries the
    // remainder: 486 is stored as 60 with remainder 6 and reads back exactly.
    if (Major(v) == 4 || Minor(v) == 1) {
      p[8] = static_cast<uint8_t>((w + 15) / 16);
      p[9] = static_cast<uint8_t>((h + 7) / 8);
    } else {
      p[8] = static_cast<uint8_t>(w >> 4);
      p[9] = static_cast<uint8_t>(h >> 3);
    }
    // Major 4 uses the bytes from 10 on for audio counters, so FlagA, the picture byte and FlagB
    // are not stored and stay as Clear leaves them on decoding.
    if (Major(v) == 4) {
      PutBE32(p + 10, r.m_dwAudioFrameCounter);
      PutBE16(p + 14, r.m_wAudioSampleRemainder);
      PutBE16(p + 16, r.m_wAudioSamples);
      return 0;
    }
    p[10] = r.m_bFlagA ? 1 : 0;
    p[11] = r.m_byPicture;
    if (Minor(v) >= 2) p[12] = static_cast<uint8_t>(((w & 0xF) << 4) | (h & 7));
    if (Minor(v) >= 3) p[13] = r.m_bFlagB ? 1 : 0;
    return 0;
  }

  static int DecodePicture(uint16_t v, BavdPictureRecord& r, const uint8_t* p, uint32_t len) {
    if (const int rc = CheckVersion(v, 4)) return rc;
    if (Major(v) == 3) return kErrFamily;
    if (len < RecordSize(v)) return kErrShort;
    // Runs after the checks, so a refused record is left untouched, and before the reads, so
    // members the version does not store do not keep old values.
    r.Clear();
    if (Major(v) == 1) {
      r.m_dwOffset = GetBE32(p);
      r.m_dwSize = GetBE32(p + 4);
      r.m_byWidthCode = p[8];
      r.m_byHeightCode = p[9];
      r.m_bFlagA = p[10] != 0;
      r.m_byPicture = p[11];
      return 0;
    }
    GetIndexOffset(p, r.m_byBlockIndex, r.m_dwOffset);
    r.m_dwSize = GetBE32(p + 4);
    if (Major(v) == 4) {
      r.m_wWidth = static_cast<uint16_t>(p[8] * 16);
      r.m_wHeight = static_cast<uint16_t>(p[9] * 8);
      r.m_dwAudioFrameCounter = GetBE32(p + 10);
      r.m_wAudioSampleRemainder = GetBE16(p + 14);
      r.m_wAudioSamples = GetBE16(p + 16);
      return 0;
    }
    r.m_bFlagA = p[10] != 0;
    r.m_byPicture = p[11];
    if (Minor(v) == 1) {
      r.m_wWidth = static_cast<uint16_t>(p[8] * 16);
      r.m_wHeight = static_cast<uint16_t>(p[9] * 8);
    } else {
      // Joins the quotient in bytes 8 and 9 with the remainder in byte 12. Width 1925 by height
      // 486 is stored as 120, 60 and 0x56, and 120 * 16 + 5 and 60 * 8 + 6 restore it.
      r.m_wWidth = static_cast<uint16_t>((p[8] << 4) | (p[12] >> 4));
      r.m_wHeight = static_cast<uint16_t>((p[9] << 3) | (p[12] & 7));
    }
    if (Minor(v) >= 3) r.m_bFlagB = (p[13] & 1) != 0;
    return 0;
  }

  // GOP record ---------------------------------------------------------------
  static int EncodeGop(uint16_t v, const BavdGopRecord& r, uint8_t* p, uint32_t len) {
    // CheckVersion does not fit here, since majors 1 and 2 are valid for picture records but too
    // old for this one.
    if (Major(v) < 3 || Minor(v) == 0) return kErrOld;
    if (Major(v) > 3 || Minor(v) > 2) return kErrNew;
    const uint32_t size = RecordSize(v);
    if (len < size) return kErrShort;
    std::memset(p, 0, size);
    PutIndexOffset(p, r.m_byPart1Index, r.m_dwPart1Offset);
    PutBE32(p + 4, r.m_dwPart1Size);
    PutIndexOffset(p + 8, r.m_byPart2Index, r.m_dwPart2Offset);
    PutBE32(p + 12, r.m_dwPart2Size);
    PutBE32(p + 16, r.m_dwFirstField);
    PutBE32(p + 20, r.m_dwEndField);
    PutBE32(p + 24, r.m_dwHeaderSlot);
    PutBE32(p + 28, r.m_dwHeaderPadding);
    PutBE32(p + 32, r.m_dwTimecode);
    p[36] = r.m_byGroup;
    p[37] = r.m_byFlagA;
    p[38] = r.m_byFlagB;
    p[39] = r.m_byFlagC;
    // Four 2-bit types share a byte, the first in the top bits. Picture 5 goes to byte 41 with
    // shift 4, so type 3 sets 0x30. The OR depends on the memset above.
    for (int k = 0; k < BavdGopRecord::kMaxPictures; ++k)
      p[40 + k / 4] |= static_cast<uint8_t>((r.m_PictureTypes[k] & 3) << (6 - 2 * (k % 4)));
    // One bit per picture from byte 52, highest bit first: picture 10 is mask 0x20 in byte 53.
    // Minor 1 records end at byte 52, so these writes must stay behind the version test.
    if (Minor(v) >= 2)
      for (int k = 0; k < BavdGopRecord::kMaxPictures; ++k)
        if (r.m_PictureFlags[k]) p[52 + k / 8] |= static_cast<uint8_t>(0x80 >> (k % 8));
    return 0;
  }

  static int DecodeGop(uint16_t v, BavdGopRecord& r, const uint8_t* p, uint32_t len) {
    if (Major(v) < 3 || Minor(v) == 0) return kErrOld;
    if (Major(v) > 3) return kErrNew;
    if (len < RecordSize(v)) return kErrShort;
    r.Clear();
    GetIndexOffset(p, r.m_byPart1Index, r.m_dwPart1Offset);
    r.m_dwPart1Size = GetBE32(p + 4);
    GetIndexOffset(p + 8, r.m_byPart2Index, r.m_dwPart2Offset);
    r.m_dwPart2Size = GetBE32(p + 12);
    r.m_dwFirstField = GetBE32(p + 16);
    r.m_dwEndField = GetBE32(p + 20);
    r.m_dwHeaderSlot = GetBE32(p + 24);
    r.m_dwHeaderPadding = GetBE32(p + 28);
    r.m_dwTimecode = GetBE32(p + 32);
    r.m_byGroup = p[36];
    r.m_byFlagA = p[37];
    r.m_byFlagB = p[38];
    r.m_byFlagC = p[39];
    for (int k = 0; k < BavdGopRecord::kMaxPictures; ++k)
      r.m_PictureTypes[k] = (p[40 + k / 4] >> (6 - 2 * (k % 4))) & 3;
    if (Minor(v) >= 2)
      for (int k = 0; k < BavdGopRecord::kMaxPictures; ++k) r.m_PictureFlags[k] = (p[52 + k / 8] & (0x80 >> (k % 8))) != 0;
    return 0;
  }

  // Audio element ------------------------------------------------------------
  static int EncodeAudio(uint16_t v, const BavdAudioElement& a, uint8_t* p, uint32_t len) {
    if (const int rc = CheckVersion(v, 2)) return rc;
    if (Minor(v) > 1) return kErrNew;
    // Major 1 entries have size 0. Nothing is written, and the loader recomputes the elements from
    // the header.
    if (Major(v) == 1) return 0;
    if (len < 8) return kErrShort;
    PutIndexOffset(p, a.m_byBlockIndex, a.m_dwOffset);
    PutBE32(p + 4, a.m_dwSize);
    return 0;
  }

  // Needs the decoded header and bootstrap. Elements are equal in size and adjacent, counted up
  // from 0, or down from the end of the data area for layout 1. With video system 3 and two groups
  // the size is 0x5C00: elements 0 and 1 lie at 0 and 0x5C00, or at 0xFA400 and 0xF4800 for layout
  // 1 in an area of 0x100000. Video systems without a known size give 0 bytes.
  static void DeriveAudio(Bavd& d) {
    const uint32_t size = DerivedAudioBytesPerGroup(d.m_byVideoSystem) * d.m_byAudioGroupCount;
    const uint32_t area = d.GetDataAreaSize();
    for (int i = 0; i < d.m_Audio.wCount && i < Bavd::kMaxElements; ++i) {
      BavdAudioElement& a = d.m_pAudio[i];
      a.m_byBlockIndex = 0;
      a.m_dwSize = size;
      const uint32_t n = static_cast<uint32_t>(i);
      a.m_dwOffset = d.m_byLayout == 1 ? area - (n + 1) * size : n * size;
    }
  }

  // Whole descriptor ---------------------------------------------------------
  static int Save(Bavd& d, uint8_t* p, uint32_t len) {
    if (d.m_wBootStrapVersion == 0) return 8;
    if (p == nullptr) return 5;
    // The counts are checked before allocation and before the loops below use them as array
    // bounds.
    if (d.m_Field.wCount > Bavd::kMaxElements) return 17;
    if (d.m_Record.wCount > Bavd::kMaxElements) return 18;
    if (d.m_Audio.wCount > Bavd::kMaxElements) return 19;
    if ((d.m_Field.wCount | d.m_Record.wCount | d.m_Audio.wCount) != 0 && d.AllocateElements() != 1) return 16;

    // Has to come before the sizes, which depend on the versions. It also lets a descriptor loaded
    // with a newer minor be saved, since the encoders refuse minors they do not know. The change
    // stays in the descriptor after the call.
    d.m_wBootStrapVersion = Normalise(d.m_wBootStrapVersion, {{0x102, 0x101}, {0x202, 0x201}});
    d.m_wHeaderVersion = Normalise(d.m_wHeaderVersion, {{0x103, 0x102}, {0x203, 0x202}});
    d.m_Field.wVersion = Normalise(d.m_Field.wVersion, {{0x103, 0x102}});
    d.m_Record.wVersion =
        Normalise(d.m_Record.wVersion, {{0x102, 0x101}, {0x204, 0x203}, {0x303, 0x302}, {0x402, 0x401}});
    d.m_Audio.wVersion = Normalise(d.m_Audio.wVersion, {{0x102, 0x101}, {0x202, 0x201}});

    // Each offset builds on the offset, count and entry size of the section before it, so the
    // order of these lines matters.
    d.m_dwHeaderOffset = BootStrapSize(d.m_wBootStrapVersion);
    d.m_Field.wSize = static_cast<uint16_t>(FieldSize(d.m_Field.wVersion));
    d.m_Field.dwOffset = d.m_dwHeaderOffset + HeaderSize(d.m_wHeaderVersion);
    d.m_Record.wSize = static_cast<uint16_t>(RecordSize(d.m_Record.wVersion));
    d.m_Record.dwOffset = d.m_Field.dwOffset + uint32_t{d.m_Field.wCount} * d.m_Field.wSize;
    d.m_Audio.wSize = static_cast<uint16_t>(AudioSize(d.m_Audio.wVersion));
    d.m_Audio.dwOffset = d.m_Record.dwOffset + uint32_t{d.m_Record.wCount} * d.m_Record.wSize;
    const uint32_t end = static_cast<uint32_t>(
        RoundUp64(uint64_t{d.m_Audio.dwOffset} + uint32_t{d.m_Audio.wCount} * d.m_Audio.wSize));
    for (auto& a : d.m_Areas) a.dwOffset = end;

    // The first write to the buffer. An error from a later section leaves the earlier ones
    // written, so the buffer is complete only when the answer is 0.
    if (const int rc = EncodeBootStrap(d, p, len)) return -rc;

    if (d.m_Field.dwOffset > len) return 5;
    if (const int rc = EncodeHeader(d, p + d.m_dwHeaderOffset, d.m_Field.dwOffset - d.m_dwHeaderOffset)) return -rc;

    // Checking the whole section once lets the loop compute element addresses without testing each
    // one.
    if (!Fits(d.m_Field, len)) return 5;
    for (int i = 0; i < d.m_Field.wCount; ++i)
      if (const int rc = EncodeField(d.m_Field.wVersion, d.m_pFields[i], p + d.m_Field.dwOffset + i * d.m_Field.wSize,
                                     d.m_Field.wSize))
        return -rc;

    if (!Fits(d.m_Record, len)) return 5;
    const int recMajor = Major(d.m_Record.wVersion);
    for (int i = 0; i < d.m_Record.wCount; ++i) {
      uint8_t* q = p + d.m_Record.dwOffset + i * d.m_Record.wSize;
      int rc = 0;
      if (recMajor == 1 || recMajor == 2 || recMajor == 4)
        rc = EncodePicture(d.m_Record.wVersion, d.m_pPictures[i], q, d.m_Record.wSize);
      else if (recMajor == 3)
        rc = EncodeGop(d.m_Record.wVersion, d.m_pGops[i], q, d.m_Record.wSize);
      if (rc) return -rc;
    }

    if (!Fits(d.m_Audio, len)) return 5;
    for (int i = 0; i < d.m_Audio.wCount; ++i)
      if (const int rc = EncodeAudio(d.m_Audio.wVersion, d.m_pAudio[i], p + d.m_Audio.dwOffset + i * d.m_Audio.wSize,
                                     d.m_Audio.wSize))
        return -rc;
    return 0;
  }

  static int Load(Bavd& d, const uint8_t* p, uint32_t len) {
    d.Reset();
    if (d.AllocateElements() != 1) return 16;
    // A null pointer becomes kErrShort, which matches neither branch below, so no loader runs and
    // the caller gets 5.
    int rc = p == nullptr ? kErrShort : DecodeBootStrap(d, p, len);
    if (rc == kErrLayout)
      rc = d.LoadLegacyBuffer(p, len);
    else if (rc == 0)
      rc = LoadSections(d, p, len);
    DeriveRatios(d);
    // DecodeBootStrap answers negative codes and LoadSections positive ones; this brings both to
    // the positive form.
    return rc < 0 ? -rc : rc;
  }

 private:
  static uint64_t RoundUp64(uint64_t v) { return (v + 127) / 128 * 128; }

  static void PutSection(uint8_t* b, const BavdSection& s) {
    PutBE16(b, s.wVersion);
    PutBE16(b + 2, s.wSize);
    PutBE32(b + 4, s.dwOffset);
    PutBE16(b + 8, s.wCount);
  }
  static BavdSection GetSection(const uint8_t* b) {
    return BavdSection{GetBE16(b), GetBE16(b + 2), GetBE32(b + 4), GetBE16(b + 8)};
  }
  static bool Fits(const BavdSection& s, uint32_t len) {
    return uint64_t{s.dwOffset} + uint64_t{s.wCount} * s.wSize <= len;
  }

  // Without an owner the code cannot be interpreted, and the height is 0.
  static uint32_t HeightOfCode(const BavdPictureRecord& r) {
    if (r.m_pOwner == nullptr) return 0;
    return HeightFromCode(r.m_pOwner->GetVideoStandard(), r.m_pOwner->GetProgressive(), r.m_pOwner->GetDualLink(),
                          r.m_pOwner->GetVideoFormat(), r.m_byHeightCode);
  }

  // Positive codes from here on, as the descriptor answers them.
  static int LoadSections(Bavd& d, const uint8_t* p, uint32_t len) {
    // Both halves are needed: the first keeps the header inside the buffer, the second keeps the
    // unsigned length passed to DecodeHeader from wrapping.
    if (d.m_Field.dwOffset > len || d.m_Field.dwOffset < d.m_dwHeaderOffset) return 5;
    if (int rc = DecodeHeader(d, p + d.m_dwHeaderOffset, d.m_Field.dwOffset - d.m_dwHeaderOffset)) return -rc;

    if (!Fits(d.m_Field, len)) return 5;
    if (d.m_Field.wCount > Bavd::kMaxElements) return 17;
    // The step is the entry size read from the buffer, not the one computed for the version.
    // Fields of version 0x103 with 45 bytes each are read 45 apart, 39 bytes used from each; an
    // entry size below the known one is refused by DecodeField.
    for (int i = 0; i < d.m_Field.wCount; ++i)
      if (int rc = DecodeField(d.m_Field.wVersion, d.m_pFields[i], p + d.m_Field.dwOffset + i * d.m_Field.wSize,
                               d.m_Field.wSize))
        return -rc;

    if (!Fits(d.m_Record, len)) return 5;
    if (d.m_Record.wCount > Bavd::kMaxElements) return 18;
    const int recMajor = Major(d.m_Record.wVersion);
    for (int i = 0; i < d.m_Record.wCount; ++i) {
      const uint8_t* q = p + d.m_Record.dwOffset + i * d.m_Record.wSize;
      int rc = 0;
      if (recMajor == 1 || recMajor == 2 || recMajor == 4)
        rc = DecodePicture(d.m_Record.wVersion, d.m_pPictures[i], q, d.m_Record.wSize);
      else if (recMajor == 3)
        rc = DecodeGop(d.m_Record.wVersion, d.m_pGops[i], q, d.m_Record.wSize);
      if (rc) return -rc;
    }

    if (!Fits(d.m_Audio, len)) return 5;
    if (d.m_Audio.wCount > Bavd::kMaxElements) return 19;
    // DeriveAudio uses header values, so this cannot move ahead of DecodeHeader.
    if (d.m_Audio.wVersion < 0x201) {
      DeriveAudio(d);
    } else {
      // Fits covers just count times entry size, while the loop reads 8 bytes per entry; a smaller
      // entry size could lead past the end.
      if (d.m_Audio.wCount > 0 && d.m_Audio.wSize < 8) return 5;
      for (int i = 0; i < d.m_Audio.wCount; ++i) {
        BavdAudioElement& a = d.m_pAudio[i];
        const uint8_t* q = p + d.m_Audio.dwOffset + i * d.m_Audio.wSize;
        GetIndexOffset(q, a.m_byBlockIndex, a.m_dwOffset);
        a.m_dwSize = GetBE32(q + 4);
      }
    }
    return 0;
  }

  // Major 2 headers store these ratios, so they are left alone. For older ones they come from the
  // counts by whole division: 4 records over 2 fields give 2 pictures per field, while 2 records
  // with a simultaneous count of 2 leave 1 picture over 2 fields, so 2 fields per picture. If
  // either number is 0 the result is 0 and 1, which also avoids dividing by zero.
  static void DeriveRatios(Bavd& d) {
    if (Major(d.m_wHeaderVersion) > 1) return;
    uint32_t r = d.m_Record.wCount;
    if (IsDoubleAudioVideoType(d.m_byVideoFormat)) r *= 2;
    // A rejected table may leave the simultaneous count at 0.
    r = d.m_bySimultaneousCount != 0 ? r / d.m_bySimultaneousCount : 0;
    const uint32_t f = d.m_Field.wCount;
    if (r != 0 && f != 0) {
      if (r >= f) {
        d.m_byPicturesPerField = static_cast<uint8_t>(r / f);
        d.m_byFieldsPerPicture = 1;
      } else {
        d.m_byPicturesPerField = 1;
        d.m_byFieldsPerPicture = static_cast<uint8_t>(f / r);
      }
    } else {
      d.m_byPicturesPerField = 0;
      d.m_byFieldsPerPicture = 1;
    }
  }
};

int Bavd::SaveToBuffer(uint8_t* pBlock, uint32_t dwLength) { return BavdCodec::Save(*this, pBlock, dwLength); }

int Bavd::LoadFromBuffer(const uint8_t* pBlock, uint32_t dwLength) { return BavdCodec::Load(*this, pBlock, dwLength); }
