/*
 * Reads the target's settings and keeps a record for each clip, turning the clip's positions into
 * the units of the edit list and its length into audio samples. A record's position in the list is
 * the id the other methods take, so removal only marks it. The align methods do no more than raise
 * the track count. IsBackupNeeded compares existing media with a stored clip and, when the media
 * covers it, points the clip at that file.
 */
#include "nle/VrkEdlProcessor.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cstring>

#include "jobs/model/NLEStatus.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

log4cxx::LoggerPtr Log() { return log4cxx::Logger::getLogger("vrknles.vrkedl"); }

// Each byte becomes one wide character; no text encoding is decoded.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The clip name a path gives: between its last separator and ".mxf", else
// the whole path.
std::wstring NameOfPath(const std::string& path) {
  // For "D:\media\a.mxf" the separator is at 8 and the extension at 10, which leaves "a". The
  // extension must be lower case, and a separator at position 0 does not count; in both cases the
  // whole path is the name.
  const std::size_t sep = path.find_last_of("\\/");
  const std::size_t ext = path.rfind(".mxf");
  if (sep != std::string::npos && ext != std::string::npos && sep > 0 && ext > sep)
    return Widen(path.substr(sep + 1, ext - sep - 1));
  return Widen(path);
}

// The offset of the first clip entry, or 0 when the info has none.
int TimecodeOffset(const VrkMXFInfoEx& info) {
  const VrkMXFClipInfo* clip = info.GetClipInfoCount() > 0 ? info.GetClipInfo() : nullptr;
  return clip != nullptr ? clip->m_nOffsetTc : 0;
}

// For these video systems AddUnfinishedClip takes positions as they are; for others it halves
// them.
bool CountsFrames(int videoSystem) { return videoSystem >= 6 && videoSystem <= 8; }

}  // namespace

CVrkNLEVrkEDLProcessor::CVrkNLEVrkEDLProcessor(const MSXMLWrapper2::CXmlNode* root) {
  if (root == nullptr || root->IsNull()) throw NLEStatus(NLEStatus::kNoConfiguration, "Vrk EDL: missing configuration");
  const auto target = root->GetChild("EDLTargetPath");
  if (target && !target->IsNull()) {
    m_szEDLTargetPath = target->GetText();
    // Only the exact text "false" switches the path off, whereas overwriting needs the exact text
    // "true".
    if (target->GetAttribute("isActive") == "false") m_szEDLTargetPath.clear();
    m_bEDLFileNameOverwrite = target->GetAttribute("doOverwrite") == "true";
    m_extension = target->GetAttribute("extension");
  }
  const auto selective = root->GetChild("SelectiveTranscodeTargets");
  if (selective) LoadSelectiveTranscodeTargets(selective.get());
}

CVrkNLEVrkEDLProcessor::~CVrkNLEVrkEDLProcessor() = default;

// The parameter is read as well as written: a configured extension wins, then the one the caller
// passed in, and ".edl" fills in only when both are empty.
void CVrkNLEVrkEDLProcessor::GetNLEFileExtension(std::string& extension) const {
  if (!m_extension.empty())
    extension = m_extension;
  else if (extension.empty())
    extension = ".edl";
}

