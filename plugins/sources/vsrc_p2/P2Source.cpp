#include "plugins/sources/vsrc_p2/P2Source.h"

#include <new>

#include "imaging/frame/FourCC.h"
#include "plugins/sources/framework/SourceLog.h"
#include "plugins/sources/readers/SourceReaders.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "vrkdatareader/p2/P2Readers.h"

// ---- navigator ----

CVideoP2Navigator::CVideoP2Navigator(std::string creationText)
    : IVideoNavigator(std::move(creationText)), m_decoder(false) {
  m_pDecoder = &m_decoder;
  m_decoder.m_pTarget = &m_frame;
}

CVideoP2Navigator::~CVideoP2Navigator() { Close(); }

MediaFileType CVideoP2Navigator::Identify(const std::string& path, int32_t* videoKind) {
  return qvn::sources::IdentifySourceFile(path, videoKind);
}

std::shared_ptr<CVrkDataReader> CVideoP2Navigator::CreateReader(const VrkDataReader::MediaInfo& info) {
  return qvn::sources::OpenSourceReader(info, 1, m_text);
}

int CVideoP2Navigator::Open(const char* path, int) {
  if (m_reader) Close();
  const std::string file = path != nullptr ? path : "";
  LOG4CXX_INFO(SourceLogger(), "INFO\tCVideoP2Navigator::Open - Opening file [ " << LoggedMedia(file) << " ]");
  int32_t kind = 0;
  const MediaFileType type = Identify(file, &kind);
  m_aspect = 0;
  VrkDataReader::MediaInfo info;
  info.path = file;
  info.mediaFileType = type;
  info.videoDataType = kind;
  if (type == 13) {
    CP2XMLParser clip;
    if (clip.OpenXmlFile(file) == 0) {
      m_first = clip.startTimecode.GetFieldCount();
      m_end = m_first + clip.duration;
      m_videoSystem = VrkTbx::ClampVideoSystem(clip.videoSystem);
      m_limitsKnown = m_videoSystem != VrkTbx::VS_NONE && clip.startTimecode.IsValid();
      m_aspect = static_cast<uint8_t>(clip.aspectCode);
      info.path = clip.videoPath;
      info.mediaFileType = 14;
      m_reader = CreateReader(info);
      if (m_reader) {
        LOG4CXX_INFO(SourceLogger(), "INFO\tP2 Video File [" << clip.videoPath << "] Opened !");
      } else {
        LOG4CXX_ERROR(SourceLogger(), "ERROR\tFAILED to open P2 Video File [" << clip.videoPath << "]");
      }
    }
  } else if (type == 14 || type == 16) {
    m_reader = CreateReader(info);
    if (m_reader) RefreshInOutSys();
  }
  // High definition never goes into the standard-definition frame.
  if (!m_reader || kind == 10 || kind == 11) {
    if (kind == 10 || kind == 11)
      LOG4CXX_ERROR(SourceLogger(), "ERROR\tCVideoP2Navigator::Open - DVCPRO HD is not served: " << LoggedMedia(file));
    Close();
    return 0;
  }
  const VrkTbx::VideoSystem vs = GetVideoSystem();
  CYUVFrame* picture = m_frame.GetFrame();
  if (picture == nullptr || picture->MemAlloc(720, vs == VrkTbx::VS_PAL ? 576 : 480, 2, fourcc::YUY2) != 0) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\tCDVDecoder - Unable to allocate mem for Pal Frame");
    Close();
    return 0;
  }
  if (CVideoFrameInfos* infos = m_frame.GetInfos()) {
    infos->frameRateCode = static_cast<uint8_t>(vs);
    infos->pictureStructure = 3;
  }
  if (m_aspect != 0) m_frame.SetAspectRatioCode(m_aspect);
  m_data.reset(new (std::nothrow) uint8_t[kDataBufferSize]);
  if (!m_data) {
    Close();
    return 0;
  }
  return 1;
}

void CVideoP2Navigator::Close() {
  if (m_reader) m_reader->Close();
  m_reader.reset();
  m_data.reset();
  m_limitsKnown = false;
  m_first = m_end = 0;
}

bool CVideoP2Navigator::RefreshInOutSys() {
  if (m_limitsKnown) return true;
  if (!m_reader) return false;
  uint32_t first = 0;
  uint32_t end = 0;
  int32_t system = 0;
  if (m_reader->GetInOut(&first, &end, &system) != 0) return false;
  m_first = first;
  m_end = end;
  m_videoSystem = VrkTbx::ClampVideoSystem(system);
  m_limitsKnown = true;
  return true;
}

int CVideoP2Navigator::TakeFrame(const uint8_t* data, uint32_t size, double seconds, CTimeCode* tc, int* info) {
  CTimeCode at;
  if (!TimeCodeAtSeconds(seconds, at, false)) at = CTimeCode();
  const int decoded = m_decoder.Decode(data, size, at);
  m_decoded = decoded == 0;
  m_frame.timeCode = at;
  if (CVideoFrameInfos* infos = m_frame.GetInfos()) infos->time = at.IsValid() ? TcToSeconds(at) : seconds;
  int64_t begin = 0;
  int64_t end = 0;
  m_reader->GetRange(&begin, &end);
  m_frame.SetDataRange(begin, end);
  if (tc != nullptr) *tc = at;
  if (info != nullptr) *info = m_decoder.IsTopFieldFirst();
  return decoded;
}

