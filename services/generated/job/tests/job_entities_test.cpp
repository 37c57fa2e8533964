// The job kinds and the entities they hold: the class xsi:type picks for
// every base, what null and default members write, the length limits and
// value errors in both modes, required members lax and strict, literal XML
// members, and references resolved to derived classes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "services/generated/job/tests/JobKinds.h"

namespace {

using jobtest::Context;
using jobtest::kJobNs;
using jobtest::ReadAs;
using qvn::testsupport::TempDir;

// Reads xml through the instantiation of a base and gives the created
// object's type id (0 on failure), with the written form in *written.
using BaseReader = std::function<long(Context&, const std::string&, int*, std::string*)>;

// T is deduced from the instantiate function, so each entry of the table below only names a
// function. The returned lambda hides T, which lets readers of unrelated classes share one map. It
// captures a plain function pointer and nothing of a Context, so the same reader can serve any
// number of tests.
template <class T>
BaseReader Reader(T* (*instantiate)(struct soap*, int, const char*, const char*, size_t*)) {
  return [instantiate](Context& ctx, const std::string& xml, int* error, std::string* written) -> long {
    // T is the declared base, but the object behind the pointer may be of a derived class, since
    // the read creates whatever class xsi:type selected.
    T* obj = ReadAs(ctx, xml, instantiate, error);
    // The 0 stands for a failed read, so callers can tell success from failure by the id alone.
    // *written is left as the caller had it, which is why the callers pass a new empty string for
    // each read.
    if (!obj) return 0;
    // The writing has to happen here, while the object and the Context it was read into are both
    // at hand. Callers get only an id and text, so no pointer outlives the Context. A null written
    // skips this step.
    if (written) *written = jobtest::WriteAs(ctx, *obj, "x");
    // soap_type() answers for the object's real class, not for T. Reading entities:JobInitiator
    // through the Agent reader therefore gives the id of JobInitiator, and this is what the
    // xsi:type test compares.
    return obj->soap_type();
  };
}

// Maps the name in a test row's base column to the reader for that class. Callers look names up
// with at(), which throws std::out_of_range on an unknown key, so a misspelt base fails the test
// instead of adding an empty reader.
const std::map<std::string, BaseReader>& Readers() {
  // Built once, on the first call, and shared by the tests after that. Sharing carries nothing
  // from one test to the next, because the readers are given their Context at each call. A new
  // base needs an entry here before a row can use it.
  static const std::map<std::string, BaseReader> readers = {
      {"Job", Reader(job::soap_instantiate_entities__Job)},
      {"Agent", Reader(job::soap_instantiate_entities__Agent)},
      {"Agents", Reader(job::soap_instantiate_entities__Agents)},
      {"ConfigurationAbstract", Reader(job::soap_instantiate_entities__ConfigurationAbstract)},
      {"SourceAbstract", Reader(job::soap_instantiate_entities__SourceAbstract)},
      {"SourceMediaAbstract", Reader(job::soap_instantiate_entities__SourceMediaAbstract)},
      {"MetadataAbstract", Reader(job::soap_instantiate_entities__MetadataAbstract)},
      {"Server", Reader(job::soap_instantiate_entities__Server)},
      {"GigE", Reader(job::soap_instantiate_entities__GigE)},
      {"Dests", Reader(job::soap_instantiate_entities__Dests)},
      {"Dest", Reader(job::soap_instantiate_entities__Dest)},
      {"DestFileSimple", Reader(job::soap_instantiate_entities__DestFileSimple)},
      {"GenericMetadata", Reader(job::soap_instantiate_entities__GenericMetadata)},
      {"UmIdExt", Reader(job::soap_instantiate_entities__UmIdExt)},
      {"VarIdExt", Reader(job::soap_instantiate_entities__VarIdExt)},
      {"MaterialIdExt", Reader(job::soap_instantiate_entities__MaterialIdExt)},
      {"AssetGUIDExt", Reader(job::soap_instantiate_entities__AssetGUIDExt)},
      {"MetadataOutputFileSimple", Reader(job::soap_instantiate_entities__MetadataOutputFileSimple)},
      {"FormatClip", Reader(job::soap_instantiate_entities__FormatClip)},
      {"FormatFile", Reader(job::soap_instantiate_entities__FormatFile)},
      {"EncoderProfileAbstract", Reader(job::soap_instantiate_entities__EncoderProfileAbstract)},
      {"CodecMappingCollection", Reader(job::soap_instantiate_entities__CodecMappingCollection)},
      {"CodecMapping", Reader(job::soap_instantiate_entities__CodecMapping)},
      {"TC32", Reader(job::soap_instantiate_entities__TC32)},
      {"TC64", Reader(job::soap_instantiate_entities__TC64)},
      {"Boundaries", Reader(job::soap_instantiate_entities__Boundaries)},
      {"Image", Reader(job::soap_instantiate_entities__Image)},
      {"MediaDestGrab", Reader(job::soap_instantiate_entities__MediaDestGrab)},
      {"MultipleMediaDestGrab", Reader(job::soap_instantiate_entities__MultipleMediaDestGrab)},
      {"ComplexMediaDestGrab", Reader(job::soap_instantiate_entities__ComplexMediaDestGrab)},
      {"AutoGrab", Reader(job::soap_instantiate_entities__AutoGrab)},
      {"GrabInterval", Reader(job::soap_instantiate_entities__GrabInterval)},
      {"Observer", Reader(job::soap_instantiate_entities__Observer)},
      {"Property", Reader(job::soap_instantiate_entities__Property)},
  };
  return readers;
}

// <x> with the job prefixes (and "e" as a second prefix of the entities
// namespace), attributes and content.
std::string X(const std::string& attributes, const std::string& content = "") {
  // The parts are joined as they stand, with no escaping, so callers must pass well-formed
  // attributes and content. Nothing is put between "<x" and kJobNs, so that string has to bring
  // its own leading space. The same function builds input for the readers and the expected text of
  // the writing tests.
  return "<x" + kJobNs + " xmlns:e=\"http://www.vrksystems.example/XMLSchema/Entities/\" " + attributes + ">" +
         content + "</x>";
}

// A derived class is chosen only when xsi:type names a class derived from the base being read;
// otherwise the base itself is created and the read still succeeds. For example,
// entities:SourceMediaClip read as SourceMediaAbstract gives a SourceMediaClip, but read as
// SourceAbstract it gives a plain SourceAbstract. Names are matched by namespace and not by
// prefix: e:JobProcessor works because e is bound to the entities namespace, while
// entities:TransferJob falls back to Job because that class lives under qvn.
TEST(JobEntities, XsiTypeSelectsAmongTheDerivedTypesOfEachBase) {
  const struct {
    // Must be a key of Readers().
    const char* base;
    // A name given here must carry a prefix, because the check at the end of the loop takes the
    // text after the colon without testing that there is one.
    const char* xsiType;  // nullptr: no xsi:type
    // Held as long to match what a BaseReader returns. Where xsiType does not fit the base, this
    // is the id of the base itself, not 0, since such a read is no error.
    long type;
  } rows[] = {
      {"Job", "qvn:TransferJob", SOAP_TYPE_job_qvn__TransferJob},
      {"Job", "qvn:GrabJob", SOAP_TYPE_job_qvn__GrabJob},
      {"Job", "qvn:UpdateJob", SOAP_TYPE_job_qvn__UpdateJob},
      {"Job", "qvn:CancelJob", SOAP_TYPE_job_qvn__CancelJob},
      {"Job", "qvn:DeleteMediaJob", SOAP_TYPE_job_qvn__DeleteMediaJob},
      {"Job", "qvn:MoveFileJob", SOAP_TYPE_job_qvn__MoveFileJob},
      {"Job", "qvn:CreateMetadataJob", SOAP_TYPE_job_qvn__CreateMetadataJob},
      {"Job", "qvn:ReferenceJob", SOAP_TYPE_job_qvn__ReferenceJob},
      {"Job", "qvn:NoSuchJob", SOAP_TYPE_job_entities__Job},
      {"Job", "entities:TransferJob", SOAP_TYPE_job_entities__Job},  // right name, wrong namespace
      {"Job", nullptr, SOAP_TYPE_job_entities__Job},
      {"Agent", "entities:JobInitiator", SOAP_TYPE_job_entities__JobInitiator},
      {"Agent", "e:JobProcessor", SOAP_TYPE_job_entities__JobProcessor},  // another prefix, same namespace
      {"Agent", nullptr, SOAP_TYPE_job_entities__Agent},
      {"ConfigurationAbstract", "entities:Configurations", SOAP_TYPE_job_entities__ConfigurationAbstract},
      {"SourceAbstract", "entities:MediaSources", SOAP_TYPE_job_entities__MediaSources},
      {"SourceAbstract", "entities:SourceAudio", SOAP_TYPE_job_entities__SourceAudio},
      {"SourceAbstract", "entities:SourceEDL", SOAP_TYPE_job_entities__SourceEDL},
      {"SourceAbstract", "entities:SourceGraphicalSequence", SOAP_TYPE_job_entities__SourceGraphicalSequence},
      {"SourceAbstract", "entities:SourceMediaClip", SOAP_TYPE_job_entities__SourceAbstract},
      {"SourceAbstract", nullptr, SOAP_TYPE_job_entities__SourceAbstract},
      {"SourceMediaAbstract", "entities:SourceMediaClip", SOAP_TYPE_job_entities__SourceMediaClip},
      {"SourceMediaAbstract", "entities:SourceMediaFile", SOAP_TYPE_job_entities__SourceMediaFile},
      {"SourceMediaAbstract", "entities:MediaSources", SOAP_TYPE_job_entities__SourceMediaAbstract},
      {"SourceMediaAbstract", nullptr, SOAP_TYPE_job_entities__SourceMediaAbstract},
      {"MetadataAbstract", "entities:MetadataNone", SOAP_TYPE_job_entities__MetadataNone},
      {"MetadataAbstract", "entities:MetadataSource", SOAP_TYPE_job_entities__MetadataSource},
      {"MetadataAbstract", "entities:MetadataSourcePartial", SOAP_TYPE_job_entities__MetadataSourcePartial},
      {"MetadataAbstract", "entities:MetadataSourcePath", SOAP_TYPE_job_entities__MetadataSourcePath},
      {"MetadataAbstract", "entities:MetadataSourceCustom", SOAP_TYPE_job_entities__MetadataSourceCustom},
      {"MetadataAbstract", "entities:MetadataOutputFile", SOAP_TYPE_job_entities__MetadataAbstract},
      {"Dest", "entities:DestAvidTM", SOAP_TYPE_job_entities__DestAvidTM},
      {"Dest", "entities:DestClip", SOAP_TYPE_job_entities__DestClip},
      {"Dest", "entities:DestFile", SOAP_TYPE_job_entities__DestFile},
      {"Dest", "entities:DestReferencing", SOAP_TYPE_job_entities__DestReferencing},
      {"Dest", "entities:DestFileSimple", SOAP_TYPE_job_entities__Dest},
      {"Dest", nullptr, SOAP_TYPE_job_entities__Dest},
      {"GenericMetadata", "entities:DestMetadata", SOAP_TYPE_job_entities__DestMetadata},
      {"GenericMetadata", nullptr, SOAP_TYPE_job_entities__GenericMetadata},
      {"FormatClip", "entities:FormatClipEncoderProfile", SOAP_TYPE_job_entities__FormatClipEncoderProfile},
      {"FormatClip", "entities:FormatClipEncoderProfileCollection",
       SOAP_TYPE_job_entities__FormatClipEncoderProfileCollection},
      {"FormatClip", "entities:FormatClipSameAsDest", SOAP_TYPE_job_entities__FormatClipSameAsDest},
      {"FormatClip", "entities:FormatClipSameAsSource", SOAP_TYPE_job_entities__FormatClipSameAsSource},
      {"FormatClip", "entities:FormatFileWrapperProfile", SOAP_TYPE_job_entities__FormatClip},
      {"FormatFile", "entities:FormatFileEncoderProfile", SOAP_TYPE_job_entities__FormatFileEncoderProfile},
      {"FormatFile", "entities:FormatFileEncoderProfileCollection",
       SOAP_TYPE_job_entities__FormatFileEncoderProfileCollection},
      {"FormatFile", "entities:FormatFileSameAsSource", SOAP_TYPE_job_entities__FormatFileSameAsSource},
      {"FormatFile", "entities:FormatFileWrapperProfile", SOAP_TYPE_job_entities__FormatFileWrapperProfile},
      {"FormatFile", "entities:FormatClipSameAsDest", SOAP_TYPE_job_entities__FormatFile},
      {"EncoderProfileAbstract", "entities:EncoderProfile", SOAP_TYPE_job_entities__EncoderProfile},
      {"EncoderProfileAbstract", nullptr, SOAP_TYPE_job_entities__EncoderProfileAbstract},
      {"TC32", "entities:TC32Specified", SOAP_TYPE_job_entities__TC32Specified},
      {"TC32", "entities:TC32ByName", SOAP_TYPE_job_entities__TC32ByName},
      {"TC32", "entities:TC64Specified", SOAP_TYPE_job_entities__TC32},
      {"TC64", "entities:TC64Specified", SOAP_TYPE_job_entities__TC64Specified},
      {"TC64", "entities:TC64ByName", SOAP_TYPE_job_entities__TC64ByName},
      {"TC64", nullptr, SOAP_TYPE_job_entities__TC64},
      {"Boundaries", "entities:BoundariesTC64", SOAP_TYPE_job_entities__BoundariesTC64},
      {"Boundaries", "entities:BoundariesTC32", SOAP_TYPE_job_entities__BoundariesTC32},
      {"Boundaries", nullptr, SOAP_TYPE_job_entities__Boundaries},
      {"Image", "entities:ImageTC32", SOAP_TYPE_job_entities__ImageTC32},
      {"Image", "entities:ImageTC64", SOAP_TYPE_job_entities__ImageTC64},
      {"Image", "entities:ImageTC48", SOAP_TYPE_job_entities__Image},
      {"ComplexMediaDestGrab", "entities:Media3DDestGrab", SOAP_TYPE_job_entities__Media3DDestGrab},
      {"ComplexMediaDestGrab", "entities:MultiViewMediaDestGrab", SOAP_TYPE_job_entities__MultiViewMediaDestGrab},
      {"ComplexMediaDestGrab", nullptr, SOAP_TYPE_job_entities__ComplexMediaDestGrab},
      {"GrabInterval", "entities:IntervalInFields", SOAP_TYPE_job_entities__IntervalInFields},
      {"GrabInterval", nullptr, SOAP_TYPE_job_entities__GrabInterval},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.base) + " " + (row.xsiType ? row.xsiType : "(none)"));
    // A new Context for each row keeps the error state and the objects of one row away from the
    // next.
    Context ctx;
    int error = 0;
    std::string written;
    // For a null xsiType the attribute text is empty, so the element carries only namespace
    // declarations and the base is what should be created.
    const std::string attr = row.xsiType ? std::string("xsi:type=\"") + row.xsiType + "\"" : "";
    // This call also fills written, so it has to come before the checks on the text below.
    EXPECT_EQ(Readers().at(row.base)(ctx, X(attr), &error, &written), row.type) << error;
    // A derived class writes its own xsi:type; a base none.
    const bool derived = written.find("xsi:type=") != std::string::npos;
    // Both sides must agree: xsi:type is in the output exactly when the output names the class
    // that was asked for. The search starts at the colon, so the prefix may change on the way:
    // e:JobProcessor is looked up as :JobProcessor" and is found under whatever prefix the writer
    // uses. For qvn:NoSuchJob the created Job writes no xsi:type and the name is absent, so both
    // sides are false.
    EXPECT_EQ(derived, row.xsiType && written.find(std::string(":") + (std::strchr(row.xsiType, ':') + 1) + "\"") !=
                                          std::string::npos)
        << written;
  }
}

