// Jobs whose destinations carry an editing-system referencing, through the
// NLE export the program installs, and the identifiers the program's
// writers take from its UUID generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"

#include "sim/interplay/InterplayPeer.h"
#include "tests/e2e/E2eCase.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

// A Reference of the file at LOCATION (a Windows path) with one referencing
// of xsi:type KIND (with ATTRIBUTES) around INNER, the destination metadata
// METADATA first.
std::string ReferenceEnvelope(int64_t id, const std::string& location, const std::string& kind,
                              const std::string& inner, const std::string& attributes = "",
                              const std::string& metadata = "") {
  return JobEnvelope(
      "Reference", "qvn:ReferenceJob",
      "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\" location=\"" +
          location + "\"/></Source><Dests><Dest xsi:type=\"entities:DestReferencing\" "
          "filenameCollisionPolicy=\"Overwrite\">" + metadata +
          "<Referencings><Referencing xmlns:ns2=\"http://www.vrksystems.example/XMLSchema/Referencing/\" "
          "xsi:type=\"ns2:" + kind + "\"" + attributes + ">" + inner + "</Referencing></Referencings></Dest></Dests>",
      id);
}

// The Final Cut referencing of the input folder as /Volumes/Media/.
constexpr const char* kFinalCutOfInput =
    "<EDLTargetPath path=\"C:\\e2e\\edl\\\"/><PathMappingTable><PathMapping unc=\"C:\\e2e\\in\\\" "
    "unix=\"/Volumes/Media/\"/></PathMappingTable>";

TEST_F(E2eCase, TransferWithAVrkEdlReferencingEndsWithItsMedia) {
  const fs::path source = Fixture("src.mxf", MakeD10, 25);
  const Dest dest = WithReferencing(Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "referenced"), "VrkEDLReferencing",
                                    "<EDLTargetPath path=\"C:\\e2e\\edl\\\"/>");
  const JobOutcome outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {dest}));
  EXPECT_TRUE(outcome.Done()) << Report();
  const auto written = FilesIn("C:\\e2e\\out");
  ASSERT_EQ(written.size(), 1u) << Report();
  EXPECT_EQ(Probe(written[0]).frames, 25);
}

// An Avid OP-Atom destination checks its files in through its writer report:
// the final check-in reaches the Vrk EDL target.
TEST_F(E2eCase, AvidOpAtomFinalCheckInReachesTheVrkEdlTarget) {
  const fs::path source = Fixture("src.mxf", MakeD10, 25);
  const Dest dest = WithReferencing(Dest::File("C:\\e2e\\atom\\", "MXF_OPAtom_Avid", "clip"), "VrkEDLReferencing",
                                    "<EDLTargetPath path=\"C:\\e2e\\edl\\\"/>");
  const JobOutcome outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {dest}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_TRUE(fs::exists(program.Mapped("C:\\e2e\\atom") / "clip_V01.mxf"));
  // The writer's report names the files as the request gave them; the
  // destination hands it to the NLE export as the final check-in.
  const std::string log = program.LogText();
  const size_t checkIn = log.find("Avid final EWC check-in [frame 25]");
  ASSERT_NE(checkIn, std::string::npos) << log;
  const size_t handled = log.find("Final or passive check-in...", checkIn);
  ASSERT_NE(handled, std::string::npos) << log;
  const size_t report = log.find("<OPAtomVideoFileName1>C:\\e2e\\atom\\clip_V01.mxf</OPAtomVideoFileName1>", handled);
  ASSERT_NE(report, std::string::npos) << log;
  EXPECT_NE(log.find("<OPAtomAudioFileName4>C:\\e2e\\atom\\clip_A04.mxf</OPAtomAudioFileName4>", report),
            std::string::npos);
}

// An Avid referencing that checks in to interplay_sim with these credentials.
std::string AvidReferencing(const qvn::testpeers::InterplayPeer& peer) {
  return "<EDLTargetPath path=\"C:\\e2e\\edl\\\"/><CheckIn userName=\"qvn\" password=\"qvn\" host=\"" + peer.Url() +
         "\" uri=\"interplay://WG1/Projects/e2e\"/>";
}

// The check-ins the simulator recorded, in order.
std::vector<qvn::testpeers::InterplayPeer::Request> CheckIns(const qvn::testpeers::InterplayPeer& peer) {
  std::vector<qvn::testpeers::InterplayPeer::Request> out;
  for (const auto& r : peer.Requests())
    if (r.operation == "CheckInAAF") out.push_back(r);
  return out;
}

