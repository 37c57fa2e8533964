// Requests as clients send them, read by the generated readers and handed to
// the parser with the real job model: the job's fields are dumped and
// compared with a golden (tests/requests/*.golden; QVN_UPDATE_GOLDENS=1
// rewrites them), or the refusal is compared.
#include <gtest/gtest.h>

#include "platform/paths/paths.h"

#include <boost/lexical_cast.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "services/tests/RequestFixture.h"
#include "services/tests/RefusalFixture.h"
#include "jobs/model/QvnJob.h"
#include "jobs/model/QvnPath.h"
#include "services/OvxGbSOAPParser.h"
#include "services/ParsingError.h"
#include "testsupport/testsupport.h"
#include "toolbox/log/CodePage.h"

namespace {

using jobsv2::COvxGbSOAPParser;
using jobsv2::ParsingError;
using reqtest::kNs;
using reqtest::Request;

const std::string kRequestsDir = QVN_REQUEST_FIXTURES;

std::string Boundary(QvnJob::Timecode& t) {
  char date[TcDate::kTextLength + 1];
  t.Date().ToString(date, sizeof date);
  return std::to_string(t.GetFieldCount()) + " / " + (t.Date().IsNull() ? "-" : date) + " (" +
         std::to_string(t.Date().GetTotalFields()) + " fields)";
}

// The job fields the request parser writes, one per line.
std::string Dump(QUORVANE_JOB& j) {
  std::ostringstream o;
  o << "jobType " << j.jobType << "\nsrcCode " << j.source.code << "\ncodecMode " << j.codecMode << "\nsrcPath "
    << j.source.path.GetPath() << "\nsrcLocalPath " << j.source.path.GetLocalPath() << "\ntrain " << j.source.isTrain
    << "\ncamera " << j.camera << "\nsrcUmID " << j.source.umId << "\nsrcVarID "
    << std::string(reinterpret_cast<const char*>(j.source.rememberedVarId),
                   std::min<size_t>(sizeof j.source.rememberedVarId, std::strlen(reinterpret_cast<const char*>(
                                                                      j.source.rememberedVarId))))
    << " (" << j.source.rememberedVarIdLength << ")\n";
  const VrkMXFInfoEx& info = j.metaDataHandler.GetClipInfo();
  o << "clips " << info.GetClipInfoCount();
  VrkMXFClipInfo* cursor = nullptr;
  for (VrkMXFClipInfo* c = info.GetClipInfo(&cursor); c != nullptr; c = info.GetNextClipInfo(&cursor))
    o << " [" << c->m_wClipNumber << " " << c->m_cCamera << "]";
  o << "\nmetadataFromRequest " << j.metaDataHandler.HasClipInfo() << "\nnoMetadata " << j.source.hasNoMetadata
    << "\nmetadataPath " << j.source.xmlMetadataPath << "\nserialNb "
    << (j.updates.ovxSerialNb ? std::to_string(*j.updates.ovxSerialNb) : "-") << "\nuserNb "
    << (j.updates.ovxUserNb ? std::to_string(*j.updates.ovxUserNb) : "-") << "\nclipName "
    << j.updates.clipName.value_or("-") << "\nkeywords";
  for (const auto& k : j.updates.keywords) o << " [" << k.value_or("-") << "]";
  o << "\nrating " << (j.updates.rating ? std::to_string(*j.updates.rating) : "-") << "\nsrcOtherClipInfos "
    << j.source.otherClipInfosUtf8 << "\n";
  const GraphicalSourceSettings& g = j.graphicalSource;
  o << "graphical videoSystem " << g.videoSystem << " duration " << g.duration << " end " << g.imageCount
    << " guardbands " << g.guardbandIn << "/" << g.guardbandOut << " fillAndKey " << int(g.fillAndKeyEncoding)
    << " audio " << int(g.audioFlag) << " [" << g.audioFile << "] pictureOrFiller [" << g.pictureOrColour << "]\n";
  o << "edl mode " << j.edlBackupMode << " guardbands " << j.edlGuardbandIn << "/" << j.edlGuardbandOut << " kind "
    << j.edlKind << "\nedlText " << j.edlText << "\n";
  o << "shortIn " << Boundary(j.ShortIn()) << "\nshortOut " << Boundary(j.ShortOut()) << "\nprotectIn "
    << Boundary(j.ProtectIn()) << "\nprotectOut " << Boundary(j.ProtectOut()) << "\ngrab "
    << Boundary(j.boundaries.fieldTc) << "\ntcType " << j.timecodesType << " videoSystem " << int(j.videoSystem)
    << "\nmaxClipDuration " << j.DefaultBackupDurationMinutes << "\n";
  return o.str();
}

// Runs the parser the way the job service does for the request's kind; the
// dump of the job or the refusal.
std::string Parse(const std::string& xml) {
  Request request(xml);
  if (request.Job() == nullptr) return "unreadable " + std::to_string(request.Error());
  COvxGbSOAPParser parser;
  QUORVANE_JOB j;
  try {
    if (const auto* transfer = dynamic_cast<const job::qvn__TransferJob*>(request.Job())) {
      static const std::vector<job::entities__Dest*> kNone;
      const auto& dests = transfer->Dests ? transfer->Dests->Dest : kNone;
      COvxGbSOAPParser::CheckTransferRequest(transfer->Source, dests);
      j.jobType = COvxGbSOAPParser::GetTransferJobType(transfer->Source, dests);
      COvxGbSOAPParser::ProcessTransferSource(j, transfer->Source, parser);
    } else if (const auto* grab = dynamic_cast<const job::qvn__GrabJob*>(request.Job())) {
      j.jobType = QvnJobType::kGrabField;
      QUORVANE_DESTINATION templ;
      COvxGbSOAPParser::ProcessMediaSources(&templ, j, parser, grab->Source);
      COvxGbSOAPParser::ProcessGrabImages(j, grab->Image);
    } else {
      return "not a transfer or grab";
    }
  } catch (const ParsingError& e) {
    return "refused " + std::to_string(e.Code()) + ": " + e.what();
  } catch (const boost::bad_lexical_cast&) {
    return "numeric field";
  } catch (const std::exception& e) {
    return std::string("internal error: ") + e.what();
  }
  return Dump(j);
}

std::string Transfer(const std::string& source, const std::string& dests) {
  return "<job" + kNs + " xsi:type=\"qvn:TransferJob\"><CreationDateTime>2026-12-27T10:00:00Z</CreationDateTime>" +
         source + "<Dests>" + dests + "</Dests></job>";
}

std::string Clip(const std::string& attributes, const std::string& inner = "") {
  return "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaClip\" " + attributes +
         "><Server><GigE><IPAddress1>127.0.0.1</IPAddress1></GigE></Server>" + inner + "</Media></Source>";
}
const std::string kFile = "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\" "
                          "location=\"/media/in.mxf\"/></Source>";
std::string DestClip(const std::string& format) {
  return "<Dest xsi:type=\"entities:DestClip\"><Server/>" +
         (format.empty() ? "" : "<Format xsi:type=\"entities:" + format + "\"/>") + "</Dest>";
}
std::string DestFile(const std::string& format) {
  return "<Dest xsi:type=\"entities:DestFile\" path=\"/out\">" +
         (format.empty() ? "" : "<Format xsi:type=\"entities:" + format + "\"/>") + "</Dest>";
}
const std::string kAvid = "<Dest xsi:type=\"entities:DestAvidTM\"/>";
std::string Edl(const std::string& mode) {
  return "<Source xsi:type=\"entities:SourceEDL\"><vrkedl:edl version=\"1\"/>" +
         (mode.empty() ? "" : "<BackupMode>" + mode + "</BackupMode>") + "</Source>";
}

std::string Field(const std::string& dump, const std::string& name) {
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + " ", 0) == 0) return line.substr(name.size() + 1);
  }
  return "no " + name + " in: " + dump;
}

