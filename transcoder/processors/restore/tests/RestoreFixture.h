#pragma once

// Copy and Rewrap jobs run through the real job handler on media files made
// with ffmpeg.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formathandlers/handlers/FormatHandlerFactory.h"
#include "jobs/handler/tests/HandlerFixture.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "jobs/model/QvnDestination.h"
#include "jobs/model/QvnJob.h"
#include "transcoder/processors/restore/RestoreProcessor.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace restoretest {

// A D-10 (IMX 50) MXF of FRAMES frames with four sound channels.
inline std::string D10Args(int frames) {
  return "-f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=r=48000:f=440 -t " +
         std::to_string(frames * 40) + "ms" +
         " " + qvn::testsupport::Mpeg2CbrVideo() +
         "-pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000"
         " -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -q:v 1 -qmin 1 -qmax 12 -dc 10 -ps 1"
         " -flags +ildct+ilme -ac 4 -c:a pcm_s16le -f mxf_d10";
}

// An interlaced XDCAM HD (1080i MPEG-2 4:2:2, 50 Mbit/s) MXF of FRAMES
// frames at PATH, in GOPs of GOP pictures with B pictures when GOP > 1; its
// clip information as the format handler reads it.
inline VrkMXFInfoEx MakeXdcamHd(const std::string& path, int frames, int gop, const std::string& timecode = "") {
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -t " + std::to_string(frames * 40) + "ms" +
                           (timecode.empty() ? "" : " -timecode " + timecode) + " " +
                           qvn::testsupport::Mpeg2CbrVideo() + "-pix_fmt yuv422p -g " + std::to_string(gop) +
                           (gop > 1 ? " -bf 2" : "") +
                           " -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 -flags +ildct+ilme -top 1 -f mxf '" +
                           path + "'");
  VrkMXFInfoEx info;
  std::unique_ptr<CFormatHandler> h(CreateFormatHandler(path.c_str(), 3));
  int fields = 0;
  EXPECT_TRUE(h && h->InitVrkDataEx(&info, &fields, 0, 1, nullptr) == 0) << path;
  return info;
}

// The MD5 of every decoded picture of the first video stream, in order: the
// pictures a player shows, or with STORED every picture the file holds (a
// movie's edit list ignored).
inline std::vector<std::string> FrameMd5s(const std::string& path, bool stored = false) {
  std::vector<std::string> args = {"ffmpeg", "-v", "error"};
  if (stored) args.insert(args.end(), {"-ignore_editlist", "1"});
  args.insert(args.end(), {"-i", path, "-map", "0:v:0", "-f", "framemd5", "-"});
  const auto r = qvn::testsupport::RunCommand(args);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    out.push_back(line.substr(line.find_last_of(',') + 1));
  }
  return out;
}

inline std::string Probe(const std::string& path, const std::string& entries) {
  const auto r = qvn::testsupport::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                               entries, "-of", "default=nw=1:nk=1", path});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string s = r.out;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Keeps what the tests read of a finished job before it is deleted.
class KeepingInitiator : public handler_test::RecordingInitiator {
 public:
  void ReportJobFinished(QUORVANE_JOB* job) override {
    {
      std::lock_guard l(m_keep);
      message = job->xStatus.GetMessage();
      written.clear();
      destCodes.clear();
      for (const auto& d : job->Dests) {
        written.push_back(d.szMediaPath.GetPath());
        destCodes.push_back(d.xStatus.GetCode());
      }
    }
    handler_test::RecordingInitiator::ReportJobFinished(job);
  }
  std::mutex m_keep;
  std::string message;
  std::vector<std::string> written;
  std::vector<int> destCodes;
};

struct RestoreRun {
  explicit RestoreRun(RestoreProcessorOptions options = {}, JobHandlerOptions handlerOptions = {}) {
    JobProcessorTable table;
    AddRestoreProcessor(table, std::move(options));
    handler = std::make_unique<COvxGbJobHandler>(&observer, table,
                                                 handler_test::GeneratedIdOptions("GEN", 10000, std::move(handlerOptions)));
    initiator.SetHandler(handler.get());
    handler->StartJobHandler();
  }
  ~RestoreRun() {
    handler->StopJobHandler();
  }

  // A file destination in the temp folder: its name and extension.
  static void AddFile(QUORVANE_JOB& job, const std::string& folder, const std::string& name, const std::string& ext) {
    QUORVANE_DESTINATION d;
    d.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined(folder + "/"));
    d.szFileNameFormat = name;
    d.fileSettings.szExtension = ext;
    job.AddDestination(d);
  }

  // Queues a job of TYPE over SOURCE and waits for its end; the job's final
  // code, message and its destinations' written paths are kept.
  int Run(QvnJobType type, const std::string& source, const std::function<void(QUORVANE_JOB&)>& edit) {
    QUORVANE_JOB* job = initiator.NewJob();
    job->jobType = type;
    job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(source));
    edit(*job);
    const uint32_t id = job->jobId;
    lastId = id;
    const size_t before = initiator.Count();
    EXPECT_EQ(handler->AddJob(job), 0);
    EXPECT_TRUE(handler_test::WaitUntil([&] { return initiator.Count() == before + 1; }));
    return initiator.CodeOf(id);
  }

  qvn::testsupport::ScopedRoot root;
  qvn::testsupport::TempDir dir{"qvn-restore-"};
  handler_test::RecordingObserver observer;
  KeepingInitiator initiator;
  std::unique_ptr<COvxGbJobHandler> handler;
  uint32_t lastId = 0;
};

}  // namespace restoretest
