/*
 * Collects finished and unfinished clips, groups of clips and timeline elements, and turns them
 * into xmeml documents through a generator. AddUnfinishedClip stores a first record, and AddClip
 * later completes it, or makes a new one, and saves an xmeml file named after the media.
 * GenerateTimeLine then builds one document from the records, the groups and the tracks, so clips,
 * groups and elements have to be added before it runs. A clip's or group's id is its position in
 * m_clips or m_groups, which is why removed clips are flagged instead of erased. m_lock guards
 * these lists and the timeline, and is recursive because locked methods call each other.
 */
#include "nle/FCP/FcpProcessor.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "jobs/model/NLEStatus.h"
#include "mediavocab/codec/MediaCodes.h"
#include "nle/CommentFields.h"
#include "nle/FCP/FcpEffects.h"
#include "nle/WriterInfoFactory.h"
#include "platform/paths/below_root.h"
#include "platform/paths/paths.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

log4cxx::LoggerPtr Log() { return log4cxx::Logger::getLogger("vrknles.fcp"); }

constexpr const char* kCommentColumns[] = {"mastercomment1", "mastercomment2", "mastercomment3",
                                           "mastercomment4", "clipcommenta",   "clipcommentb"};

// Gives null when the info holds no clip, so callers have to test the result before reading marks
// or the timecode offset from it.
const VrkMXFClipInfo* FirstClip(const VrkMXFInfoEx& info) {
  return info.GetClipInfoCount() > 0 ? info.GetClipInfo() : nullptr;
}

// For these video systems AddUnfinishedClip keeps the in marks as they stand; for the others it
// halves them, turning fields into frames.
bool CountsFrames(int videoSystem) { return videoSystem >= 6 && videoSystem <= 8; }

// Later minus earlier mark, a day of the video system added when midnight
// passed between them.
int64_t FieldsBetween(int64_t later, int64_t earlier, int videoSystem) {
  int64_t difference = later - earlier;
  // With 100 as the later mark and an earlier mark 50 fields before midnight, the raw difference
  // is negative and adding one day gives 150. A result still negative after that becomes 0.
  if (difference < 0) difference += TcGetFieldsPerDay(static_cast<VrkTbx::VideoSystem>(videoSystem));
  return std::max<int64_t>(difference, 0);
}

// Saturates at the 32-bit limits, so an oversized mark ends at the limit instead of wrapping to
// the other sign.
int Narrow(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// The name of the media's xmeml file: its extension (of the file name only)
// replaced by ".xml".
std::string XmemlNameOf(const std::string& mediaPath) {
  const std::size_t sep = mediaPath.find_last_of("\\/");
  const std::size_t dot = mediaPath.rfind('.');
  // A dot in a folder name is not an extension: "a.b/clip" becomes "a.b/clip.xml", while
  // "a.b/clip.mov" also becomes "a.b/clip.xml".
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return mediaPath + ".xml";
  return mediaPath.substr(0, dot) + ".xml";
}

// Replaces the value of an existing name before it thinks of appending, so filling the same record
// a second time leaves one entry per column.
void SetNamedComment(UserComments& comments, const std::wstring& name, const std::wstring& value) {
  for (auto& entry : comments.comments) {
    if (entry.first == name) {
      entry.second = value;
      return;
    }
  }
  comments.comments.emplace_back(name, value);
}

}  // namespace

// ---- timeline ----------------------------------------------------------------

void CVrkNLEFCPTimeLineManager::FCPTimeLineTrack::AddElement(const _sSeqElem& element, bool flag) {
  // Pictures and sounds lengthen the track by the time they take on it, which differs from
  // element.length when the speed ratio is not 1. A length of 100 at speed 2/1 adds 50, and at 1/2
  // adds 200. A numerator of 0 keeps the plain length and avoids a division by zero.
  if (element.kind == _sSeqElem::kVideo || element.kind == _sSeqElem::kAudio) {
    const int64_t duration = std::max(0, element.length);
    int64_t grown = duration;
    if (element.speedNumerator != element.speedDenominator && element.speedNumerator != 0)
      grown = duration * element.speedDenominator / element.speedNumerator;
    length = static_cast<uint32_t>(std::clamp<int64_t>(length + grown, 0, UINT32_MAX));
    if (element.kind == _sSeqElem::kAudio && element.isGenerated == 0 &&
        element.speedNumerator != element.speedDenominator) {
      // A sound at another speed plays its source from its start for the
      // length it takes on the track.
      _sSeqElem piece = element;
      // The sum is made in 64 bits and clamped before it goes back into a 32-bit key point. A
      // piece starting at 10 that takes 50 on the track gets the key points 10 and 60.
      const int64_t end = std::clamp<int64_t>(int64_t{piece.start} + grown, INT32_MIN, INT32_MAX);
      piece.keyPoints = {piece.start, static_cast<int32_t>(end)};
      elements.push_back(std::move(piece));
      // The adjusted copy has been stored in place of the element, so leaving here keeps the push
      // at the end from adding the same sound twice.
      return;
    }
  } else {
    const auto* transition = dynamic_cast<const CVrkNLETransitionEffect*>(element.effect.get());
    // A transition overlaps its neighbours, so its length is taken off the track. One aligned
    // kInParts, or one added with flag set, is stored without changing the length.
    if (transition != nullptr && transition->alignment != CVrkNLETransitionEffect::kInParts && !flag) {
      const auto shrink = static_cast<uint32_t>(std::max(0, element.length));
      // length is unsigned, so a transition longer than the track has to give 0 here; a plain
      // subtraction would wrap to a huge value.
      length = shrink > length ? 0 : length - shrink;
    }
  }
  elements.push_back(element);
}

