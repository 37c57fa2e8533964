// The checker against interplay_sim on loopback.
#include "jobs/edl/nle/NleTimeline.h"
#include "jobs/model/NLEStatus.h"
#include "nle/Interplay/AvidChecker.h"
#include "nle/Interplay/tests/interplay_test_uris.h"
#include "sim/interplay/InterplayPeer.h"
#include "sim/testpeers/peer_process.h"

#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <functional>
#include <mutex>

namespace {

using qvn::testpeers::InterplayPeer;

// Ends in "/", while some tests name the same folder without it.
const std::string kFolder = "interplay://WG1/Projects/Sport/";
using interplay_test::kClip;

// Every log line of the process while a test runs.
class LogCapture : public log4cxx::AppenderSkeleton {
 public:
  void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
    // Guards the text against being read by the test while another thread logs.
    std::lock_guard<std::mutex> lock(m_mutex);
    // The logger's name is stored with the message, so a search of the text covers both.
    m_text += e->getLoggerName() + " " + e->getMessage() + "\n";
  }
  void close() override {}
  // append puts its text together itself, so no layout has to be set.
  bool requiresLayout() const override { return false; }
  std::string Text() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text;
  }

 private:
  std::mutex m_mutex;
  std::string m_text;
};

// The status a call throws; code 0 when it returns.
NLEStatus Status(const std::function<void()>& call) {
  // Only NLEStatus is caught; any other exception leaves through here and fails the test.
  try {
    call();
  } catch (const NLEStatus& status) {
    return status;
  }
  return NLEStatus(0);
}

std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Each test gets its own simulator and its own log capture, so scripts, recorded requests and log
// text do not carry over.
class InterplayCheckerTest : public ::testing::Test {
 protected:
  void SetUp() override { log4cxx::Logger::getRootLogger()->addAppender(m_log); }
  // The root logger is shared by the whole process; an appender left on it would go on collecting
  // during later tests.
  void TearDown() override { log4cxx::Logger::getRootLogger()->removeAppender(m_log); }

  // The default password is the one the simulator accepts; another one makes calls fail with
  // 25500.
  CVrkNLEAvidChecker Checker(const std::string& password = "qvn", CVrkNLEAvidCheckerSettings settings = {}) {
    return CVrkNLEAvidChecker(m_peer.Url(), "qvn", password, settings);
  }
  // The operation names in the order in which the simulator recorded them, which lets tests check
  // the sequence of calls as well as their number.
  std::vector<std::string> Operations() const {
    std::vector<std::string> names;
    for (const auto& request : m_peer.Requests()) names.push_back(request.operation);
    return names;
  }

  InterplayPeer m_peer;
  std::shared_ptr<LogCapture> m_log = std::make_shared<LogCapture>();
};

TEST_F(InterplayCheckerTest, FoldersAreMadeOnceAndListed) {
  auto checker = Checker();
  checker.CreateNewFolder("interplay://WG1/Projects/Sport");
  // Differs from the line above only by the trailing "/", and must name the same folder: Sport is
  // listed once below.
  checker.CreateNewFolder("interplay://WG1/Projects/Sport/");
  checker.CreateNewFolder("interplay://WG1/Projects/News");
  // The entry already in the list shows that results are appended and do not replace what was
  // there.
  std::list<std::string> children{"kept"};
  checker.GetSubFolders("interplay://WG1/Projects", &children);
  EXPECT_EQ(children, (std::list<std::string>{"kept", "interplay://WG1/Projects/News", "interplay://WG1/Projects/Sport"}));
  std::list<std::string> none;
  checker.GetSubFolders("interplay://WG1/Projects/News/", &none);
  EXPECT_TRUE(none.empty());
  // Three CreateFolder requests show that the checker does not remember folders it has made; it
  // asks the service each time.
  EXPECT_EQ(Operations(),
            (std::vector<std::string>{"CreateFolder", "CreateFolder", "CreateFolder", "GetChildren", "GetChildren"}));
}

