#pragma once

// The HDV, XDCAM HD and XDCAM EX encoder: MPEG-2 long-GOP pictures and PCM
// audio from the codec kit's encoders, written through the kit-muxer glue by
// one of the system's own writers (XDCAM HD OP1a MXF, XDCAM QuickTime, a
// server clip over FTP).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "platform/codec/kit/ByteStream.h"
#include "platform/codec/kit/FileMux.h"
#include "platform/codec/kit/KitEncoders.h"
#include "plugins/encoders/enc_hdv/HDVConfig.h"
#include "vrktranscoder/encoder/VrkEncoder.h"
#include "vrktranscoder/encoder/streams/StagedTarget.h"

class IVrkFormatDataWriterFactory;
struct WriterInit;

namespace VrkEncoder {

class CMainConceptVrkMuxer;
}  // namespace VrkEncoder
class CSxsStructUpdator;
namespace VrkEncoder {

// The kit's MPEG-2 settings of a preset for a target picture.
qvn::platform::codec::kit::VideoEncoderSettings HDVVideoSettings(std::uint32_t preset, int width, int height,
                                                                 int videoSystem, bool progressive, int bitRate,
                                                                 int closedGopInterval);
// The scene detection, half-pixel search, VBV and speed tags that are set.
void ApplyHDVCodingTags(const HDVTagValues& tags, qvn::platform::codec::kit::VideoEncoderSettings& settings);

class CHDVEncoder : public CVrkEncoder {
 public:
  // The pipes are made by PIPES (tests give one that can fail).
  using PipeFactory = qvn::platform::codec::kit::FifoStream* (*)(std::uint32_t capacity, std::uint32_t window);
  explicit CHDVEncoder(PipeFactory pipes = qvn::platform::codec::kit::OpenFifoBufstream);
  ~CHDVEncoder() override;

  void ParseConfigTag(const CXMLEncoderConfig::XmlTag& tag) override;
  void ResetConfig() override;
  int ApplyConfig() override;
  int InitFrameFormat(int channels, int width, int height, int scanMode) override;
  int SetupTargetFormat(int srcWidth, int srcHeight, int channels) override;
  int AddFrame(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC, float** audio,
               int samples, int channels) override;
  // Compressed pictures are not taken.
  int WriteFrame(const std::uint8_t*, int, float**, int, int) override { return -1; }
  int Config(const char* target, const char* xml) override;
  int Close(int mode) override;

  // Read access for tests.
  const HDVTagValues& Tags() const { return m_tags; }
  int FileType() const { return m_tags.fileType; }
  bool OwnWriterRoute() const { return m_tags.ownWriterRoute; }
  std::uint32_t Preset() const { return m_nPreset; }
  bool Audio24() const { return m_bAudio24; }
  int TargetBitRate() const { return m_nVideoRate; }
  int EncodedPictures() const { return m_nEncoded; }
  int ConfiguredRate() const { return m_cfg.videoRate; }
  // Channel counts of the PCM streams made at the start.
  std::vector<int> AudioStreamChannels() const;
  const std::vector<std::uint8_t>& LastAudioBytes() const { return m_audioBuffer; }
  // Enters the clip into an SxS card's structure when it was written into
  // one: 0 when done or when there is no card, -1 after a reported error.
  int UpdateSxsStruct();
  // Runs on every card updater before it works (tests give it their clock).
  void SetSxsSetup(std::function<void(CSxsStructUpdator&)> setup) { m_sxsSetup = std::move(setup); }

 private:
  struct AudioStream;
  int InitVideo();
  int InitAudio();
  int InitVrkMuxer();
  int InitMux();
  WriterInit BuildWriterInit() const;
  int StartFailed(int code, const char* step, int stepCode);
  void ReleaseAll();

  HDVTagValues m_tags;
  std::uint32_t m_nPreset = kPresetHdv25;
  bool m_bAudio24 = false;
  int m_nMuxProfile = 0;
  std::shared_ptr<IVrkFormatDataWriterFactory> m_pDataWriters;
  VrkMXFInfoEx m_clipInfo;
  qvn::platform::codec::kit::VideoEncoder* m_pVideo = nullptr;
  qvn::platform::codec::kit::FifoStream* m_pVideoPipe = nullptr;
  std::vector<std::unique_ptr<AudioStream>> m_audio;
  std::unique_ptr<CMainConceptVrkMuxer> m_pMuxer;
  qvn::platform::codec::kit::FileMux* m_pFileMux = nullptr;
  // The MXF multiplexer's output (data writers or a plain file) and the patch
  // stream over it that completes the header once the file is closed.
  qvn::platform::codec::kit::ByteStream* m_pOutput = nullptr;
  qvn::platform::codec::kit::ByteStream* m_pPatch = nullptr;
  // An FTP target's MXF, made locally and copied at Close.
  VrkEncoder::CStagedTarget m_stage;
  std::vector<std::uint8_t> m_audioBuffer;
  PipeFactory m_pipeFactory;
  std::function<void(CSxsStructUpdator&)> m_sxsSetup;
  bool m_bStarted = false;  // every start step done
  int m_nEncoded = 0;
  int m_nInputFrames = 0;
};

}  // namespace VrkEncoder
