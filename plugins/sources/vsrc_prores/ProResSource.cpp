/*
 * Reads ProRes units one at a time into a fixed buffer, decodes them into m_frame and converts
 * that picture into field targets. Open creates the reader, settles phases and range, and lays out
 * the picture from the first unit's header; seeks then move the reader by field offsets counted
 * from m_first, and the next read continues there. Skip field shapes several steps: the decoder
 * yields one field, positions are made even, and on field-rate systems every second unit is
 * stepped over. It therefore has to be set before Open.
 */
#include "plugins/sources/vsrc_prores/ProResSource.h"

#include <cstring>
#include <new>

#include "mediavocab/codec/MediaRegistry.h"
#include "plugins/sources/framework/SourceLog.h"
#include "plugins/sources/readers/SourceReaders.h"
#include "toolbox/timecode/VideoSystemTable.h"

using qvn::media::MediaFile;

// ---- navigator ----

CProResNavigator::CProResNavigator() {
  m_pDecoder = &m_decoder;
  m_decoder.m_pTarget = &m_frame;
}

CProResNavigator::~CProResNavigator() { Close(); }

// Navigator and decoder each hold the flag and must agree: one steps over units, the other reduces
// the picture to one field.
void CProResNavigator::SetSkipField(bool skip) {
  m_skipField = skip;
  m_decoder.m_bSingleField = skip;
}

// Releases whatever Open has set up so far and returns 0, so that Open can return the call itself.
// Opening a navigator that is already open ends here too and closes its reader.
int CProResNavigator::Fail(const std::string& path, const char* reason) {
  LOG4CXX_ERROR(SourceLogger(), "ERROR\tCProResNavigator::Open - " << reason);
  LOG4CXX_ERROR(SourceLogger(), "ERROR\tCProResNavigator::Open(\"" << LoggedMedia(path) << "\") failed");
  Close();
  return 0;
}

int CProResNavigator::Open(const char* path, int) {
  const std::string file = path != nullptr ? path : "";
  if (m_reader) return Fail(file, "already open");
  m_data.reset(new (std::nothrow) uint8_t[kDataBufferSize]);
  if (!m_data) return Fail(file, "no buffer");
  qvn::media::VideoDataType kind = qvn::media::VideoDataType::kUnknown;
  m_fileType = Identify(file, &kind);
  if (m_fileType == MediaFile::kUnknown) return Fail(file, "Unknown File Type...");
  VrkDataReader::MediaInfo info;
  info.path = file;
  info.mediaFileType = m_fileType;
  info.videoDataType = kind;
  info.flags = m_readerFlags;
  m_serverClip = qvn::media::IsGatewayClip(m_fileType) || m_fileType == MediaFile::kVrkProRes;
  m_reader = CreateReader(info, m_serverClip ? 2 : 1);
  if (!m_reader) return Fail(file, "CreateDataReader FAILED");
  m_phases = 1;
  if (m_serverClip) {
    int32_t phases = 1;
    // Only -1 counts as failure. Other results go on with the count in phases, which starts at 1
    // and is not let below 1.
    if (m_reader->GetPictureFormat(&phases, nullptr, nullptr) == -1) return Fail(file, "GetSampleInfos FAILED");
    m_phases = phases > 1 ? phases : 1;
  }
  m_firstFieldIndex = m_reader->GetFirstFieldIndex();
  if (!RefreshInOutSys()) return Fail(file, "RefreshInOutSys FAILED");
  uint8_t* data = m_data.get();
  uint32_t size = 0;
  double seconds = 0;
  // The first unit is read for its header only. The reader is not moved back afterwards, so it
  // takes a seek to play from the start.
  if (m_reader->GetNextData(&data, kDataBufferSize, &size, &seconds) != 0) return Fail(file, "GetNextData FAILED !");
  if (size > kDataBufferSize) return Fail(file, "Buffer too small !?");
  ProResFrameHeader header;
  if (!CProResDecoder::ParseFrameHeader(header, data, size)) return Fail(file, "GetCompressedFrameDetails FAILED");
  // Close leaves the picture in place, so one from an earlier file may still be here with another
  // geometry.
  if (m_frame.GetFrame() != nullptr) m_frame.GetFrame()->Free();
  if (m_decoder.PrepareTarget(header, m_skipField, CTimeCode()) != 0) return Fail(file, "InitVideoTarget FAILED");
  m_interlaced = !header.progressive;
  // Set last, so HasTwoFields reports two fields only after every step of Open has succeeded.
  m_setUp = true;
  return 1;
}

void CProResNavigator::Close() {
  CloseReader();
  m_data.reset();
  m_setUp = false;
}

