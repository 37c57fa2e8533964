#include "vrkdatareader/ovx/OvxClipLink.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/registry/registry.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/testsupport.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "vrkdatareader/ovx/tests/OvxLinkXml.h"
#include "toolbox/text/Secrets.h"

namespace {

using qvn::testsupport::ReadFile;
using qvn::testsupport::RunCommand;
using qvn::testsupport::ScopedRoot;
using qvn::testsupport::TempDir;

TEST(OvxClipAddress, Grammar) {
  struct Case {
    std::string address;
    bool ok;
    std::string gateway;
    int user, serial;
    bool wait;
    std::string umid;
    int clip;
    char camera;
    int essence;
  };
  const Case cases[] = {
      {"Ovx:\\\\gw\\7\\123\\B", true, "gw", 7, 0, false, "", 123, 'B', 0},
      {"ovx:\\\\gw/7/123", true, "gw", 7, 0, false, "", 123, '1', 0},
      {"OVX:\\\\gw\\42", true, "gw", 42, 0, false, "", 42, '4', 0},
      {"Ovx:\\\\gw:6837\\OvxNum=3;OvxSN=99;OvxWait;Aux\\UMID=ab;cd;ef;ClipNum=5;CamId=c", true, "gw:6837", 3, 99, true,
       "ab;cd;ef", 5, 'C', 1},
      {"Ovx:\\\\gw\\OvxNum=x;Low\\UMID=12345678", true, "gw", 0, 0, false, "12345678", -1, 0, 2},
      // Without a "=" the server part is a bare number: Aux is not read.
      {"Ovx:\\\\gw\\Aux;Low\\ClipNum=9;CamId=", true, "gw", 0, 0, false, "", 9, 0, 0},
      {"Ovx:\\\\gw\\OvxNum=2;Aux;Low\\ClipNum=9;CamId=", true, "gw", 2, 0, false, "", 9, 0, 1},
      {"Ovx:\\\\gatewayonly", false, "", 0, 0, false, "", -1, 'A', 0},
      {"Ovx:/gw\\7\\1", false, "", 0, 0, false, "", -1, 'A', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    OvxClipLink link;
    ASSERT_EQ(ParseClipLink(c.address, link), c.ok);
    EXPECT_EQ(link.gateway, c.gateway);
    EXPECT_EQ(link.userNumber, c.user);
    EXPECT_EQ(link.serialNumber, c.serial);
    EXPECT_EQ(link.wait, c.wait);
    EXPECT_EQ(link.umid, c.umid);
    EXPECT_EQ(link.clipNumber, c.clip);
    EXPECT_EQ(link.camera, c.camera);
    EXPECT_EQ(link.essenceType, c.essence);
  }
}

TEST(OvxClipAddress, FtpInterface) {
  struct Case {
    std::string text, login, password, a1, a2;
  };
  const Case cases[] = {
      {"bob:secret@10.0.0.1,10.0.0.2", "bob", "secret", "10.0.0.1", "10.0.0.2"},
      {"bob@10.0.0.1", "bob", "", "10.0.0.1", ""},
      // The password is raw: '@' and ':' stay in it, '%' is not decoded.
      {"bob:p@ss:w%40rd@10.0.0.1,10.0.0.2", "bob", "p@ss:w%40rd", "10.0.0.1", "10.0.0.2"},
      {"10.0.0.3;ignored", "", "", "10.0.0.3", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    OvxFtpAddress ftp;
    ParseOvxFtpAddress(c.text, ftp);
    EXPECT_EQ(ftp.login, c.login);
    EXPECT_EQ(ftp.password, c.password);
    EXPECT_EQ(ftp.address1, c.a1.empty() ? 0u : inet_addr(c.a1.c_str()));
    EXPECT_EQ(ftp.address2, c.a2.empty() ? 0u : inet_addr(c.a2.c_str()));
  }
  OvxClipLink link;
  ASSERT_TRUE(ParseClipLink("Ovx:\\\\gw\\OvxNum=1;OvxFtp=ann:pw@127.0.0.1,127.0.0.2\\5", link));
  EXPECT_EQ(link.ftp.login, "ann");
  EXPECT_EQ(link.ftp.password, "pw");
  EXPECT_EQ(VrkTbx::MaskSecrets("ann:pw@127.0.0.1", VrkTbx::BareServers::kWhole), "ann:*****@127.0.0.1");
  EXPECT_EQ(VrkTbx::MaskSecrets("127.0.0.1", VrkTbx::BareServers::kWhole), "127.0.0.1");
  ASSERT_TRUE(ParseClipLink("Ovx:\\\\gw\\OvxNum=1;OvxFtp=ann:p@w@127.0.0.1\\5", link));
  EXPECT_EQ(link.ftp.password, "p@w");
  EXPECT_EQ(link.ftp.address1, inet_addr("127.0.0.1"));
  EXPECT_EQ(VrkTbx::MaskSecrets("OvxFtp=ann:p@w@127.0.0.1", VrkTbx::BareServers::kWhole), "OvxFtp=ann:*****@127.0.0.1");

  const auto kv = SplitLinkKeyValues("uMiD=a;b;c;d;;x=1;flag");
  EXPECT_EQ(kv.at("uMiD"), "a;b;c;d;");
  EXPECT_EQ(kv.at("x"), "1");
  EXPECT_EQ(kv.at("flag"), "");
}

using ovxtest::LinkXml;

const char kComplete[] =
    "<UmID>ABCD1234</UmID><IPAddress>!192.168.1.10:6837</IPAddress><OvxNumber>3</OvxNumber>"
    "<OvxGbe login=\"ann\" password=\"pw\" essence_type=\"low\"><Interface>127.0.0.1</Interface>"
    "<Interface>127.0.0.2</Interface><Interface>127.0.0.3</Interface></OvxGbe>"
    "<ClipNumber>12</ClipNumber><CameraId>b</CameraId><InTC>100</InTC><OutTC>300</OutTC>"
    "<ShortInTC>110</ShortInTC><ShortOutTC>290</ShortOutTC><OffsetTC>100</OffsetTC><VideoCodec>4</VideoCodec>"
    "<NbVideoChannels>1</NbVideoChannels><VideoFormat>257</VideoFormat><AudioCodec>10001</AudioCodec>"
    "<NbAudioChannels>8</NbAudioChannels><GrowingMode>0</GrowingMode><VarID32>clip-x</VarID32><Keep a=\"1\">k</Keep>";

TEST(OvxLinkXml, ReadsEveryElement) {
  TempDir dir;
  dir.WriteFile("a.xml", LinkXml(kComplete));
  OvxLinkFile f;
  ASSERT_EQ(ParseOvxLinkXml(dir.File("a.xml"), f), 0);
  EXPECT_EQ(f.umid, "ABCD1234");
  EXPECT_EQ(f.host, "192.168.1.10");
  EXPECT_EQ(f.port, 6837);
  EXPECT_EQ(f.ovxNumber, 3);
  EXPECT_TRUE(f.hasGbe);
  EXPECT_EQ(f.gbeLogin, "ann");
  EXPECT_EQ(f.gbePassword, "pw");
  EXPECT_EQ(f.gbePort, 21);
  EXPECT_EQ(f.gbeEssenceType, 2);
  EXPECT_EQ(f.gbeInterface1, "127.0.0.1");
  EXPECT_EQ(f.gbeInterface2, "127.0.0.2");
  EXPECT_EQ(f.clipNumber, 12);
  EXPECT_EQ(f.cameraId, 'b');
  EXPECT_EQ(f.inTC, 100);
  EXPECT_EQ(f.outTC, 300);
  EXPECT_EQ(f.offsetTC, 100);
  EXPECT_EQ(f.videoFormat, 257);
  EXPECT_EQ(f.audioCodec, 10001);
  EXPECT_EQ(f.nbAudioChannels, 8);
  EXPECT_EQ(f.varId32, "clip-x");
  EXPECT_FALSE(f.IsComplete());  // camera 'b' is not upper case
  f.cameraId = 'B';
  EXPECT_TRUE(f.IsComplete());
}

TEST(OvxLinkXml, DefaultsAbsentAndCompleteness) {
  TempDir dir;
  struct Case {
    std::string body;
    int ovxNumber, clipNumber, videoCodec, nbVideo, videoFormat;
    char camera;
    std::string host;
    long port;
  };
  const Case cases[] = {
      {"", -1, -1, -1, -1, -1, 0, "", -1},
      {"<OvxNumber/><ClipNumber>x</ClipNumber><VideoCodec/><NbVideoChannels/><VideoFormat/><CameraId/>"
       "<IPAddress>gw.local</IPAddress>",
       0, 0, -1, 1, 0, 'A', "gw.local", -1},
      {"<IPAddress>  ::!</IPAddress>", -1, -1, -1, -1, -1, 0, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    dir.WriteFile("l.xml", LinkXml(c.body));
    OvxLinkFile f;
    ASSERT_EQ(ParseOvxLinkXml(dir.File("l.xml"), f), 0);
    EXPECT_EQ(f.ovxNumber, c.ovxNumber);
    EXPECT_EQ(f.clipNumber, c.clipNumber);
    EXPECT_EQ(f.videoCodec, c.videoCodec);
    EXPECT_EQ(f.nbVideoChannels, c.nbVideo);
    EXPECT_EQ(f.videoFormat, c.videoFormat);
    EXPECT_EQ(f.cameraId, c.camera);
    EXPECT_EQ(f.host, c.host);
    EXPECT_EQ(f.port, c.port);
    EXPECT_FALSE(f.hasGbe);
    EXPECT_FALSE(f.IsComplete());
  }
  OvxLinkFile missing;
  EXPECT_EQ(ParseOvxLinkXml(dir.File("none.xml"), missing), -1);
  dir.WriteFile("bad.xml", "<OvxLink><UmID>");
  EXPECT_EQ(ParseOvxLinkXml(dir.File("bad.xml"), missing), -1);

  // Each element of the completeness test matters.
  std::string complete = kComplete;
  complete.replace(complete.find("<CameraId>b"), 11, "<CameraId>B");
  for (const char* drop : {"InTC", "OutTC", "ShortInTC", "ShortOutTC", "OffsetTC", "NbVideoChannels", "VideoCodec",
                           "VideoFormat", "NbAudioChannels", "UmID", "OvxNumber", "ClipNumber", "CameraId"}) {
    SCOPED_TRACE(drop);
    std::string body = complete;
    const size_t from = body.find(std::string("<") + drop + ">");
    const std::string close = std::string("</") + drop + ">";
    body.erase(from, body.find(close, from) + close.size() - from);
    dir.WriteFile("c.xml", LinkXml(body));
    OvxLinkFile f;
    ASSERT_EQ(ParseOvxLinkXml(dir.File("c.xml"), f), 0);
    EXPECT_FALSE(f.IsComplete());
  }
  dir.WriteFile("c.xml", LinkXml(complete));
  OvxLinkFile f;
  ASSERT_EQ(ParseOvxLinkXml(dir.File("c.xml"), f), 0);
  EXPECT_TRUE(f.IsComplete());
  std::string growing = complete;
  growing.replace(growing.find("<GrowingMode>0"), 14, "<GrowingMode>2");
  dir.WriteFile("g.xml", LinkXml(growing));
  ASSERT_EQ(ParseOvxLinkXml(dir.File("g.xml"), f), 0);
  EXPECT_FALSE(f.IsComplete());
}

OvxClipDescription Description(int i) {
  OvxClipDescription d;
  d.umid = "ABCD1234";
  d.userNumber = 3;
  d.clipNumber = 12;
  d.camera = 'B';
  d.startOffset = 100;
  d.startField = 0;
  d.endField = 200 + i;
  d.shortIn = -1;
  d.shortOut = 290;
  d.videoCodec = 4;
  d.videoFormat = 257;
  d.audioChannels = 8;
  d.audioCodec = 1;
  d.growingMode = 2;
  d.varIdUtf8 = "clip-" + std::to_string(i);
  return d;
}

TEST(OvxLinkRewrite, SetsItsElementsAndKeepsTheRest) {
  ScopedRoot root;
  TempDir dir;
  qvn::testsupport::ShareFolder(root, "links", dir.Path());
  const std::string path = dir.File("r.xml");
  dir.WriteFile("r.xml", LinkXml("<Keep a=\"1\">k</Keep><IPAddress>127.0.0.1:5</IPAddress><CameraId>Z</CameraId>"));
  ::chmod(path.c_str(), 0640);
  ASSERT_EQ(SaveOvxLinkXml(path, Description(7), "t"), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(std::filesystem::exists(path + ".ovxlnk.lock"));
  OvxLinkFile f;
  ASSERT_EQ(ParseOvxLinkXml(path, f), 0);
  EXPECT_EQ(f.umid, "ABCD1234");
  EXPECT_EQ(f.cameraId, 'B');
  EXPECT_EQ(f.inTC, 100);
  EXPECT_EQ(f.outTC, 307);
  EXPECT_EQ(f.offsetTC, 100);
  EXPECT_EQ(f.audioCodec, 10001);
  EXPECT_EQ(f.growingMode, 2);
  EXPECT_EQ(f.host, "127.0.0.1");
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("<Keep a=\"1\">k</Keep>"), std::string::npos);
  EXPECT_NE(text.find("<ShortInTC>4294967295</ShortInTC>"), std::string::npos);
  EXPECT_EQ(text.find("OvxSerial"), std::string::npos);  // serial 0 adds nothing

  dir.WriteFile("noroot.xml", "<Other/>");
  EXPECT_EQ(SaveOvxLinkXml(dir.File("noroot.xml"), Description(0), "t"), 1);
  EXPECT_EQ(SaveOvxLinkXml(dir.File("absent.xml"), Description(0), "t"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.File("absent.xml")));

  // A lock file left by another writer: the link stays as it was.
  dir.WriteFile("r.xml.ovxlnk.lock", "");
  const std::string before = ReadFile(path);
  EXPECT_EQ(SaveOvxLinkXml(path, Description(8), "t"), 0);
  EXPECT_EQ(ReadFile(path), before);
}

// A rewrite the disk cuts short leaves the link as it was and nothing beside it.
TEST(OvxLinkRewrite, ARewriteCutShortKeepsTheOldLink) {
  ScopedRoot root;
  TempDir dir;
  qvn::testsupport::ShareFolder(root, "links", dir.Path());
  const std::string path = dir.File("r.xml");
  dir.WriteFile("r.xml", LinkXml("<Keep>" + std::string(400, 'k') + "</Keep>"));
  const std::string before = ReadFile(path);
  {
    qvn::testsupport::ScopedFileSizeLimit full(128);
    ASSERT_TRUE(full.Ok());
    EXPECT_EQ(SaveOvxLinkXml(path, Description(3), "t"), 0);
  }
  EXPECT_EQ(ReadFile(path), before);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"r.xml"});
}

// Two processes rewrite one link 200 times each; a watcher never finds it
// missing or torn, and every version it read passes xmllint.
TEST(OvxLinkRewrite, ConcurrentWritersNeverTearTheFile) {
  ScopedRoot root;
  TempDir dir;
  qvn::testsupport::ShareFolder(root, "links", dir.Path());
  const std::string path = dir.File("shared.xml");
  dir.WriteFile("shared.xml", LinkXml("<Keep>k</Keep>"));
  pid_t children[2];
  for (int w = 0; w < 2; ++w) {
    children[w] = ::fork();
    ASSERT_GE(children[w], 0);
    if (children[w] == 0) {
      int failed = 0;
      for (int i = 0; i < 200; ++i) failed += SaveOvxLinkXml(path, Description(w * 1000 + i), "w") != 0;
      ::_exit(failed == 0 ? 0 : 1);
    }
  }
  int checks = 0;
  bool bad = false;
  std::set<std::string> versions;
  for (;;) {
    int status = 0;
    for (int w = 0; w < 2; ++w) {
      if (children[w] > 0 && ::waitpid(children[w], &status, WNOHANG) == children[w]) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        children[w] = 0;
      }
    }
    const bool done = children[0] == 0 && children[1] == 0;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    if (!in || text.str().empty()) bad = true;
    versions.insert(text.str());
    OvxLinkFile f;
    if (ParseOvxLinkXml(path, f) != 0) bad = true;
    ++checks;
    if (done) break;
  }
  EXPECT_FALSE(bad) << "a reader saw a missing or torn link after " << checks << " reads";
  std::vector<std::string> lint{"xmllint", "--noout"};
  for (const auto& version : versions) {
    lint.push_back(dir.WriteFile("v" + std::to_string(lint.size()) + ".xml", version).string());
  }
  EXPECT_GT(versions.size(), 1u);
  const auto linted = RunCommand(lint);
  EXPECT_EQ(linted.status, 0) << linted.err;
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("<Keep>k</Keep>"), std::string::npos);
  EXPECT_TRUE(text.find("clip-199<") != std::string::npos || text.find("clip-1199<") != std::string::npos) << text;
}

