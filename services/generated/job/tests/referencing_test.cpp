// Referencing kinds: chosen by xsi:type, required members lenient and
// strict, attributes in order, path mappings, check-in, and references
// resolved through the kinds in turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/generated/job/tests/JobFixture.h"

namespace {

using jobtest::Context;

// Adds the ns2 prefix, which both the element names and the xsi:type values below need in order to
// resolve.
const std::string kNs2 = jobtest::kNs + " xmlns:ns2=\"http://www.vrksystems.example/XMLSchema/Referencing/\"";

std::string Referencings(const std::string& content) {
  return "<ns2:Referencings" + kNs2 + ">" + content + "</ns2:Referencings>";
}

// The list holds base pointers, so the kind comes from the object's own soap_type() and not from
// the pointer's type. A number outside the switch gives "?", which matches no expected kind.
std::string KindOf(const job::ns2__ReferencingAbstract* r) {
  switch (r->soap_type()) {
    case SOAP_TYPE_job_ns2__ReferencingAbstract: return "base";
    case SOAP_TYPE_job_ns2__AdobeReferencing: return "adobe";
    case SOAP_TYPE_job_ns2__AvidWebServicesReferencing: return "avid";
    case SOAP_TYPE_job_ns2__VrkEDLReferencing: return "vrkedl";
    case SOAP_TYPE_job_ns2__FinalCutProReferencing: return "fcp";
    case SOAP_TYPE_job_ns2__TolvoReferencing: return "tolvo";
  }
  return "?";
}

// A null entry becomes "null", so a missing object fails the comparison by name instead of
// crashing in KindOf.
std::vector<std::string> Kinds(const job::ns2__Referencings& list) {
  std::vector<std::string> out;
  for (const auto* r : list.Referencing) out.push_back(r ? KindOf(r) : "null");
  return out;
}

// Reads seven entries in lax mode, writes them and reads the output again, comparing the kinds in
// order both times.
TEST(JobReferencing, KindsFollowXsiTypeAndSurviveARoundTrip) {
  const std::string xml = Referencings(
      "<Referencing xsi:type=\"ns2:TolvoReferencing\"><CheckIn host=\"h\"/></Referencing>"
      "<Referencing xsi:type=\"ns2:FinalCutProReferencing\" xmlType=\"fcp5\"><EDLTargetPath path=\"/e\"/></Referencing>"
      "<Referencing><MasterID>m</MasterID><EDLTargetPath path=\"/skipped\"/></Referencing>"
      "<Referencing xsi:type=\"ns2:Nothing\"/>"
      "<Referencing xsi:type=\"ns2:AdobeReferencing\"><XMP/><EDLTargetPath/></Referencing>"
      "<Referencing xsi:type=\"ns2:VrkEDLReferencing\"><EDLTargetPath/></Referencing>"
      "<Referencing xsi:type=\"ns2:AvidWebServicesReferencing\"/>");
  // The two base entries differ in origin: the third element has no xsi:type, the fourth names a
  // type that does not exist and falls back to the base kind.
  const std::vector<std::string> kinds = {"tolvo", "fcp", "base", "base", "adobe", "vrkedl", "avid"};
  Context ctx;
  job::ns2__Referencings list;
  ASSERT_EQ(ctx.Read(xml, &list, job::soap_read_ns2__Referencings), SOAP_OK);
  EXPECT_EQ(Kinds(list), kinds);
  ASSERT_NE(list.Referencing[2]->MasterID, nullptr);
  EXPECT_EQ(*list.Referencing[2]->MasterID, "m");
  // The cast is unchecked, so index 1 has to stay the Final Cut Pro entry of the input above.
  auto* fcp = static_cast<job::ns2__FinalCutProReferencing*>(list.Referencing[1]);
  ASSERT_NE(fcp->EDLTargetPath, nullptr);
  ASSERT_NE(fcp->EDLTargetPath->path, nullptr);
  EXPECT_EQ(*fcp->EDLTargetPath->path, "/e");

  const std::string out = ctx.Write(&list, job::soap_write_ns2__Referencings);
  // The search text begins at the element name, so xsi:type must be the first attribute written.
  for (const char* type : {"ns2:TolvoReferencing", "ns2:FinalCutProReferencing", "ns2:AdobeReferencing",
                           "ns2:VrkEDLReferencing", "ns2:AvidWebServicesReferencing"})
    EXPECT_NE(out.find(std::string("<Referencing xsi:type=\"") + type + "\""), std::string::npos) << type << out;
  // Base entries are written without xsi:type. The third keeps its MasterID but has lost the
  // skipped EDLTargetPath, and the fourth has lost its unknown type name and is now empty.
  EXPECT_NE(out.find("<Referencing><MasterID>m</MasterID></Referencing><Referencing></Referencing>"), std::string::npos)
      << out;
  // A second context keeps the objects and state of the first read out of the second one.
  Context back;
  job::ns2__Referencings again;
  ASSERT_EQ(back.Read(out, &again, job::soap_read_ns2__Referencings), SOAP_OK);
  EXPECT_EQ(Kinds(again), kinds);
}

// Each row is read lax, which must succeed, then written to show how the gap was filled, and last
// read strict for the expected error. For example, Adobe without children reads lax, is written
// with empty XMP and EDLTargetPath elements, and gives SOAP_OCCURS in strict mode.
TEST(JobReferencing, RequiredMembersAreCheckedInStrictModeOnly) {
  struct Case {
    const char* what;
    std::string referencing;
    // SOAP_OK here marks members that may be missing even in strict mode, as in the Avid row.
    int strictError;
    std::vector<std::string> written;  // what the element is written back with
  } cases[] = {
      {"base kind with a kind's child", "<Referencing><EDLTargetPath/></Referencing>", SOAP_TAG_MISMATCH,
       {"<Referencing></Referencing>"}},
      {"Final Cut Pro without EDLTargetPath", "<Referencing xsi:type=\"ns2:FinalCutProReferencing\"/>", SOAP_OCCURS,
       {"<EDLTargetPath/>"}},
      {"Adobe without XMP and EDLTargetPath", "<Referencing xsi:type=\"ns2:AdobeReferencing\"/>", SOAP_OCCURS,
       {"<XMP/><EDLTargetPath/></Referencing>"}},
      {"Vrk EDL without EDLTargetPath", "<Referencing xsi:type=\"ns2:VrkEDLReferencing\"/>", SOAP_OCCURS,
       {"<EDLTargetPath/>"}},
      {"Avid without EDLTargetPath and CheckIn", "<Referencing xsi:type=\"ns2:AvidWebServicesReferencing\"/>", SOAP_OK,
       {"<Referencing xsi:type=\"ns2:AvidWebServicesReferencing\"></Referencing>"}},
      {"check-in with children",
       "<Referencing xsi:type=\"ns2:TolvoReferencing\"><CheckIn userName=\"u\" password=\"p\"><x/></CheckIn></Referencing>",
       SOAP_TAG_MISMATCH, {"<CheckIn userName=\"u\" password=\"p\"></CheckIn>"}},
  };
  for (const auto& c : cases) {
    Context lax;
    job::ns2__Referencings list;
    ASSERT_EQ(lax.Read(Referencings(c.referencing), &list, job::soap_read_ns2__Referencings), SOAP_OK) << c.what;
    // The unknown child must not cost the holder: the entry stays in the list although its content
    // was skipped.
    ASSERT_EQ(list.Referencing.size(), 1u) << c.what;
    const std::string out = lax.Write(&list, job::soap_write_ns2__Referencings);
    for (const auto& w : c.written) EXPECT_NE(out.find(w), std::string::npos) << c.what << "\n" << out;
    // Outside nil mode a null member is either left out or written empty, but not marked nil; the
    // block after the loop shows the other mode.
    EXPECT_EQ(out.find("xsi:nil"), std::string::npos) << out;
    Context strict(true);
    // The list is reused because only the error code counts here; its content after this read is
    // not examined.
    EXPECT_EQ(strict.Read(Referencings(c.referencing), &list, job::soap_read_ns2__Referencings), c.strictError) << c.what;
  }
  // In nil mode a null optional element is written marked nil; a null
  // required one stays an empty element (soapcpp2 2.8.124).
  Context nil;
  soap_set_omode(nil.get(), SOAP_XML_NIL);
  job::ns2__VrkEDLReferencing edl;
  // Leaves both MasterID and EDLTargetPath null, the state whose two written forms are compared
  // below.
  edl.soap_default(nil.get());
  const std::string out = nil.Write(&edl, job::soap_write_ns2__VrkEDLReferencing);
  EXPECT_NE(out.find("<MasterID xsi:nil=\"true\"/><EDLTargetPath/>"), std::string::npos) << out;
}

TEST(JobReferencing, AttributesAreReadByTheirConvertersAndWrittenKindFirst) {
  // The percent sign holds the place of the attribute value under test. The attributes stand in
  // another order than the writer's, so the check on the output cannot pass by echoing the input.
  const std::string avid =
      "<Referencing xsi:type=\"ns2:AvidWebServicesReferencing\" generation=\"Deactivate\" failureMode=\"ContinueOnError\""
      " masterMobIDGeneration=\"%\" referencingMode=\"After\"/>";
  struct Case {
    std::string value;
    int laxError;
    int strictError;
    // The number stored after a lax read. It is not looked at when that read fails, so the last
    // row's 0 is only a filler.
    int code;
  } cases[] = {
      {"BasedOnUmID", SOAP_OK, SOAP_OK, 1},
      {"1", SOAP_OK, SOAP_OK, 1},
      {"2", SOAP_OK, SOAP_TYPE, 2},
      {"basedOnUmID", SOAP_TYPE, SOAP_TYPE, 0},
  };
  for (const auto& c : cases) {
    std::string xml = avid;
    // Replaces exactly one character, so the template must contain a single percent sign.
    xml.replace(xml.find('%'), 1, c.value);
    Context lax;
    job::ns2__Referencings list;
    ASSERT_EQ(lax.Read(Referencings(xml), &list, job::soap_read_ns2__Referencings), c.laxError) << c.value;
    Context strict(true);
    job::ns2__Referencings other;
    EXPECT_EQ(strict.Read(Referencings(xml), &other, job::soap_read_ns2__Referencings), c.strictError) << c.value;
    // After a failed lax read there is no object to inspect; the strict result has been checked by
    // then.
    if (c.laxError != SOAP_OK) continue;
    auto* r = static_cast<job::ns2__AvidWebServicesReferencing*>(list.Referencing.at(0));
    ASSERT_NE(r->masterMobIDGeneration, nullptr);
    EXPECT_EQ(*r->masterMobIDGeneration, c.code);
    ASSERT_NE(r->failureMode, nullptr);
    EXPECT_EQ(*r->failureMode, job::vrktyp__FailureMode__ContinueOnError);
    const std::string out = lax.Write(&list, job::soap_write_ns2__Referencings);
    // A stored 1 is written by name even when the input was the digit, while 2 has no name and is
    // written as the number. So "1" comes back as "BasedOnUmID" and "2" as "2".
    const std::string name = c.code == 1 ? "BasedOnUmID" : std::to_string(c.code);
    EXPECT_NE(out.find("<Referencing xsi:type=\"ns2:AvidWebServicesReferencing\" masterMobIDGeneration=\"" + name +
                       "\" failureMode=\"ContinueOnError\" referencingMode=\"After\" generation=\"Deactivate\">"),
              std::string::npos)
        << out;
  }
  // An unknown name of a base attribute fails the request in every mode.
  Context ctx;
  job::ns2__Referencings list;
  // The context is lax, which shows that leniency covers unlisted numbers but not unlisted names.
  EXPECT_EQ(ctx.Read(Referencings("<Referencing failureMode=\"abortOnError\"/>"), &list, job::soap_read_ns2__Referencings),
            SOAP_TYPE);
}

TEST(JobReferencing, PathMappingsKeepDocumentOrderAndTheirStrings) {
  // Each mapping has its own twist: the first is complete, the second lacks unix, and the third
  // has its attributes reversed. Once the C++ escapes are resolved, the first unc value is two
  // backslashes, s, a backslash and a.
  const std::string table =
      "<ns2:PathMappingTable" + kNs2 +
      " compatibility=\"fcp7\"><PathMapping unc=\"\\\\s\\a\" unix=\"/a\"/><Other/><PathMapping unc=\"\\\\s\\b\"/>"
      "<PathMapping unix=\"/c\" unc=\"\\\\s\\c\"/></ns2:PathMappingTable>";
  Context ctx;
  job::ns2__PathMappingTable t;
  ASSERT_EQ(ctx.Read(table, &t, job::soap_read_ns2__PathMappingTable), SOAP_OK);
  ASSERT_EQ(t.PathMapping.size(), 3u);
  EXPECT_EQ(t.PathMapping[0].unc, "\\\\s\\a");
  // In lax mode a missing attribute leaves an empty string, and the entry still counts.
  EXPECT_EQ(t.PathMapping[1].unix, "");
  EXPECT_EQ(t.PathMapping[2].unix, "/c");
  const std::string out = ctx.Write(&t, job::soap_write_ns2__PathMappingTable);
  // The writer puts unc before unix whatever the input order was, and writes the missing unix as
  // an empty attribute. Backslashes pass through unchanged.
  EXPECT_NE(out.find(" compatibility=\"fcp7\"><PathMapping unc=\"\\\\s\\a\" unix=\"/a\"></PathMapping><PathMapping "
                     "unc=\"\\\\s\\b\" unix=\"\"></PathMapping><PathMapping unc=\"\\\\s\\c\" unix=\"/c\"></PathMapping>"
                     "</ns2:PathMappingTable>"),
            std::string::npos)
      << out;

  Context strict(true);
  job::ns2__PathMappingTable s;
  EXPECT_EQ(strict.Read(table, &s, job::soap_read_ns2__PathMappingTable), SOAP_TAG_MISMATCH);  // <Other/>
  // The first strict read stops at the unknown child, before the mapping without unix is reached.
  // This document has no unknown child, so the missing attribute itself causes the error.
  Context strict2(true);
  EXPECT_EQ(strict2.Read("<ns2:PathMappingTable" + kNs2 + "><PathMapping unc=\"u\"/></ns2:PathMappingTable>", &s,
                         job::soap_read_ns2__PathMappingTable),
            SOAP_REQUIRED);

  Context empty;
  job::ns2__PathMappingTable none;
  ASSERT_EQ(empty.Read("<ns2:PathMappingTable" + kNs2 + "/>", &none, job::soap_read_ns2__PathMappingTable), SOAP_OK);
  EXPECT_TRUE(none.PathMapping.empty());
  // The quote ends the last attribute of the start tag, so a match proves that nothing was written
  // between start and end tag.
  EXPECT_NE(empty.Write(&none, job::soap_write_ns2__PathMappingTable).find("\"></ns2:PathMappingTable>"),
            std::string::npos);
}

TEST(JobReferencing, ReferencesResolveThroughTheKindsInTurn) {
  // Inside a SOAP 1.1 envelope outside tree mode, a Referencing may refer by
  // href to one read elsewhere; a member of an unrelated type cannot.
  struct Case {
    const char* what;
    std::string content;
    int error;
    // Compared only when the read succeeds, so the failing row leaves it empty.
    std::vector<std::string> kinds;
  } cases[] = {
      {"backward to a derived kind",
       "<Referencing id=\"r1\" xsi:type=\"ns2:TolvoReferencing\"/><Referencing href=\"#r1\"/>", SOAP_OK,
       {"tolvo", "tolvo"}},
      {"forward to a derived kind",
       "<Referencing href=\"#r2\"/><Referencing id=\"r2\" xsi:type=\"ns2:VrkEDLReferencing\"><EDLTargetPath/></Referencing>",
       SOAP_OK, {"vrkedl", "vrkedl"}},
      {"an unrelated member",
       "<Referencing id=\"r3\" xsi:type=\"ns2:TolvoReferencing\"/>"
       "<Referencing xsi:type=\"ns2:VrkEDLReferencing\"><EDLTargetPath href=\"#r3\"/></Referencing>",
       SOAP_HREF, {}},
  };
  for (const auto& c : cases) {
    Context ctx;
    ctx.BeginRead(Referencings(c.content));
    // The input has no envelope, so the version is set by hand. This has to happen between
    // starting the read and calling the reader, which is why the reader is called directly and not
    // through Read.
    ctx.get()->version = 1;
    job::ns2__Referencings list;
    auto* got = job::soap_in_ns2__Referencings(ctx.get(), nullptr, &list, nullptr);
    // A failure can come from the reader, which then returns null, or from ending the receive;
    // both give one code to compare.
    const int error = got ? soap_end_recv(ctx.get()) : ctx.get()->error;
    EXPECT_EQ(error, c.error) << c.what;
    if (c.error != SOAP_OK) continue;
    EXPECT_EQ(Kinds(list), c.kinds) << c.what;
    ASSERT_EQ(list.Referencing.size(), 2u);
    EXPECT_EQ(list.Referencing[0], list.Referencing[1]) << c.what;  // one object, two places
  }
}

}  // namespace
