/*
 * Turns the elements delivered by the base video reader into whole frames of four codecs, forwards
 * or backwards. DVCPRO and AVC-Intra convert one element into m_frame, DNxHD pads its fields and
 * has a shared helper join them, and ProRes joins one picture per element. DVCPRO and ProRes
 * refuse to read until their Initialize has succeeded. A caller's buffer too small for the frame
 * leaves the reading position where it was, so the call can be repeated with more room.
 */
#include "vrkdatareader/tarro/TarroCodecReaders.h"

#include <algorithm>
#include <cstring>

#include "vrkdatareader/base/MediaFileTypes.h"
#include "vrkdatareader/base/ReaderLog.h"
#include "vrkdatareader/essence/FieldUnitJoin.h"
#include "vrkdatareader/ovx/OvxVideoFormat.h"

namespace {

constexpr const char* kSource = "TarroVideoReader: ";

// Byte 5 of a VC-3 header ending in 01: the frame is one field.
bool IsSingleFieldHeader(const uint8_t* field, uint32_t size) { return size > 5 && (field[5] & 3) == 1; }

// The picture bytes a stored ProRes field adds to a frame after its first
// picture; the whole field when its header cannot be read.
uint64_t PictureBytes(const uint8_t* field, uint32_t size) {
  // The 16-bit value at the start is the length of the frame header; the picture header behind it
  // holds the picture size in its bytes 1 to 4. With a header of 148 bytes the size is read from
  // bytes 149 to 152, so at least 153 bytes must be present.
  if (size < 2) return size;
  const uint32_t header = ReadUInt16BE(field);
  if (uint64_t{header} + 5 > size) return size;
  return ReadUInt32BE(field + header + 1);
}

// A converted frame copied into the caller's buffer, or handed out.
void HandOut(uint8_t** ppData, const uint8_t* frame, uint32_t size) {
  // Without PPDATA the caller learns just the size and time, though the element has been read all
  // the same. A null *PPDATA receives a pointer into the reader's own frame, which the next
  // conversion overwrites. The copy below has no bound of its own: callers compare the capacity
  // first.
  if (ppData == nullptr) return;
  if (*ppData != nullptr) {
    std::memcpy(*ppData, frame, size);
  } else {
    *ppData = const_cast<uint8_t*>(frame);
  }
}

}  // namespace

// DNxHD ---------------------------------------------------------------------

CTarroDNxHDVideoReader::CTarroDNxHDVideoReader(int32_t, const std::string& sName) : CTarroVideoReader(sName, true) {}

int32_t CTarroDNxHDVideoReader::ReadPadded(bool bNext, uint8_t* dest, uint32_t capacity, uint32_t& size, double* pTime,
                                           bool& single) {
  // The base read may change the pointer it is given, so it gets a local copy; the header test and
  // the padding below work on DEST itself.
  uint8_t* at = dest;
  uint32_t read = 0;
  const int32_t result = bNext ? CTarroVideoReader::GetNextData(&at, capacity, &read, pTime)
                               : CTarroVideoReader::GetPrevData(&at, capacity, &read, pTime);
  // No UndoElements here, unlike the too-small case after padding, where the element has already
  // been read. FieldSize is raised to at least 0 before the cast, as a negative value would become
  // a huge size.
  if (result == kVrkBufferTooSmall) {
    // Not read: the padded size when a field was seen already, else the stored one.
    size = std::max<uint32_t>(read, static_cast<uint32_t>(std::max<int32_t>(FieldSize(), 0)));
    return result;
  }
  size = read;
  if (result != 0) return result;
  single = IsSingleFieldHeader(dest, read);
  // The capacity goes in as well, and the padded size may come back larger than it: a field padded
  // to 230000 bytes with room for 220000 reports 230000, so the caller knows what to allocate.
  const int32_t padded = GetFieldPadding(dest, read, capacity);
  if (padded <= 0) {
    LOG4CXX_ERROR(VrkReaderLogger(), kSource << "element " << ElementIndex() << " has no usable VC-3 header");
    return -1;
  }
  size = static_cast<uint32_t>(padded);
  if (size > capacity) {
    // The field is left where it was, unpadded.
    UndoElements(bNext, 1);
    return kVrkBufferTooSmall;
  }
  return 0;
}

int32_t CTarroDNxHDVideoReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  // The helper does the joining and gets the reading and undoing of elements as callbacks that
  // carry the direction. m_own is the buffer for calls that bring none.
  return VrkDataReader::ReadJoinedFields(
      true, ppData, nCapacity, pnSize, pTime, m_own, kOwnBufferSize,
      VrkDataReader::FieldUnitCodes{kVrkBufferTooSmall, kVrkNoMoreData, kVrkNoMoreData},
      [this](bool next, uint8_t* dest, uint32_t cap, uint32_t& size, double* time, bool& single) {
        return ReadPadded(next, dest, cap, size, time, single);
      },
      [this](bool next, uint32_t n) { UndoElements(next, n); });
}

int32_t CTarroDNxHDVideoReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  return VrkDataReader::ReadJoinedFields(
      false, ppData, nCapacity, pnSize, pTime, m_own, kOwnBufferSize,
      VrkDataReader::FieldUnitCodes{kVrkBufferTooSmall, kVrkNoMoreData, kVrkNoMoreData},
      [this](bool next, uint8_t* dest, uint32_t cap, uint32_t& size, double* time, bool& single) {
        return ReadPadded(next, dest, cap, size, time, single);
      },
      [this](bool next, uint32_t n) { UndoElements(next, n); });
}

// DVCPRO --------------------------------------------------------------------

CTarroDVCProVideoReader::CTarroDVCProVideoReader(int32_t, const std::string& sName) : CTarroVideoReader(sName, true) {}

int32_t CTarroDVCProVideoReader::Initialize(int32_t nMode) {
  // Cleared first, so that a failed Initialize leaves Convert refusing to read instead of using
  // the size of an earlier file.
  m_nFrameSize = 0;
  if (int32_t r = CTarroVideoReader::Initialize(nMode); r != 0) return r;
  bool bad = false;
  uint32_t size = 0;
  const uint8_t* p = CurrentEssence(&size, &bad);
  // Tested before the null pointer, so that malformed private data is told apart from a missing
  // element.
  if (bad) return -13;
  if (p == nullptr) return -12;
  VrkDataReader::VideoInfo info;
  FillVideoInfoFromFormatWord(info, m_pClipInfo->video_format, m_pClipInfo->video_codec);
  // Kept because ReorderDIFBlocks must be given the same aspect for each frame as the one the
  // frame size was worked out with.
  m_nAspect = info.aspect;
  auto helpers = FrameHelpers();
  // Without installed helpers the size is 0, which ends in the same code 45 as a frame they cannot
  // analyse.
  m_nFrameSize = helpers ? helpers->AnalyseDVCProFrameSize(p, size, m_pClipInfo->video_system, m_nAspect) : 0;
  if (m_nFrameSize == 0) {
    LOG4CXX_ERROR(VrkReaderLogger(), kSource << "DVCPRO frame of " << size << " bytes not understood");
    return 45;
  }
  m_frame.assign(m_nFrameSize, 0);
  return 0;
}

int32_t CTarroDVCProVideoReader::Convert(bool bNext, uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize,
                                         double* pTime) {
  if (m_nFrameSize == 0) return -1;
  // The frame size is fixed since Initialize, so it is reported and checked before the element is
  // read; a refusal for lack of room needs nothing undone.
  if (pnSize) *pnSize = m_nFrameSize;
  if (ppData && *ppData && nCapacity < m_nFrameSize) return kVrkBufferTooSmall;
  const uint8_t* p = nullptr;
  uint32_t size = 0;
  if (int32_t r = ReadElement(bNext, p, size, pTime); r != 0) return r;
  auto helpers = FrameHelpers();
  if (!helpers ||
      !helpers->ReorderDIFBlocks(p, size, m_pClipInfo->video_system, m_nAspect, m_frame.data(), m_nFrameSize)) {
    LOG4CXX_ERROR(VrkReaderLogger(), kSource << "DVCPRO frame of " << size << " bytes not reordered");
    return 123;
  }
  HandOut(ppData, m_frame.data(), m_nFrameSize);
  return 0;
}

