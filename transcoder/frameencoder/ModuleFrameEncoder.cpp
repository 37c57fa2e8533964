/*
 * Turns compressed frames into calls on an encoder plug-in. Configure loads and sets up the
 * plug-in, Initialize works out start, duration and audio channel count from the first frame, and
 * WriteFrame then sends each frame through m_stage and on to m_module. The destructor ends the
 * encoding, so the output is complete only once the object is gone. Initialize and the later
 * boundary checks share m_limiter, which Initialize may replace; a caller's own limiter therefore
 * has to be set before it.
 */
#include "transcoder/frameencoder/ModuleFrameEncoder.h"

#include <stdexcept>

#include "mediavocab/codec/CodecHelpers.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "mediavocab/vrkcommon/VrkCommon.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"
#include "zok/core/parsers/one_day_limiter.h"

namespace {

const log4cxx::LoggerPtr& Log() { return VrkTbx::Log::TranscoderLog(); }

// Places a field in the one-day window that starts at anchor, so that positions on both sides of
// midnight compare and subtract correctly. With the anchor 250 fields before midnight, field 250
// lands 500 above it. Compare only results that were made with the same anchor.
std::uint32_t Map(VrkTbx::VideoSystem vs, std::uint32_t anchor, std::uint32_t field) {
  return zok::CreateFieldOneDayLimiterAccurateToLimitLow(vs, anchor)->Limit(field);
}

// Gives null both for a null frame and for one without video, so callers need a single test.
std::shared_ptr<const zok::IVideoSample> FirstVideo(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  if (!frame) return nullptr;
  const auto video = frame->GetVideoSampleList(nullptr, nullptr);
  return video.empty() ? nullptr : video.front();
}

}  // namespace

// Both sides use the same anchor, so a field just after midnight counts as later than a start just
// before it, although its number is smaller. There is no upper limit here.
bool BoundariesLimiterWithLimitLow::IsInBoundaries(uint32_t field) const {
  const auto vs = m_limitLow.GetVideoSystem();
  const uint32_t anchor = m_limitLow.GetFieldCount();
  return Map(vs, anchor, field) >= Map(vs, anchor, m_start);
}

CModuleFrameEncoder::CModuleFrameEncoder(std::shared_ptr<CVideoDecoderEx> decoder, VrkCommon::IReportHandler* report,
                                         std::shared_ptr<CEncoderDllLoader> encoders)
    : m_module(std::move(encoders)), m_stage(std::move(decoder)), m_report(report) {}

// Reads the close mode at this point, so the object given to SetCloseMode must outlive the
// encoder. Exceptions are caught because one that leaves a destructor ends the process.
CModuleFrameEncoder::~CModuleFrameEncoder() {
  try {
    if (m_closeMode->IsAbandon()) {
      LOG4CXX_INFO(Log(), "CFrameEncoder - ForceClose, is encoder in error?");
      m_module.Abort();
      // Returns before the flush, so pictures still held by the decoder never reach an aborted
      // encoder.
      return;
    }
    auto flushed = m_stage.Flush();
    CTimeCode at;
    if (flushed && FirstVideo(flushed)) {
      // The last picture passes the same boundary check as the others. A failed push is only
      // logged, and the module is still closed below.
      if (Accepts(flushed, at) && m_module.PushFrame(flushed) != 0) LOG4CXX_ERROR(Log(), "CFrameEncoder - PushFrame failed");
    } else {
      LOG4CXX_WARN(Log(), "CFrameEncoder - No frame retrieve from decoder, long gop decoding?, wait for next decode frame");
    }
    m_module.Close();
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), "CFrameEncoder - closing failed: " << e.what());
  }
}

// The pointer is kept, not owned; null brings back the built-in default.
void CModuleFrameEncoder::SetCloseMode(VrkCommon::ICloseMode* mode) { m_closeMode = mode ? mode : &m_defaultCloseMode; }

