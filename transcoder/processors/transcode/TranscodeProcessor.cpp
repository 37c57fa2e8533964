/*
 * Runs one transcode job: SetUp fixes the profiles, the transcoder (edit list or media file) and
 * the destinations' names, then RunTranscode opens an encoder per destination, starts the mixer
 * and waits for its end. A job whose fill-and-key type is 2 gets two passes, the key under names
 * marked ".key" and then the fill. The object also observes its mixer: state changes and picture
 * updates arrive through callbacks, count m_framesDone and set m_renderDone, while the job's
 * thread polls both and reports progress. Errors met during the render wait in m_processorStatus,
 * under its own lock, until the render loop has ended. A pass that fails removes the media, side
 * files and server clips it made.
 */
#include "transcoder/processors/transcode/TranscodeProcessor.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "ftp/jobio/QvnError.h"
#include "jobs/handler/EncoderProfile.h"
#include "jobs/handler/OvxJobAdapters.h"
#include "jobs/handler/media/MediaFiles.h"
#include "mediavocab/paths/ServerList.h"
#include "jobs/handler/ProcessorPaths.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "platform/paths/below_root.h"
#include "toolbox/datetime/TcDate.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "toolbox/xmlpp/xmlpp.h"
#include "transcoder/base/EncoderConfig.h"
#include "mmemixer/playlist/MMEEditMixer.h"
#include "transcoder/transcoders/edit/EditTranscoder.h"

namespace fs = std::filesystem;

namespace {

const log4cxx::LoggerPtr& Log() {
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.jobs.transcode");
  return logger;
}


std::string Id(const QUORVANE_JOB& job) { return "[" + std::to_string(job.jobId) + "]"; }

// A steady clock, so that a change of the machine's time does not upset the frame rates computed
// from differences.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// An extension that names a file in the given folder and nothing else.
bool IsPlainExtension(const std::string& ext) {
  // Both "edl" and ".edl" pass. Two dots in a row are refused anywhere, not just as a whole path
  // step.
  if (ext.empty() || ext == "." || ext.find("..") != std::string::npos) return false;
  // The cast matters: where char is signed, the bytes of a UTF-8 letter are negative and would
  // count as control characters below 0x20.
  for (char c : ext)
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

constexpr const char kSideSuffix[] = ".vrk.xml";
// sizeof counts the closing null too: 9 - 1 = 8 characters.
constexpr std::size_t kSideSuffixSize = sizeof kSideSuffix - 1;

// The size is tested first, because the start position would otherwise wrap around for a text
// shorter than the tail and compare would throw.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The server's answers while deleting are not the job's: it keeps its own code.
class DeletionStatus : public OvxFtpClient::IOvxStatusHolder {
 public:
  void SetCode(int code) override { last = code; }
  int last = 0;
};

}  // namespace

COvxGbProcTranscode::COvxGbProcTranscode(COvxGbJobHandler* handler, TranscodeProcessorOptions options)
    : COvxGbJobProcessor(handler), CMMEObserver("OvxGbProcTranscode"), m_options(std::move(options)) {}

COvxGbProcTranscode::~COvxGbProcTranscode() {
  // The transcoder goes before the event: it was given this object as observer, and OnStateChanged
  // signals through m_renderDone.
  m_transcoder.reset();
  m_renderDone.reset();
}

// "/out/clip.mxf" becomes "/out/clip.key.mxf" and "/out/clip" becomes "/out/clip.key". A path
// already marked gets a second mark, so this is to be applied once per key pass; FillPath takes
// one mark off again.
std::string COvxGbProcTranscode::KeyPath(const std::string& path) {
  const fs::path p(path);
  if (p.has_extension() && p.filename() != p.extension()) {
    fs::path key = p;
    key.replace_extension(".key" + p.extension().string());
    return key.string();
  }
  return path + ".key";
}

// Undoes KeyPath. For "clip.key.mxf" the stem is "clip.key", and the mark is cut from it. For
// "clip.key" the library takes ".key" as the extension and the stem is just "clip", so the second
// test on the whole path finds it. The lengths must exceed 4, so a bare ".key" is not cut down to
// an empty name.
std::string COvxGbProcTranscode::FillPath(const std::string& path) {
  const fs::path p(path);
  const std::string stem = p.stem().string();
  if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".key") == 0)
    return (p.parent_path() / (stem.substr(0, stem.size() - 4) + p.extension().string())).string();
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".key") == 0) return path.substr(0, path.size() - 4);
  return path;
}

// "clip.vrk.xml" becomes "clip.key.vrk.xml". Unlike KeyPath this can be repeated: a name already
// marked stays, as does a path that is empty or lacks the suffix.
std::string COvxGbProcTranscode::KeySidePath(const std::string& path) {
  if (!EndsWith(path, kSideSuffix)) return path;
  const std::string base = path.substr(0, path.size() - kSideSuffixSize);
  return EndsWith(base, ".key") ? path : base + ".key" + kSideSuffix;
}

// "clip.key.vrk.xml" becomes "clip.vrk.xml"; a path without the suffix or the mark comes back
// unchanged.
std::string COvxGbProcTranscode::FillSidePath(const std::string& path) {
  if (!EndsWith(path, kSideSuffix)) return path;
  const std::string base = path.substr(0, path.size() - kSideSuffixSize);
  return EndsWith(base, ".key") ? base.substr(0, base.size() - 4) + kSideSuffix : path;
}

