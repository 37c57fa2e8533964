/*
 * Decodes one long-GOP MPEG-2 picture per container and pairs each picture that comes out with the
 * timecode, audio and ancillary data of the frame it is displayed at. Decode copies the side data
 * into m_current, feeds the bitstream, moves the entry to m_pending and lets FillOutput match the
 * delivered picture against that queue. Entries that have left go to m_spare, so their sample
 * objects serve again. FlushFrames takes the picture still held at the end through the same
 * FillOutput. Decode and FlushFrames run under m_lock.
 */
#include "transcoder/redecoders/XDCamHDVideoDecoderEx.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <stdexcept>

#include "mediavocab/codec/CodecHelpers.h"
#include "toolbox/log/Loggers.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

using VrkTbx::Log::TranscoderLog;

namespace {

// Decoding, timecodes and the raw output samples all select by this one variant, so they speak of
// the same compressed sample.
constexpr int32_t kStandardVariant = 2;

std::shared_ptr<zok::IChannelInfo> CopyChannel(const std::shared_ptr<const zok::IChannelInfo>& channel) {
  return channel ? zok::CreateChannelInfo(channel) : nullptr;
}

// A sample without parameters stays without them, while one without data gets an empty buffer, so
// the copy has a buffer either way.
std::shared_ptr<zok::IAudioSample> CopyAudio(const std::shared_ptr<const zok::IAudioSample>& s) {
  const auto params = s->GetParameters();
  return zok::CreateAudioSample(params ? zok::CreateAudioParameters(params) : nullptr, CopyChannel(s->GetChannelInfo()),
                                s->GetData() ? zok::CreateBuffer(s->GetData()) : zok::CreateBuffer(), s->GetTimeLimits());
}

std::shared_ptr<zok::IAncillarySample> CopyAncillary(const std::shared_ptr<const zok::IAncillarySample>& s) {
  const auto params = s->GetParameters();
  return zok::CreateAncillarySample(params ? zok::CreateAncillaryParameters(params) : nullptr,
                                    CopyChannel(s->GetChannelInfo()),
                                    s->GetData() ? zok::CreateBuffer(s->GetData()) : zok::CreateBuffer(),
                                    s->GetTimeLimits());
}

// Copies the given samples into the kept ones, reusing them when the counts
// match (the usual case: every frame of a clip has the same tracks).
template <class Kept, class Given, class Copy>
void Store(std::vector<Kept>& kept, const std::vector<Given>& given, Copy copy) {
  // Equal counts do not prove that the samples fit each other: if one in-place copy throws, the
  // whole list is rebuilt, including the entries already overwritten. Two empty lists match and
  // need no work.
  if (kept.size() == given.size()) {
    bool reused = true;
    for (size_t i = 0; i < given.size() && reused; ++i) {
      try {
        kept[i]->DeepCopyFrom(given[i]);
      } catch (const std::exception&) {
        reused = false;
      }
    }
    if (reused) return;
  }
  std::vector<Kept> fresh;
  fresh.reserve(given.size());
  for (const auto& s : given) fresh.push_back(copy(s));
  kept = std::move(fresh);
}

// The time span of a picture of timecode tc: one phase of a field of its
// video system, counted in phases from the timecode's field count.
zok::TimeLimits LimitsOf(const CTimeCode& tc, uint32_t sslm, const zok::TimeLimits& fallback) {
  if (tc.GetFieldCount() == CTimeCode::kInvalidCount) return fallback;
  try {
    const Rational rate = MakeRateFromVideoSystem(tc.GetVideoSystem(), false, sslm == 0 ? 1 : sslm);
    const int64_t n = sslm;
    const int64_t hundredths = tc.GetHundredths() > 0 ? tc.GetHundredths() : 0;
    // Whole fields are scaled to phases, then the hundredths add the part of the current field,
    // rounded down. With sslm 4, field count 10 and 50 hundredths the start is 40 + 2 = 42; with
    // sslm 1 it is just 10. Negative hundredths count as zero, and an sslm of 0 starts at 0.
    const int64_t start = n == 0 ? 0 : n * int64_t{tc.GetFieldCount()} + n * hundredths / 100;
    return zok::TimeLimits(start, rate.numerator, rate.denominator, 1);
  } catch (const std::exception&) {
    return fallback;
  }
}

}  // namespace

