/*
 * Keeps the in-memory description of one server block and converts between its stored codes and
 * usable values. SetBlockType comes first: it resets the state and makes sure four element tables
 * exist, after which versions, header values, counts and elements can be filled in. The section
 * counts decide how much of each table is visible, and pictures and GOPs share one count. Elements
 * point back to their block, because heights and date-timecodes depend on its video system,
 * standard and format.
 */
#include "mxfmeta/block/Bavd.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <type_traits>

#include "mxfmeta/block/BavdLayout.h"
#include "mediavocab/clipmeta/common/VideoType.h"
#include "mediavocab/codec/MediaCodes.h"
#include "toolbox/datetime/TcDate.h"

using namespace mxfmeta;

namespace {

// Splits a stored timecode into field count and flag. For systems 4 and 7 bit 31 picks standard 1
// or 2, otherwise the standard is 0; with system 4, 0x80000064 gives standard 1 and field 100.
// Without an owner the system counts as 0.
void FillTcDate(const Bavd* pOwner, uint32_t dwValue, uint16_t wDate, uint8_t byExtra, TcDate& out) {
  const int nSystem = pOwner != nullptr ? pOwner->GetVideoSystem() : 0;
  out = TcDate();
  if (nSystem == 4 || nSystem == 7)
    out.m_nStandard = (dwValue & 0x80000000u) != 0 ? 1 : 2;
  else
    out.m_nStandard = 0;
  out.SetDays(wDate);
  out.SetFieldOfDay(dwValue & 0x7FFFFFFFu);
  out.m_nExtra = byExtra & 3;
}

}  // namespace

void BavdFieldElement::Clear() {
  // Assigning a fresh element would also wipe the owner pointer, which the date-timecode getters
  // need, so it is saved and put back.
  Bavd* pOwner = m_pOwner;
  *this = BavdFieldElement();
  m_pOwner = pOwner;
}

void BavdFieldElement::GetPrimaryTcDate(TcDate& out) const {
  // A selector above 2 falls back to timecode 0, which keeps the index inside the array.
  const BavdTimecode& tc = m_Tc[m_bySelector <= 2 ? m_bySelector : 0];
  FillTcDate(m_pOwner, tc.dwValue, m_wDate, m_bySelector, out);
}

void BavdFieldElement::GetTc2Date(TcDate& out) const { FillTcDate(m_pOwner, m_Tc[2].dwValue, m_wDateTc2, 2, out); }

void BavdPictureRecord::Clear() {
  Bavd* pOwner = m_pOwner;
  *this = BavdPictureRecord();
  m_pOwner = pOwner;
}

uint32_t BavdPictureRecord::GetWidth() const {
  // An explicit width wins; the code is consulted only when none was stored.
  if (m_wWidth != kNoDimension) return m_wWidth;
  return WidthFromCode(m_pOwner != nullptr ? m_pOwner->GetVideoStandard() : 0, m_byWidthCode);
}

// Returns the full picture height. For the two-field types the stored or decoded value counts
// lines per field and is doubled here, so 544 becomes 1088. A height known only by its code needs
// the owner, and gives 0 without one.
uint32_t BavdPictureRecord::GetHeight() const {
  uint32_t h = m_wHeight;
  int nFormat = 0;
  if (m_pOwner != nullptr) nFormat = m_pOwner->GetVideoFormat();
  if (h == kNoDimension) {
    if (m_pOwner == nullptr) return 0;
    h = HeightFromCode(m_pOwner->GetVideoStandard(), m_pOwner->GetProgressive(), m_pOwner->GetDualLink(), nFormat,
                       m_byHeightCode);
  }
  return IsDoubleAudioVideoType(nFormat) ? h * 2 : h;
}

void BavdPictureRecord::SetWidth(uint32_t dwWidth) {
  // The clamp stops at 0xFFFE because 0xFFFF is kNoDimension and would read back as "not stored".
  m_wWidth = static_cast<uint16_t>(std::min<uint32_t>(dwWidth, 0xFFFE));
  // The code counts units of 32, rounded up: 720 gives 751 / 32 = 23, which WidthFromCode turns
  // back into 720 for standards 1 and 2.
  m_byWidthCode = static_cast<uint8_t>(std::min<uint32_t>((dwWidth + 31) / 32, 0xFF));
}

