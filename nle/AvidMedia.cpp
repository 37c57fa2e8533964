// The Avid target's OP-Atom media: file names, unfinished clips, the UMIDs
// handed to the writers, reuse of existing media and the backup decision.

#include <log4cxx/logger.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include "nle/AvidProcessor.h"
#include "mediavocab/codec/MediaCodes.h"
#include "nle/ClipRecord.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "vrkdatareader/opatom/OPAtomFiles.h"
#include "vrkdatareader/opatom/OPAtomReaders.h"

namespace {

log4cxx::LoggerPtr Log() { return log4cxx::Logger::getLogger("vrknles.avid"); }
log4cxx::LoggerPtr LibraryLog() { return log4cxx::Logger::getLogger("VrkNLEs"); }

// Null when the metadata holds no clip, so each caller has to test the result before reading clip
// fields.
const VrkMXFClipInfo* FirstClip(const VrkMXFInfoEx& info) {
  return info.GetClipInfoCount() > 0 ? info.GetClipInfo() : nullptr;
}

// The length is bounded by the field's size, so a fixed field filled to its last byte without a
// terminator is not read past its end.
std::string Text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// "DD-MON-YYYY" of the clip's recording date; 00-JAN-1900 without one.
std::string DateText(const VrkMXFInfoEx& info) {
  static constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const std::tm date = info.GetTCInDate();
  char text[32];
  // The month is wrapped into 0 to 11 so that it stays inside the table: -1 gives DEC and 12 gives
  // JAN.
  std::snprintf(text, sizeof text, "%02d-%s-%04d", date.tm_mday, kMonths[(date.tm_mon % 12 + 12) % 12],
                date.tm_year + 1900);
  return text;
}

// An all-zero UMID stands for one the file does not carry.
bool IsSet(const Vrk_Mxf::Umid& umid) {
  for (uint8_t b : umid)
    if (b != 0) return true;
  return false;
}

// The file package UMID of member `index` of the clip: 0 is the video file,
// 1 and up the audio files beside it (each names its own package).
std::optional<qvn::avid::Umid> FilePackageUmid(COPAtomVideoReader& reader, const std::string& videoPath, int index) {
  if (index == 0) {
    if (!IsSet(reader.FilePackage().packageUID)) return std::nullopt;
    return reader.FilePackage().packageUID;
  }
  std::vector<std::string> audio;
  // Member `index` is read from audio[index - 1], so at least `index` files must have been found:
  // member 2 needs two files and takes the second. Fewer give no UMID.
  if (VrkDataReader::FindMediaFiles(CVrkNLEProcessor::LocalPath(videoPath), audio) < index) return std::nullopt;
  COPAtomAudioReader member;
  CVrkFileReader* file =
      VrkAccessHandler::CreateFileReaderWithSettings(audio[static_cast<std::size_t>(index - 1)].c_str(), 0, "Avid");
  // A member that cannot be opened and one whose package UMID is all zero give the same empty
  // result; the caller does not learn which it was.
  if (file == nullptr || member.Open(file, 1) != 0 || !IsSet(member.FilePackage().packageUID)) return std::nullopt;
  return member.FilePackage().packageUID;
}

}  // namespace

// Makes the name of one track's file from the clip's base name. For "clip.mxf" the video name is
// "clip_V01.mxf" and the name of audio track 2 is "clip_A02.mxf"; "clip_V01.mxf" as base gives the
// same two. A null or empty base gives an empty output. The track number is used for audio only.
void CVrkNLEAvidProcessor::GetFileName(const char* baseName, int video, int track, char output[260]) {
  output[0] = '\0';
  if (baseName == nullptr || *baseName == '\0') return;
  std::string name = baseName;
  std::size_t pos = name.rfind("_V01");
  // A "_V01" at the very start of the name does not count as the video mark. Otherwise the mark is
  // put in before ".mxf", after which it begins eight characters from the end, which is the
  // position the audio suffix needs.
  if (pos == std::string::npos || pos == 0) {
    const std::size_t ext = name.rfind(".mxf");
    if (ext != std::string::npos) name.replace(ext, std::min<std::size_t>(name.size() - ext, 8), "_V01.mxf");
    pos = name.size() >= 8 ? name.size() - 8 : std::string::npos;
  }
  if (video == 0 && pos != std::string::npos) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_A%02d", track);
    name.replace(pos, 4, suffix);
  }
  // Longer names are cut to 259 bytes, which leaves room for the terminator in the caller's 260.
  const std::size_t n = std::min<std::size_t>(name.size(), 259);
  std::memcpy(output, name.data(), n);
  output[n] = '\0';
}

