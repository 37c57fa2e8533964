/*
 * Holds one output target of a job: its settings, its status and its registration with an editing
 * system. HandleNLE is the check-in entry for Avid and passes other systems to
 * HandleNleImplementation; both first test the formats, then withdraw an existing reference if the
 * destination has failed, and only then add the clip. The steps share nleReferenceIndex, which is
 * -1 while no reference is held, and xStatus, where failures are recorded. A thumbnail that
 * arrives before a usable reference waits until UpdateThumbnails runs after a check-in. The media
 * folder is rewritten to the form the request gave before an editing system sees it.
 */
#include "jobs/model/QvnDestination.h"

#include <log4cxx/logger.h>

#include <ostream>
#include <sstream>
#include <utility>
#include <stdexcept>

#include "jobs/model/NLEStatus.h"
#include "jobs/model/QvnJob.h"
#include "toolbox/log/Loggers.h"
#include "mediavocab/vrkcommon/VrkCommon.h"
#include "toolbox/text/Secrets.h"

namespace {

using VrkTbx::Log::CoreLog;

}  // namespace

QUORVANE_DESTINATION::QUORVANE_DESTINATION() = default;

// Runs the default constructor first, so report and closeMode are bound to this object before the
// settings are assigned.
QUORVANE_DESTINATION::QUORVANE_DESTINATION(const QUORVANE_DESTINATION& other) : QUORVANE_DESTINATION() {
  *this = other;
}

QUORVANE_DESTINATION::QUORVANE_DESTINATION(QUORVANE_DESTINATION&& other) : QUORVANE_DESTINATION() {
  AssignSettings(std::move(other));
}

QUORVANE_DESTINATION& QUORVANE_DESTINATION::operator=(const QUORVANE_DESTINATION& other) {
  // The self test matters most for the move form below, where assigning from itself would move
  // each text and buffer onto itself.
  if (&other != this) AssignSettings(other);
  return *this;
}

QUORVANE_DESTINATION& QUORVANE_DESTINATION::operator=(QUORVANE_DESTINATION&& other) {
  if (&other != this) AssignSettings(std::move(other));
  return *this;
}

// Member by member: copied from an lvalue, moved from an rvalue.
template <class Other>
void QUORVANE_DESTINATION::AssignSettings(Other&& other) {
  // Forwarding the same object on each line is sound because each expression moves from the one
  // member it names and leaves the others for the lines below. A member added to the class must be
  // added here too, or copies will carry its default. m_registered is left out on purpose of the
  // list's meaning: a copy of a registered destination has not itself been registered with a job.
  job = std::forward<Other>(other).job;
  bTranscode = std::forward<Other>(other).bTranscode;
  xStatus = std::forward<Other>(other).xStatus;
  bCompulsory = std::forward<Other>(other).bCompulsory;
  bKeepPartial = std::forward<Other>(other).bKeepPartial;
  szPath = std::forward<Other>(other).szPath;
  szFileNameFormat = std::forward<Other>(other).szFileNameFormat;
  bDestIsClip = std::forward<Other>(other).bDestIsClip;
  bAvidMxf = std::forward<Other>(other).bAvidMxf;
  bIsTrain = std::forward<Other>(other).bIsTrain;
  qzlId = std::forward<Other>(other).qzlId;
  nleProcessor = std::forward<Other>(other).nleProcessor;
  // The buffer is held by shared_ptr, so a copied destination shares the same bytes with its
  // source, while a moved one takes the pointer over.
  nleThumbnail = std::forward<Other>(other).nleThumbnail;
  nleThumbnailSize = std::forward<Other>(other).nleThumbnailSize;
  nleThumbnailPending = std::forward<Other>(other).nleThumbnailPending;
  nleReferenceIndex = std::forward<Other>(other).nleReferenceIndex;
  encoderProfilePath = std::forward<Other>(other).encoderProfilePath;
  encoderProfileXml = std::forward<Other>(other).encoderProfileXml;
  profileSummary = std::forward<Other>(other).profileSummary;
  szMediaPath = std::forward<Other>(other).szMediaPath;
  furtherFiles = std::forward<Other>(other).furtherFiles;
  szDestOvxIP = std::forward<Other>(other).szDestOvxIP;
  bFileSettingsGiven = std::forward<Other>(other).bFileSettingsGiven;
  filenameCollisionPolicy = std::forward<Other>(other).filenameCollisionPolicy;
  fileSettings = std::forward<Other>(other).fileSettings;
  clipSettings = std::forward<Other>(other).clipSettings;
  bFrameAccurate = std::forward<Other>(other).bFrameAccurate;
  view3D = std::forward<Other>(other).view3D;
  viewIndex = std::forward<Other>(other).viewIndex;
  umidSetting = std::forward<Other>(other).umidSetting;
  varIdSetting = std::forward<Other>(other).varIdSetting;
  materialIdSetting = std::forward<Other>(other).materialIdSetting;
  assetGuidSetting = std::forward<Other>(other).assetGuidSetting;
  autograb = std::forward<Other>(other).autograb;
  metadataHandler = std::forward<Other>(other).metadataHandler;
  // report, closeMode and limiter stay bound to this destination; the
  // limiter's limits are part of the destination's settings.
  limiter = std::forward<Other>(other).limiter;
  updates = std::forward<Other>(other).updates;
  szJobV2_OtherClipInfos_UTF8 = std::forward<Other>(other).szJobV2_OtherClipInfos_UTF8;
  percentCompleted = std::forward<Other>(other).percentCompleted;
  progressCount = std::forward<Other>(other).progressCount;
}

