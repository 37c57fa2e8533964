#include <cstdlib>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include "mediavocab/paths/QvnJobHelpers.h"
#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"

namespace {

using namespace QvnJobHelpers;

class CCapture : public log4cxx::AppenderSkeleton {
 public:
  struct Event {
    std::string level, message;
  };
  std::vector<Event> events;
  void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
    if (e->getLoggerName() == "quorvane.jobs") events.push_back({e->getLevel()->toString(), e->getMessage()});
  }
  void close() override {}
  bool requiresLayout() const override { return false; }
  size_t Count(const std::string& level, const std::string& part) const {
    size_t n = 0;
    for (const auto& e : events) n += e.level == level && e.message.find(part) != std::string::npos;
    return n;
  }
};

class JobHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override { log4cxx::Logger::getRootLogger()->addAppender(m_log); }
  void TearDown() override { log4cxx::Logger::getRootLogger()->removeAppender(m_log); }
  std::shared_ptr<CCapture> m_log = std::make_shared<CCapture>();
  qvn::testsupport::ScopedRoot m_sandbox{"qvn-jobpaths-"};  // drive paths land below its data root
};

class CDestination : public IOvxClipDestination {
 public:
  std::string seq;
  std::optional<OvxClipInfo> own;
  std::string full = "/media/target/", second = "/media/copy/";
  std::string GetSequenceText() const override { return seq; }
  const OvxClipInfo* GetClipInfo() const override { return own ? &*own : nullptr; }
  std::string& FullPath() override { return full; }
  std::string& SecondPath() override { return second; }
};

class CScriptedIds : public IClipIdGenerator {
 public:
  std::vector<std::string> answers;
  size_t calls = 0;
  std::string GenerateId() override { return calls < answers.size() ? answers[calls++] : (++calls, std::string()); }
};

std::string Pad(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

TEST_F(JobHelpersTest, ClipFileNamesFromSequenceIdAndName) {
  struct Case {
    const char* seq;
    const char* umid;
    const char* name;
    bool unicode;
    std::string expected;
  };
  const Case cases[] = {
      {"105B", "ABCD1234", "clip", false, "000110B_ABCD1234_" + Pad("clip", 24) + ".CLP"},
      {"7", "ABCD1234", "clip", false, "000010?_ABCD1234_" + Pad("clip", 24) + ".CLP"},
      {"1234C", "ABCD1234", "clip", false, "000010C_ABCD1234_" + Pad("clip", 24) + ".CLP"},
      {"123A_take2", "ABCD1234", "x", false, "000123A_ABCD1234_" + Pad("x", 24) + ".CLP"},
      {"995f.mxf", "ABCD1234", "x", false, "000995f_ABCD1234_" + Pad("x", 24) + ".CLP"},
      {"123G", "ABCD1234", "x", false, "000123?_ABCD1234_" + Pad("x", 24) + ".CLP"},
      {"123", "ABCD1234", "x", false, "000123?_ABCD1234_" + Pad("x", 24) + ".CLP"},
      {"99999999999999999999A", "ABCD1234", "x", false, "000010A_ABCD1234_" + Pad("x", 24) + ".CLP"},
      {"[Show]B", "ABCD1234", "x", false, "[Show]B_ABCD1234_" + Pad("x", 24) + ".CLP"},
      {"[Show]", "ABCD1234", "x", false, "[Show]?_ABCD1234_" + Pad("x", 24) + ".CLP"},
      {"[abc", "ABCD1234", "x", false, "[abc?_ABCD1234_" + Pad("x", 24) + ".CLP"},
      {"123A", " AB ", "a/b:c.mov", false, "000123A_AB      _" + Pad("a b c mov", 24) + ".CLP"},
      {"123A", "ABCD123456", "a name longer than twenty-four", false,
       "000123A_ABCD1234_a name longer than twent.CLP"},
      {"123A", "ABCD1234", "<UNICODE>", true, "000123A_ABCD1234_" + Pad("UnicodeFilename", 24) + ".CLP"},
      {"123A", "ABCD1234", "q?\"*<>|\\", false, "000123A_ABCD1234_" + Pad("q", 24) + ".CLP"},
      // Outside text cannot climb out of the folder or reach the FTP command line.
      {"[../../etc]A", "../../x", "..\r\nDELE x", false,
       "[      etc]A_      x _" + Pad("    DELE x", 24) + ".CLP"},
      {"12A/../../B", "AB\\CD/EF", "n", false, "000012A _AB CD EF_" + Pad("n", 24) + ".CLP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seq);
    CDestination dest;
    dest.seq = c.seq;
    OvxClipInfo info{c.umid, c.name, c.unicode};
    CScriptedIds ids;
    ASSERT_TRUE(BuildOvxClipFileName(dest, &info, ids));
    EXPECT_EQ(dest.full, "/media/target/" + c.expected);
    EXPECT_EQ(dest.second, "/media/copy/" + c.expected);
    EXPECT_EQ(ids.calls, 0u);
  }
}

TEST_F(JobHelpersTest, DestinationClipInfoComesFirst) {
  CDestination dest;
  dest.seq = "250A";
  dest.own = OvxClipInfo{"OWNID001", "own name", false};
  OvxClipInfo given{"GIVEN002", "given name", false};
  CScriptedIds ids;
  ASSERT_TRUE(BuildOvxClipFileName(dest, &given, ids));
  EXPECT_EQ(dest.full, "/media/target/000250A_OWNID001_" + Pad("own name", 24) + ".CLP");
}

TEST_F(JobHelpersTest, MissingUmIdTakesANewIdAfterRetries) {
  std::vector<std::chrono::milliseconds> waits;
  HelperTiming timing;
  timing.sleep = [&](std::chrono::milliseconds d) { waits.push_back(d); };

  CDestination dest;
  dest.seq = "320B";
  OvxClipInfo info{"   ", "n", false};
  CScriptedIds ids;
  ids.answers = {"", "", "NEWID123"};
  ASSERT_TRUE(BuildOvxClipFileName(dest, &info, ids, timing));
  EXPECT_EQ(dest.full, "/media/target/000320B_NEWID123_" + Pad("n", 24) + ".CLP");
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>(2, std::chrono::milliseconds(500))));
  EXPECT_EQ(m_log->Count("WARN", "!!! WARNING - Mxf ID Generator returned NULL ID !!!"), 2u);

  waits.clear();
  CDestination failing;
  failing.seq = "320B";
  CScriptedIds never;
  EXPECT_FALSE(BuildOvxClipFileName(failing, nullptr, never, timing));
  EXPECT_EQ(never.calls, 5u);
  EXPECT_EQ(waits.size(), 4u);
  EXPECT_EQ(failing.full, "/media/target/");
  EXPECT_EQ(failing.second, "/media/copy/");

}

