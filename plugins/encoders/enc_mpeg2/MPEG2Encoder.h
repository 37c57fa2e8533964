/*
 * Declares the encoder class behind the plug-in. A run goes through Config, Init, one AddFrame per
 * picture and a final Close. Configuration tags are collected in m_tags and the base class's
 * m_cfg. Coded video goes either to m_pVideoFile, for elementary streams, or through m_pVideoFifo
 * towards the multiplexer. Audio is held as one entry per stream in m_audio.
 */
#pragma once

// The MPEG-1/MPEG-2 encoder: video and MPEG-1 Layer II audio by the codec
// kit, multiplexed into a program, DVD or transport stream by the kit's
// multiplexer, or written as elementary streams with a description file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/codec/kit/ByteStream.h"
#include "platform/codec/kit/KitEncoders.h"
#include "platform/codec/kit/Mp2Mux.h"
#include "plugins/encoders/enc_mpeg2/MPEG2ConfigTags.h"
#include "vrktranscoder/encoder/VrkEncoder.h"

class IVrkFormatDataWriterFactory;

namespace MainConceptMuxer {
class CMp2MuxerBinding;
}

namespace VrkEncoder {

class CMPEG2Encoder : public CVrkEncoder {
 public:
  CMPEG2Encoder();
  // Defined out of line because m_audio and m_inputs hold unique_ptrs to types that this header
  // only declares; deleting them needs the complete types.
  ~CMPEG2Encoder() override;

  void ParseConfigTag(const CXMLEncoderConfig::XmlTag& tag) override;
  void ResetConfig() override;
  int ApplyConfig() override;
  int InitFrameFormat(int channels, int width, int height, int scanMode) override;
  int SetupTargetFormat(int srcWidth, int srcHeight, int channels) override;
  // Runs with the encoder lock held (PushFrame holds it).
  int AddFrame(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC, float** audio,
               int samples, int channels) override;
  int Config(const char* target, const char* xml) override;
  int Close(int mode) override;
  // AddFrame under the encoder lock, for callers other than PushFrame.
  int AddFrameLocked(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC, float** audio,
                     int samples, int channels);

  // Read access for tests.
  const MPEG2TagValues& Values() const { return m_tags; }
  int OutputBufferSize() const { return m_nBufferSize; }
  int VideoFilter() const { return m_nVideoFilter; }
  int AudioStreams() const { return static_cast<int>(m_audio.size()); }
  int AudioBitRate() const { return static_cast<int>(m_cfg.audioRate); }
  const std::string& TargetPath() const { return m_sTargetPath; }
  int PicturesEncoded() const { return m_nPictures; }
  // A drop request arrives in the high bits of the channels argument of AddFrame: (1 << 30) | 4
  // leaves code 2 here and still counts as four channels.
  int LastDropCode() const { return m_nLastDropCode; }
  const qvn::platform::codec::kit::VideoEncoderSettings& VideoSettings() const { return m_videoSettings; }

  struct Input;

 private:
  struct AudioEntry;
  int CloseLocked(int mode);
  int MuxOpenFile();
  int InitVideo();
  int InitAudio(int channels);
  int InitMux();
  int WriteDescription(bool running);
  qvn::platform::codec::kit::ByteStream* OpenOutput(const std::string& path, std::uint32_t bufferSize);
  // Takes the caller's pointer by reference, so a call can change the member that is passed in.
  bool FinishOutput(qvn::platform::codec::kit::ByteStream*& stream);
  void ReleaseAll();
  std::int64_t FrameTicks() const;

  MPEG2TagValues m_tags;
  int m_nBufferSize = 0;
  int m_nVideoFilter = 0;
  std::shared_ptr<IVrkFormatDataWriterFactory> m_pDataWriters;

  qvn::platform::codec::kit::VideoEncoderSettings m_videoSettings{};
  // The kit objects are held by raw pointers here and below, so destroying the members frees none
  // of them.
  qvn::platform::codec::kit::VideoEncoder* m_pVideo = nullptr;
  qvn::platform::codec::kit::ByteStream* m_pVideoFile = nullptr;  // elementary streams
  qvn::platform::codec::kit::FifoStream* m_pVideoFifo = nullptr;  // multiplexed
  std::vector<std::unique_ptr<AudioEntry>> m_audio;
  bool m_bAudioStereo = true;
  std::vector<std::int16_t> m_audioBuffer;
  std::unique_ptr<MainConceptMuxer::CMp2MuxerBinding> m_pMuxBinding;
  qvn::platform::codec::kit::MP2Muxer* m_pMuxer = nullptr;
  qvn::platform::codec::kit::ByteStream* m_pMuxOutput = nullptr;
  // Members are destroyed in reverse order: entries still here go before m_pMuxBinding, and that
  // goes before m_audio. Keep this in mind when moving declarations.
  std::vector<std::unique_ptr<Input>> m_inputs;
  std::int64_t m_startTicks = 0;
  CTimeCode m_runningTC;
  bool m_bInitDone = false;
  int m_nPictures = 0;
  int m_nLastDropCode = 0;
};

}  // namespace VrkEncoder
