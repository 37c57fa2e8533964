#pragma once

// Smooth Streaming writer core: H.264 pictures and AAC frames of a frame's
// sample container become fragments ("chunks") of one stream each, handed to
// the byte output that a subclass supplies.

#include "zokMuxerMicrosoft_export.h"

#include "platform/ssfkit/SsfKit.h"
#include "toolbox/threads/CriticalSection.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zok {
class IVideoSample;
class IAudioSample;
}

namespace SSF {
struct WriterConfigInfo {
  std::int32_t httpAccessType = 0;  // 0 environment proxy, 1 no proxy, 3 named proxy
  std::wstring proxyName;
  std::wstring proxyBypass;
  std::uint32_t liveMode = 1;
  std::uint32_t streamManifestBoxForLiveMode = 0;
  std::uint32_t forceFragmentElement = 0;
  std::uint32_t variableRate = 1;
};
}  // namespace SSF

class ZOKMUXERMICROSOFT_API SmoothStreamingWriter : public CVrkFormatWriter {
 public:
  // Byte output of one stream. Write gets the kit's output words 0, 1, 4, 5.
  class AbstractByteWriter {
   public:
    virtual bool Write(const std::uint8_t* data, std::uintptr_t size, std::uintptr_t word4, std::uintptr_t word5) = 0;
    virtual bool Close() = 0;

   protected:
    ~AbstractByteWriter() = default;
  };

  SmoothStreamingWriter(std::int32_t chunkFrames, const SSF::WriterConfigInfo& config);
  ~SmoothStreamingWriter() override;

  int Initialize(const WriterInit& init) override;
  void CloseWriter() override;
  int WriteVideoFrame(const std::uint8_t*, std::uint32_t, float**, std::uint32_t, std::uint32_t) override { return -1; }
  int WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override;
  void SetInOut(std::uint32_t, std::uint32_t) override {}
  void SetDuration(std::uint32_t) override {}

  virtual bool OpenVideoOutput() = 0;
  virtual bool OpenAudioOutput(std::uint32_t audioStream) = 0;
  virtual AbstractByteWriter* GetAudioOutput(std::uint32_t audioStream) = 0;
  virtual AbstractByteWriter* GetVideoOutput() = 0;
  virtual bool WritesAudioOnItsOwn() = 0;

  // Appends the first NAL unit of TYPE in an Annex B buffer with a 16-bit
  // big-endian length; false when there is none.
  static bool AppendNalUnit(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& sequence,
                            std::uint8_t nalUnitType);
  // One picture as the kit takes it: every NAL unit from the first slice on,
  // each with a four-byte big-endian length. The caller's buffer is not touched.
  static std::vector<std::uint8_t> LengthPrefixedPicture(const std::uint8_t* data, std::size_t size);

  // Frame rate of a video system from the toolbox's table; 0 when the system
  // has none.
  static double FrameRate(std::uint8_t videoSystem);

  // State the tests and the subclasses read.
  double ChunkDuration() const { return m_chunkDuration; }
  double SampleRate() const { return m_sampleRate; }
  std::size_t AudioStreamCount() const { return m_audioStreams.size(); }

 protected:
  VrkTbx::CCriticalSectionLock m_lock;
  std::string m_outputAddress;
  WriterInit m_startRecord;
  SSF::WriterConfigInfo m_config;

 private:
  bool FeedVideoToMuxer(const std::shared_ptr<const zok::IVideoSample>& sample);
  bool FeedAudioToMuxer(const std::vector<std::shared_ptr<const zok::IAudioSample>>& samples);
  bool WriteVideoFromMuxerToOutput();
  bool WriteAudioFromMuxerToOutput();
  bool InitVideoStream(const std::uint8_t* data, std::size_t size);
  bool SetOption(std::uint32_t option, std::uint32_t value, const char* message);

  bool m_closed = false;
  ssfkit::Muxer* m_muxer = nullptr;
  std::int32_t m_chunkFrames;
  double m_chunkDuration = 0;
  bool m_videoStreamReady = false;
  std::uint32_t m_videoSampleCount = 0;
  std::uint32_t m_videoStreamIndex = 0;
  double m_sampleRate = 0;
  double m_pendingVideoDuration = 0;
  std::uint32_t m_audioSlotCount = 0;
  std::map<std::uint32_t, std::uint32_t> m_audioStreams;
  std::int32_t m_lastKitResult = 0;
  bool m_extraAudioLogged = false;
};

namespace zok {
ZOKMUXERMICROSOFT_API std::unique_ptr<CVrkFormatWriter> CreateMuxerSmoothStreamingIIS(
    int chunkFrames, const SSF::WriterConfigInfo& config);
ZOKMUXERMICROSOFT_API std::unique_ptr<CVrkFormatWriter> CreateMuxerSmoothStreamingMemoryWriter(
    int chunkFrames, const SSF::WriterConfigInfo& config);
}  // namespace zok
