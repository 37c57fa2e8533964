#include <arpa/inet.h>
#include <log4cxx/logger.h>

#include <boost/lexical_cast.hpp>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <utility>
#include <stdexcept>

#include "ftp/jobio/FileNameText.h"
#include "ftp/jobio/PathFormater.h"
#include "jobs/model/JobIoAdapters.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "mediavocab/paths/QvnJobHelpers.h"
#include "mediavocab/settings/InstallDefaults.h"
#include "services/OvxGbSOAPParser.h"
#include "services/ParsingError.h"
#include "services/RequestText.h"
#include "toolbox/log/Loggers.h"

namespace jobsv2 {

namespace {

using VrkTbx::Log::SoapLog;

// One dotted IPv4 address; inet_pton refuses parts above 255.
bool IsIpv4Address(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// The destination identity of one Ids element.
void ReadIdMode(int mode, const std::string* value, DestinationIdSetting& setting, bool first) {
  switch (mode) {
    case job::entities__IdUsageMode__Auto:
      setting.mode = 0;
      break;
    case job::entities__IdUsageMode__CreateNew:
      setting.mode = 1;
      break;
    case job::entities__IdUsageMode__KeepOriginal:
      setting.mode = 2;
      break;
    case job::entities__IdUsageMode__Overwrite:
      if (value == nullptr || value->empty())
        Fail(XStatus_InvalidRequestValue, "Dest/ID/value", "In mode overwrite, value CAN NOT be empty");
      setting.mode = 3;
      setting.value = *value;
      break;
    case job::entities__IdUsageMode__SameAsFirstDest:
      if (first) Fail(XStatus_InvalidRequestValue, "Dest/ID/mode", "SameAsFirstDest not allowed for FIRST destination");
      setting.mode = 4;
      break;
    case job::entities__IdUsageMode__UseSourceFileName:
      setting.mode = 5;
      break;
    default:  // UseProfileValue and anything outside the enumeration
      Fail(XStatus_UnsupportedRequestType, "Dest/ID/mode");
  }
}

bool IsCompulsory(const job::vrktyp__FailureMode* mode) {
  return mode == nullptr || *mode != job::vrktyp__FailureMode__ContinueOnError;
}

// The folder and file-name mask of a grab media element.
void ReadGrabMedia(const job::entities__MediaDestGrab& media, bool emptyNameIsDefault,
                   qvn::platform::RequestPath& folder, std::string& mask) {
  std::string path = media.path;
  NormaliseFolderPath(path);
  // No folder would be the working folder's.
  if (path.empty()) throw ParsingError(XStatus_InvalidRequestValue, "AutoGrab/Media/@path", PathRefusalText(path));
  folder = RequestFilePath(path, "AutoGrab/Media/@path");
  if (media.filename != nullptr && !(emptyNameIsDefault && media.filename->empty()))
    mask = *media.filename;
  else
    mask = qvn::jobio::GetDefaultDestinationNameMask(2);
}

int32_t PositiveInterval(const std::string& text) {
  const auto value = boost::lexical_cast<int32_t>(text);
  if (value <= 0) Fail(XStatus_MissingRequestElement, "job/Autograb intervalInFields is required and must be > 0");
  return value;
}

}  // namespace

void COvxGbSOAPParser::ProcessTransferDestinations(const std::vector<job::entities__Dest*>& dests,
                                                   const job::entities__DestMetadata* commonMetadata,
                                                   QUORVANE_JOB& job, INLEProcessorFactory* nle,
                                 const qvn::SettingsSnapshot& settings) {
  // The settings every destination starts from: the common metadata's, when
  // there is some, else a new destination's own (made only when needed: a
  // destination is large).
  std::unique_ptr<QUORVANE_DESTINATION> templ;
  if (commonMetadata != nullptr) {
    templ = std::make_unique<QUORVANE_DESTINATION>();
    ProcessGenericMetadata(commonMetadata, *templ, &job.szJobV2_Dests_OtherClipInfos_UTF8);
  }
  std::optional<std::string> sharedMask;
  bool first = true;
  for (const job::entities__Dest* dest : dests) {
    if (dest == nullptr) Fail(XStatus_MissingRequestElement, "Dests/Dest");
    // Filled where it is kept: the job takes the node over as it stands.
    std::list<QUORVANE_DESTINATION> node;
    QUORVANE_DESTINATION& out = templ ? node.emplace_back(*templ) : node.emplace_back();
    ProcessDestinationIds(*dest, out, first);
    out.bFrameAccurate = dest->FrameAccuracy != nullptr && *dest->FrameAccuracy == job::vrktyp__FrameAccuracy__Accurate;
    // The generated classes have no subclasses: the type tells the class.
    switch (dest->soap_type()) {
      case SOAP_TYPE_job_entities__DestAvidTM:
        if (dests.size() >= 2) Fail(XStatus_UpdateNotAllowed, "DestAvidTM + other Dest(s)");
        ProcessDestAvidTM(dest, out);
        break;
      case SOAP_TYPE_job_entities__DestClip:
        ProcessTransferDestinationClip(out, dest, job);
        break;
      case SOAP_TYPE_job_entities__DestFile: {
        const auto& file = static_cast<const job::entities__DestFile&>(*dest);
        if (!first && file.Format != nullptr &&
            file.Format->soap_type() == SOAP_TYPE_job_entities__FormatFileEncoderProfileCollection)
          Fail(XStatus_UpdateNotAllowed, "Multiple Dests", "  for FormatClipEncoderProfileCollection");
        ProcessTransferDestinationFile(out, file, job, nle, settings);
        if (out.filenameCollisionPolicy == qvn::jobio::kPolicySameFileNameForAllDestinations) {
          if (sharedMask)
            out.szFileNameFormat = *sharedMask;
          else
            sharedMask = out.szFileNameFormat;
        }
        break;
      }
      default:
        Fail(XStatus_UnsupportedRequestType, "Unsupported Dest type");
    }
    ProcessKeepPartial(job, out, *dest);
    if (dest->Metadata != nullptr) ProcessGenericMetadata(dest->Metadata, out, &out.szJobV2_OtherClipInfos_UTF8);
    job.AddDestinations(std::move(node));
    first = false;
  }
  try {
    qvn::jobmodel::JobIoJob view(job);
    qvn::jobio::ValidateSameFilenameForAllDests(view);
    qvn::jobio::ValidateQzlIdPerServer(view);
  } catch (const qvn::jobio::JobRequestError& error) {
    Fail(error.Code(), error.Location(), error.what());
  }
}

void COvxGbSOAPParser::ProcessDestinationIds(const job::entities__Dest& dest, QUORVANE_DESTINATION& out, bool first) {
  const int initial = dest.soap_type() == SOAP_TYPE_job_entities__DestAvidTM ? 2 : 0;
  for (DestinationIdSetting* setting : {&out.umidSetting, &out.varIdSetting, &out.materialIdSetting,
                                        &out.assetGuidSetting})
    setting->mode = initial;
  const job::entities__Ids* ids = dest.Ids;
  if (ids == nullptr) return;
  if (ids->UmID) ReadIdMode(ids->UmID->mode, ids->UmID->value, out.umidSetting, first);
  if (ids->VarID) ReadIdMode(ids->VarID->mode, ids->VarID->value, out.varIdSetting, first);
  if (ids->MaterialID) ReadIdMode(ids->MaterialID->mode, ids->MaterialID->value, out.materialIdSetting, first);
  if (ids->AssetGUID) ReadIdMode(ids->AssetGUID->mode, ids->AssetGUID->value, out.assetGuidSetting, first);
}

void COvxGbSOAPParser::ProcessKeepPartial(const QUORVANE_JOB& job, QUORVANE_DESTINATION& out,
                                          const job::entities__Dest& dest) {
  if (dest.keepPartial == nullptr || *dest.keepPartial == job::entities__KeepPartial__Auto) {
    out.bKeepPartial = job.jobType == QvnJobType::kBackup && job.source.isTrain;
    return;
  }
  switch (*dest.keepPartial) {
    case job::entities__KeepPartial__False:
      out.bKeepPartial = false;
      break;
    case job::entities__KeepPartial__True:
      out.bKeepPartial = true;
      break;
    default:
      Fail(XStatus_UnsupportedRequestType, "Dest/@keepPartial");
  }
}

void COvxGbSOAPParser::ProcessTransferDestinationClip(QUORVANE_DESTINATION& out, const job::entities__Dest* dest,
                                                      QUORVANE_JOB& job) {
  const auto* clip = dynamic_cast<const job::entities__DestClip*>(dest);
  if (clip == nullptr) Fail(XStatus_TypeConversionFailed, "DestMedia");
  out.bDestIsClip = true;
  if (clip->Server == nullptr) Fail(XStatus_MissingRequestElement, "DestMediaClip/Server");
  const job::entities__GigE* gige = clip->Server->GigE;
  if (gige == nullptr) Fail(XStatus_MissingRequestElement, "DestMediaClip/Server/GigE");
  out.bCompulsory = IsCompulsory(clip->failureMode);

  const std::string location = clip->location && !clip->location->empty() ? *clip->location : "111?";
  std::string lead;
  std::string rest;
  int clipNumber = 0;
  if (location[0] == '[') {
    const size_t close = location.find(']');
    const size_t cut = close == std::string::npos ? location.size() : close + 1;
    lead = location.substr(0, cut);
    rest = location.substr(cut);
  } else {
    clipNumber = boost::lexical_cast<int>(location.substr(0, 3));
    rest = location.size() > 3 ? location.substr(3) : "";
  }
  out.qzlId = BuildQzlClipId(rest, lead, clipNumber);

  if (!IsIpv4Address(gige->IPAddress1)) Fail(XStatus_MissingRequestElement, "DestMediaClip/Server/GigE/IPAddress1");
  if (gige->IPAddress2 && !IsIpv4Address(*gige->IPAddress2))
    Fail(XStatus_InvalidRequestValue, "DestMediaClip/Server/GigE/IPAddress2");

  const qvn::InstallationDefaults defaults = qvn::ReadInstallationDefaults();
  QvnJobHelpers::OvxClipUser user;
  user.sUser = gige->login && !gige->login->empty() ? *gige->login : defaults.videoServerUser;
  user.sPassword = gige->password && !gige->password->empty() ? *gige->password : defaults.videoServerPassword;
  const std::string port = std::to_string(gige->port && *gige->port != 0 ? *gige->port : 21);
  if (clip->Server->SerialNumber) out.updates.serialNumber = static_cast<int32_t>(*clip->Server->SerialNumber);
  if (clip->Server->UserNumber) out.updates.userNumber = boost::lexical_cast<int32_t>(*clip->Server->UserNumber);

  QvnJobHelpers::OvxClipRequest request;
  request.nLogId = job.GetJobId();
  request.sPrimaryHost = gige->IPAddress1;
  request.sSecondaryHost = gige->IPAddress2 ? *gige->IPAddress2 : "";
  request.nSequence = -1;
  request.cCamera = '?';
  QvnJobHelpers::OvxClipPorts ports{port, gige->IPAddress2 ? port : ""};
  std::string address;
  QvnJobHelpers::FormatOvxClipPath(request, ports, user, address);
  if (address.empty())
    Fail(XStatus_InvalidRequestValue, "DestMediaClip/Server/GigE",
         "The server address, port or login cannot form an FTP address");
  // An FTP address: the parser's check lets it through as it stands.
  const qvn::platform::RequestPath server = RequestFilePath(address, "DestMediaClip/Server/GigE");
  out.szPath = CDestPath(server);
  out.szMediaPath = CDestMediaPath(server);

  const job::entities__FormatClip* format = clip->Format;
  if (format == nullptr) {
    out.SetTranscoding(false);
    out.fileSettings.targetFormat = qvn::media::WrapperType::kServerClip;
    if (job.source.code == kSourceCodeGraphicalSequence) Fail(XStatus_MissingRequestElement, "Dest/Format/FormatClipEncoderProfile");
  } else if (const auto* profile = dynamic_cast<const job::entities__FormatClipEncoderProfile*>(format)) {
    if (profile->__any != nullptr && profile->__any[std::strspn(profile->__any, " \t\r\n")] != '\0') {
      out.SetTranscoding(true);
      out.encoderProfileXml = StripXmlNamespaces(profile->__any);
      QVN_LOG_INFO(SoapLog(), "FormatClipEncoderProfile: " << out.encoderProfileXml);
    }
  } else if (dynamic_cast<const job::entities__FormatClipSameAsDest*>(format) != nullptr) {
    Fail(XStatus_InvalidRequestValue, "FormatClipSameAsDest");
  } else if (dynamic_cast<const job::entities__FormatClipSameAsSource*>(format) != nullptr) {
    out.SetTranscoding(false);
    out.fileSettings.targetFormat = qvn::media::WrapperType::kServerClip;
    if (job.source.code == kSourceCodeGraphicalSequence) Fail(XStatus_InvalidRequestValue, "FormatClipSameAsSource");
  } else {
    Fail(XStatus_UnsupportedRequestType, "FormatClip");
  }
  ProcessMetadataOutputFile(out, clip->MetadataOutputFile);
  if (clip->AutoGrab != nullptr) ProcessDestinationAutograb(clip->AutoGrab, out);
}

void COvxGbSOAPParser::ProcessTransferDestinationFile(QUORVANE_DESTINATION& out, const job::entities__DestFile& file,
                                                      QUORVANE_JOB& job, INLEProcessorFactory* nle,
                                 const qvn::SettingsSnapshot& settings) {
  out.bDestIsClip = false;
  ProcessViewSelection(file, out);
  if (file.filenameCollisionPolicy == nullptr) {
    out.filenameCollisionPolicy = 0;
  } else {
    switch (*file.filenameCollisionPolicy) {
      case job::vrktyp__FilenameCollisionPolicy__Increment:
        out.filenameCollisionPolicy = 0;
        break;
      case job::vrktyp__FilenameCollisionPolicy__Overwrite:
        out.filenameCollisionPolicy = 1;
        break;
      case job::vrktyp__FilenameCollisionPolicy__SameFileNameForAllDestinations:
        out.filenameCollisionPolicy = 4;
        break;
      case job::vrktyp__FilenameCollisionPolicy__Update:
        Fail(XStatus_UpdateNotAllowed, "DestFile/@filenameCollisionPolicy=update");
      default:
        Fail(XStatus_UnsupportedRequestType, "DestFile/@filenameCollisionPolicy");
    }
  }
  const QvnJobType type = job.jobType;
  if ((type == QvnJobType::kBackup || type == QvnJobType::kRewrap || type == QvnJobType::kTranscode ||
       type == QvnJobType::kEdlBackup) &&
      file.path.empty())
    Fail(XStatus_InvalidRequestValue, "DestFile/@path", "Destination CAN NOT have an empty path");
  std::string path = file.path;
  NormaliseFolderPath(path);
  std::string mask;
  SplitFileNameFolder(path, file.filename, mask);
  const qvn::platform::RequestPath confined = RequestFilePath(path, "DestFile/@path");
  out.szPath = CDestPath(confined);
  out.szMediaPath = CDestMediaPath(confined);
  out.szFileNameFormat = mask.empty() ? qvn::jobio::GetDefaultDestinationNameMask(2) : mask;

  std::string selectiveTargets;
  ProcessTransferDestinationFileFormat(out, job, file, selectiveTargets, settings);
  ProcessMetadataOutputFile(out, file.MetadataOutputFile);
  if (job.destTCMode == 0) {
    if (file.NativeTimecode == nullptr || *file.NativeTimecode == job::vrktyp__TimecodeTypeStr__PrimaryTC)
      job.destTCMode = 1;
    else if (*file.NativeTimecode == job::vrktyp__TimecodeTypeStr__LTC)
      job.destTCMode = 2;
    else
      job.destTCMode = 3;
  }
  ProcessReferencing(file.Referencings, job, out,
                     file.filenameCollisionPolicy ? static_cast<int>(*file.filenameCollisionPolicy)
                                                  : job::vrktyp__FilenameCollisionPolicy__Increment,
                     selectiveTargets, nle, settings);
  out.bCompulsory = IsCompulsory(file.failureMode);
  if (file.SuperMotionMode != nullptr && *file.SuperMotionMode != job::vrktyp__SuperMotion__Real_x0020Time &&
      *file.SuperMotionMode != job::vrktyp__SuperMotion__All_x0020Frame)
    Fail(XStatus_UpdateNotAllowed, "SuperMotionMode", " if different than realtime and allframe");
  out.fileSettings.wrapper.superMotionMode =
      file.SuperMotionMode != nullptr && *file.SuperMotionMode == job::vrktyp__SuperMotion__Real_x0020Time ? 0 : 1;
  if (file.AutoGrab != nullptr) ProcessDestinationAutograb(file.AutoGrab, out);
}

void COvxGbSOAPParser::ProcessViewSelection(const job::entities__DestFile& file, QUORVANE_DESTINATION& out) {
  try {
    bool secondView = out.viewIndex == 1;
    const auto refuse = [] {
      throw std::runtime_error("3D and twinrec simultaneously isn't supported, check the job configuration");
    };
    if (file.ViewSelection != nullptr) {
      secondView = *file.ViewSelection == job::entities__ViewSelection__View2;
      if (secondView && out.view3D != 2) refuse();
      out.viewIndex = secondView ? 1 : 0;
    }
    if (file.Views3D != nullptr) {
      switch (*file.Views3D) {
        case job::entities__Views3D__Left:
          if (secondView) refuse();
          out.view3D = 0;
          break;
        case job::entities__Views3D__Right:
          if (secondView) refuse();
          out.view3D = 1;
          break;
        default:
          out.view3D = 2;
      }
    }
  } catch (const std::runtime_error& error) {
    Fail(XStatus_InvalidRequestValue, error.what());
  }
}

void COvxGbSOAPParser::ProcessDestAvidTM(const job::entities__Dest* dest, QUORVANE_DESTINATION& out) {
  const auto* avid = dynamic_cast<const job::entities__DestAvidTM*>(dest);
  if (avid == nullptr) Fail(XStatus_TypeConversionFailed, "Dest");
  if (avid->IngestDevice == nullptr) Fail(XStatus_MissingRequestElement, "DestAvidTM/@IngestDevice");
  // A transfer manager's device and workspace: a name, not a place on disk.
  std::string device = *avid->IngestDevice;
  if (avid->DestinationWorkspace && !avid->DestinationWorkspace->empty()) device += ":" + *avid->DestinationWorkspace;
  out.szPath = CDestPath::Formatted(device);
  out.szMediaPath = CDestMediaPath(out.szPath);
  if (avid->Format != nullptr && *avid->Format != job::vrktyp__AvidFormat__MXF &&
      *avid->Format != job::vrktyp__AvidFormat__OMF)
    throw ParsingError("Error parsing Destination format value");
  out.bAvidMxf = avid->Format == nullptr || *avid->Format == job::vrktyp__AvidFormat__MXF;
}

void COvxGbSOAPParser::ProcessMetadataOutputFile(QUORVANE_DESTINATION& out,
                                                 const job::entities__MetadataOutputFile* file) {
  if (file == nullptr) return;
  if (file->generation != nullptr && *file->generation == job::vrktyp__ActivationMode__Deactivate) return;
  out.metadataHandler.SetEnabled(true);
  if (file->path == nullptr) return;
  std::string path = *file->path;
  NormaliseFolderPath(path);
  if (file->filename != nullptr) path += TrimCopy(*file->filename);
  if (path.find(".vrk.xml") == std::string::npos) path += ".vrk.xml";
  // A bare name is placed by the handler; anything with a folder is confined.
  if (path.find_first_of("\\/") != std::string::npos)
    out.metadataHandler.SetMetadataPath(RequestFilePath(path, "MetadataOutputFile/@path"));
  else
    out.metadataHandler.SetMetadataFileName(path);
}

void COvxGbSOAPParser::ProcessJobAutograb(const job::entities__AutoGrab* autograb, QUORVANE_JOB& job) {
  if (autograb == nullptr) return;
  if (autograb->intervalInFields == nullptr)
    Fail(XStatus_MissingRequestElement, "job/Autograb intervalInFields is required and must be > 0");
  if (autograb->Media == nullptr) Fail(XStatus_MissingRequestElement, "job/Autograb");
  JobAutograb record;
  record.intervalInFields = PositiveInterval(*autograb->intervalInFields);
  ReadGrabMedia(*autograb->Media, false, record.requestFolder, record.fileName);
  // Until the job formats it, the folder in use is the one the request named.
  record.folder = record.requestFolder.Text();
  job.autograb = record;
}

void COvxGbSOAPParser::ProcessDestinationAutograb(const job::entities__DestAutoGrab* autograb,
                                                  QUORVANE_DESTINATION& out) {
  if (autograb == nullptr) return;
  if (autograb->Interval == nullptr) Fail(XStatus_InvalidRequestValue, "Interval", "An interval is required");
  if (autograb->Medias == nullptr) Fail(XStatus_InvalidRequestValue, "Autograb/Media");
  // Width and height must be numbers even though the record keeps no size.
  if (autograb->width) (void)boost::lexical_cast<int32_t>(*autograb->width);
  if (autograb->height) (void)boost::lexical_cast<int32_t>(*autograb->height);
  const auto* fields = dynamic_cast<const job::entities__IntervalInFields*>(autograb->Interval);
  if (fields == nullptr) Fail(XStatus_UpdateNotAllowed, "Interval", "Only IntervalInFields is supported");
  DestinationAutograb record;
  record.intervalInFields = PositiveInterval(fields->value);
  ReadGrabMedia(*autograb->Medias, true, record.requestFolder, record.fileName);
  out.SetAutograb(record);
}

}  // namespace jobsv2
