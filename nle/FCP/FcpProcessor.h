#pragma once

// The Final Cut Pro 7 target: one xmeml master-clip file beside each
// finished clip's media, and on request the timeline (master clips, one
// multiclip per group, the sequence) as one xmeml file at the configured
// target path. Every operation on the records, groups and generator holds
// the processor's lock.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "jobs/edl/nle/NleTimeLineManager.h"
#include "jobs/edl/nle/NleTimelineTarget.h"
#include "jobs/model/NleProcessor.h"
#include "nle/FCP/FcpGenerator.h"
#include "nle/FCP/FcpRecords.h"
#include "nle_export_export.h"

namespace MSXMLWrapper2 {
class CXml;
class CXmlNode;
}  // namespace MSXMLWrapper2
class IFormatWriterInfo;

// The timeline of the Final Cut targets: a changed speed stretches the
// track (a sound's key points become its source start and start plus that
// length), a transition that overlaps the cut shortens it.
class CVrkNLEFCPTimeLineManager : public CVrkNLETimeLineManager {
 public:
  class FCPTimeLineTrack : public TimeLineTrack {
   public:
    using TimeLineTrack::TimeLineTrack;
    void AddElement(const _sSeqElem& element, bool flag) override;
  };

 protected:
  std::unique_ptr<TimeLineTrack> NewTrack(int32_t number) const override;
};

class NLE_EXPORT_API CVrkNLEFCPProcessor : public CVrkNLEProcessor, public IVrkNLETimeline {
 public:
  // The configuration root; null throws NLEStatus 21000. `idClock` dates
  // the identifiers of the clips, groups and sequence (empty: the system's).
  explicit CVrkNLEFCPProcessor(const MSXMLWrapper2::CXmlNode* root, nle_fcp::IdClock idClock = {});
  ~CVrkNLEFCPProcessor() override;

  // CVrkNLEProcessor
  void GetNLEFileExtension(std::string& extension) const override { extension = ".xml"; }
  NleKind GetNLEType() const override { return NleKind::kFinalCut; }
  // `writerInfoXml` is the writer's record (empty: derived from the clip).
  // -3 without clip information, -5 for an unknown index, -1 when the
  // xmeml cannot be made; NLEStatus 25830 when it cannot be written.
  int32_t AddClip(const VrkMXFInfoEx* clip, const std::string& writerInfoXml, int32_t index,
                  const std::string& mediaPath, const std::string& metadataPath) override;
  // -3 without clip information or path; else the new record's index.
  int32_t AddUnfinishedClip(const VrkMXFInfoEx* clip, const std::string& fileName, const std::string& mediaPath,
                            const std::string& metadataPath, qvn::media::WrapperType targetFormat) override;
  int32_t AddThumbnailToExistingClip(const std::string&, const uint8_t*, uint32_t) override { return -2; }
  int32_t RemoveClip(int32_t index) override;
  bool IsCheckInNeeded(int32_t, int32_t) override { return false; }
  // File formats 2, 3, 4, 9 and 11.
  virtual bool IsFileFormatValid(int32_t fileFormat) const;
  // Target formats 1, 2, 6, 7 and 14.
  bool IsTargetFormatValid(qvn::media::WrapperType targetFormat) override;
  // ... with picture data format 1, 4 to 13 or 31.
  bool IsTargetFormatValid(qvn::media::WrapperType targetFormat, qvn::media::OvxVideoCodec pictureFormat) override;
  std::string GetReferenceId(int32_t) override { return "-2"; }
  // Deletes the timeline file and the files this processor wrote for it.
  bool DeleteEDL() override;

