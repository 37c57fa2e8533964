/*
 * Turns the deserialised SOAP objects of a job request into the source half of a QUORVANE_JOB.
 * CheckTransferRequest tests the source against each destination, GetTransferJobType derives the
 * job type from the source and the first destination, and ProcessTransferSource hands the source
 * to the routine for its type, which writes the job's fields. The job's type and video system have
 * to be set before that last step, because the media and EDL routines read them. A request that
 * cannot be served leaves through an exception, so a job may be partly filled when one is thrown
 * and must then be dropped.
 */
#include "services/OvxGbSOAPParser.h"

#include <log4cxx/logger.h>

#include <boost/lexical_cast.hpp>
#include <cstring>
#include <stdexcept>

#include "jobs/model/QvnJob.h"
#include "jobs/model/QvnPath.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "mediavocab/paths/QvnJobHelpers.h"
#include "platform/paths/paths.h"
#include "mediavocab/settings/InstallDefaults.h"
#include "services/ParsingError.h"
#include "services/RequestLogContext.h"
#include "services/RequestText.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/timecode/TimeCode.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace jobsv2 {

namespace {

// ProcessSourceEDL writes this and the next namespace into the EDL text as default namespaces, so
// that elements without a prefix still belong to one.
constexpr const char* kEdlNamespace = "http://www.vrksystems.example/Vrk_EDL";
constexpr const char* kMetadataNamespace = "http://www.vrksystems.example/XMLSchema/Metadatas/";

// Compares the exact type number, so an object of a derived class with its own number does not
// match its base. Null matches nothing, which lets callers pass optional elements directly and
// lets a missing one end in the same final refusal as an unknown one.
template <class T>
bool Is(const T* object, long type) {
  return object != nullptr && object->soap_type() == type;
}

// The concrete class an object claims by its type, or the conversion refusal.
template <class To, class From>
const To& As(const From* object, const char* subject, const char* extra = "") {
  // The cast of a null pointer is null too, so an absent object is refused here as well. The
  // dereference below relies on Fail not returning. The reference points into the request and
  // lives no longer than it.
  const auto* to = dynamic_cast<const To*>(object);
  if (to == nullptr) Fail(XStatus_TypeConversionFailed, subject, extra);
  return *to;
}

// A path the path mapping refuses (outside the data root's drives and the
// mapped shares) is refused here, before any file is touched.
CSourcePath RequestPath(const std::string& path, const std::string& subject) {
  return CSourcePath(RequestFilePath(path, subject));
}

// The program's video system of a supported system name.
bool VideoSystemOf(int value, int32_t& videoSystem) {
  // On false the output is left as it was, so a caller can set a default first. The two NTSC rates
  // select the drop-frame systems, and 50 and 59.94 select the field-based ones.
  switch (value) {
    case job::vrktyp__VideoSystemSupportedStr__sys_USCORE25_x0020_x0028PAL_x0029:
      videoSystem = VrkTbx::VS_PAL;
      return true;
    case job::vrktyp__VideoSystemSupportedStr__sys_USCORE29_x002e97_x0020_x0028NTSC_x0029:
      videoSystem = VrkTbx::VS_NTSC_DROP;
      return true;
    case job::vrktyp__VideoSystemSupportedStr__sys_USCORE50:
      videoSystem = VrkTbx::VS_FIELD_PAL;
      return true;
    case job::vrktyp__VideoSystemSupportedStr__sys_USCORE59_x002e94:
      videoSystem = VrkTbx::VS_FIELD_NTSC_DROP;
      return true;
    default:
      return false;
  }
}

// An absent activation attribute counts as active: a sender has to state another mode to switch
// the element off.
bool IsActive(const job::vrktyp__ActivationMode* use) {
  return use == nullptr || *use == job::vrktyp__ActivationMode__Activate;
}

// The identifier is kept in a fixed array with its length beside it. One that exactly fills the
// array is accepted and leaves no room for a terminating zero, so readers must go by
// rememberedVarIdLength.
void CopyVarId(QUORVANE_JOB& job, const std::string& varId) {
  // A longer VarID cannot be held and is left out.
  if (varId.size() > sizeof job.source.rememberedVarId) return;
  // Clears the whole array first, so that a shorter identifier leaves no tail of an earlier one:
  // "XY" written over "ABCDEF" would otherwise still be followed by "CDEF".
  std::memset(job.source.rememberedVarId, 0, sizeof job.source.rememberedVarId);
  std::memcpy(job.source.rememberedVarId, varId.data(), varId.size());
  job.source.rememberedVarIdLength = static_cast<int32_t>(varId.size());
}

// The kind of source a destination is checked against. It matters only for FormatFileSameAsSource,
// where it selects the refusal. Audio sources are checked as File.
enum class MediaKind { Clip, File, Graphical };

// Looks at clip and file destinations only; another type passes here without being examined. For
// both, a format must be present and must not be an encoder profile collection.
void CheckDestination(const job::entities__Dest* dest, MediaKind kind) {
  if (Is(dest, SOAP_TYPE_job_entities__DestClip)) {
    const auto& clip = As<job::entities__DestClip>(dest, "Dests/Dest", "Abstract Dest cannot be converted");
    if (clip.Format == nullptr)
      Fail(XStatus_MissingRequestElement, "DestClip/Format", "DestClip is missing Format specification");
    if (Is(clip.Format, SOAP_TYPE_job_entities__FormatClipEncoderProfileCollection))
      Fail(XStatus_UpdateNotAllowed, "Dests/DestClip/Format=FormatClipEncoderProfileCollection");
  } else if (Is(dest, SOAP_TYPE_job_entities__DestFile)) {
    const auto& file = As<job::entities__DestFile>(dest, "Dests/Dest", "Abstract Dest cannot be converted");
    if (file.Format == nullptr)
      Fail(XStatus_MissingRequestElement, "DestFile/Format", "DestFile is missing Format specification");
    if (Is(file.Format, SOAP_TYPE_job_entities__FormatFileEncoderProfileCollection))
      Fail(XStatus_UpdateNotAllowed, "FormatFileEncoderProfileCollection");
    if (Is(file.Format, SOAP_TYPE_job_entities__FormatFileSameAsSource)) {
      // Each case ends in a refusal, so no break is needed: a file destination that keeps the
      // source format is turned down for each kind, and the kind only picks the status and the
      // text.
      switch (kind) {
        case MediaKind::Clip:
          Fail(XStatus_InvalidRequestValue, "Dests/DestClip/Format",
               "FormatFileSameAsSource invalid with SourceMediaClip");
        case MediaKind::File:
          Fail(XStatus_UpdateNotAllowed, "FormatFileSameAsSource", " for FileDest");
        case MediaKind::Graphical:
          Fail(XStatus_UpdateNotAllowed, "FormatFileSameAsSource not implemented for FileDest");
      }
    }
  }
}

// The list is never empty on return, so callers may take its front without a test. The front
// element itself may still be null, which Is then treats as no known type.
const job::entities__MediaSources& MediaSourcesOf(const job::entities__SourceAbstract* source) {
  const auto& media =
      As<job::entities__MediaSources>(source, "SourceAbstract", "SourceAbstract cannot be converted to SourceMedias");
  if (media.Media.empty())
    Fail(XStatus_MissingRequestElement, "SourceMedias/Media", "No Media nodes found in SourceMedias");
  return media;
}

// None is a backup mode like Short, Long and Smart, in spite of its name. An absent mode and
// Flatten are not, and GetTransferJobType turns those two into a transcode.
bool IsEdlBackup(const job::vrktyp__BackupMode* mode) {
  return mode != nullptr && (*mode == job::vrktyp__BackupMode__None || *mode == job::vrktyp__BackupMode__Short ||
                             *mode == job::vrktyp__BackupMode__Long || *mode == job::vrktyp__BackupMode__Smart);
}

// Job type for a source that is a server clip. The destination's type decides first and the clip
// format second; a file destination is a backup whatever its format. The kOvxTransfer result is
// provisional, as GetTransferJobType changes it when there are several destinations.
QvnJobType ClipSourceJobType(const job::entities__Dest* dest) {
  if (Is(dest, SOAP_TYPE_job_entities__DestAvidTM)) return QvnJobType::kAvidIngest;
  if (Is(dest, SOAP_TYPE_job_entities__DestClip)) {
    const auto& clip = As<job::entities__DestClip>(dest, "Dests/Dest", "Abstract Dest cannot be converted to DestClip");
    // Tested here as well as in CheckDestination, so this function does not depend on the request
    // having been checked before.
    if (clip.Format == nullptr)
      Fail(XStatus_MissingRequestElement, "DestClip/Format", "DestClip is missing Format specification");
    if (Is(clip.Format, SOAP_TYPE_job_entities__FormatClipEncoderProfile) ||
        Is(clip.Format, SOAP_TYPE_job_entities__FormatClipSameAsDest))
      return QvnJobType::kBackup;
    if (Is(clip.Format, SOAP_TYPE_job_entities__FormatClipSameAsSource)) return QvnJobType::kOvxTransfer;
    Fail(XStatus_UnsupportedRequestType, "Dests/DestClip/Format");
  }
  if (Is(dest, SOAP_TYPE_job_entities__DestFile)) return QvnJobType::kBackup;
  Fail(XStatus_UnsupportedRequestType, "Dests/Dest");
}

// Job type for a source that is a file. The same formats lead elsewhere than for a server clip: an
// encoder profile on a clip destination gives kTranscode here but kBackup there, and
// same-as-source gives kCopy here but kOvxTransfer there.
QvnJobType FileSourceJobType(const job::entities__Dest* dest) {
  if (Is(dest, SOAP_TYPE_job_entities__DestAvidTM)) return QvnJobType::kAvidIngest;
  if (Is(dest, SOAP_TYPE_job_entities__DestClip)) {
    const auto& clip = As<job::entities__DestClip>(dest, "Dest");
    if (clip.Format == nullptr) Fail(XStatus_MissingRequestElement, "FormatClip");
    if (Is(clip.Format, SOAP_TYPE_job_entities__FormatClipEncoderProfile)) return QvnJobType::kTranscode;
    // This combination comes back as the value kNone and not as a refusal, so the caller gets a
    // result and no exception.
    if (Is(clip.Format, SOAP_TYPE_job_entities__FormatClipSameAsDest)) return QvnJobType::kNone;
    if (Is(clip.Format, SOAP_TYPE_job_entities__FormatClipSameAsSource)) return QvnJobType::kCopy;
    Fail(XStatus_UnsupportedRequestType, "FormatClip");
  }
  if (Is(dest, SOAP_TYPE_job_entities__DestFile)) {
    const auto& file = As<job::entities__DestFile>(dest, "Dest");
    if (file.Format == nullptr)
      Fail(XStatus_MissingRequestElement, "DestFile/Format", "DestFile is missing Format specification");
    if (Is(file.Format, SOAP_TYPE_job_entities__FormatFileEncoderProfile)) return QvnJobType::kTranscode;
    if (Is(file.Format, SOAP_TYPE_job_entities__FormatFileWrapperProfile)) return QvnJobType::kRewrap;
    Fail(XStatus_UnsupportedRequestType, "Dests/DestFile/Format");
  }
  Fail(XStatus_UnsupportedRequestType, "Dest");
}

}  // namespace

