/*
 * Reads IMX pictures through a navigator and hands them to the buffered source as field targets.
 * ReadFrame fetches a unit, PrepareAndDecode unwraps it and either decodes it into m_frame or
 * stores it there compressed, and UnpackIMXFields spreads m_frame over one or two buffer targets.
 * Targets kept compressed are decoded later, when LockVideoTarget is asked for them, through
 * DecodeInto and the scratch target m_work. Both paths share one decoder, so m_decodeLock guards
 * each decode together with the field order read after it. Options must reach the navigator before
 * it is opened.
 */
#include "plugins/sources/vsrc_imx/ImxSource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "imaging/frame/FourCC.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "plugins/sources/framework/SourceLog.h"
#include "plugins/sources/readers/SourceReaders.h"
#include "plugins/sources/vsrc_imx/ImxFrame.h"
#include "toolbox/timecode/VideoSystemTable.h"

using qvn::media::MediaFile;

namespace {

constexpr uint32_t kCompressed = CVsrc_imxDecoder::kCompressedFourCC;
constexpr uint32_t kEndCodeBytes = 4;
constexpr uint8_t kSequenceEnd[kEndCodeBytes] = {0x00, 0x00, 0x01, 0xB7};

// Open asks the readers of these types for phases and aspect through GetPictureFormat; the other
// types have one phase and give their aspect through GetVideoInfo.
bool IsServerClip(MediaFileType type) {
  return type == MediaFile::kVrkImx || qvn::media::IsGatewayClip(type) || type == MediaFile::kVrkMpegField ||
         type == MediaFile::kVrkMpegHd;
}

bool IsCompressed(const CVideoTarget* t) {
  const CYUVFrame* f = t != nullptr ? t->GetFrame() : nullptr;
  return f != nullptr && f->buffer != nullptr && f->fourCC == kCompressed;
}

// A compressed frame's buffer starts with a 4-byte length in the machine's byte order, followed by
// that many picture bytes. A length that does not fit the buffer counts as 0, so callers never
// read past the allocation: in a 1000-byte buffer 996 is accepted and 997 gives 0.
uint32_t StoredLength(const CYUVFrame& f) {
  if (f.buffer == nullptr || f.TotalSize() < 4) return 0;
  uint32_t n = 0;
  std::memcpy(&n, f.buffer, 4);
  return n <= f.TotalSize() - 4 ? n : 0;
}

// Super-motion phase of a timecode: 33 or 50 hundredths are the later ones.
bool LaterPhase(const CTimeCode& tc) { return tc.GetHundredths() == 33 || tc.GetHundredths() == 50; }

}  // namespace

// ---- navigator ----

CVideoImxNavigator::CVideoImxNavigator() : m_buffer(kInitialBufferSize), m_decoder(0) {
  // The decoder draws into m_frame at all times except inside DecodeInto, which borrows it and
  // puts this target back.
  m_pDecoder = &m_decoder;
  m_decoder.m_pTarget = &m_frame;
  m_decoder.SetTarget(&m_frame);
  m_decoder.SetMultiProcess(1, 1800);
  m_decoder.SetReorderMode(0);
}

CVideoImxNavigator::~CVideoImxNavigator() { Close(); }

// Returns 1 on success and 0 on failure, unlike the reading and seeking methods, where 0 is
// success. Each failure closes the reader again.
int CVideoImxNavigator::Open(const char* path, int) {
  const std::string file = path != nullptr ? path : "";
  if (!OpenReader(file, VrkDataReader::kDataKindVideo)) {
    LOG4CXX_ERROR(SourceLogger(), "CVideoImxNavigator::Open - ERROR \tFailed to create VrkDataReader for "
                                      << file << " (FileType = " << m_fileType << ")");
    CloseReader();
    return 0;
  }
  m_aspect = 0;
  m_phases = 1;
  if (IsServerClip(m_fileType)) {
    int32_t phases = 1;
    uint8_t aspect = 0;
    m_reader->GetPictureFormat(&phases, nullptr, &aspect);
    m_phases = phases > 1 ? phases : 1;
    m_aspect = aspect;
    // Super motion overrides skip field: with two or more phases both fields are kept. This works
    // only because the source calls SetSkipField before Open.
    if (m_phases >= 2) m_skipField = false;
  } else {
    VrkDataReader::VideoInfo info;
    if (m_reader->GetVideoInfo(&info)) m_aspect = info.aspect;
  }
  uint32_t in = 0;
  uint32_t out = 0;
  int32_t system = 0;
  m_reader->GetInOut(&in, &out, &system);
  // On a field-based file HasTwoFields answers 0, and ReadFrame passes over one extra unit per
  // step when skip field is on.
  m_fieldBased = system > 5;
  if (!RefreshLimits(true)) {
    LOG4CXX_ERROR(SourceLogger(), "CVideoImxNavigator::Open - ERROR \tno limits for " << LoggedMedia(file));
    CloseReader();
    return 0;
  }
  return 1;
}

