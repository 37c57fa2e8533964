// A PAL DV file of 250 frames transcoded to H.264 (H264_MAIN, 8 Mbit/s, GOP
// 12) in MP4 by a transcode job through the job handler (DV source plug-in,
// mixer, enc_h264), against the ffmpeg program with libx264 at the same
// preset, rate and GOP on the same file. Target: job / ffmpeg <= 1.3.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "jobs/handler/JobHandler.h"
#include "jobs/handler/tests/HandlerFixture.h"
#include "jobs/model/QvnJob.h"
#include "transcoder/processors/transcode/TranscodeProcessor.h"
#include "platform/plugin/Plugin.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;

// At 25 frames a second this is ten seconds of picture. The source file, the described durations
// and both fps counters use it, so a change here keeps them in step.
constexpr int kFrames = 250;

// The rate of 8000000 and the interval of 12 match the -b:v 8M and -g 12 given to ffmpeg below.
// Change both sides together, or the ratio compares unequal work.
const char* const kProfile =
    "<VrkEncoder><DllName>enc_h264.dll</DllName><FType>MP4</FType><Extension>.mp4</Extension><VrkEncoderCfg>"
    "<VPreset>H264_MAIN</VPreset><VRate>8000000</VRate><VKeyFrameInterval>12</VKeyFrameInterval><FType>MP4</FType>"
    "</VrkEncoderCfg></VrkEncoder>";

// Makes the DV source in a temporary folder that lives as long as the fixture. If ffmpeg fails,
// made stays false and each benchmark skips itself.
struct Fixture {
  Fixture() {
    qvn::platform::plugin::SetProgramFolder(QVN_PROGRAM_DIR);
    source = dir.File("src.dv");
    made = qvn::testsupport::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25",
                                         "-frames:v", std::to_string(kFrames), "-c:v", "dvvideo", "-pix_fmt", "yuv420p",
                                         "-f", "dv", source.string()})
               .Ok();
  }
  qvn::testsupport::ScopedRoot root;
  qvn::testsupport::TempDir dir{"qvn-transcode-bench-"};
  fs::path source;
  bool made = false;
};

// The static is built on the first call, which both benchmarks make before their loops, so making
// the source is not timed and both read the same file.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

}  // namespace

static void BM_TranscodeJobDvToH264(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.made) return state.SkipWithError("ffmpeg could not make the DV file");
  TranscodeProcessorOptions options;
  options.media.describe = [](const std::string&, XStatusInterface&, MediaDescription& m) {
    m.type = 60;
    m.videoCodec = "vsrc_dv";
    m.videoSystem = 3;
    // Durations count two units a frame: 250 frames are described as 500.
    m.duration = 2 * kFrames;
    m.tcOut = 2 * kFrames;
    return true;
  };
  JobProcessorTable table;
  AddTranscodeProcessor(table, options);
  handler_test::RecordingObserver observer;
  COvxGbJobHandler handler(&observer, table, handler_test::GeneratedIdOptions());
  handler_test::RecordingInitiator initiator(&handler);
  handler.StartJobHandler();
  const fs::path out = f.dir.MakeDir("job");
  for (auto _ : state) {
    QUORVANE_JOB* job = initiator.NewJob();
    // The id and the count are taken before AddJob: the job may be gone once it has finished, and
    // a quick finish must not be counted into the starting value.
    const uint32_t id = job->jobId;
    const size_t before = initiator.Count();
    job->jobType = QvnJobType::kTranscode;
    job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(f.source.string()));
    QUORVANE_DESTINATION d;
    d.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined(out.string() + "/"));
    d.szFileNameFormat = "job";
    d.fileSettings.szExtension = "mp4";
    d.encoderProfileXml = kProfile;
    d.bTranscode = true;
    job->AddDestination(d);
    handler.AddJob(job);
    while (initiator.Count() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (initiator.CodeOf(id) != 0) {
      state.SkipWithError(("the transcode job failed with " + std::to_string(initiator.CodeOf(id))).c_str());
      break;
    }
    state.PauseTiming();
    // Emptying the folder is kept out of the measured time, and every job starts with no earlier
    // output under its name.
    fs::remove_all(out);
    fs::create_directories(out);
    state.ResumeTiming();
  }
  handler.StopJobHandler();
  // The library multiplies this by the iterations and divides by the time: 3 runs of 250 frames in
  // 6 seconds would show 125.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

static void BM_FfmpegLibx264(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.made) return state.SkipWithError("ffmpeg could not make the DV file");
  const fs::path out = f.dir.File("ffmpeg.mp4");
  for (auto _ : state) {
    // Scene-cut key frames and open GOPs are turned off so that the GOP stays at a fixed 12, and
    // -y lets each run overwrite the file of the run before.
    const auto r = qvn::testsupport::RunCommand({"ffmpeg", "-v", "error", "-y", "-i", f.source.string(), "-an", "-c:v",
                                                 "libx264", "-preset", "veryfast", "-b:v", "8M", "-g", "12",
                                                 "-x264-params", "scenecut=0:open-gop=0", out.string()});
    if (!r.Ok()) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

// Real time is needed because the work is done on the handler's threads here and in a child
// process below, which the CPU time of the benchmark's own thread would miss.
BENCHMARK(BM_TranscodeJobDvToH264)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FfmpegLibx264)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