void CModuleFrameEncoder::SetBoundariesLimiter(IBoundariesLimiter* limiter) {
  m_limiter = limiter ? limiter : &m_defaultLimiter;
}

void CModuleFrameEncoder::Report(int level, const std::string& text, int code) {
  if (m_report) m_report->Report(level, text, code);
}

bool CModuleFrameEncoder::Configure(const CEncoderConfig& config, const std::string& targetPath,
                                    const VrkMXFInfoEx* clipInfo) {
  if (m_module.LoadEncoder(config.libraryName.c_str(), "", nullptr, 0) != 0) {
    Report(VrkCommon::kError, "Failed to load encoder library !", VrkCommon::kCodeEncoderLoadFailed);
    return false;
  }
  // A mix-down matrix wins: the channel matrix is passed on only when there is none.
  if (!config.mixDownMatrix.empty()) {
    m_module.SetMixDownMatrix(config.mixDownMatrix);
  } else {
    m_module.SetModuleChanMatrix(config.channelMatrix);
  }
  // Set before the configuration call, so that the plug-in's own message about a refused
  // configuration reaches the handler ahead of the general one below.
  m_module.SetReportHandler(m_report);
  // The string stays in a local because the call below takes a pointer into it. Without clip info
  // the module gets null, not an empty text.
  const std::string metadata = clipInfo ? VrkMXFInfoEx::GetMetadataXmlString(*clipInfo, "", 0) : std::string();
  const int rc = m_module.ConfigWithMetadata(targetPath.c_str(), config.encoderConfig.c_str(),
                                             clipInfo ? metadata.c_str() : nullptr);
  if (rc == 0) return true;
  Report(VrkCommon::kError, "Failed to configure encoder !", VrkCommon::kCodeEncoderConfigFailed);
  return false;
}

bool CModuleFrameEncoder::AppendTarget(const std::string& targetPath, const TranscodeSettings& settings) {
  return m_module.AppendTarget(targetPath.c_str(), reinterpret_cast<std::intptr_t>(settings.report)) == 0;
}

void CModuleFrameEncoder::InitDecoder(const std::shared_ptr<zok::IInfoContainer>& selection) {
  if (!selection) throw std::runtime_error("Frame encoder initialize failed");
  m_stage.SetSourceInfo(selection);
}

// Only reads the frame and pushes nothing: the caller has to pass the same frame to WriteFrame to
// have it encoded.
bool CModuleFrameEncoder::Initialize(const std::shared_ptr<zok::ISampleContainer>& frame, std::int32_t extraFields,
                                     const CTimeCode& out) {
  const auto first = FirstVideo(frame);
  if (!first) {
    LOG4CXX_ERROR(Log(), "Init Frame encoder aborted : failed to retrieve video frame from sample container");
    return false;
  }
  const auto p = first->GetParameters();
  const auto vs = p->GetVideoSystem();
  int channels = 0;
  const std::shared_ptr<const zok::IAudioParameters> pcm = std::make_shared<zok::PCMAudioParameters>();
  // Adds up the channels of the PCM samples: one sample with 2 and one with 4 give 6. A sample
  // without channel info adds nothing.
  for (const auto& a : frame->GetAudioSampleList(pcm, nullptr))
    if (a->GetChannelInfo()) channels += static_cast<int>(a->GetChannelInfo()->GetChannels().size());

  const CTimeCode t = TimeCodeFromVideoSample(first);
  const std::uint32_t day = TcGetFieldsPerDay(vs);
  std::uint32_t start = m_limiter->LimitToBoundaries(t.GetFieldCount());
  // Brings the start back into one day; the test avoids a division by zero when the system has no
  // day length.
  if (day > 0) start %= day;

  CTimeCode d = t;
  if (p->GetVideoCodecFamily() == zok::VCodecFamily_Mpeg2) {
    const auto* m2 = dynamic_cast<const zok::Mpeg2VideoParameters*>(p.get());
    // In an open GOP, pictures displayed before the first coded one may depend on the previous
    // GOP. The temporal reference counts them, so d moves to the first picture's display position:
    // reference 2 gives 4 fields when interlaced, else 2.
    if (m2 && static_cast<int>(m2->GetMpeg2Codec()) == 2 && m2->GetGopType() == zok::gop_type_Open)
      d.AddFields(m2->GetTemporalReference() * (p->GetScanMode() == zok::scan_mode_Interlaced ? 2 : 1));
  }
  const std::uint32_t anchor = t.GetFieldCount();
  const std::uint32_t displayed = Map(vs, anchor, d.GetFieldCount());
  // A start before the displayed picture is moved up to it, and m_limitLow takes over as limiter
  // so that WriteFrame skips the earlier pictures. With the start at +0 and the display at +4, the
  // pictures at +0 and +2 are dropped.
  if (Map(vs, anchor, start) < displayed) {
    start = displayed;
    m_limitLow.Set(t, start);
    m_limiter = &m_limitLow;
  }
  // Counted from the displayed position d, across midnight if need be: an out point 500 fields
  // after the frame gives 496 when d is 4 later. The cast comes first so that the arithmetic is
  // signed.
  const std::int64_t duration = static_cast<std::int64_t>(Map(vs, d.GetFieldCount(), out.GetFieldCount())) -
                                Map(vs, d.GetFieldCount(), d.GetFieldCount()) + extraFields;
  return m_module.Initialize(vs, static_cast<int>(start), static_cast<int>(duration),
                             static_cast<char>(p->GetVideoAspectRatio()), channels) == 0;
}

