/*
 * Turns a position in the transition into one blend weight per column and mixes picture b into
 * picture a in place. Config stores the duration and the parameters; Process checks the pictures,
 * fills the weight tables for their layout and then blends all rows itself or hands bands of rows
 * to the shared pool. The tables are complete before a worker starts, and workers only read them.
 * BlendRows splits the rows into runs for the virtual BlendRun, the one step in which the three
 * variants differ. The dialog model at the end edits the same parameters.
 */
#include "plugins/effects/FadeSweep/FadeSweep.h"

#include <emmintrin.h>

#include <algorithm>
#include <stdexcept>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/fxframe/FxBands.h"
#include "plugins/effects/fxframe/FxPictures.h"
#include "plugins/effects/fxxml/MsXmlWrapper.h"
#include "toolbox/threads/SharedThreadPool.h"

namespace {

using SharedPool = VrkTbx::Thread::TSharedMultiThreads<CFadeSweep_586::CFadeSweepContext>;

// Weights run from 0 (all b) to 128 (all a), so the shift by 7 gives both ends exactly. The shift
// rounds down: a = 0, b = 255, w = 1 gives 255 + (-255 >> 7) = 253. The result stays between a and
// b, so the cast never wraps.
void BlendScalar(uint8_t* a, const uint8_t* b, const uint8_t* w, size_t n) {
  for (size_t i = 0; i < n; ++i) a[i] = static_cast<uint8_t>(b[i] + (((a[i] - b[i]) * w[i]) >> 7));
}

// Eight samples in 16-bit lanes: b + ((a - b) * w >> 7).
__m128i Blend8(__m128i a, __m128i b, __m128i w) {
  // The largest product, 255 * 128 = 32640, still fits a signed 16-bit lane, so the low half of
  // the multiplication is the whole value. That holds only for weights up to 128. The arithmetic
  // shift rounds down as in BlendScalar.
  return _mm_add_epi16(b, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(a, b), w), 7));
}

}  // namespace

// ---- parameters -------------------------------------------------------------

void CFadeSweepConfig::Reset() { m_Data = CFadeSweepData(); }

void CFadeSweepConfig::ReadFromXML(const char* configXml) {
  // Resetting first means that a text that throws leaves the defaults, not the previous
  // parameters.
  Reset();
  MSXMLWrapper::CXml xml;
  if (!xml.LoadXml(configXml)) throw std::runtime_error("CFadeSweepConfig::::ReadFromXML - No valid config_string");
  MSXMLWrapper::CXmlNodePtr config = xml.SelectSingleNode("//config[1]");
  if (config->IsNull()) throw std::runtime_error("CFadeSweepConfig::::ReadFromXML - No Result from xpath search");
  // The width is taken as it stands, even when negative; Weights does the limiting.
  m_Data.transitionWidth = config->GetChild("transition_width720", true)->GetIntValue(10);
  // Only the exact text "true" counts, so "TRUE" reads as false, while a missing element gives
  // true.
  m_Data.leftToRight = config->GetChild("left_to_right", true)->GetText("true") == "true";
}

std::string CFadeSweepConfig::SaveToXML() const {
  MSXMLWrapper::CXml xml;
  // An empty string tells the caller that no document could be created.
  if (!xml.CreateDocument()) return {};
  MSXMLWrapper::CXmlNodePtr root = xml.CreateRootNode("config");
  root->AddChild("transition_width720")->SetIntValue(m_Data.transitionWidth);
  root->AddChild("left_to_right")->SetText(m_Data.leftToRight ? "true" : "false");
  return xml.GetConfigText();
}

// ---- effect -------------------------------------------------------------------

void CFadeSweep_586::CFadeSweepContext::Run() {
  // Process fills the context, owner included, before the worker runs it.
  if (owner == nullptr) throw run_exception("CFadeSweepContext - Invalid FadeSweep Pointer");
  owner->BlendRows(a, b, lines, firstLine);
}

// Registers this object as a user of the shared pool; the destructor gives that up again. Copying
// is deleted, so the two calls stay paired.
CFadeSweep_586::CFadeSweep_586() : m_pPool(SharedPool::AddUser(0)) {}

CFadeSweep_586::~CFadeSweep_586() { SharedPool::ReleaseUser(); }

void CFadeSweep_586::Config(double fxDurationMs, const char* configXml, int /*width*/, int /*height*/,
                            VrkTbx::VideoSystem /*videoSystem*/) {
  // Stored before the text is read: when reading throws, the new duration is kept along with
  // default parameters.
  m_dDurationMs = fxDurationMs;
  m_Config.ReadFromXML(configXml);
}