QUORVANE_DESTINATION::~QUORVANE_DESTINATION() {
  // The job status was given the address of xStatus, so it has to be withdrawn before this object
  // goes. Copies and temporaries have m_registered false and skip this, as their own status was
  // never listed.
  if (m_registered && xStatus.GetJobStatus() != nullptr) xStatus.GetJobStatus()->RemoveDestinationStatus(&xStatus);
}

int64_t QUORVANE_DESTINATION::GetJobId() const { return job != nullptr ? static_cast<int64_t>(job->GetJobId()) : -1; }

void QUORVANE_DESTINATION::SetTranscoding(bool transcode) {
  bTranscode = transcode;
  // The flag is set first so that the job's count includes this destination. Passing 0 asks the
  // job to count its transcoding destinations itself.
  if (transcode && job != nullptr) job->CheckTranscodingDestinationsLimit(0);
}

// Carries the clip settings over into the file settings the writers read, for a destination whose
// essence is not transcoded.
void QUORVANE_DESTINATION::PrepareWriterSettings() {
  bTranscode = false;
  // The flag is only ever raised here; a clipFlag that is already true stays true for a
  // destination that is not a clip.
  if (bDestIsClip) fileSettings.clipFlag = true;
  // Set clears isDefault even when the value equals the default: 24 audio bits give the text "24"
  // with isDefault false. Passing true as second argument makes the text "True" or "False" instead
  // of a number.
  fileSettings.audioBits.Set(static_cast<uint64_t>(clipSettings.audioBits));
  fileSettings.singleAudioFile.Set(clipSettings.singleAudioFile ? 1 : 0, true);
  fileSettings.asyncWrite.Set(clipSettings.asyncWrite ? 1 : 0, true);
  fileSettings.maxAudiosOut.Set(static_cast<uint64_t>(clipSettings.maxAudioOuts));
  // kNone means the clip settings name no format, so a format already in fileSettings is kept.
  if (clipSettings.targetFormat != qvn::media::WrapperType::kNone) fileSettings.targetFormat = clipSettings.targetFormat;
  // An encoder profile whose essence is taken unchanged still chooses the
  // audio layout and the writer.
  if (profileSummary) {
    // A reference, so the assignments change fileSettings itself. Without a profile the wrapper
    // keeps the values it had.
    DestinationWrapperOptions& w = fileSettings.wrapper;
    w.stereo = profileSummary->stereo;
    w.channelsOut = profileSummary->channelsOut;
    w.bigEndianAudio = profileSummary->audioBigEndian;
    w.closedCaptionPolicy = profileSummary->closedCaptionPolicy;
    w.writerType = profileSummary->vrkWriter ? 1 : 0;
  }
}

void QUORVANE_DESTINATION::SetAutograb(const DestinationAutograb& settings) {
  autograb = settings;
  // The interval is kept at one field or more: 0 and -5 both become 1, while 25 stays.
  if (autograb->intervalInFields <= 0) autograb->intervalInFields = 1;
  // Until the job formats it, the folder in use is the one the request named.
  if (autograb->folder.empty()) autograb->folder = autograb->requestFolder.Text();
}

