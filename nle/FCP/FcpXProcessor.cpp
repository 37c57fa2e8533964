/*
 * Writes one fcpxml file per clip beside its media; the timeline operations of the interface throw
 * instead. The constructor reads the target path, the path mappings and the transcode targets from
 * the configuration. AddClip then fills a record from the clip and its writer information, builds
 * a fresh document from that record (format, asset with metadata, clip with lanes and markers) and
 * saves it. The record must be filled first, since the later steps read names, timing and channel
 * counts from it. The record list is shared between calls and guarded by m_lock.
 */
#include "nle/FCP/FcpXProcessor.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <stdexcept>

#include "edl/vrk_namespaces.h"
#include "jobs/model/NLEStatus.h"
#include "nle/ClipRecord.h"
#include "nle/FCP/FcpRecords.h"
#include "nle/WriterInfoFactory.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

log4cxx::LoggerPtr Log() { return log4cxx::Logger::getLogger("vrknles.fcp"); }

[[noreturn]] void NotImplemented() { throw std::logic_error("The method or operation is not implemented."); }

struct FieldRow {
  const char* xpath;
  const char* name;
};

constexpr FieldRow kFieldMap[] = {
    {"//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Ovx_Device_Src", "Device_Src"},
    {"//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Ovx_Processing_Device", "Processing_Device"},
    {"//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Ovx_Material_ID", "Material_ID"},
    {"//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Ovx_Nb_Audio_Monos", "Audio_Monos"},
    {"//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Ovx_Nb_Videos", "Nb_Videos"},
    {"//Vrk_Metadatas/General_Infos/Tarro_File_Infos/Ovx_Creation_Time_str", "Creation_Time"},
    {"//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_UmID", "UmID"},
    {"//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_Name", "Ovx_Name"},
    {"//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_UserNb", "UserNb"},
    {"//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_NumClip", "NumClip"},
    {"//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_Camera", "Camera"},
    {"//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_Camera_Pref", "Camera_Pref"},
    {"//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_Camera_Label", "Camera_Label"},
    {"//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_Rating", "Rating"},
    {"//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_ClipIdSrc", "ClipSrc"},
    {"//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_VarID", "VarId"},
    {"//Vrk_Metadatas/Clips_Infos/Clip/Other_Clip_Infos/GangListGUID", "GangListGUID"},
    {"//Vrk_Metadatas/Clips_Infos/Clip/Other_Clip_Infos/Owner", "Owner"},
    {"//Vrk_Metadatas/Clips_Infos/Clip/Other_Clip_Infos/TCInDate", "TCInDate"},
    {"//Vrk_Metadatas/Clips_Infos/Clip/Other_Clip_Infos/TCOutDate", "TCOutDate"},
    {"//Vrk_Metadatas/Clips_Infos/Clip/Other_Clip_Infos/TapeID", "TapeID"},
};

constexpr const char* kOtherInfos = "//Vrk_Metadatas/Clips_Infos/Clip/Other_Clip_Infos/";

// The prefix goes only into the key; the display name stays bare. The caller adds the values, and
// one entry can take several.
FcpXml::Metadata& AddNamedMetadata(FcpXml::Asset& asset, const std::string& name) {
  auto& md = asset.AddMetadata(vrk::kFcpXmlMetadataPrefix + name);
  md.editable = true;
  md.type = FcpXml::MetadataType::String;
  md.displayName = name;
  return md;
}

// Five lines: details, comment, identifier, user, time and date.
std::string MarkerText(const _sLocatorItem& item) {
  // An empty field still leaves its line break, so the fields after it keep their line. Time and
  // date are joined with nothing between them.
  return WideToUtf8(item.wsDetails) + "\n" + WideToUtf8(item.wsComment) + "\n" + WideToUtf8(item.wsGuid) + "\n" +
         WideToUtf8(item.wsUser) + "\n" + WideToUtf8(item.wsTime) + WideToUtf8(item.wsDate) + "\n";
}

