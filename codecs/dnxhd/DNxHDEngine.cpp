#include "codecs/dnxhd/DNxHDEngine.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "codecs/dnxhd/DNxHDEncoder.h"
#include "codecs/dnxhd/DNxHDKernels.h"
#include "codecs/dnxhd/DNxHDRows.h"
#include "codecs/dnxhd/Vc3Tables.h"
#include "platform/debugout/debug_output.h"
#include "platform/win32/Event.h"
#include "platform/win32/Processor.h"
#include "platform/win32/Thread.h"
#include "platform/win32/ThreadPriority.h"

namespace dx = qvn::dnxhd;
namespace pf = qvn::platform;

namespace {

constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
constexpr uint32_t kYUY2 = FourCC("YUY2"), kUYVY = FourCC("UYVY"), kYU2F = FourCC("YU2F"), kYYUV = FourCC("YYUV"),
                   kYY2F = FourCC("YY2F");
constexpr int kMaxWorkers = 16;

bool Aligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }
bool KnownFourCC(uint32_t f) { return f == kYUY2 || f == kUYVY || f == kYU2F || f == kYYUV || f == kYY2F; }
bool FieldId(int32_t cid) { return cid == 1241 || cid == 1242 || cid == 1243; }

std::mutex g_seamMutex;
std::unique_ptr<DNxHDEngineSeams> g_seams;

DNxHDEngineSeams CurrentSeams() {
  std::lock_guard<std::mutex> lock(g_seamMutex);
  return g_seams ? *g_seams : DNxHDEngineSeams{};
}

int WorkerCountOf(const DNxHDProcessorFacts& f) {
  if (!f.affinityKnown) return 1;
  int b = 1;
  while (b < 32 && (uint64_t{1} << b) < f.systemMask) ++b;
  const int perPackage = (f.edx >> 28) & 1 ? static_cast<int>((f.ebx >> 16) & 0xFF) : 1;
  const int n = b * perPackage;
  return n < 1 ? 1 : (n > kMaxWorkers ? kMaxWorkers : n);
}

uint32_t SimdFlagsOf(const DNxHDProcessorFacts& f) {
  uint32_t s = 0x01;
  if ((f.ecx >> 9) & 1) s |= 0x20;
  if (f.ecx & 1) s |= 0x10;
  if ((f.edx >> 26) & 1) s |= 0x08;
  if ((f.edx >> 25) & 1) s |= 0x04;
  if ((f.edx >> 23) & 1) s |= 0x02;
  return s;
}

// Placement of one decode: the geometry and kernels a (compression ID, FourCC) pair chooses.
struct Selection {
  const dx::DNxHDCompressionEntry* entry = nullptr;
  uint32_t fourCC = 0;
  int mbRows = 0, mbPerRow = 0;
  size_t rowPitch = 0;
  bool planar = false, uyvy = false;
  int packLinePitch = 0;  // packed layouts
  dx::DNxHDIdctFn idct = dx::DNxHDIdct;
  dx::DNxHDPackMacroblockFn pack = dx::DNxHDPackMacroblock;
  dx::DNxHDPackPlanarRowFn packPlanar = dx::DNxHDPackPlanarRow;
};

size_t FieldBytes(const Selection& s) {
  const size_t w = static_cast<size_t>(s.entry->width);
  return s.planar || s.fourCC == kYU2F ? static_cast<size_t>(s.entry->lines) * w * 2 : w * 2;
}

// Bytes written for a decode of `fields` fields (the last at field index `lastField`).
size_t ExtentOf(const Selection& s, int lastField) {
  const size_t base = FieldBytes(s) * static_cast<size_t>(lastField);
  if (s.planar) return base + FieldBytes(s);
  const size_t w = static_cast<size_t>(s.entry->width);
  return base + static_cast<size_t>(s.mbRows - 1) * s.rowPitch + 15 * static_cast<size_t>(s.packLinePitch) + 2 * w;
}

