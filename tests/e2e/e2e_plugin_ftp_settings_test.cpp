// The FTP settings of the program reach the FTP clients that plug-ins make:
// with "Passive FTP" off, an encoder plug-in writing its file to an FTP
// folder opens every data connection from the program's side (PORT) and
// never asks the server for one (PASV).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/E2eCase.h"
#include "tests/e2e/support/Media.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kPluginFtpFrames = 10;

class PluginFtpSettingsCase : public E2eCase {
 protected:
  PluginFtpSettingsCase() : E2eCase(ActiveFtp()) {}
  static ProgramOptions ActiveFtp() {
    ProgramOptions options;
    options.settings = {{"Passive FTP", 0}};
    return options;
  }
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_HDV, program.Root() / "plugins" / "enc_hdv.so");
  }
  OvxServer files{program.Scratch().Path() / "files"};
};

TEST_F(PluginFtpSettingsCase, AnEncoderPluginWritingToAnFtpFolderConnectsItsDataFromTheProgram) {
  const fs::path source = Fixture("hd.mxf", MakeDvcproHdMxf, kPluginFtpFrames);
  const std::string dest =
      "<Dest xsi:type=\"entities:DestFile\" path=\"ftp://ovx:ovx@127.0.0.1:" + std::to_string(files.Port()) +
      "/out/\" filename=\"hd35\"><Format xsi:type=\"entities:FormatFileEncoderProfile\"><Profile>"
      "<VrkEncoder><DllName>enc_hdv.dll</DllName><Extension>.mxf</Extension><ChannelsOut>0 1</ChannelsOut>"
      "<VrkEncoderCfg><FType>XDCamHD</FType><VRate>35000000</VRate></VrkEncoderCfg></VrkEncoder></Profile>"
      "</Format></Dest>";
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest{dest}}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.statusCode, 0) << outcome.line;

  // Read before this test's own (passive) client adds to the log.
  const std::vector<std::string> commands = files.Commands();
  const auto verb = [&commands](const std::string& v) {
    return std::count_if(commands.begin(), commands.end(), [&v](const std::string& c) { return c.rfind(v, 0) == 0; });
  };
  EXPECT_GT(verb("STOR "), 0);
  EXPECT_GT(verb("PORT "), 0);
  EXPECT_EQ(verb("PASV"), 0) << Report();
  EXPECT_GT(files.Fetch("/out/hd35.mxf").size(), 0u) << Report();
}

}  // namespace
}  // namespace qvn::e2e
