#include "transcoder/processors/grabfield/GrabFieldProcessor.h"

#include <log4cxx/logger.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <vector>

#include "formathandlers/handlers/FormatHandlerFactory.h"
#include "ftp/jobio/FilenameHandler.h"
#include "ftp/jobio/GrowingStreamWaiter.h"
#include "ftp/jobio/QvnError.h"
#include "jobs/handler/OvxJobAdapters.h"
#include "jobs/handler/ProcessorMedia.h"
#include "jobs/model/JobIoAdapters.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "toolbox/datetime/TcDate.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "transcoder/grabs/BitmapExtractor.h"
#include "transcoder/grabs/GrabFrameTarget.h"
#include "transcoder/grabs/OvxSamplesReader.h"
#include "transcoder/grabs/SamplesReaders.h"

namespace {

using VrkTbx::Log::GrabFieldLog;

std::string Id(const QUORVANE_JOB& job) { return "[" + std::to_string(job.jobId) + "]"; }

// convert pauses 1000 ms after each answer without a field, so six such answers hold the job for
// at least 6 s before it fails.
constexpr int kRpcAttempts = 6;
constexpr uint16_t kRpcTimeoutMs = 5000;

// Gives callers a clip entry they can read and write without a null check. An info without one
// gets an empty entry here, so the call can change the info.
VrkMXFClipInfo& ClipOf(VrkMXFInfoEx& info) {
  if (info.GetClipInfo() == nullptr) info.AddClipInfo(VrkMXFClipInfo());
  return *info.GetClipInfo();
}

// The system number is clamped before the lookup, because it comes from clip metadata and may be
// outside the known systems.
uint32_t FieldsPerDay(int system) { return TcGetFieldsPerDay(VrkTbx::ClampVideoSystem(system)); }

// The recorded end of a file's fields: its second OUT when set, else its OUT.
int64_t SecondOut(const VrkMXFInfoEx& info) {
  // "Set" means above the first field. With first field 100 and OUT 500, an end field of 0 gives
  // 500 and an end field of 480 gives 480.
  return info.m_nFileEndField > info.m_nFileFirstField ? info.m_nFileEndField : info.m_nOut;
}

std::string DateText(const TcDate& date) {
  TcDateParts p;
  date.GetDateTime(p);
  char text[64];
  std::snprintf(text, sizeof text, "%02dh%02dm%02ds%02d %02d/%02d/%04d", p.hours, p.minutes, p.seconds, p.frames, p.day,
                p.month, p.year);
  return text;
}

// The day of a calendar date as a count of days since 1970.
uint64_t DaysOf(const std::tm& date) {
  // Works on a copy because timegm normalises its argument. The time of day is replaced by noon
  // UTC, so the division yields the calendar day whatever hour was stored: 2 January 1970 is
  // 129600 s, which gives 1. Dates before 1970, including a zeroed tm, give 0 instead of wrapping
  // to a huge unsigned count.
  std::tm t = date;
  t.tm_hour = 12;
  t.tm_min = t.tm_sec = 0;
  const std::time_t s = timegm(&t);
  return s < 0 ? 0 : static_cast<uint64_t>(s) / 86400;
}

// Puts the IGrabRpc interface over an FTP client, so that InitTcGrabOvx does not depend on the
// client itself. It keeps a bare reference: the client must outlive it.
class ClientRpc : public IGrabRpc {
 public:
  explicit ClientRpc(COvxFtpClient& c) : m_c(c) {}
  bool HasRpcConnection() override { return m_c.HasRpcConnection(); }
  bool OpenRpc() override { return m_c.OpenRpcConnection(m_c.GetRpcPort()) == 0; }
  int16_t Tc2Field(uint8_t mode, char camera, const TcDate& date, uint32_t& field, uint16_t timeoutMs) override {
    return m_c.RpcTc2Field(mode, camera, date, field, timeoutMs);
  }
  // Uses the same client call as Tc2Field, through the overload that takes a field of the day
  // instead of a date.
  int16_t Field2Field(uint8_t mode, char camera, int32_t fieldOfDay, uint32_t& field, uint16_t timeoutMs) override {
    return m_c.RpcTc2Field(mode, camera, fieldOfDay, field, timeoutMs);
  }

 private:
  COvxFtpClient& m_c;
};

}  // namespace

// The returned object refers to the client without owning it, so the caller keeps the client alive
// for as long as it is used.
std::unique_ptr<IGrabRpc> MakeGrabRpc(COvxFtpClient& client) { return std::make_unique<ClientRpc>(client); }

COvxGbProcGrabField::COvxGbProcGrabField(COvxGbJobHandler* handler, GrabFieldOptions options)
    : COvxGbJobProcessor(handler), m_options(std::move(options)) {}

COvxGbProcGrabField::~COvxGbProcGrabField() = default;

// How many fields before the wanted one reading starts for XDCAM HD: 2 when progressive, 4 when
// interlaced, and 0 for other codecs. The result is capped at the offset so that going back never
// passes the start of the file. Interlaced, offset 10 gives 4 (start at 6), offset 3 gives 3
// (start at 0), and a negative offset gives 0.
int64_t COvxGbProcGrabField::Preroll(qvn::media::OvxVideoCodec codecType, bool progressive, int64_t offset) {
  if (codecType != qvn::media::OvxVideoCodec::kXdcamHd) return 0;
  const int64_t p = progressive ? 2 : 4;
  return p > offset ? (offset < 0 ? 0 : offset) : p;
}

