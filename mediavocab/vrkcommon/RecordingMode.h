#pragma once

// How the records of a server field map onto pictures: for record R of field
// F (only its parity counts) the index of its picture within the field's
// SSLM group and its picture structure (1 top field, 2 bottom field, 3 frame).

#include <cstdint>
#include <memory>

class IRecordingMode {
 public:
  virtual ~IRecordingMode() = default;
  virtual std::uint8_t GetPictureIndex(std::uint8_t record, std::int64_t field) const = 0;
  virtual std::int32_t GetPictureStructure(std::uint8_t record, std::int64_t field) const = 0;
};

// Every record a whole frame.
class GenericCodecFrameRecordingMode : public IRecordingMode {
 public:
  std::uint8_t GetPictureIndex(std::uint8_t record, std::int64_t field) const override;
  std::int32_t GetPictureStructure(std::uint8_t record, std::int64_t field) const override;
};

// Three SSLM records per field, stored interlaced: an even and the following
// odd field make three frames (even 0 + 1, even 2 + odd 0, odd 1 + 2).
class Sslm3xInterlacedCodecFieldRecordingMode : public IRecordingMode {
 public:
  std::uint8_t GetPictureIndex(std::uint8_t record, std::int64_t field) const override;
  std::int32_t GetPictureStructure(std::uint8_t record, std::int64_t field) const override;
};

// Records of single fields (mode 1: the 2N records of a field pair make N
// frames, top and bottom in storage order) or of frames (mode 2).
class GenericCodecFieldRecordingMode : public IRecordingMode {
 public:
  GenericCodecFieldRecordingMode(std::int32_t nMode, std::uint8_t bySslmFactor)
      : m_nMode(nMode), m_bySslmFactor(bySslmFactor) {}
  std::uint8_t GetPictureIndex(std::uint8_t record, std::int64_t field) const override;
  std::int32_t GetPictureStructure(std::uint8_t record, std::int64_t field) const override;

 private:
  std::int32_t m_nMode;
  std::uint8_t m_bySslmFactor;
};

// Frame-coded: frame mode; else SSLM 3 with field records (mode 1): the 3x
// interlaced mode; else the generic field mode.
std::unique_ptr<IRecordingMode> CreateRecordingMode(std::uint8_t bySslmFactor, std::int32_t nFieldMode,
                                                    std::int32_t nFrameCoded);
