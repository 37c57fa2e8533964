#pragma once

// The base of the readers of clip-wrapped MXF files (OP-Atom, P2 cards): all
// of a file's essence in one KLV element, read edit unit by edit unit from
// behind its key.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vrkdatareader/mxf/MXFDataReader.h"

class CMXFClipReader : public CMXFDataReader {
 public:
  CMXFClipReader(int32_t nDataKind, std::string sName);

  // The file's parse, then the essence element's key and length: the read
  // position stands at the first edit unit.
  int32_t Initialize(int32_t nMode) override;
  // Back to the first edit unit, the essence key read again.
  int32_t GoToDataStart() override;

  // The time of the unit at a file offset; -1 when not known.
  virtual double GetTimeAtOffset(uint64_t) { return -1.0; }

 protected:
  // The read position has just been set to the first edit unit.
  virtual void OnEssenceStart() {}

  // Hands out N bytes at the read position: copied into the caller's
  // buffer when it gives one, else pointed at in the read buffer.
  void HandOut(uint8_t** ppData, uint64_t n) const;

  // Steps the read position, at OFFSET, back by N bytes (at most the buffer's
  // capacity). When the read buffer does not hold them it is filled again
  // from up to a buffer's length before OFFSET, not before the essence:
  // emptied first when RESET, else only when the seek cannot keep it. False
  // when the bytes cannot be had.
  bool StepBack(uint64_t nOffset, uint32_t n, bool bReset);

  // The time of the frame-sized unit holding OFFSET, in fields at the
  // file's field rate; -1 before the essence or without a unit size.
  double FrameTimeAtOffset(uint64_t nOffset) const;

  // A seek in seconds for readers positioned by field: *pSeconds is rounded
  // to the nearest field (negative times to zero) and that field sought.
  int32_t GoToFieldTime(double* pSeconds);

  // The picture descriptor's coding and sizes into *pInfo; false without a
  // descriptor or when no coding is recognised (*pInfo is then untouched).
  bool VideoInfoFromDescriptor(const std::vector<uint8_t>& descriptor, VrkDataReader::VideoInfo* pInfo);

  std::array<uint8_t, 16> m_essenceKey{};
  int64_t m_nEssenceLength = 0;
  uint32_t m_nEditUnitSize = 0;
};
