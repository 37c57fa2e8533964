// Status values, the job status table and the shipped table file.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "jobs/model/StatusHolders.h"
#include "jobs/model/XStatus.h"
#include "jobs/model/tests/ModelFixture.h"
#include "testsupport/testsupport.h"

namespace {

TEST(XStatus, MessageLines) {
  struct Case {
    size_t before;
    std::string text;
    std::string expectTail;
    size_t expectSize;
  } cases[] = {
      {0, "first", "first", 5},                     // no leading separator
      {10, "x", "\r\nx", 13},                       // separator then text
      {511, "abcdef", "\r", 512},                   // cut to 512
      {512, "more", "a", 512},                      // full: nothing added
  };
  for (const Case& c : cases) {
    XStatus s(0);
    if (c.before > 0) s.AppendMessage(std::string(c.before, 'a'));
    s.AppendMessage(c.text);
    const std::string m = s.GetMessage();
    EXPECT_EQ(m.size(), c.expectSize) << c.before;
    EXPECT_EQ(m.substr(m.size() - c.expectTail.size()), c.expectTail) << c.before;
  }
}

TEST(XStatus, MessagesMaskFtpPasswords) {
  XStatus s(0);
  s.AppendMessage("cannot open ftp://op:secret@10.0.0.1/clips/a.CLP");
  EXPECT_EQ(s.GetMessage().find("secret"), std::string::npos) << s.GetMessage();
  EXPECT_NE(s.GetMessage().find("10.0.0.1/clips/a.CLP"), std::string::npos);
  s.SetCodeAndMessage(NLEStatus(6810, "ftp://a:pw@host/x"));
  EXPECT_EQ(s.GetMessage().find("pw@"), std::string::npos) << s.GetMessage();
}

TEST(XStatus, ServerErrorCodes) {
  struct Case {
    uint32_t error;
    int code;
  } cases[] = {{0x84000002u, 10002}, {0x84000013u, 10019}, {0x84000010u, 10016}, {0x84000001u, 10001},
               {0x84000014u, 10001}, {0u, 10001},          {0x04000005u, 10001}};
  for (const Case& c : cases) {
    XStatus s(0);
    s.SetCodeFromServerError(static_cast<int32_t>(c.error));
    EXPECT_EQ(s.GetCode(), c.code) << std::hex << c.error;
  }
}

TEST(XStatus, CodesTextsAndFlagsFromTheTable) {
  LoadShippedStatusTable();
  XStatus known(5440);
  EXPECT_EQ(known.GetBrief(), "Server unreachable");
  EXPECT_TRUE(known.IsRetryable());
  EXPECT_FALSE(known.GetTips().empty());
  EXPECT_TRUE(known.IsError());

  // An unknown code after a known one keeps the tips and flags.
  known.SetCode(static_cast<XStatusCode>(777777));
  EXPECT_EQ(known.GetBrief(), XStatus::kUnknownBrief);
  EXPECT_EQ(known.GetLong(), XStatus::kUnknownLong);
  EXPECT_EQ(known.GetTips(), "Check the network and the server.");
  EXPECT_TRUE(known.IsRetryable());

  XStatus unknown(777777);
  EXPECT_EQ(unknown.GetBrief(), XStatus::kUnknownBrief);
  EXPECT_TRUE(unknown.GetTips().empty());
  EXPECT_FALSE(unknown.IsRetryable());

  // SetCode never touches the message; NLE status replaces it unless empty.
  XStatus s(0);
  s.AppendMessage("kept");
  s.SetCode(static_cast<XStatusCode>(4010));
  EXPECT_EQ(s.GetMessage(), "kept");
  s.SetCodeAndMessage(NLEStatus(6810, ""));
  EXPECT_EQ(s.GetCode(), 6810);
  EXPECT_EQ(s.GetMessage(), "kept");
  s.SetCodeAndMessage(NLEStatus(21020, "replaced"));
  EXPECT_EQ(s.GetMessage(), "replaced");

  // Assignment through the interface copies everything.
  XStatus copy(0);
  const XStatusInterface& from = s;
  copy = from;
  EXPECT_EQ(copy.GetCode(), 21020);
  EXPECT_EQ(copy.GetMessage(), "replaced");
  EXPECT_EQ(copy.GetBrief(), "Cannot reference");

  // A copy keeps its texts when the original's code changes.
  s.SetCode(static_cast<XStatusCode>(5440));
  EXPECT_EQ(copy.GetBrief(), "Cannot reference");
  EXPECT_EQ(s.GetBrief(), "Server unreachable");
  EXPECT_EQ(XStatus(4010).GetLong(), XStatusMap::Instance().Find(4010)->GetLong());

  // So does a copy taken through another kind of status.
  CDestinationStatus held;
  held.SetCode(static_cast<XStatusCode>(5440));
  copy = static_cast<const XStatusInterface&>(held);
  held.SetStatus(XStatus(0));
  EXPECT_EQ(copy.GetCode(), 5440);
  EXPECT_EQ(copy.GetTips(), "Check the network and the server.");
  EXPECT_TRUE(copy.IsRetryable());
  EXPECT_EQ(held.GetTips(), XStatus(0).GetTips());
}

TEST(XStatus, LastSystemError) {
  XStatus s(0);
  errno = 0;
  s.AppendLastWin32Error();
  EXPECT_TRUE(s.GetMessage().empty());
  errno = ENOENT;
  s.AppendLastWin32Error();
  EXPECT_EQ(s.GetMessage().rfind("Error code 2 [0x00000002]: ", 0), 0u) << s.GetMessage();
  EXPECT_GT(s.GetMessage().size(), std::string("Error code 2 [0x00000002]: ").size());
}

TEST(XStatusMap, TableFiles) {
  const std::string ns = "xmlns:v='http://www.vrksystems.example/status'";
  LogCapture log("quorvane.core");
  XStatusMap map;
  ASSERT_TRUE(map.PopulateXStatusText(
      "<t " + ns + "><v:Status internalCode='5440' retryable='True' mediaRelated='true' mediaUsable='1'>"
      "<v:Brief>first</v:Brief><v:Long>long</v:Long></v:Status>"
      "<v:Status internalCode='5440'><v:Brief>second</v:Brief></v:Status>"
      "<v:Status internalCode='-12x' mediaUsable='true'><v:Tips>tip</v:Tips></v:Status></t>",
      "mem"));
  EXPECT_EQ(map.Size(), 2u);
  auto e = map.Find(5440);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetBrief(), "first");
  EXPECT_EQ(e->GetLong(), "long");
  EXPECT_FALSE(e->IsRetryable());  // "True" is not "true"
  EXPECT_TRUE(e->IsMediaRelated());
  EXPECT_FALSE(e->IsMediaUsable());  // "1" is not "true"
  ASSERT_NE(map.Find(-12), nullptr);
  EXPECT_EQ(map.Find(-12)->GetTips(), "tip");
  EXPECT_TRUE(map.Find(-12)->IsMediaUsable());
  EXPECT_EQ(map.Find(1), nullptr);
  const std::string& text = log.Text();
  EXPECT_NE(text.find("Warning : Status code [5440] already exists"), std::string::npos) << text;
  EXPECT_EQ(text.find("already exists"), text.rfind("already exists"));  // one warning
  EXPECT_NE(text.find("Found [2] Status."), std::string::npos) << text;

