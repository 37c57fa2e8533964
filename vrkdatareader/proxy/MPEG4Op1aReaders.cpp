#include "vrkdatareader/proxy/MPEG4Op1aReaders.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sizes/PictureAspect.h"
#include "platform/mxf/MxfDictionary.h"

using qvn::media::VideoDataType;

namespace {

// Cap on any element's length, sound and system items included. It keeps the later casts to
// uint32_t lossless and the rounding up to 4096 from wrapping.
constexpr uint64_t kMaxPicture = 64u << 20;

// 06 0E 2B 34 02 xx 01 01 0D 01 03 01 04 ...: the system item of a content package.
bool IsSystemItemKey(const uint8_t* k) {
  // Bytes 5 to 7 and 13 to 15 are not compared, so variants that differ there match too.
  static constexpr uint8_t kTail[5] = {0x0D, 0x01, 0x03, 0x01, 0x04};
  return k[4] == 0x02 && std::memcmp(k + 8, kTail, 5) == 0;
}

uint32_t PictureFlags(uint8_t stored) {
  static constexpr uint32_t kByType[4] = {1, 0, 2, 4};
  return kByType[stored & 3] | ((stored & 0x80) ? 8 : 0);
}

}  // namespace

const uint8_t CMPEG4Op1aVideoReader::kHeader[kHeaderSize] = {
    0x00, 0x00, 0x01, 0xB0, 0x94, 0x00, 0x00, 0x01, 0xB5, 0x08, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00, 0x01, 0x20,
    0x05, 0x10, 0x40, 0x06, 0x68, 0x58, 0x21, 0x20, 0xA3, 0x00, 0x00, 0x00, 0x01, 0xB3, 0x00, 0x10, 0x07};

CMPEG4Op1aReaderBase::CMPEG4Op1aReaderBase(int32_t nDataKind, std::string sName)
    : CMXFDataReader(nDataKind, 0x10000, std::move(sName)) {}

int32_t CMPEG4Op1aReaderBase::Initialize(int32_t nMode) {
  const int32_t r = CMXFDataReader::Initialize(nMode);
  if (r != 0) return r;
  if (m_segments.empty() || (m_partitions.empty() && !m_pHeader)) return -1;
  // The first partition with index entries in its generic segment (ffmpeg
  // writes the table into a later partition than the first).
  const Vrk_Mxf::CMXFPartition* indexed = nullptr;
  if (m_pHeader && !m_pHeader->indexEntries.empty()) indexed = m_pHeader.get();
  for (size_t i = 0; !indexed && i < m_partitions.size(); ++i)
    if (!m_partitions[i]->indexEntries.empty()) indexed = m_partitions[i].get();
  if (!indexed) return -1;
  const auto& entries = indexed->indexEntries;
  m_frames.assign(entries.size(), {});
  // Stream offsets count from the first segment's essence. With essence at 0x4000, a stream offset
  // of 0x1000 and a first slice offset of 0x800, the picture is at 0x5000 and the sound at 0x5800.
  const uint64_t base = m_segments.front().essenceStart;
  for (size_t i = 0; i < entries.size(); ++i) {
    m_frames[i].offset = base + entries[i].streamOffset;
    if (m_nDataKind == VrkDataReader::kDataKindAudio && !entries[i].sliceOffsets.empty())
      m_frames[i].offset += entries[i].sliceOffsets.front();
    m_frames[i].flags = PictureFlags(entries[i].flags);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    // Entry i's temporal offset leads from display position i to the stored position, so this
    // inverts the mapping. For I P B B shown as I B B P, display entry 3 has offset -2, and stored
    // frame 1 gets display 3. Targets outside the table are dropped.
    const int64_t stored = int64_t(i) + entries[i].temporalOffset;
    if (stored >= 0 && stored < int64_t(m_frames.size())) m_frames[size_t(stored)].display = static_cast<uint32_t>(i);
  }
  m_nOrigin = m_nPictureOrigin;
  m_nEntry = 0;
  return 0;
}

