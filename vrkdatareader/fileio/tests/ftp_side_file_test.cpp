// "ftp:" side files through the side-file opener the job handler installs
// (the readers' FTP file reader), against Debian's vsftpd on a loopback port.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "mediavocab/clipinfo/MetadataFileOpener.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/clipinfo/VrkXmlSerializer.h"
#include "mediavocab/clipinfo/tests/FixedClock.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "sim/testpeers/vsftpd_peer.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/fileio/SideFileOpener.h"

namespace {

using qvn::testpeers::VsftpdPeer;

using clipinfotest::kFixedClock;

std::string ReadGolden(const char* name) {
  return qvn::testsupport::ReadFile(std::filesystem::path(CLIPINFO_GOLDEN_DIR) / name);
}

class FtpSideFile : public ::testing::Test {
 protected:
  // The opener travels in the options of each load, so the tests use the real FTP reader without
  // touching global state.
  FtpSideFile() : m_server(m_dir.Path()) { m_options.ftpOpener = MakeMetadataFtpOpener(); }
  std::string Url(const std::string& name) const { return "ftp://anonymous:guest@" + m_server.Address() + "/" + name; }
  // Pins the time zone while the fixture lives, so local-time conversion cannot make the
  // serialised text depend on the machine.
  qvn::testsupport::ScopedEnv m_tz{"TZ", std::string("UTC")};
  qvn::testsupport::TempDir m_dir{"qvn-ftpside-"};
  VsftpdPeer m_server;
  qvn::clipinfo::SideFileReadOptions m_options;
};

TEST_F(FtpSideFile, LoadsFromTheServerAsFromDisk) {
  const std::string golden = ReadGolden("full_record.vrk.xml");
  // A missing golden file must stop the test here, before it looks like a loading failure.
  ASSERT_FALSE(golden.empty());
  m_server.PutFile("meta/a.vrk.xml", golden);
  const std::string local = m_dir.FileString("a.vrk.xml");
  m_dir.WriteFile("a.vrk.xml", golden);

  VrkMXFInfoEx fromFtp;
  VrkMXFInfoEx fromDisk;
  ASSERT_TRUE(VrkMXFInfoEx::LoadVrkMetadatasFromFile(Url("meta/a.vrk.xml"), fromFtp, -1, "", m_options));
  ASSERT_TRUE(VrkMXFInfoEx::LoadVrkMetadatasFromFile(local, fromDisk, -1, "", m_options));
  EXPECT_STREQ(fromFtp.m_szMaterialId, "MAT00001");
  // Comparing the serialised text covers the serialised fields in one step. Both sides use the
  // same fixed clock, so a time stamp cannot make them differ.
  EXPECT_EQ(CVrkXmlSerializer::ToText(*CVrkXmlSerializer::Serialize(fromFtp, "", -1, kFixedClock)),
            CVrkXmlSerializer::ToText(*CVrkXmlSerializer::Serialize(fromDisk, "", -1, kFixedClock)));
  const auto commands = m_server.Commands();
  // The URL path is split: the reader changes into the folder first and then fetches the bare
  // name.
  EXPECT_NE(std::find(commands.begin(), commands.end(), "CWD /meta/"), commands.end());
  EXPECT_NE(std::find(commands.begin(), commands.end(), "RETR a.vrk.xml"), commands.end());
}

TEST_F(FtpSideFile, MissingAndOversizedFilesDoNotLoad) {
  VrkMXFInfoEx info;
  LogCapture log("quorvane.core");
  EXPECT_FALSE(VrkMXFInfoEx::LoadVrkMetadatasFromFile(Url("meta/missing.vrk.xml"), info, -1, "", m_options));
  EXPECT_NE(log.Text().find("Failed to open"), std::string::npos);

  std::string huge = ReadGolden("full_record.vrk.xml");
  // One byte over the limit, padded with blanks. White space after the root element is legal XML,
  // so the refusal comes from the size and not from the content.
  huge.resize(static_cast<std::size_t>(qvn::clipinfo::kMaxFtpSideFile) + 1, ' ');
  m_server.PutFile("huge.vrk.xml", huge);
  EXPECT_FALSE(VrkMXFInfoEx::LoadVrkMetadatasFromFile(Url("huge.vrk.xml"), info, -1, "", m_options));
  // The log text separates a refusal by size from the failed open tested above.
  EXPECT_NE(log.Text().find("Refused"), std::string::npos);
}

}  // namespace