// Output bytes of a decode of one or two coding units; the second field sits one
// line down (interleaved) or one field picture on.
size_t NeededOutput(const Selection& s, int fieldCount) {
  if (fieldCount == 1) return ExtentOf(s, 0);
  return s.planar || s.fourCC == kYU2F ? ExtentOf(s, 1) : ExtentOf(s, 0) + FieldBytes(s);
}

bool MakeSelection(const dx::DNxHDCompressionEntry* e, uint32_t fourCC, Selection& s) {
  if (e == nullptr || !KnownFourCC(fourCC)) return false;
  s.entry = e;
  s.fourCC = fourCC;
  s.mbRows = (e->lines + 15) / 16;
  s.mbPerRow = (e->width + 15) / 16;
  const size_t w = static_cast<size_t>(e->width);
  s.planar = fourCC == kYYUV || fourCC == kYY2F;
  s.uyvy = fourCC == kUYVY;
  if (s.planar) {
    s.rowPitch = w * 16;
  } else if (fourCC == kYU2F) {
    s.rowPitch = w * 32;
    s.packLinePitch = static_cast<int>(w * 2);
  } else {
    // The row pitch follows the entry: fields fall on every other line.
    s.rowPitch = e->progressive ? w * 32 : w * 64;
    s.packLinePitch = static_cast<int>(e->progressive ? w * 2 : w * 4);
  }
  return true;
}

// What the workers of one coding unit read. Rows are handed out from `ticket`:
// the unit's number in the high half, the next free row in the low half, so a
// worker that wakes late for a unit already done takes nothing from the next.
// The caller writes the other fields only between units, when no row of the
// last one is still taken; the unit is done when `rowsLeft` reaches 0,
// whichever workers ran its rows.
struct Job {
  Job() : unitDone(pf::ResetMode::Auto, false) {}
  Selection sel;
  const uint8_t* unit = nullptr;
  size_t unitSize = 0;
  uint8_t* outputBase = nullptr;
  int rowCount = 0;
  uint32_t offsets[dx::kDNxHDMaxRows] = {};
  std::atomic<int32_t> rowState[dx::kDNxHDMaxRows];
  std::atomic<uint64_t> ticket{0};
  std::atomic<int32_t> rowsLeft{0};
  pf::Event unitDone;  // set by the worker that finishes a unit's last row
};

int DecodeRow(const Job& job, int row, int16_t* buffer) {
  const Selection& s = job.sel;
  const dx::DNxHDCompressionEntry& e = *s.entry;
  const bool last = row == s.mbRows - 1;
  int r;
  if (row >= job.rowCount) {
    r = kDNxHDRowFailed;  // the header lists fewer rows than the picture has
    std::memset(buffer, 0, static_cast<size_t>(s.mbPerRow) * 1024);
  } else {
    r = dx::DNxHDEntropyDecodeRow(e, job.unit, job.unitSize, job.offsets[row], s.mbPerRow, last, buffer);
  }
  uint8_t* start = job.outputBase + static_cast<size_t>(row) * s.rowPitch;
  if (s.planar) {
    for (int b = 0; b < 8 * s.mbPerRow; ++b) s.idct(buffer + 64 * b);
    const size_t w = static_cast<size_t>(e.width), lines = static_cast<size_t>(e.lines);
    uint8_t* chroma = job.outputBase + lines * w + (static_cast<size_t>(row) * s.rowPitch) / 2;
    const int n = last ? e.lines - 16 * (s.mbRows - 1) : 16;
    s.packPlanar(buffer, s.mbPerRow, start, chroma, e.width, static_cast<int>(w / 2 * lines), n,
                           e.bitDepth);
  } else {
    for (int m = 0; m < s.mbPerRow; ++m) {
      int16_t* mb = buffer + 512 * m;
      for (int b = 0; b < 8; ++b) s.idct(mb + 64 * b);
      s.pack(mb, start + 32 * static_cast<size_t>(m), s.packLinePitch, e.bitDepth, s.uyvy);
    }
  }
  return r == 0 ? 0 : r;
}

// One worker; shared with its thread so that a thread left running keeps it alive.
struct Worker {
  Worker() : start(pf::ResetMode::Auto, false), exit(pf::ResetMode::Auto, false) {}
  pf::Event start, exit;
  std::shared_ptr<Job> job;  // set while idle
  int16_t* rowBuffer = nullptr;
  std::function<void(int, int)> beforeRow;
  ~Worker() { std::free(rowBuffer); }
};

