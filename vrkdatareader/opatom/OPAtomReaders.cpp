/*
 * Reads OP-Atom essence in units of known size, forwards and backwards, including from files that
 * are still growing. The base reader bounds its reads by the header's footer position and the
 * partition's end offset, and measures the file again when a growing clip reaches those bounds.
 * The video reader takes unit size, rate and duration from the picture descriptor. The audio
 * reader plays two roles: a parent opens one member reader per track file and places their blocks
 * one after another, while its cadence index sets the block size for all members. Initialize has
 * to succeed before reading, as it sets the sizes, limits and members used by the other calls.
 */
#include "vrkdatareader/opatom/OPAtomReaders.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "toolbox/timecode/VideoSystemTable.h"
#include "vrkdatareader/base/ReaderLog.h"
#include "vrkdatareader/opatom/OPAtomFiles.h"
#include "zok/core/params/generic_parameters.h"

using namespace Vrk_Mxf;

namespace {
// Also keeps the four-unit buffer size computed in Initialize within 32 bits.
constexpr uint32_t kMaxVideoEditUnit = 0xFFFFFF;
constexpr MediaFileType kMemberFileType = MediaFileType::kOpAtomAudio;

// A missing reader or a failed size query counts as an empty file, so callers need no separate
// error path.
uint64_t FileSizeOf(CVrkFileReader* reader) {
  const int64_t size = reader ? reader->GetFileSize() : -1;
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}
}  // namespace

// ---------------------------------------------------------------------------
// COPAtomDataReader

COPAtomDataReader::COPAtomDataReader(int32_t nDataKind, std::string sName)
    : CMXFClipReader(nDataKind, std::move(sName)) {}

// The index is clamped to the last segment, so a position past the end still yields a partition.
// Null when there are no segments.
CMXFPartition* COPAtomDataReader::CurrentPartition() const {
  if (m_segments.empty()) return nullptr;
  const size_t i = std::min(m_nCurrentSegment, m_segments.size() - 1);
  return m_segments[i].partition.get();
}

// Counts the whole units present and puts the partition end after the last of them. With a scale
// of 1920 and 3-byte samples a unit is 5760 bytes, so 20000 bytes of essence give 3 units and an
// end 17280 bytes after the start.
void COPAtomDataReader::MeasureFileSize(bool bRaiseFooter) {
  CMXFPartition* part = CurrentPartition();
  const double unit = m_dUnitScale * m_nEditUnitSize;
  if (!part || unit <= 0) return;
  const uint64_t size = FileSizeOf(m_pFileReader);
  const uint64_t present = size > m_nEssenceStart ? size - m_nEssenceStart : 0;
  m_nDuration = static_cast<int64_t>(static_cast<double>(present) / unit);
  const uint64_t end = m_nEssenceStart + static_cast<uint64_t>(unit * static_cast<double>(m_nDuration));
  part->endOffset = end;
  // The footer has to move with the end, since the read methods also test against it and would
  // otherwise refuse the newly arrived data.
  if (bRaiseFooter) {
    m_pHeader->footerPartition = end;
    part->footerPartition = end;
  }
}

// Offsets inside the known limits pass without a file size query. Beyond them, a clip of fixed
// length ends, while a growing one is measured again.
bool COPAtomDataReader::CheckDataAvailable(uint64_t nOffset) {
  CMXFPartition* part = CurrentPartition();
  if (!part || !m_pHeader) return false;
  if (nOffset <= m_pHeader->footerPartition && nOffset <= part->endOffset) return true;
  if (!m_bFollowsFileSize) return false;
  const uint64_t size = FileSizeOf(m_pFileReader);
  // Until at least one more full unit has arrived, the limits stay put and the caller sees the end
  // of data.
  if (static_cast<double>(size) < static_cast<double>(part->endOffset) + m_dUnitScale * m_nEditUnitSize) return false;
  MeasureFileSize(true);
  return nOffset <= part->endOffset;
}