double CMPEG4Op1aReaderBase::EntryTime(uint32_t nEntry) const {
  if (nEntry >= m_frames.size() || m_dFieldRate <= 0) return 0;
  // Converted to double before subtracting, so a picture shown before the origin gets a negative
  // time instead of wrapping. Display 5 with origin 2, two fields a frame and a field rate of 50
  // gives 0.12 s.
  return (double(m_frames[nEntry].display) - double(m_nOrigin)) * m_nFieldsPerFrame / m_dFieldRate;
}

int32_t CMPEG4Op1aReaderBase::GoToEntry(int64_t n, int64_t* pnReached, bool bBackToI) {
  if (n < 0) n = 0;
  int64_t entry = m_nFieldsPerFrame == 2 ? n / 2 : n;
  if (entry >= int64_t(m_frames.size())) return -1;
  if (bBackToI)
    while (entry > 0 && !(m_frames[size_t(entry)].flags & 1)) --entry;
  if (pnReached) {
    const int64_t display = int64_t(m_frames[size_t(entry)].display) * (m_nFieldsPerFrame == 2 ? 2 : 1);
    *pnReached = std::max<int64_t>(display - m_nOrigin, 0);
  }
  m_nEntry = static_cast<uint32_t>(entry);
  return Seek(m_frames[size_t(entry)].offset) == 0 ? 0 : -1;
}

int32_t CMPEG4Op1aReaderBase::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  int64_t reached = 0;
  const int32_t r = GoToEntry(nField, &reached, true);
  if (r == 0 && pnReached) *pnReached = static_cast<int32_t>(std::min<int64_t>(reached, INT32_MAX));
  return r;
}

int32_t CMPEG4Op1aReaderBase::GoToTimeOffset(double* pSeconds) {
  if (!pSeconds) return -1;
  // Written as a negation so that NaN, like a negative time, becomes 0.
  if (!(*pSeconds >= 0)) *pSeconds = 0;
  const double f = *pSeconds * 2 * m_dEditRate + 0.5;
  // Tested before the cast, since converting a double beyond int32_t's range is undefined.
  if (f >= 2147483647.0) return -1;
  return GoToFieldOffset(static_cast<int32_t>(f), nullptr);
}

int32_t CMPEG4Op1aReaderBase::GoToDataStart() {
  m_nEntry = 0;
  return CMXFDataReader::GoToDataStart();
}

int32_t CMPEG4Op1aReaderBase::GoToDataEnd() {
  if (m_segments.empty() || !m_segments.back().partition) return -1;
  // One past the last index, meaning no segment is current.
  m_nCurrentSegment = m_segments.size();
  return Seek(m_segments.back().partition->endOffset);
}

// On success the read position is at the first byte of the element's value, ready to be copied or
// skipped. The loop limit stops a long run of system items from holding the reader.
bool CMPEG4Op1aReaderBase::ReadElementHeader(uint64_t* pnLength) {
  // A content package may open with a system item (and fill): they are not essence.
  for (int guard = 0; guard < 16; ++guard) {
    if (SkipFill() != 0) return false;
    if (!EnsureBuffered(24) || !Vrk_Mxf::Dictionary::HasSmptePrefix(m_pRead)) return false;
    uint8_t key[16];
    if (!ReadKlvKey(key, pnLength) || *pnLength > kMaxPicture) return false;
    if (!IsSystemItemKey(key)) return true;
    if (SkipBytes(static_cast<uint32_t>(*pnLength)) != 0) return false;
  }
  return false;
}

// ---- video ----

int32_t CMPEG4Op1aVideoReader::Initialize(int32_t nMode) {
  const int32_t r = CMPEG4Op1aReaderBase::Initialize(nMode);
  if (r != 0) return r;
  m_bHeaderPending = true;
  return 0;
}

