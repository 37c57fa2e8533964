#pragma once

// Handlers of files without a container: raw IMX streams (fixed 286,592-byte
// frames of video and 8 channels of 16-bit sound) and raw DV DIF streams of
// DVCPRO 50 or DVCPRO HD.

#include <array>
#include <cstdint>
#include <vector>

#include "mediavocab/codec/DVCProHelper.h"
#include "formathandlers/handlers/FormatHandler.h"
#include "vrkdatareader/dif/DVDataReader.h"
#include "vrkdatareader/dif/RawIMXDataReader.h"

class CFormatRawIMXHandler : public CFormatHandler, public CRawIMXDataReader {
 public:
  static constexpr int kVideoBytes = 250000;
  static constexpr int kAudioOffset = 250050;
  static constexpr int kChannels = 8;

  CFormatRawIMXHandler();
  ~CFormatRawIMXHandler() override;

  int OpenSrc(CVrkFileReader* pReader) override;
  using CFormatHandler::OpenSrc;
  void CloseSrc() override;
  using CRawIMXDataReader::GetInOut;
  QVN_CFORMATHANDLER_OVERRIDES

  int32_t Initialize(int32_t nMode) override;

 private:
  int m_nVideoSystem = 3;
  std::vector<uint8_t> m_serverAudio;
  const uint8_t* m_pAudioCursor = nullptr;
  uint32_t m_nAudioLeft = 0;
};

class CFormatDIFHandler : public CFormatHandler, public CDVDataReader, public CVrkDVCProHelper {
 public:
  static constexpr int kMaxSamples = 2048;

  explicit CFormatDIFHandler(qvn::media::MediaFile nFileType);
  ~CFormatDIFHandler() override;

  int OpenSrc(CVrkFileReader* pReader) override;
  using CFormatHandler::OpenSrc;
  void CloseSrc() override;
  using CDVDataReader::GetInOut;
  QVN_CFORMATHANDLER_OVERRIDES

  int32_t Initialize(int32_t nMode) override;

  int AudioChannels() const { return m_nAudioChannels; }

 private:
  // Makes sure the cursor has a whole frame, keeping the other's frames.
  int RefillFor(bool bVideo);

  int m_nAudioChannels = 0;
  int m_nChannelSlots = 0;
  std::vector<uint8_t> m_serverAudio;
  const uint8_t* m_pVideoCursor = nullptr;
  const uint8_t* m_pAudioCursor = nullptr;
  uint32_t m_nVideoLeft = 0;
  uint32_t m_nAudioLeft = 0;
  std::vector<std::array<uint32_t, kMaxSamples>> m_sampleOffsets;
  int m_nFieldsPerFrame = 2;
};
