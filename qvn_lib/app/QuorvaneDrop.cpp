/*
 * Turns dropped text into jobs for the job handler. DropItems parses an item into m_last, and
 * OnQuorvaneDrop builds the job from m_last and the drop settings, so parsing has to come first.
 * The job is then shaped for a server clip or a file target, given an NLE processor and extra
 * destinations where configured, and passed to AddJob. Until the handler accepts it the job
 * belongs to this code, and the exits that give it up end it with ReportJobFinished.
 */
#include "qvn_lib/app/QuorvaneDrop.h"

#include <log4cxx/logger.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "ftp/jobio/JobRecords.h"
#include "jobs/handler/EncoderProfile.h"
#include "jobs/handler/JobHandler.h"
#include "jobs/model/NLEStatus.h"
#include "jobs/model/QvnJob.h"
#include "qvn_lib/core/MainWindowLogic.h"
#include "qvn_lib/settings/Settings.h"
#include "services/NleProcessorFactory.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace quorvane_app {

namespace {

log4cxx::LoggerPtr Gui() { return log4cxx::Logger::getLogger("quorvane.gui"); }

std::string MachineName() {
  // The array is zero-filled and its last byte is withheld from gethostname, so the name is
  // terminated even if the call cuts it short.
  std::array<char, 256> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return {};
  return name.data();
}

// The server clip a destination writes: number and camera of a "%06d%c"
// destination code; bracketed codes are left to the server.
void SetTargetClip(QUORVANE_DESTINATION& d, const std::string& code) {
  size_t used = 0;
  while (used < code.size() && code[used] >= '0' && code[used] <= '9') ++used;
  // Without digits, without a character after them or with more than nine digits the destination
  // keeps its values. Nine digits still fit an int, so std::stoi cannot overflow. "000123B" gives
  // clip 123 and camera 'B'.
  if (used == 0 || used > 9 || used >= code.size()) return;
  d.updates.clipNumber = std::stoi(code.substr(0, used));
  d.updates.camera = code[used];
}

// The profile of a transcoding destination is read; 1 when it was.
int ApplyProfile(QUORVANE_DESTINATION& d) { return LoadDestinationProfileSummary(d, qvn::Settings::GetMxfTemplatesPath()); }

// The additional transcoded file; added only when its profile reads. File
// targets pass the first destination's train mark on.
QUORVANE_DESTINATION* AddCodecFile(QUORVANE_JOB& job, const DropJobSettings& s, bool fileTarget) {
  const QUORVANE_DESTINATION& first = job.Dests.front();
  QUORVANE_DESTINATION extra;
  extra.bDestIsClip = false;
  extra.szPath = CDestPath::Configured(s.transcodePath);
  extra.szFileNameFormat = s.targetFormatString;
  extra.encoderProfilePath = s.transcoderJobProfile;
  extra.bTranscode = true;
  extra.metadataHandler.SetConfiguredMetadataPath(s.transcodeMetadatasPath);
  extra.metadataHandler.SetEnabled(s.transcodeXmlMetadata);
  extra.fileSettings.wrapper.superMotionMode = first.fileSettings.wrapper.superMotionMode;
  extra.fileSettings.wrapper.closedCaptionPolicy = first.fileSettings.wrapper.closedCaptionPolicy;
  if (fileTarget) {
    extra.bIsTrain = first.bIsTrain;
    extra.bKeepPartial = first.bKeepPartial;
  }
  // The profile is read into the local record before it is added, so a failure leaves the job's
  // destinations as they were.
  if (ApplyProfile(extra) != kEncoderProfileRead) {
    LOG4CXX_WARN(Gui(), "Additional codec file not added: its transcoding profile cannot be read");
    return nullptr;
  }
  return &job.AddDestination(extra);
}

// The folders of a destinations template file; std::nullopt when it is
// missing, too large or names none.
std::optional<std::vector<std::string>> ReadDestinationsTemplate(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  // The size is tested before the buffer is allocated, so an oversized file costs no memory.
  if (error || size > qvn::drop::kMaxTemplateBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(static_cast<size_t>(size), '\0');
  // Fails as well when the file has become shorter since its size was taken.
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return std::nullopt;
  return qvn::drop::DestinationsTemplateFolders(text);
}

// The processor of one NLE configuration; null (logged) when creation fails.
CVrkNLEProcessor* MakeProcessor(const std::string& xml, jobsv2::INLEProcessorFactory* nle) {
  if (nle == nullptr) {
    LOG4CXX_ERROR(Gui(), "CreateNLEProcessor Exception: no NLE export is installed");
    return nullptr;
  }
  try {
    // The destination's nleProcessor is a raw pointer, so ownership is released here and passes to
    // whoever stores the result.
    return nle->CreateNLEProcessor(xml).release();
  } catch (const NLEStatus& status) {
    LOG4CXX_ERROR(Gui(), "CreateNLEProcessor Exception: error code [" << status.GetStatusCode() << "]");
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Gui(), "CreateNLEProcessor Exception: " << e.what());
  }
  return nullptr;
}

}  // namespace

