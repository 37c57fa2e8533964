/*
 * Runs the management jobs, which cancel, update, delete or move something, write a metadata side
 * file or shut down, rather than transfer media. DoProcessJob reports the start, hands the job to
 * one method by its type and then ends it in the same way whatever happened; the outcome travels
 * in the job's xStatus. Cancelling and updating act on another job, found through RelatedJobId,
 * while local deletes, moves and metadata jobs first check their paths against m_roots. Metadata
 * comes from a format handler or, failing that, from the media tool, and is written as a new side
 * file or merged into an existing one.
 */
#include "jobs/processors/generic/GenericProcessor.h"

#include <log4cxx/logger.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <system_error>

#include "formathandlers/handlers/FormatHandler.h"
#include "formathandlers/handlers/FormatHandlerFactory.h"
#include "jobs/handler/OvxJobAdapters.h"
#include "jobs/handler/media/MediaFiles.h"
#include "mediavocab/clipinfo/ClipCodes.h"
#include "mediavocab/clipinfo/VrkXmlSerializer.h"
#include "mediavocab/codec/MediaCodes.h"
#include "jobs/model/QvnDestination.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codec/VideoStandard.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "jobs/processors/generic/MoveHelper.h"
#include "platform/paths/paths.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/xmlpp/xmlpp.h"

namespace fs = std::filesystem;

namespace {

using VrkTbx::Log::JobsLog;

std::string Id(uint32_t id) { return "[" + std::to_string(id) + "]"; }
XStatusCode Code(int32_t code) { return static_cast<XStatusCode>(code); }

// Removes one separator only, and leaves a path of a single character alone so that "/" does not
// become empty.
std::string DropTrailingSeparator(std::string path) {
  if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

// The real location of a path: links resolved for the part that exists.
fs::path RealPath(const fs::path& path) {
  // Errors are collected here instead of thrown; an unresolvable path comes back empty, which the
  // callers treat as not allowed.
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return {};
  // The part that does not exist yet is normalised by its text alone, so the target of a move or a
  // new side file can be compared with the roots before it is created.
  fs::path real = fs::weakly_canonical(absolute, ec);
  return ec ? fs::path() : real;
}

// Compares whole path elements, so /media/ab is not inside /media/a, and a path equal to the root
// counts as inside. An empty root would contain everything, which is why AllowedRoots never stores
// one.
bool IsInside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// The mount points of the share table ("\\server\share = /mount/point").
std::vector<fs::path> ShareMounts() {
  std::vector<fs::path> out;
  // If the table cannot be opened the loop reads no line, and there are simply no share mounts.
  std::ifstream in(qvn::platform::UncShareTable());
  for (std::string line; std::getline(in, line);) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string mount = line.substr(eq + 1);
    const size_t b = mount.find_first_not_of(" \t");
    // The carriage return is trimmed as well, so a table with Windows line ends gives the same
    // mount points. A line like "\\server\share = /mnt/a # main" yields "/mnt/a".
    const size_t e = mount.find_last_not_of(" \t\r");
    if (b == std::string::npos) continue;
    out.emplace_back(mount.substr(b, e - b + 1));
  }
  return out;
}

// The text of the base name of a media file: after its folder, before its
// extension (or before ".vrk.xml").
std::string BaseName(const std::string& mediaPath) {
  const size_t slash = mediaPath.find_last_of("/\\");
  std::string name = slash == std::string::npos ? mediaPath : mediaPath.substr(slash + 1);
  // Looked for before the last dot, which would cut "clip.vrk.xml" down to "clip.vrk" instead of
  // "clip". Only the last extension goes otherwise: "a.b.mxf" gives "a.b".
  const size_t vrk = name.find(".vrk.xml");
  if (vrk != std::string::npos) return name.substr(0, vrk);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// For text in fixed-size fields, which need not end with a zero when they are full. A field of
// nothing but blanks comes back empty, so the callers can treat it as not set.
std::string RightTrimmed(const char* text, size_t size) {
  std::string s(text, strnlen(text, size));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// At most COUNT UTF-8 characters of TEXT.
std::string CutUtf8(const std::string& text, size_t count) {
  size_t chars = 0, i = 0;
  while (i < text.size() && chars < count) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The first byte of a character tells its length, so a cut never falls inside a well-formed
    // one. A stray continuation byte counts as one character.
    i += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    ++chars;
  }
  // A character that is broken off at the end of the text can move the index past the end, hence
  // the limit.
  return text.substr(0, std::min(i, text.size()));
}

}  // namespace

namespace QvnGeneric {

AllowedRoots::AllowedRoots(std::vector<fs::path> mediaRoots) {
  std::vector<fs::path> candidates;
  std::error_code ec;
  // With the error code, a data root that cannot be read gives an empty loop, and only the share
  // mounts and the configured roots remain.
  for (const auto& e : fs::directory_iterator(qvn::platform::DataRoot(), ec)) {
    const std::string name = e.path().filename().string();
    // The drive folders: one letter each.
    if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0])) && e.is_directory(ec))
      candidates.push_back(e.path());
  }
  for (const auto& m : ShareMounts()) candidates.push_back(m);
  for (const auto& m : mediaRoots) candidates.push_back(m);
  // The roots are resolved here once, in the same way as the paths tested later; a root that is
  // itself a link is therefore compared by its target.
  for (const auto& c : candidates) {
    const fs::path real = RealPath(c);
    // The file system's root is left out because every absolute path would be inside it; a
    // candidate that could not be resolved is dropped too.
    if (!real.empty() && real != real.root_path()) m_roots.push_back(real);
  }
}

