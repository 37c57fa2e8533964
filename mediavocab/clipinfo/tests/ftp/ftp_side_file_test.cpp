// "ftp:" side files through the readers' FTP file reader, against Debian's
// vsftpd on a loopback port: the opener the job handler installs.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "mediavocab/clipinfo/MetadataFileOpener.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/clipinfo/VrkXmlSerializer.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "sim/testpeers/vsftpd_peer.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/fileio/VrkFileReader.h"

namespace {

using qvn::testpeers::VsftpdPeer;

const CVrkXmlSerializer::Clock kFixedClock = [] { return int64_t{1700000000}; };

class ReaderFile : public qvn::clipinfo::IMetadataFile {
 public:
  explicit ReaderFile(CVrkFileReader* reader) : m_reader(reader) {}
  int64_t Size() override { return m_reader->GetFileSize(); }
  int64_t Read(void* pBuffer, std::size_t nBytes) override {
    uint32_t got = 0;
    const uint32_t want = nBytes > 0x7fffffffu ? 0x7fffffffu : static_cast<uint32_t>(nBytes);
    if (m_reader->ReadFile(pBuffer, want, &got) != 0) return -1;
    return got;
  }

 private:
  std::unique_ptr<CVrkFileReader> m_reader;
};

class ReaderOpener : public qvn::clipinfo::IMetadataFileOpener {
 public:
  std::unique_ptr<qvn::clipinfo::IMetadataFile> Open(const std::string& sUrl) override {
    CVrkFileReader* reader = VrkAccessHandler::CreateFileReaderWithSettings(sUrl.c_str(), 0, "side-file");
    if (reader == nullptr) return nullptr;
    return std::make_unique<ReaderFile>(reader);
  }
};

std::string ReadGolden(const char* name) {
  std::ifstream in(std::string(CLIPINFO_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FtpSideFile : public ::testing::Test {
 protected:
  FtpSideFile() : m_server(m_dir.Path()) { m_options.ftpOpener = std::make_shared<ReaderOpener>(); }
  std::string Url(const std::string& name) const { return "ftp://anonymous:guest@" + m_server.Address() + "/" + name; }
  qvn::testsupport::ScopedEnv m_tz{"TZ", std::string("UTC")};
  qvn::testsupport::TempDir m_dir{"qvn-ftpside-"};
  VsftpdPeer m_server;
  qvn::clipinfo::SideFileReadOptions m_options;
};

TEST_F(FtpSideFile, LoadsFromTheServerAsFromDisk) {
  const std::string golden = ReadGolden("full_record.vrk.xml");
  ASSERT_FALSE(golden.empty());
  m_server.PutFile("meta/a.vrk.xml", golden);
  const std::string local = m_dir.FileString("a.vrk.xml");
  m_dir.WriteFile("a.vrk.xml", golden);

  VrkMXFInfoEx fromFtp;
  VrkMXFInfoEx fromDisk;
  ASSERT_TRUE(VrkMXFInfoEx::LoadVrkMetadatasFromFile(Url("meta/a.vrk.xml"), fromFtp, -1, "", m_options));
  ASSERT_TRUE(VrkMXFInfoEx::LoadVrkMetadatasFromFile(local, fromDisk, -1, "", m_options));
  EXPECT_STREQ(fromFtp.m_szMaterialId, "MAT00001");
  EXPECT_EQ(CVrkXmlSerializer::ToText(*CVrkXmlSerializer::Serialize(fromFtp, "", -1, kFixedClock)),
            CVrkXmlSerializer::ToText(*CVrkXmlSerializer::Serialize(fromDisk, "", -1, kFixedClock)));
  const auto commands = m_server.Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "CWD /meta/"), commands.end());
  EXPECT_NE(std::find(commands.begin(), commands.end(), "RETR a.vrk.xml"), commands.end());
}

TEST_F(FtpSideFile, MissingAndOversizedFilesDoNotLoad) {
  VrkMXFInfoEx info;
  LogCapture log("quorvane.core");
  EXPECT_FALSE(VrkMXFInfoEx::LoadVrkMetadatasFromFile(Url("meta/missing.vrk.xml"), info, -1, "", m_options));
  EXPECT_NE(log.Text().find("Failed to open"), std::string::npos);

  std::string huge = ReadGolden("full_record.vrk.xml");
  huge.resize(static_cast<std::size_t>(qvn::clipinfo::kMaxFtpSideFile) + 1, ' ');
  m_server.PutFile("huge.vrk.xml", huge);
  EXPECT_FALSE(VrkMXFInfoEx::LoadVrkMetadatasFromFile(Url("huge.vrk.xml"), info, -1, "", m_options));
  EXPECT_NE(log.Text().find("Refused"), std::string::npos);
}

}  // namespace
