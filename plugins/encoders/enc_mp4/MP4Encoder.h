#pragma once

// The MPEG-4 encoder: MPEG-4 Visual video and AAC audio (one stream per
// channel, or per pair with Stereo) by the codec kit, in an MP4 or 3GP file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/codec/kit/KitEncoders.h"
#include "plugins/encoders/enc_mp4/MP4ConfigTags.h"
#include "vrktranscoder/encoder/VrkEncoder.h"

class IVrkFormatDataWriterFactory;

namespace qvn::platform::codec::kit {
struct Mp4Muxer;
}

namespace VrkEncoder {

class CVrkMP4Encoder : public CVrkEncoder {
 public:
  // The plug-in keeps its report handler when handed a null one.
  static constexpr bool kKeepsReportHandlerOnNull = true;

  CVrkMP4Encoder();
  ~CVrkMP4Encoder() override;

  QVN_VRKENCODER_CONFIG_OVERRIDES
  int InitFrameFormat(int channels, int width, int height, int scanMode) override;
  int SetupTargetFormat(int srcWidth, int srcHeight, int channels) override;
  int AddFrame(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC, float** audio,
               int samples, int channels) override;
  QVN_VRKENCODER_ENTRY_OVERRIDES

  const MP4TagValues& Values() const { return m_tags; }
  long AudioBitRate() const { return m_nAudioRate; }
  const std::vector<int>& AudioStreamChannels() const { return m_streamChannels; }
  // The file the multiplexer writes: the target, or a private temporary file
  // copied through the data writers at Close.
  const std::string& MuxPath() const { return m_sMuxPath; }

  struct Unit;

 private:
  int InitVideo();
  int InitAudio(int channels);
  int InitMux();
  int CloseLocked();
  bool CopyThroughWriter();
  void RemoveTemporary();

  MP4TagValues m_tags;
  std::shared_ptr<IVrkFormatDataWriterFactory> m_pDataWriters;
  std::string m_sMuxPath, m_sTempFolder;
  qvn::platform::codec::kit::Mp4Muxer* m_pMuxer = nullptr;
  qvn::platform::codec::kit::VideoEncoder* m_pVideo = nullptr;
  std::vector<qvn::platform::codec::kit::AudioEncoder*> m_audio;
  std::vector<int> m_streamChannels;
  std::vector<std::unique_ptr<Unit>> m_units;  // video first, then one per audio stream
  std::vector<std::int16_t> m_audioBuffer;
  int m_nPictures = 0;
  bool m_bOpen = false;
};

}  // namespace VrkEncoder
