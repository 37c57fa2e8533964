// Destinations and file formats of transfer requests, read by the generated
// readers and handed to the parser with the real job model.
#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <filesystem>
#include <functional>
#include <string>

#include "jobs/model/JobIoAdapters.h"
#include "jobs/model/QvnJob.h"
#include "services/OvxGbSOAPParser.h"
#include "services/ParsingError.h"
#include "services/NleProcessorFactory.h"
#include "services/RequestText.h"
#include "services/testdoubles/RecordingNLEProcessorFactory.h"
#include "services/tests/RequestFixture.h"
#include "services/tests/RefusalFixture.h"
#include "testsupport/testsupport.h"

namespace {

using jobsv2::COvxGbSOAPParser;
using jobsv2::ParsingError;
using reqtest::kNs;
using reqtest::Request;

// A single media file as the source, for cases that only care about the destination. Its folder
// has to be one that the path mapping accepts while the request root is alive, because the source
// goes through the parser too before any destination does.
const std::string kFileSource =
    "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\" "
    "location=\"/media/in.mxf\"/></Source>";
// Same text as the train source below except for qzlId, so a difference in outcome between the two
// can only come from 111A against 000A.
const std::string kClipSource =
    "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaClip\" qzlId=\"111A\">"
    "<Server><GigE><IPAddress1>127.0.0.1</IPAddress1></GigE></Server></Media></Source>";
// The id 000A makes the parser treat the source as a train: a file destination then gets
// bKeepPartial without asking for it, while 111A leaves it off.
const std::string kTrainSource =
    "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaClip\" qzlId=\"000A\">"
    "<Server><GigE><IPAddress1>127.0.0.1</IPAddress1></GigE></Server></Media></Source>";

// Builds the request by plain concatenation with no escaping, so each argument must already be
// well-formed XML. extra lands after the closing Dests tag, as a child of the job itself; that is
// how a case gives a grab to the job and not to a destination.
std::string Transfer(const std::string& source, const std::string& dests, const std::string& extra = "") {
  // kNs follows the tag name directly, so it has to bring its own leading space.
  return "<job" + kNs + " xsi:type=\"qvn:TransferJob\"><CreationDateTime>2026-12-27T10:00:00Z</CreationDateTime>" +
         source + "<Dests>" + dests + "</Dests>" + extra + "</job>";
}

// The default format is an MXF wrapper profile, so a destination built without a third argument is
// a rewrap and not a transcode. To choose another format a caller must also pass inner, if only as
// an empty string.
std::string File(const std::string& attributes, const std::string& inner = "",
                  const std::string& format = "<Format xsi:type=\"entities:FormatFileWrapperProfile\">"
                                              "<VrkWrapper xsi:type=\"MXFOP1aWrapper\"/></Format>") {
  // The format is written ahead of inner, so Ids, AutoGrab, MetadataOutputFile and the like follow
  // it in the element.
  return "<Dest xsi:type=\"entities:DestFile\" " + attributes + ">" + format + inner + "</Dest>";
}

// gige is the whole content of the GigE element and not just an address, which lets a case add a
// second address or give a malformed one. Empty attributes mean a clip destination without a
// location.
std::string Clip(const std::string& attributes, const std::string& gige = "<IPAddress1>10.0.0.5</IPAddress1>") {
  return "<Dest xsi:type=\"entities:DestClip\" " + attributes + "><Server><GigE>" + gige +
         "</GigE></Server><Format xsi:type=\"entities:FormatClipSameAsSource\"/></Dest>";
}

// Runs the parser over a transfer the way the job service does; "ok" or the
// refusal.
std::string Run(const std::string& xml, QUORVANE_JOB& j, jobsv2::INLEProcessorFactory* nle = nullptr) {
  Request request(xml);
  // The cast gives null both when nothing could be read and when the job is of another kind, so
  // either one shows up as "unreadable" with the reader's error number. It can't be mistaken for a
  // refusal by the parser.
  const auto* transfer = dynamic_cast<const job::qvn__TransferJob*>(request.Job());
  if (transfer == nullptr) return "unreadable " + std::to_string(request.Error());
  COvxGbSOAPParser parser;
  try {
    const auto& dests = transfer->Dests->Dest;
    // The check sees the source and the destinations but not j, so a request refused here leaves
    // the job untouched.
    COvxGbSOAPParser::CheckTransferRequest(transfer->Source, dests);
    // The type follows from source and destinations together and is stored before either is
    // processed. A train clip sent to a file destination, for instance, gives kBackup.
    j.jobType = COvxGbSOAPParser::GetTransferJobType(transfer->Source, dests);
    COvxGbSOAPParser::ProcessTransferSource(j, transfer->Source, parser);
    // nle stays null unless the caller passes a factory. Cases that contain a filled Referencing
    // element pass a recording one, so that the text handed over can be read back.
    COvxGbSOAPParser::ProcessTransferDestinations(dests, transfer->Dests->CommonMetadata, j, nle);
    COvxGbSOAPParser::ProcessJobAutograb(transfer->AutoGrab, j);
  } catch (const ParsingError& e) {
    // This text has the same form as the one Refused builds, so a case can compare code, element
    // and reason in one string equality.
    return "refused " + std::to_string(e.Code()) + ": " + e.what();
  } catch (const boost::bad_lexical_cast&) {
    // bad_lexical_cast is itself a std::exception, so its handler has to stand before the general
    // one. Otherwise a location of "ABCD" or a grab width of "wide" would be reported as an
    // internal error.
    return "numeric field";
  } catch (const std::exception& e) {
    // Failures that are not a ParsingError end here with their own text; an encoder profile the
    // parser can't use gives "internal error: Invalid xml profile".
    return std::string("internal error: ") + e.what();
  }
  return "ok";
}

using reqtest::Refused;

// Steps through the container from its beginning, so no index operator is needed. There is no
// range check: i must be below the number of destinations, and the reference is good only as long
// as j is.
const QUORVANE_DESTINATION& Dest(const QUORVANE_JOB& j, size_t i) { return *std::next(j.Dests.begin(), i); }

// One table row. outcome is the exact text Run must return; check looks at the job afterwards and
// is nullptr for rows that end in a refusal, where the job may be half filled.
struct DestinationCase {
  const char* name;
  std::string xml;
  std::string outcome;
  std::function<void(const QUORVANE_JOB&)> check;
};

// Runs a table of requests through Run. The assertion on the outcome returns from this function at
// the first mismatch, so later rows of that table are not run, though the calling test goes on
// after the call.
void RunCases(const std::vector<DestinationCase>& cases) {
  for (const DestinationCase& c : cases) {
    // Puts the row's name into any failure message, including those raised inside its check.
    SCOPED_TRACE(c.name);
    // A new job for each row, so destinations and settings of one request can't show up in the
    // next.
    QUORVANE_JOB j;
    ASSERT_EQ(Run(c.xml, j), c.outcome);
    // A row built with nullptr holds an empty function, which tests as false; calling it would
    // throw.
    if (c.check) c.check(j);
  }
}

}  // namespace

