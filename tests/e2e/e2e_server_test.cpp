// Jobs with Ovx servers (the simulator) through the running program: a file
// copied to a server clip, a clip moved between servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/E2eCase.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

constexpr int kFrames = 25;

TEST_F(ServerCase, CopyOfAFileWritesAServerClipOfEveryField) {
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(server.Ref(), "111A")}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.jobType, "Copy");
  EXPECT_EQ(outcome.statusCode, 0);
  // Found by its location as a reader asks for it.
  const ServerClip clip = ReadServerClip(server, "/Seq/000111A");
  EXPECT_EQ(clip.number, "111");
  EXPECT_EQ(clip.camera, "A");
  EXPECT_EQ(clip.fields, 2 * kFrames);
  EXPECT_EQ(clip.in, 1800000) << "10:00:00:00 in fields";
  EXPECT_GT(clip.essence.size(), 0u);
}

TEST_F(ServerCase, TransferBetweenServersCopiesTheClipWhole) {
  OvxServer target(program.Scratch().Path() / "target");
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  ASSERT_TRUE(Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(server.Ref(), "111A")})).Done())
      << Report();
  const auto outcome =
      Run(TransferEnvelope(NextId(), Source::Clip(server.Ref(), "111A"), {Dest::Clip(target.Ref(), "121B")}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.jobType, "Ovx Transfer");
  const ServerClip from = ReadServerClip(server, "/Seq/000111A");
  const ServerClip to = ReadServerClip(target, "/Seq/000121B");
  EXPECT_EQ(to.fields, from.fields);
  EXPECT_EQ(to.in, from.in);
  EXPECT_EQ(to.camera, "B");
  EXPECT_EQ(to.essence, from.essence);
}

// True when a line of TEXT ends with SUFFIX.
bool HasLineEndingWith(const std::string& text, const std::string& suffix) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
      return true;
  }
  return false;
}

// The side file a transfer between servers was asked for is written once the
// clip is there; one that cannot be written (a folder stands in its place)
// fails the job with the metadata-write status, as every other kind of job,
// and the transfer's last line says it failed, not that it succeeded.
TEST_F(ServerCase, TransferBetweenServersFailsWhenItsSideFileCannotBeWritten) {
  OvxServer target(program.Scratch().Path() / "target");
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  ASSERT_TRUE(Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(server.Ref(), "111A")})).Done())
      << Report();
  fs::create_directories(program.Mapped("C:\\e2e\\blocked") / "side.vrk.xml");
  const struct {
    const char* folder;
    const char* location;
    bool written;
  } cases[] = {{"C:\\e2e\\side\\", "121B", true}, {"C:\\e2e\\blocked\\", "122B", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    Dest dest = Dest::Clip(target.Ref(), c.location);
    dest.xml.insert(dest.xml.rfind("</Dest>"),
                    std::string("<MetadataOutputFile path=\"") + c.folder + "\" filename=\"side\"/>");
    const auto outcome = Run(TransferEnvelope(NextId(), Source::Clip(server.Ref(), "111A"), {dest}));
    EXPECT_EQ(outcome.jobType, "Ovx Transfer");
    const fs::path side = program.Mapped(c.folder) / "side.vrk.xml";
    const std::string transfer = "[" + std::to_string(outcome.programJobId) + "] > : Transfer ";
    const std::string log = program.LogText();
    if (c.written) {
      EXPECT_TRUE(outcome.Done()) << Report();
      EXPECT_TRUE(fs::is_regular_file(side)) << Report();
      EXPECT_TRUE(HasLineEndingWith(log, transfer + "SUCCEEDED")) << Report();
    } else {
      EXPECT_EQ(outcome.status, "Failed") << outcome.line << Report();
      EXPECT_EQ(outcome.statusCode, 3981) << outcome.line;
      EXPECT_FALSE(HasLineEndingWith(log, transfer + "SUCCEEDED")) << Report();
      EXPECT_TRUE(HasLineEndingWith(log, transfer + "FAILED [3981]")) << Report();
    }
  }
}

// A stream to an Avid transfer manager's ingest device: the job ends at
// once with 30, the source clip untouched.
TEST_F(ServerCase, AvidStreamOfAServerClipIsHandedToTheIngestDevice) {
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  ASSERT_TRUE(Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(server.Ref(), "111A")})).Done())
      << Report();
  const auto outcome = Run(TransferEnvelope(
      NextId(), Source::Clip(server.Ref(), "111A"),
      {Dest{"<Dest xsi:type=\"entities:DestAvidTM\"><IngestDevice>ingest-1</IngestDevice>"
            "<DestinationWorkspace>news</DestinationWorkspace></Dest>"}}));
  EXPECT_EQ(outcome.jobType, "Avid Ingest");
  EXPECT_EQ(outcome.statusCode, 30) << outcome.line;
  EXPECT_EQ(outcome.destination, "ingest-1:news");
  EXPECT_EQ(ReadServerClip(server, "/Seq/000111A").fields, 2 * kFrames);
}

// With "Passive FTP" off the program opens every data connection itself
// (PORT) and never asks the server for one (PASV).
class ActiveFtpServerCase : public E2eCase {
 protected:
  ActiveFtpServerCase() : E2eCase(ActiveFtp()) {}
  static ProgramOptions ActiveFtp() {
    ProgramOptions options;
    options.settings = {{"Passive FTP", 0}};
    return options;
  }
  OvxServer server{program.Scratch().Path()};
};

TEST_F(ActiveFtpServerCase, ACopyToAServerClipConnectsItsDataFromTheProgram) {
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(server.Ref(), "111A")}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.statusCode, 0);
  // Read before this test's own (passive) client adds to the log.
  const std::vector<std::string> commands = server.Commands();
  const auto verb = [&commands](const std::string& v) {
    return std::count_if(commands.begin(), commands.end(), [&v](const std::string& c) { return c.rfind(v, 0) == 0; });
  };
  EXPECT_GT(verb("PORT "), 0);
  EXPECT_EQ(verb("PASV"), 0);
  EXPECT_EQ(ReadServerClip(server, "/Seq/000111A").fields, 2 * kFrames);
}

}  // namespace