// Decodes rows of the job's current unit until none is left to take; the
// thread that finishes the unit's last row sets `unitDone`.
void TakeRows(Job& job, int index, int16_t* buffer, const std::function<void(int, int)>& beforeRow) {
  const uint32_t rows = static_cast<uint32_t>(job.sel.mbRows);
  uint64_t t = job.ticket.load(std::memory_order_acquire);
  while (static_cast<uint32_t>(t) < rows) {
    if (!job.ticket.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
    const int row = static_cast<int>(static_cast<uint32_t>(t));
    job.rowState[row].store(1, std::memory_order_relaxed);
    if (beforeRow) beforeRow(index, row);
    const int res = DecodeRow(job, row, buffer);
    job.rowState[row].store(res == 0 ? 2 : 3, std::memory_order_relaxed);
    if (job.rowsLeft.fetch_sub(1, std::memory_order_acq_rel) == 1) job.unitDone.Set();
    t = job.ticket.load(std::memory_order_acquire);
  }
}

void WorkerLoop(int index, std::shared_ptr<Worker> w) {
  pf::Event* events[2] = {&w->start, &w->exit};
  for (;;) {
    const pf::WaitResult r = pf::WaitForEvents(events, false, pf::kInfinite);
    if (r.status != pf::WaitStatus::Signaled || r.index == 1) return;
    TakeRows(*w->job, index, w->rowBuffer, w->beforeRow);
  }
}

}  // namespace

struct DNxHDFrameDecoder {
  DNxHDFrameDecoder() : seams(CurrentSeams()) {
    const DNxHDProcessorFacts f = seams.facts ? seams.facts() : DNxHDReadProcessorFacts();
    simdFlags = SimdFlagsOf(f);
    workerCount = WorkerCountOf(f);
  }
  ~DNxHDFrameDecoder() { StopWorkers(); }

  void StopWorkers() {
    for (int i = 0; i < kMaxWorkers; ++i) {
      if (!threads[i].joinable()) {
        workers[i].reset();
        continue;
      }
      workers[i]->exit.Set();
      if (threads[i].Join(10000) != pf::WaitStatus::Signaled) {
        pf::DebugOutput("DNxHD engine: worker " + std::to_string(i) + " did not end within 10 s; left running");
        threads[i].detach();  // its Worker and Job stay alive through its shared pointers
      }
      threads[i] = pf::Thread();
      workers[i].reset();
    }
    running = 0;
  }

  int StartWorkers() {
    job = std::make_shared<Job>();
    job->sel = sel;
    for (int i = 0; i < workerCount; ++i) {
      auto w = std::make_shared<Worker>();
      w->rowBuffer = static_cast<int16_t*>(std::aligned_alloc(16, static_cast<size_t>(sel.mbPerRow) * 1024));
      if (w->rowBuffer == nullptr) continue;
      w->job = job;
      w->beforeRow = seams.beforeRow;
      try {
        threads[i] = pf::Thread(pf::Thread::Options{"dnxhd-" + std::to_string(i), 64 * 1024}, WorkerLoop, i, w);
      } catch (...) {
        continue;
      }
      pf::SetThreadPriority(threads[i].Id(), -1);
      workers[i] = std::move(w);
    }
    running = 0;
    for (int i = 0; i < workerCount; ++i) running += workers[i] ? 1 : 0;
    callerBuffer.reset(static_cast<int16_t*>(std::aligned_alloc(16, static_cast<size_t>(sel.mbPerRow) * 1024)));
    if (seams.onWorkersStarted) seams.onWorkersStarted();
    return 0;
  }

