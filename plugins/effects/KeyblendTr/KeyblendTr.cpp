#include "plugins/effects/KeyblendTr/KeyblendTr.h"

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

const char* LayoutName(uint32_t layout) { return layout == fourcc::YUY2 ? "YUYV" : "YYUV"; }

// One sample of the two steps: the video mix of a towards b through va,
// then the picture kp over it through pa.
inline uint8_t Plain(int a, int b, int kp, int va, int pa) {
  const int m = b + (((a - b) * va) >> 8);
  return static_cast<uint8_t>(m + (((kp - m) * pa) >> 8));
}
inline uint8_t Halved(int a, int b, int kp, int va, int pa) {
  const int m = b + (((a - b) * (va >> 1)) >> 7);
  return static_cast<uint8_t>(std::clamp(m + (((kp - m) * (pa >> 1)) >> 7), 0, 255));
}

template <uint8_t (*Mix)(int, int, int, int, int)>
void MixPictures(CYUVFrame& a, const CYUVFrame& b, const CYUVFrame& kp, const uint8_t* va, const uint8_t* pa) {
  const size_t w = a.width, h = a.height;
  if (a.fourCC == fourcc::YUY2) {
    for (size_t y = 0; y < h; ++y) {
      uint8_t* o = a.buffer + y * w * 2;
      const uint8_t* q = b.buffer + y * w * 2;
      const uint8_t* k = kp.buffer + y * w * 2;
      const uint8_t* v = va + y * w;
      const uint8_t* p = pa + y * w;
      for (size_t x = 0; x + 1 < w; x += 2) {
        uint8_t* g = o + 2 * x;
        const uint8_t* gq = q + 2 * x;
        const uint8_t* gk = k + 2 * x;
        g[0] = Mix(g[0], gq[0], gk[0], v[x], p[x]);
        g[1] = Mix(g[1], gq[1], gk[1], v[x], p[x]);
        g[2] = Mix(g[2], gq[2], gk[2], v[x + 1], p[x + 1]);
        g[3] = Mix(g[3], gq[3], gk[3], v[x], p[x]);
      }
    }
    return;
  }
  for (size_t i = 0; i < w * h; ++i) a.buffer[i] = Mix(a.buffer[i], b.buffer[i], kp.buffer[i], va[i], pa[i]);
  // Chroma line y of the output: the key lines of its first luma line, the
  // inputs' lines of the same picture line.
  const auto line = [&a](const CYUVFrame& f, size_t y) {
    if (f.chromaFormat == a.chromaFormat) return y;
    return a.chromaFormat == 1 ? 2 * y : y / 2;
  };
  const size_t cw = a.chromaWidth;
  for (int plane = 0; plane < 2; ++plane) {
    for (size_t y = 0; y < a.chromaHeight; ++y) {
      uint8_t* o = a.buffer + a.lumaSize + plane * a.chromaSize + y * cw;
      const uint8_t* q = b.buffer + b.lumaSize + plane * b.chromaSize + line(b, y) * cw;
      const uint8_t* k = kp.buffer + kp.lumaSize + plane * kp.chromaSize + line(kp, y) * cw;
      const size_t keyLine = (a.chromaFormat == 1 ? 2 * y : y) * w;
      for (size_t x = 0; x < cw; ++x) o[x] = Mix(o[x], q[x], k[x], va[keyLine + 2 * x], pa[keyLine + 2 * x]);
    }
  }
}

}  // namespace

// ---- parameters -------------------------------------------------------------

void CKeyblendTrConfig::Reset() { m_Data = CKeyblendTrData(); }

void CKeyblendTrConfig::ReadFromXML(const char* configXml) {
  Reset();
  MSXMLWrapper::CXml xml;
  if (configXml == nullptr || !xml.LoadXml(configXml))
    throw std::runtime_error("CKeyblendTrConfig::ReadFromXML - No valid config_string");
  MSXMLWrapper::CXmlNodePtr name = xml.SelectSingleNode("//config[1]/filename");
  if (!name->IsNull()) name->GetText(m_Data.filename);
}

