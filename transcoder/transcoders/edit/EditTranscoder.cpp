/*
 * Renders an edit as a job's source. Initialize makes a mixer and a smart transcoder around it,
 * lets the EDL or the playlist parser fill the edit through the smart transcoder, and writes the
 * resulting limits to the job. Start then makes the smart transcoder the mixer's observer and
 * clock and begins the render; Stop takes this apart and releases both objects. The smart
 * transcoder is made with a raw pointer to the mixer, so it is released first.
 */
#include "transcoder/transcoders/edit/EditTranscoder.h"

#include <ctime>
#include <filesystem>
#include <utility>

#include "jobs/model/QvnJob.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "mmemixer/editreaders/PlstFileParser.h"
#include "mmemixer/editreaders/VrkEdlParser.h"
#include "mmemixer/playlist/MMEEditMixer.h"
#include "mmemixer/playlist/MMEPlaylistMixerConfig.h"
#include "toolbox/xmlpp/xmlpp.h"
#include "transcoder/transcoders/TranscodersLog.h"

namespace {

constexpr int kStateDumpRender = 7;

std::string Id(const QUORVANE_JOB& job) { return "[" + std::to_string(job.jobId) + "]"; }

std::string SourcePath(const QUORVANE_JOB& job) {
  return job.source.path.GetLocalPath();
}

}  // namespace

// The edit-render settings the mixer library keeps.
const char* const CQvnEditTranscoder::kMixerConfig = kEditRenderPlaylistMixerConfig;

bool IsEdlEdit(const QUORVANE_JOB& job) {
  if (QUORVANE_JOB::IsVrkEdlText(job.edlText)) return true;
  const std::string name = job.source.path.GetFileName();
  const auto dot = name.rfind('.');
  return dot != std::string::npos && name.compare(dot, std::string::npos, ".xml") == 0;
}

// Carried EDL text goes before the source file, the same choice Initialize makes when it parses. A
// playlist is answered with kAsEdit without being opened.
qvn::media::EditPictureFormat CQvnEditTranscoder::SourcesTargetFormat(const QUORVANE_JOB& job) {
  if (!IsEdlEdit(job)) return qvn::media::EditPictureFormat::kAsEdit;
  if (QUORVANE_JOB::IsVrkEdlText(job.edlText)) return CVrkEdlParser::SourcesTargetFormat(job.edlText, nullptr);
  return CVrkEdlParser::SourcesTargetFormat({}, SourcePath(job).c_str());
}

CQvnEditTranscoder::CQvnEditTranscoder(qvn::media::EditPictureFormat targetFormat, MixerMaker makeMixer, std::shared_ptr<CSplicerLoader> splicer)
    : m_targetFormat(targetFormat), m_makeMixer(std::move(makeMixer)), m_splicer(std::move(splicer)) {}

// Left to the members alone, m_mixer would go before m_smart (reverse order of declaration);
// Destroy releases them the other way round.
CQvnEditTranscoder::~CQvnEditTranscoder() { Destroy(); }

void CQvnEditTranscoder::Destroy() {
  std::lock_guard lock(m_lifeLock);
  // Start registers m_smart as an observer, so the mixer has to forget it before it is deleted.
  if (m_mixer) m_mixer->RemoveAllObservers();
  m_smart.reset();
  m_mixer.reset();
}

int CQvnEditTranscoder::Initialize(QUORVANE_JOB& job, VrkCommon::IReportHandler* report) {
  const std::string source = SourcePath(job);
  // A metadata path the job already has is kept. Otherwise it is the source's name with a new
  // extension: /m/black.plst gives /m/black.vrk.xml. An EDL carried as text without a source path
  // leaves it empty.
  if (job.source.xmlMetadataPath.empty() && !source.empty())
    job.source.xmlMetadataPath = CSourceFile::Derived(std::filesystem::path(source).replace_extension(".vrk.xml").string());
  job.graphicalSource.fillAndKeyEncoding = 0;

  // Outside the block below because Destroy takes m_lifeLock itself and a std::mutex cannot be
  // locked twice by one thread.
  Destroy();
  {
    std::lock_guard lock(m_lifeLock);
    m_mixer = m_makeMixer ? m_makeMixer() : std::make_unique<CMMEEditMixer>(kMixerConfig);
    m_smart = std::make_unique<CSmartPlstTranscoder>(static_cast<IMMEEditMixer*>(m_mixer.get()), report, m_splicer);
  }
  m_smart->SetAbort(false);

  int videoSystem = 3;
  if (IsEdlEdit(job)) {
    CVrkEdlParser parser(m_targetFormat, m_smart.get());
    if (QUORVANE_JOB::IsVrkEdlText(job.edlText)) parser.ParseXML(job.edlText);
    else parser.Parse(source.c_str());
    // Read before the error test, so IsTimeline follows the document even when the parser refuses
    // it.
    m_timeline = parser.m_timeline != 0;
    if (parser.m_error != 0) {
      job.xStatus.SetCode(XStatus_EditNotRendered);
      job.xStatus.AppendMessage(parser.m_errorText);
      LOG4CXX_ERROR(qvn::transcoders::Logger(), Id(job) << " Vrk EDL Parser returned an error: " << parser.m_errorText
                                                        << " [" << parser.m_error << "]");
      return parser.m_error;
    }
    videoSystem = parser.m_videoSystem;
  } else {
    CPlstFileParser parser(m_smart.get());
    parser.Parse(source.c_str());
    videoSystem = m_mixer->GetVideoSystem();
  }

  const VrkTbx::VideoSystem vs = VrkTbx::ClampVideoSystem(videoSystem);
  CTimeCode startTc;
  m_mixer->MixerTimeToTimeCode(&startTc, 0.0);
  const uint32_t start = startTc.IsValid() ? startTc.GetFieldCount() : 0;
  double length = m_mixer->GetDuration();
  const double smart = m_smart->GetSmartDuration();
  // The longer of the two lengths counts; the 0.0 given without the library leaves the mixer's
  // own.
  if (length < smart) length = smart;
  const CTimeCode durationTc = TcFromMilliseconds(length, vs, false);
  uint32_t duration = durationTc.IsValid() ? durationTc.GetFieldCount() : 0;
  // An edit to which nothing was added ends here: its length is 0, or its timecode is not valid.
  if (duration == 0) {
    m_duration = 0;
    job.xStatus.SetCode(XStatus_EditNotRendered);
    LOG4CXX_ERROR(qvn::transcoders::Logger(), Id(job) << " CQvnEditTranscoder::Initialize the edit is empty");
    return 1;
  }
  // Called before the halving below, since the job's limits are in fields while m_duration is in
  // frames. At system 3, 2000 ms are 100 fields: the out point is start + 100 and m_duration 50.
  // At system 6 the 100 stay 100.
  SetEditLimits(job, start, duration, videoSystem);
  if (videoSystem < 6) duration >>= 1;
  m_duration = duration;
  return 0;
}

