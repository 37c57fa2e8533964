/*
 * Runs a backup job: it reads a clip from the server block by block and has a writer thread pass
 * the samples to the destinations' writers. DoProcessJob connects, prepares paths and creates the
 * navigator and frame target; RunLoop then reads, pushes and requests writes, and EndOfJob stops
 * the writer, closes the files and reports. The writers are set up inside the loop, once the start
 * field has been found in the blocks. UpdateJob may move the OUT meanwhile, so the job pointer,
 * the pending OUT and the closed flag are shared under m_lock.
 */
#include "jobs/processors/backup/BackupProcessor.h"

#include <log4cxx/logger.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "ftp/jobio/AsyncBlockWriter.h"
#include "ftp/jobio/GrowingStreamWaiter.h"
#include "ftp/jobio/QvnError.h"
#include "jobs/handler/EncoderProfile.h"
#include "jobs/handler/OvxJobAdapters.h"
#include "jobs/handler/ProcessorMedia.h"
#include "jobs/handler/ProcessorPaths.h"
#include "jobs/model/QvnDestination.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "mediavocab/paths/ServerList.h"
#include "jobs/processors/backup/BackupInitiator.h"
#include "jobs/processors/backup/BackupSource.h"
#include "platform/paths/below_root.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/timecode/TimeCode.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "mediavocab/vrkcommon/Block.h"
#include "mediavocab/vrkcommon/BlockPool.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameTarget.h"
#include "vrktranscoder/vrkformatwriterex/target/JobAdapters.h"

namespace {

using VrkTbx::Log::BackupLog;
using VrkTbx::Log::CoreLog;

std::string Id(const QUORVANE_JOB& job) { return "[" + std::to_string(job.jobId) + "]"; }

// Thrown inside RunLoop, this ends the reading and is turned into the job's status by
// DoProcessJob, after which EndOfJob still closes the writers.
[[noreturn]] void ThrowServerAbort(const QUORVANE_JOB& job, int reply) {
  throw CQvnError(XStatus_ClipNotFound,
                  Id(job) + " Asynchronous Message Reply Received [" + std::to_string(reply) + "] -> CANCELLING TRANSFER !!! ");
}

XStatusCode Code(int32_t code) { return static_cast<XStatusCode>(code); }

// The counter is raised before it is compared, and it is not reset during a run: four restarts are
// made and the fifth cause for one fails the job.
constexpr int kMaxTrainRestarts = 5;
// Counts refusals in a row, as an accepted block sets the counter back to 0. Nine bad blocks lead
// to a reopened transfer, the tenth ends the job.
constexpr int kMaxBadBlocks = 10;
// Marks that no position has been learnt from the navigator yet; a restart then begins at
// m_startField.
constexpr uint32_t kNoPosition = 0xFFFFFFFFu;

// The callers that divide by the result check it for zero first.
uint32_t FieldsPerDay(const QUORVANE_JOB& job) {
  return TcGetFieldsPerDay(static_cast<VrkTbx::VideoSystem>(job.videoSystem));
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// End of stream and the last reply code of the control connection.
struct ReplyState {
  bool endOfStream = false;
  int code = 200;
};

// Sorts a reply into the state: 200 changes nothing, 226 marks the end of the stream, and other
// codes are stored as an error. A later 200 does not clear a stored error, so whoever reopens the
// transfer must assign a fresh ReplyState.
void ComputeResponse(int code, ReplyState& state) {
  if (code == 200) return;
  if (code == 226) {
    state.endOfStream = true;
    LOG4CXX_INFO(CoreLog(), "End of stream response received");
    return;
  }
  state.code = code;
  LOG4CXX_WARN(CoreLog(), "ftp error received : " << code);
}

// The frame target as the asynchronous writer sees it, counting the source
// fields written the way the writer counts them.
class CountingFrameTarget : public qvn::jobio::CFrameTarget {
 public:
  CountingFrameTarget(CJobFrameTarget& target, qvn::jobio::IBlockNavigator** navigator)
      : m_target(target), m_navigator(navigator) {}
  int32_t WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& container) override {
    const int32_t r = m_target.WriteFrame(container);
    // Failed writes are not counted, so the total tells how far the output really got. One
    // interlaced picture counts as 2 fields and one progressive picture as 1; a progressive sample
    // of 2 pictures adds 2.
    if (r == 0) {
      const qvn::jobio::IBlockNavigator& n = **m_navigator;
      m_fields += n.GetPictureCountPerSample() * (n.IsProgressive() ? 1u : 2u);
    }
    return r;
  }
  void AddAsyncWriter(std::unique_ptr<qvn::jobio::IFrameWriter> writer) override;
  std::size_t GetWriterCount() const override { return m_target.GetWriterCount(); }
  uint32_t Fields() const { return m_fields.load(); }

 private:
  CJobFrameTarget& m_target;
  // Points at the loop's samples pointer, not at the navigator, and is followed at each successful
  // write. The Loop must outlive the writing, and EndOfJob drops the writer before it clears that
  // pointer.
  qvn::jobio::IBlockNavigator** m_navigator;
  // Atomic because the writer thread adds to it while the reading loop takes its value.
  std::atomic<uint32_t> m_fields{0};
};

// A destination's format writer that closes as its destination says: a
// destination that failed and keeps nothing abandons its media.
class DestinationFormatWriter : public qvn::jobio::IFormatWriter {
 public:
  DestinationFormatWriter(std::unique_ptr<CJobFormatWriter> writer, QUORVANE_DESTINATION& destination)
      : m_writer(std::move(writer)), m_destination(destination) {}
  void InitTracks(const qvn::jobio::ViewTrackLayout& layout) override { m_writer->InitTracks(layout); }
  void SetCloseMode(int32_t mode) override { m_writer->SetCloseMode(mode); }
  bool OpenAndConfigure(const std::string& config) override { return m_writer->OpenAndConfigure(config); }
  // Hands the inner format writer over, so it is meant to be called once. The address of the
  // record's close mode is passed instead of its present value, which ties the writer to a record
  // that must remain alive until the writer has closed.
  std::unique_ptr<CFrameFormatWriter> Take() {
    auto inner = m_writer->Take();
    if (inner) inner->SetCloseMode(&m_destination.closeMode);
    return inner;
  }

