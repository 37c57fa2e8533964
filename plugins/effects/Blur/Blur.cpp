/*
 * Blurs the regions of a picture in place, plane by plane. Config turns the XML into a record and
 * a kernel; Process looks up each map's region for the time, and BlurRegion scales it from the
 * canvas to each plane. Passes then blurs along rows and afterwards along columns, and for a soft
 * ellipse Feather blends with a copy saved before. The kernel remembers the plane last given to
 * SetImageData, so planes are handled one after another and only the work within a plane is split
 * over workers.
 */
#include "plugins/effects/Blur/Blur.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/fxframe/FxBands.h"
#include "toolbox/threads/SharedThreadPool.h"

using namespace mmeVideoFx::Blur;

namespace {

using SharedBlurPool = VrkTbx::Thread::TSharedMultiThreads<CBlur_586::CBlurContext>;
using SharedFeatherPool = VrkTbx::Thread::TSharedMultiThreads<CBlur_586::CApplyFeatherContext>;

// Scaled rectangles of any size stay well inside int arithmetic (an ellipse
// far beyond the plane is cut to a few planes' size).
int Bounded(int64_t v, int size) { return static_cast<int>(std::clamp<int64_t>(v, -4 * int64_t{size}, 4 * int64_t{size})); }

// Upper limit for the kernel's feather in BlurRegion; a negative feather becomes 0, which turns
// the edge blending off.
constexpr int kMaxFeather = 4096;

// Hands out the counts to the pool's workers from the first, each context
// filled by fill(context, first item, count), and waits for them under the
// pool's lock. A worker's failure is thrown here.
template <class Pool, class Fill>
void HandOut(Pool& pool, const std::vector<int>& counts, Fill fill) {
  // Held until the workers are done, because the contexts belong to the pool: another effect
  // sharing it would otherwise overwrite them while they are in use.
  fxframe::TPoolLock<Pool> lock(pool);
  int first = 0;
  try {
    for (unsigned i = 0; i < counts.size() && i < pool.GetThreadCount(); ++i) {
      // SplitFeather can give zeros, for example 1, 0, 0, 0 for one row and four workers. The
      // index still moves on, so context i stays with thread i.
      if (counts[i] <= 0) continue;
      auto& context = pool.GetContext(i);
      fill(context, first, counts[i]);
      first += counts[i];
      // The context must be filled completely before this, as the worker may read it at once.
      pool.Start(&context, i);
    }
  } catch (...) {
    // Workers already started use rows, saved samples and picture memory of the callers, so they
    // must finish before the exception unwinds those.
    pool.JoinAll(0xFFFFFFFFu);
    throw;
  }
  pool.JoinAll(0xFFFFFFFFu);
}

}  // namespace

// Mode 0 uses the ranges x0 to y1, the ellipse mode records and count; the other fields are
// ignored.
void CBlur_586::CBlurContext::Run() {
  if (!kernel) throw run_exception("CBlur_586::CBlurContext - Invalid runner");
  if (mode == 0) {
    if (direction == 0)
      kernel->ProcessRectangle586HORZ(x0, x1, y0, y1);
    else
      kernel->ProcessRectangle586VERT(x0, x1, y0, y1);
  } else {
    if (direction == 0)
      kernel->ProcessElliptic586HORZ(records, count);
    else
      kernel->ProcessElliptic586VERT(records, count);
  }
}

void CBlur_586::CApplyFeatherContext::Run() {
  if (!kernel) throw run_exception("CBlur_586::CApplyFeatherContext - Invalid runner");
  kernel->ApplyFeather(box, saved, rows, feather, ellipse, xDistSq, yDistSq);
}

CBlur_586::CBlur_586() : CBlur_586(nullptr, nullptr) {
  m_pBlurPool = SharedBlurPool::AddUser(0);
  try {
    m_pFeatherPool = SharedFeatherPool::AddUser(0);
  } catch (...) {
    // The destructor would not release this user, since m_bShared is still false here.
    SharedBlurPool::ReleaseUser();
    throw;
  }
  // Set last. The delegated constructor has already completed, so a throw in this body runs the
  // destructor, which must not release pools that were not fully taken.
  m_bShared = true;
}

