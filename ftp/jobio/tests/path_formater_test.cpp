#include <gtest/gtest.h>

#include <ctime>

#include "ftp/jobio/PathFormater.h"
#include "ftp/jobio/tests/JobFakes.h"
#include "testsupport/testsupport.h"
#include "toolbox/log/CodePage.h"

namespace qvn::jobio {
namespace {

using testing::FakeClipInfo;
using testing::FakeDestination;
using testing::FakeJob;
using testing::LogLines;

class PathFormaterTest : public ::testing::Test {
 protected:
  PathFormaterTest() : m_tz("TZ", "UTC") {
    tzset();
    SetAnsiCodePage(1252);
    job.created = 1412512215;  // 2014-10-05 12:30:15
    VrkMXFClipInfo& clip = ci.AddClip();
    clip.SetClipName("Goal");
    clip.m_wClipNumber = 42;
    clip.m_cCamera = 'B';
  }
  qvn::testsupport::ScopedEnv m_tz;
  FakeJob job;
  FakeClipInfo ci;
};

TEST_F(PathFormaterTest, MacrosAreAllowedOnlyInTheirContexts) {
  struct Case {
    int context;
    const char* format;
    const char* expected;  // "" : refused
  } cases[] = {
      {2, "%NAME_%P2x", nullptr},
      {2, "%NAME", "Goal"},
      {4, "%NAME-%GTCYEAR", "Goal-2014"},
      {4, "%P2", ""},
      {2, "%GTC", ""},
      {2, "%gtcdate", ""},
      {4, "%HOSTNAME", nullptr},
      {2, "%BYEAR%BMONTH%BDAY", "20141005"},
  };
  for (const Case& c : cases) {
    LogLines log;
    CPathFormater f(c.context, 2);
    const std::string name = f.Format_Filename(&job, &ci, c.format);
    if (c.expected == nullptr) {
      EXPECT_FALSE(name.empty()) << c.format;
    } else {
      EXPECT_EQ(name, c.expected) << c.format;
      if (*c.expected == '\0') {
        ASSERT_EQ(log.Errors().size(), 1u) << c.format;
        EXPECT_EQ(log.Errors()[0].message, "Invalid path FormatString");
        EXPECT_EQ(log.Errors()[0].operation, "CPathFormater::Format_Filename");
        EXPECT_EQ(log.Errors()[0].logger, "quorvane.core");
      }
    }
  }
}

TEST_F(PathFormaterTest, FolderPathsTakeOnlyBackupDatesAndTheHostName) {
  CPathFormater f(2, 2);
  EXPECT_EQ(f.Format_Path(&job, "D:\\out\\%BYEAR\\%BMONTH-%BDAY\\"), "D:\\out\\2014\\10-05\\");
  for (const char* refused : {"D:\\out\\%NAME\\", "D:\\%CAMERA\\", "D:\\%p2\\", "D:\\%GTC\\"}) {
    LogLines log;
    EXPECT_EQ(f.Format_Path(&job, refused), "") << refused;
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_EQ(log.Errors()[0].operation, "CPathFormater::Format_Path");
  }
  // The formatter's own context is back after both outcomes.
  EXPECT_EQ(f.GetContext(), 2);
  EXPECT_EQ(f.Format_Filename(&job, &ci, "%NAME"), "Goal");
}

TEST_F(PathFormaterTest, FolderSeparatorsColonsAndCharacters) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"D:\\a/b/", "D:/a/b/"},
      {"D:\\a/b", "D:\\a\\b\\"},
      {"D:/a\\b", "D:/a/b/"},
      {"D:\\a:b\\c:d", "D:\\a_b\\c_d\\"},
      {"ftp://host:21/x:y/", "ftp://host:21/x_y/"},
      {"http://h:8080/a:b", "http://h:8080/a_b/"},
      {"https://h:1/a", "https://h:1/a/"},
      {"D:\\a#b*?\"<>|\\", "D:\\a_b______\\"},
      {"/srv/x:y/", "/srv/x_y/"},
      {"D", ""},
      {".\\", ""},
      {"ab", "ab\\"},
  };
  CPathFormater f(2, 2);
  for (const Case& c : cases) EXPECT_EQ(f.Format_Path(&job, c.path), c.expected) << c.path;
}

TEST_F(PathFormaterTest, FileNamesLoseSeparatorsAndGetTheDefaultMask) {
  CPathFormater f(2, 2);
  EXPECT_EQ(f.Format_Filename(&job, &ci, "a/b:c\\d*e#"), "a_b_c_d_e_");
  EXPECT_EQ(f.Format_Filename(&job, &ci, "%K3"), "Vrk-Goal-042B");
  EXPECT_EQ(f.Format_Filename(&job, &ci, ""), "Vrk-Goal-042B");
  EXPECT_EQ(f.Format_Filename(&job, &ci, ".mxf"), "Vrk-Goal-042B.mxf");
  EXPECT_EQ(f.Format_Filename(&job, &ci, "%K1.ts"), "Vrk-Goal-042B.ts");
  EXPECT_EQ(f.Format_Filename(&job, &ci, ".mpeg"), ".mpeg");
  EXPECT_EQ(f.Format_Filename(&job, &ci, ".m"), ".m");
  CPathFormater grab(4, 2);
  EXPECT_EQ(grab.Format_Filename(&job, nullptr, ".jpg"), "Vrk-MISSING-MISSINGMISSING.jpg");
}

