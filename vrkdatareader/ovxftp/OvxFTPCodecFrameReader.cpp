/*
 * Turns the field units that the base clip reader finds in its blocks into the frames a codec
 * expects. The essence type picks the path: DNxHD units pass through ReadPadded and are joined by
 * ReadJoinedFields, DVCPRO frames go through ReadDvcPro, and other essences go straight to the
 * base reader. Both special paths fetch a unit as a pointer, test its size and call Undo when the
 * caller's buffer is too small, so that the same frame can be asked for again. The base reader
 * holds the position, and m_own holds a DVCPRO frame for callers that bring no buffer.
 */
#include "vrkdatareader/ovxftp/OvxFTPCodecFrameReader.h"

#include <algorithm>
#include <cstring>

#include "vrkdatareader/base/ReaderLog.h"
#include "vrkdatareader/essence/FieldUnitJoin.h"

namespace {

constexpr qvn::media::MediaFile kDNxHDEssence = qvn::media::MediaFile::kVrkDnxhd;
constexpr qvn::media::MediaFile kDvcProEssence = qvn::media::MediaFile::kVrkDvcPro;
constexpr int32_t kPastEnd = -2;     // the base reader: past the clip's OUT
// ReadPadded passes a null pointer, which the base reader answers with an address instead of a
// capacity test, so in this file -3 stands for the IN limit.
constexpr int32_t kBeforeIn = -3;    // ... before its IN (backward) or too small a buffer
constexpr int32_t kTooSmall = 101;

// Byte 5 of a VC-3 header ending in 01: the frame is one field.
bool IsSingleFieldHeader(const uint8_t* field, uint32_t size) { return size > 5 && (field[5] & 3) == 1; }

}  // namespace

COvxFTPCodecFrameReader::COvxFTPCodecFrameReader(const std::string& sClipPath) : COvxFTPDataReader(2, sClipPath) {}

// The preloading thread ends before this part of the reader goes.
COvxFTPCodecFrameReader::~COvxFTPCodecFrameReader() { TerminatePreloading(); }

// A unit read forward is undone by a skip backward and the other way round. The skips may fetch
// the neighbouring block again when the unit was the first or last of its block.
void COvxFTPCodecFrameReader::Undo(bool bNext, int count) {
  for (int i = 0; i < count; ++i) {
    if (bNext) {
      COvxFTPDataReader::SkipPrevData();
    } else {
      COvxFTPDataReader::SkipNextData();
    }
  }
}

int32_t COvxFTPCodecFrameReader::ReadPadded(bool bNext, uint8_t* dest, uint32_t capacity, uint32_t& size,
                                            double* pTime, bool& single) {
  size = 0;
  uint32_t stored = 0;
  // The stored unit's size first: the caller's capacity may not hold it.
  uint8_t* at = nullptr;
  const int32_t result = bNext ? COvxFTPDataReader::GetNextData(&at, 0, &stored, pTime)
                               : COvxFTPDataReader::GetPrevData(&at, 0, &stored, pTime);
  if (result != 0) return result;
  if (stored > capacity) {
    Undo(bNext, 1);
    // The larger of both sizes is reported, as a trimmed unit grows when padded: 180000 stored
    // bytes with a FieldSize() of 250000 ask for 250000. A negative FieldSize() counts as 0, since
    // the cast would make it huge.
    size = std::max<uint32_t>(stored, static_cast<uint32_t>(std::max<int32_t>(FieldSize(), 0)));
    return kTooSmall;
  }
  // The unit is copied out first because it lies in the cached block, which the padding must not
  // change.
  std::memcpy(dest, at, stored);
  single = IsSingleFieldHeader(dest, stored);
  const int32_t padded = GetFieldPadding(dest, stored, capacity);
  if (padded <= 0) {
    LOG4CXX_ERROR(VrkReaderLogger(), "OvxFTPCodecFrameReader: a field unit has no usable VC-3 header");
    return -1;
  }
  size = static_cast<uint32_t>(padded);
  // A trimmed unit may fit where the padded one does not: 180000 bytes stored, 250000 padded,
  // 200000 of capacity. The size already holds the padded length for the caller's next try.
  if (size > capacity) {
    Undo(bNext, 1);
    return kTooSmall;
  }
  return 0;
}