CBlur_586::CBlur_586(BlurPool* blurPool, FeatherPool* featherPool)
    : m_bReportEnabled(blurreg::ReadInt("ReportMeanDurations", 0) > 0),
      m_pBlurPool(blurPool),
      m_pFeatherPool(featherPool) {}

CBlur_586::~CBlur_586() {
  if (!m_bShared) return;
  SharedFeatherPool::ReleaseUser();
  SharedBlurPool::ReleaseUser();
}

void CBlur_586::Config(double /*fxDurationMs*/, const char* configXml, int /*width*/, int /*height*/,
                       VrkTbx::VideoSystem /*videoSystem*/) {
  CBlurConfig config;
  // Reads into a local record, so a text that throws leaves the previous record and kernel in
  // place.
  config.ReadFromXML(configXml);
  m_pData = std::make_shared<CBlurData>(*config.GetData());
  m_pKernel = CreateBlurRegionProcessor(*m_pData);
  m_sReport.clear();
  m_Accumulated = {};
  m_nMeasurements = 0;
}

// The first n % workers shares get one item more: 10 items over 4 workers give 3, 3, 2, 2. With
// fewer items than workers the list is shorter, as 1, 1 for two items.
std::vector<int> CBlur_586::SplitBlur(int n, int workers) {
  std::vector<int> counts;
  if (n <= 0 || workers <= 0) return counts;
  const int base = n / workers, extra = n % workers;
  for (int i = 0; i < workers; ++i) {
    const int c = base + (i < extra ? 1 : 0);
    if (c == 0) break;
    counts.push_back(c);
  }
  return counts;
}

// The first and last worker get about half a share. 100 rows over 4 workers: base 33 gives 16, 33,
// 33, 16, and the 2 rows left go to the front, making 17, 34, 33, 16. Fewer than three workers use
// the even split, as one worker would make the divisor zero.
std::vector<int> CBlur_586::SplitFeather(int n, int workers) {
  if (workers < 3) return SplitBlur(n, workers);
  std::vector<int> counts;
  if (n <= 0) return counts;
  const int base = n / (workers - 1);
  counts.assign(static_cast<size_t>(workers), base);
  counts.front() = counts.back() = base / 2;
  int rest = n - 2 * (base / 2) - (workers - 2) * base;
  // The rest is at most workers - 1, so the index stays inside the list.
  for (size_t i = 0; rest > 0; ++i, --rest) ++counts[i];
  return counts;
}

void CBlur_586::Passes(int mode, int x0, int x1, int y0, int y1, const EllipticBlurInfo* rows, int nRows,
                       const EllipticBlurInfo* columns, int nColumns) {
  IBlurRegionProcessor& k = *m_pKernel;
  if (m_pBlurPool == nullptr || !m_pBlurPool->HasThreads()) {
    if (mode == 0) {
      k.ProcessRectangle586HORZ(x0, x1, y0, y1);
      k.ProcessRectangle586VERT(x0, x1, y0, y1);
    } else {
      k.ProcessElliptic586HORZ(rows, nRows);
      k.ProcessElliptic586VERT(columns, nColumns);
    }
    return;
  }
  const int workers = static_cast<int>(m_pBlurPool->GetThreadCount());
  // HandOut waits for its workers, so the vertical pass starts on a finished horizontal one. Rows
  // are shared out in the first pass and columns in the second.
  for (int direction = 0; direction < 2; ++direction) {
    const int n = mode == 1 ? (direction == 0 ? nRows : nColumns) : (direction == 0 ? y1 - y0 : x1 - x0);
    const int from = direction == 0 ? y0 : x0;
    HandOut(*m_pBlurPool, SplitBlur(n, workers), [&](CBlurContext& c, int first, int count) {
      c.direction = direction;
      c.mode = mode;
      c.kernel = m_pKernel;
      c.x0 = x0, c.x1 = x1, c.y0 = y0, c.y1 = y1;
      // Only the split axis is narrowed. Rows 72 to 81 over 4 workers give the second one y0 = 75
      // and y1 = 78, the end being exclusive.
      if (mode == 0 && direction == 0) c.y0 = from + first, c.y1 = from + first + count;
      if (mode == 0 && direction == 1) c.x0 = from + first, c.x1 = from + first + count;
      c.records = (direction == 0 ? rows : columns) + (mode == 1 ? first : 0);
      c.count = count;
    });
  }
}