TEST(RequestDestinations, IdentitiesAndAvidDestinations) {
  // Kept alive for the whole test, since the paths in the requests are judged against its drive
  // folders and mapped shares.
  reqtest::RequestRoot root;
  // Used in two positions on purpose. On the first destination there is nothing earlier to copy
  // from and the request is refused; on the second it is accepted.
  const std::string sameAsFirst = "<Ids><VarID mode=\"SameAsFirstDest\"/></Ids>";
  RunCases({
      {"SameAsFirstDest on the first", Transfer(kFileSource, File("path=\"/a\"", sameAsFirst)),
       Refused(30011, "Dest/ID/mode", "SameAsFirstDest not allowed for FIRST destination"), nullptr},
      {"SameAsFirstDest on the second",
       Transfer(kFileSource, File("path=\"/a\"") + File("path=\"/b\"", sameAsFirst)), "ok",
       [](const QUORVANE_JOB& j) {
         // A destination without an Ids element keeps mode 0. The other numbers seen in this test
         // are 1 for CreateNew, 3 for Overwrite, 4 for SameAsFirstDest and 5 for
         // UseSourceFileName.
         EXPECT_EQ(Dest(j, 0).varIdSetting.mode, 0);
         // The request's mode is stored as a number and is not resolved here: the second
         // destination holds 4, not a copy of the first one's identity.
         EXPECT_EQ(Dest(j, 1).varIdSetting.mode, 4);
       }},
      {"Overwrite without value",
       Transfer(kFileSource, File("path=\"/a\"", "<Ids><UmID mode=\"Overwrite\"/></Ids>")),
       Refused(30011, "Dest/ID/value", "In mode overwrite, value CAN NOT be empty"), nullptr},
      {"Overwrite with value and the other modes",
       Transfer(kFileSource, File("path=\"/a\"", "<Ids><UmID mode=\"Overwrite\" value=\"ABCD1234\"/>"
                                                 "<MaterialID mode=\"CreateNew\"/><AssetGUID mode="
                                                 "\"UseSourceFileName\"/></Ids>")),
       "ok",
       [](const QUORVANE_JOB& j) {
         // Overwrite is the mode that needs a value: without one the row above is refused with
         // 30011, with "ABCD1234" it gives mode 3 and the value is kept as written.
         EXPECT_EQ(Dest(j, 0).umidSetting.mode, 3);
         EXPECT_EQ(Dest(j, 0).umidSetting.value, "ABCD1234");
         // MaterialID and AssetGUID stand beside UmID in the same Ids element and carry different
         // modes, so a reader that mixed the three settings up would fail here.
         EXPECT_EQ(Dest(j, 0).materialIdSetting.mode, 1);
         EXPECT_EQ(Dest(j, 0).assetGuidSetting.mode, 5);
       }},
      {"UseProfileValue", Transfer(kFileSource, File("path=\"/a\"", "<Ids><UmID mode=\"UseProfileValue\"/></Ids>")),
       Refused(30001, "Dest/ID/mode"), nullptr},
      {"Avid ingest keeps ids and joins its workspace",
       Transfer(kFileSource, "<Dest xsi:type=\"entities:DestAvidTM\"><IngestDevice>tm1</IngestDevice>"
                             "<DestinationWorkspace>ws</DestinationWorkspace></Dest>"),
       "ok",
       [](const QUORVANE_JOB& j) {
         // Device and workspace become one path with a colon between them: "tm1" and "ws" give
         // "tm1:ws".
         EXPECT_EQ(Dest(j, 0).szPath, "tm1:ws");
         // The request names no Format, so MXF is the default; the OMF row shows the flag going
         // off.
         EXPECT_TRUE(Dest(j, 0).bAvidMxf);
         // The request has no Ids element, yet the mode is 2 and not the 0 a file destination
         // would have. The Avid branch sets it itself.
         EXPECT_EQ(Dest(j, 0).umidSetting.mode, 2);
         EXPECT_EQ(Dest(j, 0).assetGuidSetting.mode, 2);
       }},
      {"Avid ingest in OMF",
       Transfer(kFileSource, "<Dest xsi:type=\"entities:DestAvidTM\"><IngestDevice>tm1</IngestDevice>"
                             "<Format>OMF</Format></Dest>"),
       "ok", [](const QUORVANE_JOB& j) { EXPECT_FALSE(Dest(j, 0).bAvidMxf); }},
      {"Avid ingest with another destination",
       Transfer(kFileSource, "<Dest xsi:type=\"entities:DestAvidTM\"><IngestDevice>tm1</IngestDevice></Dest>" +
                                 File("path=\"/a\"")),
       Refused(30003, "DestAvidTM + other Dest(s)"), nullptr},
      {"Avid ingest without device", Transfer(kFileSource, "<Dest xsi:type=\"entities:DestAvidTM\"/>"),
       Refused(30005, "DestAvidTM/@IngestDevice"), nullptr},
  });
}

TEST(RequestDestinations, ServerClipDestinations) {
  reqtest::RequestRoot root;
  RunCases({
      {"no location", Transfer(kFileSource, Clip("")), "ok",
       [](const QUORVANE_JOB& j) {
         // A reference, not a copy, so that the checks below read the destination held by the job.
         const QUORVANE_DESTINATION& d = Dest(j, 0);
         EXPECT_TRUE(d.bDestIsClip);
         // The id used when the request gives no location at all; a clip destination without one
         // is accepted, not refused.
         EXPECT_EQ(d.qzlId, "000111?");
         // The target format comes from the destination being a server clip. The request's own
         // format only says "same as source", which is also why nothing is transcoded.
         EXPECT_EQ(d.fileSettings.targetFormat, qvn::media::WrapperType::kServerClip);
         EXPECT_FALSE(d.IsTranscoding());
         // Destinations are compulsory unless the request says otherwise; failureMode
         // ContinueOnError in the next row turns this off.
         EXPECT_TRUE(d.bCompulsory);
         // The configured default access data reach the FTP address.
         EXPECT_NE(d.szPath.find("@10.0.0.5:21"), std::string::npos) << d.szPath;
       }},
      {"bracketed location", Transfer(kFileSource, Clip("location=\"[7]B\" failureMode=\"ContinueOnError\"")), "ok",
       [](const QUORVANE_JOB& j) {
         // A number in brackets changes the form of the id: "[7]B" comes out as "000710[B]", the 7
         // with zeros in front and the letter now the bracketed part. A location without a number,
         // such as "ABCD", fails the numeric conversion and is not turned into a refusal.
         EXPECT_EQ(Dest(j, 0).qzlId, "000710[B]");
         EXPECT_FALSE(Dest(j, 0).bCompulsory);
       }},
      {"location number not a number", Transfer(kFileSource, Clip("location=\"ABCD\"")), "numeric field", nullptr},
      {"address part above 255",
       Transfer(kFileSource, Clip("", "<IPAddress1>10.0.0.256</IPAddress1>")),
       Refused(30005, "DestMediaClip/Server/GigE/IPAddress1"), nullptr},
      {"address with three parts", Transfer(kFileSource, Clip("", "<IPAddress1>10.0.0</IPAddress1>")),
       Refused(30005, "DestMediaClip/Server/GigE/IPAddress1"), nullptr},
      {"bad second address",
       Transfer(kFileSource, Clip("", "<IPAddress1>10.0.0.5</IPAddress1><IPAddress2>host</IPAddress2>")),
       Refused(30011, "DestMediaClip/Server/GigE/IPAddress2"), nullptr},
      {"two clips on one server aim at the same clip",
       Transfer(kFileSource, Clip("location=\"222A\"") + Clip("location=\"222A\"")),
       Refused(30011, "Dests/Dest/qzlid", "Can't use the same qzlid for multiple dests on one ovx"), nullptr},
  });
}