// "urn:smpte:umid:…" of ffprobe's "0x…" form of a package UMID.
std::string MobId(const std::string& probed) {
  std::string hex = probed.substr(2);
  std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return "urn:smpte:umid:" + hex;
}

std::string Tag(const fs::path& file, const std::string& tag) {
  return qvn::testsupport::Ffprobe(file.string()).Value("TAG:" + tag);
}

std::string AafDump(const fs::path& file) {
  const auto r = qvn::testsupport::RunCommand({QVN_AAFDUMP, file.string()});
  EXPECT_TRUE(r.Ok()) << r.err;
  return r.out;
}

void ExpectOleFile(const fs::path& file) {
  const auto r = qvn::testsupport::RunCommand(
      {"/usr/bin/python3", "-c", "import olefile,sys; sys.exit(0 if olefile.isOleFile(sys.argv[1]) else 1)",
       file.string()});
  EXPECT_TRUE(r.Ok()) << file << " " << r.err;
}

// A Reference of an OP-Atom clip that the program wrote: its AAF beside the
// EDL target, checked in with the configured credentials.
TEST_F(E2eCase, AnAvidReferenceOfOpAtomMediaWritesAndChecksInTheClipsAaf) {
  qvn::testpeers::InterplayPeer peer;
  const fs::path source = Fixture("src.mxf", MakeD10, 25);
  ASSERT_TRUE(Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                   {Dest::File("C:\\e2e\\atom\\", "MXF_OPAtom_Avid", "clip")}))
                  .Done())
      << Report();
  const JobOutcome outcome = Run(JobEnvelope(
      "Reference", "qvn:ReferenceJob",
      "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\" "
      "location=\"C:\\e2e\\atom\\clip_V01.mxf\"/></Source><Dests><Dest xsi:type=\"entities:DestReferencing\" "
      "filenameCollisionPolicy=\"Overwrite\"><Referencings><Referencing "
      "xmlns:ns2=\"http://www.vrksystems.example/XMLSchema/Referencing/\" xsi:type=\"ns2:AvidWebServicesReferencing\">" +
          AvidReferencing(peer) + "</Referencing></Referencings></Dest></Dests>",
      NextId()));
  ASSERT_TRUE(outcome.Done()) << Report();
  const fs::path aaf = program.Mapped("C:\\e2e\\edl") / "clip_V01.aaf";
  ASSERT_TRUE(fs::exists(aaf)) << Report();
  ExpectOleFile(aaf);
  const std::string dump = AafDump(aaf);
  const fs::path video = program.Mapped("C:\\e2e\\atom") / "clip_V01.mxf";
  EXPECT_NE(dump.find(MobId(Tag(video, "file_package_umid"))), std::string::npos) << dump.substr(0, 2000);
  const auto checkIns = CheckIns(peer);
  ASSERT_EQ(checkIns.size(), 1u) << Report();
  EXPECT_TRUE(checkIns[0].attachment == qvn::testsupport::ReadFile(aaf));
  EXPECT_NE(checkIns[0].raw.find("UserCredentials"), std::string::npos);
  EXPECT_NE(checkIns[0].raw.find("interplay://WG1/Projects/e2e"), std::string::npos);
}

// A DNxHD transfer to Avid OP-Atom with an Avid target: the clip's AAF names
// the files' packages as the files do.
TEST_F(E2eCase, ADnxhdTransferToAvidOpAtomChecksInAnAafOfTheFilesPackages) {
  qvn::testpeers::InterplayPeer peer;
  const fs::path in = program.Mapped("C:\\e2e\\in");
  fs::create_directories(in);
  const fs::path source = in / "dnx.mxf";
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine=r=48000 -frames:v 25 "
                           "-vf setfield=tff -flags +ildct+ilme -c:v dnxhd -b:v 120M -pix_fmt yuv422p -c:a pcm_s16le -ac 2 -shortest -f mxf '" +
                           source.string() + "'");
  const Dest dest = WithReferencing(Dest::File("C:\\e2e\\atom\\", "MXF_OPAtom_Avid", "clip"),
                                    "AvidWebServicesReferencing", AvidReferencing(peer));
  const JobOutcome outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {dest}));
  ASSERT_TRUE(outcome.Done()) << Report();
  const fs::path folder = program.Mapped("C:\\e2e\\atom");
  const fs::path aaf = program.Mapped("C:\\e2e\\edl") / "clip_V01.aaf";
  ASSERT_TRUE(fs::exists(aaf)) << Report();
  ExpectOleFile(aaf);
  const std::string dump = AafDump(aaf);
  const fs::path video = folder / "clip_V01.mxf";
  EXPECT_NE(dump.find(MobId(Tag(video, "material_package_umid"))), std::string::npos);
  EXPECT_NE(dump.find(MobId(Tag(video, "file_package_umid"))), std::string::npos);
  for (const char* audio : {"clip_A01.mxf", "clip_A02.mxf"}) {
    ASSERT_TRUE(fs::exists(folder / audio)) << audio;
    EXPECT_NE(dump.find(MobId(Tag(folder / audio, "file_package_umid"))), std::string::npos) << audio;
  }
  const auto checkIns = CheckIns(peer);
  ASSERT_FALSE(checkIns.empty()) << Report();
  EXPECT_TRUE(checkIns.back().attachment == qvn::testsupport::ReadFile(aaf));
}

