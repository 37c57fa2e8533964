#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <xbyak/xbyak.h>

#include "imaging/resizer/AlignedBuffer.h"
#include "imaging/resizer/DynCompHelper.h"
#include "imaging/resizer/FrameConverter.h"
#include "imaging/resizer/ResizeFilters.h"
#include "imaging/resizer/Resizer.h"
#include "imaging/resizer/ResizerFourCC.h"
#include "platform/win32/CriticalSection.h"

// One plane of the horizontal pass (bytes for pitches; samples, i.e. pixels
// for the packed layouts, for positions and widths).
struct HorizontalGeometry {
  uint32_t inPitch = 0;
  uint32_t lines = 0;
  uint32_t firstLine = 0;
  uint32_t x = 0;
  uint32_t sourceWidth = 0;
  uint32_t outPitch = 0;
  uint32_t outFirstLine = 0;
  uint32_t outFirstSample = 0;
  uint32_t targetWidth = 0;
  uint32_t m = 0;
  uint32_t r = 0;
  uint32_t fourCC = 0;  // the working layout
  uint8_t* lumaTemp = nullptr;
  uint8_t* chromaTemp = nullptr;
};

// Samples copied into the temporary line per line.
inline uint32_t HorizontalCopyCount(const HorizontalGeometry& g) {
  const uint32_t n = g.m + g.sourceWidth + g.r;
  return (g.fourCC == rsz::YUY2 || g.fourCC == rsz::UYVY) ? (n & ~1u) : n;
}

// Which picture a pass reads or writes.
enum class PassBuffer { Source, Target, Intermediate, Conversion };

struct PassPicture {
  PassBuffer buffer = PassBuffer::Source;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct ResizePlan {
  uint32_t layout = 0;
  int placement = 0;  // 0 none, 1 before, 2 after
  int passes = 0;     // bit 0 horizontal, bit 1 vertical
  bool verticalFirst = false;
  uint32_t m = 0, r = 0;
  int planes = 1;
  PassPicture hIn, hOut, vIn, vOut;
  std::array<HorizontalGeometry, 3> horizontal{};
  std::array<std::array<PlaneGeometry, 3>, 2> vertical{};  // [set][plane]
  bool sourceAligned = false, targetAligned = false;
};

// Where a band lies in the vertical sampling grid of its whole request (lines
// of the clamped crops). span 0: the band is a request of its own.
struct ResizeBandGrid {
  uint32_t span = 0;          // source crop height of the whole request
  uint32_t lines = 0;         // target crop height of the whole request
  uint32_t firstLine = 0;     // the band's first line within the whole target crop
  uint32_t sourceOffset = 0;  // the band's first line within the whole source crop
  bool operator==(const ResizeBandGrid&) const = default;
};

// A resize worker and what it shares with the caller; kept alive by the
// thread too, so a worker that outlives its wait is never freed under it.
struct ResizeWorker;

// Test seam for the worker pool; unset members leave the behaviour as it is.
// It must outlive every worker started while it was set.
struct ResizerTestSeam {
  // Runs in a worker each time it wakes, for a request or to stop; what it
  // throws counts as thrown by the worker.
  std::function<void(uint32_t band, bool stopping)> onWake;
  // True: worker `index` cannot be started.
  std::function<bool(int index)> refuseWorker;
  // How long (ms) StopWorkers waits for the worker of `band` before detaching
  // it; unset: 10 s.
  std::function<uint32_t(uint32_t band)> stopWaitMs;
};

class CResizerPrivate {
 public:
  CResizerPrivate();
  ~CResizerPrivate();

  int Resize(const ResizeImage* source, const ResizeImage* target, int mode, int threads);
  // grid: the band's place in its whole request (a worker's band), so that its
  // lines sample where the whole request samples them.
  int ResizeBand(const ResizeImage* source, const ResizeImage* target, int mode,
                 const ResizeBandGrid* grid = nullptr);

