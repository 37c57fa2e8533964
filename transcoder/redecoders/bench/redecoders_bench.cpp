// DVCPRO HD, AVC-Intra 100 and IMX frames through the re-decoding decoders
// beside the bare frame decoders doing the same decodes. Targets: the
// re-decoder within 1.05 of the bare decoder's time, and no heap allocation
// per frame ("allocs/frame", after two frames of set-up).
// Fixtures are made with ffmpeg when the benchmark starts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mediavocab/codec/CodecHelpers.h"
#include "formathandlers/decoders/AVCIntraDecoder.h"
#include "formathandlers/decoders/DVCProDecoder.h"
#include "formathandlers/decoders/IMXDecoder.h"
#include "testsupport/AllocationCount.h"
#include "testsupport/testsupport.h"
#include "transcoder/redecoders/VideoDecoderExFactory.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/params/video_parameters.h"

namespace {

// One kind of test material: the numeric video type that selects the decoder, the compressed
// frames, and the parameters that Container copies into its samples.
struct Essence {
  int32_t type;
  std::vector<std::string> frames;
  std::shared_ptr<zok::IVideoParameters> params;
};

// Empty means success. A failure without error output still gives a text, so callers can test the
// string alone.
std::string Run(const std::string& args) {
  const auto r = qvn::testsupport::RunShell("ffmpeg -nostdin -v error -y " + args);
  return r.Ok() ? std::string() : r.err.empty() ? std::string("ffmpeg failed") : r.err;
}

std::vector<std::string> SplitFixed(const std::string& s, size_t n) {
  std::vector<std::string> out;
  // A remainder shorter than n is left out: 1,200,000 bytes cut by 576,000 give two frames and
  // drop 48,000 bytes. n must not be zero, or the loop would not end.
  for (size_t at = 0; at + n <= s.size(); at += n) out.push_back(s.substr(at, n));
  return out;
}

std::vector<std::string> SplitMpeg(const std::string& es) {
  // Offsets of the sequence header start codes, 00 00 01 B3. A frame runs from one to the next and
  // the last to the end of the stream, so starts at 0 and 250,000 in 500,000 bytes give two frames
  // of 250,000. Anything before the first start code is left out.
  std::vector<size_t> starts;
  // Written as a sum because size() - 4 would wrap around for a stream shorter than four bytes.
  for (size_t i = 0; i + 4 <= es.size(); ++i)
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && static_cast<uint8_t>(es[i + 3]) == 0xB3) starts.push_back(i);
  std::vector<std::string> out;
  for (size_t k = 0; k < starts.size(); ++k)
    out.push_back(es.substr(starts[k], (k + 1 < starts.size() ? starts[k + 1] : es.size()) - starts[k]));
  return out;
}

