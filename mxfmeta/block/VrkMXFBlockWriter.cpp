/*
 * Fills media blocks picture by picture in buffers supplied by the caller, updating each block's
 * index with every picture. Setters store the configuration and note it in a bit mask; AddPicture
 * cuts the payload into items and passes them to the table path for type 1 or the descriptor path
 * for types 2 and 3. The descriptor path works on a current and a next block, moved on by
 * ShiftBlockBuffers. Set the block type first, then the layout, then the buffer. Field, timecode
 * and audio frame counters run on across blocks.
 */
#include "mxfmeta/block/VrkMXFBlockWriter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "mxfmeta/block/BavdLayout.h"
#include "mxfmeta/block/BlockFormat.h"
#include "mxfmeta/block/Tbl2kTable.h"
#include "mediavocab/clipmeta/common/ByteOrder.h"
#include "mediavocab/clipmeta/common/VideoStandard.h"
#include "mediavocab/clipmeta/common/VideoType.h"
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "toolbox/datetime/TcBcd.h"

using namespace mxfmeta;

namespace {

// One bit per setting, raised in m_dwConfigMask by its setter. The mask tells a value that was
// given from one that was left at its default.
constexpr uint32_t kBitVideoSystem = 0x1;
constexpr uint32_t kBitVideoStandard = 0x2;
constexpr uint32_t kBitAspectRatio = 0x4;
constexpr uint32_t kBitProgressive = 0x8;
constexpr uint32_t kBitVideoFlag = 0x10;
constexpr uint32_t kBitDualLink = 0x20;
constexpr uint32_t kBitSimultaneous = 0x40;
constexpr uint32_t kBitVideoFormat = 0x80;
constexpr uint32_t kBitAudioFormat = 0x100;
constexpr uint32_t kBit296Line = 0x200;
constexpr uint32_t kBitVideoChannels = 0x400;
constexpr uint32_t kBitAudioGroups = 0x800;
constexpr uint32_t kBitLowRes = 0x1000;
constexpr uint32_t kBitVc3Quality = 0x2000;
constexpr uint32_t kBitProResQuality = 0x4000;
constexpr uint32_t kBitAudio3 = 0x8000;
constexpr uint32_t kBitAfd = 0x20000;
constexpr uint32_t kBitQuadLink = 0x40000;

// The masks are compared for equality after the ignored bits are removed. The descriptor needs
// bits 0x1 to 0x80, channels, audio groups, low resolution and quad link; the table path needs the
// 296-line flag as well.
constexpr uint32_t kRequiredBavd = 0x41CFF;
constexpr uint32_t kIgnoredBavd = 0x100 | 0x200 | 0x2000 | 0x4000 | 0x8000 | 0x10000 | 0x20000;
constexpr uint32_t kRequiredTbl2k = 0x41EFF;
constexpr uint32_t kIgnoredTbl2k = 0x100 | 0x2000 | 0x4000 | 0x8000 | 0x10000 | 0x20000;

// Mode 2 stores audio in frames of this many samples, which do not line up with pictures; the
// remainder is carried in m_dwSampleRemainder.
constexpr uint32_t kSamplesPerAudioFrame = 1152;

// Rounds up to a multiple of m: Round(1000, 256) is 1024, and 0 stays 0. The sum v + m - 1 has to
// fit 32 bits, or the result wraps to a small number.
constexpr uint32_t Round(uint32_t v, uint32_t m) { return (v + m - 1) / m * m; }
using qvn::media::OvxVideoCodec;

// A server codec up to LAST, or the clip table's compression type 64 passed through.
bool ValidVideoFormat(OvxVideoCodec f, OvxVideoCodec last) { return (f >= OvxVideoCodec::kMjpeg && f <= last) || f == OvxVideoCodec::kClipTableCode64; }

constexpr const char* kOpAccessor = "VrkMXFBlockWriter::AddPictureAccessor";
constexpr const char* kOpTbl2k = "VrkMXFBlockWriter::AddPictureTBL2K_2MB";

}  // namespace

// Starts as an 8 MB descriptor block. If that fails for lack of memory, the block type is left at
// 0, which SetBlockBuffer refuses.
VrkMXFBlockWriter::VrkMXFBlockWriter() { SetBlockType(3); }

VrkMXFBlockWriter::~VrkMXFBlockWriter() = default;

// --- block type, buffers ------------------------------------------------------

uint32_t VrkMXFBlockWriter::SetBlockType(int nType) {
  // An unsupported type is refused before anything changes, so the previous type and its buffers
  // stay in use.
  if (nType < 1 || nType > 3)
    return Fail(VRKMXFERR_UNSUCCESSFUL, "(VrkMXFBlockWriter::SetBlockType) Block type not supported");
  m_nBlockType = nType;
  // A buffer sized for the previous type may be too small now.
  m_pBuffer[0] = m_pBuffer[1] = nullptr;
  m_bConfigDirty = true;
  // A table block has no descriptor object. Mode, layout and versions set on the old objects go
  // with them and must be set again after a switch back.
  if (nType == 1) {
    m_dwBlockSize = Bavd::kBlockSize2MB;
    m_pBavd[0].reset();
    m_pBavd[1].reset();
    return 0;
  }
  m_dwBlockSize = nType == 2 ? Bavd::kBlockSize2MB : Bavd::kBlockSize8MB;
  // Two descriptors are needed because pictures can spill into the next block. Existing objects
  // are reused, and a failure sets the type to 0 so that the writer cannot be used half prepared.
  for (auto& p : m_pBavd) {
    if (!p) p.reset(new (std::nothrow) Bavd());
    if (!p) {
      m_nBlockType = 0;
      return Fail(VRKMXFERR_OUT_OF_MEMORY, "(VrkMXFBlockWriter::SetBlockType) Failed to allocate BAVD object");
    }
    if (p->SetBlockType(nType) != 0) {
      m_nBlockType = 0;
      return Fail(VRKMXFERR_UNSUCCESSFUL, "(VrkMXFBlockWriter::SetBlockType) Bavd::SetBlockType failed");
    }
  }
  return 0;
}

// Puts both write positions at opposite ends of the data area, so that pictures and audio grow
// towards each other. In layout 1 pictures rise from the data start and audio falls from the end;
// layout 2 is the reverse. The gap between the two positions is the free space. The descriptor
// m_pBavd[i] must exist.
uint32_t VrkMXFBlockWriter::ResetPositions(int i, const char* pszOp) {
  const Bavd& d = *m_pBavd[i];
  switch (d.GetLayout()) {
    case 1:
      m_dwPicPos[i] = d.GetDataStart();
      m_dwAudPos[i] = d.GetDataStart() + d.GetDataAreaSize();
      return 0;
    case 2:
      m_dwPicPos[i] = d.GetDataStart() + d.GetDataAreaSize();
      m_dwAudPos[i] = d.GetDataStart();
      return 0;
    default:
      return Fail(VRKMXFERR_NOT_IMPLEMENTED, "(%s) LayoutAV not implemented", pszOp);
  }
}

