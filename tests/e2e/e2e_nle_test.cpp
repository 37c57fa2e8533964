// Jobs whose destinations carry an editing-system referencing, through the
// NLE export the program installs, and the identifiers the program's
// writers take from its UUID generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"

#include "tests/e2e/E2eCase.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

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
    const JobOutcome outcome = Run(JobEnvelope(
        "Reference", "qvn:ReferenceJob",
        "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\" location=\"C:\\e2e\\in\\" +
            std::string(m.name) +
            "\"/></Source><Dests><Dest xsi:type=\"entities:DestReferencing\" filenameCollisionPolicy=\"Overwrite\">"
            "<Referencings><Referencing xmlns:ns2=\"http://www.vrksystems.example/XMLSchema/Referencing/\" "
            "xsi:type=\"ns2:FinalCutProReferencing\"><EDLTargetPath path=\"C:\\e2e\\edl\\\"/><PathMappingTable>"
            "<PathMapping unc=\"C:\\e2e\\in\\\" unix=\"/Volumes/Media/\"/></PathMappingTable></Referencing>"
            "</Referencings></Dest></Dests>",
        NextId()));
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

TEST_F(E2eCase, AnEditingSystemWithoutAProcessorIsRefusedWithItsStatus) {
  const fs::path source = Fixture("src.mxf", MakeD10, 5);
  const Dest dest = WithReferencing(Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "referenced"),
                                    "AdobeReferencing", "<EDLTargetPath path=\"C:\\e2e\\edl\\\"/>");
  const SoapReply reply = program.PostJob(TransferEnvelope(NextId(), Source::File(Windows(source)), {dest}));
  EXPECT_TRUE(reply.IsFault()) << reply.body;
  EXPECT_NE(reply.body.find("[Unsupported editing system]"), std::string::npos) << reply.body;
  EXPECT_TRUE(FilesIn("C:\\e2e\\out").empty());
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
