/*
 * Fetches video fields from the gateway and turns the stored bytes into frames for the caller. A
 * read ends in GetData, which aligns the position, has RequestField fill the shared m_pVideoField
 * and m_pVancField, strips the private data in FieldEssence and copies or lends the bytes. The
 * codec readers build on that path: DNxHD pads and joins fields, ProRes assembles pictures, XDCAM
 * removes a KLV wrapper and corrects times, DVCPRO and AVC-Intra convert frames. Initialize must
 * succeed first, since it sets the field step and, for some readers, the buffers. Current field
 * and channel index together form the position.
 */
#include "vrkdatareader/ovx/OvxVideoReader.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "mediavocab/codec/CodecHelpers.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "protocol/GbEthernetClient.h"
#include "protocol/GbEthernetMessages.h"
#include "toolbox/datetime/TcDate.h"
#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/base/ReaderLog.h"
#include "vrkdatareader/essence/FieldUnitJoin.h"
#include "vrkdatareader/ovx/OvxVideoFormat.h"
#include "zok/core/anc/ancillary_parameters.h"
#include "zok/core/anc/ancillary_sample.h"
#include "zok/core/anc/private_anc.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"

namespace {

constexpr const char* kSource = "OvxVideoReader: ";

// Reads four bytes without a length check, so the caller has to make sure they exist.
bool StartsWith(const uint8_t* p, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return p[0] == a && p[1] == b && p[2] == c && p[3] == d;
}

// Byte 5 of a VC-3 header ending in 01: the frame is one field.
bool IsSingleFieldHeader(const uint8_t* field, uint32_t size) { return size > 5 && (field[5] & 3) == 1; }

}  // namespace

// Finds the coded width in the JPEG headers and returns 0 when it cannot tell. The demand for at
// least 1024 bytes covers the fixed offsets used below, up to 531.
uint32_t ProbeServerJpegWidth(const uint8_t* data, size_t size) {
  if (data == nullptr || size <= 1023) return 0;
  if (StartsWith(data, 0xFF, 0xD8, 0xFF, 0xDB)) {
    // A second JPEG start 64 bytes in marks the layout whose header holds a quarter of the width.
    // Bytes 01 E0 at offset 527 are 480, which gives 1920.
    if (StartsWith(data + 64, 0xFF, 0xD8, 0xFF, 0xDB)) return 4u * ReadUInt16BE(data + 527);
    // An ordinary JPEG is searched for its baseline frame header. Counted from the FF C0 marker
    // come two bytes of length, one of precision and two of height, so the width starts at byte 7.
    for (size_t i = 0; i < 600 && i + 8 < size; ++i) {
      if (data[i] == 0xFF && data[i + 1] == 0xC0) return ReadUInt16BE(data + i + 7);
    }
    return 0;
  }
  // The same four-band start with the bytes of each 32-bit word reversed. The width bytes at 527
  // and 528 are therefore found at 524 and 531.
  if (StartsWith(data, 0xDB, 0xFF, 0xD8, 0xFF)) return 4u * (data[524] * 256u + data[531]);
  return 0;
}

// Turns each ancillary packet of the field into one sample at the end of the target, keeping what
// is already there. A wrapping type outside 1 to 4 becomes 0, and a packet without data still
// yields a sample, with nothing allocated in its buffer.
void AppendVancSamples(const GbEthernetProtocol::Message::VancField& vanc, OvxAncillaryTarget& target,
                       const std::shared_ptr<const zok::ITrack>& track) {
  for (size_t i = 0; i < vanc.GetVancDataCount(); ++i) {
    auto buffer = zok::CreateBuffer();
    auto channel = zok::CreateChannelInfo(track, {});
    const int wrapping = vanc.GetWrappingType(i);
    auto parameters = zok::CreateAncillaryParameters(
        vanc.GetDataId(i), vanc.GetSecondDataId(i),
        static_cast<MediaTypes::ancillaryWrappingType>(wrapping >= 1 && wrapping <= 4 ? wrapping : 0),
        vanc.GetLineNumber(i));
    const auto size = static_cast<uint32_t>(vanc.GetBufferSize(i));
    if (size > 0) {
      buffer->Allocate(size);
      buffer->SetData(vanc.GetBuffer(i), size);
    }
    target.push_back(zok::CreateAncillarySample(parameters, channel, buffer, zok::TimeLimits(0, 1u, 1u, 1)));
  }
}

COvxVideoReader::COvxVideoReader(std::string linkPath, MediaFileType mediaType)
    : COvxDataReader(std::move(linkPath), mediaType, 1),
      m_pVideoRequest(std::make_unique<GbEthernetProtocol::Message::VideoRequest>()),
      m_pVideoField(std::make_unique<GbEthernetProtocol::Message::VideoField>()),
      m_pVancField(std::make_unique<GbEthernetProtocol::Message::VancField>()) {
  m_pPrivateTrack = zok::CreateTrack("Private Data track (from Ovx Video reader)", 0, zok::kContentAncillary, 1,
                                     zok::CreateTrackCreatorIdentifier("Ovx Video reader"));
}