TEST_F(InterplayCheckerTest, CheckInSendsTheAafAfterMakingTheFolder) {
  auto checker = Checker();
  std::string aaf(70000, '\0');
  // 7 and 256 share no factor, so any 256 bytes in a row take all 256 values. Zero bytes and line
  // ends are thus included, and a cut or a text conversion would show in the comparison below.
  for (size_t i = 0; i < aaf.size(); ++i) aaf[i] = static_cast<char>(i * 7);
  const auto bytes = Bytes(aaf);
  std::string asset;
  checker.CheckInAAFFromBuffer(bytes.data(), static_cast<unsigned long>(bytes.size()), kFolder, &asset);
  // rfind with position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(asset.rfind("interplay://WG1?mobid=", 0), 0u) << asset;
  const auto requests = m_peer.Requests();
  // An assertion and not an expectation, because the lines below index into the list.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].operation, "CreateFolder");
  EXPECT_EQ(requests[1].operation, "CheckInAAF");
  ASSERT_TRUE(requests[1].hasAttachment);
  EXPECT_EQ(requests[1].attachment, aaf);
  EXPECT_NE(m_log->Text().find("Checkin duration : "), std::string::npos);
  // The folder now exists.
  std::list<std::string> children;
  checker.GetSubFolders("interplay://WG1/Projects", &children);
  EXPECT_EQ(children, (std::list<std::string>{"interplay://WG1/Projects/Sport"}));
}

TEST_F(InterplayCheckerTest, FilesAreReadWhole) {
  auto checker = Checker();
  qvn::testsupport::TempDir dir;
  // The first bytes hold a carriage return, line feeds and 0x1a, which a file opened in text mode
  // could change or take for its end.
  const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(5000, 'p');
  checker.SetHeadFrameFromFile(dir.WriteFile("frame.png", picture).string(), kClip);
  // A null result pointer is allowed for callers that do not want the asset's URI.
  checker.CheckInAAFFromFile(dir.WriteFile("clip.aaf", "AAF bytes").string(), kFolder, nullptr);
  const auto requests = m_peer.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].operation, "SetHeadframe");
  EXPECT_EQ(requests[0].attachment, picture);
  // Index 2, because the check-in makes its folder first and that request is at index 1.
  EXPECT_EQ(requests[2].attachment, "AAF bytes");
  EXPECT_NE(m_log->Text().find("Frame successfully  added to AVID"), std::string::npos);

  // Missing paths have different codes for a picture (25605) and an AAF (25625), while an empty
  // URI gives 25600 in both. Only the file that cannot be opened adds extra text, which names the
  // path.
  struct Case {
    std::function<void()> call;
    int code;
    std::string extra;
  } cases[] = {
      {[&] { checker.SetHeadFrameFromFile("", kClip); }, 25605, ""},
      {[&] { checker.SetHeadFrameFromFile(dir.FileString("frame.png"), ""); }, 25600, ""},
      {[&] { checker.CheckInAAFFromFile("", kFolder, nullptr); }, 25625, ""},
      {[&] { checker.CheckInAAFFromFile(dir.FileString("clip.aaf"), "", nullptr); }, 25600, ""},
      {[&] { checker.CheckInAAFFromFile(dir.FileString("none.aaf"), kFolder, nullptr); }, 25535,
       "Couldn't open AAF file: " + dir.FileString("none.aaf")},
      // A picture of 0 bytes is read, then refused.
      {[&] { checker.SetHeadFrameFromFile(dir.WriteFile("empty.png", "").string(), kClip); }, 25620, ""},
  };
  for (const Case& c : cases) {
    const NLEStatus status = Status(c.call);
    EXPECT_EQ(status.GetStatusCode(), c.code) << c.extra;
    EXPECT_EQ(status.GetExtraInfo(), c.extra);
  }
  // Still the three requests of the successful calls above.
  EXPECT_EQ(m_peer.Requests().size(), 3u) << "a refused call reached the service";
}

