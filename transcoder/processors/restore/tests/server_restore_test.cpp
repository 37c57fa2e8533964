// Copy jobs of media files to clips of an Ovx server simulator.
#include <cstring>
#include <filesystem>

#include "ftp/tests/FtpTestSupport.h"
#include "ftp/tests/OvxSimPeer.h"
#include "transcoder/processors/restore/tests/RestoreFixture.h"
#include "transcoder/processors/restore/tests/FastServerWriters.h"
#include "formathandlers/handlers/FormatHandlerFactory.h"
#include "mxfmeta/native/VrkMXFBlockReader.h"
#include "vrkdatareader/factory/MediaFileOps.h"
#include "vrktranscoder/vrkformatwriterex/block/OvxFtpFormatWriter.h"
#include "transcoder/processors/restore/RestoreWriterFactories.h"

namespace {

using namespace restoretest;

// A full clip name: id, UmID and clip name.
const std::string kClipName = "0000777_UMID0777_Restored from a file    .CLP";

// A clip file the simulator holds, read back over FTP.
std::string Received(const ovxtest::OvxSim& sim, const std::string& path) {
  ovxtest::TestOvxClient c;
  if (c.OpenOvxClip("ftp://" + sim.Server() + path, true) != 0) return {};
  if (c.OpenClipFile(kFtpTransferRetrieve, 0) != 0) return {};
  std::string data(64 * 0x200000, '\0');
  std::uint32_t read = 0;
  c.FtpReadFileWithRate(data.data(), static_cast<std::uint32_t>(data.size()), &read, 0);
  c.CloseClip(false);
  data.resize(read);
  return data;
}

// The pictures of every block of a clip file, one after the other.
std::string Pictures(const std::string& clip, size_t blockSize, int& count) {
  std::string out;
  count = 0;
  for (size_t at = 0; at + blockSize <= clip.size(); at += blockSize) {
    VrkMXFBlockReader r;
    const auto* block = reinterpret_cast<const std::uint8_t*>(clip.data() + at);
    if (r.SetBlockBuffer(block, static_cast<uint32_t>(blockSize), 0) != 0) break;
    const Bavd* d = r.GetDescriptor();
    if (d == nullptr) break;
    for (int i = 0; i < d->GetRecordCount(); ++i, ++count) {
      const BavdPictureRecord* rec = d->GetPictureRecord(i);
      out.append(reinterpret_cast<const char*>(block + d->GetDataStart() + rec->m_dwOffset), rec->m_dwSize);
    }
  }
  return out;
}

// The clip information the source's handler gives, as a request would carry it.
VrkMXFInfoEx HandlerInfoOf(const std::string& path) {
  std::unique_ptr<CFormatHandler> h(CreateFormatHandler(path.c_str(), 3));
  VrkMXFInfoEx info;
  int fields = 0;
  if (h) {
    EXPECT_EQ(h->InitVrkDataEx(&info, &fields, 0, 1, nullptr), 0);
  }
  return info;
}

std::string StoredClip(const ovxtest::OvxSim& sim) {
  for (const auto& l : sim.Commands())
    if (l.rfind("STOR ", 0) == 0 && l.find(".XML") == std::string::npos) return l.substr(5);
  return {};
}

TEST(RestoreToServer, D10FileCopiedToAServerClipCarriesEveryPicture) {
  ftptest::ScopedFtpRecovery flags(true);
  ovxtest::OvxSim sim;
  RestoreRun run(FastServerWriters());
  const std::string src = run.dir.FileString("d10.mxf");
  qvn::testsupport::Ffmpeg(D10Args(12) + " '" + src + "'");
  const int code = run.Run(QvnJobType::kCopy, src, [&](QUORVANE_JOB& job) {
    QUORVANE_DESTINATION& d = job.AddDestinationPath("ftp://" + sim.Server() + "/clips/" + kClipName);
    d.bDestIsClip = true;
  });
  ASSERT_EQ(code, 0) << run.initiator.message;
  const std::string clip = StoredClip(sim);
  ASSERT_FALSE(clip.empty());
  EXPECT_EQ(ovxtest::Count(sim.Commands(), "STOR " + clip.substr(0, clip.size() - 4) + ".XML"), 1u);

  int count = 0;
  const std::string received = Received(sim, "/clips/" + clip);
  const std::string stored = Pictures(received, received.size() % 0x800000 == 0 ? 0x800000 : 0x200000, count);
  EXPECT_EQ(count, 12);
  // The pictures as an elementary stream decode to the source's pictures.
  const std::string m2v = run.dir.FileString("stored.m2v");
  run.dir.WriteFile("stored.m2v", stored);
  EXPECT_EQ(FrameMd5s(m2v), FrameMd5s(src));
}

}  // namespace