int32_t CTarroDVCProVideoReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  return Convert(true, ppData, nCapacity, pnSize, pTime);
}

int32_t CTarroDVCProVideoReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  return Convert(false, ppData, nCapacity, pnSize, pTime);
}

// ProRes --------------------------------------------------------------------

CTarroProResVideoReader::CTarroProResVideoReader(int32_t, const std::string& sName) : CTarroVideoReader(sName, true) {}

int32_t CTarroProResVideoReader::Initialize(int32_t nMode) {
  // Stays false until a frame header has been read, and both read methods return -1 while it is.
  m_bReady = false;
  if (int32_t r = CTarroVideoReader::Initialize(nMode); r != 0) return r;
  bool bad = false;
  uint32_t size = 0;
  const uint8_t* p = CurrentEssence(&size, &bad);
  if (bad) return -13;
  if (p == nullptr) return -12;
  if (!ReadFrameHeader(p, size)) return 45;
  m_bReady = true;
  return 0;
}

// Reads one element per picture and joins them in the caller's buffer, or inside the ProRes helper
// when there is none. The frame is taken as a unit: a failed read or lack of room gives back the
// elements already read, while a join that fails (-12) still uses up the whole frame. GetPrevData
// depends on that difference.
int32_t CTarroProResVideoReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (pnSize) *pnSize = 0;
  if (!m_bReady) return -1;
  uint8_t* out = ppData ? *ppData : nullptr;
  const uint32_t pictures = PicturesPerFrame() ? PicturesPerFrame() : 1;
  int32_t result = 0;
  uint32_t frameSize = 0;
  for (uint32_t i = 0; i < pictures; ++i) {
    const uint8_t* field = nullptr;
    uint32_t size = 0;
    if (int32_t r = ReadElement(true, field, size, i == 0 ? pTime : nullptr); r != 0) {
      UndoElements(true, i);
      return r;
    }
    // A new frame starts with the first picture.
    if (i == 0) ReadFrameHeader(field, size);
    bool appended = false;
    if (out != nullptr) {
      // The join never runs past the caller's buffer: 101 with the room it needs.
      const uint64_t need = i == 0 ? uint64_t{size} + 8 : uint64_t{frameSize} + PictureBytes(field, size);
      // A first field of 90000 bytes needs 90008. If the frame then stands at 90008 and the second
      // field adds a picture of 80000, 170008 are needed. The current element counts as read,
      // hence I + 1 below.
      if (need > nCapacity) {
        UndoElements(true, i + 1);
        if (pnSize) *pnSize = static_cast<uint32_t>(std::min<uint64_t>(need, UINT32_MAX));
        return kVrkBufferTooSmall;
      }
      appended = AppendField(field, size, out, nCapacity, frameSize);
    } else {
      appended = ParseFrame(field, size);
    }
    // The loop goes on after a failed join, so that the remaining pictures are read and the
    // position ends on a frame boundary.
    if (!appended) {
      LOG4CXX_ERROR(VrkReaderLogger(), kSource << "ProRes element " << ElementIndex() << ": " << LastError());
      result = -12;
    }
  }
  if (out == nullptr) {
    // The joined frame belongs to the helper; the caller gets a pointer to it and no copy.
    const uint8_t* frame = GetFrame(frameSize);
    if (result == 0 && frame == nullptr) result = -12;
    if (result == 0 && ppData) *ppData = const_cast<uint8_t*>(frame);
  }
  if (pnSize) *pnSize = frameSize;
  return result;
}

