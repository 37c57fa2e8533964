/*
 * Positions in an MPEG video stream and decodes from there into a caller's target, by timecode,
 * byte position or sequence. An extractor cuts the file into units, ReadUnit puts one into a
 * shared buffer with its position and PTS, and the decoder then parses or decodes that buffer. A
 * timecode comes either from the GOP header or from the PTS, as useStreamTc chooses, and a search
 * guesses a byte position from the bit rate and corrects it by what it reads there. Open must
 * succeed first, since it sets the rate, the video system and the reference timecodes that the
 * searches rely on. Failures are codes: -4 not open, -1 at the end, -2 at the start, -3 when a
 * search gives up.
 */
#include "plugins/sources/vsrc_mpeg/VideoMpegNavigator.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/paths/paths.h"
#include "platform/sizes/CheckedSize.h"
#include "plugins/sources/framework/SourceLog.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

// These bound the searches, so that a stream whose timecodes jump or repeat ends in -3 and not in
// an endless loop. kCoarsePasses also limits the forward steps of DecodeSeqAt.
constexpr int kCoarsePasses = 11;
constexpr int kApproachSteps = 25;
constexpr int kSlowPictures = 25;

// Units of the field count that make up one frame: 2 where the count runs in fields, 1 where each
// picture counts once. Conversions between frames, seconds and counts must go through it.
uint32_t PerFrame(VrkTbx::VideoSystem vs) { return vs >= 1 && vs <= 5 ? 2u : 1u; }

// The counts are widened to signed 64 bits before subtracting, so an earlier a gives a negative
// result: 10 and 12 give -2, where unsigned arithmetic would wrap.
int64_t FieldsBetween(const CTimeCode& a, const CTimeCode& b) {
  return static_cast<int64_t>(a.GetFieldCount()) - static_cast<int64_t>(b.GetFieldCount());
}

// Moves by whole frames and stops at zero, so a negative shift cannot wrap the unsigned count. An
// invalid timecode comes back unchanged.
CTimeCode PlusFrames(CTimeCode tc, int64_t frames) {
  if (!tc.IsValid()) return tc;
  const int64_t count = static_cast<int64_t>(tc.GetFieldCount()) + frames * PerFrame(tc.GetVideoSystem());
  tc.SetFieldCount(count < 0 ? 0u : static_cast<uint32_t>(count));
  return tc;
}

double FrameDuration(VrkTbx::VideoSystem vs) { return CTimeCode(0, vs).GetFrameDuration(); }

// The stream path of an XML descriptor: "StreamFile" of "//VideoStream". A
// bare name lies beside the descriptor; any other path is mapped and checked
// like a path of a request.
std::string DescriptorStream(const std::string& descriptor) {
  // Each failure here ends in an empty string, which Open treats as a stream that cannot be
  // opened.
  MSXMLWrapper2::CXml xml;
  if (!xml.Load(descriptor)) return {};
  auto node = xml.SelectSingleNode("//VideoStream");
  if (!node) return {};
  auto file = node->SelectSingleNode("StreamFile");
  if (!file) return {};
  const std::string name = file->GetText();
  if (name.empty()) return {};
  if (name.find('/') == std::string::npos && name.find('\\') == std::string::npos) {
    // These two names hold no separator but would name a directory, so they don't count as a file
    // beside the descriptor.
    if (name == "." || name == "..") return {};
    return (std::filesystem::path(descriptor).parent_path() / name).string();
  }
  // A refused path is reported by exception. It is caught here because Open tells its caller about
  // failure by returning false.
  try {
    return qvn::platform::MapRequestPath(name).string();
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoMpegNavigator::Open refused StreamFile " << LoggedMedia(name) << " : " << e.what());
    return {};
  }
}

// 00 00 01 B7 is the MPEG sequence end code. The length test comes first because n - 4 would wrap
// for a shorter unit.
bool EndsWithSequenceEnd(const uint8_t* p, uint32_t n) {
  return n >= 4 && p[n - 4] == 0 && p[n - 3] == 0 && p[n - 2] == 1 && p[n - 1] == 0xB7;
}

}  // namespace

// ---------------------------------------------------------------- timecodes

VrkTbx::VideoSystem MpegVideoSystem(int frameRateCode, bool dropFrame) {
  // Only codes 4 and 7 look at the drop flag. Codes 5 and 8, exactly 30 and 60 pictures a second
  // in MPEG, share the non-drop systems of 4 and 7, and an unknown code falls back to PAL.
  switch (frameRateCode) {
    case 1: return VrkTbx::VS_23_976;
    case 2: return VrkTbx::VS_24;
    case 3: return VrkTbx::VS_PAL;
    case 4: return dropFrame ? VrkTbx::VS_NTSC_DROP : VrkTbx::VS_NTSC;
    case 5: return VrkTbx::VS_NTSC;
    case 6: return VrkTbx::VS_FIELD_PAL;
    case 7: return dropFrame ? VrkTbx::VS_FIELD_NTSC_DROP : VrkTbx::VS_FIELD_NTSC;
    case 8: return VrkTbx::VS_FIELD_NTSC;
    default: return VrkTbx::VS_PAL;
  }
}