// Supplies this class's track type to the base manager, which is how the length rules of
// FCPTimeLineTrack::AddElement come into effect.
std::unique_ptr<CVrkNLETimeLineManager::TimeLineTrack> CVrkNLEFCPTimeLineManager::NewTrack(int32_t number) const {
  return std::make_unique<FCPTimeLineTrack>(number);
}

// ---- configuration -------------------------------------------------------------

CVrkNLEFCPProcessor::CVrkNLEFCPProcessor(const MSXMLWrapper2::CXmlNode* root, nle_fcp::IdClock idClock)
    : m_idClock(std::move(idClock)) {
  if (root == nullptr || root->IsNull())
    throw NLEStatus(NLEStatus::kNoConfiguration, "CVrkNLEFCPProcessor: no configuration node");
  // In a constructor this call reaches this class's own CreateGenerator, even for an object of a
  // derived class. CreateXmeml and GenerateTimeLine replace the generator before they use it.
  m_generator = CreateGenerator();
  const auto target = root->GetChild("EDLTargetPath");
  if (target && !target->IsNull()) {
    m_szEDLTargetPath = target->GetText();
    // Only the exact text "false" switches the target off; a missing attribute leaves it active.
    // With an empty path GenerateTimeLine still builds the document but saves nothing.
    if (target->GetAttribute("isActive") == "false") m_szEDLTargetPath.clear();
    m_bEDLFileNameOverwrite = target->GetAttribute("doOverwrite") == "true";
  }
  const auto paths = root->GetChild("PathsToMap");
  // PathsToMap takes precedence: when the node exists, even without children, QTLocalPath is not
  // read. QTLocalPath otherwise yields a single pair named "Default".
  if (paths && !paths->IsNull()) {
    const auto children = paths->GetChildNodes();
    for (std::size_t i = 0; children && i < children->GetLength(); ++i) {
      const auto child = children->GetItem(i);
      if (child && !child->IsNull()) m_mappings.emplace_back(child->GetAttribute("unc"), child->GetAttribute("unix"));
    }
  } else if (const auto local = root->GetChild("QTLocalPath"); local && !local->IsNull()) {
    m_mappings.emplace_back("Default", local->GetText());
  }
  if (const auto fields = root->GetChild("FieldsToMap"); fields && !fields->IsNull()) m_fieldsToMap = fields->GetXml();
  const auto selective = root->GetChild("SelectiveTranscodeTargets");
  LoadSelectiveTranscodeTargets(selective && !selective->IsNull() ? selective.get() : nullptr);
}

CVrkNLEFCPProcessor::~CVrkNLEFCPProcessor() = default;

std::unique_ptr<IVrkNLEFCPGenerator> CVrkNLEFCPProcessor::CreateGenerator() {
  return std::make_unique<CVrkNLEFCPGenerator>(m_idClock);
}

std::unique_ptr<IFormatWriterInfo> CVrkNLEFCPProcessor::CreateWriterInfo(const VrkMXFInfoEx& clip,
                                                                         const std::string& writerInfoXml) const {
  return nle_export::CreateFormatWriterInfo(clip, NleKind::kFinalCut, writerInfoXml);
}

std::size_t CVrkNLEFCPProcessor::ClipCount() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_clips.size();
}

// ---- paths ---------------------------------------------------------------------

void CVrkNLEFCPProcessor::MapMediaPath(const std::string& windowsPath, std::string& mapped) const {
  mapped = nle_fcp::MapFinalCutPath(m_mappings, windowsPath);
}

void CVrkNLEFCPProcessor::MakeLocalFileUrl(const std::string& root, const std::string& windowsPath,
                                           std::string& url) {
  url = nle_fcp::LocalRootUrl(root, windowsPath);
}

void CVrkNLEFCPProcessor::GetMappedRootPath(std::string& root) const {
  // The last pair in configuration order supplies the root, and without any mapping the root is
  // empty.
  root = m_mappings.empty() ? std::string() : m_mappings.back().second;
}

