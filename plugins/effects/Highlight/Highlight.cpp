/*
 * Darkens a picture outside a moving spot. Config reads an offset and two region maps from XML;
 * Process picks the region for the current position and hands it to ApplySpot. That fills a mask
 * with the offset, clears it inside the rectangle or ellipse, and has Darken subtract it from the
 * luma. The SIMD classes replace the subtraction alone and pass their remainders down to the
 * scalar loop.
 */
#include "plugins/effects/Highlight/Highlight.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/fxframe/FxPictures.h"
#include "plugins/effects/fxxml/MsXmlWrapper.h"

namespace {

// Subtracts with a floor of 0: with a mask of 60, luma 200 becomes 140 and luma 40 becomes 0.
// Packed pictures hold luma in the even bytes, so a step of 2 leaves the chroma between them
// alone.
void DarkenScalar(uint8_t* y, const uint8_t* mask, size_t n, bool packed) {
  const size_t step = packed ? 2 : 1;
  for (size_t i = 0; i < n; i += step) y[i] = mask[i] < y[i] ? static_cast<uint8_t>(y[i] - mask[i]) : 0;
}

// floor(sqrt(t)) for t >= 0.
int64_t ISqrt(int64_t t) {
  // The floating-point root is an estimate that rounding can put one off; the two loops move it to
  // the exact floor, such as 9 for 99.
  auto s = static_cast<int64_t>(std::sqrt(static_cast<long double>(t)));
  while (s > 0 && s * s > t) --s;
  while ((s + 1) * (s + 1) <= t) ++s;
  return s;
}

}  // namespace

// ---- parameters -------------------------------------------------------------

void CHighlightConfig::Reset() { m_Data = CHighlightData(); }

void CHighlightConfig::ReadFromXML(const char* configXml) {
  // Starts from the defaults, so nothing of an earlier configuration remains when an element is
  // absent or the text does not load.
  Reset();
  MSXMLWrapper::CXml xml;
  if (!xml.LoadXml(configXml)) throw std::runtime_error("CHighlightConfig::ReadFromXML - No valid config_string");
  MSXMLWrapper::CXmlNodePtr offset = xml.SelectSingleNode("//config[1]/offset");
  if (!offset->IsNull()) m_Data.offset = offset->GetIntValue(60);
  m_Data.regionmap.ReadFromXML(configXml);
  m_Data.regionmap2.ReadFromXML(configXml);
}

std::string CHighlightConfig::SaveToXML() const {
  MSXMLWrapper::CXml xml;
  if (!xml.CreateDocument()) return {};
  xml.CreateRootNode("config")->AddChild("offset")->SetIntValue(m_Data.offset);
  return AppendToConfig(xml.GetConfigText(), {m_Data.regionmap.SaveToXML(), m_Data.regionmap2.SaveToXML()});
}

// ---- the ellipse ----------------------------------------------------------------

CEllipse::CEllipse(int64_t cx, int64_t cy, int64_t rx, int64_t ry)
    : m_cx(cx), m_cy(cy), m_rx(rx == 0 ? 1 : rx), m_ry(ry == 0 ? 1 : ry), m_rx2(m_rx * m_rx), m_ry2(m_ry * m_ry) {}

// Gives the columns the ellipse covers in row i, with end exclusive. For rx 100, ry 50 and a row
// 30 from the centre, t = 10000 - 900 * 10000 / 2500 = 6400, so the span reaches 80 to either
// side. Rows beyond the ellipse make t negative and return false.
bool CEllipse::GetSpan(int64_t i, int64_t& first, int64_t& end) const {
  const int64_t dy = i - m_cy;
  // Multiplying before dividing keeps the precision that dy * dy / m_ry2 would lose in integers.
  const int64_t t = m_rx2 - (dy * dy * m_rx2) / m_ry2;
  if (t < 0) return false;
  const int64_t s = ISqrt(t);
  first = m_cx - s;
  end = m_cx + s;
  return true;
}

// ---- effect -------------------------------------------------------------------

void CHighlight_586::Config(double /*fxDurationMs*/, const char* configXml, int /*width*/, int /*height*/,
                            VrkTbx::VideoSystem /*videoSystem*/) {
  m_Config.ReadFromXML(configXml);
}

// A missing target or frame counts as an unsupported format and throws, while a frame without a
// buffer is skipped. The first map goes by milliseconds and wins when it has keys; the second goes
// by the field count of a valid time code. A position outside the map raises
// out_of_bound_exception before ApplySpot starts, so the picture stays as it is.
void CHighlight_586::Process(CVideoTarget* target, double positionMs) {
  CYUVFrame* frame = target != nullptr ? target->GetFrame() : nullptr;
  if (frame == nullptr || !fxframe::IsMixFormat(frame->fourCC))
    throw std::runtime_error(std::string(ClassName()) + "::Process : unsupported input format");
  if (frame->buffer == nullptr) return;
  const CHighlightData& data = *m_Config.GetData();
  try {
    if (data.regionmap.GetKeyCount() > 0) {
      const CMMERegionMap& map = data.regionmap;
      ApplySpot(target, map.GetRegionAt(positionMs), map.GetRgnType(), map.GetCanvWidth(), map.GetCanvHeight(),
                frame->fourCC);
    } else if (data.regionmap2.GetKeyCount() > 0 && target->GetTimeCode().IsValid()) {
      const CMMERegionMap2& map = data.regionmap2;
      ApplySpot(target, map.GetRegionAt(target->GetTimeCode().GetFieldCount()), map.GetRgnType(),
                map.GetCanvWidth(), map.GetCanvHeight(), frame->fourCC);
    }
  } catch (const MMERegionMapMaker::out_of_bound_exception&) {
  }
}