void CBlur_586::BlurRectangle(const CPlane& p, int64_t x, int64_t y, int64_t w, int64_t h) {
  m_pKernel->SetImageData(p.data, static_cast<unsigned>(p.width), static_cast<unsigned>(p.height));
  // Both edges are cut separately, so a region hanging over the left side loses that part: x = -20
  // with w = 100 becomes 0 to 80.
  const int x0 = static_cast<int>(std::clamp<int64_t>(x, 0, p.width));
  const int y0 = static_cast<int>(std::clamp<int64_t>(y, 0, p.height));
  const int x1 = static_cast<int>(std::clamp<int64_t>(x + w, 0, p.width));
  const int y1 = static_cast<int>(std::clamp<int64_t>(y + h, 0, p.height));
  if (x0 >= x1 || y0 >= y1) return;
  Passes(0, x0, x1, y0, y1, nullptr, 0, nullptr, 0);
}

void CBlur_586::Feather(const CEllipsePlane& e, const uint8_t* saved, int feather) {
  // The saved copy holds just the outer box, so its row length is the box's width, not the
  // plane's.
  const int pitch = e.outer.right - e.outer.left;
  if (m_pFeatherPool == nullptr || !m_pFeatherPool->HasThreads()) {
    m_pKernel->ApplyFeather(e.outer, saved, e.rows.data(), feather, e.ellipse, e.xDistSq.data(), e.yDistSq.data());
    return;
  }
  const int rows = e.outer.bottom - e.outer.top;
  HandOut(*m_pFeatherPool, SplitFeather(rows, static_cast<int>(m_pFeatherPool->GetThreadCount())),
          [&](CApplyFeatherContext& c, int first, int count) {
            // The box, saved and rows all move on by the same number of rows and must stay in
            // step. The distance tables go to each worker whole.
            c.box = {e.outer.left, e.outer.top + first, e.outer.right, e.outer.top + first + count};
            c.saved = saved + static_cast<size_t>(first) * pitch;
            c.rows = e.rows.data() + first;
            c.feather = feather;
            c.ellipse = e.ellipse;
            c.xDistSq = e.xDistSq.data();
            c.yDistSq = e.yDistSq.data();
            c.kernel = m_pKernel;
          });
}

void CBlur_586::BlurRegion(const CYUVFrame& f, const CMMERegion& r, int32_t cw, int32_t ch, bool ellipse) {
  // The canvas size is the divisor below.
  if (cw <= 0 || ch <= 0) return;
  const CPlane planes[3] = {{f.buffer, f.width, f.height},
                            {f.buffer + f.lumaSize, f.chromaWidth, f.chromaHeight},
                            {f.buffer + f.lumaSize + f.chromaSize, f.chromaWidth, f.chromaHeight}};
  auto scaled = [&](const CPlane& p, int64_t& x, int64_t& y, int64_t& w, int64_t& h) {
    // Multiplied in 64 bits before dividing: x = 100 on a 720 wide canvas is 360 * 100 / 720 = 50
    // on a 360 wide chroma plane.
    x = int64_t{p.width} * r.x / cw;
    y = int64_t{p.height} * r.y / ch;
    w = int64_t{p.width} * r.w / cw;
    h = int64_t{p.height} * r.h / ch;
  };
  if (!ellipse) {
    for (const CPlane& p : planes) {
      int64_t x, y, w, h;
      scaled(p, x, y, w, h);
      BlurRectangle(p, x, y, w, h);
    }
    return;
  }
  const int feather = std::clamp(m_pKernel->GetFeather(), 0, kMaxFeather);
  CEllipsePlane e;
  for (int i = 0; i < 3; ++i) {
    const CPlane& p = planes[i];
    // Both chroma planes have the same size, so the third plane reuses the ellipse built for the
    // second.
    if (i < 2) {
      int64_t x, y, w, h;
      scaled(p, x, y, w, h);
      e = BuildEllipse(Bounded(x, p.width), Bounded(y, p.height), std::max(Bounded(w, p.width), 0),
                       std::max(Bounded(h, p.height), 0), p.width, p.height, feather);
    }
    m_pKernel->SetImageData(p.data, static_cast<unsigned>(p.width), static_cast<unsigned>(p.height));
    if (e.rows.empty() || e.columns.empty()) continue;
    std::vector<uint8_t> saved;
    const int pitch = e.outer.right - e.outer.left;
    // The passes overwrite the plane, so the samples under the outer box are kept first for the
    // blending.
    if (feather > 0) {
      saved.resize(static_cast<size_t>(pitch) * (e.outer.bottom - e.outer.top));
      for (int row = e.outer.top; row < e.outer.bottom; ++row)
        std::copy_n(p.data + static_cast<size_t>(row) * p.width + e.outer.left, pitch,
                    saved.data() + static_cast<size_t>(row - e.outer.top) * pitch);
    }
    Passes(1, 0, 0, 0, 0, e.rows.data(), static_cast<int>(e.rows.size()), e.columns.data(),
           static_cast<int>(e.columns.size()));
    if (feather > 0) Feather(e, saved.data(), feather);
  }
}

