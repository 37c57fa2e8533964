/*
 * Converts a source picture into one target picture, or into two field pictures, with the
 * requested size, layout, aspect, framing, colour and scan. ConvertFrame is the entry point: it
 * checks the options, has PrepareConversion work out windows and a conversion kind, then sets up
 * the targets, their time codes and flags, and moves the pixels by that kind. The prepared state
 * lives in members and is reused while the source's shape and the options stay the same, so the
 * pixel step depends on an earlier successful preparation. The functions at the end turn
 * resolution codes into sizes.
 */
#include "vrkdatareader/targets/AVSourceHelper.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imaging/frame/FourCC.h"
#include "imaging/processors/ImageProcessor.h"
#include "imaging/resizer/ResizerFourCC.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

using Opt = CAVSourceHelper::OutputOptions;

// Holds the full frame heights and their halves, so a single field of 288 lines is recognised like
// its 576-line frame.
bool IsStandardSdHeight(double h) {
  return h == 480 || h == 486 || h == 576 || h == 240 || h == 243 || h == 288;
}

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

bool IsOutputLayout(int32_t f) {
  const auto u = static_cast<uint32_t>(f);
  return u == fourcc::I420 || u == fourcc::YUY2 || u == rsz::YV16 || u == fourcc::YYUV || u == fourcc::UYVY;
}

// Looks only at options that are set; an unset one passes and gets its default in
// PrepareConversion. Width and height must be even.
bool OptionsInRange(const Opt& o) {
  if (o.IsSet(Opt::kHeight) && (!InRange(o[Opt::kHeight], 96, 2160) || (o[Opt::kHeight] & 1))) return false;
  if (o.IsSet(Opt::kWidth) && (!InRange(o[Opt::kWidth], 128, 3840) || (o[Opt::kWidth] & 1))) return false;
  if (o.IsSet(Opt::kFourCC) && !IsOutputLayout(o[Opt::kFourCC])) return false;
  if (o.IsSet(Opt::kSourceAspect) && o[Opt::kSourceAspect] < 0) return false;
  if (o.IsSet(Opt::kOutputAspect) && o[Opt::kOutputAspect] < 0) return false;
  if (o.IsSet(Opt::kFraming) && !InRange(o[Opt::kFraming], 0, 2)) return false;
  if (o.IsSet(Opt::kFramingOffset) && !InRange(o[Opt::kFramingOffset], 0, 38400000)) return false;
  for (int c : {Opt::kSourceColor, Opt::kOutputColor}) {
    if (o.IsSet(c) && o[c] != 601 && o[c] != 709) return false;
  }
  if (o.IsSet(Opt::kScan) && !InRange(o[Opt::kScan], 0, 1)) return false;
  return true;
}

// 0.0 means that the code names no aspect. The caller then falls back to the picture size.
double AspectOfCode(uint8_t code) {
  switch (code) {
    case 1: return 1.0;
    case 2: case 8: case 12: return 4.0 / 3.0;
    case 3: case 6: return 16.0 / 9.0;
    case 4: return 2.21;
    default: return 0.0;
  }
}

// A window at the origin that covers the picture becomes "whole" (size 0).
template <class T>
void NormaliseWhole(T& x, T& y, T& w, T& h, double pw, double ph) {
  // Later code tests for size 0 to see whether a window is in use. For example, 720x576 at the
  // origin of a 720x576 picture becomes all zeros, and so does a window larger than the picture.
  if (x <= 0 && y <= 0 && (w == 0 || w >= pw) && (h == 0 || h >= ph)) x = y = w = h = 0;
}

// Rounds an (origin, size) pair to even values near the unrounded pair.
void EvenPair(double O, double S, int limit, int& o, int& s) {
  o = static_cast<int>(O + 0.5);
  s = static_cast<int>(S + 0.5);
  // One test for both values: the lowest bit of the OR is set as soon as either is odd.
  if (((o | s) & 1) == 0) return;
  bool found = false;
  double best = 0;
  int bo = o, bs = s;
  // Candidates lie at most 1 from the rounded values, and odd, negative or too large ones are
  // skipped. If no pair qualifies, the rounded values stay.
  for (int oc : {o + 1, o, o - 1}) {
    if ((oc & 1) || oc < 0 || oc > limit - 1) continue;
    for (int sc : {s - 1, s, s + 1}) {
      if ((sc & 1) || sc < 0 || sc > limit) continue;
      const double cost = std::fabs(oc - O + (sc + S) / 2.0);
      if (!found || cost < best) {
        found = true;
        best = cost;
        bo = oc;
        bs = sc;
      }
    }
  }
  o = bo;
  s = bs;
}

