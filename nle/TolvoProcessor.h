#pragma once

// The target of the maker's editing suite: each clip's media (the high
// pair: media file and its XML description) is registered in the suite's
// database, updated when the clip is finished and removed when it is
// dropped. No edit document is written.

#include <memory>
#include <string>
#include <vector>

#include "jobs/edl/nle/NleTimeLineManager.h"
#include "jobs/edl/nle/NleTimelineTarget.h"
#include "jobs/model/NleProcessor.h"
#include "nle/VmdbUpdater.h"
#include "nle_export_export.h"

namespace MSXMLWrapper2 {
class CXmlNode;
}

struct TolvoClipRecord {
  std::string highMedia, lowMedia, highXml, lowXml;
  int mediaId = 0;
};

class NLE_EXPORT_API CVrkNLETolvoProcessor : public CVrkNLEProcessor, public IVrkNLETimeline {
 public:
  // The configuration root ("Referencing" with "username", "password" and
  // "dsn"); null throws NLEStatus 21000. The check-in threshold is
  // "MinFieldsToWriteBeforeRefInVmdb" of the settings (1000). UPDATER: the
  // process's (CVmdbUpdater::Instance) or a test's.
  CVrkNLETolvoProcessor(const MSXMLWrapper2::CXmlNode* root, CVmdbUpdater& updater);
  ~CVrkNLETolvoProcessor() override;

  // CVrkNLEProcessor
  void GetNLEFileExtension(std::string& extension) const override { extension = ".xml"; }
  NleKind GetNLEType() const override { return NleKind::kTolvo; }
  // -3 for a new clip without media, -7 without the database, -99 for a
  // file name (paths come as the media pair), -5 for an unknown clip, -1
  // when the registration failed; else the clip's index.
  int32_t AddClip(const VrkMXFInfoEx* clip, const std::string& fileName, int32_t index, const std::string& mediaPath,
                  const std::string& metadataPath) override;
  // Queues the clip's insertion; -3 without clip or media, -7 without the database.
  int32_t AddUnfinishedClip(const VrkMXFInfoEx* clip, const std::string& fileName, const std::string& mediaPath,
                            const std::string& metadataPath, qvn::media::WrapperType targetFormat) override;
  int32_t AddThumbnailToExistingClip(const std::string&, const uint8_t*, uint32_t) override { return -2; }
  // -7 without the database, 0 for -1, -1 for an unknown clip or a failed delete.
  int32_t RemoveClip(int32_t index) override;
  bool IsCheckInNeeded(int32_t index, int32_t position) override { return index == -1 && position >= m_threshold; }
  bool IsTargetFormatValid(qvn::media::WrapperType) override { return true; }
  bool IsTargetFormatValid(qvn::media::WrapperType, qvn::media::OvxVideoCodec) override { return true; }
  std::string GetReferenceId(int32_t) override { return "-2"; }
  bool DeleteEDL() override { return true; }

  // IVrkNLETimeline: no timeline.
  int32_t AlignAllTracks(int32_t, int32_t) override { return -1; }
  int32_t AlignTracks(int32_t, int32_t, int32_t) override { return -1; }
  int32_t AlignTrack(int32_t, int32_t) override { return -1; }
  int32_t AddElementToTrack(const _sSeqElem&, int32_t, bool) override { return -1; }
  int32_t CompensateOffset(int32_t, const _sSeqElem&) override { return -1; }
  int32_t GetTracksCount() override { return m_timeline.GetTracksCount(); }
  int32_t GetMaxTrackLength() override { return static_cast<int32_t>(m_timeline.GetMaxTrackLength(-1, -1)); }
  int32_t MuteTrack(int32_t, int32_t) override { return -1; }
  int32_t GetLastAVElementLength(int32_t, int32_t) override { return -1; }
  std::shared_ptr<CVrkNLEEffect> CreateEffect(int32_t) override { return nullptr; }
  int32_t SetClipInOut(int32_t, int32_t, int32_t) override { return 0; }
  int32_t UpdateEDLInternalIDs(const std::map<int32_t, int32_t>&) override { return -1; }
  bool IsBackupNeeded(int32_t, const std::string&, const VrkMXFInfoEx&, int32_t) override { return true; }
  int32_t UseExistingMedia(int32_t) override { return 0; }
  int32_t AddGroup(const std::vector<int32_t>&) override { return -2; }
  int32_t SetClipTrackNames(int32_t, const std::vector<std::string>&) override { return -2; }
  int32_t UpdateClipFileNames(int32_t, const std::string&) override { return 0; }
  std::string GetSelectiveTargetProfile(qvn::media::OvxVideoCodec sourceCodec) override {
    return CVrkNLEProcessor::GetSelectiveTargetProfile(sourceCodec);
  }

  const std::vector<std::unique_ptr<TolvoClipRecord>>& Clips() const { return m_clips; }
  int32_t CheckInThreshold() const { return m_threshold; }

 private:
  bool DatabaseReady();
  int Request(const TolvoClipRecord& clip, int action, bool wait);

  CVmdbUpdater& m_updater;
  CVrkNLETimeLineManager m_timeline;  // never filled by this target
  std::vector<std::unique_ptr<TolvoClipRecord>> m_clips;
  std::string m_user, m_password, m_dsn;
  int32_t m_threshold = 1000;
};