// Renames the files of a clip already in the list. An empty name list is first sized from the
// track count; a filled one keeps its length and has every entry replaced. Tracks count from 1, so
// audioFileNames[0] gets "_A01".
int32_t CVrkNLEAvidProcessor::UpdateClipFileNames(int32_t index, const std::string& baseName) {
  if (!ValidIndex(index)) return -1;
  AvidNLEInfos& clip = *m_clips[index];
  if (clip.videoFileNames.empty()) clip.videoFileNames.resize(static_cast<std::size_t>(clip.videoTrackCount));
  if (clip.audioFileNames.empty()) clip.audioFileNames.resize(static_cast<std::size_t>(clip.audioTrackCount));
  char name[260];
  for (std::size_t i = 0; i < clip.videoFileNames.size(); ++i) {
    GetFileName(baseName.c_str(), 1, static_cast<int>(i + 1), name);
    clip.videoFileNames[i] = name;
  }
  for (std::size_t i = 0; i < clip.audioFileNames.size(); ++i) {
    GetFileName(baseName.c_str(), 0, static_cast<int>(i + 1), name);
    clip.audioFileNames[i] = name;
  }
  return 0;
}

// Builds a clip record from the metadata alone, before there are files to read: names are derived
// from fileName, and tape and material UMIDs are made here. The record joins m_clips only at the
// end, and the result is its index there, which the other calls take. Null metadata gives -3.
int32_t CVrkNLEAvidProcessor::AddUnfinishedClip(const VrkMXFInfoEx* info, const std::string& fileName,
                                                const std::string&, const std::string&, qvn::media::WrapperType) {
  if (info == nullptr) return -3;
  auto record = std::make_unique<AvidNLEInfos>();
  AvidNLEInfos& r = *record;
  r.info = *info;
  // At most one video and sixteen audio tracks, as many as the record has UMID slots for; a
  // negative audio count becomes 0.
  r.videoTrackCount = std::min(info->GetVideoCount(), 1);
  r.audioTrackCount = std::clamp(info->m_nAudioChannels, 0, 16);
  char name[260];
  // Without a file name both lists stay empty, and UpdateClipFileNames can later size them from
  // the track counts.
  for (int i = 0; !fileName.empty() && i < r.videoTrackCount; ++i) {
    GetFileName(fileName.c_str(), 1, i + 1, name);
    r.videoFileNames.push_back(name);
  }
  for (int i = 0; !fileName.empty() && i < r.audioTrackCount; ++i) {
    GetFileName(fileName.c_str(), 0, i + 1, name);
    r.audioFileNames.push_back(name);
  }
  const VrkMXFClipInfo* clip = FirstClip(*info);
  if (clip != nullptr) {
    r.clipName = Utf8ToWide(Text(clip->m_szClipName, sizeof clip->m_szClipName));
    // A clip without a name is called after its file: the part between the last separator and
    // "_V01", or ".mxf" if there is no such mark. "media/news_V01.mxf" gives "news". If no such
    // part can be cut out, the whole fileName is used.
    if (r.clipName.empty()) {
      const std::size_t sep = fileName.find_last_of("\\/");
      std::size_t end = fileName.rfind("_V01");
      if (end == std::string::npos) end = fileName.rfind(".mxf");
      const bool cut = sep != std::string::npos && sep > 0 && end != std::string::npos && end > 0 && end > sep;
      r.clipName = Utf8ToWide(cut ? fileName.substr(sep + 1, end - sep - 1) : fileName);
    }
    nle_export::SetCompressionId(r, *info);
  }
  const int offset = clip != nullptr ? clip->m_nOffsetTc : 0;
  r.inPoint = r.audioIn = offset + info->m_nIn;
  if (clip != nullptr) r.markIn = r.audioMarkIn = offset + clip->m_nShortIn;
  // Outside video systems 6 to 8 the positions are halved, after the offset was added: an offset
  // of 100 and an m_nIn of 50 give an inPoint of 75. The test reads the metadata's value, so the
  // change to r.videoSystem further down has no effect on it.
  if (info->m_nVideoSystem < 6 || info->m_nVideoSystem > 8) {
    r.inPoint /= 2;
    r.audioIn /= 2;
    r.markIn /= 2;
    r.audioMarkIn /= 2;
  }
  r.pictureFormat = info->m_nVideoStandard;
  r.codec = info->m_nVideoCodec;
  nle_export::SetPictureSize(r);
  r.audioBitsPerSample = info->m_nAudioType == 1 ? 24 : 16;
  r.audioCodec = qvn::media::WriterAudioCodecOf(info->m_nAudioType);
  // Lengths have a divisor of their own, chosen by standard and codec and not by video system. In
  // 0 and out 500 give a duration of 500 for standard 3 without MJPEG, and 250 in the other cases.
  const int divisor =
      info->m_nVideoStandard == 3 && info->m_nVideoCodec != qvn::media::OvxVideoCodec::kMjpeg ? 1 : 2;
  r.duration = static_cast<uint32_t>((info->m_nOut - info->m_nIn) / divisor);
  // Audio length follows from the picture length at 1920 samples per frame: 250 frames give 480000
  // samples, ten seconds at the 48000 set below.
  r.audioLength = r.duration * 1920;
  r.aspectRatio = info->m_nAspectRatio;
  // For H.264 the progressive flag alone decides; for other codecs it is standard 3 or MJPEG.
  r.frameCounted =
      info->m_nVideoCodec == qvn::media::OvxVideoCodec::kH264
          ? info->m_nProgressive != 0
          : info->m_nVideoStandard == 3 || info->m_nVideoCodec == qvn::media::OvxVideoCodec::kMjpeg;
  r.videoSystem = info->m_nVideoSystem;
  // MJPEG clips of systems 6, 7 and 8 are recorded as 3, 4 and 5. Only the record changes; the
  // metadata copy in r.info keeps the original number.
  if (info->m_nVideoCodec == qvn::media::OvxVideoCodec::kMjpeg && r.videoSystem >= 6 &&
      r.videoSystem <= 8)
    r.videoSystem -= 3;
  r.bitrate = info->m_nVideoBitrate;
  if (clip != nullptr) {
    r.markLength = (clip->m_nShortOut - clip->m_nShortIn) / divisor;
    r.audioMarkLength = static_cast<uint32_t>(r.markLength) * 1920;
  }
  r.audioSampleRate = 48000;
  r.writtenVideoSamples = 0;
  // A new UMID is put in first and replaced only if one can be derived from the clip's source id
  // and recording date, so the tape UMID is set in either case.
  r.tapeUmid = std::make_unique<qvn::avid::Umid>(qvn::avid::GetUniqueUmid());
  if (clip != nullptr) {
    if (const auto tape = qvn::avid::TapeUmidFromClip(Text(clip->m_szClipIdSrc, sizeof clip->m_szClipIdSrc),
                                                      DateText(*info)))
      *r.tapeUmid = *tape;
  }
  r.materialUmid = std::make_unique<qvn::avid::Umid>(qvn::avid::GetUniqueUmid());
  // The material UMID is taken from the clip's own id only while m_umidMaterialIds is on and the
  // id can be converted; otherwise the new one stays.
  if (m_umidMaterialIds && clip != nullptr) {
    if (const auto material = qvn::avid::MaterialUmidFromClip(Text(clip->m_szUmId, sizeof clip->m_szUmId)))
      *r.materialUmid = *material;
  }
  m_clips.push_back(std::move(record));
  return static_cast<int32_t>(m_clips.size()) - 1;
}