COvxGbSOAPParser::COvxGbSOAPParser() : m_prefixes{"vrkedl", "vrkmeta"} {}

// Checks without changing anything and stops at the first destination that does not fit. The
// source is tested inside the loop, so its own errors also surface there, which is why an empty
// destination list has to be refused beforehand. Of several media only the first one decides.
void COvxGbSOAPParser::CheckTransferRequest(const job::entities__SourceAbstract* source,
                                            const std::vector<job::entities__Dest*>& dests) {
  if (dests.empty()) Fail(XStatus_MissingRequestElement, "Dests/Dest", "No destinations found in request");
  for (const job::entities__Dest* dest : dests) {
    if (Is(source, SOAP_TYPE_job_entities__MediaSources)) {
      const job::entities__SourceMediaAbstract* first = MediaSourcesOf(source).Media.front();
      if (Is(first, SOAP_TYPE_job_entities__SourceMediaClip))
        CheckDestination(dest, MediaKind::Clip);
      else if (Is(first, SOAP_TYPE_job_entities__SourceMediaFile))
        CheckDestination(dest, MediaKind::File);
      else
        Fail(XStatus_UnsupportedRequestType, "SourceMedias/Media");
    } else if (Is(source, SOAP_TYPE_job_entities__SourceAudio)) {
      // The result is dropped on purpose: the call is made only for its refusal when the object's
      // class does not match its type number.
      As<job::entities__SourceAudio>(source, "SourceAbstract", "SourceAbstract cannot be converted to SourceAudio");
      CheckDestination(dest, MediaKind::File);
    } else if (Is(source, SOAP_TYPE_job_entities__SourceGraphicalSequence)) {
      As<job::entities__SourceGraphicalSequence>(source, "SourceAbstract",
                                                 "SourceAbstract cannot be converted to SourceGraphicalSequence");
      CheckDestination(dest, MediaKind::Graphical);
    } else if (Is(source, SOAP_TYPE_job_entities__SourceEDL)) {
      const auto& edl =
          As<job::entities__SourceEDL>(source, "SourceAbstract", "SourceAbstract cannot be converted to SourceEDL");
      // An EDL may be flattened to a clip or to a file, but backed up only to a file. With
      // BackupMode Long, a DestClip is refused by the first test; with Flatten, it passes both.
      const bool isClip = Is(dest, SOAP_TYPE_job_entities__DestClip);
      if (IsEdlBackup(edl.BackupMode) && isClip)
        Fail(XStatus_UpdateNotAllowed, "Dests/Dest", "Can't use destclip for EDL backup");
      if (!isClip && !Is(dest, SOAP_TYPE_job_entities__DestFile))
        Fail(XStatus_UpdateNotAllowed, "SourceEDL with dest NOT DestFile or DestClip");
    } else {
      Fail(XStatus_UnsupportedRequestType, "SourceAbstract");
    }
  }
}