// The written form of null, empty and default members, in canonical XML.
TEST(JobEntities, NullRequiredMembersAreEmptyElementsAndNullOptionalOnesAreLeftOut) {
  // One case of the writing test. The object is made and written inside write, with the Context of
  // its own row, so building the table needs no Context.
  struct Row {
    const char* what;
    std::function<std::string(Context&)> write;
    std::string expected;
  };
  // Turns an object into a writer for the table. The object is captured by value, and the lambda
  // is mutable because soap_default and the writing work on that captured copy. The reset is put
  // off until the row runs, since it needs the row's Context.
  auto wrote = [](auto obj) {
    return [obj](Context& ctx) mutable {
      // Must run before the writing: it gives the members the default values that the expected
      // texts describe, such as null pointers, jobId 0 and the pal time code system.
      obj.soap_default(ctx.get());
      return jobtest::WriteAs(ctx, obj, "x");
    };
  };
  // The creation time is written even when it was not set: a default of 0 comes out as the start
  // of the Unix epoch. Each default job below therefore begins with this element.
  const std::string epoch = "<CreationDateTime>1970-01-01T00:00:00Z</CreationDateTime>";
  // A required member that is null comes out as an empty element, and an optional one is dropped.
  // The default transfer shows both: Agents, Source and Dests appear empty, while Configurations
  // and AutoGrab are missing, though the nil test below shows that the class has them. Empty lists
  // write nothing, so default Dests is a bare element. Required text attributes appear as empty
  // strings, such as path="", and enumerations by the name of their default.
  const Row rows[] = {
      {"default update job", wrote(job::qvn__UpdateJob()),
       X("xsi:type=\"qvn:UpdateJob\" jobId=\"0\"", epoch + "<Agents/><Boundaries/>")},
      {"reference job without Dests",
       [](Context& ctx) {
         // Written by hand because one member is set and the other is not. Source points to a
         // MediaSources and is written with its xsi:type, while the null Dests becomes an element
         // with neither type nor content.
         job::qvn__ReferenceJob j;
         j.soap_default(ctx.get());
         // The new object belongs to the Context, which frees it, so the job on the stack only
         // borrows the pointer and must not delete it.
         j.Source = job::soap_new_entities__MediaSources(ctx.get());
         return jobtest::WriteAs(ctx, j, "x");
       },
       X("xsi:type=\"qvn:ReferenceJob\"", epoch + "<Agents/><Source xsi:type=\"entities:MediaSources\"/><Dests/>")},
      {"default cancel job", wrote(job::qvn__CancelJob()),
       X("xsi:type=\"qvn:CancelJob\" jobId=\"0\"", epoch + "<Agents/>")},
      {"default transfer", wrote(job::qvn__TransferJob()),
       X("xsi:type=\"qvn:TransferJob\"", epoch + "<Agents/><Source/><Dests/>")},
      {"default grab", wrote(job::qvn__GrabJob()), X("xsi:type=\"qvn:GrabJob\"", epoch + "<Agents/><Source/><Image/>")},
      {"default move", wrote(job::qvn__MoveFileJob()),
       X("xsi:type=\"qvn:MoveFileJob\"", epoch + "<Agents/><Source/><Dest/>")},
      {"default initiator", wrote(job::entities__JobInitiator()),
       X("xsi:type=\"entities:JobInitiator\"", "<Name/><MachineName/>")},
      {"destination file", wrote(job::entities__DestFile()),
       X("xsi:type=\"entities:DestFile\" path=\"\"", "<Format/>")},
      {"destination clip", wrote(job::entities__DestClip()), X("xsi:type=\"entities:DestClip\"", "<Server/><Format/>")},
      {"destination referencing", wrote(job::entities__DestReferencing()), X("xsi:type=\"entities:DestReferencing\"")},
      {"simple file destination", wrote(job::entities__DestFileSimple()), X("path=\"\"")},
      {"boundaries TC32", wrote(job::entities__BoundariesTC32()),
       X("xsi:type=\"entities:BoundariesTC32\" tcSystem=\"pal\"", "<ShortIn/>")},
      {"boundaries TC64", wrote(job::entities__BoundariesTC64()),
       X("xsi:type=\"entities:BoundariesTC64\" tcSystem=\"pal\" tcType=\"0\"", "<ShortIn/>")},
      {"source clip", wrote(job::entities__SourceMediaClip()), X("xsi:type=\"entities:SourceMediaClip\"", "<Server/>")},
      {"metadata source", wrote(job::entities__MetadataSource()),
       X("xsi:type=\"entities:MetadataSource\"", "<Vrk_Metadatas/>")},
      {"metadata file", wrote(job::entities__MetadataSourcePath()),
       X("xsi:type=\"entities:MetadataSourcePath\" location=\"\"")},
      {"custom metadata", wrote(job::entities__MetadataSourceCustom()),
       X("xsi:type=\"entities:MetadataSourceCustom\"", "<MetadataDictionary/>")},
      {"metadata side file", wrote(job::entities__MetadataOutputFile()), X("")},
      {"simple metadata side file", wrote(job::entities__MetadataOutputFileSimple()), X("path=\"\"")},
      {"image", wrote(job::entities__Image()), X("kind=\"field\"")},
      {"image TC64", wrote(job::entities__ImageTC64()),
       X("xsi:type=\"entities:ImageTC64\" tcSystem=\"pal\" tcType=\"0\" kind=\"field\"", "<Location/>")},
      {"specified TC64", wrote(job::entities__TC64Specified()),
       X("xsi:type=\"entities:TC64Specified\" timecode=\"\" date=\"\"")},
      {"TC32 by name", wrote(job::entities__TC32ByName()), X("xsi:type=\"entities:TC32ByName\" name=\"Now\"")},
      {"codec mapping", wrote(job::entities__CodecMapping()),
       X("", "<OriginalCodec>SD MJPEG Standard</OriginalCodec><DestinationEncoderProfile/>")},
      {"profile collection", wrote(job::entities__FormatFileEncoderProfileCollection()),
       X("xsi:type=\"entities:FormatFileEncoderProfileCollection\"", "<CodecMappingCollection/>")},
      {"same as source", wrote(job::entities__FormatFileSameAsSource()),
       X("xsi:type=\"entities:FormatFileSameAsSource\"")},
      {"same as destination", wrote(job::entities__FormatClipSameAsDest()),
       X("xsi:type=\"entities:FormatClipSameAsDest\"")},
      {"encoder profile without document", wrote(job::entities__FormatClipEncoderProfile()),
       X("xsi:type=\"entities:FormatClipEncoderProfile\"")},
      {"material id", wrote(job::entities__MaterialIdExt()), X("mode=\"UseProfileValue\"")},
      {"material id with an empty value",
       [](Context& ctx) {
         // Separates an empty value from a null one. In the row above, value is null and its
         // attribute is left out; here it points to an empty string and is written as value="".
         job::entities__MaterialIdExt id;
         id.soap_default(ctx.get());
         id.value = job::soap_new_std__string(ctx.get());
         return jobtest::WriteAs(ctx, id, "x");
       },
       X("mode=\"UseProfileValue\" value=\"\"")},
      {"GigE on port 0",
       [](Context& ctx) {
         // port is a pointer, so its presence is decided by the pointer and not by the number. A
         // port of 0 is therefore still written, which a test for a non-zero value would lose.
         job::entities__GigE gige;
         gige.soap_default(ctx.get());
         gige.port = job::soap_new_int(ctx.get());
         *gige.port = 0;
         return jobtest::WriteAs(ctx, gige, "x");
       },
       X("port=\"0\"", "<IPAddress1/>")},
      {"3D grab", wrote(job::entities__Media3DDestGrab()), X("xsi:type=\"entities:Media3DDestGrab\" path=\"\"")},
      {"auto grab", wrote(job::entities__AutoGrab()), X("", "<Media/>")},
      {"destination auto grab", wrote(job::entities__DestAutoGrab()), X("", "<Medias/><Interval/>")},
      {"interval", wrote(job::entities__IntervalInFields()), X("xsi:type=\"entities:IntervalInFields\" value=\"\"")},
      {"destinations", wrote(job::entities__Dests()), X("")},
      {"observer", wrote(job::entities__Observer()),
       X("",
         "<JobInitator/><ObserverAddress/><TimeoutOnUnuseInSec>0</TimeoutOnUnuseInSec>"
         "<TimeoutOnErrorInSec>0</TimeoutOnErrorInSec>")},
      {"property", wrote(job::entities__Property()), X("", "<Name/><FK/><Value/>")},
  };
  TempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Context ctx;
    // Both texts are put into canonical form before they are compared, so differences with no
    // meaning in XML do not count. Canonical XML writes an empty element as a start and end tag
    // and puts attributes in a fixed order, so the expected side may use the short <Agents/> and
    // list attributes freely. The order of elements still counts.
    EXPECT_EQ(jobtest::Canonical(dir, "out.xml", row.write(ctx)), jobtest::Canonical(dir, "want.xml", row.expected));
  }
}