// Defaulted here, where the message classes held by unique_ptr are complete.
COvxVideoReader::~COvxVideoReader() = default;

// The base call has to come first, as the choice of field step rests on the codec and video system
// that it finds. Codecs in the first group always advance by two fields, those in the second only
// for video systems up to 5; the rest keep the step of the base class.
int32_t COvxVideoReader::Initialize(int32_t nQuery) {
  const int32_t result = COvxDataReader::Initialize(nQuery);
  if (result != 0) return result;
  bool step2 = false;
  using qvn::media::ClipCodec;
  switch (m_nVideoCodec) {
    case ClipCodec::kImx30: case ClipCodec::kImx40: case ClipCodec::kImx50:
    case ClipCodec::kSdMjpegLowRes: case ClipCodec::kDvcPro50:
      step2 = true;
      break;
    case ClipCodec::kHdMpeg2IntraB: case ClipCodec::kDvcProHd: case ClipCodec::kAvcIntra50: case ClipCodec::kAvcIntra100: case ClipCodec::kXdcamHd:
    case ClipCodec::kGatewayXavcIntra50: case ClipCodec::kGatewayXavcIntra100:
      step2 = m_nVideoSystem <= 5;
      break;
    case ClipCodec::kGatewayLowResMjpeg420:
      step2 = true;
      // Maps systems 6, 7 and 8 to 3, 4 and 5, so that later time calculations use the lowered
      // number. The step is already fixed at 2 here and does not depend on it.
      if (m_nVideoSystem >= 6 && m_nVideoSystem <= 8) m_nVideoSystem -= 3;
      break;
    default:
      break;
  }
  if (step2) SetFieldStep(2);
  m_nChannelIndex = 0;
  return 0;
}

// Moves a position that is not a multiple of the step by one field, backwards if that stays within
// the clip and forwards otherwise. With step 2 and start 100, field 103 becomes 102; a clip
// starting at 101 and standing there goes to 102. Multiples count from field zero, not from the
// start field.
uint32_t COvxVideoReader::AlignPosition() {
  const auto step = static_cast<uint32_t>(m_nFieldStep);
  // Testing for zero first keeps the modulo from dividing by zero.
  if (step == 0 || m_nCurrentField % step != 0) {
    if (m_nCurrentField > m_nStartField) {
      --m_nCurrentField;
    } else {
      ++m_nCurrentField;
    }
  }
  return m_nCurrentField;
}

double COvxVideoReader::GetPositionSeconds() const {
  int hundredths = 0;
  // The channel is expressed as a fraction of a step, so channels of one field get different
  // times: index 3 of 4 channels gives 75 hundredths.
  if (m_bAllChannels && m_nVideoChannels > 0) hundredths = (m_nChannelIndex % m_nVideoChannels) * 100 / m_nVideoChannels;
  const int64_t step = m_nFieldStep > 0 ? m_nFieldStep : 1;
  // The cast to signed turns a position before the start into a small negative number instead of a
  // huge one. The division rounds to whole steps: with step 2, an offset of 5 fields counts as 4.
  const int64_t fields = step * (static_cast<int32_t>(m_nCurrentField - m_nStartField) / step);
  return FieldsToSeconds(fields, hundredths);
}

// Asks for the current field and channel and tries once more after a failure. The answer stays in
// m_pVideoField and m_pVancField, which the next request overwrites. When pError is given it can
// hold the text of the first failure even though the second attempt succeeded, so only the return
// value tells the outcome.
int32_t COvxVideoReader::RequestField(std::string* pError) {
  std::string error;
  for (int attempt = 0;; ++attempt) {
    bool ok = false;
    {
      // The request object is shared, so setting it up and sending it must happen under one lock.
      // The scope ends before the pause, which leaves the client free for others during those 250
      // ms.
      VrkTbx::CScopeCriticalSection guard(&m_lock);
      // Tested again on each attempt, because the lock is released in between and the client may
      // be gone by then.
      if (!m_pClient) return -1;
      m_pVideoRequest->SetTransferVanc(true);
      m_pVideoRequest->SetFrameType(GetRequestFrameType());
      m_pVideoRequest->SetVideoFieldIndex(m_nChannelIndex);
      try {
        m_pClient->GetVideoField(BuildCommonRequest(m_bWait), *m_pVideoRequest, m_nCurrentField, *m_pVideoField,
                                 *m_pVancField);
        ok = true;
      } catch (const std::exception& e) {
        error = e.what();
      }
    }
    if (ok) return 0;
    if (pError) *pError = error;
    if (attempt == 1) {
      LOG4CXX_ERROR(VrkReaderLogger(), kSource << "*** REPEATED Ovx-Gateway error !! " << error);
      LOG4CXX_ERROR(VrkReaderLogger(), kSource << "OvxGateway error (trying again ...): " << error);
      return -1;
    }
    LOG4CXX_ERROR(VrkReaderLogger(), kSource << "OvxGateway error (trying again ...): " << error);
    Pause(std::chrono::milliseconds(250));
  }
}