// Planar 4:2:2 has one code for the resizer and another for the target frames; the other layouts
// share one code.
uint32_t TargetFourCCFor(uint32_t layout) {
  if (layout == rsz::YV16) return fourcc::YYUV;
  return layout;
}

int32_t ChromaFor(uint32_t layout) { return layout == fourcc::I420 ? 1 : 2; }

bool FitsPicture(const CYUVFrame& f, int w, int h, uint32_t fourCC, int32_t chroma) {
  return f.buffer != nullptr && f.width == w && f.height == h && f.fourCC == fourCC && f.chromaFormat == chroma;
}

// Keeps a buffer that already fits, so a run of equal frames allocates once. The upper limit is
// there because MemAlloc takes 16-bit sizes, and a larger value would be cut off by the cast.
int EnsurePicture(CYUVFrame& f, int w, int h, uint32_t fourCC, int32_t chroma) {
  if (FitsPicture(f, w, h, fourCC, chroma)) return 0;
  if (w <= 0 || h <= 0 || w > 0xffff || h > 0xffff) return -1;
  return f.MemAlloc(static_cast<uint16_t>(w), static_cast<uint16_t>(h), chroma, fourCC) == 0 ? 0 : -1;
}

// Must run before ConvertFrame sets scan, structure and aspect, since it puts the source's values
// into the target.
void CopyPerFrameValues(CVideoTarget& from, CVideoTarget& to) {
  if (&from == &to) return;
  to.SetFrame(nullptr, from.GetInfos(), false);
  to.CopyTimeCodesFrom(from);
  to.GetFrame()->progressive = from.GetFrame()->progressive;
  if (from.GetInfos() != nullptr) to.GetFrame()->aspectCode = from.GetInfos()->aspectCode;
}

}  // namespace

CAVSourceHelper::CAVSourceHelper() {
  m_src.progressive = m_dst.progressive = 1;
  m_src.firstField = m_dst.firstField = 1;
  m_src.colorCode = m_dst.colorCode = 0;
}

CAVSourceHelper::~CAVSourceHelper() { optionTexts.clear(); }

// Scan 0 turns a field-based system into its frame-based one, scan 1 does the reverse, and a
// system without a counterpart is returned as it came. The scan is taken from ownOptions, not from
// the options passed to ConvertFrame.
VrkTbx::VideoSystem CAVSourceHelper::AdaptVideoSystem(VrkTbx::VideoSystem vs, bool keepFrameRate) const {
  const int32_t scan = ownOptions[Opt::kScan];
  if (scan == kUnset) return vs;
  if (scan == 0) {
    if (vs == VrkTbx::VS_FIELD_PAL) return VrkTbx::VS_PAL;
    if (vs == VrkTbx::VS_FIELD_NTSC_DROP) return VrkTbx::VS_NTSC_DROP;
    if (vs == VrkTbx::VS_FIELD_NTSC) return VrkTbx::VS_NTSC;
    return vs;
  }
  if (scan == 1) {
    // Going to the field-based system changes the rate, so it is left out when the caller keeps
    // the frame rate.
    if (keepFrameRate) return vs;
    if (vs == VrkTbx::VS_PAL) return VrkTbx::VS_FIELD_PAL;
    if (vs == VrkTbx::VS_NTSC_DROP) return VrkTbx::VS_FIELD_NTSC_DROP;
    if (vs == VrkTbx::VS_NTSC) return VrkTbx::VS_FIELD_NTSC;
    return vs;
  }
  return VrkTbx::VS_NONE;
}

// A default time code, or one without a video system, is returned unchanged, as there is nothing
// to map.
CTimeCode CAVSourceHelper::ConvertTimeCode(const CTimeCode& tc, bool keepFrameRate) const {
  CTimeCode out(tc);
  if (out != CTimeCode() && out.HasVideoSystem()) out.SetVideoSystem(AdaptVideoSystem(out.GetVideoSystem(), keepFrameRate));
  return out;
}