// Tells whether the media of a failed destination should be deleted. A destination without an
// error, or one that keeps partial results, never qualifies.
bool QUORVANE_DESTINATION::MustRemoveFailedMedia() const {
  if (!xStatus.IsError() || bKeepPartial) return false;
  const int32_t c = xStatus.GetCode();
  // These codes spare the media for clip targets only: with 5510 a clip is kept but a file is
  // removed. Code 4130 spares both kinds.
  if (bDestIsClip && (c == 5509 || c == 5510 || c == 5512 || c == 5515)) return false;
  return c != 4130;
}

// Records an error in xStatus when the editing system cannot take the format, rather than
// returning a result; callers read xStatus afterwards. An error that is already set is left alone,
// so the first cause is not overwritten.
void QUORVANE_DESTINATION::CheckReferencing() {
  if (nleProcessor == nullptr || xStatus.IsError()) return;
  // The file format is tested only when nothing is transcoded. The clip format is tested whenever
  // one is set, together with its picture format, and is skipped if the first test has already
  // refused.
  bool refused = !bTranscode && !nleProcessor->IsTargetFormatValid(fileSettings.targetFormat);
  if (!refused && clipSettings.targetFormat != qvn::media::WrapperType::kNone) {
    refused = !nleProcessor->IsTargetFormatValid(clipSettings.targetFormat, clipSettings.pictureFormat);
  }
  if (!refused) return;
  std::string text;
  switch (nleProcessor->GetNLEType()) {
    case NleKind::kAvid:
      text =
          "Quorvane cannot reference this clip to the Avid DB because the wrapper and/or the codec is not compatible. "
          "Avid supports only DVCPRO 50, DVCPRO HD, IMX or DNXHD as Codec and Avid MXF OPATOM as wrapper.";
      break;
    case NleKind::kFinalCut:
      text =
          "Quorvane cannot reference this clip to FCP because the wrapper and/or the codec is not compatible. FCP "
          "supports only  DNxHD, IMX, MJPEG, ProRes, DVCPro 50, DVCPro HD as Codec and QuickTime, QuickTimeRef, Avid "
          "MXF OPATOM and MxfOp1a as wrapper";
      break;
    // Other editing systems are refused as well, with an empty message text.
    default:
      break;
  }
  xStatus.SetCodeAndMessage(NLEStatus(XStatus_CannotReference, text));
}

// Withdraws an earlier check-in once the destination has failed. It does nothing for partial
// results that are kept, or when no reference is held.
void QUORVANE_DESTINATION::RemoveNLEReferencingIfRequired() {
  if (nleProcessor == nullptr || !xStatus.IsError() || bKeepPartial || nleReferenceIndex == -1) return;
  LOG4CXX_ERROR(CoreLog(), "[" << GetJobId() << "]" << " Deleting failed clip from NLE...");
  const int32_t r = nleProcessor->RemoveClip(nleReferenceIndex);
  // A result of -2 is not logged as a failure, unlike other nonzero results.
  if (r != 0 && r != -2) LOG4CXX_ERROR(CoreLog(), "[" << GetJobId() << "]" << " Deleting failed");
  // Cleared whatever the result, so a later call does not try to remove the same reference again.
  nleReferenceIndex = -1;
}

// Replaces each occurrence of the local folder in the text. With local folder /mnt/a and given
// folder \\srv\share, the text /mnt/a/x/y.mxf becomes \\srv\share\x\y.mxf, while /mnt/ab/z is left
// as it is. The text may be a bare path or a larger description holding several paths.
std::string QUORVANE_DESTINATION::ToGivenPath(const std::string& path) const {
  const std::string local = szMediaPath.GetLocalFolder();
  const std::string given = szMediaPath.GetFolder();
  // With no local folder there is nothing to search for, and an empty search text would match at
  // every position.
  if (local.empty() || local == given) return path;
  // What follows the folder takes the given form's separator: a share's or
  // a drive's name is all backslashes.
  const char separator = given.find('\\') != std::string::npos ? '\\' : '/';
  // These characters close a path inside markup, quotes or lines of text. A space is not among
  // them, so names with spaces are converted whole.
  const auto endsName = [](char c) { return c == '<' || c == '>' || c == '"' || c == '\'' || c == '\n' || c == '\r'; };
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = path.find(local); at != std::string::npos; at = path.find(local, from)) {
    std::size_t end = at + local.size();
    // Only the folder itself, not a longer name that starts as it does.
    if (end < path.size() && path[end] != '/' && !endsName(path[end])) {
      // The false match is copied unchanged and the search resumes behind it, which also
      // guarantees that the loop advances.
      out.append(path, from, end - from);
      from = end;
      continue;
    }
    out.append(path, from, at - from);
    out += given;
    // Separators are changed only up to the end of this name, so slashes elsewhere in the text,
    // such as those in closing tags, survive.
    for (; end < path.size() && !endsName(path[end]); ++end) out += path[end] == '/' ? separator : path[end];
    from = end;
  }
  out.append(path, from, std::string::npos);
  return out;
}

