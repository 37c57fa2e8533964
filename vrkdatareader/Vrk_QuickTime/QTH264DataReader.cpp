/*
 * Delivers the H.264 samples of a QuickTime movie with their NAL length prefixes turned into start
 * codes. Initialize reads the avcC sample description, which yields the length size, the
 * parameter-set header and the scan mode that the other methods depend on. When each sample holds
 * a single field, two samples are joined into one frame, and reading backwards and seeking then
 * land on a frame's first field. Forward and backward reads of such frames share ReadUnit, while
 * position, pending header and last time live in the base reader.
 */
#include "vrkdatareader/Vrk_QuickTime/QTH264DataReader.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <log4cxx/logger.h>

#include "mediavocab/codec/CodecHelpers.h"
#include "platform/codec/H264Syntax.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "vrkdatareader/base/ReaderLog.h"
#include "zok/core/parsers/h264_parser.h"

// Writes the value big-endian in n bytes: 0x1234 becomes 12 34 for n = 2 and 00 00 12 34 for n =
// 4.
std::shared_ptr<zok::IBuffer> MakeNalLengthPrefix(uint32_t value, uint32_t n) {
  auto b = zok::CreateBuffer();
  b->Allocate(n);
  uint8_t bytes[4] = {};
  for (uint32_t i = 0; i < n && i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (n - 1 - i)));
  b->SetData(bytes, n);
  return b;
}

// Joins the first SPS and the first PPS; further sets in either list are left out, and an empty
// list adds nothing. The sets get length prefixes of the samples' own size, not start codes, so
// one conversion pass can walk a header and the sample behind it.
std::shared_ptr<zok::IBuffer> BuildParameterSetHeader(const std::shared_ptr<QTReader::VideoSampleDescriptionExtensionAvcc>& avcc) {
  auto out = zok::CreateBuffer();
  const uint32_t n = avcc->GetNalLengthSize();
  auto add = [&](const QTReader::ParameterSetList& list) {
    if (list.empty()) return;
    const auto& set = list.front();
    auto prefix = MakeNalLengthPrefix(set->GetDataSize(), n);
    out->Reserve(out->GetDataSize() + set->GetDataSize() + prefix->GetDataSize());
    out->Append(prefix);
    out->Append(set);
  };
  add(avcc->GetSequenceParameterSets());
  add(avcc->GetPictureParameterSets());
  return out;
}

namespace {

[[noreturn]] void Fail(const std::string& text) { throw std::runtime_error(text + "\n"); }

// Calls onPrefix with the offset of each length prefix, once its unit is known to lie inside the
// buffer, and returns the end of the last whole unit. A remainder of four bytes or fewer ends the
// walk and is not counted. With size 20 and n = 4, a unit of 5 bytes ends at 9 and one of 4 bytes
// at 17; the 3 bytes left stop it, and 17 is returned.
template <class F>
uint32_t WalkNalUnits(uint32_t size, uint32_t n, const uint8_t* data, F&& onPrefix) {
  uint64_t p = 0;
  if (size <= 4) return 0;
  do {
    if (size - p < n) Fail("Buffer too small to read NAL Unit Length");
    uint64_t len = 0;
    for (uint32_t i = 0; i < n; ++i) len = (len << 8) | data[p + i];
    // Summed in 64 bits, so a huge 4-byte length cannot wrap round and pass the check below.
    const uint64_t end = p + n + len;
    if (end > size) {
      std::ostringstream s;
      s << "Invalid Nal lenght, outside buffer (" << end << " > " << size << ")";
      Fail(s.str());
    }
    onPrefix(p);
    p = end;
  } while (size - p > 4);
  return static_cast<uint32_t>(p);
}

}  // namespace

uint32_t GetWholeNalUnitsSize(const uint8_t* data, uint32_t size, uint32_t n) {
  return WalkNalUnits(size, n, data, [](uint64_t) {});
}