TEST_F(PathFormaterTest, UnusableEncodingModesFailOnceWithoutRecursing) {
  for (int mode : {3, 4}) {
    LogLines log;
    CPathFormater f(2, mode);
    EXPECT_EQ(f.Format_Filename(&job, &ci, "%NAME"), "");
    EXPECT_EQ(f.Format_Path(&job, "D:\\out\\"), "");
    EXPECT_EQ(log.Errors().size(), 2u) << mode;
  }
  LogLines log;
  CPathFormater(2, 4).Format_Filename(&job, &ci, "x");
  EXPECT_TRUE(log.Contains("Not supported encoding mode (% issues), use unicode than convert"));
}

TEST_F(PathFormaterTest, EncodeStringAndGrabNames) {
  EXPECT_EQ(CPathFormater::EncodeString("日本.edl", 2, 0, true), "UNICODE.edl");
  EXPECT_EQ(CPathFormater::EncodeString("caf\xe9", 0, 0, true), "café");
  EXPECT_EQ(CPathFormater::EncodeString("日本 é", 2, 2, true), "日本 é");
  const TcDate start(0, 2014, 10, 5, 12, 30, 15, 10, 0);
  EXPECT_EQ(BuildGrabFileName("cam", start, 0), "cam 05-OCT-2014 12h30m15s10.jpg");
  EXPECT_EQ(BuildGrabFileName("cam", start, 50), "cam 05-OCT-2014 12h30m16s10.jpg");
}

struct DestCase {
  bool server;
  int policy;
  const char* path;
  const char* qzl;
};

class DestinationChecksTest : public ::testing::Test {
 protected:
  void Build(std::initializer_list<DestCase> cases) {
    dests.clear();
    job.dests.clear();
    for (const DestCase& s : cases) {
      auto d = std::make_unique<FakeDestination>();
      d->serverClip = s.server;
      d->policy = s.policy;
      d->path = s.path;
      d->qzlId = s.qzl;
      job.dests.push_back(d.get());
      dests.push_back(std::move(d));
    }
  }
  FakeJob job;
  std::vector<std::unique_ptr<FakeDestination>> dests;
};

TEST_F(DestinationChecksTest, SameFileNameForAllDestinations) {
  struct Case {
    std::initializer_list<DestCase> dests;
    const char* location;  // null: accepted
    const char* text;
  } cases[] = {
      {{{false, 0, "A", ""}, {false, 0, "A", ""}}, nullptr, nullptr},
      {{{false, 4, "A", ""}, {false, 4, "B", ""}, {true, 0, "ftp://h/x", ""}}, nullptr, nullptr},
      {{{false, 4, "A", ""}, {false, 0, "B", ""}},
       "Dests/Dest/filenameCollisionPolicy",
       "SameFilenameForAllDests must be used on each file destination or on none"},
      {{{false, 4, "A", ""}, {true, 4, "ftp://h/x", ""}},
       "Dests/Dest/filenameCollisionPolicy",
       "SameFilenameForAllDests must be used on more than one dest, for only one dest use increment instead"},
      {{{false, 4, "D:\\A\\", ""}, {false, 4, "D:\\B\\", ""}, {false, 4, "D:\\A\\", ""}},
       "Dests/Dest/path",
       "Can't use the same path for multiple dest if SameFilenameForAllDests is used"},
      {{{false, 4, "D:\\A\\", ""}, {false, 4, "D:\\a\\", ""}}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    Build(c.dests);
    if (c.location == nullptr) {
      EXPECT_NO_THROW(ValidateSameFilenameForAllDests(job));
      continue;
    }
    try {
      ValidateSameFilenameForAllDests(job);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const JobRequestError& e) {
      EXPECT_EQ(e.Code(), 30013);
      EXPECT_EQ(e.Location(), c.location);
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

TEST_F(DestinationChecksTest, QzlIdPerServer) {
  struct Case {
    std::initializer_list<DestCase> dests;
    bool refused;
  } cases[] = {
      {{{true, 0, "ftp://u:p@ovx1:21/a", "12"}, {true, 0, "ftp://u@ovx1/b", "12"}}, true},
      {{{true, 0, "ftp://u:p@ovx1:21/a", "12"}, {true, 0, "ftp://u:p@ovx2:21/a", "12"}}, false},
      {{{true, 0, "ftp://u:p@ovx1:21/a", "1?"}, {true, 0, "ftp://u:p@ovx1:21/a", "1?"}}, false},
      {{{true, 0, "ftp://u:p@ovx1:21/a", "12"}, {true, 0, "ftp://u:p@ovx1:21/a", "13"}}, false},
      {{{true, 0, "ftp://u@ovx1|u@ovx2/a", "7"}, {true, 0, "ftp://u@ovx3:21|u@ovx2:21/b", "7"}}, true},
      // Addresses without user names are told apart by their hosts.
      {{{true, 0, "ftp://ovx1:21/a", "12"}, {true, 0, "ftp://ovx2:21/a", "12"}}, false},
      {{{true, 0, "ftp://ovx1/a", "12"}, {true, 0, "ftp://ovx1:21/b", "12"}}, true},
  };
  for (const Case& c : cases) {
    Build(c.dests);
    if (!c.refused) {
      EXPECT_NO_THROW(ValidateQzlIdPerServer(job)) << dests[0]->path << " " << dests[1]->path;
      continue;
    }
    try {
      ValidateQzlIdPerServer(job);
      ADD_FAILURE() << "accepted: " << dests[0]->path << " " << dests[1]->path;
    } catch (const JobRequestError& e) {
      EXPECT_EQ(e.Code(), 30011);
      EXPECT_EQ(e.Location(), "Dests/Dest/qzlid");
      EXPECT_STREQ(e.what(), "Can't use the same qzlid for multiple dests on one ovx");
    }
  }
}

}  // namespace
}  // namespace qvn::jobio
