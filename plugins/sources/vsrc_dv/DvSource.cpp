#include "plugins/sources/vsrc_dv/DvSource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "formathandlers/decoders/DVCProDecoder.h"
#include "formathandlers/decoders/FieldSplit.h"
#include "formathandlers/decoders/H264Decoder.h"
#include "imaging/frame/FourCC.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "platform/sizes/PictureAspect.h"
#include "plugins/sources/framework/SourceLog.h"
#include "plugins/sources/readers/SourceReaders.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "vrkdatareader/p2/P2Readers.h"

using qvn::media::MediaFile;
using qvn::media::VideoDataType;

namespace {

template <class T>
bool IsOneOf(T v, std::initializer_list<T> list) {
  for (T x : list)
    if (x == v) return true;
  return false;
}

bool IsAvcIntraKind(VideoDataType kind) {
  return IsOneOf(kind, {VideoDataType::kAvcIntra100, VideoDataType::kAvcIntra50_1080i, VideoDataType::kXavcIntra50,
                        VideoDataType::kXavcIntra100});
}

// A frame that already carries its parameter sets starts with a start code.
bool HasStartCode(const uint8_t* p, uint32_t n) {
  return (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) || (n >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1);
}

}  // namespace

// ---- navigator ----

CVideoDvNavigator::CVideoDvNavigator(std::string creationText) : CReaderNavigator(std::move(creationText)) {
  CTimeCode::SetDayWrapping(false);
}

CVideoDvNavigator::~CVideoDvNavigator() {
  Close();
  m_pDecoder = nullptr;
}

void CVideoDvNavigator::SetRequest(uint32_t readerFlags, bool skipField, bool zeroBased, bool growing) {
  m_readerFlags = readerFlags;
  m_skipField = skipField;
  m_zeroBased = zeroBased;
  m_growing = growing;
}

void CVideoDvNavigator::SetDecodeAhead(bool on) {
  DropAhead(true);
  m_decodeAhead = on;
}

bool CVideoDvNavigator::AheadAllowed() const {
  // Phases, skipped progressive frames and AVC-Intra (its decoder keeps
  // state between frames, and its first frame may be repaired) read as
  // they always did.
  const CYUVFrame* picture = m_frame.GetFrame();
  return m_decodeAhead && m_streaming && !m_growing && m_superMotion == 1 && !IsAvcIntraKind(m_videoKind) &&
         !(m_skipField && m_progressive) && picture != nullptr && picture->buffer != nullptr;
}

bool CVideoDvNavigator::PrepareSlot(Slot& slot) {
  if (!slot.decoder) {
    slot.decoder = std::make_unique<CVDVCProDecoder>(true);
    slot.decoder->m_pTarget = &slot.target;
  }
  const CYUVFrame* mine = m_frame.GetFrame();
  CYUVFrame* picture = slot.target.GetFrame();
  if (picture == nullptr) return false;
  if (picture->buffer == nullptr || picture->width != mine->width || picture->height != mine->height ||
      picture->fourCC != mine->fourCC) {
    if (picture->MemAlloc(mine->width, mine->height, 2, fourcc::YUY2) != 0) return false;
  }
  picture->progressive = mine->progressive;
  return true;
}

int32_t CVideoDvNavigator::ReadInto(Slot& slot) {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  slot.seconds = 0;
  slot.readResult = ReadNext(&data, &size, &slot.seconds);
  if (slot.readResult != 0) return slot.readResult;
  slot.data.assign(data, data + size);
  if (!TimeCodeAtSeconds(slot.seconds, slot.at, m_superMotion > 1)) slot.at = CTimeCode();
  return 0;
}

int CVideoDvNavigator::DecodeSlot(Slot& slot) {
  const int r = slot.decoder->Decode(slot.data.data(), static_cast<uint32_t>(slot.data.size()), slot.at);
  slot.topFieldFirst = slot.decoder->IsTopFieldFirst();
  return r;
}

bool CVideoDvNavigator::StartAhead(Slot& slot) {
  if (!PrepareSlot(slot) || !m_ahead.Push(slot, "dv ahead")) return false;
  if (ReadInto(slot) != 0) return true;  // the error is the answer to that frame's request
  Slot* target = &slot;
  slot.worker->Post([target] { return DecodeSlot(*target); });
  return true;
}