void CVideoImxNavigator::Close() { CloseReader(); }

// One target per phase for skip field or a progressive sequence, else two: three interlaced phases
// make 6 targets. The progressive flag comes from the decoder's header info, not from the file's
// reader.
int CVideoImxNavigator::GetTargetsPerStep() {
  if (m_skipField || m_decoder.GetHeaderInfo()->progressive_sequence != 0) return m_phases;
  return 2 * m_phases;
}

int CVideoImxNavigator::ReadFrame(bool forward, CTimeCode* tc, int* info) {
  const char* name = forward ? "GetNextFrame" : "GetPrevFrame";
  int r = -1;
  if (m_reader) {
    // With skip field on a field-based file, going backward passes over a unit before the read,
    // and a successful read in either direction is followed by SkipNextData. After a failed read
    // or decode that last skip is left out.
    const bool skipUnits = m_skipField && m_fieldBased;
    if (!forward && skipUnits) m_reader->SkipPrevData();
    uint8_t* data = nullptr;
    uint32_t size = 0;
    double seconds = 0;
    // ReadUnit is told to leave kEndCodeBytes spare, which PrepareAndDecode needs for the sequence
    // end code.
    r = ReadUnit(forward, m_buffer, kEndCodeBytes, &data, &size, &seconds);
    if (r == 0) r = PrepareAndDecode(size, seconds, tc, info);
    if (r == 0 && skipUnits) m_reader->SkipNextData();
  }
  if (r != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%s fails with error %i", name, r);
    LOG4CXX_ERROR(SourceLogger(), text);
  }
  return r;
}

int CVideoImxNavigator::PrepareAndDecode(uint32_t size, double seconds, CTimeCode* tc, int* info) {
  // LocatePicture checks the reserve only for KLV units. This test covers the bare ones, whose end
  // code lands right after the unit in m_buffer.
  if (size > m_buffer.size() - kEndCodeBytes) return -1;
  CTimeCode at;
  // A position without a timecode does not stop the decode; the frame then carries a default
  // timecode.
  if (!TimeCodeAtSeconds(seconds, at, m_phases > 1)) at = CTimeCode();
  uint32_t offset = 0;
  uint32_t length = 0;
  const int located = qvn::sources::imx::LocatePicture(m_buffer.data(), size, kEndCodeBytes, &offset, &length);
  if (located != 0) return located;
  uint8_t* picture = m_buffer.data() + offset;
  // Written in place over the four bytes after the picture. In a KLV unit these lie within the
  // bytes read, after the value; in a bare unit they are the spare end of m_buffer.
  std::memcpy(picture + length, kSequenceEnd, kEndCodeBytes);
  const uint32_t bytes = length + kEndCodeBytes;
  int r = 0;
  int status = 1;
  m_decodeLock.Lock();
  // Only the first phase of a super-motion frame is decoded now. Phases at 33 or 50 hundredths are
  // stored compressed, which saves decoding those the host never locks.
  if (m_phases == 1 || at.GetHundredths() < 10) {
    r = m_decoder.Decode(picture, bytes, at);
  } else {
    r = m_decoder.StoreCompressedFrame(picture, bytes, &at);
  }
  m_frame.SetAspectRatioCode(m_aspect);
  // Read under the same lock as the decode, because a DecodeInto in between would leave the order
  // of another picture.
  status = m_decoder.IsTopFieldFirst();
  m_decodeLock.Unlock();
  m_current = at;
  m_frame.timeCode = at;
  int64_t first = 0;
  int64_t last = 0;
  m_reader->GetRange(&first, &last);
  m_frame.SetDataRange(first, last);
  if (tc != nullptr) *tc = at;
  if (info != nullptr) *info = status;
  return r;
}

