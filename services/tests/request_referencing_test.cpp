// Referencing of file destinations and the destination of a Reference
// request, against the recording NLE processor factory.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "RequestFixture.h"
#include "services/tests/RefusalFixture.h"
#include "jobs/model/QvnJob.h"
#include "services/NleProcessorFactory.h"
#include "services/OvxGbSOAPParser.h"
#include "services/ParsingError.h"
#include "services/testdoubles/RecordingNLEProcessorFactory.h"

namespace {

using jobsv2::COvxGbSOAPParser;
using jobsv2::ParsingError;
using reqtest::Request;

const std::string kNs2 = " xmlns:ns2=\"http://www.vrksystems.example/XMLSchema/Referencing/\"";
const std::string kFileSource =
    "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\" "
    "location=\"/media/in.mxf\"/></Source>";

std::string Referencing(const std::string& kind, const std::string& attributes = "",
                        const std::string& inner = "<EDLTargetPath path=\"/edl/\"/>") {
  return "<Referencing xsi:type=\"ns2:" + kind + "\" " + attributes + ">" + inner + "</Referencing>";
}

std::string Job(const std::string& kind, const std::string& dests) {
  return "<job" + reqtest::kNs + kNs2 + " xsi:type=\"qvn:" + kind +
         "\"><CreationDateTime>2026-12-27T10:00:00Z</CreationDateTime>" + kFileSource + "<Dests>" + dests +
         "</Dests></job>";
}

std::string FileDest(const std::string& referencings) {
  return "<Dest xsi:type=\"entities:DestFile\" path=\"/out/\"><Format xsi:type=\"entities:FormatFileWrapperProfile\">"
         "<VrkWrapper xsi:type=\"MXFOP1aWrapper\"/></Format><Referencings>" +
         referencings + "</Referencings></Dest>";
}

std::string ReferenceDest(const std::string& attributes, const std::string& referencings) {
  return "<Dest xsi:type=\"entities:DestReferencing\" " + attributes + "><Referencings>" + referencings +
         "</Referencings></Dest>";
}

using reqtest::Refused;

// Transfer and Reference jobs through the parser as the job service runs it.
std::string RunParser(const std::string& xml, QUORVANE_JOB& j, jobsv2::INLEProcessorFactory* nle) {
  Request request(xml);
  if (request.Job() == nullptr) return "unreadable " + std::to_string(request.Error());
  COvxGbSOAPParser parser;
  try {
    if (const auto* transfer = dynamic_cast<const job::qvn__TransferJob*>(request.Job())) {
      j.jobType = COvxGbSOAPParser::GetTransferJobType(transfer->Source, transfer->Dests->Dest);
      COvxGbSOAPParser::ProcessTransferSource(j, transfer->Source, parser);
      COvxGbSOAPParser::ProcessTransferDestinations(transfer->Dests->Dest, transfer->Dests->CommonMetadata, j, nle);
    } else if (const auto* reference = dynamic_cast<const job::qvn__ReferenceJob*>(request.Job())) {
      j.jobType = QvnJobType::kReferencing;
      COvxGbSOAPParser::ProcessReferenceDestinations(reference->Dests->Dest, reference->Dests->CommonMetadata, j,
                                                     nle);
    } else {
      return "unexpected kind";
    }
  } catch (const ParsingError& e) {
    return "refused " + std::to_string(e.Code()) + ": " + e.what();
  } catch (const std::exception& e) {
    return std::string("internal error: ") + e.what();
  }
  return "ok";
}

class Referencings : public ::testing::Test {
 protected:
  reqtest::RequestRoot root;

  struct Case {
    const char* name;
    std::string xml;
    std::string outcome;
    std::function<void(const QUORVANE_JOB&)> check;
  };
  void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      QUORVANE_JOB j;
      const std::string outcome = RunParser(c.xml, j, m_factory.get());
      if (c.check && outcome == c.outcome) c.check(j);
      // The processors are the job's until its end, when the job initiator releases them.
      for (QUORVANE_DESTINATION& d : j.Dests) {
        delete d.nleProcessor;
        d.nleProcessor = nullptr;
      }
      EXPECT_EQ(outcome, c.outcome);
    }
  }

  std::shared_ptr<jobsv2::RecordingNLEProcessorFactory> m_factory =
      std::make_shared<jobsv2::RecordingNLEProcessorFactory>();
};

NleKind TypeOfFirst(const QUORVANE_JOB& j) {
  const auto* processor = j.Dests.front().nleProcessor;
  return processor ? processor->GetNLEType() : NleKind::kNone;
}

