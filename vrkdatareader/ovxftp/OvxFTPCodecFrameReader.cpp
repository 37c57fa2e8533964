#include "vrkdatareader/ovxftp/OvxFTPCodecFrameReader.h"

#include <algorithm>
#include <cstring>

#include "vrkdatareader/base/ReaderLog.h"

namespace {

constexpr int32_t kDNxHDEssence = 35;
constexpr int32_t kDvcProEssence = 51;
constexpr int32_t kPastEnd = -2;     // the base reader: past the clip's OUT
constexpr int32_t kBeforeIn = -3;    // ... before its IN (backward) or too small a buffer
constexpr int32_t kTooSmall = 101;

// Byte 5 of a VC-3 header ending in 01: the frame is one field.
bool IsSingleFieldHeader(const uint8_t* field, uint32_t size) { return size > 5 && (field[5] & 3) == 1; }

}  // namespace

COvxFTPCodecFrameReader::COvxFTPCodecFrameReader(const std::string& sClipPath) : COvxFTPDataReader(2, sClipPath) {}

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
    size = std::max<uint32_t>(stored, static_cast<uint32_t>(std::max<int32_t>(FieldSize(), 0)));
    return kTooSmall;
  }
  std::memcpy(dest, at, stored);
  single = IsSingleFieldHeader(dest, stored);
  const int32_t padded = GetFieldPadding(dest, stored, capacity);
  if (padded <= 0) {
    LOG4CXX_ERROR(VrkReaderLogger(), "OvxFTPCodecFrameReader: a field unit has no usable VC-3 header");
    return -1;
  }
  size = static_cast<uint32_t>(padded);
  if (size > capacity) {
    Undo(bNext, 1);
    return kTooSmall;
  }
  return 0;
}

int32_t COvxFTPCodecFrameReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  std::lock_guard<std::recursive_mutex> lock(m_readerLock);
  if (EssenceType() == kDvcProEssence) return ReadDvcPro(true, ppData, nCapacity, pnSize, pTime);
  if (EssenceType() != kDNxHDEssence) return COvxFTPDataReader::GetNextData(ppData, nCapacity, pnSize, pTime);
  if (pnSize) *pnSize = 0;
  uint8_t* base = ppData ? *ppData : nullptr;
  // Without a caller buffer the fields are padded in the reader's own buffer, never in the block.
  if (base == nullptr) {
    m_own.resize(kOwnBufferSize);
    base = m_own.data();
    nCapacity = kOwnBufferSize;
  }
  uint32_t total = 0;
  for (int i = 0; i < 2; ++i) {
    uint32_t size = 0;
    bool single = false;
    const int32_t result = ReadPadded(true, base + total, nCapacity - total, size, i == 0 ? pTime : nullptr, single);
    if (result != 0) {
      // A last frame of one field ends the clip.
      if (i == 1 && result == kPastEnd) break;
      if (result == kTooSmall) {
        Undo(true, i);
        if (pnSize) *pnSize = total + size;
      }
      return result;
    }
    total += size;
    if (pnSize) *pnSize = total;
    if (i == 0 && single) break;
  }
  if (ppData && *ppData == nullptr) *ppData = base;
  return 0;
}

int32_t COvxFTPCodecFrameReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  std::lock_guard<std::recursive_mutex> lock(m_readerLock);
  if (EssenceType() == kDvcProEssence) return ReadDvcPro(false, ppData, nCapacity, pnSize, pTime);
  if (EssenceType() != kDNxHDEssence) return COvxFTPDataReader::GetPrevData(ppData, nCapacity, pnSize, pTime);
  if (pnSize) *pnSize = 0;
  uint8_t* base = ppData ? *ppData : nullptr;
  if (base == nullptr) {
    m_own.resize(kOwnBufferSize);
    base = m_own.data();
    nCapacity = kOwnBufferSize;
  }
  // Backward the later field comes first.
  uint32_t second = 0;
  bool single = false;
  int32_t result = ReadPadded(false, base, nCapacity, second, pTime, single);
  if (result != 0) {
    if (result == kTooSmall && pnSize) *pnSize = single ? second : 2 * second;
    return result;
  }
  uint32_t total = second;
  if (!single) {
    if (2ull * second > nCapacity) {
      Undo(false, 1);
      if (pnSize) *pnSize = 2 * second;
      return kTooSmall;
    }
    std::memmove(base + second, base, second);
    uint32_t first = 0;
    result = ReadPadded(false, base, second, first, pTime, single);
    if (result == kBeforeIn) {
      // Only the later field lies in the clip: handed on alone, where the caller expects it.
      std::memmove(base, base + second, second);
    } else if (result != 0) {
      return result;
    } else {
      total += first;
    }
  }
  if (pnSize) *pnSize = total;
  if (ppData && *ppData == nullptr) *ppData = base;
  return 0;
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
  if (ppData == nullptr) return 0;
  if (*ppData == nullptr) {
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
