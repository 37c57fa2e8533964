/*
 * Converts AVC-Intra frames between the full form (parameter sets, SEI units, slices) and the
 * slices alone, driven by one table of modes. The mode comes from the caller or from
 * DetectAVCIntraMode; its table row gives the byte size of each part, with which BuildFrameHeader
 * finds the slices and either points into the source or assembles a new frame. The helper object
 * carries the last idr_pic_id code and a running time code from frame to frame, so one object must
 * get the frames of one stream in order. The other functions read table values or turn modes into
 * video parameters and back.
 */
#include "mediavocab/codec/AVCIntraHelper.h"

#include "zok/core/parsers/h264_parser.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

using R = AVCIntraModeRow;
using qvn::media::OvxVideoCodec;
constexpr OvxVideoCodec k100P = OvxVideoCodec::kAvcIntra100P, k100I = OvxVideoCodec::kAvcIntra100I, k50P = OvxVideoCodec::kAvcIntra50P, k50I = OvxVideoCodec::kAvcIntra50I;
constexpr OvxVideoCodec kX100A = OvxVideoCodec::kXavcIntra100A, kX100B = OvxVideoCodec::kXavcIntra100B, kX50B = OvxVideoCodec::kXavcIntra50B;
#define OFFS(...) std::array<int, 10>{__VA_ARGS__}
// A mode number is the row's position, so rows must keep their order: the SEI switch in
// DetectAVCIntraMode and the templates use the same numbers. In each row total = head + sei1 +
// sei2 + sliceData, as in mode 0: 512 + 512 + 4608 + 135168 = 140800. The bit offsets count from
// the byte after a slice's 0x65; rows with 8 slices fill up with zeros, which end the list for
// IdrBitPositions.
const R kModes[22] = {
    {k50P, 3, 960, 720, 960, 720, 6, 2, 10, 512, 512, 4608, 2869, 135168, 140800, OFFS(13, 29, 31, 31, 33, 33, 33, 33, 35, 35)},
    {k50P, 3, 960, 720, 960, 720, 7, 2, 10, 512, 512, 4608, 2869, 111104, 116736, OFFS(13, 29, 31, 31, 33, 33, 33, 33, 35, 35)},
    {k50I, 3, 1440, 1088, 1440, 1080, 3, 1, 10, 512, 512, 8704, 5760, 271360, 281088, OFFS(14, 30, 32, 32, 34, 34, 34, 36, 36, 36)},
    {k50I, 3, 1440, 1088, 1440, 1080, 4, 1, 10, 512, 512, 8704, 5760, 223232, 232960, OFFS(14, 30, 32, 32, 34, 34, 34, 36, 36, 36)},
    {k50P, 3, 1440, 1088, 1440, 1080, 3, 2, 10, 512, 512, 8704, 5760, 271360, 281088, OFFS(13, 31, 33, 33, 35, 35, 35, 37, 37, 37)},
    {k50P, 3, 1440, 1088, 1440, 1080, 4, 2, 10, 512, 512, 8704, 5760, 223232, 232960, OFFS(13, 31, 33, 33, 35, 35, 35, 37, 37, 37)},
    {k50P, 3, 1440, 1088, 1440, 1080, 6, 2, 10, 512, 512, 8704, 5760, 271360, 281088, OFFS(13, 31, 33, 33, 35, 35, 35, 37, 37, 37)},
    {k50P, 3, 1440, 1088, 1440, 1080, 7, 2, 10, 512, 512, 8704, 5760, 223232, 232960, OFFS(13, 31, 33, 33, 35, 35, 35, 37, 37, 37)},
    {k100P, 2, 1280, 720, 1280, 720, 6, 2, 10, 512, 512, 4608, 2869, 279040, 284672, OFFS(13, 29, 31, 33, 33, 33, 35, 35, 35, 35)},
    {k100P, 2, 1280, 720, 1280, 720, 7, 2, 10, 512, 512, 4608, 2869, 230912, 236544, OFFS(13, 29, 31, 33, 33, 33, 35, 35, 35, 35)},
    {k100I, 2, 1920, 1088, 1920, 1080, 3, 1, 10, 512, 512, 8704, 5760, 559104, 568832, OFFS(14, 30, 32, 34, 34, 34, 36, 36, 36, 36)},
    {k100I, 2, 1920, 1088, 1920, 1080, 4, 1, 10, 512, 512, 8704, 5760, 462848, 472576, OFFS(14, 30, 32, 34, 34, 34, 36, 36, 36, 36)},
    {k100P, 2, 1920, 1088, 1920, 1080, 3, 2, 10, 512, 512, 8704, 5760, 559104, 568832, OFFS(13, 31, 33, 35, 35, 35, 37, 37, 37, 37)},
    {k100P, 2, 1920, 1088, 1920, 1080, 4, 2, 10, 512, 512, 8704, 5760, 462848, 472576, OFFS(13, 31, 33, 35, 35, 35, 37, 37, 37, 37)},
    {k100P, 2, 1920, 1088, 1920, 1080, 6, 2, 10, 512, 512, 8704, 5760, 559104, 568832, OFFS(13, 31, 33, 35, 35, 35, 37, 37, 37, 37)},
    {k100P, 2, 1920, 1088, 1920, 1080, 7, 2, 10, 512, 512, 8704, 5760, 462848, 472576, OFFS(13, 31, 33, 35, 35, 35, 37, 37, 37, 37)},
    {kX50B, 5, 1440, 1088, 1440, 1080, 3, 1, 8, 512, 512, 8704, 5760, 271360, 281088, OFFS(14, 30, 32, 34, 34, 34, 36, 36, 0, 0)},
    {kX50B, 5, 1440, 1088, 1440, 1080, 4, 1, 8, 512, 512, 8704, 5760, 223232, 232960, OFFS(14, 30, 32, 34, 34, 34, 36, 36, 0, 0)},
    {kX100B, 4, 1920, 1088, 1920, 1080, 3, 1, 8, 512, 512, 8704, 5760, 559104, 568832, OFFS(14, 30, 32, 34, 34, 36, 36, 36, 0, 0)},
    {kX100B, 4, 1920, 1088, 1920, 1080, 4, 1, 8, 512, 512, 8704, 5760, 462848, 472576, OFFS(14, 30, 32, 34, 34, 36, 36, 36, 0, 0)},
    {kX100A, 4, 1920, 1088, 1920, 1080, 6, 2, 8, 512, 512, 8704, 5760, 559104, 568832, OFFS(13, 31, 33, 35, 35, 37, 37, 37, 0, 0)},
    {kX100A, 4, 1920, 1088, 1920, 1080, 7, 2, 8, 512, 512, 8704, 5760, 462848, 472576, OFFS(13, 31, 33, 35, 35, 37, 37, 37, 0, 0)},
};
#undef OFFS

