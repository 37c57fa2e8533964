#pragma once

// The pixel mask: the rectangles of region maps, scaled from their canvas
// to the picture and clipped to it, are covered with blocks whose first
// sample is held over the whole block.

#include <cstdint>
#include <string>

#include "plugins/effects/fxframe/FxConfigBox.h"
#include "plugins/effects/fxframe/FxContract.h"
#include "plugins/effects/regionmap/RegionMap.h"

class CPixBlockData : public IFXProxyData {
 public:
  CMMERegionMapList regions;
  CMMERegionMap2List regions2;
  uint32_t block_width = 8;   // pixels at 720 wide
  uint32_t block_height = 8;  // lines, by the ratio to block_width

  bool operator==(const CPixBlockData&) const = default;
};

class CPixBlockConfig : public CFXConfigProxy<CPixBlockData> {
 public:
  void Reset() override;
  void ReadFromXML(const char* configXml) override;
  std::string SaveToXML() const override;
};

class CPixBlock_586 : public IMMEVideoFx {
 public:
  CPixBlock_586() = default;
  CPixBlock_586(const CPixBlock_586&) = delete;
  CPixBlock_586& operator=(const CPixBlock_586&) = delete;

  void SelfDelete() override { delete this; }
  // Reads the parameters (its exceptions pass, the video system then stays).
  void Config(double fxDurationMs, const char* configXml, int width, int height,
              VrkTbx::VideoSystem videoSystem) override;
  // Throws for formats other than 'YYUV'/'YUY2'; the picture is then unchanged.
  void Process(CVideoTarget* target, double positionMs) override;
  virtual ~CPixBlock_586() = default;

  // One rectangle on a canvas; a canvas of 0 or less is skipped.
  void PixelateRegion(CVideoTarget* target, const CMMERegion& region, int32_t canvasWidth, int32_t canvasHeight,
                      uint32_t fourCC) const;

  const CPixBlockConfig& GetConfig() const { return m_Config; }

 private:
  CPixBlockConfig m_Config;
  VrkTbx::VideoSystem m_VideoSystem = VrkTbx::VS_NONE;
};

// The dialog's model: block width and height, each at most 128. Every
// change posts 1280.
class CPixBlockConfigBox
    : public fxframe::TFxConfigBox<IMMEVideoFxConfigBox, CPixBlockConfig, kVideoFxChangedMessage> {
 public:
  void SetConfigString(const char* configXml) override { m_Config.ReadFromXML(configXml); }
  void SetBlockWidth(unsigned width);
  void SetBlockHeight(unsigned height);
};

// The plug-in's capability mask.
inline constexpr unsigned kPixBlockFeatures = 0xB;