TEST(JobEntities, NilModeMarksNullMembersAndXsiNilReadsAsNull) {
  TempDir dir;
  {
    Context ctx;
    // The flag changes only how null members are written, so it must be set before WriteAs. With
    // it, optional members show up too: the transfer has five null members and writes all five
    // with xsi:nil, where the plain mode above writes three empty elements and drops
    // Configurations and AutoGrab.
    soap_set_omode(ctx.get(), SOAP_XML_NIL);
    job::qvn__TransferJob j;
    j.soap_default(ctx.get());
    EXPECT_EQ(jobtest::Canonical(dir, "out.xml", jobtest::WriteAs(ctx, j, "x")),
              jobtest::Canonical(dir, "want.xml",
                                 X("xsi:type=\"qvn:TransferJob\"",
                                   "<CreationDateTime>1970-01-01T00:00:00Z</CreationDateTime><Agents xsi:nil=\"true\"/>"
                                   "<Configurations xsi:nil=\"true\"/><Source xsi:nil=\"true\"/>"
                                   "<Dests xsi:nil=\"true\"/><AutoGrab xsi:nil=\"true\"/>")));
  }
  // xsi:nil="true" leaves a member null; an empty element makes a default object.
  for (const bool nil : {true, false}) {
    SCOPED_TRACE(nil ? "nil" : "empty");
    // The mark goes into three places of the document at different depths: Agents, the Format of a
    // file destination and Vrk_Metadatas. One pass thus covers a member of the job itself and
    // members of objects nested inside it.
    const std::string mark = nil ? " xsi:nil=\"true\"" : "";
    Context ctx;
    int error = 0;
    // ReadJob gives a pointer to the base class, and the cast proves that a TransferJob was
    // created. A failed read and a wrong class both end as null here, so the assertion prints the
    // error to tell them apart. The document gives no CreationDateTime and puts Dests before
    // Source, the reverse of the order in which they are written, and is still expected to be
    // read.
    auto* transfer = dynamic_cast<job::qvn__TransferJob*>(jobtest::ReadJob(
        ctx,
        "<job" + kJobNs + " xsi:type=\"qvn:TransferJob\"><Agents" + mark +
            "/><Dests><Dest xsi:type=\"entities:DestFile\">" + "<Format" + mark +
            "/></Dest></Dests><Source xsi:type=\"entities:MediaSources\"><Media " +
            "xsi:type=\"entities:SourceMediaFile\"><Metadata xsi:type=\"entities:MetadataSource\"><Vrk_Metadatas" +
            mark + "/></Metadata></Media></Source></job>",
        &error));
    ASSERT_NE(transfer, nullptr) << error;
    // One comparison serves both passes: the pointer must be null when the mark is nil and set
    // when it is not.
    EXPECT_EQ(transfer->Agents == nullptr, nil);
    // Agents may be followed only in the pass with the empty element, because in the other it is
    // null.
    if (!nil) {
      EXPECT_TRUE(transfer->Agents->Agent.empty());
    }
    // Dest holds base pointers, so the cast is needed to reach Format. at(0) throws if the list
    // came back empty, which fails the test instead of reading past the end.
    auto* file = dynamic_cast<job::entities__DestFile*>(transfer->Dests->Dest.at(0));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Format == nullptr, nil);
    auto* sources = dynamic_cast<job::entities__MediaSources*>(transfer->Source);
    ASSERT_NE(sources, nullptr);
    auto* metadata = dynamic_cast<job::entities__MetadataSource*>(sources->Media.at(0)->Metadata);
    ASSERT_NE(metadata, nullptr);
    // gSOAP spells an underscore in an XML name as _USCORE in the C++ name, so this member is the
    // Vrk_Metadatas element of the document above.
    EXPECT_EQ(metadata->Vrk_USCOREMetadatas == nullptr, nil);
  }
}

