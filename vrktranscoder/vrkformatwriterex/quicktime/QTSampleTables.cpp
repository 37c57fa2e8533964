/*
 * Accumulates where a track's samples lie, how large they are and how they are timed, then writes
 * this as children of a "stbl" atom. Chunk runs and sample sizes stay compact while samples arrive
 * and are spelled out once a value differs. Some tables are instead computed from counts or cut
 * down to a first sample. Chunk and sample numbers start at 0 in memory and gain 1 on writing, as
 * QuickTime counts from 1.
 */
#include "vrktranscoder/vrkformatwriterex/quicktime/QTSampleTables.h"

#include <algorithm>

using namespace qtbytes;

namespace {
std::string FullBox() { return std::string(4, '\0'); }
std::uint32_t U(std::int64_t v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(v)); }
}  // namespace

// Ten samples in chunks of four give {0, 4} and {2, 2}: two full chunks, then a short one. No
// samples leave no entries.
QtSampleToChunk::QtSampleToChunk(std::uint32_t n, std::uint32_t s) {
  if (s == 0) s = 1;
  if (n / s >= 1) entries.push_back({0, s});
  if (n % s != 0) entries.push_back({n / s, n % s});
}

QtSampleToChunk QtSampleToChunk::FirstSampleOf(const QtSampleToChunk& other) {
  QtSampleToChunk t;
  if (!other.entries.empty() && other.entries.front().samplesPerChunk != 0) {
    t.entries = {{0, 1}};
    t.totalSamples = 1;
  }
  return t;
}

// The last entry is the chunk still being filled. If it ends with as many samples as the run
// before, it is dropped and that run covers it: {0, 4}, {1, 4} becomes {0, 4}, then {2, 0} opens
// the next chunk. Closing an empty chunk changes nothing.
void QtSampleToChunk::CloseChunk() {
  if (entries.size() >= 2 && entries.back().samplesPerChunk == entries[entries.size() - 2].samplesPerChunk)
    entries.pop_back();
  if (entries.empty() || entries.back().samplesPerChunk == 0) return;
  ++currentChunk;
  entries.push_back({currentChunk, 0});
}

// Adds up the runs before the chunk, cutting the last one at k. With {0, 4}, {2, 2}, chunk 3
// starts at sample 2 * 4 + 1 * 2 = 10.
std::uint32_t QtSampleToChunk::FirstSampleOfChunk(std::uint32_t k) const {
  std::uint32_t total = 0;
  for (std::size_t i = 0; i < entries.size() && entries[i].firstChunk < k; ++i) {
    const std::uint32_t e = i + 1 < entries.size() ? std::min(entries[i + 1].firstChunk, k) : k;
    total += entries[i].samplesPerChunk * (e - entries[i].firstChunk);
  }
  return total;
}

void QtSampleToChunk::WriteStsc(CQTAtom* stbl) const {
  std::string p = FullBox();
  std::uint32_t n = static_cast<std::uint32_t>(entries.size());
  if (n && entries.back().samplesPerChunk == 0) --n;
  Put32(p, n);
  for (const auto& e : entries) {
    if (e.samplesPerChunk == 0) continue;
    Put32(p, e.firstChunk + 1);
    Put32(p, e.samplesPerChunk);
    Put32(p, 1);
  }
  stbl->AddChild("stsc", std::move(p));
}

QtSamplesSize QtSamplesSize::FirstSampleOf(const QtSamplesSize& other) {
  QtSamplesSize t;
  t.constantSize = other.constantSize ? other.constantSize : (other.sizes.empty() ? 0 : other.sizes.front());
  t.count = 1;
  return t;
}

QtSamplesSize QtSamplesSize::ConstantOf(const QtSamplesSize& other, std::uint32_t n) {
  QtSamplesSize t;
  t.constantSize = other.constantSize;
  t.count = n;
  return t;
}

// One shared size is kept until a different one comes: adding 120 to a constant 100 with count 2
// makes the list 100, 100, 120 and clears the constant, which is how WriteStsz tells the two forms
// apart.
void QtSamplesSize::AddSizes(std::uint32_t n, std::uint32_t size) {
  for (std::uint32_t i = 0; i < n; ++i) {
    if (sizes.empty()) {
      if (constantSize == 0) {
        constantSize = size;
      } else if (size != constantSize) {
        sizes.assign(count, constantSize);
        sizes.push_back(size);
        constantSize = 0;
      }
    } else {
      sizes.push_back(size);
    }
    ++count;
  }
}

void QtSamplesSize::WriteStsz(CQTAtom* stbl) const {
  std::string p = FullBox();
  if (constantSize != 0) {
    Put32(p, constantSize);
    Put32(p, count);
  } else {
    Put32(p, 0);
    Put32(p, count);
    for (auto s : sizes) Put32(p, s);
  }
  stbl->AddChild("stsz", std::move(p));
}

