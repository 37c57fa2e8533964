/*
 * Answers the frame-target set-up's questions about a job from the job record and its clip info.
 * InitiatorJob wraps the record and builds one InitiatorDestination for each entry of job.Dests,
 * in the same order; destinations added later get no adapter. The wrapper settings are copied when
 * a destination adapter is built, while the other answers are read from the record at each call.
 * The adapters hold references, so the job has to outlive them. Where clip info is missing, the
 * getters that need it fall back to neutral values.
 */
#include "transcoder/processors/restore/JobInitiatorAdapters.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "jobs/model/QvnJob.h"

namespace qvn::restore {
namespace {

// The extension set in the file settings wins over the one in the path. The result is either empty
// or lower case with a leading dot: "MOV" gives ".mov", and "/clips/A.MXF" gives ".mxf".
std::string LowerExtension(const QUORVANE_DESTINATION& d) {
  std::string ext = d.fileSettings.szExtension;
  if (ext.empty()) {
    const std::string& p = d.szPath;
    const auto dot = p.find_last_of('.');
    const auto slash = p.find_last_of("/\\");
    // A dot before the last separator belongs to a folder: "/v1.2/clip" has no extension. Both
    // kinds of slash count as separators.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ext = p.substr(dot);
  }
  // Going through unsigned char matters, as std::tolower is undefined for negative values, which
  // plain char can give for non-ASCII letters.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!ext.empty() && ext.front() != '.') ext.insert(ext.begin(), '.');
  return ext;
}

}  // namespace

qvn::media::WrapperType DestinationWrapperType(const QUORVANE_DESTINATION& d) {
  using qvn::media::WrapperType;
  // Relies on the order of the enum: values from kUnset upward are returned as they stand, and
  // lower ones leave the choice to the extension.
  if (d.fileSettings.targetFormat >= WrapperType::kUnset) return d.fileSettings.targetFormat;
  const std::string ext = LowerExtension(d);
  if (ext == ".mov") return WrapperType::kQuickTime;
  if (ext == ".mxf") return WrapperType::kMxfOp1a;
  if (ext == ".wav") return WrapperType::kWav;
  return WrapperType::kNone;
}

// Settings are a snapshot: a later change to the record's fileSettings does not reach m_settings.
// Audio bits and the audio limit are carried both as number and as text.
InitiatorDestination::InitiatorDestination(jobmodel::JobIoDestination& base) : m_base(base) {
  const QUORVANE_DESTINATION& d = base.Record();
  m_settings.nWrapperType = DestinationWrapperType(d);
  m_settings.nAudioBits = static_cast<int32_t>(d.fileSettings.audioBits.value);
  m_settings.sAudioBits = d.fileSettings.audioBits.text;
  m_settings.nMaxAudiosOut = static_cast<int32_t>(d.fileSettings.maxAudiosOut.value);
  m_settings.sMaxAudiosOut = d.fileSettings.maxAudiosOut.text;
  m_settings.asyncWriter = d.fileSettings.asyncWrite.value != 0;
  m_settings.singleAudioFile = d.fileSettings.singleAudioFile.value != 0;
  qvn::jobmodel::CopyWrapperOptions(d.fileSettings.wrapper, m_settings);
}

bool InitiatorDestination::IsReEncoding() const { return Record().IsTranscoding(); }
bool InitiatorDestination::IsOnOvxServer() const { return Record().bDestIsClip; }
std::pair<int, int> InitiatorDestination::GetViewSelection() const {
  return {Record().view3D, Record().viewIndex};
}

// False when the destination has no NLE processor, in which case root is left untouched.
bool InitiatorDestination::AppendNLEWriterInitialization(xmlpp::Element& root) {
  CVrkNLEProcessor* processor = Record().nleProcessor;
  return processor != nullptr && processor->AppendWriterInitialization(root, Record().nleReferenceIndex);
}

int InitiatorDestination::GetRecordedSuperMotion() const {
  const VrkMXFInfoEx* info = Record().metadataHandler.UnlockedClipInfo();
  return info == nullptr ? 1 : info->m_bySuperMotionCount;
}

// Without clip info the value is dropped silently, and GetRecordedSuperMotion goes on answering 1.
// The field is one byte wide, so nCount has to lie between 0 and 255.
void InitiatorDestination::SetRecordedSuperMotion(int nCount) {
  if (VrkMXFInfoEx* info = Record().metadataHandler.UnlockedClipInfo())
    info->m_bySuperMotionCount = static_cast<uint8_t>(nCount);
}

// The grabs set on this destination alone; those of the whole job come from InitiatorJob.
std::optional<jobio::AutoGrabSettings> InitiatorDestination::GetAutoGrabSettings() const {
  const auto& g = Record().autograb;
  if (!g) return std::nullopt;
  jobio::AutoGrabSettings s;
  s.sFolder = g->folder;
  s.sFileName = g->fileName;
  // Clamped before the cast, since -1 would otherwise become an interval of 4294967295 fields.
  s.nIntervalFields = g->intervalInFields < 0 ? 0u : static_cast<uint32_t>(g->intervalInFields);
  return s;
}

// Fills in nFields alone; the system, date and source that the clip hands back are discarded. A
// negative timecode counts as 0, and without a clip the result keeps its defaults.
jobio::QvnJobTimecode InitiatorDestination::GetShortInOriginal(bool bUserTc) const {
  jobio::QvnJobTimecode out;
  const VrkMXFInfoEx* info = Record().metadataHandler.UnlockedClipInfo();
  const VrkMXFClipInfo* clip = info == nullptr ? nullptr : info->GetClipInfo();
  if (clip == nullptr) return out;
  int system = 0, source = 0;
  std::tm date{};
  const int32_t tc = bUserTc ? clip->GetShortInUserTcOriginal(&system, &date, &source)
                             : clip->GetShortInLtcOriginal(&system, &date);
  out.nFields = tc < 0 ? 0u : static_cast<uint32_t>(tc);
  return out;
}

// m_base has to be built before the destinations, which keep references into it. The member order
// in the class ensures this, and also that the destinations are destroyed first.
InitiatorJob::InitiatorJob(QUORVANE_JOB& job) : m_job(job), m_base(job) {
  for (size_t i = 0; i < job.Dests.size(); ++i)
    m_dests.push_back(std::make_unique<InitiatorDestination>(m_base.Destination(i)));
}

int InitiatorJob::GetViewLayout() const {
  if (!m_job.metaDataHandler.HasClipInfo()) return 3;
  const VrkMXFInfoEx& info = m_job.metaDataHandler.GetClipInfo();
  // The video type is tested before the number of videos, so a clip of type 4 with several videos
  // answers 4 and not 2.
  if (info.m_nVideoType == 3) return 1;
  if (info.m_nVideoType == 4) return 4;
  return info.GetVideoCount() > 1 ? 2 : 3;
}

int InitiatorJob::GetSourceRecordedSuperMotion() const {
  return m_job.metaDataHandler.HasClipInfo() ? m_job.metaDataHandler.GetClipInfo().m_bySuperMotionCount : 1;
}

qvn::media::OvxVideoCodec InitiatorJob::GetServerCodec() const {
  return m_job.metaDataHandler.HasClipInfo() ? m_job.metaDataHandler.GetClipInfo().m_nVideoCodec
                                             : qvn::media::OvxVideoCodec::kNotSet;
}

// The pointers are borrowed: they stay owned by m_dests and are valid as long as this InitiatorJob
// lives.
std::vector<jobio::IInitiatorDestination*> InitiatorJob::GetInitiatorDestinations() {
  std::vector<jobio::IInitiatorDestination*> out;
  for (auto& d : m_dests) out.push_back(d.get());
  return out;
}

std::optional<jobio::AutoGrabSettings> InitiatorJob::GetAutoGrabSettings() const {
  if (!m_job.autograb) return std::nullopt;
  jobio::AutoGrabSettings s;
  s.sFolder = m_job.autograb->folder;
  s.sFileName = m_job.autograb->fileName;
  s.nIntervalFields = m_job.autograb->intervalInFields < 0 ? 0u : static_cast<uint32_t>(m_job.autograb->intervalInFields);
  return s;
}

// 0 stands for missing clip info and for an info without a clip as well as for a stored flag of 0.
int InitiatorJob::GetSourceTcFlag() const {
  if (!m_job.metaDataHandler.HasClipInfo()) return 0;
  const VrkMXFClipInfo* clip = m_job.metaDataHandler.GetClipInfo().GetClipInfo();
  return clip == nullptr ? 0 : clip->m_byPrimaryTc;
}

// Needs no HasClipInfo check, as the value sits in the handler itself and not in the clip info.
uint32_t InitiatorJob::GetExpectedInField() const { return m_job.metaDataHandler._OvxFldIn; }

uint32_t InitiatorJob::GetSourceFieldOffset() const {
  if (!m_job.metaDataHandler.HasClipInfo()) return 0;
  const VrkMXFClipInfo* clip = m_job.metaDataHandler.GetClipInfo().GetClipInfo();
  // A negative offset is reported as 0, so -50 gives 0 while 1500 stays 1500.
  return clip == nullptr || clip->m_nOffsetTc < 0 ? 0u : static_cast<uint32_t>(clip->m_nOffsetTc);
}

}  // namespace qvn::restore