int32_t COPAtomDataReader::Initialize(int32_t nMode) {
  const int32_t r = CMXFClipReader::Initialize(nMode);
  if (r != 0) return r;
  // Either size stands in for the other when just one of them was found in the file.
  if (m_nEditUnitSize == 0) {
    m_nEditUnitSize = m_nEditUnitByteCount;
  } else if (m_nEditUnitByteCount == 0) {
    m_nEditUnitByteCount = m_nEditUnitSize;
  }
  // A known duration together with a footer position marks a finished clip. If either is missing,
  // the length is taken from the file size from here on.
  if (m_nDuration > 0 && m_pHeader->footerPartition != 0) return 0;
  m_nDuration = 0;
  m_bFollowsFileSize = true;
  CMXFPartition* part = CurrentPartition();
  // A footer position before the essence cannot bound it, so the partition end takes its place.
  if (part && m_pHeader->footerPartition < m_segments[m_nCurrentSegment].essenceStart)
    m_pHeader->footerPartition = part->endOffset;
  return 0;
}

// Hands out the unit at the current position and moves past it. Failures up to the capacity check
// leave the position alone, so a caller told the needed size can retry with a larger buffer.
int32_t COPAtomDataReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_pFileReader || !m_pHeader) return kVrkNotOpen;
  const uint64_t offset = ReadPosition();
  const uint32_t len = GetEditUnitSize();
  if (len == 0 || !CheckDataAvailable(offset + len)) return kVrkNoMoreData;
  // Capacity counts when the caller supplies a buffer; with a null pointer in ppData the check is
  // skipped.
  if (ppData && *ppData && nCapacity < len) {
    if (pnSize) *pnSize = len;
    return kVrkBufferTooSmall;
  }
  // The first comparison protects the unsigned subtraction in the second from wrapping.
  if (m_pHeader->footerPartition < offset || m_pHeader->footerPartition - offset < len) return kVrkNoMoreData;
  if (len > m_nBufferCapacity && ResizeBuffer(len) != 0) return kVrkNoMoreData;
  if (m_nBytesLeft < len) {
    FillBuffer();
    if (m_nBytesLeft < len) return kVrkNoMoreData;
  }
  HandOut(ppData, len);
  Consume(len);
  if (pnSize) *pnSize = len;
  // Uses the offset taken before Consume, so the time is that of the unit's first byte.
  if (pTime) *pTime = GetTimeAtOffset(offset);
  return kVrkOk;
}

// Steps back one unit and hands it out, leaving the position at its start. Unlike in GetNextData,
// the capacity is checked even without a caller's buffer.
int32_t COPAtomDataReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_pFileReader || !m_pHeader) return kVrkNotOpen;
  const uint64_t offset = ReadPosition();
  if (!CheckDataAvailable(offset)) return kVrkNoMoreData;
  uint32_t len = GetEditUnitSize();
  if (nCapacity < len) {
    if (pnSize) *pnSize = len;
    return kVrkBufferTooSmall;
  }
  if (offset <= m_nEssenceStart || len == 0) return kVrkNoMoreData;
  // Close to the start, what remains is shorter than a unit: 1000 bytes in, with a 5760-byte unit,
  // 1000 bytes are returned and reported in pnSize.
  if (offset - m_nEssenceStart < len) len = static_cast<uint32_t>(offset - m_nEssenceStart);
  if (len > m_nBufferCapacity && ResizeBuffer(len) != 0) return kVrkNoMoreData;
  if (!StepBack(offset, len, false)) return kVrkNoMoreData;
  HandOut(ppData, len);
  if (pnSize) *pnSize = len;
  if (pTime) *pTime = GetTimeAtOffset(offset - len);
  return kVrkOk;
}

// Applies the same limits as GetNextData, so skipping and reading stop at the same place.
int32_t COPAtomDataReader::SkipNextData() {
  if (!m_pFileReader || !m_pHeader) return kVrkNotOpen;
  const uint64_t offset = ReadPosition();
  const uint32_t len = GetEditUnitSize();
  if (len == 0 || !CheckDataAvailable(offset + len)) return kVrkNoMoreData;
  if (m_pHeader->footerPartition < offset || m_pHeader->footerPartition - offset < len) return kVrkNoMoreData;
  return SkipBytes(len) == 0 ? kVrkOk : kVrkNoMoreData;
}

