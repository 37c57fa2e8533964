/*
 * Scales a rectangle of one YUV picture into another with generated kernels, either on the calling
 * thread or split into horizontal bands over a pool of workers. Each pool worker owns a
 * CResizerPrivate, so kernels, tables and temporary pictures are cached per band, while the pool
 * owner only hands out requests and collects results. Inside one engine ResizeBand validates the
 * request, Prepare builds a plan and its kernels when the cached ones do not fit, and RunPasses
 * executes them, with a layout or colour conversion before or after. The plan, grid, buffers and
 * slots are shared state of the engine, so the grid must be set before the cache check and a
 * successful Prepare must precede any pass.
 */
#include "imaging/resizer/Resizer.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "imaging/processors/ImagingLog.h"
#include "imaging/resizer/ResizerPrivate.h"
#include "platform/win32/Event.h"
#include "platform/win32/Thread.h"

#define RSZ_LOG(text) ImagingLog(LogLevel::Error, __FILE__, __func__, __LINE__, text)

using qvn::platform::Event;
using qvn::platform::ResetMode;

// Record shared by the pool and one thread. The pool writes the request fields before setting
// start and reads result only after done, so the two events order all access and the plain fields
// need no lock. The events reset themselves, so each Set releases one Wait.
struct ResizeWorker {
  std::unique_ptr<qvn::platform::Thread> thread;
  ResizeImage source{}, target{};
  int mode = 0;
  uint32_t band = 0, bands = 1;
  Event start{ResetMode::Auto, false};
  Event done{ResetMode::Auto, false};
  std::atomic<int> stop{0};
  int result = 0;
  const ResizerTestSeam* seam = nullptr;
};

namespace {

constexpr size_t kWorkerStack = 256 * 1024;
constexpr int kMaxWorkers = 16;
// Targets of fewer lines are resized on the calling thread when the workers
// are left to the resizer: their bands would be a few lines each, every one
// costing a thread and kernels generated for it alone.
constexpr uint32_t kMinPooledLines = 64;

bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

void FillWords16(AlignedBuffer& b, uint16_t v) {
  auto* w = reinterpret_cast<uint16_t*>(b.Data());
  std::fill(w, w + b.Capacity() / 2, v);
}
void FillWords32(AlignedBuffer& b, uint32_t v) {
  auto* w = b.Words();
  std::fill(w, w + b.Capacity() / 4, v);
}

// Serves one band until told to stop. If the engine cannot be created the thread still runs and
// answers each request with -1, because the pool owner waits on done without a time limit and
// would hang if a worker simply exited.
void WorkerThread(const std::shared_ptr<ResizeWorker>& w) {
  std::unique_ptr<CResizerPrivate> priv;
  try {
    priv = std::make_unique<CResizerPrivate>();
  } catch (...) {
  }
  for (;;) {
    w->start.Wait(qvn::platform::kInfinite);
    // Read once per wake, so the test hook and the exit decision below see the same value even if
    // stop changes in between.
    const bool stopping = w->stop.load() != 0;
    int result = -1;
    try {
      if (w->seam != nullptr && w->seam->onWake) w->seam->onWake(w->band, stopping);
    } catch (...) {
      // A throwing hook fails the request but must still signal done. When stopping, nobody waits
      // for done, so control falls through to the break.
      if (!stopping) {
        w->result = -1;
        w->done.Set();
        continue;
      }
    }
    if (stopping) break;
    try {
      if (priv) {
        ResizeImage s = w->source, t = w->target;
        // Clamping comes before cutting: a crop height of 0 means the whole height, and CutBand
        // would otherwise divide 0 lines among the bands.
        CResizerPrivate::ClampCrop(s);
        CResizerPrivate::ClampCrop(t);
        const uint32_t step = CResizerPrivate::BandStep(s, t);
        const ResizeBandGrid grid = CResizerPrivate::CutBands(s, t, w->band, w->bands, step);
        // An empty band has to be caught here, because Prepare clamps again and would read the
        // height 0 as the full picture.
        if (t.cropHeight == 0)
          result = 0;  // nothing of the target falls in this band
        else
          result = priv->ResizeBand(&s, &t, w->mode, &grid);
      }
    } catch (...) {
      result = -1;
    }
    w->result = result;
    w->done.Set();
  }
}

}  // namespace

CResizer::~CResizer() { delete m_pPrivate; }

// The engine is created on first use and kept, so later calls can reuse its kernels and workers. A
// failed creation leaves the pointer null and the next call tries again.
int CResizer::Resize(const ResizeImage* source, const ResizeImage* target, int mode, int threads) {
  if (m_pPrivate == nullptr) {
    try {
      m_pPrivate = new CResizerPrivate;
    } catch (const std::exception&) {
      return -1;
    }
  }
  return m_pPrivate->Resize(source, target, mode, threads);
}