TEST_F(Referencings, FileDestinations) {
  RunCases({
      {"one Avid referencing gives the destination its processor",
       Job("TransferJob", FileDest(Referencing("AvidWebServicesReferencing"))), "ok",
       [](const QUORVANE_JOB& j) {
         ASSERT_EQ(j.Dests.size(), 1u);
         EXPECT_EQ(TypeOfFirst(j), NleKind::kAvid);
         EXPECT_FALSE(j.bReferencingType4);
       }},
      {"a Tolvo referencing marks the job", Job("TransferJob", FileDest(Referencing("TolvoReferencing", "", ""))),
       "ok", [](const QUORVANE_JOB& j) { EXPECT_TRUE(j.bReferencingType4); }},
      {"two referencings", Job("TransferJob", FileDest(Referencing("AdobeReferencing") + Referencing("AdobeReferencing"))),
       Refused(30003, "Referencing", "Quorvane accepts at most one Referencings/Referencing per Dest/DestFile"), nullptr},
      {"a deactivated referencing still makes the file destination",
       Job("TransferJob", FileDest(Referencing("AvidWebServicesReferencing", "generation=\"Deactivate\""))), "ok",
       [](const QUORVANE_JOB& j) {
         ASSERT_EQ(j.Dests.size(), 1u);
         EXPECT_EQ(j.Dests.front().nleProcessor, nullptr);
       }},
      {"a fault of the configuration", Job("TransferJob", FileDest(Referencing("AvidWebServicesReferencing",
                                                                               "referencingMode=\"After\""))),
       Refused(30011, "Referencing", "ReferencingMode is not auto"), nullptr},
  });
  ASSERT_FALSE(m_factory->Texts().empty());
  EXPECT_EQ(m_factory->Texts().front(),
            "<NLE name='Avid' isActive='true'><EDLTargetPath isActive='true' doOverwrite='false' >/edl/</EDLTargetPath>"
            "</NLE>");
}

TEST_F(Referencings, AStatusOfTheNleExportBecomesAnInvalidValue) {
  m_factory->FailWith(NLEStatus(0, "check-in refused"));
  QUORVANE_JOB j;
  const std::string outcome =
      RunParser(Job("TransferJob", FileDest(Referencing("AdobeReferencing"))), j, m_factory.get());
  EXPECT_EQ(outcome.rfind("refused 30011: ", 0), 0u) << outcome;
  EXPECT_NE(outcome.find("check-in refused"), std::string::npos) << outcome;
}

TEST_F(Referencings, WithoutAnNleExportReferencingIsRefused) {
  QUORVANE_JOB j;
  EXPECT_EQ(RunParser(Job("TransferJob", FileDest(Referencing("AdobeReferencing"))), j, nullptr),
            Refused(30003, "Referencings", "Referencing is not supported by this server"));
}

TEST_F(Referencings, ReferenceDestinations) {
  const std::string avid = Referencing("AvidWebServicesReferencing");
  RunCases({
      {"policy absent is overwrite", Job("ReferenceJob", ReferenceDest("", avid)), "ok",
       [](const QUORVANE_JOB& j) {
         ASSERT_EQ(j.Dests.size(), 1u);
         EXPECT_EQ(TypeOfFirst(j), NleKind::kAvid);
         EXPECT_TRUE(j.Dests.front().bCompulsory);
       }},
      {"continue on error is not compulsory",
       Job("ReferenceJob", ReferenceDest("failureMode=\"ContinueOnError\"", Referencing("FinalCutProReferencing"))),
       "ok", [](const QUORVANE_JOB& j) { EXPECT_FALSE(j.Dests.front().bCompulsory); }},
      {"increment", Job("ReferenceJob", ReferenceDest("filenameCollisionPolicy=\"Increment\"", avid)),
       Refused(30003, "filenamecollisionPolicy", "Only overwrite is supported for reference destination."), nullptr},
      {"Tolvo", Job("ReferenceJob", ReferenceDest("", Referencing("TolvoReferencing", "", ""))),
       Refused(30003, "NLE", "Only avid, fcp and adobe are supported"), nullptr},
      {"deactivated",
       Job("ReferenceJob", ReferenceDest("", Referencing("AvidWebServicesReferencing", "generation=\"Deactivate\""))),
       Refused(30011, "Referencings", "A referencing node is required"), nullptr},
      {"two dests", Job("ReferenceJob", ReferenceDest("", avid) + ReferenceDest("", avid)),
       Refused(30003, "Dest", " Only one dest supported for 'reference'."), nullptr},
      {"a file dest", Job("ReferenceJob", FileDest(avid)), Refused(30001, "Unsupported Dest type"), nullptr},
      {"no dest", Job("ReferenceJob", ""), "ok", [](const QUORVANE_JOB& j) { EXPECT_TRUE(j.Dests.empty()); }},
  });
}

}  // namespace