int32_t COPAtomDataReader::SkipPrevData() {
  if (!m_pFileReader || !m_pHeader) return kVrkNotOpen;
  const uint64_t offset = ReadPosition();
  if (!CheckDataAvailable(offset) || offset <= m_nEssenceStart) return kVrkNoMoreData;
  const uint32_t len = GetEditUnitSize();
  // Lands on the essence start when less than a full unit lies before the position.
  const uint64_t to = offset - m_nEssenceStart > len ? offset - len : m_nEssenceStart;
  return Seek(to) == 0 ? kVrkOk : kVrkNoMoreData;
}

int32_t COPAtomDataReader::GoToDataEnd() {
  CMXFPartition* part = CurrentPartition();
  if (!part) return -1;
  // Refreshes the partition end for a growing file but leaves the footer position as it was.
  if (m_bFollowsFileSize) MeasureFileSize(false);
  const uint64_t end = part->endOffset;
  uint64_t to = end;
  // Aligns to the edit unit counted from the essence start. With 3-byte units, an end 10001 bytes
  // in becomes 9999, so the position does not split a sample.
  if (m_nEditUnitSize && end > m_nEssenceStart) to = end - ((end - m_nEssenceStart) % m_nEditUnitSize);
  return Seek(to);
}

// ---------------------------------------------------------------------------
// COPAtomVideoReader

COPAtomVideoReader::COPAtomVideoReader(std::string sName)
    : COPAtomDataReader(VrkDataReader::kDataKindVideo, std::move(sName)) {}

// Keeps a copy of the descriptor for GetVideoInfo, then scans it at every byte offset instead of
// walking item by item. If a pattern occurs more than once, the last match wins. An already known
// byte count skips the scan.
int COPAtomVideoReader::OnPictureDescriptor(const uint8_t* pValue, uint64_t nLength) {
  m_descriptor.assign(pValue, pValue + nLength);
  if (m_nEditUnitByteCount != 0 || nLength == 0) return 0;
  static const uint8_t kFrameSizeLabel[12] = {0x80, 0x03, 0x00, 0x01, 0x85, 0x01, 0xFF, 0x00, 0x04, 0x00, 0x00, 0x00};
  for (uint64_t i = 0; i < nLength; ++i) {
    const uint8_t* p = pValue + i;
    const uint64_t left = nLength - i;
    // Eight bytes cover a two-byte tag, a two-byte length and a four-byte value. The eight-byte
    // values below need twelve, hence their extra check.
    if (left >= 8) {
      const uint16_t tag = ReadUInt16BE(p);
      const uint16_t len = ReadUInt16BE(p + 2);
      if (HeaderPartition() && HeaderPartition()->CodeOfTag(tag) == 24 && len >= 4) {
        m_nEditUnitSize = ReadUInt32BE(p + 4);
      }
      if (tag == 0x3002 && len == 8 && left >= 12) m_nDuration = static_cast<int64_t>(ReadUInt64BE(p + 4));
      if (tag == 0x3001 && len == 8 && left >= 12) {
        const uint32_t num = ReadUInt32BE(p + 4);
        const uint32_t den = ReadUInt32BE(p + 8);
        if (den != 0) m_dEditRate = static_cast<double>(num) / den;
        // The numerator alone selects the video system: 30000/1001 gives a rate of about 29.97 and
        // system 5. An unlisted numerator updates the rate but keeps the earlier system.
        switch (num) {
          case 25: m_nVideoSystem = 3; break;
          case 30: m_nVideoSystem = 4; break;
          case 50: m_nVideoSystem = 6; break;
          case 60: m_nVideoSystem = 7; break;
          case 30000: m_nVideoSystem = 5; break;
          case 60000: m_nVideoSystem = 8; break;
          default: break;
        }
      }
    }
    // The value starts 17 bytes after the label's first byte and is 4 bytes long, so 21 bytes must
    // remain.
    if (left >= 21 && std::memcmp(p, kFrameSizeLabel, 12) == 0) {
      m_nEditUnitByteCount = ReadUInt32BE(p + 17);
    }
  }
  return 0;
}