TEST_F(InterplayCheckerTest, ArgumentChecksComeBeforeAnyCall) {
  auto checker = Checker();
  // One valid byte, so that rows testing a URI get past the buffer check.
  const unsigned char byte = 1;
  std::list<std::string> list;
  // Each row passes one bad argument and leaves the others usable, so the code can come only from
  // the check in question.
  struct Case {
    std::function<void()> call;
    int code;
  } cases[] = {
      {[&] { checker.GetSubFolders("", &list); }, 25600},
      {[&] { checker.SetHeadFrameFromBuffer(nullptr, 1, kClip); }, 25620},
      {[&] { checker.SetHeadFrameFromBuffer(&byte, 0, kClip); }, 25620},
      {[&] { checker.SetHeadFrameFromBuffer(&byte, 1, ""); }, 25600},
      {[&] { checker.CheckInAAFFromBuffer(&byte, 0, kFolder, nullptr); }, 25620},
      {[&] { checker.CheckInAAFFromBuffer(&byte, 1, "", nullptr); }, 25600},
      {[&] { checker.CheckInAAFFromBuffer(&byte, 1, "file://WG/x", nullptr); }, 25605},
      {[&] { checker.Search("", "Tape", "T1", &list); }, 25600},
      {[&] { checker.Search(kFolder, "", "T1", &list); }, 25630},
      {[&] { checker.Search(kFolder, "Tape", "", &list); }, 25635},
      {[&] { checker.AddLocators("", CVrkNLELocators()); }, 25600},
      {[&] { checker.DeleteLocators("", {"x"}); }, 25600},
  };
  for (const Case& c : cases) EXPECT_EQ(Status(c.call).GetStatusCode(), c.code);
  EXPECT_TRUE(m_peer.Requests().empty());
}

TEST_F(InterplayCheckerTest, SearchAnswersMobIds) {
  // The script line gives the clip's id, an attribute name and its value. Two clips share T1 and
  // one has T2, so a search that ignored the value would return three ids.
  m_peer.Control("clip 060a-aaaa Tape T1 first");
  m_peer.Control("clip 060a-bbbb Tape T2 second");
  m_peer.Control("clip 060a-cccc Tape T1 third");
  auto checker = Checker();
  std::list<std::string> found;
  checker.Search(kFolder, "Tape", "T1", &found);
  EXPECT_EQ(found, (std::list<std::string>{"060a-aaaa", "060a-cccc"}));
  // Emptied so that the check below sees only the second search. No match is an empty answer, not
  // an error.
  found.clear();
  checker.Search(kFolder, "Tape", "T9", &found);
  EXPECT_TRUE(found.empty());
}

TEST_F(InterplayCheckerTest, LocatorsAreSavedAndRemoved) {
  CVrkNLELocators locators;
  _sLocatorItem withGuid;
  // The trailing space matters: comment and details are joined without a separator, and "Goal
  // rating 5" is expected below.
  withGuid.wsComment = L"Goal ";
  withGuid.wsDetails = L"rating 5";
  withGuid.wsGuid = L"01234567-89ab-cdef-0123-456789abcdef";
  withGuid.dwColor = 0x00FFFFFF;
  withGuid.dwPosition = 250;
  _sLocatorItem plain;
  plain.wsUser = L"";
  plain.wsComment = L"Kick-off \u00e9";
  // Red is the low byte, so 0x000000FF must arrive as "Red"; reading the bytes the other way round
  // would give "Blue".
  plain.dwColor = 0x000000FF;
  plain.dwPosition = 10;
  locators.AddLocator(withGuid);
  locators.AddLocator(plain);
  auto checker = Checker();
  checker.AddLocators(kClip, locators);
  // The locator URIs are sent as given.
  checker.DeleteLocators(kClip, {"interplay://WG1?locatorid=1", "interplay://WG1?locatorid=2"});
  const auto requests = m_peer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].operation, "SaveUMIDLocators");
  const std::string& save = requests[0].raw;
  // The GUID's 32 digits without dashes, cut after 16 and 28: 0123456789abcdef, 0123456789ab and
  // cdef.
  EXPECT_NE(save.find("interplay://WG1?locatorid=060a2b340101010101010f0013-000000-0123456789abcdef-0123456789ab-cdef"),
            std::string::npos);
  EXPECT_NE(save.find("Goal rating 5"), std::string::npos);
  EXPECT_NE(save.find("Kick-off \xc3\xa9"), std::string::npos) << "comments travel as UTF-8";
  // The angle brackets make this match a whole element text and not a word inside a comment.
  EXPECT_NE(save.find(">White<"), std::string::npos);
  EXPECT_NE(save.find(">Red<"), std::string::npos);
  EXPECT_EQ(requests[1].operation, "RemoveUMIDLocators");
  EXPECT_NE(requests[1].raw.find("interplay://WG1?locatorid=2"), std::string::npos);
}