// The toolkit writer's clip AAF reaches the Avid target with its report,
// which adds the clip's marks before saving and checking it in.
TEST_F(E2eCase, TheToolkitsClipAafIsCompletedWithTheClipsMarks) {
  qvn::testpeers::InterplayPeer peer;
  const fs::path source = Fixture("xdcamhd.mxf", MakeXdcamHd, 25);
  const Dest dest = WithReferencing(Dest::File("C:\\e2e\\avid\\", "MXF_OPAtom_Avid", "xd"),
                                    "AvidWebServicesReferencing", AvidReferencing(peer));
  const JobOutcome outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {dest}));
  ASSERT_TRUE(outcome.Done()) << Report();
  const fs::path aaf = program.Mapped("C:\\e2e\\edl") / "xd_V01.aaf";
  ASSERT_TRUE(fs::exists(aaf)) << Report();
  const std::string dump = AafDump(aaf);
  const std::string log = program.LogText();
  EXPECT_NE(log.find("Avid final EWC check-in"), std::string::npos) << "the toolkit writer's report";
  EXPECT_EQ(log.find("failed to add shorts markers"), std::string::npos);
  EXPECT_EQ(log.find("AddClipWithAaf failed"), std::string::npos);
  EXPECT_NE(dump.find("_IN"), std::string::npos);
  EXPECT_NE(dump.find("_OUT"), std::string::npos);
  const fs::path video = program.Mapped("C:\\e2e\\avid") / "xd_V01.mxf";
  EXPECT_NE(dump.find(MobId(Tag(video, "file_package_umid"))), std::string::npos);
  const auto checkIns = CheckIns(peer);
  ASSERT_FALSE(checkIns.empty()) << Report();
  EXPECT_TRUE(checkIns.back().attachment == qvn::testsupport::ReadFile(aaf));
}

// The editing suite's database library, installed as a plug-in of the data
// root, logs its calls into "VelmacutDB.calls" there.
TEST_F(E2eCase, ATolvoReferencingRegistersTheProducedFileInTheSuitesDatabase) {
  fs::create_directories(program.Root() / "plugins");
  fs::copy_file(QVN_VELMACUTDB, program.Root() / "plugins" / "VelmacutDB.so");
  const fs::path source = Fixture("src.mxf", MakeD10, 25);
  const Dest dest = WithReferencing(Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "suite"), "TolvoReferencing",
                                    "<CheckIn host=\"suite-db\" userName=\"editor\" password=\"s3cret\"/>");
  const JobOutcome outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {dest}));
  EXPECT_TRUE(outcome.Done()) << Report();
  const auto written = FilesIn("C:\\e2e\\out");
  ASSERT_EQ(written.size(), 1u) << Report();
  const fs::path calls = program.Root() / "VelmacutDB.calls";
  ASSERT_TRUE(fs::exists(calls)) << Report();
  const std::string log = qvn::testsupport::ReadFile(calls);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(log.rfind("ComputeMediaEx InsertAndUpdate media=", 0), 0u) << log;
  EXPECT_NE(log.find(written[0].filename().string()), std::string::npos) << log;
  EXPECT_NE(log.find("dsn=suite-db user=editor"), std::string::npos) << log;
  EXPECT_EQ(program.LogText().find("s3cret"), std::string::npos);
}