// ---- clips ---------------------------------------------------------------------

int32_t CVrkNLEFCPProcessor::AddUnfinishedClip(const VrkMXFInfoEx* clip, const std::string& fileName,
                                               const std::string& mediaPath, const std::string&, qvn::media::WrapperType) {
  // fileName wins over mediaPath, which serves only when fileName is empty; with both empty the
  // clip is refused with -3.
  const std::string& path = fileName.empty() ? mediaPath : fileName;
  if (clip == nullptr || path.empty()) return -3;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  auto record = std::make_unique<_sFCPNLEInfos>(m_idClock);
  _sFCPNLEInfos& r = *record;
  r.info = *clip;
  // Several video tracks count as one and none stays 0, the same rule UpdateClipInfo applies to
  // the finished clip.
  r.videoTrackCount = std::min(clip->GetVideoCount(), 1);
  r.audioTrackCount = clip->m_nAudioChannels;
  r.videoFileNames = {path};
  MapMediaPath(path, r.mappedPath);
  const VrkMXFClipInfo* first = FirstClip(*clip);
  if (first != nullptr) {
    r.clipName = Utf8ToWide(clip->GetLongClipName());
    if (r.clipName.empty()) {
      std::size_t sep = path.rfind('\\');
      // The backslash is tried first, then the slash. "D:\media\clip.mov" gives "clip", but a path
      // without a separator or without ".mov" after it becomes the clip name as a whole.
      if (sep == std::string::npos || sep < 1) sep = path.rfind('/');
      const std::size_t ext = path.rfind(".mov");
      r.clipName = sep != std::string::npos && sep >= 1 && ext != std::string::npos && ext > sep
                       ? Utf8ToWide(path.substr(sep + 1, ext - sep - 1))
                       : Utf8ToWide(path);
    }
    nle_export::SetCompressionId(r, *clip);
  }
  // The timecode offset is added to the marks before they are halved: an in mark of 200 with an
  // offset of 100 gives 150 where fields are counted. Without a first clip the offset is 0 and the
  // clip marks are left alone.
  const int64_t offset = first != nullptr ? first->m_nOffsetTc : 0;
  int64_t in = int64_t{clip->m_nIn} + offset;
  int64_t clipIn = first != nullptr ? int64_t{first->m_nShortIn} + offset : 0;
  if (!CountsFrames(clip->m_nVideoSystem)) {
    in /= 2;
    clipIn /= 2;
  }
  r.inPoint = r.audioIn = Narrow(in);
  if (first != nullptr) r.markIn = r.audioMarkIn = Narrow(clipIn);
  r.pictureFormat = clip->m_nVideoStandard;
  r.codec = clip->m_nVideoCodec;
  r.videoSystem = clip->m_nVideoSystem;
  nle_export::SetPictureSize(r);
  r.audioBitsPerSample = clip->m_nAudioType == 1 ? 24 : 16;
  r.frameCounted = clip->m_nProgressive != 0;
  // The offset is not needed here, since it would shift both marks equally and leave their
  // difference unchanged.
  int64_t duration = FieldsBetween(clip->m_nOut, clip->m_nIn, clip->m_nVideoSystem);
  if (!r.frameCounted) duration /= 2;
  r.duration = static_cast<uint32_t>(std::min<int64_t>(duration, INT32_MAX));
  r.audioLength = r.duration * 1920;
  r.aspectRatio = clip->m_nAspectRatio;
  r.bitrate = clip->m_nVideoBitrate;
  if (first != nullptr) {
    int64_t length = FieldsBetween(first->m_nShortOut, first->m_nShortIn, clip->m_nVideoSystem);
    if (!r.frameCounted) length /= 2;
    r.markLength = Narrow(length);
    r.audioMarkLength = static_cast<uint32_t>(std::max(0, r.markLength)) * 1920;
  }
  r.audioSampleRate = 48000;
  // Failing comments are only logged; the clip is stored without them, because its timing and
  // media path are still usable.
  if (AddMasterComments(*clip, r) != 0) LOG4CXX_WARN(Log(), "Error when adding master comments !");
  r.locators.ClearLocators();
  r.locators.AddLocatorsFromMXFInfoEx(clip);
  m_clips.push_back(std::move(record));
  // The position doubles as the id that the caller passes to AddClip, SetClipInOut and the other
  // calls taking an index.
  return static_cast<int32_t>(m_clips.size()) - 1;
}

