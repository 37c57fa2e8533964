/*
 * Turns the referencing part of a request into an NLE processor that the destination holds.
 * ProcessReferenceDestinations takes the single Dest, starts from a destination filled with the
 * common metadata and passes it to ProcessReferencings, which checks the collision policy and the
 * failure mode. That in turn calls ProcessReferencing, which writes the configuration text and has
 * the factory build the processor. Errors leave through Fail, and the code after it relies on Fail
 * not returning.
 */
#include <memory>

#include "jobs/model/QvnJob.h"
#include "jobs/model/XStatus.h"
#include "services/NleConfigurationWriter.h"
#include "services/NleProcessorFactory.h"
#include "services/OvxGbSOAPParser.h"
#include "services/ParsingError.h"

namespace jobsv2 {
namespace {

// Everything up to and including the last separator; empty without one.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// Leaves dest.nleProcessor as it was when there is no referencing, when the entry is null or when
// its generation is something other than Activate. A caller that needs a processor has to test the
// pointer itself.
void COvxGbSOAPParser::ProcessReferencing(const job::ns2__Referencings* referencings, QUORVANE_JOB& job,
                                          QUORVANE_DESTINATION& dest, int policy,
                                          const std::string& selectiveTargets, INLEProcessorFactory* nle,
                                 const qvn::SettingsSnapshot& settings) {
  if (referencings == nullptr || referencings->Referencing.empty()) return;
  if (referencings->Referencing.size() >= 2)
    Fail(XStatus_UpdateNotAllowed, "Referencing",
         "Quorvane accepts at most one Referencings/Referencing per Dest/DestFile");
  const job::ns2__ReferencingAbstract* referencing = referencings->Referencing.front();
  if (referencing == nullptr) return;
  // An absent generation counts as active.
  if (referencing->generation != nullptr && *referencing->generation != job::vrktyp__ActivationMode__Activate) return;
  try {
    NleConfigurationWriter writer(job, settings.filenameEncodingMode);
    std::string target = dest.szPath;
    // A referencing job without a destination path falls back to the folder of its source: in
    // D:\in\a.mov the last separator is at index 5, so FolderOf keeps six characters, D:\in\.
    if (target.empty() && job.jobType == QvnJobType::kReferencing) target = FolderOf(job.source.path.GetPath());
    WriteReferencing(writer, referencing, selectiveTargets, target, policy);
    // Without an NLE export, refuse rather than drop the referencing.
    if (nle == nullptr) Fail(XStatus_UpdateNotAllowed, "Referencings", "Referencing is not supported by this server");
    // The unique_ptr owns the processor while its type is read; release then passes ownership to
    // the raw pointer in dest.
    std::unique_ptr<CVrkNLEProcessor> processor = nle->CreateNLEProcessor(writer.GetText());
    if (processor) {
      job.bReferencingType4 = processor->GetNLEType() == NleKind::kTolvo;
      dest.nleProcessor = processor.release();
    }
  } catch (const NLEStatus& status) {
    // Failures of the writer or the factory that arrive as NLEStatus are recast, so the client
    // gets them as an invalid request value with their own text.
    XStatus xstatus;
    xstatus.SetCodeAndMessage(status);
    Fail(XStatus_InvalidRequestValue, xstatus.GetBrief(), xstatus.GetMessage());
  }
}

void COvxGbSOAPParser::ProcessReferencings(QUORVANE_DESTINATION& dest, const job::entities__DestReferencing& ref,
                                           QUORVANE_JOB& job, INLEProcessorFactory* nle,
                                 const qvn::SettingsSnapshot& settings) {
  // Overwrite is 1 and the default, so a request without a policy passes the check below, while
  // Increment gives 0 and is refused.
  int policy = 1;
  if (ref.filenameCollisionPolicy != nullptr) {
    switch (*ref.filenameCollisionPolicy) {
      case job::vrktyp__FilenameCollisionPolicy__Increment:
        policy = 0;
        break;
      case job::vrktyp__FilenameCollisionPolicy__Overwrite:
        policy = 1;
        break;
      case job::vrktyp__FilenameCollisionPolicy__SameFileNameForAllDestinations:
        policy = 4;
        break;
      case job::vrktyp__FilenameCollisionPolicy__Update:
        policy = 3;
        break;
      default:
        Fail(XStatus_UnsupportedRequestType, "DestFile/@filenameCollisionPolicy");
    }
  }
  if (policy != 1)
    Fail(XStatus_UpdateNotAllowed, "filenamecollisionPolicy", "Only overwrite is supported for reference destination.");
  ProcessReferencing(ref.Referencings, job, dest, 1, "", nle, settings);
  // ProcessReferencing returns quietly for a missing or inactive referencing, but a reference
  // destination cannot do without a processor.
  if (dest.nleProcessor == nullptr) Fail(XStatus_InvalidRequestValue, "Referencings", "A referencing node is required");
  switch (dest.nleProcessor->GetNLEType()) {
    case NleKind::kAvid:
    case NleKind::kFinalCut:
    case NleKind::kFinalCutX:
    case NleKind::kAdobe:
      break;
    default:
      // Not yet shared with any copy of the destination.
      delete dest.nleProcessor;
      // Cleared before Fail leaves the function, so dest does not carry a dangling pointer out.
      dest.nleProcessor = nullptr;
      Fail(XStatus_UpdateNotAllowed, "NLE", "Only avid, fcp and adobe are supported");
  }
  // Without a failureMode the destination is compulsory; ContinueOnError is the one value that
  // makes it optional.
  dest.bCompulsory = ref.failureMode == nullptr || *ref.failureMode != job::vrktyp__FailureMode__ContinueOnError;
}

void COvxGbSOAPParser::ProcessReferenceDestinations(const std::vector<job::entities__Dest*>& dests,
                                                    const job::entities__DestMetadata* commonMetadata,
                                                    QUORVANE_JOB& job, INLEProcessorFactory* nle,
                                 const qvn::SettingsSnapshot& settings) {
  QUORVANE_DESTINATION templ;
  if (commonMetadata != nullptr) ProcessGenericMetadata(commonMetadata, templ, &job.szJobV2_Dests_OtherClipInfos_UTF8);
  if (dests.size() >= 2) Fail(XStatus_UpdateNotAllowed, "Dest", " Only one dest supported for 'reference'.");
  if (dests.empty()) return;
  const job::entities__Dest* dest = dests.front();
  if (dest == nullptr) Fail(XStatus_MissingRequestElement, "Dests/Dest");
  // The copy starts with the common metadata; the Dest's own metadata is applied to it further
  // down, after the common part.
  QUORVANE_DESTINATION out(templ);
  ProcessDestinationIds(*dest, out, true);
  // This compares the exact SOAP type, so a class derived from DestReferencing is refused here
  // although the cast below would accept it.
  if (dest->soap_type() != SOAP_TYPE_job_entities__DestReferencing)
    Fail(XStatus_UnsupportedRequestType, "Unsupported Dest type");
  const auto* ref = dynamic_cast<const job::entities__DestReferencing*>(dest);
  if (ref == nullptr) Fail(XStatus_TypeConversionFailed, "DestReferencing");
  ProcessReferencings(out, *ref, job, nle, settings);
  ProcessKeepPartial(job, out, *dest);
  if (dest->Metadata != nullptr) ProcessGenericMetadata(dest->Metadata, out, &out.szJobV2_OtherClipInfos_UTF8);
  // Added last, so a failure in the steps above leaves the job without a half-filled destination.
  job.AddDestination(out);
}

}  // namespace jobsv2