// Writes the clip's UMIDs for the writer to use, so that the media files and the record name the
// same packages.
void CVrkNLEAvidProcessor::AppendUmids(const MSXMLWrapper2::CXmlNode& target, AvidNLEInfos& clip) const {
  const auto video = target.AddChild("VideoUMIDs");
  video->AddChild("OPAtomVideoUMID1")->SetText(qvn::avid::FormatUmid(*clip.GetVideoUMID(0)).c_str());
  const auto audio = target.AddChild("AudioUMIDs");
  for (int i = 0; i < 16; ++i) {
    // All sixteen audio UMIDs are written, whatever the clip's track count. A missing one is made
    // here and kept in the record; without that, the writer would use a UMID the record does not
    // know.
    if (!clip.audioUmids[i]) clip.audioUmids[i] = std::make_unique<qvn::avid::Umid>(qvn::avid::GetUniqueUmid());
    audio->AddChild("OPAtomAudioUMID" + std::to_string(i + 1))
        ->SetText(qvn::avid::FormatUmid(*clip.audioUmids[i]).c_str());
  }
  target.AddChild("OPAtomTapeUMID")->SetText(qvn::avid::FormatUmid(*clip.GetTapeUMID()).c_str());
  target.AddChild("OPAtomMaterialUMID")->SetText(qvn::avid::FormatUmid(*clip.GetMaterialUMID()).c_str());
}