// Index 0 starts a new block, index 1 supplies the block that takes the overflow. Setting index 0
// drops the next buffer, so index 0 must come first. Only the pointer is kept and the destructor
// does not free it; the caller has to keep the memory alive while the block is being filled. A
// null pointer is stored too, and adding a picture is then refused.
uint32_t VrkMXFBlockWriter::SetBlockBuffer(uint8_t* pBuffer, size_t nSize, int nIndex) {
  const char* op = "VrkMXFBlockWriter::SetBlockBuffer";
  if (m_nBlockType == 0) return Fail(VRKMXFERR_UNSUCCESSFUL, "(%s) Block type not specified", op);
  if (nSize < m_dwBlockSize)
    return Fail(VRKMXFERR_INSUFFICIENT_BUFFER, "(%s) Buffer size (0x%zX) should be at least 0x%X", op, nSize,
                m_dwBlockSize);
  if (nIndex < 0 || nIndex > 1) return Fail(VRKMXFERR_INVALID_INDEX, "(%s) Invalid buffer index %d", op, nIndex);
  if (nIndex == 0) {
    if (m_nBlockType == 1) {
      m_dwTblEntries = 0;
      m_dwTblPicPos = 0;
      m_dwTblAudPos = m_dwBlockSize - tbl2k::kTableSize;
      // With the table zeroed, version, kind and field count are all 0, so IdentifyBlockFormat
      // sees no table here until a picture has been added.
      if (pBuffer != nullptr) std::memset(pBuffer + m_dwTblAudPos, 0, tbl2k::kTableSize);
    } else {
      for (int i = 0; i < 2; ++i)
        if (!m_pBavd[i]) return Fail(VRKMXFERR_OUT_OF_MEMORY, "(%s) No BAVD object", op);
      m_pBuffer[1] = nullptr;
      for (int i = 0; i < 2; ++i) {
        m_pBavd[i]->ClearCounts();
        if (uint32_t rc = ResetPositions(i, op)) return rc;
      }
    }
    // The new block continues the running field number, so SetFirstField is needed only to jump to
    // another one.
    m_dwFirstField = m_dwCurrentField;
    m_bConfigDirty = true;
  } else if (m_nBlockType == 1) {
    return Fail(VRKMXFERR_NOT_SUPPORTED, "(%s) A second buffer needs a BAVD block type", op);
  }
  m_pBuffer[nIndex] = pBuffer;
  return 0;
}

// Makes the next block the current one once the current one is full. Needs a next buffer, and a
// new one has to be supplied afterwards before pictures can spill again.
uint32_t VrkMXFBlockWriter::ShiftBlockBuffers() {
  const char* op = "VrkMXFBlockWriter::ShiftBlockBuffers";
  if (m_nBlockType != 2 && m_nBlockType != 3)
    return Fail(VRKMXFERR_NOT_SUPPORTED, "(%s) Block type not supported", op);
  if (m_pBuffer[1] == nullptr) return Fail(VRKMXFERR_EXT_BLOCK_NEEDED, "(%s) No next block buffer", op);
  for (auto& p : m_pBavd)
    if (!p) return Fail(VRKMXFERR_UNSUCCESSFUL, "(%s) No BAVD object", op);
  // Pictures that already spilled into the next block are recorded in the descriptor of the block
  // just finished, so both counts restart at 0.
  for (auto& p : m_pBavd) p->ClearCounts();
  m_dwFirstField = m_dwCurrentField;
  m_bConfigDirty = true;
  m_pBuffer[0] = m_pBuffer[1];
  // The positions move along with the buffer; resetting them would let new pictures overwrite the
  // data already spilled. Only index 1 is reset, and only after its values have been copied.
  m_dwPicPos[0] = m_dwPicPos[1];
  m_dwAudPos[0] = m_dwAudPos[1];
  m_pBuffer[1] = nullptr;
  return ResetPositions(1, op);
}

// Both descriptors get the same mode, since each next block later takes over as the current one.
// Mode 1 stores audio per field, mode 2 in audio frames, and mode 3 is for AddGOP.
uint32_t VrkMXFBlockWriter::SetBlockMode(int nMode) {
  if (!m_pBavd[0] || !m_pBavd[1]) return Fail(VRKMXFERR_OUT_OF_MEMORY, "(VrkMXFBlockWriter::SetBlockMode) No BAVD object");
  for (auto& p : m_pBavd)
    if (p->SetBlockMode(nMode) != 0)
      return Fail(VRKMXFERR_UNSUCCESSFUL, "(VrkMXFBlockWriter::SetBlockMode) Block type not supported");
  return 0;
}

