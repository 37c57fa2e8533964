/*
 * Scales raw pictures and changes their layout through CResizer, with helpers that know where the
 * planes and fields of a layout lie. Convert is the entry: it picks the output buffer, hands the
 * source back when nothing has to change, and otherwise works from a cached plan that BuildPlan
 * makes of the descriptions and framing options. The plan's two rectangles go to Resize, which
 * rounds them and calls the resizer. Fields stored apart and changes of scan run through scratch
 * pictures kept in members, so one converter must not serve two calls at once.
 */
#include "vrktranscoder/encoder/FrameFormatConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/frame/FourCC.h"
#include "imaging/resizer/Resizer.h"

namespace VrkEncoder {

namespace {

const std::uint32_t kBGRA = MakeFourCC("BGRA");

bool FieldStored(std::uint32_t f) { return f == fourcc::YU2F || f == fourcc::YY2F; }

// The layout the resizer works in for a whole picture (or, for the
// field-stored layouts, for each field half); 0 when there is none.
std::uint32_t ResizerLayout(std::uint32_t f, int chroma) {
  if (BitsPerPixel(f, chroma) == 0) return 0;
  if (f == fourcc::I420 || f == fourcc::YV12 || f == fourcc::UYVY || f == fourcc::YV16) return f;
  if (f == fourcc::YUY2 || f == fourcc::YUYV || f == fourcc::YU2F) return fourcc::YUY2;
  if (f == fourcc::YYUV || f == fourcc::YY2F) return chroma == 1 ? fourcc::I420 : fourcc::YV16;
  return 0;  // 'BGRA': the resizer has no 32-bit path
}

struct PlaneGeom {
  std::size_t offset, lineBytes, lines;
};

// Planes of a picture in a resizer layout (at most three).
int Planes(std::uint32_t layout, std::uint32_t w, std::uint32_t h, PlaneGeom out[3]) {
  if (layout == fourcc::YUY2 || layout == fourcc::UYVY) {
    out[0] = {0, std::size_t{w} * 2, h};
    return 1;
  }
  // Planes follow each other without padding. A 720x576 I420 picture has 414720 luma bytes, then
  // chroma planes of 360x288 at 414720 and 518400, ending at 622080, the size PictureBytes gives.
  const std::size_t y = std::size_t{w} * h;
  const std::size_t cw = w / 2, ch = layout == fourcc::YV16 ? h : h / 2;
  out[0] = {0, w, h};
  out[1] = {y, cw, ch};
  out[2] = {y + cw * ch, cw, ch};
  return 3;
}

// Copies the lines of one field (0 first, 1 second) of an interleaved picture
// into a picture of half the height, or back.
void CopyField(const std::uint8_t* frame, std::uint8_t* field, std::uint32_t layout, std::uint32_t w, std::uint32_t h,
               int which, bool toFrame, std::uint8_t* frameOut) {
  PlaneGeom fp[3], hp[3];
  const int n = Planes(layout, w, h, fp);
  Planes(layout, w, h / 2, hp);
  for (int p = 0; p < n; ++p) {
    // The smaller count keeps both sides in bounds when a plane has an odd number of lines: the
    // 4:2:0 chroma of 1078 lines is 539 high, a field holds 269 of them, and the last line belongs
    // to neither field.
    const std::size_t lines = std::min(hp[p].lines, fp[p].lines / 2);
    for (std::size_t i = 0; i < lines; ++i) {
      const std::size_t fl = 2 * i + static_cast<std::size_t>(which);
      if (toFrame)
        std::memcpy(frameOut + fp[p].offset + fl * fp[p].lineBytes, field + hp[p].offset + i * hp[p].lineBytes,
                    hp[p].lineBytes);
      else
        std::memcpy(field + hp[p].offset + i * hp[p].lineBytes, frame + fp[p].offset + fl * fp[p].lineBytes,
                    hp[p].lineBytes);
    }
  }
}

// The picture one line lower; the first line repeats the one below it.
void MoveDownOneLine(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t layout, std::uint32_t w,
                     std::uint32_t h) {
  PlaneGeom pl[3];
  const int n = Planes(layout, w, h, pl);
  for (int p = 0; p < n; ++p) {
    if (pl[p].lines == 0) continue;
    const std::uint8_t* s = src + pl[p].offset;
    std::uint8_t* d = dst + pl[p].offset;
    std::memmove(d + pl[p].lineBytes, s, (pl[p].lines - 1) * pl[p].lineBytes);
    std::memcpy(d, d + pl[p].lineBytes, pl[p].lineBytes);
  }
}

std::uint32_t Even(double v) {
  // The negated test sends NaN to 0 as well as negative values. Above that the fraction goes first
  // and then the lowest bit: 101.9 gives 101, then 100. Even positions and sizes keep a crop on
  // whole pairs of pixels that share chroma.
  if (!(v > 0)) return 0;
  return static_cast<std::uint32_t>(v) & ~1u;
}

PictureRect HalfHeight(const PictureRect& r) {
  if (r == PictureRect{}) return r;
  return {r.x, r.y / 2, r.width, r.height / 2};
}

void ClampRect(PictureRect& r, std::uint32_t w, std::uint32_t h) {
  const double W = w, H = h;
  r.x = std::max(0.0, r.x);
  r.y = std::max(0.0, r.y);
  r.width = std::max(0.0, r.width);
  r.height = std::max(0.0, r.height);
  // A start at or past the edge is pulled back inside before the size is cut. With x 1920 in a
  // picture 1920 wide, x becomes 1919 and the width at most 1; Resize then makes this a crop of 2
  // pixels at 1918.
  if (r.x >= W) r.x = W - 1;
  if (r.y >= H) r.y = H - 1;
  if (r.x + r.width > W) r.width = W - r.x;
  if (r.y + r.height > H) r.height = H - r.y;
  // Full cover and an empty size both become all zeros, which stands for the whole picture. A
  // rectangle that spelled out the full size would not compare equal to the default one, and
  // pass-through would be missed.
  if ((r.x == 0 && r.y == 0 && r.width == W && r.height == H) || r.width == 0 || r.height == 0) r = PictureRect{};
}

bool SameDesc(const PictureDesc& a, const PictureDesc& b) {
  // Different FourCCs count as equal when the resizer would see the same bytes, such as YUYV and
  // YUY2, provided both or neither store their fields apart. Layout 0 must not match itself, or
  // two unsupported formats would pass for the same.
  return a.width == b.width && a.height == b.height && a.chroma == b.chroma &&
         (a.fourCC == b.fourCC || (ResizerLayout(a.fourCC, a.chroma) != 0 &&
                                   ResizerLayout(a.fourCC, a.chroma) == ResizerLayout(b.fourCC, b.chroma) &&
                                   FieldStored(a.fourCC) == FieldStored(b.fourCC))) &&
         a.aspect == b.aspect && a.wide == b.wide && a.progressive == b.progressive && a.field == b.field &&
         a.rect == b.rect;
}

bool SameOptions(const FramingOptions& a, const FramingOptions& b) {
  return a.topOffset == b.topOffset && a.framing == b.framing && a.framingOffset == b.framingOffset;
}

}  // namespace

int BitsPerPixel(std::uint32_t f, int chroma) {
  if (chroma == 1) {
    if (f == fourcc::I420 || f == fourcc::YV12 || f == fourcc::YYUV || f == fourcc::YY2F) return 12;
    if (f == kBGRA) return 32;
    return 0;
  }
  if (chroma == 2) {
    if (f == fourcc::YUY2 || f == fourcc::YUYV || f == fourcc::YV16 || f == fourcc::YYUV || f == fourcc::UYVY ||
        f == fourcc::YU2F || f == fourcc::YY2F)
      return 16;
    if (f == kBGRA) return 32;
  }
  return 0;
}

std::size_t PictureBytes(std::uint32_t f, int chroma, std::uint32_t w, std::uint32_t h) {
  return std::size_t{w} * h * static_cast<std::size_t>(BitsPerPixel(f, chroma)) / 8;
}

double SourceAspect(std::uint8_t code, std::uint32_t width) {
  switch (code) {
    case 1: return 1.0;
    case 2: return 4.0 / 3.0;
    case 3: return 16.0 / 9.0;
    case 4: return 0.45248868778280543;
    default: return width > 720 ? 16.0 / 9.0 : 4.0 / 3.0;
  }
}

double TargetAspect(std::uint8_t code, std::uint32_t targetWidth, std::uint32_t sourceWidth) {
  if (code >= 1 && code <= 4) return SourceAspect(code, targetWidth);
  // Without a code, a change across the 720 line takes the usual shape of the target side, so 1920
  // to 720 gives 4:3. Otherwise the source width decides, and 1280 to 1920 stays 16:9.
  if (targetWidth <= 720 && sourceWidth > 720) return 4.0 / 3.0;
  if (targetWidth > 720 && sourceWidth <= 720) return 16.0 / 9.0;
  return SourceAspect(0, sourceWidth);
}

void FillBlack(std::uint8_t* data, std::uint32_t f, int chroma, std::uint32_t w, std::uint32_t h) {
  if (!data) return;
  if (f == kBGRA) {
    std::memset(data, 0, PictureBytes(f, chroma, w, h));
    return;
  }
  const std::uint32_t layout = ResizerLayout(f, chroma);
  if (layout == 0) return;
  const int halves = FieldStored(f) ? 2 : 1;
  // Field-stored pictures are filled as two pictures of half the height, because the planes of the
  // second field start again at the middle of the buffer.
  const std::uint32_t ph = h / static_cast<std::uint32_t>(halves);
  const std::size_t halfBytes = PictureBytes(f, chroma, w, h) / static_cast<std::size_t>(halves);
  for (int k = 0; k < halves; ++k) {
    std::uint8_t* base = data + static_cast<std::size_t>(k) * halfBytes;
    PlaneGeom pl[3];
    const int n = Planes(layout, w, ph, pl);
    if (n == 1) {
      const std::uint8_t pair[2] = {layout == fourcc::UYVY ? std::uint8_t{128} : std::uint8_t{16},
                                    layout == fourcc::UYVY ? std::uint8_t{16} : std::uint8_t{128}};
      const std::size_t bytes = pl[0].lineBytes * pl[0].lines;
      for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        base[i] = pair[0];
        base[i + 1] = pair[1];
      }
    } else {
      std::memset(base, 16, pl[0].lineBytes * pl[0].lines);
      std::memset(base + pl[1].offset, 128, 2 * pl[1].lineBytes * pl[1].lines);
    }
  }
}