// An index of -1 makes a new record and any other must name an existing one. The result is the
// record's index, or -3 for a null clip, -5 for an unknown index and -1 when the update or the
// xmeml fails. A failed save throws NLEStatus instead.
int32_t CVrkNLEFCPProcessor::AddClip(const VrkMXFInfoEx* clip, const std::string& writerInfoXml, int32_t index,
                                     const std::string& mediaPath, const std::string&) {
  if (clip == nullptr) return -3;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  std::unique_ptr<_sFCPNLEInfos> fresh;
  _sFCPNLEInfos* record;
  if (index == -1) {
    fresh = std::make_unique<_sFCPNLEInfos>(m_idClock);
    record = fresh.get();
  } else if (ValidIndex(index)) {
    record = m_clips[index].get();
  } else {
    return -5;
  }
  // A name already on the record is kept, so mediaPath matters only for a record without a file.
  // UpdateClipInfo then starts from that name when it asks the writer for the final one.
  if (record->videoFileNames.empty() && !mediaPath.empty()) record->videoFileNames = {mediaPath};
  if (const int result = UpdateClipInfo(*clip, writerInfoXml, *record); result != 0) return result;
  // A new record joins the list only after its update succeeded, so a clip that could not be read
  // takes up no id. It is stored before CreateXmeml, and stays stored if that fails.
  if (fresh) {
    m_clips.push_back(std::move(fresh));
    index = static_cast<int32_t>(m_clips.size()) - 1;
  }
  if (const int result = CreateXmeml(*record); result != 0) return result;
  return index;
}

int CVrkNLEFCPProcessor::UpdateClipInfo(const VrkMXFInfoEx& clip, const std::string& writerInfoXml,
                                        _sFCPNLEInfos& r) {
  std::unique_ptr<IFormatWriterInfo> writer;
  // Writer information that can't be read becomes -1 here. Nothing in the record is changed by
  // this method until both the writer and the media path are known, so these early returns leave
  // it as it was.
  try {
    writer = CreateWriterInfo(clip, writerInfoXml);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), "CVrkNLEFCPProcessor::UpdateClipInfo unreadable writer information: " << e.what());
    return -1;
  }
  const std::string known = r.videoFileNames.empty() ? clip.m_szTargetName : r.videoFileNames.front();
  const std::string path = writer->GetVideoFileName(writer->GetOPAtomVideoFileName(0, known));
  if (path.empty()) {
    LOG4CXX_ERROR(Log(), "CVrkNLEFCPProcessor::UpdateClipInfo no media file for the clip");
    return -1;
  }
  r.info = clip;
  r.videoFileNames = {path};
  r.videoTrackCount = clip.GetVideoCount() != 0 ? 1 : 0;
  MapMediaPath(path, r.mappedPath);
  int audio = writer->GetAudioTracks(-1);
  // An answer of -1 means the writer gives no track count, so it is derived from the number of
  // audio files. Stereo puts two of them in one track: 8 files make 4 tracks.
  if (audio == -1) {
    audio = writer->GetAudioFiles(clip.m_nAudioChannels);
    if (writer->IsStereo(false)) audio /= 2;
  }
  r.audioTrackCount = nle_export::AudioTracksWithin(audio);
  // A video system of 0 counts as not given, and the one already on the record stays.
  if (clip.m_nVideoSystem != 0) r.videoSystem = clip.m_nVideoSystem;
  nle_export::SetNames(r, clip, *writer);
  if (r.clipName.empty()) r.clipName = Utf8ToWide(nle_export::GetMediaFileBaseName(r));
  nle_export::SetPictureAndAudioDescription(r, clip, *writer);
  if (AddMasterComments(clip, r) != 0) LOG4CXX_WARN(Log(), "Error when adding master comments (finished clip) !");
  // The record may come from AddUnfinishedClip with locators already loaded; clearing first keeps
  // the earlier set from mixing with that of the finished clip.
  r.locators.ClearLocators();
  r.locators.AddLocatorsFromMXFInfoEx(&clip);
  nle_export::SetTiming(r, clip, *writer);
  return 0;
}

int CVrkNLEFCPProcessor::CreateXmeml(const _sFCPNLEInfos& record) {
  // A fresh generator starts an empty document, so the file holds this clip alone and nothing left
  // from an earlier clip or timeline.
  m_generator = CreateGenerator();
  if (m_generator->AddClip(record) != 0) {
    LOG4CXX_ERROR(Log(), "CVrkNLEFCPProcessor::CreateXmeml Failed to generate clip xmeml !");
    return -1;
  }
  const std::string name = XmemlNameOf(record.MediaPath());
  try {
    m_generator->SaveToFile(name);
  } catch (const NLEStatus&) {
    LOG4CXX_ERROR(Log(), "CVrkNLEFCPProcessor::CreateXmeml Failed to save clip xmeml to file [" << name << "]");
    // Rethrown after logging, so a failed write reaches the caller of AddClip as an exception with
    // its status, not as a return code.
    throw;
  }
  return 0;
}