// A server clip backed up to a QuickTime movie for Final Cut Pro 7: the
// master clip's xmeml lands beside the movie, its media path as the editing
// station mounts the output folder.
TEST_F(ServerCase, AFinalCutReferencingWritesTheMasterClipBesideTheMovie) {
  const fs::path source = Fixture("src.mxf", MakeD10, 25);
  ASSERT_TRUE(Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(server.Ref(), "111A")})).Done())
      << Report();
  const Dest dest = WithReferencing(Dest::File("C:\\e2e\\out\\", "QuickTime_Movie", "fcp"), "FinalCutProReferencing",
                                    "<EDLTargetPath path=\"C:\\e2e\\edl\\\"/><PathMappingTable>"
                                    "<PathMapping unc=\"C:\\e2e\\out\\\" unix=\"/Volumes/Media/\"/></PathMappingTable>");
  const JobOutcome outcome = Run(TransferEnvelope(NextId(), Source::Clip(server.Ref(), "111A"), {dest}));
  ASSERT_TRUE(outcome.Done()) << Report();
  const fs::path movie = program.Mapped("C:\\e2e\\out") / "fcp.mov";
  const fs::path xml = program.Mapped("C:\\e2e\\out") / "fcp.xml";
  ASSERT_TRUE(fs::exists(movie)) << Report();
  ASSERT_TRUE(fs::exists(xml)) << Report();
  EXPECT_EQ(XmlLint({"--noout", "--relaxng", XMEML_SCHEMA}, xml), xml.string() + " validates");
  EXPECT_EQ(XmlLint({"--xpath", "string(//file/pathurl)"}, xml), "file:/Volumes/Media/fcp.mov");
  EXPECT_EQ(XmlLint({"--xpath", "string(/xmeml/clip/duration)"}, xml), std::to_string(Probe(movie).frames));
  EXPECT_EQ(XmlLint({"--xpath", "string(/xmeml/clip/rate/timebase)"}, xml), "25");
  EXPECT_EQ(XmlLint({"--xpath", "string(//file/timecode/displayformat)"}, xml), "NDF");
  const std::string clipId = XmlLint({"--xpath", "string(/xmeml/clip/@id)"}, xml);
  const std::string uuid = XmlLint({"--xpath", "string(/xmeml/clip/uuid)"}, xml);
  EXPECT_EQ(uuid.size(), 36u) << uuid;
  EXPECT_EQ(clipId, "ID_" + uuid);
  EXPECT_EQ(XmlLint({"--xpath", "string(//file/@id)"}, xml), "FILE_" + uuid);
}

// A Reference of files that ffmpeg made: each gets its master clip beside
// it, the clip described from the file itself.
TEST_F(E2eCase, AFinalCutReferenceOfProResAndDvcpro50MoviesWritesAMasterClipBesideEach) {
  const struct {
    const char* name;
    const char* codec;
  } movies[] = {{"prores.mov", "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le -s 1920x1080"},
                {"dv.mov", "-c:v dvvideo -pix_fmt yuv422p -s 720x576"}};
  for (const auto& m : movies) {
    SCOPED_TRACE(m.name);
    const fs::path movie = program.Mapped("C:\\e2e\\in") / m.name;
    fs::create_directories(movie.parent_path());
    qvn::testsupport::Ffmpeg(std::string("-f lavfi -i testsrc2=size=1920x1080:rate=25:d=0.4 -f lavfi -i "
                                         "sine=r=48000:d=0.4 ") + m.codec + " -c:a pcm_s16le -ac 2 -f mov '" +
                             movie.string() + "'");
    const JobOutcome outcome = Run(ReferenceEnvelope(NextId(), "C:\\e2e\\in\\" + std::string(m.name),
                                                     "FinalCutProReferencing", kFinalCutOfInput));
    ASSERT_TRUE(outcome.Done()) << Report();
    fs::path xml = movie;
    xml.replace_extension(".xml");
    ASSERT_TRUE(fs::exists(xml)) << Report();
    EXPECT_EQ(XmlLint({"--noout", "--relaxng", XMEML_SCHEMA}, xml), xml.string() + " validates");
    EXPECT_EQ(XmlLint({"--xpath", "string(//file/pathurl)"}, xml), std::string("file:/Volumes/Media/") + m.name);
    EXPECT_EQ(XmlLint({"--xpath", "string(/xmeml/clip/duration)"}, xml), std::to_string(Probe(movie).frames));
    EXPECT_EQ(XmlLint({"--xpath", "string(/xmeml/clip/rate/timebase)"}, xml), "25");
    const std::string uuid = XmlLint({"--xpath", "string(/xmeml/clip/uuid)"}, xml);
    EXPECT_EQ(XmlLint({"--xpath", "string(//file/@id)"}, xml), "FILE_" + uuid);
  }
}

