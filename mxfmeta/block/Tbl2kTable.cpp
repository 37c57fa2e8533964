/*
 * Translates between the 2 MB table block's index and the descriptor form used elsewhere. The code
 * functions map codec and audio formats to the nibbles stored in the table, and EntryLimit tells
 * how many entries a table may hold. LoadLegacyBuffer reads a table into a Bavd: it checks the
 * counts first, then fills the configuration, the fields, the pictures and finally the audio
 * positions, which the table does not store. Entries are ordered field by field with one per video
 * channel, an order that AddPictureTBL2K_2MB must keep as well.
 */
#include "mxfmeta/block/Tbl2kTable.h"

#include <cstring>

#include "mxfmeta/block/Bavd.h"
#include "mediavocab/clipmeta/common/ByteOrder.h"
#include "mediavocab/clipmeta/common/VideoStandard.h"
#include "mediavocab/clipmeta/common/VideoType.h"
#include "toolbox/datetime/TcBcd.h"

namespace mxfmeta::tbl2k {

// Several codes depend on the definition. Format 1 is code 1 in HD but 0 in SD, and format 2 takes
// code 0 in HD. Formats 5 to 8 and 10 to 13 exist only in HD, format 9 only in SD. A change here
// needs the same change in the inverse below.
uint8_t CodecCodeFromVideoFormat(int f, bool bHd) {
  if (f == 1) return bHd ? 1 : 0;
  if (f == 2) return bHd ? 0 : 15;
  if (f == 3) return 2;
  if (f == 4) return 3;
  if (f >= 5 && f <= 8) return bHd ? static_cast<uint8_t>(f - 1) : 15;
  if (f == 9) return bHd ? 15 : 8;
  if (f >= 10 && f <= 13) return bHd ? static_cast<uint8_t>(f - 1) : 15;
  return 15;
}

// Code 15 stands for every format without a code of its own; the writer only
// emits it for format 64, so reading gives 64 back.
int VideoFormatFromCodecCode(uint8_t c, bool bHd) {
  if (c == 0) return bHd ? 2 : 1;
  if (c == 1) return bHd ? 1 : 0;
  if (c == 2) return 3;
  if (c == 3) return 4;
  if (c >= 4 && c <= 7) return bHd ? c + 1 : 0;
  if (c == 8) return bHd ? 0 : 9;
  if (c >= 9 && c <= 12) return bHd ? c + 1 : 0;
  if (c == 15) return 64;
  return 0;
}

uint8_t AudioCodeFromAudioFormat(int a) {
  if (a == 1) return 0;
  if (a == 2) return 1;
  return 0xF;
}

// Takes the whole byte, whose high nibble is the audio code: 0x0C gives 1, 0x1C gives 2, and 0xFC,
// written for a format without a code, gives 0.
int AudioFormatFromAudioByte(uint8_t b) {
  if (b < 16) return 1;
  if ((b >> 4) == 1) return 2;
  return 0;
}

// Versions 1 to 4 imply the kind; the others are judged by the kind byte. The limits follow from
// the 2048 bytes: 41 entries end at 24 + 41 * 20 = 844, where the timecodes begin, while 101
// entries without timecodes end at 2044.
uint32_t EntryLimit(uint8_t byVersion, uint8_t byKind) {
  if (byVersion == 1) return kMaxEntriesLowRes;
  if (byVersion >= 2 && byVersion <= 4) return kMaxEntries;
  if (byKind == 1) return kMaxEntriesLowRes;
  if (byKind == 2) return kMaxEntries;
  return 0;
}

}  // namespace mxfmeta::tbl2k

using namespace mxfmeta;
using namespace mxfmeta::tbl2k;