// The first destination decides for the whole request, and of the others only their number counts.
// Further destinations of another type do not change the result, so CheckTransferRequest is what
// looks at them one by one.
QvnJobType COvxGbSOAPParser::GetTransferJobType(const job::entities__SourceAbstract* source,
                                                const std::vector<job::entities__Dest*>& dests) {
  if (dests.empty()) Fail(XStatus_MissingRequestElement, "Dests/Dest", "No destinations found in request");
  if (Is(source, SOAP_TYPE_job_entities__MediaSources)) {
    const job::entities__SourceMediaAbstract* first = MediaSourcesOf(source).Media.front();
    if (Is(first, SOAP_TYPE_job_entities__SourceMediaClip)) {
      // With one same-as-source clip destination the type stays kOvxTransfer, and with two it
      // becomes kBackup. The other types are not affected by the number of destinations.
      const QvnJobType type = ClipSourceJobType(dests.front());
      // One server clip to several servers is a backup.
      return type == QvnJobType::kOvxTransfer && dests.size() >= 2 ? QvnJobType::kBackup : type;
    }
    if (Is(first, SOAP_TYPE_job_entities__SourceMediaFile)) return FileSourceJobType(dests.front());
    Fail(XStatus_TypeConversionFailed, "SourceAbstract", "SourceAbstract cannot be converted to SourceMedias");
  }
  // Audio and graphical sequences have to be encoded in any case, so the destination is not looked
  // at.
  if (Is(source, SOAP_TYPE_job_entities__SourceAudio) || Is(source, SOAP_TYPE_job_entities__SourceGraphicalSequence))
    return QvnJobType::kTranscode;
  if (Is(source, SOAP_TYPE_job_entities__SourceEDL)) {
    const auto& edl =
        As<job::entities__SourceEDL>(source, "SourceAbstract", "SourceAbstract cannot be converted to SourceEDL");
    // This test must allow for null before it reads the mode; an absent mode means the same as
    // Flatten.
    if (edl.BackupMode == nullptr || *edl.BackupMode == job::vrktyp__BackupMode__Flatten) return QvnJobType::kTranscode;
    if (IsEdlBackup(edl.BackupMode)) return QvnJobType::kEdlBackup;
    // Reached only by a value that is neither Flatten nor one of the four backup modes.
    Fail(XStatus_InvalidRequestValue, "sourceEDL/@BackupMode");
  }
  Fail(XStatus_UnsupportedRequestType, "SourceAbstract");
}

