// An Update of a running backup of a growing clip: the clip's bytes past the
// recorded point are not there yet, so the backup is still reading when the
// Update comes; "stop now" ends it at the recording's end the server reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sim/ovxftp/OvxFtpClipMaker.h"
#include "sim/ovxftp/OvxFtpGopClipMaker.h"
#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

// A D-10 frame is about 310 KB and the backup reads 8 MB blocks: the OUT
// moves between blocks, and the recording's end lies past the second block,
// wherever the Update is taken in.
constexpr int kRecorded = 100;  // frames on the server in the end
constexpr int kNewOut = 75;     // frames up to the recording's end the server reports

// The server holds every RETR after 9 MB (past the first block) until the
// test's clock moves; the clip's sequence (0: a clip table without one)
// ends at field 1800000 + 2 * kNewOut.
class GrowingCase : public E2eCase {
 protected:
  OvxServer server{program.Scratch().Path(),
                   {"--hold-data", "9437184", "--seq", "0=1800000," + std::to_string(1800000 + 2 * kNewOut) + ",0,0,0"}};

  // Moves the recording on: the held data goes on.
  void Record() const {
    const auto r = qvn::testsupport::RunCommand({"curl", "-s", "--disable-epsv", "--max-time", "10", "-Q",
                                                 "SITE SIMCLOCK 50",
                                                 "ftp://ovx:ovx@127.0.0.1:" + std::to_string(server.Port()) + "/"});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  void BackupEndsAtTheUpdatedOut(const std::string& boundaries);
};

// An Update of the running backup with these boundaries ends it at kNewOut frames.
void GrowingCase::BackupEndsAtTheUpdatedOut(const std::string& boundaries) {
  const fs::path source = Fixture("src.mxf", MakeD10, kRecorded);
  ASSERT_TRUE(Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(server.Ref(), "111A")})).Done())
      << Report();

  const int64_t backup = NextId();
  const SoapReply posted = program.PostJob(TransferEnvelope(
      backup, Source::Clip(server.Ref(), "111A"), {Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "growing")}));
  ASSERT_EQ(posted.httpStatus, 200) << posted.body;
  ASSERT_FALSE(posted.IsFault()) << posted.body;
  // Reading the clip, held at what is recorded so far.
  ASSERT_TRUE(WaitForCommand(server, "RETR", ".CLP")) << JobReport(program, backup);

  const std::string update = JobEnvelope("Update", "qvn:UpdateJob\" jobId=\"" + std::to_string(backup), boundaries, NextId());
  const auto updated = Run(update);
  ASSERT_TRUE(updated.Done()) << Report();
  EXPECT_EQ(updated.statusCode, 0) << updated.line;

  Record();
  const auto done = WaitForJob(program, backup);
  ASSERT_TRUE(done) << JobReport(program, backup);
  ASSERT_TRUE(done->Done()) << JobReport(program, backup);
  EXPECT_EQ(done->jobType, "Backup");

  const auto written = FilesIn("C:\\e2e\\out");
  ASSERT_EQ(written.size(), 1u) << JobReport(program, backup);
  EXPECT_EQ(MediaInfo(written[0], "General;%Format_Profile%").find("OP-1a"), 0u);
  const MediaFacts facts = Probe(written[0]);
  EXPECT_EQ(facts.videoCodec, "mpeg2video");
  EXPECT_EQ(facts.frames, kNewOut);
  EXPECT_EQ(facts.timecode, "10:00:00:00");
  const auto frames = FrameMd5s(source);
  ASSERT_GE(frames.size(), static_cast<size_t>(kNewOut));
  EXPECT_EQ(FrameMd5s(written[0]), std::vector<std::string>(frames.begin(), frames.begin() + kNewOut));
}

TEST_F(GrowingCase, AnUpdateMovesTheOutOfARunningBackup) {
  BackupEndsAtTheUpdatedOut(
      "<Boundaries xsi:type=\"entities:BoundariesTC64\" tcSystem=\"pal\" tcType=\"0\">"
      "<ShortOut xsi:type=\"entities:TC64ByName\" name=\"Now\"/></Boundaries>");
}

// 32-bit positions carry no timecode kind: they move the OUT of a backup
// whose kind was taken from its clip.
TEST_F(GrowingCase, AnUpdateWith32BitPositionsMovesTheOut) {
  BackupEndsAtTheUpdatedOut(
      "<Boundaries xsi:type=\"entities:BoundariesTC32\" tcSystem=\"pal\">"
      "<ShortOut xsi:type=\"entities:TC32Specified\" timecode=\"10:00:03:00\"/></Boundaries>");
}

