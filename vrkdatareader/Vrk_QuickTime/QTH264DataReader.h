#pragma once

// H.264 in QuickTime/MP4 as an Annex B byte stream: one access unit per data
// unit, the first after Initialize preceded by the first SPS and PPS of
// "avcC". A movie of field-coded pictures stored one field per sample (at
// the field rate) is read one frame per unit: the two fields of a frame are
// handed out together, and the movie is told as interlaced video of the
// frame rate, counted in fields.

#include <cstdint>
#include <memory>
#include <string>

#include "vrkdatareader/Vrk_QuickTime/QTDataReader.h"
#include "vrkdatareader/Vrk_QuickTime/QTSampleDescription.h"

std::shared_ptr<zok::IBuffer> MakeNalLengthPrefix(uint32_t value, uint32_t n);
std::shared_ptr<zok::IBuffer> BuildParameterSetHeader(const std::shared_ptr<QTReader::VideoSampleDescriptionExtensionAvcc>& avcc);
// Bytes of the whole length-prefixed NAL units of DATA (a tail of at most 4
// bytes is left out); throws std::runtime_error for a unit past the data.
uint32_t GetWholeNalUnitsSize(const uint8_t* data, uint32_t size, uint32_t n);
// Overwrites each N-byte length prefix with a start code (N = 3 or 4).
void ConvertNalLengthPrefixesToStartCodes(uint8_t* data, uint32_t size, uint32_t n);

class CQTH264DataReader : public CQTDataReader {
 public:
  CQTH264DataReader(int32_t nDataKind, std::string sName) : CQTDataReader(nDataKind, std::move(sName)) {}

  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;
  zok::TimeLimits GetTimeLimits() override;
  int32_t Initialize(int32_t nMode) override;
  int32_t GetFrameHeader(uint8_t* pDest) override;
  bool IsProgressive() override;

  int32_t ReadSampleDescription();
  uint32_t NalLengthSize() const { return m_nNalLengthSize; }
  // True when each sample holds one field picture (two samples a frame).
  bool FieldSamples() const { return m_bFieldSamples; }

  // The picture of a sample's first slice.
  struct SlicePicture {
    bool known = false;
    int structure = 0;  // 0 a frame, 1 a top field, 2 a bottom field
    uint32_t frameNum = 0;
  };

 private:
  int32_t Convert(uint8_t* data, uint32_t* pnSize, const char* where);
  SlicePicture PeekPicture(uint32_t chunk, uint32_t sample);
  // True when the sample at (chunk, sample) is the second field of the one before it.
  bool IsSecondField(uint32_t chunk, uint32_t sample);
  void DetectFieldSamples();
  int32_t ReadUnit(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime, const char* where);

  std::shared_ptr<zok::IBuffer> m_pHeader;
  std::shared_ptr<zok::IBuffer> m_pSps;
  uint32_t m_nNalLengthSize = 0;
  int32_t m_nScanMode = 0;
  bool m_bFieldSamples = false;
  // What slice headers need of the SPS.
  unsigned m_nFrameNumBits = 4;
  bool m_bFrameMbsOnly = true;
  bool m_bSeparateColourPlanes = false;
};