// Gives a view into the buffer of m_pVideoField, not a copy, moved past the private data at its
// front. It is valid only until the next request; data that cannot be skipped gives false.
bool COvxVideoReader::FieldEssence(const uint8_t*& data, uint32_t& size) {
  data = m_pVideoField->GetFieldsBuffer();
  size = static_cast<uint32_t>(m_pVideoField->GetFieldsBufferSize());
  try {
    zok::SkipVrkPrivateData(data, size);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(VrkReaderLogger(), kSource << "field " << m_nCurrentField << ": " << e.what());
    return false;
  }
  return true;
}

// Fetches the field at the current position without stepping on; stepping is left to StepPosition.
// The position can still change, through alignment or through the field number the gateway
// returns.
int32_t COvxVideoReader::GetData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                                 OvxAncillaryTarget* pAnc) {
  if (!m_bClipInfoValid || !m_pClient) return -1;
  AlignPosition();
  const int32_t result = RequestField();
  if (result != 0) return result;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!FieldEssence(data, size)) return -1;
  // Leaves before the timecodes, the ancillary target or pnSize are touched. A caller that needs
  // the size has to ask again with a null buffer, as ReadPadded does.
  if (ppData && *ppData && nCapacity < size) return kVrkBufferTooSmall;
  // The range slots carry the two timecodes of this field, which the XDCAM reader later picks up
  // and shifts.
  SetRange(static_cast<int64_t>(m_pVideoField->GetTODTimeCode()), static_cast<int64_t>(m_pVideoField->GetUserTimeCode()));
  if (pAnc) AppendVancSamples(*m_pVancField, *pAnc, m_pPrivateTrack);
  // A caller's buffer receives a copy. A null buffer pointer is set to m_handOut instead, which
  // the next such call overwrites. Without ppData the bytes are not handed out, but size, time and
  // ancillary data still are.
  if (ppData && *ppData) {
    if (size) std::memcpy(*ppData, data, size);
  } else if (ppData) {
    m_handOut.assign(data, data + size);
    *ppData = m_handOut.data();
  }
  // Except for request type 2, the reader adopts the field number that the gateway delivered, and
  // the time below is worked out from it.
  if (GetRequestFrameType() != 2) m_nCurrentField = m_pVideoField->GetFieldNumber();
  if (pnSize) *pnSize = size;
  if (pTime) *pTime = GetPositionSeconds();
  return 0;
}

// In all-channels mode the channel moves first and the field only when the channels are used up.
// With two channels and step 1, going forward from field 100, channel 0 leads to channel 1 of
// field 100 and then to channel 0 of field 101.
void COvxVideoReader::StepPosition(bool bForward) {
  if (!m_bAllChannels || m_nVideoChannels <= 0) {
    m_nChannelIndex = 0;
    COvxDataReader::StepPosition(bForward);
    return;
  }
  if (bForward) {
    ++m_nChannelIndex;
    if (m_nChannelIndex % m_nVideoChannels == 0) {
      m_nCurrentField += static_cast<uint32_t>(m_nFieldStep);
      m_nChannelIndex = 0;
    }
  } else {
    // Before channel 0 comes the last channel of the previous step, so the index is set to the
    // channel count and then lowered by the common decrement.
    if (m_nChannelIndex == 0) {
      m_nCurrentField -= static_cast<uint32_t>(m_nFieldStep);
      m_nChannelIndex = m_nVideoChannels;
    }
    --m_nChannelIndex;
  }
}

int32_t COvxVideoReader::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  const int32_t result = COvxDataReader::GoToFieldOffset(nField, pnReached);
  // A seek starts at the first channel again, even when the base call reports a failure.
  m_nChannelIndex = 0;
  return result;
}

// The return value is the field step, not a status. The rate output is left untouched, and the
// unit size is the number of channels that share one position.
int32_t COvxVideoReader::GetPictureFormat(int32_t*, int32_t* pUnitSize, uint8_t* pAspect) {
  VrkDataReader::VideoInfo info;
  FillVideoInfoFromFormatWord(info, m_nVideoFormat, m_nVideoCodec);
  if (pAspect) *pAspect = info.aspect;
  if (pUnitSize) *pUnitSize = m_bAllChannels ? m_nVideoChannels : 1;
  return m_nFieldStep;
}

void COvxVideoReader::AddFlags(uint32_t nFlags) {
  COvxDataReader::AddFlags(nFlags);
  // Recomputed from the merged flags after the base call, so bits set earlier are kept.
  m_bAllChannels = (m_nFlags & kAllChannelsFlag) != 0;
}

void COvxVideoReader::RemoveFlags(uint32_t nFlags) {
  COvxDataReader::RemoveFlags(nFlags);
  m_bAllChannels = (m_nFlags & kAllChannelsFlag) != 0;
}

