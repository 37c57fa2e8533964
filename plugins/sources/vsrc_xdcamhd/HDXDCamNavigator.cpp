/*
 * Turns the compressed frames of a data reader into pictures in m_frame, one per step, each with a
 * time code worked out from the seconds the reader gives. Open picks the media type, gets a reader
 * from CreateReader and takes its range; Read pulls and decodes frames for the three frame
 * getters. The Goto methods move the reader and leave no new picture, so one appears at the read
 * that follows. Positions are field counts: the reader seeks by offsets from m_first, and m_end is
 * the first count past the clip. Open and IsOpen give 1 for yes, while the other int results are 0
 * on success.
 */
#include "plugins/sources/vsrc_xdcamhd/HDXDCamNavigator.h"

#include "mediavocab/codec/MediaRegistry.h"
#include "plugins/sources/framework/SourceLog.h"
#include "plugins/sources/readers/SourceReaders.h"
#include "vrkdatareader/factory/ReaderFactory.h"

using qvn::media::MediaFile;

CHDXDCamNavigator::CHDXDCamNavigator(std::string creationText)
    : IVideoNavigator(std::move(creationText)), m_buffer(kFrameBufferSize) {
  // The decoder writes into m_frame, a base class member, which is therefore built before
  // m_decoder and outlives it.
  m_decoder.SetTarget(&m_frame);
  m_decoder.SetReorderMode(0);
  m_decoder.SetMultiProcess(1, 255);
}

CHDXDCamNavigator::~CHDXDCamNavigator() { Close(); }

std::shared_ptr<CVrkDataReader> CHDXDCamNavigator::CreateReader(const char* path, MediaFileType fileType,
                                                                qvn::media::VideoDataType videoDataType) {
  // Server clips go through the source readers: the gateway readers are the
  // program's (a plug-in may not register their messages a second time).
  if (qvn::media::IsGatewayClip(fileType) || fileType == MediaFile::kOvxFtp) {
    VrkDataReader::MediaInfo info;
    info.path = path;
    info.mediaFileType = fileType;
    info.videoDataType = videoDataType;
    info.flags = CVrkDataReader::kInitialFlags;
    return qvn::sources::OpenSourceReader(info, 1, m_text);
  }
  int32_t error = 0;
  // Data kind 1: the video of the media.
  return VrkDataReader::CreateDataReaderFromPath(path, fileType, videoDataType, 1, m_text, &error);
}

int CHDXDCamNavigator::Open(const char* path, int fileType) {
  if (path == nullptr) return 0;
  // Filled by the identification alone: with a type forced by the caller it stays kUnknown and
  // reaches the reader like that.
  qvn::media::VideoDataType videoDataType = qvn::media::VideoDataType::kUnknown;
  // The caller's media-file type, 0 to identify the file.
  MediaFileType type = qvn::media::MediaFileOf(fileType);
  if (type == MediaFile::kUnknown) {
    type = qvn::sources::IdentifySourceFile(path, &videoDataType);
  } else {
    LOG4CXX_INFO(SourceLogger(), "File type force to " << type);
  }
  // The comparison also turns away values below kUnknown.
  if (type <= MediaFile::kUnknown) {
    LOG4CXX_ERROR(SourceLogger(), "Unknown File Type ...");
    return 0;
  }
  m_reader = CreateReader(path, type, videoDataType);
  if (!m_reader) return 0;
  uint32_t in = 0, out = 0;
  int32_t system = 0;
  // A range that cannot be read does not fail the opening: the limits and the video system keep
  // their values.
  if (m_reader->GetInOut(&in, &out, &system) == 0) {
    m_first = in;
    m_end = out;
    m_videoSystem = VrkTbx::ClampVideoSystem(system);
  }
  // Stays false even when the range was just read, so the first Goto asks the reader again and
  // sees what a growing clip has gained meanwhile.
  m_limitsKnown = false;
  m_firstFieldIndex = m_reader->GetFirstFieldIndex();
  // Video systems above 5 count one field per frame, the others two; OpenGopEntry and GotoLastTc
  // step by the same rule.
  m_progressive = m_videoSystem > 5;
  m_decoder.Reset();
  // m_frame may still hold a picture from an earlier clip; the flag keeps HasPicture from offering
  // it.
  m_hasPicture = false;
  return 1;
}

int CHDXDCamNavigator::IsOpen() { return m_reader && m_reader->IsOpen() ? 1 : 0; }