int CVideoP2Navigator::GetNextFrame(CTimeCode* tc, int* info) {
  if (!m_reader || !m_data) return -1;
  uint8_t* data = m_data.get();
  uint32_t size = 0;
  double seconds = 0;
  if (m_reader->GetNextData(&data, kDataBufferSize, &size, &seconds) != 0 || size > kDataBufferSize) return -1;
  // A frame that does not decode is buffered without picture; the read goes on.
  TakeFrame(data, size, seconds, tc, info);
  return 0;
}

int CVideoP2Navigator::GetPrevFrame(CTimeCode* tc, int* info) {
  if (!m_reader || !m_data) return -1;
  uint8_t* data = m_data.get();
  uint32_t size = 0;
  double seconds = 0;
  if (m_reader->GetPrevData(&data, kDataBufferSize, &size, &seconds) != 0 || size > kDataBufferSize) return -1;
  TakeFrame(data, size, seconds, tc, info);
  return 0;
}

int CVideoP2Navigator::GetFrameAt(CTimeCode tc, int* info) {
  if (!m_reader || !m_data || !RefreshInOutSys()) return -1;
  int32_t taken = 0;
  const int32_t seek = m_reader->GoToFieldOffset(static_cast<int32_t>(tc.GetFieldCount() - m_first), &taken);
  if (seek != 0) return seek;
  uint8_t* data = m_data.get();
  uint32_t size = 0;
  double seconds = 0;
  if (m_reader->GetNextData(&data, kDataBufferSize, &size, &seconds) != 0 || size > kDataBufferSize) return -1;
  return TakeFrame(data, size, seconds, nullptr, info);
}

int CVideoP2Navigator::Goto(CTimeCode tc, CTimeCode* reached) {
  if (!m_reader || !RefreshInOutSys()) return -1;
  uint32_t count = tc.GetFieldCount();
  if (!tc.IsValid() || count < m_first) count = m_first;
  if (count > m_end) count = m_end;
  int32_t taken = 0;
  if (m_reader->GoToFieldOffset(static_cast<int32_t>(count - m_first), &taken) != 0) return -1;
  if (reached != nullptr) *reached = CTimeCode(count, m_videoSystem);
  return 0;
}

int CVideoP2Navigator::GotoFirstTc(CTimeCode* tc) {
  if (tc != nullptr) *tc = CTimeCode();
  if (!m_reader) return -1;
  const int32_t r = m_reader->GoToDataStart();
  if (r != 0) return r;
  if (!RefreshInOutSys()) return -1;
  if (tc != nullptr) *tc = CTimeCode(m_first, m_videoSystem);
  return 0;
}

int CVideoP2Navigator::GotoLastTc(CTimeCode* tc) {
  if (tc != nullptr) *tc = CTimeCode();
  if (!m_reader) return -1;
  const int32_t r = m_reader->GoToDataEnd();
  if (r != 0) return r;
  if (!RefreshInOutSys()) return -1;
  const uint32_t step = static_cast<uint32_t>(TcGetFieldsPerFrame(m_videoSystem));
  if (tc != nullptr) *tc = CTimeCode(m_end >= m_first + step ? m_end - step : m_first, m_videoSystem);
  return 0;
}

// ---- source ----

CBufferizedVideoP2Decoder::CBufferizedVideoP2Decoder(std::string creationText)
    : CBufferizedVideoP2Decoder(creationText, std::make_unique<CVideoP2Navigator>(creationText)) {}

CBufferizedVideoP2Decoder::CBufferizedVideoP2Decoder(std::string creationText,
                                                     std::unique_ptr<CVideoP2Navigator> navigator)
    : IVideoBufferizedDecoder(navigator.get(), &m_parameters), m_navigator(std::move(navigator)) {
  m_text = std::move(creationText);
}

CBufferizedVideoP2Decoder::~CBufferizedVideoP2Decoder() {
  StopBuffering();
  m_navigator->Close();
}

int CBufferizedVideoP2Decoder::GetTcIn(CTimeCode* in, CTimeCode* out, bool*) {
  if (in != nullptr) *in = CTimeCode();
  if (out != nullptr) *out = CTimeCode();
  if (!IsOpen()) return -1;
  m_navigator->Lock();
  uint32_t first = 0;
  uint32_t end = 0;
  const int r = m_navigator->GetRange(first, end);
  const VrkTbx::VideoSystem system = m_navigator->m_videoSystem;
  m_navigator->Unlock();
  if (r != 0) return -1;
  if (in != nullptr) *in = ConvertTimeCodeForward(m_helper, CTimeCode(first, system), false);
  if (out != nullptr) *out = ConvertTimeCodeForward(m_helper, CTimeCode(end, system), false);
  return 0;
}

int CBufferizedVideoP2Decoder::DecodeFrame(CVideoTarget* first, CVideoTarget* second, int info) {
  CVideoTarget& frame = m_navigator->m_frame;
  if (!m_navigator->FrameDecoded() || frame.GetFrame() == nullptr || frame.GetFrame()->buffer == nullptr) return -1;
  return m_helper.ConvertFrame(&frame, m_singleTarget, first, second, m_helper.ownOptions, true, info, 0, 0);
}