// Generates a setter that passes the value to both descriptors and reports failures under its own
// name. It needs a descriptor block type, because type 1 has no objects to set.
#define VRK_BAVD_SETTER(Name, Call)                                                                     \
  uint32_t VrkMXFBlockWriter::Name(uint16_t v) {                                                       \
    if (!m_pBavd[0] || !m_pBavd[1])                                                                    \
      return Fail(VRKMXFERR_OUT_OF_MEMORY, "(VrkMXFBlockWriter::" #Name ") No BAVD object");          \
    for (auto& p : m_pBavd)                                                                            \
      if (p->Call(v) != 0)                                                                             \
        return Fail(VRKMXFERR_UNSUCCESSFUL, "(VrkMXFBlockWriter::" #Name ") Block type not supported"); \
    return 0;                                                                                          \
  }
VRK_BAVD_SETTER(SetBavdBootStrapVersion, SetBootStrapVersion)
VRK_BAVD_SETTER(SetBavdHeaderVersion, SetHeaderVersion)
VRK_BAVD_SETTER(SetBavdElemFieldVersion, SetElemFieldVersion)
VRK_BAVD_SETTER(SetBavdElemRecordVersion, SetElemRecordVersion)
#undef VRK_BAVD_SETTER

uint32_t VrkMXFBlockWriter::SetBlockLayout(uint8_t byLayout) {
  // ResetPositions reads the layout when a buffer is set, so choose the layout before calling
  // SetBlockBuffer; a later change would leave the write positions at the wrong ends.
  if (!m_pBavd[0] || !m_pBavd[1])
    return Fail(VRKMXFERR_OUT_OF_MEMORY, "(VrkMXFBlockWriter::SetBlockLayout) No BAVD object");
  for (auto& p : m_pBavd)
    if (p->SetLayout(byLayout) != 0)
      return Fail(VRKMXFERR_UNSUCCESSFUL, "(VrkMXFBlockWriter::SetBlockLayout) Block type not supported");
  return 0;
}

// --- configuration --------------------------------------------------------------

void VrkMXFBlockWriter::SetVideoSystem(int n) {
  m_nVideoSystem = n;
  // The family follows from the system only while it is 0, so one that is already set survives a
  // change of system. Systems 6, 7 and 8 fall into families 3, 4 and 5. It decides where generated
  // timecodes wrap.
  if (m_nFamily == 0) {
    if (n == 3 || n == 6) m_nFamily = 3;
    if (n == 4 || n == 7) m_nFamily = 4;
    if (n == 5 || n == 8) m_nFamily = 5;
  }
  m_dwConfigMask |= kBitVideoSystem;
}
// These setters store the value unchecked and raise its bit. Missing settings show up in the mask
// check, bad values when the first picture of a block is added. The values reach the block's index
// only with that first picture, so change them between blocks, not within one.
void VrkMXFBlockWriter::SetVideoStandard(int n) { m_nVideoStandard = n, m_dwConfigMask |= kBitVideoStandard; }
void VrkMXFBlockWriter::SetAspectRatio(int n) { m_nAspectRatio = n, m_dwConfigMask |= kBitAspectRatio; }
void VrkMXFBlockWriter::SetProgressive(bool b) { m_bProgressive = b, m_dwConfigMask |= kBitProgressive; }
void VrkMXFBlockWriter::SetVideoFlag(bool b) { m_bVideoFlag = b, m_dwConfigMask |= kBitVideoFlag; }
void VrkMXFBlockWriter::SetDualLink(bool b) { m_bDualLink = b, m_dwConfigMask |= kBitDualLink; }
void VrkMXFBlockWriter::SetSimultaneousCount(int n) { m_nSimultaneous = n, m_dwConfigMask |= kBitSimultaneous; }
void VrkMXFBlockWriter::SetVideoFormat(OvxVideoCodec codec) { m_nVideoFormat = codec, m_dwConfigMask |= kBitVideoFormat; }
void VrkMXFBlockWriter::SetAudioFormat(int i, int n) {
  // Sixteen formats are kept, and an index outside 0 to 15 stores nothing. The mask has a single
  // bit for all channels, so a channel left out is noticed only when the formats themselves are
  // checked.
  if (i >= 0 && i < 16) m_AudioFormats[i] = n;
  m_dwConfigMask |= kBitAudioFormat;
}
void VrkMXFBlockWriter::Set296LineFlag(bool b) { m_b296Line = b, m_dwConfigMask |= kBit296Line; }
void VrkMXFBlockWriter::SetVideoChannelCount(int n) { m_nVideoChannels = n, m_dwConfigMask |= kBitVideoChannels; }
void VrkMXFBlockWriter::SetAudioGroupCount(int n) { m_nAudioGroups = n, m_dwConfigMask |= kBitAudioGroups; }
void VrkMXFBlockWriter::SetLowResolution(int n) { m_bLowRes = n != 0, m_dwConfigMask |= kBitLowRes; }
void VrkMXFBlockWriter::SetVc3Quality(int n) { m_nVc3Quality = n, m_dwConfigMask |= kBitVc3Quality; }
void VrkMXFBlockWriter::SetProResQuality(int n) { m_nProResQuality = n, m_dwConfigMask |= kBitProResQuality; }
void VrkMXFBlockWriter::SetAfd(int n) { m_nAfd = n, m_dwConfigMask |= kBitAfd; }
void VrkMXFBlockWriter::SetQuadLinkMode(int n) { m_nQuadLinkMode = n, m_dwConfigMask |= kBitQuadLink; }

uint32_t VrkMXFBlockWriter::SetFirstField(uint32_t dwField) {
  // With the check on, numbers below 1000 and 0xFFFFFFFF are refused. Call this before the first
  // picture of a block: the table path computes the end field from m_dwFirstField plus the fields
  // stored so far, so a change in mid-block would shift it.
  if (m_bFieldCheck && (dwField < 1000 || dwField == 0xFFFFFFFFu))
    return Fail(VRKMXFERR_INVALID_FIELD_NUMBER, "(VrkMXFBlockWriter::SetFirstField) Invalid field number %u", dwField);
  m_dwFirstField = m_dwCurrentField = dwField;
  return 0;
}

uint32_t VrkMXFBlockWriter::GetHighestBlockIndex() const {
  // Table blocks do not spill, so the answer for them is 0.
  if ((m_nBlockType == 2 || m_nBlockType == 3) && m_pBavd[0]) return m_pBavd[0]->GetHighestBlockIndex();
  return 0;
}

uint32_t VrkMXFBlockWriter::GetFormatWord() const {
  // Built from the current settings, without a check that they are complete. The first channel's
  // audio format stands for all channels.
  return MakeFormatWord(m_nVideoStandard, m_nVideoSystem, m_bVideoFlag, m_bProgressive, m_nAspectRatio,
                        m_AudioFormats[0], qvn::media::Code(m_nVideoFormat));
}

uint32_t VrkMXFBlockWriter::CheckConfig() {
  if (!m_pBavd[0]) return Fail(VRKMXFERR_OUT_OF_MEMORY, "(VrkMXFBlockWriter::CheckConfig) No BAVD object");
  // An unset bit breaks the equality: without SetQuadLinkMode the masked value is 0x1CFF instead
  // of 0x41CFF. The audio format bit is ignored here and asked for separately, as it matters only
  // when there are audio groups.
  bool ok = (m_dwConfigMask & ~kIgnoredBavd) == kRequiredBavd;
  if (m_nAudioGroups > 0 && (m_dwConfigMask & kBitAudioFormat) == 0) ok = false;
  // From header version 2 on the descriptor also carries a quality, so DNxHD and ProRes are not
  // complete without theirs.
  if (bavd::Major(m_pBavd[0]->GetHeaderVersion()) >= 2) {
    if (m_nVideoFormat == OvxVideoCodec::kDnxhd && (m_dwConfigMask & kBitVc3Quality) == 0) ok = false;
    if (m_nVideoFormat == OvxVideoCodec::kProRes && (m_dwConfigMask & kBitProResQuality) == 0) ok = false;
    if (m_AudioFormats[0] == 3 && (m_dwConfigMask & kBitAudio3) == 0) ok = false;
  }
  if (!ok)
    return Fail(VRKMXFERR_INCOMPLETE_CONFIG, "(VrkMXFBlockWriter::CheckConfig) Incomplete config (mask=0x%X)",
                m_dwConfigMask);
  return 0;
}

// --- helpers ------------------------------------------------------------------------

int VrkMXFBlockWriter::FieldsPerPicture() const {
  // Number of fields covered by one AddPicture call. LoadLegacyBuffer applies the same rule when
  // it reads a table, so the two must stay in step.
  return (IsDoubleAudioVideoType(qvn::media::Code(m_nVideoFormat)) || m_bLowRes) ? 2 : 1;
}

// Bytes of audio per group and field: 11776 for systems 3 and 6, 9728 for 4, 5, 7 and 8.
// Unsupported systems give 0, which is why callers check the system themselves.
uint32_t VrkMXFBlockWriter::PerFieldAudioSize() const {
  if (m_nVideoSystem == 3 || m_nVideoSystem == 6) return 0x2E00;
  if (m_nVideoSystem == 4 || m_nVideoSystem == 5 || m_nVideoSystem == 7 || m_nVideoSystem == 8) return 0x2600;
  return 0;
}

uint32_t VrkMXFBlockWriter::FieldsPerDay() const {
  // 4,320,000 is 50 fields for each of 86,400 seconds and 5,184,000 is 60; family 4 has 5,184
  // fewer than that. All three are even, so a wrap at midnight keeps the parity of the field.
  // Callers take 0 as no wrap.
  switch (m_nFamily) {
    case 3:
      return 4320000;
    case 4:
      return 5178816;
    case 5:
      return 5184000;
    default:
      return 0;
  }
}

uint32_t VrkMXFBlockWriter::SamplesOfPicture() const {
  if (m_nAudioGroups <= 0) return 0;
  // -1 means no override; other negative values count as 0 samples.
  if (m_nSamplesOverride != -1) return static_cast<uint32_t>(std::max(m_nSamplesOverride, 0));
  if (m_nVideoSystem == 3 || m_nVideoSystem == 6) return 1920;
  if (m_nVideoSystem >= 4 && m_nVideoSystem <= 8) {
    const uint32_t n = m_dwCurrentField;
    // Spreads 8008 samples over five pictures. Field numbers with remainder 0, 1 or 2 by 5 give
    // 1602 samples, 3 and 4 give 1601. Fields 1000, 1002, 1004, 1006 and 1008 yield 1602, 1602,
    // 1601, 1602 and 1601; steps of one field reach the same sum.
    return 1600 + ((n + 1) % 5 != 4 ? 1 : 0) + (n % 5 != 4 ? 1 : 0);
  }
  return 0;
}

void VrkMXFBlockWriter::AlignCounterOnParity() {
  // Generated timecodes should be odd exactly when the field number is, so the counter skips one
  // if they differ: counter 7 at field 1000 becomes 8. It must run before the counter is used, and
  // the parity lock turns it off.
  if (!m_bParityLock && ((m_dwTcCounter ^ m_dwCurrentField) & 1) != 0) ++m_dwTcCounter;
}

// Builds the element of field i of the current picture when the caller gives no field data. The
// first timecode counts fields; the other two have the lowest bit cleared, so both fields of a
// pair share a value: 1001 gives 1001, 1000 and 1000.
void VrkMXFBlockWriter::FillSyntheticField(BavdFieldElement& e, uint32_t i) const {
  const uint32_t perDay = FieldsPerDay();
  uint32_t v = m_dwTcCounter + i;
  if (perDay != 0) v %= perDay;
  // The marker bit is added after the modulo, which would otherwise mix it into the count.
  if (m_nFamily == 5) v |= 0x80000000u;
  e.Clear();
  e.m_dwFieldNumber = v;
  e.m_Tc[0].dwValue = v;
  e.m_Tc[1].dwValue = v & ~1u;
  e.m_Tc[2].dwValue = v & ~1u;
}

// Reads fixed offsets of a field record: number at 92, selector at 97, three timecodes of 12 bytes
// from 100 on, and dates at 136 and 138. There is no length check here; callers first compare the
// record's size with kFieldDataSize.
void VrkMXFBlockWriter::FillFieldFromData(BavdFieldElement& e, const uint8_t* p) {
  e.Clear();
  e.m_dwFieldNumber = GetLE32(p + 92);
  e.m_bySelector = p[97];
  for (int t = 0; t < 3; ++t) {
    const uint8_t* q = p + 100 + 12 * t;
    e.m_Tc[t] = BavdTimecode{GetLE32(q), q[4], q[5], GetLE32(q + 8)};
  }
  e.m_wDate = GetLE16(p + 136);
  e.m_wDateTc2 = GetLE16(p + 138);
}

// Checks the values, where CheckConfig only checks that they were given. It runs for the first
// picture of a block, before the configuration is pushed. The first descriptor must exist, because
// its header version decides about the last group of checks.
uint32_t VrkMXFBlockWriter::ValidatePictureConfig(const char* op) {
  if (!ValidVideoFormat(m_nVideoFormat, OvxVideoCodec::kXavcIntra50B))
    return Fail(VRKMXFERR_NOT_SUPPORTED, "(%s) Video format not supported", op);
  for (int i = 0; i < 4 * m_nAudioGroups; ++i) {
    // From index 16 on the format reads as 0 and fails, which limits the configuration to four
    // audio groups.
    const int f = i < 16 ? m_AudioFormats[i] : 0;
    if (f < 1 || f > 3) return Fail(VRKMXFERR_NOT_SUPPORTED, "(%s) Audio format not supported", op);
  }
  if (m_bDualLink && !(m_nVideoStandard == INFO_STD_HD_1080 && m_bProgressive))
    return Fail(VRKMXFERR_NOT_SUPPORTED, "(%s) Dual link should be used in 1080p only", op);
  if (m_nSimultaneous != 1 && m_nSimultaneous != 2 && m_nSimultaneous != 4)
    return Fail(VRKMXFERR_NOT_SUPPORTED, "(%s) Simultaneous count %d not supported", op, m_nSimultaneous);
  if (m_nSimultaneous == 2 && !(m_nVideoChannels == 2 || m_nVideoChannels == 4 || m_nVideoChannels == 6))
    return Fail(VRKMXFERR_NOT_SUPPORTED,
                "(%s) Simultaneous mode (cnt=2) should use 2*n video channels (with a maximum of 6)", op);
  if (m_nSimultaneous == 4 && m_nVideoChannels != 4)
    return Fail(VRKMXFERR_NOT_SUPPORTED, "(%s) Simultaneous mode (cnt=4) should use 4 video channels", op);
  // Quality has to be 1 to 3 for the two codecs that use it. Older header versions skip these
  // checks.
  if (bavd::Major(m_pBavd[0]->GetHeaderVersion()) >= 2) {
    if (m_nVideoFormat == OvxVideoCodec::kMjpeg && m_bLowRes)
      return Fail(VRKMXFERR_INVALID_CONFIG, "(%s) JPEG 'low bitrate' mode not supported", op);
    if (m_nVideoFormat == OvxVideoCodec::kDnxhd && (m_nVc3Quality < 1 || m_nVc3Quality > 3))
      return Fail(VRKMXFERR_INVALID_CONFIG, "(%s) Invalid VC3 quality value %d", op, m_nVc3Quality);
    if (m_nVideoFormat == OvxVideoCodec::kProRes && (m_nProResQuality < 1 || m_nProResQuality > 3))
      return Fail(VRKMXFERR_INVALID_CONFIG, "(%s) Invalid ProRes quality value %d", op, m_nProResQuality);
  }
  return 0;
}

// Copies the settings into both descriptors, so that the next block is described fully as soon as
// something spills into it. Both get the same first field here; the caller corrects the second one
// after adding its fields. AddGOP passes false and leaves quality, audio frame base and config
// value as they are.
void VrkMXFBlockWriter::PushConfig(bool bPicturePath) {
  for (auto& p : m_pBavd) {
    Bavd& d = *p;
    d.SetFirstField(m_dwFirstField);
    d.SetVideoStandard(static_cast<uint8_t>(BlockStandardFromInfo(m_nVideoStandard)));
    d.SetProgressive(m_bProgressive);
    d.SetVideoSystem(static_cast<uint8_t>(m_nVideoSystem));
    d.SetAspectRatio(static_cast<uint8_t>(m_nAspectRatio));
    d.SetAfd(static_cast<uint8_t>(m_nAfd));
    d.SetVideoFlag(m_bVideoFlag);
    d.SetVideoFormat(static_cast<uint8_t>(qvn::media::Code(m_nVideoFormat)));
    if (bPicturePath)
      d.SetQuality(static_cast<uint8_t>(m_nVideoFormat == OvxVideoCodec::kDnxhd    ? m_nVc3Quality
                                        : m_nVideoFormat == OvxVideoCodec::kProRes ? m_nProResQuality
                                                                       : 0));
    for (int i = 0; i < 32; ++i)
      d.SetAudioFormat(i, static_cast<uint8_t>(i < 4 * m_nAudioGroups && i < 16 ? m_AudioFormats[i] : 0));
    // Channels are shared among the simultaneous pictures: 4 channels with a count of 2 give 2
    // pictures per field. The test avoids a division by zero.
    d.SetPicturesPerField(static_cast<uint8_t>(m_nSimultaneous > 0 ? m_nVideoChannels / m_nSimultaneous : 0));
    d.SetAudioGroupCount(static_cast<uint8_t>(m_nAudioGroups));
    d.SetFieldsPerPicture(m_bLowRes ? 2 : 1);
    d.SetDualLink(m_bDualLink);
    d.SetQuadLinkMode(static_cast<uint8_t>(m_nQuadLinkMode));
    d.SetSimultaneousCount(static_cast<uint8_t>(m_nSimultaneous));
    if (bPicturePath) {
      // Fixes the number of the first audio frame of this block. Element i then holds frame base +
      // i, which the pending-frame logic in AddPictureAccessor relies on.
      d.SetAudioFrameBase(m_dwAudioFrameCounter);
      d.SetConfigValue(0);
    }
  }
  m_bConfigDirty = false;
}

// Runs after each added picture or group, so a block can be read at any time between calls. The
// space offered ends at the data start, which keeps the descriptor out of the stored pictures. A
// missing next buffer is skipped.
uint32_t VrkMXFBlockWriter::SaveDescriptors(const char* op) {
  for (int i = 0; i < 2; ++i) {
    if (m_pBuffer[i] == nullptr) continue;
    const int rc = m_pBavd[i]->SaveToBuffer(m_pBuffer[i], m_pBavd[i]->GetDataStart());
    if (rc != 0) return Fail(VRKMXFERR_WRITE_BLOCK_INDEX, "(%s) Bavd::SaveToBuffer failed (%d)", op, rc);
  }
  return 0;
}

// --- pictures -------------------------------------------------------------------------

uint32_t VrkMXFBlockWriter::AddPicture(uint32_t nPictures, const uint32_t* pVideoInfo, const uint8_t* pVideoData,
                                       size_t nVideoData, uint32_t nAudio, const uint32_t* pAudioInfo,
                                       const uint8_t* pAudioData, size_t nAudioData, uint32_t nFieldData,
                                       const uint32_t* pFieldDataSizes, const uint8_t* pFieldData,
                                       size_t nFieldDataBytes, const uint8_t** ppInBlock) {
  const char* op = "VrkMXFBlockWriter::AddPicture";
  // These limits keep the item loops within the fixed number of pointers in Items and must come
  // before them.
  if (nPictures > kMaxPictures || nAudio > kMaxAudioItems || nFieldData > kMaxFieldData)
    return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Too many items (%u pictures, %u audio, %u field data)", op,
                nPictures, nAudio, nFieldData);
  if ((nPictures > 0 && pVideoInfo == nullptr) || (nAudio > 0 && pAudioInfo == nullptr) ||
      (nFieldData > 0 && pFieldDataSizes == nullptr))
    return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Missing item descriptions", op);

  Items it;
  it.nPictures = nPictures;
  it.pVideoInfo = pVideoInfo;
  it.nAudio = nAudio;
  it.pAudioInfo = pAudioInfo;
  it.nFieldData = nFieldData;
  it.pFieldDataSizes = pFieldDataSizes;
  size_t at = 0;
  for (uint32_t k = 0; k < nPictures; ++k) {
    // Word 1 of a picture description is its size; the pictures follow one another in pVideoData
    // without gaps. Since at does not exceed nVideoData, comparing with the remainder cannot wrap,
    // while at + n could.
    const size_t n = pVideoInfo[k * kPictureInfoWords + 1];
    if (pVideoData == nullptr || n > nVideoData - at)
      return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Picture data shorter than described (picture %u)", op, k);
    it.pVideo[k] = pVideoData + at;
    at += n;
  }
  at = 0;
  for (uint32_t k = 0; k < nAudio; ++k) {
    // Word 16 is the item's size in bytes. A null data pointer is accepted as long as the items
    // are empty.
    const size_t n = pAudioInfo[k * kAudioInfoWords + 16];
    if ((pAudioData == nullptr && n > 0) || n > nAudioData - at)
      return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Audio data shorter than described (item %u)", op, k);
    it.pAudio[k] = pAudioData + at;
    at += n;
  }
  at = 0;
  for (uint32_t k = 0; k < nFieldData; ++k) {
    const size_t n = pFieldDataSizes[k];
    if (pFieldData == nullptr || n > nFieldDataBytes - at)
      return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Field data shorter than described (record %u)", op, k);
    it.pFieldData[k] = pFieldData + at;
    at += n;
  }

  uint32_t rc;
  if (m_nBlockType == 1)
    rc = AddPictureTBL2K_2MB(it);
  else if (m_nBlockType == 2 || m_nBlockType == 3)
    rc = AddPictureAccessor(it);
  else
    return Fail(VRKMXFERR_NOT_IMPLEMENTED, "(%s) Block type not implemented", op);
  // On success the item pointers have been redirected to the copies in the block buffer, so the
  // caller gets addresses that last only as long as that buffer. On failure ppInBlock is not
  // written.
  if (rc == 0 && ppInBlock != nullptr)
    for (uint32_t k = 0; k < nPictures; ++k) ppInBlock[k] = it.pVideo[k];
  return rc;
}

// Each description must name the configured codec, because the block stores one codec for all its
// pictures, and must stay within the size limit.
uint32_t VrkMXFBlockWriter::CheckPictureInfos(const Items& it, const char* op) {
  for (uint32_t k = 0; k < it.nPictures; ++k) {
    const uint32_t* info = it.pVideoInfo + k * kPictureInfoWords;
    if (qvn::media::OvxVideoCodecOf(static_cast<int32_t>(info[0])) != m_nVideoFormat)
      return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Invalid video format", op);
    if (info[1] > kMaxPictureSize)
      return Fail(VRKMXFERR_MAX_PICTURE_SIZE, "(%s) Maximum picture size exceeded: pVideoInfo[%u] = %u bytes > %u (max)",
                  op, k, info[1], kMaxPictureSize);
  }
  return VRKMXFERR_SUCCESS;
}

// Words 0 to 15 are the channel formats, 16 the size and 17 the channel count. The size must equal
// the slot exactly: the slot is copied whole, so a shorter item would be read past its end.
uint32_t VrkMXFBlockWriter::CheckAudioInfos(const Items& it, uint32_t groupBytes, const char* op) {
  for (uint32_t i = 0; i < it.nAudio; ++i) {
    const uint32_t* info = it.pAudioInfo + i * kAudioInfoWords;
    for (int c = 0; c < 4 * m_nAudioGroups && c < 16; ++c)
      if (static_cast<int>(info[c]) != m_AudioFormats[c])
        return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Invalid audio format", op);
    if (info[16] != groupBytes) return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Invalid audio data size", op);
    if (static_cast<int>(info[17]) != 4 * m_nAudioGroups)
      return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Invalid audio channel count", op);
  }
  return VRKMXFERR_SUCCESS;
}

// Adds the pictures of all channels, with their audio and field data, to a descriptor block. Space
// and arguments are checked before anything is written. Pictures may spill into the next block,
// but audio, and the records of everything, stay with the current one. In mode 1 audio is one slot
// per field; in mode 2 it is a run of audio frames that need not end with the picture.
uint32_t VrkMXFBlockWriter::AddPictureAccessor(Items& it) {
  const char* op = kOpAccessor;
  if (uint32_t rc = CheckConfig()) return rc;
  if (m_pBuffer[0] == nullptr) return Fail(VRKMXFERR_INVALID_BUFFER, "(%s) No block buffer", op);
  if (!m_pBavd[0] || !m_pBavd[1]) return Fail(VRKMXFERR_OUT_OF_MEMORY, "(%s) No BAVD object", op);
  if (m_bFieldCheck && (m_dwCurrentField < 1000 || m_dwCurrentField == 0xFFFFFFFFu))
    return Fail(VRKMXFERR_INVALID_FIELD_NUMBER, "(%s) Invalid field number %u", op, m_dwCurrentField);
  Bavd& d0 = *m_pBavd[0];
  const int mode = d0.GetBlockMode();
  if (mode != 1 && mode != 2) return Fail(VRKMXFERR_NOT_SUPPORTED, "(%s) Block mode %d not supported", op, mode);

  const bool startsBlock = m_bConfigDirty;
  if (startsBlock)
    if (uint32_t rc = ValidatePictureConfig(op)) return rc;

  const uint32_t g = static_cast<uint32_t>(FieldsPerPicture());
  const uint32_t channels = static_cast<uint32_t>(std::max(m_nVideoChannels, 0));
  const uint32_t fieldCount = d0.GetFieldCount();
  const uint32_t r0 = d0.GetRecordCount();
  const uint32_t audioBefore = d0.GetAudioCount();
  uint64_t P = 0;
  // Pictures take up space in steps of 256 bytes, so the sum uses rounded sizes, in 64 bits to
  // avoid overflow.
  for (uint32_t k = 0; k < it.nPictures; ++k) P += Round(it.pVideoInfo[k * kPictureInfoWords + 1], 256);

  // Audio of this picture.
  uint32_t samples = 0, frames = 0, newAudio = 0;
  bool carried = false;
  uint64_t A = 0;
  if (mode == 2) {
    samples = SamplesOfPicture();
    // A frame that straddles two pictures is stored once per block: the
    // caller hands over only the frames not given yet, and the first picture
    // of a new block repeats the straddling frame from the saved copy.
    const bool pendingMatches = m_bPending && m_dwPendingIndex == m_dwAudioFrameCounter;
    // Counts each frame the picture touches, including a partial one at either end. At 1920
    // samples per picture the first touches 2 frames. The next starts 768 samples into a frame and
    // touches 3, one of which was already given, so 2 are expected; the third starts at 384 and
    // needs 1. After these 5 frames the pattern repeats.
    if (samples > 0) frames = (m_dwSampleRemainder + samples + kSamplesPerAudioFrame - 1) / kSamplesPerAudioFrame;
    if (pendingMatches && frames > 0) --frames;
    // Within a block the straddling frame is already stored, so its copy is needed only when a
    // block starts.
    carried = pendingMatches && startsBlock && m_nAudioGroups > 0;
    if (m_nAudioGroups > 0 && it.nAudio != frames)
      return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Invalid audio count (%u, %u expected)", op, it.nAudio, frames);
    if (m_nAudioGroups > 0)
      for (uint32_t k = 0; k < it.nAudio; ++k) A += it.pAudioInfo[k * kAudioInfoWords + 16];
    if (carried) A += m_Pending.size();
    newAudio = (m_nAudioGroups > 0 ? frames : 0) + (carried ? 1 : 0);
  } else {
    if (m_nVideoSystem < 3 || m_nVideoSystem > 8)
      return Fail(VRKMXFERR_UNSUCCESSFUL, "(%s) Standard not supported", op);
    // Space is reserved even when no audio is handed over, because silence is then written. One
    // element per field is counted even without audio groups.
    A = uint64_t(std::max(m_nAudioGroups, 0)) * PerFieldAudioSize() * g;
    newAudio = g;
  }

  // Capacity of the descriptor.
  if (fieldCount + g > Bavd::kMaxElements || r0 + channels > Bavd::kMaxElements ||
      audioBefore + newAudio > Bavd::kMaxElements ||
      d0.GetDescriptorSize(fieldCount + g, r0 + channels, audioBefore + newAudio) > d0.GetDataStart())
    return Fail(VRKMXFERR_INSUFFICIENT_BUFFER, "(%s) Descriptor full", op);

  // Placement: which block holds each picture.
  const bool layout1 = d0.GetLayout() == 1;
  // The gap between the two write positions, whichever of them is the lower in this layout.
  // Crossed positions count as 0 rather than wrapping to a huge size.
  auto freeSpace = [&](int b) -> uint64_t {
    return layout1 ? (m_dwAudPos[b] >= m_dwPicPos[b] ? m_dwAudPos[b] - m_dwPicPos[b] : 0)
                   : (m_dwPicPos[b] >= m_dwAudPos[b] ? m_dwPicPos[b] - m_dwAudPos[b] : 0);
  };
  int blockOf[kMaxPictures] = {};
  // With bootstrap version 1 or in mode 2 nothing spills, so audio and all pictures must fit the
  // current block together.
  if (bavd::Major(d0.GetBootStrapVersion()) == 1 || mode == 2) {
    if (freeSpace(0) < A + P) return Fail(VRKMXFERR_INSUFFICIENT_BUFFER, "(%s) Block full", op);
  } else {
    uint32_t k = 0;
    for (int b = 0; b < 2 && k < it.nPictures; ++b) {
      uint64_t free = freeSpace(b);
      if (b == 0) {
        // The current block must hold the audio and at least the first picture.
        const uint64_t first = it.nPictures > 0 ? Round(it.pVideoInfo[1], 256) : 0;
        if (A + first > free) return Fail(VRKMXFERR_INSUFFICIENT_BUFFER, "(%s) Block full", op);
        free -= A;
      } else if (m_pBuffer[1] == nullptr) {
        return Fail(VRKMXFERR_EXT_BLOCK_NEEDED, "(%s) Next block buffer needed", op);
      }
      // Pictures are placed in order, and after the first that does not fit all the others go to
      // the next block. With 1,000,000 bytes free, 50,000 of audio and pictures of 600,064, the
      // first leaves 349,936 and the second moves on.
      for (; k < it.nPictures; ++k) {
        const uint64_t r = Round(it.pVideoInfo[k * kPictureInfoWords + 1], 256);
        if (r > free) break;
        free -= r;
        blockOf[k] = b;
      }
    }
    if (k < it.nPictures) return Fail(VRKMXFERR_INSUFFICIENT_BUFFER, "(%s) Block full", op);
  }

  // Records were reserved by channel count but are filled by picture count, so the two must agree
  // before writing starts.
  if (it.nPictures != channels)
    return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Invalid video count (%u, %u expected)", op, it.nPictures, channels);
  if (it.nFieldData != 0 && it.nFieldData != g)
    return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Invalid data block count", op);
  for (uint32_t j = 0; j < it.nFieldData; ++j)
    if (it.pFieldDataSizes[j] < kFieldDataSize) return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Invalid data size", op);
  if (uint32_t rc = CheckPictureInfos(it, op)) return rc;
  const uint32_t groupBytes = uint32_t(std::max(m_nAudioGroups, 0)) * PerFieldAudioSize();
  // Leaving out the audio is allowed in mode 1 and stores silence. If it is given, there must be
  // one item per field.
  if (mode == 1 && it.nAudio != 0) {
    if (it.nAudio != g) return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Invalid audio count", op);
    if (uint32_t rc = CheckAudioInfos(it, groupBytes, op)) return rc;
  }

  // Everything is checked: write.
  if (startsBlock) PushConfig(true);
  const bool synthetic = it.nFieldData == 0;
  if (synthetic) AlignCounterOnParity();
  d0.AddFieldCount(static_cast<uint16_t>(g));
  d0.AddRecordCount(static_cast<uint16_t>(channels));
  d0.AddAudioCount(static_cast<uint16_t>(newAudio));

  for (uint32_t k = 0; k < it.nPictures; ++k) {
    const uint32_t* info = it.pVideoInfo + k * kPictureInfoWords;
    const int b = blockOf[k];
    const Bavd& db = *m_pBavd[b];
    const uint32_t size = info[1];
    const uint32_t rounded = Round(size, 256);
    // In layout 2 pictures grow downwards, so the position is lowered before the copy; in layout 1
    // it is raised after it. Either way m_dwPicPos[b] is the start of the picture in between.
    if (!layout1) m_dwPicPos[b] -= rounded;
    BavdPictureRecord& r = *d0.GetPictureRecord(static_cast<int>(r0 + k));
    r.Clear();
    r.m_byBlockIndex = static_cast<uint8_t>(b);
    r.m_dwOffset = m_dwPicPos[b] - db.GetDataStart();
    // The record keeps the size rounded to 8 while the space is rounded to 256: 1001 bytes are
    // recorded as 1008 and occupy 1024. The zero fill below gives the extra bytes a defined value.
    r.m_dwSize = Round(size, 8);
    r.SetWidth(info[2]);
    r.SetHeight(info[3]);
    if (!synthetic) {
      // Flags of all channels come from the record of the first field, even when the call covers
      // two.
      const uint8_t* fd = it.pFieldData[0];
      r.m_bFlagA = GetLE32(fd + 4 * k) != 0;
      r.m_byPicture = fd[40 + k];
      r.m_bFlagB = GetLE32(fd + 52 + 4 * k) != 0;
    }
    if (mode == 2) {
      // Counter and remainder still hold their values from before this picture, so they name the
      // audio frame in which it starts and the samples to skip there. They advance at the end.
      r.m_dwAudioFrameCounter = m_dwAudioFrameCounter;
      r.m_wAudioSampleRemainder = static_cast<uint16_t>(m_dwSampleRemainder);
      r.m_wAudioSamples = static_cast<uint16_t>(samples);
    }
    uint8_t* dst = m_pBuffer[b] + m_dwPicPos[b];
    if (size > 0) std::memcpy(dst, it.pVideo[k], size);
    std::memset(dst + size, 0, rounded - size);
    it.pVideo[k] = dst;
    if (layout1) m_dwPicPos[b] += rounded;
  }

  for (uint32_t i = 0; i < g; ++i) {
    BavdFieldElement& e = *d0.GetFieldElement(static_cast<int>(fieldCount + i));
    if (synthetic)
      FillSyntheticField(e, i);
    else
      FillFieldFromData(e, it.pFieldData[i]);
  }

  uint8_t* const buf = m_pBuffer[0];
  const uint32_t dataStart = d0.GetDataStart();
  // Audio grows away from the pictures in both modes: down from the block
  // end in layout 1, up from the data start in layout 2.
  auto placeAudio = [&](uint32_t index, const uint8_t* src, uint32_t size) {
    if (layout1) m_dwAudPos[0] -= size;
    BavdAudioElement& a = *d0.GetAudioElement(static_cast<int>(index));
    a.Clear();
    a.m_byBlockIndex = 0;
    a.m_dwOffset = m_dwAudPos[0] - dataStart;
    a.m_dwSize = size;
    if (size > 0) {
      if (src != nullptr)
        std::memcpy(buf + m_dwAudPos[0], src, size);
      else
        std::memset(buf + m_dwAudPos[0], 0, size);
    }
    if (!layout1) m_dwAudPos[0] += size;
  };
  if (mode == 1) {
    for (uint32_t i = 0; i < g; ++i) placeAudio(audioBefore + i, it.nAudio != 0 ? it.pAudio[i] : nullptr, groupBytes);
  } else {
    uint32_t index = audioBefore;
    const uint32_t base = d0.GetAudioFrameBase();
    // The saved frame goes first, so that it becomes element 0 of the new block and element
    // numbers keep matching frame numbers. It must be placed before m_Pending is overwritten
    // below.
    if (carried) placeAudio(index++, m_Pending.data(), static_cast<uint32_t>(m_Pending.size()));
    if (m_nAudioGroups > 0) {
      for (uint32_t i = 0; i < frames; ++i)
        placeAudio(index++, it.pAudio[i], it.pAudioInfo[i * kAudioInfoWords + 16]);
      // Keeps a copy of the last frame, since the next picture may start inside it and open a new
      // block. If no new frame was given, the earlier copy is still the last one and stays.
      if (frames > 0) {
        const uint32_t last = it.pAudioInfo[(frames - 1) * kAudioInfoWords + 16];
        try {
          m_Pending.assign(it.pAudio[frames - 1], it.pAudio[frames - 1] + last);
        } catch (const std::bad_alloc&) {
          m_bPending = false;
          return Fail(VRKMXFERR_OUT_OF_MEMORY, "(%s) Cannot keep the last audio frame", op);
        }
        m_bPending = true;
        // The number of the frame just kept. After the first picture at 1920 samples it is 0 + 2 -
        // 1 = 1, and the frame counter also becomes 1, so the next picture finds a match. When a
        // picture ends on a frame boundary the counter moves past it and nothing is carried.
        m_dwPendingIndex = audioBefore + frames - 1 + (carried ? 1 : 0) + base;
      }
    } else {
      m_bPending = false;
      m_Pending.clear();
    }
  }

  // Only this descriptor holds the new fields, so the next block begins after them. It must be set
  // before both descriptors are saved.
  m_pBavd[1]->SetFirstField(d0.GetFirstField() + d0.GetFieldCount());
  if (uint32_t rc = SaveDescriptors(op)) return rc;

  m_dwCurrentField += g;
  m_dwTcCounter += g;
  if (mode == 2) {
    // Whole frames move into the counter, the rest stays: 768 + 1920 = 2688 samples make 2 frames
    // and a remainder of 384.
    const uint32_t total = m_dwSampleRemainder + samples;
    m_dwAudioFrameCounter += total / kSamplesPerAudioFrame;
    m_dwSampleRemainder = total % kSamplesPerAudioFrame;
  }
  return 0;
}

// --- TBL2K -------------------------------------------------------------------------------

namespace {

// Private blocks (FF FE FD FC, length in 128-byte units at bytes 6-7) at the
// start of a format-2 picture are kept as they are; the rest is stored with
// every 32-bit word byte-reversed.
uint32_t PrivateRunLength(const uint8_t* p, uint32_t size) {
  // Returns the number of leading bytes to leave unswapped. It is a multiple of 128, so the word
  // swap that follows starts on a word boundary. The position does not pass size, so the
  // subtraction cannot wrap.
  uint32_t at = 0;
  while (size - at >= 8 && p[at] == 0xFF && p[at + 1] == 0xFE && p[at + 2] == 0xFD && p[at + 3] == 0xFC) {
    const uint32_t len = uint32_t{GetBE16(p + at + 6)} * 128;
    // A length of 0 would repeat the loop forever, and one beyond the picture would lead outside
    // it; both end the run.
    if (len == 0 || len > size - at) break;
    at += len;
  }
  return at;
}

}  // namespace

// Adds the pictures of all channels to a table block. There is no next block, so pictures, audio
// and table entries must all fit or the call is refused before writing. It checks the mask itself,
// because CheckConfig needs a descriptor object and type 1 has none.
uint32_t VrkMXFBlockWriter::AddPictureTBL2K_2MB(Items& it) {
  const char* op = kOpTbl2k;
  bool maskOk = (m_dwConfigMask & ~kIgnoredTbl2k) == kRequiredTbl2k;
  if (m_nAudioGroups > 0 && (m_dwConfigMask & kBitAudioFormat) == 0) maskOk = false;
  if (!maskOk) return Fail(VRKMXFERR_INCOMPLETE_CONFIG, "(%s) Incomplete config (mask=0x%X)", op, m_dwConfigMask);
  if (!ValidVideoFormat(m_nVideoFormat, OvxVideoCodec::kAvcIntra50I))
    return Fail(VRKMXFERR_NOT_SUPPORTED, "(%s) Video format not supported", op);
  for (int i = 0; i < 4 * m_nAudioGroups; ++i) {
    const int f = i < 16 ? m_AudioFormats[i] : 0;
    if (f != 1 && f != 2) return Fail(VRKMXFERR_NOT_SUPPORTED, "(%s) Audio format not supported", op);
  }
  if (m_nVideoStandard == INFO_STD_UHD_2160) return Fail(VRKMXFERR_NOT_SUPPORTED, "(%s) UHD/4K not supported", op);
  if (m_bDualLink && !(m_nVideoStandard == INFO_STD_HD_1080 && m_bProgressive))
    return Fail(VRKMXFERR_NOT_SUPPORTED, "(%s) Dual link should be used in 1080p only", op);
  if (m_nSimultaneous != 1 && m_nSimultaneous != 2)
    return Fail(VRKMXFERR_NOT_SUPPORTED, "(%s) Simultaneous count %d not supported", op, m_nSimultaneous);
  if (m_nSimultaneous == 2 && !(m_nVideoChannels == 2 || m_nVideoChannels == 4 || m_nVideoChannels == 6))
    return Fail(VRKMXFERR_NOT_SUPPORTED,
                "(%s) Simultaneous mode (cnt=2) should use 2*n video channels (with a maximum of 6)", op);
  // The table keeps 3 bits of the channel count.
  if (m_nVideoChannels < 1 || m_nVideoChannels > 7)
    return Fail(VRKMXFERR_NOT_SUPPORTED, "(%s) Video channel count %d not supported", op, m_nVideoChannels);
  if (m_pBuffer[0] == nullptr) return Fail(VRKMXFERR_INVALID_BUFFER, "(%s) No block buffer", op);
  if (m_nVideoSystem < 3 || m_nVideoSystem > 8) return Fail(VRKMXFERR_UNSUCCESSFUL, "(%s) Standard not supported", op);

  const uint32_t g = static_cast<uint32_t>(FieldsPerPicture());
  const uint32_t pictures = it.nPictures;
  const uint32_t limit = m_bLowRes ? tbl2k::kMaxEntriesLowRes : tbl2k::kMaxEntries;
  const uint32_t groupBytes = uint32_t(std::max(m_nAudioGroups, 0)) * PerFieldAudioSize();
  uint64_t P = 0;
  for (uint32_t k = 0; k < pictures; ++k) P += Round(it.pVideoInfo[k * kPictureInfoWords + 1], 256);
  // Each picture needs an entry for every field it covers. Two channels with two fields take 4
  // entries a call, so ten calls fill 40 of 41 and the eleventh is refused.
  if (m_dwTblEntries + g * pictures > limit) return Fail(VRKMXFERR_INSUFFICIENT_BUFFER, "(%s) Table full", op);
  if (P + uint64_t{groupBytes} * g > m_dwTblAudPos - m_dwTblPicPos)
    return Fail(VRKMXFERR_INSUFFICIENT_BUFFER, "(%s) Block full", op);

  if (pictures != static_cast<uint32_t>(m_nVideoChannels))
    return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Invalid video count (%u, %d expected)", op, pictures,
                m_nVideoChannels);
  if (uint32_t rc = CheckPictureInfos(it, op)) return rc;
  if (it.nAudio != 0) {
    if (it.nAudio != g) return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Invalid audio data size", op);
    if (uint32_t rc = CheckAudioInfos(it, groupBytes, op)) return rc;
  }
  if (it.nFieldData != 0 && it.nFieldData != g)
    return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Invalid data block count", op);
  for (uint32_t j = 0; j < it.nFieldData; ++j)
    if (it.pFieldDataSizes[j] < kFieldDataSize) return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Invalid data size", op);

  // Everything is checked: write.
  uint8_t* const buf = m_pBuffer[0];
  uint8_t* const table = buf + m_dwBlockSize - tbl2k::kTableSize;
  // Without timecodes the entries of a low-resolution table extend into this area, so nothing may
  // be written to it as timecode.
  uint8_t* const tcArea = m_bLowRes ? nullptr : table + tbl2k::kTimecodeAreaOffset;
  const bool synthetic = it.nFieldData == 0;
  if (synthetic) AlignCounterOnParity();
  const bool hd = m_nVideoStandard == INFO_STD_HD_720 || m_nVideoStandard == INFO_STD_HD_1080;
  const TcBcd bcd(m_nVideoSystem != 3 && m_nVideoSystem != 6, m_nVideoSystem != 3 && m_nVideoSystem != 6);
  const uint32_t perDay = FieldsPerDay();
  bool anyFlagB = false;

  for (uint32_t k = 0; k < pictures; ++k) {
    const uint32_t* info = it.pVideoInfo + k * kPictureInfoWords;
    const uint32_t size = info[1];
    const uint32_t width = info[2];
    // A double format hands over the lines of both fields, while the table keeps those of one; the
    // reader doubles the height again.
    const uint32_t fieldLines = IsDoubleAudioVideoType(qvn::media::Code(m_nVideoFormat)) ? info[3] / 2 : info[3];
    const uint32_t rounded = Round(size, 256);
    // Above 524,256 bytes the size no longer fits 16 bits in units of 8, so units of 64 are used
    // and bit 0x20 tells the reader.
    const bool large = size > tbl2k::kLargeSizeLimit;
    uint8_t b15 = 0;
    if (m_nVideoFormat == OvxVideoCodec::kMpeg2Intra || m_nVideoFormat == OvxVideoCodec::kImx) b15 |= 0x80;
    if (large) b15 |= 0x20;
    // An SD width of 720 is implied by a clear bit; only other widths make the reader look at the
    // width code.
    if (!hd && width != 720) b15 |= 0x10;
    if (m_nVideoStandard == INFO_STD_SD_525 && fieldLines == 240) b15 |= 0x08;
    if (m_nVideoStandard == INFO_STD_SD_525 && fieldLines == 256) b15 |= 0x0C;
    if (m_nVideoStandard == INFO_STD_SD_625 && fieldLines == 304) b15 |= 0x08;
    if (m_nVideoFormat == OvxVideoCodec::kMjpeg && hd) b15 |= 0x01;
    // Width rounded up to units of 64 in HD and 32 in SD: 1920 gives 30 and 1440 gives 23. Bit 7
    // of this byte is kept free for the flag set from the field data.
    const uint8_t widthCode = static_cast<uint8_t>((hd ? (width + 63) / 64 : (width + 31) / 32) & 0x7F);
    const uint16_t units = static_cast<uint16_t>(large ? (size + 63) / 64 : (size + 7) / 8);

    for (uint32_t j = 0; j < g; ++j) {
      // All channels of one field come before the next field. With 8 entries present and 2
      // pictures, field 1 of channel 1 gets entry 8 + 2 + 1 = 11. LoadLegacyBuffer depends on this
      // order.
      const uint32_t idx = m_dwTblEntries + j * pictures + k;
      uint8_t* e = table + tbl2k::kEntriesOffset + idx * tbl2k::kEntrySize;
      std::memset(e, 0, tbl2k::kEntrySize);
      // Exact, because the picture position moves in steps of 256. Every field entry of a picture
      // points to the same data.
      PutLE32(e, m_dwTblPicPos / 128);
      e[5] = widthCode;
      PutBE16(e + 6, units);
      e[14] = (m_nVideoFormat == OvxVideoCodec::kMpeg2Intra || m_nVideoFormat == OvxVideoCodec::kDvcProHdP ||
               m_nVideoFormat == OvxVideoCodec::kAvcIntra100P)
                  ? 0x80
                  : 0;
      e[15] = b15;
      uint8_t* tc = tcArea != nullptr ? tcArea + idx * tbl2k::kTimecodeEntrySize : nullptr;
      if (!synthetic) {
        const uint8_t* fd = it.pFieldData[j];
        if (GetLE32(fd + 4 * k) != 0) e[5] |= 0x80;
        e[4] = fd[40 + k];
        e[13] = GetLE32(fd + 52 + 4 * k) != 0 ? 1 : 0;
        anyFlagB = anyFlagB || e[13] != 0;
        // The field number is stored big-endian, unlike the position and the timecodes; the reader
        // expects exactly this mix.
        PutBE32(e + 8, GetLE32(fd + 92));
        e[12] = fd[97];
        if (tc != nullptr) {
          for (int t = 0; t < 3; ++t) {
            const uint8_t* q = fd + 100 + 12 * t;
            PutLE32(tc + 8 * t, bcd.EncodeBcdWithFlags(GetLE32(q), q[5]));
            PutLE32(tc + 8 * t + 4, GetLE32(q + 8));
          }
          tc[26] = fd[141];
          tc[27] = fd[140];
        }
      } else {
        // The same numbering as in FillSyntheticField, and all channels of a field get the same
        // value.
        uint32_t v = m_dwTcCounter + j;
        if (perDay != 0) v %= perDay;
        if (m_nFamily == 5) v |= 0x80000000u;
        PutBE32(e + 8, v);
        if (tc != nullptr) {
          const uint32_t values[3] = {v, v & ~1u, v & ~1u};
          for (int t = 0; t < 3; ++t) {
            PutLE32(tc + 8 * t, bcd.EncodeBcd(values[t]));
            PutLE32(tc + 8 * t + 4, 0);
          }
          tc[26] = tc[27] = 255;
        }
      }
    }

    uint8_t* dst = buf + m_dwTblPicPos;
    if (size > 0) std::memcpy(dst, it.pVideo[k], size);
    std::memset(dst + size, 0, rounded - size);
    if (m_nVideoFormat == OvxVideoCodec::kMjpegHd) {
      // The last partial word is swapped with the zero padding after it, so
      // that the reader's whole-word swap gives every byte back.
      const uint32_t keep = PrivateRunLength(dst, size);
      // Swapping starts after the private blocks and ends at the size rounded to 4. For 1001 bytes
      // with a private run of 256, 748 bytes are swapped, and the last 3 of them are padding.
      SwapWords32(dst + keep, Round(size, 4) - keep);
    }
    it.pVideo[k] = dst;
    m_dwTblPicPos += rounded;
  }

  // The position falls by one slot per field, so this is the lowest address after the loop and all
  // new slots can be swapped in one go. Slot sizes are multiples of 4, so no bytes are left over.
  const uint32_t audioStart = m_dwTblAudPos - groupBytes * g;
  for (uint32_t i = 0; i < g; ++i) {
    m_dwTblAudPos -= groupBytes;
    if (it.nAudio != 0)
      std::memcpy(buf + m_dwTblAudPos, it.pAudio[i], groupBytes);
    else
      std::memset(buf + m_dwTblAudPos, 0, groupBytes);
  }
  SwapWords32(buf + audioStart, groupBytes * g);

  m_dwTblEntries += g * pictures;
  // The exclusive end of the fields in this block: 8 entries of 2 channels starting at field 1000
  // give 1004.
  const uint32_t endField = m_dwTblEntries / static_cast<uint32_t>(m_nVideoChannels) + m_dwFirstField;
  // The head is written once per block, with its first picture. Clearing it wipes the end field
  // and version too, so both are set after this part.
  if (m_bConfigDirty) {
    std::memset(table, 0, tbl2k::kEntriesOffset);
    PutLE32(table + tbl2k::kFirstField, m_dwFirstField);
    table[tbl2k::kStandardSystem] =
        static_cast<uint8_t>((FormatWordStandardFromInfo(m_nVideoStandard) << 4) | (m_nVideoSystem & 0xF));
    table[tbl2k::kFlagsAspect] =
        static_cast<uint8_t>((m_bVideoFlag ? 0x80 : 0) | (m_bProgressive ? 0x40 : 0) | (m_nAspectRatio & 0xF));
    table[tbl2k::kAudioCodec] = static_cast<uint8_t>((tbl2k::AudioCodeFromAudioFormat(m_AudioFormats[0]) << 4) |
                                                     tbl2k::CodecCodeFromVideoFormat(qvn::media::Code(m_nVideoFormat), hd));
    const bool linked = m_nSimultaneous == 2 || m_bDualLink;
    // Version 6 is the first whose link byte is read, so it is used only when there is a link to
    // describe.
    table[tbl2k::kVersion] = linked ? 6 : 5;
    table[tbl2k::kLinkFlags] = static_cast<uint8_t>((m_nSimultaneous == 2 ? 1 : 0) | (m_bDualLink ? 2 : 0));
    // For versions above 4 the kind byte alone gives the entry limit, so without it the table
    // would not be recognised.
    table[tbl2k::kKind] = m_bLowRes ? 1 : 2;
    table[tbl2k::k296LineFlag] = m_b296Line ? 1 : 0;
    table[tbl2k::kGroupsChannels] =
        static_cast<uint8_t>((m_nAudioGroups << 4) | (m_bLowRes ? 0x08 : 0) | (m_nVideoChannels & 7));
    m_bConfigDirty = false;
  }
  PutLE32(table + tbl2k::kEndField, endField);
  // The reader looks at this flag only from version 7 on. One flagged picture raises the version
  // for the rest of the block, since the head is not written again.
  if (anyFlagB) table[tbl2k::kVersion] = 7;

  m_dwCurrentField += g;
  m_dwTcCounter += g;
  return 0;
}