TEST(RequestDestinations, FileDestinations) {
  reqtest::RequestRoot root;
  // This policy ties the file destinations together. The rows below hold it to its conditions: on
  // all of them or none, on more than one, and not twice in the same folder.
  const std::string same = "filenameCollisionPolicy=\"SameFileNameForAllDestinations\"";
  RunCases({
      {"same file name masks",
       Transfer(kFileSource, File("path=\"/a\" filename=\"first\" " + same) +
                                 File("path=\"/b\" filename=\"second\" " + same) +
                                 File("path=\"/c\" filename=\"third\" " + same)),
       "ok",
       [](const QUORVANE_JOB& j) {
         // The first destination's mask wins: "second" and "third" are dropped without a refusal,
         // since the policy asks for one name everywhere.
         for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Dest(j, i).szFileNameFormat, "first") << i;
         // The folders stay separate and get a closing separator, "/c" becoming "/c/".
         EXPECT_EQ(Dest(j, 2).szPath, "/c/");
       }},
      {"same file name on one destination only",
       Transfer(kFileSource, File("path=\"/a\" " + same) + File("path=\"/b\"")),
       Refused(30013, "Dests/Dest/filenameCollisionPolicy",
               "SameFilenameForAllDests must be used on each file destination or on none"),
       nullptr},
      {"same file name on a single destination", Transfer(kFileSource, File("path=\"/a\" " + same)),
       Refused(30013, "Dests/Dest/filenameCollisionPolicy",
               "SameFilenameForAllDests must be used on more than one dest, for only one dest use increment instead"),
       nullptr},
      {"same file name into one folder twice",
       Transfer(kFileSource, File("path=\"/a\" " + same) + File("path=\"/a\" " + same)),
       Refused(30013, "Dests/Dest/path",
               "Can't use the same path for multiple dest if SameFilenameForAllDests is used"),
       nullptr},
      {"update policy", Transfer(kFileSource, File("path=\"/a\" filenameCollisionPolicy=\"Update\"")),
       Refused(30003, "DestFile/@filenameCollisionPolicy=update"), nullptr},
      {"default mask and native timecode kept from the first",
       Transfer(kFileSource, File("path=\"/a\"") + File("path=\"/b\"", "<NativeTimecode>LTC</NativeTimecode>")),
       "ok",
       [](const QUORVANE_JOB& j) {
         // The timecode mode belongs to the job, not to a destination, and the first destination
         // decides it. LTC on the second has no effect, so the value stays 1; UserTC on the first
         // gives 3 in the next row.
         EXPECT_EQ(j.destTCMode, 1);
         // The mask used when the request has no filename attribute. Grabs of a destination fall
         // back to the same text when their name is empty.
         EXPECT_EQ(Dest(j, 0).szFileNameFormat, "Vrk-%NAME-%CNB%CAM");
         EXPECT_EQ(Dest(j, 0).filenameCollisionPolicy, 0);
       }},
      {"native timecode of the first", Transfer(kFileSource, File("path=\"/a\"", "<NativeTimecode>UserTC</NativeTimecode>")),
       "ok", [](const QUORVANE_JOB& j) { EXPECT_EQ(j.destTCMode, 3); }},
      {"views", Transfer(kFileSource, File("path=\"/a\"", "<Views3D>Right</Views3D>")), "ok",
       [](const QUORVANE_JOB& j) { EXPECT_EQ(Dest(j, 0).view3D, 1); }},
      {"twin rec with a 3D view",
       Transfer(kFileSource, File("path=\"/a\"", "<ViewSelection>View2</ViewSelection><Views3D>Left</Views3D>")),
       Refused(30011, "3D and twinrec simultaneously isn't supported, check the job configuration"), nullptr},
      {"metadata side file gets its suffix",
       Transfer(kFileSource, File("path=\"/a\"", "<MetadataOutputFile path=\"/meta\" filename=\" side \"/>") +
                                 File("path=\"/b\"", "<MetadataOutputFile path=\"/meta\" filename=\"x.vrk.xml\"/>") +
                                 File("path=\"/c\"", "<MetadataOutputFile generation=\"Deactivate\" path=\"/m\"/>")),
       "ok",
       [](const QUORVANE_JOB& j) {
         // The name is trimmed before the suffix is added, so " side " gives "side.vrk.xml" and no
         // blank ends up inside the path.
         EXPECT_EQ(Dest(j, 0).metadataHandler.GetMetadataPath(), "/meta/side.vrk.xml");
         // No generation attribute is given here, so a side file is written by default; Deactivate
         // on the third destination switches it off even though a path is present.
         EXPECT_TRUE(Dest(j, 0).metadataHandler.IsEnabled());
         // A name that already ends in ".vrk.xml" is left alone; the suffix is not doubled.
         EXPECT_EQ(Dest(j, 1).metadataHandler.GetMetadataPath(), "/meta/x.vrk.xml");
         EXPECT_FALSE(Dest(j, 2).metadataHandler.IsEnabled());
       }},
      {"a bare side-file name is placed beside the media",
       Transfer(kFileSource, File("path=\"/a\"", "<MetadataOutputFile path=\"\" filename=\"side\"/>")), "ok",
       [](const QUORVANE_JOB& j) { EXPECT_EQ(Dest(j, 0).metadataHandler.GetMetadataPath(), "side.vrk.xml"); }},
      {"a side-file name climbing out of its folder",
       Transfer(kFileSource, File("path=\"/a\"", "<MetadataOutputFile path=\"\" filename=\"..\\..\\side\"/>")),
       Refused(30011, "MetadataOutputFile/@path", jobsv2::PathRefusalText("..\\..\\side.vrk.xml")), nullptr},
      {"super-motion mode, All Frame when absent",
       Transfer(kFileSource, File("path=\"/a\"") + File("path=\"/b\"", "<SuperMotionMode>Real Time</SuperMotionMode>") +
                                 File("path=\"/c\"", "<SuperMotionMode>All Frame</SuperMotionMode>")),
       "ok",
       [](const QUORVANE_JOB& j) {
         // Expected values by destination: no element gives true, "Real Time" gives false, "All
         // Frame" gives true. The absent case and the explicit "All Frame" must agree.
         const bool want[] = {true, false, true};
         for (size_t i = 0; i < 3; ++i) {
           // New settings for each destination, so a value copied for the previous one can't
           // satisfy the check.
           qvn::jobio::DestinationWrapperSettings writers;
           // The mode is read back through the same copy that carries wrapper options to the
           // writers, so the test covers that step as well as the parsing.
           qvn::jobmodel::CopyWrapperOptions(Dest(j, i).fileSettings.wrapper, writers);
           EXPECT_EQ(writers.bAllFrames, want[i]) << i;
         }
       }},
      {"an empty referencing list asks for no referencing",
       Transfer(kFileSource, File("path=\"/a\"", "<Referencings/>")), "ok",
       [](const QUORVANE_JOB& j) { EXPECT_EQ(Dest(j, 0).nleProcessor, nullptr); }},
  });
}