void CVideoDvNavigator::FillAhead(const Slot* busy) {
  m_ahead.Fill(
      m_slots, busy, [this] { return AheadAllowed(); }, [this](Slot& slot) { return StartAhead(slot); });
}

void CVideoDvNavigator::DropAhead(bool rewind) {
  m_streaming = false;
  const int read = m_ahead.Drop();
  // The reader stands after the frames read ahead: back over them.
  if (!rewind || !m_reader) return;
  for (int i = 0; i < read; ++i) SkipFrame(false);
}

int CVideoDvNavigator::TakeSlot(Slot& slot, int r, CTimeCode* tc, int* info) {
  m_last = static_cast<int>(&slot - m_slots);
  if (r != 0) {
    LOG4CXX_WARN(SourceLogger(), "WARNING\tCVideoDvNavigator - Video Decoder Error [" << r << "]");
    return r;
  }
  CYUVFrame* picture = m_frame.GetFrame();
  if (MoveDecodedPicture(*picture, *slot.target.GetFrame()) != 0) return -1;
  const CTimeCode at = slot.at;
  uint32_t first = 0;
  uint32_t end = 0;
  GetRange(first, end);
  if (tc != nullptr) *tc = at;
  m_frame.timeCode = at;
  if (CVideoFrameInfos* infos = m_frame.GetInfos()) {
    infos->frameRateCode = static_cast<uint8_t>(at.GetVideoSystem());
    infos->time = at.IsValid() ? TcToSeconds(at) : slot.seconds;
  }
  picture->progressive = m_progressive ? 1 : 0;
  picture->aspectCode = m_aspect;
  if (info != nullptr) *info = slot.topFieldFirst;
  m_streaming = true;
  return 0;
}

bool CVideoDvNavigator::AllocateReadBuffer(uint32_t size) {
  m_readBuffer.reset(new (std::nothrow) uint8_t[size]);
  m_readBufferSize = m_readBuffer ? size : 0;
  return m_readBuffer != nullptr;
}

void CVideoDvNavigator::ForgetLimits() {
  m_limitsKnown = false;
  m_first = m_end = 0;
}