 private:
  std::unique_ptr<CJobFormatWriter> m_writer;
  QUORVANE_DESTINATION& m_destination;
};

// A DestinationFormatWriter is just a wrapper: its inner writer is taken out and given straight to
// the real frame target, and the wrapper is destroyed on return. Other writers go through the job
// adapter unchanged. If the wrapper has nothing inside, no writer is added.
void CountingFrameTarget::AddAsyncWriter(std::unique_ptr<qvn::jobio::IFrameWriter> writer) {
  if (auto* d = dynamic_cast<DestinationFormatWriter*>(writer.get())) {
    if (auto inner = d->Take()) m_target.Target().AddAsyncWriter(std::move(inner));
    return;
  }
  m_target.AddAsyncWriter(std::move(writer));
}

// The writer factories with each format writer bound to its destination's close mode.
class DestinationWriterFactories : public qvn::jobio::IFrameWriterFactories {
 public:
  explicit DestinationWriterFactories(qvn::jobio::IFrameWriterFactories& inner) : m_inner(inner) {}
  std::shared_ptr<qvn::jobio::IVideoDecoder> CreateVideoDecoderEx(qvn::media::OvxVideoCodec codec) override {
    return m_inner.CreateVideoDecoderEx(codec);
  }
  std::unique_ptr<qvn::jobio::IFrameEncodersInitiator> CreateEncodersInitiator(int view) override {
    return m_inner.CreateEncodersInitiator(view);
  }
  std::unique_ptr<qvn::jobio::IFormatWriter> CreateFrameFormatWriter(qvn::media::OvxVideoCodec codec, const qvn::jobio::IClipInformation* info,
                                                                     qvn::jobio::WriterConfig& config,
                                                                     qvn::jobio::IQvnDestination& destination) override {
    auto writer = m_inner.CreateFrameFormatWriter(codec, info, config, destination);
    auto* format = dynamic_cast<CJobFormatWriter*>(writer.get());
    QUORVANE_DESTINATION* record = Find(destination);
    // When the writer is of another type, or the destination has no record behind it, the writer
    // is returned as it came, with no close mode bound to it.
    if (format == nullptr || record == nullptr) return writer;
    // Ownership moves from the interface pointer to a pointer of the concrete type. Both name the
    // same object, so the first must let go before the second takes it, or it would be deleted
    // twice.
    writer.release();
    return std::make_unique<DestinationFormatWriter>(std::unique_ptr<CJobFormatWriter>(format), *record);
  }
  std::unique_ptr<qvn::jobio::IFrameWriter> CreateNLEThumbnailWriter(qvn::media::OvxVideoCodec clipCodec, qvn::media::OvxVideoCodec codec,
                                                                     qvn::jobio::IQvnDestination& destination,
                                                                     const std::shared_ptr<qvn::jobio::IVideoDecoder>& decoder) override {
    return m_inner.CreateNLEThumbnailWriter(clipCodec, codec, destination, decoder);
  }
  std::unique_ptr<qvn::jobio::IAutoGrabWriter> CreateAutoGrabWriter(qvn::media::OvxVideoCodec codec, const std::string& path,
                                                                    const std::shared_ptr<qvn::jobio::IVideoDecoder>& decoder) override {
    return m_inner.CreateAutoGrabWriter(codec, path, decoder);
  }

 private:
  // Gets back from the interface to the job's record; null when the destination is not a
  // JobIoDestination.
  QUORVANE_DESTINATION* Find(qvn::jobio::IQvnDestination& destination) {
    auto* io = dynamic_cast<qvn::jobmodel::JobIoDestination*>(&destination);
    return io ? &io->Record() : nullptr;
  }
  qvn::jobio::IFrameWriterFactories& m_inner;
};

}  // namespace

// The objects and the state of one run of the reading loop.
struct COvxGbProcBackup::Loop {
  std::unique_ptr<QvnBackup::IBackupNavigator> navigator;
  qvn::jobio::IBlockNavigator* samples = nullptr;
  std::shared_ptr<::CFrameTarget> target;
  std::shared_ptr<CJobFrameTarget> jobTarget;
  std::shared_ptr<CountingFrameTarget> counting;
  std::unique_ptr<qvn::jobio::AsyncBlockWriter> writer;
  std::unique_ptr<qvn::jobio::IFrameWriterFactories> factories;

  uint32_t written = 0;
  // The value of written one pass earlier. The difference between the two gives the fields of the
  // last write, used for the train's read rate and for the statistics.
  uint32_t previousWritten = 0;
  int32_t blockCount = 0;
  bool keepGoing = true;
  bool cancelSeen = false;
  bool firstFieldReached = false;
  bool firstBlockReported = false;
  bool writerStarted = false;
  // The field at which the next read continues, taken from the navigator's end field or from the
  // expected field of a bad block. Restarted transfers are opened here.
  uint32_t readPosition = kNoPosition;
  int restarts = 0;
  int badBlocks = 0;
  // The error reply of a finished clip's transfer, once the server has sent
  // it: the data it sent first is still read, then the job fails with it.
  int serverAbort = 0;
  ReplyState reply;
  uint32_t blockSize = 0;
  std::chrono::steady_clock::time_point stamps[2], loopStart, lastQuery;
  int currentStamp = 0;

  // Zero until the counting target exists, so the value can be asked for after a failed set-up.
  uint32_t Written() const { return counting ? counting->Fields() : 0; }
};

COvxGbProcBackup::COvxGbProcBackup(COvxGbJobHandler* handler, BackupProcessorOptions options)
    : COvxGbJobProcessor(handler), m_options(std::move(options)) {}

// The client is let go here, while m_context, which its interface was built from, still exists,
// whatever order the members are declared in.
COvxGbProcBackup::~COvxGbProcBackup() { m_client.reset(); }

