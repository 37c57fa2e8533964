// Cases of the program's main road whose behaviour is being mended beside
// this suite: backups of server clips to files, the wrappers picked from the
// request, grabs of server clips, refusals at the door and the faults a user
// meets (a server lost mid-copy, SIGTERM during a copy, a password in a
// source address, the SOAP ports taken by another process).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "sim/testpeers/loopback_socket.h"
#include "tests/e2e/E2eCase.h"
#include "testsupport/media.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

constexpr int kFrames = 25;

// What a file destination must hold after a backup or a rewrap.
struct FileCase {
  const char* wrapper;
  const char* profile;  // mediainfo's Format_Profile of the file with the pictures ("": not MXF)
  const char* videoCodec;
  int audioChannels;     // over every file written
  int files;             // files written, at least (a P2 card adds its clip XML)
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.wrapper; }

class ServerClipCase : public ServerCase {
 protected:
  // Copies a D-10 fixture to the server's clip 111A; the fixture.
  fs::path SeedClip(int frames = kFrames) {
    const fs::path source = Fixture("src.mxf", MakeD10, frames);
    const auto seeded = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(server.Ref(), "111A")}));
    EXPECT_TRUE(seeded.Done()) << Report();
    return source;
  }
  void CheckFiles(const FileCase& c, const fs::path& source, const std::string& folder) {
    const auto written = FilesBelow(program.Mapped(folder));
    ASSERT_GE(static_cast<int>(written.size()), c.files) << Report();
    // A WAV destination without a profile item writes stereo pairs.
    if (std::string(c.wrapper) == "WAV") {
      EXPECT_EQ(static_cast<int>(written.size()), c.files);
    }
    if (std::string(c.wrapper) == "Vrk_MXF") {
      // The maker's MXF of server blocks, whose essence ffmpeg does not read:
      // our archive reader indexes it, and the program restores it to a
      // server clip whose backup to a standard file holds every picture and
      // channel of the source.
      ASSERT_EQ(written.size(), 1u);
      const VrkMxfFacts vrk = ReadVrkMxf(written[0]);
      EXPECT_TRUE(vrk.ok);
      EXPECT_EQ(vrk.fields, 2 * kFrames);
      const auto restored =
          Run(TransferEnvelope(NextId(), Source::File(Windows(written[0])), {Dest::Clip(server.Ref(), "112A")}));
      ASSERT_TRUE(restored.Done()) << Report();
      const auto back = Run(TransferEnvelope(NextId(), Source::Clip(server.Ref(), "112A"),
                                             {Dest::File("C:\\e2e\\back\\", "MXF_OP1A_SMPTE", "back")}));
      ASSERT_TRUE(back.Done()) << Report();
      CheckFiles({"MXF_OP1A_SMPTE", "OP-1a", "mpeg2video", c.audioChannels, 1}, source, "C:\\e2e\\back");
      return;
    }
    int channels = 0;
    const fs::path* pictures = nullptr;
    for (const auto& f : written) {
      const MediaFacts facts = Probe(f);
      channels += facts.audioChannels;
      if (!facts.videoCodec.empty()) pictures = &f;
    }
    EXPECT_EQ(channels, c.audioChannels);
    if (std::string(c.videoCodec).empty()) {
      EXPECT_EQ(pictures, nullptr);
      return;
    }
    ASSERT_NE(pictures, nullptr);
    const MediaFacts facts = Probe(*pictures);
    EXPECT_EQ(facts.videoCodec, c.videoCodec);
    EXPECT_EQ(facts.frames, kFrames);
    EXPECT_NEAR(facts.duration, kFrames / 25.0, 0.05);
    EXPECT_EQ(facts.timecode, "10:00:00:00");
    if (*c.profile) {
      EXPECT_EQ(MediaInfo(*pictures, "General;%Format_Profile%"), c.profile);
    }
    EXPECT_EQ(FrameMd5s(*pictures), FrameMd5s(source));
  }
};

// A backup of a server clip to each file format the destinations allow.
class Backup : public ServerClipCase, public ::testing::WithParamInterface<FileCase> {};

