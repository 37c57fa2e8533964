/*
 * Opens a standard-definition DV clip and turns the units its reader delivers into decoded
 * pictures. Open picks the reader, settles field range and video system, and allocates the picture
 * and the read buffer; ReadFrame then does the work behind the next, previous and seek calls. The
 * decoder writes into the navigator's m_frame, ReadFrame stamps it with timecode and data range,
 * and DecodeFrame on the source converts it into field targets. DecodeFrame therefore works on
 * whatever was read last and must follow a read.
 */
#include "plugins/sources/vsrc_p2/P2Source.h"

#include <new>

#include "imaging/frame/FourCC.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "plugins/sources/framework/SourceLog.h"
#include "plugins/sources/readers/SourceReaders.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "vrkdatareader/p2/P2Readers.h"

using qvn::media::MediaFile;

// ---- navigator ----

CVideoP2Navigator::CVideoP2Navigator(std::string creationText)
    : CDataReaderNavigator(std::move(creationText)), m_decoder(false) {
  m_pDecoder = &m_decoder;
  m_decoder.m_pTarget = &m_frame;
}

// Inside a destructor the call binds to this class's Close, so an override in a derived class does
// not run here.
CVideoP2Navigator::~CVideoP2Navigator() { Close(); }

MediaFileType CVideoP2Navigator::Identify(const std::string& path, qvn::media::VideoDataType* videoKind) {
  return qvn::sources::IdentifySourceFile(path, videoKind);
}

std::shared_ptr<CVrkDataReader> CVideoP2Navigator::CreateReader(const VrkDataReader::MediaInfo& info) {
  return qvn::sources::OpenSourceReader(info, 1, m_text);
}

int CVideoP2Navigator::Open(const char* path, int) {
  if (m_reader) Close();
  const std::string file = path != nullptr ? path : "";
  LOG4CXX_INFO(SourceLogger(), "INFO\tCVideoP2Navigator::Open - Opening file [ " << LoggedMedia(file) << " ]");
  qvn::media::VideoDataType kind = qvn::media::VideoDataType::kUnknown;
  const MediaFileType type = Identify(file, &kind);
  // Only the clip XML sets an aspect code, so one left from an earlier clip must not reach the
  // next file.
  m_aspect = 0;
  VrkDataReader::MediaInfo info;
  info.path = file;
  info.mediaFileType = type;
  info.videoDataType = kind;
  if (type == MediaFile::kP2) {
    CP2XMLParser clip;
    if (clip.OpenXmlFile(file) == 0) {
      // The range is counted in fields and m_end lies one past the last: a clip of 4 frames spans
      // 8 fields.
      m_first = clip.startTimecode.GetFieldCount();
      m_end = m_first + clip.duration;
      m_videoSystem = VrkTbx::ClampVideoSystem(clip.videoSystem);
      m_limitsKnown = m_videoSystem != VrkTbx::VS_NONE && clip.startTimecode.IsValid();
      m_aspect = static_cast<uint8_t>(clip.aspectCode);
      // From here the reader works on the essence file the XML leads to, while videoDataType keeps
      // what Identify found for the path given.
      info.path = clip.videoPath;
      info.mediaFileType = MediaFile::kP2Video;
      m_reader = CreateReader(info);
      if (m_reader) {
        LOG4CXX_INFO(SourceLogger(), "INFO\tP2 Video File [" << clip.videoPath << "] Opened !");
      } else {
        LOG4CXX_ERROR(SourceLogger(), "ERROR\tFAILED to open P2 Video File [" << clip.videoPath << "]");
      }
    }
  } else if (type == MediaFile::kP2Video || type == MediaFile::kRawDv) {
    m_reader = CreateReader(info);
    // Without a clip XML the range and the video system have to come from the reader.
    if (m_reader) RefreshInOutSys();
  }
  // High definition never goes into the standard-definition frame.
  if (!m_reader || kind == qvn::media::VideoDataType::kDvcPro100 || kind == qvn::media::VideoDataType::kDvcPro720p) {
    if (kind == qvn::media::VideoDataType::kDvcPro100 || kind == qvn::media::VideoDataType::kDvcPro720p)
      LOG4CXX_ERROR(SourceLogger(), "ERROR\tCVideoP2Navigator::Open - DVCPRO HD is not served: " << LoggedMedia(file));
    // The reader may already be open when high definition is refused, so it has to be released
    // here.
    Close();
    return 0;
  }
  const VrkTbx::VideoSystem vs = GetVideoSystem();
  CYUVFrame* picture = m_frame.GetFrame();
  // Any system other than VS_PAL gets 480 lines, which is why the system must be settled before
  // this point.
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
  CloseReader();
  m_data.reset();
}

