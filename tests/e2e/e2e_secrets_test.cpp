// Passwords of ftp:// sources and of server logins, with the characters
// that once cut or passed the masking ('@', ':', several servers), through
// a copy, a backup and failing transfers: none of them is left in any file
// of the data root or on the program's console.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/E2eCase.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

constexpr int kFrames = 10;

// "file: line" for every line of TEXT that holds one of SECRETS.
void Collect(const std::string& where, const std::string& text, const std::vector<std::string>& secrets,
             std::vector<std::string>& found) {
  for (const std::string& secret : secrets) {
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 1)) {
      const size_t from = text.rfind('\n', at);
      const size_t begin = from == std::string::npos ? 0 : from + 1;
      found.push_back(where + ": " + text.substr(begin, std::min<size_t>(text.find('\n', at) - begin, 400)));
    }
  }
}

TEST_F(E2eCase, NoPasswordOfAJobReachesAFileOrTheConsole) {
  const std::string copyPassword = "Cp@9:e2eA";
  const std::string serverPassword = "Sv9e2e@B:x";
  const std::string failPassword = "Fl:7@e2eC";
  const std::string nestedPassword = "Ns7e2eD";
  const std::vector<std::string> secrets = {copyPassword, serverPassword, failPassword, nestedPassword};

  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  OvxServer files(program.Scratch().Path() / "files",
                  {"--user", "e2e", "--password", copyPassword, "--put", "/in/src.mxf=" + source.string()});
  OvxServer clips(program.Scratch().Path() / "clips", {"--user", "ovx", "--password", serverPassword});
  OvxServer junk(program.Scratch().Path() / "junk",
                 {"--user", "e2e", "--password", failPassword, "--put-bytes", "/in/junk.mxf=100000"});
  ServerRef clipServer = clips.Ref();
  clipServer.password = serverPassword;
  const std::string host = "@127.0.0.1:";

  // A copy of an ftp:// source to a file, and of a file to a server clip.
  const auto copied = Run(TransferEnvelope(
      NextId(), Source::File("ftp://e2e:" + copyPassword + host + std::to_string(files.Port()) + "/in/src.mxf"),
      {Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "copy")}));
  EXPECT_TRUE(copied.Done()) << Report();
  const auto seeded = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(clipServer, "111A")}));
  EXPECT_TRUE(seeded.Done()) << Report();
  // A backup of the server clip to a file.
  const auto backup = Run(TransferEnvelope(NextId(), Source::Clip(clipServer, "111A"),
                                           {Dest::File("C:\\e2e\\back\\", "MXF_OP1a_XDCAM", "backup")}));
  EXPECT_TRUE(backup.Done()) << Report();
  EXPECT_EQ(backup.jobType, "Backup");
  // A transfer of a source no reader identifies, named in a list of two
  // servers.
  const auto failed = Run(TransferEnvelope(
      NextId(),
      Source::File("ftp://e2e:" + failPassword + host + std::to_string(junk.Port()) + "|e2e:" + failPassword +
                   host + std::to_string(junk.Port()) + "/in/junk.mxf"),
      {Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "junk")}));
  EXPECT_EQ(failed.status, "Failed") << failed.line;
  // A source address after a text that reads as an address without a
  // password ("ab://%[", whose '[' hides the ':' of "ftp:"): refused at the
  // door, with the address in the fault and the log.
  const SoapReply nested = program.PostJob(TransferEnvelope(
      NextId(),
      Source::File("ab://%[ftp://e2e:" + nestedPassword + host + std::to_string(junk.Port()) + "/in/junk.mxf"),
      {Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "nested")}));
  EXPECT_TRUE(nested.IsFault()) << nested.body;
  EXPECT_NE(nested.body.find("ab://%[ftp://e2e:"), std::string::npos) << nested.body;
  EXPECT_EQ(program.Stop(), 0);

  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(program.Root(), ec)) {
    if (!e.is_regular_file()) continue;
    Collect(e.path().string(), qvn::testsupport::ReadFile(e.path()), secrets, found);
  }
  Collect("console", program.ConsoleText(), secrets, found);
  Collect("fault", nested.body, secrets, found);
  for (const std::string& line : found) ADD_FAILURE() << line;
  // The jobs were logged: the search read the program's log.
  EXPECT_NE(program.LogText().find("junk.mxf"), std::string::npos);
}

}  // namespace