int CMPEG4Op1aVideoReader::OnPictureDescriptor(const uint8_t* p, uint64_t n) {
  uint64_t at = 0;
  while (n - at > 2 && n - at >= 4) {
    const uint16_t tag = ReadUInt16BE(p + at);
    const uint16_t len = ReadUInt16BE(p + at + 2);
    const uint8_t* v = p + at + 4;
    // Besides rejecting a truncated item, this keeps AT from passing N, so the unsigned n - at in
    // the loop condition cannot wrap.
    if (len > n - at - 4) break;
    if (tag == 0x320E && len >= 8) {
      // The nearer of 4:3 and 16:9; a ratio of nothing leaves it.
      if (const uint8_t code = qvn::platform::AspectCodeOfDisplayRatio(ReadUInt32BE(v), ReadUInt32BE(v + 4));
          code != qvn::platform::kAspectUnknown)
        m_nAspect = code;
    } else if (tag == 0x3202 && len == 4) {
      m_nHeight = ReadUInt32BE(v);
    } else if (tag == 0x3203 && len == 4) {
      m_nWidth = ReadUInt32BE(v);
    } else if (tag == 0x320C && len == 1) {
      // Frame layout 0 is full frame; any other layout counts as interlaced.
      m_bProgressive = v[0] == 0;
    }
    at += 4 + uint64_t(len);
  }
  return 0;
}

int32_t CMPEG4Op1aVideoReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!pnSize) return -1;
  if (m_nEntry >= m_frames.size()) return 100;
  if (!ppData || !*ppData) return 102;
  const uint32_t first = m_nEntry;
  // The group: this picture and the ones up to the next I picture.
  uint32_t last = first + 1;
  while (last < m_frames.size() && !(m_frames[last].flags & 1)) ++last;
  // Its size first: a group that does not fit is refused whole, with the size, and nothing moves.
  uint64_t needed = m_bHeaderPending ? kHeaderSize : 0;
  std::vector<uint64_t> lengths;
  for (uint32_t e = first; e < last; ++e) {
    uint64_t len = 0;
    if (Seek(m_frames[e].offset) != 0) return 100;
    // Topping up first lets data that ends here be reported as 100 rather than as a bad header.
    if (m_nBytesLeft < 24) FillBuffer();
    if (m_nBytesLeft < 24) return 100;
    if (!ReadElementHeader(&len)) {
      Seek(m_frames[first].offset);
      return -1;
    }
    lengths.push_back(len);
    needed += len;
  }
  // The entry and the pending header are left as they were, so a retry with a larger buffer
  // returns the same group, header included.
  if (needed > nCapacity) {
    *pnSize = static_cast<uint32_t>(std::min<uint64_t>(needed, 0xFFFFFFFFu));
    Seek(m_frames[first].offset);
    return 101;
  }
  if (pTime) *pTime = EntryTime(first);
  uint8_t* out = *ppData;
  uint32_t written = 0;
  if (m_bHeaderPending) {
    std::memcpy(out, kHeader, kHeaderSize);
    written = kHeaderSize;
  }
  for (uint32_t e = first; e < last; ++e) {
    // This also moves m_nEntry, which is set to the group's end once all pictures are copied.
    GoToEntry(EntryArgument(e), nullptr, false);
    uint64_t len = 0;
    // The capacity check relied on the measured lengths, so a differing one must not reach the
    // copy.
    if (!ReadElementHeader(&len) || len != lengths[e - first]) return -1;
    const uint32_t n = static_cast<uint32_t>(len);
    if (n > m_nBufferCapacity) {
      // The picture must lie whole in the buffer for the copy. Sizes round up to 4096: 70000
      // becomes 73728.
      const uint64_t grown = (uint64_t(n) + 4095) / 4096 * 4096;
      if (ResizeBuffer(static_cast<uint32_t>(grown)) != 0) return -1;
    }
    if (!EnsureBuffered(n)) return 100;
    std::memcpy(out + written, m_pRead, n);
    Consume(n);
    written += n;
  }
  m_bHeaderPending = false;
  m_nEntry = last;
  if (m_nEntry < m_frames.size()) Seek(m_frames[m_nEntry].offset);
  *pnSize = written;
  return 0;
}

