#pragma once

// The OP1a MXF destination writer (also the XDCAM HD profile) over the MXF
// toolkit: the toolkit pulls each frame's streams (ancillary, video, audio)
// and lays out the file, which it writes itself or hands to our data writer
// through the output stream task (output mode 1).

#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "vrktranscoder/vrkformatwriterex/mxf/MxftkLoader.h"
#include "vrktranscoder/vrkformatwriterex/mxf/OP1AMXFStreamTask.h"
#include "vrktranscoder/vrkformatwriterex/mxf/OutputMxfStreamTask.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"
#include "mediavocab/codec/AVCIntraHelper.h"
#include "zok/core/media/display_duration_counter.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace MxfPcmSamples {
inline constexpr std::size_t kPcmBufferBytes = 8012;
// Completes BUFFER (HAVE samples of WIDTH bytes) to NEEDED by repeating the
// last sample; throws std::runtime_error("PCM Buffer too small") when NEEDED
// samples do not fit the channel buffer.
void AdjustPCMSamplesInBuffer(std::uint32_t needed, std::vector<std::uint8_t>& buffer, std::uint32_t have,
                              std::uint32_t width);
// Float samples as little-endian PCM, clamped to [-1, 1]: 16-bit writes
// -32767 for -32768; 24-bit writes 1 for 0.
void ConvertSample(float x, std::uint32_t width, std::uint8_t* out);
// N samples the same way, the k-th at OUT + k * STRIDE.
void ConvertSamples(const float* in, std::uint32_t n, std::uint32_t width, std::uint8_t* out, std::size_t stride);
}  // namespace MxfPcmSamples

namespace Op1aMxf {
// 48 kHz samples per pattern entry, by codec type and video system.
std::vector<std::uint32_t> SamplesPattern(qvn::media::OvxVideoCodec codecType, std::uint8_t videoSystem);
// Pattern entries one DNxHD frame takes (two where the entries are per field).
std::uint32_t DnxhdEntriesPerFrame(std::uint8_t videoSystem);
struct EditRate {
  std::int32_t num = 25;
  std::int32_t den = 1;
  bool drop = false;
};
EditRate EditRateOf(std::uint8_t videoSystem);
// D-10 frame bytes for a bit rate, or -1.
std::int32_t ImxFrameSize(std::int32_t bitRate, std::uint8_t videoSystem);
}  // namespace Op1aMxf

class COP1AMXFWriter : public CVrkFormatWriter {
 public:
  class CError : public std::runtime_error {
   public:
    explicit CError(const std::string& message, int code = -1) : std::runtime_error(message), m_nCode(code) {}
    int Code() const { return m_nCode; }

   private:
    int m_nCode;
  };

  class IAudioContext {
   public:
    virtual ~IAudioContext() = default;
    // Throws std::runtime_error for more than 16 channels.
    virtual int Decide(int requested, const WriterParameter& maxAudiosOut, std::string* warning) = 0;
  };
  static std::unique_ptr<IAudioContext> MakeAudioContext(qvn::media::OvxVideoCodec codecType);

  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  COP1AMXFWriter(qvn::media::OvxVideoCodec codecType, const WriterParameter& audioBits,
                 std::shared_ptr<IVrkFormatDataWriterFactory> factory, std::int32_t outputMode);
  ~COP1AMXFWriter() override;