// Both units are six bytes long, so BuildFrameHeader can put either one in front of the first SEI
// unit without moving the bytes behind it.
const std::uint8_t kAud[6] = {0, 0, 0, 1, 0x09, 0x10};
const std::uint8_t kFiller[6] = {0, 0, 0, 1, 0x0C, 0x80};

bool StartsWith(const std::uint8_t* p, std::uint32_t size, const std::uint8_t* what, std::uint32_t n) {
  return size >= n && std::memcmp(p, what, n) == 0;
}
bool HoldsHead(const std::uint8_t* p, std::uint32_t size) {
  static const std::uint8_t k[11] = {0, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 1, 0x67};
  return size >= 12 && StartsWith(p, size, k, 11);
}
// Accepts either six-byte unit before the SEI: the delimiter when no head precedes, the filler
// when the delimiter already stands in the head.
bool HoldsSei(const std::uint8_t* p, std::uint32_t size) {
  static const std::uint8_t a[11] = {0, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 1, 0x06};
  static const std::uint8_t f[11] = {0, 0, 0, 1, 0x0C, 0x80, 0, 0, 0, 1, 0x06};
  return size >= 12 && (StartsWith(p, size, a, 11) || StartsWith(p, size, f, 11));
}

// Each entry is the position of the three-byte start code 00 00 01, so a slice with a four-byte
// start code begins one byte before its entry. The bound i + 4 also demands at least one byte
// after 0x65.
std::vector<std::uint32_t> SliceStarts(const std::uint8_t* p, std::uint32_t size) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i + 4 < size; ++i)
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0x65) out.push_back(i);
  return out;
}

