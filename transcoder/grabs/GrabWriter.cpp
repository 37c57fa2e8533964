/*
 * Saves pictures of a decoded video stream as JPEG grabs, either one at a target position or a
 * series at a fixed interval. Initialize decodes a first frame and keeps its geometry in m_source,
 * which SaveFieldToJpeg later combines with the bytes of each picture to unpack, scale and save
 * it. The plain writers pick the frame by its input samples and decode just that one, while the
 * XDCAM HD writers feed the decoder ahead and pick from the decoded samples. m_nTarget holds the
 * position wanted next; single grabs finish by setting m_bDone, automatic ones move the target on
 * after each saved picture.
 */
#include "transcoder/grabs/GrabWriter.h"

#include <algorithm>
#include <stdexcept>

#include "mediavocab/codec/CodecHelpers.h"
#include "ftp/jobio/FileNameText.h"
#include "ftp/jobio/PathFormater.h"
#include "mediavocab/paths/QvnJobHelpers.h"
#include "platform/paths/paths.h"
#include "toolbox/log/CodePage.h"
#include "transcoder/grabs/FieldGrabber.h"
#include "transcoder/grabs/GrabSamples.h"
#include "transcoder/grabs/GrabsLog.h"
#include "zok/core/media/buffer.h"
#include "zok/core/params/video_parameters.h"

namespace {

constexpr int32_t kDecodeFailedCode = 6005;

using qvn::grabs::PositionOf;
using qvn::grabs::VideoOf;

// The local form of the grabs' folder and name start; empty when it has none
// (no folder, or one the mapping refuses), as its text would name a place
// below the working folder.
std::string LocalGrabPrefix(const std::string& prefix) {
  // A refused mapping ends as an empty prefix, like a result that isn't absolute, so callers have
  // one case to test.
  try {
    std::string local = qvn::platform::MapWindowsPathText(prefix);
    if (!local.empty() && local.front() == '/') return local;
  } catch (const qvn::platform::PathError&) {
  }
  return {};
}

}  // namespace

CGrabWriter::CGrabWriter(std::shared_ptr<CVideoDecoderEx> decoder, std::string outputPath, int standardCode,
                         uint32_t targetPosition)
    : m_stage(std::move(decoder)), m_nTarget(targetPosition), m_sOutputPath(std::move(outputPath)) {
  GrabSizeForStandard(standardCode, m_nWidth, m_nHeight);
}

// Runs after the destructor of a derived writer, so a grab that CGrabXDCamWriter saves from its
// last held pictures already counts as done here.
CGrabWriter::~CGrabWriter() {
  if (m_bReportMissing && !m_bDone && m_pReport != nullptr) {
    m_pReport->Report(2, "Frame to decode is missing ?", kDecodeFailedCode);
  }
}

bool CGrabWriter::Initialize(const std::shared_ptr<zok::ISampleContainer>& frame, std::int32_t, const CTimeCode&) {
  return InitFrames(frame);
}

void CGrabWriter::ReportTimeOut() { LOG4CXX_ERROR(qvn::grabs::Logger(), "grab writer Timeout"); }

void CGrabWriter::ReportFailure() { LOG4CXX_ERROR(qvn::grabs::Logger(), "grab writer Generic error"); }

void CGrabWriter::InitDecoder(const std::shared_ptr<zok::IInfoContainer>& layout) {
  if (!layout) throw std::runtime_error("CrabWriter initialize failed");
  m_stage.SetSourceInfo(layout);
}

bool CGrabWriter::DecodeOrReport(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  if (m_stage.Decode(frame)) return true;
  LOG4CXX_ERROR(qvn::grabs::Logger(), "Decode frame failed");
  if (m_pReport != nullptr) m_pReport->Report(2, "Decode frame failed", kDecodeFailedCode);
  return false;
}