int32_t COPAtomVideoReader::Initialize(int32_t nMode) {
  // Cleared before the base call so that a reopened reader does not keep the previous file's
  // descriptor.
  m_descriptor.clear();
  const int32_t r = COPAtomDataReader::Initialize(nMode);
  if (r != 0) return r;
  if (m_nEditUnitSize == 0) m_nEditUnitSize = m_nEditUnitByteCount;
  // Without a unit size there is nothing to divide the file size by, so such a clip is not
  // followed either.
  if (m_nDuration > 0 || m_nEditUnitSize == 0) {
    m_bFollowsFileSize = false;
  } else {
    const uint64_t size = FileSizeOf(m_pFileReader);
    m_nDuration = static_cast<int64_t>((size > m_nEssenceStart ? size - m_nEssenceStart : 0) / m_nEditUnitSize);
    m_bFollowsFileSize = true;
    CMXFPartition* part = CurrentPartition();
    if (part && m_pHeader->footerPartition < m_segments[m_nCurrentSegment].essenceStart)
      m_pHeader->footerPartition = part->endOffset;
  }
  if (m_nEditUnitSize > kMaxVideoEditUnit) return -1;
  if (m_nEditUnitSize && ResizeBuffer(4 * m_nEditUnitSize) != 0) return -1;
  Seek(m_nEssenceStart);
  return 0;
}

bool COPAtomVideoReader::GetVideoInfo(VrkDataReader::VideoInfo* pInfo) {
  return VideoInfoFromDescriptor(m_descriptor, pInfo);
}

// Negative fields count as 0. With two fields per frame, fields 10 and 11 both seek to frame 5,
// while pnReached reports the field asked for. Returns 1 when the frame lies outside the duration
// or the seek fails.
int32_t COPAtomVideoReader::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  if (nField < 0) nField = 0;
  int64_t frame = nField;
  if (m_nFieldsPerFrame == 2) frame >>= 1;
  // Frames against frames: the position must lie inside the known duration.
  if (m_nDuration <= frame) return 1;
  if (pnReached) *pnReached = nField;
  return Seek(m_nEssenceStart + static_cast<uint64_t>(frame) * m_nEditUnitSize) == 0 ? kVrkOk : 1;
}

int32_t COPAtomVideoReader::GoToTimeOffset(double* pSeconds) { return GoToFieldTime(pSeconds); }

int32_t COPAtomVideoReader::GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) {
  // The duration of a growing file is refreshed on each query, so it reflects the size at the time
  // of the call.
  if (m_bFollowsFileSize && m_nEditUnitByteCount) {
    const uint64_t size = FileSizeOf(m_pFileReader);
    m_nDuration = static_cast<int64_t>((size > m_nEssenceStart ? size - m_nEssenceStart : 0) / m_nEditUnitByteCount);
  }
  return CMXFDataReader::GetInOut(pIn, pOut, pVideoSystem);
}

double COPAtomVideoReader::GetTimeAtOffset(uint64_t nOffset) { return FrameTimeAtOffset(nOffset); }

// ---------------------------------------------------------------------------
// COPAtomAudioReader

COPAtomAudioReader::COPAtomAudioReader(MediaFileType nMediaFileType, bool bMemberFile, std::string sName)
    : COPAtomDataReader(VrkDataReader::kDataKindAudio, std::move(sName)),
      m_nMediaFileType(bMemberFile ? kMemberFileType : nMediaFileType),
      m_bMemberFile(bMemberFile) {
  // Holds -1.0 until SetParameters supplies a rate.
  m_pParameters->AddDouble("EditRate", -1.0);
}

COPAtomAudioReader::~COPAtomAudioReader() = default;

