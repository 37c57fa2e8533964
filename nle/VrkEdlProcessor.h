#pragma once

// The target of the maker's own EDL: the program writes the EDL document;
// this processor keeps a record of every clip the job writes, decides
// whether a source file can be reused in place of a copy, hands out
// effects and deletes what was written for the edit when the job is undone.

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "jobs/edl/nle/NleTimeLineManager.h"
#include "nle/ClipRecord.h"
#include "jobs/edl/nle/NleTimelineTarget.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "jobs/model/NleProcessor.h"
#include "nle_export_export.h"

namespace MSXMLWrapper2 {
class CXmlNode;
}

class NLE_EXPORT_API CVrkNLEVrkEDLProcessor : public CVrkNLEProcessor, public IVrkNLETimeline {
 public:
  // The configuration root; null throws NLEStatus 21000.
  explicit CVrkNLEVrkEDLProcessor(const MSXMLWrapper2::CXmlNode* root);
  ~CVrkNLEVrkEDLProcessor() override;

  // CVrkNLEProcessor
  void GetNLEFileExtension(std::string& extension) const override;
  NleKind GetNLEType() const override { return NleKind::kVrkEdl; }
  int32_t AddClip(const VrkMXFInfoEx*, const std::string&, int32_t, const std::string&, const std::string&) override {
    return 0;
  }
  // -3 without clip information or path; else the clip's index.
  int32_t AddUnfinishedClip(const VrkMXFInfoEx* clip, const std::string& fileName, const std::string& mediaPath,
                            const std::string& metadataPath, qvn::media::WrapperType targetFormat) override;
  int32_t AddThumbnailToExistingClip(const std::string&, const uint8_t*, uint32_t) override { return -2; }
  int32_t RemoveClip(int32_t index) override;
  bool IsCheckInNeeded(int32_t, int32_t) override { return false; }
  bool IsTargetFormatValid(qvn::media::WrapperType) override { return true; }
  bool IsTargetFormatValid(qvn::media::WrapperType format, qvn::media::OvxVideoCodec) override { return IsTargetFormatValid(format); }
  std::string GetReferenceId(int32_t) override { return "-2"; }

  // IVrkNLETimeline: bookkeeping only.
  int32_t AlignAllTracks(int32_t trackCount, int32_t position) override;
  int32_t AlignTracks(int32_t first, int32_t last, int32_t position) override;
  int32_t AlignTrack(int32_t track, int32_t position) override;
  int32_t AddElementToTrack(const _sSeqElem&, int32_t, bool) override { return 0; }
  int32_t CompensateOffset(int32_t, const _sSeqElem&) override { return 0; }
  int32_t GetTracksCount() override { return m_trackCount; }
  int32_t GetMaxTrackLength() override { return static_cast<int32_t>(m_timeline.GetMaxTrackLength(-1, -1)); }
  int32_t MuteTrack(int32_t, int32_t) override { return 0; }
  int32_t GetLastAVElementLength(int32_t, int32_t) override { return 0; }
  // The effects of the known kinds, kept by the processor; null otherwise.
  std::shared_ptr<CVrkNLEEffect> CreateEffect(int32_t kind) override;
  // The used part [in, out) of a clip, which is also its mark; -5 for an
  // unknown clip. Field counts are halved for clips that count fields.
  int32_t SetClipInOut(int32_t internalId, int32_t in, int32_t out) override;
  int32_t UpdateEDLInternalIDs(const std::map<int32_t, int32_t>&) override { return 0; }
  bool IsBackupNeeded(int32_t internalId, const std::string& mediaPath, const VrkMXFInfoEx& clip,
                      int32_t writerFormat) override;
  int32_t UseExistingMedia(int32_t) override { return 0; }
  int32_t AddGroup(const std::vector<int32_t>&) override { return -2; }
  int32_t SetClipTrackNames(int32_t, const std::vector<std::string>&) override { return -2; }
  // -1 for an empty path or an unknown clip.
  int32_t UpdateClipFileNames(int32_t internalId, const std::string& fileName) override;
  std::string GetSelectiveTargetProfile(qvn::media::OvxVideoCodec sourceCodec) override {
    return CVrkNLEProcessor::GetSelectiveTargetProfile(sourceCodec);
  }

  const std::vector<std::unique_ptr<_sNLEInfos>>& Clips() const { return m_clips; }

 private:
  std::string m_extension;
  std::vector<std::unique_ptr<_sNLEInfos>> m_clips;
  std::list<std::shared_ptr<CVrkNLEEffect>> m_effects;
  int32_t m_trackCount = 0;
  CVrkNLETimeLineManager m_timeline;  // never filled by this target
};