std::vector<uint8_t> CFadeSweep_586::Weights(int width, int32_t transitionWidth, bool leftToRight,
                                             double positionMs, double durationMs) {
  // With 720 columns, edge 10 and k = 365, left to right, the band is [355, 365): columns before
  // it get 0, its own rise from 12 to 128, and those after it get 128.
  const int64_t w = std::max(width, 0);
  // Scales the edge from a 720-wide picture, multiplying before dividing: 10 at 1920 wide gives
  // 19200 / 720 = 26 columns.
  const int64_t a = static_cast<int64_t>(std::max(transitionWidth, 0)) * w / 720;
  const int64_t k = fxframe::SweepOffset(w, a, positionMs, durationMs);
  int64_t left = leftToRight ? 0 : 128;
  int64_t right = leftToRight ? 128 : 0;
  // Clipping at the left edge changes left, but the slope used for clipping at the right must come
  // from the unclipped range.
  const int64_t left0 = left;
  // The band starts just outside the picture at k = 0 and has just left it on the far side at k =
  // w + a, in either direction.
  int64_t s = leftToRight ? k - a : w - k;
  int64_t e = s + a;
  // A band cut off at the left begins part way up its ramp. With w = 720, a = 1000 and k = 860, s
  // is -140, so left becomes 128 * 140 / 1000 = 17.
  if (s < 0) {
    if (a != 0) left -= (right - left) * s / a;
    s = 0;
  }
  e = std::max<int64_t>(e, 0);
  s = std::min(s, w);
  // The same at the right edge: in that example e is 860, so right drops by 17 to 111.
  if (e > w) {
    if (a != 0) right -= (right - left0) * (e - w) / a;
    e = w;
  }
  // Together with the limits above this ensures 0 <= s <= e <= w, which the two fills and the loop
  // rely on.
  e = std::max(e, s);
  std::vector<uint8_t> weights(static_cast<size_t>(w));
  std::fill(weights.begin(), weights.begin() + s, static_cast<uint8_t>(left));
  const int64_t n = e - s;
  // j + 1 makes the last column of the band reach right exactly. Division truncates toward zero,
  // so a falling ramp over 10 columns starts at 128 - 12 = 116. With n = 0 the loop does not run
  // and nothing is divided.
  for (int64_t j = 0; j < n; ++j) weights[static_cast<size_t>(s + j)] = static_cast<uint8_t>(left + (right - left) * (j + 1) / n);
  std::fill(weights.begin() + e, weights.end(), static_cast<uint8_t>(right));
  return weights;
}

void CFadeSweep_586::Process(CVideoTarget* a, CVideoTarget* b, double positionMs) {
  CYUVFrame* fa = a != nullptr ? a->GetFrame() : nullptr;
  const CYUVFrame* fb = b != nullptr ? b->GetFrame() : nullptr;
  // All checks come before the first write, so a refused picture a keeps its content.
  if (fa == nullptr || fb == nullptr || !fxframe::IsMixFormat(fa->fourCC) || fa->fourCC != fb->fourCC)
    throw std::runtime_error("CFadeSweep_586::Process : unsupported input format");
  if (fa->width != fb->width || fa->height != fb->height)
    throw std::runtime_error(
        "CFadeSweep_586::Process - input pictures have not the same dimensions ! Not applying effect");
  if (fa->buffer == nullptr || fb->buffer == nullptr) return;

  const CFadeSweepData& data = *m_Config.GetData();
  // The tables are members that the workers read through owner, so two Process calls on one object
  // must not overlap.
  m_Weights = Weights(fa->width, data.transitionWidth, data.leftToRight, positionMs, m_dDurationMs);
  if (fa->fourCC == fourcc::YUY2) {
    m_PackedWeights.resize(2u * fa->width);
    // Four bytes hold two pixels: luma, chroma, luma, chroma. Both chroma bytes follow the even
    // column; k = 1 fills bytes 4 to 7 from columns 2 and 3.
    for (size_t k = 0; 2 * k + 1 < m_Weights.size(); ++k) {
      uint8_t* p = &m_PackedWeights[4 * k];
      p[0] = p[1] = p[3] = m_Weights[2 * k];
      p[2] = m_Weights[2 * k + 1];
    }
  } else {
    // Chroma column j takes the weight of luma column 2 * j, held to the last column when the
    // chroma width is rounded up.
    m_ChromaWeights.resize(fa->chromaWidth);
    for (size_t j = 0; j < m_ChromaWeights.size(); ++j)
      m_ChromaWeights[j] = m_Weights[std::min(2 * j, m_Weights.size() - 1)];
  }

  if (m_pPool == nullptr || !m_pPool->HasThreads()) {
    BlendRows(fa, fb, fa->height, 0);
    return;
  }
  fxframe::RunOnPool(*m_pPool, [&](CFadeSweepContext& context, unsigned i, unsigned n) {
    // Bands start on even rows, so with chroma on every second row no two workers write the same
    // chroma row.
    const fxframe::CBand band = fxframe::BandOf(fa->height, i, n, 2);
    context.a = fa;
    context.b = fb;
    context.firstLine = band.first;
    context.lines = band.count;
    context.owner = this;
  });
}