  // IVrkNLETimeline
  int32_t AlignAllTracks(int32_t trackCount, int32_t position) override;
  int32_t AlignTracks(int32_t first, int32_t last, int32_t position) override;
  int32_t AlignTrack(int32_t track, int32_t position) override;
  int32_t AddElementToTrack(const _sSeqElem& element, int32_t track, bool flag) override;
  int32_t CompensateOffset(int32_t track, const _sSeqElem& element) override;
  int32_t GetTracksCount() override;
  int32_t GetMaxTrackLength() override;
  int32_t MuteTrack(int32_t first, int32_t last) override;
  int32_t GetLastAVElementLength(int32_t track, int32_t wanted) override;
  std::shared_ptr<CVrkNLEEffect> CreateEffect(int32_t kind) override;
  // The used fields [in, out) of a clip: its file and clip range.
  int32_t SetClipInOut(int32_t index, int32_t in, int32_t out) override;
  int32_t UpdateEDLInternalIDs(const std::map<int32_t, int32_t>& ids) override;
  bool IsBackupNeeded(int32_t index, const std::string& sourcePath, const VrkMXFInfoEx& destination,
                      int32_t wrapper) override;
  int32_t UseExistingMedia(int32_t) override { return 0; }
  // -3 for no clip; the index of the group of exactly these clips (made
  // when new).
  int32_t AddGroup(const std::vector<int32_t>& ids) override;
  int32_t SetClipTrackNames(int32_t, const std::vector<std::string>&) override { return -2; }
  int32_t UpdateClipFileNames(int32_t index, const std::string& path) override;
  std::string GetSelectiveTargetProfile(qvn::media::OvxVideoCodec sourceCodec) override {
    return CVrkNLEProcessor::GetSelectiveTargetProfile(sourceCodec);
  }

  // File in and duration, clip in and duration (-1: the file's), in fields
  // unless the clip counts frames. -5 for an unknown index.
  int32_t SetClipInOut(int32_t index, int32_t fileIn, int32_t fileDuration, int32_t clipIn, int32_t clipDuration);
  // The clip's identifiers and mapped path added to the block writer's
  // set-up; -4 without a document, -3 without a current clip.
  int32_t AppendWriterInitializationXML(MSXMLWrapper2::CXml* setup, int32_t index) override;
  int32_t SetCurrentInternalID(int32_t index);
  int32_t CreateTimeLine(int32_t trackCount);
  // Writes the timeline file (none for an empty target path): -1 without
  // information or for a target folder without a first clip to name the
  // file, -7 when the document cannot be made; NLEStatus 25830 when it
  // cannot be written.
  int32_t GenerateTimeLine(const sTimeLineInfo* info) override;
  // The path as the editing station sees it; "" when no mapping applies.
  virtual void MapMediaPath(const std::string& windowsPath, std::string& mapped) const;
  static void MakeLocalFileUrl(const std::string& root, const std::string& windowsPath, std::string& url);
  void GetMappedRootPath(std::string& root) const;

  // For tests and the Adobe target.
  std::size_t ClipCount() const;
  const _sFCPNLEInfos& Clip(std::size_t index) const { return *m_clips.at(index); }
  const _sFCPGroup& Group(std::size_t index) const { return *m_groups.at(index); }
  const std::vector<std::pair<std::string, std::string>>& PathMappings() const { return m_mappings; }
  CVrkNLEFCPTimeLineManager& TimeLine() { return m_timeline; }

 protected:
  virtual std::unique_ptr<IVrkNLEFCPGenerator> CreateGenerator();
  // The writer information of a finished clip, read as this target reads it.
  virtual std::unique_ptr<IFormatWriterInfo> CreateWriterInfo(const VrkMXFInfoEx& clip,
                                                              const std::string& writerInfoXml) const;
  bool ValidIndex(int32_t index) const { return index >= 0 && static_cast<std::size_t>(index) < m_clips.size(); }
  // Refreshes a record from the finished clip; -1 when its writer
  // information is unreadable or names no media.
  int UpdateClipInfo(const VrkMXFInfoEx& clip, const std::string& writerInfoXml, _sFCPNLEInfos& record);

  const nle_fcp::IdClock m_idClock;
  mutable std::recursive_mutex m_lock;
  int32_t m_currentIndex = -1;
  FcpClipList m_clips;

 private:
  int CreateXmeml(const _sFCPNLEInfos& record);
  int AddMasterComments(const VrkMXFInfoEx& clip, _sFCPNLEInfos& record);
  void SaveNoted(IVrkNLEFCPGenerator& generator, const std::string& path);

  std::unique_ptr<IVrkNLEFCPGenerator> m_generator;
  CVrkNLEFCPTimeLineManager m_timeline;
  FcpGroupList m_groups;
  std::string m_fieldsToMap;
  std::vector<std::pair<std::string, std::string>> m_mappings;
  std::vector<std::shared_ptr<CVrkNLEEffect>> m_effects;
};