// Chooses the one picture size the edit is rendered in for all destinations. kAsEdit comes back
// only for a job without destinations. SetUp must have loaded the profile summaries before, since
// a destination without one is passed over here.
qvn::media::EditPictureFormat COvxGbProcTranscode::EditTargetKind(const QUORVANE_JOB& job) {
  using qvn::media::EditPictureFormat;
  // A later 1080 kind replaces what was there, 720 all but 1080 interlaced, SD nothing.
  const auto add = [](EditPictureFormat& kind, EditPictureFormat k) {
    // The order of the destinations counts: 1080i then 720p stays 1080i, but 1080p then 720p ends
    // as 720p. SD is taken just when nothing was chosen before it.
    if (k == EditPictureFormat::kHd1080i || k == EditPictureFormat::kHd1080p) kind = k;
    else if (k == EditPictureFormat::kHd720p) kind = kind == EditPictureFormat::kHd1080i ? EditPictureFormat::kHd1080i : EditPictureFormat::kHd720p;
    else if (kind == EditPictureFormat::kAsEdit) kind = EditPictureFormat::kSd;
  };
  EditPictureFormat kind = EditPictureFormat::kAsEdit;
  // Each destination's target kind is the size its encoder profile asks for
  // (progressive 1080 gives kHd1080p).
  std::vector<const EncoderProfileSummary*> sizeless;
  // The sizeless list points into job.Dests, which must therefore not change until the second loop
  // is done.
  for (const QUORVANE_DESTINATION& d : job.Dests) {
    if (!d.profileSummary) continue;
    using qvn::media::ResolutionCode;
    const ResolutionCode target = d.profileSummary->AskedSize();
    if (target == ResolutionCode::kHd1080) add(kind, d.profileSummary->scan == 2 ? EditPictureFormat::kHd1080p : EditPictureFormat::kHd1080i);
    else if (target == ResolutionCode::kHd720) add(kind, EditPictureFormat::kHd720p);
    else if (target != ResolutionCode::kUnknown) add(kind, EditPictureFormat::kSd);
    else sizeless.push_back(&*d.profileSummary);
  }
  // No profile names a size: one that names none writes the size of the
  // pictures it gets, or its essence's only one. The render is in that
  // size, so that the pictures are scaled (their colours converted) once,
  // by the sources.
  if (kind == EditPictureFormat::kAsEdit && !sizeless.empty()) {
    // The sources are asked only when no profile decided. For SD sources an HD profile then gives
    // 1080i, an SD-only one SD, and one that is neither takes the sources' own size, or SD if that
    // is unknown.
    const EditPictureFormat sources = CQvnEditTranscoder::SourcesTargetFormat(job);
    const bool hdSources = sources != EditPictureFormat::kAsEdit && sources != EditPictureFormat::kSd;
    for (const EncoderProfileSummary* s : sizeless) {
      if (s->sdOnly) add(kind, EditPictureFormat::kSd);
      else if (s->hd) add(kind, hdSources ? sources : EditPictureFormat::kHd1080i);
      else add(kind, sources != EditPictureFormat::kAsEdit ? sources : EditPictureFormat::kSd);
    }
  }
  // Destinations without a profile (copies) take SD.
  if (kind == EditPictureFormat::kAsEdit && !job.Dests.empty()) kind = EditPictureFormat::kSd;
  return kind;
}

// The flag is set before the mixer is paused. RunTranscode tests it just before Start, so an early
// cancel starts no render, and again after its loop, where it becomes XStatus_Cancelled. The loop
// itself does not look at it: it leaves on the end signal or on a job error.
int COvxGbProcTranscode::Cancel() {
  m_cancelled = true;
  if (m_transcoder) {
    const int pause = kStatePause;
    m_transcoder->SetMixerState(&pause);
  }
  return 0;
}

// Kinds other than 2 are dropped. The job gets just the text here; the code stays in
// m_processorStatus until RunTranscode takes it over after its loop.
void COvxGbProcTranscode::Report(std::int32_t kind, const std::string& text, std::int32_t) {
  if (kind != 2) return;
  if (QUORVANE_JOB* job = GetJob()) job->xStatus.AppendMessage(text);
  std::lock_guard<std::mutex> lock(m_processorStatusLock);
  m_processorStatus.SetCode(XStatus_TranscoderStopped);
  m_processorStatus.AppendMessage(text);
}

// During a render the error is stored and the mixer stopped; that stop, coming after the dump
// state, is what lets OnStateChanging and OnStateChanged wake the render loop. Outside a render no
// loop will collect the error, so it goes straight to the job.
void COvxGbProcTranscode::OnEvent(int code, const char* pszText) {
  const std::string text = pszText ? pszText : "";
  // Messages naming this element are dropped before they are logged or can fail the job.
  if (text.find("smart_plst_video") != std::string::npos) return;
  LOG4CXX_WARN(Log(), "*** OvxGbProcTranscode - Mixer reported problem: " << text);
  // An element whose file lacks its fields, or whose file failed a read, is a
  // source that cannot be read.
  const XStatusCode status = code == kEventSourceFieldsMissing || code == kEventSourceReadFailed
                                 ? XStatus_SourceReadFailed
                                 : XStatus_TranscoderStopped;
  // One copy of the pointer serves the test and both calls.
  IMMEMixer* mixer = m_pMixer;
  if (mixer && mixer->GetState() == kStateDump) {
    {
      std::lock_guard<std::mutex> lock(m_processorStatusLock);
      m_processorStatus.SetCode(status);
      m_processorStatus.AppendMessage(text);
    }
    // The state is changed after the lock is released, so that an observer call which follows from
    // it cannot meet the held mutex, which is not recursive.
    mixer->SetState(kStateStop);
  } else if (QUORVANE_JOB* job = GetJob()) {
    job->xStatus.SetCode(status);
    job->xStatus.AppendMessage(text);
  }
}

// A stop ends the render only if the dump state came before it. The end is just noted here and
// signalled in OnStateChanged, when the change is complete.
void COvxGbProcTranscode::OnStateChanging(int nNewState) {
  // Only the dump state is remembered: the end of a render may pass through a pause.
  if (nNewState == kStateDump) {
    m_dumpState = kStateDump;
    m_dumpEntered = true;
  } else if (nNewState == kStateStop && m_dumpState == kStateDump) m_renderFinished = true;
}

void COvxGbProcTranscode::OnStateChanged() {
  // The render thread may have written every picture and stopped before this
  // observer hears of the change into the render: the update of that change
  // is counted all the same, before the end is signalled.
  if (m_dumpEntered.exchange(false)) Update();
  // The event exists only from shortly before Start until after Stop in RunTranscode; changes
  // outside that span signal nothing.
  if (m_renderFinished && m_renderDone) m_renderDone->Set();
}

