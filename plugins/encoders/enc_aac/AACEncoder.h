#pragma once

// The AAC encoder: the audio of pushed frames encoded by the framework's AAC
// filter (from the audio encoder factory) and handed, one sample at a time,
// to a sample sink: the target file or a receiver registered in memory.

#include <memory>
#include <string>

#include "plugins/encoders/enc_aac/AACConfigTags.h"
#include "plugins/encoders/enc_aac/SampleSinks.h"
#include "vrktranscoder/encoder/VrkEncoder.h"
#include "zok/core/media/media_filter.h"
#include "zok/core/params/audio_parameters.h"

namespace VrkEncoder {

class CAACEncoder : public CVrkEncoder {
 public:
  // The plug-in keeps its report handler when handed a null one.
  static constexpr bool kKeepsReportHandlerOnNull = true;

  CAACEncoder();
  ~CAACEncoder() override;

  int PushFrame(std::shared_ptr<zok::ISampleContainer> frame) override;
  void ParseConfigTag(const CXMLEncoderConfig::XmlTag& tag) override;
  void ResetConfig() override;
  int InitFrameFormat(int channels, int width, int height, int scanMode) override;
  int Config(const char* target, const char* xml) override;
  int Close(int mode) override;

  const AACTagValues& Tags() const { return m_tags; }
  int OutputChannels() const { return m_nOutputChannels; }
  bool HasFilter() const { return m_filter != nullptr; }

 private:
  std::shared_ptr<zok::IInfoContainer> BuildInputInfo(int channels) const;
  std::shared_ptr<zok::IInfoContainer> BuildOutputInfo();
  void ReportStreamInfo();
  void DrainEncoder();
  int CloseStream();

  AACTagValues m_tags;
  std::shared_ptr<ISampleSink> m_sink;
  std::shared_ptr<zok::IMediaFilter> m_filter;
  std::shared_ptr<const zok::IAudioParameters> m_inputParams;
  int m_nOutputChannels = 0;
  int m_nFramesPushed = 0;
};

}  // namespace VrkEncoder