int CProResNavigator::DecodeData(const uint8_t* data, uint32_t size, const CTimeCode& tc) {
  int r = m_decoder.Decode(data, size, tc);
  // The decoder answers -2 when the frame does not fit the existing picture. Freeing that picture
  // lets the second call lay out a new one; the retry happens once, and a further error goes to
  // the caller.
  if (r == -2 && m_frame.GetFrame() != nullptr) {
    // Another geometry than the picture's: a picture of its own.
    m_frame.GetFrame()->Free();
    r = m_decoder.Decode(data, size, tc);
    ProResFrameHeader header;
    // A new geometry can come with another scan type, and HasTwoFields and TwoFieldPicture depend
    // on it.
    if (r == 0 && CProResDecoder::ParseFrameHeader(header, data, size)) m_interlaced = !header.progressive;
  }
  return r;
}

// Returns 0 for a decoded frame, -1 when not open, 1 for a failed read, 2 for a unit larger than
// the buffer and 3 for a decoder error. With any result but 0, tc holds a default timecode.
int CProResNavigator::GetNextFrame(CTimeCode* tc, int* info) {
  if (tc != nullptr) *tc = CTimeCode();
  if (!m_reader || !m_data) return -1;
  uint8_t* data = m_data.get();
  uint32_t size = 0;
  double seconds = 0;
  if (m_reader->GetNextData(&data, kDataBufferSize, &size, &seconds) != 0) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\tCProResNavigator::GetNextFrame failed after GetNextData");
    return 1;
  }
  if (size > kDataBufferSize) return 2;
  CTimeCode at;
  if (!TimeCodeAtSeconds(seconds, at, m_phases > 1)) at = CTimeCode();
  m_decoded = DecodeData(data, size, at) == 0;
  if (!m_decoded) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\tCProResNavigator::GetNextFrame failed after Decode");
    return 3;
  }
  m_frame.timeCode = at;
  int64_t begin = 0;
  int64_t end = 0;
  // The range is taken before the step below moves the reader on, so it belongs to the frame just
  // decoded.
  m_reader->GetRange(&begin, &end);
  m_frame.SetDataRange(begin, end);
  if (tc != nullptr) *tc = at;
  if (info != nullptr) *info = 1;
  // After unit 0 is delivered, unit 1 is stepped over and the next read gives unit 2. The frame is
  // already decoded here, so the fallback may overwrite the buffer, and its failure is only a
  // warning.
  if (m_skipField && FieldRate() && m_reader->SkipNextData() != 0) {
    // Readers that cannot step over a unit read it instead.
    data = m_data.get();
    if (m_reader->GetNextData(&data, kDataBufferSize, &size, &seconds) != 0)
      LOG4CXX_WARN(SourceLogger(), "WARNING\tCProResNavigator::GetNextFrame - SkipNextData Failed");
  }
  return 0;
}

int CProResNavigator::GetPrevFrame(CTimeCode* tc, int* info) {
  if (tc != nullptr) *tc = CTimeCode();
  if (!m_reader || !m_data) return -1;
  uint8_t* data = m_data.get();
  uint32_t size = 0;
  double seconds = 0;
  // Going backward, the step comes before the read: from position 6, unit 5 is passed over and
  // unit 4 is read. Only when both the skip and the fallback read fail does the call give up.
  if (m_skipField && FieldRate() && m_reader->SkipPrevData() != 0 &&
      m_reader->GetPrevData(&data, kDataBufferSize, &size, &seconds) != 0) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\tCProResNavigator::GetPrevFrame failed after SkipPrevData");
    return 4;
  }
  // The fallback read above may have changed the pointer.
  data = m_data.get();
  if (m_reader->GetPrevData(&data, kDataBufferSize, &size, &seconds) != 0) return 1;
  if (size > kDataBufferSize) return 2;
  CTimeCode at;
  if (!TimeCodeAtSeconds(seconds, at, m_phases > 1)) at = CTimeCode();
  m_decoded = DecodeData(data, size, at) == 0;
  if (!m_decoded) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\tCProResNavigator::GetPrevFrame failed after Decode");
    return 3;
  }
  m_frame.timeCode = at;
  int64_t begin = 0;
  int64_t end = 0;
  m_reader->GetRange(&begin, &end);
  m_frame.SetDataRange(begin, end);
  if (tc != nullptr) *tc = at;
  if (info != nullptr) *info = 1;
  return 0;
}

// The position is not clamped as in Goto: an offset outside the range goes to the reader as it is.
// Errors from GetNextFrame are passed on.
int CProResNavigator::GetFrameAt(CTimeCode tc, int* info) {
  if (!tc.IsValid() || !m_reader || !RefreshInOutSys()) return -1;
  int32_t offset = static_cast<int32_t>(tc.GetFieldCount() - m_first);
  // With skip field an odd offset drops to the even one before it, 7 to 6.
  if (m_skipField && (offset & 1)) --offset;
  int32_t taken = 0;
  if (m_reader->GoToFieldOffset(offset, &taken) != 0) return -1;
  return GetNextFrame(nullptr, info);
}