void COvxGbProcBackup::Sleep(uint32_t milliseconds) {
  if (m_options.sleep) m_options.sleep(milliseconds);
  else std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// True means that the cancel event was signalled; a wait that runs out returns false, so this also
// serves as a pause that a cancel can cut short.
bool COvxGbProcBackup::WaitCancel(uint32_t milliseconds) {
  const auto status = m_options.wait ? m_options.wait(m_cancelEvent, milliseconds) : m_cancelEvent.Wait(milliseconds);
  return status == qvn::platform::WaitStatus::Signaled;
}

// A job with a parent does not follow the train itself. The setting is asked for on each call, so
// a change takes effect on the next pass of the loop.
bool COvxGbProcBackup::IsTrainFollowing(const QUORVANE_JOB& job) const {
  if (!job.source.isTrain || job.parentJob != nullptr) return false;
  return m_options.safeTrainBackup ? m_options.safeTrainBackup() : GetHandler()->CurrentSettings().safeTrainBackup;
}

// Stores a new OUT for the running job and signals the loop, which applies it in UpdateJobLimits
// on its own thread. A refusal is reported in the status of the update record, leaving the running
// job's status alone.
void COvxGbProcBackup::UpdateJob(QUORVANE_JOB* update) {
  if (update == nullptr) return;
  // The running job's boundaries are read here and moved by the loop, both
  // under the processor's lock.
  std::lock_guard lock(m_lock);
  if (!m_pendingOut.Receive(m_job, *update)) {
    LOG4CXX_ERROR(BackupLog(), Id(*update) << "No job to update !");
    update->xStatus.SetCode(Code(XStatus_UpdateFailed));
    return;
  }
  // The flag is set when the loop has decided to stop, and again in EndOfJob. An update accepted
  // after that would find nobody to apply it.
  if (m_updatesClosed) {
    LOG4CXX_WARN(BackupLog(), Id(*update) << " Update too late: the backup has read up to its OUT");
    update->xStatus.SetCode(Code(XStatus_UpdateFailed));
    update->xStatus.AppendMessage("The backup has already read up to its OUT: the update cannot move it any more.");
    return;
  }
  m_updateEvent.Set();
}

// Returns false for a job without destinations or one that arrives in error; the caller turns that
// into an exception. An encoder profile that cannot be read is merely logged here.
bool COvxGbProcBackup::CheckJobHasDestinations(QUORVANE_JOB& job) {
  std::lock_guard lock(m_lock);
  job.Log_Full(BackupLog());
  if (job.Dests.empty()) {
    LOG4CXX_ERROR(BackupLog(), Id(job) << " No target !!!");
    job.xStatus.SetCode(Code(XStatus_SourceNotReadable));
    return false;
  }
  if (job.xStatus.IsError()) {
    LOG4CXX_ERROR(BackupLog(), Id(job) << "Incoming job status is not ok");
    return false;
  }
  // The summaries give the destinations their file kinds before anything is
  // opened; a profile that does not read is the transcoding set-up's concern.
  for (QUORVANE_DESTINATION& d : job.Dests) {
    if (!d.IsTranscoding()) continue;
    if (const int r = LoadDestinationProfileSummary(d, GetHandler()->CurrentSettings().mxfTemplatesPath);
        r != kEncoderProfileRead)
      LOG4CXX_WARN(BackupLog(), Id(job) << " Encoder profile of [" << d.szPath << "] not read (" << r << ")");
  }
  return true;
}

void COvxGbProcBackup::CheckTranscodeIsAllowedForDestinations(QUORVANE_JOB& job) {
  const int32_t type = job.metaDataHandler.GetClipInfo().m_nVideoType;
  for (QUORVANE_DESTINATION& d : job.Dests) {
    // Video types 0 and 2 may be transcoded. For other types the destination gets an error and
    // loses its transcoding flag; the exception below depends on the status of the job as a whole.
    if (!d.IsTranscoding() || type == 0 || type == 2) continue;
    d.xStatus.SetCode(Code(XStatus_SourceMissing));
    LOG4CXX_ERROR(BackupLog(), Id(job) << "JobIsNotValid : transcode 3D not supported");
    d.bTranscode = false;
  }
  if (job.xStatus.IsError())
    throw CQvnError(XStatus_SourceMissing, Id(job) + "JobIsNotValid : transcode 1080p or 3d not supported");
}

void COvxGbProcBackup::SetupAndCheckDestsClipLimits(QUORVANE_JOB& job) {
  CQvnMetadataHandler& md = job.metaDataHandler;
  md.SetupDestsClipLimits(&job, m_client.get());
  if (job.xStatus.IsError()) {
    LOG4CXX_ERROR(BackupLog(), Id(job) << " SetupClipLimits() ERROR");
  } else if (static_cast<int32_t>(md._OvxFldOut - md._OvxFldIn) < 0) {
    LOG4CXX_ERROR(BackupLog(), Id(job) << " ERROR : _OvxFldOut [" << md._OvxFldOut << "] < _OvxFldIn [" << md._OvxFldIn << "]");
    job.xStatus.SetCode(Code(XStatus_ServerError));
  }
}

void COvxGbProcBackup::LoadSourceClipInfo(QUORVANE_JOB& job) {
  // A job with a parent keeps the clip information it already holds; nothing is downloaded for it.
  if (job.parentJob != nullptr) return;
  ProcessorMedia::DownloadCClipAndInitMxfInfoEx(job, *m_client);
  // The destinations take their clip information from the source after the download succeeded, and
  // before ProcessOther_Clip_Infos works on the source's.
  if (job.xStatus.IsOk()) {
    job.metaDataHandler.InitDestsClipInfo(&job);
    VrkMXFInfoEx::ProcessOther_Clip_Infos(job.metaDataHandler.GetClipInfo());
  }
}

void COvxGbProcBackup::SetDestinationsTimecodeOffset(QUORVANE_JOB& job, int32_t offset) {
  for (QUORVANE_DESTINATION& d : job.Dests) {
    VrkMXFInfoEx* info = d.metadataHandler.UnlockedClipInfo();
    if (info == nullptr) continue;
    if (VrkMXFClipInfo* clip = info->GetClipInfo()) clip->m_nOffsetTc = offset;
  }
}

// A side file that cannot be produced marks its own destination as failed and leaves the others to
// go on.
void COvxGbProcBackup::GenerateRequestedSideFiles(QUORVANE_JOB& job) {
  for (QUORVANE_DESTINATION& d : job.Dests)
    if (!d.metadataHandler.GenerateIfRequested()) d.xStatus.SetCode(Code(XStatus_MetadataWriteFailed));
}

// Works in two stages. A failure during set-up sets the status and returns, as no writer has been
// created yet; from RunLoop on, failures are recorded as well but EndOfJob runs in either case,
// because writers, files and connections may then be open.
void COvxGbProcBackup::DoProcessJob(QUORVANE_JOB* pJob) {
  QUORVANE_JOB& job = *pJob;
  {
    std::lock_guard lock(m_lock);
    // Published under the lock because UpdateJob compares incoming updates with this job from
    // another caller. The closed flag is cleared in the same step, so an update cannot meet the
    // new job with the old flag.
    m_job = pJob;
    m_updatesClosed = false;
  }
  QvnJobHelpers::CallOnce finish;
  finish.Set([this] { FinishJob(); });
  // Declared before loop and thus destroyed after it: on early returns too, the loop's navigator
  // and targets are gone before the guard that holds FinishJob.
  QvnJobHelpers::CallOnceGuard finishGuard(finish);
  LOG4CXX_INFO(BackupLog(), Id(job) << " ---STARTED---");
  Loop loop;
  CQvnMetadataHandler& md = job.metaDataHandler;
  try {
    if (!CheckJobHasDestinations(job))
      throw CQvnError(XStatus_SourceMissing, Id(job) + " Job hasn't valid destinations");
    m_context = std::make_unique<OvxProcessorContext>(*this);
    COvxFtpInterface::Waiter waiter;
    if (m_options.wait) waiter = m_options.wait;
    auto iface = std::make_shared<COvxFtpInterface>(m_context->Context(), &m_context->JobStatus(), waiter);
    m_client = std::make_shared<COvxFtpClientEx>(
        iface, m_options.clientSettings ? m_options.clientSettings()
                                     : OvxJobSettings::FromSnapshot(GetHandler()->CurrentSettings()));
    if (m_options.prepareClient) m_options.prepareClient(*m_client);
    // The codec mode is set on the client before it connects and opens the clip.
    QvnBackup::SetOvxCodecMode(*m_client, job.codecMode);
    if (!m_client->JobConnectToOvx(0, job.source.path.GetPath()) || job.xStatus.IsError())
      throw CQvnError(XStatus_BackupReadFailed, Id(job) + " JobConnectToOvx failed");
    if (job.source.ovxIp.empty()) job.source.ovxIp = COvxGbJobHandler::ServerAddressFromPath(job.source.path.GetPath());
    LOG4CXX_INFO(BackupLog(), Id(job) << " Clip Opened ... [" << m_client->ClipFolder() << m_client->ClipFileName() << "]");
    LoadSourceClipInfo(job);
    const qvn::media::OvxVideoCodec codec = QvnBackup::SourceVideoCodec(job);
    LOG4CXX_INFO(BackupLog(), Id(job) << " Source video format [" << codec << "]");
    // This is logged without stopping the job, which goes on with the codec that the clip
    // information names.
    if (job.codecMode == qvn::media::CodecMode::kAux && codec != qvn::media::OvxVideoCodec::kXdcamHd)
      LOG4CXX_ERROR(BackupLog(), Id(job) << " XDCAM backup not supported (Intra received) ");
    if (job.xStatus.IsError())
      throw CQvnError(XStatus_MetadataFileNotRead, Id(job) + " DownloadCClipAndInitMxfInfoEx() FAILED");
    if (md.GetClipInfo().m_nVideoType == 3)
      throw CQvnError(XStatus_ServerConnectionLost, "1080p dual link is not supported");
    CheckTranscodeIsAllowedForDestinations(job);
    if (job.xStatus.IsOk()) SetupAndCheckDestsClipLimits(job);
    CQvnMetadataHandler::FormatDestinationPaths(&job);
    {
      // The names go in as a copy and the possibly changed list comes back, so names taken by this
      // job are still known when the processor runs its next one.
      std::vector<std::string> used(m_usedFileNames.begin(), m_usedFileNames.end());
      ProcessorPaths::PrepareDestinationPaths(
        job, used, qvn::jobio::UniqueNameOptions::FromSnapshot(GetHandler()->CurrentSettings()));
      m_usedFileNames.assign(used.begin(), used.end());
    }
    // Only destinations written without transcoding take the writer settings
    // (which also clear the transcoding flag).
    for (QUORVANE_DESTINATION& d : job.Dests)
      if (!d.IsTranscoding()) d.PrepareWriterSettings();

    {
      qvn::jobio::InterruptibleSleep sleep = [this](uint32_t ms) { Sleep(ms); };
      auto growing = qvn::jobio::CreateGrowingStreamWaiter(job.source.isTrain, sleep);
      growing->WaitForInAvailable(md._OvxFldIn, static_cast<uint32_t>(md.GetClipInfo().m_nOut),
                                  md.GetClipInfo().m_nProgressive != 0 ? 2 : 1, job.videoSystem);
    }
    // Reading begins at the IN unless OpenSourceClip had to open earlier; it returns by how many
    // fields. With IN 1000 and a return of 50, m_startField becomes 950 while the IN stays 1000.
    // RunLoop may move it once more when it seeks the first field.
    m_startField = md._OvxFldIn;
    // The side channel is opened before the transfer: once the clip streams,
    // a command on the control connection may read the transfer's replies.
    if (job.xStatus.IsOk() && !m_client->HasRpcConnection() && m_client->OpenRpcConnection(0) != 0)
      LOG4CXX_WARN(BackupLog(), Id(job) << " No RPC connection: the OUT cannot be asked of the server");
    if (job.xStatus.IsOk()) m_startField -= QvnBackup::OpenSourceClip(*m_client, job);
    m_timecodeOffset = QvnBackup::ComputeTimecodeOffset(job, md._OvxFldIn);
    SetDestinationsTimecodeOffset(job, m_timecodeOffset);

    if (m_options.makeNavigator) loop.navigator = m_options.makeNavigator(codec, m_timecodeOffset);
    // Covers both a missing factory and a codec for which the factory returns null.
    if (!loop.navigator)
      throw CQvnError(XStatus_BadBlock,
                      "Failed to create ovx block reader for current video format : " +
                          std::to_string(qvn::media::Code(codec)));
    loop.samples = &loop.navigator->Samples();
    loop.target = m_options.makeFrameTarget ? m_options.makeFrameTarget(codec) : CreateFrameTarget(codec);
    if (!loop.target) throw CQvnError(XStatus_FileOpenFailed, "Failed to create FrameTarget");
    loop.jobTarget = std::make_shared<CJobFrameTarget>(loop.target);
    // Takes the address of loop.samples, set just above, so that the count uses the picture
    // structure of the navigator in use.
    loop.counting = std::make_shared<CountingFrameTarget>(*loop.jobTarget, &loop.samples);
    ProcessorPaths::PrepareAutoGrabPaths(job, 0);
  } catch (const CQvnError& e) {
    LOG4CXX_ERROR(BackupLog(), e.GetMessage());
    // A CQvnError replaces the job's code, whereas the handler for other exceptions sets a general
    // code just when the status is still good, so that an earlier, more precise error is kept.
    job.xStatus.SetCode(Code(e.GetCode()));
    job.xStatus.AppendMessage(e.GetMessage());
    return;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(BackupLog(), e.what());
    if (job.xStatus.IsOk()) job.xStatus.SetCode(Code(XStatus_ProcessingError));
    job.xStatus.AppendMessage(e.what());
    return;
  }

  try {
    // Errors thrown while reading are caught below and stored in the status, so that control still
    // reaches EndOfJob.
    RunLoop(job, loop);
  } catch (const CQvnError& e) {
    LOG4CXX_ERROR(BackupLog(), e.GetMessage());
    job.xStatus.SetCode(Code(e.GetCode()));
    job.xStatus.AppendMessage(e.GetMessage());
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(BackupLog(), e.what());
    if (job.xStatus.IsOk()) job.xStatus.SetCode(Code(XStatus_ProcessingError));
    job.xStatus.AppendMessage(e.what());
  }
  EndOfJob(job, loop);
}

// Closes the clip, pauses briefly and opens it again at the given field, or at m_startField if no
// block has been read yet. Callers that restart because of a reply must also reset loop.reply, or
// the old reply would at once count as a new end. A failed reopening throws and ends the job.
void COvxGbProcBackup::RestartTrainTransfer(uint32_t readPosition) {
  m_client->CloseClip(false);
  Sleep(100);
  const uint32_t at = readPosition == kNoPosition ? m_startField : readPosition;
  if (int r = m_client->OpenClipFile(kFtpTransferRetrieve, at, kFtpSeekSite); r != 0)
    throw CQvnError(XStatus_ClipNotFound, " OvxFtpClient::OpenOvxClip() returned " + std::to_string(r));
}

// Replaces a general error by the one the server reports. A failed query is repeated up to five
// times with a second between tries. An answer that could not be translated into a status is not
// asked for again: after one wait the function returns with the status unchanged. A cancel during
// a wait turns the status into cancelled.
void COvxGbProcBackup::FetchServerLastError(XStatusInterface& status) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    uint8_t op = 0;
    uint16_t seq = 0;
    uint32_t code = 0;
    const bool ok = m_client->GetLastServerError(&op, &seq, &code, 1) == 0;
    if (ok && UpdateXStatusUsingOvxError(op, static_cast<int32_t>(code), status, seq)) return;
    if (WaitCancel(1000)) {
      status.SetCode(Code(XStatus_Cancelled));
      return;
    }
    if (ok) return;
  }
}