TEST(RequestDestinations, KeepPartialAndAutograbs) {
  reqtest::RequestRoot root;
  // Grabs of a destination and of a job are spelt differently: here a Medias element and a typed
  // Interval child, for the job a Media element and an intervalInFields attribute. Both spellings
  // must end in the same fields.
  const std::string grab =
      "<AutoGrab width=\"320\"><Medias path=\"/grabs\" filename=\"\"/>"
      "<Interval xsi:type=\"entities:IntervalInFields\" value=\"50\"/></AutoGrab>";
  RunCases({
      {"backup of a train keeps partial media", Transfer(kTrainSource, File("path=\"/a\"")), "ok",
       [](const QUORVANE_JOB& j) {
         // The parser has to see a backup here, because the default for partial media checked next
         // is about backing up a train.
         EXPECT_EQ(j.jobType, QvnJobType::kBackup);
         // The request has no keepPartial attribute, so this is the default for the train source.
         // An explicit "True" gives the same result for an ordinary clip, as a later row shows.
         EXPECT_TRUE(Dest(j, 0).bKeepPartial);
       }},
      {"backup of a clip does not", Transfer(kClipSource, File("path=\"/a\"")), "ok",
       [](const QUORVANE_JOB& j) { EXPECT_FALSE(Dest(j, 0).bKeepPartial); }},
      {"keepPartial given", Transfer(kClipSource, "<Dest xsi:type=\"entities:DestFile\" keepPartial=\"True\" path=\"/a\">"
                                                  "<Format xsi:type=\"entities:FormatFileWrapperProfile\">"
                                                  "<VrkWrapper xsi:type=\"MXFOP1aWrapper\"/></Format></Dest>"),
       "ok", [](const QUORVANE_JOB& j) { EXPECT_TRUE(Dest(j, 0).bKeepPartial); }},
      {"destination grab", Transfer(kFileSource, File("path=\"/a\"", grab)), "ok",
       [](const QUORVANE_JOB& j) {
         // Asserted and not just expected, because the lines below dereference the optional; a
         // failure leaves this check at once.
         ASSERT_TRUE(Dest(j, 0).autograb.has_value());
         EXPECT_EQ(Dest(j, 0).autograb->intervalInFields, 50);
         // Grab folders are closed with a separator in the same way as destination paths: "/grabs"
         // is kept as "/grabs/".
         EXPECT_EQ(Dest(j, 0).autograb->requestFolder.Text(), "/grabs/");
         EXPECT_EQ(Dest(j, 0).autograb->fileName, "Vrk-%NAME-%CNB%CAM");  // empty name: the default
       }},
      {"destination grab of zero fields",
       Transfer(kFileSource, File("path=\"/a\"", "<AutoGrab><Medias path=\"/g\"/><Interval xsi:type="
                                                 "\"entities:IntervalInFields\" value=\"0\"/></AutoGrab>")),
       Refused(30005, "job/Autograb intervalInFields is required and must be > 0"), nullptr},
      {"destination grab of bad width",
       Transfer(kFileSource, File("path=\"/a\"", "<AutoGrab width=\"wide\"><Medias path=\"/g\"/><Interval xsi:type="
                                                 "\"entities:IntervalInFields\" value=\"5\"/></AutoGrab>")),
       "numeric field", nullptr},
      {"job grab keeps an empty name",
       Transfer(kFileSource, File("path=\"/a\""), "<AutoGrab intervalInFields=\"25\"><Media path=\"/j\" filename=\"\"/></AutoGrab>"),
       "ok",
       [](const QUORVANE_JOB& j) {
         // The grab given in extra is stored on the job, not on its destination.
         ASSERT_TRUE(j.autograb.has_value());
         EXPECT_EQ(j.autograb->intervalInFields, 25);
         EXPECT_EQ(j.autograb->requestFolder.Text(), "/j/");
         // Unlike a destination's grab, an empty name is kept as it is. Whoever uses the job's
         // grab has to be ready for an empty fileName.
         EXPECT_EQ(j.autograb->fileName, "");
       }},
      {"job grab without interval",
       Transfer(kFileSource, File("path=\"/a\""), "<AutoGrab><Media path=\"/j\"/></AutoGrab>"),
       Refused(30005, "job/Autograb intervalInFields is required and must be > 0"), nullptr},
      // No folder at all would be the working folder's.
      {"job grab without a folder",
       Transfer(kFileSource, File("path=\"/a\""), "<AutoGrab intervalInFields=\"25\"><Media path=\" \"/></AutoGrab>"),
       Refused(30011, "AutoGrab/Media/@path", jobsv2::PathRefusalText("")), nullptr},
      {"destination grab without a folder",
       Transfer(kFileSource, File("path=\"/a\"", "<AutoGrab><Medias path=\"\"/><Interval xsi:type="
                                                 "\"entities:IntervalInFields\" value=\"50\"/></AutoGrab>")),
       Refused(30011, "AutoGrab/Media/@path", jobsv2::PathRefusalText("")), nullptr},
  });
}

TEST(RequestFormats, SourceCodecNumbers) {
  const struct {
    // value is the request's codec number and number the one the job uses. The mapping is not one
    // to one, as 13 and 15 both give 6, and values without a counterpart, including 42, 43 and -1,
    // give -1 rather than an error.
    int value, number;
  } cases[] = {{0, 1}, {4, 4}, {7, 5}, {13, 6}, {15, 6}, {19, 8}, {20, 13}, {21, 11}, {40, 113},
               {41, 115}, {42, -1}, {43, -1}, {-1, -1}};
  for (const auto& c : cases) EXPECT_EQ(COvxGbSOAPParser::CodecMappingSourceCodecId(c.value), c.number) << c.value;
}

