/*
 * Drives whole jobs in-process and reads the resulting pictures back through ffprobe. StepsD10Args
 * gives the arguments that make the source clip. GrabRun queues a job on that clip and blocks
 * until its end is reported. MeanLuma and FrameOfLuma then turn a written JPEG into a frame
 * number, so the level formula in the first and the divisor in the last must change together.
 */
#pragma once

// GrabField (and Copy) jobs run through the real job handler; the media has
// one flat grey level per frame, so a grab tells which frame it shows.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/handler/tests/HandlerFixture.h"
#include "jobs/model/QvnDestination.h"
#include "jobs/model/QvnJob.h"
#include "transcoder/processors/grabfield/GrabFieldProcessor.h"
#include "transcoder/processors/restore/RestoreProcessor.h"
#include "transcoder/processors/restore/tests/RestoreFixture.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace grabtest {

// Date-timecode ticks of one 25i field.
constexpr uint64_t kTicksPerField = 11988;

// A D-10 MXF of FRAMES frames; frame n is flat with luma 16 + 18 n.
inline std::string StepsD10Args(int frames) {
  // Levels climb by 18 from 16, so frame 12 has luma 232 and is the last within the studio maximum
  // of 235; longer clips lose distinct levels. At 25 frames a second a frame lasts 40 ms, hence 10
  // frames ask for 400 ms.
  return "-f lavfi -i \"color=c=black:s=720x608:r=25,geq=lum='16+18*N':cb=128:cr=128,format=yuv422p\" -f lavfi -i "
         "sine=r=48000:f=440 -t " + std::to_string(frames * 40) + "ms"
         " " + qvn::testsupport::Mpeg2CbrVideo() +
         "-pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000"
         " -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -q:v 1 -qmin 1 -qmax 12 -dc 10 -ps 1"
         " -flags +ildct+ilme -ac 4 -c:a pcm_s16le -f mxf_d10";
}

inline double MeanLuma(const std::string& jpg) {
  // signalstats reports the average luma as bare text. Frame 3 is coded as 70, which full range
  // stretches to about 63, and FrameOfLuma maps that back to 3.
  const auto r = qvn::testsupport::RunCommand({"ffprobe", "-v", "error", "-f", "lavfi", "-i", "movie=" + jpg + ",signalstats",
                                               "-show_entries", "frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Output without a leading number converts to 0, which would read as frame 0; the status check
  // above reports a failed probe.
  return std::atof(r.out.c_str());
}

// The frame of the steps a grey level of a JPEG shows (the JPEG holds the
// studio steps stretched to full range).
inline int FrameOfLuma(double luma) { return static_cast<int>(std::lround(luma * 219.0 / 255.0 / 18.0)); }

inline std::string ProbeSize(const std::string& path) {
  const auto r = qvn::testsupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                               "stream=width,height", "-of", "csv=s=x:p=0", path});
  EXPECT_EQ(r.status, 0) << r.err;
  // The separator x yields text such as 720x608; the line end is cut so that callers can compare
  // the whole string.
  std::string s = r.out;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

using restoretest::KeepingInitiator;

struct GrabRun {
  explicit GrabRun(GrabFieldOptions grab = {}, RestoreProcessorOptions restore = {}) {
    JobProcessorTable table;
    AddGrabFieldProcessor(table, std::move(grab));
    AddRestoreProcessor(table, std::move(restore));
    handler = std::make_unique<COvxGbJobHandler>(&observer, table, handler_test::GeneratedIdOptions());
    // The initiator is tied to the handler before the start, so jobs can be created as soon as the
    // constructor returns.
    initiator.SetHandler(handler.get());
    handler->StartJobHandler();
    std::filesystem::create_directories(out);
  }
  ~GrabRun() {
    // Stopped here while the observer and the initiator still exist, since members are destroyed
    // only after this body.
    handler->StopJobHandler();
  }

  static void AddDest(QUORVANE_JOB& job, const std::string& folder, const std::string& name, const std::string& ext) {
    QUORVANE_DESTINATION d;
    d.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined(folder + "/"));
    d.szFileNameFormat = name;
    d.fileSettings.szExtension = ext;
    job.AddDestination(d);
  }

  int Run(const std::string& source, const std::function<void(QUORVANE_JOB&)>& edit,
          QvnJobType type = QvnJobType::kGrabField) {
    QUORVANE_JOB* job = initiator.NewJob();
    job->jobType = type;
    job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(source));
    // Runs after the defaults, so a test can override the type or source as well as add
    // destinations.
    edit(*job);
    // Kept before the job is handed over, so the result lookup needs no access to the job
    // afterwards.
    lastId = job->jobId;
    // Counted before queuing; otherwise a job that finishes at once would already be included and
    // the wait would never see one more.
    const size_t before = initiator.Count();
    EXPECT_EQ(handler->AddJob(job), 0);
    EXPECT_TRUE(handler_test::WaitUntil([&] { return initiator.Count() == before + 1; }));
    return initiator.CodeOf(lastId);
  }

  qvn::testsupport::ScopedRoot root;
  qvn::testsupport::TempDir dir{"qvn-grab-"};
  std::string out = dir.FileString("out");
  handler_test::RecordingObserver observer;
  KeepingInitiator initiator;
  // Declared after the observer and the initiator, so it is destroyed before them.
  std::unique_ptr<COvxGbJobHandler> handler;
  uint32_t lastId = 0;
};

}  // namespace grabtest