// Starts from the format word and, for full-size MJPEG, fetches the current field to learn the
// width really coded. If that fetch or the probe fails, the nominal width stays and the answer is
// still true. The fetch also replaces the stored timecodes and the contents of m_handOut.
bool COvxVideoReader::GetVideoInfo(VrkDataReader::VideoInfo* pInfo) {
  if (!pInfo) return false;
  FillVideoInfoFromFormatWord(*pInfo, m_nVideoFormat, m_nVideoCodec);
  if (qvn::media::IsFullSizeMjpeg(pInfo->videoDataType)) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (GetData(&data, 0, &size, nullptr, nullptr) == 0 && size > 1023) {
      const uint32_t width = ProbeServerJpegWidth(data, size);
      if (width != 0) pInfo->width = width;
    }
  }
  return true;
}

int32_t COvxVideoReader::GetNextSample(std::shared_ptr<zok::ISampleContainer> container) {
  return FillSample(container, true);
}

int32_t COvxVideoReader::GetPrevSample(std::shared_ptr<zok::ISampleContainer> container) {
  return FillSample(container, false);
}

// Reads into the first video sample of the container if it describes exactly one channel. Without
// such a sample the read still takes place and moves the position, but only the ancillary samples
// reach the container.
int32_t COvxVideoReader::FillSample(const std::shared_ptr<zok::ISampleContainer>& container, bool bNext) {
  if (!container) return -1;
  OvxAncillaryTarget anc;
  std::shared_ptr<zok::IVideoSample> sample;
  const auto videos = container->GetVideoSampleList(nullptr, nullptr);
  if (!videos.empty()) {
    // The caller's own sample: the container hands it out read-only.
    auto first = std::const_pointer_cast<zok::IVideoSample>(videos.front());
    auto channels = first->GetChannelInfo();
    if (channels && channels->GetNumberChannels() == 1) sample = first;
  }
  int32_t result;
  if (sample) {
    auto buffer = sample->GetData();
    uint8_t* memory = buffer ? buffer->GetInnerBuffer() : nullptr;
    if (!memory) return -1;
    uint32_t size = 0;
    double seconds = 0;
    result = bNext ? ReadNextData(&memory, buffer->GetCapacity(), &size, &seconds, &anc)
                   : ReadPrevData(&memory, buffer->GetCapacity(), &size, &seconds, &anc);
    // A failed read may report the size it would have needed, which can exceed the capacity, so
    // the size is clamped.
    buffer->SetDataSize(std::min(size, buffer->GetCapacity()));
    auto parameters = sample->GetParameters();
    const VrkTbx::VideoSystem vs = parameters ? parameters->GetVideoSystem() : VrkTbx::VS_NONE;
    sample->GetTimeLimits() = TimeLimitsFromTimecode(parameters, TcFromSeconds(seconds, vs, false));
    // The duration derived from the timecode is replaced by 1 for a backward read.
    if (!bNext) sample->GetTimeLimits().duration = 1;
  } else {
    result = bNext ? ReadNextData(nullptr, 0, nullptr, nullptr, &anc) : ReadPrevData(nullptr, 0, nullptr, nullptr, &anc);
  }
  for (const auto& a : anc) container->AddSample(a);
  return result;
}

// DNxHD ---------------------------------------------------------------------

int32_t COvxDNxHDVideoReader::ReadPadded(bool bNext, uint8_t* dest, uint32_t capacity, uint32_t& size, double* pTime,
                                         OvxAncillaryTarget* pAnc, bool& singleField) {
  // Reads one stored field into dest and has it completed to its padded size, which is what the
  // caller gets in size. Zero here keeps an old value from surviving a failure.
  size = 0;
  uint8_t* at = dest;
  uint32_t read = 0;
  // The class name in the call bypasses virtual dispatch, so an override of these methods in this
  // reader is not entered from here.
  const int32_t result = bNext ? COvxVideoReader::ReadNextData(&at, capacity, &read, pTime, pAnc)
                               : COvxVideoReader::ReadPrevData(&at, capacity, &read, pTime, pAnc);
  if (result == kVrkBufferTooSmall) {
    // The stored field alone does not fit: its size asked of the field the
    // reader stands on (a backward read has stepped onto it), then the
    // reader put back.
    uint8_t* none = nullptr;
    uint32_t stored = 0;
    if (COvxVideoReader::GetData(&none, 0, &stored, nullptr, nullptr) != 0) stored = 0;
    if (!bNext) StepPosition(true);
    // The needed capacity is the larger of the stored and the nominal field size; a negative
    // nominal size counts as zero.
    size = std::max<uint32_t>(stored, static_cast<uint32_t>(std::max<int32_t>(FieldSize(), 0)));
    return kVrkBufferTooSmall;
  }
  if (result != 0) return result;
  singleField = IsSingleFieldHeader(dest, read);
  const int32_t padded = GetFieldPadding(dest, read, capacity);
  if (padded <= 0) {
    LOG4CXX_ERROR(VrkReaderLogger(), kSource << "field " << m_nCurrentField << " has no usable VC-3 header");
    return -1;
  }
  size = static_cast<uint32_t>(padded);
  // Here the read itself succeeded and moved the position, so it is taken back by one step. The
  // caller can then repeat the call with a larger buffer and get the same field.
  if (size > capacity) {
    Undo(bNext, 1);
    return kVrkBufferTooSmall;
  }
  return 0;
}

