#pragma once

// The H.264 encoder's MPEG-2 transport-stream writer: access units and
// compressed audio frames go through pipes into the codec kit's MPEG-2
// multiplexer (bound at run time), each stamped with a 27 MHz presentation
// time of our own: video from the timecode each picture carries, audio from
// the count of audio frames written.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formathandlers/decoders/H264Decoder.h"
#include "mediavocab/codec/MediaCodes.h"
#include "toolbox/timecode/TimeCode.h"
#include "vrktranscoder/encoder/writers/MainConceptMuxer.h"
#include "vrktranscoder/encoder/writers/ContainerFormatWriter.h"

namespace qvn::platform::codec::kit {
struct FifoStream;
}

class CTSFormatWriter : public CContainerFormatWriter {
 public:
  static constexpr std::int32_t kWriterType = 16;
  static constexpr std::uint32_t kVideoPipeSize = 0x200000;
  static constexpr std::uint32_t kVideoPipeWindow = 0x10000;
  static constexpr std::uint32_t kAudioPipeSize = 0x100000;
  static constexpr std::uint32_t kAudioPipeWindow = 4097;
  static constexpr int kMuxPreset = 5;
  // The server codec its information gives ("VideoCodec").
  static constexpr int kVideoCodecCode = qvn::media::Code(qvn::media::OvxVideoCodec::kH264);

  CTSFormatWriter(int variableRate, int vrkWriter, int outputBufferSize,
                  std::shared_ptr<IVrkFormatDataWriterFactory> factory);
  ~CTSFormatWriter() override;

  std::string GetWriterInfoXml() override;
  int Open(const std::string& path) override;
  int Initialize(const WriterInit& init) override;
  int MapAudioChannelCount(int) override { return m_nAudioChannels; }
  void CloseWriter() override;
  int WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override;

  // Set by the owner before Initialize.
  void SetStreamStartTimecode(const CTimeCode& timecode) { m_streamStart = timecode; }
  void SetAudioTimeOffset(std::int64_t offset) { m_nAudioTimeOffset = offset; }
  const CTimeCode& StreamStartTimecode() const { return m_streamStart; }
  std::int64_t AudioTimeOffset() const { return m_nAudioTimeOffset; }

  // Channels of each audio stream, in stream order.
  std::vector<int> AudioStreamChannels() const;
  const std::string& OutputPath() const { return m_sPath; }

  // Frames per second of a video system in the stamps (none for 0 and 9).
  static std::optional<double> VideoRate(int videoSystem);
  static std::optional<double> AudioRate(int videoSystem);
  // 27 MHz presentation time of a picture whose own timecode is PICTURE.
  static std::optional<std::int64_t> ComputeVideoTimestamp(const CTimeCode& picture, const CTimeCode& settings,
                                                           const CTimeCode& streamStart);
  // 27 MHz presentation time of audio frame N of SAMPLES samples a frame.
  static std::optional<std::int64_t> ComputeAudioTimestamp(std::uint64_t n, std::uint32_t samples,
                                                           const CTimeCode& streamStart, std::int64_t offset);

 private:
  struct AudioPipe {
    qvn::platform::codec::kit::FifoStream* pipe = nullptr;
    int channels = 0;
  };

  // Runs STEP; a multiplexer or writer error is logged (WHAT before the
  // writer error's text), reported and answered with -1.
  template <typename Step>
  int Guarded(const char* what, Step step);
  void InitMux(const WriterInit& init);
  // Audio streams join the multiplexer with the first frame, whose samples
  // tell their coding.
  void AddAudioStreams(const zok::ISampleContainer& frame);
  void WriteVideo(const zok::ISampleContainer& frame);
  void WriteAudio(const zok::ISampleContainer& frame);
  void ReleasePipes();

  std::string m_sPath;
  CTimeCode m_settingsTimecode;
  CTimeCode m_streamStart;
  std::int64_t m_nAudioTimeOffset = 0;
  std::vector<AudioPipe> m_audioPipes;
  std::uint64_t m_nAudioFrames = 0;
  CH264Decoder m_headerParser;
  qvn::platform::codec::kit::FifoStream* m_pVideoPipe = nullptr;
  std::uint32_t m_nVideoFrames = 0;
  int m_nVariableRate;
  qvn::platform::codec::kit::MP2Muxer* m_pMuxer = nullptr;
  qvn::platform::codec::kit::ByteStream* m_pOutput = nullptr;
  int m_nVrkWriter;
  int m_nOutputBufferSize;
  int m_nAudioChannels = 0;
  MainConceptMuxer::CMp2MuxerBinding m_binding;
  bool m_bAudioStreamsAdded = false;
  std::int64_t m_nFirstVideoTimestamp = 0;
};