bool QUORVANE_DESTINATION::CopyNleClipInfo(VrkMXFInfoEx& out) const {
  // On false the target name is not rewritten, and callers pass a null record to the editing
  // system instead.
  if (!CopyDestMetadata(out)) return false;
  // The record names the file this machine writes; an editing station
  // reaches it by the path the request gave.
  out.m_szTargetName = ToGivenPath(out.m_szTargetName);
  return true;
}

// Turns an NLEStatus caught during a check-in into this destination's status and logs it, with any
// extra information as a second log event.
void QUORVANE_DESTINATION::NleFailure(const NLEStatus& status) {
  xStatus.SetCodeAndMessage(status);
  LOG4CXX_ERROR(CoreLog(), "[" << GetJobId() << "]" << " CheckIn FAILED ! NLEStatusCode = [" << status.GetStatusCode()
                              << "]");
  if (!status.GetExtraInfo().empty()) LOG4CXX_ERROR(CoreLog(), status.GetExtraInfo());
}

// Returns -1 without a job or, for Avid, without a report or AAF data, and otherwise 0. A 0 does
// not mean that the check-in succeeded, since refusals and caught NLEStatus exceptions are found
// in xStatus.
int32_t QUORVANE_DESTINATION::HandleNLE(const AMTReport* checkIn) {
  if (job == nullptr) return -1;
  if (nleProcessor == nullptr) return 0;
  if (nleProcessor->GetNLEType() != NleKind::kAvid) {
    const std::string description = checkIn != nullptr ? checkIn->Infos().GetDescription() : std::string();
    // A report makes this a final check-in with its description as the path; a null report makes
    // it an intermediate one at position -1.
    return HandleNleImplementation(checkIn != nullptr ? &description : nullptr, -1, false);
  }
  try {
    // The order counts: a refused format sets the error, the next call then removes any earlier
    // reference because of it, and the test after that stops before a new clip is added.
    CheckReferencing();
    RemoveNLEReferencingIfRequired();
    if (xStatus.IsError() && !bKeepPartial) return 0;
    LOG4CXX_INFO(CoreLog(), "[" << GetJobId() << "]" << " Final or passive check-in...");
    VrkMXFInfoEx info;
    const bool hasInfo = CopyNleClipInfo(info);
    if (checkIn == nullptr) return -1;
    // This local pointer keeps the buffer alive while AddClipWithAaf reads its inner bytes.
    const std::shared_ptr<zok::IBuffer> aaf = checkIn->Infos().GetAafBuffer();
    if (!aaf || aaf->GetDataSize() == 0) return -1;
    // The description names the files as this machine wrote them.
    const std::string description = ToGivenPath(checkIn->Infos().GetDescription());
    ProcessAddClipResponse(nleProcessor->AddClipWithAaf(hasInfo ? &info : nullptr, description, nleReferenceIndex,
                                                        aaf->GetInnerBuffer(), aaf->GetDataSize()));
  } catch (const NLEStatus& status) {
    NleFailure(status);
  }
  // Runs after the check-in because that may just have supplied the reference a waiting thumbnail
  // needs.
  UpdateThumbnails();
  return 0;
}

