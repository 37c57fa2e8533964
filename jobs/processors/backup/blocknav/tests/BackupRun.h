/*
 * Builds a whole backup setup for tests. ServedImxClip makes the pictures, packs them with tones
 * into blocks, describes them in a side file and starts the simulator on the result. BackupRun
 * puts a job handler on top, with shortened waits and recording listeners. A test creates the
 * clip, takes a job from NewJob, gives it destinations with AddFile, and lets Run queue it and
 * wait for the final code. FrameMd5s then compares what was written with the clip's reference
 * stream.
 */
#pragma once

// A server clip of ffmpeg-made IMX 50 pictures with PCM audio in 2 MB
// blocks, served by the Ovx server simulator, and backup jobs of it run
// through the real job handler.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "formathandlers/audio/AudioHelpers.h"
#include "formathandlers/helpers/tests/ServerFrames.h"
#include "ftp/tests/OvxSimPeer.h"
#include "jobs/handler/tests/HandlerFixture.h"
#include "jobs/model/QvnDestination.h"
#include "jobs/processors/backup/BackupProcessor.h"
#include "jobs/processors/backup/blocknav/BackupBlockNavigator.h"
#include "jobs/processors/generic/GenericProcessor.h"
#include "mxfmeta/block/VrkMXFBlockWriter.h"
#include "mxfmeta/common/VrkMXFErrors.h"
#include "mxfmeta/tests/BlockWriterFixture.h"
#include "testsupport/testsupport.h"
#include "toolbox/datetime/TcDate.h"