// Sleeps while listening for a cancel: true means the cancel event was signalled, false that the
// time ran out. The wait option, when set, replaces the real wait.
bool COvxGbProcGrabField::WaitCancel(uint32_t milliseconds) {
  const auto r = m_options.wait ? m_options.wait(m_cancelEvent, milliseconds) : m_cancelEvent.Wait(milliseconds);
  return r == qvn::platform::WaitStatus::Signaled;
}

void COvxGbProcGrabField::DoProcessJob(QUORVANE_JOB* pJob) {
  QUORVANE_JOB& job = *pJob;
  m_closing.Set([this] {
    if (auto* n = GetNotificationHandler()) n->RequestTranscodingStatus();
    FinishJob();
  });
  // Declared outside the try block, so its scope also covers the error handling and the final
  // status report below.
  QvnJobHelpers::CallOnceGuard closing(m_closing);
  try {
    // The prefix test is case-sensitive; an address that does not match exactly is treated as a
    // local file.
    if (job.source.path.GetPath().compare(0, 6, "ftp://") == 0) ProcessFtpGrab(job);
    else ProcessFileGrab(job);
  } catch (const CQvnError& e) {
    // CQvnError brings its own status code, which is kept. A cancel raised inside convert also
    // arrives here, with an empty message. Exceptions caught by the next handler carry no code and
    // are all given XStatus_GrabWriteFailed.
    LOG4CXX_ERROR(GrabFieldLog(), e.GetMessage());
    job.xStatus.SetCode(static_cast<XStatusCode>(e.GetCode()));
    job.xStatus.AppendMessage(e.GetMessage());
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(GrabFieldLog(), e.what());
    job.xStatus.SetCode(XStatus_GrabWriteFailed);
    job.xStatus.AppendMessage(e.what());
  }
  // Drops a file handler that is still held, after an error or a single-picture decode. When the
  // handler was moved into a samples reader this does nothing.
  m_fileHandler.reset();
  // Progress is set to 100 after a failure too; the outcome is told by xStatus.
  job.SetProgressInfo(100, 1);
  ReportJobStatus(JobEvent::kFinalizing, 0);
}

// Announces the start of the grab. Callers run it after SetJpgTargets, when the destination names
// are settled. Without a notification handler the report is skipped, but the job handler still
// gets the starting event.
void COvxGbProcGrabField::StartNotification(QUORVANE_JOB& job) {
  if (auto* n = GetNotificationHandler()) {
    n->RequestSourceMetadata();
    n->RequestDestinationMetadata();
    n->SendReport(job, reporting::CJobNotificationHandler::kStart, *GetHandler());
  }
  GetHandler()->JobStatus(&job, JobEvent::kStarting, 0);
}

// Settles the output name of each destination, with the extension forced to .jpg whatever the job
// asked for. The used names are loaded from the member, passed to each naming call and stored
// back, so the calls share one list.
void COvxGbProcGrabField::SetJpgTargets(QUORVANE_JOB& job) {
  qvn::jobmodel::JobIoJob io(job);
  std::vector<std::string> used(m_usedFileNames.begin(), m_usedFileNames.end());
  const auto naming = qvn::jobio::UniqueNameOptions::FromSnapshot(GetHandler()->CurrentSettings());
  size_t i = 0;
  for (QUORVANE_DESTINATION& d : job.Dests) {
    d.fileSettings.szExtension = ".jpg";
    // The index i must advance in step with d, since the name is built on the adapter's view of
    // that same destination.
    qvn::jobio::FilenameHandler::BuildFullDestPath(io, 4, used, io.Destination(i++), naming);
  }
  m_usedFileNames.assign(used.begin(), used.end());
}

// ---- server clips and trains ----

