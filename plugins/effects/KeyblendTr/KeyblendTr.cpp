/*
 * Mixes two input pictures and a stored key picture into the first input, for one position of a
 * transition at a time. Config reads the file name from XML and fetches the planar key data
 * through a cache shared by the process, and it must succeed before Process can work. Process
 * turns the position into a field index, checks the sizes and runs MixPictures with one of three
 * kinds of arithmetic: full keys, halved keys, or halved keys with SSE2. Packed key data are
 * fetched at the first packed picture. The mix only reads the cached data, which transitions may
 * share.
 */
#include "plugins/effects/KeyblendTr/KeyblendTr.h"

#include <emmintrin.h>

#include <algorithm>
#include <stdexcept>

#include <log4cxx/logger.h>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/KeyblendTr/KeyblendTrLog.h"
#include "plugins/effects/fxxml/MsXmlWrapper.h"
#include "toolbox/timecode/TimeCode.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

using CCacheLock = keymix::TCacheLock<CKMTCacheMap>;

// Used in error messages, where the packed layout is called YUYV.
const char* LayoutName(uint32_t layout) { return layout == fourcc::YUY2 ? "YUYV" : "YYUV"; }

// One sample of the two steps: the video mix of a towards b through va,
// then the picture kp over it through pa.
inline uint8_t Plain(int a, int b, int kp, int va, int pa) {
  // With a 200, b 100 and va 255 this gives 100 + (25500 >> 8) = 199, so a full key stops just
  // short of a, while va 0 gives b exactly. With kp 50 and pa 128 the next line adds -19072 >> 8 =
  // -75 and returns 124. Negative products round down, and the result stays between its two
  // inputs, so no clamp is needed.
  const int m = b + (((a - b) * va) >> 8);
  return static_cast<uint8_t>(m + (((kp - m) * pa) >> 8));
}
// Dropping the lowest key bit keeps the product within 255 x 127 = 32385, which fits a signed
// 16-bit lane, so the SSE2 code can give the same results. Keys 0 and 1 thus act alike. The clamp
// matches the saturating pack used there.
inline uint8_t Halved(int a, int b, int kp, int va, int pa) {
  const int m = b + (((a - b) * (va >> 1)) >> 7);
  return static_cast<uint8_t>(std::clamp(m + (((kp - m) * (pa >> 1)) >> 7), 0, 255));
}

// The runs of samples a picture is mixed in, one sample at a time: Same, a
// key per sample (luma); Pairs, the key of the first pixel of each pair
// (4:2:2 chroma); Packed, 'YUY2' groups Y0 U Y1 V of `pixels` pixels.
template <uint8_t (*Mix)(int, int, int, int, int)>
struct TScalarRuns {
  // o is both the first input and the output, so each sample is read before it is overwritten.
  // from lets the SSE2 runs hand over the samples left after their last full block.
  static void Same(uint8_t* o, const uint8_t* q, const uint8_t* k, const uint8_t* v, const uint8_t* p, size_t n,
                   size_t from = 0) {
    for (size_t i = from; i < n; ++i) o[i] = Mix(o[i], q[i], k[i], v[i], p[i]);
  }
  static void Pairs(uint8_t* o, const uint8_t* q, const uint8_t* k, const uint8_t* v, const uint8_t* p, size_t n,
                    size_t from = 0) {
    // Chroma sample 3 belongs to pixels 6 and 7 and takes its keys from pixel 6. The key line must
    // therefore hold about twice as many entries as there are chroma samples.
    for (size_t i = from; i < n; ++i) o[i] = Mix(o[i], q[i], k[i], v[2 * i], p[2 * i]);
  }
  static void Packed(uint8_t* o, const uint8_t* q, const uint8_t* k, const uint8_t* v, const uint8_t* p,
                     size_t pixels, size_t from = 0) {
    // Pixels are taken in pairs, and with an odd width the last pixel keeps the first input's
    // value. For x = 6 the group is bytes 12 to 15: Y0, U and V use key 6 and Y1 uses key 7.
    for (size_t x = from; x + 1 < pixels; x += 2) {
      const size_t g = 2 * x;
      o[g] = Mix(o[g], q[g], k[g], v[x], p[x]);
      o[g + 1] = Mix(o[g + 1], q[g + 1], k[g + 1], v[x], p[x]);
      o[g + 2] = Mix(o[g + 2], q[g + 2], k[g + 2], v[x + 1], p[x + 1]);
      o[g + 3] = Mix(o[g + 3], q[g + 3], k[g + 3], v[x], p[x]);
    }
  }
};
using CPlainRuns = TScalarRuns<Plain>;
using CHalvedRuns = TScalarRuns<Halved>;