TEST_F(InterplayCheckerTest, LocatorWithGuidOnClipUriWithoutQuestionMark) {
  CVrkNLELocators locators;
  _sLocatorItem item;
  // A GUID written without dashes is accepted too, since dashes are removed before the digits are
  // counted.
  item.wsGuid = L"0123456789abcdef0123456789abcdef";
  locators.AddLocator(item);
  auto checker = Checker();
  checker.AddLocators("interplay://WG1/clip", locators);
  const auto requests = m_peer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The workgroup part is empty for such a clip URI, so "?" follows "//" directly.
  EXPECT_NE(requests[0].raw.find("interplay://?locatorid=060a2b340101010101010f0013-000000-"), std::string::npos);
}

TEST_F(InterplayCheckerTest, ServiceFailures) {
  const unsigned char aaf[] = {1, 2, 3};
  // The extra text is compared by its start only. The http404, notsoap and drop rows reach the
  // three status branches of EngineError: the status itself, kEngineNotSoap for a 200 without
  // SOAP, and a transport error when no response came.
  struct Case {
    std::string script;
    int code;
    std::string extraStart;
  } cases[] = {
      {"errors PATH_NOT_FOUND", 25520, "Message = [Scripted PATH_NOT_FOUND]"},
      {"errors MAX_RESULTS SOMETHING", 25530, "Message = [Scripted MAX_RESULTS]"},
      {"http404", 25005, "Call to Web Service URI returned HTTP Error 404 (Not Found)."},
      {"notsoap", 25010, "The URI provided is valid, but does not represent a web service endpoint."},
      {"drop", 25005, "Web Service inaccessible."},
  };
  auto checker = Checker();
  for (const Case& c : cases) {
    // Returns the simulator to normal before the next script, so that one row's failure does not
    // leak into the next.
    ASSERT_EQ(m_peer.Control("ok"), "ok");
    ASSERT_EQ(m_peer.Control(c.script), "ok");
    const NLEStatus folder = Status([&] { checker.CreateNewFolder(kFolder); });
    EXPECT_EQ(folder.GetStatusCode(), c.code) << c.script;
    EXPECT_EQ(folder.GetExtraInfo().rfind(c.extraStart, 0), 0u) << c.script << ": " << folder.GetExtraInfo();
    // The check-in reports the folder's code because it creates the folder first and the exception
    // ends it there.
    EXPECT_EQ(Status([&] { checker.CheckInAAFFromBuffer(aaf, 3, kFolder, nullptr); }).GetStatusCode(), c.code)
        << c.script;
  }
  // A check-in whose folder fails sends no AAF.
  for (const auto& request : m_peer.Requests()) EXPECT_NE(request.operation, "CheckInAAF");
}