// Standard, progressive flag, dual link and video format must already be set on the owner, since
// both the halving and the code search read them.
void BavdPictureRecord::SetHeight(uint32_t dwHeight) {
  if (m_pOwner != nullptr && IsDoubleAudioVideoType(m_pOwner->GetVideoFormat())) dwHeight /= 2;
  m_wHeight = static_cast<uint16_t>(std::min<uint32_t>(dwHeight, 0xFFFE));
  m_byHeightCode = kNoCode;
  // HeightFromCode answers 0 for a combination it does not know, so searching for height 0 would
  // match a meaningless code.
  if (m_pOwner == nullptr || dwHeight == 0) return;
  // Looks for the code that decodes to this height: under standard 1, 248 gives code 1. If none
  // fits, the code stays kNoCode and only the explicit height is kept.
  for (uint8_t code = 0; code <= 2; ++code) {
    if (HeightFromCode(m_pOwner->GetVideoStandard(), m_pOwner->GetProgressive(), m_pOwner->GetDualLink(),
                       m_pOwner->GetVideoFormat(), code) == dwHeight) {
      m_byHeightCode = code;
      return;
    }
  }
}

void BavdGopRecord::Clear() {
  Bavd* pOwner = m_pOwner;
  *this = BavdGopRecord();
  m_pOwner = pOwner;
}

void BavdAudioElement::Clear() {
  Bavd* pOwner = m_pOwner;
  *this = BavdAudioElement();
  m_pOwner = pOwner;
}

uint32_t WidthFromCode(int nVideoStandard, uint8_t byCode) {
  uint32_t w = uint32_t{byCode} * 32;
  // These three codes stand for widths that are not multiples of 32: 23 * 32 = 736, less 16, is
  // 720.
  if ((nVideoStandard == 1 || nVideoStandard == 2) && (byCode == 12 || byCode == 13 || byCode == 23)) w -= 16;
  return w;
}

// Returns 0 when the standard, flags and code do not go together. For standard 4, interlaced or
// dual-link video yields lines per field, which GetHeight doubles for the two-field types.
uint32_t HeightFromCode(int nVideoStandard, bool bProgressive, bool bDualLink, int nVideoFormat, uint8_t byCode) {
  using qvn::media::OvxVideoCodec;
  const OvxVideoCodec codec = qvn::media::OvxVideoCodecOf(nVideoFormat);
  const bool dvcproHd = codec == OvxVideoCodec::kDvcProHdP || codec == OvxVideoCodec::kDvcProHdI;
  switch (nVideoStandard) {
    case 1:
      return byCode == 0 ? 240 : byCode == 1 ? 248 : byCode == 2 ? 256 : 0;
    case 2:
      return byCode == 0 ? 288 : byCode == 1 ? 296 : byCode == 2 ? 304 : 0;
    case 3:
      return byCode == 0 && bProgressive ? 720 : 0;
    case 4:
      if (byCode != 0) return 0;
      if (dvcproHd) return (!bProgressive || bDualLink) ? 540 : 1080;
      return (!bProgressive || bDualLink) ? 544 : 1088;
    case 5:
      if (byCode != 0 || !bProgressive) return 0;
      return dvcproHd ? 1080 : 1088;
    default:
      return 0;
  }
}

// Creates no tables, so the Add...Count methods refuse until AllocateElements has succeeded.
Bavd::Bavd() { Reset(); }

Bavd::~Bavd() {
  delete[] m_pFields;
  delete[] m_pPictures;
  delete[] m_pGops;
  delete[] m_pAudio;
}

// Can be called repeatedly: a table that exists is kept with its contents, and only absent ones
// are created. After a failure a further call retries just those.
int Bavd::AllocateElements() {
  auto allocate = [this](auto*& p) {
    using T = std::remove_reference_t<decltype(*p)>;
    if (p == nullptr) {
      // The nothrow form turns lack of memory into a null pointer, and so into the return value 0
      // rather than an exception.
      p = new (std::nothrow) T[kMaxElements];
      if (p == nullptr) return false;
    }
    for (int i = 0; i < kMaxElements; ++i) p[i].m_pOwner = this;
    return true;
  };
  // Every table is tried, so that a later call finds the ones that exist.
  const bool fields = allocate(m_pFields);
  const bool pictures = allocate(m_pPictures);
  const bool gops = allocate(m_pGops);
  const bool audio = allocate(m_pAudio);
  return fields && pictures && gops && audio ? 1 : 0;
}