  int SelectKernels(const dx::DNxHDHeader& h, uint32_t fourCC) {
    if (h.compressionId == lastCompressionId && static_cast<int64_t>(fourCC) == lastFourCC) return 0;
    const dx::DNxHDCompressionEntry* e = dx::DNxHDCompressionTable_Find(static_cast<uint32_t>(h.compressionId));
    if (e == nullptr || !e->valid) return kDNxHDUnknownCompressionId;
    if ((simdFlags & 0x0A) == 0) return kDNxHDNoSse2;
    Selection s;
    if (!MakeSelection(e, fourCC, s)) return kDNxHDUnknownFourCC;
    s.idct = dx::DNxHDHasAvx2() ? dx::DNxHDIdctAvx2 : dx::DNxHDIdctSse2;
    s.pack = dx::DNxHDPackMacroblockSse2;
    s.packPlanar = dx::DNxHDPackPlanarRowSse2;
    StopWorkers();
    sel = s;
    if (const int r = StartWorkers(); r != 0) return r;
    lastCompressionId = h.compressionId;
    lastFourCC = fourCC;
    return 0;
  }

  // Runs every row of the job's coding unit; 0, -111, -112 or -201.
  int DecodeCodingUnit() {
    if (running == 0 && !callerBuffer) return kDNxHDAllocationFailed;
    for (int r = 0; r < dx::kDNxHDMaxRows; ++r) job->rowState[r].store(0, std::memory_order_relaxed);
    // Rows go first come first served to the workers and to this thread, which
    // is running already: the unit is done when its last row is, whichever
    // threads ran its rows. A worker that wakes after the rows are taken finds
    // none, so more workers than processors cost a wake-up each and no wait.
    job->rowsLeft.store(sel.mbRows, std::memory_order_relaxed);
    const uint64_t unitNumber = (job->ticket.load(std::memory_order_relaxed) >> 32) + 1;
    job->ticket.store(unitNumber << 32, std::memory_order_release);
    for (int i = 0; i < kMaxWorkers; ++i)
      if (workers[i]) workers[i]->start.Set();
    if (callerBuffer) TakeRows(*job, workerCount, callerBuffer.get(), seams.beforeRow);
    // Rows still running on workers: the one that ends the last sets `unitDone`
    // (this thread did, when it ended it, and the wait takes that signal).
    if (job->unitDone.Wait(seams.doneWaitMs ? seams.doneWaitMs() : 10000) != pf::WaitStatus::Signaled) {
      drainNeeded = true;
      return kDNxHDTimedOut;
    }
    for (int row = 0; row < sel.mbRows; ++row)
      if (job->rowState[row].load(std::memory_order_relaxed) != 2) return kDNxHDRowFailed;
    return 0;
  }

  // After a time-out rows of the timed-out unit may still run and its done signal is still owed.
  // Taking it waits until its last row is written and leaves no signal behind: a late one would
  // end the next unit's wait while rows still run. Workers that wake later find no row to take.
  void Drain() {
    if (!drainNeeded) return;
    job->unitDone.Wait(pf::kInfinite);
    drainNeeded = false;
  }

  const DNxHDEngineSeams seams;
  uint32_t simdFlags = 1;
  int workerCount = 1;
  int running = 0;
  std::unique_ptr<int16_t, decltype(&std::free)> callerBuffer{nullptr, &std::free};  // this thread's rows
  bool drainNeeded = false;
  int32_t lastCompressionId = -1;
  int64_t lastFourCC = -1;
  Selection sel;
  std::shared_ptr<Job> job;
  std::shared_ptr<Worker> workers[kMaxWorkers];
  pf::Thread threads[kMaxWorkers];
};


struct DNxHDEngine {
  DNxHDFrameDecoder* decoder = nullptr;
  DNxHDEncoder* encoder = nullptr;
};

namespace {

DNxHDFrameDecoder* DecoderOf(DNxHDEngineHandle engine) {
  if (engine->decoder == nullptr) engine->decoder = new (std::nothrow) DNxHDFrameDecoder();
  return engine->decoder;
}

int ReadHeader(const uint8_t* frame, dx::DNxHDHeader& h, const dx::DNxHDCompressionEntry*& e) {
  if (const int r = dx::DNxHDEngine_ParseHeader(frame, h); r != 0) return r;
  e = dx::DNxHDCompressionTable_Find(static_cast<uint32_t>(h.compressionId));
  return e == nullptr ? kDNxHDUnknownCompressionId : 0;
}

}  // namespace