// Asks the server for the OUT that fits the position already written, for example 1300 when
// reading started at 1000 and 300 fields are written. On failure the old OUT stays and the backup
// goes on to it. Called with m_lock held.
bool COvxGbProcBackup::UpdateJobLimitsStopNow(QUORVANE_JOB& job, uint32_t written) {
  LOG4CXX_INFO(BackupLog(), Id(job) << " UpdateJob : Stop now : attempt to use RPC...");
  const auto seq = static_cast<int16_t>(job.metaDataHandler.GetClipInfo().m_nClipSeq);
  uint32_t out = 0;
  if (!QvnBackup::StopNowOut(*m_client, seq, qvn::media::Code(job.codecMode), m_startField + written, out)) {
    LOG4CXX_ERROR(BackupLog(), Id(job) << " Update Job : Failed To Get In OUT Using RPC !!!");
    return false;
  }
  CQvnMetadataHandler& md = job.metaDataHandler;
  LOG4CXX_INFO(BackupLog(), Id(job) << " UpdateJob : New _OvxFldOut [" << out << "] (was [" << md._OvxFldOut << "]).");
  md._OvxFldOut = md._OvxShortOut = out;
  return true;
}

// Applies the update stored by UpdateJob. True tells RunLoop that the limits moved and that it
// must refresh the target's duration and the destinations' metadata. The lock is held throughout,
// also while the server is asked, so UpdateJob cannot change the pending OUT halfway.
bool COvxGbProcBackup::UpdateJobLimits(QUORVANE_JOB& job, uint32_t written) {
  std::lock_guard lock(m_lock);
  switch (m_pendingOut.Apply(job)) {
    case QvnBackup::PendingOutPoint::Outcome::kUnchanged:
      return false;
    case QvnBackup::PendingOutPoint::Outcome::kChanged:
      return true;
    case QvnBackup::PendingOutPoint::Outcome::kStopNow:
      if (!UpdateJobLimitsStopNow(job, written)) return false;
      // Run after the server's answer has been stored in the metadata, since a stop-now update
      // brings no OUT of its own to finish with.
      QvnBackup::FinishOutUpdate(job);
      return true;
  }
  return false;
}

