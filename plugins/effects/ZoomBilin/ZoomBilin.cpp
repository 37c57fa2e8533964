/*
 * Each picture is zoomed in place in two passes. Process picks a rectangle from the configured
 * maps, Zoom turns it into a pixel window and fills the column tables, HorizontalPass widens the
 * window's rows into m_Luma and m_Chroma, and VerticalPass blends those rows back over the frame.
 * Every row of the first pass must be finished before the second starts, because the second
 * overwrites the samples the first reads. Workers share the tables and intermediate planes without
 * locking among themselves, as each writes its own rows.
 */
#include "plugins/effects/ZoomBilin/ZoomBilin.h"

#include <emmintrin.h>

#include <algorithm>
#include <stdexcept>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/fxframe/FxBands.h"
#include "plugins/effects/fxxml/MsXmlWrapper.h"
#include "toolbox/threads/SharedThreadPool.h"

namespace {

using SharedPool = VrkTbx::Thread::TSharedMultiThreads<CZoomBilin_586::CZoomBilinContext>;

// a + floor(f (b - a) / 256).
inline uint8_t Lerp(int a, int b, int f) { return static_cast<uint8_t>(a + ((f * (b - a)) >> 8)); }

// Window rows [start, end) of one plane along its lines into the rows of t,
// each output column j from its table entry.
void Across(const uint8_t* src, size_t pitch, int y0, const CZoomBilin_586::CColumn* columns, int size, uint8_t* t,
            int start, int end) {
  for (int k = start; k < end; ++k) {
    // Row k of t holds picture row y0 + k, so the intermediate plane starts at row 0 wherever the
    // window lies.
    const uint8_t* row = src + static_cast<size_t>(y0 + k) * pitch;
    uint8_t* out = t + static_cast<size_t>(k) * pitch;
    for (int j = 0; j < size; ++j) {
      const CZoomBilin_586::CColumn& c = columns[j];
      // The shift rounds down for falling values too: from 10 to 5 at weight 128, -640 >> 8 is -3
      // and the result is 7.
      out[j] = Lerp(row[c.sx], row[c.sx1], c.f);
    }
  }
}

// The window row and weight of output row i of `size` rows over zh rows.
struct CRowWeight {
  int k, k1, f;
};
// Output row 3 of 8 over 4 window rows: q is 12, so k is 1, k1 is 2 and f is 4 * 256 / 8 = 128.
// The last window row has no successor in the intermediate plane and is blended with itself.
inline CRowWeight RowWeight(int i, int size, int zh) {
  const int64_t q = static_cast<int64_t>(i) * zh;
  const int k = static_cast<int>(q / size);
  return {k, k + 1 < zh ? k + 1 : k, static_cast<int>((q % size) * 256 / size)};
}

void DownRow(const uint8_t* a, const uint8_t* b, uint8_t* out, int n, int f) {
  for (int j = 0; j < n; ++j) out[j] = Lerp(a[j], b[j], f);
}

// The difference times the weight can exceed a signed 16-bit lane, but only its low 16 bits are
// needed. From 0 to 255 at weight 200 the product 51000 wraps to -14536, the shift gives -57, and
// the mask turns that into 199, the same as 51000 >> 8.
void DownRowSse2(const uint8_t* a, const uint8_t* b, uint8_t* out, int n, int f) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i weight = _mm_set1_epi16(static_cast<short>(f));
  const __m128i low = _mm_set1_epi16(0x00FF);
  int j = 0;
  // Loads and stores are unaligned because rows start at multiples of the picture width, which
  // need not be multiples of 16.
  for (; j + 16 <= n; j += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + j));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j));
    auto half = [&](__m128i x, __m128i y) {
      // Bits 8..15 of the product, added to a modulo 256: the result lies
      // between a and b, so this is the floor rule.
      const __m128i d = _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(y, x), weight), 8);
      return _mm_and_si128(_mm_add_epi16(x, d), low);
    };
    const __m128i lo = half(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
    // The mask in half has left each lane within 0..255, so the saturating pack changes nothing.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(lo, hi));
  }
  // The last n % 16 samples, or the whole of a row shorter than 16, go through the plain loop.
  DownRow(a + j, b + j, out + j, n - j, f);
}

