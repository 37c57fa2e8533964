#pragma once

// The audio of a server clip through the gateway, one field a read: every
// channel's samples in turn, 3 bytes each, least significant byte first.

#include <memory>

#include "vrkdatareader/ovx/OvxDataReader.h"

namespace GbEthernetProtocol::Message {
class AudioRequest;
class AudioField;
}  // namespace GbEthernetProtocol::Message

// Writes the audio of FIELD for CHANNELS channels into OUT (CAPACITY bytes):
// Dolby E and MPEG-1 layer II entries unchanged, PCM byte-reversed per
// sample, zeros for the channels the field lacks. 0 with the bytes of the
// entries received in SIZE, or 101 when they do not fit.
int32_t ConvertOvxAudioField(const GbEthernetProtocol::Message::AudioField& field, int channels, uint8_t* out,
                             uint32_t capacity, uint32_t& size);

class COvxAudioReader : public COvxDataReader {
 public:
  COvxAudioReader(std::string linkPath, MediaFileType mediaType);
  ~COvxAudioReader() override;

  int32_t GetAudioChannels(int32_t* pChannels, int32_t nCapacity) override;
  int32_t GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) override;
  int32_t GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) override;
  int32_t Initialize(int32_t nQuery) override;
  int32_t GetData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                  OvxAncillaryTarget* pAnc) override;
  std::string GetReaderName() const override { return "Ovx Audio Reader"; }

 private:
  std::unique_ptr<GbEthernetProtocol::Message::AudioRequest> m_pAudioRequest;
  std::unique_ptr<GbEthernetProtocol::Message::AudioField> m_pAudioField;
};

// Ends one frame after the clip, with the XDCAM video reader.
class COvxXDCamAudioReader : public COvxAudioReader {
 public:
  using COvxAudioReader::COvxAudioReader;
  // Compared signed: fields 0 and 1 and the pre-roll before the start are
  // not the end.
  bool IsAtEnd() override {
    return static_cast<int64_t>(static_cast<int32_t>(m_nCurrentField)) - 2 >= static_cast<int32_t>(m_nEndField);
  }
};
