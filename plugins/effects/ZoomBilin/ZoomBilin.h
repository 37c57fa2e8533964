#pragma once

// The zoom: the window of a region map at the current time, clipped to the
// picture, stretched over the whole planar picture by linear interpolation,
// first along the lines into an intermediate plane, then down the columns.
// Both passes are spread over the library's one worker pool.

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/effects/fxframe/FxContract.h"
#include "plugins/effects/regionmap/RegionMap.h"
#include "toolbox/threads/MultiThreads.h"
#include "toolbox/threads/Runnable.h"

class CZoomBilinData : public IFXProxyData {
 public:
  CMMERegionMap regionmap;
  CMMERegionMap2 regionmap2;

  bool operator==(const CZoomBilinData& other) const {
    return regionmap.SaveToXML() == other.regionmap.SaveToXML() &&
           regionmap2.SaveToXML() == other.regionmap2.SaveToXML();
  }
};

class CZoomBilinConfig : public CFXConfigProxy<CZoomBilinData> {
 public:
  void Reset() override;
  void ReadFromXML(const char* configXml) override;
  std::string SaveToXML() const override;
};

class CZoomBilin_586 : public IMMEVideoFx {
 public:
  // The window on the picture and its chroma window.
  struct CWindow {
    int x0 = 0, y0 = 0, zw = 0, zh = 0;
    int x0c = 0, y0c = 0, zwc = 0, zhc = 0;
  };
  // Where output column j of a plane reads: columns sx and sx1 of the
  // window's rows, weight f of 256 on sx1.
  struct CColumn {
    int sx = 0, sx1 = 0, f = 0;
  };
  // One worker's slice of one pass: window rows (pass 0) or output rows
  // (pass 1).
  class CZoomBilinContext : public VrkTbx::Thread::IRunnable {
   public:
    void Run() override;

    CYUVFrame* frame = nullptr;
    CWindow window;
    int lumaStart = 0, lumaEnd = 0;
    int chromaStart = 0, chromaEnd = 0;
    int pass = 0;
    CZoomBilin_586* owner = nullptr;
  };
  using Pool = VrkTbx::Thread::TMultiThreadsWithContext<CZoomBilinContext>;

  CZoomBilin_586();
  CZoomBilin_586(const CZoomBilin_586&) = delete;
  CZoomBilin_586& operator=(const CZoomBilin_586&) = delete;

  void SelfDelete() override { delete this; }
  void Config(double fxDurationMs, const char* configXml, int width, int height,
              VrkTbx::VideoSystem videoSystem) override;
  // Throws for formats other than 'YYUV'; the picture is then unchanged.
  void Process(CVideoTarget* target, double positionMs) override;
  virtual ~CZoomBilin_586();

  // The zoom of one picture to a rectangle on a canvas; a canvas of 0 or
  // less, or an empty window, leaves it unchanged.
  void Zoom(CYUVFrame* frame, const CMMERegion& region, int32_t canvasWidth, int32_t canvasHeight);
  // The table of `size` output columns over the window columns
  // [x0, x0 + zw); a column whose right neighbour is past the plane's
  // edge reads its own sample twice.
  static void ColumnsOf(std::vector<CColumn>& columns, int size, int x0, int zw);
  // The window of a rectangle on the picture, clipped to it.
  static CWindow WindowOf(const CYUVFrame& frame, const CMMERegion& region, int32_t canvasWidth,
                          int32_t canvasHeight);

  // Window rows [start, end) into the intermediate planes, through the
  // column tables Zoom fills.
  virtual int HorizontalPass(const CYUVFrame* frame, const CWindow& w, int lumaStart, int lumaEnd, int chromaStart,
                             int chromaEnd);
  // Output rows [start, end) from the intermediate planes.
  virtual int VerticalPass(CYUVFrame* frame, const CWindow& w, int lumaStart, int lumaEnd, int chromaStart,
                           int chromaEnd);

  const CZoomBilinConfig& GetConfig() const { return m_Config; }

 protected:
  std::vector<uint8_t> m_Luma;    // window rows at the picture's pitch
  std::vector<uint8_t> m_Chroma;  // U rows, then V rows, at the chroma pitch
  std::vector<CColumn> m_LumaColumns;
  std::vector<CColumn> m_ChromaColumns;

 private:
  CZoomBilinConfig m_Config;
  Pool* m_pPool = nullptr;
};

class CZoomBilin_SSE2 : public CZoomBilin_586 {
 public:
  CZoomBilin_SSE2() = default;
  ~CZoomBilin_SSE2() override = default;
  // 16 luma (8 chroma) samples per step in 16-bit lanes; row tails take the
  // plain rule.
  int VerticalPass(CYUVFrame* frame, const CWindow& w, int lumaStart, int lumaEnd, int chromaStart,
                   int chromaEnd) override;
};

inline constexpr unsigned kZoomBilinFeatures = 0x3;
