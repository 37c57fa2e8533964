// Paths a request names: an editing-system target outside the data root's
// drives and the mapped shares is refused at the door and nothing is written
// there; media on POSIX storage under a mapped share are read in both forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sim/interplay/InterplayPeer.h"
#include "tests/e2e/E2eCase.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

// An Avid OP-Atom transfer writes the clip's AAF into the EDL target and
// creates that folder: each target below leaves the roots and is refused with
// the parser's path code before anything runs.
TEST_F(E2eCase, AnEdlTargetOutsideTheRootsIsRefusedAndNothingIsWrittenThere) {
  qvn::testpeers::InterplayPeer peer;
  const fs::path source = Fixture("src.mxf", MakeD10, 25);
  const fs::path outside = program.Scratch().Path() / "outside";
  fs::create_directories(outside);
  {
    std::ofstream(program.Root() / "unc-shares.conf") << "\\\\e2enas\\media = " << (outside / "nas").string() << "\n";
  }
  // A link inside a drive to a folder outside, not made yet: the writer
  // would make it and write the AAF there.
  fs::create_directories(program.Mapped("C:\\e2e"));
  fs::create_directory_symlink(outside / "linked", program.Mapped("C:\\e2e") / "linked");
  const struct {
    const char* name;
    std::string path;
    std::string filename;
  } cases[] = {
      {"a POSIX folder outside the roots", (outside / "edl").string() + "/", ""},
      {"'..' out of a drive", "C:\\e2e\\..\\..\\..\\outside\\", ""},
      {"'..' out of a share", "\\\\e2enas\\media\\..\\..\\edl\\", ""},
      {"an unknown share", "\\\\nowhere\\edl\\", ""},
      {"a file name climbing out of its folder", "C:\\e2e\\edl\\", "..\\..\\..\\..\\outside\\cut"},
      {"a folder link out of the drive", "C:\\e2e\\linked\\", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = "<EDLTargetPath path=\"" + Escaped(c.path) + "\"" +
                               (c.filename.empty() ? "" : " filename=\"" + Escaped(c.filename) + "\"") +
                               "/><CheckIn userName=\"qvn\" password=\"qvn\" host=\"" + peer.Url() +
                               "\" uri=\"interplay://WG1/Projects/e2e\"/>";
    const Dest dest = WithReferencing(Dest::File("C:\\e2e\\atom\\", "MXF_OPAtom_Avid", "clip"),
                                      "AvidWebServicesReferencing", target);
    const int64_t id = NextId();
    const SoapReply reply = program.PostJob(TransferEnvelope(id, Source::File(Windows(source)), {dest}));
    EXPECT_TRUE(reply.IsFault()) << reply.body;
    EXPECT_NE(reply.body.find("internalCode='30011'"), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find("[EDLTargetPath/@path] has an invalid value"), std::string::npos) << reply.body;
    // Should the job have run after all, it is over before the folders are read.
    if (!reply.IsFault()) (void)WaitForJob(program, id);
  }
  EXPECT_EQ(EntriesBelow(outside), "");
  EXPECT_FALSE(fs::exists(program.Root() / "outside"));
  EXPECT_EQ(EntriesBelow(program.Mapped("C:\\e2e\\atom")), "");
  EXPECT_EQ(program.LogText().find("request scheduled ---> return SOAP_OK"), std::string::npos);
}

// Media on POSIX storage: a file under a share's mount point is named by its
// POSIX path or by the share's Windows form and copied; a POSIX path under no
// mount point is refused with the share table to add it to.
TEST_F(E2eCase, MediaUnderAMappedShareAreCopiedFromTheirPosixPath) {
  const fs::path mount = program.Scratch().Path() / "srv" / "media";
  fs::create_directories(mount);
  {
    std::ofstream(program.Root() / "unc-shares.conf") << "\\\\nas\\media = " << mount.string() << "\n";
  }
  MakeD10(mount / "posix.mxf", 10);
  const struct {
    const char* name;
    std::string location;
    std::string copy;
  } forms[] = {{"POSIX path", (mount / "posix.mxf").string(), "fromposix"},
               {"Windows form", "\\\\nas\\media\\posix.mxf", "fromshare"}};
  for (const auto& f : forms) {
    SCOPED_TRACE(f.name);
    const JobOutcome outcome = Run(TransferEnvelope(NextId(), Source::File(f.location),
                                                    {Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", f.copy)}));
    EXPECT_TRUE(outcome.Done()) << Report();
    EXPECT_TRUE(fs::exists(program.Mapped("C:\\e2e\\out") / (f.copy + ".mxf"))) << EntriesBelow(program.Mapped("C:\\e2e\\out"));
  }
  const fs::path elsewhere = program.Scratch().Path() / "srv" / "other.mxf";
  MakeD10(elsewhere, 10);
  const SoapReply refused = program.PostJob(TransferEnvelope(
      NextId(), Source::File(elsewhere.string()), {Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "refused")}));
  EXPECT_TRUE(refused.IsFault()) << refused.body;
  EXPECT_NE(refused.body.find("internalCode='30011'"), std::string::npos) << refused.body;
  EXPECT_NE(refused.body.find(elsewhere.string()), std::string::npos) << refused.body;
  EXPECT_NE(refused.body.find((program.Root() / "unc-shares.conf").string()), std::string::npos) << refused.body;
}

}  // namespace

namespace {

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// A user who can write into a share places links there to folders and files
// outside every root: named as a source or as a destination folder they are
// refused at the door, and a destination file whose name is a link is not
// written through it. Nothing outside is read or written.
TEST_F(E2eCase, LinksOutOfAShareAreNeitherReadNorWrittenThrough) {
  const fs::path mount = program.Scratch().Path() / "srv" / "media";
  const fs::path outside = program.Scratch().Path() / "outside";
  fs::create_directories(mount);
  fs::create_directories(outside / "dir");
  {
    std::ofstream(program.Root() / "unc-shares.conf") << "\\\\e2enas\\media = " << mount.string() << "\n";
  }
  MakeD10(outside / "dir" / "in.mxf", 10);
  MakeD10(outside / "secret.mxf", 10);
  { std::ofstream(outside / "kept.mxf") << "kept"; }
  fs::create_directory_symlink(outside / "dir", mount / "dirlink");
  fs::create_symlink(outside / "secret.mxf", mount / "filelink.mxf");
  fs::create_symlink(outside / "kept.mxf", mount / "target.mxf");
  const std::string before = EntriesBelow(outside);
  const std::string kept = Bytes(outside / "kept.mxf");
  const fs::path source = Fixture("src.mxf", MakeD10, 10);

  const auto refused = [&](int64_t id, const std::string& request, const std::string& subject,
                           const std::string& path) {
    const SoapReply reply = program.PostJob(request);
    EXPECT_TRUE(reply.IsFault()) << reply.body;
    EXPECT_NE(reply.body.find("internalCode='30011'"), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find("[" + subject + "] has an invalid value"), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find(Escaped(path)), std::string::npos) << reply.body;
    // Should the job have run after all, it is over before the folders are read.
    if (!reply.IsFault()) (void)WaitForJob(program, id);
  };
  const struct {
    const char* name;
    std::string path;
  } sources[] = {
      {"a file link", "\\\\e2enas\\media\\filelink.mxf"},
      {"a file link by its POSIX path", (mount / "filelink.mxf").string()},
      {"a file below a folder link", "\\\\e2enas\\media\\dirlink\\in.mxf"},
  };
  for (const auto& s : sources) {
    SCOPED_TRACE(std::string("source: ") + s.name);
    const int64_t id = NextId();
    refused(id, TransferEnvelope(id, Source::File(s.path), {Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM")}),
            "SourceMediaFile/location", s.path);
  }
  const struct {
    const char* name;
    std::string folder;
  } folders[] = {
      {"a folder link", "\\\\e2enas\\media\\dirlink\\"},
      {"a folder link by its POSIX path", (mount / "dirlink").string() + "/"},
      {"a folder below a folder link", "\\\\e2enas\\media\\dirlink\\new\\"},
  };
  for (const auto& f : folders) {
    SCOPED_TRACE(std::string("destination: ") + f.name);
    const int64_t id = NextId();
    refused(id, TransferEnvelope(id, Source::File(Windows(source)), {Dest::File(f.folder, "MXF_OP1a_XDCAM", "copy")}),
            "DestFile/@path", f.folder);
  }
  EXPECT_EQ(program.LogText().find("request scheduled ---> return SOAP_OK"), std::string::npos);

  // A destination file named as a link out, to be overwritten: whatever the
  // job ends as, the link's target stays as it was.
  Dest overwrite = Dest::File("\\\\e2enas\\media\\", "MXF_OP1a_XDCAM", "target");
  overwrite.xml.insert(overwrite.xml.find(" path="), " filenameCollisionPolicy=\"Overwrite\"");
  const JobOutcome outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {overwrite}));
  EXPECT_FALSE(outcome.status.empty()) << Report();
  EXPECT_TRUE(Bytes(outside / "kept.mxf") == kept) << "written through the link: " << Report();
  EXPECT_EQ(EntriesBelow(outside), before);
  std::error_code ec;
  if (outcome.Done()) {
    EXPECT_FALSE(fs::is_symlink(mount / "target.mxf", ec)) << Report();
  }
}

// A share named by a macro is mapped once the job expands it: at the door its
// steps may not climb out of it. An automatic grab needs a folder (none would
// be the program's working folder). Both are refused with the path code
// before anything runs.
TEST_F(E2eCase, AMacroShareThatClimbsOutAndAGrabWithoutAFolderAreRefused) {
  const fs::path source = Fixture("src.mxf", MakeD10, 10);
  Dest grab = Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "grabbed");
  grab.xml.insert(grab.xml.rfind("</Dest>"), "<AutoGrab><Medias path=\"\"/><Interval xsi:type=\"entities:IntervalInFields\" "
                                             "value=\"50\"/></AutoGrab>");
  const struct {
    const char* name;
    Dest dest;
    std::string subject;
  } cases[] = {
      {"a macro share climbing out", Dest::File("\\\\%HOSTNAME\\media\\..\\..\\..\\out\\", "MXF_OP1a_XDCAM", "x"),
       "DestFile/@path"},
      {"a grab without a folder", grab, "AutoGrab/Media/@path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t id = NextId();
    const SoapReply reply = program.PostJob(TransferEnvelope(id, Source::File(Windows(source)), {c.dest}));
    EXPECT_TRUE(reply.IsFault()) << reply.body;
    EXPECT_NE(reply.body.find("internalCode='30011'"), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find("[" + c.subject + "] has an invalid value"), std::string::npos) << reply.body;
    if (!reply.IsFault()) (void)WaitForJob(program, id);
  }
  EXPECT_EQ(program.LogText().find("request scheduled ---> return SOAP_OK"), std::string::npos);
}