// The path is resolved anew at each call, so a link is judged by where it leads and not by where
// it lies. A path that cannot be resolved is refused.
bool AllowedRoots::Contains(const fs::path& path) const {
  const fs::path real = RealPath(path);
  if (real.empty()) return false;
  for (const auto& r : m_roots)
    if (IsInside(real, r)) return true;
  return false;
}

}  // namespace QvnGeneric

// The argument has been moved from by the time m_roots is built, so m_roots reads m_options.
// Members are initialised in the order of their declaration, so m_options has to stay declared
// before m_roots.
COvxGbProc::COvxGbProc(COvxGbJobHandler* handler, GenericProcessorOptions options)
    : COvxGbJobProcessor(handler), m_options(std::move(options)), m_roots(m_options.mediaRoots) {}

COvxGbProc::~COvxGbProc() = default;

std::string COvxGbProc::Version() const {
  return m_options.versionString ? m_options.versionString() : GetHandler()->CurrentSettings().versionString;
}

// Gives -1 when there is no destination, which the callers take as "no such job". The text is
// converted with atol, so one that does not start with a number gives 0 and not -1.
int64_t COvxGbProc::RelatedJobId(const QUORVANE_JOB& job) {
  if (job.Dests.empty()) return -1;
  const QUORVANE_DESTINATION& dest = job.Dests.front();
  // The job service names the related job by the clip name of the
  // destination's metadata; a job built here may give it as the path.
  if (const std::optional<VrkMXFInfoEx> info = dest.GetDestMetadata()) {
    // A clip name that is present wins over the path even when both are filled; an empty one falls
    // through to the path.
    if (const VrkMXFClipInfo* clip = info->GetClipInfo(); clip != nullptr && clip->m_szClipName[0] != '\0')
      return std::atol(clip->m_szClipName);
  }
  return std::atol(dest.szPath.c_str());
}

void COvxGbProc::DoProcessJob(QUORVANE_JOB* pJob) {
  QUORVANE_JOB& job = *pJob;
  // Kept in a member because the identifiers are generated further down, in methods that receive a
  // status and paths but not the job.
  m_idOptions = job.metaDataHandler.GetOptions();
  // The end step of the base, which marks it done: the processor's thread
  // then does not end the job a second time.
  QvnJobHelpers::CallOnce closing;
  closing.Set([this] { FinishJob(); });
  // The end step can be reached from here and from the explicit call at the end, so it has to go
  // through the call-once object.
  QvnJobHelpers::CallOnceGuard guard(closing);
  m_handler->JobStatus(&job, JobEvent::kStarting, 0);
  if (auto* n = GetNotificationHandler()) {
    n->RequestSourceMetadata();
    n->RequestDestinationMetadata();
    n->SendReport(job, reporting::CJobNotificationHandler::kStart, *m_handler);
  }
  // A type not handled here does nothing and is still ended normally, so the job cannot stay open.
  switch (job.jobType) {
    case QvnJobType::kCancel: CancelRelatedJob(job); break;
    case QvnJobType::kDelete: DeleteJob(job); break;
    case QvnJobType::kUpdate: UpdateJob(&job); break;
    case QvnJobType::kShutdown:
      if (m_options.shutdownHook) m_options.shutdownHook();
      break;
    case QvnJobType::kMove: MoveJob(job); break;
    case QvnJobType::kMetadata: CreateMetadataJob(job); break;
    default: break;
  }
  // Set for failed jobs too: 100 says that the work is over, and only xStatus tells whether it
  // succeeded.
  job.SetProgressInfo(100, 0);
  // The end time has to be in the job before the finalizing status goes out, and the end step
  // comes last, after which the job is no longer used here.
  job.endedTime = m_handler->Now();
  m_handler->JobStatus(&job, JobEvent::kFinalizing, 0);
  closing();
}