// Row is the blending function for one line, which is all that differs between the plain and SSE2
// passes.
template <class Row>
void Down(CYUVFrame* f, const uint8_t* tLuma, const uint8_t* tChroma, const CZoomBilin_586::CWindow& w,
          int lumaStart, int lumaEnd, int chromaStart, int chromaEnd, Row row) {
  for (int i = lumaStart; i < lumaEnd; ++i) {
    const CRowWeight r = RowWeight(i, f->height, w.zh);
    row(tLuma + static_cast<size_t>(r.k) * f->width, tLuma + static_cast<size_t>(r.k1) * f->width,
        f->buffer + static_cast<size_t>(i) * f->width, f->width, r.f);
  }
  // Must match the test in HorizontalPass: without a chroma window that pass leaves m_Chroma
  // unfilled, and the frame keeps its chroma.
  if (w.zhc <= 0 || w.zwc <= 0) return;
  const size_t cw = f->chromaWidth;
  const size_t planeSize = cw * f->chromaHeight;
  for (int plane = 0; plane < 2; ++plane) {
    // The intermediate planes are packed by width times height, while the frame's planes are found
    // through its own lumaSize and chromaSize.
    const uint8_t* t = tChroma + plane * planeSize;
    uint8_t* out = f->buffer + f->lumaSize + static_cast<size_t>(plane) * f->chromaSize;
    for (int i = chromaStart; i < chromaEnd; ++i) {
      const CRowWeight r = RowWeight(i, f->chromaHeight, w.zhc);
      row(t + r.k * cw, t + r.k1 * cw, out + i * cw, static_cast<int>(cw), r.f);
    }
  }
}

}  // namespace

// ---- parameters -------------------------------------------------------------

void CZoomBilinConfig::Reset() { m_Data = CZoomBilinData(); }

// The reset comes first, so a string that fails to load leaves empty maps rather than the previous
// ones.
void CZoomBilinConfig::ReadFromXML(const char* configXml) {
  Reset();
  MSXMLWrapper::CXml xml;
  if (!xml.LoadXml(configXml)) throw std::runtime_error("CZoomBilinConfig::ReadFromXML - No valid config_string");
  m_Data.regionmap.ReadFromXML(configXml);
  m_Data.regionmap2.ReadFromXML(configXml);
}

// Each map writes its own element and the two are joined under one root; the result is empty if no
// document can be created.
std::string CZoomBilinConfig::SaveToXML() const {
  MSXMLWrapper::CXml xml;
  if (!xml.CreateDocument()) return {};
  xml.CreateRootNode("config");
  return AppendToConfig(xml.GetConfigText(), {m_Data.regionmap.SaveToXML(), m_Data.regionmap2.SaveToXML()});
}

// ---- effect -------------------------------------------------------------------

void CZoomBilin_586::CZoomBilinContext::Run() {
  // The calls below are virtual, so workers of a CZoomBilin_SSE2 owner run its VerticalPass.
  if (owner == nullptr) throw run_exception("CZoomBilin_586 - Invalid runner");
  if (pass == 0)
    owner->HorizontalPass(frame, window, lumaStart, lumaEnd, chromaStart, chromaEnd);
  else if (pass == 1)
    owner->VerticalPass(frame, window, lumaStart, lumaEnd, chromaStart, chromaEnd);
}

// Pairs with ReleaseUser in the destructor; copying is deleted, so each AddUser here has one
// release.
CZoomBilin_586::CZoomBilin_586() : m_pPool(SharedPool::AddUser(0)) {}

CZoomBilin_586::~CZoomBilin_586() { SharedPool::ReleaseUser(); }

// Only the XML matters here: the window is worked out from each frame's own size in Zoom.
void CZoomBilin_586::Config(double /*fxDurationMs*/, const char* configXml, int /*width*/, int /*height*/,
                            VrkTbx::VideoSystem /*videoSystem*/) {
  m_Config.ReadFromXML(configXml);
}