// Final Cut Pro X: a server clip of 250 frames from 10:00:00:00 backed up to
// a QuickTime movie gets "<name>.fcpxml" beside it, its times rational
// seconds of the clip's rate and its media path as the station mounts it.
TEST_F(ServerCase, AFinalCutXReferencingWritesTheFcpxmlBesideTheMovie) {
  const fs::path source = Fixture("src.mxf", MakeD10, 250);
  ASSERT_TRUE(Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(server.Ref(), "111A")})).Done())
      << Report();
  const Dest dest = WithReferencing(Dest::File("C:\\e2e\\out\\", "QuickTime_Movie", "fcpx"), "FinalCutProReferencing",
                                    "<EDLTargetPath path=\"C:\\e2e\\edl\\\"/><PathMappingTable>"
                                    "<PathMapping unc=\"C:\\e2e\\out\\\" unix=\"/Volumes/Media/\"/></PathMappingTable>",
                                    " xmlType=\"FcpXml\"");
  ASSERT_TRUE(Run(TransferEnvelope(NextId(), Source::Clip(server.Ref(), "111A"), {dest})).Done()) << Report();
  const fs::path movie = program.Mapped("C:\\e2e\\out") / "fcpx.mov";
  const fs::path xml = program.Mapped("C:\\e2e\\out") / "fcpx.fcpxml";
  ASSERT_TRUE(fs::exists(movie)) << Report();
  ASSERT_TRUE(fs::exists(xml)) << Report();
  EXPECT_EQ(XmlLint({"--noout", "--relaxng", FCPXML_SCHEMA}, xml), xml.string() + " validates");
  EXPECT_FALSE(fs::exists(program.Mapped("C:\\e2e\\out") / "fcpx.xml"));
  const struct {
    const char* xpath;
    const char* value;
  } fields[] = {
      {"string(/fcpxml/@version)", "1.4"},
      {"string(//format/@frameDuration)", "1/25s"},
      {"string(//asset/@start)", "900000/25s"},
      {"string(//asset/@duration)", "250/25s"},
      {"string(//asset/@src)", "file:/Volumes/Media/fcpx.mov"},
      {"string(//asset/@hasVideo)", "1"},
      {"string(//library/@location)", ""},
      {"count(//event)", "1"},
      {"string(//clip/@start)", "900000/25s"},
      {"string(//clip/@duration)", "250/25s"},
      {"string(//clip/@tcFormat)", "NDF"},
      {"string(//clip/video/@ref)", "media"},
      {"string(//clip/video/audio[1]/@lane)", "-1"},
      {"string(//clip/video/audio[1]/@srcID)", "1"},
      {"string(//clip/video/audio[2]/@lane)", "-2"},
  };
  for (const auto& f : fields) EXPECT_EQ(XmlLint({"--xpath", f.xpath}, xml), f.value) << f.xpath;
}

// A Reference of movies ffmpeg made: the fcpxml beside each describes the
// file itself, at its rate (29.97 drop-frame counts 1001/30000s frames).
TEST_F(E2eCase, AFinalCutXReferenceOfAMovieWritesTheFcpxmlBesideIt) {
  const struct {
    const char* name;
    const char* make;
    const char* frameDuration;
    const char* start;
    const char* duration;
    const char* tcFormat;
  } movies[] = {
      {"x.mov",
       "-f lavfi -i testsrc2=size=1920x1080:rate=25:d=0.4 -f lavfi -i sine=r=48000:d=0.4 -c:v prores_ks -profile:v 3 "
       "-pix_fmt yuv422p10le -timecode 10:00:00:00",
       "1/25s", "900000/25s", "10/25s", "NDF"},
      {"ntsc.mov",
       "-f lavfi -i testsrc2=size=720x480:rate=30000/1001:d=10.01 -f lavfi -i sine=r=48000:d=10.01 -c:v dvvideo "
       "-pix_fmt yuv422p -timecode '10:00:00;00'",
       "1001/30000s", "1079998920/30000s", "300300/30000s", "DF"},
  };
  for (const auto& m : movies) {
    SCOPED_TRACE(m.name);
    const fs::path movie = program.Mapped("C:\\e2e\\in") / m.name;
    fs::create_directories(movie.parent_path());
    qvn::testsupport::Ffmpeg(std::string(m.make) + " -c:a pcm_s16le -ac 2 -f mov '" + movie.string() + "'");
    const JobOutcome outcome = Run(ReferenceEnvelope(NextId(), "C:\\e2e\\in\\" + std::string(m.name),
                                                     "FinalCutProReferencing", kFinalCutOfInput, " xmlType=\"FcpXml\""));
    ASSERT_TRUE(outcome.Done()) << Report();
    fs::path xml = movie;
    xml.replace_extension(".fcpxml");
    ASSERT_TRUE(fs::exists(xml)) << Report();
    EXPECT_EQ(XmlLint({"--noout", "--relaxng", FCPXML_SCHEMA}, xml), xml.string() + " validates");
    EXPECT_EQ(XmlLint({"--xpath", "string(//asset/@src)"}, xml), std::string("file:/Volumes/Media/") + m.name);
    EXPECT_EQ(XmlLint({"--xpath", "string(//format/@frameDuration)"}, xml), m.frameDuration);
    EXPECT_EQ(XmlLint({"--xpath", "string(//asset/@start)"}, xml), m.start);
    EXPECT_EQ(XmlLint({"--xpath", "string(//asset/@duration)"}, xml), m.duration);
    EXPECT_EQ(XmlLint({"--xpath", "string(//clip/@tcFormat)"}, xml), m.tcFormat);
  }
}

