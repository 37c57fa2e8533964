#pragma once

// The Final Cut Pro X target: one self-contained fcpxml file beside each
// finished clip's media (one format, one asset with the clip's metadata, a
// library with one event holding the clip). Timelines, groups, effects and
// markers on existing clips are not supported for this target: those calls
// throw std::logic_error.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "jobs/edl/nle/NleTimelineTarget.h"
#include "jobs/model/NleProcessor.h"
#include "nle/Avid/ClipInfo.h"
#include "nle/models/FcpXml.h"
#include "nle_export_export.h"

namespace MSXMLWrapper2 {
class CXml;
class CXmlNode;
}  // namespace MSXMLWrapper2

class NLE_EXPORT_API CVrkNLEFCPXProcessor : public CVrkNLEProcessor, public IVrkNLETimeline {
 public:
  // The configuration root; null throws NLEStatus 21000.
  explicit CVrkNLEFCPXProcessor(const MSXMLWrapper2::CXmlNode* root);
  ~CVrkNLEFCPXProcessor() override;

  // Rational seconds of a count of frames (fields for progressive material
  // of systems 6 to 8) in the video system.
  static FcpXml::Time MakeFcpXmlTime(int videoSystem, uint64_t count);
  // The media path as a file URL: mapped when mappings are configured,
  // then percent-encoded.
  std::string MakeMediaUrl(const std::string& mediaPath) const;

  // CVrkNLEProcessor
  NleKind GetNLEType() const override { return NleKind::kFinalCutX; }
  void GetNLEFileExtension(std::string& extension) const override;
  // Writes "<media without extension>.fcpxml". -3 without clip information;
  // index -1 appends a record; an unknown index throws std::out_of_range;
  // unreadable clip metadata throws std::runtime_error "Invalid infoex";
  // the file error propagates as NLEStatus 25830.
  int32_t AddClip(const VrkMXFInfoEx* clip, const std::string& writerInfoXml, int32_t index,
                  const std::string& mediaPath, const std::string& metadataPath) override;
  int32_t AddUnfinishedClip(const VrkMXFInfoEx*, const std::string&, const std::string&, const std::string&,
                            qvn::media::WrapperType) override;
  int32_t AddThumbnailToExistingClip(const std::string&, const uint8_t*, uint32_t) override { return -2; }
  int32_t RemoveClip(int32_t index) override;
  bool IsCheckInNeeded(int32_t, int32_t) override { return false; }
  bool IsTargetFormatValid(qvn::media::WrapperType targetFormat) override;
  bool IsTargetFormatValid(qvn::media::WrapperType targetFormat, qvn::media::OvxVideoCodec pictureFormat) override;
  bool IsFileFormatValid(int32_t fileFormat) const;
  std::string GetReferenceId(int32_t) override { return "-2"; }
  bool DeleteEDL() override;
  // Adds nothing.
  int32_t AppendWriterInitializationXML(MSXMLWrapper2::CXml*, int32_t) override { return 0; }

  // IVrkNLETimeline: all but the group, track-name and reuse slots throw.
  int32_t AlignAllTracks(int32_t, int32_t) override;
  int32_t AlignTracks(int32_t, int32_t, int32_t) override;
  int32_t AlignTrack(int32_t, int32_t) override;
  int32_t AddElementToTrack(const _sSeqElem&, int32_t, bool) override;
  int32_t CompensateOffset(int32_t, const _sSeqElem&) override;
  int32_t GetTracksCount() override;
  int32_t GetMaxTrackLength() override;
  int32_t MuteTrack(int32_t, int32_t) override;
  int32_t GetLastAVElementLength(int32_t, int32_t) override;
  std::shared_ptr<CVrkNLEEffect> CreateEffect(int32_t) override;
  int32_t SetClipInOut(int32_t, int32_t, int32_t) override;
  int32_t UpdateEDLInternalIDs(const std::map<int32_t, int32_t>&) override;
  bool IsBackupNeeded(int32_t, const std::string&, const VrkMXFInfoEx&, int32_t) override;
  int32_t UseExistingMedia(int32_t) override { return 0; }
  int32_t AddGroup(const std::vector<int32_t>&) override { return -2; }
  int32_t SetClipTrackNames(int32_t, const std::vector<std::string>&) override { return -2; }
  int32_t UpdateClipFileNames(int32_t, const std::string&) override;
  std::string GetSelectiveTargetProfile(qvn::media::OvxVideoCodec sourceCodec) override {
    return CVrkNLEProcessor::GetSelectiveTargetProfile(sourceCodec);
  }
  int32_t GenerateTimeLine(const sTimeLineInfo*) override;

  // For tests.
  std::size_t ClipCount() const;
  const _sNLEInfos& Clip(std::size_t index) const { return *m_clips.at(index); }
  const std::vector<std::pair<std::string, std::string>>& PathMappings() const { return m_mappings; }

 private:
  void FillNLEInfos(const VrkMXFInfoEx& clip, const std::string& writerInfoXml, _sNLEInfos& record);
  void FillFormat(const _sNLEInfos& record, FcpXml::Format& format) const;
  void FillAsset(const _sNLEInfos& record, FcpXml::Asset& asset) const;
  void AddAssetMetadata(const VrkMXFInfoEx& clip, FcpXml::Asset& asset) const;
  void FillClip(const _sNLEInfos& record, FcpXml::Clip& clip) const;

  mutable std::mutex m_lock;
  std::vector<std::pair<std::string, std::string>> m_mappings;
  std::vector<std::shared_ptr<_sNLEInfos>> m_clips;
};