double FrameSeconds(int system) {
  switch (system) {
    case 3: return 1.0 / 25;
    case 4: return 1001.0 / 30000;
    case 6: return 1.0 / 50;
    case 7: return 1001.0 / 60000;
    default: return 1.0 / 25;
  }
}

// Packs two decimal digits into one byte, 37 becoming 0x37; holds for 0 to 99 only.
int Bcd(int v) { return ((v / 10) << 4) | (v % 10); }

}  // namespace

// kAVCIntraUnknownMode (22) throws as well, so the result of a detection has to be checked before
// it goes to this function or to the getters built on it.
const AVCIntraModeRow& AVCIntraMode(int mode) {
  if (mode < 0 || mode > 21) throw std::runtime_error("Invalid AVC-Intra mode");
  return kModes[mode];
}
bool IsAVCIntraModeValid(int mode) { return mode >= 0 && mode <= 21; }
bool IsAVCIntraProgressive(int mode) { return AVCIntraMode(mode).scanMode == 2; }
int GetAVCIntraBitRateMbps(int mode) {
  const auto& r = AVCIntraMode(mode);
  // Counts the slice data only, without head and SEI units, rounded to the nearest integer. Mode
  // 10: 559104 * 8 bits in 1/25 s is 111.8 Mbit/s, giving 112.
  return static_cast<int>(r.sliceData * 8.0 / (FrameSeconds(r.videoSystem) * 1000000.0) + 0.5);
}
qvn::media::OvxVideoCodec GetAVCIntraFormatCode(int mode) { return AVCIntraMode(mode).formatCode; }
std::uint32_t GetAVCIntraFrameSize(int mode) { return AVCIntraMode(mode).total; }

std::shared_ptr<zok::IVideoParameters> MakeAVCIntraVideoParameters(int mode) {
  const auto& r = AVCIntraMode(mode);
  auto p = std::make_shared<zok::H264VideoParameters>();
  p->SetH264Codec(static_cast<zok::H264VideoParameters::H264Codec>(r.h264Codec));
  p->SetVideoSystem(static_cast<VrkTbx::VideoSystem>(r.videoSystem));
  p->SetScanMode(static_cast<zok::scan_mode>(r.scanMode));
  p->SetVideoWidth(r.width);
  p->SetVideoHeight(r.height);
  p->SetVideoAspectRatio(static_cast<zok::VideoAspectRatio>(3));
  return p;
}

// The five values compared differ between any two rows, so at most one mode can match. The height
// is the visible 1080, not the coded 1088. A null pointer and parameters of another codec both
// fail the cast and give the unknown mode.
int AVCIntraModeFromParameters(const std::shared_ptr<const zok::IVideoParameters>& parameters) {
  const auto* h = dynamic_cast<const zok::H264VideoParameters*>(parameters.get());
  if (!h) return kAVCIntraUnknownMode;
  for (int m = 0; m < 22; ++m) {
    const auto& r = kModes[m];
    if (h->GetH264Codec() == r.h264Codec && static_cast<int>(h->GetVideoSystem()) == r.videoSystem &&
        static_cast<int>(h->GetScanMode()) == r.scanMode && h->GetVideoWidth() == r.width && h->GetVideoHeight() == r.height)
      return m;
  }
  return kAVCIntraUnknownMode;
}