TEST(RequestFormats, FileFormats) {
  reqtest::RequestRoot root;
  // About the smallest encoder profile that the parser accepts: an encoder with its library name,
  // a resolution mode and a configuration. An empty Profile element, by contrast, fails as an
  // invalid profile.
  const std::string profile =
      "<Profile><VrkEncoder><DllName>enc_dv.dll</DllName><ResolutionMode/><VrkEncoderCfg><MXFSamplesPath>/s"
      "</MXFSamplesPath></VrkEncoderCfg></VrkEncoder></Profile>";
  // Wraps any content in a Format element of the given kind, so that the rows differ only in that
  // kind and its content.
  const auto format = [](const std::string& kind, const std::string& inner = "") {
    return "<Format xsi:type=\"entities:" + kind + "\">" + inner + "</Format>";
  };
  // Two codec mappings, one for a codec with a number of its own and one for "Unknown", which has
  // none. Their profiles, P with an attribute and an empty Q, are placeholders that are easy to
  // find in the output.
  const std::string collection = format(
      "FormatFileEncoderProfileCollection",
      "<CodecMappingCollection><CodecMappingEntry><OriginalCodec>Apple ProRes 422 (Proxy)</OriginalCodec>"
      "<DestinationEncoderProfile xsi:type=\"entities:EncoderProfile\"><P a=\"1\"/></DestinationEncoderProfile>"
      "</CodecMappingEntry><CodecMappingEntry><OriginalCodec>Unknown</OriginalCodec>"
      "<DestinationEncoderProfile xsi:type=\"entities:EncoderProfile\"><Q/></DestinationEncoderProfile>"
      "</CodecMappingEntry></CodecMappingCollection>");
  RunCases({
      {"encoder profile without a document", Transfer(kFileSource, File("path=\"/a\"", "", format("FormatFileEncoderProfile"))),
       "ok",
       [](const QUORVANE_JOB& j) {
         // Asking for an encoder profile is enough to make the destination a transcode, even when
         // the request brings no profile document; the stored profile is then empty.
         EXPECT_TRUE(Dest(j, 0).IsTranscoding());
         EXPECT_EQ(Dest(j, 0).encoderProfileXml, "");
       }},
      {"encoder profile", Transfer(kFileSource, File("path=\"/a\"", "", format("FormatFileEncoderProfile", profile))),
       "ok",
       [](const QUORVANE_JOB& j) {
         const QUORVANE_DESTINATION& d = Dest(j, 0);
         EXPECT_TRUE(d.IsTranscoding());
         EXPECT_NE(d.encoderProfileXml.find("enc_dv.dll"), std::string::npos);
         // Beyond the profile itself, the parser writes further clip information as XML text. It
         // is searched for one element and not compared whole, and the full text is printed on
         // failure.
         EXPECT_NE(d.szJobV2_OtherClipInfos_UTF8.find("<AssetItemMode>0</AssetItemMode>"), std::string::npos)
             << d.szJobV2_OtherClipInfos_UTF8;
         // The summary is optional and read on the next line, so the test has to stop here when
         // there is none.
         ASSERT_TRUE(d.profileSummary.has_value());
         // For an encoder profile the wrapper to write comes from the file type found in the
         // profile, not from a wrapper element in the request.
         EXPECT_EQ(d.fileSettings.targetFormat, d.profileSummary->fileType);
       }},
      {"unusable encoder profile",
       Transfer(kFileSource, File("path=\"/a\"", "", format("FormatFileEncoderProfile", "<Profile/>"))),
       "internal error: Invalid xml profile", nullptr},
      {"wrapper profile",
       Transfer(kFileSource, File("path=\"/a\"", "", format("FormatFileWrapperProfile",
                                                           "<VrkWrapper xsi:type=\"MXFOP1aWrapper\"><AudioBits>16"
                                                           "</AudioBits></VrkWrapper>"))),
       "ok",
       [](const QUORVANE_JOB& j) {
         // A wrapper profile changes the container and its settings without encoding again, so the
         // file settings are marked as given while transcoding stays off.
         EXPECT_FALSE(Dest(j, 0).IsTranscoding());
         EXPECT_TRUE(Dest(j, 0).bFileSettingsGiven);
       }},
      {"wrapper profile without a document",
       Transfer(kFileSource, File("path=\"/a\"", "", format("FormatFileWrapperProfile"))),
       Refused(30005, "Dests/DestFile/FileWrapperProfile", "No wrapper information in the soap request"), nullptr},
  });

  // A copy (refused with media sources before the parser runs).
  {
    // Calls the format step directly, since Run would stop at the request check before reaching
    // it.
    Request copy(Transfer(kFileSource, File("path=\"/a\"", "", format("FormatFileSameAsSource"))));
    // The inner cast is to a reference and throws when the job is of another kind; the outer one
    // is to a pointer and gives null, which the assertion below catches.
    const auto* file = dynamic_cast<const job::entities__DestFile*>(
        dynamic_cast<const job::qvn__TransferJob&>(*copy.Job()).Dests->Dest.at(0));
    ASSERT_NE(file, nullptr);
    QUORVANE_JOB j;
    QUORVANE_DESTINATION d;
    // Set to true beforehand, so the test proves that the format step clears the flag and does not
    // merely leave a default in place.
    d.SetTranscoding(true);
    std::string targets;
    // targets is an output for selective-transcode text. A plain copy has no codec mappings, so it
    // must come back empty.
    COvxGbSOAPParser::ProcessTransferDestinationFileFormat(d, j, *file, targets);
    EXPECT_FALSE(d.IsTranscoding());
    EXPECT_EQ(d.fileSettings.targetFormat, qvn::media::WrapperType::kNone);
    EXPECT_EQ(targets, "");
  }

  // The request check refuses collections before the parser runs; the
  // parser's own rule still holds one to the first destination.
  {
    // The first destination has the ordinary wrapper format and the second the collection, which
    // is the order the parser's rule forbids.
    Request two(Transfer(kFileSource, File("path=\"/a\"") + File("path=\"/b\"", "", collection)));
    QUORVANE_JOB j;
    try {
      // Goes straight to the destinations without the request check, with no common metadata and
      // no factory.
      COvxGbSOAPParser::ProcessTransferDestinations(
          dynamic_cast<const job::qvn__TransferJob&>(*two.Job()).Dests->Dest, nullptr, j);
      // Reached only if nothing was thrown; without it, a collection let through would pass the
      // test silently.
      ADD_FAILURE() << "a collection on the second destination was accepted";
    } catch (const ParsingError& e) {
      // The expected text is built with the exception's own code, so this compares only the
      // wording, whose two leading blanks are part of it. The code is pinned down separately
      // below.
      EXPECT_EQ(Refused(e.Code(), "Multiple Dests", "  for FormatClipEncoderProfileCollection"),
                "refused " + std::to_string(e.Code()) + ": " + e.what());
      EXPECT_EQ(e.Code(), 30003);
    }
  }

  // The selective-transcode text is built in request order.
  Request request(Transfer(kFileSource, File("path=\"/a\"", "", collection)));
  // request must stay in scope while transfer and file are in use, as both point into the job it
  // has read.
  const auto* transfer = dynamic_cast<const job::qvn__TransferJob*>(request.Job());
  ASSERT_NE(transfer, nullptr);
  const auto* file = dynamic_cast<const job::entities__DestFile*>(transfer->Dests->Dest.at(0));
  ASSERT_NE(file, nullptr);
  std::string targets;
  // Writes to targets from the format alone; neither a job nor a destination is needed.
  COvxGbSOAPParser::ProcessTransferDestinationFileCodecMapping(targets, file->Format);
  // Only the content of each encoder profile is copied, not the element around it. "Apple ProRes
  // 422 (Proxy)" becomes 115, the number value 41 has in the codec table above, and "Unknown"
  // becomes -1 but keeps its entry.
  EXPECT_EQ(targets,
            "<SelectiveTranscodeTargets><SelectiveTranscodeTarget SourceCodec=\"115\"><P a=\"1\"/>"
            "</SelectiveTranscodeTarget><SelectiveTranscodeTarget SourceCodec=\"-1\"><Q/>"
            "</SelectiveTranscodeTarget></SelectiveTranscodeTargets>");
}