// Steps back one frame, reads it forwards and steps back over it again, because pictures can be
// joined only in stored order. With two pictures per frame and the reader at element 10, it skips
// to 8, reads 8 and 9, and finishes at 8.
int32_t CTarroProResVideoReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_bReady) return -1;
  const uint32_t pictures = PicturesPerFrame() ? PicturesPerFrame() : 1;
  for (uint32_t i = 0; i < pictures; ++i) {
    const int32_t r = SkipPrevData();
    if (r == 0) continue;
    // Nothing before the start: the answer of every backward read there.
    if (i == 0 && r == 2) return kVrkNoMoreData;
    // The start was met in the middle of a frame, or a skip failed: the steps already taken are
    // undone and the call fails.
    UndoElements(false, i);
    LOG4CXX_ERROR(VrkReaderLogger(), kSource << "Failed to skip prev data");
    return -1;
  }
  const int32_t result = GetNextData(ppData, nCapacity, pnSize, pTime);
  // With 0 or -12 the frame was consumed and has to be stepped over again below. With other codes
  // GetNextData has already returned to the start of the frame, so just the skips made here remain
  // to be undone.
  if (result != 0 && result != -12) {
    // Nothing was read: back where the reader stood.
    UndoElements(false, pictures);
    return result;
  }
  for (uint32_t i = 0; i < pictures; ++i) {
    if (SkipPrevData() != 0) {
      LOG4CXX_ERROR(VrkReaderLogger(), kSource << "Failed to skip prev data");
      return -1;
    }
  }
  return result;
}

// AVC-Intra -----------------------------------------------------------------

CTarroAVCIntraVideoReader::CTarroAVCIntraVideoReader(int32_t, const std::string& sName)
    : CTarroVideoReader(sName, true) {}

int32_t CTarroAVCIntraVideoReader::Initialize(int32_t nMode) {
  // Set again on each Initialize, so that the first frame after reopening carries the parameter
  // sets too.
  m_bFirstFrame = true;
  if (int32_t r = CTarroVideoReader::Initialize(nMode); r != 0) return r;
  if (!m_pClipInfo) return -1;
  VrkDataReader::VideoInfo info;
  GetVideoInfo(&info);
  m_nFormatIndex = GetAvcIntraFormatIndex(info.videoDataType,
                                          info.resolution, VrkTbx::ClampVideoSystem(m_pClipInfo->video_system));
  return 0;
}

int32_t CTarroAVCIntraVideoReader::Convert(bool bNext, uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize,
                                           double* pTime) {
  if (!m_pClipInfo) return -1;
  const bool callerBuffer = ppData != nullptr && *ppData != nullptr;
  // A buffer and its capacity must come together: a buffer of 0 bytes or a capacity without a
  // buffer is refused before anything is read.
  if ((callerBuffer && nCapacity == 0) || (!callerBuffer && nCapacity != 0)) return kVrkBufferTooSmall;
  const uint8_t* p = nullptr;
  uint32_t size = 0;
  if (int32_t r = ReadElement(bNext, p, size, pTime); r != 0) return r;
  auto helpers = FrameHelpers();
  // The last argument is 0 until a frame has been handed out and 1 from then on.
  if (!helpers || !helpers->BuildAvcIntraFrameHeader(m_nFormatIndex, p, size, m_frame, m_bFirstFrame ? 0 : 1)) {
    LOG4CXX_ERROR(VrkReaderLogger(), kSource << "AVC-Intra frame of " << size << " bytes: no frame header built");
    return 123;
  }
  const auto frameSize = static_cast<uint32_t>(m_frame.size());
  if (pnSize) *pnSize = frameSize;
  // A frame that does not fit is reported with its size, never cut.
  if (callerBuffer && nCapacity < frameSize) {
    // The size is known only once the header is built, so the element has been read by now and
    // must be given back. m_bFirstFrame is untouched, so a retry builds the frame with its
    // parameter sets again.
    UndoElements(bNext, 1);
    return kVrkBufferTooSmall;
  }
  HandOut(ppData, m_frame.data(), frameSize);
  m_bFirstFrame = false;
  return 0;
}

int32_t CTarroAVCIntraVideoReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  return Convert(true, ppData, nCapacity, pnSize, pTime);
}

int32_t CTarroAVCIntraVideoReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  return Convert(false, ppData, nCapacity, pnSize, pTime);
}
