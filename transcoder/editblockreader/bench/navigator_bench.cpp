// GetFrame over a clip of 8 MB blocks held in memory, against copying the
// clip's picture bytes with memcpy; and the heap allocations of one frame.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mxfmeta/block/VrkMXFBlockWriter.h"
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "mxfmeta/tests/BlockWriterFixture.h"
#include "testsupport/AllocationCount.h"
#include "transcoder/editblockreader/BlockNavigator.h"

namespace {

using blocktest::Bytes;

// The pictures alone come to 60 * 600000 = 36,000,000 bytes, more than four 8 MB blocks hold, so a
// pass has to cross block boundaries.
constexpr std::uint32_t kPictures = 60;
constexpr std::uint32_t kPictureSize = 600000;

struct Clip {
  std::vector<Bytes> blocks;
  // Counts picture bytes only, leaving out audio and descriptors; the reported throughput and the
  // size of the memcpy target both rest on it.
  std::uint64_t pictureBytes = 0;

  Clip() {
    blocks.reserve(8);
    VrkMXFBlockWriter w;
    w.SetBlockType(3);
    blocktest::Configure(w, 2, 3, 1, 1);
    blocks.emplace_back(0x800000, 0);
    w.SetBlockBuffer(blocks.back().data(), 0x800000, 0);
    static constexpr int kPcm[16] = {1, 1, 1, 1};
    for (std::uint32_t p = 0; p < kPictures; ++p) {
      blocktest::Call c;
      c.AddPicture(1, blocktest::Pattern(kPictureSize, p), 720, 288);
      c.AddAudio(kPcm, blocktest::Pattern(0x2E00, p), 4);
      // A full block turns the call down, so the same picture and audio are offered again once a
      // fresh block is in place.
      if (c.Run(w) == VRKMXFERR_INSUFFICIENT_BUFFER) {
        blocks.emplace_back(0x800000, 0);
        w.SetBlockBuffer(blocks.back().data(), 0x800000, 0);
        c.Run(w);
      }
      pictureBytes += kPictureSize;
    }
  }
};

// Lends the clip's bytes to a navigator without copying them. Release deletes only the view, and
// the private destructor keeps anyone from ending it another way; the referenced bytes must
// outlive it.
class ViewBlock : public IBlock {
 public:
  explicit ViewBlock(Bytes& b) : m_b(b) {}
  std::uint8_t* GetData() override { return m_b.data(); }
  std::int32_t GetSize() const override { return static_cast<std::int32_t>(m_b.size()); }
  void Release() override { delete this; }

 private:
  ~ViewBlock() override = default;
  Bytes& m_b;
};

// Built on the first call and kept for the whole process, so writing the blocks stays out of the
// timed loop.
Clip& TheClip() {
  static Clip clip;
  return clip;
}

void BM_GetFrame(benchmark::State& state) {
  Clip& clip = TheClip();
  auto nav = VrkEditBlockReader::CreateBlockNavigator(qvn::media::OvxVideoCodec::kMjpeg, 0);
  for (auto& b : clip.blocks) nav->PushBlock(new ViewBlock(b));
  const std::vector<int> requests = {VrkEditBlockReader::kRequestVideo, VrkEditBlockReader::kRequestAudio};
  std::uint64_t frames = 0, allocations = 0;
  double passSeconds = 0;
  std::uint64_t passes = 0;
  for (auto _ : state) {
    std::uint32_t field = 1000;
    // Each pass starts again at the first field, since the pass before read on until GetFrame
    // failed. The seek falls before the local clock starts, so passSeconds leaves it out.
    nav->Seek(field, false);
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t before = qvn::testsupport::AllocationCount();
    std::uint32_t n = 0;
    for (;;) {
      auto frame = zok::CreateSampleContainer();
      // Any non-zero code ends the pass, the end of the clip included. The container made for that
      // last try still counts among the allocations.
      if (nav->GetFrame(frame, requests, VrkEditBlockReader::kSelectFrame) != 0) break;
      benchmark::DoNotOptimize(frame);
      ++n;
    }
    allocations += qvn::testsupport::AllocationCount() - before;
    passSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    frames += n;
    ++passes;
  }
  // The same bytes copied once each, as a yardstick.
  Bytes target(clip.pictureBytes);
  const auto start = std::chrono::steady_clock::now();
  constexpr int kCopies = 20;
  for (int k = 0; k < kCopies; ++k) {
    std::size_t at = 0;
    for (const auto& b : clip.blocks) {
      // Skips the first 0x8000 bytes of each block and stops at the target's size, so the copy
      // totals exactly pictureBytes however full the last block is.
      const std::size_t n = std::min<std::size_t>(b.size() - 0x8000, target.size() - at);
      std::memcpy(target.data() + at, b.data() + 0x8000, n);
      at += n;
    }
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  const double copySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kCopies;
  state.SetBytesProcessed(static_cast<std::int64_t>(clip.pictureBytes * passes));
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["allocs_per_frame"] = frames == 0 ? 0.0 : static_cast<double>(allocations) / static_cast<double>(frames);
  // Mean seconds of one pass over mean seconds of one copy: a pass of 0.5 ms against a copy of 5
  // ms gives 0.1.
  state.counters["time_vs_memcpy"] = copySeconds > 0 ? (passSeconds / static_cast<double>(passes)) / copySeconds : 0.0;
}
BENCHMARK(BM_GetFrame)->Unit(benchmark::kMillisecond);

}  // namespace