CResizerPrivate::CResizerPrivate() = default;

// The workers are stopped under the lock that Resize holds while it drives them; the engine's own
// kernels go afterwards.
CResizerPrivate::~CResizerPrivate() {
  {
    std::lock_guard<qvn::platform::CriticalSection> guard(m_lock);
    StopWorkers();
  }
  ReleaseSlots();
}

void CResizerPrivate::ReleaseSlots() {
  for (auto& s : m_slots) s.Release();
}

// Resolves zero sizes and cuts the rectangle to the picture. The offset is limited before the size
// so that the subtraction cannot wrap: width 100, cropX 90, cropWidth 0 gives 100, then min(100,
// 10) = 10. An offset past the edge ends as offset = width with size 0, which Prepare refuses with
// -3.
void CResizerPrivate::ClampCrop(ResizeImage& r) {
  if (r.cropWidth == 0) r.cropWidth = r.width;
  if (r.cropHeight == 0) r.cropHeight = r.height;
  r.cropX = std::min(r.cropX, r.width);
  r.cropY = std::min(r.cropY, r.height);
  r.cropWidth = std::min(r.cropWidth, r.width - r.cropX);
  r.cropHeight = std::min(r.cropHeight, r.height - r.cropY);
}

// Narrows r to band k of n, with cuts rounded down to step, which must be a power of two for the
// mask. Neighbouring bands compute the same cut, so they neither overlap nor leave a gap: 100
// lines, 3 bands, step 4 give 0-32, 32-64 and 64-100. The last band ends at the height rounded
// down to even. The product is 64-bit because k * H can exceed 32 bits.
void CResizerPrivate::CutBand(ResizeImage& r, uint32_t k, uint32_t n, uint32_t step) {
  const uint64_t H = r.cropHeight;
  const uint32_t mask = ~(step - 1);
  const uint32_t a = static_cast<uint32_t>(k * H / n) & mask;
  const uint32_t b = k + 1 >= n ? static_cast<uint32_t>(H) & ~1u : static_cast<uint32_t>((k + 1) * H / n) & mask;
  r.cropY += a;
  r.cropHeight = b - a;
}

// Cuts the target into band k and the source to the lines that band reads, overlap included. For S
// = 200, T = 100, band 1 of 2 and step 2, the target lines are 50-100, the reach is 2 * (3 * 2 +
// 4) = 20, and the source lines become 80-200; the grid returned is {200, 100, 50, 80}. Both
// rectangles must already be clamped.
ResizeBandGrid CResizerPrivate::CutBands(ResizeImage& s, ResizeImage& t, uint32_t k, uint32_t n, uint32_t step) {
  const uint32_t S = s.cropHeight, T = t.cropHeight, ty = t.cropY;
  CutBand(t, k, n, step);
  if (S == T || S == 0 || T == 0) {
    // No vertical pass: the source band is the target band's lines.
    CutBand(s, k, n, step);
    return {};
  }
  // The band's lines sample the whole request's grid: output line i is
  // centred on source line (i + 0.5) * S / T - 0.5. Read every line its taps
  // can reach: four lines beyond the widest kernel (cubic at this ratio), in
  // lines of the plane with the fewest (a field of 4:2:0 chroma has a line for
  // every fourth picture line, the step).
  const int64_t a = t.cropY - ty, b = a + t.cropHeight;
  auto floorDiv = [](int64_t x, int64_t y) { return x / y - (x % y != 0 && (x < 0) != (y < 0) ? 1 : 0); };
  const int64_t reach = int64_t{step} * (3 * ((int64_t{S} + T - 1) / T) + 4);
  // The centre formula brought to one fraction: (i + 0.5) * S / T - 0.5 = ((2i + 1) * S - T) /
  // (2T). It is taken for i = a here and for the last line, i = b - 1, below.
  int64_t lo = floorDiv((2 * a + 1) * S - T, 2 * int64_t{T}) - reach;
  int64_t hi = floorDiv((2 * b - 1) * S - T, 2 * int64_t{T}) + 1 + reach;
  // The start is rounded down and the end up to the step, so that chroma and field lines stay
  // whole; the end is then limited to the source height.
  lo = std::max<int64_t>(lo, 0) / step * step;
  hi = std::min<int64_t>((std::max<int64_t>(hi, lo + 2) + step - 1) / step * step, S);
  ResizeBandGrid grid{S, T, static_cast<uint32_t>(a), static_cast<uint32_t>(lo)};
  s.cropY += static_cast<uint32_t>(lo);
  s.cropHeight = static_cast<uint32_t>(hi - lo);
  return grid;
}