// Exports the clip's metadata as XML, lets the configured field mapping turn it into comment
// columns and copies the known columns to the record. Without a mapping there is nothing to do.
// Only metadata that does not load gives -1; a mapping that yields nothing returns 0 and leaves
// the comments unchanged.
int CVrkNLEFCPProcessor::AddMasterComments(const VrkMXFInfoEx& clip, _sFCPNLEInfos& record) {
  if (m_fieldsToMap.empty()) return 0;
  // The further clip infos are worked into a copy, since the caller's clip is const and has to
  // stay as it is.
  VrkMXFInfoEx copy(clip);
  VrkMXFInfoEx::ProcessOther_Clip_Infos(copy);
  MSXMLWrapper2::CXml metadata;
  if (!metadata.LoadXml(VrkMXFInfoEx::GetMetadataXmlString(copy, std::string(), 0).c_str())) return -1;
  MSXMLWrapper2::CXml comments;
  comments.CreateDocument();
  const auto root = comments.CreateRootNode("MasterComments");
  if (!root || nle_export::MapFieldsToComments(metadata, m_fieldsToMap, *root) != 0) return 0;
  for (const char* column : kCommentColumns) {
    const auto node = comments.SelectSingleNode(std::string("//MasterComments/comments/") + column);
    // A missing column leaves the record's earlier value alone, whereas a column that is present
    // but empty overwrites it with an empty text.
    if (node && !node->IsNull())
      SetNamedComment(record.comments, Utf8ToWide(column), Utf8ToWide(node->GetTextContent()));
  }
  return 0;
}

int32_t CVrkNLEFCPProcessor::AppendWriterInitializationXML(MSXMLWrapper2::CXml* setup, int32_t index) {
  if (setup == nullptr) return -4;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Picks where the settings go: a new VrkBlockWriterCfg under VrkEncoderCfg if there is one,
  // otherwise the existing root itself. A setup without a root gets a new document with
  // VrkBlockWriterCfg as its root.
  MSXMLWrapper2::CXmlNodePtr target = setup->GetRootNode();
  if (target && !target->IsNull()) {
    const auto encoder = setup->SelectSingleNode("//VrkEncoderCfg");
    if (encoder && !encoder->IsNull()) target = encoder->AddChild("VrkBlockWriterCfg");
  } else {
    setup->CreateDocument();
    target = setup->CreateRootNode("VrkBlockWriterCfg");
  }
  if (!target || target->IsNull()) return -4;
  if (!m_fieldsToMap.empty()) {
    MSXMLWrapper2::CXml fields;
    if (fields.LoadXml(m_fieldsToMap.c_str()) && fields.GetRootNode()) target->AppendChild(*fields.GetRootNode());
  }
  // An index of -1 means the clip chosen earlier through SetCurrentInternalID. That method takes
  // m_lock again, which works only because the mutex is recursive.
  if (index != -1) SetCurrentInternalID(index);
  if (!ValidIndex(m_currentIndex)) return -3;
  const _sFCPNLEInfos& r = *m_clips[m_currentIndex];
  const auto ids = target->AddChild("VideoUMIDs");
  ids->AddChild("FCPClipID")->SetText(r.clipId.c_str());
  ids->AddChild("FCPClipUUID")->SetText(r.idText.c_str());
  ids->AddChild("FCPFileID")->SetText(r.fileId.c_str());
  target->AddChild("FCPInternalPath")->SetText(r.mappedPath.c_str());
  return 0;
}

int32_t CVrkNLEFCPProcessor::SetCurrentInternalID(int32_t index) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!ValidIndex(index)) return -1;
  m_currentIndex = index;
  return 0;
}

int32_t CVrkNLEFCPProcessor::RemoveClip(int32_t index) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!ValidIndex(index)) return -1;
  // Erasing the record would shift the ids of later clips, which groups and timeline elements
  // refer to. The flag makes GenerateTimeLine skip its master clip instead.
  m_clips[index]->removed = true;
  return 0;
}

int32_t CVrkNLEFCPProcessor::UpdateClipFileNames(int32_t index, const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (path.empty() || !ValidIndex(index)) return -1;
  _sFCPNLEInfos& r = *m_clips[index];
  r.videoFileNames = {path};
  // The mapped path is derived from the media path, so the two have to change together.
  MapMediaPath(path, r.mappedPath);
  return 0;
}

int32_t CVrkNLEFCPProcessor::SetClipInOut(int32_t index, int32_t in, int32_t out) {
  // Turns the out mark into a duration, 0 if out lies before in. The two -1 values make the clip
  // marks follow the file marks. No lock is needed here because the longer overload takes it.
  return SetClipInOut(index, in, std::max(0, out - in), -1, -1);
}