// The halved-key arithmetic on 8 samples in 16-bit lanes, keys already
// halved: m = b + ((a - b) v >> 7), then m + ((k - m) p >> 7).
inline __m128i Halved8(__m128i a, __m128i b, __m128i k, __m128i v, __m128i p) {
  // The low 16 bits of the product are the whole product, because keys are at most 127 here. The
  // shift must be the arithmetic one, since a - b can be negative.
  const __m128i m = _mm_add_epi16(b, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(a, b), v), 7));
  return _mm_add_epi16(m, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(k, m), p), 7));
}
// Interleaving with zero widens 8 bytes to 16-bit lanes. Lo takes the first 8 and Hi the last 8,
// and the pack after the mix puts them back in that order.
inline __m128i Lo(__m128i x) { return _mm_unpacklo_epi8(x, _mm_setzero_si128()); }
inline __m128i Hi(__m128i x) { return _mm_unpackhi_epi8(x, _mm_setzero_si128()); }
// The unaligned forms are needed because runs may start at any byte, such as the start of a line.
inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x); }
// The halved keys of 16-bit lanes.
inline __m128i Half(__m128i x) { return _mm_srli_epi16(x, 1); }

// The halved-key runs 16 samples at a time, the rest one at a time.
struct CSse2Runs {
  static void Same(uint8_t* o, const uint8_t* q, const uint8_t* k, const uint8_t* v, const uint8_t* p, size_t n) {
    size_t i = 0;
    // With 40 samples the loop does two blocks of 16, and the scalar run finishes the last 8
    // starting at i = 32.
    for (; i + 16 <= n; i += 16) {
      const __m128i a = Load(o + i), b = Load(q + i), kk = Load(k + i), vv = Load(v + i), pp = Load(p + i);
      const __m128i lo = Halved8(Lo(a), Lo(b), Lo(kk), Half(Lo(vv)), Half(Lo(pp)));
      const __m128i hi = Halved8(Hi(a), Hi(b), Hi(kk), Half(Hi(vv)), Half(Hi(pp)));
      Store(o + i, _mm_packus_epi16(lo, hi));
    }
    CHalvedRuns::Same(o, q, k, v, p, n, i);
  }
  static void Pairs(uint8_t* o, const uint8_t* q, const uint8_t* k, const uint8_t* v, const uint8_t* p, size_t n) {
    // In each 16-bit lane the mask keeps the lower byte, which is the even one in memory. The keys
    // are then already widened, so they skip Lo and Hi. Each block reads 32 keys for 16 chroma
    // samples.
    const __m128i even = _mm_set1_epi16(0x00FF);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      const __m128i a = Load(o + i), b = Load(q + i), kk = Load(k + i);
      // The keys of the first pixels of 16 pairs: the even bytes of 32.
      const __m128i vlo = _mm_and_si128(Load(v + 2 * i), even), vhi = _mm_and_si128(Load(v + 2 * i + 16), even);
      const __m128i plo = _mm_and_si128(Load(p + 2 * i), even), phi = _mm_and_si128(Load(p + 2 * i + 16), even);
      const __m128i lo = Halved8(Lo(a), Lo(b), Lo(kk), Half(vlo), Half(plo));
      const __m128i hi = Halved8(Hi(a), Hi(b), Hi(kk), Half(vhi), Half(phi));
      Store(o + i, _mm_packus_epi16(lo, hi));
    }
    CHalvedRuns::Pairs(o, q, k, v, p, n, i);
  }
  // The keys of the 8 bytes of 4 pixels (Y0 U Y1 V, Y2 U Y3 V) from the
  // 16-bit lanes (k0, k1, k0, k1, k2, k3, k2, k3): k0 k0 k1 k0 k2 k2 k3 k2.
  static __m128i GroupKeys(__m128i doubled) {
    // _MM_SHUFFLE names the source of the highest lane first, so each group of four lanes takes
    // its lanes 0, 0, 1, 0. The first pixel's key thus serves Y0, U and V, and the second pixel's
    // key Y1 alone.
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(doubled, _MM_SHUFFLE(0, 1, 0, 0)), _MM_SHUFFLE(0, 1, 0, 0));
  }
  static void Packed(uint8_t* o, const uint8_t* q, const uint8_t* k, const uint8_t* v, const uint8_t* p,
                     size_t pixels) {
    size_t x = 0;
    // Eight pixels are 16 picture bytes but just 8 key bytes, so the keys are loaded with the
    // 8-byte form, which does not read past the end of the key line.
    for (; x + 8 <= pixels; x += 8) {
      uint8_t* g = o + 2 * x;
      const __m128i a = Load(g), b = Load(q + 2 * x), kk = Load(k + 2 * x);
      const __m128i vv = Lo(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x)));
      const __m128i pp = Lo(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x)));
      // Unpacking a register with itself repeats each pair of keys. Keys 4 to 7 become 4 5 4 5 6 7
      // 6 7, and GroupKeys turns that into 4 4 5 4 6 6 7 6.
      const __m128i vlo = GroupKeys(_mm_unpacklo_epi32(vv, vv)), vhi = GroupKeys(_mm_unpackhi_epi32(vv, vv));
      const __m128i plo = GroupKeys(_mm_unpacklo_epi32(pp, pp)), phi = GroupKeys(_mm_unpackhi_epi32(pp, pp));
      const __m128i lo = Halved8(Lo(a), Lo(b), Lo(kk), Half(vlo), Half(plo));
      const __m128i hi = Halved8(Hi(a), Hi(b), Hi(kk), Half(vhi), Half(phi));
      Store(g, _mm_packus_epi16(lo, hi));
    }
    CHalvedRuns::Packed(o, q, k, v, p, pixels, x);
  }
};