uint32_t CResizerPrivate::BandStep(const ResizeImage& s, const ResizeImage& t) {
  // The vertical pass runs on fields whenever the source is interlaced, on
  // both pictures: a progressive 4:2:0 target of an interlaced source is cut
  // as fields too.
  const bool sourceFields = !s.progressive && (Is420FourCC(s.fourCC) || Is420FourCC(t.fourCC));
  const bool targetFields = !t.progressive && Is420FourCC(t.fourCC);
  // 4:2:0 chroma has one line for two picture lines, and a field takes every other one of those,
  // so cuts between fields need multiples of 4. Elsewhere 2 is enough.
  return sourceFields || targetFields ? 4 : 2;
}

// A positive request is taken as it is, while zero or a negative one is relative to the processors
// this thread may run on: with 8 of them, 0 gives 8 and -2 gives 6. The result is at least 1 and
// at most kMaxWorkers; if the mask cannot be read, one processor is assumed.
int CResizerPrivate::WorkerCount(int threads) {
  int n = threads;
  if (threads <= 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    int cpus = 1;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) cpus = CPU_COUNT(&set);
    n = cpus + threads;
    if (n <= 0) n = 1;
  }
  return std::min(n, kMaxWorkers);
}

// The lock is held for the whole call, so requests on one engine run one after another. One thread
// means the pool is dismissed and the band code runs here on the full picture.
int CResizerPrivate::Resize(const ResizeImage* source, const ResizeImage* target, int mode, int threads) {
  std::lock_guard<qvn::platform::CriticalSection> guard(m_lock);
  try {
    if (threads == 1) {
      StopWorkers();
      return ResizeBand(source, target, mode);
    }
    if (source == nullptr || target == nullptr) return -5;
    if (threads <= 0) {
      ResizeImage t = *target;
      ClampCrop(t);
      // A pool of earlier, taller pictures is kept for the next of them.
      if (t.cropHeight < kMinPooledLines) return ResizeBand(source, target, mode);
    }
    // m_nPoolThreads keeps the number as requested, not the resolved worker count, so repeated
    // calls with 0 or -1 match and keep their pool.
    if (m_workers.empty() || m_nPoolThreads != threads) {
      StopWorkers();
      const int rc = StartWorkers(threads);
      if (rc != 0) return rc;
      m_nPoolThreads = threads;
    }
    // The workers are all idle here, since every earlier request was waited for, so their records
    // can be filled without further locking.
    for (auto& w : m_workers) {
      w->source = *source;
      w->target = *target;
      w->mode = mode;
    }
    for (auto& w : m_workers) w->start.Set();
    int result = 0;
    // Every worker is awaited even after one has failed, because they read and write the caller's
    // pictures until done is set. With several failures the code of the highest band is returned.
    for (auto& w : m_workers) {
      w->done.Wait(qvn::platform::kInfinite);
      if (w->result != 0) result = w->result;
    }
    return result;
  } catch (const std::exception&) {
    return -1;
  }
}

// All or nothing: each worker is told the full band count, so a pool with one missing would leave
// that band's lines unwritten. A failure therefore stops those already started and returns -22.
int CResizerPrivate::StartWorkers(int threads) {
  const int count = WorkerCount(threads);
  for (int i = 0; i < count; ++i) {
    try {
      auto w = std::make_shared<ResizeWorker>();
      w->band = static_cast<uint32_t>(i);
      w->bands = static_cast<uint32_t>(count);
      w->seam = m_pTestSeam;
      if (m_pTestSeam != nullptr && m_pTestSeam->refuseWorker && m_pTestSeam->refuseWorker(i))
        throw std::runtime_error("worker refused");
      // The thread's function holds its own reference to the record, which keeps the events and
      // flag valid after the pool drops its reference.
      w->thread = std::make_unique<qvn::platform::Thread>(
          qvn::platform::Thread::Options{.name = "resize", .stackSize = kWorkerStack}, [w] { WorkerThread(w); });
      m_workers.push_back(std::move(w));
    } catch (const std::exception&) {
      RSZ_LOG("cannot start resize worker " + std::to_string(i));
      StopWorkers();
      return -22;
    }
  }
  return 0;
}

void CResizerPrivate::StopWorkers() {
  for (auto& w : m_workers) {
    if (!w->thread) continue;
    // The flag must be stored before the wake, or the worker could wake, see no stop and run its
    // old request again.
    w->stop.store(1);
    w->start.Set();
    const uint32_t waitMs =
        m_pTestSeam != nullptr && m_pTestSeam->stopWaitMs ? m_pTestSeam->stopWaitMs(w->band) : 10000;
    if (w->thread->Join(waitMs) != qvn::platform::WaitStatus::Signaled) {
      // Still running: it keeps its record alive through its own reference.
      RSZ_LOG("resize worker " + std::to_string(w->band) + " did not stop within " + std::to_string(waitMs) + " ms; detached");
      w->thread->detach();
    } else {
      w->thread.reset();
    }
  }
  m_workers.clear();
  m_nPoolThreads = 0;
}

