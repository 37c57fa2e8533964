/*
 * Picks the in point's picture out of a running transfer and leaves it with the destination as a
 * JPEG. The constructor works out the target field, Initialize adjusts it for sources with a
 * factor other than 1, and WriteFrame compares sample positions with it. The plain writer checks
 * positions first and decodes just the matching frame; the XDCAM writer decodes first and checks
 * the decoded samples. Both end in SaveSampleToDestination, which sets the done flag that turns
 * later frames away.
 */
#include "transcoder/grabs/NLEThumbnailWriter.h"

#include <stdexcept>
#include <vector>

#include "mediavocab/codec/MediaCodes.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "transcoder/grabs/GrabSamples.h"
#include "transcoder/grabs/GrabsLog.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/video_sample.h"

using qvn::grabs::PositionOf;
using qvn::grabs::VideoOf;

CNLEThumbnailWriter::CNLEThumbnailWriter(std::shared_ptr<CVideoDecoderEx> decoder, QUORVANE_DESTINATION* destination)
    : m_stage(std::move(decoder)), m_pDestination(destination) {
  // A null destination and one without metadata fail alike, so later code can use m_pDestination
  // without a check.
  const auto info = destination != nullptr ? destination->GetDestMetadata() : std::nullopt;
  if (!info) throw std::runtime_error("Thumbnails need the destination's clip information");
  // The in point as a time-of-day field count, and the transfer's first field.
  const int64_t offset = info->m_nFieldOffset;
  // Both values carry the same offset, so they compare directly: offset 1000, in point 200 and
  // first field 150 give target 1200 and start 1150.
  m_nTarget = static_cast<uint64_t>(static_cast<int64_t>(info->m_nIn) + offset);
  m_nStart = static_cast<uint64_t>(offset + static_cast<int64_t>(info->m_nFileFirstField));
  // With 4320000 fields in a day and offset 0, in point 100 and first field 4319900 give target
  // 4320100, 200 fields after the start.
  if (m_nTarget < m_nStart) {
    // The in point lies past the next midnight.
    m_nTarget += TcGetFieldsPerDay(static_cast<VrkTbx::VideoSystem>(info->m_nVideoSystem));
  }
}

bool CNLEThumbnailWriter::Initialize(const std::shared_ptr<zok::ISampleContainer>& frame, std::int32_t,
                                     const CTimeCode&) {
  const auto samples = VideoOf(frame);
  if (samples.empty() || !samples.front()->GetParameters()) return true;
  const uint64_t factor = samples.front()->GetParameters()->GetNsslm();
  if (factor != 1) {
    // The distance from the start stays as it is while the start is scaled: start 100, target 130
    // and factor 3 give 30 + 300 = 330. m_nStart keeps its old value, so a second call would shift
    // the target again.
    if (m_nTarget >= m_nStart) {
      m_nTarget = (m_nTarget - m_nStart) + factor * m_nStart;
    } else {
      m_nTarget = PositionOf(samples.front());
    }
  }
  return true;
}

void CNLEThumbnailWriter::ReportTimeOut() { LOG4CXX_ERROR(qvn::grabs::Logger(), "ThumbnailWriter timeout"); }

void CNLEThumbnailWriter::ReportFailure() { LOG4CXX_ERROR(qvn::grabs::Logger(), "ThumbnailWriter generic error"); }

void CNLEThumbnailWriter::InitDecoder(const std::shared_ptr<zok::IInfoContainer>& layout) {
  if (!layout) throw std::runtime_error("Thumbnails initialize failed");
  m_stage.SetSourceInfo(layout);
}

bool CNLEThumbnailWriter::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  if (m_bDone) return true;
  for (const auto& s : VideoOf(frame)) {
    if (Matches(PositionOf(s), m_nTarget)) return WriteFrameToJpegBuffer(frame);
  }
  return true;
}

bool CNLEThumbnailWriter::WriteFrameToJpegBuffer(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  if (!m_stage.Decode(frame)) {
    LOG4CXX_ERROR(qvn::grabs::Logger(), "Decode frame failed");
    return false;
  }
  const auto samples = VideoOf(m_stage.GetDecodedFrame());
  if (samples.empty()) return false;
  return SaveSampleToDestination(samples.front());
}

bool CNLEThumbnailWriter::SaveSampleToDestination(const std::shared_ptr<const zok::IVideoSample>& sample) {
  if (!DescribeRawPicture(sample, m_source)) return false;
  const auto data = sample->GetData();
  if (!data || data->GetInnerBuffer() == nullptr || data->GetDataSize() < m_source.TotalSize()) {
    LOG4CXX_ERROR(qvn::grabs::Logger(), "Decoded picture does not match its parameters");
    return false;
  }
  m_source.buffer = data->GetInnerBuffer();
  auto jpeg = std::make_shared<std::vector<uint8_t>>(kJpegCapacity);
  // Goes in as the capacity and comes back as the JPEG's length; the vector is not shrunk, so the
  // size must travel with it.
  uint32_t size = kJpegCapacity;
  CYUVFrame* scaled = m_generator.ResizeSrcFrame(&m_source, 720, 480, 2);
  const bool encoded = scaled != nullptr && m_generator.SaveThumbnailImageToBuffer(scaled, jpeg->data(), size);
  // m_source outlives the sample, so the borrowed pointer is dropped before the buffer can go
  // away.
  m_source.buffer = nullptr;
  if (encoded) {
    m_pDestination->nleThumbnail = jpeg;
    m_pDestination->nleThumbnailSize = size;
    m_pDestination->SetThumbnail(jpeg, size);
  }
  // Set even when encoding failed: there is no second try, and the destination keeps what it had.
  // The early returns above leave it unset.
  m_bDone = true;
  return true;
}

bool CNLEThumbnailXDCamWriter::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  if (m_bDone) return true;
  if (!m_stage.Decode(frame)) {
    LOG4CXX_ERROR(qvn::grabs::Logger(), "Decode frame failed");
    return false;
  }
  const auto decoded = m_stage.GetDecodedFrame();
  if (!decoded) {
    LOG4CXX_WARN(qvn::grabs::Logger(), "NO Raw Frame available");
    return true;
  }
  for (const auto& s : VideoOf(decoded)) {
    // The decoded picture itself: decoding the frame again would feed a
    // long-GOP decoder twice and give another picture. The first match is
    // the thumbnail.
    if (s->HasData() && Matches(PositionOf(s), m_nTarget)) return SaveSampleToDestination(s);
  }
  return true;
}

std::unique_ptr<CNLEThumbnailWriter> CreateNLEThumbnailWriter(qvn::media::OvxVideoCodec codec, QUORVANE_DESTINATION* destination,
                                                              std::shared_ptr<CVideoDecoderEx> decoder) {
  // Tested here so that missing clip information yields null instead of the constructor's
  // exception.
  if (destination == nullptr || !destination->GetDestMetadata()) return nullptr;
  if (codec == qvn::media::OvxVideoCodec::kXdcamHd)
    return std::make_unique<CNLEThumbnailXDCamWriter>(std::move(decoder), destination);
  return std::make_unique<CNLEThumbnailWriter>(std::move(decoder), destination);
}