// Two frames of each essence, made once.
const Essence* Get(const std::string& name, std::string& error) {
  // Callers keep the returned pointer while other essences are added, which works because std::map
  // does not move its entries.
  static std::map<std::string, Essence> made;
  static qvn::testsupport::TempDir dir("qvn-redecbench-");
  if (auto it = made.find(name); it != made.end()) return &it->second;
  Essence e;
  const std::string f = dir.FileString(name);
  const std::string src = "-f lavfi -i testsrc2=size=";
  auto params = zok::CreateVideoParameters(zok::VCodecFamily_Undefined);
  if (name == "dvcprohd") {
    e.type = 8;
    error = Run(src + "1440x1080:rate=25 -frames:v 2 -c:v dvvideo -pix_fmt yuv422p -f dv " + f);
    e.frames = SplitFixed(qvn::testsupport::ReadFile(f), 576000);
  } else if (name == "avci100") {
    e.type = 11;
    // One ffmpeg run and one file per frame, so no splitting is needed. The hue turns by 90
    // degrees for the second, which keeps the two pictures different, and the first error ends the
    // loop.
    for (int i = 0; i < 2 && error.empty(); ++i) {
      error = Run(src + "1920x1080:rate=25 -frames:v 1 -vf hue=h=" + std::to_string(90 * i) +
                  " -flags +ildct -c:v libx264 -avcintra-class 100 -pix_fmt yuv422p10le -f h264 " + f + std::to_string(i));
      e.frames.push_back(qvn::testsupport::ReadFile(f + std::to_string(i)));
    }
  } else {
    // Any name other than the two above ends here, "imx" among them.
    e.type = 4;
    params = zok::CreateVideoParameters(zok::VCodecFamily_Mpeg2);
    // The unchecked cast relies on the line before, which creates the parameters for the MPEG-2
    // family.
    std::static_pointer_cast<zok::Mpeg2VideoParameters>(params)->SetMpeg2Codec(
        static_cast<zok::Mpeg2VideoParameters::Mpeg2Codec>(3));
    // With -g 1 both frames are intra coded and start with their own sequence header, the mark at
    // which SplitMpeg cuts.
    error = Run(src + "720x608:rate=25 -frames:v 2 -c:v mpeg2video -pix_fmt yuv422p -g 1 -flags +ildct+ilme -top 1 "
                      "-b:v 50M -intra_vlc 1 -dc 10 -f mpeg2video " + f);
    e.frames = SplitMpeg(qvn::testsupport::ReadFile(f));
  }
  // Both benchmark loops alternate between two frames, so any other number is reported as an error
  // here.
  if (error.empty() && e.frames.size() != 2) error = "no frames made for " + name;
  params->SetCodecVariant(static_cast<zok::CodecVariant>(2));
  params->SetVideoSystem(VrkTbx::VS_PAL);
  params->SetScanMode(zok::scan_mode_Interlaced);
  e.params = params;
  return &made.emplace(name, std::move(e)).first->second;
}

std::shared_ptr<zok::ISampleContainer> Container(const Essence& e, size_t i, int64_t position) {
  static auto track = zok::CreateTrack("", 0, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier(""));
  // Created for the family of the original so that the deep copy meets an object of its own kind;
  // each container gets its own parameters and shares only the track.
  auto p = zok::CreateVideoParameters(e.params->GetVideoCodecFamily());
  p->DeepCopyFrom(e.params);
  const Rational rate = MakeRateFromVideoSystem(VrkTbx::VS_PAL, false, 1);
  const std::string& f = e.frames[i];
  auto c = zok::CreateSampleContainer();
  c->AddSample(zok::CreateVideoSample(p, zok::CreateChannelInfo(track, {0}),
                                      zok::CreateBuffer(reinterpret_cast<const uint8_t*>(f.data()), uint32_t(f.size())),
                                      zok::TimeLimits(position, rate.numerator, rate.denominator, 1)));
  return c;
}

void ReportAllocations(benchmark::State& state, uint64_t before) {
  // Allocations since before, divided by the timed iterations: 3000 over 1000 iterations show as
  // 3.0. The caller takes before right ahead of the loop, so set-up is not counted.
  state.counters["allocs/frame"] = benchmark::Counter(double(qvn::testsupport::AllocationCount() - before) / double(state.iterations()));
}

void BM_ReDecoder(benchmark::State& state, const std::string& name) {
  std::string error;
  qvn::testsupport::ScopedRoot root;
  const Essence* e = Get(name, error);
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto decoder = VideoDecoderExUtils::MakeVideoDecoderEx(qvn::media::OvxVideoCodecOf(e->type));
  // Containers are made outside the timed loop: the frame encoder receives
  // them. Two of them, at two positions (neither is the repeat of the one
  // before), so that the compressed bytes read are as many as the bare
  // decoder's and stay as warm in the caches.
  std::vector<std::shared_ptr<zok::ISampleContainer>> given;
  for (int64_t k = 0; k < 2; ++k) given.push_back(Container(*e, size_t(k), 2 * k));
  for (int k = 0; k < 2; ++k) decoder->Decode(given[size_t(k)]);  // set-up and first allocations
  // Set-up ended with container 1, so starting at 0 keeps the first timed decode from being a
  // repeat, which a decoder may answer without decoding.
  size_t next = 0;
  uint64_t before = qvn::testsupport::AllocationCount();
  for (auto _ : state) {
    if (!decoder->Decode(given[next])) {
      state.SkipWithError("decode failed");
      break;
    }
    // Fetching the output belongs to the measured work, and DoNotOptimize keeps the compiler from
    // discarding the result.
    benchmark::DoNotOptimize(decoder->GetDecodedFrames());
    next = next + 1 < given.size() ? next + 1 : 0;
  }
  ReportAllocations(state, before);
}