// Works out all that depends on the picture's shape and the options, and leaves it in members for
// ConvertFrame. A return of -1 can leave those members half updated, so they may be used only
// after a return of 0.
int CAVSourceHelper::PrepareConversion(CVideoTarget* source, const OutputOptions& options, bool twoFields,
                                       int verticalCrop, int horizontalCrop) {
  if (source == nullptr || source->GetFrame() == nullptr) return -1;
  const CYUVFrame& sp = *source->GetFrame();
  const CVideoFrameInfos* si = source->GetInfos();
  ++m_prepareCount;

  // 1.
  m_src.cropX = m_src.cropY = m_src.cropWidth = m_src.cropHeight = 0;
  m_dst.cropX = m_dst.cropY = m_dst.cropWidth = m_dst.cropHeight = 0;
  m_effective = options;
  Opt& e = m_effective;
  // The sign of a crop picks the side. On a width of 720, both 8 and -8 leave 712, but 8 also
  // moves the window's origin to 8 (see cx below), while -8 takes the columns from the right.
  const double Wp = double(sp.width) - std::abs(horizontalCrop);
  const double Hp = double(sp.height) - std::abs(verticalCrop);
  if (Wp < 2 || Hp < 2) return -1;

  // 2. Scan of source and output.
  enum { kProgressive, kInterlaced, kField } srcScan;
  // Structure 3 is a whole frame. With other values the source counts as a single field, whatever
  // its progressive flag says.
  if (si != nullptr && si->pictureStructure != 3) {
    srcScan = kField;
  } else {
    srcScan = sp.progressive ? kProgressive : kInterlaced;
  }
  bool outProgressive;
  if (!options.IsSet(Opt::kScan)) {
    // Without a scan option the output follows the source, and a field source counts as
    // interlaced.
    outProgressive = srcScan == kProgressive;
  } else {
    outProgressive = options[Opt::kScan] != 0;
  }

  // 3. Output size.
  if (!e.IsSet(Opt::kWidth)) e[Opt::kWidth] = static_cast<int32_t>(Wp);
  const bool hSet = options.IsSet(Opt::kHeight);
  const int32_t h = options[Opt::kHeight];
  const auto H = static_cast<int32_t>(Hp);
  int32_t outH;
  // Progressive 720 lines to interlaced gives 360, the height of one field. Interlaced 1080 to
  // progressive gives 2160, which ConvertFrame halves again for each of two targets. A field of
  // 540 lines to progressive gives 1080.
  if (srcScan == kProgressive) {
    outH = outProgressive ? (hSet ? h : H) : (hSet ? h : H) >> 1;
  } else if (srcScan == kInterlaced) {
    outH = outProgressive ? 2 * (hSet ? h : H) : (hSet ? h : H);
  } else {
    outH = outProgressive ? (hSet ? h : 2 * H) : (hSet ? h >> 1 : H);
  }
  e[Opt::kHeight] = outH;
  if (!e.IsSet(Opt::kFraming)) e[Opt::kFraming] = 0;
  const double outW = e[Opt::kWidth], outHd = outH;
  // Frame sizes are 16-bit, and the divisions below need sizes above zero.
  if (outW < 2 || outHd < 2 || outW > 0xffff || outHd > 0xffff) return -1;

  // 4. Source aspect. A zero aspect would divide by zero below: it counts as
  // not given.
  double As = options.IsSet(Opt::kSourceAspect) ? options[Opt::kSourceAspect] / 100000.0 : 0.0;
  if (As <= 0) {
    // The order of trust is the option, the frame's own code, the infos' code, then the size.
    uint8_t code = sp.aspectCode;
    if (code == 0 && si != nullptr) code = si->aspectCode;
    As = AspectOfCode(code);
    if (As <= 0) {
      // These sizes have pixels that aren't square: 720x576 would give 1.25 by division, but is
      // shown as 4:3.
      if (Wp == 720 && IsStandardSdHeight(Hp)) {
        As = 4.0 / 3.0;
      } else if ((Wp == 1280 && (Hp == 720 || Hp == 360)) || (Wp == 1920 && (Hp == 1080 || Hp == 540))) {
        As = 16.0 / 9.0;
      } else {
        // For other sizes the pixels are taken as square.
        As = Wp / Hp;
      }
    }
  }
  // 5. Output aspect.
  double Ao = options.IsSet(Opt::kOutputAspect) ? options[Opt::kOutputAspect] / 100000.0 : 0.0;
  if (Ao <= 0) {
    // Framing 0 stretches the whole source over the whole output, so the aspect carries over
    // unchanged.
    if (e[Opt::kFraming] == 0) {
      Ao = As;
    } else if (outW == 720 && IsStandardSdHeight(outHd)) {
      Ao = 4.0 / 3.0;
    } else if (outW > 720) {
      Ao = 16.0 / 9.0;
    } else {
      Ao = outW / outHd;
    }
  }
  m_aspectSource = As;
  m_aspectOutput = Ao;
  // The cast cuts off the fraction: 4/3 is stored as 133333 and 16/9 as 177777.
  e[Opt::kSourceAspect] = static_cast<int32_t>(As * 100000.0);
  e[Opt::kOutputAspect] = static_cast<int32_t>(Ao * 100000.0);

  // 6.
  if (!e.IsSet(Opt::kOutputColor)) e[Opt::kOutputColor] = outW >= 721 ? 709 : 601;

  // 7. Windows.
  const double cx = std::max(0, horizontalCrop), cy = std::max(0, verticalCrop);
  double sx = cx, sy = cy, sw = Wp, sh = Hp, dx = 0, dy = 0, dw = 0, dh = 0;
  // Framing 1 shows the whole source and leaves bars. For a 4:3 source in 1920x1080 at 16:9, E is
  // 1920 and w 1080, dw becomes min(1440, 1920) = 1440 and dx = 240, so the bars are left and
  // right.
  if (e[Opt::kFraming] == 1) {
    double E, w;
    if (Ao > 1) {
      E = outW;
      w = outW / Ao;
    } else {
      E = Ao * outHd;
      w = outHd;
    }
    dh = std::min(E / As, w);
    dw = std::min(As * w, E);
    // E and w are measured in square pixels, so the result is scaled back to real lines or
    // columns. A 16:9 source in 720x576 at 4:3 has w = 540 and dh = 405, which becomes 576 * 405 /
    // 540 = 432 lines with bars of 72.
    if (Ao > 1) {
      dh = outHd * dh / w;
    } else {
      dw = outW * dw / E;
    }
    dx = (outW - dw) / 2;
    dy = (outHd - dh) / 2;
  } else if (e[Opt::kFraming] == 2) {
    // Framing 2 fills the output and cuts the source instead. From 1920x1080 at 16:9 to a 4:3
    // output, sw is min(1440, 1920) = 1440 and the window starts at column 240.
    double w, E;
    if (As > 1) {
      w = Wp;
      E = Wp / As;
    } else {
      w = As * Hp;
      E = Hp;
    }
    sh = std::min(w / Ao, E);
    sw = std::min(E * Ao, w);
    if (As > 1) {
      sh = sh * Hp / E;
    } else {
      sw = Wp * sw / w;
    }
    sx = (Wp - sw) / 2;
    sy = (Hp - sh) / 2;
    if (options.IsSet(Opt::kFramingOffset)) {
      // The offset counts ten-thousandths of the picture and replaces the centred position on the
      // axis being cut. With 1920 columns and sw = 1440, an offset of 1250 gives column 240, and
      // 5000 would give 960 but stops at 480.
      const double f = options[Opt::kFramingOffset] / 10000.0;
      // An offset beyond the room left stops at the picture's edge.
      if (sy > 0) {
        sy = std::min(f * Hp, std::max(0.0, Hp - sh));
      } else {
        sx = std::min(f * Wp, std::max(0.0, Wp - sw));
      }
    }
    // The window was computed inside the cropped area; this moves it back to coordinates of the
    // full picture.
    sx += cx;
    sy += cy;
  }
  // 8.
  NormaliseWhole(sx, sy, sw, sh, sp.width, sp.height);
  NormaliseWhole(dx, dy, dw, dh, outW, outHd);

  // 9.
  if (!m_pResizer) m_pResizer = std::make_unique<CResizer>();
  // These are the sizes of the full buffers; the windows are passed on separately as crop values.
  m_src.width = sp.width;
  m_src.height = sp.height;
  m_dst.width = static_cast<uint32_t>(outW);
  m_dst.height = static_cast<uint32_t>(outHd);

  // 10.
  if (!e.IsSet(Opt::kSourceColor)) e[Opt::kSourceColor] = Wp >= 721 ? 709 : 601;
  // The resizer's colour code is 1 for 709 and 0 for 601.
  m_src.colorCode = e[Opt::kSourceColor] == 709 ? 1 : 0;
  m_dst.colorCode = e[Opt::kOutputColor] == 709 ? 1 : 0;

  // 11. Layouts.
  uint32_t srcLayout = 0;
  const uint32_t f = sp.fourCC;
  // Only chroma formats 1 (4:2:0) and 2 (4:2:2) have a layout below.
  if (sp.chromaFormat == 3 || sp.chromaFormat < 1) return -1;
  // YY2F and YU2F store the two fields one after the other, so they are taken only when two fields
  // are wanted.
  if (f == fourcc::I420 || f == fourcc::YYUV || f == rsz::YV16 || (f == fourcc::YY2F && twoFields)) {
    srcLayout = sp.chromaFormat == 2 ? rsz::YV16 : rsz::I420;
  } else if (f == fourcc::YUY2 || (f == fourcc::YU2F && twoFields && sp.chromaFormat != 1)) {
    srcLayout = rsz::YUY2;
  } else if (f == fourcc::UYVY) {
    srcLayout = rsz::UYVY;
  } else {
    return -1;
  }
  uint32_t outLayout;
  if (!options.IsSet(Opt::kFourCC)) {
    outLayout = sp.chromaFormat == 2 ? rsz::YV16 : rsz::I420;
  } else {
    const auto o = static_cast<uint32_t>(options[Opt::kFourCC]);
    if (o == fourcc::YYUV || o == rsz::YV16) {
      outLayout = rsz::YV16;
    } else if (o == fourcc::UYVY || o == fourcc::YUY2 || o == fourcc::I420) {
      outLayout = o;
    } else {
      return -1;
    }
  }
  // The resizer reads the whole picture: its buffer must hold it.
  if (sp.TotalSize() < PictureBytes(srcLayout, sp.width, sp.height)) return -1;
  e[Opt::kFourCC] = static_cast<int32_t>(outLayout);
  m_src.fourCC = srcLayout;
  m_dst.fourCC = outLayout;
  m_targetFourCC = TargetFourCCFor(outLayout);
  m_targetChroma = ChromaFor(outLayout);

  // 12.-13. Even integer windows.
  int ix, iy, iw, ih;
  EvenPair(sx, sw, sp.width, ix, iw);
  EvenPair(sy, sh, sp.height, iy, ih);
  // Rounding can bring a window to the full picture, so the test for "whole" is made again on the
  // integers.
  NormaliseWhole(ix, iy, iw, ih, sp.width, sp.height);
  m_src.cropX = ix; m_src.cropY = iy; m_src.cropWidth = iw; m_src.cropHeight = ih;
  EvenPair(dx, dw, static_cast<int>(outW), ix, iw);
  EvenPair(dy, dh, outH, iy, ih);
  NormaliseWhole(ix, iy, iw, ih, outW, outHd);
  m_dst.cropX = ix; m_dst.cropY = iy; m_dst.cropWidth = iw; m_dst.cropHeight = ih;
  if (!m_pProcessor) m_pProcessor = std::make_unique<CImageProcessor>();
  m_outWidth = static_cast<int>(outW);
  m_outHeight = outH;

  // 14. Conversion kind.
  const bool srcWhole = m_src.cropWidth == 0 && m_src.cropHeight == 0 && m_src.cropX == 0 && m_src.cropY == 0;
  const bool dstWhole = m_dst.cropWidth == 0 && m_dst.cropHeight == 0 && m_dst.cropX == 0 && m_dst.cropY == 0;
  const bool sameColour = m_src.colorCode == m_dst.colorCode;
  const bool sameLayout = srcLayout == outLayout;
  // A window size of 0 stands for the full picture, so the real size is put in before comparing.
  const uint32_t sWinW = m_src.cropWidth ? m_src.cropWidth : sp.width;
  const uint32_t sWinH = m_src.cropHeight ? m_src.cropHeight : sp.height;
  const uint32_t dWinW = m_dst.cropWidth ? m_dst.cropWidth : m_dst.width;
  const uint32_t dWinH = m_dst.cropHeight ? m_dst.cropHeight : m_dst.height;
  if (sameColour && sameLayout && sp.width == outW && sp.height == outHd && srcWhole && dstWhole) {
    // With size, layout, colour and windows all equal there is nothing to scale: one picture is
    // handed over by swapping buffers, two fields are only separated.
    m_kind = twoFields ? kConvertFields : kSwapBuffers;
  } else if (!twoFields) {
    m_kind = kResize;
    // A single field counts as progressive here, because its lines don't alternate between two
    // moments.
    m_src.progressive = (srcScan != kInterlaced) ? 1 : 0;
    m_src.firstField = 1;
  } else if (sameColour && sameLayout && outLayout == rsz::YV16 && sWinW == dWinW && sWinH == dWinH) {
    // The windows have equal size, so the lines of each field can be copied without the resizer.
    m_kind = kCopyFields;
  } else if (f != fourcc::YY2F && f != fourcc::YU2F) {
    // The frame is resized whole into an intermediate picture, which is then split into fields.
    m_kind = kResizeThenSplit;
    if (!m_pIntermediate) m_pIntermediate = std::make_unique<CYUVFrame>();
    if (!FitsPicture(*m_pIntermediate, m_outWidth, outH, m_targetFourCC, m_targetChroma)) {
      if (EnsurePicture(*m_pIntermediate, m_outWidth, outH, m_targetFourCC, m_targetChroma) != 0) return -1;
      if (e[Opt::kFraming] == 1) m_pProcessor->FillWithYUVColor(m_pIntermediate.get(), 16, 128, 128);
    }
    m_src.progressive = sp.progressive ? 1 : 0;
    m_src.firstField = 0;
  } else {
    // Fields stored one after the other: each is resized on its own as a
    // progressive picture of half the height.
    m_kind = kResizeFields;
    const int halfH = sp.height / 2;
    // In 4:2:0 one chroma line serves two luma lines, so a field needs an even number of lines.
    if (halfH < 2 || (sp.chromaFormat == 1 && (halfH & 1))) return -1;
    m_src.height = static_cast<uint32_t>(halfH);
    m_src.progressive = 1;
    m_src.fourCC = f == fourcc::YU2F ? rsz::YUY2 : (sp.chromaFormat == 2 ? rsz::YV16 : rsz::I420);
    // Also the distance from the first field to the second in the source buffer; ConvertFrame adds
    // it to reach the second one.
    m_fieldBytes = static_cast<uint32_t>(PictureBytes(m_src.fourCC, sp.width, static_cast<uint64_t>(halfH)));
    int y2, h2;
    if (m_src.cropHeight != 0 || m_src.cropY != 0) {
      // The windows were made for the full height. Halved, they can turn odd and are made even
      // again: a height of 432 gives 216, but 430 gives 215 and has to be adjusted.
      EvenPair(m_src.cropY / 2.0, m_src.cropHeight / 2.0, halfH, y2, h2);
      m_src.cropY = static_cast<uint32_t>(y2);
      m_src.cropHeight = static_cast<uint32_t>(h2);
    }
    m_dst.height = static_cast<uint32_t>(outH / 2);
    if (m_dst.cropHeight != 0 || m_dst.cropY != 0) {
      EvenPair(m_dst.cropY / 2.0, m_dst.cropHeight / 2.0, outH / 2, y2, h2);
      m_dst.cropY = static_cast<uint32_t>(y2);
      m_dst.cropHeight = static_cast<uint32_t>(h2);
    }
  }
  return 0;
}

