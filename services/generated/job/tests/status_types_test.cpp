/*
 * Checks how status and category elements are read and written by the job service's gSOAP code.
 * Small builders assemble the XML, a Context reads it into an object, and the tests compare error
 * codes and members or write the object back. Text limits are tried in strict and lax mode alike,
 * whereas a missing element is an error in strict mode only. The last test reads the unprefixed
 * form used in fault details.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "services/generated/job/tests/JobFixture.h"

namespace {

using jobtest::Body;
using jobtest::Context;

// Begins with a space because the builders place it directly behind the tag name.
const std::string kStat = " xmlns:vrkstat=\"http://www.vrksystems.example/XMLSchema/Status/\"";

// A written element without its namespace declarations.
std::string Bare(const std::string& out) {
  // Matches prefixed declarations only; a default xmlns="..." would stay in the text. Being
  // static, the pattern is compiled once.
  static const std::regex xmlns(" xmlns:[A-Za-z0-9-]+=\"[^\"]*\"");
  return std::regex_replace(Body(out), xmlns, "");
}

// Mixes the boolean spellings on purpose: retryable is a word by default, the two media flags are
// digits. Brief and retryable go in as they are, so a test can pass values that must be refused.
std::string Status(const std::string& brief, const std::string& retryable = "false") {
  return "<vrkstat:Status" + kStat + " internalCode=\"30005\" retryable=\"" + retryable +
         "\" mediaRelated=\"0\" mediaUsable=\"1\"><vrkstat:Brief>" + brief +
         "</vrkstat:Brief><vrkstat:Long>Longer text</vrkstat:Long></vrkstat:Status>";
}

// Without statuses the element is left empty, which the occurrence test relies on.
std::string Category(const std::string& name, const std::string& statuses = "") {
  return "<vrkstat:Category" + kStat + " name=\"" + name + "\" desc=\"Described\" internalCodeRange=\"30000-30099\">" +
         statuses + "</vrkstat:Category>";
}

// Lengths are counted in characters and held in every mode; flags take the
// four boolean spellings only.
TEST(JobStatus, TextLimitsAndFlags) {
  std::string accented(16, 'a');
  for (int i = 0; i < 16; ++i) accented += "\xC3\xA9";  // 32 characters, 48 bytes
  // Says which part of the document receives the case's text; the other parts keep valid values,
  // so only that part can cause an error.
  enum Kind { kBrief, kRetryable, kCategoryName };
  // The cases sit on both sides of each limit: a brief has 5 to 32 characters and a category name
  // 4 to 16. The accented brief shows that bytes are not what is counted.
  struct Case {
    Kind kind;
    std::string text;
    int error;
  } cases[] = {
      {kBrief, "abcd", SOAP_LENGTH},
      {kBrief, "abcde", SOAP_OK},
      {kBrief, accented, SOAP_OK},
      {kBrief, std::string(33, 'a'), SOAP_LENGTH},
      {kRetryable, "1", SOAP_OK},
      {kRetryable, "yes", SOAP_TYPE},
      {kCategoryName, "abc", SOAP_LENGTH},
      {kCategoryName, "abcd", SOAP_OK},
      {kCategoryName, std::string(16, 'n'), SOAP_OK},
      {kCategoryName, std::string(17, 'n'), SOAP_LENGTH},
  };
  for (bool strict : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text + (strict ? " strict" : " lax"));
      Context ctx(strict);
      if (c.kind == kCategoryName) {
        job::vrkstat__CategoryType cat;
        EXPECT_EQ(ctx.Read(Category(c.text, Status("abcde")), &cat, job::soap_read_vrkstat__CategoryType), c.error);
        continue;
      }
      job::vrkstat__StatusType st;
      const std::string xml = c.kind == kBrief ? Status(c.text) : Status("abcde", c.text);
      // Reading stops the test on a wrong code, because the members checked below mean nothing
      // after an unexpected result.
      ASSERT_EQ(ctx.Read(xml, &st, job::soap_read_vrkstat__StatusType), c.error);
      if (c.error != SOAP_OK) continue;
      EXPECT_EQ(st.internalCode, "30005");
      // The one accepted retryable case passes "1" and must read as true; the brief cases use the
      // builder's default "false".
      EXPECT_EQ(st.retryable, c.kind == kRetryable);
      EXPECT_FALSE(st.mediaRelated);
      EXPECT_TRUE(st.mediaUsable);
      EXPECT_EQ(st.Brief, c.kind == kBrief ? c.text : "abcde");
    }
  }
}

TEST(JobStatus, WrittenFormsAndOccurrences) {
  Context ctx;
  job::vrkstat__StatusType blank;
  blank.soap_default(ctx.get());
  // A written root is named after the type, StatusType, although the readers here are given
  // Status. Flags are written as words, and required texts appear as empty elements even when
  // nothing was set.
  EXPECT_EQ(Bare(ctx.Write(&blank, job::soap_write_vrkstat__StatusType)),
            "<vrkstat:StatusType internalCode=\"\" retryable=\"false\" mediaRelated=\"false\" mediaUsable=\"false\">"
                "<vrkstat:Brief/><vrkstat:Long/></vrkstat:StatusType>");

  // A status without brief: an empty text outside strict mode.
  const std::string noBrief = "<vrkstat:Status" + kStat +
                              " internalCode=\"1\" retryable=\"true\" mediaRelated=\"false\" mediaUsable=\"false\">"
                              "<vrkstat:Long>Longer</vrkstat:Long></vrkstat:Status>";
  job::vrkstat__StatusType lax;
  ASSERT_EQ(ctx.Read(noBrief, &lax, job::soap_read_vrkstat__StatusType), SOAP_OK);
  EXPECT_EQ(lax.Brief, "");
  // Needs its own Context because the mode is chosen at construction. The same text that read fine
  // above now fails on the missing Brief.
  Context strict(true);
  job::vrkstat__StatusType refused;
  EXPECT_EQ(strict.Read(noBrief, &refused, job::soap_read_vrkstat__StatusType), SOAP_OCCURS);

  // A category without status reads empty and is written without children.
  job::vrkstat__CategoryType cat;
  ASSERT_EQ(ctx.Read(Category("Jobs"), &cat, job::soap_read_vrkstat__CategoryType), SOAP_OK);
  EXPECT_TRUE(cat.Status.empty());
  // Bare is not needed here, since the checks look for fragments and namespace declarations do not
  // disturb them.
  const std::string out = Body(ctx.Write(&cat, job::soap_write_vrkstat__CategoryType));
  EXPECT_EQ(out.find("<vrkstat:Status"), std::string::npos) << out;
  EXPECT_NE(out.find("name=\"Jobs\" desc=\"Described\" internalCodeRange=\"30000-30099\""), std::string::npos) << out;
}

// The form the job service puts into its faults: unprefixed children in the
// status namespace as the default one.
TEST(JobStatus, FaultDetailFormReadsAsAStatus) {
  Context ctx;
  const std::string detail =
      "<Status xmlns=\"http://www.vrksystems.example/XMLSchema/Status/\" retryable=\"false\" mediaRelated=\"false\""
      " mediaUsable=\"false\" internalCode=\"30004\"><Brief>Job id in use</Brief><Long>The job id is in use</Long>"
      "<Tips>Use another id</Tips><ExtraInfo>[jobId] 42</ExtraInfo></Status>";
  // The attributes come in another order than in the builder above, with internalCode last;
  // attribute order carries no meaning in XML.
  job::vrkstat__StatusType st;
  ASSERT_EQ(ctx.Read(detail, &st, job::soap_read_vrkstat__StatusType), SOAP_OK);
  EXPECT_EQ(st.internalCode, "30004");
  EXPECT_EQ(st.Brief, "Job id in use");
  EXPECT_EQ(st.Long, "The job id is in use");
  // Optional children are pointers that are null when absent, so the assertion has to come before
  // the dereference.
  ASSERT_NE(st.Tips, nullptr);
  EXPECT_EQ(*st.Tips, "Use another id");
  ASSERT_NE(st.ExtraInfo, nullptr);
  EXPECT_EQ(*st.ExtraInfo, "[jobId] 42");
}

}  // namespace