// Counts blurred maps, not pictures. The mean covers all measurements since Config and is noted
// after 1, 2, 10 and 100 of them.
void CBlur_586::Measure(std::chrono::steady_clock::duration elapsed) {
  if (!m_bReportEnabled) return;
  m_Accumulated += elapsed;
  const int m = ++m_nMeasurements;
  if (m != 1 && m != 2 && m != 10 && m != 100) return;
  std::ostringstream line;
  if (m_sReport.empty())
    line << "nbSteps=" << m_pKernel->GetNbSteps() << " imageWidth= " << m_pKernel->GetImageWidth()
         << " amount=" << m_pData->amount << " feather=" << m_pData->feather << " ";
  const double meanMs = std::chrono::duration<double, std::milli>(m_Accumulated).count() / m;
  line << "n=" << m << " mean=" << meanMs << "ms  ";
  m_sReport += line.str();
  if (m != 100) return;
  for (int i = 0; i < 100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "MeanDurations_%02d", i);
    // Earlier reports are kept: the text goes to the first free name from 00 to 99, and nowhere if
    // all are taken.
    if (blurreg::ValueExists(name)) continue;
    blurreg::WriteString(name, m_sReport);
    break;
  }
}

void CBlur_586::Process(CVideoTarget* target, double positionMs) {
  // Without a configuration the call does nothing, even for a null target.
  if (!m_pData || !m_pKernel) return;
  if (target == nullptr) throw std::runtime_error("invalid input parameter 'field'");
  CYUVFrame* frame = target->GetFrame();
  if (frame == nullptr) throw std::runtime_error("invalid input parameter 'field.YUVFrame'");
  if (frame->fourCC != fourcc::YYUV && frame->fourCC != fourcc::YUY2)
    throw std::runtime_error("unsupported input format");
  if (frame->fourCC != fourcc::YYUV || frame->buffer == nullptr) return;

  // Generic because the first list is looked up by a position in double and the second by a field
  // count.
  auto run = [&](const auto& map, auto key, const char* list, size_t index) {
    CMMERegion region;
    try {
      region = map.GetRegionAt(key);
    } catch (const MMERegionMapMaker::out_of_bound_exception&) {
      // The map has no region at this time, so it is skipped and not measured.
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    try {
      BlurRegion(*frame, region, map.GetCanvWidth(), map.GetCanvHeight(), map.GetRgnType() == 1);
    } catch (const std::exception& e) {
      // The index counts from 0 in each list. Maps handled before the failing one stay blurred in
      // the picture.
      throw std::runtime_error(std::string("CBlur_586::Process - map ") + std::to_string(index) + " of " + list +
                               ": " + e.what());
    }
    Measure(std::chrono::steady_clock::now() - start);
  };
  size_t i = 0;
  for (const CMMERegionMap& map : m_pData->regions) run(map, positionMs, "regions", i++);
  // The second list depends on the timecode and is skipped without a valid one.
  if (!target->GetTimeCode().IsValid()) return;
  const uint32_t fields = target->GetTimeCode().GetFieldCount();
  i = 0;
  for (const CMMERegionMap2& map : m_pData->regions2) run(map, fields, "regions2", i++);
}