void COvxGbProcGrabField::ProcessFtpGrab(QUORVANE_JOB& job) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point t0 = Clock::now();
  job.SetProgressInfo(0, 0);
  m_context = std::make_unique<OvxProcessorContext>(*this);
  COvxFtpInterface::Waiter waiter;
  if (m_options.wait) waiter = m_options.wait;
  auto iface = std::make_shared<COvxFtpInterface>(m_context->Context(), &m_context->JobStatus(), waiter);
  auto client = std::make_shared<COvxFtpClientEx>(
      iface, m_options.clientSettings ? m_options.clientSettings()
                                     : OvxJobSettings::FromSnapshot(GetHandler()->CurrentSettings()));
  // Runs before the connection is opened, so the hook can still change how the client connects.
  if (m_options.prepareClient) m_options.prepareClient(*client);
  using qvn::media::CodecMode;
  switch (job.codecMode) {
    case CodecMode::kMain: client->SetEssenceMode(Code(CodecMode::kMain)); break;
    case CodecMode::kAux: client->SetEssenceMode(Code(CodecMode::kAux)); break;
    case CodecMode::kLowRes:
      LOG4CXX_WARN(GrabFieldLog(), "Grab of low res codec not yet allowed, main codec selected");
      client->SetEssenceMode(Code(CodecMode::kMain));
      break;
    // Other modes leave the client's essence mode as it is.
    default: break;
  }
  const bool connected = client->JobConnectToOvx(0, job.source.path.GetPath());
  const Clock::time_point t1 = Clock::now();
  if (!connected || job.xStatus.IsError()) {
    // Fills in a general code when the connection failed without one; a more precise error already
    // in xStatus is kept.
    if (job.xStatus.IsOk()) job.xStatus.SetCode(XStatus_ServerConnectionFailed);
    LOG4CXX_ERROR(GrabFieldLog(), Id(job) << " Could not connect to the source clip");
    return;
  }
  ProcessorMedia::DownloadCClipAndInitMxfInfoEx(job, *client);
  if (job.xStatus.IsError()) {
    LOG4CXX_ERROR(GrabFieldLog(), Id(job) << " DownloadCClipAndInitMxfInfoEx() FAILED");
    return;
  }
  // Both calls follow the metadata download because they work from the clip information it fills
  // in.
  job.metaDataHandler.InitDestsClipInfo(&job);
  CQvnMetadataHandler::FormatDestinationPaths(&job);
  const Clock::time_point t2 = Clock::now();

  VrkMXFInfoEx& info = job.metaDataHandler.GetClipInfo();
  if (job.source.isTrain) {
    std::string path = job.source.path.GetPath();
    // Swaps the last four characters for the train's extension: "/clips/110A_NEWS.MXF" becomes
    // "/clips/110A_NEWS.TRN". This counts on a three-letter extension with its dot; a path under
    // four characters becomes just ".TRN".
    path = path.substr(0, path.size() >= 4 ? path.size() - 4 : 0) + ".TRN";
    job.source.path = CSourcePath::Formatted(path);
    // The whole address: the client takes a bare name for a server, and
    // keeps reading the clip first opened. The server is known already.
    client->OpenOvxClip(path, false);
    // The train's time conversions in InitTcGrabOvx pass this camera to the server, so it must be
    // set before that call.
    job.camera = ClipOf(info).m_cCamera;
  }

  {
    qvn::jobio::InterruptibleSleep sleep = qvn::jobio::InterruptibleSleepFor;
    if (m_options.trainSleep) sleep = m_options.trainSleep;
    auto waiter = qvn::jobio::CreateGrowingStreamWaiter(job.source.isTrain, std::move(sleep));
    // The field waited for is the job's IN, not the field to grab, which is unknown until
    // InitTcGrabOvx has run.
    waiter->WaitForInAvailable(static_cast<uint32_t>(job.metaDataHandler._OvxFldIn), static_cast<uint32_t>(info.m_nOut),
                               info.m_nProgressive != 0 ? 2 : 1, info.m_nVideoSystem);
  }

  ClientRpc rpc(*client);
  InitTcGrabOvx(job, rpc);
  if (job.xStatus.IsError()) return;  // cancelled while waiting for the train
  // From here fieldTc holds a resolved field number of the clip, no longer the request.
  const int64_t n = job.boundaries.fieldTc.GetFieldCount();
  // IN is inclusive and OUT exclusive: with IN 1000 and OUT 1048, field 1047 is accepted and 1048
  // refused. A train is not held to its OUT, because it is still growing and the value read
  // earlier may already be behind.
  if (n < info.m_nIn || (!job.source.isTrain && n >= info.m_nOut)) {
    std::ostringstream m;
    m << Id(job) << " Requested field " << n << " (system=" << static_cast<int>(job.videoSystem) << ") out of clip limits. ["
      << info.m_nIn << " , " << info.m_nOut << "]";
    throw CQvnError(XStatus_GrabSourceError, m.str());
  }
  const Clock::time_point t3 = Clock::now();
  // The job's video system wins; 0 means none was given, and the clip's own is used.
  const VrkTbx::VideoSystem system = VrkTbx::ClampVideoSystem(job.videoSystem != 0 ? job.videoSystem : info.m_nVideoSystem);
  // Moves from the clip's field numbers to timecode: with an offset of 2000, field 1004 becomes
  // 3004. A train's field is used without the offset. fieldTc takes the new value, while n keeps
  // the field number that the reader needs.
  const int64_t tcField = job.source.isTrain ? n : ClipOf(info).m_nOffsetTc + n;
  m_grabTc = CTimeCode(static_cast<unsigned>(tcField), system);
  job.boundaries.fieldTc.SetFieldCount(static_cast<int32_t>(tcField));

  // The names must be set before the grab, which copies the destination paths into its target.
  SetJpgTargets(job);
  StartNotification(job);
  GrabFromOvxClip(job, client, static_cast<uint32_t>(n));
  const Clock::time_point t5 = Clock::now();
  client->CloseClip(true);
  client->CloseFtp(true, false);
  const Clock::time_point t6 = Clock::now();
  auto s = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
  // The timings are logged after a grab that ran to its end; early returns and exceptions skip
  // them.
  LOG4CXX_INFO(GrabFieldLog(), "Overall time: " << s(t0, t6));
  LOG4CXX_INFO(GrabFieldLog(), "Connect time: " << s(t0, t1));
  LOG4CXX_INFO(GrabFieldLog(), "Metadata read: " << s(t1, t2));
  LOG4CXX_INFO(GrabFieldLog(), "Internal: " << s(t2, t3));
  LOG4CXX_INFO(GrabFieldLog(), "Block reading and Data Processing: " << s(t3, t5));
  LOG4CXX_INFO(GrabFieldLog(), "Termination: " << s(t5, t6));
}

