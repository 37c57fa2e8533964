// How the statuses of a job and its destinations change each other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/model/QvnJob.h"
#include "jobs/model/tests/ModelFixture.h"

namespace {

// A job with destinations of the given compulsory flags.
struct JobOf {
  explicit JobOf(std::vector<bool> compulsory) {
    for (bool c : compulsory) {
      QUORVANE_DESTINATION d;
      d.bCompulsory = c;
      dests.push_back(&job.AddDestination(d));
    }
  }
  QUORVANE_JOB job;
  std::vector<QUORVANE_DESTINATION*> dests;
};

TEST(StatusHolders, FailuresSpreadBetweenJobAndDestinations) {
  LoadShippedStatusTable();
  struct Step {
    int dest;  // -1: the job
    int code;
  };
  struct Case {
    const char* name;
    std::vector<bool> compulsory;
    std::vector<Step> steps;
    int jobCode;
    bool jobOk;
    std::vector<int> destCodes;
  } cases[] = {
      {"optional fails", {false, false}, {{0, 5440}}, 1, true, {5440, 0}},
      {"both optional fail", {false, false}, {{0, 5440}, {1, 5512}}, 5512, false, {5440, 5512}},
      {"compulsory fails", {true, false}, {{0, 5440}}, 5440, false, {5440, 15}},
      {"job fails", {true, false}, {{-1, 6230}}, 6230, false, {6230, 6230}},
      {"only destination fails", {false}, {{0, 4010}}, 4010, false, {4010}},
      {"first destination error kept", {false, false}, {{0, 5440}, {0, 6230}}, 1, true, {5440, 0}},
      {"job at 1 takes an error", {false, false}, {{0, 5440}, {-1, 5440}}, 5440, false, {5440, 5440}},
      {"job keeps its error, passes it again", {false, false}, {{-1, 5440}, {-1, 6230}}, 5440, false, {5440, 5440}},
      {"1 and 15 ignored", {false}, {{-1, 1}, {-1, 15}, {0, 1}, {0, 15}}, 0, true, {0}},
  };
  for (const Case& c : cases) {
    JobOf j(c.compulsory);
    for (const Step& s : c.steps) {
      if (s.dest < 0) {
        j.job.xStatus.SetCode(static_cast<XStatusCode>(s.code));
      } else {
        j.dests[static_cast<size_t>(s.dest)]->xStatus.SetCode(static_cast<XStatusCode>(s.code));
      }
    }
    EXPECT_EQ(j.job.xStatus.GetCode(), c.jobCode) << c.name;
    EXPECT_EQ(j.job.xStatus.IsOk(), c.jobOk) << c.name;
    EXPECT_EQ(j.job.xStatus.IsError(), !c.jobOk) << c.name;
    for (size_t i = 0; i < c.destCodes.size(); ++i) {
      EXPECT_EQ(j.dests[i]->xStatus.GetCode(), c.destCodes[i]) << c.name << " dest " << i;
    }
  }
}

TEST(StatusHolders, MessagesAndReplacements) {
  LoadShippedStatusTable();
  JobOf j({true, false, false});
  // A message on the job reaches the destinations that have its code.
  j.job.xStatus.AppendMessage("note");
  EXPECT_EQ(j.dests[0]->xStatus.GetMessage(), "note");
  // A destination that failed on its own keeps its error and its message.
  j.dests[2]->xStatus.SetCode(static_cast<XStatusCode>(4010));
  EXPECT_EQ(j.job.xStatus.GetCode(), 1);
  j.job.xStatus.AppendMessage("later");
  EXPECT_EQ(j.dests[1]->xStatus.GetMessage(), "note");  // job at 1, destination at 0
  EXPECT_EQ(j.dests[2]->xStatus.GetMessage(), "note");
  j.job.xStatus.SetCode(static_cast<XStatusCode>(5440));
  EXPECT_EQ(j.dests[0]->xStatus.GetCode(), 5440);
  EXPECT_EQ(j.dests[2]->xStatus.GetCode(), 4010);
  // A message on one destination reaches no other.
  j.dests[0]->xStatus.AppendMessage("own");
  EXPECT_EQ(j.dests[1]->xStatus.GetMessage().find("own"), std::string::npos);

  // The code-setting forwarders bypass the first-error rule.
  j.dests[2]->xStatus.SetCodeAndMessage(NLEStatus(6230, "encoder"));
  EXPECT_EQ(j.dests[2]->xStatus.GetCode(), 6230);
  EXPECT_EQ(j.dests[2]->xStatus.GetMessage(), "encoder");

  // A destination at 15 still follows its job.
  JobOf k({true, false});
  k.dests[0]->xStatus.SetCode(static_cast<XStatusCode>(5440));
  ASSERT_EQ(k.dests[1]->xStatus.GetCode(), 15);
  k.job.xStatus.SetStatus(XStatus(6230));
  EXPECT_EQ(k.job.xStatus.GetCode(), 6230);
  EXPECT_EQ(k.dests[1]->xStatus.GetCode(), 6230);
  EXPECT_EQ(k.dests[0]->xStatus.GetCode(), 5440);

  // A destination not in a job has no lock and no job to tell.
  CDestinationStatus lone;
  EXPECT_EQ(lone.GetLock(), nullptr);
  lone.SetCode(static_cast<XStatusCode>(4010));
  lone.SetCode(static_cast<XStatusCode>(4020));
  EXPECT_EQ(lone.GetCode(), 4010);
}

}  // namespace