DNxHDProcessorFacts DNxHDReadProcessorFacts() {
  DNxHDProcessorFacts f;
  const pf::CpuidLeaf1 leaf = pf::ReadCpuidLeaf1();
  f.edx = leaf.features;
  f.ecx = leaf.ecxFeatures;
  f.ebx = leaf.ebx;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    f.affinityKnown = online > 0;
    f.systemMask = online >= 64 ? ~uint64_t{0} : (uint64_t{1} << online) - 1;
  }
  return f;
}

void DNxHDEngine_SetSeams(const DNxHDEngineSeams* seams) {
  std::lock_guard<std::mutex> lock(g_seamMutex);
  g_seams = seams ? std::make_unique<DNxHDEngineSeams>(*seams) : nullptr;
}

int DNxHDEngine_WorkerCount(DNxHDEngineHandle engine) {
  return engine && engine->decoder ? engine->decoder->workerCount : 0;
}

DNxHDEngineHandle DNxHDEngine_Create() { return new (std::nothrow) DNxHDEngine(); }

DNxHDEngineHandle DNxHDEngine_Clear(DNxHDEngineHandle engine) {
  if (engine != nullptr) *engine = DNxHDEngine{};
  return engine;
}

void DNxHDEngine_DestroyParts(DNxHDEngineHandle engine) {
  if (engine == nullptr) return;
  delete engine->decoder;
  delete engine->encoder;
  engine->decoder = nullptr;
  engine->encoder = nullptr;
}

int DNxHDEngine_EncodeFrame(DNxHDEngineHandle engine, uint8_t* output, const uint8_t* input, uint32_t fourCC,
                            uint32_t type, uint32_t* frameBytes) {
  if (engine == nullptr) return kDNxHDNullOrUnaligned;
  if (engine->encoder == nullptr) {
    engine->encoder = DNxHDEncoder::Create().release();
    if (engine->encoder == nullptr) return kDNxHDAllocationFailed;
  }
  return engine->encoder->EncodeFrame(output, input, fourCC, type, frameBytes);
}

void DNxHDEngine_Free(DNxHDEngineHandle engine) {
  DNxHDEngine_DestroyParts(engine);
  delete engine;
}

int DNxHDEngine_GetFrameInfo(DNxHDEngineHandle engine, const uint8_t* frame, DNxHDFrameInfo* info) {
  if (engine == nullptr) return kDNxHDNullOrUnaligned;
  if (DecoderOf(engine) == nullptr) return kDNxHDAllocationFailed;
  if (frame == nullptr || info == nullptr) return kDNxHDNullOrUnaligned;
  dx::DNxHDHeader h;
  const dx::DNxHDCompressionEntry* e = nullptr;
  if (const int r = ReadHeader(frame, h, e); r != 0) return r;
  *info = DNxHDFrameInfo{h.interlaceFlags, h.activeLines,  h.samplesPerLine, h.bitDepthCode,
                         h.flagByte34Bit2, h.compressionId, h.flagByte44Bit7, e->codingUnitSize};
  return kDNxHDOk;
}

size_t DNxHDEngine_OutputBytes(uint32_t compressionId, uint32_t fourCC, uint32_t decodeType) {
  decodeType &= 0xFFFF;
  Selection s;
  if (!MakeSelection(dx::DNxHDCompressionTable_Find(compressionId), fourCC, s)) return 0;
  const bool field = FieldId(s.entry->compressionId);
  if (decodeType < 1 || decodeType > 3 || (!field && decodeType != 3)) return 0;
  return NeededOutput(s, field && decodeType == 3 ? 2 : 1);
}