void CZoomBilin_586::Process(CVideoTarget* target, double positionMs) {
  CYUVFrame* frame = target != nullptr ? target->GetFrame() : nullptr;
  if (frame == nullptr || frame->fourCC != fourcc::YYUV)
    throw std::runtime_error("CZoomBilin_586::Process : unsupported input format");
  if (frame->buffer == nullptr) return;
  const CZoomBilinData& data = *m_Config.GetData();
  try {
    // A regionmap with keys wins even when it has no region for this time; regionmap2 is not tried
    // instead.
    if (data.regionmap.GetKeyCount() > 0) {
      const CMMERegionMap& map = data.regionmap;
      Zoom(frame, map.GetRegionAt(positionMs), map.GetCanvWidth(), map.GetCanvHeight());
    } else if (data.regionmap2.GetKeyCount() > 0 && target->GetTimeCode().IsValid()) {
      const CMMERegionMap2& map = data.regionmap2;
      Zoom(frame, map.GetRegionAt(target->GetTimeCode().GetFieldCount()), map.GetCanvWidth(), map.GetCanvHeight());
    }
  } catch (const MMERegionMapMaker::out_of_bound_exception&) {
  }
}

// Canvas units are scaled to pixels in 64 bits, rounding toward zero. On a 1920 x 64 picture with
// a 1920 x 1080 canvas, the rectangle 300, 100, 701 x 501 becomes columns from 300, 702 wide, and
// rows from 5, 30 high.
CZoomBilin_586::CWindow CZoomBilin_586::WindowOf(const CYUVFrame& f, const CMMERegion& region,
                                                 int32_t canvasWidth, int32_t canvasHeight) {
  CWindow w;
  if (canvasWidth <= 0 || canvasHeight <= 0) return w;
  auto clip = [](int64_t first, int64_t count, int size, int& outFirst, int& outCount) {
    // Sizes are rounded up to even before clipping, so a window cut at the picture's edge can
    // still be odd.
    count = (count + 1) & ~int64_t{1};
    const int64_t a = std::clamp<int64_t>(first, 0, size);
    const int64_t b = std::clamp<int64_t>(first + count, a, size);
    outFirst = static_cast<int>(a);
    outCount = static_cast<int>(b - a);
  };
  clip(static_cast<int64_t>(f.width) * region.x / canvasWidth, static_cast<int64_t>(f.width) * region.w / canvasWidth,
       f.width, w.x0, w.zw);
  clip(static_cast<int64_t>(f.height) * region.y / canvasHeight,
       static_cast<int64_t>(region.h) * f.height / canvasHeight, f.height, w.y0, w.zh);
  // The default window has every size 0, which Zoom takes as nothing to do.
  if (w.zw == 0 || w.zh == 0) return {};
  w.x0c = std::min<int>(w.x0 / 2, f.chromaWidth);
  w.zwc = std::min<int>(w.zw / 2, f.chromaWidth - w.x0c);
  // Layout 1 has half the rows as well as half the columns. A luma window one sample wide or,
  // here, one row high leaves an empty chroma window, which both passes skip.
  if (f.chromaFormat == 1) {
    w.y0c = std::min<int>(w.y0 / 2, f.chromaHeight);
    w.zhc = std::min<int>(w.zh / 2, f.chromaHeight - w.y0c);
  } else {
    w.y0c = std::min<int>(w.y0, f.chromaHeight);
    w.zhc = std::min<int>(w.zh, f.chromaHeight - w.y0c);
  }
  return w;
}

