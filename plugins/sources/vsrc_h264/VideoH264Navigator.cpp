/*
 * Plays an H.264 elementary stream by frame number: Open scans the file into an index of access
 * units, and Deliver turns a frame number into a picture. Deliver counts pictures out of one
 * running decoder, Pull feeds that decoder unit by unit until a picture comes out, and Unpack
 * copies it into the frame handed out. The positioning calls decode nothing: they move m_next,
 * from which the next read starts. m_loader marks the stream as open, and Open sets it only once
 * the index and the sequence parameter set have proved readable.
 */
#include "plugins/sources/vsrc_h264/VideoH264Navigator.h"

#include <cstring>

#include "imaging/frame/FourCC.h"
#include "plugins/sources/framework/SourceLog.h"
#include "vrkdatareader/extractors/ByteSource.h"
#include "vrkdatareader/extractors/FileLoader.h"

CVideoH264Navigator::CVideoH264Navigator(std::string creationText) : IVideoNavigator(std::move(creationText)) {}

// m_packed is declared after m_decoder and so is destroyed before it. Close drops the decoder
// while the target it points to still exists.
CVideoH264Navigator::~CVideoH264Navigator() { Close(); }

int CVideoH264Navigator::Open(const char* path, int) {
  Close();
  if (path == nullptr || *path == '\0') return 0;
  std::unique_ptr<IMpegByteSource> bytes = OpenMpegByteSource(path);
  if (!bytes) return 0;
  auto loader = std::make_unique<CMpegFileLoader>(std::move(bytes));
  if (!m_index.Build(*loader)) {
    LOG4CXX_INFO(SourceLogger(), "No H.264 elementary stream in '" << LoggedMedia(path) << "'");
    return 0;
  }
  zok::h264_header_struct header;
  CH264Decoder analyser;
  const std::vector<uint8_t>& sps = m_index.SequenceParameterSet();
  if (analyser.AnalyseSequenceParameterSets(sps.data(), static_cast<uint32_t>(sps.size()), header) != 0) {
    LOG4CXX_ERROR(SourceLogger(), "Unreadable sequence parameter set in '" << LoggedMedia(path) << "'");
    m_index.Clear();
    return 0;
  }
  m_interlaced = header.interlaced;
  m_videoSystem = VrkTbx::ClampVideoSystem(header.videoSystem);
  if (m_videoSystem == VrkTbx::VS_NONE) m_videoSystem = VrkTbx::VS_PAL;
  m_first = 0;
  // FieldsPerFrame reads m_videoSystem, so the system has to be settled first. m_end is exclusive:
  // 100 units of two fields give 200, and the last frame starts at field 198.
  m_end = static_cast<uint32_t>(m_index.Count()) * FieldsPerFrame();
  m_limitsKnown = true;
  m_loader = std::move(loader);
  m_next = 0;
  m_decoder.reset();
  LOG4CXX_INFO(SourceLogger(), "H.264 stream of " << m_index.Count() << " pictures, video system " << m_videoSystem
                                                  << (m_interlaced ? ", interlaced" : ", progressive"));
  return 1;
}

void CVideoH264Navigator::Close() {
  m_decoder.reset();
  m_loader.reset();
  m_index.Clear();
  m_limitsKnown = false;
  m_hasPicture = false;
  m_next = 0;
}

// Open has already fixed the limits, so nothing is read again. Without a loader the flag stays as
// it is and the result is false.
bool CVideoH264Navigator::RefreshInOutSys() { return m_loader != nullptr && (m_limitsKnown = true); }

CTimeCode CVideoH264Navigator::FrameTimeCode(size_t frame) const {
  return CTimeCode(m_first + static_cast<uint32_t>(frame) * FieldsPerFrame(), m_videoSystem);
}

// Both fields of a frame lead to it: with m_first 0 and two fields per frame, fields 20 and 21
// give frame 10. The index must not be empty, or Count() - 1 would wrap round.
size_t CVideoH264Navigator::FrameOf(const CTimeCode& tc) const {
  if (!tc.IsValid() || tc.GetFieldCount() <= m_first) return 0;
  const size_t frame = (tc.GetFieldCount() - m_first) / FieldsPerFrame();
  return frame < m_index.Count() ? frame : m_index.Count() - 1;
}

void CVideoH264Navigator::Restart(size_t frame) {
  m_decoder = std::make_unique<CH264Decoder>();
  m_decoder->m_pTarget = &m_packed;
  m_decoder->SetPlanarOutput(true);
  // Feeding and counting start at the same unit because each unit stands for one picture. When
  // frame 30 is asked and the IDR units are 0 and 24, both start at 24.
  m_feed = m_index.EntryBefore(frame);
  m_needParameterSets = m_feed != 0;
  m_decodedNext = m_feed;
  m_draining = false;
  ++m_starts;
}