int32_t CVrkNLEFCPProcessor::SetClipInOut(int32_t index, int32_t fileIn, int32_t fileDuration, int32_t clipIn,
                                          int32_t clipDuration) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!ValidIndex(index)) return -5;
  _sFCPNLEInfos& r = *m_clips[index];
  // Marks arrive in fields and are halved for a record that does not count frames: an in of 200
  // with a duration of 100 becomes 100 and 50. The -1 markers are left out so they can still be
  // recognised below.
  if (!r.frameCounted) {
    fileIn /= 2;
    fileDuration /= 2;
    if (clipIn != -1) clipIn /= 2;
    if (clipDuration != -1) clipDuration /= 2;
  }
  // This has to run before inPoint is overwritten, since the shift is old minus new: moving the in
  // point from 100 to 150 passes -50.
  if (r.locators.CountLocators() > 0 && r.inPoint != fileIn) r.locators.OffsetLocators(r.inPoint - fileIn);
  // The defaults are taken after the halving, so a clip mark copied from the file mark is not
  // halved a second time.
  if (clipIn == -1) clipIn = fileIn;
  if (clipDuration == -1) clipDuration = fileDuration;
  r.inPoint = r.audioIn = fileIn;
  r.duration = static_cast<uint32_t>(std::max(0, fileDuration));
  r.audioLength = r.duration * 1920;
  r.markIn = r.audioMarkIn = clipIn;
  r.markLength = clipDuration;
  r.audioMarkLength = static_cast<uint32_t>(std::max(0, clipDuration)) * 1920;
  return 0;
}

bool CVrkNLEFCPProcessor::IsFileFormatValid(int32_t fileFormat) const {
  return nle_fcp::IsFinalCutFileFormat(fileFormat);
}

bool CVrkNLEFCPProcessor::IsTargetFormatValid(qvn::media::WrapperType targetFormat) {
  return nle_fcp::IsFinalCutTargetFormat(targetFormat);
}

bool CVrkNLEFCPProcessor::IsTargetFormatValid(qvn::media::WrapperType targetFormat, qvn::media::OvxVideoCodec pictureFormat) {
  return nle_fcp::IsFinalCutTargetFormat(targetFormat, pictureFormat);
}

// Tells whether the source must be copied, or whether its file can be used in place. It returns
// false only after path, wrapper, codec, bit rate, picture format and range have passed. An empty
// source path or an unknown index gives true. A false result also changes the record, which takes
// over sourcePath and its mapped form.
bool CVrkNLEFCPProcessor::IsBackupNeeded(int32_t index, const std::string& sourcePath,
                                         const VrkMXFInfoEx& destination, int32_t wrapper) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (sourcePath.empty() || !ValidIndex(index)) return true;
  _sFCPNLEInfos& r = *m_clips[index];
  // A record without a video track takes part in the comparison with an empty path, not with its
  // media path.
  const std::string recordPath = r.videoTrackCount > 0 ? r.MediaPath() : std::string();
  if (nle_fcp::NormalisedPath(recordPath) != nle_fcp::NormalisedPath(sourcePath)) {
    LOG4CXX_INFO(Log(), "File will need backup, source/dest paths are different [" << sourcePath << "]-["
                                                                                     << recordPath << "]");
    return true;
  }
  const int32_t format = destination.m_nFileFormatHiRes;
  if (!IsFileFormatValid(format)) {
    LOG4CXX_INFO(Log(), "File will need backup, wrapper is not supported by FCP [" << format << "]");
    return true;
  }
  // An unknown wrapper skips just the wrapper comparison; codec, bit rate, picture format and
  // range are still checked.
  if (wrapper == qvn::media::Code(qvn::media::MediaFile::kUnknown)) {
    LOG4CXX_WARN(Log(), "WARNING : unidentified target wrapper detected, allowing the file to be reused anyway...");
  } else if (wrapper != format) {
    LOG4CXX_INFO(Log(), "File will need backup, source/dest wrappers are different [" << format << "]-[" << wrapper
                                                                                       << "]");
    return true;
  }
  if (r.codec != destination.m_nVideoCodec) {
    LOG4CXX_INFO(Log(), "File will need backup, source/dest codecs are different [" << r.codec << "]-["
                                                                                     << destination.m_nVideoCodec
                                                                                     << "]");
    return true;
  }
  if (r.bitrate != destination.m_nVideoBitrate) {
    LOG4CXX_INFO(Log(), "File will need backup, source/dest bitrates are different ["
                            << r.bitrate << "]-[" << destination.m_nVideoBitrate << "]");
    return true;
  }
  if (r.pictureFormat != destination.m_nVideoStandard) {
    LOG4CXX_INFO(Log(), "File will need backup, source/dest resolutions are different ["
                            << r.pictureFormat << "]-[" << destination.m_nVideoStandard << "]");
    return true;
  }
  const VrkMXFClipInfo* first = FirstClip(destination);
  const int64_t offset = first != nullptr ? first->m_nOffsetTc : 0;
  int64_t in = int64_t{destination.m_nIn} + offset;
  int64_t out = int64_t{destination.m_nOut} + offset;
  // The record holds its in point in frames, so the destination's field marks are halved to match
  // unless it is progressive.
  if (destination.m_nProgressive == 0) {
    in /= 2;
    out /= 2;
  }
  if (r.inPoint < in || r.inPoint > out) {
    LOG4CXX_INFO(Log(), "File will need backup, source in is not inside dest clip [" << r.inPoint << "]-[" << in
                                                                                      << "-" << out << "]");
    return true;
  }
  const int64_t end = int64_t{r.inPoint} + r.duration;
  // The destination has to reach the record's end. With an in point of 100 and a duration of 50
  // the end is 150, so an out mark of 150 allows reuse and 149 does not.
  if (out >= end) {
    r.videoFileNames = {sourcePath};
    MapMediaPath(sourcePath, r.mappedPath);
    return false;
  }
  LOG4CXX_INFO(Log(), "File will need backup, source out is not inside dest clip [" << end << "]-[" << in << "-"
                                                                                     << out << "]");
  return true;
}

