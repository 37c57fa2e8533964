/*
 * Supplies the codec-specific steps of the decoding pass that IntraVideoDecoderEx runs. The base's
 * Decode calls DecodeSteps, which builds the raw output samples on the first pass, does any
 * one-time setup and starts DecodeFrames; that calls back DecodeFrame for each selected frame,
 * with its super-slow-motion phase as key. DecodeFrame aims the codec's decoder at the picture of
 * that key, then decodes into it. AVC-Intra and DVCPRO end with a field reordering, which needs
 * the pictures of the whole pass. Failures leave as exceptions, which the base logs and turns into
 * false.
 */
#include "transcoder/redecoders/IntraDecoders.h"

#include <log4cxx/logger.h>

#include <stdexcept>

#include "imaging/frame/FourCC.h"
#include "toolbox/log/Loggers.h"
#include "transcoder/redecoders/SslmReorder.h"
#include "zok/core/media/time_utils.h"
#include "zok/core/params/video_parameters.h"

using VrkTbx::Log::TranscoderLog;

namespace {

constexpr int32_t kStandardVariant = 2;
constexpr int32_t kMjpegVariant = 1;
// The AVC-Intra helper's mode that detects the frame's own mode.
constexpr int kDetectAVCIntraMode = 22;

}  // namespace

void ReorderingIntraVideoDecoderEx::ReorderSslmFrames(const zok::ISampleContainer&, bool needAllPhases) {
  if (!IsInterlaced()) return;
  // With decodeAllSslmPhases at 0 only phase 0 is decoded, so there are no other phases to
  // exchange fields with.
  if (needAllPhases && decodeAllSslmPhases == 0) return;
  // PassRate counts the distinct phases and throws on a gap: 0, 1, 2 give 3, while 0 and 2 alone
  // fail. The reordered pictures end up in Frames(), where the base looks for them when it fills
  // the output.
  VideoDecoderExUtils::ReorderSslmFields(Frames(), m_reordered, *m_allocator, PassRate());
}

// ---- AVC-Intra ----

AVCIntraVideoDecoderEx::AVCIntraVideoDecoderEx()
    : ReorderingIntraVideoDecoderEx("AVCIntraVideoDecoderEx", kStandardVariant) {}

void AVCIntraVideoDecoderEx::DecodeSteps(const zok::ISampleContainer& container) {
  BuildOuputFrame(container);
  DecodeFrames(container);
  ReorderSslmFrames(container, false);
}

void AVCIntraVideoDecoderEx::DecodeFrame(const uint8_t* data, uint32_t size, uint32_t key, const CTimeCode&) {
  CVideoTarget& target = TargetOf(key);
  const uint8_t* frame = data;
  uint32_t frameSize = size;
  if (m_firstFrame) {
    // Only the first frame gets its stream header rebuilt.
    if (!m_helper.BuildFrameHeaderForWriter(kDetectAVCIntraMode, data, size, frame, frameSize, &m_scratch, 0))
      Fail("*** Invalid AVCIntra frame !");
    // Cleared only after a successful rebuild, so a rejected frame leaves the next one to be
    // treated as the first.
    m_firstFrame = false;
  }
  m_decoder.m_pTarget = &target;
  if (m_decoder.Decode(frame, frameSize, CTimeCode()) != 0) Fail("Failed to decode frame");
}

// ---- DNxHD ----

DNxHDVideoDecoderEx::DNxHDVideoDecoderEx() : IntraVideoDecoderEx("DNxHDVideoDecoderEx", kStandardVariant) {}

void DNxHDVideoDecoderEx::DecodeSteps(const zok::ISampleContainer& container) {
  BuildOuputFrame(container);
  // The format must be set before the first Decode. It then holds for the object's life, even if a
  // later source has another scan mode.
  SetupOutputFormat(container);
  DecodeFrames(container);
}

void DNxHDVideoDecoderEx::SetupOutputFormat(const zok::ISampleContainer&) {
  if (m_outputFormatSet) return;
  const auto& samples = PassFrames();
  if (samples.empty() || !samples.front()->GetParameters()) Fail("No standard frame found");
  const bool interlaced = samples.front()->GetParameters()->GetScanMode() == zok::scan_mode_Interlaced;
  m_decoder.SetOutputFourCC(interlaced ? fourcc::YY2F : fourcc::YYUV);
  m_outputFormatSet = true;
}

void DNxHDVideoDecoderEx::DecodeFrame(const uint8_t* data, uint32_t size, uint32_t key, const CTimeCode&) {
  m_decoder.m_pTarget = &TargetOf(key);
  if (m_decoder.Decode(data, size, CTimeCode()) != 0) Fail("Failed to decode frame");
}

// ---- DV, DVCPRO 50 and DVCPRO HD ----

DVCProVideoDecoderEx::DVCProVideoDecoderEx(bool hdMode)
    : ReorderingIntraVideoDecoderEx("DVCProVideoDecoderEx", kStandardVariant), m_decoder(hdMode) {}