int CAVSourceHelper::CopyFieldLines(const CYUVFrame& src, CYUVFrame& dst, int field) const {
  const int sw = m_src.cropWidth ? int(m_src.cropWidth) : src.width;
  const int sh = m_src.cropHeight ? int(m_src.cropHeight) : src.height;
  const int lines = sh / 2;
  // The window's top was set for the full output height; the target has half of it.
  const int dx = int(m_dst.cropX), dy = int(m_dst.cropY) / 2;
  if (int(m_src.cropX) + sw > src.width || int(m_src.cropY) + sh > src.height || dx + sw > dst.width ||
      dy + lines > dst.height || src.chromaFormat != 2 || dst.chromaFormat != 2)
    return -1;
  for (int p = 0; p < 3; ++p) {
    const int div = p == 0 ? 1 : 2;
    const int sPitch = src.width / div, dPitch = dst.width / div;
    // The planes lie one after the other: luma, then two chroma planes of half the width.
    const uint8_t* s = src.buffer + (p == 0 ? 0 : src.lumaSize + (p - 1) * src.chromaSize);
    uint8_t* d = dst.buffer + (p == 0 ? 0 : dst.lumaSize + (p - 1) * dst.chromaSize);
    for (int l = 0; l < lines; ++l) {
      const int sy = int(m_src.cropY) + 2 * l + field;
      std::memcpy(d + size_t(dy + l) * dPitch + dx / div, s + size_t(sy) * sPitch + m_src.cropX / div,
                  size_t(sw / div));
    }
  }
  return 0;
}