void COvxGbProc::CancelRelatedJob(QUORVANE_JOB& job) {
  const int64_t related = RelatedJobId(job);
  // An answer of 1 from CancelJob is the failure. The test for a negative number comes first,
  // since -1 cast to the unsigned job number would ask for job 4294967295.
  if (related < 0 || m_handler->CancelJob(static_cast<uint32_t>(related)) == 1)
    job.xStatus.SetCode(Code(XStatus_DeleteFailed));
}

void COvxGbProc::UpdateJob(QUORVANE_JOB* update) {
  if (update == nullptr) return;
  QUORVANE_JOB& u = *update;
  const int64_t related = RelatedJobId(u);
  bool waiting = false;
  // Under the queue's lock the target can neither start nor end, so its
  // processor pointer and its fields stay its own while they are read and set.
  const bool found = related >= 0 && m_handler->WithJob(static_cast<uint32_t>(related), [&](QUORVANE_JOB& target) {
    LOG4CXX_INFO(JobsLog(), Id(u.jobId) << " COvxGbProc: Updating Job [" << related << "]");
    // A target with a processor is already being worked on, so the update goes to that processor,
    // which decides what it can still change and reports in the update's own status. Without one,
    // the waiting job's fields are set directly.
    if (COvxGbJobProcessor* processor = target.processor) {
      // A management job has no limits to change (and would only look itself up again).
      if (dynamic_cast<COvxGbProc*>(processor) == nullptr) processor->UpdateJob(&u);
      return;
    }
    waiting = true;
    CopyUpdatedFields(u, target, related);
  });
  // Also reached when the update names no job at all, because a negative number skips the lookup.
  if (!found) {
    LOG4CXX_ERROR(JobsLog(), Id(u.jobId) << " [" << related << "] NOT FOUND !!");
    u.xStatus.SetCode(Code(XStatus_UpdateFailed));
    return;
  }
  // Called after WithJob has returned and thus outside the queue's lock. Only a job that still
  // waits needs it, as its new limits may matter to when it can start.
  if (waiting) m_handler->WakeUp();
}

// Must run under the queue's lock, as UpdateJob does it, because the target is another job. A
// count or type of -1, a null date and an unset clip name mean "not given" and leave the target's
// value alone; the related number is used for the log only.
void COvxGbProc::CopyUpdatedFields(QUORVANE_JOB& u, QUORVANE_JOB& target, int64_t related) {
  const std::string prefix = Id(u.jobId) + " (job [" + std::to_string(related);
  if (u.ShortIn().GetFieldCount() != -1) {
    target.ShortIn().SetFieldCount(u.ShortIn().GetFieldCount());
    LOG4CXX_INFO(JobsLog(), prefix << "] not processing yet...): new ShortIn() [" << u.ShortIn().GetFieldCount() << "]");
  }
  if (u.ShortOut().GetFieldCount() != -1) {
    target.ShortOut().SetFieldCount(u.ShortOut().GetFieldCount());
    LOG4CXX_INFO(JobsLog(), prefix << "] not processing yet...): new ShortOut() [" << u.ShortOut().GetFieldCount() << "]");
  }
  if (u.timecodesType != -1) {
    target.timecodesType = u.timecodesType;
    LOG4CXX_INFO(JobsLog(), prefix << "] not processing yet...): new pUpdJob->GetTimecodesType() [" << u.timecodesType << "]");
  }
  // The protect positions are taken over as dates only, while the short ones above are taken over
  // as counts only.
  if (!u.ProtectIn().Date().IsNull()) {
    target.ProtectIn().SetDate(u.ProtectIn().Date());
    LOG4CXX_INFO(JobsLog(), prefix << "] not processing yet...): new pUpdJob->metaDataHandler.ProtectIn().GetTimecode()");
  }
  if (!u.ProtectOut().Date().IsNull()) {
    target.ProtectOut().SetDate(u.ProtectOut().Date());
    LOG4CXX_INFO(JobsLog(), prefix << "] not processing yet...): new pUpdJob->metaDataHandler.ProtectOut().GetTimecode()");
  }
  if (u.updates.clipName) target.updates.clipName = *u.updates.clipName;
}