int CVideoDvNavigator::Open(const char* path, int) {
  DropAhead(false);
  m_pDecoder = nullptr;
  m_decoder.reset();
  if (m_reader) Close();
  m_superMotion = 1;
  m_aspect = 0;
  m_repairArmed = false;
  m_progressive = false;
  ForgetLimits();
  const std::string file = path != nullptr ? path : "";
  m_videoKind = VideoDataType::kUnknown;
  m_fileType = Identify(file, &m_videoKind);
  LOG4CXX_INFO(SourceLogger(), "INFO\tCVideoDvNavigator::Open - File " << LoggedMedia(file) << " is type " << m_fileType);
  const bool hd = IsOneOf(m_videoKind, {VideoDataType::kDvcPro100, VideoDataType::kDvcPro720p}) || IsAvcIntraKind(m_videoKind);
  m_readBufferSize = hd ? kHdReadBufferSize : kReadBufferSize;

  VrkDataReader::MediaInfo info;
  info.path = file;
  info.mediaFileType = m_fileType;
  info.videoDataType = m_videoKind;
  info.flags = m_readerFlags | (m_zeroBased ? qvn::sources::kReaderZeroBasedTc : 0u);
  const MediaFileType t = m_fileType;
  // Frames read in the standard DIF layout, where each says its display mode.
  bool standardDif = false;
  if (t == MediaFile::kP2) {
    m_skipField = false;
    CP2XMLParser clip;
    if (clip.OpenXmlFile(file) != 0) {
      LOG4CXX_ERROR(SourceLogger(), "ERROR\tCVideoDvNavigator::Open - clip XML " << LoggedMedia(file) << " cannot be parsed");
      return 0;
    }
    info.path = clip.videoPath;
    info.mediaFileType = MediaFile::kP2Video;
    m_reader = CreateReader(info, 1);
    if (!m_reader) return 0;
    m_first = clip.startTimecode.GetFieldCount();
    m_end = m_first + clip.duration;
    m_videoSystem = VrkTbx::ClampVideoSystem(clip.videoSystem);
    m_limitsKnown = m_videoSystem != VrkTbx::VS_NONE && clip.startTimecode.IsValid();
    m_aspect = static_cast<uint8_t>(clip.aspectCode);
    standardDif = true;
  } else if (IsOneOf(t, {MediaFile::kP2Video, MediaFile::kRawDv, MediaFile::kSonyDv, MediaFile::kMxfDvFrame,
                         MediaFile::kAviDv, MediaFile::kQtDv, MediaFile::kQtDvHd, MediaFile::kOpAtom,
                         MediaFile::kOp1aDvcProHd, MediaFile::kQtRefDv, MediaFile::kQtRefDvHd, MediaFile::kQtAvcIntra,
                         MediaFile::kOp1aAvcIntra, MediaFile::kQtRefAvcIntra, MediaFile::kOp1aXavcIntra})) {
    m_reader = CreateReader(info, 1);
    if (!m_reader) return 0;
    RefreshInOutSys();
    standardDif = true;
  } else if (IsOneOf(t, {MediaFile::kOvxLink, MediaFile::kOvxXmlLink, MediaFile::kOvxFtp, MediaFile::kVrkDvcPro,
                         MediaFile::kVrkAvcIntra})) {
    // The maker's files and server clips store DVCPRO in the server's DIF
    // order: read in the codec's frame form.
    m_reader = CreateReader(info, 2);
    if (!m_reader) return 0;
    RefreshInOutSys();
    int32_t phases = 1;
    uint8_t aspect = 0;
    if (m_reader->GetPictureFormat(&phases, nullptr, &aspect) != -1) {
      m_superMotion = phases > 1 ? phases : 1;
      m_aspect = aspect;
    }
    if (m_superMotion >= 2) m_skipField = false;
  } else {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\tCVideoDvNavigator::Open - Unknown File Type " << t << " for " << LoggedMedia(file));
    return 0;
  }

  m_firstFieldIndex = m_reader->GetFirstFieldIndex();
  VrkDataReader::VideoInfo video;
  m_reader->GetVideoInfo(&video);
  const VrkTbx::VideoSystem vs = GetVideoSystem();
  if (video.height == 0) video.height = vs == VrkTbx::VS_PAL ? 576 : 480;
  m_progressive = video.progressive != 0;
  uint32_t width = video.width;
  uint32_t height = video.height;
  switch (m_videoKind) {
    case VideoDataType::kDv25:
    case VideoDataType::kDvcPro25:
    case VideoDataType::kDvcPro50:
      width = 720;
      height = vs == VrkTbx::VS_PAL ? 576 : 480;
      m_progressive = false;
      if (m_aspect == 0) m_aspect = video.aspect;
      break;
    case VideoDataType::kDvcPro100:
      if (vs == VrkTbx::VS_NTSC_DROP || vs == VrkTbx::VS_NTSC) {
        width = 1280;
        height = 1080;
      } else if (vs >= VrkTbx::VS_FIELD_PAL && vs <= VrkTbx::VS_FIELD_NTSC) {
        width = 960;
        height = 720;
        m_progressive = true;
      } else {
        width = 1440;
        height = 1080;
      }
      m_aspect = 3;
      break;
    case VideoDataType::kDvcPro720p:
      width = 960;
      height = 720;
      m_progressive = true;
      m_aspect = 3;
      break;
    default:
      if (width == 0) width = 720;
      if (IsAvcIntraKind(m_videoKind)) {
        m_repairVariant = GetAvcIntraFormatIndex(m_videoKind, video.resolution, vs);
        m_repairArmed = m_repairVariant != 22;
        m_aspect = 3;
      }
      break;
  }

  if (IsAvcIntraKind(m_videoKind)) {
    m_decoder = std::make_unique<CH264Decoder>();
  } else {
    m_decoder = std::make_unique<CVDVCProDecoder>(true);
  }
  m_pDecoder = m_decoder.get();
  m_pDecoder->m_pTarget = &m_frame;
  if (!AllocateReadBuffer(m_readBufferSize)) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\tCVideoDvNavigator::Open - no read buffer of " << m_readBufferSize << " bytes");
    Close();
    return 0;
  }
  if (!IsAvcIntraKind(m_videoKind)) {
    // The first frame says its own geometry: a file labelled with another
    // kind (DVCPRO HD in AVI as DV) gets the picture of its frames.
    // Read aside: the read buffer keeps its size.
    std::vector<uint8_t> probe(m_readBufferSize);
    uint8_t* data = probe.data();
    uint32_t size = 0;
    double seconds = 0;
    int32_t r = m_reader->GetNextData(&data, static_cast<uint32_t>(probe.size()), &size, &seconds);
    if (r == kVrkBufferTooSmall && size > probe.size() && size <= kMaxReadBufferSize) {
      probe.resize(size);
      data = probe.data();
      r = m_reader->GetNextData(&data, static_cast<uint32_t>(probe.size()), &size, &seconds);
    }
    auto* dv = static_cast<CVDVCProDecoder*>(m_decoder.get());
    if (r == 0 && (data != probe.data() || size <= probe.size())) {
      const DvFrameDetails* d = dv->GetCompressedFrameDetails(data, size);
      if (d != nullptr && d->width <= 1920 && d->height <= 1080 && (d->width != width || d->height != height)) {
        width = d->width;
        height = d->height;
        m_progressive = !d->interlaced;
        if (width > 720) m_aspect = 3;
      }
      // An SD frame says its own display mode; it stands over what the
      // container or the clip's record claims.
      if (standardDif && width <= 720) {
        if (const uint8_t own = qvn::platform::DvFrameAspectCode(data, size); own != qvn::platform::kAspectUnknown)
          m_aspect = own;
      }
    }
    m_reader->GoToDataStart();
  }

  CYUVFrame* picture = m_frame.GetFrame();
  if (picture == nullptr ||
      picture->MemAlloc(static_cast<uint16_t>(width), static_cast<uint16_t>(height), 2, fourcc::YUY2) != 0) {
    char text[128];
    std::snprintf(text, sizeof text, "CDVDecoder - Unable to allocate mem for DECODED [ %li x %li ] Frame",
                  static_cast<long>(width), static_cast<long>(height));
    LOG4CXX_ERROR(SourceLogger(), "ERROR\t" << text);
    Close();
    return 0;
  }
  picture->progressive = m_progressive ? 1 : 0;
  if (CVideoFrameInfos* infos = m_frame.GetInfos()) {
    // BT.601 up to 720 pixels wide, BT.709 above.
    infos->matrixCoefficients = qvn::decoders::MatrixForWidth(width);
    infos->pictureStructure = 3;
  }
  picture->aspectCode = 3;

  if (CVideoFrameInfos* infos = m_frame.GetInfos()) infos->frameRateCode = static_cast<uint8_t>(vs);
  picture->aspectCode = m_aspect;
  return 1;
}

