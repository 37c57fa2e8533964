// The graphics frame's conversion (StoreRGB32) and field split of a 1920 x
// 1080 B G R A frame against libswscale's B G R A to planar 4:2:2 of the same
// frame: "vs_reference" its time over libswscale's (at most 1.5 asked), and
// "allocs_per_frame" the heap allocations of a frame after the first (none
// asked).
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <random>
#include <vector>

#include "plugins/effects/GfxPlayout/Imager.h"
#include "plugins/effects/testing/FxBench.h"
#include "testsupport/AllocationCount.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

void BM_StoreRGB32AndFieldSplit(benchmark::State& state) {
  std::vector<uint8_t> bgra(static_cast<std::size_t>(kWidth) * kHeight * 4);
  std::mt19937 random(7);
  for (auto& b : bgra) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> planes(static_cast<std::size_t>(kWidth) * kHeight * 2);
  SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, AV_PIX_FMT_YUV422P, SWS_POINT,
                                   nullptr, nullptr, nullptr);
  const auto reference = [&] {
    const uint8_t* src[1] = {bgra.data()};
    const int srcStride[1] = {kWidth * 4};
    uint8_t* dst[3] = {planes.data(), planes.data() + kWidth * kHeight, planes.data() + kWidth * kHeight * 3 / 2};
    const int dstStride[3] = {kWidth, kWidth / 2, kWidth / 2};
    sws_scale(sws, src, srcStride, 0, kHeight, dst, dstStride);
  };
  mmeVideoFx::Orad::Imager::Internal::CYUVImageConvertor convertor;
  std::uint64_t allocations = 0;
  const auto convert = [&] {
    const std::uint64_t before = qvn::testsupport::AllocationCount();
    convertor.StoreRGB32(bgra.data(), kWidth, kHeight);
    convertor.CreateTopAndBottomField();
    allocations += qvn::testsupport::AllocationCount() - before;
  };
  convert();  // the first frame sizes the pictures
  allocations = 0;
  // Both in turn in each iteration: the machine's load weighs on both alike.
  fxtesting::TimeInTurnAgainstReference(state, convert, reference);
  sws_freeContext(sws);
  if (state.iterations() > 0)
    state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bgra.size()));
}
BENCHMARK(BM_StoreRGB32AndFieldSplit)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