// Checks in a finished clip or registers one still being written. Return values follow HandleNLE:
// -1 without a job, otherwise 0 with failures in xStatus.
int32_t QUORVANE_DESTINATION::HandleNleImplementation(const std::string* finalPath, int32_t position, bool isFinal) {
  if (job == nullptr) return -1;
  if (nleProcessor == nullptr) return 0;
  try {
    CheckReferencing();
    RemoveNLEReferencingIfRequired();
    if (xStatus.IsError() && !bKeepPartial) return 0;
    VrkMXFInfoEx info;
    const bool hasInfo = CopyNleClipInfo(info);
    // A given path makes the check-in final for any system. The isFinal flag alone does so only
    // for Tolvo, which is then given an empty name.
    const bool final = finalPath != nullptr || (isFinal && nleProcessor->GetNLEType() == NleKind::kTolvo);
    const std::string metadataPath = metadataHandler.GetMetadataPath();
    if (final) {
      LOG4CXX_INFO(CoreLog(), "[" << GetJobId() << "]" << " Final or passive check-in...");
      const std::string name = finalPath != nullptr ? ToGivenPath(*finalPath) : std::string();
      ProcessAddClipResponse(nleProcessor->AddClip(hasInfo ? &info : nullptr, name, nleReferenceIndex,
                                                   szMediaPath.GetPath(), metadataPath));
    } else if (nleProcessor->IsCheckInNeeded(nleReferenceIndex, position)) {
      LOG4CXX_TRACE(CoreLog(), "[" << GetJobId() << "]" << " Initial or intermediate check-in...");
      const int32_t r = nleProcessor->AddUnfinishedClip(hasInfo ? &info : nullptr, std::string(),
                                                        szMediaPath.GetPath(), metadataPath, qvn::media::WrapperType::kNone);
      // A negative result leaves the old reference in place and, unlike in a final check-in, sets
      // no error.
      if (r >= 0) nleReferenceIndex = r;
    }
  } catch (const NLEStatus& status) {
    NleFailure(status);
  }
  UpdateThumbnails();
  return 0;
}

void QUORVANE_DESTINATION::InitialAdobeCheckIn() {
  // A reference that already exists ends the call, so repeated calls do not register the clip
  // twice once one has succeeded.
  if (nleProcessor == nullptr || nleProcessor->GetNLEType() != NleKind::kAdobe || nleReferenceIndex >= 0)
    return;
  VrkMXFInfoEx info;
  const bool hasInfo = CopyNleClipInfo(info);
  const int32_t r =
      nleProcessor->AddUnfinishedClip(hasInfo ? &info : nullptr, std::string(), szMediaPath.GetPath(), {},
                                      qvn::media::WrapperType::kNone);
  if (r >= 0) nleReferenceIndex = r;
}

// Takes the result of a final check-in: zero or more is the new reference, kNothingDone changes
// nothing, and other negative values mark the destination as failed.
void QUORVANE_DESTINATION::ProcessAddClipResponse(int32_t result) {
  if (result >= 0) {
    nleReferenceIndex = result;
    return;
  }
  if (result == CVrkNLEProcessor::kNothingDone) return;
  LOG4CXX_ERROR(CoreLog(), "[" << GetJobId() << "]" << " ERROR during check-in (code " << result << ")");
  xStatus.SetCode(XStatus_CheckInFailed);
}

// Looks among the job's other Tolvo destinations for one with the same three settings but another
// media path, and hands back its paths. Both texts should come in empty, since a filled mediaPath
// counts as a partner already found. Returns 0, 6810 without a job, or 6812 when there is one
// candidate too many.
int32_t QUORVANE_DESTINATION::IsTolvoRefValid(std::string& mediaPath, std::string& metadataPath) const {
  if (job == nullptr) return 6810;
  for (const QUORVANE_DESTINATION& d : job->Dests) {
    if (&d == this || d.nleProcessor == nullptr || d.nleProcessor->GetNLEType() != NleKind::kTolvo) continue;
    if (d.szMediaPath.GetPath() == szMediaPath.GetPath()) continue;
    if (!mediaPath.empty()) {
      LOG4CXX_ERROR(CoreLog(), "[" << GetJobId() << "]"
                                  << " ERROR : Too many Tolvo NLEs with same settings ! Only two can be used (Hi/Lo)");
      return 6812;
    }
    if (nleProcessor == nullptr) continue;
    const CVrkNLEProcessor& a = *d.nleProcessor;
    const CVrkNLEProcessor& b = *nleProcessor;
    if (a.m_szSetting1 != b.m_szSetting1 || a.m_szSetting2 != b.m_szSetting2 || a.m_szSetting3 != b.m_szSetting3)
      continue;
    // The partner already holds a reference, so the search ends with both paths still as the
    // caller passed them.
    if (d.nleReferenceIndex >= 0) return 0;
    mediaPath = d.szMediaPath.GetPath();
    metadataPath = d.metadataHandler.GetMetadataPath();
  }
  return 0;
}