using reqtest::Refused;

TEST(RequestParser, ChecksAndJobTypesOfTransfers) {
  reqtest::RequestRoot root;
  const struct {
    std::string source, dests, outcome;  // a job type or the refusal
  } cases[] = {
      {Clip("qzlId=\"111A\""), "", Refused(30005, "Dests/Dest", "No destinations found in request")},
      {Clip("qzlId=\"111A\""), DestClip("FormatClipSameAsSource"), "4"},
      {Clip("qzlId=\"111A\""), DestClip("FormatClipSameAsSource") + DestClip("FormatClipSameAsSource"), "1"},
      {Clip("qzlId=\"111A\""), DestClip("FormatClipSameAsDest"), "1"},
      {Clip("qzlId=\"111A\""), DestFile("FormatFileWrapperProfile"), "1"},
      {Clip("qzlId=\"111A\""), kAvid, "2"},
      {Clip("qzlId=\"111A\""), DestClip(""),
       Refused(30005, "DestClip/Format", "DestClip is missing Format specification")},
      {Clip("qzlId=\"111A\""), DestClip("FormatClipEncoderProfileCollection"),
       Refused(30003, "Dests/DestClip/Format=FormatClipEncoderProfileCollection", "")},
      {Clip("qzlId=\"111A\""), DestFile("FormatFileSameAsSource"),
       Refused(30011, "Dests/DestClip/Format", "FormatFileSameAsSource invalid with SourceMediaClip")},
      {Clip("qzlId=\"111A\""), DestFile("FormatFileEncoderProfileCollection"),
       Refused(30003, "FormatFileEncoderProfileCollection", "")},
      {Clip("qzlId=\"111A\""), DestFile(""),
       Refused(30005, "DestFile/Format", "DestFile is missing Format specification")},
      {kFile, DestClip("FormatClipSameAsDest"), "0"},
      {kFile, DestClip("FormatClipSameAsSource"), "3"},
      {kFile, DestFile("FormatFileWrapperProfile"), "9"},
      {kFile, DestFile("FormatFileSameAsSource"), Refused(30003, "FormatFileSameAsSource", " for FileDest")},
      {kFile, kAvid, "2"},
      {Edl("Flatten"), DestFile("FormatFileWrapperProfile"), "11"},
      {Edl(""), DestFile("FormatFileWrapperProfile"), "11"},
      {Edl("Short"), DestFile("FormatFileWrapperProfile"), "12"},
      {Edl("Short"), DestClip("FormatClipSameAsDest"), Refused(30003, "Dests/Dest", "Can't use destclip for EDL backup")},
      {Edl("Flatten"), kAvid, Refused(30003, "SourceEDL with dest NOT DestFile or DestClip", "")},
      {"<Source xsi:type=\"entities:MediaSources\"/>", DestFile("FormatFileWrapperProfile"),
       Refused(30005, "SourceMedias/Media", "No Media nodes found in SourceMedias")},
      {"<Source xsi:type=\"entities:SourceGraphicalSequence\"/>", DestFile("FormatFileSameAsSource"),
       Refused(30003, "FormatFileSameAsSource not implemented for FileDest", "")},
      {"<Source xsi:type=\"entities:SourceAudio\" location=\"/media/a.wav\"/>", DestFile("FormatFileWrapperProfile"),
       "11"},
  };
  for (const auto& c : cases) {
    const std::string out = Parse(Transfer(c.source, c.dests));
    const std::string got = out.rfind("refused", 0) == 0 ? out : Field(out, "jobType");
    EXPECT_EQ(got, c.outcome) << c.source << "\n" << c.dests;
  }
}