// Compares the request with the one the kernels were built for, using the crops as passed in,
// before clamping. Data addresses may change freely because they are passed at run time; only a
// move from aligned to unaligned matters, as kernels built for unaligned data also accept aligned
// data. firstField is left out because both vertical sets exist and RunPasses picks one.
bool CResizerPrivate::NeedsRegeneration(const ResizeImage& s, const ResizeImage& t, int mode) const {
  if (!m_bCached || mode != m_nCachedMode) return true;
  auto differs = [](const ResizeImage& a, const ResizeImage& b) {
    return (Aligned16(a.data) && !Aligned16(b.data)) || a.width != b.width || a.height != b.height ||
           a.cropX != b.cropX || a.cropY != b.cropY || a.cropWidth != b.cropWidth ||
           a.cropHeight != b.cropHeight || a.progressive != b.progressive || a.fourCC != b.fourCC ||
           a.colorCode != b.colorCode;
  };
  return differs(m_cachedSource, s) || differs(m_cachedTarget, t) || m_grid != m_cachedGrid;
}

// Validates, prepares if needed, then runs one band or, with a null grid, the whole request. Each
// refusal has its own code, and both layouts are checked first because PictureBytes relies on a
// known one.
int CResizerPrivate::ResizeBand(const ResizeImage* source, const ResizeImage* target, int mode,
                                const ResizeBandGrid* grid) {
  if (source == nullptr || target == nullptr) return -5;
  // Set before the cache check, which compares it, and before Prepare, which reads it. A null grid
  // resets it so that no earlier band's geometry remains.
  m_grid = grid != nullptr ? *grid : ResizeBandGrid{};
  const ResizeImage& s = *source;
  const ResizeImage& t = *target;
  if (!IsResizerFourCC(s.fourCC)) return -6;
  if (!IsResizerFourCC(t.fourCC)) return -7;
  if ((s.fourCC == rsz::ALPH) != (t.fourCC == rsz::ALPH)) return -8;
  if (s.fourCC == rsz::ALPH && s.colorCode != t.colorCode) return -9;
  if (mode < 1 || mode > 4) return -10;
  if (s.colorCode < 0 || s.colorCode > 2) return -11;
  if (t.colorCode < 0 || t.colorCode > 2) return -12;
  const uint64_t NS = PictureBytes(s.fourCC, s.width, s.height);
  const uint64_t NT = PictureBytes(t.fourCC, t.width, t.height);
  if (s.data == nullptr || t.data == nullptr || NS == 0 || NT == 0) return -13;
  const uintptr_t S = reinterpret_cast<uintptr_t>(s.data), T = reinterpret_cast<uintptr_t>(t.data);
  // The whole pictures are compared, not just the rectangles, and the end counts as inside: a
  // 600-byte source at address 1000 refuses targets starting from 1000 up to and including 1600.
  if (S <= T && T <= S + NS) return -14;
  if (T < S && S <= T + NT) return -15;

  if (NeedsRegeneration(s, t, mode)) {
    int rc;
    try {
      rc = Prepare(s, t, mode);
    } catch (const Xbyak::Error& e) {
      RSZ_LOG(std::string("kernel generation failed: ") + e.what());
      rc = -30;
    } catch (const std::bad_alloc&) {
      rc = -4;
    }
    // After a failure nothing is kept, so the next call prepares afresh instead of running a
    // half-built kernel set.
    if (rc != 0) {
      ReleaseSlots();
      m_bCached = false;
      return rc;
    }
  }

  FrameConversionRequest& q = m_conversionRequest;
  // Converting first goes to the temporary picture when passes follow, or straight into the target
  // when there are none.
  if (m_plan.placement == 1) {
    q.source = s.data;
    q.target = m_plan.passes ? m_conversion.Data() : t.data;
    const int rc = m_converter.Convert(&q);
    if (rc != 0) return rc;
  }
  RunPasses(s, t);
  if (m_plan.placement == 2) {
    q.source = m_conversion.Data();
    q.target = t.data;
    if (m_converter.Convert(&q) != 0) return 1;
  }
  return 0;
}

// Resolved on every run, so a plan can be reused with other picture addresses.
uint8_t* CResizerPrivate::BufferData(PassBuffer b, const ResizeImage& s, const ResizeImage& t) const {
  switch (b) {
    case PassBuffer::Source: return s.data;
    case PassBuffer::Target: return t.data;
    case PassBuffer::Intermediate: return m_intermediate.Data();
    case PassBuffer::Conversion: return m_conversion.Data();
  }
  return nullptr;
}