// Decodes into m_frame, not back into the target that holds the bytes. Returns 1 when the target
// has no compressed frame; a null timecode means the target's own.
int CVideoImxNavigator::DecodeStored(CVideoTarget* target, const CTimeCode* tc, int* info) {
  if (target == nullptr) return 1;
  const CYUVFrame* f = target->GetFrame();
  if (f == nullptr || f->fourCC != kCompressed) return 1;
  const uint32_t n = StoredLength(*f);
  m_decodeLock.Lock();
  const int r = m_decoder.Decode(f->buffer + 4, n, tc != nullptr ? *tc : target->timeCode);
  if (info != nullptr) *info = m_decoder.IsTopFieldFirst();
  m_decodeLock.Unlock();
  return r;
}

int CVideoImxNavigator::DecodeInto(const CVideoTarget& source, CVideoTarget* work) {
  const CYUVFrame* f = source.GetFrame();
  if (work == nullptr || f == nullptr || f->fourCC != kCompressed) return -1;
  const uint32_t n = StoredLength(*f);
  // A length of 0 marks the second target of a compressed pair, which has no bytes of its own; its
  // picture is in the target before it.
  if (n == 0) return -1;
  m_decodeLock.Lock();
  // The target is switched and restored within one hold of the lock. Otherwise a concurrent
  // ReadFrame could decode into the work target instead of m_frame.
  m_decoder.m_pTarget = work;
  m_decoder.SetTarget(work);
  int r = m_decoder.Decode(f->buffer + 4, n, source.timeCode);
  const int order = m_decoder.IsTopFieldFirst();
  m_decoder.m_pTarget = &m_frame;
  m_decoder.SetTarget(&m_frame);
  m_decodeLock.Unlock();
  // Results of 0 and above are field orders, so a positive decoder error is negated: 2 becomes -2
  // and callers can test for order >= 0.
  if (r != 0) return r < 0 ? r : -r;
  // UnpackIMXFields reads the phase from the hundredths of this timecode, so the work target must
  // carry the source's.
  work->timeCode = source.timeCode;
  work->SetAspectRatioCode(f->aspectCode);
  return order;
}

// Seeks to the timecode, clamped to the file's limits, and lets GetNextFrame read from there.
// Returns -1 without a reader and 1 when the limits cannot be read.
int CVideoImxNavigator::GetFrameAt(CTimeCode tc, int* info) {
  if (!m_reader) return -1;
  if (!RefreshLimits(true)) return 1;
  const int r = SeekClamped(tc.GetFieldCount(), nullptr);
  if (r != 0) return r;
  return GetNextFrame(nullptr, info);
}

int CVideoImxNavigator::Goto(CTimeCode tc, CTimeCode* reached) {
  if (reached != nullptr) *reached = CTimeCode();
  if (!m_reader) return -1;
  const uint32_t count = tc.GetFieldCount();
  // Limits are read again only when unknown or when the request lies past the known end, so
  // ordinary seeks in a growing file stay cheap.
  if ((!m_limitsKnown || count > m_end) && !RefreshLimits(true)) return 1;
  uint32_t clamped = 0;
  const int r = SeekClamped(count, &clamped);
  // A failed seek is the answer: the reader has not moved.
  if (r != 0) return r;
  // Reports the clamped position, which differs from the request when that lay outside the limits.
  if (reached != nullptr) *reached = CTimeCode(clamped, m_videoSystem);
  return 0;
}

int CVideoImxNavigator::GotoFirstTc(CTimeCode* tc) {
  if (tc != nullptr) *tc = CTimeCode();
  if (!m_reader || !RefreshLimits(true)) return -1;
  const int r = m_reader->GoToDataStart();
  if (r == 0 && tc != nullptr) *tc = CTimeCode(m_first, m_videoSystem);
  return r;
}

