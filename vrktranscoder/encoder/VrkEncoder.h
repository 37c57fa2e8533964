#pragma once

// The base of every encoder of every encoder plug-in: configuration, source
// and target formats, the frame intake, conversion to the target format with
// frame-rate and scan changes, timecode burn-in and reports.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "toolbox/timecode/TimeCode.h"
#include "vrktranscoder/encoder/CommonEncoderConfig.h"
#include "vrktranscoder/encoder/FrameBurner.h"
#include "vrktranscoder/encoder/FrameFormatConverter.h"
#include "vrktranscoder/encoder/XMLEncoderConfig.h"
#include "mediavocab/vrkcommon/VrkCommon.h"
#include "zok/core/media/sample_container.h"

struct WriterInit;

namespace zok {
class IVideoParameters;
class IAudioParameters;
class IAncillaryParameters;
}  // namespace zok

namespace VrkEncoder {

// Result codes of the base.
inline constexpr int kAudioNotPcm = 6;
inline constexpr int kBurnInFailed = 15;
inline constexpr int kFrameHeld = 104;
inline constexpr int kAudioParamsFailed = 113;
inline constexpr int kVideoParamsFailed = 114;

// One piece of output audio: per-channel pointers and their sample count.
struct AudioChunk {
  std::vector<float*> channels;
  int samples = 0;
};

// At most 16 channels of one frame's audio.
struct AudioChannelList {
  float* channels[16] = {};
  int count = 0;
  int samples = 0;
};

class CVrkEncoder {
 public:
  CVrkEncoder();
  virtual ~CVrkEncoder();
  CVrkEncoder(const CVrkEncoder&) = delete;
  CVrkEncoder& operator=(const CVrkEncoder&) = delete;

  virtual int PushFrame(std::shared_ptr<zok::ISampleContainer> frame);
  // Keeps the error's text as the last error, hands it to the report handler
  // and logs it.
  virtual void ReportError(const VrkCommon::IErrors& error);
  virtual void ReportStatus(int key, int value);
  virtual void ReportMessage(int key, const char* text);
  virtual void ParseConfigTag(const CXMLEncoderConfig::XmlTag& tag);
  virtual void ResetConfig();
  virtual int ApplyConfig();
  virtual int InitFrameFormat(int channels, int width, int height, int scanMode) = 0;
  virtual int GetSrcWidth(const void* data, int size);
  virtual int GetSrcHeight(const void* data, int size);
  virtual int SetAncillaryData(const zok::ISampleContainer::AncillarySamples& samples);
  virtual int SetupTargetFormat(int srcWidth, int srcHeight, int channels);
  // Converts one raw picture into one or two target pictures with their audio
  // (0), holds it to be joined with the next one (104), or fails (103, 15).
  virtual int ConvertInputFrame(const std::uint8_t* data, int width, int height, std::uint32_t fourCC, int chroma,
                                float** audio, int samples, int channels, std::uint8_t* out[2],
                                std::vector<AudioChunk>& outAudio, int topOffset = 0, bool keep = false);
  virtual int AddFrame(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC, float** audio,
                       int samples, int channels);
  virtual int WriteFrame(const std::uint8_t* data, int size, float** audio, int samples, int channels);

  // Entries of the plug-in interface.
  virtual int Config(const char* target, const char* xml) = 0;
  virtual int Close(int mode) = 0;
  void SetReportHandler(VrkCommon::IReportHandler* handler) { m_pReportHandler = handler; }
  VrkCommon::IReportHandler* GetReportHandler() const { return m_pReportHandler; }
  // Stored for the writers; null leaves an earlier text.
  void SetClipMetadataXml(const char* xml) {
    if (xml) m_sClipMetadataXml = xml;
  }
  const std::string& GetClipMetadataXml() const { return m_sClipMetadataXml; }
  virtual int Init(int videoSystem, int startFields, int duration, char aspectRatio, int audioChannels);
  std::string GetLastErrorMsg() const;
  // Puts PREFIX in front of the last error's text.
  void PrefixLastError(const std::string& prefix);