  std::string GetWriterInfoXml() override;
  int Open(const std::string& path) override;
  int Initialize(const WriterInit& init) override;
  int MapAudioChannelCount(int channels) override;
  void CloseWriter() override;
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                      std::uint32_t samplesPerChannel, std::uint32_t channelCount) override;
  int WriteOneFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override;
  void SetInOut(std::uint32_t, std::uint32_t) override {}
  void SetDuration(std::uint32_t) override {}

  // The target's "MaxAudiosOut" with whether it was set (else the
  // WriterInit's value counts as set when it is not 16).
  void SetMaxAudiosOut(const WriterParameter& parameter) { m_maxAudiosOut = parameter; m_bMaxAudiosKnown = true; }
  // Test seams: the toolkit loader and the clock of the stream wait.
  void SetLoader(CMXFTKSDKLoader* loader) { m_pLoader = loader ? loader : &CMXFTKSDKLoader::Instance(); }
  void SetClock(Clock clock) { m_clock = std::move(clock); }

  int ChannelCount() const { return m_nChannels; }
  std::uint64_t OwnerId() const { return m_nOwnerId; }
  std::uint32_t SampleWidth() const { return m_nWidth; }
  std::int64_t VideoDuration() const { return m_nVideoDuration; }

  static constexpr std::int32_t kStatusInitialized = 27;
  static constexpr std::chrono::milliseconds kStreamWait{30000};

 private:
  void InitializeOrThrow(const WriterInit& init);
  int WriteVideoFrameOrThrow(const std::uint8_t* picture, std::uint32_t size, float** channels,
                             std::uint32_t samples, std::uint32_t channelCount);
  void AppendD10Audio(float** channels, std::uint32_t n, std::uint32_t frameSamples);
  void AppendPcm(float** channels, std::uint32_t n);
  void Pull(std::vector<std::pair<std::int32_t, std::pair<const std::uint8_t*, std::uint32_t>>>& buffers);
  bool ToolkitError() { return m_pLoader->IsError(m_nOwnerId); }
  void ReleaseToolkit();
  // The queued ancillary samples as the frame's 436M element.
  void MuxQueuedAncillary();
  bool IsImx() const { return m_nCodec == qvn::media::OvxVideoCodec::kImx; }
  bool IsDnxhd() const { return m_nCodec == qvn::media::OvxVideoCodec::kDnxhd; }
  bool IsXdcam() const { return m_nCodec == qvn::media::OvxVideoCodec::kXdcamHd; }
  // AVC-Intra and XAVC-Intra.
  bool IsAvcIntra() const { return qvn::media::WriterFamilyOf(m_nCodec) == qvn::media::WriterFamily::kAvcIntra; }
  // DVCPRO HD and DVCPRO 50.
  bool IsDv() const { return qvn::media::WriterFamilyOf(m_nCodec) == qvn::media::WriterFamily::kDvcpro; }

  std::string m_sPath;
  std::int32_t m_nOutputMode;
  qvn::media::OvxVideoCodec m_nCodec;
  WriterParameter m_audioBits;
  WriterParameter m_maxAudiosOut{"MaxAudiosOut", 16, std::nullopt};
  bool m_bMaxAudiosKnown = false;
  CMXFTKSDKLoader* m_pLoader;
  Clock m_clock = [] { return std::chrono::steady_clock::now(); };

  std::unique_ptr<qvn::platform::mxftk::IMxfFileWriter> m_pFile;
  std::unique_ptr<qvn::platform::mxftk::IMxfStreamMaterial> m_pMaterial;
  std::unique_ptr<COP1AMXFStreamTask> m_pStreamTask;
  std::unique_ptr<COutputMxfStreamTask> m_pOutputTask;
  std::uint64_t m_nOwnerId = 0;

  int m_nChannels = 0;
  std::uint32_t m_nWidth = 3;
  std::vector<std::uint32_t> m_pattern{1920};
  std::size_t m_nPatternPos = 0;
  std::uint32_t m_nBuffered = 0;
  std::vector<std::uint8_t> m_video;
  std::vector<std::vector<std::uint8_t>> m_pcm;
  std::vector<std::uint8_t> m_d10;
  std::vector<float> m_silence;
  std::vector<float*> m_channelPointers;

  std::int32_t m_nWidthPx = -1, m_nHeight = -1, m_nBitRate = 0;
  std::uint8_t m_nVideoSystem = 3;
  bool m_bProgressive = false;
  std::uint32_t m_nDnxUnits = 0, m_nDnxUnitSize = 0;
  bool m_bDnxHolding = false;
  std::int32_t m_nImxFrameSize = -1;
  CVrkAVCIntraHelper m_avc;
  std::vector<std::uint8_t> m_avcScratch;
  CTimeCode m_startTimecode;
  std::int64_t m_nVideoDuration = 0;
  std::int32_t m_nPreroll = 0;
  std::unique_ptr<zok::IDisplayDurationCounter> m_pDisplayCounter;
  std::int64_t m_nDisplayFrames = 0;
  std::shared_ptr<zok::IBuffer> m_ancillary;
  bool m_bFramePath = false;  // inside WriteOneFrame, which muxes the frame's ancillary data itself
  std::string m_sWriterInfo;
  bool m_bInitialized = false;
  bool m_bClosed = false;
  std::int64_t m_nFramesWritten = 0;
};

// Adds COP1AMXFWriter to a writer constructor table (output mode 1).
void AddOP1AMXFWriterConstructors(CWriterConstructorTable& table);