// A failed read returns before m_decoded and m_frame are touched, so both still describe the frame
// before. A decoder error is no failed read: the result is 0, with m_decoded false and the error
// in decoded.
int CVideoP2Navigator::ReadFrame(bool forward, CTimeCode* tc, int* info, int* decoded) {
  if (!m_reader || !m_data) return -1;
  uint8_t* data = m_data.get();
  uint32_t size = 0;
  double seconds = 0;
  const int32_t r = forward ? m_reader->GetNextData(&data, kDataBufferSize, &size, &seconds)
                            : m_reader->GetPrevData(&data, kDataBufferSize, &size, &seconds);
  // A reader can return 0 and still report more bytes than the capacity, so the size is checked
  // apart from r; the decoder would otherwise run past the buffer.
  if (r != 0 || size > kDataBufferSize) return -1;
  CTimeCode at;
  if (!TimeCodeAtSeconds(seconds, at, false)) at = CTimeCode();
  const int result = m_decoder.Decode(data, size, at);
  m_decoded = result == 0;
  m_frame.timeCode = at;
  // Without a valid timecode the frame keeps the reader's own seconds.
  if (CVideoFrameInfos* infos = m_frame.GetInfos()) infos->time = at.IsValid() ? TcToSeconds(at) : seconds;
  int64_t begin = 0;
  int64_t end = 0;
  m_reader->GetRange(&begin, &end);
  m_frame.SetDataRange(begin, end);
  if (tc != nullptr) *tc = at;
  if (info != nullptr) *info = m_decoder.IsTopFieldFirst();
  if (decoded != nullptr) *decoded = result;
  return 0;
}

// A frame that does not decode is buffered without picture; the read goes on.
int CVideoP2Navigator::GetNextFrame(CTimeCode* tc, int* info) { return ReadFrame(true, tc, info, nullptr); }

int CVideoP2Navigator::GetPrevFrame(CTimeCode* tc, int* info) { return ReadFrame(false, tc, info, nullptr); }

// Unlike the next and previous calls, this one passes the decoder's error on, so a frame without
// picture is not reported as success.
int CVideoP2Navigator::GetFrameAt(CTimeCode tc, int* info) {
  if (!m_reader || !m_data || !RefreshInOutSys()) return -1;
  const int32_t seek = SeekTo(tc.GetFieldCount());
  if (seek != 0) return seek;
  int decoded = 0;
  if (ReadFrame(true, nullptr, info, &decoded) != 0) return -1;
  return decoded;
}

int CVideoP2Navigator::Goto(CTimeCode tc, CTimeCode* reached) { return GotoClamped(tc, reached); }

int CVideoP2Navigator::GotoFirstTc(CTimeCode* tc) { return GotoReaderEdge(false, false, tc); }

int CVideoP2Navigator::GotoLastTc(CTimeCode* tc) { return GotoReaderEdge(true, false, tc); }

// ---- source ----

CBufferizedVideoP2Decoder::CBufferizedVideoP2Decoder(std::string creationText)
    : CBufferizedVideoP2Decoder(creationText, std::make_unique<CVideoP2Navigator>(creationText)) {}

int CBufferizedVideoP2Decoder::GetTcIn(CTimeCode* in, CTimeCode* out, bool*) {
  if (in != nullptr) *in = CTimeCode();
  if (out != nullptr) *out = CTimeCode();
  if (!IsOpen()) return -1;
  // Range and system are copied under one lock so that they belong together; the conversion then
  // works on the copies.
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