int COPAtomAudioReader::OnSoundDescriptor(const uint8_t* pValue, uint64_t nLength) {
  ForEachItem(pValue, nLength, [&](uint16_t tag, const uint8_t* v, uint64_t len) {
    // The value is big-endian, so its last byte holds the bit depth.
    if (tag == 0x3D01 && len == 4) m_nQuantisationBits = v[3];
    return true;
  });
  return 0;
}

// Sets up the cadence for both roles. A member then settles its sample size and length and
// returns; a parent goes on to find the track files and open a member for each.
int32_t COPAtomAudioReader::Initialize(int32_t nMode) {
  m_members.clear();
  int32_t r = COPAtomDataReader::Initialize(nMode);
  if (r != 0) return r;
  m_nFieldsPerVideoUnit = m_nVideoSystem < 6 ? 2 : 1;
  // The cadence lists the samples per field at 48000 Hz. Systems 3 and 6, chosen for rates 25 and
  // 50, need exactly 960. The others use a five-step pattern averaging 800.8, which matches 59.94
  // fields per second without fractional samples.
  if (m_nVideoSystem == 3 || m_nVideoSystem == 6) {
    m_cadence = {960, 0, 0, 0, 0};
    m_nCadenceLength = 1;
  } else {
    m_cadence = {801, 801, 801, 801, 800};
    m_nCadenceLength = 5;
  }
  m_nCadenceIndex = 0;
  double sum = 0;
  for (int i = 0; i < m_nCadenceLength; ++i) sum += m_cadence[static_cast<size_t>(i)];
  // Average samples per video unit: 960 * 2 = 1920 for system 3, 800.8 * 2 = 1601.6 for system 5.
  // MeasureFileSize multiplies by it, so it must be set before the call further down.
  m_dUnitScale = sum / m_nCadenceLength * m_nFieldsPerVideoUnit;
  if (m_nStart > 0 && m_nVideoSystem != 0) m_nStart = static_cast<int64_t>(static_cast<double>(m_nStart) / m_dUnitScale);

  if (m_bMemberFile) {
    m_nChannelCount = 1;
    // Without a bit depth no byte size can be derived, so the member is refused.
    if (m_nQuantisationBits == 0) return -3;
    // A member counts in single samples. A missing size, or one such as 5760 with 24 bits, is
    // replaced by the sample size of 3 bytes.
    if (m_nEditUnitSize == 0 || m_nEditUnitSize > m_nQuantisationBits) {
      m_nEditUnitSize = m_nQuantisationBits / 8;
      m_nEditUnitByteCount = m_nEditUnitSize;
    }
    if (m_nDuration > 0) {
      m_bFollowsFileSize = false;
    } else {
      m_bFollowsFileSize = true;
      // Replaces the duration with the whole video units present, now that scale and sample size
      // are known.
      MeasureFileSize(false);
      CMXFPartition* part = CurrentPartition();
      if (part && m_pHeader->footerPartition < m_segments[m_nCurrentSegment].essenceStart)
        m_pHeader->footerPartition = part->endOffset;
    }
    m_dDurationSeconds = m_dEditRate > 0 ? static_cast<double>(m_nDuration) / m_dEditRate : 0;
    Seek(m_nEssenceStart);
    return 0;
  }

  std::string path;
  m_pFileReader->GetFileName(path);
  std::vector<std::string> files;
  const int found = VrkDataReader::FindMediaFiles(path, files);
  // A member-type file whose name carries no token is a clip of itself.
  if (found <= 0 && m_nMediaFileType == kMemberFileType && !path.empty()) files = {path};
  // A parent without track files has nothing to read.
  if (files.empty()) return -2;
  if (files.size() > kMaxMembers) files.resize(kMaxMembers);
  for (const std::string& f : files) {
    // With the member flag set, Initialize returns before the file search, so a member does not
    // look for members of its own.
    auto member = std::make_unique<COPAtomAudioReader>(kMemberFileType, true, m_sName);
    // A plain back pointer is enough, since the parent owns its members. It must be set before any
    // read, because members take their block size from the parent.
    member->m_pParent = this;
    r = member->ReopenFile(f.c_str(), nMode);
    if (r != 0) {
      LOG4CXX_ERROR(VrkReaderLogger(), "COPAtomAudioReader::Initialize: cannot open member " << f << " (" << r << ")");
      // One track that fails to open fails the clip, and the members opened so far are released.
      m_members.clear();
      return r;
    }
    m_members.push_back(std::move(member));
  }
  // One channel per member. Bit depth and duration are taken from the first member and stand for
  // the whole clip.
  m_nChannelCount = static_cast<int32_t>(m_members.size());
  int32_t rate = 0, bits = 0;
  m_members.front()->GetPictureFormat(&rate, &bits, nullptr);
  m_nQuantisationBits = static_cast<uint32_t>(bits);
  m_dDurationSeconds = m_members.front()->m_dDurationSeconds;
  return 0;
}

