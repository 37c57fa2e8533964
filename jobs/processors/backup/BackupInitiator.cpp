/*
 * Wraps a job record and its destination records in the interfaces through which the frame
 * target's writers are initialised. InitiatorJob builds one InitiatorDestination per record; each
 * copies the file settings into its own wrapper settings once, in its constructor, while the
 * getters read the record at the moment of the call. Writes go back through SetRecordedSuperMotion
 * and the NLE processor. Values a record lacks are answered with a neutral default instead of an
 * error.
 */
#include "jobs/processors/backup/BackupInitiator.h"

#include "jobs/model/QvnJob.h"
#include "mediavocab/codec/MediaCodes.h"

namespace QvnBackup {
namespace {

// Shared by the job and destination getters so that both treat the interval alike. A negative
// interval becomes 0, since a plain cast to the unsigned field would turn -1 into 4294967295.
qvn::jobio::AutoGrabSettings ToSettings(const std::string& folder, const std::string& name, int32_t interval) {
  qvn::jobio::AutoGrabSettings s;
  s.sFolder = folder;
  s.sFileName = name;
  s.nIntervalFields = interval < 0 ? 0u : static_cast<uint32_t>(interval);
  return s;
}

}  // namespace

qvn::media::OvxVideoCodec SourceVideoCodec(const QUORVANE_JOB& job) {
  // A record without a codec has no video data type either (it is read from
  // the codec): kNotSet stays.
  return job.metaDataHandler.GetClipInfo().m_nVideoCodec;
}

InitiatorDestination::InitiatorDestination(QUORVANE_DESTINATION& d, qvn::jobmodel::JobIoDestination& base)
    : m_d(d), m_base(base) {
  m_settings.nWrapperType = d.fileSettings.targetFormat;
  m_settings.nAudioBits = static_cast<int32_t>(d.fileSettings.audioBits.value);
  m_settings.sAudioBits = d.fileSettings.audioBits.text;
  m_settings.nMaxAudiosOut = static_cast<int32_t>(d.fileSettings.maxAudiosOut.value);
  m_settings.sMaxAudiosOut = d.fileSettings.maxAudiosOut.text;
  // The two switches are copied just when the record does not mark them as default; otherwise
  // m_settings keeps the value it was constructed with.
  if (!d.fileSettings.asyncWrite.isDefault) m_settings.asyncWriter = d.fileSettings.asyncWrite.value != 0;
  if (!d.fileSettings.singleAudioFile.isDefault) m_settings.singleAudioFile = d.fileSettings.singleAudioFile.value != 0;
  qvn::jobmodel::CopyWrapperOptions(d.fileSettings.wrapper, m_settings);
}

bool InitiatorDestination::IsReEncoding() const { return m_d.IsTranscoding(); }
bool InitiatorDestination::IsOnOvxServer() const { return m_d.bDestIsClip; }
std::pair<int, int> InitiatorDestination::GetViewSelection() const { return {m_d.view3D, m_d.viewIndex}; }
int32_t InitiatorDestination::GetCloseMode() const { return m_d.closeMode.GetCloseMode(); }
bool InitiatorDestination::AppendNLEWriterInitialization(xmlpp::Element& root) {
  CVrkNLEProcessor* processor = m_d.nleProcessor;
  return processor != nullptr && processor->AppendWriterInitialization(root, m_d.nleReferenceIndex);
}

int InitiatorDestination::GetRecordedSuperMotion() const {
  // A destination without clip information reads as 1, the same figure the job adapter gives as
  // its base super motion.
  const VrkMXFInfoEx* info = m_d.metadataHandler.UnlockedClipInfo();
  return info ? info->m_bySuperMotionCount : 1;
}

void InitiatorDestination::SetRecordedSuperMotion(int nCount) {
  // The count is stored in eight bits, so values from 0 to 255 survive the cast. Without clip
  // information the call has no effect.
  if (VrkMXFInfoEx* info = m_d.metadataHandler.UnlockedClipInfo()) info->m_bySuperMotionCount = static_cast<uint8_t>(nCount);
}

void InitiatorDestination::AdjustClipInfoForAllFrames() {}

bool InitiatorDestination::IsAvidCheckIn() const { return false; }

std::optional<qvn::jobio::AutoGrabSettings> InitiatorDestination::GetAutoGrabSettings() const {
  if (!m_d.autograb) return std::nullopt;
  return ToSettings(m_d.autograb->folder, m_d.autograb->fileName, m_d.autograb->intervalInFields);
}

qvn::jobio::QvnJobTimecode InitiatorDestination::GetShortInOriginal(bool) const { return {}; }

InitiatorJob::InitiatorJob(QUORVANE_JOB& job) : m_job(job), m_base(job) {
  size_t i = 0;
  // Record and base adapter are paired by position: the first record goes with
  // m_base.Destination(0). The destination list must therefore keep its order and size while these
  // adapters are in use.
  for (QUORVANE_DESTINATION& d : job.Dests) m_dests.push_back(std::make_unique<InitiatorDestination>(d, m_base.Destination(i++)));
}

int InitiatorJob::GetViewLayout() const {
  switch (m_job.metaDataHandler.GetClipInfo().m_nVideoType) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 4;
    default: return 3;
  }
}

int InitiatorJob::GetSourceRecordedSuperMotion() const { return m_job.metaDataHandler.GetClipInfo().m_bySuperMotionCount; }
qvn::media::OvxVideoCodec InitiatorJob::GetServerCodec() const { return SourceVideoCodec(m_job); }

std::vector<qvn::jobio::IInitiatorDestination*> InitiatorJob::GetInitiatorDestinations() {
  std::vector<qvn::jobio::IInitiatorDestination*> out;
  // The pointers are borrowed from m_dests and die with this InitiatorJob.
  for (auto& d : m_dests) out.push_back(d.get());
  return out;
}

std::optional<qvn::jobio::AutoGrabSettings> InitiatorJob::GetAutoGrabSettings() const {
  if (!m_job.autograb) return std::nullopt;
  return ToSettings(m_job.autograb->folder, m_job.autograb->fileName, m_job.autograb->intervalInFields);
}

int InitiatorJob::GetSourceTcFlag() const {
  // Here the clip block is reached through a pointer that may be null, and 0 is the answer then.
  const VrkMXFClipInfo* clip = m_job.metaDataHandler.GetClipInfo().GetClipInfo();
  return clip ? clip->m_byPrimaryTc : 0;
}

uint32_t InitiatorJob::GetExpectedInField() const { return m_job.metaDataHandler._OvxFldIn; }
uint32_t InitiatorJob::GetSourceFieldOffset() const {
  // A negative offset wraps modulo 2^32: -2 is returned as 4294967294.
  return static_cast<uint32_t>(m_job.metaDataHandler.GetClipInfo().m_nFieldOffset);
}

}  // namespace QvnBackup
