#pragma once

// The highlight: the luma outside a rectangle or an ellipse that follows a
// region map is lowered by an offset (saturating at 0); chroma stays. The
// MMX and SSE2 variants give the plain variant's pictures.

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/frame/VideoDatas.h"
#include "plugins/effects/fxframe/FxConfigBox.h"
#include "plugins/effects/fxframe/FxContract.h"
#include "plugins/effects/regionmap/RegionMap.h"

class CHighlightData : public IFXProxyData {
 public:
  CMMERegionMap regionmap;
  CMMERegionMap2 regionmap2;
  int32_t offset = 60;  // its low byte is taken from the luma

  bool operator==(const CHighlightData& other) const {
    return offset == other.offset && regionmap.SaveToXML() == other.regionmap.SaveToXML() &&
           regionmap2.SaveToXML() == other.regionmap2.SaveToXML();
  }
};

class CHighlightConfig : public CFXConfigProxy<CHighlightData> {
 public:
  void Reset() override;
  void ReadFromXML(const char* configXml) override;
  std::string SaveToXML() const override;
};

// The ellipse inscribed in a box: the span of a line.
class CEllipse {
 public:
  CEllipse(int64_t cx, int64_t cy, int64_t rx, int64_t ry);
  virtual ~CEllipse() = default;
  // False when line i misses the ellipse; else the columns [first, end).
  bool GetSpan(int64_t i, int64_t& first, int64_t& end) const;

 private:
  int64_t m_cx, m_cy, m_rx, m_ry, m_rx2, m_ry2;
};

class CHighlight_586 : public IMMEVideoFx {
 public:
  CHighlight_586() = default;
  CHighlight_586(const CHighlight_586&) = delete;
  CHighlight_586& operator=(const CHighlight_586&) = delete;

  void SelfDelete() override { delete this; }
  void Config(double fxDurationMs, const char* configXml, int width, int height,
              VrkTbx::VideoSystem videoSystem) override;
  // Throws "<class>::Process : unsupported input format" for formats other
  // than 'YYUV'/'YUY2'; the picture is then unchanged.
  void Process(CVideoTarget* target, double positionMs) override;
  virtual ~CHighlight_586() = default;

  // Builds the mask of the spot and darkens; a canvas of 0 or less leaves
  // the picture unchanged.
  void ApplySpot(CVideoTarget* target, const CMMERegion& region, int32_t regionType, int32_t canvasWidth,
                 int32_t canvasHeight, uint32_t fourCC);

  const CHighlightConfig& GetConfig() const { return m_Config; }

 protected:
  virtual const char* ClassName() const { return "CHighlight_586"; }
  // y[i] -= min(mask[i], y[i]) for n bytes; `packed` leaves the odd bytes.
  virtual void Darken(uint8_t* y, const uint8_t* mask, size_t n, bool packed);

 private:
  CHighlightConfig m_Config;
  VrkEdit::CVideoAlphaKeyDatas m_Mask;
};

class CHighlight_mmx : public CHighlight_586 {
 public:
  CHighlight_mmx() = default;
  ~CHighlight_mmx() override = default;

 protected:
  const char* ClassName() const override { return "CHighlight_mmx"; }
  void Darken(uint8_t* y, const uint8_t* mask, size_t n, bool packed) override;
};

class CHighlight_sse2 : public CHighlight_mmx {
 public:
  CHighlight_sse2() = default;
  ~CHighlight_sse2() override = default;

 protected:
  const char* ClassName() const override { return "CHighlight_sse2"; }
  void Darken(uint8_t* y, const uint8_t* mask, size_t n, bool packed) override;
};

// The dialog's model: the offset, 0..255. Every change posts 1280.
class CHighlightConfigBox
    : public fxframe::TFxConfigBox<IMMEVideoFxConfigBox, CHighlightConfig, kVideoFxChangedMessage> {
 public:
  void SetConfigString(const char* configXml) override { m_Config.ReadFromXML(configXml); }
  void SetOffset(int offset);
};

inline constexpr unsigned kHighlightFeatures = 0x7;