// Fills in everything but the buffer, which is lent per picture later. Chroma format 3 keeps the
// full width and 1 halves the height: 1920x1080 with format 2 gives 960x1080 chroma planes, a
// lumaSize of 2073600 and a chromaSize of 1036800. Parameters that aren't raw video are refused.
bool DescribeRawPicture(const std::shared_ptr<const zok::IVideoSample>& sample, CYUVFrame& picture) {
  const auto params = sample ? sample->GetParameters() : nullptr;
  const auto* raw = dynamic_cast<const zok::RawVideoParameters*>(params.get());
  if (raw == nullptr) {
    LOG4CXX_ERROR(qvn::grabs::Logger(), "Failed to get raw video parameters");
    return false;
  }
  const uint32_t w = params->GetVideoWidth();
  const uint32_t h = params->GetVideoHeight();
  const int32_t chroma = params->GetVideoChroma();
  picture.width = static_cast<uint16_t>(w);
  picture.height = static_cast<uint16_t>(h);
  picture.chromaWidth = static_cast<uint16_t>(chroma == 3 ? w : w / 2);
  picture.chromaHeight = static_cast<uint16_t>(chroma == 1 ? h / 2 : h);
  picture.chromaFormat = chroma;
  picture.progressive = params->GetScanMode() == zok::scan_mode_Progressive ? 1 : 0;
  picture.aspectCode = static_cast<uint8_t>(params->GetVideoAspectRatio());
  picture.lumaSize = static_cast<int32_t>(w * h);
  picture.chromaSize = static_cast<int32_t>(picture.chromaWidth) * picture.chromaHeight;
  picture.fourCC = static_cast<uint32_t>(raw->GetFourCC());
  return true;
}

bool CGrabWriter::DescribeSource(const std::shared_ptr<const zok::IVideoSample>& sample) {
  return DescribeRawPicture(sample, m_source);
}

// Describes the source once, from the first frame that yields a decoded sample. On failure the
// flag stays unset, so a later call tries again with its own frame.
bool CGrabWriter::InitFrames(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  if (m_bFramesInitialised) return true;
  if (!DecodeOrReport(frame)) return false;
  const auto decoded = m_stage.GetDecodedFrame();
  const auto samples = VideoOf(decoded);
  if (samples.empty()) return false;
  if (!DescribeSource(samples.front())) return false;
  m_bFramesInitialised = true;
  return true;
}

// Needs m_source to be described already, and an absolute path; the empty name an automatic writer
// builds after a refused prefix is turned down here.
bool CGrabWriter::SaveFieldToJpeg(const std::shared_ptr<const zok::IVideoSample>& sample, const std::string& path) {
  if (path.empty() || path.front() != '/') {
    LOG4CXX_ERROR(qvn::grabs::Logger(), "Grab refused: no folder of this machine for [" << path << "]");
    return false;
  }
  const auto data = sample->GetData();
  // The description must fit the sample's bytes: a short buffer is no picture.
  if (!data || data->GetInnerBuffer() == nullptr || data->GetDataSize() < m_source.TotalSize() ||
      m_source.TotalSize() == 0) {
    LOG4CXX_ERROR(qvn::grabs::Logger(), "Decoded picture does not match the source description");
    return false;
  }
  // The pointer is borrowed from the sample, whose data is held by the local variable until the
  // function returns; it is cleared below so that the long-lived description doesn't point at
  // bytes that may be gone.
  m_source.buffer = data->GetInnerBuffer();
  const auto params = sample->GetParameters();
  const int colorSpace = params ? static_cast<int>(params->GetColorSpace()) : 0;
  const CYUVFrame* picture = &m_source;
  // A picture not marked progressive, or one without parameters, is split into fields and only the
  // first output is saved, which avoids combing from two moments in one image.
  if (!params || params->GetScanMode() != zok::scan_mode_Progressive) {
    m_processor.UnpackFields(&m_source, &m_unpacked, &m_unpackedSecond, true);
    picture = &m_unpacked;
  }
  CYUVFrame* scaled = m_generator.ResizeSrcFrame(picture, m_nWidth, m_nHeight, colorSpace);
  const bool ok = scaled != nullptr && m_generator.SaveThumbnailImage(scaled, path);
  m_source.buffer = nullptr;
  return ok;
}

// Decodes the frame and saves its first decoded sample. It doesn't describe the source itself, so
// Initialize must have succeeded before.
bool CGrabWriter::WriteFrameToJpeg(const std::shared_ptr<const zok::ISampleContainer>& frame, const std::string& path) {
  if (!DecodeOrReport(frame)) return false;
  const auto samples = VideoOf(m_stage.GetDecodedFrame());
  if (samples.empty()) return true;
  return SaveFieldToJpeg(samples.front(), path);
}

