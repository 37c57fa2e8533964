#pragma once

// How the elements of one server frame map onto time: for element K of read
// R (0 or 1: the two handler reads of a field-recorded frame) a time offset
// in SSLM phases and a picture structure (1, 2 fields; 3 a whole frame).

#include <cstdint>
#include <memory>

class IRecordingMode {
 public:
  virtual ~IRecordingMode() = default;
  virtual int64_t GetTimeOffset(uint32_t k, uint32_t r) const = 0;
  virtual int32_t GetPictureStructure(uint32_t k, uint32_t r) const = 0;
};

// Every element a whole frame, one phase apart.
class GenericCodecFrameRecordingMode : public IRecordingMode {
 public:
  int64_t GetTimeOffset(uint32_t k, uint32_t r) const override;
  int32_t GetPictureStructure(uint32_t k, uint32_t r) const override;
};

// Three super-slow-motion phases recorded as interlaced fields.
class Sslm3xInterlacedCodecFieldRecordingMode : public IRecordingMode {
 public:
  int64_t GetTimeOffset(uint32_t k, uint32_t r) const override;
  int32_t GetPictureStructure(uint32_t k, uint32_t r) const override;
};

// Field codecs (M-JPEG, DNxHD, ProRes) in field (1) or frame (2) recording.
class GenericCodecFieldRecordingMode : public IRecordingMode {
 public:
  GenericCodecFieldRecordingMode(int32_t nRecordingMode, uint32_t nSslmFactor)
      : m_nRecordingMode(nRecordingMode), m_nSslmFactor(nSslmFactor) {}
  int64_t GetTimeOffset(uint32_t k, uint32_t r) const override;
  int32_t GetPictureStructure(uint32_t k, uint32_t r) const override;

 private:
  uint32_t Raised(uint32_t k, uint32_t r) const;

  int32_t m_nRecordingMode;
  uint32_t m_nSslmFactor;
};

// FRAME set: frame mode; else SSLM 3 in field recording (1): the 3x
// interlaced mode; else the generic field mode.
std::shared_ptr<IRecordingMode> CreateRecordingMode(uint32_t nSslmFactor, int32_t nRecordingMode, bool bFrame);