// Runs the planned passes; bit 1 of passes is horizontal and bit 2 vertical. Slots 0-2 are the
// horizontal planes, 3-5 and 11-13 the two vertical sets of planar layouts. Packed layouts have a
// single plane and use 0, 2 and 10, so slot 2 is never needed for both purposes in one plan.
void CResizerPrivate::RunPasses(const ResizeImage& s, const ResizeImage& t) {
  const ResizePlan& p = m_plan;
  auto plane = [&](const PassPicture& pic, int i) {
    return BufferData(pic.buffer, s, t) + PlaneOffset(p.layout, pic.width, pic.height, i);
  };
  const bool packed = IsPackedFourCC(p.layout);
  auto horizontal = [&] {
    for (int i = 0; i < p.planes; ++i) m_slots[static_cast<size_t>(i)].Run(plane(p.hIn, i), plane(p.hOut, i));
  };
  auto vertical = [&] {
    for (int set = 0; set < 2; ++set) {
      // A progressive source runs one set: set 0 when firstField is non-zero, set 1 when it is
      // zero. An interlaced source runs both, one for each field.
      if (s.progressive && (set == 0) != (s.firstField != 0)) continue;
      for (int i = 0; i < p.planes; ++i) {
        const int slot = packed ? (set ? 10 : 2) : (set ? 11 : 3) + i;
        m_slots[static_cast<size_t>(slot)].Run(plane(p.vIn, i), plane(p.vOut, i));
      }
    }
  };
  if (p.verticalFirst) {
    if (p.passes & 2) vertical();
    if (p.passes & 1) horizontal();
  } else {
    if (p.passes & 1) horizontal();
    if (p.passes & 2) vertical();
  }
}

// Checks the rectangles, builds the plan and kernels, and marks the cache valid only at the very
// end, so an early return cannot leave stale state in use.
int CResizerPrivate::Prepare(const ResizeImage& s0, const ResizeImage& t0, int mode) {
  ReleaseSlots();
  m_bCached = false;
  m_source = s0;
  m_target = t0;
  ClampCrop(m_source);
  ClampCrop(m_target);
  const ResizeImage& s = m_source;
  const ResizeImage& t = m_target;
  if (s.cropX >= s.width || s.cropY >= s.height || t.cropX >= t.width || t.cropY >= t.height) return -3;
  // The OR has its low bit set if any of the eight values is odd. Even values let the chroma
  // planes use exact halves of all offsets and sizes.
  if ((s.cropX | s.cropY | s.cropWidth | s.cropHeight | t.cropX | t.cropY | t.cropWidth | t.cropHeight) & 1)
    return -3;
  // Offsets are compiled in as 32-bit values.
  if (PictureBytes(s.fourCC, s.width, s.height) > 0x7FFFFFFF ||
      PictureBytes(t.fourCC, t.width, t.height) > 0x7FFFFFFF)
    return -4;
  int rc;
  try {
    rc = PrepareBody(mode);
  } catch (const std::bad_alloc&) {
    rc = -4;
  }
  if (rc != 0) {
    ReleaseSlots();
    return rc;
  }
  m_cachedSource = s0;
  m_cachedTarget = t0;
  m_cachedGrid = m_grid;
  m_nCachedMode = mode;
  m_bCached = true;
  ++m_nGenerations;
  return 0;
}