void COvxGbProc::DeleteJob(QUORVANE_JOB& job) {
  const std::string path = job.source.path.GetPath();
  if (path.find("ftp://") == std::string::npos) {
    const std::string file = DropTrailingSeparator(path);
    // The check and the deletion both use the mapped local path; the path as requested appears
    // only in the messages.
    const fs::path local(DropTrailingSeparator(job.source.path.GetLocalPath()));
    if (local.empty() || !m_roots.Contains(local)) {
      LOG4CXX_ERROR(JobsLog(), Id(job.jobId) << " Delete refused outside the media folders [" << file << "]");
      job.xStatus.SetCode(Code(XStatus_CloseFailed));
      job.xStatus.AppendMessage("Path outside the media folders: " + file);
      return;
    }
    if (!ProcessorMedia::DeleteMediaFile(local.string(), job.xStatus, std::to_string(job.jobId), MediaOptions())) {
      // A more exact code set by DeleteMediaFile is kept; the general one is used only if it
      // failed without setting any.
      if (job.xStatus.IsOk()) job.xStatus.SetCode(Code(XStatus_CloseFailed));
      LOG4CXX_ERROR(JobsLog(), Id(job.jobId) << " Failed to Delete File");
    }
    return;
  }
  const size_t dot = path.rfind('.');
  // The comparison is case-sensitive and comes before the client is created, so a train is turned
  // down without any connection to the server.
  if (dot != std::string::npos && path.substr(dot, 4) == ".TRN") {
    job.xStatus.SetCode(Code(XStatus_InvalidJobType));
    LOG4CXX_ERROR(JobsLog(), Id(job.jobId) << " Delete trains not implemented");
    return;
  }
  // Declared before the client because the interface keeps a pointer to its job status; locals are
  // destroyed in reverse order, so the context outlives both.
  OvxProcessorContext context(*this);
  std::shared_ptr<COvxFtpClientEx> client;
  auto iface = std::make_shared<COvxFtpInterface>(context.Context(), &context.JobStatus());
  client = std::make_shared<COvxFtpClientEx>(iface, m_options.clientSettings ? m_options.clientSettings()
                                                                            : OvxJobSettings::FromSnapshot(GetHandler()->CurrentSettings()));
  // The hook has to run before the clip is opened, while the client has not yet been used.
  if (m_options.prepareClient) m_options.prepareClient(*client);
  const int e = client->OpenOvxClip(path, true);
  // A low-resolution essence is deleted by its own mode; every other by the main one.
  const auto mode = job.codecMode == qvn::media::CodecMode::kLowRes ? qvn::media::CodecMode::kLowRes
                                                                                      : qvn::media::CodecMode::kMain;
  // Has to be set before the deletion below, which acts on the essence selected in the client.
  client->SetEssenceMode(qvn::media::Code(mode));
  if (e != 0) {
    job.xStatus.SetCode(Code(XStatus_MetadataJobFailed));
    LOG4CXX_ERROR(JobsLog(), Id(job.jobId) << " Failed to SetOvxClip(" << path << ") - error [" << e << "]");
  } else {
    // Zero is success and -1 is the server's refusal with 550; any other value gets a different
    // status code and is logged as it is.
    const int r = client->ForceDeleteOvxClip();
    if (r == 0) {
      LOG4CXX_INFO(JobsLog(), Id(job.jobId) << " Deleted the clip [" << path << "]");
    } else if (r == -1) {
      job.xStatus.SetCode(Code(XStatus_MetadataJobFailed));
      job.xStatus.AppendMessage("error 550 - Requested action not taken (e.g. clip not found, no access)");
      LOG4CXX_ERROR(JobsLog(), Id(job.jobId) << " Failed to delete the clip [" << path << "] : file not found / no access");
    } else {
      job.xStatus.SetCode(Code(XStatus_FolderMoveFailed));
      LOG4CXX_ERROR(JobsLog(), Id(job.jobId) << " Failed to delete the clip [" << path << "] - error [" << r << "]");
    }
  }
  // Reached after a failed opening as well as after the deletion, so the connection is closed
  // either way.
  client->CloseFtp(true, false);
}