// Adds the UMIDs to the writer's configuration. An index of -1 means no particular clip: the
// document then gets at most a new material UMID, which is stored in no record. Returns -4 for a
// document that is null or has no usable node, -3 for an unknown clip.
int32_t CVrkNLEAvidProcessor::AppendWriterInitializationXML(MSXMLWrapper2::CXml* document, int32_t index) {
  if (document == nullptr) return -4;
  // An unknown id is refused rather than given the clip selected before:
  // two writers would otherwise write one clip's UMIDs.
  if (index != -1 && SetCurrentInternalID(index) != 0) return -3;
  // With material UMIDs taken from the clips' ids, there is none to give without a clip. The
  // document stays as it is and the call still succeeds.
  if (index == -1 && m_umidMaterialIds) return 0;
  MSXMLWrapper2::CXmlNodePtr target = document->GetRootNode();
  if (target && !target->IsNull()) {
    // In a document with content the UMIDs go into a new VrkBlockWriterCfg under VrkEncoderCfg, or
    // straight into the root if there is no VrkEncoderCfg. An empty document gets a
    // VrkBlockWriterCfg as its root.
    const auto encoder = document->SelectSingleNode("//VrkEncoderCfg");
    if (encoder && !encoder->IsNull()) target = encoder->AddChild("VrkBlockWriterCfg");
  } else {
    document->CreateDocument();
    document->AddProcessingInstruction("xml", "version=\"1.0\"");
    target = document->CreateRootNode("VrkBlockWriterCfg");
  }
  if (!target || target->IsNull()) return -4;
  if (index == -1) {
    target->AddChild("OPAtomMaterialUMID")->SetText(qvn::avid::FormatUmid(qvn::avid::GetUniqueUmid()).c_str());
    return 0;
  }
  AppendUmids(*target, *m_clips[m_currentId]);
  return 0;
}

// Copies the package UMIDs of an opened OP-Atom clip into the record: material, tape, video, then
// audio. Each is stored as soon as it is found, so a failure leaves the earlier ones replaced;
// after -6 the material, tape and video UMIDs are already those of the file.
int CVrkNLEAvidProcessor::GetMobIDsFromFile(AvidNLEInfos* clip, COPAtomVideoReader* reader) {
  if (clip == nullptr || reader == nullptr) return -1;
  const auto& material = reader->MaterialPackage().packageUID;
  if (!IsSet(material)) {
    LOG4CXX_ERROR(LibraryLog(), "FAILED to get OPAtom Master Mob ID)");
    return -3;
  }
  clip->materialUmid = std::make_unique<qvn::avid::Umid>(material);
  const auto& tape = reader->SecondSourcePackage().packageUID;
  if (!IsSet(tape)) {
    LOG4CXX_ERROR(LibraryLog(), "FAILED to get OPAtom Tape Mob ID)");
    return -4;
  }
  clip->tapeUmid = std::make_unique<qvn::avid::Umid>(tape);
  const std::string path = reader->FileReaderPtr() != nullptr ? reader->FileReaderPtr()->GetFileName() : std::string();
  const auto video = FilePackageUmid(*reader, path, 0);
  if (!video) {
    LOG4CXX_ERROR(LibraryLog(), "FAILED to get OPAtom Video file Mob ID #" << 0);
    return -5;
  }
  clip->videoUmid = std::make_unique<qvn::avid::Umid>(*video);
  // Member 0 is the video file, so audio starts at 1 and member i fills slot i - 1. Only as many
  // files as the record has audio tracks are looked up, and each of them must be found.
  for (int i = 1; i <= std::min(clip->audioTrackCount, 16); ++i) {
    const auto audio = FilePackageUmid(*reader, path, i);
    if (!audio) {
      LOG4CXX_ERROR(LibraryLog(), "FAILED to get OPAtom Audio file Mob ID #" << i);
      return -6;
    }
    clip->audioUmids[i - 1] = std::make_unique<qvn::avid::Umid>(*audio);
  }
  return 0;
}