// Takes back that many reads by stepping against their direction; each step is one channel in
// all-channels mode.
void COvxDNxHDVideoReader::Undo(bool bNext, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) StepPosition(!bNext);
}

// The shared joining routine knows nothing about the gateway. It works through two callbacks, one
// that reads a padded field and one that takes back reads; m_joined is the reader's own buffer for
// it.
int32_t COvxDNxHDVideoReader::ReadJoined(bool bNext, uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize,
                                         double* pTime, OvxAncillaryTarget* pAnc) {
  return VrkDataReader::ReadJoinedFields(
      bNext, ppData, nCapacity, pnSize, pTime, m_joined, kOwnBufferSize,
      VrkDataReader::FieldUnitCodes{kVrkBufferTooSmall, kVrkNoMoreData, kVrkNoMoreData},
      [this, pAnc](bool next, uint8_t* dest, uint32_t cap, uint32_t& size, double* time, bool& single) {
        return ReadPadded(next, dest, cap, size, time, pAnc, single);
      },
      [this](bool next, uint32_t n) { Undo(next, n); });
}

// ProRes --------------------------------------------------------------------

int32_t COvxProResVideoReader::Initialize(int32_t nQuery) {
  const int32_t result = COvxVideoReader::Initialize(nQuery);
  if (result != 0) return result;
  // Also marks the reader as ready: ReadNextData refuses to work unless the buffer has exactly
  // this size.
  m_readBuffer.assign(kReadBufferSize, 0);
  uint8_t* at = m_readBuffer.data();
  uint32_t size = 0;
  // GetData does not step, so looking at the first picture here does not use it up.
  if (GetData(&at, kReadBufferSize, &size, nullptr, nullptr) != 0) return -12;
  const uint8_t* p = m_readBuffer.data();
  uint32_t left = size;
  // Metadata blocks may precede the frame. The 16-bit length at byte 6 counts units of 128 bytes,
  // so 00 02 skips 256 bytes.
  while (left >= 4 && StartsWith(p, 0xFF, 0xFE, 0xFD, 0xFC)) {
    const uint32_t block = left >= 8 ? ReadUInt16BE(p + 6) * 128u : 0;
    // A zero length would keep the loop in place for ever, and one beyond the rest would make the
    // remaining count wrap around.
    if (block == 0 || block > left) {
      LOG4CXX_ERROR(VrkReaderLogger(), kSource << "Strange Field Metadata !?!?!?");
      return -13;
    }
    p += block;
    left -= block;
  }
  if (!ReadFrameHeader(p, left)) return 45;
  return 0;
}

// Collects one frame from as many stored pictures as it has; ParseFrame takes them one by one and
// GetFrame returns the result. Time and ancillary data come from the first picture only, so they
// describe the start of the frame.
int32_t COvxProResVideoReader::ReadNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                                            OvxAncillaryTarget* pAnc) {
  if (m_readBuffer.size() != kReadBufferSize) return -1;
  int32_t result = 0;
  const uint32_t pictures = PicturesPerFrame() ? PicturesPerFrame() : 1;
  for (uint32_t i = 0; i < pictures; ++i) {
    uint8_t* at = m_readBuffer.data();
    uint32_t size = 0;
    const int32_t read = COvxVideoReader::ReadNextData(&at, kReadBufferSize, &size, i == 0 ? pTime : nullptr,
                                                       i == 0 ? pAnc : nullptr);
    if (read != 0) return read;
    if (!ParseFrame(m_readBuffer.data(), size)) {
      LOG4CXX_ERROR(VrkReaderLogger(), kSource << "ProRes field " << (m_nCurrentField - 1) << ": " << LastError());
      // A parse error is remembered instead of returned, so the remaining pictures are still read
      // and the position ends after the whole frame. A failed read returns at once.
      result = -12;
    }
  }
  uint32_t frameSize = 0;
  const uint8_t* frame = GetFrame(frameSize);
  // Reported before the error and capacity checks, so a caller with too small a buffer learns the
  // size.
  if (pnSize) *pnSize = frameSize;
  if (result != 0) return result;
  if (!frame) return -12;
  if (ppData && *ppData) {
    if (nCapacity < frameSize) return kVrkBufferTooSmall;
    std::memcpy(*ppData, frame, frameSize);
  } else if (ppData) {
    *ppData = const_cast<uint8_t*>(frame);
  }
  return 0;
}

int32_t COvxProResVideoReader::ReadPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                                            OvxAncillaryTarget* pAnc) {
  const uint32_t pictures = PicturesPerFrame() ? PicturesPerFrame() : 1;
  // At the start there is nothing before: the same answer as every backward read.
  if (m_nCurrentField <= m_nStartField) return kVrkNoMoreData;
  // Pictures of a frame have to be parsed in forward order, so a backward read steps back over the
  // frame, reads it forward and steps back again. With two pictures and step 1, field 110 leads to
  // 108, the read returns to 110, and the reader ends at 108.
  try {
    for (uint32_t i = 0; i < pictures; ++i) {
      if (SkipPrevData() != 0) throw std::runtime_error("Failed to skip prev data");
    }
    const int32_t result = ReadNextData(ppData, nCapacity, pnSize, pTime, pAnc);
    for (uint32_t i = 0; i < pictures; ++i) {
      if (SkipPrevData() != 0) throw std::runtime_error("Failed to skip prev data");
    }
    return result;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(VrkReaderLogger(), kSource << e.what());
    return -1;
  }
}