void COvxGbProc::MoveJob(QUORVANE_JOB& job) {
  if (job.Dests.empty()) {
    LOG4CXX_ERROR(JobsLog(), Id(job.jobId) << " Move Job has no destination");
    job.xStatus.SetCode(Code(XStatus_CancelFailed));
    return;
  }
  std::string source = job.source.path.GetLocalPath();
  if (source.find("ftp://") != std::string::npos) {
    LOG4CXX_WARN(JobsLog(), Id(job.jobId) << " Move Job are not supported for Ftp files");
    job.xStatus.SetCode(Code(XStatus_SourceMissing));
    return;
  }
  // With a trailing separator the system would follow a link to a folder; without it the lookup
  // below sees the link itself.
  source = DropTrailingSeparator(source);
  m_handler->JobStatus(&job, JobEvent::kProgress, 0);
  if (auto* n = GetNotificationHandler()) n->SendReport(job, reporting::CJobNotificationHandler::kProgress, *m_handler);
  std::error_code ec;
  // Does not follow a link, so a link with a missing target still counts as an existing source,
  // and a link to a folder takes the file branch below.
  const fs::file_status st = fs::symlink_status(source, ec);
  if (ec || !fs::exists(st)) {
    LOG4CXX_ERROR(JobsLog(), Id(job.jobId) << " Failed to Move File can't find source");
    job.xStatus.AppendMessage("Missing source for move");
    job.xStatus.SetCode(Code(XStatus_RenameFailed));
    return;
  }
  const std::string target = job.Dests.front().szMediaPath.GetLocalPath();
  // Source and target are both checked before anything is touched, so a refused target leaves the
  // source where it was.
  for (const std::string& p : {source, target}) {
    if (!m_roots.Contains(p)) {
      LOG4CXX_ERROR(JobsLog(), Id(job.jobId) << " Move refused outside the media folders [" << p << "]");
      job.xStatus.SetCode(Code(XStatus_RenameFailed));
      job.xStatus.AppendMessage("Path outside the media folders: " + p);
      return;
    }
  }
  // Folders have their own helper because ProcessMediaFile below handles a single media file.
  if (fs::is_directory(st)) {
    if (!OvxGbProc_MoveHelper::MoveFolder(job.jobId, source, target)) job.xStatus.SetCode(Code(XStatus_RenameFailed));
    return;
  }
  std::string moved = source;
  if (!ProcessorMedia::ProcessMediaFile(job.xStatus, moved, job.jobId, target, std::string(), MediaOptions())) {
    LOG4CXX_ERROR(JobsLog(), Id(job.jobId) << " Failed to Move File");
    job.xStatus.SetCode(Code(XStatus_RenameFailed));
  }
}

void COvxGbProc::CreateMetadataJob(QUORVANE_JOB& job) {
  m_handler->JobStatus(&job, JobEvent::kStarting, 0);
  // Without a destination both stay empty, and the side file's path is then just the base name of
  // the media with ".vrk.xml".
  std::string folder, name;
  if (!job.Dests.empty()) {
    folder = job.Dests.front().szPath;
    name = job.Dests.front().szFileNameFormat;
  }
  const std::string path = GenerateXMLMetadataFromFile(folder, name, job.source.path.GetPath(), job.xStatus, job.jobId);
  // The path comes back on failure too, so a path stored here does not prove that the file was
  // written; the status does.
  if (!job.Dests.empty()) job.Dests.front().szMediaPath = CDestMediaPath::Formatted(path);
}

std::string COvxGbProc::BuildSideFilePath(const std::string& folder, const std::string& fileName,
                                          const std::string& mediaPath) {
  std::string path = folder;
  // A folder already in this system's form keeps it.
  const char separator = folder.find('\\') == std::string::npos && folder.find('/') != std::string::npos ? '/' : '\\';
  // An empty folder gets no separator, which would otherwise turn a relative name into one at the
  // root. "/out" with "/in/a.mxf" gives "/out/a.vrk.xml", and "C:\out" gives "C:\out\a.vrk.xml".
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += separator;
  // A given file name is used as it stands, without adding an extension.
  if (!fileName.empty()) return path + fileName;
  return path + BaseName(mediaPath) + ".vrk.xml";
}