int CVideoDvNavigator::IsOpen() { return m_reader && m_reader->IsOpen() ? 1 : 0; }

void CVideoDvNavigator::Close() {
  DropAhead(false);
  for (Slot& slot : m_slots) {
    // The worker ends first: a decode it still runs uses the decoder.
    slot.worker.reset();
    slot.decoder.reset();
    if (slot.target.GetFrame() != nullptr) slot.target.GetFrame()->Free();
  }
  CloseReader();
  ForgetLimits();
  m_readBuffer.reset();
}

int CVideoDvNavigator::Goto(CTimeCode tc, CTimeCode* reached) {
  DropAhead(true);
  if (!m_reader) return -1;
  uint32_t count = tc.GetFieldCount();
  if (m_limitsKnown && tc.IsValid() && count > m_end) {
    ForgetLimits();
    LOG4CXX_INFO(SourceLogger(), "INFO\tCVideoDvNavigator::Goto - Out of range TC -> RefreshInOutSys ...");
  }
  if (!RefreshInOutSys()) return -1;
  if (!tc.IsValid() || count < m_first) count = m_first;
  if (count > m_end) count = m_end;
  int32_t taken = 0;
  if (m_reader->GoToFieldOffset(static_cast<int32_t>(count - m_first), &taken) != 0) return -1;
  if (reached != nullptr) *reached = CTimeCode(count, m_videoSystem);
  return 0;
}

