#pragma once

// The region blur: per picture, the rectangle of each region map at the
// time (maps of "regions" by the effect's position, of "regions2" by the
// picture's timecode) blurred in place on the three planes of a planar
// picture, as a rectangle or as its inscribed ellipse with a feathered
// edge. Every pass is split over one of two process-wide worker pools.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/effects/Blur/BlurData.h"
#include "plugins/effects/Blur/BlurRegionProcessor.h"
#include "toolbox/threads/MultiThreads.h"
#include "toolbox/threads/Runnable.h"

class CBlur_586 : public IMMEVideoFx {
 public:
  using Kernel = std::shared_ptr<mmeVideoFx::Blur::IBlurRegionProcessor>;

  class CBlurContext : public VrkTbx::Thread::IRunnable {
   public:
    void Run() override;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    int direction = 0;  // 0 horizontal, 1 vertical
    int mode = 0;       // 0 rectangle, 1 ellipse
    const mmeVideoFx::Blur::EllipticBlurInfo* records = nullptr;
    int count = 0;
    Kernel kernel;
  };
  class CApplyFeatherContext : public VrkTbx::Thread::IRunnable {
   public:
    void Run() override;
    RECT box;
    const uint8_t* saved = nullptr;
    const mmeVideoFx::Blur::EllipticBlurInfo* rows = nullptr;
    int feather = 0;
    mmeVideoFx::Blur::EllipseInfo ellipse;
    const int* xDistSq = nullptr;
    const int* yDistSq = nullptr;
    Kernel kernel;
  };
  using BlurPool = VrkTbx::Thread::TMultiThreadsWithContext<CBlurContext>;
  using FeatherPool = VrkTbx::Thread::TMultiThreadsWithContext<CApplyFeatherContext>;

  // The process-wide pools (made on first use).
  CBlur_586();
  // Pools of the caller's (null: the work runs on the calling thread).
  CBlur_586(BlurPool* blurPool, FeatherPool* featherPool);
  CBlur_586(const CBlur_586&) = delete;
  CBlur_586& operator=(const CBlur_586&) = delete;

  void SelfDelete() override { delete this; }
  // Reads the parameters (its exceptions pass, the previous ones stay) and
  // makes the kernel; size and system are not used.
  void Config(double fxDurationMs, const char* configXml, int width, int height,
              VrkTbx::VideoSystem videoSystem) override;
  // Throws for a missing target or picture and for layouts other than
  // 'YYUV' and 'YUY2' (which passes unchanged), and when a worker fails,
  // naming the map.
  void Process(CVideoTarget* target, double positionMs) override;
  virtual ~CBlur_586();

  // The kernel in place of the configuration's (tests).
  void SetKernel(Kernel kernel) { m_pKernel = std::move(kernel); }
  const std::shared_ptr<CBlurData>& GetData() const { return m_pData; }
  const std::string& GetReport() const { return m_sReport; }

  // Splits of a range of n items over the pools' workers: item counts per
  // worker from the first.
  static std::vector<int> SplitBlur(int n, int workers);
  static std::vector<int> SplitFeather(int n, int workers);

 private:
  struct CPlane {
    uint8_t* data;
    int width, height;
  };
  void BlurRegion(const CYUVFrame& frame, const CMMERegion& region, int32_t canvasWidth, int32_t canvasHeight,
                  bool ellipse);
  void BlurRectangle(const CPlane& plane, int64_t x, int64_t y, int64_t w, int64_t h);
  void Passes(int mode, int x0, int x1, int y0, int y1, const mmeVideoFx::Blur::EllipticBlurInfo* rows, int nRows,
              const mmeVideoFx::Blur::EllipticBlurInfo* columns, int nColumns);
  void Feather(const mmeVideoFx::Blur::CEllipsePlane& e, const uint8_t* saved, int feather);
  void Measure(std::chrono::steady_clock::duration elapsed);

  std::shared_ptr<CBlurData> m_pData;
  std::chrono::steady_clock::duration m_Accumulated{};
  int m_nMeasurements = 0;
  std::string m_sReport;
  bool m_bReportEnabled = false;
  bool m_bShared = false;  // the pools are the process-wide ones
  BlurPool* m_pBlurPool;
  FeatherPool* m_pFeatherPool;
  Kernel m_pKernel;
};

inline constexpr unsigned kBlurFeatures = 0xE;