TEST_P(Backup, WritesTheClipWhole) {
  const FileCase& c = GetParam();
  const fs::path source = SeedClip();
  const auto outcome =
      Run(TransferEnvelope(NextId(), Source::Clip(server.Ref(), "111A"), {Dest::File("C:\\e2e\\out\\", c.wrapper, "backup")}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.jobType, "Backup");
  CheckFiles(c, source, "C:\\e2e\\out");
}

const FileCase kBackups[] = {
    {"MXF_OP1a_XDCAM", "OP-1a", "mpeg2video", 4, 1}, {"MXF_OP1A_SMPTE", "OP-1a", "mpeg2video", 4, 1},
    {"Vrk_MXF", "", "mpeg2video", 4, 1},            {"QuickTime_Movie", "", "mpeg2video", 4, 1},
    {"WAV", "", "", 4, 2},  // stereo pairs: two files of two channels
};
INSTANTIATE_TEST_SUITE_P(Wrappers, Backup, ::testing::ValuesIn(kBackups),
                         [](const auto& info) { return std::string(info.param.wrapper); });

// The rewraps whose wrapper the request names but the extension decided.
class RewrapNamed : public ServerClipCase, public ::testing::WithParamInterface<FileCase> {};

TEST_P(RewrapNamed, WritesTheWrapperAsked) {
  const FileCase& c = GetParam();
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  const auto outcome =
      Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::File("C:\\e2e\\out\\", c.wrapper, "rewrapped")}));
  ASSERT_TRUE(outcome.Done()) << Report();
  CheckFiles(c, source, "C:\\e2e\\out");
  // The status line names every file written ("a + b" for one destination's files).
  std::vector<fs::path> named;
  for (size_t from = 0; from <= outcome.destination.size();) {
    const size_t cut = std::min(outcome.destination.find(" + ", from), outcome.destination.size());
    named.push_back(program.Mapped(outcome.destination.substr(from, cut - from)));
    from = cut + 3;
  }
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, FilesBelow(program.Mapped("C:\\e2e\\out"))) << outcome.line << Report();
}

const FileCase kRewraps[] = {
    {"WAV", "", "", 4, 2},  // stereo pairs: two files of two channels
    {"Vrk_MXF", "", "mpeg2video", 4, 1},
};
INSTANTIATE_TEST_SUITE_P(Wrappers, RewrapNamed, ::testing::ValuesIn(kRewraps),
                         [](const auto& info) { return std::string(info.param.wrapper); });

// A Vrk MXF file of SD IMX-50 pictures (one stream a picture) is rewrapped to
// a standard file picture for picture.
TEST_F(E2eCase, RewrapOfAVrkMxfFileKeepsEveryPicture) {
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  const auto vrk = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                        {Dest::File("C:\\e2e\\vrk\\", "Vrk_MXF", "archive")}));
  ASSERT_TRUE(vrk.Done()) << Report();
  const auto archives = FilesIn("C:\\e2e\\vrk");
  ASSERT_EQ(archives.size(), 1u) << Report();
  const fs::path file = RewrapToOneFile(archives[0], "MXF_OP1A_SMPTE");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(MediaInfo(file, "General;%Format_Profile%"), "OP-1a");
  const MediaFacts facts = Probe(file);
  EXPECT_EQ(facts.videoCodec, "mpeg2video");
  EXPECT_EQ(facts.frames, kFrames);
  EXPECT_EQ(facts.audioChannels, 4);
  EXPECT_EQ(FrameMd5s(file), FrameMd5s(source));
}

// A P2 card holds DVCPRO or AVC-Intra pictures, never D-10: a backup or a
// rewrap of a D-10 source to P2 fails with the writer error and writes nothing.
TEST_F(ServerClipCase, P2CardOfAD10SourceFailsWithTheWriterError) {
  const fs::path source = SeedClip();
  const Source sources[] = {Source::Clip(server.Ref(), "111A"), Source::File(Windows(source))};
  for (const Source& from : sources) {
    const auto outcome = Run(TransferEnvelope(NextId(), from, {Dest::File("C:\\e2e\\p2\\", "MXF_P2", "card")}));
    EXPECT_EQ(outcome.status, "Failed") << outcome.line;
    EXPECT_EQ(outcome.statusCode, 4100) << outcome.line;
    EXPECT_NE(Report().find("check if video codec is compliant with file format"), std::string::npos) << Report();
  }
  EXPECT_TRUE(FilesBelow(program.Mapped("C:\\e2e\\p2")).empty());
}

