#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"

#include "mediavocab/clipmeta/info/VrkMXFInfo.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "zok/core/anc/ancillary_parameters.h"
#include "zok/core/anc/private_anc.h"
#include "zok/core/audio/audio_sample_list.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/time_utils.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"
#include "toolbox/text/Secrets.h"

#include <climits>
#include <cstdlib>
#include <filesystem>

CVrkFormatWriter::CVrkFormatWriter(std::int32_t fileFormat)
    : m_nFileFormat(fileFormat), m_pDataWriterFactory(std::make_shared<VrkFormatDataWriterFactoryImpl>(false)) {}

CVrkFormatWriter::CVrkFormatWriter(std::shared_ptr<IVrkFormatDataWriterFactory> factory, std::int32_t fileFormat)
    : m_nFileFormat(fileFormat), m_pDataWriterFactory(std::move(factory)) {}

CVrkFormatWriter::~CVrkFormatWriter() = default;

void CVrkFormatWriter::ConfigWriter(const char*, const char* clipMetadata) {
  if (clipMetadata) m_sClipMetadata = clipMetadata;
}

int CVrkFormatWriter::WriteVideoFrameEx(const std::uint8_t* picture, std::uint32_t size, float** channels,
                                        std::uint32_t samplesPerChannel, std::uint32_t channelCount) {
  if (picture && size) zok::SkipVrkPrivateData(picture, size);
  return WriteVideoFrame(picture, size, channels, samplesPerChannel, channelCount);
}

namespace {

zok::ISampleContainer::AudioSamples NonServerAudio(const zok::ISampleContainer& frame) {
  const auto server = std::make_shared<zok::OvxAudioParameters>();
  return frame.GetAudioSampleList(nullptr, server);
}

}  // namespace

int CVrkFormatWriter::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  if (!frame) return 0;
  auto standard = std::make_shared<zok::VideoParameters>();
  standard->SetCodecVariant(static_cast<zok::CodecVariant>(2));
  const auto video = frame->GetVideoSampleList(standard, nullptr);
  bool sslm = false;
  for (const auto& v : video)
    if (zok::GetSslmNumber(v) != 0) sslm = true;
  const auto ancillary = frame->GetAncillarySampleList(nullptr, nullptr);
  QueueAncillaryData(ancillary);

  if (!video.empty()) {
    int result = 0;
    for (std::size_t i = 0; i < video.size(); ++i) {
      auto one = zok::CreateSampleContainer();
      one->AddSample(video[i]);
      if (i == 0 && !sslm) {
        one->AddSampleList(NonServerAudio(*frame));
        one->AddSampleList(ancillary);
      }
      result = WriteOneFrame(one);
    }
    return result;
  }
  const auto audio = NonServerAudio(*frame);
  if (audio.empty()) return 0;
  auto one = zok::CreateSampleContainer();
  one->AddSampleList(audio);
  return WriteOneFrame(one);
}

int CVrkFormatWriter::WriteOneFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  const std::uint8_t* picture = nullptr;
  std::uint32_t size = 0;
  const auto video = frame->GetVideoSampleList(nullptr, nullptr);
  if (video.size() == 1) {
    if (const auto data = video[0]->GetData()) {
      picture = data->GetInnerBuffer();
      size = data->GetDataSize();
    }
  }
  std::vector<float*> channels;
  std::int64_t samples = 0;
  std::int32_t channelCount = 0;
  const auto audio = frame->GetAudioSampleList(nullptr, nullptr);
  if (!audio.empty()) {
    zok::AudioSampleList list;
    for (const auto& a : audio) list.push_back(std::const_pointer_cast<zok::IAudioSample>(a));
    if (zok::AudioSampleListToPfloatCopyPointer(list, channels, samples, channelCount) != 0) {
      LOG4CXX_ERROR(WriterLogger(), "CVrkFormatWriter::WriteOneFrame: Not Audio pcm format. Not supported");
      return -1;
    }
  }
  return WriteVideoFrameEx(picture, size, channels.empty() ? nullptr : channels.data(),
                           static_cast<std::uint32_t>(samples), static_cast<std::uint32_t>(channelCount));
}