// Called once per picture. Until its last line m_framesDone is the index of the current picture,
// from 0, and afterwards the count. With 100 frames the calls at 0 to 99 may grab, and a further
// one at 100 is counted but grabs nothing. A total of 0 sets no such bound.
void COvxGbProcTranscode::Update() {
  IMMEMixer* mixer = m_pMixer;
  // The notification after the last frame shows no new picture.
  const bool inRender = m_totalFrames == 0 || m_framesDone < m_totalFrames;
  const bool thumbnailDue = m_nleThumbnailWanted && m_framesDone == m_nleThumbnailFrame;
  // The mixer's output is locked only when a picture is wanted, so ordinary frames do not pay for
  // it.
  if ((thumbnailDue || !m_grabRequests.empty()) && mixer && inRender) {
    CVideoTarget* out = mixer->LockVideoOutput();
    const CYUVFrame* picture = out ? static_cast<const CVideoTarget*>(out)->GetFrame() : nullptr;
    if (thumbnailDue) GrabNleThumbnail(picture);
    if (picture)
      for (CProcTranscodeGrabber& grab : m_grabRequests) grab.GrabIfRequired(m_framesDone, picture, 0);
    // Unlocked only if the lock gave an output, and after the last use of the picture, which
    // belongs to that output.
    if (out) mixer->UnlockVideoOutput();
  } else if (thumbnailDue) {
    // The frame is due but there is no mixer to take it from: the null picture withdraws the wish
    // and logs the failure.
    GrabNleThumbnail(nullptr);
  }
  // Counted after the grabs, which number the pictures from 0.
  ++m_framesDone;
}

// Resets the thumbnail for each pass and picks its frame. m_totalFrames must be set before, since
// it bounds the frame.
void COvxGbProcTranscode::SetUpNleThumbnail(QUORVANE_JOB& job) {
  std::lock_guard<std::mutex> lock(m_thumbnailLock);
  m_nleThumbnailReady = false;
  m_nleThumbnail.reset();
  m_nleThumbnailSize = kNleThumbnailCapacity;
  bool wanted = false;
  for (const QUORVANE_DESTINATION& d : job.Dests)
    wanted = wanted || (d.nleProcessor && d.nleProcessor->GetNLEType() == NleKind::kAvid &&
                        d.nleProcessor->m_bThumbnailOption);
  // The frame at the end of the job's limits; past the render's last frame
  // (the limits' out is exclusive), the last frame.
  const CQvnMetadataHandler& limits = job.metaDataHandler;
  // Out must lie beyond in, or the unsigned difference below would wrap. With unset limits the
  // field count is 0 and the first picture is taken.
  const bool known = limits._OvxFldIn != CQvnMetadataHandler::kUnset &&
                     limits._OvxFldOut != CQvnMetadataHandler::kUnset && limits._OvxFldOut > limits._OvxFldIn;
  const uint32_t fields = known ? limits._OvxFldOut - limits._OvxFldIn : 0;
  // Video systems below 6 have two fields a frame. In 100 and out 150 give 50 fields and frame 25;
  // if the render has just 25 frames, the next line takes 24, the last one.
  const uint32_t frames = limits.GetClipInfo().m_nVideoSystem < 6 ? fields / 2 : fields;
  m_nleThumbnailFrame = m_totalFrames != 0 && frames >= m_totalFrames ? m_totalFrames - 1 : frames;
  m_nleThumbnailWanted = wanted;
}

// Tries once per pass: the wish is cleared first, so a failure is logged and not repeated at the
// next picture. The lock is shared with HandOverNleThumbnail, which the job's thread calls.
void COvxGbProcTranscode::GrabNleThumbnail(const CYUVFrame* picture) {
  std::lock_guard<std::mutex> lock(m_thumbnailLock);
  m_nleThumbnailWanted = false;
  // At this point m_nleThumbnailSize still holds the capacity. The grabber replaces size with the
  // bytes used, and the buffer is cut down to that.
  auto buffer = std::make_shared<std::vector<uint8_t>>(m_nleThumbnailSize);
  uint32_t size = m_nleThumbnailSize;
  if (picture && m_thumbnailGrabber.SaveToBufferAsYuy2(picture, buffer->data(), size) && size > 0 &&
      size <= buffer->size()) {
    buffer->resize(size);
    m_nleThumbnail = std::move(buffer);
    m_nleThumbnailSize = size;
    m_nleThumbnailReady = true;
  } else {
    LOG4CXX_ERROR(Log(), "Can't create thumbnail for NLE");
  }
}

// Called with every progress report, but the ready flag lets it through once for each thumbnail,
// which goes to every Avid destination that asked for one.
void COvxGbProcTranscode::HandOverNleThumbnail(QUORVANE_JOB& job) {
  std::lock_guard<std::mutex> lock(m_thumbnailLock);
  if (!m_nleThumbnailReady) return;
  m_nleThumbnailReady = false;
  for (QUORVANE_DESTINATION& d : job.Dests)
    if (d.nleProcessor && d.nleProcessor->GetNLEType() == NleKind::kAvid && d.nleProcessor->m_bThumbnailOption)
      d.SetThumbnail(m_nleThumbnail, m_nleThumbnailSize);
  m_nleThumbnail.reset();
}