// The media name with the extension of its file name replaced.
std::string FcpXmlNameOf(const std::string& mediaPath) {
  const std::size_t sep = mediaPath.find_last_of("\\/");
  const std::size_t dot = mediaPath.rfind('.');
  // A dot ahead of the last separator belongs to a folder: "D:\v1.2\clip" becomes
  // "D:\v1.2\clip.fcpxml", while "D:\v\clip.mxf" becomes "D:\v\clip.fcpxml".
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return mediaPath + ".fcpxml";
  return mediaPath.substr(0, dot) + ".fcpxml";
}

}  // namespace

CVrkNLEFCPXProcessor::CVrkNLEFCPXProcessor(const MSXMLWrapper2::CXmlNode* root) {
  if (root == nullptr || root->IsNull())
    throw NLEStatus(NLEStatus::kNoConfiguration, "CVrkNLEFCPXProcessor: no configuration node");
  const auto target = root->GetChild("EDLTargetPath", true);
  if (target && !target->IsNull()) {
    m_szEDLTargetPath = target->GetText();
    // Only the exact text "false" switches the path off, and only "true" sets the flag below;
    // other text does neither.
    if (target->GetAttribute("isActive") == "false") m_szEDLTargetPath.clear();
    m_bEDLFileNameOverwrite = target->GetAttribute("doOverwrite") == "true";
  }
  if (const auto paths = root->GetChild("PathsToMap"); paths && !paths->IsNull()) {
    const auto children = paths->GetChildNodes();
    for (std::size_t i = 0; children && i < children->GetLength(); ++i) {
      const auto child = children->GetItem(i);
      // The order of the children is kept because MapFinalCutPath takes the first pair that
      // applies; a "Default" pair belongs last, since nothing after it is reached.
      if (child && !child->IsNull()) m_mappings.emplace_back(child->GetAttribute("unc"), child->GetAttribute("unix"));
    }
  }
  const auto selective = root->GetChild("SelectiveTranscodeTargets");
  LoadSelectiveTranscodeTargets(selective && !selective->IsNull() ? selective.get() : nullptr);
}

CVrkNLEFCPXProcessor::~CVrkNLEFCPXProcessor() = default;

std::size_t CVrkNLEFCPXProcessor::ClipCount() const {
  // A std::mutex does not nest, so code that already holds m_lock, such as AddClip, must read
  // m_clips directly.
  std::lock_guard<std::mutex> lock(m_lock);
  return m_clips.size();
}

// Gives a frame count as a whole-number fraction of seconds, numerator first, so no rounding
// enters. Count 50 under system 3 is 50/25, two seconds. A code not listed puts the count over 1.
FcpXml::Time CVrkNLEFCPXProcessor::MakeFcpXmlTime(int videoSystem, uint64_t count) {
  switch (videoSystem) {
    case 1: return {count * 1000, 23976};
    case 2: return {count, 24};
    case 3: return {count, 25};
    // At 30000/1001 frames a second one frame lasts 1001/30000 s, so 30 frames give 30030/30000,
    // or 1.001 s.
    case 4: return {count * 1001, 30000};
    case 5: return {count, 30};
    case 6: return {count, 50};
    case 7: return {count * 1001, 60000};
    case 8: return {count, 60};
    default: return {count, 1};
  }
}

std::string CVrkNLEFCPXProcessor::MakeMediaUrl(const std::string& mediaPath) const {
  // Without mappings the Windows path goes on as it is, with no "file:" in front. With mappings of
  // which none applies, the URL comes out empty.
  const std::string path = m_mappings.empty() ? mediaPath : nle_fcp::MapFinalCutPath(m_mappings, mediaPath);
  return nle_fcp::EncodePathUrl(path);
}