// The container must hold video, which both callers check first. The timecode is filled in even on
// a refusal, for the trace line in WriteFrame.
bool CModuleFrameEncoder::Accepts(const std::shared_ptr<zok::ISampleContainer>& decoded, CTimeCode& at) const {
  at = TimeCodeFromVideoSample(FirstVideo(decoded));
  return m_limiter->IsInBoundaries(at.GetFieldCount());
}

// False means that decoding or pushing failed. A picture not yet available or outside the
// boundaries still gives true.
bool CModuleFrameEncoder::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  if (!m_stage.Decode(frame)) {
    LOG4CXX_ERROR(Log(), "CFrameEncoder - Decode frame failed");
    if (m_report) m_report->ReportError(VrkCommon::FrameWriterError(2, "Decode source failed !"));
    return false;
  }
  auto decoded = m_stage.GetDecodedFrame();
  if (!decoded || !FirstVideo(decoded)) {
    LOG4CXX_ERROR(Log(), "CFrameEncoder - No frame retrieve from decoder, long gop decoding?, wait for next decode frame");
    // A decoder that reorders pictures may need more input before it gives one back, so the caller
    // should carry on.
    return true;
  }
  CTimeCode at;
  if (Accepts(decoded, at)) {
    if (m_module.PushFrame(decoded) != 0) {
      LOG4CXX_ERROR(Log(), "CFrameEncoder - PushFrame failed");
      Report(VrkCommon::kError, "push frame failed", XStatus_WriterError);
      return false;
    }
  } else {
    LOG4CXX_TRACE(Log(), "CFrameEncoder - Field skipped, out of boundaries : " << at.GetFieldCount());
  }
  return true;
}

void CModuleFrameEncoder::ReportTimeOut() {
  if (m_report) m_report->ReportError(VrkCommon::FrameWriterError(1, "Encoder is too slow, set to time out state"));
}

void CModuleFrameEncoder::ReportFailure() {
  if (m_report) m_report->ReportError(VrkCommon::FrameWriterError(3, "Failed to write"));
}

std::unique_ptr<CFrameEncoder> MakeFrameEncoder(const std::shared_ptr<CVideoDecoderEx>& decoder,
                                                const TranscodeSettings& settings,
                                                const std::shared_ptr<CEncoderDllLoader>& encoders) {
  // Returns null here, where the constructor would throw for an empty decoder.
  if (!decoder) return nullptr;
  return std::make_unique<CModuleFrameEncoder>(decoder, settings.report, encoders);
}