  // Read access for tests and the concrete encoders' writers.
  const CommonEncoderConfig& Settings() const { return m_cfg; }
  int TargetWidth() const { return m_nTargetWidth; }
  int TargetHeight() const { return m_nTargetHeight; }
  int TargetVideoSystem() const { return m_nTargetVideoSystem; }
  bool TargetProgressive() const { return m_bTargetProgressive; }
  int TargetResolutionClass() const { return m_nTargetResClass; }
  int TargetAudioChannels() const { return m_nTargetAudioChannels; }
  int TargetDuration() const { return m_nTargetDuration; }
  bool OddStart() const { return m_bOddStart; }
  const CTimeCode& TargetStartTimecode() const { return m_targetStartTC; }
  const CTimeCode& SourceStartTimecode() const { return m_srcStartTC; }
  // The source description SetupSrcFormat fills.
  const std::shared_ptr<zok::IVideoParameters>& SourceVideoParameters() const { return m_srcVideoParams; }
  // The stream description of a writer's start step, for an encoder that
  // writes without one: START, the target channel count, aspect and scan.
  void ReportStreamDescription(const CTimeCode& start, int format);

  // An 80 x 60 picture of a converted frame, 3 bytes (blue, green, red) per
  // pixel; empty for a layout it does not take.
  static std::vector<std::uint8_t> MakeThumbnail(std::uint32_t fourCC, int height, const std::uint8_t* data, int width,
                                                 int chroma);
  static int AudioSamplesPerFrame(int videoSystem, int frameIndex);
  static AudioChannelList MakeAudioChannelList(float** channels, int count, int samples);
  // Channel i is source channel i when there is one, else silence.
  static AudioChannelList MapAudioChannels(int frameIndex, const AudioChannelList& source, int channels,
                                           int videoSystem);

 protected:
  // The writer start record's target part: start timecode, duration, video
  // system, video bit rate, aspect (3 kept, any other 2), size and
  // audioChannels; the rest at the record's defaults.
  WriterInit TargetWriterInit(int audioChannels) const;
  // Runs the configuration document through ParseConfigTag: store the target,
  // reset, load, check, walk. False when the document is refused.
  bool ParseConfiguration(const char* target, const char* xml);
  // The steps of an encoder's Config, each reporting its refusal (101):
  // the "Config [ target ] - text" line (passwords masked), the document
  // loaded and its VrkEncoderCfg root checked, the root's tags walked
  // through ParseConfigTag.
  void LogConfig(const char* target, const char* xml) const;
  int LoadConfigDocument(const char* xml);
  int WalkConfigDocument();
  // "Master file: " and the target for a target written without a format writer.
  static void ReportMasterFile(const std::string& path, VrkCommon::IReportHandler* handler);
  int SetupSrcFormat(int scanMode, int width, int height);
  // The object SetupSrcFormat describes the source with: raw pictures unless
  // the plug-in's source is another kind.
  virtual std::shared_ptr<zok::IVideoParameters> NewSourceVideoParameters() const;
  // A new run's formats: the target choices of an earlier run are forgotten,
  // then SetupSrcFormat and SetupTargetFormat; their error, or 0.
  int SetupFormatsAfresh(int channels, int width, int height, int scanMode);
  int burnTimecodeOnFrame(std::uint8_t* pictures[2], int mode);
  CTimeCode CurrentSourceTimecode() const;
  CTimeCode CurrentTargetTimecode() const;
  std::string BuildWriterConfig(const std::string& externalPath, bool createXml) const;
  // The conversion mode of the current source and target (-1: none).
  int ConversionMode() const;

  CXMLEncoderConfig m_xmlConfig;
  CVrkFrameBurner m_burner;
  CommonEncoderConfig m_cfg;
  std::string m_sClipMetadataXml;