CVrkFrameConverter::CVrkFrameConverter() : m_pResizer(std::make_unique<CResizer>()) {}
CVrkFrameConverter::~CVrkFrameConverter() = default;

std::uint8_t* CVrkFrameConverter::Scratch(std::vector<std::uint8_t>& buf, std::size_t bytes) {
  // The 64 spare bytes leave room to move the start up to a 64-byte boundary: an address 16 past
  // one skips 48 bytes. Growing the vector may move it, so a pointer from an earlier call on the
  // same vector must not be used afterwards.
  if (buf.size() < bytes + 64) buf.resize(bytes + 64);
  auto p = reinterpret_cast<std::uintptr_t>(buf.data());
  return buf.data() + ((64 - (p & 63)) & 63);
}

bool CVrkFrameConverter::BuildPlan(const PictureDesc& src, const PictureDesc& dst, const FramingOptions& o) {
  ++m_nPlans;
  m_planSrc = src;
  m_planDst = dst;
  m_planOptions = o;
  // Stays false until the end, so a refused combination is tried again by the next Convert instead
  // of being taken for a valid plan.
  m_bPlan = false;
  if (src.chroma == 3 || dst.chroma == 3 || src.aspect > 4 || dst.aspect > 4) return false;
  const double W = src.width, H = src.height;
  const double Wt = dst.width;
  const int top = o.topOffset;
  const double Ht = static_cast<double>(dst.height) - std::abs(top);
  if (Ht <= 0 || W <= 0 || H <= 0 || Wt <= 0) return false;
  const double As = SourceAspect(src.aspect, src.width);
  const double At = TargetAspect(dst.aspect, dst.width, src.width);
  const double yTop = top >= 1 ? top : 0;
  PictureRect s, d;
  switch (o.framing) {
    case 0:
      d = {0, yTop, Wt, Ht};
      break;
    case 1: {
      // Fits the source's shape into a box of the target's display shape, measured in square
      // pixels, then stretches the result to the stored lines. For 16:9 into 720x576 at 4:3 the
      // box is 720x540; the picture needs 405 lines, times 576 / 540 is 432, which leaves 72 lines
      // free above and below.
      const double bw = At <= 1 ? At * Ht : Wt, bh = At <= 1 ? Ht : Wt / At;
      double h = std::min(bh, bw / As), w = std::min(bw, bh * As);
      if (At <= 1) w *= Wt / bw;
      else h *= Ht / bh;
      d = {(Wt - w) / 2, (Ht - h) / 2 + yTop, w, h};
      break;
    }
    case 2: {
      // The same reckoning on the source, where the rectangle is the part to keep: 1920x1080 at
      // 16:9 for a 4:3 target keeps 1440x1080 from x 240.
      const double bw = As <= 1 ? As * H : W, bh = As <= 1 ? H : W / As;
      double h = std::min(bh, bw / At), w = std::min(bw, bh * At);
      if (As <= 1) w *= W / bw;
      else h *= H / bh;
      s = {(W - w) / 2, (H - h) / 2, w, h};
      if (o.framingOffset >= 0) {
        // The offset is in ten-thousandths of the full source size and replaces the centred start
        // on the cropped axis: 1000 moves x to 192 in a picture 1920 wide. ClampRect cuts the
        // window if it then passes the edge.
        const double off = static_cast<double>(std::min(o.framingOffset, 10000L)) / 10000.0;
        if (h >= H) s.x = off * W;
        else s.y = off * H;
      }
      d = {0, yTop, Wt, Ht};
      break;
    }
    default:
      break;
  }
  ClampRect(s, src.width, src.height);
  ClampRect(d, dst.width, dst.height);
  m_srcRect = s;
  m_dstRect = d;
  PictureDesc a = src, b = dst;
  a.rect = s;
  b.rect = d;
  m_bPassThrough = SameDesc(a, b);
  m_bPlan = true;
  return true;
}