// Chooses by type number and then casts. If the object's class disagrees with its number the cast
// gives null, and the routine called refuses that as its first step.
void COvxGbSOAPParser::ProcessTransferSource(QUORVANE_JOB& job, const job::entities__SourceAbstract* source,
                                             const COvxGbSOAPParser& parser) {
  if (Is(source, SOAP_TYPE_job_entities__MediaSources))
    ProcessMediaSources(nullptr, job, parser, dynamic_cast<const job::entities__MediaSources*>(source));
  else if (Is(source, SOAP_TYPE_job_entities__SourceAudio))
    ProcessSourceAudio(job, dynamic_cast<const job::entities__SourceAudio*>(source));
  else if (Is(source, SOAP_TYPE_job_entities__SourceEDL))
    ProcessSourceEDL(dynamic_cast<const job::entities__SourceEDL*>(source), job, parser);
  else if (Is(source, SOAP_TYPE_job_entities__SourceGraphicalSequence))
    ProcessSourceGraphicalSequence(job, dynamic_cast<const job::entities__SourceGraphicalSequence*>(source));
  else
    Fail(XStatus_UnsupportedRequestType, "SourceAbstract");
}

// The template is only passed on to the metadata step; ProcessTransferSource has none and gives
// null. The job's type must already be set, since a grab gets its own source code and skips the
// boundaries.
void COvxGbSOAPParser::ProcessMediaSources(QUORVANE_DESTINATION* templ, QUORVANE_JOB& job,
                                           const COvxGbSOAPParser& parser,
                                           const job::entities__MediaSources* sources) {
  if (sources == nullptr) Fail(XStatus_TypeConversionFailed, "MediaSources");
  if (sources->Media.empty()) Fail(XStatus_MissingRequestElement, "MediaSources/Media");
  // Further media are logged and then ignored: only the first becomes the job's source.
  if (sources->Media.size() > 1)
    LOG4CXX_WARN(VrkTbx::Log::SoapLog(),
                 "There's more than one media source : " << sources->Media.size());
  const job::entities__SourceMediaAbstract* first = sources->Media.front();
  int sourceKind;
  bool clipByIdOnly = false;
  if (Is(first, SOAP_TYPE_job_entities__SourceMediaClip)) {
    const auto& clip = As<job::entities__SourceMediaClip>(first, "SourceMediaClip");
    // Without an essence the job's codec mode stays as it was.
    if (clip.essence) {
      switch (*clip.essence) {
        case job::vrktyp__Essence__Intra:
        case job::vrktyp__Essence__LongGOP:
          job.codecMode = qvn::media::CodecModeOf(*clip.essence);
          break;
        case job::vrktyp__Essence__Low:
          Fail(XStatus_UpdateNotAllowed, "MediaSources/MediaClip/Essence=Low",
               "  Quorvane can only use Intra and LongGOP at this point.");
        default:
          // It selects the essence the server sends: an unknown one selects nothing.
          Fail(XStatus_UnsupportedRequestType, "MediaSources/MediaClip/Essence");
      }
    }
    ProcessSourceMediaClip(templ, job, parser, &clip);
    if (job.jobType == QvnJobType::kGrabField) job.source.code = kSourceCodeGrabOfClip;
    // Must follow ProcessSourceMediaClip, which sets isTrain from the clip number; read earlier,
    // it would still hold the job's old value.
    sourceKind = job.source.isTrain ? kSourceTrain : kSourceServerClip;
    // True when the clip is known only by its umId or varId, so that no clip number is available.
    // ProcessBoundaries is told this along with the kind of source.
    clipByIdOnly = !job.source.isTrain && clip.qzlId == nullptr;
  } else if (Is(first, SOAP_TYPE_job_entities__SourceMediaFile)) {
    ProcessSourceMediaFile(templ, job, parser, &As<job::entities__SourceMediaFile>(first, "SourceMediaFile"));
    if (job.jobType == QvnJobType::kGrabField) job.source.code = kSourceCodeGrabOfFile;
    sourceKind = kSourceFile;
  } else {
    Fail(XStatus_UnsupportedRequestType, "SourceMediaAbstract");
  }
  // A grab takes its position from its image.
  if (job.jobType != QvnJobType::kGrabField && sources->Boundaries != nullptr)
    ProcessBoundaries(sources->Boundaries, job, sourceKind, clipByIdOnly);
}