int CVideoH264Navigator::Pull() {
  for (;;) {
    uint8_t ready = 0;
    // Finished pictures are taken out before more data goes in. With reordered pictures, several
    // units may be pushed before the first one is ready.
    const int r = m_decoder->PullPicture(&ready);
    if (r != 0) return r;
    if (ready != 0) return 0;
    if (m_feed < m_index.Count()) {
      const CH264StreamIndex::Unit& unit = m_index.Units()[m_feed++];
      m_unit.clear();
      if (m_needParameterSets) {
        // A stream may carry its parameter sets only at its start: a decoder
        // started further on gets them first.
        for (const std::vector<uint8_t>* set : {&m_index.SequenceParameterSet(), &m_index.PictureParameterSet()}) {
          if (set->empty()) continue;
          m_unit.insert(m_unit.end(), {0, 0, 0, 1});
          m_unit.insert(m_unit.end(), set->begin(), set->end());
        }
        m_needParameterSets = false;
      }
      // The unit goes behind any parameter sets already placed in the buffer: sets of 20 and 6
      // bytes, each with its 4-byte start code, put it at 34.
      const size_t at = m_unit.size();
      m_unit.resize(at + unit.size);
      size_t got = 0;
      while (got < unit.size) {
        const int64_t n = m_loader->Read(unit.offset + got, m_unit.data() + at + got, unit.size - got);
        if (n <= 0) return -1;
        got += static_cast<size_t>(n);
      }
      uint32_t pushed = 0;
      const int p = m_decoder->PushData(m_unit.data(), static_cast<uint32_t>(m_unit.size()), &pushed);
      if (p != 0) return p;
      continue;
    }
    if (m_draining) return kEnd;
    // The end is signalled once, and the loop then goes on pulling the pictures the decoder still
    // holds back for reordering. Only when none is left does the next pass return kEnd.
    m_draining = true;
    m_decoder->SetEndOfStream(true);
  }
}

bool CVideoH264Navigator::Unpack() {
  const CYUVFrame* src = m_packed.GetFrame();
  CYUVFrame* dst = m_frame.GetFrame();
  if (src == nullptr || dst == nullptr || src->buffer == nullptr || src->fourCC != fourcc::YYUV) return false;
  // This format takes two bytes per pixel, so 1920 by 1080 needs 4147200 bytes. The source buffer
  // must hold at least that much before the copy.
  const size_t size = size_t(src->width) * src->height * 2;
  if (src->width < 2 || src->TotalSize() < size) return false;
  if (dst->MemAlloc(src->width, src->height, 2, fourcc::YYUV) != 0) return false;
  std::memcpy(dst->buffer, src->buffer, size);
  dst->progressive = src->progressive;
  dst->aspectCode = src->aspectCode;
  m_frame.SetFrame(nullptr, m_packed.GetInfos(), false);
  return true;
}

int CVideoH264Navigator::Deliver(size_t frame, CTimeCode* tc, int* token) {
  if (!m_loader) return -1;
  if (frame >= m_index.Count()) return kEnd;
  // A running decoder goes on when FRAME lies ahead of it in the same run
  // from an IDR; anything else starts again from the IDR before FRAME.
  if (!m_decoder || frame < m_decodedNext || m_index.EntryBefore(frame) > m_decodedNext) Restart(frame);
  m_hasPicture = false;
  // Pictures before the wanted one are decoded and passed over. With IDR units at 0 and 24 and the
  // decoder due to give 10, frame 20 takes eleven pulls, while frame 30 restarts at 24 and takes
  // seven.
  while (m_decodedNext <= frame) {
    const int r = Pull();
    if (r != 0) {
      // After a failure the count may no longer match the decoder's output, so the decoder is
      // dropped and the next read starts a new one.
      m_decoder.reset();
      return r;
    }
    ++m_decodedNext;
  }
  if (!Unpack()) return -1;
  m_hasPicture = true;
  const CTimeCode at = FrameTimeCode(frame);
  m_frame.timeCode = at;
  if (CVideoFrameInfos* infos = m_frame.GetInfos()) infos->time = TcToSeconds(at);
  m_next = frame + 1;
  m_delivered = true;
  if (tc != nullptr) *tc = at;
  if (token != nullptr) *token = 1;
  return 0;
}

int CVideoH264Navigator::GetNextFrame(CTimeCode* tc, int* token) { return Deliver(m_next, tc, token); }

int CVideoH264Navigator::GetPrevFrame(CTimeCode* tc, int* token) {
  if (!m_loader) return -1;
  // m_next lies one past a delivered picture but exactly on a position: after frame 30 was
  // delivered it is 31 and the result is 29, after a positioning at 24 it is 23.
  const size_t back = m_delivered ? 2 : 1;
  if (m_next < back) return kEnd;
  return Deliver(m_next - back, tc, token);
}

int CVideoH264Navigator::GetFrameAt(CTimeCode tc, int* token) {
  if (!m_loader) return -1;
  // A time past the end is refused here, whereas Goto lets FrameOf clamp it to the last frame.
  if (tc.IsValid() && tc.GetFieldCount() >= m_end) return kEnd;
  return Deliver(FrameOf(tc), nullptr, token);
}

int CVideoH264Navigator::Goto(CTimeCode tc, CTimeCode* reached) {
  if (!m_loader) return -1;
  const size_t entry = m_index.EntryBefore(FrameOf(tc));
  m_delivered = false;
  m_next = entry;
  if (reached != nullptr) *reached = FrameTimeCode(entry);
  return 0;
}

int CVideoH264Navigator::GotoFirstTc(CTimeCode* tc) {
  if (!m_loader) return -1;
  m_delivered = false;
  m_next = 0;
  if (tc != nullptr) *tc = FrameTimeCode(0);
  return 0;
}

int CVideoH264Navigator::GotoLastTc(CTimeCode* tc) {
  if (!m_loader) return -1;
  m_delivered = false;
  // The position is one past the last frame, so GetPrevFrame gives the last picture and
  // GetNextFrame gives kEnd, although tc receives the last frame's own timecode.
  m_next = m_index.Count();
  if (tc != nullptr) *tc = FrameTimeCode(m_index.Count() - 1);
  return 0;
}