// The frame decoder alone, with what the re-decoder does around it for this
// codec (IMX: the frame copied and a sequence end code appended).
template <class Decoder>
void BM_Bare(benchmark::State& state, const std::string& name) {
  std::string error;
  qvn::testsupport::ScopedRoot root;
  const Essence* e = Get(name, error);
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::unique_ptr<Decoder> d;
  // The constructors differ: true is the flag the factory passes for DVCPRO HD, the IMX decoder
  // takes a number and the AVC-Intra one nothing. Since if constexpr sits in a template, only the
  // call that fits the type is compiled.
  if constexpr (std::is_same_v<Decoder, CVDVCProDecoder>) d = std::make_unique<Decoder>(true);
  else if constexpr (std::is_same_v<Decoder, CVsrc_imxDecoder>) d = std::make_unique<Decoder>(0);
  else d = std::make_unique<Decoder>();
  CVideoTarget target(new CVideoFrameInfos());
  d->m_pTarget = &target;
  if constexpr (std::is_same_v<Decoder, CVsrc_imxDecoder>) {
    d->SetReorderMode(0);
    d->SetTarget(&target);
  }
  // Lives outside the lambda so that it grows during set-up only. For frames of 250,000 and
  // 249,000 bytes it stays at 250,004, and the size passed on says how much of it counts.
  std::vector<uint8_t> work;
  size_t i = 0;
  const auto decode = [&](const std::string& f) {
    const auto* data = reinterpret_cast<const uint8_t*>(f.data());
    auto size = static_cast<uint32_t>(f.size());
    if constexpr (std::is_same_v<Decoder, CVsrc_imxDecoder>) {
      if (work.size() < f.size() + 4) work.resize(f.size() + 4);
      std::memcpy(work.data(), f.data(), f.size());
      // The length is given explicitly because the code begins with zero bytes, at which a string
      // function would stop.
      std::memcpy(work.data() + f.size(), "\x00\x00\x01\xB7", 4);
      data = work.data();
      size += 4;
    }
    return d->Decode(data, size, CTimeCode());
  };
  // Both frames are decoded once before counting, as in BM_ReDecoder, so first-use allocations
  // stay out of the figure.
  for (const auto& f : e->frames) decode(f);
  uint64_t before = qvn::testsupport::AllocationCount();
  for (auto _ : state) {
    if (decode(e->frames[i]) != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(target.GetFrame());
    // Switches between 0 and 1, which is valid only because Get insists on exactly two frames.
    i ^= 1;
  }
  ReportAllocations(state, before);
}

// Plain functions around the template, since BENCHMARK_CAPTURE builds an identifier from the
// function name and cannot do so from one with template arguments.
void BM_BareDvcpro(benchmark::State& state, const std::string& name) { BM_Bare<CVDVCProDecoder>(state, name); }
void BM_BareAvcIntra(benchmark::State& state, const std::string& name) { BM_Bare<CAVCIntraDecoder>(state, name); }
void BM_BareImx(benchmark::State& state, const std::string& name) { BM_Bare<CVsrc_imxDecoder>(state, name); }

// Registered in pairs over the same frames, so neighbouring results can be compared directly: with
// a bare time of 10 ms, the re-decoder meets its target up to 10.5 ms.
BENCHMARK_CAPTURE(BM_ReDecoder, dvcpro_hd, std::string("dvcprohd"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareDvcpro, dvcpro_hd, std::string("dvcprohd"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReDecoder, avc_intra_100, std::string("avci100"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareAvcIntra, avc_intra_100, std::string("avci100"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReDecoder, imx, std::string("imx"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareImx, imx, std::string("imx"))->Unit(benchmark::kMillisecond);

}  // namespace