// The lines of TEXT (an export) that name the share's media; no text of it
// names a place below LOCAL (the case's folder of this machine, where the
// share is mounted), even cut short.
std::vector<std::string> LinesNamingTheShare(const std::string& text, const fs::path& local) {
  const size_t at = text.find(local.string());
  EXPECT_EQ(at, std::string::npos) << text.substr(at < 400 ? 0 : at - 400, 800);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find("nas") != std::string::npos && line.find("nle_") != std::string::npos) lines.push_back(line);
  return lines;
}

// A transcode to a share (\\nas\media, mounted here in a folder of its
// own) for each editing system: every path its export names is the share's,
// as the stations on the share reach the media, never this machine's folder.
TEST_F(E2eCase, ExportsOfATranscodeToAShareNameTheShare) {
  const fs::path mount = program.Scratch().Path() / "srv" / "sharemount";
  fs::create_directories(mount);
  {
    std::ofstream(program.Root() / "unc-shares.conf") << "\\\\nas\\media = " << mount.string() << "\n";
  }
  const fs::path source = Fixture("src.mxf", MakeD10, 10);
  const std::string prores = "<FType>QT</FType><VType>PRORES_422HQ</VType>";
  const std::string edl = "<EDLTargetPath path=\"C:\\e2e\\edl\\\"/>";
  const struct {
    const char* name;
    Dest dest;
    const char* exported;  // the export's file, in the share's folder or the EDL target
    std::string expected;  // what it names the media by ("": nothing)
  } cases[] = {
      {"Avid", WithReferencing(Dest::Encoded("\\\\nas\\media\\nle\\", "nle_avid", "enc_dv.dll", ".mxf",
                                             "<FType>OPAtom</FType><VType>DVCPro50</VType>"),
                               "AvidWebServicesReferencing", edl),
       "C:\\e2e\\edl\\nle_avid_V01.aaf", "file://nas/media/nle/nle_avid_V01.mxf"},
      {"Final Cut 7", WithReferencing(Dest::Encoded("\\\\nas\\media\\nle\\", "nle_fcp", "enc_prores.dll", ".mov", prores),
                                      "FinalCutProReferencing", edl),
       "\\\\nas\\media\\nle\\nle_fcp.xml", "%5c%5cnas%5cmedia%5cnle%5cnle_fcp.mov"},
      {"Final Cut X", WithReferencing(Dest::Encoded("\\\\nas\\media\\nle\\", "nle_fcpx", "enc_prores.dll", ".mov", prores),
                                      "FinalCutProReferencing", edl, " xmlType=\"FcpXml\""),
       "\\\\nas\\media\\nle\\nle_fcpx.fcpxml", "%5c%5cnas%5cmedia%5cnle%5cnle_fcpx.mov"},
      {"Adobe", WithReferencing(Dest::Encoded("\\\\nas\\media\\nle\\", "nle_adobe", "enc_prores.dll", ".mov", prores),
                                "AdobeReferencing", "<XMP/>" + edl),
       "\\\\nas\\media\\nle\\nle_adobe.mov.xmp", ""},  // the packet names no file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {c.dest})).Done()) << Report();
    const std::string exported(c.exported);
    const fs::path file = exported.rfind("\\\\nas\\media\\", 0) == 0
                              ? mount / "nle" / exported.substr(exported.rfind('\\') + 1)
                              : program.Mapped(exported);
    ASSERT_TRUE(fs::exists(file)) << EntriesBelow(mount) << Report();
    const std::string text = file.extension() == ".aaf" ? AafDump(file) : qvn::testsupport::ReadFile(file);
    const auto named = LinesNamingTheShare(text, program.Scratch().Path());
    if (c.expected.empty()) continue;
    EXPECT_FALSE(named.empty()) << text.substr(0, 4000);
    if (file.extension() == ".xml") {
      EXPECT_EQ(XmlLint({"--xpath", "string(//file/pathurl)"}, file), c.expected);
    } else if (file.extension() == ".fcpxml") {
      EXPECT_EQ(XmlLint({"--xpath", "string(//asset/@src)"}, file), c.expected);
    } else {
      EXPECT_NE(text.find(c.expected), std::string::npos) << text.substr(0, 4000);
    }
  }
}