void CZoomBilin_586::Zoom(CYUVFrame* f, const CMMERegion& region, int32_t canvasWidth, int32_t canvasHeight) {
  const CWindow w = WindowOf(*f, region, canvasWidth, canvasHeight);
  if (w.zw == 0 || w.zh == 0) return;
  const size_t lumaSize = static_cast<size_t>(f->width) * f->height;
  const size_t chromaSize = 2u * f->chromaWidth * f->chromaHeight;
  // The buffers only grow. Samples left from earlier pictures do no harm, because HorizontalPass
  // rewrites each row that VerticalPass reads.
  if (m_Luma.size() < lumaSize) m_Luma.assign(lumaSize, 16);
  if (m_Chroma.size() < chromaSize) m_Chroma.assign(chromaSize, 128);

  // Filled before any worker starts, since the passes only read the tables.
  ColumnsOf(m_LumaColumns, f->width, w.x0, w.zw);
  ColumnsOf(m_ChromaColumns, f->chromaWidth, w.x0c, w.zwc);

  if (m_pPool == nullptr || !m_pPool->HasThreads()) {
    HorizontalPass(f, w, 0, w.zh, 0, w.zhc);
    VerticalPass(f, w, 0, f->height, 0, f->chromaHeight);
    return;
  }
  // Both passes run along whole lines: the window's rows, then the picture's.
  for (int pass = 0; pass < 2; ++pass) {
    const int luma = pass == 0 ? w.zh : f->height;
    const int chroma = pass == 0 ? std::max(w.zhc, 0) : f->chromaHeight;
    // RunOnPool returns after joining its workers, which keeps pass 1 from overwriting rows that
    // pass 0 still needs.
    fxframe::RunOnPool(*m_pPool, [&](CZoomBilinContext& context, unsigned i, unsigned n) {
      context.frame = f;
      context.window = w;
      // Neighbouring slices share their bound, so no row is missed or done twice: 10 rows over 4
      // workers give 0-2, 2-5, 5-7 and 7-10, ends excluded.
      context.lumaStart = static_cast<int>(static_cast<int64_t>(i) * luma / n);
      context.lumaEnd = static_cast<int>(static_cast<int64_t>(i + 1) * luma / n);
      context.chromaStart = static_cast<int>(static_cast<int64_t>(i) * chroma / n);
      context.chromaEnd = static_cast<int>(static_cast<int64_t>(i + 1) * chroma / n);
      context.pass = pass;
      context.owner = this;
    });
  }
}

// Column 3 of 8 over a window at 2, 4 wide: p is 12, so sx is 3, sx1 is 4 and f is 128. Unlike
// RowWeight, the neighbour is limited by the plane and not the window, so the last columns may
// blend in the sample just right of it.
void CZoomBilin_586::ColumnsOf(std::vector<CColumn>& columns, int size, int x0, int zw) {
  columns.resize(static_cast<size_t>(std::max(size, 0)));
  for (int j = 0; j < size; ++j) {
    const int64_t p = static_cast<int64_t>(j) * zw;
    const int sx = x0 + static_cast<int>(p / size);
    columns[j] = {sx, sx + 1 >= size ? sx : sx + 1, static_cast<int>((p % size) * 256 / size)};
  }
}

int CZoomBilin_586::HorizontalPass(const CYUVFrame* f, const CWindow& w, int lumaStart, int lumaEnd,
                                   int chromaStart, int chromaEnd) {
  Across(f->buffer, f->width, w.y0, m_LumaColumns.data(), f->width, m_Luma.data(), lumaStart, lumaEnd);
  // With an empty chroma window x0c can equal the plane's width, so the chroma table must not be
  // used.
  if (w.zwc <= 0 || w.zhc <= 0) return 0;
  const size_t planeSize = static_cast<size_t>(f->chromaWidth) * f->chromaHeight;
  for (int plane = 0; plane < 2; ++plane)
    Across(f->buffer + f->lumaSize + static_cast<size_t>(plane) * f->chromaSize, f->chromaWidth, w.y0c,
           m_ChromaColumns.data(), f->chromaWidth, m_Chroma.data() + plane * planeSize, chromaStart, chromaEnd);
  return 0;
}

int CZoomBilin_586::VerticalPass(CYUVFrame* f, const CWindow& w, int lumaStart, int lumaEnd, int chromaStart,
                                 int chromaEnd) {
  Down(f, m_Luma.data(), m_Chroma.data(), w, lumaStart, lumaEnd, chromaStart, chromaEnd, DownRow);
  return 0;
}

int CZoomBilin_SSE2::VerticalPass(CYUVFrame* f, const CWindow& w, int lumaStart, int lumaEnd, int chromaStart,
                                  int chromaEnd) {
  Down(f, m_Luma.data(), m_Chroma.data(), w, lumaStart, lumaEnd, chromaStart, chromaEnd, DownRowSse2);
  return 0;
}