// Works in place: a prefix and its start code have the same length, 00 00 01 for three bytes and
// 00 00 00 01 for four, so no payload moves. Other length sizes throw.
void ConvertNalLengthPrefixesToStartCodes(uint8_t* data, uint32_t size, uint32_t n) {
  if (n < 3 || n > 4) Fail("Not ready for this size of nalUnitLength");
  static const uint8_t kStart[4] = {0, 0, 0, 1};
  // The prefixes are read before they are overwritten.
  std::vector<uint64_t> at;
  // Collecting all offsets first also means that a bad length further on throws before a single
  // byte has been changed.
  WalkNalUnits(size, n, data, [&](uint64_t p) { at.push_back(p); });
  for (uint64_t p : at) std::memcpy(data + p, kStart + (4 - n), n);
}

int32_t CQTH264DataReader::Initialize(int32_t nMode) {
  const int32_t r = CQTDataReader::Initialize(nMode);
  if (r != 0) return r;
  // Pairing fields in ReadUnit counts on each base read advancing by one sample, not by a group of
  // pictures.
  m_bLongGop = false;
  return ReadSampleDescription();
}

// Returns 0 when there is no active video track, 6 when the description is missing, cannot be
// parsed or is not exactly one video entry, and 7 when it has no avcC extension or no readable
// SPS.
int32_t CQTH264DataReader::ReadSampleDescription() {
  try {
    if (!m_pActiveTrack || !m_pActiveTrack->IsHandler("vide")) return 0;
    const void* data = nullptr;
    uint32_t size = 0;
    if (!m_pActiveTrack->GetSampleDescriptionData(&data, &size)) return 6;
    QTReader::SampleDescriptionList list;
    QTReader::ParseSampleDescriptionList(static_cast<const uint8_t*>(data), size, list);
    if (list.size() != 1) return 6;
    auto* video = dynamic_cast<QTReader::CVideoSampleDescription*>(list[0].get());
    if (!video) return 6;
    auto it = video->extensions.find(QTFourCC("avcC"));
    if (it == video->extensions.end()) return 7;
    auto avcc = std::dynamic_pointer_cast<QTReader::VideoSampleDescriptionExtensionAvcc>(it->second);
    if (!avcc) return 7;
    // The scan mode comes from the first SPS: a movie without a readable one
    // cannot say what it holds.
    const auto sps = avcc->GetSequenceParameterSets();
    if (sps.empty()) {
      LOG4CXX_ERROR(VrkReaderLogger(), "CQTH264DataReader::ReadSampleDescription QTH264DataReader avcC holds no SPS");
      return 7;
    }
    m_pSps = sps.front();
    // Zero means unknown and makes IsProgressive fall back on the video system; 1 is interlaced, 2
    // progressive.
    m_nScanMode = 0;
    try {
      zok::H264Parser parser;
      zok::h264_header_struct header;
      parser.AnalyseSequenceParametersSets(m_pSps->GetInnerBuffer(), m_pSps->GetDataSize(), header);
      m_nScanMode = header.interlaced ? 1 : 2;
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(VrkReaderLogger(), "CQTH264DataReader::ReadSampleDescription QTH264DataReader the SPS of avcC cannot be read: "
                                           << e.what());
      return 7;
    }
    m_nNalLengthSize = avcc->GetNalLengthSize();
    m_pHeader = BuildParameterSetHeader(avcc);
    // Must come last: it needs the SPS, the scan mode and the NAL length size set above.
    DetectFieldSamples();
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CQTH264DataReader::ReadSampleDescription QTH264DataReader " << e.what());
    return 6;
  }
}

int32_t CQTH264DataReader::GetFrameHeader(uint8_t* pDest) {
  if (!m_pHeader || m_pHeader->GetDataSize() == 0) return 0;
  if (pDest) std::memcpy(pDest, m_pHeader->GetInnerBuffer(), m_pHeader->GetDataSize());
  return static_cast<int32_t>(m_pHeader->GetDataSize());
}