// Bytes of one track for the current cadence step: at 24 bits, 960 samples are 2880 bytes and 801
// are 2403. Members ask the parent, so all tracks use the same step.
uint32_t COPAtomAudioReader::GetEditUnitSize() {
  if (m_pParent) return m_pParent->GetEditUnitSize();
  return m_nQuantisationBits / 8 * m_cadence[static_cast<size_t>(m_nCadenceIndex)];
}

int32_t COPAtomAudioReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (m_members.empty()) {
    const int32_t r = COPAtomDataReader::GetNextData(ppData, nCapacity, pnSize, pTime);
    // A member leaves the cadence to its parent, which advances it once per pass and not once per
    // track.
    if (r == kVrkOk && !m_pParent) m_nCadenceIndex = (m_nCadenceIndex + 1) % m_nCadenceLength;
    return r;
  }
  const uint32_t each = m_nQuantisationBits / 8 * m_cadence[static_cast<size_t>(m_nCadenceIndex)];
  // Four members at 2880 bytes each need 11520 bytes.
  const uint32_t need = static_cast<uint32_t>(m_members.size()) * each;
  if (!ppData || !*ppData) return kVrkNoBuffer;
  if (nCapacity < need) {
    if (pnSize) *pnSize = need;
    return kVrkBufferTooSmall;
  }
  double time = -1.0;
  uint8_t* at = *ppData;
  // Blocks are laid out track after track, not interleaved by sample. The cadence must not move
  // inside this loop, as each member computes its length from it.
  for (auto& m : m_members) {
    uint8_t* part = at;
    uint32_t got = 0;
    double t = -1.0;
    const int32_t r = m->GetNextData(&part, each, &got, &t);
    if (r != kVrkOk) return r;
    // The first member that knows its time supplies the time of the whole block.
    if (time == -1.0 && t != -1.0) time = t;
    at += each;
  }
  if (pTime) *pTime = time;
  if (pnSize) *pnSize = need;
  m_nCadenceIndex = (m_nCadenceIndex + 1) % m_nCadenceLength;
  return kVrkOk;
}

// Steps the cadence back before reading, because the unit before the position was sized by the
// previous step: index 0 of five goes back to 4, the 800-sample step. Every failure restores the
// saved index, so cadence and position stay in step for a retry.
int32_t COPAtomAudioReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  const int32_t saved = m_nCadenceIndex;
  if (!m_pParent) m_nCadenceIndex = (m_nCadenceIndex + m_nCadenceLength - 1) % m_nCadenceLength;
  if (m_members.empty()) {
    const int32_t r = COPAtomDataReader::GetPrevData(ppData, nCapacity, pnSize, pTime);
    if (r != kVrkOk) m_nCadenceIndex = saved;
    return r;
  }
  const uint32_t each = m_nQuantisationBits / 8 * m_cadence[static_cast<size_t>(m_nCadenceIndex)];
  const uint32_t need = static_cast<uint32_t>(m_members.size()) * each;
  if (!ppData || !*ppData) {
    m_nCadenceIndex = saved;
    return kVrkNoBuffer;
  }
  if (nCapacity < need) {
    m_nCadenceIndex = saved;
    if (pnSize) *pnSize = need;
    return kVrkBufferTooSmall;
  }
  double time = -1.0;
  uint8_t* at = *ppData;
  uint32_t got = 0;
  for (auto& m : m_members) {
    uint8_t* part = at;
    double t = -1.0;
    const int32_t r = m->GetPrevData(&part, each, &got, &t);
    if (r != kVrkOk) {
      m_nCadenceIndex = saved;
      return r;
    }
    if (time == -1.0 && t != -1.0) time = t;
    // Advances by the bytes delivered, since a unit next to the essence start can be shorter. The
    // blocks stay adjacent, and the reported size is their sum.
    at += got;
  }
  if (pTime) *pTime = time;
  if (pnSize) *pnSize = static_cast<uint32_t>(at - *ppData);
  return kVrkOk;
}