// Called from RunLoop when the start field has been found: m_startField is final by then and the
// navigator can name the audio codecs. Order matters: boundaries and codecs are settled, the
// writers are created, the target is configured, and the writer thread starts last.
void COvxGbProcBackup::SetupWriting(QUORVANE_JOB& job, Loop& loop) {
  CQvnMetadataHandler& md = job.metaDataHandler;
  ProcessorMedia::ApplyDestinationBoundaries(job, static_cast<int32_t>(m_startField));
  // Comes before the loop below, which depends on whether a destination is still transcoding.
  ProcessorMedia::SkipNeedlessTranscoding(job, m_handler);
  for (QUORVANE_DESTINATION& d : job.Dests) {
    VrkMXFInfoEx* info = d.metadataHandler.UnlockedClipInfo();
    if (info == nullptr) continue;
    // A transcoded file can start exactly at the IN, while one written without transcoding starts
    // where reading does: with IN 1000 and start field 950 the limits are 1000 and 950.
    info->m_ulMediaLimitIn = d.IsTranscoding() ? md._OvxFldIn : m_startField;
  }
  QvnBackup::TakeSourceAudioCodecs(*loop.navigator, job);
  loop.factories = m_options.makeWriterFactories ? m_options.makeWriterFactories(job)
                                                 : std::make_unique<CJobWriterFactories>();
  {
    // The adapters and the wrapping factories live for this block alone, while the factories they
    // wrap stay in loop for the whole run.
    QvnBackup::InitiatorJob initiatorJob(job);
    DestinationWriterFactories factories(*loop.factories);
    qvn::jobio::CFrameTargetInitiator initiator(loop.counting, QvnBackup::SourceVideoCodec(job),
                                                factories);
    if (!initiator.Init(initiatorJob)) {
      // The writers that did open may have made their files: closed and
      // removed, as nothing will be written.
      loop.target->CloseWriters();
      for (const std::string& f : ProcessorMedia::RemoveFilesOfUnwrittenDestinations(job))
        LOG4CXX_INFO(BackupLog(), Id(job) << " Deleting the partial file " << f);
      throw CQvnError(XStatus_FileOpenFailed, "Failed to initialize frame target, invalid destinations ??");
    }
  }
  const auto vs = static_cast<VrkTbx::VideoSystem>(job.videoSystem);
  int64_t startField = static_cast<int64_t>(md._OvxFldIn) + m_timecodeOffset;
  const int64_t day = FieldsPerDay(job);
  // Brings the start into the range of one day, also when the offset makes it negative. With
  // 4320000 fields a day, -100 becomes 4319900. The sum is formed in 64 bits so that it cannot
  // overflow.
  if (day > 0) startField = ((startField % day) + day) % day;
  const CTimeCode start(static_cast<unsigned>(startField), vs, -1);
  int32_t markIn = 0, markOut = 0;
  if (!job.Dests.empty()) {
    // The marks come from the first destination and serve the whole target; they stay 0 if it has
    // no clip information.
    if (const VrkMXFInfoEx* info = job.Dests.front().metadataHandler.UnlockedClipInfo()) {
      if (const VrkMXFClipInfo* clip = info->GetClipInfo()) {
        markIn = clip->m_nShortIn + clip->m_nOffsetTc;
        markOut = clip->m_nShortOut + clip->m_nOffsetTc;
      }
    }
  }
  if (!loop.target->Configure(static_cast<int32_t>(md._OvxFldOut - md._OvxFldIn), start, markIn, markOut))
    throw CQvnError(XStatus_FileOpenFailed, "Failed to configure frame target");
  job.CheckTranscodingDestinationsLimit(0);
  if (job.xStatus.IsError()) throw CQvnError(job.xStatus.GetCode(), "Failed to validate transcoding destination");
  loop.writer->Start();
  // Tells the cancel branch of RunLoop that there may be a write to wait for, and EndOfJob that
  // failed destinations may have left media to remove.
  loop.writerStarted = true;
  if (auto* n = GetNotificationHandler()) {
    n->RequestSourceMetadata();
    n->RequestDestinationMetadata();
    n->SendReport(job, reporting::CJobNotificationHandler::kStart, *m_handler);
  }
}

