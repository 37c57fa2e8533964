/*
 * Checks how log jobs are read and written, on jobs put together from strings. LogJob wraps a
 * fragment of logs in a job element of the wanted kind, ReadJob parses it through the job base,
 * and WriteAs turns the object back into XML, which Short brings to one form before it is
 * searched. The tests cover the choice of class, the order of members, absent parts in lax and
 * strict mode, and the content of AutomaticKeywords.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "services/generated/job/tests/JobKinds.h"

namespace {

using jobtest::Context;

const std::string kReferencings =
    "<Referencings><Referencing xsi:type=\"ns2:TolvoReferencing\"/></Referencings>";

// Empty elements in their short form, however the writer closed them.
std::string Short(const std::string& out) {
  // The back reference requires the end tag to have the start tag's name and to follow it at once;
  // the second group carries the attributes over. There is one pass, so a parent whose sole child
  // was just shortened keeps its long form.
  static const std::regex empty("<([A-Za-z0-9:_]+)([^<>]*)></\\1>");
  return std::regex_replace(out, empty, "<$1$2/>");
}

// kJobNs and ns are joined straight onto the tag name, so each must begin with its own space
// unless it is empty.
std::string LogJob(const std::string& kind, const std::string& logs, const std::string& ns = "") {
  return "<job" + jobtest::kJobNs + ns + " xsi:type=\"ns2:" + kind + "\">" + jobtest::kJobBase + kReferencings +
         logs + "</job>";
}

TEST(JobLogJobs, KindsByTypeKeepTheirMembersInOrder) {
  const std::string log =
      "<Logs><Log><ID>l1</ID><Location frameOffset=\"250\"/><Comment>goal</Comment><Color>red</Color>"
      "<InterestLevel>3</InterestLevel><Keywords><vrkmeta:Keyword Type=\"Keyword\">sport</vrkmeta:Keyword></Keywords>"
      "<UserFields><vrkmeta:UserField Header=\"H\" Type=\"TEXT\" Description=\"D\">t</vrkmeta:UserField></UserFields>"
      "</Log><Log><Location/></Log></Logs>";
  for (const char* kind : {"LogJob", "SaveLogsJob", "DeleteLogsJob"}) {
    SCOPED_TRACE(kind);
    Context ctx;
    // Starts at a value other than SOAP_OK, so a read that never set it would fail the check.
    int error = -1;
    auto* job = jobtest::ReadJob(ctx, LogJob(kind, log), &error);
    ASSERT_EQ(error, SOAP_OK);
    auto* logJob = dynamic_cast<job::ns2__LogJob*>(job);
    ASSERT_NE(logJob, nullptr);
    // The cast above has to succeed for all three kinds, since it asks for their shared base; the
    // type number tells them apart. kind is a char pointer, so it is made a string for the
    // comparison to look at characters.
    const long expected = std::string(kind) == "LogJob"       ? SOAP_TYPE_job_ns2__LogJob
                          : std::string(kind) == "SaveLogsJob" ? SOAP_TYPE_job_ns2__SaveLogsJob
                                                               : SOAP_TYPE_job_ns2__DeleteLogsJob;
    EXPECT_EQ(job->soap_type(), expected);
    ASSERT_NE(logJob->Referencings, nullptr);
    EXPECT_EQ(logJob->Referencings->Referencing.size(), 1u);
    ASSERT_NE(logJob->Logs, nullptr);
    ASSERT_EQ(logJob->Logs->Log.size(), 2u);
    const job::ns2__Log* first = logJob->Logs->Log[0];
    ASSERT_TRUE(first->ID && first->Location && first->Comment && first->Keywords && first->UserFields);
    EXPECT_EQ(*first->ID, "l1");
    EXPECT_EQ(first->Location->frameOffset, "250");
    EXPECT_EQ(first->Keywords->Keyword.size(), 1u);
    EXPECT_EQ(first->UserFields->UserField.size(), 1u);
    ASSERT_NE(logJob->Logs->Log[1]->Location, nullptr);
    EXPECT_EQ(logJob->Logs->Log[1]->Location->frameOffset, "");

    // Written: the kind's type, the base's members, then its own in order;
    // a Location without frame offset is written without the attribute.
    const std::string out = Short(jobtest::WriteAs(ctx, *job, "job"));
    EXPECT_NE(out.find(std::string("xsi:type=\"ns2:") + kind + "\""), std::string::npos) << out;
    const auto created = out.find("<CreationDateTime>"), agents = out.find("<Agents>"),
               refs = out.find("<Referencings>"), logs = out.find("<Logs>");
    ASSERT_NE(logs, std::string::npos) << out;
    // find gives npos, the largest value, for an absent element, so a missing one breaks the
    // chain: without Agents, agents < refs is false. Only logs, the last in the chain, needs its
    // own check.
    EXPECT_TRUE(created < agents && agents < refs && refs < logs) << out;
    EXPECT_NE(out.find("<Location frameOffset=\"250\"/>"), std::string::npos) << out;
    EXPECT_NE(out.find("<Log><Location/></Log>"), std::string::npos) << out;
  }
}

TEST(JobLogJobs, EmptyListsAndMissingLocation) {
  struct Case {
    const char* name;
    std::string logs;
    int lax;
    int strict;
    const char* written;
  } cases[] = {
      {"Logs without Log", "<Logs/>", SOAP_OK, SOAP_OCCURS, "<Logs/>"},
      {"Log without Location", "<Logs><Log><Comment>c</Comment></Log></Logs>", SOAP_OK, SOAP_OCCURS,
       "<Log><Location/><Comment>c</Comment></Log>"},
      {"Location with empty offset", "<Logs><Log><Location frameOffset=\"\"/></Log></Logs>", SOAP_OK, SOAP_OK,
       "<Log><Location/></Log>"},
      {"no Logs", "", SOAP_OK, SOAP_OCCURS, "<Logs/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool strict : {false, true}) {
      Context ctx(strict);
      int error = -1;
      auto* job = jobtest::ReadJob(ctx, LogJob("SaveLogsJob", c.logs), &error);
      ASSERT_EQ(error, strict ? c.strict : c.lax) << strict;
      // Strict passes end at the error check, since the written form is listed for lax reads; the
      // second condition keeps a failed read from reaching the writer.
      if (strict || error != SOAP_OK) continue;
      const std::string out = Short(jobtest::WriteAs(ctx, *job, "job"));
      EXPECT_NE(out.find(c.written), std::string::npos) << out;
    }
  }
}

// AutomaticKeywords has the user fields' content; keywords in it are unknown
// elements, skipped outside strict mode.
TEST(JobLogJobs, AutomaticKeywordsAreUserFields) {
  Context ctx;
  int error = -1;
  auto* job = jobtest::ReadJob(
      ctx,
      LogJob("SaveLogsJob",
             "<Logs><Log><Location/><AutomaticKeywords>"
             "<vrkmeta:Keyword Type=\"Keyword\">skipped</vrkmeta:Keyword>"
             "<vrkmeta:UserField Header=\"Auto\" Type=\"TEXT\" Description=\"D\">kept</vrkmeta:UserField>"
             "</AutomaticKeywords></Log></Logs>"),
      &error);
  ASSERT_EQ(error, SOAP_OK);
  auto* log = dynamic_cast<job::ns2__LogJob*>(job)->Logs->Log.at(0);
  ASSERT_NE(log->AutomaticKeywords, nullptr);
  ASSERT_EQ(log->AutomaticKeywords->UserField.size(), 1u);
  EXPECT_EQ(log->AutomaticKeywords->UserField[0]->Header, "Auto");
}

}  // namespace