int32_t CVrkNLEVrkEDLProcessor::AddUnfinishedClip(const VrkMXFInfoEx* clip, const std::string& fileName,
                                                  const std::string& mediaPath, const std::string&, qvn::media::WrapperType) {
  // The file name takes precedence over the media path; one of them must be given.
  const std::string& path = fileName.empty() ? mediaPath : fileName;
  if (clip == nullptr || path.empty()) return -3;
  auto record = std::make_unique<_sNLEInfos>();
  record->info = *clip;
  record->videoFileNames = {path};
  // At most one video track is recorded, however many the source reports.
  record->videoTrackCount = std::min<int>(clip->GetVideoCount(), 1);
  record->aspectRatio = clip->m_nAspectRatio;
  record->codec = clip->m_nVideoCodec;
  record->videoSystem = clip->m_nVideoSystem;
  record->bitrate = clip->m_nVideoBitrate;
  record->pictureFormat = clip->m_nVideoStandard;
  record->frameCounted = clip->m_nProgressive != 0;
  record->audioBitsPerSample = clip->m_nAudioType == 1 ? 24 : 16;
  const VrkMXFClipInfo* first = clip->GetClipInfoCount() > 0 ? clip->GetClipInfo() : nullptr;
  if (first != nullptr) {
    // The length is bounded by the array, since a name that fills it has no terminating zero.
    const std::string name(first->m_szClipName, strnlen(first->m_szClipName, sizeof first->m_szClipName));
    record->clipName = name.empty() ? NameOfPath(path) : Widen(name);
    nle_export::SetCompressionId(*record, *clip);
  }
  const int base = TimecodeOffset(*clip);
  // Positions include the timecode offset: an offset of 100 and an in point of 50 give 150, or 75
  // once halved.
  record->inPoint = record->audioIn = base + clip->m_nIn;
  if (first != nullptr) record->markIn = record->audioMarkIn = base + first->m_nShortIn;
  const bool halve = !CountsFrames(record->videoSystem);
  if (halve) {
    record->inPoint /= 2;
    record->audioIn /= 2;
    record->markIn /= 2;
    record->audioMarkIn /= 2;
  }
  nle_export::SetPictureSize(*record);
  // An out point before the in point gives a length of 0, which also keeps the unsigned duration
  // from wrapping.
  const int length = std::max(0, clip->m_nOut - clip->m_nIn);
  // Halving rounds down: a length of 101 becomes 50.
  record->duration = static_cast<uint32_t>(record->frameCounted ? length : length / 2);
  // At 48000 samples a second, 1920 samples are 1/25 second, so a duration of 50 gives 96000
  // samples.
  record->audioLength = record->duration * 1920;
  // Without a clip entry the mark fields keep their initial values.
  if (first != nullptr) {
    record->markLength = static_cast<int>(record->duration);
    record->audioMarkLength = static_cast<uint32_t>(record->markLength) * 1920;
  }
  record->audioSampleRate = 48000;
  m_clips.push_back(std::move(record));
  return static_cast<int32_t>(m_clips.size()) - 1;
}

int32_t CVrkNLEVrkEDLProcessor::RemoveClip(int32_t index) {
  // With no clips at all, any index counts as removed; otherwise an index out of range is an
  // error.
  if (m_clips.empty()) return 0;
  if (index < 0 || index >= static_cast<int32_t>(m_clips.size())) return -1;
  // Erasing the record would shift the ids of the clips after it.
  m_clips[index]->removed = true;
  return 0;
}

int32_t CVrkNLEVrkEDLProcessor::AlignAllTracks(int32_t trackCount, int32_t) {
  // The count never shrinks, so a later call with fewer tracks changes nothing.
  m_trackCount = std::max(m_trackCount, trackCount);
  return 0;
}

int32_t CVrkNLEVrkEDLProcessor::AlignTracks(int32_t, int32_t last, int32_t) {
  // Tracks are numbered from 0, so a last track of 3 means four tracks.
  m_trackCount = std::max(m_trackCount, last + 1);
  return 0;
}

int32_t CVrkNLEVrkEDLProcessor::AlignTrack(int32_t track, int32_t) {
  m_trackCount = std::max(m_trackCount, track + 1);
  return 0;
}

std::shared_ptr<CVrkNLEEffect> CVrkNLEVrkEDLProcessor::CreateEffect(int32_t kind) {
  std::shared_ptr<CVrkNLEEffect> effect = CreateGenericNLEEffect(kind);
  // The processor shares ownership of the effect with the caller. A kind that yields no effect is
  // not stored, and the caller gets null.
  if (effect) m_effects.push_back(effect);
  return effect;
}

int32_t CVrkNLEVrkEDLProcessor::SetClipInOut(int32_t internalId, int32_t in, int32_t out) {
  if (internalId < 0 || internalId >= static_cast<int32_t>(m_clips.size())) return -5;
  _sNLEInfos& clip = *m_clips[internalId];
  // Taken before halving, because rounding each end separately can differ: in 1 and out 4 give 3
  // and then 1, while halving the ends first would give 2.
  int32_t duration = std::max(0, out - in);
  if (!clip.frameCounted) {
    in /= 2;
    duration /= 2;
  }
  // Picture, sound and mark share one in point, so the earlier marks are replaced as well.
  clip.inPoint = clip.audioIn = in;
  clip.duration = static_cast<uint32_t>(duration);
  clip.audioLength = clip.duration * 1920;
  clip.markIn = clip.audioMarkIn = in;
  clip.markLength = duration;
  clip.audioMarkLength = static_cast<uint32_t>(duration);
  return 0;
}