// Each pass reads one block, waits for the previous write, pushes the new block and requests its
// write, so reading and writing overlap by one block. The loop is left by break with the status
// set, through keepGoing once enough is written, or by an exception. After it, replies of the
// server not yet seen can still fail a job that looks complete.
void COvxGbProcBackup::RunLoop(QUORVANE_JOB& job, Loop& loop) {
  CQvnMetadataHandler& md = job.metaDataHandler;
  loop.writer = std::make_unique<qvn::jobio::AsyncBlockWriter>(&loop.samples, loop.counting,
                                                               std::chrono::milliseconds(m_options.writeWaitMs));
  loop.blockSize = m_client->BlockSize();
  loop.loopStart = loop.stamps[0] = loop.stamps[1] = std::chrono::steady_clock::now();
  m_train.base = 0;
  const int16_t seq = static_cast<int16_t>(md.GetClipInfo().m_nClipSeq);
  if (IsTrainFollowing(job)) {
    // A refresh point of 0 lets the first pass ask again as soon as the estimated limit is above
    // 0. If this first query fails, the OUT in the clip information serves as the base.
    m_train.refreshPoint = 0;
    if (!QvnBackup::UpdateTrainLimit(*m_client, m_train, seq, static_cast<uint32_t>(md.GetClipInfo().m_nOut),
                                   qvn::media::Code(job.codecMode)))
      m_train.base = static_cast<uint32_t>(md.GetClipInfo().m_nOut);
    loop.lastQuery = std::chrono::steady_clock::now();
  }
  if (auto* n = GetNotificationHandler()) {
    n->RequestSourceMetadata();
    n->RequestDestinationMetadata();
    n->SendReport(job, reporting::CJobNotificationHandler::kStart, *m_handler);
  }

  const uint32_t day = FieldsPerDay(job);
  // The length of a field in seconds: 4320000 fields a day give 0.02, which is also the fallback
  // for an unknown video system.
  const double fieldSeconds = day > 0 ? 86400.0 / day : 0.02;
  for (;;) {
    if (job.xStatus.IsError() || !loop.keepGoing) break;
    if (IsCancelled() && !loop.cancelSeen) {
      // The writer thread may be creating the destinations' writers: the
      // target is changed only once its request is done.
      if (loop.writerStarted)
        while (!loop.writer->WaitWriteDone()) {
        }
      // A cancel becomes a new OUT at the fields counted so far: start 1000 with 400 written gives
      // 1400. The normal end condition then stops the loop, after a cut group has been finished.
      // cancelSeen keeps this from being done again on the next pass.
      md._OvxFldOut = md._OvxShortOut = m_startField + loop.written;
      QvnBackup::SetDestinationsOut(job);
      loop.target->SetDuration(static_cast<int32_t>(md._OvxShortOut - md._OvxShortIn));
      loop.cancelSeen = true;
    }
    m_maxProcessRate = 0;
    if (IsTrainFollowing(job)) {
      const double since = Seconds(loop.lastQuery, std::chrono::steady_clock::now());
      // Between queries the train's end is estimated from the time passed: 3 seconds at 0.02
      // seconds a field add 150 fields to the base. The server is asked again when the estimate
      // passes the refresh point.
      m_train.limit = m_train.base + static_cast<uint32_t>(fieldSeconds > 0 ? since / fieldSeconds : 0);
      if (m_train.limit > m_train.refreshPoint) {
        const uint32_t fallback = loop.readPosition == kNoPosition ? static_cast<uint32_t>(md.GetClipInfo().m_nOut)
                                                                   : loop.readPosition;
        if (QvnBackup::UpdateTrainLimit(*m_client, m_train, seq, fallback, qvn::media::Code(job.codecMode)))
          loop.lastQuery = std::chrono::steady_clock::now();
      }
      // Reading has passed the estimated end of the train, so it is slowed to the pace of the
      // material. The rate is a block divided by the playing time of the last write: 4194304 bytes
      // for 100 fields of 0.02 seconds give 2097152 bytes a second. Without newly written fields
      // there is no playing time to divide by, and the rate stays 0.
      if (loop.readPosition != kNoPosition && m_train.limit < loop.readPosition && loop.written != loop.previousWritten) {
        const double seconds = (loop.written - loop.previousWritten) * fieldSeconds;
        uint32_t rate = seconds > 0 ? static_cast<uint32_t>(loop.blockSize / seconds) : 0;
        if (rate < 1048576) {
          LOG4CXX_WARN(BackupLog(), "VERY Low Max Process Rate computed [" << rate << " B/s] -> using 2 MB/s");
          rate = 2097152;
        }
        m_maxProcessRate = rate;
      }
    }
    int pending = 0;
    // Once an abort reply is stored the control connection is left alone here, and the remaining
    // data is read first.
    if (loop.serverAbort == 0 && m_client->PollControlReply(pending)) {
      ComputeResponse(pending, loop.reply);
      if (!job.source.isTrain) {
        // The reply may be read before the data the server sent ahead of it:
        // what a destination keeps of a broken transfer does not depend on
        // which connection was read first.
        if (pending != 200 && pending != 226) {
          LOG4CXX_WARN(BackupLog(), Id(job) << " Reply [" << pending << "] during the transfer: reading the data sent before it");
          loop.serverAbort = pending;
        }
      } else if (loop.reply.endOfStream || loop.reply.code != 200) {
        // For a train, an end of transfer is not the end of the job: like an error reply, it leads
        // to a new transfer from the read position until the restarts are used up.
        if (++loop.restarts >= kMaxTrainRestarts) ThrowServerAbort(job, pending);
        LOG4CXX_WARN(BackupLog(), Id(job) << " Asynchronous Message Reply Received -> Resetting Train Transfert field("
                                    << loop.readPosition << ")!!!");
        RestartTrainTransfer(loop.readPosition);
        loop.reply = ReplyState{};
      }
    }

    IBlockPool& pool = m_options.blockPool ? *m_options.blockPool : GetBlockPool();
    std::shared_ptr<IOvxBlock> block = pool.AllocateBlock(static_cast<int32_t>(loop.blockSize));
    if (!block || block->GetBlockData() == nullptr)
      throw CQvnError(XStatus_FormatNotSupported, "Memory allocation failed !");
    const auto readStart = std::chrono::steady_clock::now();
    uint32_t got = 0;
    int r = m_client->FtpReadFileWithRate(block->GetBlockData(), loop.blockSize, &got, m_maxProcessRate);
    const double readSeconds = Seconds(readStart, std::chrono::steady_clock::now());
    // Kept before written is renewed further down, so that the difference covers exactly one
    // write.
    loop.previousWritten = loop.written;
    // Full blocks sent ahead of the abort are still used; the first failed or short read shows
    // that they have run out, and the stored reply then ends the job.
    if (loop.serverAbort != 0 && (r != 0 || got < loop.blockSize)) ThrowServerAbort(job, loop.serverAbort);
    // The data connection may end before the transfer's end reply arrives,
    // and the read then fails: the client takes the reply itself. Data that
    // ended at or past the OUT is the end of the clip; data that ended
    // before it while the server is still there was stopped by the server.
    if (r != 0 && !job.source.isTrain && !loop.reply.endOfStream) {
      if (loop.readPosition != kNoPosition && loop.readPosition >= md._OvxFldOut) {
        loop.reply.endOfStream = true;
      } else if (m_client->HasControlConnection()) {
        LOG4CXX_WARN(BackupLog(), Id(job) << " Data ended at field [" << loop.readPosition << "] before the OUT ["
                                    << md._OvxFldOut << "] (read returned " << r << ")");
        // A data connection that sent nothing within its wait is a stalled
        // transfer, not a clip the server lacks.
        if (r == ETIMEDOUT) {
          job.xStatus.SetCode(Code(XStatus_TransferTimeout));
          job.xStatus.AppendMessage(Id(job) + " " + m_client->LastWaitFailure());
        } else {
          job.xStatus.SetCode(Code(XStatus_ClipNotFound));
        }
        FetchServerLastError(job.xStatus);
        break;
      }
    }
    if (r != 0 && loop.reply.endOfStream && !job.source.isTrain) {
      LOG4CXX_INFO(BackupLog(), Id(job) << " End of data after the end of stream reply (read returned " << r << ")");
      // A failed read must not pass for a full block. With got at 0 the short-block branch below
      // ends the loop in the ordinary way.
      if (got >= loop.blockSize) got = 0;
    } else if (r != 0) {
      // A clip that is not a train fails at once. A train is reopened at the read position and the
      // pass starts over, with this block dropped.
      if (!job.source.isTrain || ++loop.restarts >= kMaxTrainRestarts)
        throw CQvnError(XStatus_BadBlock, Id(job) + " OvxFtpClient::ReadOvxData() returned " + std::to_string(r));
      LOG4CXX_ERROR(BackupLog(), Id(job) << " ReadOvxData ERROR [ " << r << " ] -> Resetting Train Transfert !!!");
      RestartTrainTransfer(loop.readPosition);
      LOG4CXX_INFO(BackupLog(), "Train Backup RESTARTED ...");
      continue;
    }
    // A short block ends the reading and its bytes are not pushed. Whether that is an error
    // depends on the reply: a new one if there is one, otherwise the last one stored. With 200 or
    // 226 the status stays good, and EndOfJob checks that enough fields were written.
    if (got < loop.blockSize) {
      if (got == 0) LOG4CXX_INFO(BackupLog(), "Insufficient data received, 0 byte, end of stream assumed");
      else LOG4CXX_WARN(BackupLog(), "Insufficient data received, " << got << " bytes");
      int code = 0;
      if (m_client->PollControlReply(code)) ComputeResponse(code, loop.reply);
      else code = loop.reply.code;
      if (code != 200 && code != 226) {
        job.xStatus.SetCode(Code(XStatus_ClipNotFound));
        FetchServerLastError(job.xStatus);
      }
      break;
    }

    // A full block: the previous one must be written first.
    while (!loop.writer->WaitWriteDone()) {
      if (loop.reply.endOfStream || loop.serverAbort != 0) continue;
      // The first reply after NOOP may be the end of the transfer: it is
      // classified here, not skipped.
      int code = 0;
      if (!m_client->PollControlReply(code) && !m_client->SendCommand("NOOP\r\n", code)) continue;
      if (code <= 0) continue;
      ComputeResponse(code, loop.reply);
      if (!job.source.isTrain) {
        if (loop.reply.code != 200) {
          job.xStatus.SetCode(Code(XStatus_ClipNotFound));
          FetchServerLastError(job.xStatus);
        } else if (loop.reply.endOfStream) {
          LOG4CXX_INFO(CoreLog(), "End of stream, ret 226 received from Ovx at NOOP time");
        }
      } else if (loop.reply.endOfStream || loop.reply.code != 200) {
        if (++loop.restarts >= kMaxTrainRestarts) {
          job.xStatus.SetCode(Code(XStatus_ClipNotFound));
          FetchServerLastError(job.xStatus);
        } else {
          LOG4CXX_WARN(BackupLog(), Id(job) << " Asynchronous Message Reply Received -> Resetting Train Transfert !!!");
          RestartTrainTransfer(loop.readPosition);
          loop.reply = ReplyState{};
        }
      }
    }
    // blockCount covers the blocks accepted before this one, so side files are first attempted
    // while the second block is being handled.
    if (loop.blockCount >= 1) GenerateRequestedSideFiles(job);
    const uint32_t range = md._OvxFldOut - m_startField;
    auto remaining = [&] {
      if (!job.source.isTrain) return 0;
      // The comparison comes first because the subtraction is unsigned. With start 1000, OUT 1400
      // and 300 written, 100 fields remain; past the OUT the answer is 0.
      return m_startField + loop.written <= md._OvxFldOut ? static_cast<int32_t>(md._OvxFldOut - loop.written - m_startField)
                                                          : 0;
    };
    // One earlier block has been accepted and the wait above has ended, so the job is reported as
    // starting now. A clip that ends sooner gets this report from EndOfJob, which looks at
    // firstBlockReported.
    if (loop.blockCount == 1) {
      ReportJobStatus(JobEvent::kStarting, 0);
      if (auto* n = GetNotificationHandler()) {
        n->RequestSourceMetadata();
        n->RequestDestinationMetadata();
        n->SendReport(job, reporting::CJobNotificationHandler::kStart, *m_handler);
      }
      loop.firstBlockReported = true;
    } else if (loop.blockCount >= 2) {
      ReportJobStatus(JobEvent::kProgress, remaining());
      if (auto* n = GetNotificationHandler()) n->SendReport(job, reporting::CJobNotificationHandler::kProgress, *m_handler);
    }
    loop.written = loop.Written();
    // A long-GOP group cut at the OUT is finished first.
    loop.keepGoing = loop.written < range || !loop.writer->IsDisplayOrderComplete();

    // Blocks are released here because the writer has finished its request and is not reading
    // samples.
    loop.navigator->Flush();
    BlockPtr wrapped = COvxBlockWrapper::Wrap(block);
    block.reset();
    try {
      if (loop.navigator->PushBlock(wrapped.get()) != 0)
        throw CQvnError(XStatus_BackupTimeout, Id(job) + " BAVD Initialization FAILED !!!");
      // The navigator owns the block from here on. If it was refused, or an exception was thrown,
      // this line is not reached and the wrapper frees the block itself.
      wrapped.release();
      loop.badBlocks = 0;
    } catch (const QvnBackup::BadBlockError& e) {
      LOG4CXX_WARN(BackupLog(), e.what());
      if (++loop.badBlocks >= kMaxBadBlocks)
        throw CQvnError(XStatus_BadBlock, Id(job) + " " + e.what() + " - TOO MANY RETRIES !!");
      // A transfer the server ended is not opened again.
      if (loop.serverAbort != 0) ThrowServerAbort(job, loop.serverAbort);
      LOG4CXX_ERROR(BackupLog(), Id(job) << " " << e.what());
      // Reading resumes at the field the navigator expected, so the gap is fetched again instead
      // of being skipped. The refused block is not counted, and the reply state is cleared for the
      // new transfer.
      loop.readPosition = e.ExpectedField();
      m_client->CloseClip(!loop.reply.endOfStream);
      loop.reply = ReplyState{};
      Sleep(100);
      if (int rr = m_client->OpenClipFile(kFtpTransferRetrieve, loop.readPosition, kFtpSeekSite); rr != 0)
        throw CQvnError(XStatus_ClipNotFound, " OvxFtpClient::OpenOvxClip() returned " + std::to_string(rr));
      job.rates.lastBlockFrameRate = 0;
      job.rates.lastBlockMegabyteRate = 0;
      continue;
    }

    if (!loop.firstFieldReached) {
      uint32_t field = m_startField;
      int32_t s = loop.navigator->Seek(field);
      // Reading opened early (a preroll) before the clip's first field: the
      // clip's first field is where reading starts.
      const uint32_t first = loop.navigator->GetFirstField();
      if (s == 3 && m_startField < first && first <= job.metaDataHandler._OvxFldIn) {
        LOG4CXX_INFO(BackupLog(), Id(job) << " Start field [" << m_startField << "] before the clip, starting at [" << first << "]");
        m_startField = field = first;
        s = loop.navigator->Seek(field);
      }
      // The block stays in the navigator and the next one is read, without raising blockCount or
      // requesting a write. The read position still moves on, so that a restart would continue
      // after this block.
      if (s == 4) {
        LOG4CXX_INFO(BackupLog(), "Need more blocks to go to the first requested field");
        loop.readPosition = loop.navigator->GetEndField();
        continue;
      }
      if (s != 0)
        throw CQvnError(XStatus_BadBlock,
                        Id(job) + " Start field " + std::to_string(m_startField) + " not found in the blocks");
      loop.firstFieldReached = true;
      // Runs once per job, guarded by firstFieldReached; until then there is no output file and no
      // writer thread.
      SetupWriting(job, loop);
    }
    loop.readPosition = loop.navigator->GetEndField();
    if (job.xStatus.IsError()) break;
    ++loop.blockCount;
    // The last argument is false while the backup runs; EndOfJob makes the same call with true and
    // the final count.
    for (QUORVANE_DESTINATION& d : job.Dests) d.HandleNleImplementation(nullptr, static_cast<int32_t>(loop.written), false);
    DoProcessRateControl(loop.blockSize);
    if (job.xStatus.IsError()) break;
    if (!loop.keepGoing) {
      // The last look for an update: one coming after it is refused, not lost.
      std::lock_guard lock(m_lock);
      m_updatesClosed = true;
    }
    // A wait of 0 merely polls the event. Where the loop is about to stop, the flag above was set
    // first, so an update accepted before it is still picked up here.
    if (m_updateEvent.Wait(0) == qvn::platform::WaitStatus::Signaled && UpdateJobLimits(job, loop.written)) {
      loop.target->SetDuration(static_cast<int32_t>(md._OvxShortOut - md._OvxShortIn));
      for (QUORVANE_DESTINATION& d : job.Dests) d.metadataHandler.FinaliseMetadata();
    }
    // The limit is counted from m_startField: 400 for start 1000 and OUT 1400. After a cancel it
    // is 0.
    loop.writer->RequestWrite(loop.cancelSeen ? 0 : md._OvxFldOut - m_startField);
    const int cur = loop.currentStamp;
    loop.stamps[cur] = std::chrono::steady_clock::now();
    job.SetProgressInfo(QvnBackup::BackupProgressPercent(loop.written, md._OvxFldOut, m_startField, md._OvxShortIn, day),
                        static_cast<int32_t>(loop.written));
    // Statistics.
    const double b = Seconds(loop.stamps[1 - cur], loop.stamps[cur]);
    const double t = Seconds(loop.loopStart, loop.stamps[cur]);
    const double n = static_cast<double>(loop.written - loop.previousWritten);
    const bool progressive = md.GetClipInfo().m_nProgressive != 0;
    const double mb = static_cast<double>(loop.blockSize / 1048576);
    if (b > 0) {
      // Rates are in frames: two fields make an interlaced frame, so 50 fields in one second are
      // 25 frames a second, but 50 if the material is progressive.
      job.rates.lastBlockFrameRate = progressive ? n / b : n / (2 * b);
      job.rates.lastBlockMegabyteRate = mb / b;
    }
    if (t > 0) {
      job.rates.averageFrameRate = progressive ? loop.written / t : loop.written / (2 * t);
      job.rates.averageMegabyteRate = mb * loop.blockCount / t;
    }
    if (b > 2.0 || readSeconds > 1.0)
      LOG4CXX_WARN(BackupLog(), Id(job) << " Last write operation was slow " << static_cast<int64_t>(b * 1000) << " ms [Read Block: "
                                  << static_cast<int64_t>(readSeconds * 1000) << " / Nb fields: " << n << " ]");
    loop.currentStamp = 1 - cur;
  }
  // Reached when enough was written before a short read could raise the stored abort; the job
  // fails all the same.
  if (loop.serverAbort != 0 && job.xStatus.IsOk()) ThrowServerAbort(job, loop.serverAbort);
  if (job.source.isTrain || !job.xStatus.IsOk() || loop.cancelSeen) return;
  // A reply the server sent on the control connection while the data went on
  // may be unread when the loop ends: the client took it as the data ended
  // (ahead of the end of transfer reply), or it waits behind the last block.
  // Either is an error of the whole transfer, however the two connections
  // were scheduled.
  int code = m_client->TransferErrorReply();
  if (code == 0 && !loop.reply.endOfStream) {
    // A reply still unread comes ahead of the answer to this NOOP.
    if (!m_client->SendCommand("NOOP\r\n", code) || code <= 0) return;
    ComputeResponse(code, loop.reply);
    if (code == 200 || code == 226) return;
  }
  if (code != 0)
    throw CQvnError(XStatus_ClipNotFound, Id(job) + " Asynchronous Message Reply Received [" + std::to_string(code) +
                                              "] as the data ended -> CANCELLING TRANSFER !!! ");
}