// Writes the result over a. Sizes are not checked here: the callers run CheckDatas first, and the
// keys must have one byte per pixel with no gap between lines.
template <class Runs>
void MixPictures(CYUVFrame& a, const CYUVFrame& b, const CYUVFrame& kp, const uint8_t* va, const uint8_t* pa) {
  const size_t w = a.width, h = a.height;
  if (a.fourCC == fourcc::YUY2) {
    // A packed line takes two bytes per pixel and a key line one, hence the different steps for
    // the same y.
    for (size_t y = 0; y < h; ++y)
      Runs::Packed(a.buffer + y * w * 2, b.buffer + y * w * 2, kp.buffer + y * w * 2, va + y * w, pa + y * w, w);
    return;
  }
  // The planes have no gaps between lines, so the whole luma plane is one run and only the end of
  // the plane needs the scalar rest.
  Runs::Same(a.buffer, b.buffer, kp.buffer, va, pa, w * h);
  // Chroma line y of the output: the key lines of its first luma line, the
  // inputs' lines of the same picture line.
  const auto line = [&a](const CYUVFrame& f, size_t y) {
    if (f.chromaFormat == a.chromaFormat) return y;
    return a.chromaFormat == 1 ? 2 * y : y / 2;
  };
  const size_t cw = a.chromaWidth;
  for (int plane = 0; plane < 2; ++plane) {
    for (size_t y = 0; y < a.chromaHeight; ++y) {
      // The output's chroma width is the line step in all three pictures, while plane offsets come
      // from each picture's own sizes.
      uint8_t* o = a.buffer + a.lumaSize + plane * a.chromaSize + y * cw;
      const uint8_t* q = b.buffer + b.lumaSize + plane * b.chromaSize + line(b, y) * cw;
      const uint8_t* k = kp.buffer + kp.lumaSize + plane * kp.chromaSize + line(kp, y) * cw;
      const size_t keyLine = (a.chromaFormat == 1 ? 2 * y : y) * w;
      Runs::Pairs(o, q, k, va + keyLine, pa + keyLine, cw);
    }
  }
}

}  // namespace

// ---- parameters -------------------------------------------------------------

void CKeyblendTrConfig::Reset() { m_Data = CKeyblendTrData(); }

// The reset comes first, so values from an earlier configuration do not survive, even when the
// text is then refused. It also clears the duration and the video system, which the caller sets
// afterwards.
void CKeyblendTrConfig::ReadFromXML(const char* configXml) {
  Reset();
  MSXMLWrapper::CXml xml;
  if (configXml == nullptr || !xml.LoadXml(configXml))
    throw std::runtime_error("CKeyblendTrConfig::ReadFromXML - No valid config_string");
  MSXMLWrapper::CXmlNodePtr name = xml.SelectSingleNode("//config[1]/filename");
  // Without a filename element the name stays at its default and no error is raised here.
  if (!name->IsNull()) name->GetText(m_Data.filename);
}