CTimeCode MpegGopTimeCode(int h, int m, int s, int f, int offsetFrames, VrkTbx::VideoSystem vs,
                          const CTimeCode& reference) {
  // For the drop variant of the field system, the header's digits are first read as a non-drop
  // timecode and brought into the drop system below.
  const VrkTbx::VideoSystem built = vs == VrkTbx::VS_FIELD_NTSC_DROP ? VrkTbx::VS_FIELD_NTSC : vs;
  CTimeCode tc(0, built);
  tc.SetHMSF(h, m, s, f);
  tc = PlusFrames(tc, offsetFrames);
  if (vs == VrkTbx::VS_FIELD_NTSC_DROP) {
    // With a reference, only the distance from it is measured in the non-drop system, and that
    // distance is then added to the reference's own count. The result therefore stays in the
    // reference's video system, and it is held at zero or above.
    if (reference.IsValid() && reference.HasVideoSystem()) {
      CTimeCode ref8 = reference;
      ref8.ConvertVideoSystem(VrkTbx::VS_FIELD_NTSC);
      CTimeCode out = reference;
      out.SetFieldCount(static_cast<uint32_t>(std::max<int64_t>(0, int64_t(reference.GetFieldCount()) + FieldsBetween(tc, ref8))));
      return out;
    }
    tc.ConvertVideoSystem(VrkTbx::VS_FIELD_NTSC_DROP);
    return tc;
  }
  // A GOP timecode restarts at midnight. One that is below the stream's first is taken as the next
  // day: with a first timecode of 23:59:50:00, a GOP marked 00:00:10:00 gets one day of fields
  // added, so that it still sorts after the start. One day is added at most.
  if (reference.IsValid() && reference.HasVideoSystem() && tc < reference)
    tc.SetFieldCount(tc.GetFieldCount() + TcGetFieldsPerDay(vs));
  return tc;
}

CTimeCode MpegPtsTimeCode(double seconds, VrkTbx::VideoSystem vs) {
  // A system without a frame duration, or a PTS that is not finite, gives an invalid timecode. A
  // negative time, such as the -1 of a unit without PTS, becomes zero.
  const double frame = FrameDuration(vs);
  if (frame <= 0 || !std::isfinite(seconds)) return CTimeCode();
  if (seconds < 0) seconds = 0;
  uint32_t count = 0;
  if (PerFrame(vs) == 2) {
    // Rounds to a field and then clears the low bit, so the result is the first field of a frame.
    // With frames of 0.04 s, 0.135 s gives floor(6.75 + 0.5) = 7, masked to 6, which is the start
    // of frame 3. The next frame is chosen only from three quarters of a frame on.
    count = static_cast<uint32_t>(std::floor(2.0 * seconds / frame + 0.5)) & ~1u;
  } else {
    count = static_cast<uint32_t>(std::floor(seconds / frame + 0.5));
  }
  return CTimeCode(count, vs);
}

namespace {

// Null when there is no target or when its infos are of another type, so callers must test the
// result.
CM2VFrameInfo* MpegInfo(CVideoTarget* target) {
  return target != nullptr ? dynamic_cast<CM2VFrameInfo*>(target->GetInfos()) : nullptr;
}

VrkTbx::VideoSystem InfoSystem(const CM2VFrameInfo& fi) {
  return fi.frameRateCode ? MpegVideoSystem(fi.frameRateCode, false) : VrkTbx::VS_PAL;
}

}  // namespace

int CVideoTargetM2VTCCalcImp::ComputeTimeCode(int64_t, int useStreamTc) {
  CM2VFrameInfo* fi = MpegInfo(m_pTarget);
  if (fi == nullptr) return -1;
  // The reference's system wins because Open derived it with the stream's drop flag. The frame
  // info alone can only give a non-drop system.
  const VrkTbx::VideoSystem vs = m_reference.HasVideoSystem() ? m_reference.GetVideoSystem() : InfoSystem(*fi);
  if (useStreamTc) {
    // gopPictures names the start of the GOP, and temporalReference is the picture's place in
    // display order within it. Adding them gives this picture's own timecode, with the reference
    // deciding the day.
    m_pTarget->timeCode = MpegGopTimeCode(static_cast<int>(fi->gopHours), static_cast<int>(fi->gopMinutes),
                                          static_cast<int>(fi->gopSeconds), static_cast<int>(fi->gopPictures),
                                          fi->temporalReference, vs, m_reference);
  } else {
    m_pTarget->timeCode = MpegPtsTimeCode(fi->time - fi->extraValue, vs);
  }
  return 0;
}

int CVideoTargetM2VTCCalcImp::ComputeSecondTimeCode(int64_t, int) {
  CM2VFrameInfo* fi = MpegInfo(m_pTarget);
  if (fi == nullptr) return -1;
  // The second field follows the first.
  m_pTarget->secondTimeCode = m_pTarget->timeCode;
  if (m_pTarget->secondTimeCode.IsValid()) m_pTarget->secondTimeCode.AddFields(1);
  return 0;
}

int CVideoTargetM2VTCCalcImp::ComputeThirdTimeCode(int64_t, int) {
  CM2VFrameInfo* fi = MpegInfo(m_pTarget);
  if (fi == nullptr) return -1;
  m_pTarget->thirdTimeCode = m_pTarget->timeCode;
  return 0;
}

// ---------------------------------------------------------------- navigator

CVideoMpegNavigator::CVideoMpegNavigator() : CVideoMpegNavigator(0, 262144, 0, std::string()) {}

// A size of 0 selects the automatic buffer, which Open allocates and Close frees. A positive size
// is allocated here and kept through Close.
CVideoMpegNavigator::CVideoMpegNavigator(long bufferSize, long extractorParam1, unsigned long extractorParam2,
                                         std::string name)
    : m_name(std::move(name)),
      m_autoBuffer(bufferSize == 0),
      m_firstStreamTc(0, VrkTbx::VS_PAL),
      m_firstPtsTc(0, VrkTbx::VS_PAL),
      m_extractorBuffer(extractorParam1),
      m_extractorPreload(extractorParam2) {
  if (bufferSize > 0) m_data.resize(static_cast<size_t>(bufferSize));
  m_decoder.SetMultiProcess(1, 255);
}

CVideoMpegNavigator::~CVideoMpegNavigator() { Close(); }

// Both pointers must name the same target: the decoder is given it for its pictures, while the
// timecodes are computed on m_pTarget. Set it before Open, because Open attaches the timecode
// calculator to the target it finds.
void CVideoMpegNavigator::SetVideoTarget(CVideoTarget* target) {
  m_pTarget = target;
  m_decoder.SetTarget(target);
}

CM2VFrameInfo* CVideoMpegNavigator::GetVideoTargetFrameInfos() const { return MpegInfo(m_pTarget); }

bool CVideoMpegNavigator::IsOpen() const { return m_pExtractor && m_pExtractor->IsOpen(); }