// A backup and a rewrap of a D-10 source to Avid OP-Atom: one file per
// track, the video an IMX stream of the source's frames, the four sound
// tracks mono files of one material package.
TEST_F(ServerClipCase, OpAtomDestinationWritesOneFilePerTrack) {
  const fs::path source = SeedClip();
  const Source sources[] = {Source::Clip(server.Ref(), "111A"), Source::File(Windows(source))};
  int n = 0;
  for (const Source& from : sources) {
    const std::string folder = "C:\\e2e\\atom" + std::to_string(++n) + "\\";
    const auto outcome = Run(TransferEnvelope(NextId(), from, {Dest::File(folder, "MXF_OPAtom_Avid", "atom")}));
    ASSERT_TRUE(outcome.Done()) << Report();
    const fs::path out = program.Mapped(folder);
    const qvn::testsupport::ProbeResult video = qvn::testsupport::Ffprobe((out / "atom_V01.mxf").string());
    EXPECT_EQ(video.Streams(), 1) << video.out;
    EXPECT_EQ(video.Value("codec_name"), "mpeg2video") << video.out;
    EXPECT_EQ(video.Value("nb_read_packets"), std::to_string(kFrames)) << video.out;
    const std::string material = video.Value("TAG:material_package_umid");
    for (int a = 1; a <= 4; ++a) {
      const qvn::testsupport::ProbeResult audio = qvn::testsupport::Ffprobe((out / ("atom_A0" + std::to_string(a) + ".mxf")).string());
      EXPECT_EQ(audio.Streams(), 1) << a;
      EXPECT_EQ(audio.Value("TAG:material_package_umid"), material) << a;
    }
  }
}

// A grab of a server clip needs the video decoder maker.
TEST_F(ServerClipCase, GrabOfAServerClipWritesThePictureAsked) {
  const fs::path source = SeedClip();
  const auto outcome =
      Run(GrabEnvelope(NextId(), Source::Clip(server.Ref(), "111A"), "ShortIn", "C:\\e2e\\grabs\\", "still.png"));
  ASSERT_TRUE(outcome.Done()) << Report();
  const auto written = FilesIn("C:\\e2e\\grabs");
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(MediaInfo(written[0], "Image;%Format%"), "JPEG");
  // The decoder cuts the coded D-10 picture to its active 576 lines: the
  // blanking lines above it are not in the grab.
  EXPECT_GT(PictureFrameDb(written[0], source, 0, "crop=720:576:0:32"), 24.0);
}

// Malformed requests get a SOAP Client fault at once, never an empty answer
// after the receive time-out.
TEST_F(E2eCase, MalformedRequestsGetAClientFaultAtOnce) {
  const std::string whole = TransferEnvelope(1, Source::File("C:\\e2e\\in\\a.mxf"), {Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM")});
  const std::string cases[] = {
      "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><qs:Transfer></e:Body>",
      whole.substr(0, whole.size() / 2),
      "not xml at all",
  };
  for (const std::string& body : cases) {
    SCOPED_TRACE(body.substr(0, 80));
    const auto start = std::chrono::steady_clock::now();
    const SoapReply reply = program.PostJob(body, std::chrono::seconds(8));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(reply.IsFault()) << reply.body;
    EXPECT_NE(reply.FaultCode().find("Client"), std::string::npos) << reply.body;
  }
  EXPECT_TRUE(program.Running());
}

// A transfer with a transcoding destination whose encoder plug-in is not
// installed is admitted and fails with the encoder's message.
TEST_F(ServerClipCase, TranscodingDestinationWithoutItsPlugInFails) {
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  Dest transcode{"<Dest xsi:type=\"entities:DestClip\" location=\"111A\"><Server><GigE login=\"ovx\" password=\"ovx\" "
                 "port=\"" + std::to_string(server.Port()) + "\"><IPAddress1>127.0.0.1</IPAddress1></GigE></Server>"
                 "<Format xsi:type=\"entities:FormatClipEncoderProfile\"><EncoderProfile><Video codec=\"mpeg2\"/>"
                 "</EncoderProfile></Format></Dest>"};
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {transcode}));
  EXPECT_EQ(outcome.status, "Failed") << outcome.line;
  EXPECT_TRUE(program.Running());
}

// Request paths go through the Windows path mapping and stay inside its roots.
TEST_F(E2eCase, DestinationOutsideTheDataRootIsRefused) {
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  const fs::path outside = program.Scratch().File("outside");
  for (const std::string& folder : {outside.string() + "/", std::string("C:\\e2e\\..\\..\\..\\escape\\")}) {
    SCOPED_TRACE(folder);
    const SoapReply reply = program.PostJob(
        TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::File(folder, "MXF_OP1a_XDCAM", "x")}));
    EXPECT_TRUE(reply.IsFault()) << reply.body;
  }
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(program.Root().parent_path() / "escape"));
}

