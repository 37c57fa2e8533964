/*
 * Checks how a status table is parsed and how QvnStatus looks up its texts in the table held by
 * QvnStatusMap. The first two tests feed XML text or a path to the reader functions and watch what
 * reaches the sink. The last one loads a table through the singleton map and reads it back through
 * QvnStatus objects, so its steps depend on their order: lookups before the load must find
 * nothing.
 */
#include "qvn_lib/settings/QvnStatus.h"
#include "mediavocab/codes/StatusTable.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include "Isolated.h"
#include "testsupport/testsupport.h"

namespace {

// The prefix v is bound to the status namespace, so an entry needs it to count; an element written
// without it belongs to no namespace.
std::string Table(const std::string& entries) {
  return std::string("<?xml version=\"1.0\"?><Statuses xmlns:v=\"") + qvn::kStatusNamespace + "\">" + entries +
         "</Statuses>";
}

// The sink returns false for the second 5440, yet reading goes on and still succeeds.
TEST(StatusTableTest, EntriesFlagsCodesAndDuplicates) {
  const std::string text = Table(
      "<v:Status internalCode='5440' retryable='true' mediaRelated='True' mediaUsable='1'>"
      "<v:Brief>first</v:Brief><v:Long>long text</v:Long></v:Status>"
      "<v:Status internalCode='5440'><v:Brief>second</v:Brief></v:Status>"
      "<v:Status internalCode='12abc'><v:Tips>tip</v:Tips></v:Status>"
      "<v:Status internalCode=' -7'/><v:Status/><v:Status internalCode='x9'/>"
      "<Status internalCode='99'/>");  // outside the namespace: not an entry
  std::map<int, qvn::StatusTableEntry> got;
  std::vector<int> order;
  ASSERT_TRUE(qvn::ReadStatusTableText(text, "t.xml", [&](const qvn::StatusTableEntry& e) {
    order.push_back(e.code);
    return got.emplace(e.code, e).second;
  }));
  // Codes are read as leading digits: "12abc" gives 12 and " -7" gives -7, while a missing code
  // and "x9" both give 0. Six entries thus yield four distinct keys.
  EXPECT_EQ(order, (std::vector<int>{5440, 5440, 12, -7, 0, 0}));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[5440].brief, "first");
  EXPECT_EQ(got[5440].longText, "long text");
  EXPECT_EQ(got[5440].tips, "");
  EXPECT_TRUE(got[5440].retryable);
  // Of the three spellings tried, just the lowercase "true" sets a flag; "True" and "1" leave it
  // false.
  EXPECT_FALSE(got[5440].mediaRelated);
  EXPECT_FALSE(got[5440].mediaUsable);
  EXPECT_EQ(got[12].tips, "tip");
}

TEST(StatusTableTest, UnreadableTablesAreRefused) {
  auto sink = [](const qvn::StatusTableEntry&) { return true; };
  EXPECT_FALSE(qvn::ReadStatusTableText("<broken", "t.xml", sink));
  EXPECT_FALSE(qvn::ReadStatusTableText("", "t.xml", sink));
  EXPECT_FALSE(qvn::ReadStatusTableFile("/nonexistent/Qvn_Status.xml", sink));
  // A well-formed table without entries is a success, unlike empty text.
  EXPECT_TRUE(qvn::ReadStatusTableText(Table(""), "t.xml", sink));
}

TEST(QvnStatusTest, TextsComeFromTheLoadedTableNeverFromTheCurrentFolder) {
  qvn::testsupport::TempDir cwd;
  // Both folders define code 1007 with different briefs, so the brief returned shows which file
  // was read.
  cwd.WriteFile("Qvn_Status.xml", Table("<v:Status internalCode='1007'><v:Brief>From the current folder</v:Brief>"
                                        "</v:Status>"));
  qvn::testsupport::TempDir data;
  data.WriteFile("Qvn_Status.xml",
                 Table("<v:Status internalCode='1007'><v:Brief>No Config</v:Brief><v:Long>L</v:Long>"
                       "<v:Tips>T</v:Tips></v:Status>"));
  RunIsolated([&] {
    ASSERT_EQ(::chdir(cwd.Path().c_str()), 0);
    // This must run before the load, while the working directory already holds a table that could
    // be picked up by mistake.
    EXPECT_EQ(QvnStatus(1007).GetBrief(), "Unknown status");
    EXPECT_FALSE(QvnStatusMap::Instance().IsLoaded());
    EXPECT_EQ(QvnStatusMap::Instance().Size(), 0u);

    qvn::testsupport::TempDir none;
    EXPECT_FALSE(QvnStatusMap::Instance().LoadFromDataFolder(none.Path().string()));
    EXPECT_FALSE(QvnStatusMap::Instance().IsLoaded());
    ASSERT_TRUE(QvnStatusMap::Instance().LoadFromDataFolder(data.Path().string()));
    QvnStatus s(1007);
    EXPECT_TRUE(QvnStatusMap::Instance().IsLoaded());
    EXPECT_EQ(s.GetCode(), 1007);
    EXPECT_EQ(s.GetBrief(), "No Config");
    EXPECT_EQ(s.GetLong(), "L");
    EXPECT_EQ(s.GetTips(), "T");
    EXPECT_EQ(s.GetDetail(), "");
    QvnStatus unknown(4);
    EXPECT_EQ(unknown.GetBrief(), "Unknown status");
    EXPECT_EQ(unknown.GetLong(),
              "The application triggered a Status code that's not part of the Status' list (Vrk_Status.xml)");
    EXPECT_EQ(QvnStatusMap::Instance().Size(), 1u);  // the lookup added nothing

    // A table that cannot be read leaves the loaded one as it was.
    EXPECT_FALSE(QvnStatusMap::Instance().PopulateQvnStatusList(cwd.FileString("absent.xml")));
    EXPECT_TRUE(QvnStatusMap::Instance().IsLoaded());
  });
}

}  // namespace