void CHDXDCamNavigator::Close() {
  if (m_reader) {
    m_reader->Close();
    m_reader.reset();
  }
  m_limitsKnown = false;
  m_hasPicture = false;
}

// On failure the old range and m_limitsKnown stay as they were, so a clip whose range was read
// once goes on with it.
bool CHDXDCamNavigator::RefreshInOutSys() {
  if (!m_reader) return false;
  uint32_t in = 0, out = 0;
  int32_t system = 0;
  if (m_reader->GetInOut(&in, &out, &system) != 0) return false;
  m_first = in;
  m_end = out;
  m_videoSystem = VrkTbx::ClampVideoSystem(system);
  m_limitsKnown = true;
  return true;
}

// One step in either direction: reads and decodes until a picture comes out, then stamps it. An
// error of the reader or the decoder is returned as it is, with m_hasPicture false and m_current
// unchanged.
int CHDXDCamNavigator::Read(bool next, CTimeCode* tc, int* token) {
  if (!m_reader) return -1;
  // A forward step from the known end may be on a clip that has grown, so the range is read again.
  // The result is not needed: the reader itself decides below whether there is more.
  if (next && m_current.IsValid() && m_current.GetFieldCount() >= m_end) {
    LOG4CXX_INFO(SourceLogger(), "Out of range TC -> RefreshInOutSys ...");
    RefreshInOutSys();
  }
  double seconds = 0;
  m_hasPicture = false;
  // A frame whose picture does not come out (a B picture before the first
  // anchor read after a seek lacks its reference) is no picture of its time:
  // the target still holds the one before. Reading goes on to the next.
  for (int tries = 0; !m_hasPicture; ++tries) {
    // Set anew in each pass, since the reader gets the pointer's address and may have changed it.
    uint8_t* data = m_buffer.data();
    uint32_t size = 0;
    const int32_t r = next ? m_reader->GetNextData(&data, kFrameBufferSize, &size, &seconds)
                           : m_reader->GetPrevData(&data, kFrameBufferSize, &size, &seconds);
    if (r != 0) return r;
    const uint32_t delivered = m_decoder.DeliveredPictures();
    const int d = m_decoder.DecodePicture(data, size, seconds, 0, 0, 0);
    if (d != 0) return d;
    // DecodePicture can succeed without giving a picture; only a change in the count of delivered
    // pictures proves there is a new one in m_frame.
    m_hasPicture = m_decoder.DeliveredPictures() != delivered;
    // The counter starts at 0, so 16 frames without a picture are passed over and the 17th ends
    // the step with -1.
    if (!m_hasPicture && tries >= kMaxSkippedFrames) return -1;
  }
  CTimeCode at;
  // The time is that of the frame read last, the one whose decoding delivered the picture.
  TimeCodeAtSeconds(seconds, at, false);
  m_current = at;
  m_frame.timeCode = at;
  if (CVideoFrameInfos* infos = m_frame.GetInfos()) infos->time = TcToSeconds(at);
  if (tc != nullptr) *tc = at;
  if (token != nullptr) *token = 1;
  return 0;
}

int CHDXDCamNavigator::GetNextFrame(CTimeCode* tc, int* token) { return Read(true, tc, token); }

int CHDXDCamNavigator::GetPrevFrame(CTimeCode* tc, int* token) { return Read(false, tc, token); }

int CHDXDCamNavigator::GetFrameAt(CTimeCode tc, int* token) {
  if (!m_reader) return -1;
  if (tc.GetFieldCount() >= m_end) {
    LOG4CXX_INFO(SourceLogger(), "Out of range TC -> RefreshInOutSys ...");
    RefreshInOutSys();
  }
  int32_t reached = 0;
  // The reader counts from the start of the clip: with m_first 1000, field count 1024 is offset
  // 24.
  const int32_t r = m_reader->GoToFieldOffset(static_cast<int32_t>(tc.GetFieldCount() - m_first), &reached);
  if (r != 0) return r;
  return GetNextFrame(nullptr, token);
}

// Makes sure a range is known before a seek. A failed refresh past the end is tolerated when an
// earlier range exists; only a range never read gives false.
bool CHDXDCamNavigator::UpdateInOutInfos(const CTimeCode& tc) {
  if (tc.GetFieldCount() >= m_end) {
    LOG4CXX_INFO(SourceLogger(), "Out of range TC -> RefreshInOutSys ...");
    RefreshInOutSys();
  }
  if (!m_limitsKnown && !RefreshInOutSys()) {
    LOG4CXX_ERROR(SourceLogger(), "RefreshInOutSys failed");
    return false;
  }
  return true;
}