void CHighlight_586::ApplySpot(CVideoTarget* target, const CMMERegion& region, int32_t regionType,
                               int32_t canvasWidth, int32_t canvasHeight, uint32_t fourCC) {
  CYUVFrame& f = *target->GetFrame();
  // The canvas size is a divisor in the scaling below.
  if (canvasWidth <= 0 || canvasHeight <= 0) return;
  const bool packed = fourCC == fourcc::YUY2;
  const int d = packed ? 2 : 1;
  const int lineLength = d * f.width;
  const int h = f.height;
  // The mask is kept between frames and resized when the picture size changes, but its content is
  // rebuilt each time because the spot can move.
  if (m_Mask.GetLineLength() != lineLength || m_Mask.GetLineCount() != h) m_Mask.SetSize(lineLength, h);
  uint8_t* mask = m_Mask.GetBuffer();
  std::memset(mask, m_Config.GetData()->offset & 0xFF, m_Mask.GetSize());

  if (regionType != 1) {
    // Columns are scaled to lineLength, which is in bytes, so in packed pictures they already
    // include the factor 2.
    const CPictureSpan cols = ScaleToPicture(region.x, region.w, lineLength, canvasWidth);
    const CPictureSpan rows = ScaleToPicture(region.y, region.h, h, canvasHeight);
    if (cols.count > 0)
      for (int i = rows.first; i < rows.first + rows.count; ++i)
        std::memset(mask + static_cast<size_t>(i) * lineLength + cols.first, 0, static_cast<size_t>(cols.count));
  } else {
    // Horizontal values are in bytes. In a packed picture 720 wide on a canvas of 360, x = 100
    // becomes 2 * 100 * 720 / 360 = 400. The 64-bit type keeps the products from overflowing.
    const int64_t x0 = static_cast<int64_t>(d) * region.x * f.width / canvasWidth;
    const int64_t y0 = static_cast<int64_t>(region.y) * h / canvasHeight;
    const int64_t wb = static_cast<int64_t>(d) * region.w * f.width / canvasWidth;
    const int64_t hl = static_cast<int64_t>(region.h) * h / canvasHeight;
    if (wb > 0 && hl > 0) {
      // A spot one unit wide or high halves to radius 0, which the constructor raises to 1 so that
      // GetSpan never divides by zero.
      const CEllipse ellipse(x0 + wb / 2, y0 + hl / 2, wb / 2, hl / 2);
      for (int64_t i = std::max<int64_t>(y0, 0); i < std::min<int64_t>(y0 + hl, h); ++i) {
        int64_t first = 0;
        int64_t end = 0;
        if (!ellipse.GetSpan(i, first, end) || first < 0 || end > lineLength || end <= first) continue;
        std::memset(mask + i * lineLength + first, 0, static_cast<size_t>(end - first));
      }
    }
  }
  Darken(f.buffer, mask, m_Mask.GetSize(), packed);
}

void CHighlight_586::Darken(uint8_t* y, const uint8_t* mask, size_t n, bool packed) { DarkenScalar(y, mask, n, packed); }

void CHighlight_mmx::Darken(uint8_t* y, const uint8_t* mask, size_t n, bool packed) {
  // In little-endian order 0x00FF keeps the mask on even bytes and zeroes it on odd ones, so
  // packed chroma has 0 subtracted. The saturating subtraction below then matches the scalar
  // result.
  const __m128i keep = packed ? _mm_set1_epi16(0x00FF) : _mm_set1_epi8(-1);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + i));
    const __m128i m = _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask + i)), keep);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y + i), _mm_subs_epu8(v, m));
  }
  // i is a multiple of 8 here, so the remainder still begins on a luma byte.
  DarkenScalar(y + i, mask + i, n - i, packed);
}

void CHighlight_sse2::Darken(uint8_t* y, const uint8_t* mask, size_t n, bool packed) {
  const __m128i keep = packed ? _mm_set1_epi16(0x00FF) : _mm_set1_epi8(-1);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
    const __m128i m = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i)), keep);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i), _mm_subs_epu8(v, m));
  }
  // The class name is required: a plain Darken call would come back to this method and never end.
  // Of 30 bytes, 16 are done here, 8 there and 6 in the scalar loop.
  CHighlight_mmx::Darken(y + i, mask + i, n - i, packed);
}

// ---- dialog model -----------------------------------------------------------------

void CHighlightConfigBox::SetOffset(int offset) {
  // Limited to one byte, so the & 0xFF in ApplySpot leaves the value unchanged.
  m_Config.GetData()->offset = std::clamp(offset, 0, 255);
  PostChanged();
}