// XDCAM HD --------------------------------------------------------------------

namespace {

// The MPEG-2 parameters of one frame, or null when its headers cannot be read.
std::shared_ptr<zok::Mpeg2VideoParameters> AnalyseMpeg2Frame(const uint8_t* data, size_t size) {
  // Created on the first call and shared by later ones; the sample below needs a track only to be
  // constructed.
  static const auto track =
      zok::CreateTrack("Ovx XDCam frames", 0, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier("Ovx Video reader"));
  // The upper limit protects the cast to 32 bits further down.
  if (data == nullptr || size == 0 || size > 0xFFFFFFFFu) return nullptr;
  auto parameters = zok::CreateVideoParameters(zok::VCodecFamily_Mpeg2);
  auto sample = zok::CreateVideoSample(parameters, zok::CreateChannelInfo(track, {}),
                                       zok::CreateBuffer(data, static_cast<uint32_t>(size)), zok::TimeLimits());
  try {
    // The sample refers to the same parameters object, so what is found in the headers can be read
    // from it afterwards.
    CompleteFrameParameters(sample);
  } catch (const std::exception& e) {
    LOG4CXX_DEBUG(VrkReaderLogger(), kSource << "MPEG-2 frame not analysed: " << e.what());
    return nullptr;
  }
  return std::dynamic_pointer_cast<zok::Mpeg2VideoParameters>(parameters);
}

}  // namespace

// Only a closed group counts, since its frames can be decoded without the group before it.
// Unreadable headers give false.
bool IsMpeg2GopStartFrame(const uint8_t* data, size_t size) {
  auto parameters = AnalyseMpeg2Frame(data, size);
  return parameters && parameters->GetGopType() == zok::gop_type_Closed;
}

int32_t COvxXDCamVideoReader::Initialize(int32_t nQuery) {
  const int32_t result = COvxVideoReader::Initialize(nQuery);
  // Reset even when the base call fails, so no frame type from an earlier use remains.
  m_nFrameType = 0;
  return result;
}

int COvxXDCamVideoReader::GetDisplayOffset(const uint8_t* data, size_t size) {
  auto parameters = AnalyseMpeg2Frame(data, size);
  if (!parameters || parameters->GetVideoFrameType() == zok::video_frame_type_NotSet) return 0;
  if (parameters->GetVideoFrameType() == zok::video_frame_type_I) {
    m_nFramesSinceI = 0;
  } else {
    ++m_nFramesSinceI;
  }
  return parameters->GetTemporalReference() - m_nFramesSinceI;
}

// Moves both stored timecodes by the display offset. The offset is in frames and the timecodes
// advance in fields, so -1 frame with step 2 becomes -2 fields.
void COvxXDCamVideoReader::ShiftRangeTimecodes(int nFrames) {
  int64_t tod = 0, user = 0;
  GetRange(&tod, &user);
  const int64_t fields = static_cast<int64_t>(nFrames) * m_nFieldStep;
  SetRange(static_cast<int64_t>((TcDate(static_cast<uint64_t>(tod)) + fields).ToUInt64()),
           static_cast<int64_t>((TcDate(static_cast<uint64_t>(user)) + fields).ToUInt64()));
}

// Strips the KLV wrapper in place and moves time and timecodes from stored to display order. It
// relies on the time and range that the read just before it has set.
int32_t COvxXDCamVideoReader::ProcessXDCamFrame(uint8_t* data, uint32_t& size, double* pTime) {
  m_nFrameType = 2;
  const uint8_t* pos = data;
  uint64_t length = 0;
  // ReadKlvHeader moves pos behind the header, so the length is compared with what is left after
  // it. The order of the two tests matters, because length means nothing until the header has been
  // read.
  if (!ReadKlvHeader(pos, size, length) || length > size - static_cast<uint32_t>(pos - data)) {
    LOG4CXX_WARN(VrkReaderLogger(), kSource << "BAD Vrk XD-Cam frame, missing 'mxf' frame header");
    return 308;
  }
  // Source and destination overlap in the same buffer, which memcpy does not allow.
  std::memmove(data, pos, static_cast<size_t>(length));
  size = static_cast<uint32_t>(length);
  const int offset = GetDisplayOffset(data, size);
  if (pTime) *pTime += offset * TcGetFrameDuration(VrkTbx::ClampVideoSystem(m_nVideoSystem));
  ShiftRangeTimecodes(offset);
  return 0;
}