void COvxGbProcGrabField::GrabFromOvxClip(QUORVANE_JOB& job, const std::shared_ptr<COvxFtpClient>& client, uint32_t field) {
  VrkMXFInfoEx& info = job.metaDataHandler.GetClipInfo();
  // Interlaced frames start on an even field, so 1005 becomes 1004 and 1004 stays. Progressive
  // sources keep the field as given.
  if (field % 2 == 1 && info.m_nProgressive == 0) --field;  // the first field of the frame
  const VrkMXFClipInfo& clip = ClipOf(info);
  COvxSamplesReader reader(client, clip.m_wClipNumber);
  reader.OpenAtField(field, 1, info.m_nVideoCodec, clip.m_nOffsetTc);
  GrabJobTarget target;
  target.jobId = static_cast<int>(job.jobId);
  target.videoType = info.m_nVideoCodec;
  target.standardCode = info.m_nVideoStandard;
  // The target position lies on the timecode scale, offset included, while the reader above is
  // opened at the bare field and receives the offset separately. Both must use the same offset to
  // mean the same picture.
  target.targetPosition = static_cast<uint32_t>(clip.m_nOffsetTc + static_cast<int64_t>(field));
  for (const QUORVANE_DESTINATION& d : job.Dests) target.destinations.push_back({d.szMediaPath.GetLocalPath(), nullptr, nullptr});
  target.makeDecoder = m_options.makeDecoder;
  CProcGrabGeneric::GrabFromReader([&] { return BuildGrabFrameTarget(target); }, reader);
  CheckPicturesWritten(job);
}