// ---- groups and timeline -------------------------------------------------------------

int32_t CVrkNLEFCPProcessor::AddGroup(const std::vector<int32_t>& ids) {
  if (ids.empty()) return -3;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // As a set, the ids lose their order and duplicates, so {3, 1, 3} finds an existing group {1, 3}
  // and returns its index instead of making a second multiclip.
  const std::set<int32_t> members(ids.begin(), ids.end());
  for (std::size_t i = 0; i < m_groups.size(); ++i)
    if (m_groups[i]->members == members) return static_cast<int32_t>(i);
  auto group = std::make_unique<_sFCPGroup>(m_idClock);
  group->members = members;
  m_groups.push_back(std::move(group));
  return static_cast<int32_t>(m_groups.size()) - 1;
}

int32_t CVrkNLEFCPProcessor::UpdateEDLInternalIDs(const std::map<int32_t, int32_t>& ids) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  for (auto& group : m_groups) {
    // The new ids go into a separate set, so swapping 1 and 2 can't renumber the same member
    // twice. An id without an entry in the map stays as it is.
    std::set<int32_t> renumbered;
    for (int32_t id : group->members) {
      const auto it = ids.find(id);
      renumbered.insert(it != ids.end() ? it->second : id);
    }
    group->members = std::move(renumbered);
  }
  std::map<int32_t, int32_t> groupMap;
  for (std::size_t h = 0; h < m_groups.size(); ++h) {
    if (m_groups[h]->folded) continue;
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
      _sFCPGroup& outer = *m_groups[g];
      // Keeps a group from being compared with itself, as it would always include its own members
      // and be folded away.
      if (outer.idText == m_groups[h]->idText) continue;
      if (!std::includes(outer.members.begin(), outer.members.end(), m_groups[h]->members.begin(),
                         m_groups[h]->members.end()))
        continue;
      // Renumbering can make two groups equal. If groups 0 and 1 both end up as {4, 5}, group 1 is
      // folded and mapped to 0, and the check above skips it when its own turn comes, so group 0
      // survives.
      outer.folded = true;
      groupMap.emplace(static_cast<int32_t>(g), static_cast<int32_t>(h));
    }
  }
  // Elements refer to clips and groups by id, so the timeline needs both maps to stay in step with
  // the renumbering above.
  return m_timeline.UpdateElementIDs(ids, groupMap);
}

int32_t CVrkNLEFCPProcessor::CreateTimeLine(int32_t trackCount) {
  if (trackCount <= 0) return -11;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Tracks from an earlier timeline are dropped, with their elements, before the new ones are
  // added.
  m_timeline.Clear();
  return m_timeline.AddTracks(trackCount) == 0 ? 0 : -11;
}

int32_t CVrkNLEFCPProcessor::AddElementToTrack(const _sSeqElem& element, int32_t track, bool flag) {
  if (track < 0) return -11;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_timeline.AddElementToTrack(element, track, flag);
}

int32_t CVrkNLEFCPProcessor::CompensateOffset(int32_t track, const _sSeqElem& element) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const auto* transition = dynamic_cast<const CVrkNLETransitionEffect*>(element.effect.get());
  // The same kinds of transition that shorten a track in FCPTimeLineTrack::AddElement are passed
  // on here; anything else is accepted with 0 and changes nothing.
  if (transition == nullptr || transition->alignment == CVrkNLETransitionEffect::kInParts) return 0;
  m_timeline.CompensateOffset(track, static_cast<uint32_t>(std::max(0, element.length)));
  return 0;
}

int32_t CVrkNLEFCPProcessor::AlignAllTracks(int32_t trackCount, int32_t position) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_timeline.AlignTracks(trackCount, static_cast<uint32_t>(std::max(0, position)), -1);
}

int32_t CVrkNLEFCPProcessor::AlignTracks(int32_t first, int32_t last, int32_t position) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // The manager takes a count and a starting track, not a first and last: 2 and 5 are passed as 3
  // tracks from 2. A negative position counts as 0.
  return m_timeline.AlignTracks(last - first, static_cast<uint32_t>(std::max(0, position)), first);
}

