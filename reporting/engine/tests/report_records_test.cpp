/*
 * Checks which values a notification writes and in what order, how one report is merged into an
 * older report of the same job, and what comes back when the XML is written and read again. Most
 * writing tests go through GetKeyValues, so they compare what would be posted rather than the
 * fields behind it. The merge tests call newer.MergeInto(older, msgs), which changes the older
 * report and collects the log messages. The XML tests build a document from head, notification and
 * tail, or from a literal, and parse it back one element at a time.
 */
#include "reporting/engine/Notification.h"
#include "reporting/engine/ReportData.h"

#include "toolbox/xmlpp/xmlwrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <typeinfo>

namespace reporting {
namespace {

KeyValues Pairs(Notification& n) {
  KeyValues kv;
  n.GetKeyValues(kv);
  return kv;
}

// The result points into kv, so it must not outlive the list. Null means that the key was not
// written, which is how a rejected value shows.
const std::string* Find(const KeyValues& kv, const std::string& name) {
  for (const auto& [k, v] : kv)
    if (k == name) return &v;
  return nullptr;
}

std::vector<std::string> Names(const KeyValues& kv) {
  std::vector<std::string> names;
  for (const auto& p : kv) names.push_back(p.first);
  return names;
}

struct ValidatorCase {
  const char* key;
  std::string value;
  bool written;
};

// Sets a job key (or a target key with "t:") on a fresh notification and
// reports whether the post carries it.
bool Written(const ValidatorCase& c) {
  auto n = Notification::Create();
  n->report.jobid_morvic = "J1";
  // A scheduled report writes just a handful of keys, so the tested key has a chance of being
  // written only in another state.
  n->report.state = kStateStarted;
  std::string key = c.key;
  // Searching backwards from position 0 can match nowhere but at the start, so this is a prefix
  // test: "t:start_date" becomes start_date on target 0.
  bool target = key.rfind("t:", 0) == 0;
  if (target) {
    key = key.substr(2);
    n->report.targets.emplace_back();
  }
  // The cast gives both branches a common base type, so rec refers to the record itself. The
  // target has to be added first, since targets[0] is read here.
  Serializable& rec = target ? static_cast<Serializable&>(n->report.targets[0]) : n->report;
  bool found = false;
  // The callback receives each field by reference, so assigning to v changes the record. The
  // qualified call picks the base class's Serialize even where the record's class has its own.
  rec.Serializable::Serialize([&](const std::string& name, std::string& v) { if (name == key) { v = c.value; found = true; } },
                false, "");
  // A misspelt key in the table would otherwise look like a rejected value, and the cases that
  // expect false would pass for the wrong reason.
  EXPECT_TRUE(found) << key;
  auto kv = Pairs(*n);
  // The post names a target's field by the target's index: start_date on target 0 is looked up as
  // targets_target0_start_date.
  return Find(kv, target ? "targets_target0_" + key : key) != nullptr;
}

// Several cases sit on both sides of a limit: a umid of 8 characters is written and one of 7 is
// not, and extra info passes at 512 characters but not at 513. A current_tc may carry a sign, yet
// 2147483648, one more than a signed 32-bit integer holds, is dropped. Zero is accepted as a
// bitrate but not as a start time. A value that fails leaves out its whole key; it is not
// shortened or replaced.
TEST(ReportRecords, ValidatorsDecideWhatIsWritten) {
  const ValidatorCase cases[] = {
      {"source_metadatas_umid", "--UmID--", false},
      {"source_metadatas_umid", "ABCDEFGH", true},
      {"source_metadatas_umid", "ABCDEFG", false},
      {"t:current_tc_str", "invalid", false},
      {"t:current_tc_str", "10:00:00:00", true},
      {"t:start_date", "1970-01-01", false},
      {"t:start_date", "2026-12-29", true},
      {"t:current_tc", "4294967295", false},
      {"t:current_tc", "-12", true},
      {"t:current_tc", "+12", true},
      {"t:current_tc", "12x", false},
      {"t:current_tc", "2147483648", false},
      {"status_start_datetime", "0", false},
      {"status_start_datetime", "1767000000", true},
      {"source_metadatas_user_number", "0", true},
      {"source_metadatas_user_number", "a", false},
      {"source_video_bitrate", "0", true},
      {"source_video_bitrate", "", false},
      {"xstatus_extrainfo", std::string(512, 'x'), true},
      {"xstatus_extrainfo", std::string(513, 'x'), false},
      {"source_metadatas_camera", "F", true},
      {"source_metadatas_camera", "G", false},
      {"source_metadatas_camera", "AB", false},
      {"t:nles_referencing", "<a><b/></a>", true},
      {"t:nles_referencing", "<a><b></a>", false},
      // XML safety: tab/LF/CR allowed, other controls, non-BMP and bad UTF-8 dropped
      {"source_name", "a\tb\nc\rd", true},
      {"source_name", "caf\xC3\xA9", true},
      {"source_name", "a\x01", false},
      {"source_name", "\xF0\x9F\x8E\xAC", false},
      {"source_name", "\xC3", false},
      {"source_name", "\xC0\xAF", false},
      {"source_name", "\xED\xA0\x80", false},
      {"source_name", "\xEF\xBF\xBE", false},
  };
  // All cases share this one line, so the key and value in the message are what tells a failing
  // case apart.
  for (const auto& c : cases) EXPECT_EQ(Written(c), c.written) << c.key << " = '" << c.value << "'";
}

TEST(ReportRecords, ScheduledReportWritesOnlyItsFewKeys) {
  auto n = Notification::Create();
  n->report.state = kStateScheduled;
  n->report.jobid_morvic = "J7";
  n->report.source_metadatas_umid = "12345678";
  auto kv = Pairs(*n);
  // The whole list is compared, so one extra key fails the test. The type 3 is not set here; it is
  // what a fresh notification carries.
  EXPECT_EQ(kv, (KeyValues{{"jobid_morvic", "J7"},
                           {"notification_type", "3"},
                           {"source_metadatas_umid", "12345678"},
                           {"state", "Scheduled"}}));
  EXPECT_EQ(n->GetSequenceLabel(), "J7");
}

// Job keys come first in alphabetical order, then those of each target by index. A field left
// empty adds no key. The mean and instant rates are single fields written under two keys each, so
// mean_rate "25" appears as both status_meanframerate and status_meanrate.
TEST(ReportRecords, KeysInOrderWithTargetPrefixesAndDoubledRates) {
  auto n = Notification::Create();
  ReportData& r = n->report;
  r.jobid_morvic = "J2";
  r.state = kStateFinished;
  r.mean_rate = "25";
  r.instant_rate = "24";
  r.xstatus_statuscode = "0";
  r.targets.resize(2);
  r.targets[0].destination = "d0";
  // This value must not reach the post: the report is finished, so both targets are written as
  // Finished, including target 1, which has no state of its own.
  r.targets[0].state = "Processing";
  r.targets[1].format = "f1";
  auto kv = Pairs(*n);
  EXPECT_EQ(Names(kv), (std::vector<std::string>{
                           "jobid_morvic", "notification_type", "state", "status_instantframerate",
                           "status_instantrate", "status_meanframerate", "status_meanrate", "targets_number",
                           "xstatus_statuscode", "targets_target0_destination", "targets_target0_state",
                           "targets_target1_format", "targets_target1_state"}));
  EXPECT_EQ(*Find(kv, "status_meanframerate"), "25");
  EXPECT_EQ(*Find(kv, "status_meanrate"), "25");
  EXPECT_EQ(*Find(kv, "status_instantrate"), "24");
  // The count was not assigned above; it follows the size of the target list.
  EXPECT_EQ(*Find(kv, "targets_number"), "2");
  EXPECT_EQ(*Find(kv, "targets_target0_state"), "Finished");
  EXPECT_EQ(*Find(kv, "targets_target1_state"), "Finished");
  // A finished report adds "f" to the job id in its label, while the scheduled one above has the
  // bare id.
  EXPECT_EQ(n->GetSequenceLabel(), "J2f");
}

TEST(ReportRecords, CopiesKeepTheirOwnTable) {
  ReportData a;
  a.jobid_morvic = "J3";
  a.state = kStateStarted;
  a.targets.resize(1);
  a.targets[0].destination = "x";
  ReportData b(a);
  // The original changes after the copy is made, so a field that the copy still reached through
  // the original would show up as "changed" in its log line.
  a.jobid_morvic = "changed";
  a.targets[0].destination = "changed";
  std::ostringstream line;
  b.ToLogLine(line);
  EXPECT_NE(line.str().find("jobid_morvic:J3 / "), std::string::npos) << line.str();
  EXPECT_NE(line.str().find("targets_target0_destination:x / "), std::string::npos) << line.str();
  EXPECT_EQ(line.str().find("changed"), std::string::npos);
}

// Targets differ by destination: dest0, dest1 and so on. The other fields keep their defaults,
// which lets the merge tests see what an empty incoming value does.
ReportData Report(const std::string& job, int32_t state, std::size_t targets) {
  ReportData r;
  r.jobid_morvic = job;
  r.state = state;
  r.targets.resize(targets);
  for (std::size_t i = 0; i < targets; ++i) r.targets[i].destination = "dest" + std::to_string(i);
  return r;
}

TEST(ReportMerge, DifferentJobsFailAndChangeNothing) {
  ReportData older = Report("A", kStateStarted, 1);
  // State and target count both differ from the older report, so a merge that changed either
  // before it threw would be noticed.
  ReportData newer = Report("B", kStateFinished, 2);
  std::vector<std::string> msgs;
  EXPECT_THROW(newer.MergeInto(older, msgs), std::exception);
  EXPECT_EQ(older.state, kStateStarted);
  EXPECT_EQ(older.targets.size(), 1u);
}

TEST(ReportMerge, StartedWithFewerTargetsReplacesThemAndLogsMismatch) {
  ReportData older = Report("A", kStateStarted, 3);
  ReportData newer = Report("A", kStateStarted, 2);
  // Without this, target 1 would read dest1 in both reports, and replacing the targets would look
  // the same as dropping the third one.
  newer.targets[1].destination = "new1";
  std::vector<std::string> msgs;
  newer.MergeInto(older, msgs);
  ASSERT_EQ(msgs.size(), 6u);
  EXPECT_EQ(msgs[0], "Merged notifications have different number of targets:");
  EXPECT_EQ(msgs[1], "Old notification: ");
  // The old report's line still shows 3 targets, so it has to be logged before the targets are
  // replaced.
  EXPECT_NE(msgs[2].find("targets_number:3 / "), std::string::npos);
  EXPECT_EQ(msgs[3], "New notification: ");
  EXPECT_NE(msgs[4].find("targets_number:2 / "), std::string::npos);
  EXPECT_EQ(msgs[5], "Recovering by replacing old targets.");
  ASSERT_EQ(older.targets.size(), 2u);
  EXPECT_EQ(older.targets[1].destination, "new1");
}

// The state goes back to scheduled, but the name and the target of the older report stay. The
// differing target counts, 1 and 0, add no mismatch message here.
TEST(ReportMerge, ScheduledAfterAdvancedKeepsValuesButTakesState) {
  ReportData older = Report("A", kStateProcessing, 1);
  older.source_name = "clip";
  ReportData newer = Report("A", kStateScheduled, 0);
  newer.source_name = "other";
  std::vector<std::string> msgs;
  newer.MergeInto(older, msgs);
  EXPECT_EQ(msgs, std::vector<std::string>{"Going from an advanced state to scheduled !"});
  EXPECT_EQ(older.source_name, "clip");
  EXPECT_EQ(older.targets.size(), 1u);
  EXPECT_EQ(older.state, kStateScheduled);
}

// An empty incoming value normally leaves the older one alone, so mean_rate stays "29". The
// current positions and the instant rate are copied even when empty: "10:00:00:00", "100" and "30"
// are all cleared.
TEST(ReportMerge, ProcessingCopiesSetValuesAndAlwaysTheCurrentOnes) {
  ReportData older = Report("A", kStateStarted, 1);
  older.source_current_tc = "10:00:00:00";
  older.source_name = "keep";
  older.instant_rate = "30";
  older.mean_rate = "29";
  older.targets[0].current_tc = "100";
  older.targets[0].format = "keepfmt";
  ReportData newer = Report("A", kStateProcessing, 1);
  newer.status_percentcompleted = "50";
  newer.targets[0].destination = "";
  std::vector<std::string> msgs;
  newer.MergeInto(older, msgs);
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(older.state, kStateProcessing);
  EXPECT_EQ(older.source_current_tc, "");
  EXPECT_EQ(older.source_name, "keep");
  EXPECT_EQ(older.instant_rate, "");
  EXPECT_EQ(older.mean_rate, "29");
  EXPECT_EQ(older.status_percentcompleted, "50");
  EXPECT_EQ(older.targets[0].current_tc, "");
  EXPECT_EQ(older.targets[0].format, "keepfmt");
  EXPECT_EQ(older.targets[0].destination, "dest0");
}

// The start time "5" is cleared by the empty incoming one, while source_name keeps its value. The
// type is taken over as well, and one message records the unset state.
TEST(ReportMerge, NotSetTakesTypeAndDatesEvenWhenEmpty) {
  ReportData older = Report("A", kStateStarted, 0);
  older.status_start_datetime = "5";
  older.source_name = "keep";
  ReportData newer = Report("A", kStateNotSet, 0);
  newer.type = 9;
  std::vector<std::string> msgs;
  newer.MergeInto(older, msgs);
  EXPECT_EQ(msgs, std::vector<std::string>{"New State is Not set !"});
  EXPECT_EQ(older.type, 9);
  EXPECT_EQ(older.status_start_datetime, "");
  EXPECT_EQ(older.source_name, "keep");
  EXPECT_EQ(older.state, kStateNotSet);
}

// Both kinds of quote stay as they are, which XML allows because the values are element text and
// not attributes.
TEST(NotificationXml, EscapesOnlyTheThreeCharacters) {
  auto n = Notification::Create();
  n->report.jobid_morvic = "a<b&c>d";
  n->report.source_name = "it's \"q\"";
  n->report.state = kStateStarted;
  std::ostringstream out;
  n->WriteXml(out);
  const std::string xml = out.str();
  EXPECT_EQ(xml.rfind("\t<notification>\n", 0), 0u);
  EXPECT_NE(xml.find("\t\t<jobid_morvic>a&lt;b&amp;c&gt;d</jobid_morvic>\n"), std::string::npos) << xml;
  EXPECT_NE(xml.find("\t\t<source_name>it's \"q\"</source_name>\n"), std::string::npos) << xml;
  // The closing line is 17 characters long: a tab, the 15 of the tag and a line feed.
  EXPECT_EQ(xml.substr(xml.size() - 17), "\t</notification>\n");
}

// Parses a document of notifications and reads each element into a fresh
// notification; a failing element yields an empty pointer.
std::vector<NotificationPtr> ReadAll(const std::string& doc) {
  MSXMLWrapper2::CXml xml;
  EXPECT_TRUE(xml.LoadXml(doc.c_str())) << xml.GetLastError();
  std::vector<NotificationPtr> out;
  auto list = xml.SelectNodes("//notifications/notification");
  // The list is tested before its length is read, so a query that yields no list gives an empty
  // result.
  for (std::size_t i = 0; list && i < list->GetLength(); ++i) {
    auto n = Notification::Create();
    try {
      auto item = list->GetItem(i);
      n->ReadXml(item.get());
      out.push_back(n);
    } catch (const std::bad_cast&) {
      // The empty pointer keeps the place of the failed element, so index i of the result matches
      // element i of the document. Exceptions of other types are not caught here.
      out.push_back(nullptr);
    }
  }
  return out;
}

TEST(NotificationXml, WriteThenReadRoundTripsTheValidValues) {
  auto n = Notification::Create();
  ReportData& r = n->report;
  r.jobid_morvic = "J<9>";
  r.state = kStateProcessing;
  // This umid and the 1970-01-01 stop date below are values the record does not write, so they
  // come back empty, while the key lists before and after still match.
  r.source_metadatas_umid = "--UmID--";
  r.source_name = "n&m";
  r.mean_rate = "25";
  r.targets.resize(2);
  r.targets[0].current_tc = "900";
  r.targets[1].stop_date = "1970-01-01";
  r.targets[1].destination = "/x/y";
  std::ostringstream doc;
  Notification::WriteDocumentHead(doc);
  n->WriteXml(doc);
  Notification::WriteDocumentTail(doc);

  auto read = ReadAll(doc.str());
  ASSERT_EQ(read.size(), 1u);
  ASSERT_TRUE(read[0]);
  KeyValues before, after;
  n->GetKeyValues(before);
  read[0]->GetKeyValues(after);
  EXPECT_EQ(before, after);
  const ReportData& b = read[0]->report;
  EXPECT_EQ(b.state, kStateProcessing);
  EXPECT_EQ(b.source_metadatas_umid, "");
  ASSERT_EQ(b.targets.size(), 2u);
  EXPECT_EQ(b.targets[1].stop_date, "");
  EXPECT_EQ(b.targets[1].destination, "/x/y");
}

TEST(NotificationXml, ReadFailuresStayWithTheirElement) {
  // The first element lacks a type and a target count, and the third gives "two" as its count. The
  // good one stands between them, so it shows that a failure neither stops the loop nor spills
  // into the next element.
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<notifications>\n"
      "\t<notification>\n\t\t<jobid_morvic>A</jobid_morvic>\n\t\t<state>Started</state>\n\t</notification>\n"
      "\t<notification>\n\t\t<jobid_morvic>B</jobid_morvic>\n\t\t<notification_type>3</notification_type>\n"
      "\t\t<state>Finished</state>\n\t\t<targets_number>2</targets_number>\n"
      "\t\t<targets_target0_format>F</targets_target0_format>\n\t</notification>\n"
      "\t<notification>\n\t\t<jobid_morvic>C</jobid_morvic>\n\t\t<notification_type>3</notification_type>\n"
      "\t\t<targets_number>two</targets_number>\n\t</notification>\n"
      "</notifications>\n";
  auto read = ReadAll(doc);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_FALSE(read[0]);
  ASSERT_TRUE(read[1]);
  EXPECT_FALSE(read[2]);
  const ReportData& b = read[1]->report;
  EXPECT_EQ(b.jobid_morvic, "B");
  EXPECT_EQ(b.state, kStateFinished);
  // The size comes from targets_number, since the element holds a value for target 0 alone; target
  // 1 exists but is empty.
  ASSERT_EQ(b.targets.size(), 2u);
  EXPECT_EQ(b.targets[0].format, "F");
  EXPECT_EQ(b.targets[1].format, "");

  Notification n;
  // A null node throws a runtime_error, which the handler in ReadAll would not catch.
  EXPECT_THROW(n.ReadXml(nullptr), std::runtime_error);
}

}  // namespace
}  // namespace reporting