XDCamHDVideoDecoderEx::XDCamHDVideoDecoderEx() = default;
XDCamHDVideoDecoderEx::~XDCamHDVideoDecoderEx() = default;

bool XDCamHDVideoDecoderEx::Decode(const std::shared_ptr<const zok::ISampleContainer>& container) {
  // Held for the whole decode, so a flush from another thread waits until the queue and the output
  // agree again.
  std::lock_guard<std::mutex> lock(m_lock);
  try {
    if (!container) throw std::runtime_error("No sample container");
    return DecodeLocked(*container);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(TranscoderLog(), "XDCamHDVideoDecoderEx::Decode: " << e.what());
    return false;
  }
}

bool XDCamHDVideoDecoderEx::DecodeLocked(const zok::ISampleContainer& container) {
  const auto compressed = VideoDecoderExUtils::SamplesOfVariant(container, kStandardVariant);
  if (compressed.empty()) {
    LOG4CXX_ERROR(TranscoderLog(), "No video frames to decode");
    return false;
  }
  const CTimeCode timeCode = VideoDecoderExUtils::TimeCodeOf(compressed.front());
  // A frame given twice in a row is not decoded again and m_output stays as it was, so
  // GetDecodedFrames answers as before. Without a valid field count a repeat cannot be recognised
  // and the frame is decoded.
  if (timeCode.GetFieldCount() != CTimeCode::kInvalidCount && timeCode == m_lastTimeCode) {
    LOG4CXX_TRACE(TranscoderLog(), "frames already decoded");
    return true;
  }
  // What leaves with this frame's picture is copied first, so that a failure
  // below leaves the decoder as it was.
  QueueFrame(container, timeCode);
  if (!DecodeVideoFrames(container)) {
    LOG4CXX_ERROR(TranscoderLog(), "Failed to decode frames");
    // The entry goes back for reuse instead of into the queue, where it would wait for a picture
    // that never comes. m_lastTimeCode is still the old one, so the same frame can be given again
    // and is not taken for a repeat.
    m_spare.push_back(std::move(m_current));
    return false;
  }
  // Queued before FillOutput runs, because that method matches against m_pending and gives no
  // output when it is empty.
  m_pending.push_back(std::move(m_current));
  // Built once, from the first frame decoded; later pictures go out in the same raw sample
  // objects, with format, data and time span renewed by FillOutput.
  if (m_raw.empty()) CreateRawVideoFramesFromCompressedSourceFrames(container);
  m_lastTimeCode = timeCode;
  FillOutput();
  return true;
}

void XDCamHDVideoDecoderEx::QueueFrame(const zok::ISampleContainer& container, const CTimeCode& timeCode) {
  // A spare entry brings its old audio and ancillary samples along, which Store then overwrites in
  // place.
  if (!m_spare.empty()) {
    m_current = std::move(m_spare.back());
    m_spare.pop_back();
  } else {
    m_current = Pending();
  }
  m_current.timeCode = timeCode;
  const auto compressed = VideoDecoderExUtils::SamplesOfVariant(container, kStandardVariant);
  // The list cannot be empty here: DecodeLocked has already turned such a container away.
  const auto params = compressed.front()->GetParameters();
  m_current.limits = LimitsOf(timeCode, params ? params->GetNsslm() : 1, compressed.front()->GetTimeLimits());
  // Only PCM leaves with the picture: the servers' own audio form beside it
  // is not for the encoders.
  static const auto pcm = zok::CreateAudioParameters(zok::ACodecFamily_PCM);
  Store(m_current.audio, container.GetAudioSampleList(pcm, nullptr), &CopyAudio);
  Store(m_current.ancillary, container.GetAncillarySampleList(nullptr, nullptr), &CopyAncillary);
}

