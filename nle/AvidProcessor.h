#pragma once

// The Avid target: one AAF file per clip (master, source and tape mobs),
// saved under the EDL target path and checked in to an Interplay workgroup;
// the UMIDs the OP-Atom writers give the media; head frames and locators on
// clips already in Interplay; reuse of existing OP-Atom media.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/edl/nle/NleTimeLineManager.h"
#include "jobs/edl/nle/NleTimelineTarget.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "jobs/model/NleProcessor.h"
#include "nle/Avid/ClipInfo.h"
#include "nle_export_export.h"

namespace MSXMLWrapper2 {
class CXml;
class CXmlNode;
}  // namespace MSXMLWrapper2

class COPAtomVideoReader;
class CVrkNLEAvidChecker;
namespace nle::avid {
class CVrkNLEAvidGenerator;
}

class NLE_EXPORT_API CVrkNLEAvidProcessor : public CVrkNLEProcessor,
                                            public IVrkNLETimeline,
                                            public IAvidClipRecordBuilder {
 public:
  static constexpr uint32_t kWhole = 0xFFFFFFFFu;

  // The configuration root ("NLE"); null throws NLEStatus 21000, check-in
  // without "uri" or "host" 21015.
  explicit CVrkNLEAvidProcessor(const MSXMLWrapper2::CXmlNode* root);
  ~CVrkNLEAvidProcessor() override;
  CVrkNLEAvidProcessor(const CVrkNLEAvidProcessor&) = delete;
  CVrkNLEAvidProcessor& operator=(const CVrkNLEAvidProcessor&) = delete;

  // CVrkNLEProcessor
  void GetNLEFileExtension(std::string& extension) const override { extension = ".aaf"; }
  NleKind GetNLEType() const override { return NleKind::kAvid; }
  // `writerInfoXml`: the writer's "FormatWriterInfo" record, or empty to
  // analyse the media file. -1 for a new clip: the new clip's id. -3 without
  // metadata, -5 for an unknown id or unreadable writer information, -1 when
  // the AAF cannot be made. NLEStatus from the AAF writer, from saving
  // (25830) and from the check-in pass unchanged.
  int32_t AddClip(const VrkMXFInfoEx* clip, const std::string& writerInfoXml, int32_t index,
                  const std::string& mediaPath, const std::string& metadataPath) override;
  // As AddClip, with the AAF the media toolkit made for the clip, completed
  // with the record's comments, locators and marks; -1 (logged) on any
  // standard exception.
  int32_t AddClipWithAaf(const VrkMXFInfoEx* clip, const std::string& writerInfoXml, int32_t index,
                         const uint8_t* aaf, uint32_t length) override;
  // A record from the metadata alone, for an edit's source; -3 without
  // metadata. `fileName` is the base name of the clip's media files.
  int32_t AddUnfinishedClip(const VrkMXFInfoEx* clip, const std::string& fileName, const std::string& mediaPath,
                            const std::string& metadataPath, qvn::media::WrapperType targetFormat) override;
  int32_t AddThumbnailToExistingClip(const std::string& masterId, const uint8_t* image, uint32_t size) override;
  int32_t AddThumbnailToExistingClip(const std::string& masterId, const std::string& imagePath);
  int32_t AddLocatorsToExistingClip(const char* masterId, const char* locators) override;
  int32_t DeleteLocatorsFromExistingClip(const char* masterId, const char* locators) override;
  // Marks the clip removed and deletes its AAF file; -1 for an unknown id or
  // a file that cannot be deleted.
  int32_t RemoveClip(int32_t index) override;
  bool IsCheckInNeeded(int32_t, int32_t) override { return false; }
  // File format 9 (OP-Atom) only.
  bool IsFileFormatValid(int32_t fileFormat);
  // Target format 7 only.
  bool IsTargetFormatValid(qvn::media::WrapperType targetFormat) override;
  // ... with one of the picture data formats the Avid writers make.
  bool IsTargetFormatValid(qvn::media::WrapperType targetFormat, qvn::media::OvxVideoCodec pictureFormat) override;
  // The checked-in clip's material UMID text; "-1" otherwise.
  std::string GetReferenceId(int32_t index) override;

  // IVrkNLETimeline
  int32_t AlignAllTracks(int32_t trackCount, int32_t position) override;
  int32_t AlignTracks(int32_t first, int32_t last, int32_t position) override;
  int32_t AlignTrack(int32_t track, int32_t position) override;
  int32_t AddElementToTrack(const _sSeqElem& element, int32_t track, bool fromClip) override;
  int32_t CompensateOffset(int32_t track, const _sSeqElem& element) override;
  int32_t GetTracksCount() override;
  int32_t GetMaxTrackLength() override;
  int32_t MuteTrack(int32_t first, int32_t last) override;
  int32_t GetLastAVElementLength(int32_t track, int32_t wanted) override;
  std::shared_ptr<CVrkNLEEffect> CreateEffect(int32_t kind) override;
  // The used part [in, out) of the clip: its in point, duration and mark.
  int32_t SetClipInOut(int32_t index, int32_t in, int32_t out) override;
  // Renumbers group members and timeline elements; a group holding every
  // member of an earlier one is skipped in favour of it.
  int32_t UpdateEDLInternalIDs(const std::map<int32_t, int32_t>& ids) override;
  bool IsBackupNeeded(int32_t index, const std::string& sourcePath, const VrkMXFInfoEx& source,
                      int32_t targetFileFormat) override;
  // The media last judged by IsBackupNeeded for that clip.
  int32_t UseExistingMedia(int32_t index) override;
  // The id of the group of exactly these clips, made when new; -3 for none.
  int32_t AddGroup(const std::vector<int32_t>& ids) override;
  int32_t SetClipTrackNames(int32_t index, const std::vector<std::string>& names) override;
  int32_t UpdateClipFileNames(int32_t index, const std::string& baseName) override;
  std::string GetSelectiveTargetProfile(qvn::media::OvxVideoCodec sourceCodec) override {
    return CVrkNLEProcessor::GetSelectiveTargetProfile(sourceCodec);
  }

  // In point, duration, mark in and mark length (kWhole: the in point, the
  // duration), in fields unless the clip counts frames; -5 for an unknown id.
  int32_t SetClipInOut(int32_t index, uint32_t in, uint32_t duration, uint32_t markIn, uint32_t markLength);
  void SetAudioBits(uint8_t bits, int32_t index);
  int32_t SetCurrentInternalID(int32_t index);
  // The clip's UMIDs added to an OP-Atom writer's configuration document
  // (index -1: the clip is not registered yet). -4 without a document, -3
  // for an unknown id.
  int32_t AppendWriterInitializationXML(MSXMLWrapper2::CXml* document, int32_t index) override;
  // Existing OP-Atom media in place of the clip's: its path and mob ids.
  // -1 for a null path, an unknown id or a file that does not read.
  int32_t UseExistingMedia(int32_t index, const char* path);

  // The OP-Atom name of a track's file from the clip's base name: "_V01"
  // for video, "_A" and the two-digit track number for audio.
  static void GetFileName(const char* baseName, int video, int track, char output[260]);
  static int GetMobIDsFromFile(AvidNLEInfos* clip, COPAtomVideoReader* reader);
  static int GetOffsetToFrameIndexesFromFile(AvidNLEInfos* clip, COPAtomVideoReader* reader);

  int InitClipInfo(int32_t index, AvidNLEInfos*& record, const VrkMXFInfoEx* clip, const std::string& writerInfoXml);
  // The clip's AAF (clip mobs) as bytes; -1 when the mobs cannot be made.
  int CreateAAf(AvidNLEInfos* clip, std::unique_ptr<uint8_t[]>& data, uint32_t& size);
  // Saved to disk when the EDL export is on (NLEStatus 25830 when it cannot
  // be), then checked in when check-in is on.
  void SaveAaf(AvidNLEInfos* clip, const uint8_t* data, uint32_t size);
  // The clip's AAF path from the EDL target path (a folder or a file whose
  // folder is taken) and the media's base name; false when it cannot be
  // written.
  bool SaveAAfToDisk(AvidNLEInfos* clip, const char* fileName, const uint8_t* data, uint32_t size);
  static bool WriteBufferToFile(const std::string& path, const uint8_t* data, uint32_t size);
  // Puts the clip's AAF into the check-in folder and marks it checked in.
  void InterplayCheckIn(const uint8_t* data, uint32_t size, AvidNLEInfos* clip);
  // The edit's or a group's AAF into the check-in folder.
  void EdlCheckIn(const uint8_t* data, uint32_t size);

  bool NeedToGenerateEdl() const { return !m_szEDLTargetPath.empty() || m_edlActive; }
  bool NeedToCheckIn() const { return m_checkIn; }
  std::string GetURI() const { return m_uri; }
  std::string GetHost() const { return m_host; }
  std::string GetUserNameA() const { return m_user; }
  std::string GetPassword() const { return m_password; }
  const std::string& GetWorkgroup() const { return m_workgroup; }
  bool MaterialIdsFromUmid() const { return m_umidMaterialIds; }
  // Made on first call; owned by the processor.
  CVrkNLEAvidChecker* GetNLEAvidChecker();

  // IAvidClipRecordBuilder: the target clip's metadata becomes the edit's
  // clip record, its user comments the timeline's (when it has none); -1
  // when the metadata does not load.
  int BuildAmtInfos(const std::string& clipMetadataXml, sTimeLineInfo& timeline) override;
  const AvidNLEInfos& TimelineRecord() const { return m_timelineRecord; }

  // -11 for no track; else the timeline starts again with that many tracks.
  int32_t CreateTimeLine(int32_t trackCount);
  // The edit AAF at the EDL target path (a folder takes clip 0's media name)
  // and, with check-in on, one AAF per group before it; each written and
  // checked in. -1 without information, -7 on any failure (logged).
  int32_t GenerateTimeLine(const sTimeLineInfo* info) override;
  void ResetAvidGenerator();
  // The current generator's AAF written to the path and checked in; nothing
  // without a generator. NLEStatus 25830 when it cannot be written.
  void GenerateAndSaveAAF(const std::string& path);
  std::size_t GroupCount() const { return m_groups.size(); }
  const AvidGroupRecord& Group(std::size_t index) const { return *m_groups.at(index); }

  std::size_t ClipCount() const { return m_clips.size(); }
  AvidNLEInfos& Clip(std::size_t index) { return *m_clips.at(index); }

 private:
  bool ValidIndex(int32_t index) const { return index >= 0 && index < static_cast<int32_t>(m_clips.size()); }
  std::unique_ptr<CVrkNLEAvidChecker> MakeChecker() const;
  // Result of the clip registrations: the given id, or the new clip's.
  int32_t ClipIdOf(int32_t index) const { return index == -1 ? static_cast<int32_t>(m_clips.size()) - 1 : index; }
  // Appends the clip's UMID elements to the working element.
  void AppendUmids(const MSXMLWrapper2::CXmlNode& target, AvidNLEInfos& clip) const;
  // The clip URI and the locators of a locator request; -1 (logged) when
  // they cannot be had.
  int32_t ReadExistingClipLocators(const char* masterId, const char* locatorsXml, std::string& clipUri,
                                   CVrkNLELocators& locators) const;

  std::string m_user;
  std::string m_password;
  bool m_checkIn = false;
  bool m_edlActive = false;
  std::string m_uri;
  std::string m_host;
  std::unique_ptr<nle::avid::CVrkNLEAvidGenerator> m_generator;
  int32_t m_currentId = -1;
  CVrkNLEAvidTimeLineManager m_timeline;
  std::vector<std::unique_ptr<AvidNLEInfos>> m_clips;
  std::vector<std::unique_ptr<AvidGroupRecord>> m_groups;
  std::unique_ptr<CVrkNLEAvidChecker> m_checker;
  std::list<std::shared_ptr<CVrkNLEEffect>> m_effects;
  bool m_umidMaterialIds = false;
  std::string m_workgroup;
  std::mutex m_clipLock;
  std::map<int32_t, std::string> m_judgedSources;
  AvidNLEInfos m_timelineRecord;
};
