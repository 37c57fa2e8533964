// DNxHD 1080i (120, 8-bit, and 185x, 10-bit) through the DNxHD decoder into
// 'YUY2' pictures, against ffmpeg on the same clip with the same thread count.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "formathandlers/decoders/DNxHDDecoder.h"
#include "formathandlers/decoders/bench/FieldSplitBenchMedia.h"
#include "imaging/frame/FourCC.h"
#include "platform/codec/intra/IntraCodecs.h"

namespace {

using namespace qvn::decoders::bench;

// Makes a 60-frame clip per DNxHD kind with ffmpeg, cuts the raw stream into fixed-size frames and
// times our decoder on them against ffmpeg on the same file. A kind's name is both the clip's file
// name and its cache key, so two kinds must not share one. Its frameSize has to match what the
// coding options produce, since the cut looks at no header.
struct DnxKind {
  const char* name;
  const char* coding;
  size_t frameSize;
};
// The sizes follow from the bit rates at 25 frames a second: 606208 * 8 * 25 is about 121 Mbit/s.
constexpr DnxKind k120{"dnxhd120.dnxhd", "-b:v 120M -pix_fmt yuv422p", 606208};
constexpr DnxKind k185x{"dnxhd185x.dnxhd", "-b:v 185M -pix_fmt yuv422p10le", 917504};

const BenchClip& DnxClip(const DnxKind& kind) {
  static std::map<std::string, BenchClip> clips;
  if (auto it = clips.find(kind.name); it != clips.end()) return it->second;
  BenchClip c;
  c.container = BenchDir().FileString(kind.name);
  RunFfmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(kFrames) + " -c:v dnxhd " +
            kind.coding + " -flags +ildct -f rawvideo " + c.container);
  c.frames = SplitEvery(qvn::testsupport::ReadFile(c.container), kind.frameSize);
  return clips.emplace(kind.name, std::move(c)).first->second;
}

void BM_DNxHDDecode(benchmark::State& state, const DnxKind& kind) {
  const BenchClip& clip = DnxClip(kind);
  // A failed ffmpeg run or a wrong frameSize shows up here as a count other than 60.
  if (clip.frames.size() != static_cast<size_t>(kFrames)) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  const int threads = static_cast<int>(state.range(0));
  qvn::platform::codec::SetIntraDecodeThreads(threads);
  // The engine takes 16-byte aligned frames: each is copied once, outside the clock.
  std::vector<uint8_t*> aligned;
  for (const std::string& f : clip.frames) {
    // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up to 64;
    // 606208 is 9472 * 64 and stays as it is.
    aligned.push_back(static_cast<uint8_t*>(std::aligned_alloc(64, (f.size() + 63) & ~size_t{63})));
    std::memcpy(aligned.back(), f.data(), f.size());
  }
  CVideoTarget target(new CVideoFrameInfos());
  CDNxHDDecoder d;
  d.SetOutputFourCC(fourcc::YUY2);
  d.m_pTarget = &target;
  TimeAgainstFfmpeg(state, clip.container, threads, static_cast<int>(clip.frames.size()), [&] {
    for (size_t i = 0; i < aligned.size(); ++i) {
      if (d.Decode(aligned[i], static_cast<uint32_t>(clip.frames[i].size()), CTimeCode()) != 0) return false;
    }
    return true;
  });
  for (uint8_t* p : aligned) std::free(p);
  // Later benchmarks start from one thread again.
  qvn::platform::codec::SetIntraDecodeThreads(1);
}
BENCHMARK_CAPTURE(BM_DNxHDDecode, dnxhd120_8bit, k120)->Arg(1)->Arg(2)->Iterations(kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DNxHDDecode, dnxhd185x_10bit, k185x)->Arg(1)->Arg(2)->Iterations(kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