bool XDCamHDVideoDecoderEx::DecodeVideoFrames(const zok::ISampleContainer& container) {
  const auto compressed = VideoDecoderExUtils::SamplesOfVariant(container, kStandardVariant);
  if (compressed.empty()) {
    LOG4CXX_ERROR(TranscoderLog(), "No frame to decode");
    return false;
  }
  if (compressed.size() > 1) {
    LOG4CXX_ERROR(TranscoderLog(), "More than one frame to decode");
    return false;
  }
  // Done at the first picture only. The decoder keeps writing to this one target, whose entry
  // stays in m_frames for the life of the object.
  if (m_frames.count(0) == 0) {
    CVideoTarget& target = VideoDecoderExUtils::TargetOf(m_frames, 0);
    m_decoder.SetTarget(&target);
    // Each reference picture leaves at the next one's decode: display order.
    m_decoder.SetReorderMode(1);
  }
  const auto data = compressed.front()->GetData();
  if (!data || data->GetDataSize() == 0) {
    LOG4CXX_ERROR(TranscoderLog(), "Failed to decode");
    return false;
  }
  // Needs the timecode that QueueFrame put into m_current, and must run once per picture in stored
  // order because it moves m_gopStart forward.
  const int32_t display = DisplayPosition(data->GetInnerBuffer(), data->GetDataSize(), m_current.timeCode);
  if (m_decoder.DecodePicture(data->GetInnerBuffer(), data->GetDataSize(), 0.0, display, 0, 0.0) != 0) {
    LOG4CXX_ERROR(TranscoderLog(), "Failed to decode");
    return false;
  }
  return true;
}

int32_t XDCamHDVideoDecoderEx::DisplayPosition(const uint8_t* data, uint32_t size, const CTimeCode& timeCode) {
  if (timeCode.GetFieldCount() == CTimeCode::kInvalidCount || m_decoder.AnalyseHeader(data, size) <= 0) return -1;
  const CM2VHeader& header = *m_decoder.GetHeaderInfo();
  // Temporal references count from the GOP's first frame in stored order.
  if (header.gop_header_seen != 0 || header.sequence_header_seen != 0 || m_gopStart < 0)
    m_gopStart = timeCode.GetFieldCount();
  const int64_t fieldsPerFrame = timeCode.GetVideoSystem() > 5 ? 1 : 2;
  const int64_t display = m_gopStart + fieldsPerFrame * header.temporal_reference;
  return display <= INT32_MAX ? static_cast<int32_t>(display) : -1;
}

void XDCamHDVideoDecoderEx::CreateRawVideoFramesFromCompressedSourceFrames(const zok::ISampleContainer& container) {
  for (const auto& sample : VideoDecoderExUtils::SamplesOfVariant(container, kStandardVariant)) {
    // FillOutput casts the parameters back to RawVideoParameters without a check, so the samples
    // in m_raw must be created with this type.
    auto params = std::make_shared<zok::RawVideoParameters>();
    if (sample->GetParameters()) params->DeepCopyFrom(sample->GetParameters());
    auto raw = zok::CreateVideoSample(params, CopyChannel(sample->GetChannelInfo()), zok::CreateBuffer(),
                                      sample->GetTimeLimits());
    if (!raw) throw std::runtime_error("Failed to build VideoFrame");
    m_raw.push_back(std::move(raw));
  }
}