// The target server dropped in the middle of a copy fails the job.
TEST_F(E2eCase, TargetServerLostMidCopyFailsTheJob) {
  OvxServer dying(program.Scratch().Path() / "dying", {"--abort-close", "2000000"});
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(dying.Ref(), "111A")}));
  EXPECT_EQ(outcome.status, "Failed") << outcome.line;
  EXPECT_NE(outcome.statusCode, 0) << outcome.line;
}

// SIGTERM during a copy leaves no server clip that claims more than it holds.
TEST_F(E2eCase, SigtermDuringACopyLeavesNoOverClaimingClip) {
  // Long enough that the reads outlast the signal's way: the writer queues
  // what the stalled server does not take, so only the reads hold the job.
  constexpr int kLong = 500;
  // The server stalls after 1 MB, so the copy is under way when the signal comes.
  OvxServer slow(program.Scratch().Path() / "slow", {"--late-data", "1000000=3000"});
  const fs::path source = Fixture("long500.mxf", MakeD10, kLong);
  const SoapReply reply =
      program.PostJob(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(slow.Ref(), "111A")}));
  ASSERT_FALSE(reply.IsFault()) << reply.body;
  ASSERT_TRUE(WaitForCommand(slow, "STOR", ".CLP")) << Report();
  EXPECT_EQ(program.Stop(), 0);
  const auto r = qvn::testsupport::RunCommand({"curl", "-s", "--disable-epsv", "--max-time", "10",
                                              "ftp://ovx:ovx@127.0.0.1:" + std::to_string(slow.Port()) + "/Seq/000111A.XML"});
  if (r.status == 0 && !r.out.empty()) {
    const long long claimed = std::atoll(XmlValue(r.out, "OUT").c_str()) - std::atoll(XmlValue(r.out, "IN").c_str());
    EXPECT_LT(claimed, 2 * kLong) << "the cancelled clip claims every field:\n" << r.out;
  }
}

// A cancelled copy that keeps what it wrote leaves a clip whose table claims
// only the pictures it holds: a backup of it reads every picture claimed.
TEST_F(E2eCase, CancelledKeptPartialCopyClaimsOnlyWhatItHolds) {
  // Long enough that the reads outlast the cancel's way (the writer queues
  // what the stalled server does not take, so only the reads hold the job).
  constexpr int kLong = 500;
  // The server stalls after 1 MB, so the copy is under way when the cancel comes.
  OvxServer slow(program.Scratch().Path() / "slow", {"--late-data", "1000000=3000"});
  const fs::path source = Fixture("long500.mxf", MakeD10, kLong);
  Dest kept = Dest::Clip(slow.Ref(), "111A");
  kept.xml.insert(kept.xml.find(" location="), " keepPartial=\"True\"");
  const int64_t copy = NextId();
  const SoapReply posted = program.PostJob(TransferEnvelope(copy, Source::File(Windows(source)), {kept}));
  ASSERT_FALSE(posted.IsFault()) << posted.body;
  ASSERT_TRUE(WaitForCommand(slow, "STOR", ".CLP")) << Report();
  ASSERT_TRUE(Run(JobEnvelope("Cancel", "qvn:CancelJob\" jobId=\"" + std::to_string(copy), "", NextId())).Done())
      << Report();
  const auto copied = WaitForJob(program, copy);
  ASSERT_TRUE(copied) << JobReport(program, copy);
  EXPECT_NE(copied->status, "Done") << copied->line;

  const ServerClip clip = ReadServerClip(slow, "/Seq/000111A");
  ASSERT_FALSE(clip.essence.empty()) << "the kept clip is gone";
  EXPECT_GT(clip.fields, 0) << clip.table;
  EXPECT_LT(clip.fields, 2 * kLong) << clip.table;
  const auto backup = Run(TransferEnvelope(NextId(), Source::Clip(slow.Ref(), "111A"),
                                           {Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "kept")}));
  ASSERT_TRUE(backup.Done()) << Report();
  const auto written = FilesIn("C:\\e2e\\out");
  ASSERT_EQ(written.size(), 1u) << Report();
  const MediaFacts facts = Probe(written[0]);
  EXPECT_EQ(facts.frames, clip.fields / 2);
  const auto frames = FrameMd5s(source);
  ASSERT_GE(frames.size(), static_cast<size_t>(clip.fields / 2));
  EXPECT_EQ(FrameMd5s(written[0]), std::vector<std::string>(frames.begin(), frames.begin() + clip.fields / 2));
}