// With s 2, n 5, b 10, c 2 and d 3 a chunk is 20 bytes, so the full chunks start at 20 and 80. The
// tracks' short last chunks are packed after all the full ones, which puts this one at 120 + 10 =
// 130.
QtChunkOffset::QtChunkOffset(std::uint32_t s, std::uint32_t n, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  if (s == 0) s = 1;
  const std::uint32_t f = n / s, r = n % s;
  const std::uint32_t k = s * b;
  for (std::uint32_t j = 0; j < f; ++j)
    offsets.push_back(static_cast<std::uint64_t>((c - 1) * k) + static_cast<std::uint64_t>(j) * (k * d));
  if (r != 0)
    offsets.push_back(static_cast<std::uint64_t>(f) * d * k + static_cast<std::uint64_t>(c - 1) * r * b);
  newChunkPending = true;
}

QtChunkOffset QtChunkOffset::FirstOffsetOf(const QtChunkOffset& other) {
  QtChunkOffset t;
  if (!other.offsets.empty()) t.offsets.push_back(other.offsets.front());
  return t;
}

void QtChunkOffset::WriteChunkOffsets(CQTAtom* stbl) const {
  if (offsets.empty()) return;
  std::string p = FullBox();
  Put32(p, static_cast<std::uint32_t>(offsets.size()));
  // The last offset alone picks 64-bit entries, so the offsets must be in ascending order.
  if ((offsets.back() >> 32) != 0) {
    for (auto o : offsets) Put64(p, o);
    stbl->AddChild("co64", std::move(p));
  } else {
    for (auto o : offsets) Put32(p, static_cast<std::uint32_t>(o));
    stbl->AddChild("stco", std::move(p));
  }
}

void QtCompositionOffset::WriteCtts(CQTAtom* stbl, std::uint32_t d) const {
  if (offsets.empty()) return;
  std::vector<std::pair<std::uint32_t, std::int32_t>> runs;
  // Equal neighbours share one entry: offsets 1, 1, 0 with d 100 give (2, 100), (1, 0).
  for (auto v : offsets) {
    if (!runs.empty() && runs.back().second == v)
      ++runs.back().first;
    else
      runs.push_back({1, v});
  }
  std::string p = FullBox();
  Put32(p, static_cast<std::uint32_t>(runs.size()));
  for (const auto& [n, v] : runs) {
    Put32(p, n);
    Put32(p, U(static_cast<std::int64_t>(v) * d));
  }
  stbl->AddChild("ctts", std::move(p));
  WriteCslg(stbl, d);
}

void QtCompositionOffset::WriteCslg(CQTAtom* stbl, std::uint32_t d) const {
  // Both bounds start at 0, so lo is never positive and hi never negative. Offsets -1 and 2 with d
  // 100 give shift 100, least -100, greatest 200, start 0 and end 200.
  std::int64_t lo = 0, hi = 0;
  for (auto v : offsets) {
    lo = std::min<std::int64_t>(lo, v);
    hi = std::max<std::int64_t>(hi, v);
  }
  const std::int64_t D = d;
  std::string p = FullBox();
  Put32(p, U((lo < 0 ? -lo : 0) * D));
  Put32(p, U(lo * D));
  Put32(p, U(hi * D));
  Put32(p, 0);
  Put32(p, U(static_cast<std::int64_t>(offsets.size()) * D));
  stbl->AddChild("cslg", std::move(p));
}

void QtSamplesDependencies::WriteSdtp(CQTAtom* stbl) const {
  if (records.empty()) return;
  std::string p = FullBox();
  for (const auto& r : records) {
    std::uint8_t b = 0;
    if (r.isLeading) b |= 0x40;
    if (r.dependsOnNothing) b |= 0x20;
    if (r.dependsOnOthers) b |= 0x10;
    if (r.isNotDependedOn) b |= 0x08;
    if (r.isDependedOn) b |= 0x04;
    if (r.hasNoRedundancy) b |= 0x02;
    if (r.hasRedundancy) b |= 0x01;
    p.push_back(static_cast<char>(b));
  }
  stbl->AddChild("sdtp", std::move(p));
}

// Until an unflagged sample comes only a run is kept; that sample then expands it. Flags on 0 and
// 1 but not 2 leave frames {0, 1}, and later flagged samples are appended.
void CQTTrack_sync_frames::AddFrame(std::uint32_t m, bool flag) {
  if (flag) {
    if (!sawClear) {
      if (runLength == 0) runStart = m;
      ++runLength;
    } else {
      frames.push_back(m);
    }
  } else if (!sawClear) {
    for (std::uint32_t i = 0; i < runLength; ++i) frames.push_back(runStart + i);
    runLength = 0;
    sawClear = true;
  }
}

void CQTTrack_sync_frames::WriteSyncTable(CQTAtom* stbl, const char* type) const {
  // Without a sync table QuickTime takes every sample as a sync sample, so nothing is written
  // while all are flagged.
  if (!sawClear) return;
  std::string p = FullBox();
  Put32(p, static_cast<std::uint32_t>(frames.size()));
  for (auto m : frames) Put32(p, m + 1);
  stbl->AddChild(type, std::move(p));
}

void WriteStts(CQTAtom* stbl, std::uint32_t count, std::uint32_t duration) {
  std::string p = FullBox();
  Put32(p, 1);
  Put32(p, count);
  Put32(p, duration);
  stbl->AddChild("stts", std::move(p));
}
