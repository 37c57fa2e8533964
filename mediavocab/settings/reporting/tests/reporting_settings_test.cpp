/*
 * Checks the reporting record against a registry key that the tests fill themselves. The store
 * outlives each test, so those that use it prepare the key, call ReadReportingSettings and only
 * then look at the result through LoadCurrent. The URL, description and equality tests work on
 * local records and need no key.
 */
#include "mediavocab/settings/reporting/ReportingSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"

namespace {

using qvn::platform::RegHive;
using qvn::platform::Registry;
using reporting::ReportingSettings;

constexpr const char* kKey = "Software\\Vrk Systems\\Quorvane\\Reporting";

class ReportingSettingsTest : public ::testing::Test {
 protected:
  qvn::testsupport::ScopedRoot root_;

  // Creates the key when it is missing, so calling it also ends the no-key state the first test
  // starts from.
  qvn::platform::RegistryKey Key() { return Registry().CreateKey(RegHive::CurrentUser, kKey).value(); }

  // Each value differs from the constructor's default, so a match after loading shows that it came
  // from the registry. Bonjour is 2 to cover a nonzero value other than 1.
  void WriteAllTen() {
    auto k = Key();
    k.SetDword("ReportMode", 2);
    k.SetDword("SOAPBonjourEnabed", 2);
    k.SetDword("SOAPBonjourFrequency", 9);
    k.SetDword("SOAPManualFrequency", 11);
    k.SetDword("XMLFrequency", 13);
    k.SetString("XMLPath", "D:\\x\\");
    k.SetString("SOAPManualServer", "http://nc.example:48888/Services/Notification/NotificationCenter");
    k.SetDword("CacheTimeLimit(minutes)", 11);
    k.SetString("Group", "news");
    k.SetString("Nickname", "ingest 1");
  }
};

TEST_F(ReportingSettingsTest, NoKeyLeavesTheStoreInvalidAndSavingTheDefaultsWritesAllTenValues) {
  reporting::ReadReportingSettings();
  ReportingSettings s;
  // A marker that shows whether a refused LoadCurrent leaves the record alone.
  s.Group = "kept";
  EXPECT_FALSE(s.LoadCurrent());
  EXPECT_EQ(s.Group, "kept");

  ReportingSettings defaults;
  EXPECT_EQ(defaults.ReportMode, 0);
  EXPECT_EQ(defaults.SOAPBonjourEnabed, 0);
  EXPECT_EQ(defaults.SOAPManualFrequency, 7);
  EXPECT_EQ(defaults.CacheTimeLimit, 120);
  defaults.SaveAsCurrent();
  auto values = Key().Values();
  // Must stop the test on failure, since the loop below dereferences values.
  ASSERT_TRUE(values);
  std::vector<std::string> names;
  for (const auto& v : *values) names.push_back(v.name);
  // The names are expected in the order WriteReportingSettings writes them, with the cache limit
  // last, so a change of order there has to be made here too.
  EXPECT_EQ(names, (std::vector<std::string>{"ReportMode", "SOAPBonjourEnabed", "SOAPBonjourFrequency",
                                             "SOAPManualServer", "SOAPManualFrequency", "XMLPath",
                                             "XMLFrequency", "Group", "Nickname", "CacheTimeLimit(minutes)"}));

  // Saving already made the store valid; reading again makes the comparison below depend on what
  // the registry holds.
  reporting::ReadReportingSettings();
  ReportingSettings again;
  // Differs from the saved 0, so equality below proves that LoadCurrent overwrote it.
  again.ReportMode = 5;
  EXPECT_TRUE(again.LoadCurrent());
  EXPECT_TRUE(again == defaults);
}

TEST_F(ReportingSettingsTest, AllTenValuesReadAndBonjourTwoIsWrittenBackAsZero) {
  WriteAllTen();
  reporting::ReadReportingSettings();
  ReportingSettings s;
  ASSERT_TRUE(s.LoadCurrent());
  EXPECT_EQ(s.ReportMode, 2);
  EXPECT_EQ(s.SOAPBonjourEnabed, 2);
  EXPECT_EQ(s.GetNotificationCenterUrl(), "");  // 2 counts as automatic
  EXPECT_EQ(s.SOAPBonjourFrequency, 9);
  EXPECT_EQ(s.SOAPManualFrequency, 11);
  EXPECT_EQ(s.XMLFrequency, 13);
  EXPECT_EQ(s.XMLPath, "D:\\x\\");
  EXPECT_EQ(s.CacheTimeLimit, 11);
  EXPECT_EQ(s.Group, "news");
  EXPECT_EQ(s.Nickname, "ingest 1");

  s.SaveAsCurrent();
  // The fallback 99 tells a stored 0 from a missing value.
  EXPECT_EQ(Key().ReadDword("SOAPBonjourEnabed", 99), 0u);
}

TEST_F(ReportingSettingsTest, OneMissingOrOverlongValueMakesTheStoreInvalid) {
  WriteAllTen();
  Key().DeleteValue("Nickname");
  reporting::ReadReportingSettings();
  ReportingSettings s;
  EXPECT_FALSE(s.LoadCurrent());

  // Puts Nickname back, so that the length of Group alone decides the two results below.
  WriteAllTen();
  Key().SetString("Group", std::string(254, 'g'));  // with its terminator it just fits
  reporting::ReadReportingSettings();
  EXPECT_TRUE(s.LoadCurrent());
  EXPECT_EQ(s.Group.size(), 254u);
  // One character more needs 256 bytes with the terminator, so Group counts as missing and only
  // nine values are found.
  Key().SetString("Group", std::string(255, 'g'));
  reporting::ReadReportingSettings();
  ReportingSettings t;
  EXPECT_FALSE(t.LoadCurrent());
}

TEST_F(ReportingSettingsTest, CacheTimeLimitBelowTenReadsAsTen) {
  struct Case {
    uint32_t stored;
    int read;
  };
  // 0 and 3 are raised to the floor and 11 passes unchanged. 0xFFFFFFFF gives -1 because the floor
  // is compared as unsigned.
  for (Case c : {Case{3, 10}, Case{0, 10}, Case{11, 11}, Case{0xFFFFFFFFu, -1}}) {
    // The other nine values must be there too, or the store would be invalid and LoadCurrent would
    // fail whatever the limit.
    WriteAllTen();
    Key().SetDword("CacheTimeLimit(minutes)", c.stored);
    reporting::ReadReportingSettings();
    ReportingSettings s;
    ASSERT_TRUE(s.LoadCurrent());
    EXPECT_EQ(s.CacheTimeLimit, c.read) << c.stored;
  }
}

TEST_F(ReportingSettingsTest, ManualServerHost) {
  struct Case {
    const char* url;
    const char* host;
  };
  // The host may end at a port or at a path. With neither after it, or with no slash at all, the
  // result is empty, even for a bare "nc.example".
  for (Case c : {Case{"http://[server]:48888/Services/Notification/NotificationCenter", "[server]"},
                 Case{"http://nc.example:48888/x", "nc.example"}, Case{"http://nc.example/x", "nc.example"},
                 Case{"http://nc.example", ""}, Case{"nc.example", ""}, Case{"", ""}}) {
    ReportingSettings s;
    s.SOAPManualServer = c.url;
    EXPECT_EQ(s.GetManualServerHost(), c.host) << c.url;
  }
}

TEST_F(ReportingSettingsTest, DescribeByModeAndSetup) {
  ReportingSettings s;
  // Mode 0 prints a single line and ignores the host passed in.
  EXPECT_EQ(s.Describe("h"), "Reporting mode: NONE\n");
  s.ReportMode = 2;
  s.SOAPBonjourEnabed = 1;
  s.Nickname = "n";
  s.Group = "g";
  EXPECT_EQ(s.Describe("H"),
            "Reporting mode: SOAP\nSetup type: Automatic\nServer: H\nUpdate Frequency: 7 seconds\n"
            "cacheTimeLimit: 120 minutes\nNickName: n\nGroup: g\n");
  // Manual setup prints the record's own URL and frequency, so "H" must not appear in the text.
  s.SOAPBonjourEnabed = 0;
  s.SOAPManualServer = "http://a:1/b";
  s.SOAPManualFrequency = 3;
  EXPECT_EQ(s.Describe("H"),
            "Reporting mode: SOAP\nSetup type: Manual\nServer: http://a:1/b\nUpdate Frequency: 3 seconds\n"
            "cacheTimeLimit: 120 minutes\nNickName: n\nGroup: g\n");
  // Setup 2 matches neither setup block, yet the cache, nickname and group lines still follow.
  s.SOAPBonjourEnabed = 2;
  EXPECT_EQ(s.Describe("H"), "Reporting mode: SOAP\ncacheTimeLimit: 120 minutes\nNickName: n\nGroup: g\n");
  s.ReportMode = 1;
  EXPECT_EQ(s.Describe("H"), "");
}

TEST_F(ReportingSettingsTest, EqualityComparesEveryField) {
  ReportingSettings a, b;
  EXPECT_TRUE(a == b);
  b.Nickname = "x";
  EXPECT_FALSE(a == b);
  // Copying a over b undoes the previous change, so exactly one field differs in each comparison.
  b = a;
  b.CacheTimeLimit = 1;
  EXPECT_FALSE(a == b);
  b = a;
  b.XMLPath.clear();
  EXPECT_FALSE(a == b);
}

}  // namespace