TEST_F(JobHelpersTest, FtpClipAddresses) {
  struct Case {
    const char* what;
    OvxClipRequest req;
    OvxClipPorts ports;
    OvxClipUser user;
    std::string expected;
  };
  auto seq = [](int n, char cam) {
    OvxClipRequest r;
    r.nLogId = 9;
    r.sPrimaryHost = "ovx1";
    r.sSecondaryHost = "ovx2";
    r.nSequence = n;
    r.cCamera = cam;
    return r;
  };
  OvxClipRequest louth = seq(5, 'A');
  louth.sLouthId = "AB";
  louth.sVarId = "ignored";
  louth.bTrn = true;
  OvxClipRequest var = seq(5, 'A');
  var.sVarId = "show/ep 1";
  OvxClipRequest none = seq(-1, 0);
  none.sPrimaryHost.clear();
  none.sSecondaryHost.clear();
  OvxClipRequest second = seq(42, 'C');
  second.sPrimaryHost.clear();
  const Case cases[] = {
      {"two hosts with credentials", seq(123, 'A'), {"21", "2121"}, {"vrk", "p@ss:w/rd"},
       "ftp://vrk:p%40ss%3Aw%2Frd@ovx1:21|vrk:p%40ss%3Aw%2Frd@ovx2:2121/Seq/000123A.CLP"},
      {"no user", seq(123, 'A'), {"21", ""}, {"", "secret"}, "ftp://ovx1:21|ovx2/Seq/000123A.CLP"},
      {"user without password", seq(7, 'B'), {"", ""}, {"vrk", ""}, "ftp://vrk@ovx1|vrk@ovx2/Seq/000007B.CLP"},
      {"secondary only", second, {"21", "2100"}, {"", ""}, "ftp://ovx2:2100/Seq/000042C.CLP"},
      {"no host, no identity", none, {"", ""}, {"", ""}, "ftp://127.0.0.1/Seq/"},
      {"louth id first", louth, {"", ""}, {"", ""}, "ftp://ovx1|ovx2/Id/Louth/AB%20%20%20%20%20%20.TRN"},
      {"variable id", var, {"", ""}, {"", ""}, "ftp://ovx1|ovx2/Id/Var/show%2Fep%201" + std::string(23 * 3, ' ') + ".CLP"},
      {"ipv6 host", [] {
         OvxClipRequest r;
         r.sPrimaryHost = "[::1]";
         r.nSequence = 1;
         r.cCamera = 'A';
         return r;
       }(), {"21", ""}, {"", ""}, "ftp://[::1]:21/Seq/000001A.CLP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected = c.expected;
    // The padded variable id: every blank is encoded.
    for (size_t p; (p = expected.find(std::string(3, ' '))) != std::string::npos;) expected.replace(p, 3, "%20");
    std::string out = "stale";
    EXPECT_EQ(&FormatOvxClipPath(c.req, c.ports, c.user, out), &out);
    EXPECT_EQ(out, expected);
  }
}

TEST_F(JobHelpersTest, FtpClipAddressesRefuseInjection) {
  struct Case {
    const char* what;
    std::string host, port, user, louth;
  };
  const Case cases[] = {
      {"host with a path", "evil/host", "21", "", ""},
      {"host with credentials", "a@b", "21", "", ""},
      {"port not a number", "ovx1", "21x", "", ""},
      {"port out of range", "ovx1", "70000", "", ""},
      {"port zero", "ovx1", "0", "", ""},
      {"control character in the user", "ovx1", "21", "a\r\nb", ""},
      {"control character in the id", "ovx1", "21", "", "x\ny"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OvxClipRequest r;
    r.sPrimaryHost = c.host;
    r.sLouthId = c.louth;
    r.nSequence = 1;
    std::string out = "stale";
    FormatOvxClipPath(r, {c.port, ""}, {c.user, "pw"}, out);
    EXPECT_EQ(out, "");
  }
}

TEST_F(JobHelpersTest, LoggedAddressMasksThePassword) {
  OvxClipRequest r;
  r.nLogId = 77;
  r.sPrimaryHost = "ovx1";
  r.sSecondaryHost = "ovx2";
  r.nSequence = 123;
  r.cCamera = 'A';
  std::string out;
  FormatOvxClipPath(r, {"21", "21"}, {"vrk", "TopSecret"}, out);
  EXPECT_NE(out.find("TopSecret"), std::string::npos);
  ASSERT_EQ(m_log->Count("INFO", "[77] szOvxClip [ftp://vrk:*****@ovx1:21|vrk:*****@ovx2:21/Seq/000123A.CLP]"), 1u);
  for (const auto& e : m_log->events) EXPECT_EQ(e.message.find("TopSecret"), std::string::npos);
}

TEST_F(JobHelpersTest, CreateDirectoryMakesParentsAndTolerates) {
  const std::filesystem::path root = m_sandbox.Root();

  std::string nested = (root / "a/b/c").string();
  EXPECT_TRUE(CreateDirectoryA(nested));
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  EXPECT_TRUE(CreateDirectoryA(nested));  // exists already
  EXPECT_TRUE(CreateDirectoryA("FTP://ovx1/clips/"));
  EXPECT_TRUE(CreateDirectoryA("http://server/x"));
  EXPECT_FALSE(std::filesystem::exists("ftp:"));

  EXPECT_TRUE(CreateDirectoryA("D:\\Media\\Incoming\\"));  // a drive path lands below the data root
  EXPECT_TRUE(std::filesystem::is_directory(root / "D/Media/Incoming"));

  std::ofstream(root / "file") << "x";
  EXPECT_TRUE(CreateDirectoryA((root / "file").string()));  // a file of that name: left to the later write
  EXPECT_EQ(m_log->Count("ERROR", "FAILED"), 0u);
  EXPECT_EQ(m_log->Count("WARN", "slow"), 0u);

  // Root passes any mode bits: then the denied case runs in a child dropped to
  // an unprivileged user, so it checks the same whoever runs the tests.
  ::chmod(root.c_str(), 0500);
  const std::string denied = (root / "denied/x").string();
  const auto user = qvn::testsupport::UnprivilegedUser();
  ASSERT_TRUE(user || ::geteuid() != 0) << "no unprivileged account (nobody) to drop to";
  auto child = qvn::testsupport::ForkChild([&] {
    if (!qvn::testsupport::DropPrivileges(user.value_or(qvn::testsupport::UserIds{::getuid(), ::getgid()}))) return 10;
    if (!CreateDirectoryA(denied)) return 11;  // logged, not a failure
    return m_log->Count("ERROR", "FAILED to create target folder [ " + denied + " ] [") == 1 ? 0 : 12;
  });
  EXPECT_EQ(child.Wait(), 0) << "10: cannot drop root, 11: reported as a failure, 12: not logged";
  EXPECT_FALSE(std::filesystem::exists(root / "denied"));
  ::chmod(root.c_str(), 0700);

  double t = 0;
  HelperTiming slow;
  slow.now = [&] { return t += 5.0; };
  EXPECT_TRUE(CreateDirectoryA((root / "slow").string(), slow));
  EXPECT_EQ(m_log->Count("WARN", "Create Directory slow, creation of " + (root / "slow").string() + " took 5"), 1u);
}

}  // namespace

// Without a generator of its own the naming takes ids from the machine-wide
// clip-id generator, whose node number comes from the registry.
TEST(JobHelpersMachineIds, MissingUmIdComesFromTheMachineGenerator) {
  const qvn::testsupport::ScopedRoot sandbox("qvn-jobids-");
  const std::string root = sandbox.Root().string();
  {
    auto key = qvn::platform::Registry().CreateKey(qvn::platform::RegHive::LocalMachine,
                                                   "SOFTWARE\\Vrk Systems\\Common");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetDword("Global Serial Number", 12340));
  }
  CDestination first, second;
  first.seq = second.seq = "12A";
  ASSERT_TRUE(BuildOvxClipFileName(first, nullptr));
  ASSERT_TRUE(BuildOvxClipFileName(second, nullptr));
  const std::string prefix = "/media/target/000012A_";
  ASSERT_EQ(first.full.rfind(prefix, 0), 0u) << first.full;
  const std::string id1 = first.full.substr(prefix.size(), 8);
  const std::string id2 = second.full.substr(prefix.size(), 8);
  EXPECT_EQ(first.full[prefix.size() + 8], '_');
  EXPECT_NE(id1, id2);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(root) / "idgen"));
}
