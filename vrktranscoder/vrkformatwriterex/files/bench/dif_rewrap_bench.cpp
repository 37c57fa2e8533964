// A 4 s DVCPRO HD movie rewrapped to a raw DIF file (QuickTime handler,
// server layout back to the standard one, sound into the frames, raw DIF
// writer) beside a plain copy of the movie; the counter "vs_cp" is our time
// per pass over the copy's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "mediavocab/codec/DVCProHelper.h"
#include "formathandlers/handlers/quicktime/FormatQTHandler.h"
#include "testsupport/testsupport.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "vrktranscoder/vrkformatwriterex/files/DVWriter.h"

using qvn::media::MediaFile;

namespace {

// Each pass opens the movie afresh, pulls picture and sound from the handler, turns the sound into
// floats and the picture into the standard layout, then gives both to the writer. The directory,
// the movie and the copy's time are function-local statics: the first call makes them and later
// calls reuse them. CopySeconds is called ahead of the loop, so the movie already exists when the
// first pass starts its clock.
qvn::testsupport::TempDir& Dir() {
  static qvn::testsupport::TempDir dir;
  return dir;
}

const std::string& Movie() {
  static const std::string path = [] {
    const std::string p = Dir().FileString("dvcprohd.mov");
    const auto r = qvn::testsupport::RunShell(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1440x1080:rate=25 -f lavfi -i sine=r=48000 -t 4 "
        "-c:v dvvideo -pix_fmt yuv422p -flags +ildct -ac 2 -c:a pcm_s16be '" + p + "'");
    // A static whose initializer throws stays unset, so the next call would run ffmpeg again.
    if (!r.Ok()) throw std::runtime_error("ffmpeg could not make the movie: " + r.err);
    return p;
  }();
  return path;
}

double CopySeconds() {
  static const double seconds = [] {
    const std::string out = Dir().FileString("copy.mov");
    const auto start = std::chrono::steady_clock::now();
    std::filesystem::copy_file(Movie(), out, std::filesystem::copy_options::overwrite_existing);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Removed after the clock was read, so the deletion is not part of the figure.
    std::filesystem::remove(out);
    return s;
  }();
  return seconds;
}

void BM_RewrapDvcproHdMovieToDif(benchmark::State& state) {
  const double copy = CopySeconds();
  const std::string out = Dir().FileString("out.dif");
  double total = 0;
  int64_t frames = 0;
  // One frame of sound per channel: 48000 / 25 = 1920 samples. When a frame brings no sound, the
  // vectors still hold the samples of the frame before, or zeros at first.
  std::vector<float> left(1920), right(1920);
  std::vector<uint8_t> standard(2 * 576000);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    CFormatQTHandler h(MediaFile::kQtDv, 3);
    if (h.OpenSrc(Movie().c_str()) != 0) state.SkipWithError("open failed");
    VrkMXFInfoEx info;
    int fields = 0;
    if (h.InitVrkDataEx(&info, &fields, 0, 0, nullptr) != 0) state.SkipWithError("describe failed");
    CRawDVWriter writer(std::make_shared<VrkFormatDataWriterFactoryImpl>(false));
    writer.Open(out);
    WriterInit init;
    init.videoSystem = 3;
    init.bitRate = 100000000;
    writer.Initialize(init);
    CVrkDVCProHelper back(3, 3);
    while (true) {
      int count = 0;
      BlockVideoInfo* vi = nullptr;
      uint8_t* d = nullptr;
      if (h.GetNextVideoData(&count, &vi, &d, nullptr, true) != 0) break;
      BlockAudioInfo* ai = nullptr;
      uint8_t* a = nullptr;
      int af = 0;
      h.GetNextAudioData(&af, &ai, &a);
      // Sound comes by field: field f fills places f * 960 to f * 960 + 959, so the second starts
      // at 960 and two fields fill the vectors.
      for (int f = 0; f < af && a != nullptr; ++f) {
        const uint8_t* blocks = a + static_cast<size_t>(f) * ai->nSize;
        const int blockBytes = ai->nSize / ai->nChannelSlots;
        for (int i = 0; i < 960; ++i) {
          for (int c = 0; c < 2; ++c) {
            // Past a 3-byte block header lie big-endian 24-bit samples. Bit 23 is the sign:
            // 0xFFFFFF - 0x1000000 = -1.
            const uint8_t* s = blocks + c * blockBytes + 3 + 3 * i;
            int32_t v = (s[0] << 16) | (s[1] << 8) | s[2];
            if (v & 0x800000) v -= 0x1000000;
            (c == 0 ? left : right)[static_cast<size_t>(f * 960 + i)] = static_cast<float>(v) / 8388608.0f;
          }
        }
      }
      uint32_t len = 0;
      if (!back.ConvertToStandardLayout(d, static_cast<uint32_t>(vi->nSize), standard.data(), len)) {
        state.SkipWithError("frame not convertible");
        // Leaves only the frame loop; the writer is still closed and the pass still timed.
        break;
      }
      float* channels[2] = {left.data(), right.data()};
      writer.WriteVideoFrame(standard.data(), len, channels, 1920, 2);
      ++frames;
    }
    writer.CloseWriter();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetItemsProcessed(frames);
  // Mean seconds per pass over the copy's seconds: 0.6 s in 3 passes against a 0.1 s copy gives 2.
  state.counters["vs_cp"] = total / static_cast<double>(state.iterations()) / copy;
}
BENCHMARK(BM_RewrapDvcproHdMovieToDif)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
