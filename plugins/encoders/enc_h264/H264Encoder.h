#pragma once

// The H.264/AVC encoder: pictures encoded by the codec kit's AVC encoder,
// audio by its AAC, Layer II or PCM encoders, each into a pipe whose read
// side feeds a container multiplexer, the raw output file or the kit-muxer
// glue with one format writer per target.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "platform/codec/kit/ByteStream.h"
#include "plugins/encoders/enc_h264/H264Config.h"
#include "vrktranscoder/encoder/VrkEncoder.h"
#include "vrktranscoder/encoder/streams/StagedTarget.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"

class IVrkFormatDataWriterFactory;

namespace qvn::platform::codec::kit {
struct VideoEncoder;
struct AudioEncoder;
}  // namespace qvn::platform::codec::kit

namespace VrkEncoder {

class CLavfMuxer;
class CMainConceptVrkMuxer;

// What real-time pacing waits on; the default is the monotonic clock.
class IPaceClock {
 public:
  virtual ~IPaceClock() = default;
  virtual std::int64_t NowNs() = 0;
  virtual void SleepUntilNs(std::int64_t deadline) = 0;
};

class CH264Encoder : public CVrkEncoder {
 public:
  CH264Encoder();
  ~CH264Encoder() override;

  void ReportError(const VrkCommon::IErrors& error) override;
  void ReportStatus(int key, int value) override;
  void ReportMessage(int key, const char* text) override;
  QVN_VRKENCODER_VIDEO_OVERRIDES
  int Init(int videoSystem, int startFields, int duration, char aspectRatio, int audioChannels) override;

  // Further targets of a kit-muxer route; 0, or -2 when this encoder cannot take one.
  int AppendTarget(const char* path, VrkCommon::IReportHandler* handler);

  // Read access for tests.
  const H264Config& Tags() const { return m_h; }
  const H264StreamingConfig& Streaming() const { return m_ssf; }
  int Route() const { return m_h.target.route; }
  int VideoBitRate() const { return m_nVideoRate; }
  int AudioBitRate() const { return m_nAudioRate; }
  int WriterBufferSize() const { return m_nBufferSize; }
  int IdrInterval() const { return m_nIdrInterval; }
  int OutputFrames() const { return m_nTargetFrameCount; }
  // Channel counts of the encoded audio streams, in order.
  std::vector<int> AudioStreamChannels() const;
  void SetPaceClock(std::shared_ptr<IPaceClock> clock) { m_clock = std::move(clock); }

 private:
  struct AudioStream;
  int StartEncoding(int channels, int width, int height, int scanMode);
  int InitVideo();
  int InitAudio();
  int InitMux();
  int InitContainer();
  int OpenOutputStream();
  int InitVrkMuxer();
  int InitOwnWriter();
  WriterInit MakeWriterInit() const;
  int DrainToWriter(const AudioChunk& chunk);
  void ReportTargetInfo();
  int EncodeAudio(const AudioChunk& chunk);
  int DrainRaw(bool flush);
  void Pace();
  int DoClose(bool abort);

  H264Config m_h;
  H264StreamingConfig m_ssf;
  std::shared_ptr<IVrkFormatDataWriterFactory> m_pDataWriters;
  std::shared_ptr<IPaceClock> m_clock;

  qvn::platform::codec::kit::VideoEncoder* m_pVideo = nullptr;
  qvn::platform::codec::kit::FifoStream* m_pVideoPipe = nullptr;
  std::vector<std::unique_ptr<AudioStream>> m_audio;
  std::vector<std::uint8_t> m_interleave;
  std::vector<std::uint8_t> m_rawBytes;
  std::unique_ptr<CLavfMuxer> m_pMux;
  qvn::platform::codec::kit::ByteStream* m_pOutput = nullptr;  // the raw, transport and MXF streams' output
  // Over the MXF output through the data writers: completes the header once
  // the file is closed.
  qvn::platform::codec::kit::ByteStream* m_pPatch = nullptr;
  // An FTP target's MXF, made locally and copied at Close.
  CStagedTarget m_stage;
  std::unique_ptr<CMainConceptVrkMuxer> m_pVrkMuxer;
  VrkMXFInfoEx m_clipInfo;  // what the server clip writer describes the clip by (it outlives the writer)
  std::unique_ptr<CVrkFormatWriter> m_pWriter;  // the AVC-Intra presets' own writer

  struct Appended {
    std::string path;
    VrkCommon::IReportHandler* handler = nullptr;
  };
  std::vector<Appended> m_appended;

  int m_nIdrInterval = 0;
  int m_nBufferSize = 0;
  int m_nMaxBitRate = 0;
  int m_nBFrames = 0;
  int m_nAudioKitRate = 0;  // kbit/s of the compressed audio streams
  bool m_bStarted = false;
  int m_nFailed = 0;  // the code of a failed start or frame, until the next Config
  std::int64_t m_nPeriodNs = 0;
  std::int64_t m_nNextTickNs = 0;
};

}  // namespace VrkEncoder