void CVideoMpegNavigator::Close() {
  m_pExtractor.reset();
  m_bBof = m_bEof = false;
  if (m_autoBuffer) {
    m_data.clear();
    m_data.shrink_to_fit();
  }
}

int CVideoMpegNavigator::GetFileSize(unsigned long long* size) {
  if (!IsOpen()) return -4;
  uint64_t s = 0;
  const int r = m_pExtractor->GetSize(&s);
  if (size) *size = s;
  return r;
}

int CVideoMpegNavigator::GetFileDuration(unsigned long* ms) {
  if (!IsOpen()) return -4;
  unsigned long long size = 0;
  // Bytes times 8000 over bits per second gives milliseconds: 1,000,000 bytes at 4,000,000 bit/s
  // make 2000. Without a known rate or size, *ms is left as it was and the result is still 0, so
  // the caller should initialise it.
  if (m_bitRate > 0 && GetFileSize(&size) == 0 && ms != nullptr)
    *ms = static_cast<unsigned long>(static_cast<double>(size) * 8000.0 / static_cast<double>(m_bitRate));
  return 0;
}

int CVideoMpegNavigator::SetPid(int pid) {
  if (!IsOpen()) return -4;
  m_pExtractor->SelectPid(pid);
  // The decoder's state belongs to the stream of the former PID, so it is dropped before units of
  // the new one arrive.
  m_decoder.Reset();
  return 0;
}

int CVideoMpegNavigator::GetCurrentPid() const { return IsOpen() ? m_pExtractor->GetPid() : 0xFFFF; }

// Without an extractor the values are only kept, and Open applies them once it has made one.
void CVideoMpegNavigator::SetExtractorParameters(long bufferSize, unsigned long preload) {
  m_extractorBuffer = bufferSize;
  m_extractorPreload = preload;
  if (m_pExtractor) {
    ApplyPendingParameters();
  } else {
    m_parametersPending = true;
  }
}

void CVideoMpegNavigator::GetExtractorParameters(long* bufferSize, unsigned long* preload) const {
  if (bufferSize) *bufferSize = m_extractorBuffer;
  if (preload) *preload = m_extractorPreload;
}

void CVideoMpegNavigator::ApplyPendingParameters() {
  if (!m_pExtractor) return;
  m_pExtractor->SetBufferSize(m_extractorBuffer);
  m_pExtractor->SetPreload(static_cast<int64_t>(m_extractorPreload));
  m_parametersPending = false;
}

// Moves only the extractor. The buffer, the unit's position and PTS and the begin and end flags
// still describe the last unit until ReadUnit succeeds.
int CVideoMpegNavigator::Seek(uint64_t position) {
  if (!IsOpen()) return -4;
  if (m_parametersPending) ApplyPendingParameters();
  return m_pExtractor->Seek(position);
}

// Fetches the next unit into m_data; the two arguments tell the extractor whether to stop at a
// sequence, a picture or both. Any failure raises m_bEof and leaves the recorded length, position
// and PTS of the previous unit. Success clears both m_bBof and m_bEof, so a method that wants one
// of them set must do so after its last read.
int CVideoMpegNavigator::ReadUnit(int sequence, int picture) {
  if (!IsOpen()) return -4;
  if (m_parametersPending) ApplyPendingParameters();
  uint32_t length = 0;
  uint64_t position = 0;
  double pts = -1.0;
  int r = m_pExtractor->GetNextData(m_data.data(), static_cast<uint32_t>(m_data.size()), &length, &position, &pts,
                                    nullptr, sequence, picture);
  // Here length is the size the unit needs. The second call relies on the extractor offering the
  // same unit again. A size above the bound is not allocated and fails like any other read.
  if (r == 101 && length > m_data.size() && length <= qvn::platform::kMaxOutsideBufferBytes) {
    // A unit larger than the buffer: the buffer grows to it, within the bound
    // of a buffer sized from a file.
    m_data.resize(length);
    r = m_pExtractor->GetNextData(m_data.data(), static_cast<uint32_t>(m_data.size()), &length, &position, &pts,
                                  nullptr, sequence, picture);
  }
  if (r != 0) {
    m_bEof = true;
    return r;
  }
  m_bEof = m_bBof = false;
  m_unitLength = length;
  m_unitPosition = position;
  m_unitPts = pts;
  m_endCode = EndsWithSequenceEnd(m_data.data(), length);
  // Only sequence reads move this mark. NavigatePreviousSeq, DecodePicAt and DecodeSeqAt return to
  // it even after later pictures have been read.
  if (sequence) m_sequencePosition = position;
  return 0;
}

// Passes units without copying them, so m_data and the recorded unit stay those of the last
// ReadUnit. It doesn't check for an open extractor and doesn't raise m_bEof; both are left to the
// caller.
int CVideoMpegNavigator::SkipUnits(int count) {
  for (int i = 0; i < count; ++i) {
    uint32_t length = 0;
    uint64_t position = 0;
    double pts = 0;
    const int r = m_pExtractor->GetNextData(nullptr, 0, &length, &position, &pts, nullptr, 0, 1);
    if (r != 0) return r;
  }
  return 0;
}

int CVideoMpegNavigator::DecodeUnit() {
  const int r = m_decoder.DecodePicture(m_data.data(), m_unitLength, m_unitPts, static_cast<int>(m_unitPosition),
                                        static_cast<int>(m_unitPosition >> 31), m_firstPts);
  // The hook runs only for a successful decode. CBufferizedVideoMpegDecoder overrides it, so every
  // decoding path here reaches that class through this line.
  if (r == 0) OnFrameDecoded(m_decoder.GetHeaderInfo()->top_field_first != 0);
  return r;
}

