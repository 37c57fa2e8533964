// The "<NLE>" configuration texts of the five referencing kinds and the NLE
// processor factory that reads them.
#include <gtest/gtest.h>

#include <string>

#include "jobs/model/QvnJob.h"
#include "services/NleConfigurationWriter.h"
#include "services/NleProcessorFactory.h"
#include "services/ParsingError.h"
#include "services/testdoubles/RecordingNLEProcessorFactory.h"
#include "services/tests/RefusalFixture.h"
#include "services/tests/RequestFixture.h"

namespace {

using jobsv2::NleConfigurationWriter;

// Every value holds the three characters that would break an attribute.
const std::string kUser = "ed'it\"or";
const std::string kPassword = "p<a>ss&";
const std::string kHost = "h'ost&";
const std::string kPath = "/edl/a&b'<c>/";
// The folder formatter replaces angle brackets and ends every path with its separator.
const std::string kEscapedPath = "/edl/a&amp;b&apos;_c_/";

// Renders one text on a job and writer of its own, so nothing carries over from one call to the
// next. The destination path and policy are there for a target that has none of its own. The
// trailer is extra markup which, in the kinds that take it, lands right before the closing tag.
std::string Write(const job::ns2__ReferencingAbstract* referencing, int destPolicy = 1,
                  const std::string& destPath = kPath, const std::string& trailer = "") {
  QUORVANE_JOB job;
  NleConfigurationWriter writer(job, 0);
  jobsv2::WriteReferencing(writer, referencing, trailer, destPath, destPolicy);
  return writer.GetText();
}

// Turns a refusal into its message, so that a test can search it for a fragment. An accepted
// request gives "accepted", which holds none of those fragments, so the search fails. Other
// exception types pass through and fail the test.
std::string ConfigRefusal(const job::ns2__ReferencingAbstract* referencing, int destPolicy = 1,
                    const std::string& destPath = kPath) {
  try {
    Write(referencing, destPolicy, destPath);
  } catch (const jobsv2::ParsingError& e) {
    return e.what();
  }
  return "accepted";
}

// Whole texts are compared, so runs of blanks, tabs and attribute order count too. The model
// objects are shared between the kinds and changed on the way, which makes the order of the blocks
// matter.
TEST(NleConfiguration, GoldenTextsOfTheFiveKinds) {
  reqtest::RequestRoot root;
  job::ns2__CheckIn checkIn;
  // The model's fields point to non-const strings, hence the casts. Writing through these pointers
  // would be undefined behaviour.
  checkIn.userName = const_cast<std::string*>(&kUser);
  checkIn.password = const_cast<std::string*>(&kPassword);
  checkIn.host = const_cast<std::string*>(&kHost);
  std::string uri = "http://srv/a&b";
  checkIn.uri = &uri;

  job::ns2__EDLTargetPath target;
  std::string ext = "x'ml";
  std::string filename = "sub/cl&ip";
  target.extension = &ext;
  target.path = const_cast<std::string*>(&kPath);
  target.filename = &filename;
  auto overwrite = job::vrktyp__FilenameCollisionPolicy__Overwrite;
  // The target's own policy wins: the Avid text says doOverwrite='true' although Write gets policy
  // 1, which gives 'false' for a target without a policy, as in the next test.
  target.filenameCollisionPolicy = &overwrite;

  job::ns2__PathMappingTable table;
  // Three entries make two lines of output. The first gets a closing backslash and slash, the
  // second keeps Default bare while its unix side becomes /Volumes/_A_/, and the third, a repeated
  // Default, is left out.
  table.PathMapping.resize(3);
  table.PathMapping[0].unc = "\\\\srv\\a&b";
  table.PathMapping[0].unix = "/Volumes/a'b";
  table.PathMapping[1].unc = "Default";
  table.PathMapping[1].unix = "/Volumes/<A>";
  table.PathMapping[2].unc = "Default";
  table.PathMapping[2].unix = "/Volumes/B";

  job::ns2__AvidWebServicesReferencing avid;
  avid.EDLTargetPath = &target;
  avid.CheckIn = &checkIn;
  // The file name follows its folder with no separator after it: a file, not
  // a folder of that name.
  EXPECT_EQ(Write(&avid, 1, kPath, "<T/>"),
            "<NLE name='Avid' isActive='true'><EDLTargetPath isActive='true' doOverwrite='true' extension='x&apos;ml' >" +
                kEscapedPath + "sub/cl&amp;ip</EDLTargetPath><CheckIn isActive='true'          username='ed&apos;it&quot;or'"
                "          password='p&lt;a&gt;ss&amp;'          host='h&apos;ost&amp;'          uri='http://srv/a&amp;b/'"
                "          masterIdGeneration='Random' /><T/></NLE>");

  // The Tolvo text is made from the check-in: the host goes out as dsn, while the uri and the
  // trailer do not appear.
  job::ns2__TolvoReferencing tolvo;
  tolvo.CheckIn = &checkIn;
  EXPECT_EQ(Write(&tolvo, 1, kPath, "<T/>"),
            "<NLE name='Tolvo' isActive='true'>\t<Referencing \t\tusername='ed&apos;it&quot;or' \t\tpassword='p&lt;a&gt;ss&amp;'"
            " \t\tdsn='h&apos;ost&amp;'>\t</Referencing></NLE>");
  // Without a check-in the element is still written, with isActive empty rather than 'false'.
  tolvo.CheckIn = nullptr;
  EXPECT_EQ(Write(&tolvo),
            "<NLE name='Tolvo' isActive=''>\t<Referencing \t\tusername='' \t\tpassword='' \t\tdsn=''>\t</Referencing></NLE>");

  job::ns2__FinalCutProReferencing fcp;
  std::string xmlType = "FcpXml";
  std::string qt = "/q&t/";
  fcp.xmlType = &xmlType;
  fcp.QuickTimeMovieLocalPath = &qt;
  fcp.PathMappingTable = &table;
  EXPECT_EQ(Write(&fcp, 0, kPath, "<T/>"),
            "<NLE name='FinalCutProX' isActive='true'><QTLocalPath>/q&amp;t/</QTLocalPath><PathsToMap>"
            "<PathToMap unc='\\\\srv\\a&amp;b\\' unix='/Volumes/a&apos;b/' /><PathToMap unc='Default' unix='/Volumes/_A_/' />"
            "</PathsToMap><T/></NLE>");
  // Changes the request too, because fcp.xmlType points to this string. The spelling picks the
  // name and case counts: FcpXml gave FinalCutProX, fcpxml gives FinalCutPro.
  xmlType = "fcpxml";
  fcp.QuickTimeMovieLocalPath = nullptr;
  fcp.PathMappingTable = nullptr;
  EXPECT_EQ(Write(&fcp), "<NLE name='FinalCutPro' isActive='true'></NLE>");

  job::ns2__AdobeReferencing adobe;
  // Has neither path nor policy, so the Adobe text takes kPath from the destination, and policy 0
  // comes out as doOverwrite='false'.
  job::ns2__EDLTargetPath destTarget;
  adobe.EDLTargetPath = &destTarget;
  job::ns2__XMP xmp;
  adobe.XMP = &xmp;
  EXPECT_EQ(Write(&adobe, 0, kPath, "<T/>"),
            "<NLE name='Adobe' isActive='true' generateXMP='true'><EDLTargetPath isActive='true' doOverwrite='false' >" +
                kEscapedPath + "</EDLTargetPath><T/></NLE>");

  job::ns2__VrkEDLReferencing edl;
  edl.EDLTargetPath = &destTarget;
  auto off = job::vrktyp__ActivationMode__Deactivate;
  // Set only after the Adobe text is written, because both kinds share this target. Deactivating
  // it drops the whole EDLTargetPath element but leaves the trailer.
  destTarget.generation = &off;
  EXPECT_EQ(Write(&edl, 1, kPath, "<T/>"), "<NLE name='Vrk EDL' isActive='true'><T/></NLE>");
}

// An Avid target path of its own that ends in ".aaf" names the edit's file;
// other paths, and such a path of another kind, name a folder.
TEST(NleConfiguration, AnAvidPathEndingInAafNamesItsFile) {
  reqtest::RequestRoot root;
  // The suffix counts in upper case too, so /edl/MINE.AAF gets no slash added. It stops naming a
  // file once a file name is given: /edl/x.aaf with mine becomes /edl/x.aaf/mine. A closing slash
  // also keeps the path a folder.
  const struct {
    const char* path;
    const char* filename;  // null: none
    const char* avid;      // the target the Avid kind writes
  } cases[] = {{"/edl/mine.aaf", nullptr, "/edl/mine.aaf"},  {"/edl/MINE.AAF", nullptr, "/edl/MINE.AAF"},
               {"/edl/mine.aaf/", nullptr, "/edl/mine.aaf/"}, {"/edl/mine", nullptr, "/edl/mine/"},
               {"/edl/", "mine", "/edl/mine"},                {"/edl/x.aaf", "mine", "/edl/x.aaf/mine"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string path = c.path;
    std::string filename = c.filename != nullptr ? c.filename : "";
    job::ns2__EDLTargetPath target;
    target.path = &path;
    target.filename = c.filename != nullptr ? &filename : nullptr;
    job::ns2__AvidWebServicesReferencing avid;
    avid.EDLTargetPath = &target;
    EXPECT_EQ(Write(&avid), std::string("<NLE name='Avid' isActive='true'><EDLTargetPath isActive='true' "
                                        "doOverwrite='false' >") + c.avid + "</EDLTargetPath></NLE>");
  }
  std::string path = "/edl/mine.aaf";
  job::ns2__EDLTargetPath target;
  target.path = &path;
  job::ns2__VrkEDLReferencing edl;
  edl.EDLTargetPath = &target;
  EXPECT_EQ(Write(&edl), "<NLE name='Vrk EDL' isActive='true'><EDLTargetPath isActive='true' doOverwrite='false' >"
                         "/edl/mine.aaf/</EDLTargetPath></NLE>");
}

// The steps reuse one Avid request, so a fault is taken out again before the next goes in;
// otherwise the earlier one could be reported in its place.
TEST(NleConfiguration, Refusals) {
  reqtest::RequestRoot root;
  job::ns2__AvidWebServicesReferencing avid;
  job::ns2__EDLTargetPath target;
  avid.EDLTargetPath = &target;
  // The target is empty here, so the destination's values are judged: policy 3 is refused as
  // Update and 2 as SameFileNameForAllDestinations, while 1 is acceptable and leaves the empty
  // path to be refused.
  EXPECT_NE(ConfigRefusal(&avid, 3).find("Update not supported for EDLTargetPath (using dest path)"), std::string::npos);
  EXPECT_NE(ConfigRefusal(&avid, 2).find("SameFileNameForAllDestinations not supported for EDLTargetPath (using dest path)"),
            std::string::npos);
  EXPECT_NE(ConfigRefusal(&avid, 1, "").find("Empty edltargetpath path"), std::string::npos);
  std::string path = "/edl/";
  auto update = job::vrktyp__FilenameCollisionPolicy__Update;
  target.path = &path;
  target.filenameCollisionPolicy = &update;
  EXPECT_NE(ConfigRefusal(&avid, 1).find("Update not supported for EDLTargetPath."), std::string::npos);
  avid.EDLTargetPath = nullptr;

  job::ns2__CheckIn checkIn;
  std::string emptyUri;
  checkIn.uri = &emptyUri;
  avid.CheckIn = &checkIn;
  EXPECT_NE(ConfigRefusal(&avid).find("[checkin uri]"), std::string::npos);
  avid.CheckIn = nullptr;

  auto after = job::vrktyp__ReferencingMode__After;
  avid.referencingMode = &after;
  EXPECT_NE(ConfigRefusal(&avid).find("ReferencingMode is not auto"), std::string::npos);

  // The bare base type matches none of the five kinds. A null referencing is told apart from it
  // and reported as missing.
  job::ns2__ReferencingAbstract abstract;
  EXPECT_NE(ConfigRefusal(&abstract).find("Could not determine concrete type"), std::string::npos);
  EXPECT_NE(ConfigRefusal(nullptr).find("[Referencing] is missing"), std::string::npos);

  job::ns2__FinalCutProReferencing fcp;
  job::ns2__PathMappingTable table;
  table.PathMapping.resize(1);
  table.PathMapping[0].unc = "Default";
  // A Windows path on the unix side is refused until the table's compatibility says Windows. The
  // request is then accepted, but its text has no PathsToMap.
  table.PathMapping[0].unix = "\\\\srv\\x";
  fcp.PathMappingTable = &table;
  EXPECT_NE(ConfigRefusal(&fcp).find("Mapping a windows path to a Mac/Unix path"), std::string::npos);
  std::string windows = "Windows";
  table.compatibility = &windows;
  EXPECT_EQ(Write(&fcp), "<NLE name='FinalCutPro' isActive='true'></NLE>");
}

TEST(NleProcessorFactory, RecordingFactoryFollowsTheNameAndThrowsWhenTold) {
  jobsv2::RecordingNLEProcessorFactory factory;
  struct Case {
    std::string text;
    int type;
  } cases[] = {{"<NLE name='Avid' isActive='true'></NLE>", 1},   {"<NLE name='FinalCutProX' isActive='true'>", 3},
               {"<NLE name='Tolvo' isActive=''>", 4},             {"<NLE name='Vrk EDL' isActive='true'>", 5},
               {"<NLE name='Adobe' isActive='true' generateXMP='false'>", 6}};
  for (const auto& c : cases) {
    auto processor = factory.CreateNLEProcessor(c.text);
    ASSERT_NE(processor, nullptr) << c.text;
    EXPECT_EQ(processor->GetNLEType(), NleKindOf(c.type)) << c.text;
  }
  EXPECT_EQ(factory.CreateNLEProcessor("<NLE name='Other'>"), nullptr);
  EXPECT_THROW(factory.CreateNLEProcessor("<Other name='Avid'>"), std::invalid_argument);
  // Five cases, the unknown name and the text that threw make seven, so a text is recorded even
  // when no processor comes of it.
  EXPECT_EQ(factory.Texts().size(), 7u);
  factory.FailWith(NLEStatus(12, "bad check-in"));
  try {
    factory.CreateNLEProcessor(cases[0].text);
    ADD_FAILURE() << "no status thrown";
  } catch (const NLEStatus& status) {
    EXPECT_EQ(status.GetExtraInfo(), "bad check-in");
  }
}

}  // namespace