// Index -1 adds a record; a valid index refills that record and writes its file again. The two
// unnamed paths are not used: the file's place comes from the writer information. A null clip
// gives -3, while a bad index throws. The lock is held until the file is written, so calls run one
// at a time.
int32_t CVrkNLEFCPXProcessor::AddClip(const VrkMXFInfoEx* clip, const std::string& writerInfoXml, int32_t index,
                                      const std::string&, const std::string&) {
  if (clip == nullptr) return -3;
  std::lock_guard<std::mutex> lock(m_lock);
  if (index == -1) {
    m_clips.push_back(std::make_shared<_sNLEInfos>());
    index = static_cast<int32_t>(m_clips.size()) - 1;
  }
  if (index < 0 || static_cast<std::size_t>(index) >= m_clips.size())
    throw std::out_of_range("invalid vector<T> subscript");
  _sNLEInfos& record = *m_clips[index];
  FillNLEInfos(*clip, writerInfoXml, record);

  FcpXml::FcpXmlDocument document;
  // The names "format" and "media" are repeated as text in FillAsset and FillClip, which refer to
  // these two resources, so a change must be made in all three methods.
  FillFormat(record, document.GetResources().AddFormat("format"));
  auto& asset = document.GetResources().AddAsset("media");
  FillAsset(record, asset);
  AddAssetMetadata(*clip, asset);
  auto& event = document.GetLibrary().AddEvent("clip");
  FillClip(record, event.AddClip(clip->GetLongClipName()));

  const std::string name = FcpXmlNameOf(record.videoFileNames.front());
  FcpXml::FcpXmlWriter writer(document);
  nle_fcp::WriteReplacing(name, [&writer](const std::string& file) { writer.Save(file); });
  LOG4CXX_DEBUG(Log(), "CVrkNLEFCPXProcessor::AddClip wrote [" << name << "]");
  return index;
}

void CVrkNLEFCPXProcessor::FillNLEInfos(const VrkMXFInfoEx& clip, const std::string& writerInfoXml,
                                        _sNLEInfos& r) {
  const auto writer = nle_export::CreateFormatWriterInfo(clip, NleKind::kFinalCutX, writerInfoXml);
  r.info = clip;
  r.videoFileNames = {writer->GetVideoFileName(writer->GetOPAtomVideoFileName(0, clip.m_szTargetName))};
  r.videoTrackCount = clip.GetVideoCount();
  // Channels: one a file, or two for each stereo track; a lane a track.
  const int perTrack = writer->IsStereo(false) ? 2 : 1;
  // At -1 the number comes from the clip's audio channels instead, kept between 0 and the track
  // limit. Otherwise tracks become channels: 4 stereo tracks within the limit give 4 * 2 = 8,
  // which FillClip turns back into 4 lanes.
  int audio = writer->GetAudioTracks(-1);
  if (audio == -1)
    audio = std::clamp(writer->GetAudioFiles(clip.m_nAudioChannels), 0, nle_export::kMaxClipAudioTracks * perTrack);
  else
    audio = nle_export::AudioTracksWithin(audio) * perTrack;
  nle_export::SetNames(r, clip, *writer);
  nle_export::SetPictureAndAudioDescription(r, clip, *writer);
  nle_export::SetTiming(r, clip, *writer);
  // Holds channels, not tracks. It is set after the helpers, so this value stands whatever they
  // store.
  r.audioTrackCount = audio;
  // A refreshed record still has its old locators; without clearing them, its markers would pile
  // up with each call.
  r.locators.ClearLocators();
  r.locators.AddLocatorsFromMXFInfoEx(&clip);
}

void CVrkNLEFCPXProcessor::FillFormat(const _sNLEInfos& r, FcpXml::Format& format) const {
  format.SetFieldOrder(r.info.m_nProgressive != 0 ? FcpXml::FieldOrder::Progressive : FcpXml::FieldOrder::UpperFirst);
  static const struct {
    int code;
    uint32_t width, height;
  } kSizes[] = {{1, 640, 480}, {2, 720, 540}, {3, 1280, 720}, {4, 1920, 1080}, {6, 3840, 2160}};
  // A code without a row, such as 5, leaves width and height unset.
  for (const auto& size : kSizes) {
    if (size.code == r.pictureFormat) {
      format.SetWidth(size.width);
      format.SetHeight(size.height);
    }
  }
  format.SetFrameDuration(MakeFcpXmlTime(r.videoSystem, 1));
}

