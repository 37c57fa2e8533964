#pragma once

#include <cstdint>

#include "imaging/frame/FourCC.h"

// The one picture type: a progressive picture, an interlaced frame or a single
// field in one 64-byte aligned block, with its geometry, chroma format and the
// FourCC that names the byte layout (interpreted by the image processors).
// Lines carry no padding: the line pitch is the line length.
class CYUVFrame {
 public:
  // Largest width x height accepted by MemAlloc.
  static constexpr uint32_t kMaxSamples = 0x4000000u;

  CYUVFrame() = default;
  virtual ~CYUVFrame();
  CYUVFrame(const CYUVFrame&) = delete;
  CYUVFrame& operator=(const CYUVFrame&) = delete;

  // 0 on success, 1 for an unsupported chroma format (geometry zeroed, buffer
  // kept), -4 for a picture above kMaxSamples (frame left as it was), -2 when
  // no buffer could be had (or the size is 0). The buffer is reallocated only
  // when the total byte size changes.
  int MemAlloc(uint16_t nWidth, uint16_t nHeight, int32_t nChromaFormat, uint32_t nFourCC);
  // Clears every field and releases the buffer; 0.
  int Free();
  // Makes this frame an exact copy of src: -1 for a null source, 2 when the
  // frame cannot take the source's geometry (or anything else fails), else 0.
  int CopyFrom(const CYUVFrame* src);
  // Makes the frame a view of memory it does not own (a field of a larger
  // picture) with this geometry, its own buffer released: MemAlloc to another
  // size, Free and the destructor let go of the memory without freeing it.
  // MemAlloc's codes; -2 for null memory (the frame then has no buffer).
  int Borrow(uint8_t* pMemory, uint16_t nWidth, uint16_t nHeight, int32_t nChromaFormat, uint32_t nFourCC);
  // Lets go of borrowed memory, the geometry kept; an own buffer stays.
  void Unborrow();
  bool IsBorrowed() const { return m_bBorrowed; }

  // Bytes of the whole buffer.
  uint32_t TotalSize() const {
    return static_cast<uint32_t>(lumaSize) + 2u * static_cast<uint32_t>(chromaSize);
  }

  uint8_t* buffer = nullptr;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t chromaWidth = 0;
  uint16_t chromaHeight = 0;
  int32_t chromaFormat = 0;  // 1 4:2:0, 2 4:2:2, 3 4:4:4
  int32_t progressive = 0;
  uint8_t aspectCode = 0;    // 3 wide screen
  uint32_t fourCC = 0;
  int32_t lumaSize = 0;
  int32_t chromaSize = 0;

 private:
  // Sets the geometry fields; MemAlloc's codes 0, 1 and -4.
  int SetGeometry(uint16_t nWidth, uint16_t nHeight, int32_t nChromaFormat, uint32_t nFourCC);
  void ReleaseBuffer();

  bool m_bBorrowed = false;
};

// True for the packed layouts whose chroma format MemAlloc forces to 4:2:2.
bool IsForced422FourCC(uint32_t nFourCC);