// Builds the FTP address of a clip on a video server. The clip may be named by qzlId, umId or
// varId, and one of them is enough; those given are all put into the address request.
void COvxGbSOAPParser::ProcessSourceMediaClip(QUORVANE_DESTINATION* templ, QUORVANE_JOB& job,
                                              const COvxGbSOAPParser& /*parser*/,
                                              const job::entities__SourceMediaClip* clip) {
  if (clip == nullptr) Fail(XStatus_TypeConversionFailed, "SourceMediaClip");
  job.source.isTrain = false;
  if (clip->qzlId == nullptr && clip->umId == nullptr && clip->varId == nullptr)
    Fail(XStatus_MissingRequestElement, "SourceMediaClip/qzlId or umId or varId");
  // Marks that no number was given. It cannot be 0, because clip number 0 stands for the train.
  int clipNumber = -1;
  char camera = 0;
  // The last character is the camera and the rest is the clip number: "123B" gives camera B and
  // clip 123, while "0A" gives camera A and number 0, the train.
  if (clip->qzlId) {
    const std::string& qzlId = *clip->qzlId;
    // Must come before back(), which is undefined on an empty string.
    if (qzlId.empty()) throw std::out_of_range("SourceMediaClip/qzlId is empty");
    camera = qzlId.back();
    if (camera < 'A' || camera > 'F')
      Fail(XStatus_InvalidRequestValue, "SourceMediaClip/qzlId", "SrcCam is not in the range A to F");
    // A text that is no number is the numeric-field refusal.
    const int64_t number = boost::lexical_cast<int64_t>(qzlId.substr(0, qzlId.size() - 1));
    // The number is read as 64 bits so that 70000 is still parsed and gets the range refusal,
    // where a cast to 16 bits would quietly turn it into 4464.
    if (number < 0 || number > 65535)
      Fail(XStatus_InvalidRequestValue, "SourceMediaClip/qzlId", "The clip number must be from 0 to 65535");
    clipNumber = static_cast<int>(number);
    VrkMXFClipInfo info;
    info.m_wClipNumber = static_cast<uint16_t>(clipNumber);
    info.m_cCamera = camera;
    job.metaDataHandler.GetClipInfo().AddClipInfo(info);
    job.camera = camera;
    job.source.isTrain = clipNumber == 0;
  }
  if (clip->umId) job.source.umId = *clip->umId;
  if (clip->varId) CopyVarId(job, *clip->varId);
  if (clip->Server == nullptr) Fail(XStatus_MissingRequestElement, "SourceMediaClip/Server");
  const job::entities__GigE* gige = clip->Server->GigE;
  if (gige == nullptr) Fail(XStatus_MissingRequestElement, "SourceMediaClip/Server/GigE");

  // The login and the password fall back to the installation defaults separately, and an empty
  // text counts the same as an absent one.
  const qvn::InstallationDefaults defaults = qvn::ReadInstallationDefaults();
  QvnJobHelpers::OvxClipUser user;
  user.sUser = gige->login && !gige->login->empty() ? *gige->login : defaults.videoServerUser;
  user.sPassword = gige->password && !gige->password->empty() ? *gige->password : defaults.videoServerPassword;
  // An absent port and port 0 both mean 21, the standard FTP control port.
  const std::string port = std::to_string(gige->port && *gige->port != 0 ? *gige->port : 21);
  QvnJobHelpers::OvxClipRequest request;
  request.nLogId = job.GetJobId();
  request.sPrimaryHost = gige->IPAddress1;
  request.sSecondaryHost = gige->IPAddress2 ? *gige->IPAddress2 : "";
  request.nSequence = clipNumber;
  request.cCamera = camera;
  request.sLouthId = clip->umId ? *clip->umId : "";
  request.sVarId = clip->varId ? *clip->varId : "";
  request.bTrn = job.source.isTrain;
  // Both addresses share the one port of the request. Without a second address its port stays
  // empty too.
  QvnJobHelpers::OvxClipPorts ports{port, gige->IPAddress2 ? port : ""};
  std::string address;
  QvnJobHelpers::FormatOvxClipPath(request, ports, user, address);
  // An empty address is how the formatting reports that it could not build one, so it has to be
  // tested before the path is stored.
  if (address.empty())
    Fail(XStatus_InvalidRequestValue, "SourceMediaClip/Server/GigE",
         "The server address, port or login cannot form an FTP address");
  // This is an FTP address and not a file path, so it does not go through RequestPath.
  job.source.path = CSourcePath::Formatted(address);

  if (clip->Server->SerialNumber) job.updates.ovxSerialNb = static_cast<int32_t>(*clip->Server->SerialNumber);
  // The user number arrives as text, unlike the serial number, and a text that is not an integer
  // makes the cast throw.
  if (clip->Server->UserNumber) job.updates.ovxUserNb = boost::lexical_cast<int32_t>(*clip->Server->UserNumber);
  ProcessMetadataSource(job, clip->Metadata, templ);
}