// Replaces the request in fieldTc with a field number of the clip or train. Trains need the server
// to convert a date or a time of day; clips are computed from their metadata. The result is not
// checked against IN and OUT here: ProcessFtpGrab does that. A cancel may come back as a normal
// return with xStatus set, so the caller must test it.
void COvxGbProcGrabField::InitTcGrabOvx(QUORVANE_JOB& job, IGrabRpc& rpc) {
  VrkMXFInfoEx& info = job.metaDataHandler.GetClipInfo();
  VrkMXFClipInfo& clip = ClipOf(info);
  QvnJob::Timecode& grab = job.boundaries.fieldTc;
  // Both parts of the request are read up front, because the branches below write their result
  // into the same object.
  const int32_t f = grab.GetFieldCount();
  const bool date = grab.HasValidDate();
  const uint32_t out = static_cast<uint32_t>(info.m_nOut);
  const std::string id = Id(job);

  // One conversion tried up to six times; true with the field once found.
  auto convert = [&](const std::function<int16_t(uint32_t&)>& call, const char* what, int16_t& last) -> bool {
    for (int attempt = 0; attempt < kRpcAttempts; ++attempt) {
      uint32_t field = 0;
      int16_t r = call(field);
      LOG4CXX_INFO(GrabFieldLog(), id << what << r << "] at loop #[" << attempt << "] and computed ulIn = [" << static_cast<int32_t>(field)
                             << "]");
      // An all-ones field means that no field was found. The attempt is repeated after a second,
      // unless the job is cancelled meanwhile.
      if (field == 0xFFFFFFFFu) {
        if (WaitCancel(1000)) {
          // Cancelling here returns false like running out of attempts; callers tell the two apart
          // by the status code before they raise a conversion error.
          job.xStatus.SetCode(XStatus_Cancelled);
          return false;
        }
        last = -1;
        continue;
      }
      // A field within 200 of the known OUT, or beyond it, is given time to be recorded. With OUT
      // 10000, field 9900 waits 100 ms and field 10500 waits 700 ms. The test on 200 keeps the
      // unsigned subtraction from wrapping on a very short recording.
      if (out >= 200 && field > out - 200) {
        const uint32_t wait = field - out + 200;
        LOG4CXX_INFO(GrabFieldLog(), id << " Close to the train head... wait for [" << wait << "] at loop #[" << attempt << "]");
        if (WaitCancel(wait)) throw CQvnError(XStatus_Cancelled, "");
      }
      last = r;
      // A field that came with a nonzero return code is discarded and the call repeated, without
      // the one-second pause.
      if (r == 0) {
        grab.SetFieldCount(static_cast<int32_t>(field));
        return true;
      }
    }
    return false;
  };

  if (job.source.isTrain && date) {
    LOG4CXX_INFO(GrabFieldLog(), id << " Grabbing a TRAIN using a DTC...");
    if (!rpc.HasRpcConnection() && !rpc.OpenRpc())
      throw CQvnError(XStatus_RpcConnectionFailed, id + " Could not open the RPC connection !!!");
    // A copy, since convert overwrites the field count in grab and the requested time is needed
    // again below for short IN.
    const TcDate requested = grab.Date();
    const uint8_t mode = job.timecodesType == 0 ? 1 : 0;
    int16_t last = -1;
    const bool found = convert(
        [&](uint32_t& field) {
          LOG4CXX_INFO(GrabFieldLog(), id << " trying to call RpcTc2Field for TCtoGrab [" << DateText(requested) << "] with Cam="
                                 << job.camera << " TCType=" << job.timecodesType);
          return rpc.Tc2Field(mode, job.camera, requested, field, kRpcTimeoutMs);
        },
        " RpcTc2Field returned [", last);
    // 10 is the cancel code; checking it first keeps a cancelled job from being reported as a
    // failed conversion.
    if (job.xStatus.GetCode() == 10) return;
    if (!found) throw CQvnError(XStatus_ClipInformationError, id + " Could not convert tc to field");
    job.boundaries.shortIn.SetFieldCount(static_cast<int32_t>(requested.GetFieldOfDay()));
    return;
  }
  if (job.source.isTrain && f != QvnJob::Timecode::kUndefined) {
    LOG4CXX_INFO(GrabFieldLog(), id << " Grabbing a TRAIN using a TOD...");
    if (!rpc.HasRpcConnection() && !rpc.OpenRpc())
      throw CQvnError(XStatus_RpcConnectionFailed, id + " Could not open the RPC connection");
    const CTimeCode tc(static_cast<unsigned>(f),
                       VrkTbx::ClampVideoSystem(clip.m_nTcSystem != 0 ? clip.m_nTcSystem : info.m_nVideoSystem));
    // The fallback to 25 guards the divisions below against zero. The text goes to the log alone:
    // 90125 frames at 25 per second read 01h00m05s00f. The server gets f itself.
    const uint32_t fps = static_cast<uint32_t>(tc.GetFramesPerSecond() > 0 ? tc.GetFramesPerSecond() : 25);
    const uint32_t frames = tc.GetFrameCount();
    char text[32];
    std::snprintf(text, sizeof text, "%02uh%02um%02us%02uf", frames / fps / 3600, frames / fps / 60 % 60, frames / fps % 60,
                  frames % fps);
    LOG4CXX_INFO(GrabFieldLog(), id << " Try to call RpcField2Tc for FieldTC= " << f << " = " << text);
    int16_t last = -1;
    // The mode is fixed at 1 here, whatever the job's timecode type, unlike the conversion of a
    // date.
    const bool found = convert([&](uint32_t& field) { return rpc.Field2Field(1, job.camera, f, field, kRpcTimeoutMs); },
                               " COvxGbProcGrabField::ProcessFtpGrab() : RpcField2Tc returned [", last);
    if (job.xStatus.GetCode() == 10) return;
    if (!found)
      throw CQvnError(XStatus_ClipInformationError,
                      id + " ERROR : RpcTc2Field returned [" + std::to_string(last) + "] ");
    return;
  }
  if (job.source.isTrain) {
    if (job.boundaries.shortIn.GetFieldCount() != -1) {
      LOG4CXX_INFO(GrabFieldLog(), id << " pJob->m_shortIn.GetFieldCount() [" << job.boundaries.shortIn.GetFieldCount()
                             << "] was provided and is taken as it is.");
      // A given short IN is already a field number of the train, so no conversion is asked of the
      // server.
      grab.SetFieldCount(job.boundaries.shortIn.GetFieldCount());
    } else {
      // Stays 500 fields behind the last known OUT: OUT 10000 gives 9500. On a recording so short
      // that this falls before IN, the limit check in ProcessFtpGrab refuses it.
      grab.SetFieldCount(static_cast<int32_t>(info.m_nOut) - 500);
      LOG4CXX_INFO(GrabFieldLog(), id << " Grabbing a TRAIN with no field requested --> grab the 'first' field of the train ["
                             << grab.GetFieldCount() << "]");
    }
    return;
  }
  if (date) {
    LOG4CXX_INFO(GrabFieldLog(), id << " Grabbing a CLIP using a DTC...");
    int system = 0, source = 0;
    std::tm day{};
    const int32_t tc = job.timecodesType == 1 ? clip.GetShortInUserTc(&system, &day, &source) : clip.GetShortInLtc(&system, &day);
    // Starts as a copy of the request, then takes the day and time of the clip's timecode, so the
    // difference counts fields between the two moments. At 50 fields per second, a request 2 s
    // after the reference gives 100, and IN 1000 leads to field 1100. A request before the
    // reference lands below IN and is refused by the caller.
    TcDate reference = grab.Date();
    reference.SetDays(DaysOf(day));
    reference.SetFieldOfDay(static_cast<uint32_t>(tc < 0 ? 0 : tc));
    const int64_t delta = static_cast<int64_t>(grab.Date().GetTotalFields()) - static_cast<int64_t>(reference.GetTotalFields());
    grab.SetFieldCount(static_cast<int32_t>(info.m_nIn + delta));
    return;
  }
  // Negative values of f are codes for a mark of the clip; anything else falls to the default case
  // as a field of the day.
  switch (f) {
    case QvnJob::Timecode::kShortRef:
      LOG4CXX_INFO(GrabFieldLog(), id << " Grabbing ShortRef because Job_Src_FieldTC was [-4]");
      grab.SetFieldCount(clip.m_nShortRef);
      return;
    case QvnJob::Timecode::kShortIn:
      LOG4CXX_INFO(GrabFieldLog(), id << " Grabbing ShortIn because Job_Src_FieldTC was [-2]");
      grab.SetFieldCount(clip.m_nShortIn);
      return;
    case QvnJob::Timecode::kShortOut:
      LOG4CXX_INFO(GrabFieldLog(), id << " Grabbing ShortOut because Job_Src_FieldTC was [-3]");
      // OUT is exclusive, so two fields are taken off to reach the last frame: short OUT 1036
      // gives 1034.
      grab.SetFieldCount(clip.m_nShortOut - 2);
      return;
    case QvnJob::Timecode::kUndefined:
      if (job.boundaries.shortIn.GetFieldCount() != -1) {
        LOG4CXX_INFO(GrabFieldLog(), id << " pJob->m_shortIn.GetFieldCount() [" << job.boundaries.shortIn.GetFieldCount()
                               << "] was provided and is taken as it is.");
        grab.SetFieldCount(job.boundaries.shortIn.GetFieldCount());
      } else {
        LOG4CXX_INFO(GrabFieldLog(), id << " Grabbing a CLIP with no field requested --> grab the ShortRef");
        grab.SetFieldCount(clip.m_nShortRef);
      }
      return;
    default: {
      LOG4CXX_INFO(GrabFieldLog(), id << " Grabbing a CLIP using TOD...");
      // Subtracting the offset turns a time of day into a field number; a result below IN means
      // the clip ran past midnight, so a day is added. With offset 4318974 and 4320000 fields per
      // day, field 10 gives -4318964, then 1036.
      int64_t n = static_cast<int64_t>(f) - clip.m_nOffsetTc;
      if (n < info.m_nIn) n += FieldsPerDay(info.m_nVideoSystem);
      grab.SetFieldCount(static_cast<int32_t>(n));
      return;
    }
  }
}