void CVrkNLEFCPXProcessor::FillAsset(const _sNLEInfos& r, FcpXml::Asset& asset) const {
  // A negative in point would turn into a huge unsigned number, so it counts as 0. FillClip clamps
  // the same way, which keeps the clip's start equal to the asset's.
  const auto start = static_cast<uint64_t>(std::max(0, r.inPoint));
  asset.format = "format";
  asset.SetStart(MakeFcpXmlTime(r.videoSystem, start));
  asset.name = WideToUtf8(r.clipName);
  asset.SetDuration(MakeFcpXmlTime(r.videoSystem, r.duration));
  asset.src = MakeMediaUrl(r.videoFileNames.front());
  asset.SetHasVideo(r.videoTrackCount > 0);
  asset.SetHasAudio(r.audioTrackCount > 0);
  const uint16_t channels = r.stereo ? 2 : 1;
  asset.SetAudioChannels(channels);
  asset.SetAudioRate(48000);
  // Counts groups of channels: 8 channels in stereo give 8 / 2 = 4 sources of two channels each.
  asset.SetAudioSources(static_cast<uint16_t>(std::max(0, r.audioTrackCount) / channels));
}

void CVrkNLEFCPXProcessor::AddAssetMetadata(const VrkMXFInfoEx& clip, FcpXml::Asset& asset) const {
  // The processing call gets a copy, so the caller's clip stays as it is. It must run before the
  // XML is made, which is built from the processed copy.
  VrkMXFInfoEx copy(clip);
  VrkMXFInfoEx::ProcessOther_Clip_Infos(copy);
  MSXMLWrapper2::CXml metadata;
  // A throw here stops AddClip before any file is written.
  if (!metadata.LoadXml(VrkMXFInfoEx::GetMetadataXmlString(copy, std::string(), 0).c_str()))
    throw std::runtime_error("Invalid infoex");
  for (const auto& row : kFieldMap) {
    const auto node = metadata.SelectSingleNode(row.xpath);
    // A node that is not found adds no entry, but one found with empty text still does.
    if (node && !node->IsNull()) AddNamedMetadata(asset, row.name).AddValue(node->GetText());
  }
  const auto addList = [&](const char* path, const char* name, bool keywords) {
    const auto nodes = metadata.SelectNodes(std::string(kOtherInfos) + path);
    if (!nodes || nodes->GetLength() == 0) return;
    auto& md = AddNamedMetadata(asset, name);
    for (std::size_t i = 0; i < nodes->GetLength(); ++i) {
      const auto node = nodes->GetItem(i);
      if (!node || node->IsNull()) continue;
      // A keyword "Goal" of Type "Sport" reads "Goal (Sport)"; a user field with Header "Place"
      // and text "Rome" reads "Place : Rome".
      md.AddValue(keywords ? node->GetTextContent() + " (" + node->GetAttribute("Type") + ")"
                           : node->GetAttribute("Header") + " : " + node->GetTextContent());
    }
  };
  addList("Keywords/Keyword", "Keywords", true);
  addList("ParentKeywords/Keyword", "ParentKeywords", true);
  addList("UserFields/UserField", "UserFields", false);
  addList("AutomaticKeywords/UserField", "AutomaticKeywords", false);
}

// Clip, picture and sound share one begin and one duration, so they stay aligned. In point 100
// under system 3 puts the offset and start of each at 100/25, four seconds.
void CVrkNLEFCPXProcessor::FillClip(const _sNLEInfos& r, FcpXml::Clip& clip) const {
  const auto start = static_cast<uint64_t>(std::max(0, r.inPoint));
  const FcpXml::Time begin = MakeFcpXmlTime(r.videoSystem, start);
  const FcpXml::Time duration = MakeFcpXmlTime(r.videoSystem, r.duration);
  // Drop-frame timecode exists only for the 29.97 and 59.94 drop-frame systems.
  clip.SetTCFormat(r.videoSystem == 4 || r.videoSystem == 7 ? FcpXml::TimeCodeFormat::DF
                                                            : FcpXml::TimeCodeFormat::NDF);
  clip.duration = duration;
  clip.format = "format";
  clip.offset.Set(begin);
  clip.start.Set(begin);
  auto& video = clip.CreateVideo();
  video.duration = duration;
  video.ref = "media";
  video.offset.Set(begin);
  video.start.Set(begin);
  // Turns channels back into tracks: 8 channels are 4 lanes in stereo and 8 in mono.
  const int lanes = r.audioTrackCount / (r.stereo ? 2 : 1);
  for (int i = 0; i < lanes; ++i) {
    auto& audio = video.AddAudio();
    audio.ref = "media";
    audio.srcCh = r.stereo ? std::vector<uint16_t>{1, 2} : std::vector<uint16_t>{1};
    audio.duration = duration;
    audio.offset.Set(begin);
    audio.start.Set(begin);
  }
  for (const auto& item : *r.locators.GetLocatorsList()) {
    auto& marker = video.AddMarker();
    marker.value = MarkerText(item);
    // Locator positions are taken as counted from the in point, so the start is added: position 50
    // with in point 100 under system 3 gives 150/25, six seconds.
    marker.start = MakeFcpXmlTime(r.videoSystem, item.dwPosition + start);
    marker.duration = MakeFcpXmlTime(r.videoSystem, 1);
  }
}