TEST_F(InterplayCheckerTest, MissingAnswerElements) {
  // Makes the simulator answer without the result elements.
  m_peer.Control("noresults");
  auto checker = Checker();
  const unsigned char aaf[] = {1};
  std::list<std::string> list;
  CVrkNLELocators locators;
  // One default locator is enough, as the missing results are what is tested.
  locators.AddLocator(_sLocatorItem{});
  std::function<void()> calls[] = {
      [&] { checker.GetSubFolders(kFolder, &list); },
      [&] { checker.Search(kFolder, "Tape", "T1", &list); },
      [&] { checker.CheckInAAFFromBuffer(aaf, 1, kFolder, nullptr); },
      [&] { checker.AddLocators(kClip, locators); },
  };
  for (const auto& call : calls) {
    const NLEStatus status = Status(call);
    // In the check-in, the CreateFolder step passes, because its answer has no element besides
    // Errors; the status comes from the missing asset URI.
    EXPECT_EQ(status.GetStatusCode(), 25000);
    EXPECT_EQ(status.GetExtraInfo(), "");
  }
  // Operations without a required answer element still succeed.
  EXPECT_EQ(Status([&] { checker.CreateNewFolder(kFolder); }).GetStatusCode(), 0);
  EXPECT_EQ(Status([&] { checker.DeleteLocators(kClip, {"u"}); }).GetStatusCode(), 0);
}

TEST_F(InterplayCheckerTest, WrongCredentialsAndThePasswordInNoLog) {
  // An unusual text, so that finding it in a log or message could not be a coincidence.
  const std::string password = "s3cret-Pa55";
  auto checker = Checker(password);
  const unsigned char bytes[] = {1, 2};
  std::list<std::string> list;
  // Covers the seven operations, since each builds its own request and could leak the password
  // separately.
  std::function<void()> calls[] = {
      [&] { checker.GetSubFolders(kFolder, &list); },
      [&] { checker.CreateNewFolder(kFolder); },
      [&] { checker.SetHeadFrameFromBuffer(bytes, 2, kClip); },
      [&] { checker.CheckInAAFFromBuffer(bytes, 2, kFolder, nullptr); },
      [&] { checker.Search(kFolder, "Tape", "T1", &list); },
      [&] { checker.AddLocators(kClip, CVrkNLELocators()); },
      [&] { checker.DeleteLocators(kClip, {"u"}); },
  };
  for (const auto& call : calls) {
    const NLEStatus status = Status(call);
    EXPECT_EQ(status.GetStatusCode(), 25500);
    EXPECT_EQ(status.GetExtraInfo().find(password), std::string::npos);
  }
  // The password did go out, in the credentials header only.
  const auto requests = m_peer.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_NE(requests[0].raw.find("<assets:Password>" + password + "</assets:Password>"), std::string::npos);
  // Without this the next check would also pass if the capture had recorded nothing.
  EXPECT_FALSE(m_log->Text().empty());
  EXPECT_EQ(m_log->Text().find(password), std::string::npos);
}

TEST_F(InterplayCheckerTest, UnreachableEndpoints) {
  // Lives to the end of the test, so the port number is held for as long as the checker uses it.
  const qvn::testpeers::ClosedLoopbackPort closed;
  CVrkNLEAvidChecker checker("http://127.0.0.1:" + std::to_string(closed.Port()) + "/services/Assets", "qvn", "qvn");
  const unsigned char bytes[] = {1};
  CVrkNLELocators locators;
  locators.AddLocator(_sLocatorItem{});
  // The check-in fails at its CreateFolder step; the others fail at their own request.
  std::function<void()> calls[] = {
      [&] { checker.CheckInAAFFromBuffer(bytes, 1, kFolder, nullptr); },
      [&] { checker.SetHeadFrameFromBuffer(bytes, 1, kClip); },
      [&] { checker.AddLocators(kClip, locators); },
      [&] { checker.DeleteLocators(kClip, {"u"}); },
  };
  for (const auto& call : calls) {
    const NLEStatus status = Status(call);
    EXPECT_EQ(status.GetStatusCode(), 25005);
    // Nothing answers, so the HTTP status stays 0 and EngineError reports a TCP error. The text
    // has no "HTTPS" because the failure is not a TLS one.
    EXPECT_EQ(status.GetExtraInfo(), "Web Service inaccessible.");
  }
}