std::string COvxGbProc::GenerateXMLMetadataFromFile(const std::string& folder, const std::string& fileName,
                                                    const std::string& mediaPath, XStatusHolder& status, uint32_t jobId) {
  const std::string version = Version();
  VrkMXFInfoEx info(version.c_str());
  const std::string base = BaseName(mediaPath);
  const std::string path = BuildSideFilePath(folder, fileName, mediaPath);
  // Both are request paths: the check is on where they map.
  fs::path local, media;
  // Mapping throws for a path it cannot translate; the exception becomes a status here so that the
  // job still ends in the usual way.
  try {
    local = qvn::platform::MapWindowsPath(path);
    media = qvn::platform::MapWindowsPath(mediaPath);
  } catch (const std::exception& e) {
    status.SetCode(Code(XStatus_MetadataWriteFailed));
    status.AppendMessage(e.what());
    return path;
  }
  // The media file is only read, but it has to lie inside the roots just like the side file that
  // is written.
  for (const fs::path& p : {media, local}) {
    if (!m_roots.Contains(p)) {
      LOG4CXX_ERROR(JobsLog(), Id(jobId) << " Metadata refused outside the media folders [" << p.string() << "]");
      status.SetCode(Code(XStatus_MetadataWriteFailed));
      status.AppendMessage("Path outside the media folders: " + p.string());
      return path;
    }
  }
  std::error_code ec;
  // Decides between the two endings below: an existing side file is brought up to date, a missing
  // one is written from scratch.
  const bool existed = fs::exists(local, ec);
  if (!LoadVrkMetadataFromMediaSourceFile(status, jobId, mediaPath, info)) return path;

  CQvnMetadataHandler ids;
  ids.SetOptions(m_idOptions);
  const std::string id = ids.Generate_Ovx_ID();
  if (VrkMXFClipInfo* clip = info.GetClipInfo()) {
    // One generated identifier fills whichever of the three fields is blank; an identifier that
    // came with the media is kept.
    if (RightTrimmed(clip->m_szUmId, sizeof clip->m_szUmId).empty()) clip->SetUmId(id.c_str());
    if (clip->m_nVarIdLength == 0 ||
        RightTrimmed(reinterpret_cast<const char*>(clip->m_VarId), sizeof clip->m_VarId).empty())
      clip->SetVarId(reinterpret_cast<const uint8_t*>(id.data()), static_cast<int>(id.size()), false);
    if (RightTrimmed(clip->m_szClipIdSrc, sizeof clip->m_szClipIdSrc).empty()) clip->SetClipIdSrc(id.c_str());
  }
  std::string longName = info.GetLongClipName();
  // A long name that agrees with the file name in its first 12 bytes is taken for a shortened form
  // of it and replaced: "INTERVIEW_LO" becomes "INTERVIEW_LONG_01" when the file is called that,
  // up to 64 characters.
  if (longName.substr(0, 12) == base.substr(0, 12)) longName = CutUtf8(base, 64);
  info.SetClipNameAndLongName(longName);

  if (existed) {
    // The existing file stays the base: only its duration and growing state are taken from the
    // media, so the names and identifiers prepared above are not written in this branch.
    VrkMXFInfoEx previous(version.c_str());
    if (!VrkMXFInfoEx::LoadVrkMetadatasFromFile(local.string(), previous, -1, std::string())) {
      LOG4CXX_WARN(JobsLog(), "*** failed to open [" << path << "] for finalizing !!!");
      status.SetCode(Code(XStatus_MetadataReadFailed));
      return path;
    }
    // An OUT of -1 means that the end is not known yet, and the old duration is left alone.
    // Otherwise an IN of 100 and an OUT of 600 give 500.
    if (info.m_nOut != -1) {
      previous.m_ulGrowingDuration = static_cast<uint32_t>(info.m_nOut - info.m_nIn);
      previous.ApplyGrowingDuration();
    }
    previous.m_nFileGrowing = info.m_nFileGrowing;
    previous.m_szMetadataOutputPath = local.string();
    if (!VrkMXFInfoEx::FinaliseXmlMetadata(previous)) status.SetCode(Code(XStatus_MetadataWriteFailed));
    return path;
  }
  auto doc = CVrkXmlSerializer::Serialize(info, std::string(), -1);
  if (!doc) {
    status.SetCode(Code(XStatus_MetadataWriteFailed));
    return path;
  }
  VrkMXFInfoEx::AddGeneralInfoTags(info, *doc);
  // Added to the document only, not to the info, and only when the media brought no GUID and the
  // element that holds it exists.
  if (info.GetAssetGUID().empty()) {
    if (auto* other = dynamic_cast<xmlpp::Element*>(doc->find_first("//Vrk_Metadatas/Clips_Infos/Clip/Other_Clip_Infos")))
      other->add_child("AssetGUID")->set_child_text(VrkMXFInfoEx::MakeUuidString());
  }
  if (!VrkMXFInfoEx::SaveXmlMetadata(*doc, version, local.string())) status.SetCode(Code(XStatus_MetadataWriteFailed));
  return path;
}