std::string ProcessUserName() {
  // getpwuid may return null without setting errno when there is no entry, so it is cleared to
  // keep an older error out of the log line.
  errno = 0;
  const passwd* entry = getpwuid(geteuid());
  if (entry == nullptr || entry->pw_name == nullptr || entry->pw_name[0] == '\0') {
    LOG4CXX_ERROR(Gui(), "*** Failed to lookup user name, error code [" << errno << "]");
    return "GUI";
  }
  // Names are cut at 100 bytes.
  return std::string(entry->pw_name).substr(0, 100);
}

int CQuorvaneDrop::ParseDroppedText(const std::string& text) {
  const auto parsed = qvn::drop::ParseDroppedText(text, m_keys);
  // Text that does not parse leaves m_last as the previous item set it, so callers must not go on
  // to build a job after a 0.
  if (!parsed) return 0;
  m_last = *parsed;
  return 1;
}

void CQuorvaneDrop::FillJob(QUORVANE_JOB& job) const {
  job.jobType = m_last.jobType;
  job.source.path = CSourcePath::Configured(m_last.source);
  QUORVANE_DESTINATION d;
  // Decides later whether AllDestinationsAreClips sends a backup or transcode to the server
  // branch.
  d.bDestIsClip = m_last.toServer;
  job.AddDestination(d);
}