// A password in a source address never reaches the log or the status CSV.
TEST_F(ServerCase, PasswordOfASourceAddressIsNotLogged) {
  const std::string secret = "Pw-e2e-7f3a";
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  OvxServer files(program.Scratch().Path() / "files", {"--user", "e2e", "--password", secret, "--put",
                                                       "/in/src.mxf=" + source.string()});
  Run(TransferEnvelope(NextId(), Source::File("ftp://e2e:" + secret + "@127.0.0.1:" + std::to_string(files.Port()) +
                                              "/in/src.mxf"),
                       {Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "copy")}));
  // The line that shows it, if any.
  auto lineWith = [&](const fs::path& file) -> std::string {
    const std::string text = qvn::testsupport::ReadFile(file);
    const auto at = text.find(secret);
    if (at == std::string::npos) return "";
    const auto from = text.rfind('\n', at);
    return text.substr(from == std::string::npos ? 0 : from + 1, text.find('\n', at) - (from == std::string::npos ? 0 : from + 1));
  };
  EXPECT_TRUE(fs::exists(program.StatusCsv()));
  for (const auto& e : fs::directory_iterator(program.LogFolder())) {
    if (!e.is_regular_file()) continue;
    EXPECT_EQ(lineWith(e.path()), "") << e.path();
  }
  EXPECT_EQ(lineWith(program.Scratch().File("console.txt")), "");
}

// A metadata job writes the clip information of a file beside it.
TEST_F(E2eCase, CreateMetadataWritesTheClipInformation) {
  const fs::path source = Fixture("a.mxf", MakeD10, kFrames);
  // The job writes into a folder that is there, under the name given as it stands.
  fs::create_directories(program.Mapped("C:\\e2e\\side"));
  const auto outcome = Run(JobEnvelope("CreateMetadata", "qvn:CreateMetadataJob",
                                       "<Media xsi:type=\"entities:SourceMediaFile\" location=\"" + Windows(source) +
                                           "\"/><MetadataOutputFile path=\"C:\\e2e\\side\\\" filename=\"a.vrk.xml\"/>",
                                       NextId()));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.jobType, "Metadata");
  const auto written = FilesIn("C:\\e2e\\side");
  ASSERT_EQ(written.size(), 1u) << Report();
  EXPECT_EQ(written[0].filename(), "a.vrk.xml");
  const std::string xml = qvn::testsupport::ReadFile(written[0]);
  EXPECT_NE(xml.find("Metadatas"), std::string::npos) << xml;
}

// Another process listens on both ports the program is asked to serve on.
class HeldPorts {
 protected:
  HeldPorts() : m_job(qvn::testpeers::ListenOnLoopback(0)), m_config(qvn::testpeers::ListenOnLoopback(0)) {
    if (m_job < 0 || m_config < 0) throw std::runtime_error("cannot listen on a loopback port");
  }
  ~HeldPorts() {
    ::close(m_job);
    ::close(m_config);
  }
  HeldPorts(const HeldPorts&) = delete;
  HeldPorts& operator=(const HeldPorts&) = delete;
  ProgramOptions AskingTheHeldPorts() const {
    ProgramOptions o;
    o.dragAndDrop = false;  // the start posts a Configure request to the configuration service
    o.settings = {{"SOAP Job Port", qvn::testpeers::LocalPort(m_job)},
                  {"SOAP Config Port", qvn::testpeers::LocalPort(m_config)}};
    return o;
  }
  int m_job;
  int m_config;
};

// Both held before the program starts (the bases are made in this order).
class TakenPorts : protected HeldPorts, public E2eCase {
 protected:
  TakenPorts() : E2eCase(AskingTheHeldPorts()) {}
};

// Each service moves on to a port of its own; the requests posted where the
// program says it serves reach it (the start's Configure request included).
TEST_F(TakenPorts, TheServicesMoveOnAndTheirRequestsAreServed) {
  EXPECT_NE(program.JobPort(), qvn::testpeers::LocalPort(m_job));
  EXPECT_NE(program.ConfigPort(), qvn::testpeers::LocalPort(m_config));
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  const fs::path written = RewrapToOneFile(source, "MXF_OP1A_SMPTE");
  ASSERT_FALSE(written.empty()) << Report();
  EXPECT_EQ(FrameMd5s(written), FrameMd5s(source));
}

}  // namespace