// Builds one grabber for the job's own request and one for each destination that has its own. The
// folders and names are read as they stand, so PrepareAutoGrabPaths must have run before.
void COvxGbProcTranscode::SetUpGrabRequests(QUORVANE_JOB& job) {
  m_grabRequests.clear();
  const VrkMXFInfoEx& info = job.metaDataHandler.GetClipInfo();
  const int system = info.m_nVideoSystem;
  const int standard = system == 4 || system == 5 ? 1 : 0;
  // Frame 0 of the grabs is the clip's first field on the day it was made.
  std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  // A negative IN counts as field 0, since the timecode takes an unsigned field number.
  const CTimeCode in(static_cast<unsigned>(info.m_nIn < 0 ? 0 : info.m_nIn), VrkTbx::ClampVideoSystem(system));
  int h = 0, m = 0, sec = 0, f = 0;
  in.GetHMSF(h, m, sec, f);
  // The C library counts years from 1900 and months from 0.
  const TcDate start(standard, static_cast<uint16_t>(day.tm_year + 1900), static_cast<uint8_t>(day.tm_mon + 1),
                     static_cast<uint8_t>(day.tm_mday), static_cast<uint8_t>(h), static_cast<uint8_t>(m),
                     static_cast<uint8_t>(sec), static_cast<uint8_t>(f), 0);
  auto add = [&](const std::string& folder, const std::string& name, int32_t intervalFields) {
    TranscodeGrabSetup setup;
    const int perFrame = system < 6 ? 2 : 1;
    // Fields become frames, at least 1: an interval of 50 fields in a two-field system gives 25,
    // while 1 field would give 0 and is raised to 1. Zero and negative intervals also give 1.
    setup.interval = intervalFields <= 0 ? 1u : static_cast<uint32_t>(std::max(1, intervalFields / perFrame));
    setup.startDate = start;
    setup.standardCode = info.m_nVideoStandard;
    std::string prefix = folder;
    // The name is appended directly, so a missing slash is added; an empty folder stays empty
    // rather than turning into the root.
    if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
    m_grabRequests.emplace_back();
    m_grabRequests.back().Setup(prefix + name, setup);
  };
  if (job.autograb) add(job.autograb->folder, job.autograb->fileName, job.autograb->intervalInFields);
  for (const QUORVANE_DESTINATION& d : job.Dests)
    if (d.autograb) add(d.autograb->folder, d.autograb->fileName, d.autograb->intervalInFields);
}

// True only when the render has ended; a timeout gives false. m_renderDone must exist. A wait
// given in the options replaces the event's own.
bool COvxGbProcTranscode::WaitRenderDone(uint32_t milliseconds) {
  const auto r = m_options.wait ? m_options.wait(*m_renderDone, milliseconds) : m_renderDone->Wait(milliseconds);
  return r == qvn::platform::WaitStatus::Signaled;
}

void COvxGbProcTranscode::DoProcessJob(QUORVANE_JOB* pJob) {
  QUORVANE_JOB& job = *pJob;
  // The guard below stands outside the try block, so the job is finished on every way out, the
  // early return included, and after a catch has put its code into the status.
  m_closing.Set([this] {
    if (auto* n = GetNotificationHandler()) n->RequestTranscodingStatus();
    FinishJob();
  });
  QvnJobHelpers::CallOnceGuard closing(m_closing);
  LOG4CXX_INFO(Log(), Id(job) << " ---STARTED---");
  ReportJobStatus(JobEvent::kProcessing, 0);
  try {
    SetUp(job);
    if (!job.xStatus.IsOk()) return;
    // Type 2 means the key is rendered first. For that pass each clip destination with metadata is
    // renamed to the first 20 characters plus ".key": "Evening bulletin part two" becomes "Evening
    // bulletin par.key".
    if (m_transcoder->GetFillAndKeyType() == 2) {
      std::vector<std::pair<QUORVANE_DESTINATION*, std::string>> names;
      for (QUORVANE_DESTINATION& d : job.Dests) {
        if (!d.bDestIsClip) continue;
        std::optional<VrkMXFInfoEx> info = d.GetDestMetadata();
        if (!info || !info->GetClipInfo()) continue;
        const std::string name = info->GetClipInfo()->m_szClipName;
        names.emplace_back(&d, name);
        info->GetClipInfo()->SetClipName((name.substr(0, 20) + ".key").c_str());
        d.metadataHandler.SetClipInfo(*info);
      }
      RunTranscode(job);
      // The full names come back before the status is tested and before the fill pass reads them.
      for (auto it = names.rbegin(); it != names.rend(); ++it) {
        std::optional<VrkMXFInfoEx> info = it->first->GetDestMetadata();
        if (!info || !info->GetClipInfo()) continue;
        info->GetClipInfo()->SetClipName(it->second.c_str());
        it->first->metadataHandler.SetClipInfo(*info);
      }
    }
    // The fill pass after a good key pass, or the single pass of any other job.
    if (job.xStatus.IsOk()) RunTranscode(job);
  } catch (const CQvnError& e) {
    // This error keeps its own code; any other exception becomes XStatus_ProcessingError.
    LOG4CXX_ERROR(Log(), e.GetMessage());
    job.xStatus.SetCode(static_cast<XStatusCode>(e.GetCode()));
    job.xStatus.AppendMessage(e.GetMessage());
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), Id(job) << " " << e.what());
    job.xStatus.SetCode(XStatus_ProcessingError);
    job.xStatus.AppendMessage(e.what());
  }
}

