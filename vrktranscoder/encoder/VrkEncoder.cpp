/*
 * Prepares source material for encoding: it reads the XML configuration, works out the source and
 * target formats, takes in sample containers, and turns pictures and audio into what the target
 * needs. Init zeroes the target size, and PushFrame takes a zero size as the sign to set the
 * formats up from the next picture before handing it to WriteFrame or AddFrame. ConvertInputFrame
 * picks one of seven conversions; two of them join a pair of source frames, so picture and audio
 * of the first wait in members for the second. The frame counters drive this pairing and the
 * burnt-in timecodes.
 */
#include "vrktranscoder/encoder/VrkEncoder.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "imaging/frame/FourCC.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "vrktranscoder/encoder/EncoderLog.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "zok/core/anc/ancillary_parameters.h"
#include "zok/core/audio/audio_sample_list.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

namespace VrkEncoder {

namespace {

// Silence for missing channels: more than the largest joined frame of audio.
constexpr int kSilenceSamples = 1 << 16;

// Video systems 6 to 8 count one field per frame, others two. Timecodes advance in fields, so ten
// frames are 10 fields at system 6 and 20 at system 3.
int FieldsPerFrame(int videoSystem) { return videoSystem >= 6 && videoSystem <= 8 ? 1 : 2; }

// One shared block of zeros serves as many missing channels as needed. MapAudioChannels hands it
// out through writable pointers, so receivers must read from it and not write to it.
const float* Silence() {
  static const std::vector<float> zeros(kSilenceSamples, 0.0f);
  return zeros.data();
}

}  // namespace

CVrkEncoder::CVrkEncoder() = default;
CVrkEncoder::~CVrkEncoder() = default;

// ---- Reports ----

void CVrkEncoder::ReportError(const VrkCommon::IErrors& error) {
  const std::string text = error.GetText();
  {
    // The lock covers just the text and is released before the handler runs. A handler that calls
    // GetLastErrorMsg would otherwise wait for a lock its own thread holds.
    std::lock_guard<std::mutex> guard(m_errorLock);
    m_sLastError = text;
  }
  if (m_pReportHandler) m_pReportHandler->ReportError(error);
  LOG4CXX_ERROR(EncoderLog(), text << "[" << error.GetKind() << "]"
                                                                << " "
                                                                << "[" << error.GetCode() << "]");
}

void CVrkEncoder::ReportStatus(int key, int value) {
  if (m_pReportHandler) m_pReportHandler->SetValue(key, static_cast<std::int64_t>(value));
}

void CVrkEncoder::ReportStreamDescription(const CTimeCode& start, int format) {
  WriterInit d;
  d.startTimecode = start;
  d.audioChannels = m_nTargetAudioChannels;
  d.aspectRatio = static_cast<std::uint8_t>(m_nTargetAspect);
  d.progressive = m_bTargetProgressive;
  CVrkFormatWriter::ReportStreamDescription(m_pReportHandler, d, format);
}

void CVrkEncoder::ReportMessage(int key, const char* text) {
  if (m_pReportHandler) m_pReportHandler->SetValue(key, std::string(text ? text : ""));
}

void CVrkEncoder::PrefixLastError(const std::string& prefix) {
  std::lock_guard<std::mutex> guard(m_errorLock);
  m_sLastError = prefix + m_sLastError;
}

std::string CVrkEncoder::GetLastErrorMsg() const {
  std::lock_guard<std::mutex> guard(m_errorLock);
  return m_sLastError;
}

// ---- Configuration ----

void CVrkEncoder::ParseConfigTag(const CXMLEncoderConfig::XmlTag& tag) { m_cfg.ParseTag(tag); }
void CVrkEncoder::ResetConfig() { m_cfg.ResetClipMetadata(); }
int CVrkEncoder::ApplyConfig() { return 0; }

bool CVrkEncoder::ParseConfiguration(const char* target, const char* xml) {
  m_sTargetPath = target ? target : "";
  // Clears the clip metadata before the new tags arrive, so a second document does not mix with
  // what the first one said about its clip. This path shows failure by its result alone;
  // LoadConfigDocument and WalkConfigDocument run the same parsing steps with an error report and
  // code 101.
  ResetConfig();
  if (!m_xmlConfig.Initialize(xml) || !m_xmlConfig.CheckXMLConfig()) return false;
  return m_xmlConfig.ParseXMLConfig("VrkEncoderCfg",
                                    [this](const CXMLEncoderConfig::XmlTag& tag) { ParseConfigTag(tag); });
}

int CVrkEncoder::SetupFormatsAfresh(int channels, int width, int height, int scanMode) {
  // SetupTargetFormat fills in these fields where they are 0, so they are cleared to have them
  // chosen again; target width and height are not among them and keep their values. The source
  // comes first because the target depends on its scan mode and aspect.
  m_nTargetResClass = 0;
  m_nTargetChroma = 0;
  m_nTargetAspect = 0;
  m_nTargetVideoSystem = 0;
  if (int rc = SetupSrcFormat(scanMode, width, height)) return rc;
  return SetupTargetFormat(width, height, channels);
}

void CVrkEncoder::LogConfig(const char* target, const char* xml) const {
  LOG4CXX_INFO(EncoderLog(), "Config [ " << (target ? target : "") << " ] - "
                                         << (xml ? xml : ""));
}

int CVrkEncoder::LoadConfigDocument(const char* xml) {
  if (!xml || !m_xmlConfig.Initialize(xml)) {
    ReportError(VrkCommon::EncodersError(101, "FAILED to Initialize !"));
    return 101;
  }
  if (!m_xmlConfig.CheckXMLConfig()) {
    ReportError(VrkCommon::EncodersError(101, "FAILED to CheckXMLConfig !"));
    return 101;
  }
  return 0;
}

int CVrkEncoder::WalkConfigDocument() {
  if (!m_xmlConfig.ParseXMLConfig("VrkEncoderCfg", [this](const CXMLEncoderConfig::XmlTag& t) { ParseConfigTag(t); })) {
    ReportError(VrkCommon::EncodersError(101, "FAILED to ParseXMLConfig !"));
    return 101;
  }
  return 0;
}

namespace {
// Reaches the format writers' master-file report.
class MasterFileReport : public CVrkFormatWriter {
 public:
  static void Send(const std::string& path, VrkCommon::IReportHandler* handler) {
    CVrkFormatWriter::ReportMasterFile(path, handler);
  }
};
}  // namespace

void CVrkEncoder::ReportMasterFile(const std::string& path, VrkCommon::IReportHandler* handler) {
  MasterFileReport::Send(path, handler);
}

std::string CVrkEncoder::BuildWriterConfig(const std::string& externalPath, bool createXml) const {
  // Built through the XML writer so that a path cannot add markup.
  MSXMLWrapper2::CXml xml;
  xml.CreateDocument();
  const auto root = xml.CreateRootNode("VrkWriterCfg");
  root->AddChild("CreateXml")->SetText(createXml ? "1" : "0");
  if (!externalPath.empty()) root->AddChild("ExternalPath")->SetText(externalPath.c_str());
  MSXMLWrapper2::CXml block;
  // Takes over the children of the configured block's root, not the root itself, behind the
  // settings added above. A block that is empty or does not parse is left out without an error.
  if (!m_cfg.blockWriterCfg.empty() && block.LoadXml(m_cfg.blockWriterCfg.c_str())) {
    const auto blockRoot = block.GetRootNode();
    if (blockRoot && !blockRoot->IsNull()) {
      const auto kids = blockRoot->GetChildNodes();
      for (std::size_t i = 0; kids && i < kids->GetLength(); ++i) root->AppendChild(*kids->GetItem(i));
    }
  }
  return "<?xml version='1.0' ?>" + root->GetXml();
}

// ---- Formats ----

int CVrkEncoder::Init(int videoSystem, int startFields, int duration, char aspectRatio, int) {
  const int vs = videoSystem & 0xFF;
  m_srcStartTC = CTimeCode(static_cast<unsigned>(startFields), VrkTbx::ClampVideoSystem(vs));
  m_nSrcAspect = static_cast<unsigned char>(aspectRatio);
  m_nSrcVideoSystem = vs;
  m_nDuration = duration;
  // Zero marks the formats as not set up, so the next picture in HandleRaw or HandleCompressed
  // triggers InitFrameFormat.
  m_nTargetWidth = 0;
  m_nTargetHeight = 0;
  return 0;
}

int CVrkEncoder::GetSrcWidth(const void*, int) { return m_nSrcVideoSystem >= 6 && m_nSrcVideoSystem <= 8 ? 1280 : 1920; }
int CVrkEncoder::GetSrcHeight(const void*, int) { return m_nSrcVideoSystem >= 6 && m_nSrcVideoSystem <= 8 ? 720 : 1080; }
int CVrkEncoder::SetAncillaryData(const zok::ISampleContainer::AncillarySamples&) { return -1; }
// These versions take no picture: AddFrame and WriteFrame answer with -1, which PushFrame passes
// on to its caller.
int CVrkEncoder::AddFrame(std::uint8_t*, int, int, int, std::uint32_t, float**, int, int) { return -1; }
int CVrkEncoder::WriteFrame(const std::uint8_t*, int, float**, int, int) { return -1; }

std::shared_ptr<zok::IVideoParameters> CVrkEncoder::NewSourceVideoParameters() const {
  return std::make_shared<zok::RawVideoParameters>();
}

int CVrkEncoder::SetupSrcFormat(int scanMode, int width, int height) {
  // A configured aspect wins over the one given to Init. If neither is set, the size decides:
  // 1280x720, 960x540 and 854x360 get code 3, 720x576 gets code 2.
  if (m_cfg.aspectRatio != 0) m_nSrcAspect = m_cfg.aspectRatio;
  if (m_nSrcAspect == 0)
    m_nSrcAspect = (height >= 720 || (width > 720 && height == 360) || (width >= 960 && height == 540)) ? 3 : 2;
  // Scan mode 0 leaves the choice to system and height: system 6 is progressive at any height,
  // system 3 is interlaced at 576 lines but progressive at 540 or at 360 and below. Of the other
  // modes, just 2 means progressive.
  if (scanMode == 0)
    m_bSrcProgressive = m_nSrcVideoSystem > 5 || height <= 360 || height == 540;
  else
    m_bSrcProgressive = scanMode == 2;
  m_nSrcWide = width > 720 ? 1 : 0;
  try {
    for (auto* slot : {&m_srcVideoParams, &m_srcVideoParams2}) {
      auto p = NewSourceVideoParameters();
      p->SetVideoAspectRatio(static_cast<zok::VideoAspectRatio>(m_nSrcAspect));
      p->SetVideoSystem(VrkTbx::ClampVideoSystem(m_nSrcVideoSystem));
      p->SetScanMode(m_bSrcProgressive ? zok::scan_mode_Progressive : zok::scan_mode_Interlaced);
      p->SetVideoHeight(static_cast<std::uint32_t>(height));
      p->SetVideoWidth(static_cast<std::uint32_t>(width));
      *slot = std::move(p);
    }
  } catch (const std::exception&) {
    LOG4CXX_ERROR(EncoderLog(), "Failed to init video parameters ");
    return kVideoParamsFailed;
  }
  try {
    const auto family = static_cast<MediaTypes::ancillaryFamily>(2);
    m_vancParams = zok::CreateAncillaryParameters(zok::AncillaryIdHelper::GetDataId(family),
                                                  zok::AncillaryIdHelper::GetSecondDataId(family),
                                                  static_cast<MediaTypes::ancillaryWrappingType>(1), 11);
  } catch (const std::exception&) {
    m_vancParams.reset();
  }
  if (!m_vancParams) {
    LOG4CXX_ERROR(EncoderLog(), "Failed to init vanc parameters ");
    return kVideoParamsFailed;
  }
  return 0;
}

int CVrkEncoder::SetupTargetFormat(int srcWidth, int srcHeight, int channels) {
  const int V = m_nSrcVideoSystem;
  const int d = ResolveFrameRate(m_cfg.frameRate, V);
  if (m_nTargetResClass == 0) m_nTargetResClass = m_cfg.resolutionClass;
  if (m_nTargetResClass == kResHDBySource) m_nTargetResClass = m_bSrcProgressive ? kRes720p : kRes1080i;
  // The two helpers move between paired systems three apart: frameSystem turns 7 into 4,
  // fieldSystem turns 4 into 7, and values outside their range pass unchanged.
  const auto frameSystem = [V] { return V >= 6 && V <= 8 ? V - 3 : V; };
  const auto fieldSystem = [V] { return V >= 3 && V <= 5 ? V + 3 : V; };
  int W = 0, H = 0, A = m_nSrcAspect, S = V;
  bool wide = false, progressive = false;
  switch (m_nTargetResClass) {
    case kResSD:
      W = 720;
      H = (V == 3 || V == 6) ? 576 : 480;
      S = frameSystem();
      break;
    case kRes1080i:
      W = 1920, H = 1080, A = 3, wide = true, S = frameSystem();
      break;
    case kRes720p:
      W = 1280, H = 720, A = 3, wide = true, progressive = true, S = fieldSystem();
      break;
    case kRes1080p:
      W = 1920, H = 1080, A = 3, wide = true, progressive = true, S = fieldSystem();
      break;
    case kResLow:
      // A low resolution picture is 352 wide with 288 or 240 lines by system. Systems 6 and 7 stay
      // as they are if the resolved rate code is 6 or 7 and otherwise drop to 3 and 4; system 8
      // goes to 5 whatever the rate.
      W = 352, progressive = true;
      if (V == 6) {
        S = (d == 6 || d == 7) ? 6 : 3;
        H = 288;
      } else if (V == 7) {
        H = 240;
        S = (d == 6 || d == 7) ? 7 : 4;
      } else if (V == 8) {
        S = 5, H = 240;
      } else if (V == 4 || V == 5) {
        H = 240;
      } else {
        H = 288;
      }
      break;
    default:
      // Other classes keep the source's size, scan and system and then store a named class found
      // from them: progressive 1280x720 at system 6 becomes kRes720p with aspect 3.
      W = srcWidth, H = srcHeight, progressive = m_bSrcProgressive;
      if (!m_bSrcProgressive) {
        if (V <= 5) m_nTargetResClass = kResSD;
        else if (srcHeight >= 1080) m_nTargetResClass = kRes1080i, A = 3, wide = true;
        else m_nTargetResClass = kResLow;
      } else {
        if (V <= 5) m_nTargetResClass = kResLow;
        else if (srcHeight >= 1080) m_nTargetResClass = kRes1080p, A = 3, wide = true;
        else if (srcHeight >= 720) m_nTargetResClass = kRes720p, A = 3, wide = true;
        else m_nTargetResClass = kResLow;
      }
      break;
  }
  m_bTargetProgressive = progressive;
  m_nTargetWide = wide ? 1 : 0;
  // Zero means not set: a value already there stays, then a configured one is taken, then the
  // default of the resolution class. With 1280x720 as default and a configured width of 960, the
  // target is 960x720.
  if (m_nTargetWidth == 0) m_nTargetWidth = m_cfg.targetResWidth > 0 ? m_cfg.targetResWidth : W;
  if (m_nTargetHeight == 0) m_nTargetHeight = m_cfg.targetResHeight > 0 ? m_cfg.targetResHeight : H;
  if (m_nTargetAspect == 0) m_nTargetAspect = m_cfg.targetAspectRatio != 0 ? m_cfg.targetAspectRatio : A;
  if (m_nTargetVideoSystem == 0) m_nTargetVideoSystem = S;
  if (m_nTargetChroma == 0) m_nTargetChroma = m_cfg.chroma;

  m_nVideoRate = m_cfg.videoRate;
  m_nVideoRateMax = m_cfg.videoRateMax != 0 && m_cfg.videoRateMax >= m_cfg.videoRate ? m_cfg.videoRateMax : 0;
  m_nAudioRate = static_cast<int>(m_cfg.audioRate);
  m_nTargetAudioChannels =
      m_cfg.maxAudiosOut >= 0 ? std::min(channels, static_cast<int>(m_cfg.maxAudiosOut)) : channels;
  m_bStereo = m_cfg.stereo;
  m_nTargetAudioSampleRate = m_cfg.audioSampleRate != 0 ? static_cast<int>(m_cfg.audioSampleRate) : m_nSrcAudioSampleRate;
  m_nAudioVbr = m_cfg.audioVbr;

  m_srcAudioParams = zok::CreateAudioParameters(zok::ACodecFamily_PCM);
  if (!m_srcAudioParams) {
    LOG4CXX_ERROR(EncoderLog(), "Failed to init audio parameters ");
    return kAudioParamsFailed;
  }

  const auto target = VrkTbx::ClampVideoSystem(m_nTargetVideoSystem);
  m_targetStartTC = m_cfg.initialTC.IsValid() ? m_cfg.initialTC : m_srcStartTC;
  m_targetStartTC.ConvertVideoSystem(target);
  if (m_cfg.initialTC.IsValid()) ReportStatus(18, static_cast<int>(m_targetStartTC.GetFieldCount()));

  m_nTargetDuration = m_nDuration;
  m_bOddStart = false;
  if (m_bSrcProgressive && !m_bTargetProgressive) {
    // An odd field count means that the progressive source starts on the second half of an
    // interlaced frame. The target start moves back to that frame's first field unless a start is
    // configured, one unit is taken from the length, and m_bOddStart records the case.
    if (m_srcStartTC.IsValid() && (m_srcStartTC.GetFieldCount() & 1)) {
      if (m_cfg.initialTC.IsValid()) {
        m_targetStartTC = m_cfg.initialTC;
      } else {
        m_targetStartTC = m_srcStartTC;
        m_targetStartTC.SetSecondField(false);
      }
      m_targetStartTC.ConvertVideoSystem(target);
      m_nTargetDuration -= 1;
      m_bOddStart = true;
    }
    // Interlaced output needs pairs, so an odd rest is dropped: 100 with an odd start becomes 99,
    // then 98.
    if (m_nTargetDuration & 1) m_nTargetDuration -= 1;
  }
  // The arithmetic counts fields for interlaced video and pictures for progressive. Within one
  // system, 100 progressive pictures make 200 fields; progressive system 6 to progressive system 3
  // halves 100 to 50; progressive 6 to interlaced 3 stays at 100.
  if (m_nTargetVideoSystem == m_nSrcVideoSystem) {
    if (m_bSrcProgressive && !m_bTargetProgressive) m_nTargetDuration *= 2;
    else if (!m_bSrcProgressive && m_bTargetProgressive) m_nTargetDuration /= 2;
  } else if (m_bSrcProgressive && m_bTargetProgressive) {
    if (m_nTargetVideoSystem > m_nSrcVideoSystem) m_nTargetDuration *= 2;
    else m_nTargetDuration /= 2;
  }
  // A size still 0 here becomes -1, since 0 would make HandleRaw and HandleCompressed set up the
  // formats again for the next picture.
  if (m_nTargetWidth == 0 || m_nTargetHeight == 0) m_nTargetWidth = m_nTargetHeight = -1;
  m_bKeepClosedCaptions = m_cfg.keepClosedCaptions;

  if (m_cfg.timecodeFontSize < 5 || m_cfg.timecodeFontSize > 300) {
    LOG4CXX_ERROR(EncoderLog(), "Invalid timecode burner config: font size is "
                                    << m_cfg.timecodeFontSize << " while it should be comprised between 5 and 300");
    return kBurnInFailed;
  }
  if (m_cfg.timecodeHorizontalPosition >= 100) {
    LOG4CXX_ERROR(EncoderLog(), "Invalid timecode burner config: timecodeHorizontalPosition is "
                                    << m_cfg.timecodeHorizontalPosition
                                    << " while it should be comprised between 0 and 99");
    return kBurnInFailed;
  }
  if (m_cfg.timecodeVerticalPosition >= 100) {
    LOG4CXX_ERROR(EncoderLog(), "Invalid timecode burner config: timecodeVerticalPosition is "
                                    << m_cfg.timecodeVerticalPosition
                                    << " while it should be comprised between 0 and 99");
    return kBurnInFailed;
  }
  return 0;
}

// ---- Frame intake ----

int CVrkEncoder::PushFrame(std::shared_ptr<zok::ISampleContainer> frame) {
  if (!frame) return -1;
  std::vector<float*> channels;
  std::int64_t samples = 0;
  std::int32_t channelCount = 0;
  const auto audio = frame->GetAudioSampleList(nullptr, nullptr);
  if (!audio.empty()) {
    zok::AudioSampleList list;
    for (const auto& sample : audio) list.push_back(std::const_pointer_cast<zok::IAudioSample>(sample));
    if (zok::AudioSampleListToPfloatCopyPointer(list, channels, samples, channelCount) != 0) {
      LOG4CXX_ERROR(EncoderLog(), "Not Audio pcm format. Not supported");
      return kAudioNotPcm;
    }
  }
  std::vector<std::shared_ptr<const zok::IVideoSample>> compressed, raw;
  for (const auto& v : frame->GetVideoSampleList(nullptr, nullptr)) {
    const auto params = v ? v->GetParameters() : nullptr;
    (params && params->GetVideoCodecFamily() == zok::VCodecFamily_Raw ? raw : compressed).push_back(v);
  }
  const auto& list = compressed.empty() ? raw : compressed;
  if (list.empty()) {
    LOG4CXX_ERROR(EncoderLog(), "Failed to retrieve raw yuv frame from sample container");
    return -1;
  }
  // Audio goes with the only picture; with several, none gets it.
  const bool withAudio = list.size() == 1;
  float** a = withAudio && channelCount > 0 ? channels.data() : nullptr;
  const int n = withAudio ? static_cast<int>(samples) : 0;
  const int c = withAudio ? channelCount : 0;
  int result = -1;
  if (!compressed.empty()) {
    try {
      for (std::size_t i = 0; i < list.size(); ++i) result = HandleCompressed(*list[i], i == 0, *frame, a, n, c);
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(EncoderLog(), "Error occured while writing frame : " << e.what());
      result = -1;
    }
    return result;
  }
  // The raw path holds m_encoderLock across the pictures of the container, so HandleRaw and the
  // AddFrame it calls must not lock it again. A standard exception from the handlers ends the loop
  // and becomes -1; otherwise the last picture's result is returned.
  std::lock_guard<std::mutex> guard(m_encoderLock);
  try {
    for (std::size_t i = 0; i < list.size(); ++i) result = HandleRaw(*list[i], i == 0, *frame, a, n, c);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(EncoderLog(), "Error occured while encoding frame : " << e.what());
    result = -1;
  }
  return result;
}

int CVrkEncoder::HandleCompressed(const zok::IVideoSample& sample, bool first, const zok::ISampleContainer& frame,
                                  float** audio, int samples, int channels) {
  const auto data = sample.GetData();
  if (!data || !data->GetInnerBuffer()) throw std::runtime_error("Empty compressed frame retrieved from list");
  const auto params = sample.GetParameters();
  if (!params) throw std::runtime_error("Empty video Parameters retrieved from frame");
  const auto* bytes = data->GetInnerBuffer();
  const int size = static_cast<int>(data->GetDataSize());
  // The first picture after Init settles the formats, with the size asked from GetSrcWidth and
  // GetSrcHeight, which are handed the compressed bytes. A failure leaves by exception, and
  // PushFrame turns it into -1.
  if (m_nTargetWidth == 0 || m_nTargetHeight == 0) {
    const int rc = InitFrameFormat(channels, GetSrcWidth(bytes, size), GetSrcHeight(bytes, size),
                                   static_cast<int>(params->GetScanMode()));
    if (rc != 0) throw std::runtime_error("InitFrameFormat failed");
  }
  // Ancillary data belongs to the container, so it is passed on once, with the first picture and
  // before that picture is written.
  if (first) SetAncillaryData(frame.GetAncillarySampleList(nullptr, nullptr));
  return WriteFrame(bytes, size, audio, samples, channels);
}

int CVrkEncoder::HandleRaw(const zok::IVideoSample& sample, bool first, const zok::ISampleContainer& frame,
                           float** audio, int samples, int channels) {
  const auto params = sample.GetParameters();
  if (!params) throw std::runtime_error("Empty video Parameters retrieved from frame");
  const auto* rawParams = dynamic_cast<const zok::RawVideoParameters*>(params.get());
  if (!rawParams) throw std::runtime_error("Not compliant raw frame");
  const auto data = sample.GetData();
  if (!data || !data->GetInnerBuffer()) throw std::runtime_error("Empty buffer in raw frame");
  const int w = static_cast<int>(params->GetVideoWidth()), h = static_cast<int>(params->GetVideoHeight());
  if (m_nTargetWidth == 0 || m_nTargetHeight == 0) {
    const int rc = InitFrameFormat(channels, w, h, static_cast<int>(params->GetScanMode()));
    if (rc != 0) throw std::runtime_error("InitFrameFormat failed");
  }
  if (first) SetAncillaryData(frame.GetAncillarySampleList(nullptr, nullptr));
  return AddFrame(const_cast<std::uint8_t*>(data->GetInnerBuffer()), w, h, static_cast<int>(params->GetVideoChroma()),
                  static_cast<std::uint32_t>(rawParams->GetFourCC()), audio, samples, channels);
}

// ---- Conversion ----

int CVrkEncoder::ConversionMode() const {
  // c tells whether the target's system number is above, equal to or below the source's. Mode 1,
  // such as interlaced 3 to progressive 6, makes two pictures of a frame, and mode 2 is the way
  // back. Mode 3 keeps one field, mode 4, such as progressive 6 to 3, keeps every second picture,
  // mode 5 splits a picture into two fields, and mode 6 shows a picture twice. Interlaced to
  // interlaced of another system has no conversion and gives -1.
  const int c = m_nTargetVideoSystem > m_nSrcVideoSystem ? 1 : (m_nTargetVideoSystem < m_nSrcVideoSystem ? -1 : 0);
  const bool sp = m_bSrcProgressive, tp = m_bTargetProgressive;
  if (sp == tp && c == 0) return 0;
  if (!sp && tp && c == 1) return 1;
  if (sp && !tp && c == -1) return 2;
  if (!sp && tp && c == 0) return 3;
  if (sp && tp && c == -1) return 4;
  if (sp && !tp && c == 0) return 5;
  if (sp && tp && c == 1) return 6;
  return -1;
}

void CVrkEncoder::HoldAudio(float** audio, int samples, int channels) {
  // Copies the samples because the pointers are the caller's and the join happens in a later call.
  // The sample buffers grow but do not shrink, so m_nHeldSamples, not their size, tells how much
  // is valid.
  m_heldAudio.resize(static_cast<std::size_t>(std::max(channels, 0)));
  for (int ch = 0; ch < channels; ++ch) {
    auto& buf = m_heldAudio[static_cast<std::size_t>(ch)];
    if (buf.size() < static_cast<std::size_t>(samples)) buf.resize(static_cast<std::size_t>(samples));
    if (audio && audio[ch] && samples > 0) std::memcpy(buf.data(), audio[ch], sizeof(float) * static_cast<std::size_t>(samples));
  }
  m_nHeldSamples = audio ? samples : 0;
}

AudioChunk CVrkEncoder::JoinAudio(float** audio, int samples, int channels) {
  AudioChunk chunk;
  const int held = m_nHeldSamples;
  const int newSamples = audio ? samples : 0;
  const int total = held + newSamples;
  const int count = std::max(channels, static_cast<int>(m_heldAudio.size()));
  m_joinedAudio.resize(static_cast<std::size_t>(count));
  for (int ch = 0; ch < count; ++ch) {
    auto& buf = m_joinedAudio[static_cast<std::size_t>(ch)];
    if (buf.size() < static_cast<std::size_t>(total)) buf.resize(static_cast<std::size_t>(total));
    // Zeroing first makes a channel that is missing from one half silent there instead of
    // repeating samples of an earlier join. The held part comes first and the new part right
    // behind it: 800 and 801 samples give 1601.
    std::fill(buf.begin(), buf.begin() + total, 0.0f);
    if (ch < static_cast<int>(m_heldAudio.size()) && held > 0)
      std::memcpy(buf.data(), m_heldAudio[static_cast<std::size_t>(ch)].data(), sizeof(float) * static_cast<std::size_t>(held));
    if (audio && ch < channels && audio[ch] && newSamples > 0)
      std::memcpy(buf.data() + held, audio[ch], sizeof(float) * static_cast<std::size_t>(newSamples));
    chunk.channels.push_back(buf.data());
  }
  chunk.samples = total;
  m_nHeldSamples = 0;
  return chunk;
}

// Fills outAudio with one chunk per picture to encode; out[1] is used in modes 1 and 6 alone.
// kFrameHeld means that the picture was stored and there is nothing to encode until the next call.
// The pointers lead into the source, the converters or member buffers, so they must be used before
// the next call.
int CVrkEncoder::ConvertInputFrame(const std::uint8_t* data, int width, int height, std::uint32_t fourCC, int chroma,
                                   float** audio, int samples, int channels, std::uint8_t* out[2],
                                   std::vector<AudioChunk>& outAudio, int topOffset, bool keep) {
  outAudio.clear();
  out[0] = out[1] = nullptr;
  const int mode = ConversionMode();
  if (mode < 0) return kConvertFailed;
  PictureDesc src;
  src.width = static_cast<std::uint32_t>(width);
  src.height = static_cast<std::uint32_t>(height);
  src.fourCC = fourCC;
  src.chroma = chroma;
  src.aspect = static_cast<std::uint8_t>(m_nSrcAspect);
  src.wide = m_nSrcWide;
  src.progressive = m_bSrcProgressive ? 1 : 0;
  PictureDesc dst;
  dst.width = static_cast<std::uint32_t>(m_nTargetWidth);
  dst.height = static_cast<std::uint32_t>(m_nTargetHeight);
  dst.fourCC = m_nTargetFourCC;
  dst.chroma = m_nTargetChroma;
  dst.aspect = static_cast<std::uint8_t>(m_nTargetAspect);
  dst.wide = m_nTargetWide;
  dst.progressive = m_bTargetProgressive ? 1 : 0;
  FramingOptions o;
  o.topOffset = topOffset;
  o.framing = m_cfg.framing;
  o.framingOffset = m_cfg.framingOffset;
  o.resizer = m_cfg.resizer;
  o.keep = keep;
  const auto wholeAudio = [&] {
    AudioChunk a;
    if (audio) a.channels.assign(audio, audio + channels);
    a.samples = audio ? samples : 0;
    outAudio.push_back(std::move(a));
  };
  const auto halves = [&] {
    // An odd count gives the extra sample to the second half, 801 into 400 and 401, so nothing is
    // lost. The halves point into the same buffer; no samples are copied.
    const int first = audio ? samples / 2 : 0;
    const int second = audio ? samples - first : 0;
    AudioChunk a, b;
    for (int ch = 0; audio && ch < channels; ++ch) {
      a.channels.push_back(audio[ch]);
      b.channels.push_back(audio[ch] ? audio[ch] + first : nullptr);
    }
    a.samples = first;
    b.samples = second;
    outAudio.push_back(std::move(a));
    outAudio.push_back(std::move(b));
  };
  // Modes 2 and 4 pair frames by this counter, the even one first, so it has to advance by one
  // between their calls.
  const bool even = (m_nSrcFrameCount % 2) == 0;
  int rc = 0;
  switch (mode) {
    case 0:
    case 3: {
      if (mode == 3) src.field = kFirstField;
      rc = m_converters[0].Convert(data, src, out[0], dst, o);
      wholeAudio();
      break;
    }
    case 1: {
      PictureDesc f1 = src, f2 = src;
      f1.field = kFirstField;
      f2.field = kSecondField;
      // Two converters are needed because each returns its own buffer; a single one would
      // overwrite the first picture with the second.
      rc = m_converters[0].Convert(data, f1, out[0], dst, o);
      if (rc == 0) rc = m_converters[1].Convert(data, f2, out[1], dst, o);
      halves();
      break;
    }
    case 2: {
      PictureDesc t = dst;
      if (even) {
        t.field = kFirstField;
        std::uint8_t* held = nullptr;
        rc = m_converters[0].Convert(data, src, held, t, o);
        if (rc != 0) break;
        // The held frame has one field filled and lies in the buffer of converter 0, which must
        // not convert again before the second picture arrives.
        m_pBufferedFrame = held;
        HoldAudio(audio, samples, channels);
        return kFrameHeld;
      }
      t.field = kSecondField;
      std::uint8_t* merged = m_pBufferedFrame;
      if (!merged) return kConvertFailed;
      // Handing the held frame in as the output makes converter 1 write the second field's lines
      // into it without clearing the first.
      rc = m_converters[1].Convert(data, src, merged, t, o);
      out[0] = merged;
      outAudio.push_back(JoinAudio(audio, samples, channels));
      break;
    }
    case 4: {
      if (even) {
        std::uint8_t* held = nullptr;
        rc = m_converters[0].Convert(data, src, held, dst, o);
        if (rc != 0) break;
        if (held == data) {
          // A pass-through picture belongs to the host's frame, gone by the next call.
          const std::size_t bytes = PictureBytes(src.fourCC, src.chroma, src.width, src.height);
          m_heldPicture.assign(data, data + bytes);
          held = m_heldPicture.data();
        }
        m_pBufferedFrame = held;
        HoldAudio(audio, samples, channels);
        return kFrameHeld;
      }
      // The odd picture is dropped; just its audio is used, joined behind the held part, so the
      // sound keeps its full length.
      if (!m_pBufferedFrame) return kConvertFailed;
      out[0] = m_pBufferedFrame;
      outAudio.push_back(JoinAudio(audio, samples, channels));
      break;
    }
    case 5: {
      PictureDesc t1 = dst, t2 = dst;
      t1.field = kFirstField;
      t2.field = kSecondField;
      rc = m_converters[0].Convert(data, src, out[0], t1, o);
      // out[0] is set by now, so the second call adds its field to the same frame.
      if (rc == 0) rc = m_converters[1].Convert(data, src, out[0], t2, o);
      wholeAudio();
      break;
    }
    case 6:
      rc = m_converters[0].Convert(data, src, out[0], dst, o);
      // The same picture is sent twice. burnTimecodeOnFrame compares the two pointers, so the text
      // is laid over it once.
      out[1] = out[0];
      halves();
      break;
    default:
      return kConvertFailed;
  }
  if (rc != 0) {
    ReportError(VrkCommon::EncodersError(rc, "FAILED to convert input frame !"));
    return rc;
  }
  if (m_cfg.burnTimecode) {
    // Never burn into the host's picture.
    if (out[0] == data) {
      const std::size_t bytes = PictureBytes(dst.fourCC, dst.chroma, dst.width, dst.height);
      m_burnCopy.assign(data, data + bytes);
      // out[1] has to be moved before out[0], as the test compares the two.
      if (out[1] == out[0]) out[1] = m_burnCopy.data();
      out[0] = m_burnCopy.data();
    }
    if (burnTimecodeOnFrame(out, mode) != 0) {
      ReportError(VrkCommon::EncodersError(kBurnInFailed, "FAILED to convert input frame !"));
      return kBurnInFailed;
    }
  }
  return 0;
}

// ---- Timecodes and burn-in ----

CTimeCode CVrkEncoder::CurrentSourceTimecode() const {
  CTimeCode tc = m_srcStartTC;
  if (tc.IsValid()) tc.AddFields(m_nSrcFrameCount * FieldsPerFrame(m_nSrcVideoSystem));
  return tc;
}

CTimeCode CVrkEncoder::CurrentTargetTimecode() const {
  CTimeCode tc = m_targetStartTC;
  if (tc.IsValid()) tc.AddFields(m_nTargetFrameCount * FieldsPerFrame(m_nTargetVideoSystem));
  return tc;
}

int CVrkEncoder::burnTimecodeOnFrame(std::uint8_t* pictures[2], int mode) {
  if (!pictures || !pictures[0]) {
    LOG4CXX_ERROR(EncoderLog(), "Destination frame is NULL");
    return kBurnInFailed;
  }
  // The burner is set up by the first burn and not prepared again while it stays initialised. The
  // configured size refers to 1080 lines: 100 on a target of 720 lines becomes 66 pixels.
  if (!m_burner.IsInitialized()) {
    const int pixels = static_cast<int>(m_cfg.timecodeFontSize * static_cast<unsigned long>(m_nTargetHeight) / 1080);
    if (!m_burner.Prepare(pixels, m_cfg.timecodeFontName)) return kBurnInFailed;
  }
  CTimeCode tc = m_cfg.burnSrcTimecode ? CurrentSourceTimecode() : CurrentTargetTimecode();
  // In modes 2 and 4 the output picture began with the previous source frame, so the source
  // timecode goes back by one field: at frame count 5 of system 6 it stands 4 fields after the
  // start.
  if (m_cfg.burnSrcTimecode && (mode == 2 || mode == 4) && tc.IsValid()) tc.SubtractFields(1);
  BurnPicture pic{pictures[0], static_cast<std::uint32_t>(m_nTargetWidth), static_cast<std::uint32_t>(m_nTargetHeight),
                  m_nTargetFourCC, m_nTargetChroma};
  // Positions are percentages of the target size: 10 across 1920 pixels is x 192. Multiplying
  // first keeps the integer division from cutting the result to 0.
  const int x = static_cast<int>(m_cfg.timecodeHorizontalPosition * static_cast<unsigned long>(m_nTargetWidth) / 100);
  const int y = static_cast<int>(m_cfg.timecodeVerticalPosition * static_cast<unsigned long>(m_nTargetHeight) / 100);
  std::string text = tc.ToString(CTimeCode::FMT_HMSF_DOT);
  if (!m_burner.burnStringOnFrame(text, pic, x, y)) {
    LOG4CXX_ERROR(EncoderLog(), "Cannot burn timecode on frame");
    return kBurnInFailed;
  }
  if (pictures[1] && pictures[1] != pictures[0]) {
    // In mode 1 the second picture is the second field of the same source frame; the last
    // character of its text becomes a dot.
    if (m_cfg.burnSrcTimecode && mode == 1 && !text.empty()) text.back() = '.';
    pic.data = pictures[1];
    if (!m_burner.burnStringOnFrame(text, pic, x, y)) {
      LOG4CXX_ERROR(EncoderLog(), "Cannot burn timecode on frame");
      return kBurnInFailed;
    }
  }
  return 0;
}

// ---- Thumbnail ----

std::vector<std::uint8_t> CVrkEncoder::MakeThumbnail(std::uint32_t fourCC, int height, const std::uint8_t* data,
                                                     int width, int chroma) {
  // The result is 14400 bytes, 80 x 60 pixels in the order blue, green, red, or an empty vector if
  // the input cannot be converted.
  std::vector<std::uint8_t> rgb;
  if (!data || width <= 0 || height <= 0) return rgb;
  PictureDesc src;
  src.width = static_cast<std::uint32_t>(width);
  src.height = static_cast<std::uint32_t>(height);
  src.fourCC = fourCC;
  src.chroma = chroma;
  src.progressive = 1;
  const std::uint32_t yu2f = MakeFourCC("YU2F"), yy2f = MakeFourCC("YY2F");
  if (fourCC == yu2f || fourCC == yy2f) {
    // Only the first field, stored in the first half of the buffer.
    src.fourCC = fourCC == yu2f ? fourcc::YUY2 : (chroma == 1 ? fourcc::I420 : fourcc::YV16);
    // The half is read as a progressive picture of half the height; stretching it to the 60 lines
    // of the thumbnail evens out the missing lines.
    src.height /= 2;
  } else if (fourCC != fourcc::I420 && fourCC != fourcc::YUY2 && fourCC != fourcc::YUYV && fourCC != fourcc::YYUV &&
             fourCC != fourcc::UYVY) {
    return rgb;
  }
  PictureDesc dst;
  dst.width = 80;
  dst.height = 60;
  dst.fourCC = fourcc::YUY2;
  dst.chroma = 2;
  dst.progressive = 1;
  dst.aspect = src.aspect;
  CVrkFrameConverter converter;
  std::uint8_t* small = nullptr;
  FramingOptions o;
  o.resizer = kBicubic;
  // small points into converter, or at the source if that already is an 80x60 YUY2 picture, so it
  // has to be used up before the return.
  if (converter.Convert(data, src, small, dst, o) != 0 || !small) return rgb;
  rgb.resize(80 * 60 * 3);
  // BT.601 studio range to full-range RGB.
  for (int i = 0; i < 80 * 60; ++i) {
    const double y = 1.164 * (small[2 * i] - 16);
    // Two neighbouring pixels share U and V. Pixel 5 has its luma at byte 10 and, with its index
    // rounded down to 4, its U at byte 9 and V at byte 11.
    const double u = small[(i & ~1) * 2 + 1] - 128.0, v = small[(i & ~1) * 2 + 3] - 128.0;
    const auto clip = [](double x) { return static_cast<std::uint8_t>(std::clamp(x + 0.5, 0.0, 255.0)); };
    rgb[3 * static_cast<std::size_t>(i)] = clip(y + 2.018 * u);
    rgb[3 * static_cast<std::size_t>(i) + 1] = clip(y - 0.391 * u - 0.813 * v);
    rgb[3 * static_cast<std::size_t>(i) + 2] = clip(y + 1.596 * v);
  }
  return rgb;
}

// ---- Audio helpers ----

int CVrkEncoder::AudioSamplesPerFrame(int videoSystem, int frameIndex) {
  switch (videoSystem) {
    case 1: return 2002;
    case 2: return 2000;
    case 3: return 1920;
    case 4:
    // The shorter first frame of five sets the average: 1600 + 4 * 1602 = 8008 samples, or 1601.6
    // a frame. Systems 7 and 8 give 800 + 4 * 801 = 4004, half of that.
    case 5: return frameIndex % 5 == 0 ? 1600 : 1602;
    case 6: return 960;
    case 7:
    case 8: return frameIndex % 5 == 0 ? 800 : 801;
    default: return 0;
  }
}

AudioChannelList CVrkEncoder::MakeAudioChannelList(float** channels, int count, int samples) {
  AudioChannelList list;
  list.count = std::clamp(count, 0, 16);
  list.samples = samples;
  for (int i = 0; channels && i < list.count; ++i) list.channels[i] = channels[i];
  return list;
}

AudioChannelList CVrkEncoder::MapAudioChannels(int frameIndex, const AudioChannelList& source, int channels,
                                               int videoSystem) {
  AudioChannelList out;
  out.count = std::clamp(channels, 0, 16);
  out.samples = source.samples;
  // A source without samples gets the length AudioSamplesPerFrame lists for the system, so the
  // output still carries silence for the frame.
  if (out.count > 0 && source.samples <= 0) out.samples = AudioSamplesPerFrame(videoSystem, frameIndex);
  // Wanted channels that the source lacks point to silence: with 2 in and 4 out, channels 2 and 3
  // are silent.
  for (int i = 0; i < out.count; ++i)
    out.channels[i] = i < source.count && source.channels[i] && source.samples > 0 ? source.channels[i]
                                                                                   : const_cast<float*>(Silence());
  // The silence block holds 65536 samples, so a larger count would read past its end.
  out.samples = std::min(out.samples, kSilenceSamples);
  return out;
}

WriterInit CVrkEncoder::TargetWriterInit(int audioChannels) const {
  WriterInit init;
  init.startTimecode = m_targetStartTC;
  // A negative length becomes 0, as the cast would turn it into a huge number.
  init.length = static_cast<std::uint32_t>(std::max(m_nTargetDuration, 0));
  init.videoSystem = static_cast<std::uint8_t>(m_nTargetVideoSystem);
  init.bitRate = m_nVideoRate;
  init.aspectRatio = static_cast<std::uint8_t>(m_nTargetAspect == 3 ? 3 : 2);
  init.width = m_nTargetWidth;
  init.height = m_nTargetHeight;
  init.audioChannels = audioChannels;
  return init;
}

}  // namespace VrkEncoder