int CVrkFrameConverter::Resize(const std::uint8_t* s, std::uint32_t sFourCC, std::uint32_t sw, std::uint32_t sh,
                               const PictureRect& sr, std::uint8_t* d, std::uint32_t dFourCC, std::uint32_t dw,
                               std::uint32_t dh, const PictureRect& dr, bool progressive, int mode) {
  ResizeImage a, b;
  a.data = const_cast<std::uint8_t*>(s);
  a.width = sw;
  a.height = sh;
  a.fourCC = sFourCC;
  a.progressive = progressive ? 1 : 0;
  b.data = d;
  b.width = dw;
  b.height = dh;
  b.fourCC = dFourCC;
  b.progressive = progressive ? 1 : 0;
  // SD pictures are in BT.601 colours; the HD writers tag theirs BT.709
  // (wider than 720, as the sources scale): a picture scaled across that
  // line, up or down, has its colours converted to the ones its file names.
  if (sw <= 720 && dw > 720) b.colorCode = 1;
  if (sw > 720 && dw <= 720) a.colorCode = 1;
  if (!(sr == PictureRect{})) {
    a.cropX = Even(sr.x);
    a.cropY = Even(sr.y);
    a.cropWidth = std::max(2u, Even(sr.width));
    a.cropHeight = std::max(2u, Even(sr.height));
  }
  if (!(dr == PictureRect{})) {
    b.cropX = Even(dr.x);
    b.cropY = Even(dr.y);
    b.cropWidth = std::max(2u, Even(dr.width));
    b.cropHeight = std::max(2u, Even(dr.height));
  }
  return m_pResizer->Resize(&a, &b, mode, 1) == 0 ? 0 : kConvertFailed;
}