namespace {

// The media a failed destination wrote, unless it keeps what was written.
void RemoveFailedMedia(QUORVANE_JOB& job) {
  for (QUORVANE_DESTINATION& d : job.Dests) {
    // Clips on a server are left alone, as are destinations that did not fail or that keep what
    // they have.
    if (!d.MustRemoveFailedMedia() || d.bDestIsClip) continue;
    const std::string path = d.szMediaPath.LocalFile();
    if (path.empty()) continue;
    std::error_code ec;
    // Errors go into ec, so a missing file or a failed removal neither throws nor stops the
    // others. The removal is logged when it succeeded.
    if (std::filesystem::is_regular_file(path, ec) && qvn::platform::RemoveBelowRoot(path, ec))
      LOG4CXX_INFO(BackupLog(), Id(job) << " Failed media removed [" << path << "]");
  }
}

}  // namespace

// Order matters: the writer thread is stopped first so that the count is final, then the writers
// close, then failed media is removed, and the connections close before the last report. The job
// arrives here finished, failed or cancelled.
void COvxGbProcBackup::EndOfJob(QUORVANE_JOB& job, Loop& loop) {
  {
    std::lock_guard lock(m_lock);
    // Repeated here because RunLoop may have ended by a break or an exception without setting it.
    m_updatesClosed = true;
  }
  CQvnMetadataHandler& md = job.metaDataHandler;
  if (loop.writer) {
    try {
      loop.writer->Stop();
    } catch (const CQvnError& e) {
      LOG4CXX_ERROR(BackupLog(), e.GetMessage());
      // An error from stopping the writer does not replace an earlier code; its message is added
      // either way.
      if (job.xStatus.IsOk()) job.xStatus.SetCode(Code(e.GetCode()));
      job.xStatus.AppendMessage(e.GetMessage());
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(BackupLog(), e.what());
      if (job.xStatus.IsOk()) job.xStatus.SetCode(Code(XStatus_ProcessingError));
      job.xStatus.AppendMessage(e.what());
    }
  }
  const uint32_t written = loop.Written();
  job.SetProcessedFields(m_startField, written);
  if (loop.cancelSeen || IsCancelled()) {
    LOG4CXX_ERROR(BackupLog(), "Cancel event received, job was canceled by user");
    // A cancel takes precedence over whatever code the job had before.
    job.xStatus.SetCode(Code(XStatus_Cancelled));
    job.xStatus.AppendMessage("Cancel event received, job was canceled by user");
  }
  // Destinations that failed and keep nothing lose their media as the writers close.
  if (loop.target) loop.target->CloseWriters();
  if (loop.writerStarted) RemoveFailedMedia(job);
  const uint32_t day = FieldsPerDay(job);
  if (job.xStatus.IsOk()) {
    // Catches a transfer that ended early without an error: start 1000, OUT 1400 and 398 fields
    // written fall short of 400.
    if (written < md._OvxFldOut - m_startField) {
      LOG4CXX_ERROR(BackupLog(), "ProcessedFields(" << written << " ) < out(" << md._OvxFldOut << " ) - in(" << m_startField
                                              << ") (without errors) !");
      job.xStatus.SetCode(Code(XStatus_ClipNotFound));
    }
    ++loop.blockCount;
    job.SetProgressInfo(QvnBackup::BackupProgressPercent(written, md._OvxFldOut, m_startField, md._OvxShortIn, day),
                        static_cast<int32_t>(written));
    if (!loop.firstBlockReported) ReportJobStatus(JobEvent::kStarting, 0);
    int32_t remaining = 0;
    // The comparison guards the unsigned subtraction: past the OUT, remaining stays 0.
    if (job.source.isTrain && md._OvxFldOut >= written + m_startField)
      remaining = static_cast<int32_t>(md._OvxFldOut - written - m_startField);
    ReportJobStatus(JobEvent::kProgress, remaining);
    if (auto* n = GetNotificationHandler()) n->SendReport(job, reporting::CJobNotificationHandler::kProgress, *m_handler);
    GenerateRequestedSideFiles(job);
  }
  if (m_client) {
    // An end of transfer already taken from the control connection leaves
    // nothing to abort and no end reply to wait for; after a failure, the
    // commands sent during the transfer may have taken its replies too. The
    // control connection then goes first so that closing the data connection
    // waits for nothing.
    if ((loop.reply.endOfStream || job.xStatus.IsError()) && m_client->IsDataConnected())
      m_client->CloseControlConnection();
    m_client->CloseClip(!loop.reply.endOfStream);
    m_client->CloseFtp(true, false);
  }
  for (QUORVANE_DESTINATION& d : job.Dests) {
    if (d.metadataHandler.HasClipInfo()) d.metadataHandler.UpdateClipInfo(8, 0);
    if (d.metadataHandler.IsEnabled() && !d.metadataHandler.GenerateIfRequested())
      d.xStatus.SetCode(Code(XStatus_MetadataWriteFailed));
  }
  const double t = Seconds(loop.loopStart, std::chrono::steady_clock::now());
  // After the end there is no last block to give a rate for, and -1 says so; the averages cover
  // the whole run.
  job.rates.lastBlockFrameRate = -1.0;
  job.rates.lastBlockMegabyteRate = -1.0;
  if (t > 0) {
    job.rates.averageFrameRate = md.GetClipInfo().m_nProgressive != 0 ? written / t : written / t * 0.5;
    job.rates.averageMegabyteRate = static_cast<double>(loop.blockSize / 1048576) * loop.blockCount / t;
  }
  for (QUORVANE_DESTINATION& d : job.Dests) d.HandleNleImplementation(nullptr, static_cast<int32_t>(written), true);
  LOG4CXX_INFO(BackupLog(), Id(job) << " job's done: Job->xStatus=[" << static_cast<int32_t>(job.xStatus.GetCode()) << "]");
  ReportJobStatus(JobEvent::kFinalizing, 0);
  LOG4CXX_INFO(BackupLog(), Id(job) << " ---COMPLETED--- : returns [" << static_cast<int32_t>(job.xStatus.GetCode()) << "]");
  // Taken down from user to used: the writer reads through loop.samples and feeds the target, and
  // samples points into the navigator, so the navigator goes last.
  loop.writer.reset();
  loop.target.reset();
  loop.samples = nullptr;
  loop.navigator.reset();
}

void AddBackupProcessor(JobProcessorTable& table, BackupProcessorOptions options) {
  // The options are captured by copy, so they remain valid after this function returns. The
  // processor is created with new and returned as a bare pointer, which the caller must take over.
  table[QvnJobType::kBackup] = [options](COvxGbJobHandler& handler) -> COvxGbJobProcessor* {
    return new COvxGbProcBackup(&handler, options);
  };
}