// Saves just the file name. The duration and video system are not part of the text, and an empty
// string is returned if the document cannot be created.
std::string CKeyblendTrConfig::SaveToXML() const {
  MSXMLWrapper::CXml xml;
  if (!xml.CreateDocument()) return {};
  xml.CreateRootNode("config")->AddChild("filename")->SetText(m_Data.filename.c_str());
  return xml.GetConfigText();
}

// ---- cache --------------------------------------------------------------------

CKMTCacheMap& KMTCacheMap() {
  // Created at the first call and shared by all transitions in the process.
  static CKMTCacheMap map;
  return map;
}

std::shared_ptr<KeyblendDatas> FindInKMTCache(const std::string& fileName, unsigned int width, unsigned int height,
                                              uint32_t layout) {
  return KMTCacheMap().Find(fileName, width, height, layout);
}

std::shared_ptr<KeyblendDatas> LoadIntoKMTCache(const std::string& fileName, unsigned int width,
                                                unsigned int height, VrkTbx::VideoSystem videoSystem,
                                                uint32_t layout) {
  // The reader returns a raw pointer, and the shared_ptr takes it at once so that it is freed if
  // the resize throws.
  std::shared_ptr<KeyblendDatas> data(CKMTReader::Read(fileName.c_str(), layout));
  // A width or height of 0 keeps the size stored in the file.
  if (width != 0 && height != 0) data->Resize(width, height, videoSystem);
  return KMTCacheMap().Insert(fileName, layout, data);
}

void ClearKMTMap(CKMTCacheMap& map) {
  map.Clear(keyblendtr::kModule.Logger(), "Clearing KMT elements: ", "KMT remaining elements: ");
}

// Transitions that still hold a shared_ptr keep their data alive after the flush.
void FlushKeyblendTrCache() {
  const log4cxx::LoggerPtr& logger = keyblendtr::kModule.Logger();
  LOG4CXX_INFO(logger, "Flush Kmt cache");
  ClearKMTMap(KMTCacheMap());
  LOG4CXX_INFO(logger, "END Flush Kmt cache");
}

// ---- checks ---------------------------------------------------------------------

void CKeyblendTr::CheckDatas(const KeyblendDatas& data, uint32_t layout, const CYUVFrame& a, const CYUVFrame& b,
                             unsigned int n) {
  const std::string prefix = std::string("CKeyblendTr::CheckDatas - ") + LayoutName(layout) + " - ";
  // n counts from 0, so with 50 fields the last valid index is 49. This test must come before
  // GetBitmap(n) is used below.
  if (n >= data.GetNbFields())
    throw std::runtime_error(prefix + "no more available key. Is fxduration > nb fields in kmt file ?");
  if (a.width != b.width || a.height != b.height)
    throw std::runtime_error(prefix + "input pictures have not the same dimensions ! Not applying effect");
  const CYUVFrame& key = *data.GetBitmap(n);
  if (a.width != key.width || a.height != key.height)
    throw std::runtime_error(prefix + "input pictures and RTD picture have not the same dimensions ! Not applying effect");
}

// Without the flag the index is the field count at the position. With it the file has one record
// per frame, so at 2 fields per frame, fields 6 and 7 both use record 3.
unsigned int CKeyblendTr::GetTransitionFieldIndex(double positionMs, VrkTbx::VideoSystem videoSystem,
                                                  bool singleFieldPerFrame) {
  unsigned int n = TcFromMilliseconds(positionMs, videoSystem, false).GetFieldCount();
  if (singleFieldPerFrame) n /= static_cast<unsigned int>(TcGetFieldsPerFrame(videoSystem));
  return n;
}

// ---- transition -------------------------------------------------------------------

CKeyblendTr_586::~CKeyblendTr_586() = default;

std::shared_ptr<KeyblendDatas> CKeyblendTr_586::Take(uint32_t layout) {
  const std::string& name = m_Config.GetData()->filename;
  // Negative sizes are taken as 0, which makes the load keep the file's own size.
  const auto w = static_cast<unsigned int>(std::max(m_nWidth, 0));
  const auto h = static_cast<unsigned int>(std::max(m_nHeight, 0));
  // One lock covers both the lookup and the load, so two transitions that want the same file do
  // not both read it.
  CCacheLock lock(KMTCacheMap());
  std::shared_ptr<KeyblendDatas> data = FindInKMTCache(name, w, h, layout);
  return data ? data : LoadIntoKMTCache(name, w, h, m_Config.GetData()->videoSystem, layout);
}