// Compares the field count of each input sample with the target, so frames that don't match cost
// no decoding. One match ends the work, and later frames return at once.
bool CGrabWriter::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  if (m_bDone) return true;
  for (const auto& s : VideoOf(frame)) {
    if (TimeCodeFromVideoSample(s).GetFieldCount() != m_nTarget) continue;
    if (!WriteFrameToJpeg(frame, m_sOutputPath)) return false;
    m_bDone = true;
    break;
  }
  return true;
}

// Clears the lowest bit, so a target of 101 becomes 100; SaveTargetSamples tests for exact
// equality with the sample position.
CGrabXDCamWriter::CGrabXDCamWriter(std::shared_ptr<CVideoDecoderEx> decoder, std::string outputPath, int standardCode,
                                   uint32_t targetPosition)
    : CGrabWriter(std::move(decoder), std::move(outputPath), standardCode, targetPosition & ~1u) {}

// Shared by WriteFrame and the destructor, which hands in the pictures the decoder still held at
// the end.
bool CGrabXDCamWriter::SaveTargetSamples(const std::shared_ptr<zok::ISampleContainer>& decoded) {
  for (const auto& s : VideoOf(decoded)) {
    if (!s->HasData() || PositionOf(s) != m_nTarget) continue;
    if (!SaveFieldToJpeg(s, m_sOutputPath)) return false;
    m_bDone = true;
  }
  return true;
}

// XDCAM HD is long-GOP video: a picture can depend on earlier frames and come out later than its
// input. Every frame is therefore decoded until the grab is done, and the target is sought among
// the decoded samples.
bool CGrabXDCamWriter::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  if (m_bDone) return true;
  if (!DecodeOrReport(frame)) return false;
  // A source that can't be described yet doesn't fail the write; the frame is passed over and the
  // next one tries again.
  if (!InitFrames(frame)) return true;
  return SaveTargetSamples(m_stage.GetDecodedFrame());
}

// A target near the end of the clip may still sit in the decoder, so it is flushed for a last
// search. The catch matters because an exception leaving a destructor would end the program.
CGrabXDCamWriter::~CGrabXDCamWriter() {
  if (m_bDone) return;
  try {
    const auto held = m_stage.Flush();
    const auto samples = VideoOf(held);
    if (samples.empty()) return;
    if (!m_bFramesInitialised) {
      if (!DescribeSource(samples.front())) return;
      m_bFramesInitialised = true;
    }
    SaveTargetSamples(held);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(qvn::grabs::Logger(), "CGrabXDCamWriter: " << e.what());
  }
}

CAutoGrabWriter::CAutoGrabWriter(std::shared_ptr<CVideoDecoderEx> decoder, std::string outputPrefix, int standardCode)
    : CGrabWriter(std::move(decoder), std::move(outputPrefix), standardCode, 0) {
  // Automatic writers never set m_bDone, so the base destructor would otherwise report a missing
  // frame on every run.
  m_bReportMissing = false;
  m_nInterval = 10;
  m_sOutputPath = LocalGrabPrefix(m_sOutputPath);
  if (m_sOutputPath.empty()) {
    LOG4CXX_ERROR(qvn::grabs::Logger(), "Invalid path for auto grab");
    return;
  }
  const std::string folder = qvn::jobio::PathGetFolder(m_sOutputPath);
  if (!folder.empty()) QvnJobHelpers::CreateDirectoryA(folder);
}

// Turns the start field into a sample position by multiplying it with the factor: factor 4 and
// start field 100 give a first target of 400. The interval is at least 2 and at least the factor,
// so an interval of 3 with factor 4 is raised to 4.
void CAutoGrabWriter::SetGrabConfiguration(const AutoGrabConfiguration& configuration) {
  // A factor of 0 would divide the grab names by zero: it counts as 1.
  const uint32_t sslm = std::max(configuration.sslmFactor, 1u);
  m_nInterval = std::max(configuration.interval, 2u);
  if (m_nInterval < sslm) {
    m_nInterval = sslm;
    LOG4CXX_ERROR(qvn::grabs::Logger(), "Field interval too small (SSLM ?), using minimum interval");
  }
  m_date = configuration.date;
  m_nStartField = configuration.startField;
  m_nSslm = sslm;
  m_nTarget = sslm * configuration.startField;
}

