/*
 * Allocates, borrows, copies and releases the memory behind a picture and keeps its geometry in
 * step with it. MemAlloc and Borrow both take their sizes from SetGeometry, and CopyFrom goes
 * through MemAlloc. TotalSize is computed from the size fields, and MemAlloc compares it before
 * and after the geometry change to decide whether the buffer can stay. Memory is let go of through
 * ReleaseBuffer, where the borrowed flag decides whether it is also freed.
 */
#include "imaging/frame/YUVFrame.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "imaging/frame/StreamCopy.h"
#include "imaging/processors/ImagingLog.h"
#include "toolbox/threads/CpuInfo.h"

namespace {
constexpr std::align_val_t kAlignment{64};
}

bool IsForced422FourCC(uint32_t nFourCC) {
  switch (nFourCC) {
    case fourcc::V422:
    case fourcc::YUY2:
    case fourcc::UY16:
    case fourcc::YU2F:
    case fourcc::YVYU:
    case fourcc::YUNV:
    case fourcc::UYNV:
    case fourcc::UYVY:
      return true;
    default:
      return false;
  }
}

CYUVFrame::~CYUVFrame() { ReleaseBuffer(); }

// The delete has to name the same alignment as the aligned new in MemAlloc. Calling this twice is
// harmless because the pointer is cleared.
void CYUVFrame::ReleaseBuffer() {
  if (buffer != nullptr && !m_bBorrowed) ::operator delete(buffer, kAlignment);
  buffer = nullptr;
  m_bBorrowed = false;
}

int CYUVFrame::SetGeometry(uint16_t nWidth, uint16_t nHeight, int32_t nChromaFormat, uint32_t nFourCC) {
  if (IsForced422FourCC(nFourCC)) nChromaFormat = 2;
  uint16_t cw = 0;
  uint16_t ch = 0;
  switch (nChromaFormat) {
    case 1:
      cw = nWidth / 2;
      ch = nHeight / 2;
      break;
    case 2:
      cw = nWidth / 2;
      ch = nHeight;
      break;
    case 3:
      cw = nWidth;
      ch = nHeight;
      break;
    default:
      // lumaSize and chromaSize stay, so TotalSize still describes the kept buffer and a later
      // MemAlloc compares against the right size.
      width = height = chromaWidth = chromaHeight = 0;
      chromaFormat = nChromaFormat;
      return 1;
  }
  // The largest product, 65535 x 65535 = 4294836225, still fits 32 bits, so the limit is compared
  // with a true value.
  const uint32_t nSamples = static_cast<uint32_t>(nWidth) * nHeight;
  if (nSamples > kMaxSamples) {
    // The frame keeps its previous geometry, which still describes its buffer.
    ImagingLog(LogLevel::Error, "video\\YUVFrame", "CYUVFrame::MemAlloc", 144,
               "Failed to allocate YUVFrame, too big : [" + std::to_string(nWidth) + ", " +
                   std::to_string(nHeight) + "]");
    return -4;
  }
  const uint32_t nFactor = nFourCC == fourcc::UY16 ? 2u : 1u;
  width = nWidth;
  height = nHeight;
  chromaFormat = nChromaFormat;
  chromaWidth = cw;
  chromaHeight = ch;
  fourCC = nFourCC;
  // 1920x1080 in 4:2:0 gives 2073600 luma bytes and 518400 for one chroma plane, 3110400 in total;
  // UY16 takes two bytes per sample.
  lumaSize = static_cast<int32_t>(nSamples * nFactor);
  chromaSize = static_cast<int32_t>(static_cast<uint32_t>(cw) * ch * nFactor);
  return 0;
}

int CYUVFrame::MemAlloc(uint16_t nWidth, uint16_t nHeight, int32_t nChromaFormat, uint32_t nFourCC) {
  // Must be read before SetGeometry overwrites the size fields.
  const uint32_t nOldSize = TotalSize();
  const int geometry = SetGeometry(nWidth, nHeight, nChromaFormat, nFourCC);
  if (geometry != 0) return geometry;
  const uint32_t nNewSize = TotalSize();
  if (nNewSize != nOldSize || buffer == nullptr) {
    ReleaseBuffer();
    if (nNewSize != 0) buffer = static_cast<uint8_t*>(::operator new(nNewSize, kAlignment, std::nothrow));
  }
  return buffer == nullptr ? -2 : 0;
}

int CYUVFrame::Borrow(uint8_t* pMemory, uint16_t nWidth, uint16_t nHeight, int32_t nChromaFormat,
                      uint32_t nFourCC) {
  // Done first, so the frame has no buffer after any failure below.
  ReleaseBuffer();
  const int geometry = SetGeometry(nWidth, nHeight, nChromaFormat, nFourCC);
  if (geometry != 0) return geometry;
  if (pMemory == nullptr || TotalSize() == 0) return -2;
  buffer = pMemory;
  m_bBorrowed = true;
  return 0;
}

void CYUVFrame::Unborrow() {
  if (m_bBorrowed) ReleaseBuffer();
}

int CYUVFrame::Free() {
  width = height = chromaWidth = chromaHeight = 0;
  chromaFormat = 0;
  progressive = 0;
  aspectCode = 0;
  fourCC = 0;
  lumaSize = chromaSize = 0;
  ReleaseBuffer();
  return 0;
}

int CYUVFrame::CopyFrom(const CYUVFrame* src) {
  if (src == nullptr) return -1;
  if (src == this) return 0;
  try {
    if (MemAlloc(src->width, src->height, src->chromaFormat, src->fourCC) != 0) return 2;
    const uint32_t n = TotalSize();
    // A source whose size fields promise less than its geometry is not read past.
    if (src->buffer == nullptr || src->TotalSize() < n) return 2;
    if (TbxHasSSE())
      StreamCopy(buffer, src->buffer, n);
    else
      std::memcpy(buffer, src->buffer, n);
    aspectCode = src->aspectCode;
    progressive = src->progressive;
    return 0;
  } catch (...) {
    ImagingLog(LogLevel::Error, "video\\YUVFrame", "CYUVFrame::CopyFrom", 202, "Exception");
    return 2;
  }
}