TEST(OvxClipLinkFtpAddress, WhatEachKindOfLinkNames) {
  const qvn::testsupport::ScopedRoot root;  // no FTP port set: 21
  TempDir dir;
  dir.WriteFile("ftpclip.xml", "<?xml version=\"1.0\"?><OvxFtpClip><Path> ftp://a:b@10.0.0.1/Seq/000007B.CLP\n</Path></OvxFtpClip>");
  dir.WriteFile("link.xml",
                "<?xml version=\"1.0\"?><OvxLink><OvxNumber>1</OvxNumber><OvxGbe login=\"ann\" password=\"p@ss:w/d\" "
                "port=\"2121\"><Interface>127.0.0.1</Interface></OvxGbe><ClipNumber>111</ClipNumber>"
                "<CameraId>a</CameraId></OvxLink>");
  dir.WriteFile("nogbe.xml", "<?xml version=\"1.0\"?><OvxLink><ClipNumber>1</ClipNumber><CameraId>A</CameraId></OvxLink>");
  dir.WriteFile("other.xml", "<?xml version=\"1.0\"?><Other/>");
  dir.WriteFile("empty.xml", "<?xml version=\"1.0\"?><OvxFtpClip><Path/></OvxFtpClip>");
  struct Case {
    std::string link;
    std::string address;  // "" names none
  };
  const Case cases[] = {
      {"ftp://ovx:ovx@127.0.0.1:2121/Seq/000111A.CLP", "ftp://ovx:ovx@127.0.0.1:2121/Seq/000111A.CLP"},
      {dir.FileString("ftpclip.xml"), "ftp://a:b@10.0.0.1/Seq/000007B.CLP"},
      {dir.FileString("link.xml"), "ann:p%40ss%3Aw%2Fd@127.0.0.1:2121/Seq/000111A.CLP"},
      {"Ovx:\\\\gw\\OvxNum=1;OvxFtp=ann:pw@127.0.0.1,127.0.0.2\\ClipNum=42;CamId=c", "ann:pw@127.0.0.1/Seq/000042C.CLP"},
      {"Ovx:\\\\gw\\1\\42A", ""},  // through the gateway only
      {"Ovx:\\\\gw\\OvxNum=1;OvxFtp=ann:pw@not-an-address\\ClipNum=42;CamId=C", ""},
      {dir.FileString("nogbe.xml"), ""},
      {dir.FileString("other.xml"), ""},
      {dir.FileString("empty.xml"), ""},
      {dir.FileString("missing.xml"), ""},
  };
  for (const Case& c : cases) {
    std::string address = "stale";
    EXPECT_EQ(FtpAddressOfClipLink(c.link, address), !c.address.empty()) << c.link;
    EXPECT_EQ(address, c.address) << c.link;
  }
}

// The servers' FTP port of the settings goes into the FTP address of a clip
// address; a port out of range is not taken.
TEST(OvxClipLinkFtpAddress, ClipAddressesUseTheServersPortSetting) {
  const qvn::testsupport::ScopedRoot root;
  {
    qvn::platform::Registry reg;
    auto key = reg.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
    ASSERT_TRUE(key && key->SetDword("Ovx Ftp Port", 2100));
  }
  std::string address;
  ASSERT_TRUE(FtpAddressOfClipLink("Ovx:\\\\gw\\OvxNum=1;OvxFtp=ann:pw@127.0.0.1,127.0.0.2\\ClipNum=42;CamId=c", address));
  EXPECT_EQ(address, "ann:pw@127.0.0.1:2100/Seq/000042C.CLP");
  EXPECT_EQ(OvxServerFtpPort(), 2100);
  {
    qvn::platform::Registry reg;
    auto key = reg.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
    ASSERT_TRUE(key && key->SetDword("Ovx Ftp Port", 70000));
  }
  EXPECT_EQ(OvxServerFtpPort(), 21);  // out of range
}

}  // namespace
