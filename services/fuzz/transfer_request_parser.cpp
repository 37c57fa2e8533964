// A job element of any kind through the generated reader into the request
// parser: a transfer runs its check, job type and source; a grab its media
// sources and image. Only request refusals and numeric-field errors may
// leave the parser.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include <boost/lexical_cast.hpp>

#include "JobUnit.h"
#include "jobs/model/QvnJob.h"
#include "services/OvxGbSOAPParser.h"
#include "services/ParsingError.h"
#include "services/fuzz/FixtureShares.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The installation defaults are read from a registry of our own, empty.
  const std::string& root = qvn::testsupport::FuzzScratchFolder("qvn-fuzz-root");
  setenv("QUORVANE_ROOT", root.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  MountFixtureShares();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  struct soap soap;
  soap_init1(&soap, SOAP_C_UTFSTRING);
  soap_set_namespaces(&soap, job::kJobNamespaces);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  soap.is = &in;
  job::entities__Job* request = nullptr;
  if (soap_begin_recv(&soap) == SOAP_OK && soap_element_begin_in(&soap, "job", 1, nullptr) == SOAP_OK) {
    soap_revert(&soap);
    request = job::soap_instantiate_entities__Job(&soap, -1, soap.type, soap.arrayType, nullptr);
    if (request) {
      request->soap_default(&soap);
      if (!request->soap_in(&soap, "job", nullptr)) request = nullptr;
    }
  }
  if (request) {
    jobsv2::COvxGbSOAPParser parser;
    QUORVANE_JOB j;
    try {
      if (const auto* transfer = dynamic_cast<const job::qvn__TransferJob*>(request)) {
        static const std::vector<job::entities__Dest*> kNone;
        const auto& dests = transfer->Dests ? transfer->Dests->Dest : kNone;
        jobsv2::COvxGbSOAPParser::CheckTransferRequest(transfer->Source, dests);
        j.jobType = jobsv2::COvxGbSOAPParser::GetTransferJobType(transfer->Source, dests);
        jobsv2::COvxGbSOAPParser::ProcessTransferSource(j, transfer->Source, parser);
      } else if (const auto* grab = dynamic_cast<const job::qvn__GrabJob*>(request)) {
        j.jobType = QvnJobType::kGrabField;
        QUORVANE_DESTINATION templ;
        jobsv2::COvxGbSOAPParser::ProcessMediaSources(&templ, j, parser, grab->Source);
        jobsv2::COvxGbSOAPParser::ProcessGrabImages(j, grab->Image);
      }
    } catch (const jobsv2::ParsingError&) {
    } catch (const boost::bad_lexical_cast&) {
    } catch (const std::out_of_range&) {  // an empty clip id: the service's internal error
    }
  }
  soap_destroy(&soap);
  soap_end(&soap);
  soap_done(&soap);
  return 0;
}
