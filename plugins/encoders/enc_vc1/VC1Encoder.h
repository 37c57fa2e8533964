#pragma once

// The VC-1 encoder: VC-1 video and WMA audio in ASF through the codec kit's
// VC-1 layer. This platform has no VC-1 video encoder (Init fails with 114)
// unless the profile asks for an audio-only file ("AudioOnly"): WMA streams
// in ASF.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/codec/kit/ByteStream.h"
#include "platform/codec/kit/Vc1Layer.h"
#include "plugins/encoders/enc_vc1/VC1ConfigTags.h"
#include "vrktranscoder/encoder/VrkEncoder.h"

class IVrkFormatDataWriterFactory;

namespace VrkEncoder {

class CVC1Encoder : public CVrkEncoder {
 public:
  explicit CVC1Encoder(const qvn::platform::codec::kit::Vc1Layer& layer = qvn::platform::codec::kit::RealVc1Layer());
  ~CVC1Encoder() override;

  QVN_VRKENCODER_CONFIG_OVERRIDES
  int InitFrameFormat(int channels, int width, int height, int scanMode) override;
  int SetupTargetFormat(int srcWidth, int srcHeight, int channels) override;
  int AddFrame(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC, float** audio,
               int samples, int channels) override;
  QVN_VRKENCODER_ENTRY_OVERRIDES

  const VC1TagValues& Values() const { return m_tags; }
  const qvn::platform::codec::kit::Vc1VideoSettings& VideoSettings() const { return m_video; }
  const std::vector<int>& AudioStreamChannels() const { return m_streamChannels; }
  long AudioBitRate() const { return m_nAudioRate; }

 private:
  struct Stream;
  int InitVideo();
  int InitAudio(int channels);
  int InitMux();
  int CloseLocked();

  const qvn::platform::codec::kit::Vc1Layer& m_layer;
  VC1TagValues m_tags;
  std::shared_ptr<IVrkFormatDataWriterFactory> m_pDataWriters;
  qvn::platform::codec::kit::Vc1VideoSettings m_video{};
  qvn::platform::codec::kit::Vc1Encoder* m_pVideo = nullptr;
  qvn::platform::codec::kit::FifoStream* m_pVideoFifo = nullptr;
  std::vector<std::unique_ptr<Stream>> m_audio;
  std::vector<int> m_streamChannels;
  std::vector<std::int16_t> m_audioBuffer;
  qvn::platform::codec::kit::AsfMuxer* m_pMuxer = nullptr;
  qvn::platform::codec::kit::ByteStream* m_pOutput = nullptr;
  qvn::platform::codec::kit::ByteStream* m_pForward = nullptr;  // over m_pOutput
  int m_nPictures = 0;
};

}  // namespace VrkEncoder