void COvxGbSOAPParser::ProcessSourceMediaFile(QUORVANE_DESTINATION* templ, QUORVANE_JOB& job,
                                              const COvxGbSOAPParser& /*parser*/,
                                              const job::entities__SourceMediaFile* file) {
  if (file == nullptr) Fail(XStatus_TypeConversionFailed, "SourceMediaFile");
  if (file->location == nullptr) Fail(XStatus_MissingRequestElement, "SourceMediaFile/location");
  // Tested before the path is built, because a name with characters outside the local code page
  // would be altered by the conversion and point to another file.
  if (!IsUtf8ConvertibleToAnsi(*file->location))
    Fail(XStatus_InvalidRequestValue, "SourceMediaFile path", " is not in local charset");
  job.source.path = RequestPath(TrimCopy(*file->location), "SourceMediaFile/location");
  ProcessMetadataSource(job, file->Metadata, templ);
}

void COvxGbSOAPParser::ProcessSourceGraphicalSequence(QUORVANE_JOB& job,
                                                      const job::entities__SourceGraphicalSequence* seq) {
  if (seq == nullptr) Fail(XStatus_TypeConversionFailed, "SourceAbstract");
  job.source.code = kSourceCodeGraphicalSequence;
  // The location is optional here, unlike for media files and audio; without one the job's path
  // stays unchanged.
  if (seq->location) {
    if (!IsUtf8ConvertibleToAnsi(*seq->location))
      Fail(XStatus_InvalidRequestValue, "SourceGraphicalSequence/Location", " is not in local charset");
    job.source.path = RequestPath(TrimCopy(*seq->location), "SourceGraphicalSequence/Location");
  }
  GraphicalSourceSettings& g = job.graphicalSource;
  // The default has to be set before the call below, which writes only when it knows the system.
  // An absent system thus means PAL, while a present but unsupported one is refused.
  g.videoSystem = VrkTbx::VS_PAL;
  if (seq->VideoSystem && !VideoSystemOf(*seq->VideoSystem, g.videoSystem))
    Fail(XStatus_UpdateNotAllowed, "VideoSystem");
  g.fillAndKeyEncoding = seq->fillAndKeyEncoding && *seq->fillAndKeyEncoding ? 1 : 0;
  // Absent and deactivated audio are treated alike. The file is cleared as well, so that no
  // earlier audio file stays in the job beside a flag of 0.
  if (seq->Audio == nullptr || !IsActive(seq->Audio->use)) {
    g.audioFlag = 0;
    g.audioFile = CSourceFile();
  } else {
    g.audioFlag = 1;
    if (seq->Audio->location) {
      if (!IsUtf8ConvertibleToAnsi(*seq->Audio->location))
        Fail(XStatus_InvalidRequestValue, "SourceGraphicalSequence/SourceAudio/Location", "  is not in local charset");
      std::string path = *seq->Audio->location;
      ToLocalText(&path);
      g.audioFile = CSourceFile(RequestFilePath(path, "SourceGraphicalSequence/SourceAudio/Location"));
    }
  }
  g.duration = seq->Duration ? *seq->Duration : 50;
  g.imageCount = -1;
  g.guardbandIn = seq->GuardbandIn ? *seq->GuardbandIn : 0;
  g.guardbandOut = seq->GuardbandOut ? *seq->GuardbandOut : 0;
}

