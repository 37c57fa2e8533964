/*
 * Takes one job from set-up to clean-up. SetUp opens the source, fills the clip information, fixes
 * the paths and limits, and opens a writer for the destinations. Write then reads frames in small
 * groups and hands them to the shared frame target, whose writes overlap the reading of the next
 * group. Errors of the set-up become the job's status, and each later stage looks at that status
 * before it starts. After a failed or cancelled write the partial output is removed, while the
 * source file is deleted only after a successful one.
 */
#include "transcoder/processors/restore/RestoreProcessor.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <vector>

#include "formathandlers/audio/AudioHelpers.h"
#include "formathandlers/handlers/FormatHandlerFactory.h"
#include "ftp/jobio/QvnError.h"
#include "jobs/handler/EncoderProfile.h"
#include "jobs/handler/ProcessorMedia.h"
#include "jobs/handler/ProcessorPaths.h"
#include "jobs/handler/media/MediaFiles.h"
#include "mediavocab/clipinfo/ClipCodes.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "mediavocab/paths/ServerList.h"
#include "platform/paths/below_root.h"
#include "platform/paths/paths.h"
#include "transcoder/processors/restore/JobInitiatorAdapters.h"
#include "transcoder/processors/restore/RestoreWriterFactories.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "transcoder/grabs/SamplesReaders.h"
#include "vrktranscoder/vrkformatwriterex/block/OvxClipName.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameTarget.h"
#include "vrktranscoder/vrkformatwriterex/target/JobAdapters.h"
#include "zok/core/media/display_duration_counter.h"

namespace {

using VrkTbx::Log::RestoreLog;

std::string Id(const QUORVANE_JOB& job) { return "[" + std::to_string(job.jobId) + "]"; }

// Results of ReadNextSamples other than 0. Write treats these two alike: the source has stopped,
// which is an error only if too few pictures were displayed. Any other nonzero result is a failed
// read.
constexpr int kReadNotReady = 1;
constexpr int kReadEnd = 2;
// Frames handed to the writers at once: the writers go from one to the next
// without waiting for the job, which reads the next group meanwhile.
constexpr std::size_t kFramesPerGroup = 4;

VrkTbx::VideoSystem SystemOf(const VrkMXFInfoEx& info) { return VrkTbx::ClampVideoSystem(info.m_nVideoSystem); }

// Fields to add to the clip's own positions to get its displayed timecode; 0 when the clip carries
// no such record.
int32_t ClipOffset(const VrkMXFInfoEx& info) {
  const VrkMXFClipInfo* clip = info.GetClipInfo();
  return clip == nullptr ? 0 : clip->m_nOffsetTc;
}

// The same first field for the clip information of every destination.
void SetDestinationsFirstField(QUORVANE_JOB& job, int32_t firstField) {
  for (QUORVANE_DESTINATION& d : job.Dests)
    if (VrkMXFInfoEx* info = d.metadataHandler.UnlockedClipInfo()) info->m_nFileFirstField = firstField;
}

}  // namespace

COvxGbProcRestore::COvxGbProcRestore(COvxGbJobHandler* handler, RestoreProcessorOptions options)
    : COvxGbJobProcessor(handler), m_options(std::move(options)) {}

// Members are destroyed in reverse order of declaration, which would drop m_factories before
// m_target. The explicit close avoids that. The target is null when the set-up ended before
// creating it.
COvxGbProcRestore::~COvxGbProcRestore() {
  // The writers close while the factories that made them still live.
  if (m_target) m_target->CloseWriters();
}