// An Update that comes once a backup has read up to its OUT (here while it
// says goodbye to a slow server) cannot move it: it is refused, not
// reported done.
TEST_F(E2eCase, AnUpdateAfterTheBackupReadItsOutIsRefused) {
  OvxServer late(program.Scratch().Path() / "late", {"--late-reply", "QUIT=4000"});
  const fs::path source = Fixture("src.mxf", MakeD10, 10);  // one server block
  ASSERT_TRUE(Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(late.Ref(), "111A")})).Done())
      << Report();
  const auto quits = [&late] {
    const auto commands = late.Commands();
    return std::count_if(commands.begin(), commands.end(), [](const std::string& l) { return l.rfind("QUIT", 0) == 0; });
  };
  const auto before = quits();

  const int64_t backup = NextId();
  const SoapReply posted = program.PostJob(TransferEnvelope(
      backup, Source::Clip(late.Ref(), "111A"), {Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "whole")}));
  ASSERT_EQ(posted.httpStatus, 200) << posted.body;
  ASSERT_FALSE(posted.IsFault()) << posted.body;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (quits() == before && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(quits(), before) << JobReport(program, backup);

  const auto updated = Run(JobEnvelope("Update", "qvn:UpdateJob\" jobId=\"" + std::to_string(backup),
                                       "<Boundaries xsi:type=\"entities:BoundariesTC32\" tcSystem=\"pal\">"
                                       "<ShortOut xsi:type=\"entities:TC32Specified\" timecode=\"10:00:00:10\"/>"
                                       "</Boundaries>",
                                       NextId()));
  EXPECT_EQ(updated.status, "Failed") << updated.line;
  EXPECT_EQ(updated.statusCode, 51) << updated.line;
  const auto done = WaitForJob(program, backup);
  ASSERT_TRUE(done) << JobReport(program, backup);
  ASSERT_TRUE(done->Done()) << JobReport(program, backup);
  const auto written = FilesIn("C:\\e2e\\out");
  ASSERT_EQ(written.size(), 1u) << JobReport(program, backup);
  EXPECT_EQ(Probe(written[0]).frames, 10);
}

// An XDCAM HD clip still being recorded (long GOPs in 8 MB blocks, the
// first block only recorded when the backup starts): the backup waits at the
// recorded end while the clip grows and ends, once the recording stops, with
// every picture of the clip.
TEST_F(E2eCase, AGrowingXdcamHdClipIsBackedUpWithEveryPicture) {
  constexpr int kPictures = 48;  // more than one 8 MB block at 50 Mb/s
  constexpr uint32_t kIn = 1800000;
  const fs::path dir = program.Scratch().Path() / "made";
  fs::create_directories(dir);
  const fs::path mxf = dir / "src.mxf", es = dir / "src.m2v";
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(kPictures) +
                           " -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 "
                           "-g 12 -bf 2 -flags +ildct+ilme -top 1 -f mxf '" + mxf.string() + "'");
  qvn::testsupport::Ffmpeg("-i '" + mxf.string() + "' -map 0:v -c copy -f mpeg2video '" + es.string() + "'");
  const auto ranges = ovxftp::WriteGopClipBlocks((dir / "blocks").string(), ovxftp::GopClipLayout{kIn},
                                                 ovxftp::SplitMpeg2Pictures(qvn::testsupport::ReadFile(es)));
  ASSERT_GE(ranges.size(), 2u);
  ovxftp::ClipTable table;
  table.videoFormat = 0x21;
  table.compression = 0;
  table.essenceId = 1;
  table.in = kIn;
  table.out = ranges.back().second;
  qvn::testsupport::WriteFile(dir / "side.xml", ovxftp::ClipRecordText(table, 111, 50));
  OvxServer server(program.Scratch().Path(),
                   {"--welcome", "220 Vrk FTP Server B: 8 (v) 7.07 (tv) 12", "--block-clip",
                    "/Seq/000111A.CLP=" + (dir / "blocks").string() + ",visible=1,seq=5", "--put",
                    "/Seq/000111A.XML=" + (dir / "side.xml").string()});

  const int64_t backup = NextId();
  const SoapReply posted = program.PostJob(TransferEnvelope(
      backup, Source::Clip(server.Ref(), "111A"), {Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "grown")}));
  ASSERT_EQ(posted.httpStatus, 200) << posted.body;
  ASSERT_FALSE(posted.IsFault()) << posted.body;
  ASSERT_TRUE(WaitForCommand(server, "RETR", ".CLP")) << JobReport(program, backup);
  // The rest of the recording, then its end.
  const std::string url = "ftp://ovx:ovx@127.0.0.1:" + std::to_string(server.Port()) + "/";
  for (const std::string& command : {"SITE SIMGROW 000111A.CLP " + std::to_string(ranges.size() - 1),
                                     std::string("SITE SIMSTOP 000111A.CLP")}) {
    const auto r = qvn::testsupport::RunCommand({"curl", "-s", "--disable-epsv", "--max-time", "10", "-Q", command, url});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const auto done = WaitForJob(program, backup);
  ASSERT_TRUE(done) << JobReport(program, backup);
  ASSERT_TRUE(done->Done()) << JobReport(program, backup);
  const auto written = FilesIn("C:\\e2e\\out");
  ASSERT_EQ(written.size(), 1u) << JobReport(program, backup);
  const MediaFacts facts = Probe(written[0]);
  EXPECT_EQ(facts.videoCodec, "mpeg2video");
  EXPECT_EQ(facts.frames, kPictures);
  EXPECT_EQ(FrameMd5s(written[0]), FrameMd5s(mxf));
}

}  // namespace
