// ProRes 422 HQ 10-bit 1080i through the ProRes decoder into its 'UYVY'
// pictures, against ffmpeg's decode of the same clip with the same thread
// count: standard frames, and the server layout (each frame as two bare
// fields). Our decoder sizes its worker pool from the processors the
// process may run on, so each row narrows the process to as many processors
// as it has threads: our pool and ffmpeg (which inherits the mask) then run
// the same number of threads on the same processors.
#include <benchmark/benchmark.h>
#include <sched.h>

#include "formathandlers/decoders/ProResDecoder.h"
#include "formathandlers/decoders/bench/FieldSplitBenchMedia.h"

namespace {

using namespace qvn::decoders::bench;

uint32_t Be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

const BenchClip& ProResClip() {
  static const BenchClip clip = [] {
    BenchClip c;
    c.container = BenchDir().FileString("prores.mov");
    // Moving and noisy, so that the slices carry the coefficients of real pictures.
    RunFfmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(kFrames) +
              " -vf noise=alls=12:allf=t,setfield=tff -flags +ildct -c:v prores_ks -profile:v 3"
              " -pix_fmt yuv422p10le " +
              c.container);
    const std::string raw = BenchDir().FileString("prores.raw");
    RunFfmpeg("-i " + c.container + " -c:v copy -f rawvideo " + raw);
    const std::string s = qvn::testsupport::ReadFile(raw);
    for (size_t at = 0; at + 8 <= s.size();) {
      const size_t n = Be(reinterpret_cast<const uint8_t*>(s.data() + at), 4);
      if (n < 8 || at + n > s.size()) break;
      c.frames.push_back(s.substr(at, n));
      at += n;
    }
    return c;
  }();
  return clip;
}

// Each interlaced frame as the two bare fields the servers keep: the frame
// header in front of each picture.
const std::vector<std::string>& BareFields() {
  static const std::vector<std::string> fields = [] {
    std::vector<std::string> out;
    for (const std::string& f : ProResClip().frames) {
      const auto* p = reinterpret_cast<const uint8_t*>(f.data());
      const size_t header = Be(p + 8, 2);
      const size_t first = Be(p + 8 + header + 1, 4);
      const std::string h = f.substr(8, header);
      out.push_back(h + f.substr(8 + header, first));
      out.push_back(h + f.substr(8 + header + first));
    }
    return out;
  }();
  return fields;
}

// The process on the first THREADS of its processors while it lives.
class NarrowedProcessors {
 public:
  explicit NarrowedProcessors(int threads) {
    CPU_ZERO(&m_saved);
    if (::sched_getaffinity(0, sizeof m_saved, &m_saved) != 0) return;
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < threads; ++cpu) {
      if (CPU_ISSET(cpu, &m_saved)) {
        CPU_SET(cpu, &narrowed);
        ++kept;
      }
    }
    m_narrowed = CPU_COUNT(&narrowed) == threads && ::sched_setaffinity(0, sizeof narrowed, &narrowed) == 0;
  }
  ~NarrowedProcessors() {
    if (m_narrowed) ::sched_setaffinity(0, sizeof m_saved, &m_saved);
  }
  bool Ok() const { return m_narrowed; }

 private:
  cpu_set_t m_saved;
  bool m_narrowed = false;
};

void BM_ProResDecode(benchmark::State& state) {
  const BenchClip& clip = ProResClip();
  const int threads = static_cast<int>(state.range(0));
  const NarrowedProcessors processors(threads);
  if (!processors.Ok()) {
    state.SkipWithError("fewer processors than threads");
    return;
  }
  CVideoTarget target(new CVideoFrameInfos());
  CProResDecoder d;
  d.m_pTarget = &target;
  DecodeClipTimed(state, d, clip, threads);
}
BENCHMARK(BM_ProResDecode)->Arg(1)->Arg(2)->Iterations(kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProResDecodeBareFields(benchmark::State& state) {
  const BenchClip& clip = ProResClip();
  const std::vector<std::string>& fields = BareFields();
  const int threads = static_cast<int>(state.range(0));
  const NarrowedProcessors processors(threads);
  if (!processors.Ok()) {
    state.SkipWithError("fewer processors than threads");
    return;
  }
  CVideoTarget target(new CVideoFrameInfos());
  CProResDecoder d;
  d.m_pTarget = &target;
  TimeAgainstFfmpeg(state, clip.container, threads, static_cast<int>(clip.frames.size()), [&] {
    for (size_t i = 0; i < fields.size(); ++i) {
      // The first field of a pair is kept (-6), the second decodes the frame.
      const int want = i % 2 == 0 ? -6 : 0;
      if (d.Decode(reinterpret_cast<const uint8_t*>(fields[i].data()), static_cast<uint32_t>(fields[i].size()),
                   CTimeCode()) != want)
        return false;
    }
    return true;
  });
}
BENCHMARK(BM_ProResDecodeBareFields)->Arg(1)->Arg(2)->Iterations(kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
