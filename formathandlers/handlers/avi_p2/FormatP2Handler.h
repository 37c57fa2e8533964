#pragma once

// The handler of P2 card clips: the clip XML names the video essence file
// (read by the P2 video reader with its read-ahead) and one mono audio file
// per channel; DVCPRO frames put in the servers' DIF layout, AVC-Intra
// frames reduced to their slices, the channels as server audio blocks.

#include <cstdint>
#include <memory>
#include <vector>

#include "mediavocab/codec/AVCIntraHelper.h"
#include "mediavocab/codec/DVCProHelper.h"
#include "formathandlers/handlers/FormatHandler.h"
#include "vrkdatareader/p2/P2Readers.h"

class CFormatP2Handler : public CFormatHandler, public CP2VideoReader {
 public:
  static constexpr uint32_t kChannelBufferBytes = 65544;

  CFormatP2Handler(qvn::media::VideoDataType nVideoType, qvn::media::MediaFile nFileType);
  ~CFormatP2Handler() override;

  // Takes the clip XML's path from READER (which it deletes).
  int OpenSrc(CVrkFileReader* pReader) override;
  int OpenSrc(const char* pszPath) override;
  void CloseSrc() override;
  using CP2VideoReader::GetInOut;
  QVN_CFORMATHANDLER_OVERRIDES

  const CP2XMLParser& Parser() const { return m_parser; }
  int ChannelSlots() const { return m_nChannelSlots; }

 private:
  struct Channel {
    std::unique_ptr<CP2AudioReader> reader;
    std::vector<uint8_t> buffer;
    uint32_t held = 0;  // bytes
    uint32_t bytesPerSample = 2;
  };
  int Refill(Channel& c, uint32_t nWanted);

  CP2XMLParser m_parser;
  qvn::media::VideoDataType m_nVideoType;
  std::vector<Channel> m_channels;
  int32_t m_nFieldsPerFrame = 2;
  std::vector<uint8_t> m_audioOut;
  int32_t m_nChannelSlots = 0;
  CVrkDVCProHelper m_dv{255, 0};
  CVrkAVCIntraHelper m_avc;
  int32_t m_nVideoSystemUsed = 3;
};
