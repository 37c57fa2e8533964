#include <boost/lexical_cast.hpp>

#include "jobs/model/QvnJob.h"
#include "jobs/model/QvnPath.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "services/OvxGbSOAPParser.h"
#include "services/ParsingError.h"

namespace jobsv2 {

namespace {

using K = RequestTimecode;

[[noreturn]] void Refuse(const char* subject, const char* extra) {
  throw ParsingError(XStatus_InvalidRequestValue, subject, extra);
}

bool IsSpecified(const RequestTimecode& v) {
  return v.present && (v.kind == K::kSpecifiedDate || v.kind == K::kSpecifiedPosition);
}

bool IsEarlier(const RequestTimecode& a, const RequestTimecode& b) { return CompareTimecodes(a, b) == -1; }

// The open end of a boundary: its date set to a count of three fields.
void SetOpenEnd(QvnJob::Timecode& boundary) {
  TcDate date = boundary.Date();
  date.SetTotalFields(3);
  boundary.SetDate(date);
}

void TakeMaxClipDuration(const BoundariesElement& boundaries, QUORVANE_JOB& job) {
  // A text that is no whole number raises the numeric-field refusal.
  if (boundaries.maxClipDuration) job.DefaultBackupDurationMinutes = boost::lexical_cast<int32_t>(*boundaries.maxClipDuration);
}

std::string TimecodeNameText(int name) {
  switch (name) {
    case job::entities__TimecodeName__Now:
      return "Now";
    case job::entities__TimecodeName__ShortRef:
      return "ShortRef";
    case job::entities__TimecodeName__ShortIn:
      return "ShortIn";
    case job::entities__TimecodeName__ShortOut:
      return "ShortOut";
    default:
      return std::to_string(name);  // outside the enumeration: refused by its reader
  }
}

std::optional<TimecodeElement> ToElement(const job::entities__TC32* e) {
  if (e == nullptr) return std::nullopt;
  if (const auto* s = dynamic_cast<const job::entities__TC32Specified*>(e))
    return TimecodeElement{TimecodeElement::Kind::Specified, s->timecode, "", ""};
  if (const auto* n = dynamic_cast<const job::entities__TC32ByName*>(e))
    return TimecodeElement{TimecodeElement::Kind::ByName, "", "", TimecodeNameText(n->name)};
  return TimecodeElement{e->soap_type() == SOAP_TYPE_job_entities__TC32 ? TimecodeElement::Kind::Abstract
                                                                        : TimecodeElement::Kind::Other,
                         "", "", ""};
}

std::optional<TimecodeElement> ToElement(const job::entities__TC64* e) {
  if (e == nullptr) return std::nullopt;
  if (const auto* s = dynamic_cast<const job::entities__TC64Specified*>(e))
    return TimecodeElement{TimecodeElement::Kind::Specified, s->timecode, s->date, ""};
  if (const auto* n = dynamic_cast<const job::entities__TC64ByName*>(e))
    return TimecodeElement{TimecodeElement::Kind::ByName, "", "", TimecodeNameText(n->name)};
  return TimecodeElement{e->soap_type() == SOAP_TYPE_job_entities__TC64 ? TimecodeElement::Kind::Abstract
                                                                        : TimecodeElement::Kind::Other,
                         "", "", ""};
}

std::string TcTypeText(int tcType) { return tcType == job::vrktyp__PrimaryTC__1 ? "1" : "0"; }

}  // namespace

BoundariesElement COvxGbSOAPParser::ToBoundariesElement(const job::entities__Boundaries& boundaries) {
  BoundariesElement b;
  b.form = TimecodeForm::Other;
  if (boundaries.maxClipDuration) b.maxClipDuration = *boundaries.maxClipDuration;
  if (const auto* b64 = dynamic_cast<const job::entities__BoundariesTC64*>(&boundaries)) {
    b.form = TimecodeForm::TC64;
    b.tcSystem = b64->tcSystem;
    b.tcType = TcTypeText(b64->tcType);
    b.protectIn = ToElement(b64->ProtectIn);
    b.shortIn = ToElement(b64->ShortIn);
    b.shortOut = ToElement(b64->ShortOut);
    b.protectOut = ToElement(b64->ProtectOut);
  } else if (const auto* b32 = dynamic_cast<const job::entities__BoundariesTC32*>(&boundaries)) {
    b.form = TimecodeForm::TC32;
    b.tcSystem = b32->tcSystem;
    b.protectIn = ToElement(b32->ProtectIn);
    b.shortIn = ToElement(b32->ShortIn);
    b.shortOut = ToElement(b32->ShortOut);
    b.protectOut = ToElement(b32->ProtectOut);
  }
  return b;
}

ImageElement COvxGbSOAPParser::ToImageElement(const job::entities__Image& image) {
  ImageElement i;
  i.form = TimecodeForm::Other;
  i.kind = image.kind == job::vrktyp__ImageKind__field ? ImageElement::kField : ImageElement::kFrame;
  if (const auto* i64 = dynamic_cast<const job::entities__ImageTC64*>(&image)) {
    i.form = TimecodeForm::TC64;
    i.tcSystem = i64->tcSystem;
    i.tcType = TcTypeText(i64->tcType);
    i.location = ToElement(i64->Location);
  } else if (const auto* i32 = dynamic_cast<const job::entities__ImageTC32*>(&image)) {
    i.form = TimecodeForm::TC32;
    i.tcSystem = i32->tcSystem;
    i.location = ToElement(i32->Location);
  }
  return i;
}

void COvxGbSOAPParser::ProcessBoundaries(const job::entities__Boundaries* boundaries, QUORVANE_JOB& job,
                                         int sourceKind, bool clipByIdOnly) {
  if (boundaries == nullptr) return;
  ProcessBoundaries(ToBoundariesElement(*boundaries), job, sourceKind, clipByIdOnly);
}

void COvxGbSOAPParser::ProcessGrabImages(QUORVANE_JOB& job, const job::entities__Image* image) {
  if (image == nullptr) {
    ProcessGrabImages(job, static_cast<const ImageElement*>(nullptr));
    return;
  }
  const ImageElement plain = ToImageElement(*image);
  ProcessGrabImages(job, &plain);
}

void COvxGbSOAPParser::ProcessBoundaries(const BoundariesElement& boundaries, QUORVANE_JOB& job, int sourceKind,
                                         bool clipByIdOnly) {
  RequestTimecode shortIn, shortOut, protectIn, protectOut;
  ReadBoundaryTimecode(shortIn, boundaries, kShortIn);
  ReadBoundaryTimecode(shortOut, boundaries, kShortOut);
  ReadBoundaryTimecode(protectIn, boundaries, kProtectIn);
  ReadBoundaryTimecode(protectOut, boundaries, kProtectOut);

  const bool isFile = sourceKind == kSourceFile;
  const bool isTrain = sourceKind == kSourceTrain;
  const bool isClipByNumber = sourceKind == kSourceServerClip && !clipByIdOnly;
  const bool isGrab = job.jobType == QvnJobType::kGrabField;

  if ((IsTimecodeByName(shortIn) || IsTimecodeByName(shortOut)) &&
      (IsSpecified(shortIn) || IsSpecified(shortOut) || IsSpecified(protectOut) || IsSpecified(protectIn)))
    Refuse("Boundaries", "Can't mix Specified and Byname values");
  if (!shortIn.present) throw ParsingError(XStatus_MissingRequestElement, "Boundaries/ShortIn", "");
  if (shortIn.kind != K::kNow) {
    if (shortIn.kind == K::kUndefined)
      Refuse("Boundaries/ShortIn", "Boundaries/ShortIn cannot be Undefined for a transfer");
    if (shortIn.kind == K::kShortRef && !isGrab) Refuse("Boundaries/ShortIn", "Boundaries/ShortRef only for a Grab");
  } else {
    if (isFile) Refuse("Boundaries/ShortIn", "Boundaries/ShortIn cannot be Now for a file");
    if (isClipByNumber) Refuse("Boundaries/ShortIn", "Boundaries/ShortIn cannot be Now for a clip");
    if (protectIn.present)
      Refuse("Boundaries/ShortIn or Boundaries/ProtectIn",
             "Boundaries/ProtectIn cannot be defined if Boundaries/ShortIn=Now");
  }
  if (protectIn.present && IsTimecodeByName(protectIn))
    Refuse("Boundaries/ProtectIn", "Boundaries/ProtectIn should not be a named value for short jobs");
  if (IsEarlier(shortIn, protectIn)) Refuse("Boundaries", "Boundaries ShortIn before ProtectIn.");

  if (shortOut.present) {
    switch (shortOut.kind) {
      case K::kNow:
        if (isFile) Refuse("Boundaries/ShortOut", "Boundaries/ShortOut cannot be Now for a file");
        if (isClipByNumber) Refuse("Boundaries/ShortOut", "Boundaries/ShortOut cannot be Now for a clip");
        if (shortIn.kind == K::kNow) Refuse("Boundaries", "Can't set shortin and shortout to NOW except for update");
        break;
      case K::kUndefined:
        if (isClipByNumber) Refuse("Boundaries/ShortOut", "Boundaries/ShortOut cannot be Undefined for a clip");
        if (protectOut.present)
          Refuse("Boundaries/ShortOut or Boundaries/ProtectOut",
                 "Boundaries/ShortOut=Undefined cannot be set when Boundaries/ProtectOut is defined");
        break;
      case K::kShortRef:
        if (!isGrab) Refuse("Boundaries/ShortOut", "Boundaries/ShortRef only for a Grab");
        break;
      case K::kShortIn:
        if (shortIn.kind == K::kShortOut) Refuse("Boundaries", "Boundaries ShortOut before ShortIn.");
        break;
      default:
        break;
    }
    if (isTrain && shortOut.kind == K::kUndefined) TakeMaxClipDuration(boundaries, job);
  } else {
    if (isClipByNumber) Refuse("Boundaries/ShortOut", "Boundaries/ShortOut cannot be Undefined for a clip");
    if (isTrain) TakeMaxClipDuration(boundaries, job);
  }
  if (IsEarlier(shortOut, shortIn)) Refuse("Boundaries", "Boundaries ShortOut before ShortIn.");
  if (protectOut.present && IsTimecodeByName(protectOut))
    Refuse("Boundaries/ProtectOut", "Boundaries/ProtectOut should not be a named value for short jobs");
  if (IsEarlier(protectOut, shortOut)) Refuse("Boundaries", "Boundaries ProtectOut before ShortOut.");

  ApplyTimecodeToJob(shortIn, &job, job.ShortIn());
  ApplyTimecodeToJob(protectIn.present ? protectIn : shortIn, &job, job.ProtectIn());
  if (!protectOut.present && !shortOut.present) {
    if (isFile) Refuse("Boundaries", "You can't specify only the shortin for a job from file");
    SetOpenEnd(job.ProtectOut());
    SetOpenEnd(job.ShortOut());
    return;
  }
  if (!protectOut.present) {
    ApplyTimecodeToJob(shortOut, &job, job.ShortOut());
    ApplyTimecodeToJob(shortOut, &job, job.ProtectOut());
    return;
  }
  ApplyTimecodeToJob(shortOut, &job, job.ShortOut());
  ApplyTimecodeToJob(protectOut, &job, job.ProtectOut());
}

void COvxGbSOAPParser::ProcessGrabImages(QUORVANE_JOB& job, const ImageElement* image) {
  if (image == nullptr) throw ParsingError(XStatus_MissingRequestElement, "Grab/Image", "");
  if (image->kind != ImageElement::kField)
    Refuse("Grab/Image/@kind", "Image kind specification is invalid: only 'field' kind supported for Grab jobs");
  RequestTimecode position;
  ReadImageTimecode(position, *image);
  if (job.source.isTrain) {
    switch (position.kind) {
      case K::kNow:
      case K::kShortRef:
        return;  // a train grabs where it is recording
      case K::kShortIn:
        Refuse("Grab/Image", "Image 'ShortIn' not supported for trains");
      case K::kShortOut:
        Refuse("Grab/Image", "Image 'ShortOut' not supported for trains");
      default:
        break;
    }
  }
  if (position.kind == K::kNow) Refuse("Grab/Image", "Image 'Now' only supported for trains");
  ApplyTimecodeToJob(position, &job, job.boundaries.fieldTc);
}

}  // namespace jobsv2