// Uses the graphical settings for what is shown with the sound: a picture file or a plain colour,
// both held in pictureOrColour. With neither, that field is left alone.
void COvxGbSOAPParser::ProcessSourceAudio(QUORVANE_JOB& job, const job::entities__SourceAudio* audio) {
  if (audio == nullptr) Fail(XStatus_TypeConversionFailed, "SourceAudio");
  if (audio->location == nullptr) Fail(XStatus_MissingRequestElement, "SourceAudio/@location");
  if (!IsUtf8ConvertibleToAnsi(*audio->location))
    Fail(XStatus_InvalidRequestValue, "SourceAudio/@location wrong charset");
  job.source.path = RequestPath(TrimCopy(*audio->location), "SourceAudio/@location");
  job.source.code = kSourceCodeAudio;
  GraphicalSourceSettings& g = job.graphicalSource;
  // The picture takes precedence. The filler is considered only when the picture is missing, has
  // no location or is not active; an active picture with an empty location is refused and does not
  // fall back to the filler.
  if (audio->Picture && audio->Picture->location && IsActive(audio->Picture->use)) {
    std::string picture = *audio->Picture->location;
    if (picture.empty()) Fail(XStatus_MissingRequestElement, "SourceAudio/Picture/@location");
    if (!IsUtf8ConvertibleToAnsi(picture))
      Fail(XStatus_InvalidRequestValue, "SourceAudio/Picture/@location wrong charset");
    ToLocalText(&picture);
    g.pictureOrColour = CSourceFile(RequestFilePath(picture, "SourceAudio/Picture/@location"));
  } else if (audio->Filler && audio->Filler->color && IsActive(audio->Filler->use)) {
    const std::string& colour = *audio->Filler->color;
    // Six characters are the bare digits, as in FF8000, and seven allow for a leading sign, as in
    // #FF8000. Only the length is tested here.
    if (colour.size() != 6 && colour.size() != 7)
      throw ParsingError("Error parsing SourceAudio/Filler/Color invalid format (require #xxxxxx)");
    g.pictureOrColour = CSourceFile::Colour(HexColourToRgbText(colour));
  }
  if (audio->VideoSystem) VideoSystemOf(*audio->VideoSystem, g.videoSystem);
}

