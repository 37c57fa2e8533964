// The simulator finds a clip by each name a client gives it, as the server does.
#include <gtest/gtest.h>

#include "sim/ovxftp/OvxFtpClipPaths.h"
#include "sim/testpeers/peer_process.h"
#include "testsupport/testsupport.h"

namespace {

using ovxftp::ResolveClipPath;

// A clip as a writer files it (location, Louth id, padded name) with its
// metadata part, and a clip seeded under its bare location.
const std::string kWritten = "/Seq/000111A_!L!9V[4n_News                    .CLP";
const std::string kWrittenXml = "/Seq/000111A_!L!9V[4n_News                    .XML";
const std::string kSeeded = "/Seq/000120B.CLP";
const std::vector<std::string> kStored{kWrittenXml, kWritten, kSeeded, "/other/000111A.CLP"};
const std::map<std::string, std::string> kVarIds{{kSeeded, "VAR-120"}};

TEST(ClipPaths, EveryNameOfAClipFindsIt) {
  struct Case {
    const char* asked;
    std::string found;
  };
  const Case cases[] = {
      {"/Seq/000111A_!L!9V[4n_News                    .CLP", kWritten},  // its own name
      {"/Seq/000111A.CLP", kWritten},                                 // by location
      {"/Seq/111A.CLP", kWritten},                                    // without the leading zeros
      {"/Seq/000111a.clp", kWritten},                                 // case of camera and extension
      {"/Seq/000111A.XML", kWrittenXml},                              // the part asked
      {"/Id/Louth/!L!9V[4n.CLP", kWritten},                           // by Louth id
      {"/Id/Louth/!L!9V[4n.XML", kWrittenXml},
      {"/Id/Louth/ABC     .CLP", ""},                                 // another id
      {"/Seq/000120B.CLP", kSeeded},
      {"/Id/Louth/        .CLP", ""},                                 // a blank id names nothing
      {"/Id/Var/VAR-120                         .CLP", kSeeded},      // by variable id, padded to 32
      {"/Id/Var/VAR-120.CLP", kSeeded},
      {"/Id/Var/VAR-121.CLP", ""},
      {"/Seq/000111B.CLP", ""},                                       // another camera
      {"/Seq/000112A.CLP", ""},
      {"/Seq/000111A.TRN", ""},                                       // a train of that location
      {"/Seq/1234567A.CLP", ""},                                      // no location
      {"/Seq/", ""},
      {"/other/000111A.CLP", "/other/000111A.CLP"},                   // any stored path as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(ResolveClipPath(c.asked, kStored, kVarIds), c.found);
  }
}

TEST(ClipPaths, ParsesTheWritersClipNames) {
  const auto written = ovxftp::ParseSeqClipPath(kWritten);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->location, "000111A");
  EXPECT_EQ(written->louthId, "!L!9V[4n");
  EXPECT_EQ(written->extension, "CLP");
  EXPECT_FALSE(ovxftp::ParseSeqClipPath("/Seq/000111AX.CLP"));  // no separator after the location
  EXPECT_FALSE(ovxftp::ParseSeqClipPath("/Id/Louth/000111A.CLP"));
}

// Over FTP: a clip stored under the writer's name is read back, and its
// size and deletion reached, by its location and its Louth id.
TEST(ClipPaths, TheSimulatorServesAStoredClipByEachName) {
  qvn::testsupport::TempDir dir;
  const auto clip = dir.WriteFile("clip.bin", std::string(5000, 'c'));
  qvn::testpeers::PeerProcess::Options o({QVN_OVXFTP_SIM, "--put", kWritten + "=" + clip.string()});
  o.logFile = dir.File("sim.txt");
  auto sim = qvn::testpeers::PeerProcess::StartAnnouncing(o);
  const std::string base = "ftp://ovx:ovx@127.0.0.1:" + std::to_string(sim.Port());
  auto fetch = [&](const std::string& path) {
    return qvn::testsupport::RunCommand({"curl", "-s", "-S", "--max-time", "10", "--disable-epsv", base + path});
  };
  for (const char* path : {"/Seq/000111A.CLP", "/Id/Louth/!L!9V%5B4n.CLP"}) {
    SCOPED_TRACE(path);
    const auto r = fetch(path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(5000, 'c'));
  }
  EXPECT_NE(fetch("/Seq/000112A.CLP").status, 0);
  // Deleted by location, the clip is gone by every name.
  const auto del = qvn::testsupport::RunCommand(
      {"curl", "-s", "-S", "--max-time", "10", "--disable-epsv", base + "/", "-Q", "DELE /Seq/111A.CLP"});
  EXPECT_EQ(del.status, 0) << del.err;
  EXPECT_NE(fetch("/Id/Louth/!L!9V%5B4n.CLP").status, 0);
}

// A clip the client wrote (a run of server blocks, kept as a block clip
// too) is deleted whole, table and essence.
TEST(ClipPaths, DeletingAWrittenClipRemovesEveryPart) {
  qvn::testsupport::TempDir dir;
  const auto table = dir.WriteFile("clip.xml", "<DADEVIVAVOD/>");
  const auto other = dir.WriteFile("other.xml", "<DADEVIVAVOD/>");
  qvn::testpeers::PeerProcess::Options o({QVN_OVXFTP_SIM, "--put", kWrittenXml + "=" + table.string(), "--put-bytes",
                                          kWritten + "=4096", "--put", "/Seq/000112A.XML=" + other.string()});
  o.logFile = dir.File("sim.txt");
  auto sim = qvn::testpeers::PeerProcess::StartAnnouncing(o);
  const std::string base = "ftp://ovx:ovx@127.0.0.1:" + std::to_string(sim.Port());
  auto curl = [&](std::vector<std::string> args) {
    std::vector<std::string> argv{"curl", "-s", "-S", "--max-time", "10", "--disable-epsv"};
    argv.insert(argv.end(), args.begin(), args.end());
    return qvn::testsupport::RunCommand(argv);
  };
  EXPECT_EQ(curl({base + "/", "-Q", "CWD /Seq/", "-Q", "DELE 000111A.CLP,1"}).status, 0);
  EXPECT_NE(curl({base + "/Seq/000111A.CLP"}).status, 0);
  EXPECT_NE(curl({base + "/Seq/000111A.XML"}).status, 0);
  EXPECT_EQ(curl({base + "/Seq/000112A.XML"}).status, 0) << "another clip stays";
  EXPECT_NE(curl({base + "/", "-Q", "DELE /Seq/000111A.CLP"}).status, 0) << "nothing left to delete";
}

}  // namespace