// Brings the job to where a pass can start, or leaves an error in its status. The order matters:
// profiles before the render size, the transcoder's Initialize before the clip information, and
// the final destination names last.
void COvxGbProcTranscode::SetUp(QUORVANE_JOB& job) {
  job.CheckTranscodingDestinationsLimit(0);
  if (!job.xStatus.IsOk()) return;
  {
    // The same lock as in PrepareDestinations, held while the destinations are logged and get
    // their profile summaries.
    std::lock_guard lock(m_lock);
    job.Log_Full(Log());
    if (job.Dests.empty()) {
      LOG4CXX_ERROR(Log(), Id(job) << " No target !!!");
      job.xStatus.SetCode(XStatus_SourceNotReadable);
      job.xStatus.AppendMessage(Id(job) + " No target !!!");
      return;
    }
    for (QUORVANE_DESTINATION& d : job.Dests)
      if (d.IsTranscoding()) LoadDestinationProfileSummary(d, GetHandler()->CurrentSettings().mxfTemplatesPath);
  }
  m_editTargetKind = qvn::media::EditPictureFormat::kAsEdit;
  m_isEditSource = false;
  if (job.xStatus.IsOk()) {
    m_editTargetKind = EditTargetKind(job);
    m_isEditSource = job.IsEdlSource();
    if (m_isEditSource) {
      m_transcoder = std::make_unique<CQvnEditTranscoder>(
          m_editTargetKind,
          [plugins = m_options.media.mixerPlugins] {
            return std::make_unique<CMMEEditMixer>(CQvnEditTranscoder::kMixerConfig, plugins);
          },
          m_options.splicer);
    } else {
      MediaTranscoderOptions media = m_options.media;
      // The options are copied first, so the settings of this moment go to this transcoder and
      // m_options stays as given.
      media.serverSettings = OvxJobSettings::FromSnapshot(GetHandler()->CurrentSettings());
      m_transcoder = std::make_unique<CQvnMediaTranscoder>(std::move(media));
    }
  }
  if (!m_transcoder) {
    job.xStatus.SetCode(XStatus_TranscoderStartFailed);
    job.xStatus.AppendMessage(Id(job) + " No transcoder for this source");
    return;
  }
  m_transcoder->Initialize(job, this);
  if (!job.xStatus.IsOk()) return;
  // The exception is caught in DoProcessJob, which fails the job with this code.
  if (!job.metaDataHandler.InitDestsClipInfo(&job))
    throw CQvnError(XStatus_InvalidClip, Id(job) + " Mxf ID Generator failed to generate ID !!!");
  job.metaDataHandler.SetupDestsClipLimits(&job, nullptr);
  CQvnMetadataHandler::FormatDestinationPaths(&job);
  // Names already handed out are passed in and the extended list is stored back, so that later
  // names are checked against them too.
  std::vector<std::string> used(m_usedFileNames.begin(), m_usedFileNames.end());
  ProcessorPaths::PrepareDestinationPaths(
        job, used, qvn::jobio::UniqueNameOptions::FromSnapshot(GetHandler()->CurrentSettings()));
  m_usedFileNames.assign(used.begin(), used.end());
  ProcessorPaths::PrepareAutoGrabPaths(job, GetHandler()->CurrentSettings().filenameEncodingMode);
  SetUpGrabRequests(job);
}

// The mode is the transcoder's fill-and-key type: 0 leaves the names, 2 marks them for the key, 1
// takes the mark off for the fill. "/out/clip.mxf" is thus written as "/out/clip.key.mxf" first
// and under its own name after that.
void COvxGbProcTranscode::PrepareDestinations(QUORVANE_JOB& job, int mode) {
  std::lock_guard lock(m_lock);
  for (QUORVANE_DESTINATION& d : job.Dests) {
    if (d.bDestIsClip) {
      // The key clip's side file sits beside the fill's under its own name.
      if (mode != 0 && d.xStatus.IsOk() && d.metadataHandler.IsEnabled()) {
        const std::string side = d.metadataHandler.GetMetadataPath();
        d.metadataHandler.RenameMetadataFile(CJobPath(mode == 2 ? KeySidePath(side) : FillSidePath(side)).GetFileName());
      }
      continue;
    }
    const std::string path = d.szMediaPath.GetPath();
    if (mode == 1) {
      d.szMediaPath = CDestMediaPath::Formatted(FillPath(path));
      // With -1 RemoveCreatedMedia does not take the file for a referenced one, so a failed fill
      // pass removes it.
      d.nleReferenceIndex = -1;
      // A side path that is not empty must end in ".vrk.xml": its last 8 characters are cut, the
      // mark is removed from the rest and the suffix is put back. "clip.key.mxf.vrk.xml" gives
      // "clip.mxf.vrk.xml".
      const std::string side = d.metadataHandler.GetMetadataPath();
      if (!side.empty())
        d.metadataHandler.RenameMetadataFile(CJobPath(FillPath(side.substr(0, side.size() - 8)) + ".vrk.xml").GetFileName());
    } else if (mode == 2 && d.xStatus.IsOk()) {
      d.szMediaPath = CDestMediaPath::Formatted(KeyPath(path));
    }
  }
}

// Returns the local path of the copy written last, or an empty text if there is none. A failure
// sets the job's status, which keeps RunTranscode from starting the render, but the remaining
// destinations are still gone through.
std::string COvxGbProcTranscode::SaveDestEDL(QUORVANE_JOB& job) {
  if (job.edlText.empty() || m_transcoder->GetFillAndKeyType() != 0) return {};
  std::string written;
  for (QUORVANE_DESTINATION& d : job.Dests) {
    if (!d.nleProcessor || d.nleProcessor->GetNLEType() != NleKind::kVrkEdl) continue;
    const std::string folder = d.nleProcessor->GetEDLTargetPath();
    if (folder.size() < 2) {
      job.xStatus.SetCode(XStatus_TranscodeOutputMissing);
      job.xStatus.AppendMessage("No pJob->szEDLTargetPath has been provided !");
      continue;
    }
    if (folder.back() != '/' && folder.back() != '\\') {
      job.xStatus.SetCode(XStatus_TranscodeOutputMissing);
      job.xStatus.AppendMessage("FAILED to save EDL: pJob->szEDLTargetPath [" + folder + "] was not slash terminated !");
      continue;
    }
    if (d.bDestIsClip) continue;
    std::string name;
    const fs::path media(d.szMediaPath.GetLocalPath());
    if (!media.filename().empty()) {
      std::string ext;
      d.nleProcessor->GetNLEFileExtension(ext);
      if (!ext.empty() && ext.front() != '.') ext = "." + ext;
      // Media "clip.mxf" with the extension "edl" gives "clip.edl". An unfit extension empties the
      // name, which the test further down reports as a failure.
      name = media.stem().string();
      if (!IsPlainExtension(ext)) name.clear();
      else name += ext;
    } else if (IsPlainExtension(job.edlExtension)) {
      name = VrkMXFInfoEx::MakeUuidString() + "." + job.edlExtension;
    }
    // The copy goes into the target folder and nowhere else.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
      job.xStatus.SetCode(XStatus_TranscodeOutputMissing);
      job.xStatus.AppendMessage("FAILED to save EDL to [" + folder + "]!");
      continue;
    }
    const std::string path = folder + name;
    // The folder is named as the request gave it: written where it lies here.
    const std::string local = CJobPath(path).GetLocalPath();
    try {
      // The text is parsed before the file is touched, so a text that does not parse leaves no
      // file.
      xmlpp::DomParserPtr parser(new xmlpp::DomParser());
      parser.parse_memory(job.edlText);
      std::error_code ec;
      qvn::platform::MakeFoldersBelowRoot(fs::path(local).parent_path(), ec);
      parser->document->write_to_file_formatted(local);
      // Undoing the job deletes what was written for the edit, and only that.
      d.nleProcessor->NoteEDLFile(path);
      written = local;
    } catch (const std::exception& e) {
      job.xStatus.SetCode(XStatus_TranscodeOutputMissing);
      job.xStatus.AppendMessage("FAILED to save EDL to [" + path + "]!");
    }
  }
  return written;
}

