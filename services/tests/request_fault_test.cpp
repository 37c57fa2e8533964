/*
 * Checks how a ParsingError turns a code, a subject and extra information into its message, and
 * how StatusFaultDetail renders that error as a Status XML element. The message becomes the
 * ExtraInfo text of the fault, cut to a maximum length and then escaped. Tests that render a fault
 * load the status table first, since the brief text is looked up by code. The last test also needs
 * xmllint and the schema directory at run time.
 */
#include <gtest/gtest.h>

#include "services/tests/ServiceFixture.h"

namespace {

using jobsv2::ParsingError;
using qvn::testsupport::RunCommand;
using qvn::testsupport::TempDir;

TEST(ParsingErrorMessage, CodesBuildTheirMessages) {
  struct Case {
    int32_t code;
    std::string subject, extra, message;
  } cases[] = {
      {30005, "Source", "", "[Source] is missing from the request."},
      {30011, "Dest/@path", "Destination CAN NOT have an empty path",
       "[Dest/@path] has an invalid value; Destination CAN NOT have an empty path."},
      {30012, "job/@relatedJobID", "Related Job not found by JobID", "; Related Job not found by JobID."},
      {30007, "ignored", "", "Quorvane cannot process SOAP jobs before receiving remote configuration."},
      {30008, "2.04.00", "", "Received schema version: [2.04.00]; Expected schema version: [1.04.*]."},
      {30009, "cfg-1", "", "Received configuration request from wrong configurator; Expected [cfg-1]."},
      {30001, "Agent", "", "Could not determine concrete type for abstract [Agent]."},
      {60000, "MediaSources", "", "Error converting [MediaSources] to specialized object."},
      {30000, "Received NULL request for job", "", "Received NULL request for job."},
      {12345, "x", "", "."},
  };
  // Each coded message ends in a period, so 12345, a code without text of its own, yields just
  // ".". Code 30012 drops its subject, which is why its message starts with "; ".
  for (const auto& c : cases) {
    ParsingError e(c.code, c.subject, c.extra);
    EXPECT_EQ(std::string(e.what()), c.message) << c.code;
    EXPECT_EQ(e.Code(), c.code);
    EXPECT_EQ(e.ExtraInfo(), c.extra);
  }
  // The one-string constructor keeps finished text as it is and sets code 30000; the same code
  // given with a subject and extra appends a period.
  ParsingError ready("Received NULL response for job");
  EXPECT_EQ(std::string(ready.what()), "Received NULL response for job");  // no tail
  EXPECT_EQ(ready.Code(), 30000);
  ParsingError wrapped("Error parsing SourceEDL/edl", std::runtime_error("bad edit"));
  EXPECT_EQ(std::string(wrapped.what()), "Error parsing SourceEDL/edl");
  EXPECT_EQ(wrapped.ExtraInfo(), "bad edit");
}

TEST(StatusFault, DetailLooksUpTheStatusAndEscapes) {
  svc_test::LoadStatusTable();
  EXPECT_EQ(jobsv2::EscapeXmlForFault("a&b\"c<d>e'f"), "a&amp;b&quot;c&lt;d&gt;e'f");

  // Code() keeps 60000, but the fault reports it under status 30001, so the brief text is that of
  // 30001.
  const std::string converted = jobsv2::StatusFaultDetail(ParsingError(60000, "X<1>", ""));
  EXPECT_NE(converted.find("internalCode='30001'>"), std::string::npos) << converted;
  EXPECT_NE(converted.find("<Brief>Unsupported request type</Brief>"), std::string::npos);
  EXPECT_NE(converted.find("<ExtraInfo>Error converting [X&lt;1&gt;] to specialized object.</ExtraInfo>"),
            std::string::npos);
  EXPECT_EQ(ParsingError(60000, "X", "").ToString(),
            "ParsingError: 30001 (The request holds an abstract element without a concrete type, or a kind this "
            "program does not take.); ExtraInfo: Error converting [X] to specialized object.");

  const std::string unknown = jobsv2::StatusFaultDetail(ParsingError(31999, "", ""));
  EXPECT_NE(unknown.find("internalCode='31999'"), std::string::npos);
  EXPECT_NE(unknown.find("<Brief>Unknown status</Brief>"), std::string::npos);
  EXPECT_EQ(unknown.find("<Tips>"), std::string::npos);  // no tips, extra information always
  EXPECT_NE(unknown.find("\t<ExtraInfo>.</ExtraInfo>\n</Status>"), std::string::npos) << unknown;
}

// Returns the text still escaped. The 11 is the length of "<ExtraInfo>", and the detail must hold
// both tags.
std::string ExtraOf(const std::string& detail) {
  auto b = detail.find("<ExtraInfo>") + 11;
  return detail.substr(b, detail.find("</ExtraInfo>") - b);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so C3 A9 counts as one
// character.
size_t Utf8Chars(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(StatusFault, ExtraInformationCutOnCharactersBeforeEscaping) {
  svc_test::LoadStatusTable();
  // ParsingError(30000, s) gives the message s + "."
  const std::string whole(1023, 'a');
  // With the added period this is 1024 characters, the longest message kept whole. One more makes
  // 1025, which is cut to 1019 characters plus " ...".
  EXPECT_EQ(ExtraOf(jobsv2::StatusFaultDetail(ParsingError(30000, whole, ""))), whole + ".");
  const std::string longer(1024, 'a');
  EXPECT_EQ(ExtraOf(jobsv2::StatusFaultDetail(ParsingError(30000, longer, ""))), std::string(1019, 'a') + " ...");

  // Two-byte characters and an ampersand: the cut counts characters, never
  // splits one, and escaping comes after it.
  std::string wide;
  for (int i = 0; i < 1100; ++i) wide += "\xC3\xA9";
  // The message has 1 + 1100 + 1 = 1102 characters, so the cut keeps "&" and 1018 two-byte
  // characters.
  const std::string cut = ExtraOf(jobsv2::StatusFaultDetail(ParsingError(30000, "&" + wide, "")));
  EXPECT_EQ(cut.rfind("&amp;", 0), 0u);
  EXPECT_EQ(Utf8Chars(cut), 1019u + 4u + 4u);  // "&" became five characters
  // Six bytes are one whole two-byte character and the four of " ...".
  EXPECT_EQ(cut.substr(cut.size() - 6), "\xC3\xA9 ...");
}

TEST(StatusFault, DetailValidatesAgainstTheStatusSchema) {
  ASSERT_TRUE(qvn::testsupport::HaveProgram("xmllint"));
  svc_test::LoadStatusTable();
  TempDir dir;
  std::string big;
  // Gives 3000 characters, half of them "<", so this error is both cut and escaped before
  // validation.
  for (int i = 0; i < 1500; ++i) big += "\xE2\x82\xAC<";
  const ParsingError errors[] = {ParsingError(30005, "MorvicHostName", ""), ParsingError(60000, "A&B", ""),
                                 ParsingError(30000, big, "")};
  int n = 0;
  for (const auto& e : errors) {
    const std::string file = dir.FileString("detail" + std::to_string(n++) + ".xml");
    qvn::testsupport::WriteFile(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + jobsv2::StatusFaultDetail(e));
    // xmllint exits with 0 only when the file is well-formed and fits the schema; its error output
    // explains a failure.
    auto r = RunCommand({"xmllint", "--noout", "--schema", std::string(QVN_SOAP_SCHEMA_DIR) + "/Status.xsd", file});
    EXPECT_EQ(r.status, 0) << e.what() << "\n" << r.err;
  }
}

}  // namespace