TEST(RequestParser, ServerClipIdentities) {
  reqtest::RequestRoot root;
  const std::string to = DestClip("FormatClipSameAsSource");
  const struct {
    std::string attributes, field, expected;
  } cases[] = {
      {"qzlId=\"111A\"", "clips", "1 [111 A]"},
      {"qzlId=\"111A\"", "train", "0"},
      {"qzlId=\"000B\"", "train", "1"},
      {"qzlId=\"000B\"", "srcPath", "ftp://vrk:Kp4%25@127.0.0.1:21/Seq/000000B.TRN"},
      {"qzlId=\"111G\"", "", Refused(30011, "SourceMediaClip/qzlId", "SrcCam is not in the range A to F")},
      {"qzlId=\"ABC\"", "", "numeric field"},
      {"qzlId=\"70000A\"", "",
       Refused(30011, "SourceMediaClip/qzlId", "The clip number must be from 0 to 65535")},
      {"qzlId=\"\"", "", "internal error: SourceMediaClip/qzlId is empty"},
      {"umId=\"AB12CD34\"", "srcUmID", "AB12CD34"},
      {"umId=\"AB12CD34\"", "srcPath", "ftp://vrk:Kp4%25@127.0.0.1:21/Id/Louth/AB12CD34.CLP"},
      {"varId=\"" + std::string(32, 'v') + "\"", "srcVarID", std::string(32, 'v') + " (32)"},
      {"varId=\"var-1\"", "srcVarID", "var-1 (5)"},
      {"materialId=\"M\"", "", Refused(30005, "SourceMediaClip/qzlId or umId or varId", "")},
      {"qzlId=\"12C\" essence=\"LongGOP\"", "codecMode", "1"},
      {"qzlId=\"12C\" essence=\"7\"", "", Refused(30001, "MediaSources/MediaClip/Essence", "")},
      {"qzlId=\"12C\" essence=\"Low\"", "",
       Refused(30003, "MediaSources/MediaClip/Essence=Low", "  Quorvane can only use Intra and LongGOP at this point.")},
  };
  for (const auto& c : cases) {
    const std::string out = Parse(Transfer(Clip(c.attributes), to));
    EXPECT_EQ(c.field.empty() ? out : Field(out, c.field), c.expected) << c.attributes;
  }
  const std::string noGige = Transfer(
      "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaClip\" qzlId=\"1A\">"
      "<Server/></Media></Source>",
      to);
  EXPECT_EQ(Parse(noGige), Refused(30005, "SourceMediaClip/Server/GigE", ""));
}