// Returns 0 on success. With twoFields, target gets the first field in time and second, which may
// be null, the other; without it, second is ignored.
int CAVSourceHelper::ConvertFrame(CVideoTarget* source, bool keepFrameRate, CVideoTarget* target,
                                  CVideoTarget* second, const OutputOptions& options, bool twoFields,
                                  int fieldOrder, int verticalCrop, int horizontalCrop) {
  // 1.
  if (source == nullptr || source->GetFrame() == nullptr || source->GetFrame()->buffer == nullptr) return -1;
  if (target == nullptr || target->GetFrame() == nullptr) return -1;
  if (second != nullptr && second->GetFrame() == nullptr) return -1;
  // The targets are resized, filled and written while the source is still being read, so the three
  // must be different objects.
  if (target == source || second == source || (second != nullptr && second == target)) return -1;
  if (!OptionsInRange(options)) return -1;
  if (!twoFields) second = nullptr;

  // 2.
  CYUVFrame& sp = *source->GetFrame();
  // The key has to hold each input that PrepareConversion depends on. An input added there but not
  // here would leave an old conversion in use after it changes.
  CacheKey key;
  key.width = sp.width;
  key.height = sp.height;
  key.aspect = sp.aspectCode;
  key.chroma = sp.chromaFormat;
  key.fourCC = sp.fourCC;
  key.progressive = sp.progressive;
  key.infosAspect = source->GetInfos() ? source->GetInfos()->aspectCode : 0;
  key.infosStructure = source->GetInfos() ? source->GetInfos()->pictureStructure : 3;
  key.options = options;
  key.twoFields = twoFields;
  key.vCrop = verticalCrop;
  key.hCrop = horizontalCrop;
  if (!m_bKeyValid || !(key == m_key)) {
    // Cleared first, so that a failed preparation is tried again on the next call and its half-set
    // members are never used.
    m_bKeyValid = false;
    const int rc = PrepareConversion(source, options, twoFields, verticalCrop, horizontalCrop);
    if (rc != 0) return rc;
    m_key = key;
    m_bKeyValid = true;
  }

  // 3. Target pictures.
  const int th = twoFields ? m_outHeight / 2 : m_outHeight;
  CVideoTarget* targets[2] = {target, second};
  for (CVideoTarget* t : targets) {
    if (t == nullptr) continue;
    if (EnsurePicture(*t->GetFrame(), m_outWidth, th, m_targetFourCC, m_targetChroma) != 0) return -1;
    // 16, 128, 128 is black in video range. The fill is repeated for each frame, as the pixel step
    // writes only inside the window and a reused buffer still holds its former picture.
    if (m_effective[Opt::kFraming] == 1) m_pProcessor->FillWithYUVColor(t->GetFrame(), 16, 128, 128);
  }

  // 4. Per-frame values.
  CopyPerFrameValues(*source, *target);
  if (twoFields && second != nullptr) {
    CopyPerFrameValues(*source, *second);
    // Field order 0 puts structure 2 first, otherwise structure 1. This has to agree with firstSel
    // and secondSel below, which pick the lines.
    if (target->GetInfos()) target->GetInfos()->pictureStructure = fieldOrder == 0 ? 2 : 1;
    if (second->GetInfos()) second->GetInfos()->pictureStructure = fieldOrder == 0 ? 1 : 2;
    target->timeCode.SetSecondField(false);
    second->timeCode.SetSecondField(true);
  } else if (twoFields) {
    // A lone target in two-field mode is marked as a whole progressive picture, although it is
    // filled from one field.
    if (target->GetInfos()) target->GetInfos()->pictureStructure = 3;
    target->GetFrame()->progressive = 1;
  }

  // 5.-7. Scan, time, aspect.
  const int32_t a = static_cast<int32_t>(m_aspectOutput * 100000.0);
  // These are the cut-off values of 4/3, 16/9 and 1.0; other aspects get code 0.
  const uint8_t aspectCode = a == 133333 ? 2 : a == 177777 ? 3 : a == 100000 ? 1 : 0;
  for (CVideoTarget* t : targets) {
    if (t == nullptr) continue;
    CVideoFrameInfos* ti = t->GetInfos();
    if (options[Opt::kScan] == 0) {
      t->timeCode = ConvertTimeCode(t->timeCode, keepFrameRate);
      t->secondTimeCode = ConvertTimeCode(t->secondTimeCode, keepFrameRate);
      t->thirdTimeCode = ConvertTimeCode(t->thirdTimeCode, keepFrameRate);
      // A structure already set to one field is kept. Otherwise the field count decides: odd gives
      // 2, even gives 1.
      if (ti && ti->pictureStructure != 1 && ti->pictureStructure != 2)
        ti->pictureStructure = (t->timeCode.GetFieldCount() & 1) ? 2 : 1;
      t->GetFrame()->progressive = 0;
    } else if (options[Opt::kScan] == 1) {
      if (t->timeCode.GetVideoSystem() > 5 || (ti && ti->pictureStructure != 3)) {
        t->timeCode = ConvertTimeCode(t->timeCode, keepFrameRate);
        t->secondTimeCode = ConvertTimeCode(t->secondTimeCode, keepFrameRate);
        t->thirdTimeCode = ConvertTimeCode(t->thirdTimeCode, keepFrameRate);
        if (ti) ti->pictureStructure = 3;
        t->GetFrame()->progressive = 1;
      }
    }
    // Has to come after the time codes were converted, since the seconds are derived from the new
    // one.
    if (ti) ti->time = TcToSeconds(t->timeCode);
    t->SetAspectRatioCode(aspectCode);
  }

  // 8. Pixels.
  const int method = options.IsSet(Opt::kResizeMethod) ? options[Opt::kResizeMethod] : 2;
  const int firstSel = fieldOrder == 0 ? 0x32 : 0x31;
  const int secondSel = fieldOrder == 0 ? 0x31 : 0x32;
  switch (m_kind) {
    case kSwapBuffers:
      // No pixels are copied. Afterwards the source holds the target's former buffer, so the
      // caller can't go on using it as the same picture.
      std::swap(sp.buffer, target->GetFrame()->buffer);
      return 0;
    case kConvertFields:
      // The processor gives its target the source's scan and aspect: the
      // ones set above stand.
      for (int i = 0; i < 2; ++i) {
        CVideoTarget* t = targets[i];
        if (t == nullptr) continue;
        const int32_t progressive = t->GetFrame()->progressive;
        const uint8_t aspect = t->GetFrame()->aspectCode;
        m_pProcessor->PrepareTargetAndConvert(&sp, t->GetFrame(), m_targetFourCC, i == 0 ? firstSel : secondSel);
        t->GetFrame()->progressive = progressive;
        t->GetFrame()->aspectCode = aspect;
      }
      return 0;
    case kResize: {
      // Works on copies, so the kept m_src and m_dst never hold a pointer to a buffer of an
      // earlier frame.
      ResizeImage s = m_src, d = m_dst;
      s.data = sp.buffer;
      d.data = target->GetFrame()->buffer;
      return m_pResizer->Resize(&s, &d, method, 0);
    }
    case kResizeThenSplit: {
      CYUVFrame& mid = *m_pIntermediate;
      // The processor passes the scan and aspect of its source on to its target, so the
      // intermediate picture has to carry the values already chosen for the target.
      mid.aspectCode = target->GetFrame()->aspectCode;
      mid.progressive = target->GetFrame()->progressive;
      ResizeImage s = m_src, d = m_dst;
      s.data = sp.buffer;
      d.data = mid.buffer;
      const int rc = m_pResizer->Resize(&s, &d, method, 0);
      if (rc != 0) return rc;
      m_pProcessor->PrepareTargetAndConvert(&mid, target->GetFrame(), m_targetFourCC, firstSel);
      if (second) m_pProcessor->PrepareTargetAndConvert(&mid, second->GetFrame(), m_targetFourCC, secondSel);
      return 0;
    }
    case kResizeFields: {
      // The target takes the field its picture structure names, as in the
      // other two-field kinds.
      CVideoTarget* order[2] = {target, second};
      for (int i = 0; i < 2; ++i) {
        if (order[i] == nullptr) continue;
        const int sel = i == 0 ? firstSel : secondSel;
        ResizeImage s = m_src, d = m_dst;
        // The first field starts the buffer and the second follows m_fieldBytes later.
        s.data = sp.buffer + (sel == 0x32 ? m_fieldBytes : 0);
        s.firstField = sel == 0x31 ? 1 : 0;
        d.data = order[i]->GetFrame()->buffer;
        const int rc = m_pResizer->Resize(&s, &d, method, 0);
        if (rc != 0) return rc;
      }
      return 0;
    }
    case kCopyFields: {
      if (CopyFieldLines(sp, *target->GetFrame(), firstSel == 0x31 ? 0 : 1) != 0) return -1;
      if (second && CopyFieldLines(sp, *second->GetFrame(), secondSel == 0x31 ? 0 : 1) != 0) return -1;
      return 0;
    }
    default:
      return -1;
  }
}

// Codes that aren't listed give 0, so callers can tell an unknown resolution. GetResolutionHeight
// has to list the same codes.
int GetResolutionWidth(int code) {
  switch (code) {
    case 1: case 2: return 720;
    case 3: return 1280;
    case 4: return 1920;
    case 5: return 3840;
    case 17: case 18: return 352;
    default: return 0;
  }
}

int GetResolutionHeight(int code) {
  switch (code) {
    case 1: return 480;
    case 2: return 576;
    case 3: return 720;
    case 4: return 1080;
    case 5: return 2160;
    case 17: return 240;
    case 18: return 288;
    default: return 0;
  }
}

// Gives the height of one stored picture: code 4 with two fields per frame is 1080 / 2 = 540.
// Codes 17 and 18 already have the height of a field and aren't divided, and a field count of 0 or
// less leaves the full height.
int GetResolutionPictureHeight(int code, VrkTbx::VideoSystem vs) {
  const int h = GetResolutionHeight(code);
  if (code == 17 || code == 18) return h;
  const int fields = TcGetFieldsPerFrame(vs);
  return fields > 0 ? h / fields : h;
}