// Decides conversion placement, padding, pass order and buffers, then generates a kernel for each
// plane and pass. It works on the clamped copies in m_source and m_target.
int CResizerPrivate::PrepareBody(int mode) {
  const ResizeImage& s = m_source;
  const ResizeImage& t = m_target;
  ResizePlan p;
  p.sourceAligned = Aligned16(s.data);
  p.targetAligned = Aligned16(t.data);
  p.layout = s.fourCC;
  const bool convert = s.fourCC != t.fourCC || s.colorCode != t.colorCode;
  // A band of a vertical resize keeps its whole request's conversion
  // placement and pass order, and always has its vertical pass, whatever its
  // own two heights.
  const bool band = m_grid.span != 0;
  const uint64_t sPix = uint64_t{s.cropWidth} * (band ? m_grid.span : s.cropHeight);
  const uint64_t tPix = uint64_t{t.cropWidth} * (band ? m_grid.lines : t.cropHeight);
  // The conversion is done on the smaller picture: from 1920x1080 to 640x360 it runs after the
  // passes, on 230,400 pixels instead of 2,073,600. Placement 2 implies that some size differs, so
  // there is always a pass to fill its temporary picture.
  p.placement = convert ? (tPix < sPix ? 2 : 1) : 0;
  p.passes = (s.cropWidth != t.cropWidth ? 1 : 0) | (s.cropHeight != t.cropHeight || band ? 2 : 0);
  // Equal sizes and equal formats leave nothing to scale, so the converter does the copy into the
  // target.
  if (p.passes == 0 && p.placement == 0) p.placement = 1;
  if (p.placement == 1) p.layout = t.fourCC;
  const uint32_t L = p.layout;
  const bool packed = IsPackedFourCC(L);
  p.planes = (L == rsz::ALPH || packed) ? 1 : 3;
  const uint32_t Ws = s.cropWidth, Hs = s.cropHeight, Wd = t.cropWidth, Hd = t.cropHeight;

  uint32_t m = 0, r = 0;
  if (p.passes & 1) {
    const uint32_t m0 = ((mode == 2 || mode == 4) && s.cropX > 1) ? 2 : 0;
    // m is the number of extra columns taken left of the crop, chosen so that cropX - m is a
    // multiple of 16. The four-tap modes ask for at least 2 of them where the crop allows: cropX
    // 16 gives m = 16 in mode 4 but 0 in mode 3, and cropX 20 gives 4 in both.
    m = s.cropX - ((s.cropX - m0) & ~15u);
    const uint32_t r0 = IsPlanarChromaFourCC(L) ? 2 : 1;
    r = std::min(r0, (s.width - s.cropWidth - s.cropX) / 2) * 2;
    // r is the extra columns on the right, rounded up so that m + width + r is a multiple of 16.
    // Width 100, m = 4 and r = 4 make 108, so r becomes 4 - 12 + 16 = 8. If the padded extent then
    // exceeds the picture width, r falls back to 2 or 0.
    if ((m + s.width + r) % 16 != 0) r = r - ((m + s.width + r) % 16) + 16;
    if (uint64_t{s.width} < uint64_t{m} + r + s.cropWidth + s.cropX)
      r = (s.width - s.cropWidth - s.cropX > 1) ? 2 : 0;
  }
  p.m = m;
  p.r = r;
  // Reducing the height first leaves fewer lines for the horizontal pass; when the height grows,
  // the horizontal pass goes first for the same reason.
  p.verticalFirst = band ? m_grid.span >= m_grid.lines : Hs >= Hd;

  // Pictures of the passes, with their rectangles.
  struct Rect {
    PassPicture pic;
    uint32_t x, y;
  };
  Rect in{{PassBuffer::Source, s.width, s.height}, s.cropX, s.cropY};
  if (p.placement == 1 && p.passes) in = {{PassBuffer::Conversion, m + r + Ws, Hs}, m, 0};
  Rect out{{PassBuffer::Target, t.width, t.height}, t.cropX, t.cropY};
  if (p.placement == 2 && p.passes) out = {{PassBuffer::Conversion, Wd, Hd}, 0, 0};

  Rect hIn = in, hOut = out, vIn = in, vOut = out;
  uint32_t vWidth = Ws, hLines = Hs;
  if (p.passes == 3) {
    if (p.verticalFirst) {
      // The vertical pass also processes the padding columns, so that the horizontal taps at the
      // crop's edges later find scaled neighbours in the intermediate picture. Its rectangle
      // therefore starts at column m there.
      vIn.x = in.x - m;
      vWidth = m + Ws + r;
      vOut = {{PassBuffer::Intermediate, vWidth, Hd}, 0, 0};
      hIn = {vOut.pic, m, 0};
      hLines = Hd;
    } else {
      hOut = {{PassBuffer::Intermediate, Wd, Hs}, 0, 0};
      vIn = {hOut.pic, 0, 0};
      vWidth = Wd;
    }
  }
  p.hIn = hIn.pic;
  p.hOut = hOut.pic;
  p.vIn = vIn.pic;
  p.vOut = vOut.pic;

  // Buffers.
  const uint64_t wideMax = uint64_t{m} + r + std::max(Ws, Wd);
  if (p.passes == 3)
    m_intermediate.ReserveBytes(std::max<uint64_t>(uint64_t{std::max(Hs, Hd)} * wideMax * 2,
                                                   PictureBytes(L, p.vOut.width, p.vOut.height) +
                                                       PictureBytes(L, p.hOut.width, p.hOut.height)));
  if (convert && p.passes) {
    const uint64_t n = p.placement == 1 ? std::max<uint64_t>(uint64_t{m + r + Ws} * Hs * 2,
                                                             PictureBytes(L, m + r + Ws, Hs))
                                        : std::max<uint64_t>(uint64_t{Wd} * Hd * 2, PictureBytes(L, Wd, Hd));
    m_conversion.ReserveBytes(n);
  }
  m_lumaTemp.ReserveBytes(uint64_t{m + r + Ws} * 4 + 512);
  m_chromaTemp.ReserveBytes(uint64_t{m + r + Ws} * 8 + 512);
  FillWords16(m_lumaTemp, 16);
  if (packed)
    FillWords32(m_chromaTemp, 128);
  else if (L != rsz::ALPH)
    FillWords16(m_chromaTemp, 128);
  else
    std::memset(m_chromaTemp.Data(), 0, m_chromaTemp.Capacity());

  ReleaseSlots();
  m_plan = p;

  // Converter request.
  if (p.placement != 0) {
    FrameConversionRequest& q = m_conversionRequest;
    q = FrameConversionRequest{};
    q.sourceFourCC = s.fourCC;
    q.targetFourCC = t.fourCC;
    q.sourceColour = s.colorCode;
    q.targetColour = t.colorCode;
    q.sourceProgressive = s.progressive != 0;
    q.targetProgressive = t.progressive != 0;
    if (p.placement == 1) {
      q.sourceWidth = s.width;
      q.sourceHeight = s.height;
      // The padding is converted along with the crop, which puts the crop at column m of the
      // temporary picture. Without a horizontal pass m and r are 0 and the region is the crop
      // itself.
      q.regionX = s.cropX - m;
      q.regionY = s.cropY;
      q.regionWidth = m + r + Ws;
      q.regionHeight = Hs;
      if (p.passes) {
        q.targetWidth = m + r + Ws;
        q.targetHeight = Hs;
      } else {
        q.targetWidth = t.width;
        q.targetHeight = t.height;
        q.targetX = t.cropX;
        q.targetY = t.cropY;
      }
    } else {
      q.sourceWidth = Wd;
      q.sourceHeight = Hd;
      q.regionWidth = Wd;
      q.regionHeight = Hd;
      q.targetWidth = t.width;
      q.targetHeight = t.height;
      q.targetX = t.cropX;
      q.targetY = t.cropY;
    }
  }

  auto planeAddr = [&](const PassPicture& pic, int i) {
    return BufferData(pic.buffer, s, t) + PlaneOffset(L, pic.width, pic.height, i);
  };
  // Temporary pictures count as aligned; the caller's pictures depend on their actual addresses.
  auto alignable = [&](const PassPicture& pic) {
    return pic.buffer == PassBuffer::Source ? p.sourceAligned
           : pic.buffer == PassBuffer::Target ? p.targetAligned
                                              : true;
  };
  const bool is420 = Is420FourCC(L);
  const uint32_t bpp = packed ? 2 : 1;

  // Horizontal pass.
  if (p.passes & 1) {
    std::unique_ptr<CFilterGenerator> filter;
    if (mode == 3)
      filter = std::make_unique<CBilinearFilter>();
    else if (mode == 4)
      filter = std::make_unique<CBicubicFilter>(1.0 / 3, 1.0 / 3);
    else
      filter = std::make_unique<CGenericFilter>(mode == 1 ? kFilterTriangle : kFilterCubic);
    if (filter->BuildHorizontalTaps(m_tables[0], 2 * m, Ws, Wd, kLineSamples, static_cast<int>(m),
                                    static_cast<int>(r)) != 0)
      return -4;
    if (packed) {
      // A packed chroma cell covers two pixels in 8 bytes, so column m starts at byte 4 * m: m = 4
      // is cell 2, byte 16.
      if (filter->BuildHorizontalTaps(m_tables[1], 4 * m, Ws, Wd, kLinePackedChroma, static_cast<int>(m),
                                      static_cast<int>(r)) != 0)
        return -4;
      // The taps of a source a few pixels wide reach past its copied chroma
      // cells (they read the neutral fill there): the line holds every cell
      // any tap reads.
      const uint32_t* ct = m_tables[1].Words();
      // Word 0 is the tap count, followed by rows of one byte offset and 2 * taps further words.
      // With 4 taps the rows start at words 1, 10 and 19, and a row with offset 600 reads up to
      // byte 632.
      const uint64_t taps = ct[0];
      uint64_t reach = 0;
      for (uint32_t k = 0; k < Wd / 2; ++k)
        reach = std::max<uint64_t>(reach, uint64_t{ct[1 + k * (1 + 2 * taps)]} + 8 * taps);
      if (reach > m_chromaTemp.Capacity()) {
        m_chromaTemp.ReserveBytes(reach);
        FillWords32(m_chromaTemp, 128);
      }
    } else if (L != rsz::ALPH) {
      if (filter->BuildHorizontalTaps(m_tables[1], 2 * (m / 2), Ws / 2, Wd / 2, kLineSamples,
                                      static_cast<int>(m / 2), static_cast<int>(r / 2)) != 0)
        return -4;
    }
    for (int i = 0; i < p.planes; ++i) {
      HorizontalGeometry& g = p.horizontal[static_cast<size_t>(i)];
      const bool chroma = i > 0;
      // Only 4:2:0 halves the chroma lines, while all planar chroma halves the width: for 640x480,
      // I420 chroma is 320x240 and YV16 chroma 320x480.
      const uint32_t lineDiv = chroma && is420 ? 2 : 1, div = chroma ? 2 : 1;
      g.fourCC = L;
      g.inPitch = hIn.pic.width / div * bpp;
      g.lines = hLines / lineDiv;
      g.firstLine = hIn.y / lineDiv;
      g.x = hIn.x / div;
      g.sourceWidth = Ws / div;
      g.outPitch = hOut.pic.width / div * bpp;
      g.outFirstLine = hOut.y / lineDiv;
      g.outFirstSample = hOut.x / div;
      g.targetWidth = Wd / div;
      g.m = m / div;
      g.r = r / div;
      // Taken after the packed branch may have enlarged the chroma line, so the kernels receive
      // the final storage.
      g.lumaTemp = m_lumaTemp.Data();
      g.chromaTemp = m_chromaTemp.Data();
      m_slots[static_cast<size_t>(i)] = GenerateHorizontalKernel(
          m_tables[0 + (chroma ? 1 : 0)], packed ? &m_tables[1] : nullptr, chroma, planeAddr(hIn.pic, i), g,
          alignable(hIn.pic));
      if (!m_slots[static_cast<size_t>(i)].Loaded()) return -4;
    }
  }

  // Vertical pass: both kernel sets.
  if (p.passes & 2) {
    // Both sets are built even for a progressive source, which lets firstField change between
    // calls without generating again.
    for (int set = 0; set < 2; ++set) {
      for (int i = 0; i < p.planes; ++i) {
        const bool chroma = i > 0;
        const uint32_t lineDiv = chroma && is420 ? 2 : 1, div = chroma ? 2 : 1;
        PlaneGeometry& g = p.vertical[static_cast<size_t>(set)][static_cast<size_t>(i)];
        g.progressive = s.progressive != 0;
        g.firstField = set == 0 ? 1 : 0;
        g.pitch = vIn.pic.width / div;
        g.sourceLines = vIn.pic.height / lineDiv;
        g.firstSample = vIn.x / div;
        g.firstLine = vIn.y / lineDiv;
        g.sourceSpan = Hs / lineDiv;
        g.targetLines = Hd / lineDiv;
        g.gridSpan = m_grid.span / lineDiv;
        g.gridLines = m_grid.lines / lineDiv;
        // For a band, the first line and source offset are multiples of its step, 2 or 4, so
        // halving them for chroma loses nothing.
        g.gridFirstLine = m_grid.firstLine / lineDiv;
        g.gridSourceOffset = m_grid.sourceOffset / lineDiv;
        g.targetPitch = vOut.pic.width / div * bpp;
        g.targetFirstLine = vOut.y / lineDiv;
        g.targetFirstSample = vOut.x / div * bpp;
        g.widthBytes = vWidth / div * bpp;
        // Must match the slot formula in RunPasses. The number also selects the tap table, and
        // starting at 2 keeps clear of tables 0 and 1, which the horizontal pass uses.
        const size_t slot = static_cast<size_t>(packed ? (set ? 10 : 2) : (set ? 11 : 3) + i);
        EdgeList& top = m_top[static_cast<size_t>(set * 3 + i)];
        EdgeList& bottom = m_bottom[static_cast<size_t>(set * 3 + i)];
        top.clear();
        bottom.clear();
        AlignedBuffer& table = m_tables[slot];
        int rc;
        if (mode == 3)
          rc = BuildBilinearVerticalTaps(table, g, top, bottom, L);
        else if (mode == 4)
          rc = BuildBicubicVerticalTaps(table, g, top, bottom, L);
        else
          rc = BuildGenericVerticalTaps(mode == 1 ? kFilterTriangle : kFilterCubic, table, g, top, bottom, L);
        if (rc != 0) return -4;
        m_slots[slot] = mode == 3 ? GenerateVerticalKernel2(top, bottom, g, L, table, planeAddr(vIn.pic, i),
                                                            planeAddr(vOut.pic, i), alignable(vIn.pic),
                                                            alignable(vOut.pic))
                                  : GenerateVerticalKernelN(top, bottom, g, L, table, planeAddr(vIn.pic, i),
                                                            planeAddr(vOut.pic, i), alignable(vIn.pic),
                                                            alignable(vOut.pic));
        if (!m_slots[slot].Loaded()) return -4;
      }
    }
  }
  // Stored again because the plane geometries were filled in after the first copy.
  m_plan = p;
  return 0;
}