int DetectAVCIntraMode(const std::uint8_t* frame, std::uint32_t size) {
  if (!frame) return kAVCIntraUnknownMode;
  const auto slices = SliceStarts(frame, size);
  int sei = 0;
  // The code sits at byte 55 of the first SEI unit; behind a 512-byte head that is byte 567.
  if (size > 567 && HoldsHead(frame, size)) sei = frame[567] & 0x3F;
  else if (size > 55 && HoldsSei(frame, size)) sei = frame[55] & 0x3F;
  // The SEI code names the mode only when the frame has that mode's size:
  // encoders other than the cameras' write one code for every mode.
  const auto sized = [&](int mode) { return kModes[mode].total == size ? mode : -1; };
  int bySei = -1;
  // The codes in the switch belong to modes with ten slices; frames with eight slices are left to
  // the parser below.
  if (slices.size() == 10) {
    switch (sei) {
      case 1: bySei = sized(3); break;
      case 2: bySei = sized(2); break;
      case 3: bySei = sized(7); break;
      case 4: bySei = sized(6); break;
      case 8: bySei = sized(1); break;
      case 9: bySei = sized(0); break;
      case 33: bySei = sized(11); break;
      case 34: bySei = sized(10); break;
      case 35: bySei = sized(15); break;
      case 36: bySei = sized(14); break;
      case 40: bySei = sized(9); break;
      case 41: bySei = sized(8); break;
      default: break;
    }
  }
  if (bySei >= 0) return bySei;
  try {
    zok::H264Parser parser;
    zok::h264_header_struct header;
    parser.AnalyseHeader(frame, size, header);
    // The first fitting row wins, and some rows are alike in all three values: modes 2 and 4 share
    // system 3, ten slices and 281088 bytes, so such a frame is reported as mode 2.
    for (int m = 0; m < 22; ++m)
      if (static_cast<int>(header.videoSystem) == kModes[m].videoSystem &&
          static_cast<std::size_t>(kModes[m].slices) == slices.size() && kModes[m].total == size)
        return m;
  } catch (...) {
    // Any parse failure means the mode is not known.
  }
  return kAVCIntraUnknownMode;
}

namespace {

// Bit position (from the frame's start) of each slice's idr_pic_id.
std::vector<std::uint64_t> IdrBitPositions(int mode, const std::uint8_t* frame, std::uint32_t size) {
  std::vector<std::uint64_t> out;
  const auto& r = AVCIntraMode(mode);
  std::uint32_t from = 0;
  // Each search resumes behind the previous slice header, so entry k belongs to slice k. A
  // truncated frame gives a shorter list, not an error.
  for (int k = 0; k < 10 && r.idrBitOffsets[k] != 0; ++k) {
    std::uint32_t i = from;
    for (; i + 4 < size; ++i)
      if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && frame[i + 3] == 0x65) break;
    if (i + 4 >= size) break;
    const std::uint64_t bit = static_cast<std::uint64_t>(i + 4) * 8 + static_cast<std::uint64_t>(r.idrBitOffsets[k]);
    // CodeAt and WriteCode touch two bytes from this position, so both must lie inside the frame.
    if (bit / 8 + 2 > size) break;
    out.push_back(bit);
    from = i + 4;
  }
  return out;
}

// Reads five bits that may cross a byte border, through a 16-bit big-endian window. For a bit
// position with remainder 6 the shift is 5, which leaves bits 6 to 10 of the window; the shift
// stays between 4 and 11.
int CodeAt(const std::uint8_t* frame, std::uint64_t bit) {
  const std::uint32_t word = (static_cast<std::uint32_t>(frame[bit / 8]) << 8) | frame[bit / 8 + 1];
  return static_cast<int>((word >> (11 - bit % 8)) & 0x1F);
}

// Overwrites the five bits in place and keeps their neighbours. The new code must be as long as
// the old one, or the rest of the slice header would be misread.
void WriteCode(std::uint8_t* frame, std::uint64_t bit, int code) {
  std::uint32_t word = (static_cast<std::uint32_t>(frame[bit / 8]) << 8) | frame[bit / 8 + 1];
  const int shift = static_cast<int>(11 - bit % 8);
  word = (word & ~(0x1Fu << shift)) | (static_cast<std::uint32_t>(code & 0x1F) << shift);
  frame[bit / 8] = static_cast<std::uint8_t>(word >> 8);
  frame[bit / 8 + 1] = static_cast<std::uint8_t>(word);
}

}  // namespace

// Returns the raw five-bit codes, not decoded idr_pic_id values: Exp-Golomb code 4 (00100) stands
// for 3. Throws for an invalid mode.
std::vector<int> ReadIdrPicIdCodes(int mode, const std::uint8_t* frame, std::uint32_t size) {
  std::vector<int> codes;
  for (const auto bit : IdrBitPositions(mode, frame, size)) codes.push_back(CodeAt(frame, bit));
  return codes;
}

namespace {
#include "mediavocab/codec/templates/AVCIntraTemplates.inc"
}  // namespace