bool COvxGbProc::LoadVrkMetadataFromMediaSourceFile(XStatusHolder& status, uint32_t jobId, const std::string& mediaPath,
                                                    VrkMXFInfoEx& info) {
  // Read where the request's path maps; the side file keeps the request's name.
  std::string local;
  try {
    local = qvn::platform::MapWindowsPath(mediaPath).string();
  } catch (const std::exception& e) {
    status.SetCode(Code(XStatus_MetadataWriteFailed));
    status.AppendMessage(e.what());
    return false;
  }
  // Without a handler for this file the media tool below fills the same fields; both branches meet
  // again at the material ID.
  std::unique_ptr<CFormatHandler> handler(CreateFormatHandler(local.c_str(), 3));
  if (handler) {
    LOG4CXX_INFO(JobsLog(), Id(jobId) << " FormatHandler is generated");
    int fieldsPerFrame = 0;
    if (handler->InitVrkDataEx(&info, &fieldsPerFrame, 1, 0, nullptr) != 0) {
      LOG4CXX_ERROR(JobsLog(), Id(jobId) << " FAILED To Initialize Metadata from Handler !!");
      status.SetCode(Code(XStatus_SourceReadFailed));
      return false;
    }
    info.m_nFileFormatHiRes = qvn::clipinfo::MediaFileTypeToFormatCode(handler->GetFileType());
  } else {
    LOG4CXX_INFO(JobsLog(), Id(jobId) << " Failed to generate FormatHandler");
    if (!m_options.mediaTool) {
      status.SetCode(Code(XStatus_MediaToolFailed));
      LOG4CXX_ERROR(JobsLog(), Id(jobId) << " FAILED To load Metadata with TCE !!");
      return false;
    }
    const QvnGeneric::MediaToolInfo t = m_options.mediaTool->GetInfos(local, status);
    // The tool reports through the status alone, so its result must not be used before this test.
    // An error already in the status on entry ends the loading here as well.
    if (status.IsError()) {
      LOG4CXX_ERROR(JobsLog(), Id(jobId) << " FAILED To load Metadata with TCE !!");
      return false;
    }
    info.m_nIn = static_cast<int32_t>(t.firstTimecode);
    // The OUT is the field after the last one: a first timecode of 1000 and a duration of 500 give
    // 1500.
    info.m_nOut = static_cast<int32_t>(t.firstTimecode + t.duration);
    info.m_ulMediaLimitIn = t.firstTimecode;
    info.m_ulMediaLimitOut = t.firstTimecode + t.duration;
    info.m_nVideoSystem = t.videoSystem;
    info.SetAudioChannels(t.audioChannels, true);
    // The clip pointer fetched next is used without a test, so there has to be at least one entry.
    if (info.GetClipInfoCount() == 0) info.AddClipInfo(VrkMXFClipInfo());
    VrkMXFClipInfo* clip = info.GetClipInfo();
    // The video systems 6 to 8 share the timecode systems 3 to 5; the others are their own
    // timecode system.
    clip->m_nTcSystem = t.videoSystem >= 6 && t.videoSystem <= 8 ? t.videoSystem - 3 : t.videoSystem;
    clip->m_nShortIn = info.m_nIn;
    clip->m_nShortOut = info.m_nOut;
    // The middle of the range, 1250 for 1000 and 1500. The sum is unsigned because two large
    // signed positions could overflow.
    clip->m_nShortRef = static_cast<int32_t>((static_cast<uint32_t>(info.m_nIn) + static_cast<uint32_t>(info.m_nOut)) / 2);
    std::tm date{};
    // The file's date: the nearest the file system keeps to its creation.
    struct stat st {};
    if (::stat(local.c_str(), &st) == 0) {
      const std::time_t tt = st.st_mtime;
      gmtime_r(&tt, &date);
      // Only the day in UTC is kept, since the time of day comes from the timecode. If the file's
      // date cannot be read, the structure stays zeroed.
      date.tm_hour = date.tm_min = date.tm_sec = 0;
    }
    clip->SetShortInLtcOriginal(t.videoSystem, &date, info.m_nIn);
    clip->SetShortInLtc(t.videoSystem, &date, info.m_nIn);
    clip->SetShortInUserTcOriginal(t.videoSystem, &date, info.m_nIn, 0);
    clip->SetShortInUserTc(t.videoSystem, &date, info.m_nIn, 0);
    clip->m_byPrimaryTc = 0;
    clip->m_byOriginalPrimaryTc = 0;
    info.SetClipNameAndLongName(BaseName(mediaPath));
    info.m_nFileFormatHiRes = qvn::clipinfo::MediaFileTypeToFormatCode(t.fileFormat);
    using qvn::media::VideoDataType;
    const VideoDataType video = t.videoFormat;
    info.m_nVideoCodec = t.fileFormat == qvn::media::MediaFile::kHdXdcamEx
                             ? qvn::media::OvxVideoCodec::kXdcamEx
                             : qvn::clipinfo::VideoDataTypeToCodecType(video);
    // Needs the file format code set above, so the order of these assignments matters.
    if (video == VideoDataType::kUnknown && info.m_nFileFormatHiRes == 50)
      info.m_nVideoCodec = qvn::media::OvxVideoCodec::kAudioOnly;
    // Only formats with one fixed rate are listed; for the others the bitrate already in the info
    // stays.
    switch (video) {
      case VideoDataType::kDv25:
      case VideoDataType::kDvcPro25: info.m_nVideoBitrate = 25; break;
      case VideoDataType::kImx30: info.m_nVideoBitrate = 30; break;
      case VideoDataType::kImx40: info.m_nVideoBitrate = 40; break;
      case VideoDataType::kImx50:
      case VideoDataType::kAvcIntra50_720p:
      case VideoDataType::kAvcIntra50_1080i:
      case VideoDataType::kXavcIntra50: info.m_nVideoBitrate = 50; break;
      case VideoDataType::kDvcPro100:
      case VideoDataType::kDvcPro720p:
      case VideoDataType::kAvcIntra100_720p:
      case VideoDataType::kAvcIntra100:
      case VideoDataType::kXavcIntra100: info.m_nVideoBitrate = 100; break;
      default: break;
    }
    // Types 0 to 5 are shifted to 1 to 6 to leave 0 for a channel whose type is out of range.
    for (int i = 0; i < 16; ++i)
      info.m_AudioSignalTypes[i] = t.audioTypes[i] >= 0 && t.audioTypes[i] <= 5 ? t.audioTypes[i] + 1 : 0;
    info.m_nVideoStandard = qvn::media::Code(qvn::media::VideoStandardFor(qvn::media::ResolutionCodeOf(t.standard)));
    // Both 0 and 1 become 1, the values 2 to 4 are kept, and anything else becomes 0.
    info.m_nAspectRatio = (t.aspect == 0 || t.aspect == 1) ? 1 : (t.aspect >= 2 && t.aspect <= 4) ? t.aspect : 0;
    // A scan of 0 says nothing and leaves the info as it is; 2 is progressive, any other value is
    // not.
    if (t.scan != 0) info.m_nProgressive = t.scan == 2 ? 1 : 0;
  }
  if (RightTrimmed(info.m_szMaterialId, sizeof info.m_szMaterialId).empty()) {
    LOG4CXX_INFO(JobsLog(), Id(jobId) << " No material ID, generate a new one");
    CQvnMetadataHandler ids;
    ids.SetOptions(m_idOptions);
    const std::string id = ids.Generate_Ovx_ID();
    // The field has a fixed size; a longer identifier is cut and still ends with a zero.
    std::snprintf(info.m_szMaterialId, sizeof info.m_szMaterialId, "%s", id.c_str());
  }
  info.SetTargetName(mediaPath.c_str(), info.m_nFileFormatHiRes);
  // An open OUT of -1 marks the file as still growing, which the update of an existing side file
  // passes on.
  info.m_nFileGrowing = info.m_nOut == -1 ? 1 : 0;
  return true;
}

void AddGenericProcessors(JobProcessorTable& table, GenericProcessorOptions options) {
  for (QvnJobType type : {QvnJobType::kCancel, QvnJobType::kDelete, QvnJobType::kUpdate, QvnJobType::kShutdown,
                          QvnJobType::kMove, QvnJobType::kMetadata}) {
    // Each factory holds its own copy of the options, so they may be called long after this
    // function has returned. The caller receives a new processor as a plain pointer and nothing
    // here deletes it.
    table[type] = [options](COvxGbJobHandler& handler) -> COvxGbJobProcessor* {
      return new COvxGbProc(&handler, options);
    };
  }
}