// Creates and configures one encoder module per destination. A failure marks that destination and
// the loop goes on; the job itself fails here only when there is no transcoder.
void COvxGbProcTranscode::OpenEncoder(QUORVANE_JOB& job) {
  CMMETranscoderEx* transcoder = m_transcoder ? m_transcoder->GetTranscoder() : nullptr;
  if (!transcoder) {
    job.xStatus.SetCode(XStatus_TranscoderStartFailed);
    return;
  }
  for (QUORVANE_DESTINATION& d : job.Dests) {
    if (d.xStatus.IsError()) {
      LOG4CXX_WARN(Log(), "Destination already in error: " << d.xStatus.GetCode() << " - " << d.xStatus.GetBrief());
      continue;
    }
    CEncoderConfig config;
    const bool parsed = CEncoderConfig::SetEncoderConfig(nullptr, d.encoderProfileXml.c_str(), config);
    const std::string library = d.profileSummary ? d.profileSummary->dllName : std::string();
    // The module is not even asked for if the profile did not parse or names no library; -1 stands
    // for all these failures.
    const int id = parsed && !library.empty() ? transcoder->CreateModule(library.c_str(), "Quorvane", nullptr, 0) : -1;
    if (id == -1) {
      LOG4CXX_ERROR(Log(), "Profile Load DLL error [ " << (library.empty() ? d.encoderProfileXml : library) << " ] !!");
      d.xStatus.SetCode(XStatus_TranscoderStartFailed);
      d.xStatus.AppendMessage("Profile Load DLL error [ " + library + " ] !!");
      continue;
    }
    // The module gets the address of the destination's own report, so the list of destinations
    // must not be moved while it can still report.
    transcoder->SetModuleReportHandler(id, &d.report);
    std::string metadata;
    if (std::optional<VrkMXFInfoEx> info = d.GetDestMetadata()) {
      // The clip's name is its file as the request names it (a share's, a
      // drive's): the encoders' writers carry it into the editing systems'
      // texts, where this machine's folder means nothing.
      info->m_szName = d.szMediaPath.GetPath();
      metadata = VrkMXFInfoEx::GetMetadataXmlString(*info, GetHandler()->CurrentSettings().versionString,
                                                    d.profileSummary ? d.profileSummary->resolutionMode : -1);
    }
    std::string cfg = config.encoderConfig;
    m_transcoder->ApplyEncoderConfig(job, cfg, d);
    const std::string target = d.szMediaPath.GetLocalPath();
    if (transcoder->ConfigModule(id, target.c_str(), cfg.c_str(), metadata.empty() ? nullptr : metadata.c_str(), nullptr, 0) != 0) {
      d.xStatus.SetCode(XStatus_TranscoderStartFailed);
      continue;
    }
    // A mix-down matrix takes precedence over channel routing; with neither, no matrix is set.
    if (d.profileSummary && !d.profileSummary->audioMixDown.empty())
      transcoder->SetMixDownMatrix(id, d.profileSummary->audioMixDown, nullptr, 0);
    else if (d.profileSummary && !d.profileSummary->channelsOut.empty())
      transcoder->SetModuleChanMatrix(id, d.profileSummary->channelsOut, nullptr, 0);
  }
}

void COvxGbProcTranscode::ReportRenderProgress(QUORVANE_JOB& job, double& lastTime, uint32_t& lastFrames) {
  // Read once, because the mixer goes on counting while the rates and the percentage are worked
  // out.
  const uint32_t done = m_framesDone;
  const double now = Now();
  // From 100 to 150 frames in 2 seconds gives 25 a second. Without elapsed time the last rate
  // stays, which avoids a division by zero.
  if (now > lastTime) job.rates.lastBlockFrameRate = (done - lastFrames) / (now - lastTime);
  lastTime = now;
  lastFrames = done;
  job.rates.averageMegabyteRate = -1.0;
  job.rates.lastBlockMegabyteRate = -1.0;
  // The render's last notification counts one frame more than were pushed.
  const uint32_t counted = std::min(done, m_totalFrames);
  int percent;
  const bool fillAndKey = job.graphicalSource.fillAndKeyEncoding != 0;
  if (!fillAndKey) {
    // The product is made in 64 bits: in 32 bits it would overflow above some 42.9 million frames.
    percent = m_totalFrames == 0 ? 100 : static_cast<int>(static_cast<uint64_t>(counted) * 100 / m_totalFrames);
  } else {
    // Each pass fills half the scale: 50 of 200 frames show as 12 % in the key pass and as 62 % in
    // the fill pass.
    percent = m_totalFrames == 0 ? 50 : static_cast<int>(static_cast<uint64_t>(counted) * 100 / (2ULL * m_totalFrames));
    if (m_transcoder->GetFillAndKeyType() == 1) percent += 50;
  }
  job.SetProgressInfo(percent, static_cast<int32_t>(done));
  for (QUORVANE_DESTINATION& d : job.Dests) d.HandleNleImplementation(nullptr, static_cast<int32_t>(done), false);
  HandOverNleThumbnail(job);
  ReportJobStatus(JobEvent::kProgress, 0);
  if (auto* n = GetNotificationHandler()) n->SendReport(job, reporting::CJobNotificationHandler::kProgress, *GetHandler());
}