// Seeks so that the picture of tc can be decoded by the reads that follow. An invalid tc means the
// start, and one outside the range is moved to the nearer limit. The time code reported is where
// the reader landed, which can be before the one asked.
int CHDXDCamNavigator::Goto(CTimeCode tc, CTimeCode* reached) {
  if (tc.IsValid() && tc.GetFieldCount() == m_first) return GotoFirstTc(reached);
  if (!m_reader) return -1;
  if (!UpdateInOutInfos(tc)) {
    if (reached != nullptr) *reached = CTimeCode();
    return -1;
  }
  uint32_t count = tc.IsValid() ? tc.GetFieldCount() : m_first;
  if (count < m_first) count = m_first;
  if (count > m_end) count = m_end;
  int32_t position = 0;
  int32_t r = m_reader->GoToFieldOffset(static_cast<int32_t>(count - m_first), &position);
  // OpenGopEntry reads a frame and so moves the reader on; the second seek is needed even when the
  // entry is the offset just used.
  if (r == 0) {
    const int64_t entry = OpenGopEntry(count);
    if (entry >= 0) r = m_reader->GoToFieldOffset(static_cast<int32_t>(entry), &position);
  }
  if (position < 0) position = 0;
  if (reached != nullptr) {
    *reached = CTimeCode(m_first + static_cast<uint32_t>(position), tc.HasVideoSystem() ? tc.GetVideoSystem() : m_videoSystem);
  }
  // No frame has been read at the new position. An invalid m_current keeps the next Read from
  // judging the range by the old one.
  m_current = CTimeCode();
  return r;
}

// Gives the plain offset of COUNT when no frame can be read or its header does not parse. Goto has
// already raised COUNT to at least m_first, so the result is not negative.
int64_t CHDXDCamNavigator::OpenGopEntry(uint32_t count) {
  uint8_t* data = m_buffer.data();
  uint32_t size = 0;
  double seconds = 0;
  if (m_reader->GetNextData(&data, kFrameBufferSize, &size, &seconds) != 0 || m_decoder.AnalyseHeader(data, size) != 1)
    return count - m_first;
  const CM2VHeader& header = *m_decoder.GetHeaderInfo();
  CTimeCode anchor;
  TimeCodeAtSeconds(seconds, anchor, false);
  const int64_t perFrame = m_progressive ? 1 : 2;
  // The temporal reference is the anchor's display place in its GOP, so going back that many
  // frames gives the GOP's first. Two fields per frame, anchor at 1028 with reference 2: the GOP
  // begins at 1024. A seek to 1026 with m_first 1000 then enters at 1024 - 2 - 1000 = 22, the last
  // frame of the GOP before.
  const int64_t gopFirst = int64_t{anchor.GetFieldCount()} - perFrame * header.temporal_reference;
  // The B pictures before an open GOP's anchor refer to the GOP before: the
  // reading starts there when the frame asked is one of them.
  if (header.gop_header_seen != 0 && header.closed_gop == 0 && header.temporal_reference > 0 && count < anchor.GetFieldCount() &&
      gopFirst - perFrame >= int64_t{m_first})
    return gopFirst - perFrame - m_first;
  return count - m_first;
}

int CHDXDCamNavigator::GotoFirstTc(CTimeCode* tc) {
  if (!m_reader) return -1;
  int32_t position = 0;
  const int32_t r = m_reader->GoToFieldOffset(0, &position);
  m_current = CTimeCode();
  if (m_limitsKnown || RefreshInOutSys()) {
    if (tc != nullptr) *tc = CTimeCode(m_first + static_cast<uint32_t>(position < 0 ? 0 : position), m_videoSystem);
  } else if (tc != nullptr) {
    *tc = CTimeCode();
    return -1;
  }
  return r;
}

// m_end is exclusive, so the last frame starts one frame earlier: a range of 1000 to 1096 with two
// fields per frame gives 1094. A range shorter than a frame gives m_first, which also avoids an
// unsigned wrap below it.
int CHDXDCamNavigator::GotoLastTc(CTimeCode* tc) {
  if (!m_reader) return -1;
  const uint32_t perFrame = m_videoSystem > 5 ? 1u : 2u;
  const uint32_t last = m_end >= m_first + perFrame ? m_end - perFrame : m_first;
  if (tc != nullptr) *tc = CTimeCode(last, m_videoSystem);
  int32_t position = 0;
  m_current = CTimeCode();
  return m_reader->GoToFieldOffset(static_cast<int32_t>(last - m_first), &position);
}