int CVideoDvNavigator::TakeFrame(const uint8_t* data, uint32_t size, double seconds, CTimeCode* tc, int* info,
                                 const char* repairMessage) {
  CTimeCode at;
  if (!TimeCodeAtSeconds(seconds, at, m_superMotion > 1)) at = CTimeCode();
  std::vector<uint8_t> rebuilt;
  if (m_repairArmed) {
    m_repairArmed = false;
    if (!HasStartCode(data, size)) {
      // The reader's helpers: the codec vocabulary's own unless it was given others.
      auto helpers = m_reader ? m_reader->FrameHelpers() : nullptr;
      if (helpers && helpers->BuildAvcIntraFrameHeader(m_repairVariant, data, size, rebuilt, 0)) {
        data = rebuilt.data();
        size = static_cast<uint32_t>(rebuilt.size());
      } else {
        LOG4CXX_ERROR(SourceLogger(), "ERROR\t" << repairMessage);
      }
    }
  }
  if (m_pDecoder == nullptr) return -1;
  m_pDecoder->m_pTarget = &m_frame;
  const int r = m_pDecoder->Decode(data, size, at);
  if (r != 0) {
    LOG4CXX_WARN(SourceLogger(), "WARNING\tCVideoDvNavigator - Video Decoder Error [" << r << "]");
    return r;
  }
  uint32_t first = 0;
  uint32_t end = 0;
  GetRange(first, end);
  if (tc != nullptr) *tc = at;
  m_frame.timeCode = at;
  if (CVideoFrameInfos* infos = m_frame.GetInfos()) infos->time = at.IsValid() ? TcToSeconds(at) : seconds;
  m_frame.GetFrame()->progressive = m_progressive ? 1 : 0;
  m_frame.GetFrame()->aspectCode = m_aspect;
  if (info != nullptr) *info = m_pDecoder->IsTopFieldFirst();
  return 0;
}

void CVideoDvNavigator::SkipFrame(bool forward) {
  if ((forward ? m_reader->SkipNextData() : m_reader->SkipPrevData()) == 0) return;
  // Readers that cannot step over a frame read it instead.
  uint8_t* data = m_readBuffer.get();
  uint32_t size = 0;
  double seconds = 0;
  if (forward) {
    m_reader->GetNextData(&data, m_readBufferSize, &size, &seconds);
  } else {
    m_reader->GetPrevData(&data, m_readBufferSize, &size, &seconds);
  }
}

int32_t CVideoDvNavigator::ReadNext(uint8_t** data, uint32_t* size, double* seconds) {
  *data = m_readBuffer.get();
  int32_t r = m_reader->GetNextData(data, m_readBufferSize, size, seconds);
  for (int doubling = 0; doubling < kMaxDoublings && r == kVrkBufferTooSmall && m_readBufferSize < *size &&
                         m_readBufferSize < kMaxReadBufferSize;
       ++doubling) {
    if (!AllocateReadBuffer(m_readBufferSize * 2)) return -1;
    *data = m_readBuffer.get();
    r = m_reader->GetNextData(data, m_readBufferSize, size, seconds);
  }
  // A reader that fills the offered buffer must have fitted the frame in it.
  if (r == 0 && *data == m_readBuffer.get() && *size > m_readBufferSize) return -1;
  return r;
}

int CVideoDvNavigator::GetNextFrame(CTimeCode* tc, int* info) {
  if (!m_reader || !m_readBuffer) return -1;
  if (!m_ahead.Empty()) {
    Slot& slot = m_ahead.Pop();
    if (slot.readResult != 0) {
      m_streaming = false;
      LOG4CXX_WARN(SourceLogger(), "WARNING\t*** DataReader returned error " << slot.readResult);
      return slot.readResult;
    }
    FillAhead(&slot);
    const int r = slot.worker->Wait();
    return TakeSlot(slot, r, tc, info);
  }
  if (AheadAllowed() && PrepareSlot(m_slots[m_last])) {
    // Streaming forward: this frame decodes here while the next ones do on
    // their slots' workers.
    Slot& slot = m_slots[m_last];
    if (const int32_t r = ReadInto(slot); r != 0) {
      m_streaming = false;
      LOG4CXX_WARN(SourceLogger(), "WARNING\t*** DataReader returned error " << r);
      return r;
    }
    FillAhead(&slot);
    return TakeSlot(slot, DecodeSlot(slot), tc, info);
  }
  m_streaming = false;
  uint8_t* data = nullptr;
  uint32_t size = 0;
  double seconds = 0;
  const int32_t r = ReadNext(&data, &size, &seconds);
  if (r != 0) {
    LOG4CXX_WARN(SourceLogger(), "WARNING\t*** DataReader returned error " << r);
    return r;
  }
  const int taken = TakeFrame(data, size, seconds, tc, info, "CVideoDvNavigator::GetNextFrame: Invalid AVC-Intra frame");
  if (taken != 0) return taken;
  if (m_skipField && m_progressive) SkipFrame(true);
  m_streaming = true;
  return 0;
}