// Reading in both modes: lengths, values and required members. "has" and
// "lacks" look at what the lax reading writes back.
TEST(JobEntities, LimitsValuesAndRequiredMembersInBothModes) {
  // Each text is exactly as long as the longest value its members accept: 8 characters for ids
  // such as umId, 32 for varId and 12 for a timecode. Adding one character gives the refused case,
  // so s8 + "I" has 9 characters and ends in SOAP_LENGTH. Keep the lengths when changing the
  // texts, or the rows no longer sit on the boundary.
  const std::string s8 = "ABCDEFGH", s32(32, 'v'), tc12 = "10:00:00;12.";
  const std::string server = "<Server/>";
  // A complete Source for job rows that test something else. Without it, the strict reading could
  // fail on the missing Source and hide the error the row is about.
  const std::string kFileSource =
      "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\" location=\"/a\"/>"
      "</Source>";
  // Each row is read twice, once lax and once strict, with an expected result for each. A row
  // meant to fail for one reason has to be complete in all else, as strict reading would otherwise
  // report the other gap. This is why rows on jobId that expect strict success add kJobBase, and
  // clips carry an empty Server.
  const struct {
    const char* what;
    const char* base;
    std::string xml;
    // Lax reading forgives what is missing or not named, but not what cannot be parsed. A missing
    // jobId becomes 0, and tcSystem="2", which names no known value, is kept as the number 2 and
    // written back so. Text such as "12x" for a number or "PAL" for pal is SOAP_TYPE in both
    // modes, and so is 9223372036854775808, one more than a signed 64-bit number can hold.
    int lax;
    // The strict code shows what kind of rule was broken: SOAP_REQUIRED for a missing attribute,
    // SOAP_OCCURS for a missing element or an empty list that needs an entry, and
    // SOAP_TAG_MISMATCH for an element that is not expected at that place. A number that stands
    // for a known name passes even here: name="2" is read and written back as ShortIn.
    int strict;
    // Text that the lax reading must write back, or nullptr for no check. It is searched for in
    // the raw output and not in canonical form, so it has to match the writer's own spelling, such
    // as <Source></Source> for an empty element.
    const char* has;
    // Text that must be gone after the lax reading, or nullptr. It shows that content was dropped
    // and not only accepted: a SourceMediaClip given as a transfer's Source is read as the plain
    // base, so its umId="U" is not written again.
    const char* lacks;
  } rows[] = {
      // Length limits hold in every mode.
      {"umId of 8", "SourceMediaAbstract", X("xsi:type=\"entities:SourceMediaClip\" umId=\"" + s8 + "\"", server),
       SOAP_OK, SOAP_OK, "umId=\"ABCDEFGH\"", nullptr},
      {"umId of 9", "SourceMediaAbstract", X("xsi:type=\"entities:SourceMediaClip\" umId=\"" + s8 + "I\"", server),
       SOAP_LENGTH, SOAP_LENGTH, nullptr, nullptr},
      {"varId of 32", "SourceMediaAbstract", X("xsi:type=\"entities:SourceMediaClip\" varId=\"" + s32 + "\"", server),
       SOAP_OK, SOAP_OK, nullptr, nullptr},
      {"varId of 33", "SourceMediaAbstract", X("xsi:type=\"entities:SourceMediaClip\" varId=\"" + s32 + "w\"", server),
       SOAP_LENGTH, SOAP_LENGTH, nullptr, nullptr},
      {"materialId of 9", "SourceMediaAbstract",
       X("xsi:type=\"entities:SourceMediaClip\" materialId=\"" + s8 + "I\"", server), SOAP_LENGTH, SOAP_LENGTH, nullptr,
       nullptr},
      {"qzlId of 40", "SourceMediaAbstract",
       X("xsi:type=\"entities:SourceMediaClip\" qzlId=\"" + std::string(40, '1') + "B\"", server), SOAP_OK, SOAP_OK,
       nullptr, nullptr},
      {"timecode of 12", "TC32", X("xsi:type=\"entities:TC32Specified\" timecode=\"" + tc12 + "\""), SOAP_OK, SOAP_OK,
       "timecode=\"10:00:00;12.\"", nullptr},
      {"timecode of 13", "TC64", X("xsi:type=\"entities:TC64Specified\" date=\"d\" timecode=\"" + tc12 + "0\""),
       SOAP_LENGTH, SOAP_LENGTH, nullptr, nullptr},
      {"date of 40", "TC64",
       X("xsi:type=\"entities:TC64Specified\" timecode=\"1\" date=\"" + std::string(40, '2') + "\""), SOAP_OK, SOAP_OK,
       nullptr, nullptr},
      {"UMID value of 8", "UmIdExt", X("mode=\"Overwrite\" value=\"" + s8 + "\""), SOAP_OK, SOAP_OK, nullptr, nullptr},
      {"UMID value of 9", "UmIdExt", X("mode=\"Overwrite\" value=\"" + s8 + "I\""), SOAP_LENGTH, SOAP_LENGTH, nullptr,
       nullptr},
      {"VarID value of 32", "VarIdExt", X("mode=\"Overwrite\" value=\"" + s32 + "\""), SOAP_OK, SOAP_OK, nullptr,
       nullptr},
      {"VarID value of 33", "VarIdExt", X("mode=\"Overwrite\" value=\"" + s32 + "w\""), SOAP_LENGTH, SOAP_LENGTH,
       nullptr, nullptr},
      {"material id value of 9", "MaterialIdExt", X("mode=\"Overwrite\" value=\"" + s8 + "I\""), SOAP_LENGTH,
       SOAP_LENGTH, nullptr, nullptr},
      {"asset GUID of 100", "AssetGUIDExt", X("mode=\"Overwrite\" value=\"" + std::string(100, 'g') + "\""), SOAP_OK,
       SOAP_OK, nullptr, nullptr},
      {"source id of 9", "GenericMetadata", X("", "<SourceId>" + s8 + "I</SourceId>"), SOAP_LENGTH, SOAP_LENGTH,
       nullptr, nullptr},
      {"clip name of 64", "GenericMetadata", X("", "<ClipName>" + std::string(64, 'c') + "</ClipName>"), SOAP_OK,
       SOAP_OK, nullptr, nullptr},
      {"clip name of 65", "GenericMetadata", X("", "<ClipName>" + std::string(65, 'c') + "</ClipName>"), SOAP_LENGTH,
       SOAP_LENGTH, nullptr, nullptr},
      // Values.
      {"jobId -1", "Job", X("xsi:type=\"qvn:CancelJob\" jobId=\"-1\"", jobtest::kJobBase), SOAP_OK, SOAP_OK,
       "jobId=\"-1\"", nullptr},
      {"jobId 12x", "Job", X("xsi:type=\"qvn:CancelJob\" jobId=\"12x\""), SOAP_TYPE, SOAP_TYPE, nullptr, nullptr},
      {"jobId at the 64-bit bound", "Job",
       X("xsi:type=\"qvn:CancelJob\" jobId=\"9223372036854775807\"", jobtest::kJobBase), SOAP_OK, SOAP_OK,
       "jobId=\"9223372036854775807\"", nullptr},
      {"jobId beyond 64 bits", "Job", X("xsi:type=\"qvn:UpdateJob\" jobId=\"9223372036854775808\""), SOAP_TYPE,
       SOAP_TYPE, nullptr, nullptr},
      {"isIngest 1", "SourceMediaAbstract", X("xsi:type=\"entities:SourceMediaClip\" isIngest=\"1\"", server), SOAP_OK,
       SOAP_OK, "isIngest=\"true\"", nullptr},
      {"isIngest yes", "SourceMediaAbstract", X("xsi:type=\"entities:SourceMediaClip\" isIngest=\"yes\"", server),
       SOAP_TYPE, SOAP_TYPE, nullptr, nullptr},
      {"isGrowing 0", "SourceMediaAbstract", X("xsi:type=\"entities:SourceMediaFile\" isGrowing=\"0\""), SOAP_OK,
       SOAP_OK, "isGrowing=\"false\"", nullptr},
      {"fillAndKeyEncoding 2", "SourceAbstract",
       X("xsi:type=\"entities:SourceGraphicalSequence\" fillAndKeyEncoding=\"2\""), SOAP_TYPE, SOAP_TYPE, nullptr,
       nullptr},
      {"port 21", "GigE", X("port=\"21\"", "<IPAddress1>127.0.0.1</IPAddress1>"), SOAP_OK, SOAP_OK, "port=\"21\"",
       nullptr},
      {"port ftp", "GigE", X("port=\"ftp\"", "<IPAddress1>127.0.0.1</IPAddress1>"), SOAP_TYPE, SOAP_TYPE, nullptr,
       nullptr},
      {"guard band x", "SourceAbstract", X("xsi:type=\"entities:SourceEDL\"", "<GuardbandIn>x</GuardbandIn>"),
       SOAP_TYPE, SOAP_TYPE, nullptr, nullptr},
      {"tcSystem PAL", "Boundaries", X("xsi:type=\"entities:BoundariesTC32\" tcSystem=\"PAL\"", "<ShortIn/>"),
       SOAP_TYPE, SOAP_TYPE, nullptr, nullptr},
      {"tcSystem 2", "Boundaries", X("xsi:type=\"entities:BoundariesTC32\" tcSystem=\"2\"", "<ShortIn/>"), SOAP_OK,
       SOAP_TYPE, "tcSystem=\"2\"", nullptr},
      {"no tcType", "Boundaries", X("xsi:type=\"entities:BoundariesTC64\" tcSystem=\"ntsc\"", "<ShortIn/>"), SOAP_OK,
       SOAP_REQUIRED, "tcType=\"0\"", nullptr},
      {"name 2", "TC32", X("xsi:type=\"entities:TC32ByName\" name=\"2\""), SOAP_OK, SOAP_OK, "name=\"ShortIn\"",
       nullptr},
      {"name Later", "TC32", X("xsi:type=\"entities:TC32ByName\" name=\"Later\""), SOAP_TYPE, SOAP_TYPE, nullptr,
       nullptr},
      {"codec by name", "CodecMapping",
       X("", "<OriginalCodec>HD MJPEG Vrk</OriginalCodec><DestinationEncoderProfile/>"), SOAP_OK, SOAP_OK,
       "<OriginalCodec>HD MJPEG Vrk</OriginalCodec>", nullptr},
      {"codec 99", "CodecMapping", X("", "<OriginalCodec>99</OriginalCodec><DestinationEncoderProfile/>"), SOAP_OK,
       SOAP_TYPE, "<OriginalCodec>99</OriginalCodec>", nullptr},
      {"keepPartial 3", "Dest", X("xsi:type=\"entities:DestReferencing\" keepPartial=\"3\""), SOAP_OK, SOAP_TYPE,
       "keepPartial=\"3\"", nullptr},
      {"frame accuracy 1", "Dest", X("xsi:type=\"entities:DestReferencing\"", "<FrameAccuracy>1</FrameAccuracy>"),
       SOAP_OK, SOAP_OK, "<FrameAccuracy>Accurate</FrameAccuracy>", nullptr},
      {"mode 5", "AssetGUIDExt", X("mode=\"5\""), SOAP_OK, SOAP_OK, "mode=\"SameAsFirstDest\"", nullptr},
      {"timeout ten", "Observer",
       X("",
         "<JobInitator/><ObserverAddress/><TimeoutOnUnuseInSec>ten</TimeoutOnUnuseInSec><TimeoutOnErrorInSec>1"
         "</TimeoutOnErrorInSec>"),
       SOAP_TYPE, SOAP_TYPE, nullptr, nullptr},
      // Required members: read lax, refused strict.
      {"no CreationDateTime", "Job", X("xsi:type=\"qvn:CancelJob\" jobId=\"1\"", "<Agents><Agent/></Agents>"), SOAP_OK,
       SOAP_OCCURS, nullptr, nullptr},
      {"no jobId", "Job", X("xsi:type=\"qvn:CancelJob\"", jobtest::kJobBase), SOAP_OK, SOAP_REQUIRED, "jobId=\"0\"",
       nullptr},
      {"no Agent", "Agents", X(""), SOAP_OK, SOAP_OCCURS, nullptr, nullptr},
      {"agent without MachineName", "Agent", X("", "<Name>n</Name>"), SOAP_OK, SOAP_OCCURS, nullptr, nullptr},
      {"no Media", "SourceAbstract", X("xsi:type=\"entities:MediaSources\""), SOAP_OK, SOAP_OCCURS, nullptr, nullptr},
      {"clip without Server", "SourceMediaAbstract", X("xsi:type=\"entities:SourceMediaClip\""), SOAP_OK, SOAP_OCCURS,
       "<Server", nullptr},
      {"no GigE address", "GigE", X(""), SOAP_OK, SOAP_OCCURS, nullptr, nullptr},
      {"no Vrk_Metadatas", "MetadataAbstract", X("xsi:type=\"entities:MetadataSource\""), SOAP_OK, SOAP_OCCURS, nullptr,
       nullptr},
      {"no location", "MetadataAbstract", X("xsi:type=\"entities:MetadataSourcePath\""), SOAP_OK, SOAP_REQUIRED,
       "location=\"\"", "umId"},
      {"no MetadataDictionary", "MetadataAbstract", X("xsi:type=\"entities:MetadataSourceCustom\""), SOAP_OK,
       SOAP_OCCURS, nullptr, nullptr},
      {"no Dest", "Dests", X(""), SOAP_OK, SOAP_OCCURS, nullptr, nullptr},
      {"file without path", "Dest",
       X("xsi:type=\"entities:DestFile\"", "<Format xsi:type=\"entities:FormatFileSameAsSource\"/>"), SOAP_OK,
       SOAP_REQUIRED, "path=\"\"", nullptr},
      {"file without Format", "Dest", X("xsi:type=\"entities:DestFile\" path=\"/p\""), SOAP_OK, SOAP_OCCURS, nullptr,
       nullptr},
      {"referencing destination without anything", "Dest", X("xsi:type=\"entities:DestReferencing\""), SOAP_OK, SOAP_OK,
       nullptr, nullptr},
      {"simple destination without path", "DestFileSimple", X(""), SOAP_OK, SOAP_REQUIRED, nullptr, nullptr},
      {"simple side file without path", "MetadataOutputFileSimple", X(""), SOAP_OK, SOAP_REQUIRED, nullptr, nullptr},
      {"no mode", "UmIdExt", X(""), SOAP_OK, SOAP_REQUIRED, "mode=\"UseProfileValue\"", nullptr},
      {"empty codec collection", "CodecMappingCollection", X(""), SOAP_OK, SOAP_OCCURS, nullptr, nullptr},
      {"codec mapping without profile", "CodecMapping", X("", "<OriginalCodec>DV</OriginalCodec>"), SOAP_OK,
       SOAP_OCCURS, nullptr, nullptr},
      {"collection without mapping", "FormatFile", X("xsi:type=\"entities:FormatFileEncoderProfileCollection\""),
       SOAP_OK, SOAP_OCCURS, nullptr, nullptr},
      {"boundaries without ShortIn", "Boundaries", X("xsi:type=\"entities:BoundariesTC32\" tcSystem=\"pal\""), SOAP_OK,
       SOAP_OCCURS, nullptr, nullptr},
      {"timecode without text", "TC32", X("xsi:type=\"entities:TC32Specified\""), SOAP_OK, SOAP_REQUIRED,
       "timecode=\"\"", nullptr},
      {"image without Location", "Image", X("xsi:type=\"entities:ImageTC32\" tcSystem=\"pal\""), SOAP_OK, SOAP_OCCURS,
       "kind=\"field\"", nullptr},
      {"grab destination without path", "MediaDestGrab", X(""), SOAP_OK, SOAP_REQUIRED, "path=\"\"", nullptr},
      {"multiple grab without Media", "MultipleMediaDestGrab", X(""), SOAP_OK, SOAP_OCCURS, nullptr, nullptr},
      {"auto grab without Media", "AutoGrab", X("intervalInFields=\"5\""), SOAP_OK, SOAP_OCCURS, nullptr, nullptr},
      {"interval without value", "GrabInterval", X("xsi:type=\"entities:IntervalInFields\""), SOAP_OK, SOAP_REQUIRED,
       nullptr, nullptr},
      {"observer without timeouts", "Observer", X("", "<JobInitator/><ObserverAddress/>"), SOAP_OK, SOAP_OCCURS,
       "<TimeoutOnErrorInSec>0</TimeoutOnErrorInSec>", nullptr},
      {"property without Value", "Property", X("", "<Name/><FK/>"), SOAP_OK, SOAP_OCCURS, nullptr, nullptr},
      // A single member given twice keeps the first; strict mode refuses it.
      {"a second Dests", "Job",
       X("xsi:type=\"qvn:TransferJob\"",
         jobtest::kJobBase + kFileSource + "<Dests><Dest xsi:type=\"entities:DestReferencing\"/></Dests><Dests/>"),
       SOAP_OK, SOAP_TAG_MISMATCH, "entities:DestReferencing", nullptr},
      {"a grab with both Media and MultipleMedia", "Job",
       X("xsi:type=\"qvn:GrabJob\"",
         jobtest::kJobBase + kFileSource +
             "<Image xsi:type=\"entities:ImageTC32\" tcSystem=\"pal\"><Location xsi:type=\"entities:TC32ByName\" "
             "name=\"Now\"/></Image><Media path=\"/g\"/><MultipleMedia><Media xsi:type=\"entities:Media3DDestGrab\" "
             "path=\"/m\"/></MultipleMedia>"),
       SOAP_OK, SOAP_OK, "<MultipleMedia>", nullptr},
      // Members of a type that xsi:type did not select are skipped.
      {"a bare clip as a transfer's Source", "Job",
       X("xsi:type=\"qvn:TransferJob\"",
         jobtest::kJobBase + "<Source xsi:type=\"entities:SourceMediaClip\" umId=\"U\"><Server/></Source>"
                             "<Dests/>"),
       SOAP_OK, SOAP_TAG_MISMATCH, "<Source></Source>", "umId"},
      {"an agent without xsi:type", "Agent", X("", "<Name>n</Name><MachineName>m</MachineName><UserName>u</UserName>"),
       SOAP_OK, SOAP_TAG_MISMATCH, nullptr, "UserName"},
      {"a boundaries without xsi:type", "Boundaries", X("", "<ShortIn xsi:type=\"entities:TC32ByName\" name=\"Now\"/>"),
       SOAP_OK, SOAP_TAG_MISMATCH, nullptr, "ShortIn"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    for (const bool strict : {false, true}) {
      // The mode is fixed when the Context is made, so each mode needs its own, and the strict
      // pass starts with nothing left from the lax one.
      Context ctx(strict);
      int error = 0;
      std::string written;
      const long type = Readers().at(row.base)(ctx, row.xml, &error, &written);
      EXPECT_EQ(error, strict ? row.strict : row.lax) << (strict ? "strict" : "lax");
      // Ties the two results together: an object comes back exactly when the error is SOAP_OK, so
      // a failed read may not hand out a half-filled object.
      EXPECT_EQ(type != 0, error == SOAP_OK);
      // The text is checked only for a lax read that succeeded. After a failure written is still
      // empty, and a lacks check would then pass without proving anything.
      if (strict || error != SOAP_OK) continue;
      if (row.has) {
        EXPECT_NE(written.find(row.has), std::string::npos) << written;
      }
      if (row.lacks) {
        EXPECT_EQ(written.find(row.lacks), std::string::npos) << written;
      }
    }
  }
}

TEST(JobEntities, LiteralXmlMembersKeepTheirElements) {
  // One Context serves all four reads below. The literal XML is held as char pointers into memory
  // that the Context manages, so it has to outlive the objects and the checks on them.
  Context ctx;
  int error = 0;
  std::string written;
  // Every child of a partial metadata source, in order, markup and all.
  const std::string kids = "<a n=\"1\">x<b/></a><c xmlns=\"urn:c\">y</c><d/>";
  auto* partial = dynamic_cast<job::entities__MetadataSourcePartial*>(
      ReadAs(ctx, X("xsi:type=\"entities:MetadataSourcePartial\"", kids),
             job::soap_instantiate_entities__MetadataAbstract, &error));
  ASSERT_NE(partial, nullptr) << error;
  // The size must be asserted before the list is indexed, since operator[] does not check its
  // range.
  ASSERT_EQ(partial->__any.size(), 3u);
  EXPECT_STREQ(partial->__any[0], "<a n=\"1\">x<b/></a>");
  EXPECT_STREQ(partial->__any[1], "<c xmlns=\"urn:c\">y</c>");
  EXPECT_STREQ(partial->__any[2], "<d/>");
  // The raw output is searched for the whole input, which also proves that nothing is written
  // between the children and that <b/> and <d/> keep their short form.
  EXPECT_NE(jobtest::WriteAs(ctx, *partial, "x").find(kids), std::string::npos);

  // A profile element holds one document: a second child is not kept.
  auto* profile = dynamic_cast<job::entities__FormatFileEncoderProfile*>(
      ReadAs(ctx, X("xsi:type=\"entities:FormatFileEncoderProfile\"", "<P1><Q/></P1><P2/>"),
             job::soap_instantiate_entities__FormatFile, &error));
  ASSERT_NE(profile, nullptr) << error;
  // Here __any is a single string and not a list as in the partial metadata source. There is room
  // for one child, so <P2/> is passed over and the read still succeeds.
  ASSERT_NE(profile->__any, nullptr);
  EXPECT_STREQ(profile->__any, "<P1><Q/></P1>");

  // The content of a property's FK and Value, markup included.
  auto* property = dynamic_cast<job::entities__Property*>(
      ReadAs(ctx, X("", "<Name>n</Name><FK>k</FK><Value><v a=\"1\">t</v><w/></Value>"),
             job::soap_instantiate_entities__Property, &error));
  ASSERT_NE(property, nullptr) << error;
  ASSERT_NE(property->Value, nullptr);
  // The string holds what is inside Value, without the Value tags themselves. It may have several
  // top-level elements, here v and w, so it need not be a document of its own.
  EXPECT_STREQ(property->Value, "<v a=\"1\">t</v><w/>");
  // Writing puts the tags back around the same string and leaves its markup as it is. Were it
  // treated as plain text, <v would come out as &lt;v and this search would fail.
  EXPECT_NE(jobtest::WriteAs(ctx, *property, "x").find("<Value><v a=\"1\">t</v><w/></Value>"), std::string::npos);

  // Free metadata keeps each child.
  auto* metadata = dynamic_cast<job::entities__DestMetadata*>(
      ReadAs(ctx, X("xsi:type=\"entities:DestMetadata\"", "<FreeMetadata><k>1</k><l/></FreeMetadata>"),
             job::soap_instantiate_entities__GenericMetadata, &error));
  ASSERT_NE(metadata, nullptr) << error;
  // FreeMetadata is an object of its own that holds the list, so it has to be checked before the
  // list can be reached.
  ASSERT_NE(metadata->FreeMetadata, nullptr);
  ASSERT_EQ(metadata->FreeMetadata->__any.size(), 2u);
  // The second child is the one that matters: it proves that reading went on after the first,
  // unlike the profile above.
  EXPECT_STREQ(metadata->FreeMetadata->__any[1], "<l/>");
}

// Inside a SOAP 1.1 envelope outside tree mode, a member may refer by href to
// an element read elsewhere; the reference resolves when the value is of the
// member's class or one derived from it, and is an error otherwise.
TEST(JobEntities, ReferencesResolveToDerivedClassesOnly) {
  const struct {
    const char* what;
    // Put as it stands inside the root element, so each text is the full content of a Dests.
    std::string dests;
    // The third row expects SOAP_HREF because d3 is a DestFile and the member that refers to it
    // holds a Server, a class it does not derive from.
    int error;
  } rows[] = {
      {"backward, to a file destination",
       "<Dest id=\"d1\" xsi:type=\"entities:DestFile\" path=\"/a\"><Format "
       "xsi:type=\"entities:FormatFileSameAsSource\"/>"
       "</Dest><Dest href=\"#d1\"/>",
       SOAP_OK},
      {"forward, to a referencing destination",
       "<Dest href=\"#d2\"/><Dest id=\"d2\" xsi:type=\"entities:DestReferencing\"/>", SOAP_OK},
      {"a server member to a destination",
       "<Dest id=\"d3\" xsi:type=\"entities:DestFile\" path=\"/a\"/>"
       "<Dest xsi:type=\"entities:DestClip\"><Server href=\"#d3\"/><Format/></Dest>",
       SOAP_HREF},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Context ctx;
    // Only starts the reading. The test calls the parser itself, since it has to change the
    // version between the two steps.
    ctx.BeginRead("<x" + kJobNs + ">" + row.dests + "</x>");
    ctx.get()->version = 1;  // ids and hrefs are followed in SOAP 1.1 only
    job::entities__Dests dests;
    dests.soap_default(ctx.get());
    // Reads into the local object instead of creating one. The null tag accepts a root of any
    // name, which is needed because the element is called x.
    auto* got = job::soap_in_entities__Dests(ctx.get(), nullptr, &dests, nullptr);
    // An error can appear at two points. A null result means that parsing failed, and the code is
    // then in the Context. A forward reference such as #d2 cannot be resolved until its target has
    // been read, so what is left over is settled in soap_end_recv, which may itself fail. Without
    // that call, a forward reference would stay null.
    const int error = got ? soap_end_recv(ctx.get()) : ctx.get()->error;
    EXPECT_EQ(error, row.error);
    // After an expected error the content of dests is not defined by the test, so the checks below
    // are for the good rows only.
    if (row.error != SOAP_OK) continue;
    ASSERT_EQ(dests.Dest.size(), 2u);
    // Pointers are compared, not contents: the reference must lead to the same object and not to a
    // copy.
    EXPECT_EQ(dests.Dest[0], dests.Dest[1]);  // one object, two places
    // Needed beside the comparison above, because two unresolved references would both be null and
    // so equal.
    ASSERT_NE(dests.Dest[0], nullptr);
    // Shows that the shared object kept the derived class picked by its xsi:type and was not cut
    // down to the base.
    EXPECT_NE(dests.Dest[0]->soap_type(), SOAP_TYPE_job_entities__Dest);
  }

  // A timecode member of the abstract kind takes a specified timecode read
  // under another member.
  Context ctx;
  // ProtectIn has no xsi:type but takes a timecode attribute, so it is read as the specified kind
  // by its declaration alone. ShortIn is declared as the base TC32, and its reference therefore
  // crosses from a derived class to the base. The target comes first, so this is a backward
  // reference.
  ctx.BeginRead("<x" + kJobNs +
                " tcSystem=\"pal\"><ProtectIn id=\"t1\" timecode=\"09:00:00:00\"/><ShortIn href=\"#t1\"/>" + "</x>");
  ctx.get()->version = 1;
  job::entities__BoundariesTC32 bounds;
  bounds.soap_default(ctx.get());
  ASSERT_NE(job::soap_in_entities__BoundariesTC32(ctx.get(), nullptr, &bounds, nullptr), nullptr) << ctx.get()->error;
  // The read must be finished before the pointers are looked at, since references may be settled
  // only here.
  ASSERT_EQ(soap_end_recv(ctx.get()), SOAP_OK);
  // Guards the comparison below, which would also hold if both members were null.
  ASSERT_NE(bounds.ProtectIn, nullptr);
  // The cast brings ProtectIn to the class of ShortIn, so that the two pointers are compared as
  // the same type. Equality means that both members share one timecode object.
  EXPECT_EQ(static_cast<job::entities__TC32*>(bounds.ProtectIn), bounds.ShortIn);
}

}  // namespace