int CProResNavigator::Goto(CTimeCode tc, CTimeCode* reached) {
  if (reached != nullptr) *reached = CTimeCode();
  if (!tc.IsValid() || !m_reader) return -1;
  uint32_t count = tc.GetFieldCount();
  if (m_skipField && (count & 1)) --count;
  // A position past the known end drops the stored limits first, so that the refresh can find a
  // longer range before the clamp. Otherwise a clip that has grown would stay cut at its old end.
  if (m_limitsKnown && count > m_end) {
    m_limitsKnown = false;
    LOG4CXX_INFO(SourceLogger(), "INFO\tCProResNavigator::Goto - Out of range TC -> RefreshInOutSys ...");
  }
  if (!RefreshInOutSys()) return -1;
  if (count < m_first) count = m_first;
  // The end itself is accepted: with limits 0 and 200, a request for 250 lands on 200.
  if (count > m_end) count = m_end;
  int32_t taken = 0;
  if (m_reader->GoToFieldOffset(static_cast<int32_t>(count - m_first), &taken) != 0) return -1;
  if (reached != nullptr) *reached = CTimeCode(count, m_videoSystem);
  return 0;
}

int CProResNavigator::GotoFirstTc(CTimeCode* tc) {
  if (tc != nullptr) *tc = CTimeCode();
  if (!m_reader || m_reader->GoToDataStart() != 0 || !RefreshInOutSys()) return -1;
  if (tc != nullptr) *tc = CTimeCode(m_first, m_videoSystem);
  return 0;
}

int CProResNavigator::GotoLastTc(CTimeCode* tc) {
  if (tc != nullptr) *tc = CTimeCode();
  if (!m_reader || m_reader->GoToDataEnd() != 0 || !RefreshInOutSys()) return -1;
  const uint32_t step = static_cast<uint32_t>(TcGetFieldsPerFrame(m_videoSystem));
  // m_end lies one past the last field, so the last frame starts one step before it: limits 0 and
  // 200 with two fields per frame give 198. A range shorter than one frame gives m_first, and the
  // unsigned subtraction cannot fall below it.
  uint32_t last = m_end >= m_first + step ? m_end - step : m_first;
  // With skip field on field-rate media only even positions are delivered.
  if (m_skipField && FieldRate() && (last & 1) && last > m_first) {
    // With one field per frame the same limits give 199, which becomes 198; the reader is moved
    // back along with it.
    --last;
    m_reader->SkipPrevData();
  }
  if (tc != nullptr) *tc = CTimeCode(last, m_videoSystem);
  return 0;
}

// ---- source ----

CBufferizedVideoProResDecoder::CBufferizedVideoProResDecoder(std::string creationText)
    : CBufferizedVideoProResDecoder(std::move(creationText), std::make_unique<CProResNavigator>()) {}

CBufferizedVideoProResDecoder::CBufferizedVideoProResDecoder(std::string creationText,
                                                             std::unique_ptr<CProResNavigator> navigator)
    : CIntraFrameSource(std::move(creationText), std::move(navigator)) {}

bool CBufferizedVideoProResDecoder::Open(const char* path, const char* options) {
  const char* text = ReadSwitches(options);
  // This source has no legacy switch.
  m_navigator->SetReaderFlags(qvn::sources::ReaderFlagsForOptions(text) & ~qvn::sources::kReaderForceLegacy);
  // Flags and skip field must be in the navigator before the base class opens, because its Open
  // uses them to create the reader and lay out the picture.
  m_navigator->SetSkipField(m_skipField);
  return IVideoBufferizedDecoder::Open(path, options);
}

int CBufferizedVideoProResDecoder::GetTcIn(CTimeCode* in, CTimeCode* out, bool*) {
  return OutputRange(in, out, false, m_skipField);
}

int CBufferizedVideoProResDecoder::DecodeFrame(CVideoTarget* first, CVideoTarget* second, int info) {
  CVideoTarget& frame = m_navigator->m_frame;
  // A failed decode leaves no valid picture for this position, so nothing is converted.
  if (!m_navigator->FrameDecoded() || frame.GetFrame() == nullptr || frame.GetFrame()->buffer == nullptr) return -1;
  return ConvertPhased(first, second, info, m_navigator->TwoFieldPicture());
}

int CBufferizedVideoProResDecoder::GetBufferIndex(const CTimeCode* tc, bool fromFront) {
  // With skip field, progressive frames of a field-rate system: every second one.
  const bool everySecond = m_skipField && !m_navigator->HasTwoFields() && m_navSystem > VrkTbx::VS_NTSC;
  // This step has to match the units GetNextFrame passes over; otherwise the index would count
  // entries that were never delivered.
  return PhasedBufferIndex(tc, fromFront, FieldsPerEntry(everySecond));
}