int CVideoImxNavigator::GotoLastTc(CTimeCode* tc) {
  if (tc != nullptr) *tc = CTimeCode();
  if (!m_reader || !RefreshLimits(true)) return -1;
  const int r = m_reader->GoToDataEnd();
  if (r == 0 && tc != nullptr) {
    // m_end is exclusive, so the last frame starts one frame's fields before it: with limits 0 to
    // 100 and 2 fields per frame it is 98. A clip shorter than one frame gives m_first.
    const uint32_t step = static_cast<uint32_t>(TcGetFieldsPerFrame(m_videoSystem));
    *tc = CTimeCode(m_end >= m_first + step ? m_end - step : m_first, m_videoSystem);
  }
  return r;
}

// A null timecode, or limits that cannot be read again, count as the end.
bool CVideoImxNavigator::IsAtEnd(const CTimeCode* tc) {
  if (tc == nullptr) return true;
  if (m_limitsKnown && tc->GetFieldCount() < m_end) return false;
  // A growing file may have moved its end.
  return !(RefreshLimits(true) && tc->GetFieldCount() < m_end);
}

// ---- source ----

CBufferizedVideoImxDecoder::CBufferizedVideoImxDecoder(std::string creationText)
    : CBufferizedVideoImxDecoder(std::move(creationText), std::make_unique<CVideoImxNavigator>()) {}

// m_work is the scratch target into which LockVideoTarget has kept frames decoded.
CBufferizedVideoImxDecoder::CBufferizedVideoImxDecoder(std::string creationText,
                                                       std::unique_ptr<CVideoImxNavigator> navigator)
    : CIntraFrameSource(std::move(creationText), std::move(navigator)), m_work(new CVideoFrameInfos()) {
  m_navigator->m_pDecoder->SetName(m_text);
}

bool CBufferizedVideoImxDecoder::Open(const char* path, const char* options) {
  using qvn::sources::TokenStartsWith;
  // The settings are reset first, so that opening again does not inherit options from the call
  // before.
  bool skip = false;
  m_fullResolution = false;
  m_refreshLimits = false;
  bool noSuperMotion = false;
  bool legacy = false;
  for (const std::string& token : qvn::sources::OptionTokens(options)) {
    if (TokenStartsWith(token, "-skipfield", 0, true, true)) {
      skip = true;
    } else if (TokenStartsWith(token, "--fullres", 0, true, true)) {
      m_fullResolution = true;
    } else if (TokenStartsWith(token, "-refresh_limits", 15, false, true)) {
      m_refreshLimits = true;
    } else if (TokenStartsWith(token, "-NoSM", 5, false, true)) {
      noSuperMotion = true;
    } else if (TokenStartsWith(token, "-ForceLegacy", 12, false, true)) {
      legacy = true;
    }
  }
  // This source's own reader requests, not a word other sources' readers copy.
  uint32_t flags = CVrkDataReader::kInitialFlags | qvn::sources::kReaderSuperMotion;
  if (noSuperMotion) flags &= ~qvn::sources::kReaderSuperMotion;
  if (legacy) flags |= qvn::sources::kReaderForceLegacy;
  // Both calls must come before the base Open: the navigator's Open uses the reader flags and may
  // clear skip field for super motion, which a later call would undo.
  m_navigator->SetReaderFlags(flags);
  m_navigator->SetSkipField(skip);
  return IVideoBufferizedDecoder::Open(path, options);
}

int CBufferizedVideoImxDecoder::GetTcIn(CTimeCode* in, CTimeCode* out, bool*) {
  return OutputRange(in, out, false, m_singleTarget);
}

int CBufferizedVideoImxDecoder::GetFieldsPerStep() {
  return m_navigator->IsSkipField() ? 1 : IVideoBufferizedDecoder::GetFieldsPerStep();
}