int32_t CVrkNLEFCPProcessor::AlignTrack(int32_t track, int32_t position) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_timeline.AlignTrack(track, static_cast<uint32_t>(std::max(0, position)));
}

int32_t CVrkNLEFCPProcessor::GetTracksCount() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_timeline.GetTracksCount();
}

int32_t CVrkNLEFCPProcessor::GetMaxTrackLength() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Track lengths are unsigned, so one above INT32_MAX is capped to keep the result from turning
  // negative.
  return static_cast<int32_t>(std::min<uint32_t>(m_timeline.GetMaxTrackLength(-1, -1), INT32_MAX));
}

int32_t CVrkNLEFCPProcessor::MuteTrack(int32_t first, int32_t last) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_timeline.MuteTrack(first, last);
}

int32_t CVrkNLEFCPProcessor::GetLastAVElementLength(int32_t track, int32_t wanted) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_timeline.GetLastAVElementLength(track, static_cast<uint32_t>(std::max(0, wanted)));
}

std::shared_ptr<CVrkNLEEffect> CVrkNLEFCPProcessor::CreateEffect(int32_t kind) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  std::shared_ptr<CVrkNLEEffect> effect = nle_fcp::CreateFcpEffect(kind);
  // The list shares ownership with the caller, so the effect stays alive while the processor holds
  // it, even if the caller lets go of its pointer.
  m_effects.push_back(effect);
  return effect;
}

// Builds clips, then multiclips, then the sequence in a fresh document, and saves it if a target
// path is set. It returns 0, -1 for a null info or when no file name can be made, and -7 when
// building fails. NLEStatus exceptions pass through to the caller.
int32_t CVrkNLEFCPProcessor::GenerateTimeLine(const sTimeLineInfo* info) {
  if (info == nullptr) return -1;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_generator = CreateGenerator();
  try {
    for (const auto& clip : m_clips) {
      if (!clip->removed && m_generator->AddClip(*clip) != 0) return -7;
    }
    for (const auto& group : m_groups) {
      if (!group->folded && m_generator->AddMultiClip(*group, m_clips) != 0) return -7;
    }
    // The complete lists are handed over, including removed clips and folded groups, so that
    // element ids still match positions.
    const int result = m_generator->CreateSequenceXML(m_clips, m_groups, m_timeline, *info);
    if (result != 0) {
      LOG4CXX_ERROR(Log(), "CVrkNLEFCPProcessor::GenerateTimeLine sequence not made (" << result << ")");
      return -7;
    }
  } catch (const NLEStatus&) {
    throw;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), "CVrkNLEFCPProcessor::GenerateTimeLine " << e.what());
    return -7;
  }
  if (m_szEDLTargetPath.empty()) return 0;
  std::string path = m_szEDLTargetPath;
  if (path.back() == '/' || path.back() == '\\') {
    LOG4CXX_INFO(Log(), "CVrkNLEFCPProcessor::GenerateTimeLine Detected trailing slash in m_szEDLTargetPath ["
                            << path << "]");
    const std::string name = m_clips.empty() ? std::string() : nle_export::GetMediaFileBaseName(*m_clips.front());
    // A path ending in a separator names a folder, so the first clip supplies the file name. Names
    // of "." and ".." are refused along with an empty one.
    if (name.empty() || name == "." || name == "..") {
      LOG4CXX_ERROR(Log(), "CVrkNLEFCPProcessor::GenerateTimeLine no clip names the file in [" << path << "]");
      return -1;
    }
    path += name + ".xml";
    // Storing the completed path makes later calls write to the same file, even if the first
    // clip's name changes afterwards.
    m_szEDLTargetPath = path;
  }
  const std::size_t sep = path.find_last_of("\\/");
  try {
    if (sep != std::string::npos) {
      std::error_code ec;
      // The error code is not examined; if the folder can't be made, the save that follows is what
      // reports the failure.
      qvn::platform::MakeFoldersBelowRoot(qvn::platform::MapWindowsPath(path.substr(0, sep + 1)), ec);
    }
    m_generator->SaveToFile(path);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), "CVrkNLEFCPProcessor::GenerateTimeLine Failed to save to EDL to file [" << path << "]");
    // A bare throw keeps the original NLEStatus with its own code. Other exceptions are turned
    // into a kFileWrite status, so callers have one type to catch for a failed save.
    if (dynamic_cast<const NLEStatus*>(&e) != nullptr) throw;
    throw NLEStatus(NLEStatus::kFileWrite, e.what());
  }
  return 0;
}

bool CVrkNLEFCPProcessor::DeleteEDL() {
  // Taking the lock keeps the deletion from running while another thread is saving in
  // GenerateTimeLine.
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return CVrkNLEProcessor::DeleteEDL();
}
