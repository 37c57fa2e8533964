/*
 * Corrects the colours of a picture in place. Config reads the parameters, and Process cuts the
 * picture into slices of lines, hands them to the shared worker pool and waits; each worker's
 * context calls back into CorrectPlanar or CorrectPacked of the effect that started it. The base
 * class does this with plain integer arithmetic, the SSE2 class with fixed-point kernels on
 * 16-byte blocks, and both apply gains, brightness, contrast and levels in that order. The pool
 * and the level table are shared by the effect objects, so a picture holds the pool's lock until
 * its slices are joined.
 */
#include "plugins/effects/TintCorrect/TintCorrect.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/fxframe/FxBands.h"
#include "plugins/effects/fxxml/MsXmlWrapper.h"
#include "toolbox/threads/SharedThreadPool.h"

namespace {

using SharedPool = VrkTbx::Thread::TSharedMultiThreads<CTintCorrect_586::CTintCorrectContext>;

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

struct CParameter {
  const char* element;
  int32_t CTintCorrectData::*member;
  int low, high;
};
// Reading, saving and the dialog's model all go through this table. Its order must match EField,
// because the dialog indexes it with the enumerator, and it also fixes the order of the saved
// elements.
constexpr CParameter kParameters[] = {
    {"red", &CTintCorrectData::red, -255, 255},
    {"green", &CTintCorrectData::green, -255, 255},
    {"blue", &CTintCorrectData::blue, -255, 255},
    {"brightness", &CTintCorrectData::brightness, -255, 255},
    {"contrast", &CTintCorrectData::contrast, -255, 255},
    {"blackLevel", &CTintCorrectData::blackLevel, 0, 255},
    {"whiteLevel", &CTintCorrectData::whiteLevel, 0, 255},
};

int Bound(int x, int low, int high) { return std::clamp(x, low, high); }

// ---- plain steps over samples `step` bytes apart ---------------------------------

void Gain(uint8_t* c, size_t n, size_t step, int gain, int green) {
  // The factor is (255 + gain - green) / 255 on the raw byte: with gain 51 and green 0, 128
  // becomes 128 * 306 / 255 = 153. A negative factor ends at the bound of 16.
  const int m = gain - green + 255;
  for (size_t i = 0; i < n; ++i, c += step) *c = static_cast<uint8_t>(Bound(*c * m / 255, 16, 235));
}

void LumaBrightness(uint8_t* y, size_t n, size_t step, int b) {
  for (size_t i = 0; i < n; ++i, y += step) {
    // Brightening adds b less the share q: for b = 51, luma 116 gives e = 100, q = 20 and 100 + 51
    // - 20 + 16 = 147. Darkening scales towards 16, as q is then negative: b = -51 turns 116 into
    // 96.
    int e = *y - 16;
    const int q = e * b / 255;
    e = b > 0 ? e + b - q : e + q;
    *y = static_cast<uint8_t>(Bound(e + 16, 16, 235));
  }
}

void ChromaBrightness(uint8_t* c, size_t n, size_t step, int b) {
  for (size_t i = 0; i < n; ++i, c += step) {
    int e = *c - 128;
    const int q = e * b / 255;
    e = b > 0 ? e - q : e + q;
    *c = static_cast<uint8_t>(Bound(e + 128, 0, 235));
  }
}

void Contrast(uint8_t* x, size_t n, size_t step, int k) {
  // A negative k scales by (255 + k) / 255, down to a flat 128 at -255; a positive k scales by (64
  // + k) / 64, so 64 doubles the distance from 128 and 255 gives almost five times.
  const int m = k < 0 ? k + 255 : k + 64;
  const int d = k < 0 ? 255 : 64;
  for (size_t i = 0; i < n; ++i, x += step) *x = static_cast<uint8_t>(Bound((*x - 128) * m / d + 128, 16, 235));
}

void Levels(const uint8_t* table, uint8_t* y, size_t n, size_t step, int black, int white) {
  for (size_t i = 0; i < n; ++i, y += step) *y = TintCorrectLevel(table, black, white, *y);
}

void CorrectPlain(const CTintCorrectData& d, const uint8_t* table, uint8_t* y, uint8_t* cb, uint8_t* cr,
                  size_t nLuma, size_t nChroma, size_t lumaStep, size_t chromaStep) {
  // Equal gains are skipped, so raising red, green and blue together changes nothing, and bytes
  // outside 16..235 then pass this step unclamped.
  if (d.blue != d.green) Gain(cb, nChroma, chromaStep, d.blue, d.green);
  if (d.red != d.green) Gain(cr, nChroma, chromaStep, d.red, d.green);
  if (d.brightness != 0) {
    LumaBrightness(y, nLuma, lumaStep, d.brightness);
    ChromaBrightness(cb, nChroma, chromaStep, d.brightness);
    ChromaBrightness(cr, nChroma, chromaStep, d.brightness);
  }
  if (d.contrast != 0) {
    Contrast(y, nLuma, lumaStep, d.contrast);
    Contrast(cb, nChroma, chromaStep, d.contrast);
    Contrast(cr, nChroma, chromaStep, d.contrast);
  }
  if (d.blackLevel != 0 || d.whiteLevel != 255) Levels(table, y, nLuma, lumaStep, d.blackLevel, d.whiteLevel);
}

// ---- SSE2 steps ----------------------------------------------------------------------

// Eight 16-bit lanes per half block.
struct CLanes {
  __m128i k, pivot, add;
};

// (k * (x - pivot)) >> s + add for eight signed lanes, in 32 bits.
__m128i Affine8(__m128i x, const CLanes& l, int s) {
  const __m128i v = _mm_sub_epi16(x, l.pivot);
  // The product needs 32 bits: a gain factor of 383 times 255 is 97665. The low and high halves
  // are interleaved into full products, and the arithmetic shift rounds down, also for negative
  // values, where the plain steps' division rounds towards zero.
  const __m128i lo = _mm_mullo_epi16(v, l.k);
  const __m128i hi = _mm_mulhi_epi16(v, l.k);
  const __m128i shift = _mm_cvtsi32_si128(s);
  const __m128i p0 = _mm_sra_epi32(_mm_unpacklo_epi16(lo, hi), shift);
  const __m128i p1 = _mm_sra_epi32(_mm_unpackhi_epi16(lo, hi), shift);
  return _mm_adds_epi16(_mm_packs_epi32(p0, p1), l.add);
}

// floor(n / 16) blocks: min(235, sat(Affine8)).
void AffineBlocks(uint8_t* p, size_t n, const CLanes& l, int s) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_set1_epi8(static_cast<char>(235));
  for (size_t i = 0; i + 16 <= n; i += 16) {
    auto* q = reinterpret_cast<__m128i*>(p + i);
    const __m128i x = _mm_loadu_si128(q);
    const __m128i a = Affine8(_mm_unpacklo_epi8(x, zero), l, s);
    const __m128i b = Affine8(_mm_unpackhi_epi8(x, zero), l, s);
    _mm_storeu_si128(q, _mm_min_epu8(_mm_packus_epi16(a, b), top));
  }
}