  static void ClampCrop(ResizeImage& r);
  // Band k of n of a clamped record.
  // Band k of n of r's crop; band edges fall on multiples of step (2, or 4
  // where interlaced 4:2:0 chroma goes in line quartets); the last band ends
  // at the crop's end.
  static void CutBand(ResizeImage& r, uint32_t k, uint32_t n, uint32_t step = 2);
  // Band k of n of a clamped request: the target band (CutBand) and the
  // source lines its taps read, with the band's place in the request's grid.
  static ResizeBandGrid CutBands(ResizeImage& s, ResizeImage& t, uint32_t k, uint32_t n, uint32_t step);
  // The band step for a request: 4 when a 4:2:0 picture is cut as fields
  // (an interlaced source, or an interlaced 4:2:0 target), else 2.
  static uint32_t BandStep(const ResizeImage& s, const ResizeImage& t);
  // Workers a threads argument asks for.
  static int WorkerCount(int threads);

  // Kernel generators (the holder is empty on failure; code-generator errors
  // propagate as Xbyak::Error).
  static CDynCompHelper GenerateVerticalKernel2(const EdgeList& top, const EdgeList& bottom,
                                                const PlaneGeometry& g, uint32_t fourCC,
                                                const AlignedBuffer& table, const uint8_t* srcPlane,
                                                const uint8_t* dstPlane, bool srcAlignable, bool dstAlignable);
  static CDynCompHelper GenerateVerticalKernelN(const EdgeList& top, const EdgeList& bottom,
                                                const PlaneGeometry& g, uint32_t fourCC,
                                                const AlignedBuffer& table, const uint8_t* srcPlane,
                                                const uint8_t* dstPlane, bool srcAlignable, bool dstAlignable);
  static CDynCompHelper GenerateHorizontalKernel(const AlignedBuffer& table, const AlignedBuffer* chroma,
                                                 bool chromaPlane, const uint8_t* srcPlane,
                                                 const HorizontalGeometry& g, bool srcAlignable);

  // Inspection for tests.
  const ResizePlan& Plan() const { return m_plan; }
  const CDynCompHelper& Slot(int i) const { return m_slots[static_cast<size_t>(i)]; }
  const AlignedBuffer& Table(int i) const { return m_tables[static_cast<size_t>(i)]; }
  const EdgeList& TopEdges(int set, int plane) const { return m_top[static_cast<size_t>(set * 3 + plane)]; }
  const EdgeList& BottomEdges(int set, int plane) const {
    return m_bottom[static_cast<size_t>(set * 3 + plane)];
  }
  uint64_t Generations() const { return m_nGenerations; }
  const FrameConversionRequest& ConversionRequest() const { return m_conversionRequest; }
  const CFrameConverter& Converter() const { return m_converter; }
  size_t LumaTempBytes() const { return m_lumaTemp.Capacity(); }
  size_t ChromaTempBytes() const { return m_chromaTemp.Capacity(); }
  size_t IntermediateBytes() const { return m_intermediate.Capacity(); }
  size_t ConversionBytes() const { return m_conversion.Capacity(); }
  int PoolSize() const { return static_cast<int>(m_workers.size()); }
  const std::vector<std::shared_ptr<ResizeWorker>>& Workers() const { return m_workers; }
  void SetTestSeam(const ResizerTestSeam* seam) { m_pTestSeam = seam; }

 private:
  int Prepare(const ResizeImage& source, const ResizeImage& target, int mode);
  int PrepareBody(int mode);
  bool NeedsRegeneration(const ResizeImage& s, const ResizeImage& t, int mode) const;
  uint8_t* BufferData(PassBuffer b, const ResizeImage& s, const ResizeImage& t) const;
  void RunPasses(const ResizeImage& s, const ResizeImage& t);
  void ReleaseSlots();
  int StartWorkers(int threads);
  void StopWorkers();

  qvn::platform::CriticalSection m_lock;
  bool m_bCached = false;
  ResizeImage m_cachedSource{}, m_cachedTarget{};
  ResizeBandGrid m_grid{}, m_cachedGrid{};
  int m_nCachedMode = 0;
  ResizeImage m_source{}, m_target{};
  ResizePlan m_plan;
  AlignedBuffer m_lumaTemp, m_chromaTemp, m_intermediate, m_conversion;
  std::array<AlignedBuffer, 16> m_tables;
  std::array<CDynCompHelper, 16> m_slots;
  std::array<EdgeList, 6> m_top, m_bottom;
  CFrameConverter m_converter;
  FrameConversionRequest m_conversionRequest{};
  uint64_t m_nGenerations = 0;
  std::vector<std::shared_ptr<ResizeWorker>> m_workers;
  int m_nPoolThreads = 0;
  const ResizerTestSeam* m_pTestSeam = nullptr;
};