namespace {

// The multi-stream refusal is for files and transcodes: server clips take such a source.
TEST(RestoreToServer, DualLinkSourceGoesToAServerClip) {
  ftptest::ScopedFtpRecovery flags(true);
  ovxtest::OvxSim sim;
  RestoreRun run(FastServerWriters());
  const std::string src = run.dir.FileString("d10.mxf");
  qvn::testsupport::Ffmpeg(D10Args(12) + " '" + src + "'");
  const int code = run.Run(QvnJobType::kCopy, src, [&](QUORVANE_JOB& job) {
    VrkMXFInfoEx info = HandlerInfoOf(src);
    info.m_nVideoType = 1;
    job.metaDataHandler.SetClipInfo(info);
    QUORVANE_DESTINATION& d = job.AddDestinationPath("ftp://" + sim.Server() + "/clips/");
    d.bDestIsClip = true;
  });
  EXPECT_EQ(code, 0) << run.initiator.message;
  EXPECT_FALSE(StoredClip(sim).empty());
}

// The server closes the control connection while the clip is written: the
// job fails, the half clip is deleted over a new connection, and the same
// job run again (the server no longer drops) completes.
TEST(RestoreToServer, DroppedControlConnectionFailsDeletesThePartialClipAndARunAgainCompletes) {
  ftptest::ScopedFtpRecovery flags(true);
  ovxtest::OvxSim sim({"--drop-control-after", "10", "--drop-control-once"});
  LogCapture restoreLog("quorvane.jobs.restore");
  // The clip deletion's own connection on a fast test client.
  JobHandlerOptions handlerOptions;
  handlerOptions.media.makeOvxFtpClient = [] { return std::make_unique<ovxtest::TestOvxClient>(); };
  RestoreRun run(FastServerWriters(), std::move(handlerOptions));
  const std::string src = run.dir.FileString("d10.mxf");
  qvn::testsupport::Ffmpeg(D10Args(12) + " '" + src + "'");
  auto job = [&](QUORVANE_JOB& j) {
    // A clip folder the media-file operations know as a server's.
    QUORVANE_DESTINATION& d = j.AddDestinationPath("ftp://" + sim.Server() + "/Id/Louth/");
    d.bDestIsClip = true;
  };
  // The writer reports the lost server to its destination, which fails the job.
  EXPECT_EQ(run.Run(QvnJobType::kCopy, src, job), 4100) << run.initiator.message;
  ASSERT_EQ(run.initiator.destCodes.size(), 1u);
  EXPECT_EQ(run.initiator.destCodes[0], 4100);
  const auto first = sim.Commands();
  // The drop, then a connection of its own that deletes the clip.
  size_t logins = 0, deleteAt = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    if (first[i] == "USER ovx") ++logins;
    if (first[i].rfind("DELE ", 0) == 0) deleteAt = logins;
  }
  std::string all;
  for (const auto& l : first) all += l + "\n";
  EXPECT_GE(deleteAt, 2u) << "no DELE on a new connection\n" << all << restoreLog.Text();

  EXPECT_EQ(run.Run(QvnJobType::kCopy, src, job), 0) << run.initiator.message;
  const std::string clip = StoredClip(sim);
  int count = 0;
  const std::string received = Received(sim, "/Id/Louth/" + clip);
  Pictures(received, received.size() % 0x800000 == 0 ? 0x800000 : 0x200000, count);
  EXPECT_EQ(count, 12);
}

}  // namespace