CLanes Uniform(int k, int pivot, int add) {
  return {_mm_set1_epi16(static_cast<short>(k)), _mm_set1_epi16(static_cast<short>(pivot)),
          _mm_set1_epi16(static_cast<short>(add))};
}

// Lanes in the Y Cb Y Cr pattern.
CLanes Packed(int ky, int kcb, int kcr, int py, int pc, int ay, int ac) {
  // Both halves of a 16-byte block use the same eight lanes, which works because the pattern
  // repeats every four bytes; the data must start on a Y0 byte.
  const auto s = [](int v) { return static_cast<short>(v); };
  return {_mm_setr_epi16(s(ky), s(kcb), s(ky), s(kcr), s(ky), s(kcb), s(ky), s(kcr)),
          _mm_setr_epi16(s(py), s(pc), s(py), s(pc), s(py), s(pc), s(py), s(pc)),
          _mm_setr_epi16(s(ay), s(ac), s(ay), s(ac), s(ay), s(ac), s(ay), s(ac))};
}

// 128 stands for 1.0, and halving the difference fits the parameter scale to it: a difference of
// 51 gives 128 + 25 = 153. Differences below -256 would turn the factor negative and are held at
// 0.
int GainFactor(int gain, int green) { return std::max(0, 128 + ((gain - green) >> 1)); }

struct CBrightness {
  int k, a;
};
CBrightness BrightnessFactor(int b) { return b > 0 ? CBrightness{128 - (b >> 1), b} : CBrightness{128 + (b >> 1), 0}; }