// ---- media files ----

void COvxGbProcGrabField::ProcessFileGrab(QUORVANE_JOB& job) {
  job.SetProgressInfo(0, 0);
  m_fileHandler.reset(CreateFormatHandler(job.source.path.GetLocalPath().c_str(), 3));
  if (m_fileHandler) {
    VrkMXFInfoEx filled;
    int fieldsPerFrame = 0;
    // Zero means the handler could describe the file; a description is required for the native
    // path, which computes positions from it.
    if (m_fileHandler->InitVrkDataEx(&filled, &fieldsPerFrame, 1, 0, nullptr) == 0) {
      ProcessNativeFileGrab(job, *m_fileHandler, filled);
      return;
    }
    // A file the handler opens but cannot describe (a size its server
    // targets do not take) is still a picture: its source plug-in decodes it.
    LOG4CXX_WARN(GrabFieldLog(), Id(job) << " The format handler cannot describe the file: grabbing through its source plug-in");
    m_fileHandler.reset();
  }
  // No handler: the media tool's source plug-in decodes the picture.
  if (!job.metaDataHandler.HasClipInfo()) job.metaDataHandler.SetClipInfo(VrkMXFInfoEx());
  SetJpgTargets(job);
  BitmapGrabJob grabJob;
  grabJob.jobId = job.jobId;
  grabJob.sourcePath = job.source.path.GetLocalPath();
  // The request is passed on unresolved, codes included; on this path no position is computed
  // before the extractor runs.
  grabJob.request = job.boundaries.fieldTc.GetFieldCount();
  if (job.boundaries.fieldTc.HasValidDate()) grabJob.requestDate = job.boundaries.fieldTc.Date();
  grabJob.dateMode = job.timecodesType == 1 ? 1 : 0;
  grabJob.grabTcSystem = job.videoSystem;
  grabJob.destinationExtension = ".jpg";
  if (!job.Dests.empty()) grabJob.destinationOutput = job.Dests.front().szMediaPath.GetLocalPath();
  // The extractor works on the job's own status, so its errors show up in xStatus without an
  // exception.
  grabJob.status = &job.xStatus;
  CBitmapExtractor extractor(m_options.sourceDecoders.get());
  // Stands in when no provider is configured, answering that no media information is available.
  const BitmapMediaInfoProvider none = [](const std::string&, BitmapMediaInfo&) { return false; };
  extractor.ProcessBitmapExtract(grabJob, m_options.mediaInfo ? m_options.mediaInfo : none,
                                 [this, &job] { StartNotification(job); });
}