// Returns with the buffer locked, also when the buffer is empty, so the caller has to unlock it.
// The map needs room for kVideoSourceMapSize characters and gets one per target, front to back:
// with two decoded frames and the third target current it reads "-_|_".
bool CBufferizedVideoImxDecoder::LockRange(CTimeCode* first, CTimeCode* last, char* map, const CTimeCode* current) {
  LockBuffer();
  if (first != nullptr) *first = m_buffer.empty() ? CTimeCode() : m_buffer.front()->timeCode;
  if (last != nullptr) *last = m_buffer.empty() ? CTimeCode() : m_buffer.back()->timeCode;
  if (map != nullptr && current != nullptr && current->IsValid()) {
    size_t n = 0;
    for (auto it = m_buffer.begin(); it != m_buffer.end() && n + 1 < kVideoSourceMapSize; ++it, ++n) {
      const CVideoTarget* t = *it;
      // Tested first, so a target still compressed shows as a star even when it is the current
      // one.
      if (IsCompressed(t)) {
        map[n] = '*';
      } else if (t->timeCode.GetFieldCount() == current->GetFieldCount()) {
        map[n] = '|';
      } else {
        const CVideoFrameInfos* infos = t->GetInfos();
        map[n] = infos != nullptr && infos->pictureStructure == 1 ? '-' : '_';
      }
    }
    map[n] = '\0';
  }
  return true;
}

int CBufferizedVideoImxDecoder::DecodeFrame(CVideoTarget* first, CVideoTarget* second, int info) {
  return UnpackIMXFields(&m_navigator->m_frame, first, second, info);
}