namespace backuptest {

using Bytes = std::vector<std::uint8_t>;
using qvn::testsupport::TempDir;

// The blocks, the side file and the simulator's sequence range all start at this field and have to
// agree. A clip of 12 frames has 24 fields and so runs from 1000 to 1024.
constexpr uint32_t kFirstField = 1000;

// Decoded-frame MD5s of the first video stream of a media file.
inline std::vector<std::string> FrameMd5s(const std::string& path) {
  // The pixel format is fixed so that hashes of files in different wrappers can be compared with
  // each other.
  const auto r = qvn::testsupport::RunCommand(
      {"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-pix_fmt", "yuv422p", "-f", "framemd5", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  std::vector<std::string> out;
  size_t at = 0;
  while (at < r.out.size()) {
    size_t end = r.out.find('\n', at);
    // The last line may lack its newline; it then ends where the text ends, and the step past it
    // finishes the loop.
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    // The hash is the last column of a framemd5 line. A blank after the comma stays in the string,
    // which does no harm as both sides of a comparison are cut the same way.
    const size_t comma = line.rfind(',');
    if (comma != std::string::npos) out.push_back(line.substr(comma + 1));
  }
  return out;
}

// The packed form of a date-timecode as the clip table writes it.
inline std::string PackedHex(const TcDate& date) {
  uint8_t bytes[8] = {};
  date.Encode8(false, bytes);
  static const char* const kDigits = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    // The high half of the byte comes first, so 0xA5 is written as A5 and the 8 bytes give 16
    // characters.
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

inline std::string Probe(const std::string& path, const std::string& entries) {
  // The output options drop section wrappers and key names, leaving the bare values one to a line.
  const auto r = qvn::testsupport::RunCommand(
      {"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1:nk=1", path});
  EXPECT_TRUE(r.Ok()) << r.err;
  return r.out;
}

// The clip: its pictures in an elementary stream (the reference for the
// frame MD5s), its blocks, side file and simulator.
struct ServedImxClip {
  explicit ServedImxClip(int frames, std::vector<std::string> extra = {}) {
    const std::string m2v = dir.FileString("imx.m2v");
    // A group size of 1 makes every picture an intra picture, so the stream can be cut into
    // pictures that decode alone. The fixed rate of 50 Mbit/s at 25 pictures a second comes to
    // about 250,000 bytes a picture, which decides how many blocks a clip of a given length fills.
    const auto r = qvn::testsupport::RunCommand(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x608:rate=25", "-frames:v",
         std::to_string(frames), "-c:v", "mpeg2video", "-g", "1", "-pix_fmt", "yuv422p", "-b:v", "50M", "-minrate",
         "50M", "-maxrate", "50M", "-bufsize", "2000000", "-flags", "+ildct+ilme", "-f", "mpeg2video", m2v});
    if (!r.Ok()) throw std::runtime_error("ffmpeg failed: " + r.err);
    reference = m2v;
    WriteBlocks(serverframes::SplitPictures(serverframes::ReadBytes(m2v)));
    // Two fields to a frame. This has to be set before the side file and the sequence range, which
    // both add it to kFirstField for their OUT.
    fields = static_cast<uint32_t>(frames) * 2;
    std::string side = "<?xml version=\"1.0\"?>\n<DADEVIVAVOD Version=\"12\"><VIDEOFORMAT>1</VIDEOFORMAT><OFFSETTC>0</OFFSETTC>";
    // The short IN (the first field) was recorded at 10:00:00:00 on 2026-12-27.
    side += "<TC_TOD_CURRENT>" + PackedHex(TcDate(0, 2026, 12, 27, 10, 0, 0, 0, 0)) + "</TC_TOD_CURRENT>";
    side += "<IN>" + std::to_string(kFirstField) + "</IN><OUT>" + std::to_string(kFirstField + fields) + "</OUT>";
    side += "<SHORTIN>" + std::to_string(kFirstField) + "</SHORTIN><SHORTOUT>" + std::to_string(kFirstField + fields) +
            "</SHORTOUT><AUDIOMODE>0</AUDIOMODE><VIDEOCOMPRESSIONTYPE>3</VIDEOCOMPRESSIONTYPE><VIDEOCOMPRESSIONRATE>50</VIDEOCOMPRESSIONRATE>"
            "<ASPECTRATIO>2</ASPECTRATIO><SEQ>5</SEQ><NUMCLIPQZL>12</NUMCLIPQZL><CAMERA>B</CAMERA></DADEVIVAVOD>\n";
    dir.WriteFile("side.xml", side);
    // Sequence 5 is the SEQ named in the side file, and its range repeats the IN and OUT given
    // there, so a query for the sequence agrees with the clip's own description.
    std::vector<std::string> args{"--welcome", "220 Vrk FTP Server B: 2 (v) 7.07 (tv) 12", "--block-clip",
                                  "/clips/110A_NEWS.MXF=" + dir.FileString("blocks"), "--put",
                                  "/clips/110A_NEWS.XML=" + dir.FileString("side.xml"), "--seq",
                                  "5=" + std::to_string(kFirstField) + "," + std::to_string(kFirstField + fields) +
                                      ",0,0,0"};
    // Options of the test go last; the fault tests use them to break a transfer or slip in a
    // foreign block.
    args.insert(args.end(), extra.begin(), extra.end());
    // The simulator starts once the blocks and side file it is pointed at have been written.
    sim = std::make_unique<ovxtest::OvxSim>(args);
  }

  void WriteBlocks(const std::vector<Bytes>& pictures) {
    dir.MakeDir("blocks");
    auto pcm = AudioPCMConverter::Create(4, 3);
    VrkMXFBlockWriter w;
    EXPECT_EQ(w.SetBlockType(2), 0u);
    blocktest::Configure(w, 2, 3, 4, 1);
    // The writer fills these buffers through raw pointers. Growing the outer vector moves the
    // inner ones without moving their bytes, so a pointer already handed out stays valid.
    std::vector<Bytes> blocks(1, Bytes(w.GetBlockSize(), 0));
    EXPECT_EQ(w.SetBlockBuffer(blocks.back().data(), blocks.back().size(), 0), 0u);
    EXPECT_EQ(w.SetFirstField(kFirstField), 0u);
    // The first four channels carry PCM; the other twelve entries are zero.
    const int pcmFormats[16] = {1, 1, 1, 1};
    uint64_t clock = 0;
    for (const Bytes& picture : pictures) {
      // The picture is stored behind 512 filler bytes.
      Bytes server(512, 0x5A);
      server.insert(server.end(), picture.begin(), picture.end());
      // One picture lasts 1920 samples, which is 48,000 a second at 25 pictures. The running clock
      // keeps each sine continuous from picture to picture, and the channel number scales its
      // pitch so the four channels differ.
      std::vector<std::vector<float>> tone(4, std::vector<float>(1920));
      for (int ch = 0; ch < 4; ++ch)
        for (size_t i = 0; i < 1920; ++i)
          tone[ch][i] = 0.5f * static_cast<float>(std::sin(0.01 * (ch + 1) * double(clock + i)));
      clock += 1920;
      const float* ptrs[4] = {tone[0].data(), tone[1].data(), tone[2].data(), tone[3].data()};
      EXPECT_EQ(pcm->AddSamples(ptrs, 4, 1920), 0);
      EXPECT_EQ(pcm->BuildFields(2, 0), 0);
      blocktest::Call call;
      call.AddPicture(4, server, 720, 608);
      // The converted audio is cut in two equal pieces, one for each field: bytes 0 to 11,775 and
      // 11,776 to 23,551.
      for (int f = 0; f < 2; ++f)
        call.AddAudio(pcmFormats, Bytes(pcm->outputBuffer.begin() + f * 0x2E00, pcm->outputBuffer.begin() + (f + 1) * 0x2E00), 4);
      uint32_t rc = call.Run(w);
      // A full block is no failure: a new buffer is attached and the same picture is offered once
      // more. If it does not fit an empty block either, the check below fails the test.
      if (rc == VRKMXFERR_INSUFFICIENT_BUFFER || rc == VRKMXFERR_EXT_BLOCK_NEEDED) {
        blocks.emplace_back(w.GetBlockSize(), 0);
        EXPECT_EQ(w.SetBlockBuffer(blocks.back().data(), blocks.back().size(), 0), 0u);
        rc = call.Run(w);
      }
      EXPECT_EQ(rc, 0u);
    }
    for (size_t b = 0; b < blocks.size(); ++b) {
      char name[64];
      // Four digits keep the names in block order, from b0000.blk on; the bad-block test relies on
      // that first name.
      std::snprintf(name, sizeof name, "blocks/b%04u.blk", static_cast<unsigned>(b % 10000));
      dir.WriteFile(name, std::string(blocks[b].begin(), blocks[b].end()));
    }
    blockCount = blocks.size();
  }

  std::string Url() const { return "ftp://" + sim->Server() + "/clips/110A_NEWS.MXF"; }

  // Declared before the simulator, so it is destroyed after it and the served files outlast the
  // server.
  TempDir dir;
  std::string reference;
  uint32_t fields = 0;
  size_t blockCount = 0;
  std::unique_ptr<ovxtest::OvxSim> sim;
};

inline BackupProcessorOptions TestOptions() {
  BackupProcessorOptions o;
  o.makeNavigator = QvnBackup::MakeBlockNavigator;
  // One retry after a millisecond, so a test that provokes failures does not sit through long
  // reconnect pauses.
  o.clientSettings = [] {
    OvxJobSettings s;
    s.retryCount = 1;
    s.retryTimeoutMs = 1;
    return s;
  };
  o.prepareClient = [](COvxFtpClientEx& c) {
    c.SetTimings(ftptest::FastTimings());
    c.SetEchoProbe(std::make_shared<ovxtest::SizedEchoProbe>());
  };
  o.sleep = [](uint32_t) {};
  // The requested time is ignored and the event is polled for 1 ms, so a signalled event is still
  // noticed while idle waits stay short.
  o.wait = [](qvn::platform::Event& e, uint32_t) { return e.Wait(1); };
  o.writeWaitMs = 200;
  return o;
}

// Keeps the final status message of every job too.
class MessageInitiator : public handler_test::RecordingInitiator {
 public:
  using RecordingInitiator::RecordingInitiator;
  void ReportJobFinished(QUORVANE_JOB* job) override {
    {
      // The message is stored before the base class hears of the finish, so it is there when a
      // test waiting for the job's end wakes up. The lock covers the map alone and is released
      // before that call.
      std::lock_guard l(m_mutex);
      messages[job->jobId] = job->xStatus.GetMessage();
    }
    RecordingInitiator::ReportJobFinished(job);
  }
  std::string MessageOf(uint32_t id) {
    std::lock_guard l(m_mutex);
    // An id without a finished job yields an empty text, as the lookup creates the entry.
    return messages[id];
  }

 private:
  std::mutex m_mutex;
  std::map<uint32_t, std::string> messages;
};

// Calls a hook on the job thread at a job event.
class HookObserver : public handler_test::RecordingObserver {
 public:
  void OnJobStatus(QUORVANE_JOB* job, int32_t code, int32_t argument) override {
    // The event is recorded before the hook runs, so the hook already finds it counted.
    RecordingObserver::OnJobStatus(job, code, argument);
    if (onEvent) onEvent(*job, code);
  }
  // Read without a lock on the job thread, so it must be set before the job is queued.
  std::function<void(QUORVANE_JOB&, int32_t)> onEvent;
};

// The handler with the backup processor, and jobs run through it.
struct BackupRun {
  explicit BackupRun(BackupProcessorOptions options = TestOptions()) {
    // The id source and the sleeper are static to the class and affect any handler in the process.
    // Ids count up from GEN10001, which makes them predictable.
    CQvnMetadataHandler::SetIdSource([n = 0](std::string& id) mutable {
      id = "GEN" + std::to_string(10000 + ++n);
      return 0u;
    });
    CQvnMetadataHandler::SetSleeper([](std::chrono::milliseconds) {});
    JobProcessorTable table;
    // The processors go into the table before the handler is built from it, and the handler is
    // started last, when the initiator knows it too.
    AddBackupProcessor(table, std::move(options));
    AddGenericProcessors(table);
    handler = std::make_unique<COvxGbJobHandler>(&observer, table);
    initiator.SetHandler(handler.get());
    handler->StartJobHandler();
  }
  ~BackupRun() {
    // The handler stops first, so that no job is still running when the static id source and
    // sleeper are taken back.
    handler->StopJobHandler();
    CQvnMetadataHandler::SetIdSource({});
    CQvnMetadataHandler::SetSleeper({});
  }

  QUORVANE_JOB* NewJob(const std::string& source) {
    QUORVANE_JOB* job = initiator.NewJob();
    job->jobType = kJobBackup;
    job->szSrcPath = CJobPath(source);
    job->videoSystem = 3;
    return job;
  }
  // A file destination of wrapper type WRAPPER named NAME.EXT in FOLDER.
  static QUORVANE_DESTINATION& AddFile(QUORVANE_JOB& job, const std::string& folder, const std::string& name,
                                       int32_t wrapper, const std::string& ext) {
    // The reference goes back to the caller, who can set further options on it, such as
    // bKeepPartial.
    QUORVANE_DESTINATION& d = job.AddDestinationPath(folder);
    d.szFileNameFormat = name;
    d.fileSettings.targetFormat = wrapper;
    d.fileSettings.szExtension = ext;
    return d;
  }
  // Queues the job and waits for its end; its final code.
  int Run(QUORVANE_JOB* job, const std::function<void(uint32_t)>& during = {}) {
    // Taken before queueing, because from then on the job runs on another thread and its pointer
    // is not used again here.
    const uint32_t id = job->jobId;
    EXPECT_EQ(handler->AddJob(job), 0);
    if (during) during(id);
    // The code -999 stands for a job that has not ended. If the wait runs out, the check fails and
    // that value is returned.
    EXPECT_TRUE(handler_test::WaitUntil([&] { return initiator.CodeOf(id) != -999; }));
    return initiator.CodeOf(id);
  }

  // The handler is given a pointer to the observer and is declared last, so it is destroyed before
  // both listeners.
  HookObserver observer;
  MessageInitiator initiator;
  std::unique_ptr<COvxGbJobHandler> handler;
};

}  // namespace backuptest