struct CContrast {
  int k, s;
};
// Boosting uses 5 fractional bits, so 32 is 1.0 and k = 64 gives 64, a factor of 2; this follows
// the plain step's (64 + k) / 64.
CContrast ContrastFactor(int k) { return k < 0 ? CContrast{128 + (k >> 1), 7} : CContrast{32 + (k >> 1), 5}; }

uint8_t PackedLevel(double scaled) {
  return static_cast<uint8_t>(std::min(235.0, 16.0 + std::nearbyint(scaled)));
}

}  // namespace

// ---- level table -------------------------------------------------------------------------

const uint8_t* TintCorrectLevelTable() {
  // call_once makes objects created at the same time on several threads wait for one filling. The
  // loops nest as black, white, luma, which is the index order of TintCorrectLevel.
  static std::once_flag once;
  static std::unique_ptr<uint8_t[]> table;
  std::call_once(once, [] {
    table.reset(new uint8_t[size_t{1} << 24]);
    uint8_t* p = table.get();
    for (int b = 0; b < 256; ++b)
      for (int w = 0; w < 256; ++w)
        for (int x = 0; x < 256; ++x) {
          int v;
          // Testing the white end first settles equal and crossed levels without a division: with
          // w at or below b, luma from 16 + w up becomes 235 and the rest 16. Otherwise the span
          // is stretched: b = 20, w = 200 and x = 116 give 16 + 255 * 80 / 180 = 129.
          if (x >= 16 + w)
            v = 235;
          else if (x <= 16 + b || w == b)
            v = 16;
          else
            v = Bound(16 + 255 * (x - 16 - b) / (w - b), 16, 235);
          *p++ = static_cast<uint8_t>(v);
        }
  });
  return table.get();
}

// ---- parameters -----------------------------------------------------------------------------

void CTintCorrectConfig::Reset() { m_Data = CTintCorrectData(); }

void CTintCorrectConfig::ReadFromXML(const char* configXml) {
  Reset();
  MSXMLWrapper::CXml xml;
  if (configXml == nullptr || !xml.LoadXml(configXml))
    throw std::runtime_error("CTintCorrectConfig::::ReadFromXML - No valid config_string");
  if (xml.SelectSingleNode("//config[1]")->IsNull())
    throw std::runtime_error("CTintCorrectConfig::::ReadFromXML - No Result from xpath search");
  for (const CParameter& p : kParameters) {
    const std::string path = std::string("//config[1]/") + p.element;
    MSXMLWrapper::CXmlNodePtr node = xml.SelectSingleNode(path.c_str());
    // A missing element keeps its reset value. Values are clamped one by one, so a black level
    // above the white level can come through here; the level table then gives a hard step.
    if (!node->IsNull()) m_Data.*p.member = Bound(node->GetIntValue(m_Data.*p.member), p.low, p.high);
  }
}

std::string CTintCorrectConfig::SaveToXML() const {
  MSXMLWrapper::CXml xml;
  if (!xml.CreateDocument()) return {};
  MSXMLWrapper::CXmlNodePtr root = xml.CreateRootNode("config");
  for (const CParameter& p : kParameters) root->AddChild(p.element)->SetIntValue(m_Data.*p.member);
  return xml.GetConfigText();
}

// ---- effect ----------------------------------------------------------------------------------

int TintCorrectPoolUsers() { return SharedPool::GetUserCount(); }

void CTintCorrect_586::CTintCorrectContext::Run() {
  if (runner == nullptr) throw run_exception("CTintCorrectContext - Invalid runner");
  if (fourCC == fourcc::YUY2)
    runner->CorrectPacked(y, cb, cr, lumaCount, chromaCount);
  else if (fourCC == fourcc::YYUV)
    runner->CorrectPlanar(y, cb, cr, lumaCount, chromaCount);
}

CTintCorrect_586::CTintCorrect_586() : m_pLevels(TintCorrectLevelTable()), m_pPool(SharedPool::AddUser(0)) {}

CTintCorrect_586::~CTintCorrect_586() { SharedPool::ReleaseUser(); }

void CTintCorrect_586::Config(double /*fxDurationMs*/, const char* configXml, int /*width*/, int /*height*/,
                              VrkTbx::VideoSystem /*videoSystem*/) {
  m_Config.ReadFromXML(configXml);
}