std::string CKeyblendTrConfig::SaveToXML() const {
  MSXMLWrapper::CXml xml;
  if (!xml.CreateDocument()) return {};
  xml.CreateRootNode("config")->AddChild("filename")->SetText(m_Data.filename.c_str());
  return xml.GetConfigText();
}

// ---- cache --------------------------------------------------------------------

CKMTCacheMap& KMTCacheMap() {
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
  std::shared_ptr<KeyblendDatas> data(CKMTReader::Read(fileName.c_str(), layout));
  if (width != 0 && height != 0) data->Resize(width, height, videoSystem);
  return KMTCacheMap().Insert(fileName, layout, data);
}

void ClearKMTMap(CKMTCacheMap& map) {
  map.Clear(keyblendtr::kModule.Logger(), "Clearing KMT elements: ", "KMT remaining elements: ");
}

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
  if (n >= data.GetNbFields())
    throw std::runtime_error(prefix + "no more available key. Is fxduration > nb fields in kmt file ?");
  if (a.width != b.width || a.height != b.height)
    throw std::runtime_error(prefix + "input pictures have not the same dimensions ! Not applying effect");
  const CYUVFrame& key = *data.GetBitmap(n);
  if (a.width != key.width || a.height != key.height)
    throw std::runtime_error(prefix + "input pictures and RTD picture have not the same dimensions ! Not applying effect");
}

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
  const auto w = static_cast<unsigned int>(std::max(m_nWidth, 0));
  const auto h = static_cast<unsigned int>(std::max(m_nHeight, 0));
  CCacheLock lock(KMTCacheMap());
  std::shared_ptr<KeyblendDatas> data = FindInKMTCache(name, w, h, layout);
  return data ? data : LoadIntoKMTCache(name, w, h, m_Config.GetData()->videoSystem, layout);
}

void CKeyblendTr_586::Config(double fxDurationMs, const char* configXml, int width, int height,
                             VrkTbx::VideoSystem videoSystem) {
  m_pYYUV.reset();
  m_pYUY2.reset();
  m_Config.ReadFromXML(configXml);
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
                                  bool halved) {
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
  CKeyblendTr::CheckDatas(*data, layout, *first, *second, n);
  const CYUVFrame& key = *data->GetBitmap(n);
  const uint8_t* va = data->GetVideoAlpha(n)->GetBuffer();
  const uint8_t* pa = data->GetBitmapAlpha(n)->GetBuffer();
  if (halved)
    MixPictures<Halved>(*first, *second, key, va, pa);
  else
    MixPictures<Plain>(*first, *second, key, va, pa);
}

void CKeyblendTr_586::Process(CVideoTarget* aAndOut, CVideoTarget* b, double positionMs) {
  ProcessWith(aAndOut, b, positionMs,
              {"CKeyblendTr_586::Process : unsupported input format",
               "CKeyblendTr_586::Process - no Mix datas YYUV available",
               "CKeyblendTr_586::Process - no Mix datas YUYV available"},
              false);
}

void CKeyblendTr_mmx::Process(CVideoTarget* aAndOut, CVideoTarget* b, double positionMs) {
  ProcessWith(aAndOut, b, positionMs,
              {"CKeyblendTr_mmx::Process : unsupported input format",
               "CKeyblendTr_586::Process - no Mix YYUV datas available",
               "CKeyblendTr_586::Process - no Mix datas YUYV available"},
              true);
}

void CKeyblendTr_sse2::Process(CVideoTarget* aAndOut, CVideoTarget* b, double positionMs) {
  ProcessWith(aAndOut, b, positionMs,
              {"CKeyblendTr_sse2::Process : unsupported input format", "CKeyblendTr_586::Process - no Mix datas available",
               "CKeyblendTr_586::Process - no Mix datas YUYV available"},
              true);
}