// Fills the job from an EDL in three steps: its options and kind from the objects, then its text
// and names from the XML written out again, then a check of the media paths found in it. The job's
// video system must be set before, as the start time depends on it.
void COvxGbSOAPParser::ProcessSourceEDL(const job::entities__SourceEDL* edl, QUORVANE_JOB& job,
                                        const COvxGbSOAPParser& parser) {
  if (edl == nullptr) Fail(XStatus_TypeConversionFailed, "SourceEDL");
  job.edlGuardbandIn = edl->GuardbandIn ? *edl->GuardbandIn : 50;
  job.edlGuardbandOut = edl->GuardbandOut ? *edl->GuardbandOut : 50;
  // The codes are 0 for an absent mode, Flatten and Short, 1 for Long, 2 for Smart and 3 for None.
  // Code 0 alone does not tell a flattened EDL from a short backup; the job type does that.
  if (edl->BackupMode == nullptr) {
    job.edlBackupMode = 0;
  } else {
    switch (*edl->BackupMode) {
      case job::vrktyp__BackupMode__Flatten:
      case job::vrktyp__BackupMode__Short:
        job.edlBackupMode = 0;
        break;
      case job::vrktyp__BackupMode__None:
        job.edlBackupMode = 3;
        break;
      case job::vrktyp__BackupMode__Long:
        job.edlBackupMode = 1;
        break;
      case job::vrktyp__BackupMode__Smart:
        job.edlBackupMode = 2;
        break;
      default:
        throw ParsingError("Error parsing SourceEDL/@BackupMode format value");
    }
  }
  const job::_vrkedl__edl* document = edl->vrkedl__edl;
  if (document == nullptr) Fail(XStatus_MissingRequestElement, "SourceEDL/edl");
  // Each edit with a type overwrites the kind, so the last one decides. Edits without a type are
  // skipped, and if none has one the kind stays as it was.
  for (const job::_vrkedl__edit* edit : document->edit) {
    if (edit == nullptr || edit->type == nullptr) continue;
    switch (*edit->type) {
      case job::vrkedl__edit_type__playlist:
        job.edlKind = "playlist";
        break;
      case job::vrkedl__edit_type__timeline:
        job.edlKind = "timeline";
        break;
      default:
        throw ParsingError("Error parsing SourceEDL/edl/edit/@type");
    }
  }
  // Collected inside the try block but checked after it, so that a refused path keeps its own
  // status and is not wrapped as a serialising error.
  std::vector<std::string> mediaFiles;
  try {
    RequestLogContext context;
    std::string text;
    LogRequestXml("edl", *document, context, text);
    for (const std::string& prefix : parser.StrippedPrefixes())
      text = PrepareXmlFragment(prefix, kXsiNamespace, text, true);
    // These replacements look for the bare tags, so they must run after the prefixes have been
    // dealt with. They also need version and Revision to be the first attribute: a tag written in
    // another order would not be found and would get no namespace.
    ReplaceAll("<edl version=", text, std::string("<edl xmlns=\"") + kEdlNamespace + "\" version=");
    ReplaceAll("<Vrk_Metadatas Revision=", text,
               std::string("<Vrk_Metadatas xmlns=\"") + kMetadataNamespace + "\" Revision=");
    // The job keeps the same text that is parsed below, with the namespaces already in it.
    job.edlText = text;
    MSXMLWrapper2::CXml xml;
    if (!xml.LoadXml(text.c_str())) throw ParsingError("Error reading SourceEDL/edl xml");
    // For an EDL the source path holds the edit's name and not a file location, which is why it
    // skips RequestPath. A name the local code page cannot hold is replaced by a fixed text.
    if (auto name = xml.SelectSingleNode("//edl/edit/editinfo/name");
        name && !name->IsNull()) {
      const std::string text = name->GetText("");
      job.source.path = CSourcePath::Formatted(IsUtf8ConvertibleToAnsi(text) ? text : std::string("Unicode Name"));
    }
    if (auto umid = xml.SelectSingleNode("//edl/edit/editinfo/umid");
        umid && !umid->IsNull())
      job.source.umId = umid->GetText("");
    if (auto varid = xml.SelectSingleNode("//edl/edit/editinfo/varid");
        varid && !varid->IsNull())
      CopyVarId(job, varid->GetText(""));
    if (auto files = xml.SelectNodes("//edl//mediaitem/file")) {
      for (std::size_t i = 0; i < files->GetLength(); ++i)
        if (auto file = files->GetItem(i); file && !file->IsNull()) mediaFiles.push_back(TrimCopy(file->GetText("")));
    }
  } catch (const std::exception& e) {
    // Standard exceptions from the serialising, the parsing and the node reads above all come out
    // as this one error, with the cause attached.
    throw ParsingError("Error serializing SourceEDL/edl", e);
  }
  // The edit's media are read, and copied by a backup, as the source itself
  // is. A bare file name stays the edit's own (the working folder's, as
  // editing systems write their timelines); any folder is confined.
  for (const std::string& file : mediaFiles)
    if (file.find_first_of("\\/") != std::string::npos || file == "..")
      (void)RequestFilePath(file, "SourceEDL/edl/mediaitem/file");
  // Backups of an EDL start one minute into the day.
  const int vs = job.videoSystem;
  // The time code needs to know whether the system counts in fields; the three field-based systems
  // are listed here, and a new one would have to be added.
  const bool fieldSystem = vs == VrkTbx::VS_FIELD_PAL || vs == VrkTbx::VS_FIELD_NTSC_DROP || vs == VrkTbx::VS_FIELD_NTSC;
  const CTimeCode oneMinute(0, 1, 0, 0, fieldSystem, static_cast<VrkTbx::VideoSystem>(vs));
  // The start is stored as a count of fields, so the same minute gives different numbers under
  // different video systems.
  job.ProtectIn().SetFieldCount(static_cast<int32_t>(oneMinute.GetFieldCount()));
}

}  // namespace jobsv2