void CTintCorrect_586::Process(CVideoTarget* target, double /*positionMs*/) {
  CYUVFrame* f = target != nullptr ? target->GetFrame() : nullptr;
  if (f == nullptr || (f->fourCC != fourcc::YYUV && f->fourCC != fourcc::YUY2))
    throw std::runtime_error("CTintCorrect_586::Process : unsupported input format");
  if (f->buffer == nullptr) return;
  const bool packed = f->fourCC == fourcc::YUY2;
  uint8_t* const base = f->buffer;
  const size_t luma = static_cast<size_t>(f->lumaSize), chroma = static_cast<size_t>(f->chromaSize);
  if (m_pPool == nullptr || !m_pPool->HasThreads()) {
    if (packed)
      CorrectPacked(base, base + 1, base + 3, luma, chroma);
    else
      CorrectPlanar(base, base + luma, base + luma + chroma, luma, chroma);
    return;
  }
  // Slices of whole lines, in units of lines whose bytes fill whole 16-byte
  // blocks in every plane, so that the SSE2 kernels see the same blocks
  // whatever the thread count; the last slice takes the rest.
  const size_t width = f->width, chromaWidth = f->chromaWidth;
  const size_t packedLine = width + 2 * chromaWidth;
  const size_t lines = f->height;
  const size_t chromaLines = packed ? lines : f->chromaHeight;
  // Luma lines per chroma line (2 for 4:2:0 pictures).
  const size_t ratio = chromaLines > 0 && chromaLines < lines ? lines / chromaLines : 1;
  // At a chroma width of 360, one line leaves 8 bytes over, so the unit doubles to 2 lines (720
  // bytes). Sixteen chroma lines are divisible by 16 at any width, which bounds the loop.
  size_t unit = ratio;
  while (unit < 16 * ratio && (unit / ratio * (packed ? packedLine : chromaWidth)) % 16 != 0) unit *= 2;
  fxframe::TPoolLock<CTintCorrect_586::Pool> lock(*m_pPool);
  const unsigned n = m_pPool->GetThreadCount();
  // For 1080 lines, a unit of 2 and 8 threads, per is 540 / 8 * 2 = 134 and the last slice gets
  // 142. With fewer units than threads per is 0, and the last slice carries the whole picture.
  const size_t per = lines / unit / n * unit;
  for (unsigned i = 0; i < n; ++i) {
    const bool last = i + 1 == n;
    const size_t first = i * per;
    const size_t count = last ? lines - first : per;
    const size_t chromaFirst = first / ratio;
    const size_t chromaCount = last ? chromaLines - chromaFirst : per / ratio;
    CTintCorrectContext& c = m_pPool->GetContext(i);
    c.fourCC = f->fourCC;
    c.runner = this;
    c.lumaCount = count * width;
    c.chromaCount = chromaCount * chromaWidth;
    if (packed) {
      c.y = base + first * packedLine;
      c.cb = c.y + 1;
      c.cr = c.y + 3;
    } else {
      c.y = base + first * width;
      c.cb = base + luma + chromaFirst * chromaWidth;
      c.cr = base + luma + chroma + chromaFirst * chromaWidth;
    }
    m_pPool->Start(&c, i);
  }
  // The workers write into the caller's frame and use this object's parameters, so Process must
  // not return, nor drop the pool lock, before they finish.
  m_pPool->JoinAll(kInfinite);
}

void CTintCorrect_586::CorrectPlanar(uint8_t* y, uint8_t* cb, uint8_t* cr, size_t lumaCount, size_t chromaCount) {
  CorrectPlain(*m_Config.GetData(), m_pLevels, y, cb, cr, lumaCount, chromaCount, 1, 1);
}

void CTintCorrect_586::CorrectPacked(uint8_t* y, uint8_t* cb, uint8_t* cr, size_t lumaCount, size_t chromaCount) {
  CorrectPlain(*m_Config.GetData(), m_pLevels, y, cb, cr, lumaCount, chromaCount, 2, 4);
}