// Restores header and section defaults but leaves the tables and their contents alone. The zero
// counts hide old elements, so an entry taken into use again holds its earlier values until it is
// cleared or overwritten.
void Bavd::Reset() {
  m_wBootStrapVersion = 0x201;
  m_dwBlockSize = 0;
  m_dwDataStart = kDefaultDataStart;
  m_byLayout = 0;
  m_wHeaderVersion = 0x202;
  m_dwHeaderOffset = 0;
  m_Field = BavdSection{0x102, 0, 0, 0};
  m_Record = BavdSection{0x203, 0, 0, 0};
  m_Audio = BavdSection{0x201, 0, 0, 0};
  for (auto& a : m_Areas) a = BavdArea();

  m_dwFirstField = 0;
  m_byVideoFormat = 0;
  m_byQuality = 0;
  m_byConfigFlag = 0;
  m_byVideoStandard = 0;
  m_byVideoSystem = 0;
  m_byAspectRatio = 0;
  m_bProgressive = false;
  m_bVideoFlag = false;
  m_byPicturesPerField = 0;
  m_byFieldsPerPicture = 1;
  m_bySimultaneousCount = 1;
  m_bDualLink = false;
  m_byQuadLinkMode = 0;
  m_byAudioGroupCount = 0;
  std::fill(std::begin(m_AudioFormats), std::end(m_AudioFormats), uint8_t{0});
  m_dwAudioFrameBase = 0;
  m_wConfigValue = 0;
  m_byAfd = 0;
  m_dwLegacyA = 0;
  m_wLegacyB = 0;
}

// Returns 1 when a table cannot be allocated and 2 for an unknown type. The reset comes first, so
// the previous description is lost even then.
int Bavd::SetBlockType(int nType) {
  Reset();
  if (AllocateElements() != 1) return 1;
  switch (nType) {
    case 1:
      m_dwBlockSize = kBlockSize2MB;
      // Version 0 is what marks a TBL2K block; GetBlockType tests it before anything else.
      m_wBootStrapVersion = 0;
      return 0;
    case 2:
      m_byLayout = 2;
      m_dwBlockSize = kBlockSize2MB;
      return 0;
    case 3:
      m_byLayout = 2;
      m_dwBlockSize = kBlockSize8MB;
      return 0;
    default:
      return 2;
  }
}

// The type is derived from version and size, not stored, so changing either can change it. The
// comparisons use the raw size, flag bit included, which is how type 4 is told apart.
int Bavd::GetBlockType() const {
  if (m_wBootStrapVersion == 0) return m_dwBlockSize == kBlockSize2MB ? 1 : 0;
  if (m_wBootStrapVersion != 0x101 && m_wBootStrapVersion != 0x201) return 0;
  if (m_dwBlockSize == kBlockSize2MB) return 2;
  if (m_dwBlockSize == kBlockSize8MB) return 3;
  if ((m_dwBlockSize & kDeclaredSizeFlag) != 0) return 4;
  return 0;
}

uint32_t Bavd::GetDataAreaSize() const {
  // The TBL2K table takes the last 2048 bytes, leaving 0x1FF800 for data. Other blocks lose the
  // space before the data start instead: 0x200000 - 0x8000 = 0x1F8000. The subtraction is
  // unsigned, so the block size must be set first.
  if (m_wBootStrapVersion == 0) return GetBlockSize() - kTbl2kSize;
  return GetBlockSize() - m_dwDataStart;
}

int Bavd::SetLayout(uint8_t byLayout) {
  if (!IsBavdBlock()) return 1;
  m_byLayout = byLayout;
  return 0;
}

// The mode is kept only as the record version, from which GetBlockMode reads it back;
// SetElemRecordVersion can therefore change it too. Other mode values alter nothing and still
// return 0.
int Bavd::SetBlockMode(int nMode) {
  if (!IsBavdBlock()) return 1;
  if (nMode == 1) m_Record.wVersion = 0x203;
  if (nMode == 2) m_Record.wVersion = 0x401;
  if (nMode == 3) m_Record.wVersion = 0x302;
  return 0;
}

int Bavd::GetBlockMode() const {
  switch (bavd::Major(m_Record.wVersion)) {
    case 1:
    case 2:
      return 1;
    case 4:
      return 2;
    case 3:
      return 3;
    default:
      return 0;
  }
}