TEST_F(InterplayCheckerTest, SlowAnswerRunsIntoTheTimeout) {
  // The scripted delay has to outlast the one-second timeout set below.
  m_peer.Control("delay 3000");
  CVrkNLEAvidCheckerSettings settings;
  settings.timeout = std::chrono::seconds(1);
  auto checker = Checker("qvn", settings);
  // Only the code is compared; the text for a timeout names the endpoint and the limit.
  EXPECT_EQ(Status([&] { checker.CreateNewFolder(kFolder); }).GetStatusCode(), 25005);
}

// An answer longer than the limit fails the call once the limit is passed,
// whether its length comes up front or not.
TEST_F(InterplayCheckerTest, AnswerLongerThanTheLimitFailsTheCall) {
  CVrkNLEAvidCheckerSettings settings;
  // 1048576 bytes; the scripted answers are eight times as long.
  settings.answerLimitBytes = 1 << 20;
  auto checker = Checker("qvn", settings);
  // The first mode announces its length and is refused by libcurl's size option. The chunked one
  // has no length, so Progress has to stop it while it arrives.
  for (const char* mode : {"long 8388608", "long 8388608 chunked"}) {
    m_peer.Control(mode);
    const NLEStatus status = Status([&] { checker.CreateNewFolder(kFolder); });
    EXPECT_EQ(status.GetStatusCode(), 25000) << mode;
    EXPECT_EQ(status.GetExtraInfo(), "The Web Service's answer is longer than the client accepts.") << mode;
  }
  // The same checker works again: the too-long mark belongs to the Call, and the next operation
  // builds a new one.
  m_peer.Control("ok");
  EXPECT_NO_THROW(checker.CreateNewFolder(kFolder));
}

class InterplayHttpsTest : public ::testing::Test {
 protected:
  // The lambda sets the TLS option before the peer is constructed, as a member initializer has no
  // room for statements.
  InterplayPeer m_peer{[] {
    InterplayPeer::Options options;
    options.tls = true;
    return options;
  }()};
};

TEST_F(InterplayHttpsTest, TrustedCertificateWorks) {
  CVrkNLEAvidCheckerSettings settings;
  // The simulator's own certificate serves as the authority, in place of the system's.
  settings.caFile = m_peer.CertificateFile();
  CVrkNLEAvidChecker checker(m_peer.TlsUrl(), "qvn", "qvn", settings);
  const unsigned char aaf[] = {9, 8, 7};
  std::string asset;
  checker.CheckInAAFFromBuffer(aaf, 3, kFolder, &asset);
  EXPECT_FALSE(asset.empty());
  const auto requests = m_peer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Contains no zero byte, so the literal's length is found correctly.
  EXPECT_EQ(requests[1].attachment, std::string("\x09\x08\x07"));
}

TEST_F(InterplayHttpsTest, UntrustedCertificateOrWrongHostFails) {
  const unsigned char aaf[] = {1};
  // The system's authorities do not know the test certificate.
  CVrkNLEAvidChecker untrusted(m_peer.TlsUrl(), "qvn", "qvn");
  NLEStatus status = Status([&] { untrusted.CheckInAAFFromBuffer(aaf, 1, kFolder, nullptr); });
  EXPECT_EQ(status.GetStatusCode(), 25005);
  // The "HTTPS" text shows that the failure was recognised as a TLS one by IsTlsFailure and not
  // reported as a TCP error.
  EXPECT_EQ(status.GetExtraInfo(), "HTTPS Web Service inaccessible.");
  // Trusted, but reached by a name the certificate does not carry.
  CVrkNLEAvidCheckerSettings settings;
  // The authority is accepted this time, so the host name check alone must cause the failure.
  settings.caFile = m_peer.CertificateFile();
  CVrkNLEAvidChecker wrongHost(m_peer.TlsUrl("127.0.0.1"), "qvn", "qvn", settings);
  status = Status([&] { wrongHost.CreateNewFolder(kFolder); });
  EXPECT_EQ(status.GetStatusCode(), 25005);
  EXPECT_EQ(status.GetExtraInfo(), "HTTPS Web Service inaccessible.");
  // The handshake failed before any request was sent, so the credentials did not go out either.
  EXPECT_TRUE(m_peer.Requests().empty());
}

}  // namespace