// Both directions read the wrapped frame first and unwrap it where it lies. A caller's buffer must
// therefore have room for the wrapper as well as the frame.
int32_t COvxXDCamVideoReader::ReadUnwrapped(bool bNext, uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize,
                                            double* pTime, OvxAncillaryTarget* pAnc) {
  // Without ppData a null local pointer takes its place, so that GetData lends its own buffer and
  // the frame can still be analysed for its display offset.
  uint8_t* own = nullptr;
  uint8_t** target = ppData ? ppData : &own;
  uint32_t size = 0;
  const int32_t result = bNext ? COvxVideoReader::ReadNextData(target, nCapacity, &size, pTime, pAnc)
                               : COvxVideoReader::ReadPrevData(target, nCapacity, &size, pTime, pAnc);
  if (result != 0) return result;
  const int32_t processed = ProcessXDCamFrame(*target, size, pTime);
  // Set even when unwrapping failed, in which case it is the size of the frame as stored.
  if (pnSize) *pnSize = size;
  return processed;
}

int32_t COvxXDCamVideoReader::ReadNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                                           OvxAncillaryTarget* pAnc) {
  return ReadUnwrapped(true, ppData, nCapacity, pnSize, pTime, pAnc);
}

int32_t COvxXDCamVideoReader::ReadPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                                           OvxAncillaryTarget* pAnc) {
  // A frame type left at 2 by an earlier frame must not carry over into a change of direction.
  m_nFrameType = 0;
  return ReadUnwrapped(false, ppData, nCapacity, pnSize, pTime, pAnc);
}

// Fetches the field at the current position once, without a retry, and settles the position on a
// group start. A returned field that starts a closed group becomes the position; otherwise it is
// two steps further on, so field 100 with step 2 leads to 104.
int32_t COvxXDCamVideoReader::UpdateFieldPosToGopLimit(int32_t* pnOffset) {
  {
    VrkTbx::CScopeCriticalSection guard(&m_lock);
    if (!m_pClient) return -1;
    m_pVideoRequest->SetTransferVanc(true);
    m_pVideoRequest->SetFrameType(GetRequestFrameType());
    m_pVideoRequest->SetVideoFieldIndex(m_nChannelIndex);
    try {
      m_pClient->GetVideoField(BuildCommonRequest(m_bWait), *m_pVideoRequest, m_nCurrentField, *m_pVideoField,
                               *m_pVancField);
    } catch (const std::exception& e) {
      LOG4CXX_WARN(VrkReaderLogger(), kSource << "OvxGateway error: " << e.what());
      return -1;
    }
  }
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  bool start = false;
  // Essence or a wrapper that cannot be read leaves start false, so it is treated like a frame
  // that does not start a group.
  if (FieldEssence(data, size)) {
    const uint8_t* pos = data;
    uint64_t length = 0;
    if (ReadKlvHeader(pos, size, length) && length <= size - static_cast<uint32_t>(pos - data)) {
      start = IsMpeg2GopStartFrame(pos, static_cast<size_t>(length));
    }
  }
  // The gateway's field number is the basis, not the one requested, because the two may differ.
  const uint32_t returned = m_pVideoField->GetFieldNumber();
  m_nCurrentField = start ? returned : returned + 2u * static_cast<uint32_t>(m_nFieldStep);
  if (pnOffset) *pnOffset = static_cast<int32_t>(m_nCurrentField - m_nStartField);
  return 0;
}

// After the ordinary seek the position is settled on a group limit, so the offset reached can
// differ from the one asked for, and pnReached tells the final one.
int32_t COvxXDCamVideoReader::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  m_nFrameType = 0;
  int32_t applied = 0;
  int32_t result = COvxVideoReader::GoToFieldOffset(nField, &applied);
  if (result != 0) return result;
  if (UpdateFieldPosToGopLimit(&applied) != 0) return -1;
  m_nFrameType = 0;
  // Applies only to a seek to the very start that ended 1 to 4 fields behind it. With step 2, a
  // first frame that starts no closed group lands exactly 4 fields on.
  if (nField == 0 && applied >= 1 && applied <= 4) SetFieldOffset(-4, &applied);
  if (pnReached) *pnReached = applied;
  return 0;
}

int32_t COvxXDCamVideoReader::GoToDataStart() {
  m_nFrameType = 0;
  // Goes through the seek of this class, so the start gets the same group check as any other
  // position.
  return GoToFieldOffset(0, nullptr);
}

// DVCPRO and AVC-Intra -----------------------------------------------------------

int32_t COvxVideoReader::ReadStoredField(bool bNext, uint8_t* buffer, uint32_t capacity, uint32_t& size, double* pTime,
                                         OvxAncillaryTarget* pAnc) {
  // A local copy of the pointer is passed on; being non-null, it makes GetData copy into the
  // buffer instead of lending its own.
  uint8_t* at = buffer;
  size = 0;
  return bNext ? COvxVideoReader::ReadNextData(&at, capacity, &size, pTime, pAnc)
               : COvxVideoReader::ReadPrevData(&at, capacity, &size, pTime, pAnc);
}

// Copies into the caller's buffer or lends the reader's frame, and does nothing without ppData. It
// does not know the capacity, so the caller has to compare sizes first. A lent frame is valid
// until the next one is converted.
void COvxVideoReader::HandOutFrame(uint8_t** ppData, uint8_t* frame, uint32_t size) {
  if (ppData && *ppData) {
    std::memcpy(*ppData, frame, size);
  } else if (ppData) {
    *ppData = frame;
  }
}