void COvxGbProcGrabField::ProcessNativeFileGrab(QUORVANE_JOB& job, CFormatHandler& handler,
                                                const VrkMXFInfoEx& filled) {
  const std::string id = Id(job);
  job.metaDataHandler.SetClipInfo(filled);
  VrkMXFInfoEx& info = job.metaDataHandler.GetClipInfo();
  // Saved across the side-file load, which fills the same info and could replace the scan type the
  // handler found in the file itself.
  const int32_t progressive = info.m_nProgressive;
  VrkMXFInfoEx::LoadFromVrkMetadatasFile(job.source.xmlMetadataPath, job.source.path.GetLocalPath(), info,
                                         job.source.umId.empty() ? -1 : 0, job.source.umId,
                                         job.metaDataHandler.GetOptions().sideFiles);
  info.m_nProgressive = progressive;
  job.metaDataHandler.InitDestsClipInfo(&job);
  CQvnMetadataHandler::FormatDestinationPaths(&job);

  VrkMXFClipInfo& clip = ClipOf(info);
  const int64_t offset = clip.m_nOffsetTc;
  // H and E are the file's first field and its end on the timecode scale. With offset 4000, first
  // field 1000 and end 1048 they are 5000 and 5048. E may be below H when the recording crosses
  // midnight.
  const int64_t H = offset + info.m_nFileFirstField;
  int64_t E = offset + SecondOut(info);
  const int system = info.m_nVideoSystem;
  const int64_t day = FieldsPerDay(system);
  const bool progressiveSource = info.m_nProgressive != 0;
  QvnJob::Timecode& grab = job.boundaries.fieldTc;
  // The wanted position in fields from the start of the file; both branches below must set it
  // before the picture is read.
  int64_t O = 0;

  // Where the handler went: a long-GOP handler goes back to a frame the
  // decoding can start from.
  int64_t reached = -1;
  auto position = [&](int64_t at) {
    // Cleared on each try, so a second attempt does not keep the place reported by a failed one.
    reached = -1;
    return handler.GoToSrcFieldOffset(at, &reached) == 0;
  };

  if (grab.HasValidDate()) {
    const TcDate requested = grab.Date();
    int vs = 0, source = 0;
    std::tm date{};
    const int32_t tc = job.timecodesType == 1 ? clip.GetShortInUserTc(&vs, &date, &source) : clip.GetShortInLtc(&vs, &date);
    TcDate D = requested;
    D.SetDays(DaysOf(date));
    // Gives D the time of the file's first field, which may differ from the clip's IN: with a
    // timecode of 180000 at IN 1000 and a file starting at field 996, the result is 179996.
    D.SetFieldOfDay(static_cast<uint32_t>((tc < 0 ? 0 : tc) + H - info.m_nIn - offset));
    // Tested before the subtraction, so that O cannot start out negative.
    if (requested.GetTotalFields() < D.GetTotalFields())
      throw CQvnError(XStatus_GrabPositionInvalid, id + " Requested TC < TCIn !");
    O = static_cast<int64_t>(requested.GetTotalFields() - D.GetTotalFields());
    if (E - H < O) {
      throw CQvnError(XStatus_GrabPositionInvalid, id + "Requested field offset [" + std::to_string(O) +
                                                       "] out of file ! [" + std::to_string(E - H) + "]");
    }
    const uint32_t t = requested.GetFieldOfDay();
    LOG4CXX_INFO(GrabFieldLog(), id << " Going to SrcFieldOffset ulFldToGrabLegacy [" << O << "] = field to grab [" << t
                           << "] - ulInDTC [" << D.GetFieldOfDay() << "]");
    if (!position(O - Preroll(info.m_nVideoCodec, progressiveSource, O))) {
      LOG4CXX_WARN(GrabFieldLog(), "Failed to GoToSrcField ! Trying Legacy Field TC [ " << t << " ] ...");
      // Second try, from the time of day alone and without the date. A day is added when the file
      // starts at or after that time: with H 4319990, t 10 and 4320000 fields per day, O becomes
      // 20.
      O = static_cast<int64_t>(t) - H + (H >= static_cast<int64_t>(t) ? day : 0);
      if (!position(O - Preroll(info.m_nVideoCodec, progressiveSource, O)))
        throw CQvnError(XStatus_GrabPositionInvalid, "Failed to GoToSrcField( " + std::to_string(O) + " )");
    }
    m_grabTc = CTimeCode(static_cast<unsigned>(H + O), VrkTbx::ClampVideoSystem(system));
  } else {
    const int32_t f = grab.GetFieldCount();
    int64_t G;
    if (f == QvnJob::Timecode::kUndefined || f == QvnJob::Timecode::kShortRef) {
      // A short reference of 0 counts as not set; the middle of the file is then used.
      if (clip.m_nShortRef != 0) {
        G = offset + clip.m_nShortRef;
      } else if (H < E) {
        G = (H + E) / 2;
      } else if (day > 0) {
        LOG4CXX_WARN(GrabFieldLog(), id << "ShortIn before midnight, ShortOut after, no vrk.xml and we still try to find a shortref");
        // The file runs past midnight, so a day is added before halving and removed again if the
        // middle falls after midnight. With H 4319900, E 300 and 4320000 fields per day, the sum
        // halves to 4320100, which becomes 100.
        G = (H + E + day) / 2;
        if (G > day) G -= day;
      } else {
        G = H;
      }
    } else if (f == QvnJob::Timecode::kShortIn) {
      G = offset + clip.m_nShortIn;
    } else if (f == QvnJob::Timecode::kShortOut) {
      G = offset + clip.m_nShortOut - 2;
    } else {
      // A plain value is already on the file's timecode scale, so no offset is added.
      G = f;
      if (job.videoSystem == 0)
        LOG4CXX_WARN(GrabFieldLog(), id << " WARNING : no field system specified for TC conversion --> using clip's system...");
    }
    const VrkTbx::VideoSystem grabSystem = VrkTbx::ClampVideoSystem(job.videoSystem != 0 ? job.videoSystem : system);
    // Puts E and G on one line that starts at H, so the range test works across midnight. With H
    // 4319900, E 300 and G 100 they become 4320300 and 4320100, and O is 200. Both shifts must
    // come before the test.
    if (E < H) E += day;
    if (G < H) G += day;
    if (G < H || G >= E)
      throw CQvnError(XStatus_GrabPositionInvalid, id + " ERROR : Invalid field to grab, outside Clip In-Out.");
    if (job.xStatus.IsOk()) {
      O = G - H;
      grab.SetFieldCount(static_cast<int32_t>(G));
      if (!position(O - Preroll(info.m_nVideoCodec, progressiveSource, O)))
        throw CQvnError(XStatus_GrabPositionInvalid,
                        id + "ERROR : Invalid field to grab, outside Clip In-Out. [" + std::to_string(O) + "]");
    }
    // Brings a position past midnight back into the day, 4320100 to 100. If the day length were 0,
    // dividing by G + 1 leaves G unchanged and avoids a division by zero.
    m_grabTc = CTimeCode(static_cast<unsigned>(G % (day > 0 ? day : G + 1)), grabSystem);
  }

  SetJpgTargets(job);
  if (!job.xStatus.IsOk()) return;
  StartNotification(job);
  // These sources are decoded through a samples reader that runs up to the wanted field; the
  // others give their picture in a single read further down.
  if (info.m_nVideoCodec == qvn::media::OvxVideoCodec::kXdcamHd || info.m_nVideoType != 0) {
    int64_t start = O - Preroll(info.m_nVideoCodec, progressiveSource, O);
    if (info.m_nVideoCodec == qvn::media::OvxVideoCodec::kXdcamHd) {
      // The first sample read is the one the handler went to.
      if (reached >= 0 && reached <= start) start = reached;
      while (day > 0 && offset + start + info.m_nFileFirstField < 0) start += day;
    }
    // Ownership moves to the callee, which destroys the handler before it returns. The reference
    // named handler dangles from then on, so nothing after this call may use it.
    GrabFromFileReader(job, std::move(m_fileHandler), O, start);
    return;
  }
  int count = 0;
  BlockVideoInfo* videoInfo = nullptr;
  uint8_t* data = nullptr;
  // Reads from where position() left the handler, so no other read or seek may come between them.
  const int m = handler.GetNextVideoData(&count, &videoInfo, &data, nullptr, true);
  if (m != 0 || count < 1 || videoInfo == nullptr || data == nullptr)
    throw CQvnError(XStatus_GrabSourceUnreadable, id + " FAILED to GetNextVideoData[" + std::to_string(m) + "] !!");
  GrabRequest request;
  request.data = data;
  request.size = static_cast<uint32_t>(videoInfo[0].nSize);
  request.codecType = info.m_nVideoCodec;
  request.timeCode = m_grabTc;
  request.outputPath = job.Dests.front().szMediaPath.GetLocalPath();
  request.setupA = info.m_nVideoSystem;
  request.setupB = info.m_nVideoStandard;
  if (!GrabFieldDecode(job.xStatus, request))
    throw CQvnError(XStatus_GrabDecodeFailed, id + "  GrabFieldDecode FAILED !!");
}