TEST(RequestParser, SourcePathsStayInTheirRootsAndTheLocalCodePage) {
  reqtest::RequestRoot root;
  SetAnsiCodePage(1252);
  const std::string to = DestFile("FormatFileWrapperProfile");
  auto file = [&](const std::string& location) {
    return Parse(Transfer("<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\" "
                          "location=\"" + location + "\"/></Source>", to));
  };
  EXPECT_EQ(Field(file("C:\\media\\in.mxf"), "srcLocalPath"), (root.Root() / "C/media/in.mxf").string());
  EXPECT_EQ(Field(file("C:\\media\\in.mxf"), "srcPath"), "C:\\media\\in.mxf");
  EXPECT_EQ(file("C:\\media\\..\\..\\..\\etc\\passwd"),
            Refused(30011, "SourceMediaFile/location",
                    "The path leaves its drive or share, or names a share this machine does not know: "
                    "\"C:\\media\\..\\..\\..\\etc\\passwd\" (a share's mount point goes into " +
                        qvn::platform::UncShareTable().string() + ")"));
  EXPECT_EQ(file("/media/\xE6\x97\xA5\xE6\x9C\xAC.mxf"), Refused(30011, "SourceMediaFile path", " is not in local charset"));
  EXPECT_EQ(Field(file("/media/caf\xC3\xA9.mxf"), "srcPath"), "/media/caf\xC3\xA9.mxf");
  EXPECT_EQ(Parse(Transfer("<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\"/>"
                           "</Source>", to)),
            Refused(30005, "SourceMediaFile/location", ""));
  EXPECT_EQ(Parse(Transfer("<Source xsi:type=\"entities:SourceAudio\" location=\"/media/a.wav\"><Filler color=\"#1234\"/>"
                           "</Source>", to)),
            "refused 30000: Error parsing SourceAudio/Filler/Color invalid format (require #xxxxxx)");
  EXPECT_EQ(Parse(Transfer("<Source xsi:type=\"entities:SourceAudio\" location=\"/media/a.wav\"><Filler color=\"GG0000\"/>"
                           "</Source>", to)),
            Refused(30011, "Color not in hex format #xxxxxx", ""));
}

std::string ReadGolden(const std::string& name) {
  std::ifstream in(kRequestsDir + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RequestParser, WholeRequestsMatchTheirGoldens) {
  reqtest::RequestRoot root;
  SetAnsiCodePage(1252);
  const bool update = std::getenv("QVN_UPDATE_GOLDENS") != nullptr;
  for (const char* name : {"transfer-clip", "transfer-file", "transfer-edl", "transfer-graphics", "transfer-audio",
                           "grab-train", "grab-clip-partial"}) {
    SCOPED_TRACE(name);
    const std::string request = ReadGolden(std::string(name) + ".xml");
    ASSERT_FALSE(request.empty());
    const std::string dump = Parse(request);
    if (update) {
      std::ofstream(kRequestsDir + "/" + name + ".golden") << dump;
      continue;
    }
    EXPECT_EQ(dump, ReadGolden(std::string(name) + ".golden"));
  }
}

}  // namespace