void CQvnEditTranscoder::SetEditLimits(QUORVANE_JOB& job, uint32_t start, uint32_t duration, int videoSystem) {
  const auto in = static_cast<int32_t>(start);
  const auto out = static_cast<int32_t>(start + duration);
  job.ShortIn().SetFieldCount(in);
  job.ShortOut().SetFieldCount(out);
  job.ProtectIn().SetFieldCount(in);
  job.ProtectOut().SetFieldCount(out);
  job.videoSystem = static_cast<uint8_t>(videoSystem);

  // A clip the job already has is changed in place and keeps its other values, such as its name;
  // one is added only when there is none, so GetClipInfo below has a clip to give.
  if (!job.metaDataHandler.HasClipInfo()) job.metaDataHandler.SetClipInfo(VrkMXFInfoEx());
  VrkMXFInfoEx& info = job.metaDataHandler.GetClipInfo();
  info.m_nVideoStandard = m_mixer->GetVideoResolution();
  info.m_nVideoSystem = videoSystem;
  info.m_nIn = in;
  info.m_nOut = out;
  if (info.GetClipInfoCount() == 0) info.AddClipInfo(VrkMXFClipInfo());
  VrkMXFClipInfo& clip = *info.GetClipInfo();
  clip.m_nShortIn = in;
  clip.m_nShortOut = out;
  clip.m_nOffsetTc = 0;
  // Systems from 6 up take the timecode system three below: 6 gives 3, and 3 stays 3.
  clip.m_nTcSystem = videoSystem < 6 ? videoSystem : videoSystem - 3;
  int dateSystem = 0;
  std::tm date{};
  // Only a clip without a date gets today's, at local midnight, with the edit's start as its
  // timecode. A dated clip keeps its timecode although m_nShortIn above has changed.
  if (clip.GetShortInLtc(&dateSystem, &date) < 0) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    clip.SetShortInLtc(videoSystem, &local, in);
    clip.SetShortInLtcOriginal(videoSystem, &local, in);
    clip.SetShortInUserTc(videoSystem, &local, in, 0);
    clip.SetShortInUserTcOriginal(videoSystem, &local, in, 0);
  }
  clip.m_byPrimaryTc = 0;
  clip.m_byOriginalPrimaryTc = 0;
}

// Sets nothing up, only tells whether Initialize has left its objects. After Stop both are gone
// and the answer is -2, while Start, which tests the mixer first, answers -1.
int CQvnEditTranscoder::InitializeMixer(QUORVANE_JOB&) {
  if (!m_smart) return -2;
  if (!m_mixer) return -1;
  return 0;
}

int CQvnEditTranscoder::Start(IMMEObserver* observer) {
  if (!m_mixer) return -1;
  if (!m_smart) return -2;
  if (m_smart->PrepareSmart(1) < 0) return -3;
  m_mixer->AddObserver(m_smart.get(), false);
  if (observer) m_mixer->AddObserver(observer, false);
  m_mixer->SetClock(m_smart.get());
  m_mixer->StartClock();
  // 0 and 2 let the render go on, all other results refuse it. The dump state is set only after
  // this test, so a refused start never asks for it.
  const int result = m_mixer->GotoStart();
  if (result != 0 && result != 2) return -3;
  m_mixer->SetState(kStateDumpRender);
  return 0;
}

void CQvnEditTranscoder::Stop() {
  if (!m_mixer || !m_smart) return;
  // Waiting and emptying are done without m_lifeLock, so SetMixerState can still get in from
  // another thread meanwhile; only the release of the two objects is locked.
  m_mixer->WaitForNoProcessing(-1);
  m_mixer->StopClock(1);
  m_mixer->EmptyPlaylist(true);
  m_mixer->RemoveAllObservers();
  std::lock_guard lock(m_lifeLock);
  m_smart.reset();
  m_mixer.reset();
}

// The lock is held through the call so that neither Stop nor Destroy deletes the mixer during it.
// After Stop this does nothing.
void CQvnEditTranscoder::SetMixerState(const int* state) {
  std::lock_guard lock(m_lifeLock);
  if (m_mixer && state) m_mixer->SetState(*state);
}

void CQvnEditTranscoder::EnableSmartTarget(int moduleId, bool enable) {
  if (m_smart) m_smart->EnableSmartTarget(moduleId, enable);
}

int CQvnEditTranscoder::AdjustEncoderConfig(QUORVANE_JOB& job, xmlpp::Document& doc,
                                            QUORVANE_DESTINATION& destination) {
  return CQvnTranscoder::AdjustEncoderConfig(job, doc, destination);
}