bool CMPEG4Op1aVideoReader::GetVideoInfo(VrkDataReader::VideoInfo* pInfo) {
  if (!pInfo) return true;
  pInfo->videoDataType = VideoDataType::kMp4Art;
  pInfo->width = m_nWidth;
  pInfo->height = m_nHeight;
  pInfo->progressive = m_bProgressive ? 1 : 0;
  pInfo->aspect = m_nAspect;
  // Width picks the band and height the code within it: 720x576 gives kSd576, 1280x720 gives
  // kHd720. In the two lower bands a height above 288 or 576 leaves the resolution untouched.
  if (m_nWidth <= 352) {
    if (m_nHeight <= 264) pInfo->resolution = qvn::media::ResolutionCode::kLow525;
    else if (m_nHeight <= 288) pInfo->resolution = qvn::media::ResolutionCode::kLow625;
  } else if (m_nWidth > 720) {
    pInfo->resolution = m_nHeight > 720 ? qvn::media::ResolutionCode::kHd1080 : qvn::media::ResolutionCode::kHd720;
  } else {
    if (m_nHeight <= 528) pInfo->resolution = qvn::media::ResolutionCode::kSd480;
    else if (m_nHeight <= 576) pInfo->resolution = qvn::media::ResolutionCode::kSd576;
  }
  return true;
}

int32_t CMPEG4Op1aVideoReader::GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) {
  if (pRate) *pRate = static_cast<int32_t>(std::lround(m_dEditRate));
  if (pUnitSize) *pUnitSize = static_cast<int32_t>(m_nEditUnitByteCount);
  if (pAspect) *pAspect = m_nAspect;
  return 0;
}

// ---- audio ----

int32_t CMPEG4Op1aAudioReader::Initialize(int32_t nMode) {
  // Cleared before the base runs, because OnSoundDescriptor only adds to it and a later reset
  // would lose what was counted.
  m_nDescriptors = 0;
  return CMPEG4Op1aReaderBase::Initialize(nMode);
}

int CMPEG4Op1aAudioReader::OnSoundDescriptor(const uint8_t* p, uint64_t n) {
  uint64_t at = 0;
  while (n - at >= 4) {
    const uint16_t tag = ReadUInt16BE(p + at);
    const uint16_t len = ReadUInt16BE(p + at + 2);
    const uint8_t* v = p + at + 4;
    if (len > n - at - 4) break;
    // The last byte of a big-endian 32-bit value, which holds values up to 255.
    if (tag == 0x3D01 && len == 4) m_nBits = v[3];
    if (tag == 0x3D07 && len == 4) m_nChannels = v[3];
    at += 4 + uint64_t(len);
  }
  // Counted even when neither tag is present: ReadUnit expects one sound element per descriptor.
  ++m_nDescriptors;
  return 0;
}

int32_t CMPEG4Op1aAudioReader::ReadUnit(uint32_t nEntry, uint8_t* pDest, uint32_t nCapacity, uint32_t* pnSize) {
  if (GoToEntry(EntryArgument(nEntry), nullptr, false) != 0) return 100;
  FillBuffer();
  // All the unit's elements are measured before any is copied.
  uint64_t needed = 0;
  const uint64_t start = m_frames[nEntry].offset;
  // Without descriptors one element is still read.
  const uint32_t count = std::max<uint32_t>(m_nDescriptors, 1);
  for (uint32_t d = 0; d < count; ++d) {
    uint64_t len = 0;
    if (!ReadElementHeader(&len)) return -1;
    needed += len;
    if (SkipBytes(static_cast<uint32_t>(len)) != 0) return 100;
    SkipFill();
  }
  // Two elements of 320 bytes need 640; with room for 500 the caller gets 101 and 640, and nothing
  // is copied.
  if (needed > nCapacity) {
    *pnSize = static_cast<uint32_t>(std::min<uint64_t>(needed, 0xFFFFFFFFu));
    Seek(start);
    return 101;
  }
  Seek(start);
  uint32_t written = 0;
  for (uint32_t d = 0; d < count; ++d) {
    uint64_t len = 0;
    if (!ReadElementHeader(&len)) return -1;
    const uint32_t n = static_cast<uint32_t>(len);
    if (n > m_nBufferCapacity && ResizeBuffer((n + 4095) / 4096 * 4096) != 0) return -1;
    if (!EnsureBuffered(n)) return 100;
    std::memcpy(pDest + written, m_pRead, n);
    Consume(n);
    written += n;
    SkipFill();
  }
  *pnSize = written;
  return 0;
}

