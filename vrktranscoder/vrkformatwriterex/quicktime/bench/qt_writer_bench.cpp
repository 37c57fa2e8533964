// QuickTime movies written from frames in memory (DNxHD, DV, ProRes HQ,
// XDCAM HD) against ffmpeg's stream copy of the same essence into a movie;
// the counter "ratio" is ffmpeg's time divided by ours (above 1: faster).
// And the movie atom of a 24-hour movie.

#include "testsupport/testsupport.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTCodecWriters.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTProResWriter.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTXDCAMWriter.h"

#include <benchmark/benchmark.h>
#include <log4cxx/logger.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace {

namespace ts = qvn::testsupport;
using Clock = std::chrono::steady_clock;

// The same coded frames in two forms: a movie for ffmpeg to copy and separate packets for our
// writer, so both sides handle the same pictures.
struct Essence {
  std::string source;  // a movie made by ffmpeg
  std::vector<std::string> frames;
};

struct Env {
  // Only warnings and above are logged, which keeps routine messages out of the measured times.
  Env() { log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getWarn()); }
  ts::TempDir dir;

  // Encodes a test pattern with ffmpeg, asks ffprobe where each video packet lies and cuts those
  // byte ranges out of the file. The frames therefore come in the order they are stored, which is
  // coded order when there are B pictures. Throws if the encode fails.
  Essence Make(const std::string& name, const std::string& args, int frames) {
    Essence e;
    e.source = dir.File(name + ".mov");
    const auto r = ts::RunShell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=rate=25 -frames:v " +
                                std::to_string(frames) + " " + args + " -an '" + e.source + "'");
    if (!r.Ok()) throw std::runtime_error("ffmpeg: " + r.err);
    const std::string file = ts::ReadFile(e.source);
    // ffprobe prints fields in its own order, size before pos, whatever order is asked for. A line
    // "4096,48" means 4096 bytes starting at byte 48.
    const auto probe = ts::RunShell("ffprobe -v error -select_streams v:0 -show_entries packet=pos,size -of csv=p=0 '" +
                                    e.source + "'");
    std::istringstream in(probe.out);
    std::string line;
    while (std::getline(in, line)) {
      unsigned long long size = 0, pos = 0;
      // Lines that do not hold two numbers are skipped.
      if (std::sscanf(line.c_str(), "%llu,%llu", &size, &pos) == 2) e.frames.push_back(file.substr(pos, size));
    }
    return e;
  }
};

Env& E() {
  // Built on first use and shared by all benchmarks, so their movies go to one temporary
  // directory.
  static Env env;
  return env;
}

// Times one ffmpeg stream copy, then our writer once per iteration, and reports the two as a
// ratio. The make argument is a plain function pointer, so the lambdas passed for it cannot
// capture anything; adjust may be null.
template <class Writer>
void WriteMovie(benchmark::State& state, const Essence& e, std::unique_ptr<Writer> (*make)(),
                void (*adjust)(WriterInit&) = nullptr) {
  const std::string out = E().dir.File("ours.mov");
  const std::string copy = E().dir.File("ffmpeg.mov");
  const auto t0 = Clock::now();
  const auto r = ts::RunShell("ffmpeg -nostdin -v error -y -i '" + e.source + "' -c copy -f mov '" + copy + "'");
  // Wall-clock time, including the start of the ffmpeg process. It is taken once per call, outside
  // the benchmark loop.
  const double ffmpeg = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!r.Ok()) state.SkipWithError("ffmpeg stream copy failed");
  double ours = 0;
  int runs = 0;
  for (auto _ : state) {
    // The measured span covers construction, opening, all frames and closing. The writer's
    // destructor runs after the clock has been read.
    const auto s = Clock::now();
    auto w = make();
    WriterInit init;
    init.videoSystem = 3;
    init.startTimecode = CTimeCode(0u, VrkTbx::VS_PAL);
    // The length is given as two units per frame, so 100 frames give 200.
    init.length = static_cast<std::uint32_t>(e.frames.size() * 2);
    if (adjust) adjust(init);
    if (w->Open(out) != 0 || w->Initialize(init) != 0) state.SkipWithError("open failed");
    // Null channels with zero samples and channels: these movies are written without sound.
    for (const auto& f : e.frames)
      w->WriteVideoFrame(reinterpret_cast<const std::uint8_t*>(f.data()), static_cast<std::uint32_t>(f.size()), nullptr,
                         0, 0);
    w->CloseWriter();
    ours += std::chrono::duration<double>(Clock::now() - s).count();
    ++runs;
  }
  // The mean of our runs is the divisor: 0.3 s for ffmpeg against two runs totalling 0.2 s gives
  // 0.3 / 0.1 = 3. With no runs the counter is 0, which avoids a division by zero.
  state.counters["ratio"] = runs ? ffmpeg / (ours / runs) : 0;
  // Throughput is based on the size of the source movie, container included, not on the sum of the
  // frames.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(ts::ReadFile(e.source).size()));
}