// Turns one frame into its targets in one of two ways. A decoded frame is converted and cropped by
// ConvertFrame; a compressed one is copied whole into the first target, with the second only
// allocated and stamped. Returns 0 on success.
int CBufferizedVideoImxDecoder::UnpackIMXFields(CVideoTarget* source, CVideoTarget* first, CVideoTarget* second,
                                                int order) {
  CYUVFrame* src = source != nullptr ? source->GetFrame() : nullptr;
  // Used when the input is unusable, so that the targets do not keep an earlier picture.
  auto freeTargets = [&] {
    if (first != nullptr && first->GetFrame() != nullptr) first->GetFrame()->Free();
    if (second != nullptr && second->GetFrame() != nullptr) second->GetFrame()->Free();
  };
  if (src == nullptr || src->buffer == nullptr) {
    LOG4CXX_ERROR(SourceLogger(), "CBufferizedVideoImxDecoder::UnpackFields - NULL Src ["
                                      << (src != nullptr ? "datas" : "YUVFrame") << "] !");
    freeTargets();
    return -1;
  }
  const bool pairs = m_navigator->HasTwoFields() != 0;
  if (first == nullptr || first->GetFrame() == nullptr || (pairs && second == nullptr)) {
    LOG4CXX_ERROR(SourceLogger(), "CBufferizedVideoImxDecoder::UnpackFields - NULL Tgt !");
    freeTargets();
    return -1;
  }
  bool orderFlag = order == 1;
  // At 33 hundredths the fields of a kept frame swap roles: order 1 stamps the first target 2 and
  // the second 1.
  if (source->timeCode.GetHundredths() == 33) orderFlag = !orderFlag;
  const int coded = src->height;
  int active = coded;
  bool progressive = false;
  if (!m_fullResolution) {
    // Coded heights are padded, so the active height is chosen by range: 1088 coded lines give
    // 1080. Full resolution skips this and keeps every coded line.
    if (coded >= 1080) {
      active = 1080;
    } else if (coded >= 720) {
      active = 720;
      progressive = true;
    } else {
      // 480 active lines in every NTSC system, 576 else.
      const VrkTbx::VideoSystem vs = m_navigator->m_videoSystem;
      const bool ntsc = vs == VrkTbx::VS_NTSC_DROP || vs == VrkTbx::VS_NTSC || vs == VrkTbx::VS_FIELD_NTSC_DROP ||
                        vs == VrkTbx::VS_FIELD_NTSC;
      active = ntsc ? 480 : 576;
    }
  }

  if (src->fourCC != kCompressed) {
    int offset = 0;
    // Blanking lines above a standard-definition picture; a picture shorter
    // than its system's active height keeps all its lines.
    if (!m_fullResolution) offset = coded < 720 ? std::max(coded - active, 0) : active - coded;
    // The offset is positive for lines to drop above a standard-definition picture and zero or
    // negative for taller ones: 608 coded lines with 576 active give 32, 1088 with 1080 give -8.
    const int r = m_helper.ConvertFrame(source, m_singleTarget, first, second, m_helper.ownOptions, !progressive,
                                        order, offset, 0);
    if (r == 0 && second != nullptr && LaterPhase(source->timeCode)) {
      if (first->GetInfos() != nullptr) first->GetInfos()->pictureStructure = order != 0 ? 2 : 1;
      if (second->GetInfos() != nullptr) second->GetInfos()->pictureStructure = order != 0 ? 1 : 2;
    }
    return r;
  }

  // Kept compressed: the first target carries the bytes, the second none.
  const bool whole = m_navigator->IsSkipField() || progressive;
  // Interlaced targets get half the lines each, such as 288 of 576.
  const int lines = whole ? active : active / 2;
  const uint32_t length = StoredLength(*src);
  auto allocate = [&](CVideoTarget* t, const char* which) {
    CYUVFrame* f = t->GetFrame();
    int rows = lines;
    // Room for the compressed bytes whatever the field size.
    while (rows < 0xFFFF && static_cast<uint64_t>(src->width) * static_cast<uint64_t>(rows) * 2u < length + 4u)
      rows *= 2;
    // The loop above counts two bytes per pixel: 720 by 288 holds 414720 bytes, so a 500000-byte
    // picture doubles the rows to 576. The real size depends on the chroma format, hence the check
    // of TotalSize after the allocation.
    if (f->MemAlloc(src->width, static_cast<uint16_t>(rows), src->chromaFormat, kCompressed) == 0 &&
        f->TotalSize() >= length + 4u) {
      return true;
    }
    char line[160];
    LOG4CXX_ERROR(SourceLogger(), std::string("CBufferizedVideoImxDecoder::UnpackFields - FAILED to allocate ") +
                                      which + " datas !");
    std::snprintf(line, sizeof line, "SrcFrame W - %li / H - %li [%li] / C - %i / 4CC - 0x%08X",
                  static_cast<long>(src->width), static_cast<long>(coded), static_cast<long>(active),
                  src->chromaFormat, src->fourCC);
    LOG4CXX_ERROR(SourceLogger(), line);
    std::snprintf(line, sizeof line, "%s YSz - %li / UVSz - %li", which, static_cast<long>(f->lumaSize),
                  static_cast<long>(f->chromaSize));
    LOG4CXX_ERROR(SourceLogger(), line);
    return false;
  };
  // Kind 3 marks a whole frame, 1 and 2 the single fields.
  auto stamp = [&](CVideoTarget* t, int kind) {
    if (source->GetInfos() != nullptr) t->SetFrame(nullptr, source->GetInfos(), false);
    t->CopyTimeCodesFrom(*source);
    t->SetAspectRatioCode(src->aspectCode);
    if (t->GetInfos() != nullptr) t->GetInfos()->pictureStructure = kind;
  };
  if (!allocate(first, "FirstField")) return -1;
  stamp(first, whole ? 3 : (orderFlag ? 1 : 2));
  if (second != nullptr) {
    if (!allocate(second, "SecondField")) return -1;
    stamp(second, orderFlag ? 2 : 1);
    second->timeCode.AddFields(1);
    // Length 0 tells StoredLength that this target has no bytes. LockVideoTarget therefore decodes
    // the pair from the first target.
    const uint32_t none = 0;
    std::memcpy(second->GetFrame()->buffer, &none, 4);
  }
  // Copies the length word along with the picture; allocate has made sure that both fit.
  std::memcpy(first->GetFrame()->buffer, src->buffer, length + 4u);
  return 0;
}