// exempi's command line on FILE (an XMP file with -X, else a media file).
std::string Exempi(const std::vector<std::string>& args, const fs::path& file) {
  return ToolOn("exempi", args, file);
}

// A Reference of the file at LOCATION with one Adobe referencing (XMP is
// its XMP element) and the destination metadata METADATA.
std::string AdobeReference(int64_t id, const std::string& location, const std::string& xmp,
                           const std::string& metadata) {
  return ReferenceEnvelope(id, location, "AdobeReferencing", xmp + "<EDLTargetPath path=\"C:\\e2e\\edl\\\"/>", "",
                           metadata);
}

// Destination metadata: the clip name "take 1", OWNER, keywords of two
// types, a user field and a log at 10:00:00:04.
std::string AdobeMetadata(const std::string& owner) {
  return "<Metadata><ClipName>take 1</ClipName><Owner>" + owner +
         "</Owner><FreeMetadata><Keywords><Keyword Type=\"Sport\">goal</Keyword><Keyword Type=\"Team\">blue</Keyword>"
         "<Keyword Type=\"Sport\">save</Keyword></Keywords><UserFields><UserField Header=\"Cam\">A"
         "</UserField></UserFields><Logs><Log GUID=\"g1\"><TC>10:00:00:04</TC><Description>kick</Description></Log>"
         "</Logs></FreeMetadata></Metadata>";
}

// The fields of the Adobe packet as exempi's command line reads them.
void ExpectAdobePacket(const fs::path& xmp, const std::vector<std::string>& readArgs) {
  const struct {
    const char* property;
    std::string value;
  } fields[] = {
      {"VRK:Owner", "ed"},
      {"VRK:ClipName", "take 1"},
      {"VRK:Video_System", "sys_25 (PAL)"},
      {"VRK:Sport[1]", "goal"},
      {"VRK:Sport[2]", "save"},
      {"VRK:Team[1]", "blue"},
      {"VRK:UserField[1]", "Cam : A"},
      {"xmpDM:Tracks[1]/xmpDM:trackType", "Comment"},
      {"xmpDM:Tracks[1]/xmpDM:frameRate", "f25"},
      {"xmpDM:Tracks[1]/xmpDM:markers[1]/xmpDM:comment", "kick"},
      {"xmpDM:Tracks[1]/xmpDM:markers[1]/xmpDM:name", "g1"},
      {"xmpDM:Tracks[1]/xmpDM:markers[1]/xmpDM:startTime", "4"},
  };
  for (const auto& f : fields) {
    std::vector<std::string> args = readArgs;
    args.insert(args.end(), {"-g", f.property});
    EXPECT_EQ(Exempi(args, xmp), f.value) << f.property;
  }
}