// Returns the full channel count even if the array is absent or too small, so a caller can ask for
// the size first.
int32_t COPAtomAudioReader::GetAudioChannels(int32_t* pChannels, int32_t nCapacity) {
  for (int32_t i = 0; pChannels && i < std::min(m_nChannelCount, nCapacity); ++i) pChannels[i] = 1;
  return m_nChannelCount;
}

int32_t COPAtomAudioReader::GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) {
  int32_t rate = 0, bits = 0;
  GetPictureFormat(&rate, &bits, nullptr);
  formats.clear();
  for (int32_t i = 0; i < m_nChannelCount; ++i) {
    VrkDataReader::AudioFormat f;
    f.sampleRate = 48000;
    f.bitsPerSample = bits;
    f.channels = 1;
    formats.push_back(f);
  }
  return m_nChannelCount;
}

// For audio the two values are the sample rate and the bits per sample. A parent answers with its
// first member's depth, which Initialize relies on before setting its own.
int32_t COPAtomAudioReader::GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t*) {
  if (pRate) *pRate = 48000;
  if (pUnitSize) {
    *pUnitSize = m_members.empty() ? static_cast<int32_t>(m_nQuantisationBits)
                                   : static_cast<int32_t>(m_members.front()->m_nQuantisationBits);
  }
  return 0;
}

int32_t COPAtomAudioReader::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  if (!m_members.empty()) {
    for (auto& m : m_members) {
      const int32_t r = m->GoToFieldOffset(nField, pnReached);
      if (r != 0) return r;
    }
    return 0;
  }
  // Fields become seconds here: field 100 at a field rate of 50 is 2 seconds. An unknown field
  // rate leads to the start.
  double seconds = m_dFieldRate > 0 ? nField / m_dFieldRate : 0;
  return GoToTimeOffset(&seconds);
}

// Moves every member to the same time so that the tracks stay aligned. A negative time is
// corrected to 0 in the caller's variable, and a time past the duration returns 1.
int32_t COPAtomAudioReader::GoToTimeOffset(double* pSeconds) {
  if (!pSeconds) return -1;
  if (!m_members.empty()) {
    for (auto& m : m_members) {
      const int32_t r = m->GoToTimeOffset(pSeconds);
      if (r != 0) return r;
    }
    return 0;
  }
  if (*pSeconds > m_dDurationSeconds) return 1;
  if (*pSeconds < 0) *pSeconds = 0;
  // Truncating to whole samples keeps the seek on a sample boundary: 1.5 seconds is 72000 samples,
  // or 216000 bytes at 24 bits.
  const uint64_t samples = static_cast<uint64_t>(*pSeconds * 48000);
  return Seek(m_nEssenceStart + m_nQuantisationBits / 8 * samples) == 0 ? 0 : 1;
}

// Once members are open, the read position is theirs, so the move is passed on to each of them.
int32_t COPAtomAudioReader::GoToDataStart() {
  if (m_members.empty()) return COPAtomDataReader::GoToDataStart();
  for (auto& m : m_members) {
    const int32_t r = m->GoToDataStart();
    if (r != 0) return r;
  }
  return 0;
}