// Shrinks *pnSize to the whole NAL units and rewrites their prefixes. Malformed data is logged and
// gives -1 instead of an exception.
int32_t CQTH264DataReader::Convert(uint8_t* data, uint32_t* pnSize, const char* where) {
  try {
    const uint32_t s = *pnSize;
    *pnSize = GetWholeNalUnitsSize(data, s, m_nNalLengthSize);
    // Takes the untrimmed size, so this walk visits the same units as the one before it.
    ConvertNalLengthPrefixesToStartCodes(data, s, m_nNalLengthSize);
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(VrkReaderLogger(), where << " QTH264DataReader " << e.what());
    return -1;
  }
}

// Decides whether samples must be paired. The defaults stand unless the SPS is interlaced and
// allows field pictures, the video system is a field-rate one, and the first two samples prove to
// be fields of one frame.
void CQTH264DataReader::DetectFieldSamples() {
  m_bFieldSamples = false;
  m_nFrameNumBits = 4;
  m_bFrameMbsOnly = true;
  m_bSeparateColourPlanes = false;
  if (!m_pSps || m_pSps->GetDataSize() < 2 || m_nScanMode != 1) return;
  const std::optional<qvn::h264::SliceLayout> layout =
      qvn::h264::ReadSliceLayout(m_pSps->GetInnerBuffer(), m_pSps->GetDataSize());
  if (!layout) return;
  m_bSeparateColourPlanes = layout->separateColourPlanes;
  m_bFrameMbsOnly = layout->frameMbsOnly;
  if (m_bFrameMbsOnly) return;
  m_nFrameNumBits = layout->frameNumBits;
  // Samples at a field rate whose first two are the fields of one frame.
  if (!m_pActiveTrack || m_nVideoSystem < VrkTbx::VS_FIELD_PAL || m_nVideoSystem > VrkTbx::VS_FIELD_NTSC) return;
  // PeekPicture parses slices with the layout members, so they have to be filled in before this
  // call.
  const SlicePicture first = PeekPicture(0, 0);
  if (!first.known || first.structure == 0 || !IsSecondField(0, 1)) return;
  m_bFieldSamples = true;
  // The frame rate's interlaced system counts in fields of the same length.
  m_nVideoSystem = static_cast<VrkTbx::VideoSystem>(m_nVideoSystem - 3);
  // The duration is derived from the video system, so it has to follow the change to it.
  m_dFieldDuration = TcGetFieldDuration(m_nVideoSystem);
  LOG4CXX_INFO(VrkReaderLogger(), "CQTH264DataReader::ReadSampleDescription field pictures one per sample: read as "
                                      "frames of video system " << int(m_nVideoSystem));
}