// Modes without parameter sets of their own have none: rebuilding their
// slice-only frames fails rather than writing zeros where the sets belong.
const std::uint8_t* AVCIntraTemplate(int mode) { return IsAVCIntraModeValid(mode) ? kTemplates[mode] : nullptr; }

// Measures the part in front of the slices, settles the idr_pic_id code, then takes the short path
// (pointer into the source) or the long one (frame built in the work buffer). Each return of false
// comes before the last code or the time code changes, so a failed call leaves the helper as it
// was.
bool CVrkAVCIntraHelper::BuildFrameHeader(int mode, const std::uint8_t* src, std::uint32_t size, const std::uint8_t*& out,
                                          std::uint32_t& outSize, std::vector<std::uint8_t>* workBuffer, int options) {
  if (!src) return false;
  // kNoSei drops the head too, as a head is not written without its SEI units; kNoHead alone
  // leaves SEI and slices.
  const bool wantHead = (options & 3) == 0;
  const bool wantSei = (options & 2) == 0;
  const bool wantPad = (options & 4) == 0;
  // Detection compares the size with whole frames, and no row's sliceData equals a total, so bare
  // slice data needs its mode from the caller.
  if (mode == kAVCIntraUnknownMode) mode = DetectAVCIntraMode(src, size);
  const AVCIntraModeRow* row = IsAVCIntraModeValid(mode) ? &kModes[mode] : nullptr;
  // Without a row only the bare, unpadded slices can be delivered, since that needs no part sizes.
  if (!row && (wantHead || wantSei || wantPad)) return false;
  if (row && size > row->total) return false;

  const bool head = HoldsHead(src, size);
  const bool sei = !head && HoldsSei(src, size);
  std::uint32_t held = 0;
  if (head) {
    if (!row) {
      const auto slices = SliceStarts(src, size);
      if (slices.empty()) return false;
      // Steps back over the leading zero of a four-byte start code: with 9728 bytes in front, the
      // search finds 9729 and held becomes 9728.
      held = slices.front() > 0 && src[slices.front() - 1] == 0 ? slices.front() - 1 : slices.front();
    } else {
      held = row->head + row->sei1 + row->sei2;
    }
  } else if (sei) {
    if (!row) return false;
    held = row->sei1 + row->sei2;
  } else {
    static const std::uint8_t kSlice[5] = {0, 0, 0, 1, 0x65};
    if (size < 6 || !StartsWith(src, size, kSlice, 5)) return false;
  }
  if (size < held) return false;
  const std::uint32_t sliceLength = size - held;
  const bool exact = row && sliceLength == row->sliceData;

  // idr_pic_id of this frame against the last one written.
  std::vector<std::uint64_t> bits;
  int newCode = m_lastCode;
  bool fix = false;
  if (row) {
    bits = IdrBitPositions(mode, src, size);
    std::size_t k = 0;
    while (k < bits.size() && CodeAt(src, bits[k]) == m_lastCode) ++k;
    // Consecutive IDR pictures must differ in idr_pic_id. The first code unlike the last one is
    // taken; if all slices repeat it, 4 and 5 alternate, both valid codes of five bits. With a
    // last code of 4 and all slices at 4, the new code is 5.
    newCode = k < bits.size() ? CodeAt(src, bits[k]) : (m_lastCode == 4 ? 5 : 4);
    fix = !bits.empty() && CodeAt(src, bits[0]) == m_lastCode;
  }

  const bool formOk = (wantHead && head) || (!wantHead && wantSei && sei) || (!wantHead && !wantSei);
  // The source can be handed out as it is when it has the wanted parts and, with padding, the
  // exact slice length. A repeated code forces a copy only if there is a buffer to rewrite it in.
  // The result then lives no longer than the source.
  if (formOk && (!wantPad || exact) && (!fix || !workBuffer)) {
    std::uint32_t offset = 0;
    if (!wantHead && wantSei && head && row) offset = row->head;
    if (!wantHead && !wantSei) offset = held;
    out = src + offset;
    outSize = size - offset;
    // A NAL unit cannot end in a zero byte, so zeros at the end are padding.
    if (!wantPad)
      while (outSize > 0 && out[outSize - 1] == 0) --outSize;
    m_lastCode = static_cast<std::uint8_t>(newCode);
    if (row) m_timecode.NextFrame();
    return true;
  }
  if (!workBuffer || !row) return false;
  const std::uint8_t* tpl = AVCIntraTemplate(mode);
  // The template is needed only for parts the source lacks; a source with its own head and SEI
  // units can be rebuilt without one.
  if ((wantHead && !head) || (wantSei && !head && !sei)) {
    if (!tpl) return false;
  }
  const std::uint32_t slicesOut = wantPad ? row->sliceData : sliceLength;
  const std::uint32_t total = (wantHead ? row->head : 0) + (wantSei ? row->sei1 + row->sei2 : 0) + slicesOut;
  // Wipes the buffer, so the source must not lie inside it. The zeros later serve as padding
  // behind short slice data.
  workBuffer->assign(total, 0);
  std::uint8_t* w = workBuffer->data();
  std::uint32_t at = 0;
  if (wantHead) {
    std::memcpy(w, head ? src : tpl, row->head);
    at += row->head;
  }
  if (wantSei) {
    std::uint8_t* unit1 = w + at;
    std::uint8_t* unit2 = unit1 + row->sei1;
    if (head || sei) {
      std::memcpy(unit1, src + (head ? row->head : 0), row->sei1 + row->sei2);
    } else {
      std::memcpy(unit1, tpl + row->head, row->sei1);
      // The template ends after 49 bytes of the second unit (512 + 512 + 49 = 1073); the rest is
      // filled in below.
      std::memcpy(unit2, tpl + row->head + row->sei1, 49);
    }
    if (HoldsSei(unit1, row->sei1)) {
      // Without a time code from SetTimeCode, counting starts at zero in the system of the mode.
      if (m_timecode.GetVideoSystem() == VrkTbx::VS_NONE) {
        m_timecode.SetVideoSystem(static_cast<VrkTbx::VideoSystem>(row->videoSystem));
        m_timecode.SetFieldCount(0);
      }
      int h = 0, m = 0, s = 0, f = 0;
      m_timecode.GetHMSF(h, m, s, f);
      // Systems 6 and 7 count two pictures per time code frame, which keeps the tens digit within
      // the two bits below the flag d. In system 7 frame 59 becomes 29, and with d = 1 the byte is
      // 0x69.
      if (row->videoSystem > 5) f /= 2;
      const int d = (row->videoSystem == 4 || row->videoSystem == 7) ? 1 : 0;
      unit1[36] = static_cast<std::uint8_t>(((d * 4 + f / 10) << 4) | (f % 10));
      unit1[37] = static_cast<std::uint8_t>(Bcd(s));
      unit1[39] = static_cast<std::uint8_t>(Bcd(m));
      unit1[40] = static_cast<std::uint8_t>(Bcd(h));
    }
    static const std::uint8_t kSei[5] = {0, 0, 0, 1, 0x06};
    // Rewrites everything after byte 49, even in a unit copied from the source: filler bytes of
    // 0xFF, the closing 0x80, then zeros to the unit's end. With sei2 = 8704 and filler = 5760
    // that leaves 2894 zeros.
    if (StartsWith(unit2, row->sei2, kSei, 5) && 49 + row->filler < row->sei2) {
      std::memset(unit2 + 49, 0xFF, row->filler);
      unit2[49 + row->filler] = 0x80;
      std::memset(unit2 + 50 + row->filler, 0, row->sei2 - 50 - row->filler);
    } else {
      std::memset(unit2 + 49, 0, row->sei2 - 49);
    }
    // A frame may hold one delimiter, at its start. With a head it is already there, so the filler
    // takes its place here.
    if (HoldsSei(unit1, row->sei1)) std::memcpy(unit1, wantHead ? kFiller : kAud, 6);
    at += row->sei1 + row->sei2;
  }
  std::memcpy(w + at, src + held, std::min(sliceLength, slicesOut));
  if (fix) {
    // The positions are searched again in the new frame, because its slices may start elsewhere
    // than in the source.
    for (const auto bit : IdrBitPositions(mode, w, total))
      if (CodeAt(w, bit) == m_lastCode) WriteCode(w, bit, newCode);
  }
  out = w;
  outSize = total;
  m_lastCode = static_cast<std::uint8_t>(newCode);
  m_timecode.NextFrame();
  return true;
}