// Deletes the half-written clip over a connection of its own. Failures are only logged, so the job
// keeps the error that led here.
void COvxGbProcTranscode::DeleteServerClip(QUORVANE_JOB& job, QUORVANE_DESTINATION& d) {
  std::string path = ProcessorMedia::DestinationDeletePath(d);
  if (path.empty()) path = d.szMediaPath.GetPath();
  if (path.empty()) return;
  // The log shows this masked form, as a server path can carry a login.
  const std::string shown = VrkTbx::MaskSecrets(path);
  OvxProcessorContext context(*this);
  // Context and status are declared before the client, which reports through them, and so outlive
  // it.
  DeletionStatus status;
  auto reports = std::make_shared<COvxFtpInterface>(context.Context(), &status);
  COvxFtpClientEx client(reports, OvxJobSettings::FromSnapshot(GetHandler()->CurrentSettings()));
  if (m_options.prepareClient) m_options.prepareClient(client);
  if (const int e = client.OpenOvxClip(path, true); e != 0) {
    LOG4CXX_WARN(Log(), Id(job) << " Could not reach the server of the clip to delete [" << shown << "] - error [" << e << "]");
    client.CloseFtp(true, false);
    return;
  }
  // A name the server was to complete ("000123?_<id>_<name>") is not the
  // clip's: the writer stored it under a location of the server's choice,
  // found again by the clip's Louth id.
  if (!client.IsClipResolved()) {
    const std::string name = client.ClipFileName();
    const std::size_t underscore = name.find('_');
    std::string server = path;
    std::replace(server.begin(), server.end(), '\\', '/');
    std::size_t start = server.rfind("ftp://", 0) == 0 ? 6 : 0;
    while (start < server.size() && server[start] == '/') ++start;
    const std::size_t slash = server.find('/', start);
    // The id is the 8 characters after the first underscore, hence a length of at least its
    // position plus 9. "000123?_UMID0777_News.CLP" leads to "/Id/Louth/UMID0777.CLP".
    if (underscore == std::string::npos || name.size() < underscore + 9 || slash == std::string::npos) {
      LOG4CXX_WARN(Log(), Id(job) << " No clip to delete for the unresolved name [" << shown << "]");
      client.CloseFtp(true, false);
      return;
    }
    client.OpenOvxClip(server.substr(0, slash) + "/Id/Louth/" + name.substr(underscore + 1, 8) + ".CLP", false);
  }
  bool deleted = false;
  for (int attempt = 0; attempt < kDeleteTries && !deleted; ++attempt) {
    // The pause lies between tries, not before the first or after the last.
    if (attempt > 0) {
      if (m_options.sleep) m_options.sleep(kDeleteRetryMs);
      else std::this_thread::sleep_for(std::chrono::milliseconds(kDeleteRetryMs));
    }
    deleted = client.ForceDeleteOvxClip() == 0;
  }
  client.CloseFtp(true, false);
  if (deleted)
    LOG4CXX_INFO(Log(), Id(job) << " Partial clip deleted [" << shown << "]");
  else
    LOG4CXX_WARN(Log(), Id(job) << " Could not delete the partial clip [" << shown << "] after " << kDeleteTries << " tries");
}

// Goes through all destinations, those without an error of their own included, because the job
// failed as a whole. It must run after the transcoder's Stop, when the encoders no longer write.
void COvxGbProcTranscode::RemoveCreatedMedia(QUORVANE_JOB& job) {
  for (QUORVANE_DESTINATION& d : job.Dests) {
    if (d.bDestIsClip) {
      // A clip the server refused is not ours: what it holds under that name stays.
      if (d.xStatus.GetCode() != XStatus_ServerRefusedClip) DeleteServerClip(job, d);
      continue;
    }
    // A destination that refers to other media keeps both that file and its side file.
    if (job.bReferencingType4 && d.nleReferenceIndex != -1) continue;
    const std::string path = d.szMediaPath.LocalFile();
    std::error_code ec;
    // Only a regular file is removed, so an empty path or one that names a folder is left alone.
    if (!path.empty() && fs::is_regular_file(path, ec) && qvn::platform::RemoveBelowRoot(path, ec))
      LOG4CXX_INFO(Log(), Id(job) << " Partial media removed [" << path << "]");
    // Its side file describes media that is gone.
    const CJobPath side(d.metadataHandler.GetMetadataPath());
    const std::string sidePath = side.GetLocalPath();
    if (!sidePath.empty() && fs::is_regular_file(sidePath, ec) && qvn::platform::RemoveBelowRoot(sidePath, ec))
      LOG4CXX_INFO(Log(), Id(job) << " Side file of the partial media removed [" << sidePath << "]");
  }
}