  qvn::testsupport::TempDir dir;
  XStatusMap missing;
  EXPECT_FALSE(missing.PopulateXStatusList(dir.FileString("Vrk_Status.xml")));
  EXPECT_FALSE(missing.IsLoaded());
  EXPECT_NE(log.Text().find("Failed to open [" + dir.FileString("Vrk_Status.xml") + "]"), std::string::npos);
}

TEST(XStatusMap, ShippedTableHoldsTheModelsCodes) {
  XStatusMap map;
  ASSERT_TRUE(map.PopulateXStatusList(std::string(JOBMODEL_DATA_DIR) + "/Vrk_Status.xml"));
  const int codes[] = {0,    1,    10,   15,   30,   3981, 4010, 4012, 4020, 4030, 4031, 4032, 4040,  4050,
                       4060, 4070, 4071, 4100, 4101, 4110, 4135, 5010, 5428, 5509, 5512, 5515, 6005,  6230,
                       6231, 6232, 6301, 6311, 6810, 6812, 8000, 10001, 10019, 21000, 21010, 21020, 30003, 30006, 30010};
  for (int c : codes) {
    auto e = map.Find(c);
    ASSERT_NE(e, nullptr) << c;
    EXPECT_FALSE(e->GetBrief().empty()) << c;
    EXPECT_FALSE(e->GetLong().empty()) << c;
  }
}

}  // namespace