// A zero means the side is derived from the other by the current aspect ratio. From 720x576, a
// width of 350 with height 0 is rounded up to 352, then 576 * 352 / 720 gives 281, made even as
// 282. With both sides given, the ratio is not kept.
void CAutoGrabWriter::SetGrabSize(uint32_t width, uint32_t height) {
  const uint32_t oldWidth = m_nWidth;
  const uint32_t oldHeight = m_nHeight;
  uint32_t w = m_nWidth;
  if (width != 0) {
    w = width;
  } else if (height != 0 && oldHeight != 0) {
    w = oldWidth * height / oldHeight;
  }
  w = std::max(w, 32u);
  w = (w + 7) / 8 * 8;
  // Uses the width after rounding, so the derived height follows the final width and not the
  // requested one.
  uint32_t h = height != 0 ? height : (oldWidth != 0 ? oldHeight * w / oldWidth : oldHeight);
  h = (h + 1) / 2 * 2;
  h = std::max(h, 32u);
  m_nWidth = w;
  m_nHeight = h;
}

// Numbers a grab by the fields since the start field, undoing the factor: with factor 4 and start
// field 100, position 400 gives 0 and 410 gives 102 - 100 = 2.
std::string CAutoGrabWriter::BuildAutoGrabFileName(uint64_t position) const {
  if (m_sOutputPath.empty()) return {};
  const uint32_t fields = static_cast<uint32_t>(position / m_nSslm) - m_nStartField;
  return qvn::jobio::BuildGrabFileName(m_sOutputPath, m_date, fields);
}

// Accepts a sample from one position before the target, so 99 serves a target of 100. The file is
// named after the target and not the sample, which keeps the numbers evenly spaced. The target
// moves one interval per sample, so after a gap the following samples are each saved until it has
// caught up.
bool CAutoGrabWriter::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  for (const auto& s : VideoOf(frame)) {
    if (PositionOf(s) + 1 < m_nTarget) continue;
    if (!WriteFrameToJpeg(frame, BuildAutoGrabFileName(m_nTarget))) return false;
    m_nTarget += m_nInterval;
  }
  return true;
}

// Tells whether decoding should run for this frame, with a lead of 30 positions, or 45 for a
// progressive source, to fill the decoder before the grab. For a target of 400 it starts at 370 or
// 355. As the target moves on, the same test also skips frames between widely spaced grabs.
bool CNewAutoGrabXdcamWriter::HasReachedFirstGrab(const std::shared_ptr<const zok::ISampleContainer>& frame) const {
  const auto samples = VideoOf(frame);
  if (samples.empty()) return true;
  const uint64_t ahead = 30 + (m_source.progressive != 0 ? 15 : 0);
  return PositionOf(samples.front()) + ahead >= m_nTarget;
}

// Frames ahead of the lead are not decoded here, though InitFrames still decodes them until the
// source is described.
bool CNewAutoGrabXdcamWriter::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  if (HasReachedFirstGrab(frame) && !DecodeOrReport(frame)) return false;
  if (!InitFrames(frame)) return true;
  for (const auto& s : VideoOf(m_stage.GetDecodedFrame())) {
    if (PositionOf(s) + 1 < m_nTarget) continue;
    if (!SaveFieldToJpeg(s, BuildAutoGrabFileName(m_nTarget))) return false;
    m_nTarget += m_nInterval;
  }
  return true;
}

// Only XDCAM HD needs the writer that decodes ahead and flushes; every other codec type gets the
// one that decodes just the matching frame.
std::unique_ptr<CGrabWriter> CreateGrabWriter(qvn::media::OvxVideoCodec codec, const std::string& outputPath, int standardCode,
                                              std::shared_ptr<CVideoDecoderEx> decoder, uint32_t targetPosition) {
  if (codec == qvn::media::OvxVideoCodec::kXdcamHd) {
    return std::make_unique<CGrabXDCamWriter>(std::move(decoder), outputPath, standardCode, targetPosition);
  }
  return std::make_unique<CGrabWriter>(std::move(decoder), outputPath, standardCode, targetPosition);
}

// Makes the same choice for grab series; the interval and start field come later through
// SetGrabConfiguration.
std::unique_ptr<CAutoGrabWriter> CreateAutoGrabWriter(qvn::media::OvxVideoCodec codec, const std::string& outputPrefix, int standardCode,
                                                      std::shared_ptr<CVideoDecoderEx> decoder) {
  if (codec == qvn::media::OvxVideoCodec::kXdcamHd) {
    return std::make_unique<CNewAutoGrabXdcamWriter>(std::move(decoder), outputPrefix, standardCode);
  }
  return std::make_unique<CAutoGrabWriter>(std::move(decoder), outputPrefix, standardCode);
}
