/*
 * Declares a reader of fixed-size frames whose base class does the reading, positioning and
 * counting, while the two derived classes choose the payload and describe its format. A derived
 * Initialize calls the base one and then sets the payload size and offset, which the shared read
 * calls apply to each frame.
 */
#pragma once

// Raw IMX (D-10) streams of 625-line material: frames of 286592 bytes, the
// video and 8 channels of 16-bit audio at fixed places in each.

#include <cstdint>
#include <string>
#include <vector>

#include "vrkdatareader/dif/FrameStreamReader.h"

class CRawIMXDataReader : public CFrameStreamReader {
 public:
  static constexpr uint32_t kFrameSize = 286592;

  CRawIMXDataReader(int32_t nDataKind, std::string sName);

  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  QVN_FRAME_STREAM_POSITIONING_CALLS;

  uint64_t FrameCount() const { return m_nFrameCount; }
  uint32_t PayloadSize() const { return m_nPayloadSize; }
  uint32_t PayloadOffset() const { return m_nPayloadOffset; }

 protected:
  uint64_t m_nFileSize = 0;
  // Whole frames only; a partial one at the end of the file is not counted.
  uint64_t m_nFrameCount = 0;
  uint32_t m_nPayloadSize = 0;
  // Bytes from the start of a frame to the payload: 0 for video, 250050 for audio.
  uint32_t m_nPayloadOffset = 0;
};

class CRawIMXVideoReader : public CRawIMXDataReader {
 public:
  explicit CRawIMXVideoReader(std::string sName);
  bool GetVideoInfo(VrkDataReader::VideoInfo* pInfo) override;
  int32_t Initialize(int32_t nMode) override;
};

class CRawIMXAudioReader : public CRawIMXDataReader {
 public:
  explicit CRawIMXAudioReader(std::string sName);
  int32_t GetAudioChannels(int32_t* pChannels, int32_t nCapacity) override;
  int32_t GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) override;
  int32_t GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) override;
  int32_t Initialize(int32_t nMode) override;
};