double COvxGbProcRestore::Now() const {
  if (m_options.seconds) return m_options.seconds();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Only this one codec needs earlier material: 2 fields when progressive, 4 when interlaced. SetUp
// subtracts the result from the IN, and the reader's start timecode is moved back to match.
int64_t COvxGbProcRestore::PrerollFields(qvn::media::OvxVideoCodec codecType, bool progressive) {
  if (codecType != qvn::media::OvxVideoCodec::kXdcamHd) return 0;
  return progressive ? 2 : 4;
}

void COvxGbProcRestore::DoProcessJob(QUORVANE_JOB* pJob) {
  QUORVANE_JOB& job = *pJob;
  // Registered before anything can throw, so the job is finished however this function is left,
  // including by an exception from Write.
  m_closing.Set([this] {
    if (auto* n = GetNotificationHandler()) n->RequestTranscodingStatus();
    FinishJob();
  });
  QvnJobHelpers::CallOnceGuard closing(m_closing);
  LOG4CXX_INFO(RestoreLog(), Id(job) << " ---STARTED---");
  try {
    SetUp(job);
  } catch (const CQvnError& e) {
    LOG4CXX_ERROR(RestoreLog(), e.GetMessage());
    job.xStatus.SetCode(static_cast<XStatusCode>(e.GetCode()));
    job.xStatus.AppendMessage(e.GetMessage());
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(RestoreLog(), e.what());
    job.xStatus.SetCode(XStatus_ProcessingError);
    job.xStatus.AppendMessage(e.what());
  }
  // An exception of the writing leaves here: the closing step runs first.
  if (job.xStatus.IsOk()) Write(job);
  // Comes last because Write can still fail the job while closing or on its last group.
  if (job.xStatus.IsOk()) RemoveSourceFileIfAsked(job);
}

// Each condition that does not hold leaves the source alone without an error: the job must ask for
// the deletion, all destinations must be OK, and the path must name an existing regular local
// file.
void COvxGbProcRestore::RemoveSourceFileIfAsked(QUORVANE_JOB& job) {
  if (job.srcFileDestiny != kSourceFileDelete) return;
  // Looked at separately from the job's status: a metadata file that could not be written marks
  // only its destination, and the job itself stays OK.
  if (!std::all_of(job.Dests.begin(), job.Dests.end(), [](const QUORVANE_DESTINATION& d) { return d.xStatus.IsOk(); }))
    return;
  const std::string path = job.source.path.GetLocalPath();
  std::error_code error;
  if (path.empty() || path.rfind("ftp://", 0) == 0 || !std::filesystem::is_regular_file(path, error)) return;
  if (qvn::platform::RemoveBelowRoot(path, error)) {
    LOG4CXX_INFO(RestoreLog(), Id(job) << " Source file removed as asked: " << path);
  } else {
    // The copy itself succeeded: only logged.
    LOG4CXX_WARN(RestoreLog(), Id(job) << " Could not remove the source file " << path << ": " << error.message());
  }
}

// Prepares everything Write relies on. The order matters: metadata first, then the checks that
// refuse a job, then paths and limits, and only then the writers, which may create files. Failures
// are thrown as CQvnError and turned into the job's status by DoProcessJob.
void COvxGbProcRestore::SetUp(QUORVANE_JOB& job) {
  {
    std::lock_guard lock(m_lock);
    job.Log_Full(RestoreLog());
    if (job.Dests.empty()) throw CQvnError(XStatus_SourceNotReadable, Id(job) + " No target !!!");
  }
  // A job that arrives with an error already set leaves quietly here. DoProcessJob then skips
  // Write, which would otherwise use a target and reader that were not created.
  if (!job.xStatus.IsOk()) return;

  std::string reason;
  m_formatHandler.reset(CreateFormatHandler(job.source.path.GetLocalPath().c_str(), 3, reason));
  if (!m_formatHandler)
    throw CQvnError(XStatus_SourceOpenFailed, Id(job) + " FAILED To Create Format Handler !!: " + reason);
  InitMetadatas(job, *m_formatHandler, -1);
  ProcessorPaths::PrepareAutoGrabPaths(job, GetHandler()->CurrentSettings().filenameEncodingMode);

  // A reference into the job, not a copy: the shifts made by SeekWithDayWrap below are seen
  // through it by the rest of this function.
  VrkMXFInfoEx& info = job.metaDataHandler.GetClipInfo();
  qvn::media::VideoDataType videoDataType = qvn::media::VideoDataType::kUnknown;
  if (!ProcessorMedia::ClipDescriptionToVideoDataType(info, videoDataType)) videoDataType = qvn::media::VideoDataType::kUnknown;
  ProcessorMedia::CheckNleDestinations(job, videoDataType);
  // A destination that is a server clip and is not transcoded is exempt from the video type check
  // that follows.
  const bool anyFileOrTranscode = std::any_of(job.Dests.begin(), job.Dests.end(), [](const QUORVANE_DESTINATION& d) {
    return !d.bDestIsClip || d.IsTranscoding();
  });
  if (anyFileOrTranscode && (info.m_nVideoType == 1 || info.m_nVideoType == 3 || info.m_nVideoType == 4))
    throw CQvnError(XStatus_SourceTooShort, "Can't rewrap 1080p duallink / 3d files / 4 quadrant files");

  // A rewrap carries the sound in the converter's field cadence; a rate
  // without one (23.976, 24) would run out of room some frames in, after
  // the files are made. Refused here, before anything is written.
  const bool anyRewrap = std::any_of(job.Dests.begin(), job.Dests.end(),
                                     [](const QUORVANE_DESTINATION& d) { return !d.IsTranscoding(); });
  // A source without sound channels needs no cadence and passes at any rate.
  if (anyRewrap && info.m_nAudioChannels > 0 && !AudioPCMConverter::HasCadence(info.m_nVideoSystem)) {
    const char* rate = info.m_nVideoSystem == VrkTbx::VS_23_976 ? "23.976" : info.m_nVideoSystem == VrkTbx::VS_24 ? "24" : "this";
    throw CQvnError(XStatus_AudioNotSupported,
                    Id(job) + " Rewrap refused: no sound cadence for " + rate +
                        " pictures a second (sound is carried at 960 samples a field at 25 and 50, 801 and 800 at "
                        "29.97 and 59.94)");
  }

  job.CheckTranscodingDestinationsLimit(0);
  // The encoders take their plug-in and channel routing from the summaries.
  for (QUORVANE_DESTINATION& d : job.Dests) {
    // A profile that cannot be read is only logged; the destination stays in the job.
    if (!d.IsTranscoding()) continue;
    if (const int r = LoadDestinationProfileSummary(d, GetHandler()->CurrentSettings().mxfTemplatesPath);
        r != kEncoderProfileRead)
      LOG4CXX_WARN(RestoreLog(), Id(job) << " Encoder profile of [" << d.szPath
                                         << "] not read (" << r << ")");
  }
  if (auto* n = GetNotificationHandler()) n->RequestTranscodingStatus();
  {
    std::vector<std::string> used(m_usedFileNames.begin(), m_usedFileNames.end());
    ProcessorPaths::PrepareDestinationPaths(
        job, used, qvn::jobio::UniqueNameOptions::FromSnapshot(GetHandler()->CurrentSettings()));
    m_usedFileNames.assign(used.begin(), used.end());
  }

  CQvnMetadataHandler& md = job.metaDataHandler;
  const int64_t preroll = PrerollFields(info.m_nVideoCodec, info.m_nProgressive != 0);
  // Offset into the file, in fields, where reading should begin. With an IN of 1000, a file
  // starting at 900 and a pre-roll of 4 it is 1000 - 900 - 4 = 96. An IN closer to the file's
  // start than the pre-roll is held at 0.
  int64_t start = static_cast<int64_t>(md._OvxFldIn) - info.m_nFileFirstField - preroll;
  if (start < 0) start = 0;
  int64_t reached = start;
  // The handler may land on another field than the one asked for; on success the position it
  // reports replaces the request, so that later labels match what is read.
  if (m_formatHandler->GoToSrcFieldOffset(start, &reached) == 0) start = reached;
  if (info.m_nVideoCodec == qvn::media::OvxVideoCodec::kXdcamHd) {
    SeekWithDayWrap(job, info, start);
  } else {
    // Without pre-roll the IN itself becomes the first field, so the lead computed below is 0.
    info.m_nFileFirstField = static_cast<int32_t>(md._OvxFldIn);
  }
  // The destinations hold clip information of their own, so the new first field must be copied to
  // them before their boundaries are applied.
  SetDestinationsFirstField(job, info.m_nFileFirstField);
  ProcessorMedia::ApplyDestinationBoundaries(job, info.m_nFileFirstField);
  for (QUORVANE_DESTINATION& d : job.Dests) d.InitialAdobeCheckIn();

  // Checked only now, as the steps above can still move the limits. An empty range would leave
  // nothing to write.
  if (md._OvxShortIn == md._OvxShortOut || md._OvxFldIn == md._OvxFldOut) {
    std::ostringstream m;
    m << Id(job) << " ERROR : _OvxFldOut [" << md._OvxFldOut << "] = _OvxFldIn [" << md._OvxFldIn
      << "] or _OvxShortOut [" << md._OvxShortOut << "] = _OvxShortIn [" << md._OvxShortIn << "]";
    throw CQvnError(XStatus_ServerError, m.str());
  }

  // The reader's pictures carry their own timecodes: a pre-roll read before
  // the IN is labelled before it, so the writers can hide it.
  CTimeCode startTc = ProcessorMedia::ComputeStartTimecode(job);
  // Fields read ahead of the IN. Continuing the example, the first field became 900 + 96 = 996, so
  // the lead is 1000 - 996 = 4 and the start timecode goes back by 4 fields.
  const int64_t lead = static_cast<int64_t>(md._OvxFldIn) - info.m_nFileFirstField;
  if (lead > 0) startTc.AddFields(-static_cast<int>(lead));
  // The reader takes over the format handler, and m_formatHandler is null from here on. Any seek
  // or metadata call on the handler has to come earlier.
  m_reader = std::make_unique<CFileSamplesReader>(std::move(m_formatHandler), startTc, info);

  m_target = CreateFrameTarget(info.m_nVideoCodec);
  if (!m_target) throw CQvnError(XStatus_FileOpenFailed, "Failed to create FrameTarget");
  m_factories = m_options.writerFactories ? m_options.writerFactories(job) : std::make_unique<CRestoreWriterFactories>();
  m_jobTarget = std::make_shared<CJobFrameTarget>(m_target);
  // Filled in the order of job.Dests and before Init, since RemovePartialClips pairs the entries
  // by index and compares them with the paths left after the writers opened.
  m_plannedMediaPaths.clear();
  for (const QUORVANE_DESTINATION& d : job.Dests) m_plannedMediaPaths.push_back(d.szMediaPath.GetPath());
  qvn::jobio::CFrameTargetInitiator initiator(m_jobTarget, info.m_nVideoCodec, *m_factories);
  qvn::restore::InitiatorJob initiatorJob(job);
  if (!initiator.Init(initiatorJob)) {
    // The writers that did open may have made their files: closed and
    // removed, as nothing will be written.
    m_target->CloseWriters();
    for (const std::string& f : ProcessorMedia::RemoveFilesOfUnwrittenDestinations(job))
      LOG4CXX_INFO(RestoreLog(), Id(job) << " Deleting the partial file " << f);
    throw CQvnError(XStatus_FileOpenFailed, "Failed to append target to frameTarget, job aborted");
  }
}

// Each turn of the loop reads and prepares up to four frames while the previous group is still
// being written, waits for that group, does the job's bookkeeping for the new frames, queues them
// and starts their writes. The closing steps run after the loop whether it ended well or not.
void COvxGbProcRestore::Write(QUORVANE_JOB& job) {
  CQvnMetadataHandler& md = job.metaDataHandler;
  VrkMXFInfoEx& info = md.GetClipInfo();
  // A video system set on the job wins over the source's; 0 means none was set.
  const VrkTbx::VideoSystem system = VrkTbx::ClampVideoSystem(job.videoSystem != 0 ? job.videoSystem : info.m_nVideoSystem);
  const int32_t offset = ClipOffset(info);
  const int32_t range = static_cast<int32_t>(md._OvxFldOut - md._OvxFldIn);
  // The limits are widened to 64 bits before the offset is added: mixing a negative int32_t with a
  // uint32_t would turn the offset into a huge unsigned value.
  m_target->Configure(range, CTimeCode(static_cast<unsigned>(offset + static_cast<int64_t>(md._OvxFldIn)), system),
                      static_cast<int32_t>(offset + static_cast<int64_t>(md._OvxShortIn)),
                      static_cast<int32_t>(offset + static_cast<int64_t>(md._OvxShortOut)));

  auto* notifications = GetNotificationHandler();
  if (notifications) {
    notifications->RequestSourceMetadata();
    notifications->SendReport(job, reporting::CJobNotificationHandler::kStart, *GetHandler());
  }
  ReportJobStatus(JobEvent::kProcessing, 0);

  // Counts from the first field read, so the pre-roll is included. An OUT of 1100 and a first
  // field of 996 give 104 fields, which is 52 pictures when interlaced and 104 when progressive.
  const int64_t total = static_cast<int64_t>(md._OvxFldOut) - info.m_nFileFirstField;
  const int64_t expected = info.m_nProgressive != 0 ? total : total / 2;
  Mpeg2DisplayState display;
  int64_t displayed = 0;
  m_loopStart = m_lastStamp = Now();
  m_lastStampFields = 0;

  int iteration = 0;
  // Must be taken before the first read moves the reader's position; it is the start given to
  // SetProcessedFields at the end.
  const uint32_t firstField = m_reader->Position().GetFieldCount();
  uint32_t fields = 0;
  bool goOn = true;
  const auto writeFailed = [&] {
    LOG4CXX_ERROR(RestoreLog(), "Failed to write frame");
    job.xStatus.SetCode(XStatus_ProcessingError);
    job.xStatus.AppendMessage(Id(job) + " Failed to write frame");
  };
  // Frames go to the writers in groups: a group's writes run while the next
  // group is read and converted. The writers are waited for before anything
  // else of the job (statuses, reports, side files, check-ins) is looked at
  // or changed, frame by frame as each was read.
  struct ReadFrame {
    int r;
    std::shared_ptr<zok::ISampleContainer> samples;
    uint32_t fields;
  };
  std::vector<ReadFrame> group;
  std::vector<uint32_t> startedFields;  // the fields of each frame of the group being written
  // When no writer is left: the count ends at the frame the last one failed on.
  const auto endAtLastFrameReached = [&] {
    // LastFrameReached serves as an index into the group being written. If that group's counts are
    // 8, 10, 12 and 14 and the index is 1, the job ends at 10 fields, although more were read. An
    // index past the group leaves the count unchanged.
    if (m_target->LastFrameReached() < startedFields.size()) fields = startedFields[m_target->LastFrameReached()];
  };
  bool stop = false;
  while (job.xStatus.IsOk() && goOn && !stop) {
    if (IsCancelled()) {
      job.xStatus.SetCode(XStatus_Cancelled);
      break;
    }
    group.clear();
    // At least one read happens per turn, so the group is not empty when the bookkeeping starts.
    do {
      const int r = m_reader->ReadNextSamples();
      auto samples = m_reader->GetSamples();
      const uint32_t read = m_reader->FieldCount();
      if (r == 0 && samples) {
        m_target->PrepareFrame(samples);
        // The counter gives the pictures displayed so far.
        displayed = UpdateDisplayState(display, samples->GetVideoSampleList(nullptr, nullptr));
      }
      // Both counts must be reached. With 104 fields and 52 pictures wanted, having read 104
      // fields but displayed only 50 pictures keeps the reading going.
      goOn = read < total || displayed < expected;
      group.push_back({r, std::move(samples), read});
      // The failed read is already in the group, so its status is set below in its proper place,
      // after the good frames before it were queued.
      if (r != 0) break;
    } while (goOn && group.size() < kFramesPerGroup && !IsCancelled());

    // Waits for the previous group. This has to come before startedFields is cleared, because the
    // lambda looks up the failing frame there.
    if (m_target->WritesRunning() && m_target->FinishFrame() != 0) {
      endAtLastFrameReached();
      writeFailed();
      break;
    }
    startedFields.clear();
    for (std::size_t i = 0; i < group.size() && !stop; ++i) {
      // A cancel that arrives within a group stops at the next frame. Frames queued before it are
      // still started below and waited for after the loop.
      if (i > 0 && IsCancelled()) {
        job.xStatus.SetCode(XStatus_Cancelled);
        stop = true;
        break;
      }
      const ReadFrame& f = group[i];
      const int r = f.r;
      fields = f.fields;
      // A source that ends, or stops growing, before the range (a cut file)
      // could not be read whole; any other failed read loses the rest of it.
      // Neither is a finished job, nor a format not known.
      if ((r == kReadEnd || r == kReadNotReady) && DisplayedAtEnd(display) < expected) {
        job.xStatus.SetCode(XStatus_SourceReadFailed);
        job.xStatus.AppendMessage(Id(job) + " The source ended after " + std::to_string(fields) + " of its " +
                                  std::to_string(total) + " fields");
      } else if (r != 0 && r != kReadEnd && r != kReadNotReady)
        job.xStatus.SetCode(XStatus_SourceReadFailed);
      const bool write = job.xStatus.IsOk() && r == 0;
      // The 100LL forces 64-bit arithmetic; in 32 bits the product would overflow above some 42.9
      // million fields. With 52 of 104 fields the result is 50. A range with no fields counts as
      // 100 percent.
      job.SetProgressInfo(total > 0 ? static_cast<int32_t>(fields * 100LL / total) : 100, static_cast<int32_t>(fields));

      GenerateRequestedSideFiles(iteration, job);
      ReportProgress(iteration, fields, job);
      for (QUORVANE_DESTINATION& d : job.Dests) d.HandleNleImplementation(nullptr, static_cast<int32_t>(fields), false);
      if (write) {
        const int queued = m_target->QueueFrame(f.samples);
        // Only frames answered with 0 are entered, which keeps the indexes in step with the frames
        // the target has started. An answer of 3 skips the entry without failing the job; anything
        // else is a write error.
        if (queued == 0)
          startedFields.push_back(fields);
        else if (queued != 3) {
          writeFailed();
          stop = true;
        }
      }
      ++iteration;
      if (m_options.afterIteration) m_options.afterIteration(iteration);
      // Stops only after the status, progress and reports of the failed read have been handled.
      if (r != 0) stop = true;
    }
    // Called even when the loop is about to stop, so that the frames already queued are written.
    // The matching FinishFrame is at the top of the next turn or just after the loop.
    m_target->StartQueued();
  }
  // The last group is still being written when the loop ends. Its failure sets the status only if
  // nothing else did, so a cancel or read error keeps its own code.
  if (m_target->WritesRunning() && m_target->FinishFrame() != 0) {
    endAtLastFrameReached();
    if (job.xStatus.IsOk()) writeFailed();
  }
  for (QUORVANE_DESTINATION& d : job.Dests) d.HandleNleImplementation(nullptr, static_cast<int32_t>(fields), true);
  job.SetProcessedFields(firstField, fields);

  // The block rates apply to a running job only. They are reset before the final status goes out,
  // leaving the average over the whole loop.
  job.rates.lastBlockFrameRate = -1.0;
  job.rates.lastBlockMegabyteRate = -1.0;
  if (iteration > 0) {
    const double seconds = Now() - m_loopStart;
    // Fields become frames by halving, except for progressive material: 500 fields in 10 seconds
    // are 25 frames a second interlaced and 50 progressive.
    if (seconds > 0) job.rates.averageFrameRate = fields / seconds / (info.m_nProgressive != 0 ? 1.0 : 2.0);
  }

  // Closing comes before the metadata files and the clean-up, so that no writer still has a
  // partial file open when it is deleted.
  m_target->CloseWriters();
  // Also serves jobs too short to reach the iteration at which GenerateRequestedSideFiles starts
  // working.
  for (QUORVANE_DESTINATION& d : job.Dests)
    if (!d.metadataHandler.GenerateIfRequested()) d.xStatus.SetCode(XStatus_MetadataWriteFailed);
  RemovePartialClips(job);

  if (notifications) notifications->RequestDestinationMetadata();
  ReportJobStatus(JobEvent::kFinalizing, 0);
  LOG4CXX_INFO(RestoreLog(), Id(job) << " " << iteration << " Frames Written");
}

void COvxGbProcRestore::RemovePartialClips(QUORVANE_JOB& job) {
  // A failed or cancelled write leaves no half clip on the server (deleted
  // over a connection of its own): its table, sent before the pictures,
  // claims the whole source. Nor does it leave a file that looks whole
  // (its headers, rewritten at the close, name what was read). A
  // destination that asked to keep what was written keeps it.
  if (job.xStatus.IsOk()) return;
  size_t index = 0;
  for (QUORVANE_DESTINATION& d : job.Dests) {
    // True while the path is still the one planned at set-up, meaning that no writer has replaced
    // it with the clip it made.
    const bool planned = index < m_plannedMediaPaths.size() && m_plannedMediaPaths[index] == d.szMediaPath.GetPath();
    // Advanced before any of the continue statements, or the following destinations would be
    // compared with the wrong planned path.
    ++index;
    if (d.bKeepPartial) continue;
    // A destination that failed by itself keeps its media unless it says that failed media must
    // go. One that was fine when the job failed is cleaned up.
    if (d.xStatus.IsError() && !d.MustRemoveFailedMedia()) continue;
    if (!d.bDestIsClip) {
      RemovePartialFiles(job, d);
      continue;
    }
    // The server writer cleans the clip file name it is given: delete the
    // clip it wrote (the one it reported, else the name it made of the path).
    OvxTargetParts parts;
    VrkWriterSettings settings;
    // Rebuilds the address from the parsed parts so that the deletion uses the cleaned clip name.
    // A path that does not parse, or whose server part holds a '*', is left as it is.
    if (planned && ParseOvxTarget(parts, d.szMediaPath.GetPath(), settings) == 0 &&
        parts.servers.find('*') == std::string::npos)
      d.szMediaPath = CDestMediaPath::Formatted("ftp://" + parts.servers + parts.folder + parts.clipFile);
    LOG4CXX_INFO(RestoreLog(), Id(job) << " Deleting the partial clip " << d.szMediaPath.GetPath());
    if (!ProcessorMedia::DeleteDestinationMedia(d, MediaOptions()))
      LOG4CXX_WARN(RestoreLog(), Id(job) << " Could not delete the partial clip " << d.szMediaPath.GetPath());
  }
}

void COvxGbProcRestore::RemovePartialFiles(QUORVANE_JOB& job, QUORVANE_DESTINATION& d) {
  // The files the writers reported, and the side file that describes them.
  std::vector<CJobPath> files{d.szMediaPath};
  files.insert(files.end(), d.furtherFiles.begin(), d.furtherFiles.end());
  files.emplace_back(d.metadataHandler.GetMetadataPath());
  for (const CJobPath& f : files) {
    // Prefers the local form and falls back on the path as given; empty names and ftp addresses
    // are then skipped, as only local files are handled here.
    const std::string named = f.GetLocalPath().empty() ? f.GetPath() : f.GetLocalPath();
    if (named.empty() || named.rfind("ftp://", 0) == 0) continue;
    // The writers report the files in the request's Windows form.
    std::filesystem::path path;
    // The mapping can throw for a path it does not accept. Catching it per file lets the remaining
    // files still be removed.
    try {
      path = qvn::platform::MapWindowsPath(named);
    } catch (const std::exception& e) {
      LOG4CXX_WARN(RestoreLog(), Id(job) << " Could not place the partial file " << named << ": " << e.what());
      continue;
    }
    std::error_code ec;
    // A file that was not created is passed over without a warning.
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    if (qvn::platform::RemoveBelowRoot(path, ec))
      LOG4CXX_INFO(RestoreLog(), Id(job) << " Deleting the partial file " << named);
    else
      LOG4CXX_WARN(RestoreLog(), Id(job) << " Could not delete the partial file " << named << ": " << ec.message());
  }
}

void COvxGbProcRestore::GenerateRequestedSideFiles(int iteration, QUORVANE_JOB& job) {
  // The caller counts from 0, so 16 is the first iteration that gets through. A failure marks the
  // destination and leaves the job running.
  if (iteration <= 15) return;
  for (QUORVANE_DESTINATION& d : job.Dests)
    if (!d.metadataHandler.GenerateIfRequested()) d.xStatus.SetCode(XStatus_MetadataWriteFailed);
}

void COvxGbProcRestore::ReportProgress(int iteration, uint32_t fieldsRead, QUORVANE_JOB& job) {
  // Done once, at the first iteration where no destination has a metadata file outstanding. Until
  // then no progress is reported at all.
  if (!m_allSideFilesReported) {
    const bool all = std::all_of(job.Dests.begin(), job.Dests.end(), [](const QUORVANE_DESTINATION& d) {
      return !d.metadataHandler.IsGenerationRequested();
    });
    if (all) {
      if (auto* n = GetNotificationHandler()) n->RequestDestinationMetadata();
      GetHandler()->JobStatus(&job, JobEvent::kStarting, 0);
      m_allSideFilesReported = true;
    }
  }
  // Reports fall on iterations 5, 30, 55 and so on. When metadata files were requested they are
  // generated from iteration 16 at the earliest, so the first report then comes at 30 or later.
  if (iteration % 25 != 5 || !m_allSideFilesReported) return;
  const double now = Now();
  const double half = job.metaDataHandler.GetClipInfo().m_nProgressive != 0 ? 1.0 : 2.0;
  // The comparison avoids dividing by zero when the clock has not moved. With 50 interlaced fields
  // in half a second since the last stamp, the rate is 50 / 0.5 / 2 = 50 frames a second.
  if (now > m_lastStamp) job.rates.lastBlockFrameRate = (fieldsRead - m_lastStampFields) / (now - m_lastStamp) / half;
  if (now > m_loopStart) job.rates.averageFrameRate = fieldsRead / (now - m_loopStart) / half;
  m_lastStamp = now;
  m_lastStampFields = fieldsRead;
  ReportJobStatus(JobEvent::kProgress, 0);
  if (auto* n = GetNotificationHandler()) n->SendReport(job, reporting::CJobNotificationHandler::kProgress, *GetHandler());
}

void COvxGbProcRestore::SeekWithDayWrap(QUORVANE_JOB& job, VrkMXFInfoEx& info, int64_t start) {
  CQvnMetadataHandler& md = job.metaDataHandler;
  const int64_t day = TcGetFieldsPerDay(SystemOf(info));
  const int32_t offset = ClipOffset(info);
  // All limits move by the same amount, so their distances, and thus the range to write, are
  // unchanged. If a day has 4,320,000 fields, a position of -96 becomes 4,319,904. The test on day
  // keeps the loop from running forever when no day length is known.
  while (day > 0 && start + offset + info.m_nFileFirstField < 0) {
    info.m_nFileFirstField += static_cast<int32_t>(day);
    info.m_nIn += static_cast<int32_t>(day);
    info.m_nOut += static_cast<int32_t>(day);
    info.m_nFileEndField += static_cast<int32_t>(day);
    for (uint32_t* limit : {&md._OvxFldIn, &md._OvxFldOut, &md._OvxShortIn, &md._OvxShortOut})
      *limit = static_cast<uint32_t>(*limit + day);
  }
  // Start is relative to the file's beginning, so it is not shifted by the day and can be added
  // after the loop. SetUp calls this even when no wrap is needed, as this addition sets the first
  // field actually read.
  info.m_nFileFirstField = static_cast<int32_t>(info.m_nFileFirstField + start);
}

// Settles the job's clip information from three sources: what came with the request, what the
// format handler finds in the file, and the metadata file beside it. Then it derives the
// destinations' information, limits and paths from the result, so those calls must stay last.
void COvxGbProcRestore::InitMetadatas(QUORVANE_JOB& job, CFormatHandler& handler, int64_t startTimecode) {
  (void)startTimecode;  // the handlers keep the file's own timecode
  std::tm date{};
  job.GetMaterialDate(date);
  const bool fromRequest = job.metaDataHandler.HasClipInfo();
  int fieldsPerFrame = 0;
  // A job with a parent keeps the information it was given, or gets an empty record. The handler's
  // values and result are dropped, so a failure there does not stop the job.
  if (job.parentJob != nullptr) {
    VrkMXFInfoEx temporary;
    handler.InitVrkDataEx(&temporary, &fieldsPerFrame, 0, 1, &date);
    if (!fromRequest) job.metaDataHandler.SetClipInfo(VrkMXFInfoEx());
  } else {
    int result;
    if (fromRequest) {
      LOG4CXX_INFO(RestoreLog(), Id(job) << " Metadata loaded from JobV2 ---> give tmpMXFInfoEx to pFormatHandler->InitVrkDataEx");
      VrkMXFInfoEx temporary;
      result = handler.InitVrkDataEx(&temporary, &fieldsPerFrame, 0, 1, &date);
    } else {
      VrkMXFInfoEx filled;
      result = handler.InitVrkDataEx(&filled, &fieldsPerFrame, 0, 1, &date);
      job.metaDataHandler.SetClipInfo(filled);
    }
    // Taken from the opened file even when the rest came with the request.
    job.metaDataHandler.GetClipInfo().m_nFileFormatHiRes = qvn::clipinfo::MediaFileTypeToFormatCode(handler.GetFileType());
    if (result != 0)
      throw CQvnError(XStatus_SourceReadFailed, Id(job) + " FAILED To Initialize Metadata from Handler !!");
  }
  VrkMXFInfoEx& info = job.metaDataHandler.GetClipInfo();
  // Saved because the calls below work on the whole record and could replace the flag, on which
  // the field and picture counts depend.
  const int32_t progressive = info.m_nProgressive;
  if (job.parentJob != nullptr) {
    VrkMXFInfoEx::ProcessOther_Clip_Infos(info);
  } else {
    VrkMXFInfoEx::LoadFromVrkMetadatasFile(job.source.xmlMetadataPath, job.source.path.GetLocalPath(), info,
                                           job.source.umId.empty() ? -1 : 0, job.source.umId,
                                           job.metaDataHandler.GetOptions().sideFiles);
  }
  info.m_nProgressive = progressive;
  // Works on the completed record; a destination without an ID could not be written, so the job is
  // refused.
  if (!job.metaDataHandler.InitDestsClipInfo(&job))
    throw CQvnError(XStatus_InvalidClip, Id(job) + " Mxf ID Generator failed to generate ID !!!");
  job.metaDataHandler.SetupDestsClipLimits(&job, nullptr);
  CQvnMetadataHandler::FormatDestinationPaths(&job);
}

void AddRestoreProcessor(JobProcessorTable& table, RestoreProcessorOptions options) {
  for (QvnJobType type : {QvnJobType::kCopy, QvnJobType::kRewrap}) {
    // The options are captured by value, so the table entry stays usable after this call, and each
    // processor gets its own copy. The new processor is handed to the caller as a raw pointer.
    table[type] = [options](COvxGbJobHandler& h) -> COvxGbJobProcessor* { return new COvxGbProcRestore(&h, options); };
  }
}