int32_t CMPEG4Op1aAudioReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!pnSize) return -1;
  if (m_nEntry >= m_frames.size()) return 100;
  if (!ppData || !*ppData) return 102;
  const uint32_t entry = m_nEntry;
  const int32_t r = ReadUnit(entry, *ppData, nCapacity, pnSize);
  if (r != 0) return r;
  if (pTime) *pTime = EntryTime(entry);
  m_nEntry = entry + 1;
  return 0;
}

// The unit before the current one, which becomes current.
int32_t CMPEG4Op1aAudioReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!pnSize) return -1;
  if (m_nEntry == 0 || m_frames.empty()) return 100;
  if (!ppData || !*ppData) return 102;
  // The clamp makes a cursor at the table's end yield the last unit: 10 of 10 gives entry 9.
  const uint32_t entry = std::min<uint32_t>(m_nEntry, uint32_t(m_frames.size())) - 1;
  const uint32_t keep = m_nEntry;
  const int32_t r = ReadUnit(entry, *ppData, nCapacity, pnSize);
  if (r != 0) {
    // ReadUnit has already moved the cursor, so a failure must put it back.
    m_nEntry = keep;
    return r;
  }
  if (pTime) *pTime = EntryTime(entry);
  // Back to the unit's start, so GetNextData returns this same unit and another GetPrevData the
  // one before.
  GoToEntry(EntryArgument(entry), nullptr, false);
  return 0;
}

int32_t CMPEG4Op1aAudioReader::GoToTimeOffset(double* pSeconds) {
  if (!pSeconds) return -1;
  if (!(*pSeconds >= 0)) *pSeconds = 0;
  const double f = *pSeconds * 2 * m_dEditRate + 0.5;
  if (f >= 2147483647.0) return -1;
  int64_t reached = 0;
  const int32_t r = GoToEntry(static_cast<int64_t>(f), &reached, true);
  // Unlike the base version, reports the time reached: field 100 at an edit rate of 25 gives 2.0
  // s.
  if (r == 0 && m_dEditRate > 0) *pSeconds = double(reached) / (m_dEditRate * 2);
  return r;
}

int32_t CMPEG4Op1aAudioReader::GetAudioChannels(int32_t* pChannels, int32_t nCapacity) {
  for (int32_t i = 0; pChannels && i < std::min<int32_t>(int32_t(m_nDescriptors), nCapacity); ++i)
    pChannels[i] = static_cast<int32_t>(m_nChannels);
  // The full count whatever the capacity, so a null array can be used to ask for the size.
  return static_cast<int32_t>(m_nDescriptors);
}

int32_t CMPEG4Op1aAudioReader::GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) {
  formats.clear();
  for (uint32_t i = 0; i < m_nDescriptors; ++i) {
    VrkDataReader::AudioFormat f;
    f.sampleRate = 8000;
    f.bitsPerSample = static_cast<int32_t>(m_nBits);
    f.channels = static_cast<int32_t>(m_nChannels);
    f.formatCode = 6;
    formats.push_back(f);
  }
  // Returns total channels, not the number of formats: two descriptors of two channels give 4.
  return static_cast<int32_t>(m_nChannels * m_nDescriptors);
}

int32_t CMPEG4Op1aAudioReader::GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t*) {
  if (!pRate || !pUnitSize) return 1;
  *pRate = 48000;
  *pUnitSize = static_cast<int32_t>(m_nBits);
  return 0;
}