// Timecode of the unit in the buffer, found by parsing its header without decoding the picture.
// This replaces the decoder's current header info. For an open GOP it is the time of the picture
// itself, for a closed one the time of the GOP's first shown picture.
CTimeCode CVideoMpegNavigator::UnitTimeCode(int useStreamTc, bool rawPts) {
  m_decoder.AnalyseHeader(m_data.data(), m_unitLength);
  const CM2VHeader& h = *m_decoder.GetHeaderInfo();
  if (useStreamTc) {
    const int offset = h.closed_gop ? 0 : h.temporal_reference;
    return MpegGopTimeCode(static_cast<int>(h.time_code_hours), static_cast<int>(h.time_code_minutes),
                           static_cast<int>(h.time_code_seconds), static_cast<int>(h.time_code_pictures), offset,
                           m_videoSystem, m_firstStreamTc);
  }
  double x = rawPts ? m_unitPts : m_unitPts - m_firstPts;
  // A closed GOP starts at temporal reference 0, so the picture's offset is taken off. With frames
  // of 0.04 s, a picture 0.08 s after the first PTS with temporal reference 2 gives 0.
  if (h.closed_gop) x -= FrameDuration(m_videoSystem) * h.temporal_reference;
  return MpegPtsTimeCode(x, m_videoSystem);
}

// Converts a signed field distance to bytes at the mean rate: 50 fields of a two-field system with
// 0.04 s frames last 1 s, which is 500,000 bytes at 4,000,000 bit/s. It is an estimate only, so
// callers must check where they land.
int64_t CVideoMpegNavigator::BytesOfFields(int64_t fields) const {
  const double seconds = static_cast<double>(fields) * FrameDuration(m_videoSystem) / PerFrame(m_videoSystem);
  return static_cast<int64_t>(seconds * static_cast<double>(m_bitRate) / 8.0);
}

bool CVideoMpegNavigator::Open(const std::string& path, int containerType, int syncPts) {
  m_pExtractor.reset();
  std::string stream = path;
  int container = containerType;
  const size_t dot = path.rfind('.');
  // The test ignores case and compares just the first four characters from the last dot. A
  // descriptor replaces both the path and the container type the caller gave.
  if (dot != std::string::npos && path.size() - dot >= 4 && strncasecmp(path.c_str() + dot, ".xml", 4) == 0) {
    stream = DescriptorStream(path);
    container = kMpegKindVideoEs;
  }
  // Cleared after the descriptor was read, so that the message below reports only an error of
  // creating the extractor. If none is set, ENOENT is reported, which also covers an empty stream
  // path.
  errno = 0;
  if (!stream.empty()) m_pExtractor.reset(CreateExtractor(stream, kMpegExtractVideo, container, syncPts));
  if (!m_pExtractor) {
    const int code = errno != 0 ? errno : ENOENT;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(code));
    LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoMpegNavigator::Open failed to open " << LoggedMedia(path) << " - Error 0x" << hex
                                                                                     << " : " << std::strerror(code));
    return false;
  }
  m_fileName = path.substr(0, 260);
  m_pExtractor->SetScanLimit(kScanLimit);
  ApplyPendingParameters();
  m_bitRate = m_pExtractor->GetBitRate();
  uint64_t size = 0;
  m_pExtractor->GetSize(&size);
  // No unit is larger than the file: the buffer is cut to its size (a larger
  // unit of a growing file grows it, see ReadUnit).
  const auto bounded = [size](uint32_t n) { return size > 0 ? static_cast<uint32_t>(std::min<uint64_t>(n, size)) : n; };
  // The buffer starts at its largest size because neither the rate nor the size of the first unit
  // is known yet. It is cut down further below.
  if (m_autoBuffer) m_data.assign(bounded(kMaxAutoBuffer), 0);

  // First PTS: the smaller of the first sequence's and the next picture's.
  double pts1 = -1, pts2 = -1, pts3 = -1;
  m_pExtractor->Seek(0);
  if (ReadUnit(1, 0) != 0) {
    Close();
    return false;
  }
  pts1 = m_unitPts;
  m_firstSequencePosition = m_unitPosition;
  if (ReadUnit(0, 1) == 0) pts2 = m_unitPts;
  // Reading the second picture overwrote the buffer, so the first sequence is read again. Its
  // bytes are also copied aside, because resizing the buffer below fills it with zeros.
  m_pExtractor->Seek(0);
  ReadUnit(1, 0);
  pts3 = m_unitPts;
  const uint32_t firstLength = m_unitLength;
  std::vector<uint8_t> firstUnit(m_data.begin(), m_data.begin() + firstLength);
  double first = pts1;
  // The picture after the first may be shown before it, as with the leading B pictures of an open
  // GOP: PTS 0.48 and then 0.40 give 0.40. A negative PTS means none was found.
  if (pts2 >= 0 && (first < 0 || pts2 < first)) first = pts2;
  if (first < 0) first = 0;
  // Rounded down to a millisecond, so it never exceeds the PTS it came from: 1.2345 becomes 1.234.
  m_firstPts = std::floor(first * 1000.0) / 1000.0;
  // Lowering the first PTS raises each difference taken from it in UnitTimeCode by 36000 s, which
  // is ten hours.
  if (m_pExtractor->GetPidCount() >= 2) m_firstPts -= 36000.0;

  // Without a stated rate (variable rate), the PTS span of the file gives it;
  // a stated rate far from that one (a multiplex rate is only a ceiling) too.
  if (pts1 >= 0 && size > 0 && m_pExtractor->Seek(size) == 0) {
    uint64_t at = 0;
    double lastPts = -1;
    // The last PTS must lie after the first and its position beyond the first sequence. This keeps
    // the divisor above zero; a file whose PTS restart keeps its stated rate.
    if (m_pExtractor->FindPrevData(&at, &lastPts) == 0 && lastPts > pts1 && at > m_firstSequencePosition) {
      const auto spanRate = static_cast<int64_t>(double(at - m_firstSequencePosition) * 8.0 / (lastPts - pts1));
      // The stated rate stands while it is within a factor of two of the measured one. With
      // 50,000,000 bytes over 100 s the span gives 4,000,000 bit/s, so a stated 15,000,000 is
      // replaced and a stated 6,000,000 is kept.
      if (m_bitRate <= 0 || m_bitRate > 2 * spanRate || 2 * m_bitRate < spanRate) m_bitRate = spanRate;
    }
  }
  m_pExtractor->Seek(0);
  if (m_autoBuffer) {
    // A sixteenth of the bit rate in bytes is half a second of stream: 4,000,000 bit/s give
    // 250,000 bytes. The first unit must fit in any case, since it is copied back next.
    const uint32_t want = m_bitRate > 0 ? static_cast<uint32_t>(std::min<int64_t>(m_bitRate / 16, kMaxAutoBuffer)) : kMaxAutoBuffer;
    m_data.assign(std::max<uint32_t>(bounded(want), firstLength), 0);
  }
  std::copy(firstUnit.begin(), firstUnit.end(), m_data.begin());
  m_unitLength = firstLength;

  m_decoder.Reset();
  m_decoder.AnalyseHeader(m_data.data(), firstLength);
  const CM2VHeader& h = *m_decoder.GetHeaderInfo();
  if (h.user_timecode_seen) m_bitRate = static_cast<int64_t>(static_cast<double>(m_bitRate) * 0.856494);
  m_videoSystem = MpegVideoSystem(h.frame_rate_code, h.drop_frame_flag != 0);
  // The reference passed is empty, because this timecode is itself the reference. Passing the
  // member would compare it with the one of a stream opened earlier.
  m_firstStreamTc = MpegGopTimeCode(static_cast<int>(h.time_code_hours), static_cast<int>(h.time_code_minutes),
                                    static_cast<int>(h.time_code_seconds), static_cast<int>(h.time_code_pictures),
                                    h.closed_gop ? 0 : h.temporal_reference, m_videoSystem, CTimeCode());
  m_firstPtsTc = MpegPtsTimeCode(h.closed_gop ? 0.0 : std::max(0.0, pts3 - m_firstPts), m_videoSystem);
  // The calculator gets the first stream timecode as reference, so it must be created after that
  // is known. A target that is set later and has no calculator attached gets no timecodes from
  // ComputeTargetTimeCodes.
  if (m_pTarget != nullptr) m_pTarget->SetFirstAttachment(new CVideoTargetM2VTCCalcImp(m_pTarget, m_firstStreamTc), true);
  m_bBof = true;
  m_bEof = false;
  LOG4CXX_INFO(SourceLogger(), "INFO\t CVideoMpegNavigator::Open successfully opened " << LoggedMedia(path)
                                                                                     << "\r\n\t\t\t\tVideoSystem = "
                                                                                     << static_cast<int>(m_videoSystem));
  return IsOpen();
}