// The subclass chooses the size of the read buffer once, and it does not grow; a larger stored
// field is answered with kVrkBufferTooSmall.
COvxFrameConvertingReader::COvxFrameConvertingReader(std::string linkPath, MediaFileType mediaType, uint32_t readBufferSize)
    : COvxVideoReader(std::move(linkPath), mediaType), m_read(readBufferSize) {}

// Reads the first frame without stepping past it and hands it to TakeFirstFrame, where the
// subclass derives what its conversion needs. The frame lies in m_read during that call.
int32_t COvxFrameConvertingReader::Initialize(int32_t nQuery) {
  const int32_t result = COvxVideoReader::Initialize(nQuery);
  if (result != 0) return result;
  uint8_t* at = m_read.data();
  uint32_t size = 0;
  const int32_t read = GetData(&at, static_cast<uint32_t>(m_read.size()), &size, nullptr, nullptr);
  if (read != 0) return read;
  VrkDataReader::VideoInfo info;
  FillVideoInfoFromFormatWord(info, m_nVideoFormat, m_nVideoCodec);
  return TakeFirstFrame(info, size);
}

COvxDVCProVideoReader::COvxDVCProVideoReader(std::string linkPath, MediaFileType mediaType)
    : COvxFrameConvertingReader(std::move(linkPath), mediaType, kReadBufferSize) {}

int32_t COvxDVCProVideoReader::TakeFirstFrame(const VrkDataReader::VideoInfo& info, uint32_t size) {
  auto converters = FrameHelpers();
  m_nAspect = info.aspect;
  m_nFrameSize = converters ? converters->AnalyseDVCProFrameSize(m_read.data(), size, m_nVideoSystem, info.aspect) : 0;
  // Zero marks the reader as unusable: Initialize returns 200 and Convert refuses to run.
  if (m_nFrameSize == 0) return 200;
  m_frame.assign(m_nFrameSize, 0);
  return 0;
}

int32_t COvxDVCProVideoReader::Convert(bool bNext, uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                                       OvxAncillaryTarget* pAnc) {
  if (m_nFrameSize == 0) return -1;
  // The frame size is the same for the whole clip, so it can be reported before the read and is
  // known even if the read fails.
  if (pnSize) *pnSize = m_nFrameSize;
  uint32_t size = 0;
  const int32_t result = ReadStored(bNext, size, pTime, pAnc);
  if (result != 0) return result;
  if (ppData && *ppData && nCapacity < m_nFrameSize) return kVrkBufferTooSmall;
  auto converters = FrameHelpers();
  // Blocks are moved from one buffer to another, so m_read and m_frame have to stay separate.
  if (!converters || !converters->ReorderDIFBlocks(m_read.data(), size, m_nVideoSystem, m_nAspect, m_frame.data(), m_nFrameSize)) return 201;
  HandOutFrame(ppData, m_frame.data(), m_nFrameSize);
  return 0;
}

COvxAVCVideoReader::COvxAVCVideoReader(std::string linkPath, MediaFileType mediaType)
    : COvxFrameConvertingReader(std::move(linkPath), mediaType, kReadBufferSize) {}

// The mode depends on data type, resolution and video system alone, which is why the frame's size
// is not used. Indexes 0 to 21 belong to the table.
int32_t COvxAVCVideoReader::TakeFirstFrame(const VrkDataReader::VideoInfo& info, uint32_t) {
  m_nFormatIndex = GetAvcIntraFormatIndex(info.videoDataType, info.resolution, static_cast<VrkTbx::VideoSystem>(m_nVideoSystem));
  // The frame header is rebuilt for every mode of the table; only a frame of
  // no known mode is passed on as stored.
  m_bOutsideTable = m_nFormatIndex < 0 || m_nFormatIndex > 21;
  return 0;
}

int32_t COvxAVCVideoReader::Convert(bool bNext, uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                                    OvxAncillaryTarget* pAnc) {
  uint32_t size = 0;
  const int32_t result = ReadStored(bNext, size, pTime, pAnc);
  if (result != 0) return result;
  // Tests the stored size before any conversion work; the rebuilt frame is tested separately
  // below, as its length may differ.
  if (ppData && *ppData && nCapacity < size) return kVrkBufferTooSmall;
  auto converters = FrameHelpers();
  if (!converters || !converters->BuildAvcIntraFrameHeader(m_nFormatIndex, m_read.data(), size, m_frame, m_bOutsideTable ? 1 : 0)) {
    return 201;
  }
  // Taken from m_frame after the header has been built, since that call determines the final
  // length.
  const auto frameSize = static_cast<uint32_t>(m_frame.size());
  if (pnSize) *pnSize = frameSize;
  // A frame that does not fit is reported with its size, never cut.
  if (ppData && *ppData && nCapacity < frameSize) return kVrkBufferTooSmall;
  HandOutFrame(ppData, m_frame.data(), frameSize);
  return 0;
}