// Reads the picture structure and frame number from a sample's first slice, without using the
// current position. Any failure returns a picture whose known flag is not set by this code.
CQTH264DataReader::SlicePicture CQTH264DataReader::PeekPicture(uint32_t chunk, uint32_t sample) {
  SlicePicture picture;
  if (!m_pActiveTrack || m_nNalLengthSize < 1 || m_nNalLengthSize > 4) return picture;
  const uint32_t chunks = m_pActiveTrack->GetChunkCount();
  // A sample index past the end of its chunk carries on into the next ones: with one sample per
  // chunk, (0, 1) becomes (1, 0).
  while (chunk < chunks && sample >= m_pActiveTrack->GetRecordCount(chunk)) {
    sample -= m_pActiveTrack->GetRecordCount(chunk);
    ++chunk;
  }
  if (chunk >= chunks) return picture;
  const uint32_t size = m_pActiveTrack->GetSampleSize(chunk, sample);
  // The first slice lies behind at most a few small NAL units.
  std::vector<uint8_t> bytes(std::min<uint32_t>(size, 65536));
  uint32_t written = 0;
  if (bytes.empty() ||
      ReadBytesAt(bytes.data(), static_cast<uint32_t>(bytes.size()), m_pActiveTrack->GetSampleOffset(chunk, sample),
                  static_cast<uint32_t>(bytes.size()), &written) != 0 ||
      written != bytes.size())
    return picture;
  size_t p = 0;
  while (p + m_nNalLengthSize < bytes.size()) {
    uint64_t len = 0;
    for (uint32_t i = 0; i < m_nNalLengthSize; ++i) len = (len << 8) | bytes[p + i];
    const size_t at = p + m_nNalLengthSize;
    // A zero length has no NAL header byte, and len - 1 below would wrap round.
    if (len == 0) break;
    const int type = bytes[at] & 0x1F;
    // Types 1 and 5 are slices of non-IDR and IDR pictures; other units, such as parameter sets or
    // SEI, are stepped over.
    if (type == 1 || type == 5) {
      const size_t head = std::min<size_t>({size_t(len) - 1, bytes.size() - at - 1, 32});
      qvn::h264::SliceLayout layout;
      layout.frameNumBits = m_nFrameNumBits;
      layout.frameMbsOnly = m_bFrameMbsOnly;
      layout.separateColourPlanes = m_bSeparateColourPlanes;
      const qvn::h264::SlicePicture slice = qvn::h264::ReadSlicePicture(bytes.data() + at + 1, head, layout);
      picture.known = slice.known;
      picture.structure = slice.structure;
      picture.frameNum = slice.frameNum;
      return picture;
    }
    p = at + len;
  }
  return picture;
}

// True when this sample and the one before it are fields of opposite parity with the same frame
// number. The very first sample, a position past the end and an unreadable slice all give false,
// so a lone field is delivered by itself.
bool CQTH264DataReader::IsSecondField(uint32_t chunk, uint32_t sample) {
  uint32_t c = chunk, s = sample;
  if (!m_pActiveTrack) return false;
  while (c < m_pActiveTrack->GetChunkCount() && s >= m_pActiveTrack->GetRecordCount(c)) {
    s -= m_pActiveTrack->GetRecordCount(c);
    ++c;
  }
  uint32_t pc = c, ps = s;
  if (!StepBack(&pc, &ps)) return false;
  const SlicePicture second = PeekPicture(c, s);
  const SlicePicture first = PeekPicture(pc, ps);
  return second.known && first.known && second.structure != 0 && first.structure != 0 &&
         second.structure != first.structure && second.frameNum == first.frameNum;
}

// Reads one unit forward: a sample, or both fields of a frame when samples hold fields.
int32_t CQTH264DataReader::ReadUnit(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                                    const char* where) {
  // The first base read can change all of this state. It is kept so that a buffer too small for
  // the second field can put it back, and the retry starts again at the first field.
  const uint32_t chunk = m_nChunk, sample = m_nSample;
  const bool header = m_bHeaderPending;
  const double last = m_dLastTime;
  uint32_t size = 0;
  int32_t r = CQTDataReader::GetNextData(ppData, nCapacity, &size, pTime);
  if (pnSize) *pnSize = size;
  if (r != 0) return r;
  r = Convert(*ppData, &size, where);
  if (pnSize) *pnSize = size;
  if (r != 0 || !m_bFieldSamples || !IsSecondField(m_nChunk, m_nSample)) return r;
  // The frame's second field follows in the next sample.
  const uint32_t firstSize = size;
  // The second field goes right behind the trimmed first one, over any bytes Convert dropped: if
  // 997 of 1000 bytes were whole units, it starts at 997.
  uint8_t* second = *ppData + firstSize;
  uint32_t secondSize = 0;
  r = CQTDataReader::GetNextData(&second, nCapacity - firstSize, &secondSize, nullptr);
  if (r == 101) {
    // Too small for both: the caller retries the whole frame.
    m_nChunk = chunk;
    m_nSample = sample;
    m_bHeaderPending = header;
    m_dLastTime = last;
    if (pnSize) *pnSize = firstSize + secondSize;
    return 101;
  }
  if (r != 0) return r;
  // Only the new part is converted; the first field already holds start codes, which would be
  // misread as lengths.
  r = Convert(second, &secondSize, where);
  if (pnSize) *pnSize = firstSize + secondSize;
  // A frame carries the time of its first field, whatever the second read stored.
  m_dLastTime = pTime ? *pTime : m_dLastTime;
  return r;
}