void CVideoMpegNavigator::ComputeTargetTimeCodes(int useStreamTc) {
  if (m_pTarget == nullptr) return;
  auto* calc = dynamic_cast<IVideoTargetTCCalcImp*>(m_pTarget->GetFirstAttachment());
  if (calc == nullptr) return;
  // This order matters: the second and third timecodes are derived from the first one, which must
  // already be computed for the current picture.
  calc->ComputeTimeCode(m_bitRate, useStreamTc);
  calc->ComputeSecondTimeCode(m_bitRate, useStreamTc);
  calc->ComputeThirdTimeCode(m_bitRate, useStreamTc);
}

// ---------------------------------------------------------------- navigation

int CVideoMpegNavigator::NavigateFirstSeq() {
  if (!IsOpen()) return -4;
  Seek(0);
  const int r = ReadUnit(1, 0);
  if (r == 0) {
    // Set after the read, because a successful ReadUnit clears both flags.
    m_bBof = true;
    m_bEof = false;
  }
  return r;
}

// Starts at the end of the file and steps back from one data position to the one before until a
// sequence can be read. On success m_bEof is clear, since the last sequence still has pictures to
// read; callers that went past the end set it themselves. The count of steps is limited, and -2
// means no sequence was found.
int CVideoMpegNavigator::NavigateLastSeq() {
  if (!IsOpen()) return -4;
  unsigned long long size = 0;
  GetFileSize(&size);
  Seek(size);
  for (int guard = 0; guard < 1000; ++guard) {
    uint64_t at = 0;
    double pts = 0;
    if (m_pExtractor->FindPrevData(&at, &pts) != 0) {
      m_bBof = true;
      m_bEof = false;
      return -2;
    }
    if (ReadUnit(1, 0) == 0) return 0;
    Seek(at);
  }
  return -2;
}

int CVideoMpegNavigator::NavigateNextSeq(long count) {
  if (!IsOpen()) return -4;
  for (long i = 0; i < count; ++i) {
    const int r = ReadUnit(1, 0);
    if (r != 0) {
      LOG4CXX_INFO(SourceLogger(), "INFO\t CVideoMpegNavigator::NavigateNextSeq - GetNextData returned " << r << " (EOF ?)");
      m_bEof = true;
      return -1;
    }
  }
  return 0;
}

int CVideoMpegNavigator::NavigatePreviousSeq(long count) {
  if (!IsOpen()) return -4;
  // Counts back from the last sequence read, not from the present reading position, so pictures
  // read since then make no difference. A count of 0 reads the same sequence again.
  uint64_t current = m_sequencePosition;
  for (long i = 0; i < count; ++i) {
    Seek(current);
    uint64_t at = 0;
    double pts = 0;
    if (m_pExtractor->FindPrevData(&at, &pts) != 0) {
      m_bBof = true;
      return -2;
    }
    current = at;
  }
  Seek(current);
  const int r = ReadUnit(1, 0);
  if (r != 0) {
    LOG4CXX_INFO(SourceLogger(), "INFO\t CVideoMpegNavigator::NavigatePreviousSeq - GetNextData returned " << r << " (EOF ?)");
    m_bEof = true;
    return -1;
  }
  return 0;
}

// Reads the first sequence at or after the position. Past the last one it settles on that last
// sequence and returns -1 with m_bEof set.
int CVideoMpegNavigator::NavigateSeqAt(unsigned long long position) {
  if (!IsOpen()) return -4;
  Seek(position);
  if (ReadUnit(1, 0) != 0) {
    NavigateLastSeq();
    m_bEof = true;
    return -1;
  }
  return 0;
}