void CKeyblendTr_586::Config(double fxDurationMs, const char* configXml, int width, int height,
                             VrkTbx::VideoSystem videoSystem) {
  // The old data are released first. If the XML or the file then fails, Process reports missing
  // data instead of mixing with the previous key.
  m_pYYUV.reset();
  m_pYUY2.reset();
  m_Config.ReadFromXML(configXml);
  // These are set after ReadFromXML because its reset would wipe them, and before Take because
  // Take uses the video system and the size for the resize.
  m_Config.GetData()->fxDurationMs = fxDurationMs;
  m_Config.GetData()->videoSystem = videoSystem;
  m_nWidth = width;
  m_nHeight = height;
  m_pYYUV = Take(fourcc::YYUV);
}

const std::shared_ptr<KeyblendDatas>& CKeyblendTr_586::Datas(uint32_t layout) const {
  return layout == fourcc::YUY2 ? m_pYUY2 : m_pYYUV;
}

void CKeyblendTr_586::ProcessWith(CVideoTarget* a, CVideoTarget* b, double positionMs, const CTexts& texts,
                                  EVariant variant) {
  CYUVFrame* first = a != nullptr ? a->GetFrame() : nullptr;
  const CYUVFrame* second = b != nullptr ? b->GetFrame() : nullptr;
  if (first == nullptr || second == nullptr || first->fourCC != second->fourCC ||
      (first->fourCC != fourcc::YYUV && first->fourCC != fourcc::YUY2))
    throw std::runtime_error(texts.format);
  const uint32_t layout = first->fourCC;
  // The packed copy is read at the first packed picture, through the cache.
  if (layout == fourcc::YUY2 && !m_pYUY2 && m_pYYUV) m_pYUY2 = Take(fourcc::YUY2);
  const std::shared_ptr<KeyblendDatas>& data = Datas(layout);
  if (!data) throw std::runtime_error(layout == fourcc::YUY2 ? texts.noPacked : texts.noPlanar);
  const unsigned int n = CKeyblendTr::GetTransitionFieldIndex(positionMs, m_Config.GetData()->videoSystem,
                                                              data->IsSingleFieldPerFrame());
  // MixPictures works on raw buffers without bounds checks, so the index and the sizes have to be
  // accepted before the pointers are taken.
  CKeyblendTr::CheckDatas(*data, layout, *first, *second, n);
  const CYUVFrame& key = *data->GetBitmap(n);
  const uint8_t* va = data->GetVideoAlpha(n)->GetBuffer();
  const uint8_t* pa = data->GetBitmapAlpha(n)->GetBuffer();
  // The arithmetic is chosen once per picture, so the loops over the samples have no such branch.
  switch (variant) {
    case EVariant::kPlain: MixPictures<CPlainRuns>(*first, *second, key, va, pa); break;
    case EVariant::kHalved: MixPictures<CHalvedRuns>(*first, *second, key, va, pa); break;
    case EVariant::kSse2: MixPictures<CSse2Runs>(*first, *second, key, va, pa); break;
  }
}

void CKeyblendTr_586::Process(CVideoTarget* aAndOut, CVideoTarget* b, double positionMs) {
  ProcessWith(aAndOut, b, positionMs,
              {"CKeyblendTr_586::Process : unsupported input format",
               "CKeyblendTr_586::Process - no Mix datas YYUV available",
               "CKeyblendTr_586::Process - no Mix datas YUYV available"},
              EVariant::kPlain);
}

// Runs the scalar halved-key mix, so its output equals that of the SSE2 class sample for sample.
// It can differ slightly from the plain class where a key is odd.
void CKeyblendTr_mmx::Process(CVideoTarget* aAndOut, CVideoTarget* b, double positionMs) {
  ProcessWith(aAndOut, b, positionMs,
              {"CKeyblendTr_mmx::Process : unsupported input format",
               "CKeyblendTr_586::Process - no Mix YYUV datas available",
               "CKeyblendTr_586::Process - no Mix datas YUYV available"},
              EVariant::kHalved);
}

void CKeyblendTr_sse2::Process(CVideoTarget* aAndOut, CVideoTarget* b, double positionMs) {
  ProcessWith(aAndOut, b, positionMs,
              {"CKeyblendTr_sse2::Process : unsupported input format", "CKeyblendTr_586::Process - no Mix datas available",
               "CKeyblendTr_586::Process - no Mix datas YUYV available"},
              EVariant::kSse2);
}