int CVideoDvNavigator::GetPrevFrame(CTimeCode* tc, int* info) {
  DropAhead(true);
  if (!m_reader || !m_readBuffer) return -1;
  if (m_skipField && m_progressive) SkipFrame(false);
  uint8_t* data = m_readBuffer.get();
  uint32_t size = 0;
  double seconds = 0;
  const int32_t r = m_reader->GetPrevData(&data, m_readBufferSize, &size, &seconds);
  if (r != 0) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\tCVideoDvNavigator::GetPrevData() returned error code " << r);
    return r;
  }
  if (data == m_readBuffer.get() && size > m_readBufferSize) return -1;
  return TakeFrame(data, size, seconds, tc, info, "CVideoDvNavigator::GetPrevFrame: Invalid AVC-Intra frame");
}

int CVideoDvNavigator::GetFrameAt(CTimeCode tc, int* info) {
  DropAhead(true);
  if (!m_reader || !m_readBuffer || !RefreshInOutSys()) return -1;
  int32_t taken = 0;
  const int32_t seek = m_reader->GoToFieldOffset(static_cast<int32_t>(tc.GetFieldCount() - m_first), &taken);
  if (seek != 0) return seek;
  uint8_t* data = m_readBuffer.get();
  uint32_t size = 0;
  double seconds = 0;
  const int32_t r = m_reader->GetNextData(&data, m_readBufferSize, &size, &seconds);
  if (r != 0) return r;
  if (data == m_readBuffer.get() && size > m_readBufferSize) return -1;
  return TakeFrame(data, size, seconds, nullptr, info, "CVideoDvNavigator::GeFrameAt: Invalid AVC-Intra frame");
}

int CVideoDvNavigator::GotoFirstTc(CTimeCode* tc) {
  DropAhead(true);
  return GotoReaderEdge(false, false, tc);
}

int CVideoDvNavigator::GotoLastTc(CTimeCode* tc) {
  DropAhead(true);
  return GotoReaderEdge(true, false, tc);
}

// ---- source ----

CBufferizedVideoDvDecoder::CBufferizedVideoDvDecoder(std::string creationText)
    : CBufferizedVideoDvDecoder(creationText, std::make_unique<CVideoDvNavigator>(creationText)) {}

CBufferizedVideoDvDecoder::CBufferizedVideoDvDecoder(std::string creationText,
                                                     std::unique_ptr<CVideoDvNavigator> navigator)
    : CIntraFrameSource(std::move(creationText), std::move(navigator)) {}

bool CBufferizedVideoDvDecoder::Open(const char* path, const char* options) {
  const char* text = ReadSwitches(options);
  const bool zeroBased = std::strstr(text, "-0BasedTC") != nullptr;
  m_navigator->SetRequest(qvn::sources::ReaderFlagsForOptions(text), m_skipField, zeroBased, m_refreshLimits);
  FollowGrowth(m_refreshLimits);
  const bool opened = IVideoBufferizedDecoder::Open(path, options);
  m_skipField = m_navigator->IsSkipField();
  return opened;
}

double CBufferizedVideoDvDecoder::GetDuration() {
  if (!m_refreshLimits || !IsOpen()) return IVideoBufferizedDecoder::GetDuration();
  // A growing file's end moves: the range is read again.
  m_navigator->Lock();
  m_navigator->m_limitsKnown = false;
  const double duration = IVideoBufferizedDecoder::GetDuration();
  m_navigator->Unlock();
  return duration;
}

int CBufferizedVideoDvDecoder::GetTcIn(CTimeCode* in, CTimeCode* out, bool*) {
  return OutputRange(in, out, false, IsProgressiveSource());
}

int CBufferizedVideoDvDecoder::DecodeFrame(CVideoTarget* first, CVideoTarget* second, int info) {
  CVideoTarget& frame = m_navigator->m_frame;
  if (frame.GetFrame() == nullptr || frame.GetFrame()->buffer == nullptr) return -1;
  return ConvertDecoded(first, second, info, !m_navigator->IsProgressive());
}

int CBufferizedVideoDvDecoder::GetBufferIndex(const CTimeCode* tc, bool fromFront) {
  return PhasedBufferIndex(tc, fromFront, FieldsPerEntry(m_skipField && m_navigator->IsProgressive()));
}
