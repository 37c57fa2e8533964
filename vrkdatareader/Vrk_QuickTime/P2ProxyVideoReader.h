#pragma once

// Video of P2 proxy MP4 files (MPEG-4 visual): the decoder configuration in
// front of the first picture after Initialize, trailing end codes dropped,
// and the fixed picture facts of the proxies.

#include <cstdint>
#include <string>
#include <vector>

#include "vrkdatareader/Vrk_QuickTime/QTDataReader.h"

class CP2ProxyVideoReader : public CQTDataReader {
 public:
  explicit CP2ProxyVideoReader(std::string) : CQTDataReader(1, "") {}

  bool GetVideoInfo(VrkDataReader::VideoInfo* pInfo) override;
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t Initialize(int32_t nMode) override;
  int32_t GetFrameHeader(uint8_t* pDest) override;

  int32_t ReadDecoderConfig();
  const std::vector<uint8_t>& DecoderConfig() const { return m_config; }

 private:
  std::vector<uint8_t> m_config;
};