bool CVrkNLEFCPXProcessor::IsFileFormatValid(int32_t fileFormat) const {
  return nle_fcp::IsFinalCutFileFormat(fileFormat);
}
bool CVrkNLEFCPXProcessor::IsTargetFormatValid(qvn::media::WrapperType targetFormat) {
  return nle_fcp::IsFinalCutTargetFormat(targetFormat);
}
bool CVrkNLEFCPXProcessor::IsTargetFormatValid(qvn::media::WrapperType targetFormat, qvn::media::OvxVideoCodec pictureFormat) {
  return nle_fcp::IsFinalCutTargetFormat(targetFormat, pictureFormat);
}

// From here down the calls throw std::logic_error instead of returning a code, so a caller cannot
// test for them as it tests for AddClip's -3.
void CVrkNLEFCPXProcessor::GetNLEFileExtension(std::string&) const { NotImplemented(); }
int32_t CVrkNLEFCPXProcessor::AddUnfinishedClip(const VrkMXFInfoEx*, const std::string&, const std::string&,
                                                const std::string&, qvn::media::WrapperType) {
  NotImplemented();
}
int32_t CVrkNLEFCPXProcessor::RemoveClip(int32_t) { NotImplemented(); }
bool CVrkNLEFCPXProcessor::DeleteEDL() { NotImplemented(); }
int32_t CVrkNLEFCPXProcessor::AlignAllTracks(int32_t, int32_t) { NotImplemented(); }
int32_t CVrkNLEFCPXProcessor::AlignTracks(int32_t, int32_t, int32_t) { NotImplemented(); }
int32_t CVrkNLEFCPXProcessor::AlignTrack(int32_t, int32_t) { NotImplemented(); }
int32_t CVrkNLEFCPXProcessor::AddElementToTrack(const _sSeqElem&, int32_t, bool) { NotImplemented(); }
int32_t CVrkNLEFCPXProcessor::CompensateOffset(int32_t, const _sSeqElem&) { NotImplemented(); }
int32_t CVrkNLEFCPXProcessor::GetTracksCount() { NotImplemented(); }
int32_t CVrkNLEFCPXProcessor::GetMaxTrackLength() { NotImplemented(); }
int32_t CVrkNLEFCPXProcessor::MuteTrack(int32_t, int32_t) { NotImplemented(); }
int32_t CVrkNLEFCPXProcessor::GetLastAVElementLength(int32_t, int32_t) { NotImplemented(); }
std::shared_ptr<CVrkNLEEffect> CVrkNLEFCPXProcessor::CreateEffect(int32_t) { NotImplemented(); }
int32_t CVrkNLEFCPXProcessor::SetClipInOut(int32_t, int32_t, int32_t) { NotImplemented(); }
int32_t CVrkNLEFCPXProcessor::UpdateEDLInternalIDs(const std::map<int32_t, int32_t>&) { NotImplemented(); }
bool CVrkNLEFCPXProcessor::IsBackupNeeded(int32_t, const std::string&, const VrkMXFInfoEx&, int32_t) {
  NotImplemented();
}
int32_t CVrkNLEFCPXProcessor::UpdateClipFileNames(int32_t, const std::string&) { NotImplemented(); }
// Since this call throws too, the clip files from AddClip are the only output written here.
int32_t CVrkNLEFCPXProcessor::GenerateTimeLine(const sTimeLineInfo*) { NotImplemented(); }