void XDCamHDVideoDecoderEx::FillOutput() {
  const auto it = m_frames.find(0);
  // The target still holds the previous picture when a call delivers none, so only a change of the
  // decoder's counter shows that a new one has arrived.
  const bool delivered = m_decoder.DeliveredPictures() != m_delivered;
  m_delivered = m_decoder.DeliveredPictures();
  if (it == m_frames.end() || !delivered || !VideoDecoderExUtils::HasPicture(*it->second) || m_pending.empty() ||
      m_raw.empty()) {
    // No picture came out for this call.
    if (m_output) m_output->Clear();
    return;
  }
  if (!m_output) m_output = zok::CreateSampleContainer();
  m_output->Clear();
  CVideoTarget& target = *it->second;
  CYUVFrame* picture = target.GetFrame();
  // The frame shown at the picture's display position; the frames before it
  // had no picture and never get one (pictures leave in display order).
  const auto* shown = dynamic_cast<const CM2VFrameInfo*>(target.GetInfos());
  const int64_t display = shown != nullptr ? shown->positionA : -1;
  auto at = m_pending.begin();
  if (display >= 0) {
    // With frames 100, 102, 104 and 106 waiting and a picture displayed at 104, the search stops
    // at the third entry: 100 and 102 are dropped, 104 leaves and 106 stays. Without a known or
    // matching position the oldest entry leaves.
    at = std::find_if(m_pending.begin(), m_pending.end(),
                      [display](const Pending& p) { return int64_t{p.timeCode.GetFieldCount()} == display; });
    if (at == m_pending.end()) at = m_pending.begin();
  }
  for (auto dropped = m_pending.begin(); dropped != at; ++dropped) m_spare.push_back(std::move(*dropped));
  m_pending.erase(m_pending.begin(), at);
  Pending leaving = std::move(m_pending.front());
  m_pending.pop_front();

  const auto& raw = m_raw.front();
  auto params = std::static_pointer_cast<zok::RawVideoParameters>(raw->GetParameters());
  // Format and size are set again for each picture, since the raw sample started from the
  // compressed sample's parameters and the stream may change.
  params->SetVideoChroma(static_cast<zok::VideoChroma>(picture->chromaFormat));
  if (const CVideoFrameInfos* infos = target.GetInfos())
    params->SetColorSpace(static_cast<zok::color_space_enum>(infos->matrixCoefficients));
  params->SetFourCC(static_cast<zok::FourCC>(picture->fourCC));
  params->SetVideoWidth(picture->width);
  params->SetVideoHeight(picture->height);
  raw->GetData()->Attach(picture->buffer, picture->TotalSize(), picture->TotalSize());
  // The time span is that of the entry leaving the queue, not of the frame just given, which is
  // usually a later one.
  raw->GetTimeLimits() = leaving.limits;

  for (const auto& audio : leaving.audio) m_output->AddSample(audio);
  for (const auto& anc : leaving.ancillary) m_output->AddSample(anc);
  for (const auto& frame : m_raw) m_output->AddSample(frame);
  // m_output still refers to these samples while their entry waits in m_spare, so a later Decode
  // may overwrite them: the output has to be used before the next frame is given.
  m_spare.push_back(std::move(leaving));
}

std::shared_ptr<zok::ISampleContainer> XDCamHDVideoDecoderEx::GetDecodedFrames() {
  // Takes no lock, because FlushFrames calls it while holding m_lock, which is not recursive.
  if (!m_output || m_output->GetVideoSampleList(nullptr, nullptr).empty()) return nullptr;
  return m_output;
}

std::shared_ptr<zok::ISampleContainer> XDCamHDVideoDecoderEx::FlushFrames() {
  std::lock_guard<std::mutex> lock(m_lock);
  try {
    // Only the first call gives a picture: a second would repeat it.
    if (m_flushed || m_frames.count(0) == 0 || m_pending.empty()) {
      m_flushed = true;
      return nullptr;
    }
    // Set before the flush is tried, so a failed attempt is not repeated, and Decode does not
    // reset it: a decoder object flushes once.
    m_flushed = true;
    if (m_decoder.FlushHeldPicture() != 0) return nullptr;
    // Goes through the normal output path, so the last picture also leaves with the side data of
    // its own display position.
    FillOutput();
    return GetDecodedFrames();
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(TranscoderLog(), "XDCamHDVideoDecoderEx::FlushFrames: " << e.what());
    return nullptr;
  }
}