// The lock is recursive, as the base calls take it again. Holding it over the whole frame keeps
// another thread from moving the position between two fields or before an Undo.
int32_t COvxFTPCodecFrameReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  std::lock_guard<std::recursive_mutex> lock(m_readerLock);
  if (EssenceType() == kDvcProEssence) return ReadDvcPro(true, ppData, nCapacity, pnSize, pTime);
  if (EssenceType() != kDNxHDEssence) return COvxFTPDataReader::GetNextData(ppData, nCapacity, pnSize, pTime);
  return VrkDataReader::ReadJoinedFields(
      true, ppData, nCapacity, pnSize, pTime, m_own, kOwnBufferSize,
      VrkDataReader::FieldUnitCodes{kTooSmall, kPastEnd, kBeforeIn},
      [this](bool next, uint8_t* dest, uint32_t cap, uint32_t& size, double* time, bool& single) {
        return ReadPadded(next, dest, cap, size, time, single);
      },
      [this](bool next, uint32_t n) { Undo(next, n); });
}

int32_t COvxFTPCodecFrameReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  std::lock_guard<std::recursive_mutex> lock(m_readerLock);
  if (EssenceType() == kDvcProEssence) return ReadDvcPro(false, ppData, nCapacity, pnSize, pTime);
  if (EssenceType() != kDNxHDEssence) return COvxFTPDataReader::GetPrevData(ppData, nCapacity, pnSize, pTime);
  return VrkDataReader::ReadJoinedFields(
      false, ppData, nCapacity, pnSize, pTime, m_own, kOwnBufferSize,
      VrkDataReader::FieldUnitCodes{kTooSmall, kPastEnd, kBeforeIn},
      [this](bool next, uint8_t* dest, uint32_t cap, uint32_t& size, double* time, bool& single) {
        return ReadPadded(next, dest, cap, size, time, single);
      },
      [this](bool next, uint32_t n) { Undo(next, n); });
}

int32_t COvxFTPCodecFrameReader::ReadDvcPro(bool bNext, uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize,
                                            double* pTime) {
  if (pnSize) *pnSize = 0;
  uint8_t* at = nullptr;
  uint32_t stored = 0;
  const int32_t result = bNext ? COvxFTPDataReader::GetNextData(&at, 0, &stored, pTime)
                               : COvxFTPDataReader::GetPrevData(&at, 0, &stored, pTime);
  if (result != 0) return result;
  // The geometry from the first frame's size, the clip's system and aspect.
  if (!m_dvcpro) {
    // The helper is kept only once it has understood a frame, so after a failure the next frame is
    // analysed afresh. Later frames reuse the first one's geometry.
    auto helper = std::make_unique<CVrkDVCProHelper>();
    if (!helper->AnalyseFrameSize(at, stored, static_cast<uint8_t>(GetVideoSystem()), AspectCode())) {
      LOG4CXX_ERROR(VrkReaderLogger(), "OvxFTPCodecFrameReader: DVCPRO frame of " << stored << " bytes not understood");
      return 123;
    }
    m_dvcpro = std::move(helper);
  }
  if (!m_dvcpro->ReorderDIFBlocks(at, stored)) {
    LOG4CXX_ERROR(VrkReaderLogger(), "OvxFTPCodecFrameReader: DVCPRO frame of " << stored << " bytes not reordered");
    return 123;
  }
  const uint32_t size = m_dvcpro->OutputLength();
  if (pnSize) *pnSize = size;
  // A null ppData asks for the size alone, yet the frame counts as read and the position stays
  // behind it.
  if (ppData == nullptr) return 0;
  if (*ppData == nullptr) {
    // The frame in m_own lasts until the next one delivered this way overwrites it.
    m_own.assign(m_dvcpro->OutputStart(), m_dvcpro->OutputStart() + size);
    *ppData = m_own.data();
    return 0;
  }
  if (nCapacity < size) {
    Undo(bNext, 1);
    return kTooSmall;
  }
  std::memcpy(*ppData, m_dvcpro->OutputStart(), size);
  return 0;
}