// Both offset and start count fields from the beginning of the file; start is at or before offset,
// and the pictures between them are read on the way to the target.
void COvxGbProcGrabField::GrabFromFileReader(QUORVANE_JOB& job, std::unique_ptr<CFormatHandler> handler, int64_t offset,
                                             int64_t start) {
  VrkMXFInfoEx& info = job.metaDataHandler.GetClipInfo();
  const VrkTbx::VideoSystem system = VrkTbx::ClampVideoSystem(job.videoSystem != 0 ? job.videoSystem : info.m_nVideoSystem);
  // The samples are stamped on the file's timecode, as the field to grab is.
  const int64_t first = ClipOf(info).m_nOffsetTc + info.m_nFileFirstField;
  // With the first field at timecode 5000, offset 10 and start 6, samples are stamped from 5006
  // and the target is 5010. Negative values are raised to 0 because the timecode takes an unsigned
  // count.
  const int64_t from = first + (start < 0 ? 0 : start);
  CFileSamplesReader reader(std::move(handler), CTimeCode(static_cast<unsigned>(from < 0 ? 0 : from), system), info);
  GrabJobTarget target;
  target.jobId = static_cast<int>(job.jobId);
  target.videoType = info.m_nVideoCodec;
  target.standardCode = info.m_nVideoStandard;
  target.targetPosition = static_cast<uint32_t>(first + offset);
  for (const QUORVANE_DESTINATION& d : job.Dests) target.destinations.push_back({d.szMediaPath.GetLocalPath(), nullptr, nullptr});
  target.makeDecoder = m_options.makeDecoder;
  CProcGrabGeneric::GrabFromReader([&] { return BuildGrabFrameTarget(target); }, reader);
  CheckPicturesWritten(job);
}

void COvxGbProcGrabField::CheckPicturesWritten(QUORVANE_JOB& job) {
  // The generic grab ends quietly when its writers give up: a missing
  // picture is a failed grab, not a finished one.
  for (const QUORVANE_DESTINATION& d : job.Dests) {
    // Selects the form of exists that does not throw. A path that cannot be examined counts as
    // missing and ends in the same error as an absent picture.
    std::error_code ec;
    if (!std::filesystem::exists(d.szMediaPath.GetLocalPath(), ec))
      throw CQvnError(XStatus_GrabDecodeFailed, Id(job) + " No picture written to " + d.szMediaPath.GetLocalPath());
  }
}

void AddGrabFieldProcessor(JobProcessorTable& table, GrabFieldOptions options) {
  // The options are captured by copy, so they stay valid for as long as the table entry does. Each
  // call makes a new processor with its own copy.
  table[QvnJobType::kGrabField] = [options](COvxGbJobHandler& h) -> COvxGbJobProcessor* { return new COvxGbProcGrabField(&h, options); };
}