int CVrkNLEAvidProcessor::GetOffsetToFrameIndexesFromFile(AvidNLEInfos* clip, COPAtomVideoReader* reader) {
  if (clip == nullptr || reader == nullptr) return -1;
  // The OP-Atom files read here carry no frame-index offset (0), so nothing
  // is appended.
  return 0;
}

// Makes the record stand for media that already exists, by taking over the UMIDs in its files.
// Every failure gives -1, and the file name is changed only after the UMIDs were read. The name
// stored is the path as given, not the local form used to open it.
int32_t CVrkNLEAvidProcessor::UseExistingMedia(int32_t index, const char* path) {
  if (path == nullptr || !ValidIndex(index)) return -1;
  COPAtomVideoReader reader("");
  const std::string local = LocalPath(path);
  CVrkFileReader* file =
      local.empty() ? nullptr : VrkAccessHandler::CreateFileReaderWithSettings(local.c_str(), 0, "Avid");
  if (file == nullptr || reader.Open(file, 1) != 0) {
    LOG4CXX_ERROR(LibraryLog(), "FAILED to open OPAtom file (during IDs fetching)");
    return -1;
  }
  AvidNLEInfos& clip = *m_clips[index];
  if (GetMobIDsFromFile(&clip, &reader) != 0 || GetOffsetToFrameIndexesFromFile(&clip, &reader) != 0) return -1;
  if (clip.videoFileNames.empty())
    clip.videoFileNames.push_back(path);
  else
    clip.videoFileNames.front() = path;
  clip.writtenVideoSamples = -1;
  return 0;
}

// Uses the path last given to IsBackupNeeded for this clip, so that call must come first; without
// it the result is -1.
int32_t CVrkNLEAvidProcessor::UseExistingMedia(int32_t index) {
  const auto it = m_judgedSources.find(index);
  if (it == m_judgedSources.end()) return -1;
  return UseExistingMedia(index, it->second.c_str());
}

bool CVrkNLEAvidProcessor::IsFileFormatValid(int32_t fileFormat) { return fileFormat == 9; }

bool CVrkNLEAvidProcessor::IsTargetFormatValid(qvn::media::WrapperType targetFormat) {
  return targetFormat == qvn::media::WrapperType::kAvidOpAtom;
}

bool CVrkNLEAvidProcessor::IsTargetFormatValid(qvn::media::WrapperType targetFormat,
                                               qvn::media::OvxVideoCodec pictureFormat) {
  using qvn::media::OvxVideoCodec;
  // The codec only decides whether the clip can be taken at all; for each one listed the answer is
  // that of the wrapper check. An unlisted codec is refused with any wrapper.
  switch (pictureFormat) {
    case OvxVideoCodec::kNotSet: case OvxVideoCodec::kMjpeg: case OvxVideoCodec::kImx: case OvxVideoCodec::kDnxhd: case OvxVideoCodec::kDvcProHdP: case OvxVideoCodec::kDvcProHdI:
    case OvxVideoCodec::kDvcPro50: case OvxVideoCodec::kAvcIntra100P: case OvxVideoCodec::kAvcIntra100I: case OvxVideoCodec::kAvcIntra50P: case OvxVideoCodec::kAvcIntra50I:
    case OvxVideoCodec::kDv: case OvxVideoCodec::kDvcPro: case OvxVideoCodec::kXdcamHd: case OvxVideoCodec::kH264:
      return IsTargetFormatValid(targetFormat);
    default:
      return false;
  }
}