int CVrkFrameConverter::Convert(const std::uint8_t* source, const PictureDesc& src, std::uint8_t*& output,
                                const PictureDesc& dst, const FramingOptions& o) {
  if (!source) return kConvertFailed;
  if (BitsPerPixel(src.fourCC, src.chroma) == 0 || BitsPerPixel(dst.fourCC, dst.chroma) == 0)
    return kConvertFailed;
  if (!output) {
    const std::size_t bytes = PictureBytes(dst.fourCC, dst.chroma, dst.width, dst.height);
    // A change of size or layout clears the converter's own buffer once; with unchanged framing,
    // later pictures cover the same area and leave the border black. The buffer is reused, so a
    // returned picture lasts until the next call that writes to it.
    const bool changed = !m_pOutput || m_outDesc.width != dst.width || m_outDesc.height != dst.height ||
                         m_outDesc.fourCC != dst.fourCC || m_outDesc.chroma != dst.chroma;
    m_outDesc = dst;
    if (changed) {
      if (!m_pOutput || bytes != m_nOutputBytes) m_pOutput = Scratch(m_output, bytes);
      m_nOutputBytes = bytes;
      if (!o.keep) FillBlack(m_pOutput, dst.fourCC, dst.chroma, dst.width, dst.height);
    }
    if (o.keep) FillBlack(m_pOutput, dst.fourCC, dst.chroma, dst.width, dst.height);
    output = m_pOutput;
  }
  if (SameDesc(src, dst) && o.topOffset == 0) {
    // The caller gets the source pointer here even if it passed a buffer of its own, so it must
    // compare pointers before it writes to the picture or keeps it.
    output = const_cast<std::uint8_t*>(source);
    return 0;
  }
  // The descriptions include the chosen field, so a converter that alternated between fields would
  // build a new plan on each call; ConvertInputFrame gives the two fields a converter each.
  if (!m_bPlan || !SameDesc(m_planSrc, src) || m_planSrc.fourCC != src.fourCC || !SameDesc(m_planDst, dst) ||
      m_planDst.fourCC != dst.fourCC || !SameOptions(m_planOptions, o)) {
    if (!BuildPlan(src, dst, o)) return kConvertFailed;
  }
  if (m_bPassThrough) {
    output = const_cast<std::uint8_t*>(source);
    return 0;
  }
  const std::uint32_t sL = ResizerLayout(src.fourCC, src.chroma), dL = ResizerLayout(dst.fourCC, dst.chroma);
  if (sL == 0 || dL == 0) return kConvertFailed;
  const bool sFS = FieldStored(src.fourCC), dFS = FieldStored(dst.fourCC);
  const std::uint32_t W = src.width, H = src.height, Wt = dst.width, Ht = dst.height;
  const int mode = std::clamp(o.resizer, 1, 4);
  const std::size_t sHalf = PictureBytes(src.fourCC, src.chroma, W, H) / 2;
  const std::size_t dHalf = PictureBytes(dst.fourCC, dst.chroma, Wt, Ht) / 2;
  // One field (0 or 1) of the source as a picture of half the height.
  const auto sourceField = [&](int f) -> const std::uint8_t* {
    if (sFS) return source + static_cast<std::size_t>(f) * sHalf;
    std::uint8_t* pic = Scratch(m_fieldIn, PictureBytes(src.fourCC, src.chroma, W, H) / 2 + 64);
    CopyField(source, pic, sL, W, H, f, false, nullptr);
    return pic;
  };

  if (src.progressive == dst.progressive) {
    if (src.field != kWholeFrame || dst.field != kWholeFrame) return kConvertFailed;
    if (!sFS && !dFS) {
      // The resizer takes the fields of a 4:2:2 picture with an odd count of
      // lines (1918x1078) to 4:2:2 only: scale at 4:2:2, then sample the
      // chroma down at the target's size.
      if (!src.progressive && (H / 2) % 2 != 0 && src.chroma == 2 && dst.chroma == 1 && (W != Wt || H != Ht)) {
        const std::uint32_t midL = ResizerLayout(fourcc::YUY2, 2);
        std::uint8_t* mid = Scratch(m_scaled422, PictureBytes(fourcc::YUY2, 2, Wt, Ht));
        // The second pass takes in the whole middle picture, so the border around the target
        // rectangle has to be black here too.
        FillBlack(mid, fourcc::YUY2, 2, Wt, Ht);
        if (int rc = Resize(source, sL, W, H, m_srcRect, mid, midL, Wt, Ht, m_dstRect, false, mode)) return rc;
        return Resize(mid, midL, Wt, Ht, PictureRect{}, output, dL, Wt, Ht, PictureRect{}, false, mode);
      }
      return Resize(source, sL, W, H, m_srcRect, output, dL, Wt, Ht, m_dstRect, src.progressive != 0, mode);
    }
    for (int f = 0; f < 2; ++f) {
      const std::uint8_t* in = sourceField(f);
      std::uint8_t* out = dFS ? output + static_cast<std::size_t>(f) * dHalf : Scratch(m_fieldOut, dHalf + 64);
      if (!dFS) CopyField(output, out, dL, Wt, Ht, f, false, nullptr);  // keeps the black around a framed picture
      if (int rc = Resize(in, sL, W, H / 2, HalfHeight(m_srcRect), out, dL, Wt, Ht / 2, HalfHeight(m_dstRect), true,
                          mode))
        return rc;
      if (!dFS) CopyField(nullptr, out, dL, Wt, Ht, f, true, output);
    }
    return 0;
  }
  if (!src.progressive) {
    // One field of an interlaced picture becomes a whole progressive one.
    if (src.field == kWholeFrame || dst.field != kWholeFrame || dFS) return kConvertFailed;
    const int f = src.field == kSecondField ? 1 : 0;
    const std::uint8_t* in = sourceField(f);
    if (f == 0) return Resize(in, sL, W, H / 2, HalfHeight(m_srcRect), output, dL, Wt, Ht, m_dstRect, true, mode);
    const std::size_t bytes = PictureBytes(dst.fourCC, dst.chroma, Wt, Ht);
    std::uint8_t* tmp = Scratch(m_fieldOut, bytes);
    // Starts from the present output so that the area outside the target rectangle survives the
    // copy back.
    std::memcpy(tmp, output, bytes);
    if (int rc = Resize(in, sL, W, H / 2, HalfHeight(m_srcRect), tmp, dL, Wt, Ht, m_dstRect, true, mode)) return rc;
    // The second field's lines lie one frame line below those of the first, so its scaled picture
    // moves down by one to line up with pictures made from first fields.
    MoveDownOneLine(tmp, output, dL, Wt, Ht);
    return 0;
  }
  // A progressive picture becomes one field of an interlaced one.
  if (src.field != kWholeFrame || (dst.field != kFirstField && dst.field != kSecondField)) return kConvertFailed;
  const int f = dst.field == kSecondField ? 1 : 0;
  if (dFS)
    return Resize(source, sL, W, H, m_srcRect, output + static_cast<std::size_t>(f) * dHalf, dL, Wt, Ht / 2,
                  HalfHeight(m_dstRect), true, mode);
  std::uint8_t* tmp = Scratch(m_fieldOut, dHalf + 64);
  // Takes out the present lines of the field to keep its border. Writing back touches just these
  // lines, so a second call with the other field on the same buffer completes the frame, as the
  // encoder's conversion modes 2 and 5 do.
  CopyField(output, tmp, dL, Wt, Ht, f, false, nullptr);
  if (int rc = Resize(source, sL, W, H, m_srcRect, tmp, dL, Wt, Ht / 2, HalfHeight(m_dstRect), true, mode)) return rc;
  CopyField(nullptr, tmp, dL, Wt, Ht, f, true, output);
  return 0;
}

}  // namespace VrkEncoder