int CVrkFormatWriter::QueueAncillaryData(const zok::ISampleContainer::AncillarySamples& samples) {
  if (!IsAncillaryEnabled()) return 0;
  if (m_ancillaryQueue.size() > kMaxQueuedAncillary) {
    m_ancillaryQueue.clear();
    return -1;
  }
  for (const auto& s : samples) {
    if (!s) continue;
    std::shared_ptr<zok::IBuffer> buffer;
    if (const auto data = s->GetData()) buffer = zok::CreateBuffer(data);
    else buffer = zok::CreateBuffer();
    std::shared_ptr<zok::IChannelInfo> info;
    if (const auto ci = s->GetChannelInfo()) info = zok::CreateChannelInfo(ci);
    const auto params = s->GetParameters() ? zok::CreateAncillaryParameters(s->GetParameters()) : nullptr;
    m_ancillaryQueue.push_back(zok::CreateAncillarySample(params, info, buffer, s->GetTimeLimits()));
  }
  return 0;
}

void CVrkFormatWriter::Report(std::int32_t level, const std::string& text, std::int32_t code) {
  const std::string masked = VrkTbx::MaskSecrets(text);
  if (m_pReportHandler) m_pReportHandler->Report(level, masked, code);
  if (level == 0) LOG4CXX_INFO(WriterLogger(), "CVrkFormatWriter::Report: " << masked << " - " << code);
  else if (level == 1) LOG4CXX_WARN(WriterLogger(), "CVrkFormatWriter::Report: " << masked << " - " << code);
  else LOG4CXX_ERROR(WriterLogger(), "CVrkFormatWriter::Report: " << masked << " - " << code);
}

namespace {

// Bare names made absolute, passwords masked.
std::string ReportedPath(const std::string& path) {
  std::string full = path;
  if (path.find("\\\\") == std::string::npos && path.find(':') == std::string::npos && !path.empty()) {
    std::error_code ec;
    const auto abs = std::filesystem::absolute(path, ec);
    if (!ec) full = abs.string();
  }
  return VrkTbx::MaskSecrets(full);
}

}  // namespace

void CVrkFormatWriter::ReportMasterFile(const std::string& path, VrkCommon::IReportHandler* handler) {
  if (!handler) return;
  const std::string full = ReportedPath(path);
  handler->Report(VrkCommon::kInfo, "Master file: " + full, 0);
  handler->SetValue(VrkCommon::kValueMasterFile, full);
}

void CVrkFormatWriter::ReportFurtherFile(const std::string& path, VrkCommon::IReportHandler* handler) {
  if (handler) handler->Report(VrkCommon::kInfo, "Further file: " + ReportedPath(path), 0);
}

int CVrkFormatWriter::ReportWriterInit(const WriterInit& init) {
  m_bAncillaryEnabled = init.ancillaryEnabled || init.keepClosedCaptions;
  WriterInit copy = init;
  copy.audioChannels = MapAudioChannelCount(init.audioChannels);
  ReportStreamDescription(m_pReportHandler, copy, GetFileFormat());
  return 0;
}

void CVrkFormatWriter::ReportStreamDescription(VrkCommon::IReportHandler* handler, const WriterInit& init,
                                               std::int32_t format) {
  if (handler == nullptr) return;
  handler->SetValue(VrkCommon::kValueStartTimecode, static_cast<std::int64_t>(init.startTimecode.GetFieldCount()));
  handler->SetValue(VrkCommon::kValueAudioChannels, static_cast<std::int64_t>(init.audioChannels));
  handler->SetValue(VrkCommon::kValueFileFormat, static_cast<std::int64_t>(format));
  handler->SetValue(VrkCommon::kValueAspectRatio, static_cast<std::int64_t>(init.aspectRatio));
  handler->SetValue(VrkCommon::kValueProgressive, static_cast<std::int64_t>(init.progressive ? 1 : 0));
}

bool CVrkFormatWriter::HandClipMarks(const VrkMXFInfo& info) {
  const VrkMXFClipInfo* clip = info.GetClipInfoCount() > 0 ? info.GetClipInfo() : nullptr;
  if (clip == nullptr || clip->m_nShortIn == clip->m_nShortOut) return false;
  const std::int64_t in = std::int64_t{clip->m_nShortIn} + clip->m_nOffsetTc;
  const std::int64_t out = std::int64_t{clip->m_nShortOut} + clip->m_nOffsetTc;
  if (in < 0 || out < 0 || in > UINT32_MAX || out > UINT32_MAX) return false;
  SetInOut(static_cast<std::uint32_t>(in), static_cast<std::uint32_t>(out));
  return true;
}