// Turns the distance in fields from the front or back target into a count of targets. Timecodes
// beyond the chosen end give 0 or a count past the buffer, so callers compare the result with the
// buffer's size. LockVideoTarget calls this with the buffer already locked, so the lock has to
// nest.
int CBufferizedVideoImxDecoder::GetBufferIndex(const CTimeCode* tc, bool fromFront) {
  LockBuffer();
  int64_t index = 0;
  if (!m_buffer.empty() && tc != nullptr) {
    const CTimeCode& front = m_buffer.front()->timeCode;
    const CTimeCode& back = m_buffer.back()->timeCode;
    if (fromFront) {
      index = tc->GetFieldCount() > front.GetFieldCount()
                  ? static_cast<int64_t>(tc->GetFieldCount()) - front.GetFieldCount() : 0;
    } else {
      index = back.GetFieldCount() > tc->GetFieldCount()
                  ? static_cast<int64_t>(back.GetFieldCount()) - tc->GetFieldCount() : 0;
    }
    const int phases = m_navigator->Phases();
    if (phases > 1) {
      if (m_navigator->HasTwoFields() != 0) {
        // Each frame holds a pair of targets per phase. With 3 phases, 5 fields from the front is
        // the second field of the third frame: 1 + 2 * 3 * 2 = 13.
        index = (index % 2) + (index / 2) * phases * 2;
        if (tc->GetHundredths() != 0) {
          // Unsigned: hundredths below the front's fall outside the buffer.
          // trunc(d * phases / 100 + 0.02) in whole numbers.
          const int64_t d = static_cast<int64_t>(tc->GetHundredths()) - front.GetHundredths();
          // The 2 makes up for hundredths being cut: phase 33 of 3 gives 99 + 2 = 101 and so 1,
          // where 99 alone would give 0. The 13 above then becomes 15.
          const int64_t scaled = d * phases + 2;
          const uint32_t extra = static_cast<uint32_t>(scaled >= 0 ? scaled / 100 : -((-scaled + 99) / 100));
          index += 2 * static_cast<int64_t>(extra);
        }
      } else {
        // With one target per phase no pairs are kept together: 2 phases, 3 fields and 50
        // hundredths give 3 * 2 + 1 = 7.
        index = index * phases;
        if (tc->GetHundredths() != 0)
          index += static_cast<int64_t>(tc->GetHundredths()) * phases / 100;
      }
    } else if (m_navigator->IsSkipField()) {
      // Skip field keeps one target for every two fields, so a distance of 6 fields is index 3.
      index >>= 1;
    }
  }
  UnlockVideoTarget();
  if (index < 0) index = 0;
  return index > INT32_MAX ? INT32_MAX : static_cast<int>(index);
}

// Returns the target with the buffer still locked, for the caller to unlock; only a null result
// has released the lock. A target still compressed is decoded here, on first use.
CVideoTarget* CBufferizedVideoImxDecoder::LockVideoTarget(const CTimeCode* tc) {
  LockBuffer();
  if (tc != nullptr && !m_buffer.empty() && *tc >= m_buffer.front()->timeCode) {
    const int i = GetBufferIndex(tc, true);
    if (i >= 0 && static_cast<size_t>(i) < m_buffer.size()) {
      auto it = m_buffer.begin();
      std::advance(it, i);
      CVideoTarget* target = *it;
      // A mismatch is only printed; the target found by index is returned all the same.
      if (target->timeCode.GetFieldCount() != tc->GetFieldCount()) {
        char asked[CTimeCode::kTextSize];
        char given[CTimeCode::kTextSize];
        std::printf("Tc asked [%s.%li] != Tc given [%s.%li]\n", tc->Format(asked, 1),
                    static_cast<long>(tc->GetHundredths()), target->timeCode.Format(given, 1),
                    static_cast<long>(target->timeCode.GetHundredths()));
      }
      if (IsCompressed(target)) {
        if (m_navigator->IsSkipField()) {
          // The target is both source and destination. Decoding goes to m_work first, because
          // unpacking allocates the target's frame anew over the compressed bytes.
          const int order = m_navigator->DecodeInto(*target, &m_work);
          if (order >= 0) UnpackIMXFields(&m_work, target, nullptr, order);
        } else if (target->timeCode.IsSecondField() && it != m_buffer.begin()) {
          // The bytes of both fields are in the target before this one, so the pair is unpacked
          // together, and locking the other field later finds it decoded.
          CVideoTarget* previous = *std::prev(it);
          const int order = m_navigator->DecodeInto(*previous, &m_work);
          if (order >= 0) UnpackIMXFields(&m_work, previous, target, order);
        } else if (std::next(it) != m_buffer.end()) {
          // A first field needs its partner in the buffer to receive the second half; if it is the
          // last target it stays compressed.
          CVideoTarget* next = *std::next(it);
          const int order = m_navigator->DecodeInto(*target, &m_work);
          if (order >= 0) UnpackIMXFields(&m_work, target, next, order);
        }
      }
      m_lastLocked = *tc;
      return target;
    }
  }
  UnlockVideoTarget();
  return nullptr;
}