// Expects t at the table itself, not at the block start. Returns 0, -16 when the elements cannot
// be allocated, -5 for missing or short input and -8 for contents it does not accept. Some -8
// checks come after members were overwritten, so the earlier content is gone after a failure.
int Bavd::LoadLegacyBuffer(const uint8_t* t, uint32_t dwLength) {
  if (AllocateElements() != 1) return -16;
  if (t == nullptr || dwLength < kTableSize) return -5;
  const uint8_t version = t[kVersion];
  const uint32_t n = static_cast<uint16_t>(GetLE32(t + kEndField) & 0xFFFF) >= (GetLE32(t + kFirstField) & 0xFFFF)
                         ? (GetLE32(t + kEndField) & 0xFFFF) - (GetLE32(t + kFirstField) & 0xFFFF)
                         : 0x10000;  // a negative count is never a valid table
  const uint32_t g = t[kGroupsChannels] & 7;
  const bool lowRes = (t[kGroupsChannels] & 0x08) != 0;

  // The video format is needed for the field grouping: decode it first.
  const uint8_t stdSys = t[kStandardSystem];
  const int standard = BlockStandardFromInfo(InfoStandardFromFormatWord(stdSys >> 4));
  const bool hd = IsHdBlockStandard(standard);
  const int videoFormat = stdSys < 64 ? VideoFormatFromCodecCode(t[kAudioCodec] & 0xF, hd) : 0;

  // Two fields share one picture for double formats and low resolution, so the field count must
  // then be even. With n = 20, g = 2 and f = 2 there are 20 pictures described by 40 entries.
  const uint32_t f = (IsDoubleAudioVideoType(videoFormat) || lowRes) ? 2 : 1;
  if (f == 2 && (n % 2) != 0) return -8;
  const uint32_t pictures = g * (n / f);

  uint32_t limit = 0;
  if (version <= 1)
    limit = kMaxEntriesLowRes;
  else if (version <= 4)
    limit = kMaxEntries;
  else if (t[kKind] == 1 || t[kKind] == 2)
    limit = t[kKind] == 1 ? kMaxEntriesLowRes : kMaxEntries;
  else
    return -8;
  const bool kind2 = limit == kMaxEntries;
  // Every entry read (n fields of g pictures) must lie inside the table.
  if (n > limit || pictures > limit || n * (g == 0 ? 1 : g) > limit) return -8;

  // Version 0 sets a descriptor read from a table apart; IdentifyBlockFormat accepts a probe only
  // with a nonzero version.
  m_wBootStrapVersion = 0;
  m_wHeaderVersion = 0;
  m_Field = BavdSection{0, 0, 0, static_cast<uint16_t>(n)};
  m_Record = BavdSection{0, 0, 0, static_cast<uint16_t>(pictures)};
  m_Audio = BavdSection{0, 0, 0, static_cast<uint16_t>(n)};
  m_dwBlockSize = kBlockSize2MB;
  // Table offsets count from the start of the block, hence a data start of 0.
  m_dwDataStart = 0;
  m_byLayout = 1;

  const uint8_t groups = t[kGroupsChannels] >> 4;
  const int audioFormat = AudioFormatFromAudioByte(t[kAudioCodec]);
  if (stdSys >= 64 || videoFormat == 0 || (groups > 0 && audioFormat == 0)) return -8;

  m_dwFirstField = GetLE32(t + kFirstField);
  m_byVideoStandard = static_cast<uint8_t>(standard);
  m_byVideoSystem = stdSys & 0xF;
  m_byVideoFormat = static_cast<uint8_t>(videoFormat);
  m_byAspectRatio = t[kFlagsAspect] & 0xF;
  m_bProgressive = (t[kFlagsAspect] & 0x40) != 0;
  m_bVideoFlag = (t[kFlagsAspect] & 0x80) != 0;
  m_byAudioGroupCount = groups;
  for (int i = 0; i < 32; ++i) m_AudioFormats[i] = i < 4 * groups ? static_cast<uint8_t>(audioFormat) : 0;
  // The link byte has a meaning only from version 6 on; older tables get single, unlinked
  // operation.
  if (version >= 6) {
    m_bySimultaneousCount = static_cast<uint8_t>((t[kLinkFlags] & 1) + 1);
    m_bDualLink = (t[kLinkFlags] & 2) != 0;
  } else {
    m_bySimultaneousCount = 1;
    m_bDualLink = false;
  }
  m_byQuality = m_byConfigFlag = m_byAfd = m_byQuadLinkMode = 0;
  m_dwAudioFrameBase = 0;
  m_wConfigValue = 0;
  m_byPicturesPerField = 0;
  m_byFieldsPerPicture = 1;

  auto entry = [t](uint32_t i) { return t + kEntriesOffset + i * kEntrySize; };

  // These arguments must match those in AddPictureTBL2K_2MB, otherwise timecodes would not read
  // back as written.
  TcBcd bcd(m_byVideoSystem != 3 && m_byVideoSystem != 6, m_byVideoSystem != 3 && m_byVideoSystem != 6);
  if (kind2 && n > 0 && (m_byVideoSystem < 3 || m_byVideoSystem > 8)) return -8;
  for (uint32_t i = 0; i < n; ++i) {
    BavdFieldElement& e = m_pFields[i];
    e.Clear();
    // The first channel's entry speaks for the field. With g = 2, field 3 uses entry 6 at byte
    // 144, and its timecodes start at 844 + 6 * 28 = 1012.
    const uint8_t* en = entry(i * g);
    e.m_dwFieldNumber = GetBE32(en + 8);
    e.m_bySelector = en[12];
    if (kind2) {
      const uint8_t* tc = t + kTimecodeAreaOffset + i * g * kTimecodeEntrySize;
      for (int k = 0; k < 3; ++k) {
        const uint32_t word = GetLE32(tc + 8 * k);
        e.m_Tc[k].dwValue = bcd.DecodeBcd(word, k == 0);
        e.m_Tc[k].byA = 0;
        e.m_Tc[k].byB = static_cast<uint8_t>(bcd.DecodeFlags(word));
        e.m_Tc[k].dwUserBits = GetLE32(tc + 8 * k + 4);
      }
    }
  }

  for (uint32_t i = 0; i < pictures; ++i) {
    BavdPictureRecord& r = m_pPictures[i];
    r.Clear();
    // A picture spanning two fields has an entry in each; the first one is read. With g = 2 and f
    // = 2, picture 5 is channel 1 of the third pair, so entry 1 + 4 * 2 = 9.
    const uint8_t* en = entry((i % g) + f * g * (i / g));
    r.m_byBlockIndex = 0;
    r.m_dwOffset = GetLE32(en) * 128;
    // Large pictures are counted in 64-byte units to fit 16 bits: 600,000 bytes are stored as
    // 9375. The size read back is the rounded one, so 1001 bytes in units of 8 return as 1008.
    const uint32_t units = (version > 4 && (en[15] & 0x20) != 0) ? 64 : 8;
    r.m_dwSize = GetBE16(en + 6) * units;
    r.m_bFlagA = (en[5] & 0x80) != 0;
    r.m_byPicture = en[4];
    r.m_bFlagB = version >= 7 && (en[13] & 1) != 0;
    const uint8_t code = en[5] & 0x7F;
    uint32_t width;
    if (hd)
      width = (code == 23 && videoFormat >= 7 && videoFormat <= 9) ? 1440 : code * 64u;
    else
      width = (en[15] & 0x10) != 0 ? WidthFromCode(standard, code) : 720;
    uint32_t height = 0;
    if (standard == BLOCK_STD_SD_525)
      height = (en[15] & 0x08) == 0 ? 248 : (en[15] & 0x04) != 0 ? 256 : 240;
    else if (standard == BLOCK_STD_SD_625)
      height = (en[15] & 0x08) != 0 ? 304 : t[k296LineFlag] != 0 ? 296 : 288;
    else if (standard == BLOCK_STD_HD_720)
      height = 720;
    else if (standard == BLOCK_STD_HD_1080)
      height = (m_bProgressive && !m_bDualLink) ? 1088 : 544;
    // The table describes the lines of one field, so a double format gets twice that height.
    if (IsDoubleAudioVideoType(videoFormat)) height *= 2;
    r.SetWidth(width);
    r.SetHeight(height);
  }

  // Derived as for a version-0x101 audio section.
  const uint32_t size =
      ((m_byVideoSystem == 3 || m_byVideoSystem == 6) ? 0x2E00u : (m_byVideoSystem == 4 || m_byVideoSystem == 7) ? 0x2600u : 0u) *
      groups;
  // Audio slots hang from the end of the data area, field 0 highest. This mirrors the writer,
  // which lowers its position by one slot before each field.
  for (uint32_t i = 0; i < n; ++i) {
    BavdAudioElement& a = m_pAudio[i];
    a.m_byBlockIndex = 0;
    a.m_dwSize = size;
    a.m_dwOffset = GetDataAreaSize() - (i + 1) * size;
  }
  return 0;
}