// One pass from mixer to side files. An error found before the render skips it but still stops the
// transcoder, removes the edit list copy and closes the destinations' editing-system work.
void COvxGbProcTranscode::RunTranscode(QUORVANE_JOB& job) {
  if (m_transcoder->InitializeMixer(job) != 0 || job.xStatus.IsError()) return;
  const int type = m_transcoder->GetFillAndKeyType();
  const bool keyPass = type == 2;
  const bool fillAndKey = job.graphicalSource.fillAndKeyEncoding != 0;
  // Names first: SaveDestEDL takes its file name from the media path, and OpenEncoder hands that
  // path to the module.
  PrepareDestinations(job, type);
  const std::string edlCopy = SaveDestEDL(job);
  // The start is reported once per job: in a single pass or in the key pass, not again for the
  // fill.
  if (!fillAndKey || keyPass) {
    ReportJobStatus(JobEvent::kStarting, 0);
    if (auto* n = GetNotificationHandler()) {
      n->RequestSourceMetadata();
      n->RequestDestinationMetadata();
      n->RequestTranscodingStatus();
      n->SendReport(job, reporting::CJobNotificationHandler::kStart, *GetHandler());
    }
  }
  // A cancel that came before this point stays: the processor runs one job.
  m_renderFinished = false;
  m_noOvxDestination = true;
  for (const QUORVANE_DESTINATION& d : job.Dests) m_noOvxDestination = m_noOvxDestination && !d.bDestIsClip;
  const double start = Now();
  double lastTime = start;
  uint32_t lastFrames = 0;
  m_totalFrames = m_transcoder->GetDuration();
  SetUpNleThumbnail(job);
  OpenEncoder(job);
  if (job.xStatus.IsOk()) {
    // The counters and the event are set before Start, since callbacks may come at once. The event
    // is of the manual kind, so an end reached before the first wait is not missed.
    m_framesDone = 0;
    m_dumpState = 2;
    m_dumpEntered = false;
    m_renderDone = std::make_unique<qvn::platform::Event>(qvn::platform::ResetMode::Manual, false);
    if (m_cancelled) {
      // Cancelled before the render: nothing is started.
    } else if (m_transcoder->Start(this) != 0) {
      job.xStatus.SetCode(XStatus_ProfileNotFound);
      job.xStatus.AppendMessage("Start Mixer returned an error.");
    } else {
      bool reportedOvx = false;
      while (job.xStatus.IsOk()) {
        // Returns early when the render ends. The result is tested at the bottom of the loop, so
        // the final count is reported as well.
        const bool signalled = WaitRenderDone(kPollMs);
        if (m_framesDone > 0) {
          for (QUORVANE_DESTINATION& d : job.Dests)
            if (d.metadataHandler.IsGenerationRequested() && !d.metadataHandler.GenerateIfRequested())
              d.xStatus.SetCode(XStatus_MetadataWriteFailed);
        }
        if (m_framesDone == 0) {
          ReportJobStatus(JobEvent::kServerBusy, 0);
        } else {
          if (!m_noOvxDestination && !reportedOvx) {
            ReportJobStatus(JobEvent::kStarting, 0);
            reportedOvx = true;
          }
          ReportRenderProgress(job, lastTime, lastFrames);
        }
        if (signalled) break;
      }
    }
    const double seconds = Now() - start;
    if (seconds > 0) job.rates.averageFrameRate = FramesWritten() / seconds;
    // A cancel replaces any other code, while the mixer's stored error below counts only if the
    // job is still without one.
    if (m_cancelled) job.xStatus.SetCode(XStatus_Cancelled);
    {
      std::lock_guard<std::mutex> lock(m_processorStatusLock);
      if (job.xStatus.IsOk() && m_processorStatus.IsError()) {
        job.xStatus.SetCode(m_processorStatus.GetCode());
        job.xStatus.AppendMessage(m_processorStatus.GetMessage());
      }
    }
    if (job.xStatus.IsOk()) {
      job.SetProgressInfo(keyPass ? 50 : 100, static_cast<int32_t>(FramesWritten()));
      ReportJobStatus(JobEvent::kProgress, 0);
      if (auto* n = GetNotificationHandler()) n->SendReport(job, reporting::CJobNotificationHandler::kProgress, *GetHandler());
    }
    // Stopped before the event is dropped, because the mixer's callbacks use it, and before
    // partial media are removed.
    m_transcoder->Stop();
    m_renderDone.reset();
    // Catches side files requested after the loop's last look.
    for (QUORVANE_DESTINATION& d : job.Dests)
      if (d.metadataHandler.IsGenerationRequested() && !d.metadataHandler.GenerateIfRequested())
        d.xStatus.SetCode(XStatus_MetadataWriteFailed);
    if (job.xStatus.IsError()) RemoveCreatedMedia(job);
  } else {
    m_transcoder->Stop();
  }
  if (job.xStatus.IsError() && !edlCopy.empty()) {
    std::error_code ec;
    qvn::platform::RemoveBelowRoot(edlCopy, ec);
  }
  for (QUORVANE_DESTINATION& d : job.Dests) {
    // The last argument marks the closing call, made for failed jobs too; progress reports pass
    // false.
    d.HandleNleImplementation(nullptr, static_cast<int32_t>(FramesWritten()), true);
    // The side file of what was written, once the render is over.
    if (job.xStatus.IsOk() && d.xStatus.IsOk() && d.metadataHandler.IsEnabled())
      d.metadataHandler.GenerateOrFail(d.xStatus, true);
  }
  // The totals belong to the pass that ends the job, so the key pass leaves them out. In a
  // two-field system 250 frames count as 500 fields, multiplied in 64 bits.
  if (!fillAndKey || !keyPass) {
    job.endedTime = static_cast<int64_t>(std::time(nullptr));
    // Not bounded by the length known at the start: a growing source
    // renders past it.
    const uint32_t rendered = FramesWritten();
    const CQvnMetadataHandler& limits = job.metaDataHandler;
    job.SetProcessedFields(limits._OvxFldIn != CQvnMetadataHandler::kUnset ? limits._OvxFldIn : 0,
                           int64_t{rendered} * TcGetFieldsPerFrame(job.SourceVideoSystem()));
    LOG4CXX_INFO(Log(), Id(job) << " Render ended: " << rendered << " frames, " << job.percentCompleted
                                << " %, status " << job.xStatus.GetCode());
    ReportJobStatus(JobEvent::kFinalizing, 0);
  }
}

// The options are captured by value, so the table may outlive the caller's copy. Each call makes a
// new processor and hands it over as a plain pointer, without keeping it.
void AddTranscodeProcessor(JobProcessorTable& table, TranscodeProcessorOptions options) {
  table[QvnJobType::kTranscode] = [options](COvxGbJobHandler& h) -> COvxGbJobProcessor* {
    return new COvxGbProcTranscode(&h, options);
  };
}