// Needs a processor and a usable reference id, which both callers check. The buffer is let go
// after the attempt even if it fails, so a failed thumbnail is not sent again.
void QUORVANE_DESTINATION::SendThumbnail(const std::string& referenceId) {
  const int32_t r = nleProcessor->AddThumbnailToExistingClip(referenceId, nleThumbnail ? nleThumbnail->data() : nullptr,
                                                             nleThumbnailSize);
  if (r == -1) LOG4CXX_ERROR(CoreLog(), "[" << "Can't add thumbnail." << "]");
  nleThumbnail.reset();
  nleThumbnailSize = 0;
}

void QUORVANE_DESTINATION::SetThumbnail(std::shared_ptr<std::vector<uint8_t>> buffer, uint32_t size) {
  if (nleProcessor == nullptr || nleProcessor->GetNLEType() != NleKind::kAvid ||
      !nleProcessor->m_bThumbnailOption)
    return;
  nleThumbnail = std::move(buffer);
  // The size never exceeds the buffer: 5000 claimed for 4096 bytes gives 4096, and a null buffer
  // gives 0.
  nleThumbnailSize = nleThumbnail ? std::min<uint32_t>(size, static_cast<uint32_t>(nleThumbnail->size())) : 0;
  const std::string id = nleReferenceIndex >= 0 ? nleProcessor->GetReferenceId(nleReferenceIndex) : std::string();
  // An id shorter than three characters is treated like a missing reference, and the thumbnail
  // waits.
  if (nleReferenceIndex < 0 || id.size() < 3) {
    nleThumbnailPending = true;
    return;
  }
  SendThumbnail(id);
}

void QUORVANE_DESTINATION::UpdateThumbnails() {
  if (!nleThumbnailPending || nleProcessor == nullptr || nleReferenceIndex < 0) return;
  const std::string id = nleProcessor->GetReferenceId(nleReferenceIndex);
  if (id.size() < 3) return;
  // Cleared before sending, so one waiting thumbnail leads to one attempt.
  nleThumbnailPending = false;
  SendThumbnail(id);
}

// Video type 1 is chosen by view3D and type 2 by viewIndex; the defaults 2 and 0 mean that no
// special view is asked for. Type 1 with view3D 1 gives true, type 0 with both defaults gives
// false, and type 0 with view3D 1 throws.
bool QUORVANE_DESTINATION::CheckViewSelection(int32_t videoType, int32_t view) const {
  (void)view;
  if (videoType == 4) throw std::runtime_error("decode 4K quadrants not supported");
  if (videoType != 1 && view3D != 2) throw std::runtime_error("You can't select a 3D view if the clip isn't 3D");
  if (videoType != 2 && viewIndex != 0)
    throw std::runtime_error("This clip contain only one view, you can only select the first one.");
  return (videoType == 2 && viewIndex == 1) || (videoType == 1 && view3D == 1);
}

void QUORVANE_DESTINATION::Log_Full(const std::shared_ptr<log4cxx::Logger>& logger) const {
  // Tested first so that the text is not built when no appender would receive it.
  if (!VrkTbx::Log::InfoReachesAppender(logger)) return;
  std::ostringstream out;
  AppendLogText(out);
  QVN_LOG_INFO_TEXT(logger, out.str());
}

void QUORVANE_DESTINATION::AppendLogText(std::ostream& out) const {
  // Each line starts with the job id in brackets, so single lines can still be matched to their
  // job.
  std::string id(1, '[');
  id += std::to_string(GetJobId());
  id += ']';
  out << id << " bCompulsory" << (bCompulsory ? 1 : 0) << "  bKeepPartial=" << (bKeepPartial ? 1 : 0);
  out << '\n' << id << " szPath=[" << VrkTbx::MaskSecrets(szPath) << "]  szDestOvxIP=[" << szDestOvxIP << "]";
  out << '\n' << id << " szDestMetadatasPath=[" << VrkTbx::MaskSecrets(metadataHandler.GetMetadataPath()) << "]";
  out << '\n' << id << " szExtension=[" << fileSettings.szExtension << "]  szFileNameFormat=[" << szFileNameFormat
      << "]";
  // An unset keyword prints as NULL and so differs from one set to an empty text.
  for (int i = 0; i < 5; ++i)
    out << '\n'
        << id << " pszNew_Keyword_" << i << "=[" << (updates.keywords[i] ? *updates.keywords[i] : "NULL") << "]";
  out << '\n' << id << " szJobV2_OtherClipInfos_UTF8=[" << szJobV2_OtherClipInfos_UTF8 << "]";
}