int CQuorvaneDrop::OnQuorvaneDrop(DropJobSettings& s, const DropCommands& c, bool showSettings) {
  const bool testMode = c.testMode ? c.testMode() : qvn::Settings::IsTestMode();
  // Outside test mode no job is made, yet the drop counts as handled, so DropItems goes on with
  // the next item.
  if (!testMode) return kDropHandled;
  auto store = [&](unsigned parts) {
    if (c.storeValues) c.storeValues(parts);
  };
  if (s.showSettings || showSettings) {
    // Asked before the job exists, so a cancel leaves nothing to clean up. A missing runSettings
    // command counts as a cancel.
    if (!c.runSettings || !c.runSettings(s)) return kDropCancelled;
    store(qvn::CQuorvaneDlgLogic::kAll);
  }
  QUORVANE_JOB* job = NewJob();
  if (job == nullptr) return kDropNoDestination;
  FillJob(*job);
  if (!job->HasDestinations()) {
    ReportJobFinished(job);
    return kDropNoDestination;
  }
  // This reference is used up to the end of the set-up, across calls that add destinations, so the
  // job's container has to keep its elements in place when it grows.
  QUORVANE_DESTINATION& first = job->Dests.front();
  // A train of a server (its clip number 0) is read as a train, the way a
  // requested job's is.
  job->source.isTrain = m_last.source.rfind("ftp://", 0) == 0 && m_last.source.find(".TRN") != std::string::npos;
  first.fileSettings.wrapper.superMotionMode = s.superMotion ? 1 : 0;
  first.fileSettings.wrapper.closedCaptionPolicy = s.skipClosedCaptions ? 1 : 0;
  job->codecMode = qvn::media::CodecModeOf(static_cast<int32_t>(s.backupEssenceType));
  QUORVANE_DESTINATION* codecFile = nullptr;
  // The type as dropped. The branches below may change job->jobType, but they go on deciding by
  // this one.
  const QvnJobType type = job->jobType;
  auto toServer = [&] {
    first.szPath = CDestPath::Configured(s.restoreSrv.Text());
    first.bDestIsClip = true;
    SetTargetClip(first, s.restoreDest);
  };
  // Called after toServer, so this job takes the destination code as it stood. The settings are
  // passed by reference, so a new code serves the next item of the same drop too, and it is stored
  // only when AdvanceRestoreDest returns true.
  auto advance = [&] {
    if (qvn::drop::AdvanceRestoreDest(s.restoreDest)) store(qvn::CQuorvaneDlgLogic::kDropSettings);
  };

  // Server clips: a copy goes this way whatever its destination, a transcode or backup only when
  // it was dropped on a server.
  if (type == QvnJobType::kCopy ||
      ((type == QvnJobType::kTranscode || type == QvnJobType::kBackup) && job->AllDestinationsAreClips())) {
    toServer();
    job->srcFileDestiny = static_cast<int32_t>(s.srcFileDestiny);
    job->DefaultBackupDurationMinutes = static_cast<int32_t>(s.defaultBackupDurationMinutes);
    first.fileSettings.targetFormat = qvn::media::WrapperType::kNone;
    bool transcode = true;
    if (type == QvnJobType::kBackup) job->jobType = QvnJobType::kOvxTransfer;
    // Tested on the dropped type. A transcode always transcodes, while a copy, or a backup just
    // turned into a transfer, follows the restore setting.
    if (type != QvnJobType::kTranscode) transcode = s.restoreJobTranscode;
    first.bTranscode = transcode;
    first.encoderProfilePath = s.restoreJobProfile;
    if (transcode) ApplyProfile(first);
    if (s.backupTranscode) codecFile = AddCodecFile(*job, s, false);
    first.szFileNameFormat = s.targetFormatString;
    advance();
  } else {
    // The settings hold the wrapper as a registry number.
    first.fileSettings.targetFormat = qvn::media::WrapperTypeOf(static_cast<int32_t>(s.targetFormat));
    first.fileSettings.wrapper.stereo = s.stereo;
    first.fileSettings.audioBits.Set(s.audioBits);
    first.fileSettings.wrapper.bigEndianAudio = s.bigEndian;
    first.fileSettings.wrapper.vrk8MBBlocks = s.vrk8MBBlocks;
    first.fileSettings.wrapper.channelsOut = s.audioChannelsMap;
    first.fileSettings.wrapper.broadcastWaveHeaders = s.broadcastWaveHeaders;
    const bool backupOrRewrap = type == QvnJobType::kBackup || type == QvnJobType::kRewrap;
    // The settings hold the default job type as its number.
    const QvnJobType defaultType = QvnJobTypeOf(static_cast<int32_t>(s.defaultJobType));
    // The order of the cases matters. The default job type may redirect a backup or rewrap to Avid
    // ingest or to a grab, and only a backup to a server. Whatever matches none of these, every
    // transcode included, becomes a file target in the last case.
    if (backupOrRewrap && defaultType == QvnJobType::kAvidIngest) {
      job->jobType = QvnJobType::kAvidIngest;
      first.szPath = CDestPath::Configured(s.avidHost);
      first.bAvidMxf = s.avidMxf;
      job->DefaultBackupDurationMinutes = static_cast<int32_t>(s.defaultBackupDurationMinutes);
    } else if (type == QvnJobType::kBackup && defaultType == QvnJobType::kOvxTransfer) {
      // With transcoding the job stays a backup and carries the profile. Without it the job
      // becomes a plain transfer.
      if (s.restoreJobTranscode) {
        first.bTranscode = true;
        first.encoderProfilePath = s.restoreJobProfile;
      } else {
        job->jobType = QvnJobType::kOvxTransfer;
      }
      toServer();
      advance();
    } else if (backupOrRewrap && defaultType == QvnJobType::kGrabField) {
      job->jobType = QvnJobType::kGrabField;
      first.szPath = CDestPath::Configured(s.targetPath);
      first.szFileNameFormat = s.targetFormatStringGrabs;
    } else {
      first.szPath = CDestPath::Configured(s.targetPath);
      first.szFileNameFormat = s.targetFormatString;
      first.metadataHandler.SetEnabled(s.xmlMetadata);
      first.filenameCollisionPolicy =
          s.overwriteTargetFile ? qvn::jobio::kPolicyOverwrite : qvn::jobio::kPolicyIncrement;
      job->DefaultBackupDurationMinutes = static_cast<int32_t>(s.defaultBackupDurationMinutes);
      const std::string source = m_last.source;
      if (type == QvnJobType::kBackup && source.rfind("ftp://", 0) == 0) {
        const size_t slash = source.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
        job->camera = name.size() >= 7 ? name[6] : '?';
        first.bIsTrain = job->source.isTrain;
        // What a train backup wrote is kept when it ends early.
        first.bKeepPartial = first.bIsTrain;
      }
      const bool transcode = type == QvnJobType::kTranscode || s.fileTargetMode == DropJobSettings::kTranscodeFile;
      first.bTranscode = transcode;
      // Replaces the wrapper format set at the top of this branch.
      if (transcode) first.fileSettings.targetFormat = qvn::media::WrapperType::kNone;
      first.encoderProfilePath = s.rewrapJobProfile;
      if (transcode) ApplyProfile(first);
      if (s.backupTranscode) codecFile = AddCodecFile(*job, s, true);
      job->destTCMode = static_cast<int32_t>(s.sourceTimeCode) + 1;
    }
  }

  // Editing-system export from the first active NLE entry.
  std::string nleXml;
  // Read again because the branches may have changed the type: transfers, Avid ingests and grabs
  // get no editing-system export.
  const QvnJobType finalType = job->jobType;
  if ((finalType == QvnJobType::kBackup || finalType == QvnJobType::kRewrap || finalType == QvnJobType::kTranscode) &&
      c.nleEntries) {
    for (const NLEEntry& entry : c.nleEntries()) {
      if (!entry.isActive) continue;
      LOG4CXX_INFO(Gui(), "Found an active NLE...");
      nleXml = entry.ToXml(NLEXmlForm::Plain);
      MSXMLWrapper2::CXml doc;
      if (!doc.LoadXml(nleXml.c_str()) || !doc.GetRootNode() || doc.GetRootNode()->IsNull()) {
        // A broken entry loses the drop, never the job to a leak.
        LOG4CXX_ERROR(Gui(), "The active NLE entry is not a usable XML document; the dropped job is discarded");
        ReportJobFinished(job);
        return kDropHandled;
      }
      // From here on the text is the root element as the parser writes it. It is kept for the
      // processors of the extra destinations below.
      nleXml = doc.GetRootNode()->GetXml();
      // Null when creation fails. The job then runs on without the export.
      first.nleProcessor = MakeProcessor(nleXml, m_nle.get());
      job->bReferencingType4 = first.nleProcessor != nullptr && first.nleProcessor->GetNLEType() == NleKind::kTolvo;
      // Only for this kind of processor does the second destination, the additional codec file,
      // get one too.
      if (job->bReferencingType4 && job->NbDests() > 1) {
        std::next(job->Dests.begin())->nleProcessor = MakeProcessor(nleXml, m_nle.get());
      }
      break;
    }
  }

  job->database.name = c.databaseName;
  job->database.user = c.databaseUser;
  job->database.password.SetText(c.databasePassword);
  job->edlExtension = s.edlFileExtension;
  // The caller's functions take precedence. Without them the process's own user and host are
  // entered.
  job->requestAgent.user = c.userName ? c.userName() : ProcessUserName();
  job->requestAgent.machine = c.hostName ? c.hostName() : MachineName();

  if (s.enableMultiDests) {
    // Each copy gets a processor of its own: the job deletes every
    // destination's processor at its end.
    const bool codecHadProcessor = codecFile != nullptr && codecFile->nleProcessor != nullptr;
    // The template's folders, one copy of the first destination in each;
    // without a usable template one copy where the first goes.
    std::vector<std::string> folders;
    if (!s.multiDestsPath.empty()) {
      if (auto read = ReadDestinationsTemplate(s.multiDestsPath)) {
        folders = std::move(*read);
      } else {
        LOG4CXX_WARN(Gui(), "The destinations template [" << s.multiDestsPath
                                                          << "] cannot be read; one more destination is added instead");
      }
    }
    if (folders.empty()) folders.push_back(first.szPath);
    std::vector<QUORVANE_DESTINATION> copies;
    for (const std::string& folder : folders) {
      QUORVANE_DESTINATION copy = first;
      copy.szPath = CDestPath::Configured(folder);
      // Replaces the pointer copied from first, which two destinations would otherwise both own.
      copy.nleProcessor = first.nleProcessor != nullptr ? MakeProcessor(nleXml, m_nle.get()) : nullptr;
      copies.push_back(std::move(copy));
    }
    std::optional<QUORVANE_DESTINATION> codecCopy;
    if (codecFile != nullptr) {
      codecCopy = *codecFile;
      codecCopy->nleProcessor = codecHadProcessor ? MakeProcessor(nleXml, m_nle.get()) : nullptr;
    }
    // Added only once all copies are complete. With a codec file and a template of three folders
    // the job ends with six destinations: the first, its codec file, three copies and one codec
    // copy.
    for (QUORVANE_DESTINATION& copy : copies) job->AddDestination(copy);
    if (codecCopy) job->AddDestination(*codecCopy);
  }

  // A job the handler does not take stays ours to end.
  if (const int added = m_handler->AddJob(job); added != 0) {
    // The return value does not tell of the refusal: the drop still counts as handled, so
    // DropItems continues.
    LOG4CXX_ERROR(Gui(), "The dropped job was not accepted by the job handler [" << added << "]");
    ReportJobFinished(job);
  }
  return kDropHandled;
}

bool CQuorvaneDrop::DropItems(const std::vector<std::string>& items, DropJobSettings& settings,
                              const DropCommands& commands) {
  bool accepted = false;
  bool firstItem = true;
  for (const std::string& item : items) {
    if (item.empty()) continue;
    accepted = ParseDroppedText(item) == 1;
    if (!accepted) continue;
    // Shift asks for the settings once, at the first item that parses, and its answers then serve
    // the remaining items. With settings.showSettings set, OnQuorvaneDrop asks at each item
    // regardless.
    const bool ask = firstItem && (m_keys & qvn::drop::kShift) != 0;
    firstItem = false;
    // A cancel or a job without a destination ends the whole drop. The result speaks of parsing
    // only, so it stays true after a cancel.
    if (OnQuorvaneDrop(settings, commands, ask) != kDropHandled) break;
  }
  return accepted;
}

}  // namespace quorvane_app