void BM_DnxhdMovie(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles on an
  // iteration count; encoding happens only on the first call. The frame count is fixed by that
  // call too, so a second Arg would reuse the same frames.
  static const Essence e = E().Make("dnx", "-s 1920x1080 -c:v dnxhd -b:v 115M -pix_fmt yuv422p",
                                    static_cast<int>(state.range(0)));
  WriteMovie<CQTDNxHDWriter>(state, e, [] { return std::make_unique<CQTDNxHDWriter>(kQTSelfContained); });
}
// Real time makes waiting for the disk count, in line with the wall-clock time taken for ffmpeg.
BENCHMARK(BM_DnxhdMovie)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DvMovie(benchmark::State& state) {
  static const Essence e = E().Make("dv", "-s 720x576 -c:v dvvideo -pix_fmt yuv422p", static_cast<int>(state.range(0)));
  WriteMovie<CQTDVWriter>(state, e, [] { return std::make_unique<CQTDVWriter>(kQTSelfContained, 2); });
}
BENCHMARK(BM_DvMovie)->Arg(250)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProResHqMovie(benchmark::State& state) {
  static const Essence e =
      E().Make("prores", "-s 1920x1080 -c:v prores_ks -profile:v 3", static_cast<int>(state.range(0)));
  // The only movie here that needs the adjust step: size and bit rate are set on top of the common
  // settings.
  WriteMovie<CQTProResWriter>(
      state, e, [] { return std::make_unique<CQTProResWriter>(kQTSelfContained); },
      [](WriterInit& init) {
        init.width = 1920;
        init.height = 1080;
        init.bitRate = 184000000;
      });
}
BENCHMARK(BM_ProResHqMovie)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XdcamMovie(benchmark::State& state) {
  // GOPs of 12 with up to two B pictures in a row make coded and display order differ, so the
  // composition offsets and the reordering are exercised, unlike in the other three movies.
  static const Essence e = E().Make("xdcam",
                                    "-s 1920x1080 " + ts::Mpeg2CbrVideo() +
                                    "-pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M "
                                    "-bufsize 17825792 -g 12 -bf 2 -flags +ildct+ilme",
                                    static_cast<int>(state.range(0)));
  WriteMovie<CQTXDCAMWriter>(state, e, [] { return std::make_unique<CQTXDCAMWriter>(0); });
}
BENCHMARK(BM_XdcamMovie)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();

// Discards the bytes: only the tables of a day of frames are kept.
class NullWriter : public IVrkDataWriter {
 public:
  int Open(const std::string&, std::uint32_t) override { return 0; }
  int Close() override { return 0; }
  int WriteData(const void*, std::uint32_t length, std::uint32_t& written) override {
    // The full length must be reported as written, or a caller that checks it would see a short
    // write.
    written = length;
    return 0;
  }
  int SeekPos(std::uint64_t) override { return 0; }
  bool IsOpen() const override { return true; }
  void DeleteFile(const std::string&) override {}
  std::string GetFileName() const override { return "null.mov"; }
  void SetReportHandler(VrkCommon::IReportHandler*) override {}
};

// Each overload gives a fresh NullWriter, so whichever one the movie writer calls, no file is
// created.
class NullFactory : public IVrkFormatDataWriterFactory {
 public:
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string&, VrkCommon::IReportHandler*) override { return std::make_unique<NullWriter>(); }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string&, std::uint32_t, std::uint32_t,
                                                   VrkCommon::IReportHandler*, std::uint32_t) override { return std::make_unique<NullWriter>(); }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string&, std::uint32_t, std::uint32_t,
                                                   VrkCommon::IReportHandler*) override { return std::make_unique<NullWriter>(); }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string&, std::uint32_t, std::uint32_t) override { return std::make_unique<NullWriter>(); }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string&, std::uint32_t, VrkCommon::IReportHandler*,
                                                   std::uint32_t) override { return std::make_unique<NullWriter>(); }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string&, std::uint32_t, VrkCommon::IReportHandler*) override { return std::make_unique<NullWriter>(); }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string&, std::uint32_t) override { return std::make_unique<NullWriter>(); }
  void AddAlias(const std::string&, const std::string&) override {}
  int GetLastError() const override { return 0; }
};

// No fragments: the benchmark builds the one final movie atom itself.
class DayWriter : public CQTDVWriter {
 public:
  DayWriter() : CQTDVWriter(kQTSelfContained, 2) {}
  // Closing here, not in a base destructor, lets virtual calls still reach this class.
  ~DayWriter() override { QTCloseFile(); }
  bool CanWriteFragments() override { return false; }
};

void BM_MoovOf24Hours(benchmark::State& state) {
  // Filled once and reused by later calls. It is never deleted, so the destructor does not run and
  // the movie stays open with its tables in memory.
  static DayWriter* w = [] {
    auto* writer = new DayWriter();
    writer->QTOpenFile(nullptr, "day.mov", std::make_shared<NullFactory>());
    WriterInit init;
    init.videoSystem = 3;
    // Two stereo tracks with a token of sound per frame: the sound tables
    // have a day's chunks without converting a day of samples.
    init.audioChannels = 4;
    init.stereo = true;
    init.startTimecode = CTimeCode(0u, VrkTbx::VS_PAL);
    writer->Initialize(init);
    // All four channel pointers share this one two-sample buffer.
    std::vector<float> a(2, 0.25f);
    std::vector<float*> ch(4, a.data());
    const std::uint8_t frame[16] = {};
    // 24 x 3600 x 25 is 2,160,000 frames. With two samples each, every channel gets 4,320,000
    // samples. The picture is 16 zero bytes, as only its table entries matter.
    for (int i = 0; i < 24 * 3600 * 25; ++i) writer->WriteVideoFrame(frame, sizeof frame, ch.data(), 2, 4);
    return writer;
  }();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Both building the atom tree and serialising it are measured; the tree is built anew in each
    // iteration from the same tables.
    auto moov = w->BuildMoovAtom(true);
    const std::string s = moov->Serialize();
    bytes = s.size();
    // Keeps the optimiser from dropping the serialised bytes, which are otherwise used only for
    // their size.
    benchmark::DoNotOptimize(s.data());
  }
  state.counters["moov_bytes"] = static_cast<double>(bytes);
}
// A fixed count of five replaces the library's own search for an iteration count.
BENCHMARK(BM_MoovOf24Hours)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