// Tells whether the clip needs media of its own (true) or can use the source file (false). The
// tests run in order and the first that fails logs its reason and decides; false needs all of them
// to pass.
bool CVrkNLEAvidProcessor::IsBackupNeeded(int32_t index, const std::string& sourcePath, const VrkMXFInfoEx& source,
                                          int32_t targetFileFormat) {
  if (sourcePath.empty() || !ValidIndex(index)) return true;
  // Remembered before the tests, so UseExistingMedia(index) finds the path whatever the answer is.
  m_judgedSources[index] = sourcePath;
  const AvidNLEInfos& r = *m_clips[index];
  const std::string destination =
      r.videoTrackCount > 0 && !r.videoFileNames.empty() ? r.videoFileNames.front() : std::string();
  if (ComparePaths(sourcePath, destination) != 0) {
    LOG4CXX_INFO(Log(), "File will need backup, source/dest paths are different [" << sourcePath << "]-["
                                                                                    << destination << "]");
    return true;
  }
  if (!IsFileFormatValid(source.m_nFileFormatHiRes)) {
    LOG4CXX_INFO(Log(), "File will need backup, wrapper is not supported by Avid [" << source.m_nFileFormatHiRes
                                                                                     << "]");
    return true;
  }
  // A target wrapper of 0 means it is not known, and the comparison with the source is then left
  // out; the source's wrapper has already passed IsFileFormatValid.
  if (targetFileFormat == 0) {
    LOG4CXX_WARN(Log(), "WARNING : unidentified target wrapper detected, allowing the file to be reused anyway...");
  } else if (targetFileFormat != source.m_nFileFormatHiRes) {
    LOG4CXX_INFO(Log(), "File will need backup, source/dest wrappers are different [" << source.m_nFileFormatHiRes
                                                                                      << "]-[" << targetFileFormat
                                                                                      << "]");
    return true;
  }
  if (r.codec != source.m_nVideoCodec) {
    LOG4CXX_INFO(Log(), "File will need backup, source/dest codecs are different [" << r.codec << "]-["
                                                                                    << source.m_nVideoCodec << "]");
    return true;
  }
  if (r.bitrate != source.m_nVideoBitrate) {
    LOG4CXX_INFO(Log(), "File will need backup, source/dest bitrates are different [" << r.bitrate << "]-["
                                                                                      << source.m_nVideoBitrate << "]");
    return true;
  }
  if (r.pictureFormat != source.m_nVideoStandard) {
    LOG4CXX_INFO(Log(), "File will need backup, source/dest resolutions are different [" << r.pictureFormat << "]-["
                                                                                         << source.m_nVideoStandard
                                                                                         << "]");
    return true;
  }
  const VrkMXFClipInfo* clip = FirstClip(source);
  const int offset = clip != nullptr ? clip->m_nOffsetTc : 0;
  auto start = static_cast<uint32_t>(offset + source.m_nIn);
  auto end = static_cast<uint32_t>(offset + source.m_nOut);
  // The range the source covers, halved for standards other than 3: offset 100, in 0 and out 500
  // give 50 to 300.
  if (source.m_nVideoStandard != 3) {
    start /= 2;
    end /= 2;
  }
  const auto in = static_cast<uint32_t>(r.inPoint);
  // An in point equal to the end passes here, but then only a duration of 0 passes the next test.
  if (in < start || in > end) {
    LOG4CXX_INFO(Log(), "File will need backup, source in is not inside dest clip [" << in << "]-[" << start << "-"
                                                                                     << end << "]");
    return true;
  }
  // The clip may reach the end exactly. In a range of 50 to 300, an in point of 50 with 250 frames
  // can use the source; with 251 it cannot.
  if (in + r.duration <= end) return false;
  LOG4CXX_INFO(Log(), "File will need backup, source out is not inside dest clip [" << in + r.duration << "]-["
                                                                                    << start << "-" << end << "]");
  return true;
}