  int m_nSrcFrameCount = 0;
  int m_nTargetFrameCount = 0;
  int m_nSrcAspect = 0;
  int m_nSrcWide = 1;
  int m_nSrcVideoSystem = 0;
  bool m_bSrcProgressive = false;
  int m_nDuration = 0;
  int m_nSrcAudioSampleRate = 0;
  CTimeCode m_srcStartTC;

  std::uint32_t m_nTargetFourCC = 0;
  int m_nTargetChroma = 0;
  int m_nTargetWidth = 0;
  int m_nTargetHeight = 0;
  int m_nTargetAspect = 0;
  int m_nTargetWide = 1;
  int m_nTargetVideoSystem = 0;
  bool m_bTargetProgressive = false;
  int m_nTargetResClass = 0;
  int m_nTargetAudioChannels = 0;
  int m_nVideoRate = 0, m_nVideoRateMax = 0, m_nAudioRate = 0, m_nTargetAudioSampleRate = 0;
  int m_nAudioVbr = 0;
  bool m_bStereo = false;
  CTimeCode m_targetStartTC;
  bool m_bKeepClosedCaptions = false;
  int m_nTargetDuration = 0;
  bool m_bOddStart = false;

  VrkCommon::IReportHandler* m_pReportHandler = nullptr;
  std::string m_sTargetPath;
  std::mutex m_encoderLock;

  std::shared_ptr<zok::IVideoParameters> m_srcVideoParams, m_srcVideoParams2;
  std::shared_ptr<zok::IAncillaryParameters> m_vancParams;
  std::shared_ptr<zok::IAudioParameters> m_srcAudioParams;

 private:
  int HandleCompressed(const zok::IVideoSample& sample, bool first, const zok::ISampleContainer& frame,
                       float** audio, int samples, int channels);
  int HandleRaw(const zok::IVideoSample& sample, bool first, const zok::ISampleContainer& frame, float** audio,
                int samples, int channels);
  void HoldAudio(float** audio, int samples, int channels);
  AudioChunk JoinAudio(float** audio, int samples, int channels);

  mutable std::mutex m_errorLock;  // the last error is read by the host from another thread
  std::string m_sLastError;
  CVrkFrameConverter m_converters[2];
  std::uint8_t* m_pBufferedFrame = nullptr;
  std::vector<std::uint8_t> m_heldPicture;  // a held pass-through picture, copied
  std::vector<std::uint8_t> m_burnCopy;     // a pass-through picture about to be burned
  std::vector<std::vector<float>> m_heldAudio, m_joinedAudio;
  int m_nHeldSamples = 0;
};

}  // namespace VrkEncoder

// Declarations of the overridable steps, so that a new step is added in one
// place: the configuration tags, the plug-in entries, and every step for a
// video encoder that takes none of the base's.
#define QVN_VRKENCODER_CONFIG_OVERRIDES                               \
  void ParseConfigTag(const CXMLEncoderConfig::XmlTag& tag) override; \
  void ResetConfig() override;                                        \
  int ApplyConfig() override;

#define QVN_VRKENCODER_ENTRY_OVERRIDES                      \
  int Config(const char* target, const char* xml) override; \
  int Close(int mode) override;

#define QVN_VRKENCODER_VIDEO_OVERRIDES                                                                     \
  QVN_VRKENCODER_CONFIG_OVERRIDES                                                                          \
  int InitFrameFormat(int channels, int width, int height, int scanMode) override;                         \
  int GetSrcWidth(const void* data, int size) override;                                                    \
  int GetSrcHeight(const void* data, int size) override;                                                   \
  int SetAncillaryData(const zok::ISampleContainer::AncillarySamples& samples) override;                   \
  int SetupTargetFormat(int srcWidth, int srcHeight, int channels) override;                               \
  int AddFrame(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC, float** audio, \
               int samples, int channels) override;                                                        \
  int WriteFrame(const std::uint8_t* data, int size, float** audio, int samples, int channels) override;   \
  QVN_VRKENCODER_ENTRY_OVERRIDES