// Returns true when the existing media cannot stand in for the clip. Each check ends the search at
// its first mismatch, and an unknown id or empty path counts as needing a backup. Only the final
// success changes the clip.
bool CVrkNLEVrkEDLProcessor::IsBackupNeeded(int32_t internalId, const std::string& mediaPath,
                                            const VrkMXFInfoEx& info, int32_t writerFormat) {
  if (mediaPath.empty() || internalId < 0 || internalId >= static_cast<int32_t>(m_clips.size())) return true;
  _sNLEInfos& clip = *m_clips[internalId];
  const std::string source = ConvertToLowerPath(mediaPath);
  // A clip without a file name compares as empty text.
  const std::string dest = clip.videoFileNames.empty() ? std::string() : ConvertToLowerPath(clip.videoFileNames[0]);
  if (source != dest) {
    LOG4CXX_INFO(Log(), "File will need backup, source/dest paths are different [" << source << "]-[" << dest << "]");
    return true;
  }
  const int32_t wrapper = info.m_nFileFormatHiRes;
  // A writer format of 0 means unknown; it is only warned about below and does not prevent reuse.
  if (writerFormat != 0 && writerFormat != wrapper) {
    LOG4CXX_INFO(Log(), "File will need backup, source/dest wrappers are different [" << writerFormat << "]-["
                                                                                       << wrapper << "]");
    return true;
  }
  if (writerFormat == 0)
    LOG4CXX_WARN(Log(), "WARNING : unidentified target wrapper detected, allowing the file to be reused anyway...");
  // This and the next two checks compare with the info copied when the clip was added.
  if (clip.info.m_nVideoCodec != info.m_nVideoCodec) {
    LOG4CXX_INFO(Log(), "File will need backup, source/dest codecs are different [" << clip.info.m_nVideoCodec
                                                                                     << "]-[" << info.m_nVideoCodec
                                                                                     << "]");
    return true;
  }
  if (clip.info.m_nVideoBitrate != info.m_nVideoBitrate) {
    LOG4CXX_INFO(Log(), "File will need backup, source/dest bitrates are different [" << clip.info.m_nVideoBitrate
                                                                                       << "]-[" << info.m_nVideoBitrate
                                                                                       << "]");
    return true;
  }
  if (clip.info.m_nVideoStandard != info.m_nVideoStandard) {
    LOG4CXX_INFO(Log(), "CVrkNLEVrkEDLProcessor::IsBackupNeeded() File will need backup, source/dest resolutions "
                        "are different ["
                            << clip.info.m_nVideoStandard << "]-[" << info.m_nVideoStandard << "]");
    return true;
  }
  const int base = TimecodeOffset(info);
  // The range the media covers, offset included. With an offset of 100, in 0 and out 200 it is 100
  // to 300, or 50 to 150 once halved.
  int start = base + info.m_nIn;
  int end = base + info.m_nOut;
  if (info.m_nVideoStandard != 3) {
    start /= 2;
    end /= 2;
  }
  // Both bounds are inclusive here; whether the clip also ends in time is tested next.
  if (clip.inPoint < start || clip.inPoint > end) {
    LOG4CXX_INFO(Log(), "File will need backup, source in is not inside dest clip [" << clip.inPoint << "]-["
                                                                                      << start << "-" << end << "]");
    return true;
  }
  // In a range of 50 to 150, a clip from 60 with duration 90 ends at 150 and fits; a duration of
  // 91 does not.
  if (end >= clip.inPoint + static_cast<int>(clip.duration)) {
    // Replaces the whole name list, so the clip refers to this one file in the caller's spelling.
    clip.videoFileNames = {mediaPath};
    return false;
  }
  LOG4CXX_INFO(Log(), "File will need backup, source out is not inside dest clip ["
                          << clip.inPoint + static_cast<int>(clip.duration) << "]-[" << start << "-" << end << "]");
  return true;
}

int32_t CVrkNLEVrkEDLProcessor::UpdateClipFileNames(int32_t internalId, const std::string& fileName) {
  if (fileName.empty() || internalId < 0 || internalId >= static_cast<int32_t>(m_clips.size())) return -1;
  _sNLEInfos& clip = *m_clips[internalId];
  if (clip.videoFileNames.empty()) clip.videoFileNames.resize(1);
  // Only the first name changes; further names in the list are kept.
  clip.videoFileNames[0] = fileName;
  return 0;
}
