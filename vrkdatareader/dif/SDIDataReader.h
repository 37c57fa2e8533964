#pragma once

// Recorded SDI stream files of 625-line material: frames of 876032 bytes,
// two fields of 438016 bytes (64-byte header, four audio blocks, 296 lines of
// 8-bit 4:2:2).

#include <cstdint>
#include <optional>
#include <string>

#include "vrkdatareader/dif/FrameStreamReader.h"

class CSDIDataReader : public CFrameStreamReader {
 public:
  static constexpr uint32_t kFrameSize = 876032;
  static constexpr uint32_t kFieldSize = 438016;
  static constexpr uint32_t kLineSize = 1440;
  static constexpr uint32_t kFirstLineOffset = 11776;
  static constexpr uint32_t kAudioBlockSize = 2928;
  static constexpr uint32_t kAudioUnitSize = 4 + 8 * kAudioBlockSize;  // 23428
  // Line 4 of the first field, where the timecode is looked for.
  static constexpr uint32_t kVitcLineOffset = kFirstLineOffset + 4 * kLineSize;

  // The vertical interval timecode of one 1440-byte line (luma in the odd bytes).
  class CVitcExtractor {
   public:
    struct Result {
      uint32_t packed = 0;  // hours, minutes, seconds, frames; hours in the top byte
      bool fieldMark = false;
    };
    std::optional<Result> Extract(const uint8_t* pLine, uint32_t nSize) const;
  };

  CSDIDataReader(int32_t nDataKind, std::string sName);

  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  QVN_FRAME_STREAM_POSITIONING_CALLS;

  uint64_t FieldCount() const { return m_nFieldCount; }
  uint64_t StartField() const { return m_nStartField; }
  // The timecode found on line 4 of the first field at Initialize, if any.
  const std::optional<CVitcExtractor::Result>& FirstTimecode() const { return m_firstTimecode; }

 protected:
  double FrameTime(uint64_t nPos) const { return double(2 * (nPos / kFrameSize)) / m_dFieldRate; }

  double m_dFieldRate = 50.0;
  uint64_t m_nFileSize = 0;
  uint64_t m_nFieldCount = 0;
  uint64_t m_nStartField = 0;
  std::optional<CVitcExtractor::Result> m_firstTimecode;
};

class CSDIVideoReader : public CSDIDataReader {
 public:
  explicit CSDIVideoReader(std::string sName);
  int32_t Initialize(int32_t nMode) override;
};

class CSDIAudioReader : public CSDIDataReader {
 public:
  explicit CSDIAudioReader(std::string sName);
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t Initialize(int32_t nMode) override;

 private:
  void Gather(const uint8_t* pFrame, uint8_t* pDest) const;
};