// Finds the last sequence that starts at or before tc, in three stages: a coarse jump to within
// 100 fields, steps back until not after tc, then steps forward while the next sequence is not
// after tc. On 0 that sequence is in the buffer and m_sequencePosition points at it. A position
// other than 0 is used as the first guess and bypasses the range checks.
int CVideoMpegNavigator::NavigateSeqAt(CTimeCode tc, int useStreamTc, unsigned long long position) {
  if (!IsOpen()) return -4;
  unsigned long long size = 0;
  const bool sized = GetFileSize(&size) == 0 && size > 0;
  int64_t estimate = static_cast<int64_t>(position);
  if (position == 0) {
    const CTimeCode reference = TCFirst(useStreamTc);
    if (tc <= reference) {
      NavigateFirstSeq();
      return -2;
    }
    const double seconds = static_cast<double>(FieldsBetween(tc, reference)) * FrameDuration(m_videoSystem) / PerFrame(m_videoSystem);
    estimate = static_cast<int64_t>(m_firstSequencePosition) + static_cast<int64_t>(seconds * double(m_bitRate) / 8.0);
    if (sized && estimate >= static_cast<int64_t>(size)) {
      NavigateLastSeq();
      return -1;
    }
  }
  // Coarse approach on the byte rate, then by the secant of two reads.
  bool havePrevious = false;
  int64_t previousPosition = 0;
  CTimeCode previousTc, reached;
  int64_t delta = 0;
  int pass = 0;
  for (;; ++pass) {
    if (pass >= kCoarsePasses) {
      LOG4CXX_ERROR(SourceLogger(), "Out of range approching - Time Out ! [" << LoggedMedia(m_fileName) << " - " << tc.ToString(2)
                                                                              << " ] - delta_tc = " << delta);
      return -3;
    }
    Seek(static_cast<uint64_t>(std::max<int64_t>(0, estimate)));
    if (ReadUnit(1, 0) != 0) {
      // The guess fell behind the last sequence. That one is measured instead, and the search goes
      // on from its real position.
      if (NavigateLastSeq() != 0) return -1;
    } else {
      m_bBof = m_bEof = false;
    }
    const int64_t current = static_cast<int64_t>(m_unitPosition);
    m_lastCoarsePasses = pass + 1;
    reached = UnitTimeCode(useStreamTc, false);
    delta = FieldsBetween(reached, tc);
    if (delta >= -100 && delta <= 100) break;
    int64_t next = 0;
    if (havePrevious && FieldsBetween(reached, previousTc) != 0) {
      // Two reads give the real bytes per field, which corrects a wrong bit rate. From 2,000,000
      // at 400 fields past tc and 1,500,000 at 150 past, the slope is 2000 bytes per field, so
      // next is 1,500,000 - 300,000 = 1,200,000. Equal timecodes would divide by zero and use the
      // byte rate instead.
      next = current - (current - previousPosition) * delta / FieldsBetween(reached, previousTc);
    } else {
      next = current - BytesOfFields(delta);
    }
    if (next < 0) next = 0;
    // Reading the same place again would bring nothing new, so the later stages take over from
    // here.
    if (next == current && havePrevious) break;
    havePrevious = true;
    previousPosition = current;
    previousTc = reached;
    estimate = next;
  }
  // Backward approach: start at or before the timecode.
  for (int step = 0; reached > tc; ++step) {
    if (step >= kApproachSteps) {
      LOG4CXX_ERROR(SourceLogger(), "In the range approching - Time Out !! [" << LoggedMedia(m_fileName) << " - " << tc.ToString(2)
                                                                               << "] tc_0 = " << reached.ToString(2));
      return -3;
    }
    Seek(m_unitPosition);
    uint64_t at = 0;
    double pts = 0;
    if (m_pExtractor->FindPrevData(&at, &pts) != 0) {
      Seek(0);
      if (ReadUnit(1, 0) == 0) {
        m_bBof = true;
        m_bEof = false;
      }
      return -2;
    }
    Seek(at);
    if (ReadUnit(1, 0) != 0) return -1;
    reached = UnitTimeCode(useStreamTc, false);
  }
  // Between two GOPs: the last sequence that starts at or before the timecode.
  uint64_t kept = m_unitPosition;
  CTimeCode tc0 = reached;
  // With sequences at frames 0, 12 and 24 and tc at 15, the first look ahead finds 12 and moves on
  // to it. The next finds 24, and since 12 < 15 < 24 the one at 12 is kept.
  for (int step = 0;; ++step) {
    if (tc0 == tc) break;
    if (step >= kApproachSteps) {
      LOG4CXX_ERROR(SourceLogger(), "Locate Between GOP - Time Out!!! [" << LoggedMedia(m_fileName) << " - " << tc.ToString(2)
                                                                         << "] - tc_0 = " << tc0.ToString(2));
      return -3;
    }
    CTimeCode tc1;
    uint64_t p1 = 0;
    if (ReadUnit(1, 0) != 0) {
      // At the end of the stream a timecode one frame after tc stands in for the next sequence, so
      // that the test below accepts the present one.
      tc1 = PlusFrames(tc, 1);
    } else {
      p1 = m_unitPosition;
      tc1 = UnitTimeCode(useStreamTc, false);
    }
    if (tc0 < tc && tc < tc1) break;
    if (p1 == 0) break;
    kept = p1;
    tc0 = tc1;
  }
  // The loop may have read one sequence too far, or met the end. Reading the kept one again brings
  // the buffer, m_sequencePosition and the end flag back in line with it.
  Seek(kept);
  return ReadUnit(1, 0) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------- decoding

int CVideoMpegNavigator::DecodeNextPic(int mode, int flag) {
  if (!IsOpen()) return -4;
  const int r = ReadUnit(flag, mode);
  if (r != 0) {
    LOG4CXX_INFO(SourceLogger(), "INFO\t CVideoMpegNavigator::DecodeNextPic - GetNextData returned " << r << " (EOF)");
    m_bEof = true;
    return -1;
  }
  return DecodeUnit();
}

// Moves count sequences on and decodes only the last one reached. mode and flag have no effect
// here.
int CVideoMpegNavigator::DecodeNextSeq([[maybe_unused]] int mode, [[maybe_unused]] int flag, long count) {
  if (!IsOpen()) return -4;
  if (count == 0) return 0;
  int r = NavigateNextSeq(count);
  if (r != 0) return r;
  r = DecodeUnit();
  if (r != 0) return r;
  const CM2VHeader& h = *m_decoder.GetHeaderInfo();
  // The leading pictures of an open GOP need the GOP before: they are passed.
  if (m_decoder.GetReorderMode() == 0 && !h.closed_gop && h.temporal_reference != 0) {
    if (SkipUnits(h.temporal_reference) != 0) m_bEof = true;
  }
  return 0;
}

int CVideoMpegNavigator::DecodePreviousSeq(int mode, int flag, long count) {
  if (!IsOpen()) return -4;
  const int r = NavigatePreviousSeq(count);
  // Too few sequences lie before, so the first picture is decoded instead. The -2 still tells the
  // caller that the start was hit.
  if (r == -2) {
    DecodeFirstPic(mode, flag);
    return -2;
  }
  if (r != 0) return r;
  const int d = DecodeUnit();
  if (d != 0) return d;
  const CM2VHeader& h = *m_decoder.GetHeaderInfo();
  if (m_decoder.GetReorderMode() == 0 && mode && !flag && !h.closed_gop && h.temporal_reference != 0)
    SkipUnits(h.temporal_reference);
  return 0;
}

int CVideoMpegNavigator::DecodeFirstPic(int mode, int flag) {
  if (!IsOpen()) return -4;
  Seek(0);
  const int r = DecodeNextSeq(mode, flag, 1);
  if (r == 0) {
    m_bBof = true;
    m_bEof = false;
  }
  return r;
}

int CVideoMpegNavigator::DecodeLastPic(int mode, int flag) {
  if (!IsOpen()) return -4;
  const int r = NavigateLastSeq();
  // With no last sequence to be found, the first picture stands in for it and the result is 0.
  if (r == -2) {
    if (DecodeFirstPic(mode, flag) == 0) m_bBof = true;
    return 0;
  }
  if (r != 0) return r;
  if (DecodeUnit() != 0) return -1;
  const CM2VHeader& h = *m_decoder.GetHeaderInfo();
  if (mode && !flag && !h.closed_gop && h.temporal_reference != 0) SkipUnits(h.temporal_reference);
  unsigned long long size = 0;
  GetFileSize(&size);
  // Decodes through to the end of the stream, so that the target is left with the last picture the
  // decoder delivers. The read that fails is the normal way out.
  while (ReadUnit(0, 1) == 0 && DecodeUnit() == 0) {
  }
  if (flag) m_decoder.FlushHeldPicture();
  m_bEof = true;
  m_bBof = false;
  return 0;
}

int CVideoMpegNavigator::GetLastPlayablePic() {
  const int r = DecodeLastPic(1, 0);
  if (r != 0) return r;
  const CM2VFrameInfo* fi = GetVideoTargetFrameInfos();
  // The flush happens only when the decoder's frame is exactly one place after the one in the
  // target: 10 in the target and 11 in the decoder flush, 11 and 11 do not.
  if (fi != nullptr && fi->temporalReference + 1 == m_decoder.GetFrameInfo()->temporalReference)
    m_decoder.FlushHeldPicture();
  return 0;
}

int CVideoMpegNavigator::DecodePicAt(CTimeCode tc, int useStreamTc, unsigned long long position, int mode, int flag) {
  if (!IsOpen()) return -4;
  const int r = NavigateSeqAt(tc, useStreamTc, position);
  if (r == 0 || r == -1) {
    // NavigateSeqAt has already read this sequence, and DecodeNextSeq reads before it decodes.
    // Without going back, the following sequence would be decoded. This also serves -1, where the
    // last sequence is the nearest one.
    Seek(m_sequencePosition);
    int d = DecodeNextSeq(mode, flag, 1);
    if (d != 0) return d;
    ComputeTargetTimeCodes(useStreamTc);
    int pictures = 0;
    while (m_pTarget != nullptr && m_pTarget->timeCode < tc) {
      if (++pictures > kSlowPictures) {
        LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoMpegNavigator::DecodePicAt - Slow Approching - Time Out !![" << LoggedMedia(m_fileName)
                                          << " - " << tc.ToString(2) << "] videotargettc = " << m_pTarget->timeCode.ToString(2));
        return -3;
      }
      if (ReadUnit(0, 1) != 0) {
        LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoMpegNavigator::DecodePicAt " << LoggedMedia(m_fileName) << " - Slow Approching - EOF");
        m_bEof = true;
        return -1;
      }
      DecodeUnit();
      ComputeTargetTimeCodes(useStreamTc);
    }
    // Decode order: the B pictures shown before the reference just decoded follow it.
    for (int more = 0; more < 4 && m_pTarget != nullptr && m_pTarget->timeCode != tc; ++more) {
      if (ReadUnit(0, 1) != 0) break;
      m_decoder.AnalyseHeader(m_data.data(), m_unitLength);
      const bool isB = m_decoder.GetHeaderInfo()->picture_coding_type == 3;
      DecodeUnit();
      ComputeTargetTimeCodes(useStreamTc);
      if (!isB) break;
    }
    return 0;
  }
  if (r == -2) {
    Seek(0);
    if (DecodeNextSeq(mode, flag, 1) == 0) m_bBof = true;
    ComputeTargetTimeCodes(useStreamTc);
    // Being sent to the start counts as success only if the first timecode was asked for and the
    // decoded picture carries it.
    return (m_pTarget != nullptr && m_pTarget->timeCode == TCFirst(useStreamTc)) && tc == TCFirst(useStreamTc) ? 0 : -2;
  }
  return r;
}

int CVideoMpegNavigator::DecodeSeqAt(CTimeCode tc, int useStreamTc, unsigned long long position, int mode, int flag) {
  if (!IsOpen()) return -4;
  const int r = NavigateSeqAt(tc, useStreamTc, position);
  // DecodePicAt repeats the navigation and handles the start of the stream.
  if (r == -2) return DecodePicAt(tc, useStreamTc, position, mode, flag);
  if (r == -1) {
    DecodeLastPic(mode, flag);
    ComputeTargetTimeCodes(useStreamTc);
    return -1;
  }
  if (r != 0) return r;
  Seek(m_sequencePosition);
  if (DecodeNextSeq(mode, flag, 1) != 0) return -1;
  ComputeTargetTimeCodes(useStreamTc);
  // The sequence found may begin before tc, so whole sequences are passed until one is decoded at
  // or after it. Unlike DecodePicAt, this doesn't stop at pictures inside a GOP.
  for (int n = 0; m_pTarget != nullptr && m_pTarget->timeCode < tc; ++n) {
    if (n >= kCoarsePasses) {
      LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoMpegNavigator::DecodeSeqAt - Slow Approching - Time Out !!");
      return -3;
    }
    if (DecodeNextSeq(mode, 1, 1) != 0) {
      LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoMpegNavigator::DecodeSeqAt - Slow Approching - EOF");
      m_bEof = true;
      return -1;
    }
    ComputeTargetTimeCodes(useStreamTc);
  }
  return 0;
}

int CVideoMpegNavigator::FetchGOP(unsigned long long position) {
  if (!IsOpen()) return -4;
  m_pExtractor->SetBufferSize(65536);
  m_pExtractor->SetPreload(0);
  m_parametersPending = true;
  m_pExtractor->Seek(position);
  const int mode = m_decoder.GetReorderMode();
  // Reordering is switched off for this one decode, and the former mode is restored on success and
  // on failure alike.
  m_decoder.SetReorderMode(0);
  const int r = ReadUnit(1, 0);
  if (r != 0) {
    LOG4CXX_INFO(SourceLogger(), "INFO\t CVideoMpegNavigator::FetchGOP - GetNextData returned " << r << " (EOF ?)");
    m_bEof = true;
  } else {
    m_bBof = m_bEof = false;
    DecodeUnit();
    const CM2VHeader& h = *m_decoder.GetHeaderInfo();
    if (!h.closed_gop && h.temporal_reference != 0) SkipUnits(h.temporal_reference);
  }
  m_decoder.SetReorderMode(mode);
  return r;
}

// The position is a single estimate from the bit rate, with no correction by what is read there,
// so the GOP fetched is only near tc. A tc at or before the first timecode fetches from position
// 0.
int CVideoMpegNavigator::FetchGOP(CTimeCode tc, int useStreamTc) {
  const CTimeCode first = TCFirst(useStreamTc);
  uint64_t position = 0;
  if (tc > first) {
    const double seconds = static_cast<double>(FieldsBetween(tc, first)) * FrameDuration(m_videoSystem) / PerFrame(m_videoSystem);
    position = static_cast<uint64_t>(seconds * double(m_bitRate) / 8.0);
  }
  return FetchGOP(position);
}

// ---------------------------------------------------------------- stream timecodes

CTimeCode CVideoMpegNavigator::TCFirstSeq(int useStreamTc) {
  // Asking for this timecode moves the reading position and replaces the unit in the buffer, so a
  // caller that is playing must position again afterwards. Failure gives an invalid timecode.
  if (NavigateFirstSeq() != 0) return CTimeCode();
  m_decoder.AnalyseHeader(m_data.data(), m_unitLength);
  const CM2VHeader& h = *m_decoder.GetHeaderInfo();
  if (useStreamTc)
    return MpegGopTimeCode(static_cast<int>(h.time_code_hours), static_cast<int>(h.time_code_minutes),
                           static_cast<int>(h.time_code_seconds), static_cast<int>(h.time_code_pictures),
                           h.temporal_reference, m_videoSystem, m_firstStreamTc);
  // The PTS is used as stored, without taking off m_firstPts.
  return MpegPtsTimeCode(m_unitPts, m_videoSystem);
}

CTimeCode CVideoMpegNavigator::TCLastSeq(int useStreamTc) {
  if (NavigateLastSeq() != 0) return CTimeCode();
  m_decoder.AnalyseHeader(m_data.data(), m_unitLength);
  const CM2VHeader& h = *m_decoder.GetHeaderInfo();
  if (useStreamTc)
    return MpegGopTimeCode(static_cast<int>(h.time_code_hours), static_cast<int>(h.time_code_minutes),
                           static_cast<int>(h.time_code_seconds), static_cast<int>(h.time_code_pictures),
                           h.temporal_reference, m_videoSystem, m_firstStreamTc);
  return MpegPtsTimeCode(m_unitPts, m_videoSystem);
}

CTimeCode CVideoMpegNavigator::TCLast(int useStreamTc) {
  if (NavigateLastSeq() != 0) return CTimeCode();
  auto pictureTc = [&]() {
    m_decoder.AnalyseHeader(m_data.data(), m_unitLength);
    const CM2VHeader& h = *m_decoder.GetHeaderInfo();
    if (useStreamTc)
      return MpegGopTimeCode(static_cast<int>(h.time_code_hours), static_cast<int>(h.time_code_minutes),
                             static_cast<int>(h.time_code_seconds), static_cast<int>(h.time_code_pictures),
                             h.temporal_reference, m_videoSystem, m_firstStreamTc);
    return MpegPtsTimeCode(m_unitPts, m_videoSystem);
  };
  // The last picture shown is the latest timecode of the last GOP.
  CTimeCode result = pictureTc();
  const CM2VHeader& h = *m_decoder.GetHeaderInfo();
  if (!h.closed_gop && h.temporal_reference != 0) SkipUnits(h.temporal_reference);
  // Units come in decode order, so the last one read need not be the last one shown: in P5 B3 B4
  // the final unit is B4, while the answer is 5. The loop therefore keeps the maximum. It runs to
  // the end of the stream and leaves m_bEof set.
  while (ReadUnit(0, 1) == 0) {
    const CTimeCode t = pictureTc();
    if (t > result) result = t;
  }
  return result;
}
