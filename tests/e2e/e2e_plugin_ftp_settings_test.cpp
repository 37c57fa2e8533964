// The FTP settings of the program reach the FTP clients that plug-ins make.
// An encoder plug-in writing its file to an FTP folder: with "Passive FTP"
// off it opens every data connection from the program's side (PORT) and never
// asks the server for one (PASV); with "FTP TimeOut" short, a server that
// never answers fails the job within that wait, not the built-in one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/testpeers/silent_peer.h"
#include "tests/e2e/E2eCase.h"
#include "tests/e2e/support/Media.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kPluginFtpFrames = 10;

// An XDCAM HD file made by the HDV encoder plug-in in the FTP folder URL.
std::string EncodedToFtp(const std::string& url) {
  return "<Dest xsi:type=\"entities:DestFile\" path=\"" + url +
         "\" filename=\"hd35\"><Format xsi:type=\"entities:FormatFileEncoderProfile\"><Profile>"
         "<VrkEncoder><DllName>enc_hdv.dll</DllName><Extension>.mxf</Extension><ChannelsOut>0 1</ChannelsOut>"
         "<VrkEncoderCfg><FType>XDCamHD</FType><VRate>35000000</VRate></VrkEncoderCfg></VrkEncoder></Profile>"
         "</Format></Dest>";
}

class PluginFtpSettingsCase : public E2eCase {
 protected:
  explicit PluginFtpSettingsCase(ProgramOptions options) : E2eCase(std::move(options)) {}
  static ProgramOptions With(const char* key, int value) {
    ProgramOptions options;
    options.settings = {{key, value}};
    return options;
  }
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_HDV, program.Root() / "plugins" / "enc_hdv.so");
  }
};

class PluginActiveFtpCase : public PluginFtpSettingsCase {
 protected:
  PluginActiveFtpCase() : PluginFtpSettingsCase(With("Passive FTP", 0)) {}
  OvxServer files{program.Scratch().Path() / "files"};
};

TEST_F(PluginActiveFtpCase, AnEncoderPluginWritingToAnFtpFolderConnectsItsDataFromTheProgram) {
  const fs::path source = Fixture("hd.mxf", MakeDvcproHdMxf, kPluginFtpFrames);
  const auto outcome = Run(TransferEnvelope(
      NextId(), Source::File(Windows(source)),
      {Dest{EncodedToFtp("ftp://ovx:ovx@127.0.0.1:" + std::to_string(files.Port()) + "/out/")}}));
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

class PluginShortFtpWaitCase : public PluginFtpSettingsCase {
 protected:
  // Every FTP answer is waited for one second at most.
  PluginShortFtpWaitCase() : PluginFtpSettingsCase(With("FTP TimeOut", 1)) {}
};

TEST_F(PluginShortFtpWaitCase, AnEncoderPluginsSilentFtpServerFailsItsJobWithinTheSetWait) {
  qvn::testpeers::SilentPeer silent;
  const std::string peer = "127.0.0.1:" + std::to_string(silent.Port());
  const fs::path source = Fixture("hd.mxf", MakeDvcproHdMxf, kPluginFtpFrames);
  const auto outcome =
      Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest{EncodedToFtp("ftp://e2e:e2e@" + peer + "/out/")}}));
  EXPECT_EQ(outcome.status, "Failed") << Report();
  EXPECT_GT(silent.Accepted(), 0) << Report();
  const std::string log = program.LogText();
  EXPECT_NE(log.find("FTP server " + peer + " did not answer within 1000 ms"), std::string::npos) << Report();
  EXPECT_EQ(log.find("did not answer within 5000 ms"), std::string::npos) << Report();
}

}  // namespace
}  // namespace qvn::e2e