// A Reference with an Adobe referencing writes "<media>.xmp" beside the
// media; a second Reference keeps it; with XMP deactivated nothing is
// written.
TEST_F(E2eCase, AnAdobeReferenceWritesAnXmpSideFileOnce) {
  const fs::path in = program.Mapped("C:\\e2e\\in");
  fs::create_directories(in);
  for (const char* name : {"adobe.mov", "plain.mov"})
    qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25:d=0.4 -f lavfi -i sine=r=48000:d=0.4 "
                             "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le -timecode 10:00:00:00 -c:a pcm_s16le "
                             "-ac 2 -f mov '" + (in / name).string() + "'");
  ASSERT_TRUE(Run(AdobeReference(NextId(), "C:\\e2e\\in\\adobe.mov", "<XMP/>", AdobeMetadata("ed"))).Done())
      << Report();
  const fs::path side = in / "adobe.mov.xmp";
  ASSERT_TRUE(fs::exists(side)) << Report();
  ExpectAdobePacket(side, {"-X"});
  EXPECT_EQ(Exempi({"-X", "-x"}, side).find("<?xpacket"), std::string::npos);
  const std::string first = qvn::testsupport::ReadFile(side);

  ASSERT_TRUE(Run(AdobeReference(NextId(), "C:\\e2e\\in\\adobe.mov", "<XMP/>", AdobeMetadata("other"))).Done())
      << Report();
  EXPECT_EQ(qvn::testsupport::ReadFile(side), first);

  ASSERT_TRUE(Run(AdobeReference(NextId(), "C:\\e2e\\in\\plain.mov", "<XMP generation=\"Deactivate\"/>",
                                 AdobeMetadata("ed")))
                  .Done())
      << Report();
  EXPECT_FALSE(fs::exists(in / "plain.mov.xmp"));
  const auto files = FilesIn("C:\\e2e\\in");
  EXPECT_EQ(files.size(), 3u);  // the two movies and the one side file
}

// A Transfer to a QuickTime movie with an Adobe referencing: the check-in
// before writing names no target format, so the finished movie gets its
// side file.
TEST_F(E2eCase, AnAdobeTransferToAMovieWritesTheSideFileBesideIt) {
  const fs::path source = Fixture("src.mxf", MakeD10, 25);
  Dest dest = WithReferencing(Dest::File("C:\\e2e\\out\\", "QuickTime_Movie", "adobe"), "AdobeReferencing",
                              "<XMP/><EDLTargetPath path=\"C:\\e2e\\edl\\\"/>");
  dest.xml.insert(dest.xml.find('>') + 1, AdobeMetadata("ed"));
  ASSERT_TRUE(Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {dest})).Done()) << Report();
  const fs::path movie = program.Mapped("C:\\e2e\\out") / "adobe.mov";
  ASSERT_TRUE(fs::exists(movie)) << Report();
  EXPECT_EQ(Probe(movie).frames, 25);
  const fs::path side = program.Mapped("C:\\e2e\\out") / "adobe.mov.xmp";
  ASSERT_TRUE(fs::exists(side)) << Report();
  ExpectAdobePacket(side, {"-X"});
}

// The IMX writer's identifiers are version 1 UUIDs of the program's
// generator: its state file in the data root keeps the clock sequence and
// node, and the second rewrap's file carries both.
TEST_F(E2eCase, ImxRewrapsTakeTheirUuidsFromTheStateKeptInTheDataRoot) {
  const fs::path source = Fixture("src.mxf", MakeD10, 5);
  const fs::path state = program.Mapped("C:\\state");
  std::string kept;
  for (const char* folder : {"C:\\e2e\\imx1\\", "C:\\e2e\\imx2\\"}) {
    SCOPED_TRACE(folder);
    const JobOutcome outcome =
        Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::File(folder, "MXF_OP1a_XDCAM", "imx")}));
    ASSERT_TRUE(outcome.Done()) << Report();
    ASSERT_TRUE(fs::exists(state));
    const std::string now = qvn::testsupport::ReadFile(state);
    ASSERT_EQ(now.size(), 16u);
    // Node and clock sequence stay; the time stamp moves on.
    if (!kept.empty()) {
      EXPECT_EQ(now.substr(8), kept.substr(8));
    }
    kept = now;
  }
  EXPECT_EQ(fs::file_size(program.Mapped("C:\\nodeid")), 6u);
  const auto written = FilesIn("C:\\e2e\\imx2");
  ASSERT_EQ(written.size(), 1u);
  const std::string file = qvn::testsupport::ReadFile(written[0]);
  // Octets 8 to 15 of each UUID: the variant and sequence, then the node.
  const auto sequence = static_cast<unsigned>(static_cast<unsigned char>(kept[14]) |
                                              static_cast<unsigned char>(kept[15]) << 8);
  std::string tail;
  tail += static_cast<char>(((sequence >> 8) & 0x3F) | 0x80);
  tail += static_cast<char>(sequence & 0xFF);
  tail += kept.substr(8, 6);
  EXPECT_NE(file.find(tail), std::string::npos);
}

}  // namespace