void CFadeSweep_586::BlendRows(CYUVFrame* a, const CYUVFrame* b, int lines, int firstLine) {
  if (a->fourCC == fourcc::YUY2) {
    const size_t pitch = 2u * a->width;
    for (int y = firstLine; y < firstLine + lines; ++y)
      BlendRun(a->buffer + y * pitch, b->buffer + y * pitch, m_PackedWeights.data(), pitch);
    return;
  }
  const size_t w = a->width;
  for (int y = firstLine; y < firstLine + lines; ++y)
    BlendRun(a->buffer + y * w, b->buffer + y * w, m_Weights.data(), w);
  // Chroma rows of the band; with chroma on every second row the band's
  // first row is even, and an odd last row takes its chroma row too.
  int first = firstLine;
  int end = firstLine + lines;
  if (a->chromaFormat == 1) {
    first /= 2;
    // Rounding up gives an odd last row its chroma: luma rows 8 to 16 take chroma rows 4 to 8.
    end = (end + 1) / 2;
  }
  end = std::min(end, static_cast<int>(a->chromaHeight));
  const size_t cw = a->chromaWidth;
  const size_t bcw = b->chromaWidth;
  // The chroma widths are not compared in Process, so the run stops at the narrower one.
  const size_t run = std::min(cw, bcw);
  for (int plane = 0; plane < 2; ++plane) {
    uint8_t* ac = a->buffer + a->lumaSize + plane * a->chromaSize;
    const uint8_t* bc = b->buffer + b->lumaSize + plane * b->chromaSize;
    // Only the layout code and the luma size have to match, so b may sample chroma rows
    // differently; its row is looked up for each row of a.
    for (int c = first; c < end; ++c)
      BlendRun(ac + c * cw, bc + fxframe::SourceChromaRow(*a, *b, c) * bcw, m_ChromaWeights.data(), run);
  }
}

void CFadeSweep_586::BlendRun(uint8_t* a, const uint8_t* b, const uint8_t* w, size_t n) { BlendScalar(a, b, w, n); }

void CFadeSweep_mmx::BlendRun(uint8_t* a, const uint8_t* b, const uint8_t* w, size_t n) {
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    auto load = [&](const uint8_t* p) {
      return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i)), zero);
    };
    const __m128i r = Blend8(load(a), load(b), load(w));
    // The blended values already lie in 0..255, so the saturating pack only narrows them; the low
    // eight bytes are stored.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(a + i), _mm_packus_epi16(r, zero));
  }
  BlendScalar(a + i, b + i, w + i, n - i);
}

void CFadeSweep_sse2::BlendRun(uint8_t* a, const uint8_t* b, const uint8_t* w, size_t n) {
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  // Rows follow each other without padding and can start at any address, hence the unaligned loads
  // and stores.
  for (; i + 16 <= n; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i vw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
    const __m128i lo = Blend8(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero), _mm_unpacklo_epi8(vw, zero));
    const __m128i hi = Blend8(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero), _mm_unpackhi_epi8(vw, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), _mm_packus_epi16(lo, hi));
  }
  // At most 15 samples remain: one step of eight, then the scalar tail. The qualified name
  // bypasses virtual dispatch; an unqualified call would enter this method again without end.
  CFadeSweep_mmx::BlendRun(a + i, b + i, w + i, n - i);
}

// ---- dialog model -----------------------------------------------------------------

void CFadeSweepConfigBox::SetConfigString(const char* configXml, unsigned /*totalFrames*/) {
  // Posts no message, unlike the setters, and lets the exceptions of ReadFromXML through.
  m_Config.ReadFromXML(configXml);
}

void CFadeSweepConfigBox::SetTransitionWidth(int width) {
  // Limits only what the dialog sets; a width read from XML is kept unlimited.
  m_Config.GetData()->transitionWidth = std::clamp(width, 0, 720);
  PostChanged();
}

void CFadeSweepConfigBox::SetDirectionIndex(int index) {
  // An index other than 0, -1 included, means right to left.
  m_Config.GetData()->leftToRight = index == 0;
  PostChanged();
}