// The wrapper a file destination's profile names is the writer its job asks
// for: a backup or rewrap without it has no writer to build.
TEST(RequestFormats, WrapperProfileTypeIsTheDestinationsWrapper) {
  reqtest::RequestRoot root;
  const struct {
    const char* type;
    // The numeric code of the wrapper, compared through Code(). A type name the parser doesn't
    // know gives -1 and the request is still accepted.
    int32_t wrapper;
  } cases[] = {{"Vrk_MXF", 3},        {"MXF_OP1a_XDCAM", 1}, {"MXF_OP1A_SMPTE", 14}, {"QuickTime_Movie", 2},
               {"MXF_OPAtom_Avid", 7}, {"WAV", 20},          {"MXF_P2", 13},         {"AVI", 8},
               {"SomethingElse", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    QUORVANE_JOB j;
    const std::string format = std::string("<Format xsi:type=\"entities:FormatFileWrapperProfile\"><VrkWrapper xsi:type=\"") +
                               c.type + "\"/></Format>";
    // The leading :: is needed: a test body is a member of a class derived from testing::Test,
    // which has a Run of its own that would be found first. RunCases is a free function and can do
    // without.
    ASSERT_EQ(::Run(Transfer(kFileSource, File("path=\"/out\"", "", format)), j), "ok");
    EXPECT_EQ(qvn::media::Code(Dest(j, 0).fileSettings.targetFormat), c.wrapper);
  }
}

namespace {

// Every element of a request that names a path goes through the path
// mapping and stays in the data root's drive folders and the mapped shares;
// the refusal is the parser's path error, naming the element and the path.
std::string GrabRun(const std::string& xml, QUORVANE_JOB& j) {
  Request request(xml);
  const auto* grab = dynamic_cast<const job::qvn__GrabJob*>(request.Job());
  if (grab == nullptr) return "unreadable " + std::to_string(request.Error());
  // The grab's source is not parsed here, so the kind of source that the destinations depend on is
  // set by hand.
  j.source.code = kSourceCodeGrabOfClip;
  try {
    // The last argument is a destination with default values, so whatever the job keeps comes from
    // the request or from the parser. Errors other than a ParsingError are not caught and fail the
    // test.
    COvxGbSOAPParser::ProcessGrabDestinations(*grab, j, QUORVANE_DESTINATION());
  } catch (const ParsingError& e) {
    return "refused " + std::to_string(e.Code()) + ": " + e.what();
  }
  return "ok";
}

// Crosses each element that can name a path with each kind of path, so that a new element is
// covered for all paths by one added row. Every pair must either be refused in the same words or
// keep exactly the expected path.
TEST(RequestPaths, EveryElementThatNamesAPathStaysInTheRoots) {
  reqtest::RequestRoot root;
  jobsv2::RecordingNLEProcessorFactory factory;
  const std::string r = root.Root().string();
  // Creates the drive folder C along with its media folder; the links below are made inside it and
  // need it to exist.
  std::filesystem::create_directories(root.Root() / "C" / "media");
  // This link lies in drive C but leads outside it. A path through it looks harmless as text, so
  // it is refused only if links are followed.
  std::filesystem::create_directory_symlink(root.Dir().Path(), root.Root() / "C" / "linked");
  // The target is relative and is resolved from the link's own folder, so C/inner leads to C/media
  // and stays in the drive. The accepted path is kept as named, not replaced by the link's target.
  std::filesystem::create_directory_symlink("media", root.Root() / "C" / "inner");
  const struct {
    const char* name;
    std::string path;
    std::string kept;  // the path the job keeps; empty: refused
  } paths[] = {
      {"drive path", "C:\\media\\x", "C:\\media\\x"},
      {"UNC path of a mapped share", "\\\\fixtures\\out\\x", "\\\\fixtures\\out\\x"},
      {"UNC path of an unmapped share", "\\\\nowhere\\out\\x", ""},
      {"absolute POSIX path outside the roots", "/etc/cron.d/x", ""},
      {"POSIX path inside a drive folder of the root", r + "/C/media/x", r + "/C/media/x"},
      {"POSIX path in the root but in no drive", r + "/registry/x", ""},
      {"POSIX path of a mapped share", "/out/x", "/out/x"},
      {"'..' climbing out of a drive", "C:\\media\\..\\..\\registry\\x", ""},
      {"'..' climbing out of a POSIX root", r + "/C/../../x", ""},
      {"'..' climbing out of a share", "/out/../etc/x", ""},
      {"'..' staying inside", r + "/C/media/../in/x", r + "/C/in/x"},
      {"relative path", "media\\x", ""},
      {"folder link out of a drive", "C:\\linked\\x", ""},
      {"POSIX path through a link out of a drive", r + "/C/linked/x", ""},
      {"link staying inside its drive", "C:\\inner\\x", "C:\\inner\\x"},
      {"'..' climbing out of a share named by a macro", "\\\\%HOSTNAME\\out\\..\\..\\x", ""},
      {"ftp address", "ftp://u:p@127.0.0.1/../x", "ftp://u:p@127.0.0.1/../x"},
      {"publishing point", "http://u:p@127.0.0.1:8080/live/pp.isml/x", "http://u:p@127.0.0.1:8080/live/pp.isml/x"},
      {"publishing point over TLS", "HTTPS://u:p@h/pp.isml/x", "HTTPS://u:p@h/pp.isml/x"},
  };
  // The form a folder takes once accepted: closed with the separator it already uses. "C:\media\x"
  // gets a backslash and "/out/x" a slash; ftp addresses get a slash in any case.
  const auto folderOf = [](const std::string& kept) {
    if (kept.rfind("ftp://", 0) == 0) return kept + "/";
    return kept + (kept.find('\\') != std::string::npos ? '\\' : '/');
  };
  // Anything with "://" counts as a network address, which covers the ftp and both
  // publishing-point rows.
  const auto network = [](const std::string& p) { return p.find("://") != std::string::npos; };
  const auto separatorOf = [](const std::string& p) { return std::string(1, p.find('\\') != std::string::npos ? '\\' : '/'); };
  // The path less its last step, and that step as a file name's folder part.
  const auto head = [](const std::string& p) { return p.substr(0, p.find_last_of("\\/") + 1); };
  const auto tail = [](const std::string& p) { return p.substr(p.find_last_of("\\/") + 1); };
  // The ns2 prefix is declared on the element itself because the xsi:type inside it uses that
  // prefix.
  const std::string ref = "<Referencings xmlns:ns2=\"http://www.vrksystems.example/XMLSchema/Referencing/\">"
                          "<Referencing xsi:type=\"ns2:VrkEDLReferencing\">";
  const std::string refEnd = "</Referencing></Referencings>";
  const std::string grabSource =
      "<Source><Media xsi:type=\"entities:SourceMediaClip\" qzlId=\"42D\"><Server><GigE><IPAddress1>127.0.0.1"
      "</IPAddress1></GigE></Server></Media></Source>";
  // Captures by reference, so grabSource has to outlive it; both live to the end of the test.
  const auto grabJob = [&](const std::string& media) {
    return "<job" + kNs + " xsi:type=\"qvn:GrabJob\"><CreationDateTime>2026-12-27T10:00:00Z</CreationDateTime>" +
           grabSource + media + "</job>";
  };
  const std::string encoded = File("path=\"/out\"", "", "<Format xsi:type=\"entities:FormatFileEncoderProfile\"/>");
  // Each row builds a request around one path, reads back what was kept and says what that should
  // be. subject has to match the element named in the refusal, which is why several rows share
  // one: the same element can get its folder from the path or from the file name.
  const struct {
    const char* subject;
    bool grab;     // a grab job's destinations, else a transfer
    bool network;  // a network address is a valid value of the element
    // Receives a path from the table above and returns the whole request. All other paths in that
    // request are acceptable ones, so a refusal can only be about the path under test.
    std::function<std::string(const std::string&)> request;
    // What the job keeps, and what that must be for the path kept.
    std::function<std::string(const QUORVANE_JOB&)> got;
    // Receives the path the job should keep and turns it into the text got must return. It is used
    // for accepted paths alone.
    std::function<std::string(const std::string&)> want;
  } elements[] = {
      {"SourceMediaFile/location", false, true,
       [&](const std::string& p) {
         // The extension is added to the path, so the last step is a file name; want adds the same
         // one to the path kept.
         return Transfer("<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\" "
                         "location=\"" + p + ".mxf\"/></Source>",
                         File("path=\"/out\""));
       },
       [](const QUORVANE_JOB& j) { return j.source.path.GetPath(); },
       [](const std::string& k) { return k + ".mxf"; }},
      {"SourceMediaFile/MetadataSourcePath", false, true,
       [&](const std::string& p) {
         // The media file itself is valid and only the metadata path varies, so a refusal has to
         // name MetadataSourcePath.
         return Transfer("<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\" "
                         "location=\"/media/in.mxf\"><Metadata xsi:type=\"entities:MetadataSourceCustom\">"
                         "<MetadataSourcePath location=\"" + p + ".xml\"/></Metadata></Media></Source>",
                         File("path=\"/out\""));
       },
       [](const QUORVANE_JOB& j) { return j.source.xmlMetadataPath; }, [](const std::string& k) { return k + ".xml"; }},
      {"SourceGraphicalSequence/Location", false, true,
       [&](const std::string& p) {
         return Transfer("<Source xsi:type=\"entities:SourceGraphicalSequence\" location=\"" + p + ".tga\"/>", encoded);
       },
       [](const QUORVANE_JOB& j) { return j.source.path.GetPath(); }, [](const std::string& k) { return k + ".tga"; }},
      {"SourceGraphicalSequence/SourceAudio/Location", false, true,
       [&](const std::string& p) {
         // The picture sequence has a fixed valid location here; the sound file beside it must be
         // held to the roots on its own account.
         return Transfer("<Source xsi:type=\"entities:SourceGraphicalSequence\" location=\"/media/s.tga\"><Audio "
                         "location=\"" + p + ".wav\" use=\"Activate\"/></Source>",
                         encoded);
       },
       [](const QUORVANE_JOB& j) { return j.graphicalSource.audioFile; }, [](const std::string& k) { return k + ".wav"; }},
      {"SourceAudio/@location", false, true,
       [&](const std::string& p) {
         return Transfer("<Source xsi:type=\"entities:SourceAudio\" location=\"" + p + ".wav\"/>", File("path=\"/out\""));
       },
       [](const QUORVANE_JOB& j) { return j.source.path.GetPath(); }, [](const std::string& k) { return k + ".wav"; }},
      {"SourceAudio/Picture/@location", false, true,
       [&](const std::string& p) {
         return Transfer("<Source xsi:type=\"entities:SourceAudio\" location=\"/media/a.wav\"><Picture location=\"" + p +
                             ".png\" use=\"Activate\"/></Source>",
                         File("path=\"/out\""));
       },
       [](const QUORVANE_JOB& j) { return j.graphicalSource.pictureOrColour; },
       [](const std::string& k) { return k + ".png"; }},
      {"SourceEDL/edl/mediaitem/file", false, true,
       [&](const std::string& p) {
         // The path is element text deep inside the edit list and not an attribute, and has to be
         // found and judged there as well.
         return Transfer("<Source xsi:type=\"entities:SourceEDL\"><vrkedl:edl version=\"1\"><vrkedl:edit "
                         "type=\"timeline\"><vrkedl:editinfo><vrkedl:name>cut</vrkedl:name></vrkedl:editinfo>"
                         "<vrkedl:track type=\"video\"><vrkedl:element><vrkedl:media><vrkedl:mediaitem><vrkedl:file>" +
                             p + ".mxf</vrkedl:file></vrkedl:mediaitem></vrkedl:media><vrkedl:insertion>0"
                             "</vrkedl:insertion><vrkedl:duration>50</vrkedl:duration></vrkedl:element></vrkedl:track>"
                             "</vrkedl:edit></vrkedl:edl><BackupMode>Flatten</BackupMode></Source>",
                         File("path=\"/out\""));
       },
       // The edit keeps its text; a path let through is in it as named.
       [](const QUORVANE_JOB& j) { return j.edlText.find(".mxf</") != std::string::npos ? "kept" : "lost"; },
       [](const std::string&) { return "kept"; }},
      {"DestFile/@path", false, true,
       [&](const std::string& p) { return Transfer(kClipSource, File("path=\"" + p + "\"")); },
       [](const QUORVANE_JOB& j) { return Dest(j, 0).szPath; }, folderOf},
      {"DestFile/@path", false, true,  // the folder part of the file name
       [&](const std::string& p) {
         // Moves the last step of the path into the file name, always with a backslash after it.
         // For "/out/x" that is path "/out/" and filename "x\%NAME", and the job must still end up
         // with "/out/x/". Judging the path attribute alone would miss what the name adds.
         return Transfer(kClipSource, File("path=\"" + head(p) + "\" filename=\"" + tail(p) + "\\%NAME\""));
       },
       // A network address keeps the file name's separator.
       [](const QUORVANE_JOB& j) { return Dest(j, 0).szPath; },
       [&](const std::string& k) { return network(k) ? k + "\\" : folderOf(k); }},
      {"MetadataOutputFile/@path", false, false,
       [&](const std::string& p) {
         // The path ends as a folder with the name and its suffix behind it: "/out/x" gives
         // "/out/x/side.vrk.xml".
         return Transfer(kFileSource, File("path=\"/out\"", "<MetadataOutputFile path=\"" + p + "\" filename=\"side\"/>"));
       },
       [](const QUORVANE_JOB& j) { return Dest(j, 0).metadataHandler.GetMetadataPath(); },
       [&](const std::string& k) { return folderOf(k) + "side.vrk.xml"; }},
      {"AutoGrab/Media/@path", false, true,
       [&](const std::string& p) {
         return Transfer(kFileSource, File("path=\"/out\""),
                         "<AutoGrab intervalInFields=\"25\"><Media path=\"" + p + "\" filename=\"g\"/></AutoGrab>");
       },
       [](const QUORVANE_JOB& j) { return j.autograb ? j.autograb->requestFolder.Text() : "none"; }, folderOf},
      {"AutoGrab/Media/@path", false, true,  // a destination's grabs
       [&](const std::string& p) {
         return Transfer(kFileSource, File("path=\"/out\"", "<AutoGrab><Medias path=\"" + p +
                                                                "\"/><Interval xsi:type=\"entities:IntervalInFields\" "
                                                                "value=\"50\"/></AutoGrab>"));
       },
       [](const QUORVANE_JOB& j) { return Dest(j, 0).autograb ? Dest(j, 0).autograb->requestFolder.Text() : "none"; }, folderOf},
      {"Media/@path", true, true, [&](const std::string& p) { return grabJob("<Media path=\"" + p + "\"/>"); },
       [](const QUORVANE_JOB& j) { return Dest(j, 0).szPath; }, folderOf},
      {"Media/@path", true, true,  // the folder part of a grab's file name
       [&](const std::string& p) {
         // The same split as for a file destination, this time with a grab's name mask behind the
         // folder step.
         return grabJob("<Media path=\"" + head(p) + "\" filename=\"" + tail(p) + "\\g-%n\"/>");
       },
       [](const QUORVANE_JOB& j) { return Dest(j, 0).szPath; },
       [&](const std::string& k) { return network(k) ? k + "\\" : folderOf(k); }},
      {"EDLTargetPath/@path", false, false,
       [&](const std::string& p) {
         // The target path is not kept in the job's fields but goes into the text handed to the
         // processor factory, so this row and the next read the factory's latest text and ignore
         // the job.
         return Transfer(kFileSource, File("path=\"/out\"", ref + "<EDLTargetPath path=\"" + p + "\"/>" + refEnd));
       },
       [&](const QUORVANE_JOB&) { return factory.Texts().empty() ? "none" : factory.Texts().back(); },
       [&](const std::string& k) { return "<NLE name='Vrk EDL' isActive='true'><EDLTargetPath isActive='true' "
                                          "doOverwrite='false' >" + folderOf(k) + "</EDLTargetPath></NLE>"; }},
      {"EDLTargetPath/@path", false, false,  // the folder part of the file name
       [&](const std::string& p) {
         // Unlike the other split rows, this one joins name and folder with the path's own
         // separator, so "C:\media\x" gives the file name "x\cut".
         return Transfer(kFileSource, File("path=\"/out\"", ref + "<EDLTargetPath path=\"" + head(p) + "\" filename=\"" +
                                                                tail(p) + separatorOf(p) + "cut\"/>" + refEnd));
       },
       [&](const QUORVANE_JOB&) { return factory.Texts().empty() ? "none" : factory.Texts().back(); },
       // The name follows its folder as a file: no separator after it.
       [&](const std::string& k) { return "<NLE name='Vrk EDL' isActive='true'><EDLTargetPath isActive='true' "
                                          "doOverwrite='false' >" + folderOf(k) + "cut</EDLTargetPath></NLE>"; }},
  };
  for (const auto& e : elements) {
    for (const auto& c : paths) {
      // Elements that take no network address are not tried with one. Nothing is claimed here
      // about how such a request ends.
      if (!e.network && network(c.path)) continue;
      SCOPED_TRACE(std::string(e.subject) + ", " + c.name);
      QUORVANE_JOB j;
      // The job's starter owns the editing-system processors the parser makes.
      const struct FreeProcessors {
        QUORVANE_JOB& job;
        // Runs on every way out of the loop body: the continue after a refusal, the early return
        // of a failed assertion and the normal end. It is declared after j and so destroyed before
        // it, while the destinations still exist.
        ~FreeProcessors() {
          for (auto& d : job.Dests) {
            delete d.nleProcessor;
            // Leaves no pointer to the freed processor in the job, which lives a moment longer.
            d.nleProcessor = nullptr;
          }
        }
      } freeProcessors{j};
      const std::string xml = e.request(c.path);
      // The factory is shared by all pairs and keeps collecting texts, which is why the rows that
      // read it take the last one.
      const std::string outcome = e.grab ? GrabRun(xml, j) : ::Run(xml, j, &factory);
      if (c.kept.empty()) {
        // Only the start is compared, up to the opening quote, because the path that follows
        // differs by element: some add an extension, others a closing separator.
        const std::string start = "refused 30011: [" + std::string(e.subject) + "] has an invalid value; " +
                                  jobsv2::kPathRefusal + ": \"";
        EXPECT_EQ(outcome.substr(0, start.size()), start) << outcome;
        // The refusal must also tell the operator which table a missing share belongs in, and that
        // table lies in this test's own root.
        EXPECT_NE(outcome.find("goes into " + (root.Root() / "unc-shares.conf").string()), std::string::npos) << outcome;
        continue;
      }
      // Stops at the first pair that is refused wrongly and prints its request, since got would
      // otherwise read a destination that may not exist.
      ASSERT_EQ(outcome, "ok") << xml;
      EXPECT_EQ(e.got(j), e.want(c.kept));
    }
  }
}

// The refusal names the path refused and the share table its share's mount
// point goes into.
TEST(RequestPaths, RefusalNamesThePathAndTheShareTable) {
  reqtest::RequestRoot root;
  QUORVANE_JOB j;
  // Sent without a closing separator but refused with one: "/srv/media/x" is shown as
  // "/srv/media/x/", because the path is completed as a folder before it is judged.
  EXPECT_EQ(::Run(Transfer(kClipSource, File("path=\"/srv/media/x\"")), j),
            Refused(30011, "DestFile/@path",
                    std::string(jobsv2::kPathRefusal) + ": \"/srv/media/x/\" (a share's mount point goes into " +
                        (root.Root() / "unc-shares.conf").string() + ")"));
  // Called directly, the text holds the path exactly as passed in, with nothing completed or
  // resolved.
  EXPECT_EQ(jobsv2::PathRefusalText("C:\\..\\x"),
            std::string(jobsv2::kPathRefusal) + ": \"C:\\..\\x\" (a share's mount point goes into " +
                (root.Root() / "unc-shares.conf").string() + ")");
  // A refused address holding a password shows it masked.
  EXPECT_EQ(jobsv2::PathRefusalText("ab://%[ftp://u:pw@h/x"),
            std::string(jobsv2::kPathRefusal) + ": \"ab://%[ftp://u:*****@h/x\" (a share's mount point goes into " +
                (root.Root() / "unc-shares.conf").string() + ")");
}

}  // namespace

// The wrapper profile's audio layout and writer choices reach the writer
// configuration; a profile that names none gives the defaults (stereo pairs,
// broadcast-wave headers, the maker's own writer).
TEST(RequestFormats, WrapperProfileChoicesReachTheWriterConfiguration) {
  reqtest::RequestRoot root;
  const struct {
    const char* name;
    const char* cfg;
    // The writer configuration expected after both conversion steps. bwave and channels are kept
    // apart because they are checked on the settings in between.
    qvn::jobio::WriterConfig want;
    bool bwave;
    const char* channels;
  } cases[] = {
      {"defaults", "", [] { qvn::jobio::WriterConfig c; c.bStereo = true; c.nWriterType = 1; c.nWrapperType = qvn::media::WrapperTypeOf(20); return c; }(),
       true, ""},
      {"every item",
       "<VrkWrapperCfg><Stereo>false</Stereo><ChannelsOut>1,2</ChannelsOut><BroadcastWaveHeaders>0</BroadcastWaveHeaders>"
       "<AudioEndianness>big</AudioEndianness><ClosedCaptionPolicy>Keep</ClosedCaptionPolicy><WriterType>Other</WriterType>"
       "</VrkWrapperCfg>",
       [] {
         // Items not set here are expected at their initial values. In this row that covers
         // bStereo and nWriterType, since the profile asks for no stereo and for another writer.
         qvn::jobio::WriterConfig c;
         c.bBigEndianAudio = c.bKeepCaptions = true;
         // 20 is the code of WAV, the type both profiles name.
         c.nWrapperType = qvn::media::WrapperTypeOf(20);
         return c;
       }(),
       false, "1,2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QUORVANE_JOB j;
    const std::string format =
        std::string("<Format xsi:type=\"entities:FormatFileWrapperProfile\"><VrkWrapper xsi:type=\"WAV\">") + c.cfg +
        "</VrkWrapper></Format>";
    // The options are worth reading only if the request went through, so a refusal ends the test
    // here.
    ASSERT_EQ(::Run(Transfer(kFileSource, File("path=\"/out\"", "", format)), j), "ok");
    qvn::jobio::DestinationWrapperSettings settings;
    // The wrapper type is held as the destination's target format, apart from the wrapper options
    // copied next, so it is carried over by hand; the writer configuration checked below needs it.
    settings.nWrapperType = Dest(j, 0).fileSettings.targetFormat;
    qvn::jobmodel::CopyWrapperOptions(Dest(j, 0).fileSettings.wrapper, settings);
    // Headers are on unless the profile switches them off. It does so with "0" while Stereo uses
    // "false", so both spellings must be read as off.
    EXPECT_EQ(settings.bBroadcastWaveHeaders, c.bwave);
    EXPECT_EQ(settings.sChannelsOut, c.channels);
    qvn::jobio::WriterConfig got;
    // Second step, from the destination's settings to the writer's. A choice lost in either step
    // shows up in the comparisons below.
    qvn::jobio::CopyWrapperSettingsToWriterConfig(settings, got);
    EXPECT_EQ(got.bStereo, c.want.bStereo);
    EXPECT_EQ(got.bBigEndianAudio, c.want.bBigEndianAudio);
    EXPECT_EQ(got.bKeepCaptions, c.want.bKeepCaptions);
    EXPECT_EQ(got.nWriterType, c.want.nWriterType);
    EXPECT_EQ(got.nWrapperType, c.want.nWrapperType);
  }
}

// A profile without its samples folder takes the program's "MXF Templates"
// folder from the settings the request is handled with.
TEST(RequestFormats, EncoderProfileTakesTheTemplatesFolderOfTheSettings) {
  reqtest::RequestRoot root;
  // The encoder configuration is empty, with no MXFSamplesPath, so the folder has to come from
  // somewhere else.
  const std::string profile =
      "<Format xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_dv.dll</DllName>"
      "<ResolutionMode/><VrkEncoderCfg/></VrkEncoder></Profile></Format>";
  Request request(Transfer(kFileSource, File("path=\"/a\"", "", profile)));
  const auto* transfer = dynamic_cast<const job::qvn__TransferJob*>(request.Job());
  ASSERT_NE(transfer, nullptr);
  // The same request is processed twice with different settings. A folder that was fixed in the
  // program or remembered from the first round would fail in the second.
  for (const std::string folder : {"/opt/quorvane/MXF Templates/", "/srv/other/MXF Templates/"}) {
    qvn::SettingsSnapshot settings;
    settings.mxfTemplatesPath = folder;
    QUORVANE_JOB j;
    // The job type is set ahead of the destinations, in the same order as in Run; the source
    // itself is not processed, as nothing below depends on it.
    j.jobType = COvxGbSOAPParser::GetTransferJobType(transfer->Source, transfer->Dests->Dest);
    // No factory is needed, but the argument has to be given to reach the settings behind it.
    // Callers that leave the settings out, as Run does, get the default ones.
    COvxGbSOAPParser::ProcessTransferDestinations(transfer->Dests->Dest, transfer->Dests->CommonMetadata, j,
                                                  nullptr, settings);
    ASSERT_TRUE(Dest(j, 0).profileSummary.has_value());
    // The folder must arrive unchanged, with the blank in its name and its closing slash.
    EXPECT_EQ(Dest(j, 0).profileSummary->samplesPath, folder);
  }
}