namespace {

// The clip deletions' own connections on fast test clients.
JobHandlerOptions FastDeleteClients() {
  JobHandlerOptions options;
  options.media.makeOvxFtpClient = [] { return std::make_unique<ovxtest::TestOvxClient>(); };
  return options;
}

// The server dies while the clip's only block is written at the end: the
// job fails (it wrote every frame, but the server holds none of them) and
// keeps no half clip.
TEST(RestoreToServer, AClosingWriteTheServerDiesInFailsTheJob) {
  ftptest::ScopedFtpRecovery flags(true);
  ovxtest::OvxSim sim({"--abort-close", "1000000", "--lerr-none", "refuse"});
  RestoreRun run(FastServerWriters(), FastDeleteClients());
  const std::string src = run.dir.FileString("d10.mxf");
  qvn::testsupport::Ffmpeg(D10Args(12) + " '" + src + "'");
  const int code = run.Run(QvnJobType::kCopy, src, [&](QUORVANE_JOB& j) {
    QUORVANE_DESTINATION& d = j.AddDestinationPath("ftp://" + sim.Server() + "/Id/Louth/");
    d.bDestIsClip = true;
  });
  EXPECT_NE(code, 0) << run.initiator.message;
  EXPECT_NE(code, 10);
  ASSERT_EQ(run.initiator.destCodes.size(), 1u);
  EXPECT_NE(run.initiator.destCodes[0], 0);
  const std::string clip = StoredClip(sim);
  ASSERT_FALSE(clip.empty());
  EXPECT_EQ(ovxtest::Count(sim.Commands(), "DELE " + clip), 1u);
}

// A copy cancelled part-way leaves no clip on the server whose table claims
// the whole source while it holds the few pictures written.
TEST(RestoreToServer, ACancelledCopyLeavesNoClipClaimingMoreThanItHolds) {
  ftptest::ScopedFtpRecovery flags(true);
  ovxtest::OvxSim sim;
  RestoreProcessorOptions options = FastServerWriters();
  RestoreRun* self = nullptr;
  options.afterIteration = [&self](int i) {
    if (i == 3) self->handler->CancelJob(self->lastId);
  };
  RestoreRun run(options, FastDeleteClients());
  self = &run;
  const std::string src = run.dir.FileString("d10.mxf");
  qvn::testsupport::Ffmpeg(D10Args(40) + " '" + src + "'");
  const int code = run.Run(QvnJobType::kCopy, src, [&](QUORVANE_JOB& j) {
    QUORVANE_DESTINATION& d = j.AddDestinationPath("ftp://" + sim.Server() + "/Id/Louth/");
    d.bDestIsClip = true;
  });
  EXPECT_EQ(code, 10) << run.initiator.message;
  const std::string clip = StoredClip(sim);
  ASSERT_FALSE(clip.empty());
  EXPECT_EQ(ovxtest::Count(sim.Commands(), "DELE " + clip), 1u);
  EXPECT_TRUE(Received(sim, "/Id/Louth/" + clip).empty()) << "the partial clip is still on the server";
}

// A kept partial copy: the clip stays, and its table claims only the fields
// of the pictures it holds.
TEST(RestoreToServer, AKeptPartialCopyEndsItsTableAtTheLastPictureHeld) {
  ftptest::ScopedFtpRecovery flags(true);
  ovxtest::OvxSim sim;
  RestoreProcessorOptions options = FastServerWriters();
  RestoreRun* self = nullptr;
  options.afterIteration = [&self](int i) {
    if (i == 24) self->handler->CancelJob(self->lastId);
  };
  RestoreRun run(options, FastDeleteClients());
  self = &run;
  const std::string src = run.dir.FileString("d10.mxf");
  qvn::testsupport::Ffmpeg(D10Args(40) + " '" + src + "'");
  const int code = run.Run(QvnJobType::kCopy, src, [&](QUORVANE_JOB& j) {
    QUORVANE_DESTINATION& d = j.AddDestinationPath("ftp://" + sim.Server() + "/Id/Louth/");
    d.bDestIsClip = true;
    d.bKeepPartial = true;
  });
  EXPECT_EQ(code, 10) << run.initiator.message;
  const std::string clip = StoredClip(sim);
  ASSERT_FALSE(clip.empty());
  EXPECT_EQ(ovxtest::Count(sim.Commands(), "DELE " + clip), 0u);
  const std::string received = Received(sim, "/Id/Louth/" + clip);
  int count = 0;
  Pictures(received, received.size() % 0x800000 == 0 ? 0x800000 : 0x200000, count);
  EXPECT_GT(count, 0);
  EXPECT_LT(count, 40);
  const std::string table = Received(sim, "/Id/Louth/" + clip.substr(0, clip.size() - 4) + ".XML");
  auto element = [&table](const std::string& name) {
    const auto a = table.find("<" + name + ">");
    const auto b = table.find("</" + name + ">");
    return a == std::string::npos || b == std::string::npos ? -1L
                                                            : std::stol(table.substr(a + name.size() + 2, b - a - name.size() - 2));
  };
  EXPECT_EQ(element("OUT") - element("IN"), 2L * count) << table;  // interlaced: two fields a picture
  EXPECT_LE(element("SHORTOUT"), element("OUT")) << table;
}

// A copy with a later destination to be re-encoded, where the job has no
// decoder to re-encode with: refused at set-up, nothing half written.
TEST(RestoreToServer, AReEncodingDestinationWithoutDecoderIsRefused) {
  ftptest::ScopedFtpRecovery flags(true);
  ovxtest::OvxSim sim;
  RestoreRun run(FastServerWriters());
  const std::string src = run.dir.FileString("d10.mxf");
  qvn::testsupport::Ffmpeg(D10Args(4) + " '" + src + "'");
  const std::string out = run.dir.FileString("out");
  std::filesystem::create_directories(out);
  for (const QvnJobType type : {QvnJobType::kCopy, QvnJobType::kRewrap}) {
    SCOPED_TRACE(type);
    const int code = run.Run(type, src, [&](QUORVANE_JOB& j) {
      if (type == QvnJobType::kCopy) {
        j.AddDestinationPath("ftp://" + sim.Server() + "/clips/").bDestIsClip = true;
      } else {
        RestoreRun::AddFile(j, out, "first", "mov");
      }
      RestoreRun::AddFile(j, out, "encoded", "mp4");
      j.Dests.back().bTranscode = true;
    });
    EXPECT_EQ(code, 4010) << run.initiator.message;
    EXPECT_NE(run.initiator.message.find("Failed to append target"), std::string::npos) << run.initiator.message;
  }
}

// A server clip to be encoded through an inline profile: by the time the
// writers are asked for, the destination carries the profile's plug-in and
// channel routing, and stays a server clip.
TEST(RestoreToServer, AnEncodedClipDestinationCarriesItsProfileToTheWriters) {
  ftptest::ScopedFtpRecovery flags(true);
  ovxtest::OvxSim sim;
  std::string dll, channels;
  int targetFormat = -1;
  RestoreProcessorOptions options = FastServerWriters();
  const auto fast = options.writerFactories;
  options.writerFactories = [&, fast](QUORVANE_JOB& job) {
    const QUORVANE_DESTINATION& d = job.Dests.front();
    if (d.profileSummary) {
      dll = d.profileSummary->dllName;
      channels = d.profileSummary->channelsOut;
    }
    targetFormat = qvn::media::Code(d.fileSettings.targetFormat);
    return fast(job);
  };
  RestoreRun run(options);
  const std::string src = run.dir.FileString("d10.mxf");
  qvn::testsupport::Ffmpeg(D10Args(4) + " '" + src + "'");
  run.Run(QvnJobType::kCopy, src, [&](QUORVANE_JOB& j) {
    QUORVANE_DESTINATION& d = j.AddDestinationPath("ftp://" + sim.Server() + "/clips/");
    d.bDestIsClip = true;
    d.SetTranscoding(true);
    d.encoderProfileXml =
        "<Profile><VrkEncoder><DllName>enc_none.dll</DllName><ChannelsOut>1 0</ChannelsOut>"
        "<FType>AVI</FType><VrkEncoderCfg/></VrkEncoder></Profile>";
  });
  EXPECT_EQ(dll, "enc_none.dll");
  EXPECT_EQ(channels, "1 0");
  EXPECT_EQ(targetFormat, 5);
}

}  // namespace