int Bavd::SetBootStrapVersion(uint16_t v) {
  // The check looks at the type before the change. Storing a version other than 0x101 or 0x201
  // takes the block out of types 2 and 3, and the guarded setters then refuse.
  if (!IsBavdBlock()) return 1;
  m_wBootStrapVersion = v;
  return 0;
}
int Bavd::SetHeaderVersion(uint16_t v) {
  if (!IsBavdBlock()) return 1;
  m_wHeaderVersion = v;
  return 0;
}
int Bavd::SetElemFieldVersion(uint16_t v) {
  if (!IsBavdBlock()) return 1;
  m_Field.wVersion = v;
  return 0;
}
int Bavd::SetElemRecordVersion(uint16_t v) {
  if (!IsBavdBlock()) return 1;
  m_Record.wVersion = v;
  return 0;
}
int Bavd::SetElemAudioVersion(uint16_t v) {
  if (!IsBavdBlock()) return 1;
  m_Audio.wVersion = v;
  return 0;
}

uint32_t Bavd::GetDescriptorSize(uint32_t nFields, uint32_t nRecords, uint32_t nAudio) const {
  // Summed in 64 bits and capped, so an oversized request reports 0xFFFFFFFF instead of wrapping
  // to a small size.
  const uint64_t size = uint64_t{bavd::BootStrapSize(m_wBootStrapVersion)} + bavd::HeaderSize(m_wHeaderVersion) +
                        uint64_t{nFields} * bavd::FieldSize(m_Field.wVersion) +
                        uint64_t{nRecords} * bavd::RecordSize(m_Record.wVersion) +
                        uint64_t{nAudio} * bavd::AudioSize(m_Audio.wVersion);
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

int Bavd::GetMaxElements() const {
  const int t = GetBlockType();
  return (t == 2 || t == 3) ? kMaxElements : 0;
}

int Bavd::AddCount(uint16_t& count, uint16_t n) const {
  if (m_pFields == nullptr || m_pPictures == nullptr || m_pGops == nullptr || m_pAudio == nullptr) return 1;
  // Adding in 32 bits avoids 16-bit wraparound. A refused call leaves the count as it was: 150
  // plus 60 returns 1 and stays 150.
  if (uint32_t{count} + n > static_cast<uint32_t>(kMaxElements)) return 1;
  count = static_cast<uint16_t>(count + n);
  return 0;
}

// A decode that failed half way may leave a count above the tables' size;
// the accessors never reach past them.
BavdFieldElement* Bavd::GetFieldElement(int i) const {
  return (m_pFields != nullptr && i >= 0 && i < m_Field.wCount && i < kMaxElements) ? &m_pFields[i] : nullptr;
}
BavdPictureRecord* Bavd::GetPictureRecord(int i) const {
  return (m_pPictures != nullptr && i >= 0 && i < m_Record.wCount && i < kMaxElements) ? &m_pPictures[i] : nullptr;
}
BavdGopRecord* Bavd::GetGopRecord(int i) const {
  // GOPs are limited by the record count, as pictures are; the block mode says which table is
  // meaningful.
  return (m_pGops != nullptr && i >= 0 && i < m_Record.wCount && i < kMaxElements) ? &m_pGops[i] : nullptr;
}
BavdAudioElement* Bavd::GetAudioElement(int i) const {
  return (m_pAudio != nullptr && i >= 0 && i < m_Audio.wCount && i < kMaxElements) ? &m_pAudio[i] : nullptr;
}

// Finds the largest block index that pictures, GOPs or audio refer to, or 0 when there are none.
// Mode 2 records are not looked at, so there only audio counts.
uint32_t Bavd::GetHighestBlockIndex() const {
  uint32_t highest = 0;
  const int mode = GetBlockMode();
  for (int i = 0; i < m_Record.wCount && i < kMaxElements; ++i) {
    if (mode == 1 && m_pPictures != nullptr) highest = std::max<uint32_t>(highest, m_pPictures[i].m_byBlockIndex);
    if (mode == 3 && m_pGops != nullptr) {
      highest = std::max<uint32_t>(highest, m_pGops[i].m_byPart1Index);
      // An unsplit GOP has no second part, and its part 2 index must not raise the result.
      if (m_pGops[i].m_dwPart2Size != 0) highest = std::max<uint32_t>(highest, m_pGops[i].m_byPart2Index);
    }
  }
  for (int i = 0; i < m_Audio.wCount && i < kMaxElements && m_pAudio != nullptr; ++i)
    highest = std::max<uint32_t>(highest, m_pAudio[i].m_byBlockIndex);
  return highest;
}