int32_t COPAtomAudioReader::GoToDataEnd() {
  if (m_members.empty()) return COPAtomDataReader::GoToDataEnd();
  for (auto& m : m_members) {
    const int32_t r = m->GoToDataEnd();
    if (r != 0) return r;
  }
  return 0;
}

int32_t COPAtomAudioReader::GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) {
  if (!m_members.empty()) {
    const int32_t r = m_members.front()->GetInOut(pIn, pOut, pVideoSystem);
    // Tracks of a growing clip can differ in length, so the shortest sets the out point: 500, 498
    // and 499 give 498.
    if (r == 0 && m_members.front()->m_bFollowsFileSize && pOut) {
      for (auto& m : m_members) {
        uint32_t out = 0;
        // Needed although its value is unused, because a member returns 1 when given no place for
        // the video system.
        int32_t vs = 0;
        if (m->GetInOut(nullptr, &out, &vs) == 0) *pOut = std::min(*pOut, out);
      }
    }
    return r;
  }
  if (!pVideoSystem) return 1;
  // Measured again on each query so that the out point follows the file. The byte count test also
  // prevents a division by zero.
  if (m_bFollowsFileSize && m_nEditUnitByteCount) {
    const uint64_t size = FileSizeOf(m_pFileReader);
    const uint64_t present = size > m_nEssenceStart ? size - m_nEssenceStart : 0;
    m_nDuration = static_cast<int64_t>(static_cast<double>(present) / (m_dUnitScale * m_nEditUnitByteCount));
    m_dDurationSeconds = m_dEditRate > 0 ? static_cast<double>(m_nDuration) / m_dEditRate : 0;
  }
  // Without a video system there is no field duration to convert with, so the base method answers.
  if (m_nVideoSystem == 0) return CMXFDataReader::GetInOut(pIn, pOut, pVideoSystem);
  *pVideoSystem = m_nVideoSystem;
  const uint32_t in = ClipCountFromDouble(static_cast<double>(m_nFieldsPerFrame) * static_cast<double>(m_nStart));
  const double field = TcGetFieldDuration(static_cast<VrkTbx::VideoSystem>(m_nVideoSystem));
  if (pIn) *pIn = in;
  // A started field counts as a whole one: 10.01 seconds at 0.02 per field is 500.5, rounded up to
  // 501, and an in point of 20 makes it 521.
  if (pOut) *pOut = ClipCountFromDouble(std::ceil(m_dDurationSeconds / field) + in);
  return 0;
}

double COPAtomAudioReader::GetTimeAtOffset(uint64_t nOffset) {
  // The offset passed in is not used here, as the first member's own position determines the time.
  if (!m_members.empty()) return m_members.front()->GetTimeAtOffset(m_members.front()->ReadPosition());
  const uint32_t bytes = m_nQuantisationBits / 8;
  // The value -1.0 means no time is known; the block readers test for it when picking a member's
  // time.
  if (bytes == 0 || nOffset < m_nEssenceStart) return -1.0;
  return static_cast<double>(nOffset - m_nEssenceStart) / (bytes * 48000.0);
}

// Takes EditRate as a field rate: 50 becomes 25 frames of two fields. Without that parameter
// nothing changes.
void COPAtomAudioReader::SetParameters(std::shared_ptr<zok::IGenericParameters> params) {
  if (!params || !params->HasDouble("EditRate")) return;
  const double rate = params->GetDouble("EditRate");
  m_pParameters->SetDouble("EditRate", rate);
  m_nFieldsPerFrame = 2;
  m_dEditRate = rate * 0.5;
  // The length in seconds depends on the rate and has to be derived again: 250 units at 25 are 10
  // seconds.
  m_dDurationSeconds = m_dEditRate > 0 ? static_cast<double>(m_nDuration) / m_dEditRate : 0;
  // Members keep their own rate and duration, which the parent's seeks and in/out queries rely on,
  // so they need the same update.
  for (auto& m : m_members) m->SetParameters(params);
}