int32_t CQTH264DataReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  // A local time gives ReadUnit the first field's time even if the caller passes null, and *pTime
  // is written only on success.
  double time = 0;
  const int32_t r = ReadUnit(ppData, nCapacity, pnSize, &time, "CQTH264DataReader::GetNextData");
  if (r == 0 && pTime) *pTime = time;
  return r;
}

// With field samples 0 to 5 and the position at 4, one step back reaches 3, a second field, and
// another reaches 2. ReadUnit then returns 2 and 3, and the position is set back to 2. A failed
// read restores 4.
int32_t CQTH264DataReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_bFieldSamples) {
    uint32_t size = 0;
    const int32_t r = CQTDataReader::GetPrevData(ppData, nCapacity, &size, pTime);
    if (pnSize) *pnSize = size;
    if (r != 0) return r;
    const int32_t c = Convert(*ppData, &size, "CQTH264DataReader::GetPrevData");
    if (pnSize) *pnSize = size;
    return c;
  }
  // The frame before the position: back one sample, and one more from a second field.
  const uint32_t chunk = m_nChunk, sample = m_nSample;
  if (!ppData || !*ppData) return 102;
  int32_t r = SkipPrevData();
  if (r != 0) return r;
  if (IsSecondField(m_nChunk, m_nSample)) {
    const uint32_t c = m_nChunk, s = m_nSample;
    // If the first field cannot be reached, the second is read alone from where it stands.
    if (SkipPrevData() != 0) {
      m_nChunk = c;
      m_nSample = s;
    }
  }
  const uint32_t unitChunk = m_nChunk, unitSample = m_nSample;
  double time = 0;
  r = ReadUnit(ppData, nCapacity, pnSize, &time, "CQTH264DataReader::GetPrevData");
  if (r != 0) {
    m_nChunk = chunk;
    m_nSample = sample;
    return r;
  }
  // A backward read leaves the position at the start of the unit read.
  m_nChunk = unitChunk;
  m_nSample = unitSample;
  m_dLastTime = time;
  if (pTime) *pTime = time;
  return 0;
}

// A target on a second field moves back one sample, and the reached offset drops by one with it:
// landing on field 7 reports 6.
int32_t CQTH264DataReader::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  int32_t reached = nField;
  const int32_t r = CQTDataReader::GoToFieldOffset(nField, &reached);
  // A frame starts at its first field.
  if (r == 0 && m_bFieldSamples && IsSecondField(m_nChunk, m_nSample) && SkipPrevData() == 0) --reached;
  if (pnReached) *pnReached = reached;
  return r;
}

bool CQTH264DataReader::IsProgressive() {
  // Known once a video track is open; before that, as the video system says.
  if (m_nScanMode == 0) return CQTDataReader::IsProgressive();
  return m_nScanMode == 2;
}

zok::TimeLimits CQTH264DataReader::GetTimeLimits() {
  uint32_t in = 0, out = 0;
  int32_t vs = 0;
  if (GetInOut(&in, &out, &vs) != 0) throw std::runtime_error("[Failed to get tc in ou sys] \n");
  const Rational rate = MakeRateFromVideoSystem(static_cast<VrkTbx::VideoSystem>(vs), false, 1);
  // Passes the in point, the rate and the length, so in 100 and out 350 give 250. Both are widened
  // before subtracting, so an out point before the in point gives a negative length, not a huge
  // unsigned one.
  return zok::TimeLimits(int64_t(in), rate.numerator, rate.denominator, int64_t(out) - int64_t(in));
}