int DNxHDEngine_DecodeFrameSized(DNxHDEngineHandle engine, const uint8_t* frame, size_t frameBytes, uint8_t* output,
                                 size_t outputBytes, uint32_t fourCC, uint32_t decodeType) {
  if (engine == nullptr) return kDNxHDNullOrUnaligned;
  DNxHDFrameDecoder* d = DecoderOf(engine);
  if (d == nullptr) return kDNxHDAllocationFailed;
  if ((d->simdFlags & 0x08) == 0) return kDNxHDNoSse2;
  if (frame == nullptr || output == nullptr || !Aligned(frame) || !Aligned(output)) return kDNxHDNullOrUnaligned;
  const uint32_t type = decodeType & 0xFFFF;
  if (type < 1 || type > 3) return kDNxHDBadDecodeType;
  if (!KnownFourCC(fourCC)) return kDNxHDUnknownFourCC;
  if (frameBytes < kDNxHDHeaderSize) return kDNxHDNullOrUnaligned;

  dx::DNxHDHeader h;
  if (const int r = dx::DNxHDEngine_ParseHeader(frame, h); r != 0) return r;
  if (!FieldId(h.compressionId) && type != 3) return kDNxHDBadDecodeType;
  const dx::DNxHDCompressionEntry* e = dx::DNxHDCompressionTable_Find(static_cast<uint32_t>(h.compressionId));
  if (e == nullptr) return kDNxHDUnknownCompressionId;
  // Output placement takes the entry's geometry: a header that says otherwise is refused.
  if (h.samplesPerLine != e->width) return kDNxHDBadHeaderGeometry;
  const int fieldCount = (h.interlaceFlags & 2) && type == 3 ? 2 : 1;
  const size_t units = type == 2 ? 2 : static_cast<size_t>(fieldCount);
  if (frameBytes < units * static_cast<size_t>(e->codingUnitSize)) return kDNxHDNullOrUnaligned;
  Selection want;
  MakeSelection(e, fourCC, want);
  if (outputBytes < NeededOutput(want, fieldCount)) return kDNxHDNullOrUnaligned;
  // Every coding unit's row count is checked before any worker runs.
  uint32_t offsets[2][dx::kDNxHDMaxRows];
  int rowCounts[2];
  for (int f = 0; f < fieldCount; ++f) {
    const size_t u = type == 2 ? 1 : static_cast<size_t>(f);
    rowCounts[f] = dx::DNxHDEngine_ReadRowOffsets(frame + u * static_cast<size_t>(e->codingUnitSize), offsets[f]);
    if (rowCounts[f] < 0) return kDNxHDBadHeaderGeometry;
  }

  d->Drain();
  if (const int r = d->SelectKernels(h, fourCC); r != 0) return r;
  const size_t fieldBytes = FieldBytes(d->sel);
  for (int f = 0; f < fieldCount; ++f) {
    const size_t u = type == 2 ? 1 : static_cast<size_t>(f);
    Job& job = *d->job;
    job.unit = frame + u * static_cast<size_t>(e->codingUnitSize);
    job.unitSize = static_cast<size_t>(e->codingUnitSize);
    job.outputBase = output + static_cast<size_t>(f) * fieldBytes;
    job.rowCount = rowCounts[f];
    std::memcpy(job.offsets, offsets[f], sizeof job.offsets);
    if (const int r = d->DecodeCodingUnit(); r != 0) return r;
  }
  return kDNxHDOk;
}

int DNxHDEngine_DecodeFrame(DNxHDEngineHandle engine, const uint8_t* frame, uint8_t* output, uint32_t fourCC,
                            uint32_t decodeType) {
  // The sizes the header implies; where it cannot tell, the sized entry reports the fault first.
  size_t frameBytes = SIZE_MAX, outputBytes = SIZE_MAX;
  dx::DNxHDHeader h;
  const dx::DNxHDCompressionEntry* e = nullptr;
  Selection s;
  if (frame != nullptr && ReadHeader(frame, h, e) == 0 && MakeSelection(e, fourCC, s)) {
    const uint32_t type = decodeType & 0xFFFF;
    const int fieldCount = (h.interlaceFlags & 2) && type == 3 ? 2 : 1;
    frameBytes = static_cast<size_t>(e->codingUnitSize) * (type == 2 ? 2 : static_cast<size_t>(fieldCount));
    outputBytes = NeededOutput(s, fieldCount);
  }
  return DNxHDEngine_DecodeFrameSized(engine, frame, frameBytes, output, outputBytes, fourCC, decodeType);
}