void CTintCorrect_sse2::CorrectPlanar(uint8_t* y, uint8_t* cb, uint8_t* cr, size_t lumaCount, size_t chromaCount) {
  const CTintCorrectData& d = *m_Config.GetData();
  if (d.blue != d.green) AffineBlocks(cb, chromaCount, Uniform(GainFactor(d.blue, d.green), 0, 0), 7);
  if (d.red != d.green) AffineBlocks(cr, chromaCount, Uniform(GainFactor(d.red, d.green), 0, 0), 7);
  if (d.brightness != 0) {
    const CBrightness b = BrightnessFactor(d.brightness);
    AffineBlocks(y, lumaCount, Uniform(b.k, 8, b.a + 8), 7);
    AffineBlocks(cb, chromaCount, Uniform(b.k, 128, 128), 7);
    AffineBlocks(cr, chromaCount, Uniform(b.k, 128, 128), 7);
  }
  if (d.contrast != 0) {
    const CContrast k = ContrastFactor(d.contrast);
    for (uint8_t* p : {y, cb, cr}) AffineBlocks(p, p == y ? lumaCount : chromaCount, Uniform(k.k, 128, 128), k.s);
  }
  if (d.blackLevel != 0 || d.whiteLevel != 255) Levels(m_pLevels, y, lumaCount, 1, d.blackLevel, d.whiteLevel);
}

void CTintCorrect_sse2::CorrectPacked(uint8_t* y, uint8_t* /*cb*/, uint8_t* /*cr*/, size_t lumaCount,
                                      size_t chromaCount) {
  const CTintCorrectData& d = *m_Config.GetData();
  const size_t n = lumaCount + 2 * chromaCount;
  // A luma factor of 128 with a shift of 7 is exactly 1, but the block minimum still caps luma at
  // 235 in this pass.
  if (d.blue != d.green || d.red != d.green)
    AffineBlocks(y, n, Packed(128, GainFactor(d.blue, d.green), GainFactor(d.red, d.green), 0, 0, 0, 0), 7);
  if (d.brightness != 0) {
    const CBrightness b = BrightnessFactor(d.brightness);
    AffineBlocks(y, n, Packed(b.k, b.k, b.k, 16, 128, b.a + 16, 128), 7);
  }
  if (d.contrast != 0) {
    const CContrast k = ContrastFactor(d.contrast);
    AffineBlocks(y, n, Packed(k.k, k.k, k.k, 128, 128, 128, 128), k.s);
  }
  // The two level passes through a lookup of each, chroma bytes only held to 235.
  if (d.blackLevel == 0 && d.whiteLevel == 255) return;
  uint8_t black[256], white[256];
  // A black level of 255 would divide by zero, so the divisor becomes 1. As an example, black
  // level 55 maps 171 to 16 + 256 * 100 / 200 = 144.
  const double blackDiv = 255 - d.blackLevel <= 0 ? 1.0 : 255.0 - d.blackLevel;
  const double whiteDiv = d.whiteLevel <= 0 ? 1.0 : d.whiteLevel;
  for (int x = 0; x < 256; ++x) {
    black[x] = PackedLevel(256.0 * std::max(0, x - 16 - d.blackLevel) / blackDiv);
    white[x] = PackedLevel(256.0 * std::max(0, std::min(x, d.whiteLevel) - 16) / whiteDiv);
  }
  const size_t end = n / 16 * 16;
  for (size_t i = 0; i < end; i += 2) {
    uint8_t v = y[i];
    if (d.blackLevel != 0) v = black[v];
    if (d.whiteLevel != 255) v = white[v];
    y[i] = v;
    y[i + 1] = std::min<uint8_t>(y[i + 1], 235);
  }
}

// ---- dialog model ------------------------------------------------------------------------------

int CTintCorrectConfigBox::Field(EField field) const { return m_Config.GetData()->*kParameters[field].member; }

void CTintCorrectConfigBox::EnterField(EField field, int value) {
  const CParameter& p = kParameters[field];
  m_Config.GetData()->*p.member = Bound(value, p.low, p.high);
  PostChanged();
}

void CTintCorrectConfigBox::MoveSlider(EField field, int pos) {
  const CParameter& p = kParameters[field];
  CTintCorrectData& d = *m_Config.GetData();
  // The range comes first, then the other level: with the black level at 100, moving the white
  // slider to 40 stores 100. The change is posted even if the value stays the same.
  pos = Bound(pos, p.low, p.high);
  if (field == kWhiteLevel && pos < d.blackLevel) pos = d.blackLevel;
  if (field == kBlackLevel && pos > d.whiteLevel) pos = d.whiteLevel;
  d.*p.member = pos;
  PostChanged();
}