void DVCProVideoDecoderEx::InitDecoder() {
  // Availability is tested only until the output container exists, so DecodeSteps has to call this
  // before BuildOuputFrame; afterwards the test would be skipped.
  if (!OutputBuilt() && !m_decoder.IsAvailable()) Fail("decoder not initialized");
}

void DVCProVideoDecoderEx::DecodeSteps(const zok::ISampleContainer& container) {
  InitDecoder();
  BuildOuputFrame(container);
  DecodeFrames(container);
  ReorderSslmFrames(container, true);
}

void DVCProVideoDecoderEx::DecodeFrame(const uint8_t* data, uint32_t size, uint32_t key, const CTimeCode&) {
  m_decoder.m_pTarget = &TargetOf(key);
  if (m_decoder.Decode(data, size, CTimeCode()) != 0) Fail("Failed to decode frame");
}

// ---- ProRes ----

ProResVideoDecoderEx::ProResVideoDecoderEx() : IntraVideoDecoderEx("ProResVideoDecoderEx", kStandardVariant) {}

void ProResVideoDecoderEx::DecodeSteps(const zok::ISampleContainer& container) {
  BuildOuputFrame(container);
  DecodeFrames(container);
}

void ProResVideoDecoderEx::DecodeFrame(const uint8_t* data, uint32_t size, uint32_t key, const CTimeCode&) {
  m_decoder.m_pTarget = &TargetOf(key);
  if (m_decoder.Decode(data, size, CTimeCode()) != 0) Fail("Failed to decode frame");
}

// ---- M-JPEG ----

MJpegVideoDecoderEx::MJpegVideoDecoderEx() : IntraVideoDecoderEx("MJpegVideoDecoderEx", kMjpegVariant) {}

void MJpegVideoDecoderEx::DecodeSteps(const zok::ISampleContainer& container) {
  BuildOuputFrame(container);
  // DecodeFrame dereferences m_decoder without a test, so it has to exist before DecodeFrames
  // starts.
  InitiDecoder(container);
  DecodeFrames(container);
}

void MJpegVideoDecoderEx::InitiDecoder(const zok::ISampleContainer&) {
  if (m_decoder) return;
  const auto& samples = PassFrames();
  if (samples.empty() || !samples.front()->GetParameters()) Fail("No standard frame found");
  const auto params = samples.front()->GetParameters();
  const bool progressive = params->GetScanMode() == zok::scan_mode_Progressive;
  const auto* mjpeg = dynamic_cast<const zok::MJPEGVideoParameters*>(params.get());
  if (mjpeg != nullptr && mjpeg->GetMjpegCodec() == zok::MJPEGVideoParameters::MJPEGCodecVariant_Hd) {
    m_decoder = std::make_unique<CMJPEGMultiDecoder>(true, progressive, true);
  } else if (progressive || params->GetPictureStructure() == zok::picture_structure_Frame) {
    m_decoder = std::make_unique<CMJPEGFrameDecoder>(true);
  } else {
    const uint32_t height = params->GetVideoHeight();
    // True for a known height of 720 lines or more, or for PAL: 1080 gives true, 480 without PAL
    // gives false. An unset height is ruled out first, so the video system alone decides then.
    const bool first = (height != zok::kVideoSizeNotSet && height > 719) || params->GetVideoSystem() == VrkTbx::VS_PAL;
    m_decoder = std::make_unique<CMJPEGSingleFieldDecoder>(first, true);
  }
}

// Two field pictures of one phase decode into one picture, so keeping both would put that picture
// in the output twice. The base version then drops the phases that are not selected.
IntraVideoDecoderEx::RawSamples MJpegVideoDecoderEx::BuildRawSamples(const zok::ISampleContainer::VideoSamples& all) {
  // Second-field pictures share their frame's raw sample.
  zok::ISampleContainer::VideoSamples frames;
  for (const auto& sample : all) {
    const auto params = sample->GetParameters();
    if (params && params->GetPictureStructure() == zok::picture_structure_SecondField) continue;
    frames.push_back(sample);
  }
  return IntraVideoDecoderEx::BuildRawSamples(frames);
}

CTimeCode MJpegVideoDecoderEx::FrameTimeCode(const std::shared_ptr<const zok::IVideoSample>& sample) const {
  const auto params = sample->GetParameters();
  const bool second = params && params->GetPictureStructure() == zok::picture_structure_SecondField;
  // The count carries the field number here, not a position in time. The pass's own time code is
  // still taken from the sample, so the base's test for an already decoded container is
  // unaffected.
  return CTimeCode(second ? 1u : 0u, params ? params->GetVideoSystem() : VrkTbx::VS_NONE);
}

void MJpegVideoDecoderEx::DecodeFrame(const uint8_t* data, uint32_t size, uint32_t key, const CTimeCode& timeCode) {
  // Both fields of a frame carry the same phase, so they get the same target; the time code tells
  // the decoder which field this is.
  m_decoder->m_pTarget = &TargetOf(key);
  if (m_decoder->Decode(data, size, timeCode) != 0) Fail("Failed to decode frame");
}
