/*
 * Turns the source medias of an edit list into clips on an editing timeline and into child jobs
 * that copy, rewrap or transcode them. AddSourceMedias fetches clip information, checks rate and
 * format, registers the clip and works out guardbands; the track methods then lay its elements on
 * the timeline. SmartProcessSourceMediaList merges overlapping uses, InsureUniqueChildrenFileNames
 * fixes the final paths, GenerateChildJobs builds the jobs, and IsJobsListValid checks them
 * against the job's limits. The sourceMedias table links these steps, with an internal id tying an
 * entry to its timeline clip. The first media accepted by the rate check sets the edit's video
 * system.
 */
#include "jobs/edl/EDLHandler.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <regex>
#include <utility>

#include "formathandlers/handlers/FormatHandlerFactory.h"
#include "formathandlers/handlers/opatom/FormatOPAtomHandler.h"
#include "formathandlers/handlers/toolkit/FormatTrimlockHandler.h"
#include "ftp/jobio/ReferencingDocument.h"
#include "jobs/handler/EncoderProfile.h"
#include "jobs/handler/JobHandler.h"
#include "jobs/model/JobIoAdapters.h"
#include "mediavocab/clipinfo/ClipCodes.h"
#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "mediavocab/codec/VideoStandard.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "vrkdatareader/factory/ReaderFactory.h"

using qvn::jobedl::EdlLog;
using qvn::jobedl::SourceMedia;

namespace {

constexpr const char* kPrefix = "*** COvxGbMetaProcEDLHandler :";

bool IsPalFamily(int32_t system) { return system == 3 || system == 6; }

// Interlaced pictures are two fields a frame: 3 or 6 -> 3, 4 or 7 -> 4, 5 or
// 8 -> 5. Progressive ones keep their system (25p is 3, 50p 6).
int32_t FrameOrFieldForm(int32_t system, bool interlaced) {
  if (!interlaced) return system;
  // Codes outside 6 to 8 pass through unchanged, so a system already in its 3 to 5 form can be
  // given again without shifting twice.
  return system >= 6 && system <= 8 ? system - 3 : system;
}

// Works on the text with regular expressions, so the XML needs no parsing and the rest of it keeps
// its exact layout. The name goes into the pattern unescaped and must therefore hold no regular
// expression characters.
void RemoveElement(std::string& xml, const std::string& name) {
  // The body match is lazy: it stops at the first closing tag, so with two elements of the same
  // name the text between them survives. The optional group must start with white space, which
  // keeps a longer tag name beginning with the same letters from matching.
  const std::regex full("<" + name + "(\\s[^>]*)?>[\\s\\S]*?</" + name + ">");
  const std::regex empty("<" + name + "(\\s[^>]*)?/>");
  xml = std::regex_replace(xml, full, "");
  xml = std::regex_replace(xml, empty, "");
}

// Makes a clip name usable as one file name: path separators, wildcards, quotes and control
// characters become underscores, so "a:b/c" gives "a_b_c". Names that end up empty or would mean a
// folder ("." and "..") become "clip", so the result is never empty.
std::string SafeFileName(const std::string& name) {
  std::string out;
  for (const char c : name) {
    // The cast to unsigned matters where char is signed: bytes of 0x80 and above would be negative
    // there, count as control characters, and turn accented UTF-8 names into underscores.
    const bool bad = static_cast<unsigned char>(c) < 0x20 || std::strchr("\\/:*?\"<>|", c) != nullptr;
    out += bad ? '_' : c;
  }
  if (out.empty() || out == "." || out == "..") out = "clip";
  return out;
}

// Splits bitrates at 145, so 120 and 145 give 1 while 185 and 220 give 2. These are the same
// figures AddOneMedia falls back on when a profile names no rate, so the two places have to change
// together.
int32_t BitrateClass(int32_t bitrate) { return bitrate > 145 ? 2 : 1; }

// The record codec (picture data format) a target clip gets from its
// profile's video data type.
qvn::media::OvxVideoCodec TargetRecordCodecOf(qvn::media::VideoDataType profileType) {
  return qvn::clipinfo::VideoDataTypeToCodecType(profileType);
}

// A target record's codec and its DNxHD or ProRes variant, from the profile.
void ApplyTargetCodec(VrkMXFInfoEx& info, qvn::media::VideoDataType profileType) {
  info.m_nVideoCodec = TargetRecordCodecOf(profileType);
  const int32_t variant = qvn::clipinfo::VideoDataTypeToCodecKind(profileType);
  if (info.m_nVideoCodec == qvn::media::OvxVideoCodec::kDnxhd) info.m_nDnxHdKind = variant;
  if (info.m_nVideoCodec == qvn::media::OvxVideoCodec::kProRes) info.m_nProResKind = variant;
}

bool IsTransitionElement(const _sSeqElem& e) {
  return e.kind == _sSeqElem::kVideoTransition || e.kind == _sSeqElem::kAudioTransition;
}

// The shortest of a clip track's pieces once each transition inside the clip
// has taken its share of the pieces on either side of it: a transition
// aligned before its cut takes all from the piece before, one aligned after
// all from the piece after, one in parts its two parts, others half each.
int32_t RoomAfterCut(const std::vector<_sSeqElem>& elements) {
  std::vector<int32_t> left;
  left.reserve(elements.size());
  // One entry per element keeps the indexes of both lists equal. Transitions get INT32_MAX so that
  // the minimum taken at the end ignores them.
  for (const _sSeqElem& e : elements) left.push_back(IsTransitionElement(e) ? INT32_MAX : e.length);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    // The cast gives null for an element without an effect as well as for an effect of another
    // type, so one test covers both.
    const auto* fx = dynamic_cast<const CVrkNLETransitionEffect*>(elements[i].effect.get());
    if (fx == nullptr || !IsTransitionElement(elements[i])) continue;
    // Integer halving leaves the odd unit to the piece after: a duration of 15 takes 7 from the
    // piece before and 8 from the one after, because the second share is the duration less the
    // first.
    int32_t fromBefore = fx->duration / 2;
    if (fx->alignment == CVrkNLETransitionEffect::kBefore) fromBefore = fx->duration;
    else if (fx->alignment == CVrkNLETransitionEffect::kAfter) fromBefore = 0;
    else if (fx->alignment == CVrkNLETransitionEffect::kInParts) fromBefore = fx->firstPart;
    const int32_t fromAfter = fx->alignment == CVrkNLETransitionEffect::kInParts ? fx->secondPart
                                                                               : fx->duration - fromBefore;
    // Walks back to the nearest real piece, passing over neighbouring transitions. Testing and
    // then decrementing the unsigned index ends the loop at 0 without wrapping, also when the
    // transition is the first element.
    for (std::size_t b = i; b-- > 0;) {
      if (IsTransitionElement(elements[b])) continue;
      left[b] -= fromBefore;
      break;
    }
    for (std::size_t a = i + 1; a < elements.size(); ++a) {
      if (IsTransitionElement(elements[a])) continue;
      left[a] -= fromAfter;
      break;
    }
  }
  // Pieces of 100 and 50 around a centred transition of 20 become 90 and 40, so the answer is 40.
  // An empty track, or one with nothing but transitions, gives 0. The result can be negative when
  // transitions take more than a piece holds; AdjustTransitionLength raises that to 0.
  const int32_t least = left.empty() ? 0 : *std::min_element(left.begin(), left.end());
  return least == INT32_MAX ? 0 : least;
}

}  // namespace

namespace qvn::jobedl {

// Each server part ("user:password@host[:port]", "|" between parts) up to
// the path; with or without a scheme.
std::string MaskedMediaPath(const std::string& path) { return VrkTbx::MaskSecrets(path, VrkTbx::BareServers::kWhole); }

// Works out a picture size for when the profile asks for none. IsSourceFrameRateValid passes the
// source's picture kind, the target codec and the edit's system. Most listed codecs settle SD or
// HD by themselves; only plain MJPEG needs the picture kind for that, 1 and 2 meaning SD. Within
// HD, kind 3 gives 720 lines and others 1080; within SD, systems 3 and 6 give 576 lines and others
// 480. An unlisted codec leaves the size unknown.
qvn::media::ResolutionCode TargetKindFrom(int32_t p, qvn::media::OvxVideoCodec f, int32_t s) {
  using qvn::media::OvxVideoCodec;
  using qvn::media::ResolutionCode;
  const ResolutionCode sd = IsPalFamily(s) ? ResolutionCode::kSd576 : ResolutionCode::kSd480;
  const ResolutionCode hd = p == 3 ? ResolutionCode::kHd720 : ResolutionCode::kHd1080;
  switch (f) {
    case OvxVideoCodec::kMjpeg:
      return p == 1 || p == 2 ? sd : hd;
    case OvxVideoCodec::kImx: case OvxVideoCodec::kDvcPro50: case OvxVideoCodec::kDv: case OvxVideoCodec::kDvcPro:
      return sd;
    case OvxVideoCodec::kMjpegHd: case OvxVideoCodec::kMpeg2Intra: case OvxVideoCodec::kDnxhd: case OvxVideoCodec::kProRes: case OvxVideoCodec::kDvcProHdP: case OvxVideoCodec::kDvcProHdI:
    case OvxVideoCodec::kXdcamHd:
      return hd;
    default:
      return ResolutionCode::kUnknown;
  }
}

// Builds the encoder profile GenerateChildJobs puts inline in the child of a sound-only file. Avid
// gets OP-Atom MXF with channels 1 and 2; other systems get a stereo WAV with an empty channel
// map. A depth other than 16 is written as 24, so the text holds one of two values. Nothing is
// escaped, which holds because only fixed text and that number go in.
std::string BuildPcmProfileXml(bool avid, int32_t audioBits) {
  const std::string bits = audioBits == 16 ? "16" : "24";
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<VrkEncoder version=\"1.0\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:noNamespaceSchemaLocation=\"VrkEncoder.xsd\">\n"
      "  <DllName>enc_pcm.dll</DllName>\n";
  if (avid) {
    xml += "  <DisplayName>PCM OPAtom (Audio track 1 and 2)</DisplayName>\n  <Extension>mxf</Extension>\n";
  } else {
    xml += "  <DisplayName>PCM wav (All audio tracks)</DisplayName>\n  <Extension>wav</Extension>\n";
  }
  xml +=
      "  <Compatibility><File>1</File><Ovx>0</Ovx></Compatibility>\n"
      "  <Guid>{5B0E3C1A-7D2F-4E8B-9A61-2C4F8D7E1B30}</Guid>\n"
      "  <VrkEncoderCfg>\n";
  if (avid) {
    xml += "    <ChannelMap>1,2</ChannelMap>\n    <FileType>MXFOPAtomAvid</FileType>\n";
  } else {
    xml += "    <ChannelMap></ChannelMap>\n    <Stereo>1</Stereo>\n    <FileType>wave</FileType>\n";
  }
  xml += "    <AudioBits>" + bits + "</AudioBits>\n  </VrkEncoderCfg>\n</VrkEncoder>\n";
  return xml;
}

// Server clips come through a callback. With none set the answer is kUnreachable, which
// InitFromOvxClip reports as a connection problem rather than as a failed download.
int FileAndServerMediaInfo::FetchOvxClip(const SourceMedia& media, VrkMXFInfoEx& info) {
  return m_serverClips ? m_serverClips(media, info) : kUnreachable;
}

int FileAndServerMediaInfo::FetchFile(const std::string& path, VrkMXFInfoEx& info, qvn::media::OvxVideoCodec& sourceCodec) {
  return FetchMediaFile(path, FileFetchOptions{}, info, sourceCodec);
}

// Sets the picture count to one without looking, so it is to be called only once a picture has
// been found; DescribeWithDataReader tests the width first.
void DescribeVideo(const VrkDataReader::VideoInfo& video, VrkMXFInfoEx& info) {
  info.m_byNumberOfVideos = 1;
  // The reader's resolution code is not the record's standard (its 5 is
  // 2160 lines, the record's a proxy).
  info.m_nVideoStandard = qvn::media::Code(qvn::media::VideoStandardFor(video.resolution));
  info.m_nProgressive = video.progressive;
  info.m_nAspectRatio = video.aspect;
  info.m_nStoredWidth = static_cast<int32_t>(video.width);
  info.m_nStoredHeight = static_cast<int32_t>(video.height);
}

namespace {

// Gives null when the file does not open, and the handler is destroyed on the way out. OpenToolkit
// has the same signature and contract, which lets FetchMediaFile loop over the two through one
// pointer type.
std::unique_ptr<CFormatHandler> OpenOpAtom(const std::string& local) {
  auto handler = std::make_unique<CFormatOPAtomHandler>(qvn::media::MediaFile::kOpAtom);
  if (handler->OpenSrc(local.c_str()) != 0) return nullptr;
  return handler;
}

std::unique_ptr<CFormatHandler> OpenToolkit(const std::string& local) {
  auto handler = std::make_unique<CFormatTrimlockHandler>(2, qvn::media::MediaFile::kOpAtom, 3);
  if (handler->OpenSrc(local.c_str()) != 0) return nullptr;
  return handler;
}

// The audio channels and start of a file only a data reader opens.
bool DescribeWithDataReader(const std::string& local, VrkMXFInfoEx& info) {
  int32_t error = 0;
  std::shared_ptr<CVrkDataReader> reader;
  // Sound is tried first and picture second; the first reader that opens is used for everything
  // below. When neither opens, the function returns before touching the record, so FetchMediaFile
  // can hand the same record on to the media tool.
  for (const int32_t kind : {VrkDataReader::kDataKindAudio, VrkDataReader::kDataKindVideo}) {
    reader = VrkDataReader::CreateDataReaderFromPath(local.c_str(), qvn::media::MediaFile::kUnknown,
                                                     qvn::media::VideoDataType::kUnknown, kind, "", &error);
    if (reader) break;
  }
  if (!reader) return false;
  int32_t channels[16] = {};
  const int32_t count = reader->GetAudioChannels(channels, 16);
  // The clamp covers both ends: a negative count from the reader becomes 0, and a count above the
  // 16 entries of the local array is cut to 16.
  info.m_nAudioChannels = std::clamp(count, 0, 16);
  info.m_byNumberOfAudioTracks = static_cast<uint8_t>(info.m_nAudioChannels);
  // Only the start: the readers give their ends in units of their own.
  uint32_t in = 0, out = 0;
  int32_t system = 0;
  if (reader->GetInOut(&in, &out, &system) == 0) {
    info.m_nFileFirstField = static_cast<int32_t>(in);
    info.m_nIn = static_cast<int32_t>(in);
    // A system of zero or less is not copied, so the record keeps its default and
    // InitFromSourceFile can give a sound-only file the edit's own system.
    if (system > 0) info.m_nVideoSystem = system;
  }
  VrkDataReader::VideoInfo video;
  // Cleared before the picture test so that a file without a picture says so explicitly;
  // InitFromSourceFile reads this count to tell sound files from picture files.
  info.m_byNumberOfVideos = 0;
  if (reader->GetVideoInfo(&video) && video.width > 0) DescribeVideo(video, info);
  return true;
}

// Fills the record from the media tool, the last resort of FetchMediaFile. The end is the first
// timecode plus the duration and so lies one past the last field: a start of 1000 with a duration
// of 250 gives 1250.
void DescribeWithTool(const MediaToolInfo& tool, VrkMXFInfoEx& info) {
  info.m_nFileFirstField = static_cast<int32_t>(tool.firstTimecode);
  info.m_nFileEndField = static_cast<int32_t>(tool.firstTimecode + tool.duration);
  info.m_nIn = info.m_nFileFirstField;
  info.m_nOut = info.m_nFileEndField;
  info.m_nVideoSystem = tool.videoSystem;
  info.m_nAudioChannels = std::clamp(tool.audioChannels, 0, 16);
  info.m_byNumberOfAudioTracks = static_cast<uint8_t>(info.m_nAudioChannels);
  for (int i = 0; i < 16; ++i) info.m_AudioSignalTypes[i] = tool.audioTypes[i];
  // The tool gives no picture count here, so a known video format stands for one picture and an
  // unknown one for none.
  info.m_byNumberOfVideos = tool.videoFormat != qvn::media::VideoDataType::kUnknown ? 1 : 0;
  info.m_nVideoCodec = qvn::clipinfo::VideoDataTypeToCodecType(tool.videoFormat);
  info.m_nVideoStandard = qvn::media::Code(qvn::media::VideoStandardFor(qvn::media::ResolutionCodeOf(tool.standard)));
  info.m_nAspectRatio = tool.aspect;
  info.m_nProgressive = tool.scan == 2 ? 1 : 0;
}

}  // namespace

// Tries up to four ways of describing a file, from the most specific to the most general: the Avid
// handlers if asked for, the handler picked by the factory, a data reader, then the media tool.
// Results go into a local record first and reach the caller only on success, so a failed attempt
// leaves the caller's info and codec as they were.
int FileAndServerMediaInfo::FetchMediaFile(const std::string& path, const FileFetchOptions& options, VrkMXFInfoEx& info,
                                           qvn::media::OvxVideoCodec& sourceCodec) {
  const std::string local = CJobPath::ToLocal(path);
  // An Avid target reads OP-Atom and toolkit MXF first; a file those open but
  // cannot describe goes on to the handler the factory picks.
  if (options.avidFirst) {
    for (auto* open : {&OpenOpAtom, &OpenToolkit}) {
      const std::unique_ptr<CFormatHandler> handler = open(local);
      VrkMXFInfoEx read;
      // A handler that opens the file and reports success still counts as having failed if it
      // found no video system. Such a file moves on to the next handler instead of ending the
      // search.
      if (handler && handler->InitVrkDataEx(&read, nullptr, 0, 0, nullptr) >= 0 && read.m_nVideoSystem != 0) {
        info = read;
        sourceCodec = read.m_nVideoCodec;
        return kOk;
      }
    }
  }
  // Once the factory has picked a handler its verdict is final: if it cannot describe the file,
  // the call fails here and neither the data reader nor the media tool is tried. Those two serve
  // only files for which the factory has no handler.
  if (std::unique_ptr<CFormatHandler> handler(CreateFormatHandler(local.c_str(), 3)); handler) {
    VrkMXFInfoEx read;
    const int r = handler->InitVrkDataEx(&read, nullptr, 0, 0, nullptr);
    if (r < 0 || read.m_nVideoSystem == 0) {
      LOG4CXX_ERROR(EdlLog(), "Failed to initialize metadatas from file handler.");
      return kFailed;
    }
    info = read;
    sourceCodec = read.m_nVideoCodec;
    return kOk;
  }
  VrkMXFInfoEx read;
  if (DescribeWithDataReader(local, read)) {
    info = read;
    sourceCodec = read.m_nVideoCodec;
    return kOk;
  }
  MediaToolInfo tool;
  // The media tool is optional; without one, a file that no reader opens is a failure.
  if (!m_tool || !m_tool->GetInfos(local, tool)) return kFailed;
  DescribeWithTool(tool, read);
  info = read;
  sourceCodec = read.m_nVideoCodec;
  return kOk;
}

}  // namespace qvn::jobedl

// Takes the targets of the whole edit from the job's first destination. The agent's version and
// machine are read from the settings member, not from the moved-from argument, so settings must
// stay declared before them in the class, since members are initialised in declaration order.
COvxGbMetaProcEDLHandler::COvxGbMetaProcEDLHandler(QUORVANE_JOB* job, IVrkNLETimeline* timelineTarget,
                                                   qvn::jobedl::IEDLMediaInfoSource* info, qvn::SettingsSnapshot current)
    : timeline(timelineTarget),
      mediaInfo(info),
      settings(std::move(current)),
      childAgentVersion(settings.versionString),
      childAgentMachine(settings.machineName) {
  if (mediaInfo == nullptr) {
    // Files through the format handlers alone.
    m_ownMediaInfo = std::make_unique<qvn::jobedl::FileAndServerMediaInfo>();
    mediaInfo = m_ownMediaInfo.get();
  }
  // A job without destinations leaves metaJob null. A non-null metaJob therefore means that the
  // job had a first destination when it was given, and the methods that read Dests.front() after
  // only a null check rely on that.
  if (job == nullptr || !job->HasDestinations()) {
    LOG4CXX_ERROR(EdlLog(), "Invalid job !!!");
  } else {
    metaJob = job;
    QUORVANE_DESTINATION& first = job->Dests.front();
    nleProcessor = first.nleProcessor;
    jobStatus = &job->xStatus;
    // Without an explicit timeline the editing processor is used if it implements that interface
    // too. If not, the pointer stays null, which is why the track methods test it.
    if (timeline == nullptr) timeline = dynamic_cast<IVrkNLETimeline*>(nleProcessor);
    // Whole-edit transcoding needs three things: a backup mode other than 3, a first destination
    // that transcodes, and a profile given as a path or as text. The flag overrides the per-media
    // selective profiles throughout the class.
    transcodeAll = job->edlBackupMode != 3 && first.IsTranscoding() &&
                   (!first.encoderProfilePath.empty() || !first.encoderProfileXml.empty());
    if (transcodeAll) {
      EncoderProfileSummary summary;
      if (ReadEncoderProfile(first.encoderProfilePath, first.encoderProfileXml, summary, settings.mxfTemplatesPath) == 1) {
        targetVideoType = summary.videoType;
        targetPictureFormat = TargetRecordCodecOf(summary.videoType);
        // A profile that names no wrapper is stored as kNone, so later format checks have one
        // value for "no format" from this path.
        targetFormat = summary.fileType != qvn::media::WrapperType::kUnset ? summary.fileType : qvn::media::WrapperType::kNone;
        targetKind = summary.AskedSize();
        targetBitrate = static_cast<int32_t>(summary.videoRate);
        targetOption = summary.scan == 2 ? 2 : 0;
        // The depth is written into both settings of the job's own destination, because the
        // readers differ: InitFromOvxClip prefers the file settings, while InitFromSourceFile
        // looks only at the clip settings.
        first.fileSettings.audioBits.Set(static_cast<uint64_t>(summary.audioBits));
        first.clipSettings.audioBits = summary.audioBits;
      }
    }
  }
}

// Hands back the names gathered in reservedNames while final paths were built. They stay held for
// as long as the handler lives, so destroying it early gives them up before the child jobs are
// done with them.
COvxGbMetaProcEDLHandler::~COvxGbMetaProcEDLHandler() { qvn::jobio::FilenameHandler::ReleaseNames(reservedNames); }

NleKind COvxGbMetaProcEDLHandler::NleType() const { return nleProcessor != nullptr ? nleProcessor->GetNLEType() : NleKind::kNone; }

std::string COvxGbMetaProcEDLHandler::NewId() const {
  QvnJobHelpers::IClipIdGenerator& generator =
      idGenerator != nullptr ? *idGenerator : QvnJobHelpers::MachineClipIdGenerator();
  return generator.GenerateId();
}

// The key decides whether two uses count as one media. Server clips go by name; files go by path
// in modes 1 and 2 or when they have no name. In mode 1, two files called "A" in different folders
// thus stay two medias, while in mode 0 they share an entry.
std::string COvxGbMetaProcEDLHandler::KeyOf(const SourceMedia& media) const {
  const int32_t mode = metaJob != nullptr ? metaJob->edlBackupMode : 0;
  if (!media.isOvxClip && (mode == 1 || mode == 2 || media.name.empty())) return media.path;
  return media.name;
}

// ---- target checks -----------------------------------------------------------

bool COvxGbMetaProcEDLHandler::IsTargetFormatValid(const VrkMXFInfoEx* clipInfo, const std::string* profileXml) {
  // The format and codec to check come from the first source that applies: the whole-edit target,
  // then the media's selective profile, then the destination's format with the clip's own codec.
  // The order matches WrittenFormatOf, so what is checked here is what gets written later.
  if (nleProcessor == nullptr) return false;
  if (NleType() == NleKind::kFinalCutX) {
    LOG4CXX_ERROR(EdlLog(), "Invalid job, edl aren't supported for fcpx.");
    return false;
  }
  qvn::media::WrapperType format = qvn::media::WrapperType::kNone;
  qvn::media::OvxVideoCodec picture = qvn::media::OvxVideoCodec::kNotSet;
  bool withPicture = false;
  if (transcodeAll) {
    format = targetFormat;
    picture = targetPictureFormat;
    withPicture = true;
  } else if (profileXml != nullptr && !profileXml->empty()) {
    EncoderProfileSummary summary;
    // A profile that cannot be read leaves withPicture false, and the check falls back on the
    // destination's format below.
    if (ReadEncoderProfile(std::string(), *profileXml, summary, settings.mxfTemplatesPath) == 1) {
      format = summary.fileType;
      picture = TargetRecordCodecOf(summary.videoType);
      withPicture = true;
    }
  }
  if (!withPicture) {
    format = metaJob != nullptr && metaJob->HasDestinations() ? metaJob->Dests.front().fileSettings.targetFormat : qvn::media::WrapperType::kNone;
    if (clipInfo != nullptr) {
      picture = clipInfo->m_nVideoCodec;
      withPicture = true;
    }
  }
  // With neither a profile nor clip information there is no codec to judge, so the processor is
  // asked about the wrapper alone.
  const bool valid = withPicture ? nleProcessor->IsTargetFormatValid(format, picture)
                                 : nleProcessor->IsTargetFormatValid(format);
  if (!valid)
    LOG4CXX_INFO(EdlLog(), "Target format [" << format << "] picture [" << (withPicture ? qvn::media::Code(picture) : -1)
                                             << "] refused by the editing system");
  // For an edit that is not transcoded as a whole, the first media defines the target's format and
  // codec. The table is still empty at that point because AddOneMedia stores an entry only after
  // its checks; storing it earlier would leave these targets unset.
  if (sourceMedias.empty() && !transcodeAll && clipInfo != nullptr) {
    targetFormat = format;
    targetPictureFormat = picture;
  }
  return valid;
}

// The first media checked sets edlVideoSystem and later ones must match it, so the order of the
// medias decides which one is refused. What is compared is the system after transcoding, not the
// source's own.
int COvxGbMetaProcEDLHandler::IsSourceFrameRateValid(SourceMedia& media) {
  const int32_t system = media.videoSystem;
  if (system == 5 || system == 8) {
    return SetError(kPrefix, XStatus_EdlMediaRefused, -1, "Non-drop NTSC sources are not supported yet [%s].",
                    qvn::jobedl::MaskedMediaPath(media.path).c_str());
  }
  const bool selective = media.isTranscoded && !transcodeAll;
  int32_t wanted = system;
  // With whole-edit transcoding, an interlaced source coded 6 becomes 3 and matches one coded 3,
  // while a progressive source coded 6 stays 6 and does not.
  if (transcodeAll) wanted = FrameOrFieldForm(system, media.interlaced);
  else if (selective && media.targetVideoSystem != 0) wanted = media.targetVideoSystem;
  if (edlVideoSystem == 0) {
    // The family test looks at the source's own system, before any selective conversion. A source
    // of system 4 is refused in a PAL edit even when its profile would turn it into system 3.
    const bool mismatch = edlIsNtsc ? IsPalFamily(system) : !IsPalFamily(system);
    if (mismatch) {
      return SetError(kPrefix, XStatus_EdlMediaRefused, -1, "Source system [%d] doesn't match the EDL system [%s].",
                      system, edlIsNtsc ? "NTSC" : "PAL");
    }
    // The system is set before the target size is derived, because that derivation picks 576 or
    // 480 lines from it. A size asked for by the profile is kept.
    edlVideoSystem = wanted;
    if (transcodeAll && targetKind == qvn::media::ResolutionCode::kUnknown)
      targetKind = qvn::jobedl::TargetKindFrom(media.pictureKind, targetPictureFormat, edlVideoSystem);
    return 0;
  }
  if (wanted != edlVideoSystem) {
    return SetError(kPrefix, XStatus_EdlMediaRefused, -1,
                    selective ? "Source system of the media (after selective transcode) doesn't match [%s]."
                              : "Source system of the media doesn't match [%s].",
                    qvn::jobedl::MaskedMediaPath(media.path).c_str());
  }
  return 0;
}

// ---- source medias -----------------------------------------------------------

int COvxGbMetaProcEDLHandler::InitFromOvxClip(SourceMedia& media, CEDLElement& element) {
  // Fills a media from its server clip and, if the element has no audio track count yet, takes it
  // from the clip. The caller must have checked metaJob, since the destination's settings are read
  // without a test.
  static constexpr const char* kOvxPrefix = "*** COvxGbMetaProcEDLHandler::InitMXFInfoExFromOvxClip() :";
  if (!media.isOvxClip)
    return SetError(kOvxPrefix, XStatus_EdlOvxInfoError, -1, "Method was called with a non-Ovx source element.");
  if (media.path.empty())
    return SetError(kOvxPrefix, XStatus_EdlOvxInfoError, -1, "Source path to Ovx clip is not defined.");
  // Information is cached by path, so several uses of one clip cost a single fetch. Failures are
  // not stored; a later use of the same path asks the server again.
  auto cached = clipCache.find(media.path);
  if (cached == clipCache.end()) {
    VrkMXFInfoEx info;
    const int r = mediaInfo != nullptr ? mediaInfo->FetchOvxClip(media, info) : qvn::jobedl::IEDLMediaInfoSource::kUnreachable;
    if (r == qvn::jobedl::IEDLMediaInfoSource::kUnreachable) {
      return SetError(kOvxPrefix, XStatus_EdlOvxInfoError, -1, "Unable to connect to Ovx to fetch clip infos [%s].",
                      qvn::jobedl::MaskedMediaPath(media.path).c_str());
    }
    if (r != qvn::jobedl::IEDLMediaInfoSource::kOk)
      return SetError(kOvxPrefix, XStatus_EdlOvxInfoError, -1, "Failed to download and init MXF Info from Ovx Clip");
    cached = clipCache.emplace(media.path, info).first;
  }
  // A media that is already filled keeps its own, possibly adjusted, clip information. Only the
  // element's missing track count is then taken from the cache.
  if (!media.filled) {
    media.clipInfo = cached->second;
    if (const VrkMXFClipInfo* clip = media.clipInfo.GetClipInfo()) {
      if (media.clipId.empty()) media.clipId = clip->m_szUmId;
    }
    media.filled = true;
    const QUORVANE_DESTINATION& first = metaJob->Dests.front();
    // The file setting wins unless it is still at its default, in which case the clip setting is
    // used. A depth of 24 or more counts as 24-bit, anything below as 16-bit.
    const int32_t bits = first.fileSettings.audioBits.isDefault ? first.clipSettings.audioBits
                                                                : static_cast<int32_t>(first.fileSettings.audioBits.value);
    media.audio24Bit = bits > 23;
    if (element.audioTrackCount == 0) element.audioTrackCount = media.clipInfo.m_byNumberOfAudioTracks;
  } else if (element.audioTrackCount == 0) {
    element.audioTrackCount = cached->second.m_byNumberOfAudioTracks;
  }
  // Set on both paths, so the rate checks that follow see values matching the media's record
  // whether it was fetched now or came filled.
  media.videoSystem = media.clipInfo.m_nVideoSystem;
  media.interlaced = media.clipInfo.m_nProgressive == 0;
  media.sourceCodec = media.clipInfo.m_nVideoCodec;
  return 0;
}

// The counterpart of InitFromOvxClip for plain files, using the same cache. Its checks run before
// the result is cached, so a refused file is described and refused afresh at its next use.
int COvxGbMetaProcEDLHandler::InitFromSourceFile(SourceMedia& media, CEDLElement& element) {
  static constexpr const char* kFilePrefix = "*** COvxGbMetaProcEDLHandler::InitMXFInfoExFromSourceFile() :";
  if (media.isOvxClip)
    return SetError(kFilePrefix, XStatus_EdlFileInfoError, -1, "Method was called with a non-file (Ovx ?) source.");
  auto cached = clipCache.find(media.path);
  // Begins with the media's own codec and is overwritten by a successful fetch. On a cache hit it
  // is not used; the codec then comes from the cached record.
  qvn::media::OvxVideoCodec codec = media.sourceCodec;
  if (cached == clipCache.end()) {
    VrkMXFInfoEx info;
    qvn::jobedl::FileFetchOptions options;
    // Only an Avid target needs the OP-Atom and toolkit handlers tried ahead of the factory's
    // choice.
    options.avidFirst = NleType() == NleKind::kAvid;
    const int r = mediaInfo != nullptr ? mediaInfo->FetchMediaFile(media.path, options, info, codec)
                                       : qvn::jobedl::IEDLMediaInfoSource::kFailed;
    if (r != qvn::jobedl::IEDLMediaInfoSource::kOk) {
      return SetError(kFilePrefix, XStatus_EdlFileInfoError, -1,
                      "Failed to access the source file using format handler and TimeCodeExtractor.");
    }
    // Multi-view (3D) and dual-link 1080p sources cannot be laid on a timeline.
    if (info.m_nVideoType == 1 || info.m_nVideoType == 3)
      return SetError(kFilePrefix, XStatus_EdlFileInfoError, -1,
                      "Invalid file (3D and 1080p sources are not supported !).");
    // An audio-only file has no rate of its own: it plays at the EDL's.
    if (info.m_byNumberOfVideos == 0 && info.m_nVideoSystem <= 0)
      info.m_nVideoSystem = edlVideoSystem > 0 ? edlVideoSystem : edlIsNtsc ? 4 : 3;
    // A file with a picture must have something to transcode it: the whole-edit profile or a
    // selective one for its codec. Sound-only files are exempt because GenerateChildJobs builds a
    // PCM profile for them.
    if (info.m_byNumberOfVideos > 0 && !transcodeAll &&
        (timeline == nullptr || timeline->GetSelectiveTargetProfile(codec).empty())) {
      return SetError(kFilePrefix, XStatus_EdlFileInfoError, -1,
                      "A transcoding profile must be provided when using source files that are not Ovx-native.");
    }
    // The codec reported by the fetch is written into the cached record, which is where a later
    // media with the same path picks it up.
    info.m_nVideoCodec = codec;
    cached = clipCache.emplace(media.path, info).first;
  }
  if (!media.filled) {
    media.clipInfo = cached->second;
    media.filled = true;
    const QUORVANE_DESTINATION& first = metaJob->Dests.front();
    media.audio24Bit = first.clipSettings.audioBits > 23;
    if (element.audioTrackCount == 0) element.audioTrackCount = media.clipInfo.m_byNumberOfAudioTracks;
  }
  media.sourceCodec = cached->second.m_nVideoCodec;
  media.videoSystem = media.clipInfo.m_nVideoSystem;
  media.interlaced = media.clipInfo.m_nProgressive == 0;
  return 0;
}

// Takes one media from source description to registered clip. The steps depend on one another:
// fetch, selective profile, rate and format checks, ids, provisional file name, registration with
// the editing system, guardbands, and last the entry in sourceMedias. The media is the element's
// own object, so the internal id set here is what AddSourceMedias groups by afterwards.
int COvxGbMetaProcEDLHandler::AddOneMedia(SourceMedia& media, CEDLElement& element) {
  const int32_t mode = metaJob->edlBackupMode;
  // Paths may carry a user and password, so messages use this masked form while the real path goes
  // on to the processor and the child job.
  const std::string shown = qvn::jobedl::MaskedMediaPath(media.path);
  if (mode == 3 && media.isOvxClip)
    return SetError(kPrefix, XStatus_EdlMediaRefused, 2, "Backup Mode NONE cannot be used with Ovx clips !! [%s].",
                    shown.c_str());

  const std::string key = KeyOf(media);
  // A repeated use takes over the id of the existing entry and registers no second clip. Mode 1
  // copies the whole clip, so there is no range to widen and it returns at once.
  if (auto known = sourceMedias.find(key); known != sourceMedias.end()) {
    SourceMedia& entry = known->second;
    media.internalId = entry.internalId;
    if (mode == 1) return 0;
    if (mode == 2 || mode == 3) {
      // Modes 2 and 3 widen the entry to cover both uses and any gap between them: 100 to 150
      // joined with 120 to 200 becomes 100 to 200. The end must be worked out before usedIn moves,
      // because the length counts from it.
      const int32_t end = std::max(entry.usedIn + entry.UsedLength(), media.usedIn + media.UsedLength());
      entry.usedIn = std::min(entry.usedIn, media.usedIn);
      entry.usedVideoLength = end - entry.usedIn;
      entry.usedAudioLength = end - entry.usedIn;
    }
    if (timeline != nullptr)
      timeline->SetClipInOut(entry.internalId, entry.usedIn, entry.usedIn + entry.UsedLength());
    return 0;
  }

  const int fetched = media.isOvxClip ? InitFromOvxClip(media, element) : InitFromSourceFile(media, element);
  if (fetched != 0) {
    return SetError(kPrefix, XStatus_EdlMediaRefused, 2,
                    media.isOvxClip ? "Unable to fetch clip infos [%s]." : "Unable to fetch file infos [%s].",
                    shown.c_str());
  }
  // Drops the source's in and out dates and its item GUID before the record is copied for the
  // editing system, so the new clip does not inherit them. The cached record is left untouched.
  RemoveElement(media.clipInfo.m_szOtherClipInfosXml, "TCInDate");
  RemoveElement(media.clipInfo.m_szOtherClipInfosXml, "TCOutDate");
  RemoveElement(media.clipInfo.m_szOtherClipInfosXml, "AssetItemGUID");

  // Looks for a profile tied to the source's codec, but only when the edit is not transcoded as a
  // whole. This has to precede the checks below, which read isTranscoded and the target system set
  // here.
  if (!transcodeAll && timeline != nullptr) {
    const std::string profile = timeline->GetSelectiveTargetProfile(media.sourceCodec);
    EncoderProfileSummary summary;
    if (!profile.empty() && ReadEncoderProfile(std::string(), profile, summary, settings.mxfTemplatesPath) == 1) {
      media.selectiveProfile = profile;
      media.isTranscoded = true;
      media.targetCodec = summary.videoType;
      media.targetFormat = summary.fileType;
      // A zero here leaves the source's own system as the one IsSourceFrameRateValid compares.
      media.targetVideoSystem = summary.targetSystem;
      media.targetKind = summary.AskedSize();
      media.targetBitrate = static_cast<int32_t>(summary.videoRate);
      // A profile without a rate gets a nominal one by codec and family: kDnxhd gives 120 for
      // systems 3 and 6 and 145 otherwise, the two higher kinds 185 and 220. BitrateClass later
      // turns these into 1 and 2. Other codecs keep 0.
      if (media.targetBitrate == 0) {
        const bool pal = IsPalFamily(media.videoSystem);
        using qvn::media::VideoDataType;
        const VideoDataType codec = media.targetCodec;
        if (codec == VideoDataType::kDnxhdHigh || codec == VideoDataType::kDnxhd10)
          media.targetBitrate = pal ? 185 : 220;
        else if (codec == VideoDataType::kDnxhd)
          media.targetBitrate = pal ? 120 : 145;
      }
    }
  }
  // The rate check runs first because it may set edlVideoSystem for the edit. The format check is
  // left out for whole-edit transcoding and for a media that already has an internal id.
  if (media.checkSystem) {
    if (IsSourceFrameRateValid(media) != 0)
      return SetError(kPrefix, XStatus_EdlMediaRefused, 2, "Source system of the media is invalid [%s].",
                      shown.c_str());
    if (!transcodeAll && media.internalId == -1 &&
        !IsTargetFormatValid(&media.clipInfo, media.isTranscoded ? &media.selectiveProfile : nullptr))
      return SetError(kPrefix, XStatus_EdlMediaRefused, 2, "Source codec of the media is not valid [%s].",
                      shown.c_str());
  }
  if (VrkMXFClipInfo* clip = media.clipInfo.GetClipInfo()) {
    // In mode 0 the copy is a new clip holding part of the source, so it gets a new id even when
    // the source has one. In other modes an existing id is kept. An empty answer from the
    // generator changes nothing.
    if (clip->m_szUmId[0] == '\0' || mode == 0) {
      const std::string id = NewId();
      if (!id.empty()) clip->SetUmId(id.c_str());
    }
    // Medias with the same name share one generated source id through sourceIdMap, which keeps
    // clips cut from one source recognisable as such. An id already in the record is left alone.
    if (clip->m_szClipIdSrc[0] == '\0') {
      auto sid = sourceIdMap.find(media.name);
      if (sid == sourceIdMap.end()) sid = sourceIdMap.emplace(media.name, NewId()).first;
      clip->SetClipIdSrc(sid->second.c_str());
    }
  }
  // The file name is locked for good once every media is known.
  if (LockDestinationFileName(media, false) != 0)
    return SetError(kPrefix, XStatus_EdlMediaRefused, 2, "Unable to pre-lock destination filename [%s].",
                    shown.c_str());

  if (nleProcessor != nullptr) {
    // The editing system records the copy; the media's own clip information
    // goes on describing the source, which its child reads through it.
    VrkMXFInfoEx copy = media.clipInfo;
    // The bitrate and format recorded are those of the file to be written, not of the source; both
    // helpers use the same precedence, so they describe the same output.
    copy.m_nVideoBitrate = WrittenBitrateOf(media);
    const qvn::media::WrapperType format = WrittenFormatOf(media);
    media.internalId =
        nleProcessor->AddUnfinishedClip(&copy, media.destinationFileName, media.path, std::string(), format);
    // Needs the internal id just assigned. Mode 3 never copies, and without a timeline nothing is
    // marked for backup either; unmarked medias get no child job.
    media.toBackup = mode != 3 && timeline != nullptr &&
                     timeline->IsBackupNeeded(media.internalId, media.path, copy,
                                              qvn::media::WriterFileFormatOf(format));
    // A media that is not copied must be picked up by the timeline from where it already is, so a
    // failure here refuses the media.
    if (!media.toBackup && timeline != nullptr && timeline->UseExistingMedia(media.internalId) != 0) {
      return SetError(kPrefix, XStatus_EdlMediaRefused, 2,
                      "Failed to fetch existing media information (re-use media, no backup) [%s].", shown.c_str());
    }
  }

  // Guardbands are worked out only for mode 0 copies, where just the used part is taken. A job
  // value of -1 means the handler's default.
  if (mode == 0 && media.toBackup) {
    int32_t gi = metaJob->edlGuardbandIn == -1 ? defaultGuardband : metaJob->edlGuardbandIn;
    int32_t go = metaJob->edlGuardbandOut == -1 ? defaultGuardband : metaJob->edlGuardbandOut;
    const int32_t clipIn = media.clipInfo.m_nIn;
    const int32_t clipOut = media.clipInfo.m_nOut;
    const int32_t roomBefore = media.usedIn - clipIn;
    const int32_t roomAfter = clipOut - (media.usedIn + media.UsedLength());
    if (roomBefore < 0 || roomAfter < 0) {
      LOG4CXX_WARN(EdlLog(), "WARNING !!! Not enough space in the clip to perform even the element EXCLUDING guardbands !! ["
                                 << shown << "]");
    }
    // Each guardband is cut to the room the clip has on that side. For a clip of 0 to 1000 used
    // from 10 to 210 with 25 asked for, the one before becomes 10 and the one after stays 25.
    // Negative room gives 0.
    gi = std::max(0, std::min(gi, roomBefore));
    go = std::max(0, std::min(go, roomAfter));
    const int32_t start = std::max(media.usedIn, clipIn);
    // A use running past the clip's end is shortened, not refused: starting at 950 with a length
    // of 100 in a clip ending at 1000, it is left with 50. Picture and sound are cut separately
    // because their lengths may differ.
    if (media.usedVideoLength > clipOut - start) {
      LOG4CXX_WARN(EdlLog(), "Correcting max video out (!!! Whole EDL consistency may be affected !!!) ! [" << shown << "]");
      media.usedVideoLength = std::max(0, clipOut - start);
    }
    if (media.usedAudioLength > clipOut - start) {
      LOG4CXX_WARN(EdlLog(), "Correcting max audio out (!!! Whole EDL consistency may be affected !!!) ! [" << shown << "]");
      media.usedAudioLength = std::max(0, clipOut - start);
    }
    media.guardbandBefore = gi;
    media.guardbandAfter = go;
  }

  std::string& other = media.clipInfo.m_szOtherClipInfosXml;
  const std::string fresh = VrkMXFInfoEx::MakeUuidString();
  // The asset GUID ends up in one of three places: a new document, the existing element, or a new
  // element just before the closing tag. Text holding neither the element nor that closing tag is
  // refused.
  if (other.empty()) {
    other = "<?xml version=\"1.0\"?><Other_Clip_Infos><AssetGUID>" + fresh + "</AssetGUID></Other_Clip_Infos>";
  } else if (const auto at = other.find("<AssetGUID>"); at != std::string::npos) {
    const auto end = other.find("</AssetGUID>", at);
    if (end == std::string::npos)
      return SetError(kPrefix, XStatus_EdlMediaRefused, 2, "Failed to update asset GUID. [%s].", shown.c_str());
    // The 11 is the length of the opening tag "<AssetGUID>", so end equal to at + 11 means an
    // empty element. A copy gets a fresh GUID; a reused media keeps the one it has unless it is
    // empty.
    if (media.toBackup || end == at + 11) other.replace(at + 11, end - at - 11, fresh);
  } else if (const auto close = other.find("</Other_Clip_Infos>"); close != std::string::npos) {
    other.insert(close, "<AssetGUID>" + fresh + "</AssetGUID>");
  } else {
    return SetError(kPrefix, XStatus_EdlMediaRefused, 2, "Failed to update asset GUID. [%s].", shown.c_str());
  }
  // Stored last, so a media refused by a check above leaves no entry, and the first media sees an
  // empty table in IsTargetFormatValid. The table holds its own copy; later changes to the
  // element's media do not reach it.
  sourceMedias[key] = media;
  if (!media.trackNames.empty() && timeline != nullptr) timeline->SetClipTrackNames(media.internalId, media.trackNames);
  return 0;
}

// Stops at the first refused media; those accepted before it stay registered.
int COvxGbMetaProcEDLHandler::AddSourceMedias(CEDLElement& element) {
  if (metaJob == nullptr) return 2;
  if (NleType() == NleKind::kFinalCutX) {
    return SetError(kPrefix, XStatus_EdlMediaRefused, 2, "Invalid job, edl aren't supported for fcpx.");
  }
  for (SourceMedia& media : element.sourceMedias) {
    if (AddOneMedia(media, element) != 0) return 2;
  }
  // Several medias in one element are tied together as a group. A negative group number leaves the
  // element's groupId as it was.
  if (element.sourceMedias.size() > 1 && timeline != nullptr) {
    std::vector<int32_t> ids;
    for (const SourceMedia& m : element.sourceMedias) ids.push_back(m.internalId);
    const int32_t group = timeline->AddGroup(ids);
    if (group >= 0) element.groupId = group;
  }
  return 0;
}

// ---- tracks --------------------------------------------------------------------

int COvxGbMetaProcEDLHandler::AddElementToTrackQueue(const _sSeqElem& element, int32_t track, int32_t alignTo) {
  // An alignTo of -1 means no alignment. Otherwise the track is brought to that position first, so
  // the element is appended there and not at the track's previous end.
  if (timeline == nullptr) return -1;
  if (alignTo != -1 && timeline->AlignTrack(track, alignTo) != 0)
    return SetError(kPrefix, XStatus_EdlTrackError, -1, "Error when aligning tracks.");
  return timeline->AddElementToTrack(element, track, false);
}

// Copies one of the clip's element lists onto a timeline track, stopping at the first error. A
// result of -2 means the clip has no such list, which callers turn into their own message. The
// timeline is used unchecked here, so callers must have tested it.
int COvxGbMetaProcEDLHandler::AddTrackElements(CEDLElement& clip, int list, int32_t target) {
  std::vector<_sSeqElem>* elements = clip.GetTrackElements(list);
  if (elements == nullptr) return -2;
  for (const _sSeqElem& e : *elements) {
    const int32_t r = timeline->AddElementToTrack(e, target, true);
    if (r != 0) return r;
    if (e.kind == _sSeqElem::kVideoTransition || e.kind == _sSeqElem::kAudioTransition) {
      // The compensation follows right after a transition is added, so the elements after it are
      // laid with the offset already corrected.
      const int32_t c = timeline->CompensateOffset(target, e);
      if (c != 0) return c;
    }
  }
  return 0;
}

// Lays a clip on tracks first to last, where track 0 is the video one and audio starts at 1. The
// clip's own lists are numbered with video first, so the two numberings differ for a clip without
// a picture. A value of -1 for either bound selects the clip's full set of tracks.
int COvxGbMetaProcEDLHandler::AddClipToQueue(CEDLElement& clip, const std::vector<int32_t>& trackMap, int32_t first,
                                             int32_t last) {
  if (timeline == nullptr) return -1;
  const int32_t count = clip.audioTrackCount + clip.videoTrackCount;
  if (first == -1 || last == -1) {
    // Tracks are aligned before anything is laid, so that picture and sound of the clip start
    // together even if the tracks had different lengths.
    if (timeline->AlignAllTracks(count, clip.insertion) != 0) return -1;
    first = clip.videoTrackCount > 0 ? 0 : 1;
    last = clip.audioTrackCount;
  } else if (timeline->AlignTracks(first, last, clip.insertion) != 0) {
    return -1;
  }
  // The selection maps the clip's audio in the order of the target audio
  // tracks; the video target always takes the video track.
  for (int32_t d = first; d <= last; ++d) {
    int list = 0;
    if (d == 0) {
      if (clip.videoTrackCount == 0) return -1;
    } else {
      // The ordinal counts audio targets from 0, whatever track the range starts at. With targets
      // 3 and 4 and a map of {2, 1}, track 3 takes list 2 and track 4 list 1. Past the end of the
      // map, lists follow in order after the video.
      const size_t ordinal = static_cast<size_t>(d - std::max(first, 1));
      list = ordinal < trackMap.size() ? trackMap[ordinal] : static_cast<int>(ordinal) + clip.videoTrackCount;
    }
    // The map comes from outside this method, so its numbers are checked against the clip's track
    // count before they are used.
    if (list < 0 || list >= count) return -1;
    const int r = AddTrackElements(clip, list, d);
    if (r == -2)
      return SetError(kPrefix, XStatus_EdlTrackError, -1,
                      "Could not get elements internal track when adding clip to queue.");
    if (r != 0) return r;
  }
  return 0;
}

// Puts the clip's audio on tracks numbered from the present track count upward. With 3 tracks and
// a clip of one video and two audio lists, list 1 goes to track 3 and list 2 to track 4. A count
// of -1 takes all the clip's audio.
int COvxGbMetaProcEDLHandler::AddClipAsAuxTrack(CEDLElement& clip, int32_t count) {
  if (timeline == nullptr) return -1;
  if (count == -1) count = clip.audioTrackCount;
  // Read once, before the loop: the count may grow as elements are added, and reading it again
  // would leave gaps between the new tracks.
  const int32_t base = timeline->GetTracksCount();
  for (int32_t i = 1; i <= count; ++i) {
    const int r = AddTrackElements(clip, i - 1 + clip.videoTrackCount, base + i - 1);
    if (r == -2)
      return SetError(kPrefix, XStatus_EdlTrackError, -1,
                      "Could not get track's previous elements when adding clip as aux track.");
    if (r != 0) return r;
  }
  return 0;
}

// This method and the forwarders after it allow for a missing timeline: the actions and the
// element length answer -1, the track count and longest length 0, and CreateEffect null.
int COvxGbMetaProcEDLHandler::AlignAllTracks() { return timeline != nullptr ? timeline->AlignAllTracks(-1, 0) : -1; }
int COvxGbMetaProcEDLHandler::AlignTracks(int32_t first, int32_t last, int32_t position) {
  return timeline != nullptr ? timeline->AlignTracks(first, last, position) : -1;
}
int COvxGbMetaProcEDLHandler::GetTracksCount() { return timeline != nullptr ? timeline->GetTracksCount() : 0; }
int COvxGbMetaProcEDLHandler::GetMaxTrackLength() { return timeline != nullptr ? timeline->GetMaxTrackLength() : 0; }
int COvxGbMetaProcEDLHandler::MuteTrack(int32_t first, int32_t last) {
  return timeline != nullptr ? timeline->MuteTrack(first, last) : -1;
}
int COvxGbMetaProcEDLHandler::GetLastAVElementLength(int32_t track, int32_t wanted) {
  return timeline != nullptr ? timeline->GetLastAVElementLength(track, wanted) : -1;
}
std::shared_ptr<CVrkNLEEffect> COvxGbMetaProcEDLHandler::CreateEffect(int32_t kind) {
  return timeline != nullptr ? timeline->CreateEffect(kind) : nullptr;
}

// Shortens a transition to the material there is on both sides of the cut. The limit before it
// comes from the last elements already on the timeline, the one after it from the clip about to be
// added, so the call belongs before the clip is laid. The tightest track decides. Effects of other
// types, or a missing timeline, change nothing and give 0.
int COvxGbMetaProcEDLHandler::AdjustTransitionLength(CEDLElement& clip, _sSeqElem& transition, int32_t firstTrack,
                                                     int32_t lastTrack) {
  auto* effect = dynamic_cast<CVrkNLETransitionEffect*>(transition.effect.get());
  if (effect == nullptr || timeline == nullptr) return 0;
  if (firstTrack == -1 || lastTrack == -1) {
    // An empty timeline is first given its tracks from the clip's counts, as otherwise the range
    // below would be empty.
    if (timeline->GetTracksCount() <= 0) timeline->AlignAllTracks(clip.audioTrackCount + clip.videoTrackCount, 0);
    firstTrack = 0;
    lastTrack = timeline->GetTracksCount() - 1;
  }
  const int32_t kind = effect->alignment;
  // INT32_MAX stands for "no limit found". It survives the loop when no track had a usable value,
  // and the tests below then leave the transition as it is.
  int32_t before = INT32_MAX;
  int32_t after = INT32_MAX;
  for (int32_t t = firstTrack; t <= lastTrack; ++t) {
    const int32_t b = timeline->GetLastAVElementLength(t, effect->duration);
    if (b >= 0) before = std::min(before, b);
    // For a clip with video, track and list numbers agree. For one without, audio track 1 is list
    // 0, hence the shift by one.
    const int list = t - (clip.videoTrackCount > 0 ? 0 : 1);
    std::vector<_sSeqElem>* elements = clip.GetTrackElements(list);
    if (elements == nullptr || elements->empty()) continue;
    const int32_t room = RoomAfterCut(*elements);
    after = std::min(after, std::max(0, room));
  }
  // The two parts are limited separately and the duration becomes their sum: parts of 10 and 15
  // with 6 available before and 40 after become 6 and 15, so 21.
  if (kind == CVrkNLETransitionEffect::kInParts) {
    if (before != INT32_MAX) effect->firstPart = std::min(effect->firstPart, before);
    if (after != INT32_MAX) effect->secondPart = std::min(effect->secondPart, after);
    effect->duration = effect->firstPart + effect->secondPart;
    transition.length = effect->duration;
    return 0;
  }
  // Only the side a transition draws on limits it. For a duration of 40 with 15 before and 60
  // after, one aligned before the cut shrinks to 15, one aligned after keeps 40, and others take
  // the smaller side, 15.
  const int32_t usable = kind == CVrkNLETransitionEffect::kBefore  ? before
                         : kind == CVrkNLETransitionEffect::kAfter ? after
                                                                   : std::min(before, after);
  if (usable != INT32_MAX && usable < effect->duration) {
    effect->duration = usable;
    // The element's length has to follow the effect's duration, since RoomAfterCut and this method
    // work with both.
    transition.length = usable;
  }
  return 0;
}

// ---- target descriptions ---------------------------------------------------------

int32_t COvxGbMetaProcEDLHandler::GetTargetPictureWidth() const {
  using qvn::media::ResolutionCode;
  // Gives the stored width, which for the two DVCPRO HD codecs is narrower than the displayed one:
  // 960 for 720 lines, and 1440 or 1280 for 1080 lines depending on the system. An unknown size
  // gives 0.
  switch (targetKind) {
    case ResolutionCode::kSd480: case ResolutionCode::kSd576: return 720;
    case ResolutionCode::kHd720: return targetPictureFormat == qvn::media::OvxVideoCodec::kDvcProHdP ? 960 : 1280;
    case ResolutionCode::kHd1080:
      return targetPictureFormat == qvn::media::OvxVideoCodec::kDvcProHdI ? (edlVideoSystem == 3 ? 1440 : 1280) : 1920;
    case ResolutionCode::kLow525: case ResolutionCode::kLow625: return 352;
    default: return 0;
  }
}

// Answers from the first destination's singleAudioFile setting alone; without a job or destination
// it is false.
bool COvxGbMetaProcEDLHandler::FirstDestinationDropsMultiViewAudio() const {
  return metaJob != nullptr && metaJob->HasDestinations() && metaJob->Dests.front().fileSettings.singleAudioFile.value != 0;
}

// Describes the finished edit as one clip. It relies on the targets settled by the constructor and
// by the first media, so it gives useful values only after the medias have been added.
void COvxGbMetaProcEDLHandler::FillTargetClipInfo(VrkMXFInfoEx& info) {
  // The record's video standard of the target's resolution (a proxy's is
  // one standard for both line systems).
  const qvn::media::VideoStandard standard = qvn::media::VideoStandardFor(targetKind);
  info.m_nVideoStandard = qvn::media::Code(standard);
  if (standard == qvn::media::VideoStandard::kProxy) info.m_nLowResolution = 1;
  // The first track is the video one; the audio tracks carry four channels each.
  const int32_t audioChannels = timeline != nullptr ? std::max(0, timeline->GetTracksCount() - 1) : 0;
  info.m_nAudioChannels = audioChannels;
  // A timeline of 9 tracks has 8 audio channels and so 2 audio tracks. The division drops a
  // remainder: 6 channels give 1.
  info.m_byNumberOfAudioTracks = static_cast<uint8_t>(audioChannels / 4);
  if (edlVideoSystem > 5) info.m_nProgressive = 1;
  if (metaJob != nullptr) {
    const VrkMXFInfoEx& source = metaJob->metaDataHandler.GetClipInfo();
    std::copy(std::begin(source.m_AudioSignalTypes), std::end(source.m_AudioSignalTypes), std::begin(info.m_AudioSignalTypes));
  }
  info.m_nVideoSystem = edlVideoSystem;
  // A whole-edit profile also supplies the DNxHD or ProRes variant. Otherwise only the codec is
  // known, taken from the first media.
  if (transcodeAll) ApplyTargetCodec(info, targetVideoType);
  else info.m_nVideoCodec = targetPictureFormat;
  // The class stands in the bitrate field only when no rate was given; a value already in the
  // record is kept.
  if (targetPictureFormat == qvn::media::OvxVideoCodec::kDnxhd && info.m_nVideoBitrate == 0) info.m_nVideoBitrate = BitrateClass(targetBitrate);
}

// Finds a media by internal id through m_keyById, an index built on demand. Nothing else has to
// keep the index up to date, because a miss rebuilds it once from sourceMedias and looks again.
// The index changes although the method is const. The pointer refers into the table and is valid
// only while that entry stays there.
const SourceMedia* COvxGbMetaProcEDLHandler::FindById(int32_t internalId) const {
  auto lookup = [&]() -> const SourceMedia* {
    const auto k = m_keyById.find(internalId);
    if (k == m_keyById.end()) return nullptr;
    const auto m = sourceMedias.find(k->second);
    // The id is compared again because the index may be old: its key can since have been erased or
    // hold another media.
    return m != sourceMedias.end() && m->second.internalId == internalId ? &m->second : nullptr;
  };
  if (const SourceMedia* m = lookup()) return m;
  // The table changed since the index was made.
  m_keyById.clear();
  for (const auto& [key, media] : sourceMedias) m_keyById.emplace(media.internalId, key);
  return lookup();
}

// An unknown id gives -1 and leaves the caller's path unchanged.
int COvxGbMetaProcEDLHandler::GetSourcePath(int32_t internalId, std::string& path) const {
  const SourceMedia* media = FindById(internalId);
  if (media == nullptr) return -1;
  path = media->path;
  return 0;
}

// The one place that settles which wrapper a copy is written in: whole-edit target, then selective
// profile, then the destination's setting. WrittenBitrateOf follows the same first two steps and
// ends with the source's own rate.
qvn::media::WrapperType COvxGbMetaProcEDLHandler::WrittenFormatOf(const SourceMedia& media) const {
  if (transcodeAll) return targetFormat;
  if (media.isTranscoded) return media.targetFormat;
  return metaJob != nullptr && metaJob->HasDestinations() ? metaJob->Dests.front().fileSettings.targetFormat
                                                          : qvn::media::WrapperType::kNone;
}

int32_t COvxGbMetaProcEDLHandler::WrittenBitrateOf(const SourceMedia& media) const {
  if (transcodeAll) return targetBitrate;
  if (media.isTranscoded) return media.targetBitrate;
  return media.clipInfo.m_nVideoBitrate;
}

// Describes the file a media will become, starting from its source record and replacing what
// transcoding, wrapping and trimming change. The table's entry itself is not altered, so the call
// can be repeated.
int COvxGbMetaProcEDLHandler::GetTargetMediaInfo(int32_t internalId, VrkMXFInfoEx& info) {
  const SourceMedia* found = FindById(internalId);
  if (found == nullptr)
    return SetError(kPrefix, XStatus_EdlInternalIdError, -1,
                    "Could not fetch information for clip having internal ID [%d]", internalId);
  info = found->clipInfo;
  info.m_nVideoBitrate = WrittenBitrateOf(*found);
  const bool selective = found->isTranscoded && !transcodeAll;
  const qvn::media::ResolutionCode kind = selective ? found->targetKind : targetKind;
  const int32_t bitrate = selective ? found->targetBitrate : targetBitrate;
  // With neither kind of transcoding both branches are passed over, and the codec and variant
  // remain those of the source.
  if (selective) ApplyTargetCodec(info, found->targetCodec);
  else if (transcodeAll) ApplyTargetCodec(info, targetVideoType);
  // A copy names the file format it was written in.
  if (found->toBackup) {
    // A sound file's copy is a WAV file but for Avid.
    const bool wave = !found->HasVideo() && NleType() != NleKind::kAvid;
    const qvn::media::WrapperType format = wave ? qvn::media::WrapperType::kWav : WrittenFormatOf(*found);
    // A wrapper without a writer code gives 0, and the record then keeps the target type of its
    // source.
    if (const int32_t written = qvn::media::WriterFileFormatOf(format); written != 0)
      info.m_nTargetType = written;
  }
  const bool sd = kind == qvn::media::ResolutionCode::kSd480 || kind == qvn::media::ResolutionCode::kSd576;
  info.m_nAspectRatio = sd ? 2 : 3;  // 4:3 for SD, else 16:9
  if (info.m_nVideoCodec == qvn::media::OvxVideoCodec::kDnxhd && info.m_nVideoBitrate == 0)
    info.m_nVideoBitrate = BitrateClass(bitrate);
  VrkMXFClipInfo* clip = info.GetClipInfo();
  const int32_t offset = clip != nullptr ? clip->m_nOffsetTc : 0;
  if (clip == nullptr) LOG4CXX_WARN(EdlLog(), "WARNING !! Could not load vrk metadata for the clip !!");
  // Used positions include the clip's timecode offset while the record's do not, so it is taken
  // off. A use at 90100 of length 200, guardbands of 25 and an offset of 90000 gives 75 to 325.
  info.m_nIn = found->usedIn - found->guardbandBefore - offset;
  info.m_nOut = found->usedIn + found->UsedLength() + found->guardbandAfter - offset;
  if (clip != nullptr) {
    clip->m_nShortIn = info.m_nIn;
    clip->m_nShortOut = info.m_nOut;
  }
  std::string folder = metaJob != nullptr && metaJob->HasDestinations() ? metaJob->Dests.front().szPath : std::string();
  // Either kind of slash counts as a separator, so the folder does not get a second one.
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  // Before the final lock only the provisional name exists, and it is joined to the first
  // destination's folder. Afterwards the full path built by LockDestinationFileName is used.
  info.m_szTargetName = found->destinationPath.empty() ? folder + found->destinationFileName : found->destinationPath;
  return 0;
}

// ---- merging and child jobs ----------------------------------------------------------

int COvxGbMetaProcEDLHandler::SmartProcessSourceMediaList() {
  // Joins uses of the same clip that overlap or touch, so that one copy serves them. After a merge
  // both loops start again from the beginning, because an entry has been erased and the wider
  // range may now reach others that were checked before. Run it before the final names are locked
  // and the child jobs are made.
  bool merged = true;
  while (merged) {
    merged = false;
    for (auto a = sourceMedias.begin(); a != sourceMedias.end() && !merged; ++a) {
      for (auto b = sourceMedias.begin(); b != sourceMedias.end(); ++b) {
        SourceMedia& first = a->second;
        SourceMedia& second = b->second;
        if (a == b || first.internalId == second.internalId) continue;
        // The clip id identifies the source, or the name where there is no id. Medias with neither
        // are left unmerged.
        const std::string& idA = first.clipId.empty() ? first.name : first.clipId;
        const std::string& idB = second.clipId.empty() ? second.name : second.clipId;
        if (idA.empty() || idA != idB) continue;
        const int32_t endA = first.usedIn + first.UsedLength();
        const int32_t endB = second.usedIn + second.UsedLength();
        // Only a real gap keeps two uses apart. Ranges of 100 to 200 and 200 to 250 touch and are
        // joined.
        if (second.usedIn > endA || first.usedIn > endB) continue;
        if (second.usedIn < first.usedIn) {
          const int32_t distance = first.usedIn - second.usedIn;
          first.usedIn = second.usedIn;
          first.usedVideoLength += distance;
          first.usedAudioLength += 2 * distance;
          first.guardbandBefore = second.guardbandBefore;
        }
        // The later end wins and brings its guardband with it: 100 to 200 joined with 180 to 260
        // gives a length of 160 from 100.
        if (endB > first.usedIn + first.UsedLength()) {
          first.usedVideoLength = endB - first.usedIn;
          first.usedAudioLength = endB - first.usedIn;
          first.guardbandAfter = second.guardbandAfter;
        }
        if (timeline != nullptr) {
          timeline->SetClipInOut(first.internalId, first.usedIn - first.guardbandBefore,
                                 first.usedIn + first.UsedLength() + first.guardbandAfter);
        }
        if (nleProcessor != nullptr) nleProcessor->RemoveClip(second.internalId);
        // Earlier merges are redirected as well. If 7 already points to 5 and 5 now merges into 3,
        // then 7 must point to 3, or the timeline would be told to use a clip that has been
        // removed.
        internalIdMap[second.internalId] = first.internalId;
        for (auto& [from, to] : internalIdMap) {
          if (to == second.internalId) to = first.internalId;
        }
        // The reference named second dies with this erase, so its id had to be recorded and its
        // clip removed from the processor beforehand.
        sourceMedias.erase(b);
        merged = true;
        break;
      }
    }
  }
  // The timeline's ids are replaced in one pass at the end, when the map holds final targets only.
  if (!internalIdMap.empty() && timeline != nullptr && timeline->UpdateEDLInternalIDs(internalIdMap) != 0)
    return SetError(kPrefix, XStatus_EdlIdUpdateError, -1,
                    "Could not update clip internal IDs mapping during EDL smart processing");
  return 0;
}

// Sets the child's protected range (what is copied) and short range (what is used). The arithmetic
// is done in the clip's own positions; the timecode offset is added back when the boundaries are
// written.
int COvxGbMetaProcEDLHandler::UpdateJobWithClipLimits(const SourceMedia& media, QUORVANE_JOB& child) {
  const VrkMXFClipInfo* clip = media.clipInfo.GetClipInfo();
  const int32_t c = clip != nullptr ? clip->m_nOffsetTc : 0;
  const int32_t ci = media.clipInfo.m_nIn;
  const int32_t co = media.clipInfo.m_nOut;
  // Mode 1 protects the whole clip. The short range is then the clip's own, not the part used in
  // the edit.
  if (metaJob != nullptr && metaJob->edlBackupMode == 1) {
    child.boundaries.protectIn.SetFieldCount(ci + c);
    child.boundaries.protectOut.SetFieldCount(co + c);
    child.boundaries.shortIn.SetFieldCount((clip != nullptr ? clip->m_nShortIn : ci) + c);
    child.boundaries.shortOut.SetFieldCount((clip != nullptr ? clip->m_nShortOut : co) + c);
    return 0;
  }
  const int32_t in = media.usedIn;
  const int32_t length = media.UsedLength();
  int32_t gi = media.guardbandBefore;
  int32_t go = media.guardbandAfter;
  const int32_t wanted = length + gi + go;
  int32_t g = wanted;
  // The wanted start in clip positions, guardband included. For a use at 1100 of length 200,
  // guardbands of 25 and an offset of 100 this is 975. If the clip covers it all, the protected
  // range becomes 1075 to 1325 and the short one 1100 to 1300.
  const int32_t h = in - c - gi;
  int32_t l = h;
  // A wanted start outside the clip is replaced by the clip's first position. Without clip
  // information there are no limits to hold it to, and it stays.
  if (clip != nullptr && !(ci <= h && h <= co)) l = ci;
  // Keeps the copy from running past the clip's last position, since l plus g cannot exceed co.
  g = std::min(g, co - l);
  if (h < l) {
    gi = l - h > gi ? l - h : 0;
    if (g < gi) gi = 0;
  }
  if (l + g < h + wanted) {
    const int32_t shortfall = h + wanted - (l + g);
    go = shortfall > go ? shortfall : 0;
    if (g < go) go = 0;
  }
  child.boundaries.protectIn.SetFieldCount(l + c);
  child.boundaries.protectOut.SetFieldCount(l + c + g);
  child.boundaries.shortIn.SetFieldCount(l + gi + c);
  child.boundaries.shortOut.SetFieldCount(l + c + g - go);
  // The guardband before is part of the wanted start, not a change.
  if (g != wanted || l != h) {
    LOG4CXX_WARN(EdlLog(), "[" << child.GetJobId() << "] !!! Clip limits modified [In: " << in - c << " -> " << l
                               << " | Duration: " << length << " -> " << g << "]");
  }
  return 0;
}

namespace {

// A growing clip's end is not known yet: the backup follows it by date. The
// protected range gets dates from the first clip's short IN as recorded,
// user timecode when the timecode mode asks for it, LTC otherwise.
void SetGrowingClipDates(const VrkMXFClipInfo& clip, QUORVANE_JOB& child) {
  const bool user = child.destTCMode == 3 || (child.destTCMode == 1 && clip.m_byPrimaryTc == 1);
  int system = 0, source = 1;
  std::tm day{};
  const int32_t field =
      user ? clip.GetShortInUserTcOriginal(&system, &day, &source) : clip.GetShortInLtcOriginal(&system, &day);
  // A negative field means the clip has no such timecode to read; the boundaries then keep their
  // field counts without dates.
  if (field < 0) return;
  TcDate start;
  MakeClipTcDate(system, &day, field, user ? source : 1, &start);
  // Boundaries count fields of the day; the clip's short IN sits at its
  // record position plus the clip's timecode offset.
  const int64_t origin = static_cast<int64_t>(clip.m_nShortIn) + clip.m_nOffsetTc;
  // The distance from the clip's start in fields is added to the start date, so a protected IN 50
  // fields ahead of the origin is dated 50 fields earlier. The field counts must already be set,
  // which is why UpdateJobWithClipLimits comes first in GenerateChildJobs.
  child.boundaries.protectIn.SetDate(start + (child.boundaries.protectIn.GetFieldCount() - origin));
  child.boundaries.protectOut.SetDate(start + (child.boundaries.protectOut.GetFieldCount() - origin));
}

}  // namespace

// Builds one job per media marked for backup. The list belongs to the handler and is emptied at
// the next call, but the jobs in it are deleted neither here nor by the destructor, so they pass
// to whoever takes the list. An empty list means nothing to copy; null means a failure.
std::list<QUORVANE_JOB*>* COvxGbMetaProcEDLHandler::GenerateChildJobs(COvxGbJobHandler* jobHandler,
                                                                      COvxGbJobInitiator* initiator) {
  childJobs.clear();
  if (sourceMedias.empty() || metaJob == nullptr || !metaJob->HasDestinations()) return &childJobs;
  const QUORVANE_DESTINATION& firstDest = metaJob->Dests.front();
  for (auto& [key, media] : sourceMedias) {
    if (!media.toBackup) continue;
    QUORVANE_JOB* child = jobHandler != nullptr ? jobHandler->CreateNewJob(initiator) : new QUORVANE_JOB();
    if (child == nullptr) return nullptr;
    child->initiator = initiator;
    child->requestAgent.further.clear();
    child->requestAgent.version = childAgentVersion;
    child->requestAgent.machine = childAgentMachine;
    const VrkMXFClipInfo* clip = media.clipInfo.GetClipInfo();
    // Anything but a capital letter, including a missing clip record, falls back on camera A.
    child->camera = clip != nullptr && clip->m_cCamera >= 'A' && clip->m_cCamera <= 'Z' ? clip->m_cCamera : 'A';
    if (UpdateJobWithClipLimits(media, *child) != 0) {
      delete child;
      return nullptr;
    }
    child->metaDataHandler.SetClipInfo(media.clipInfo);
    child->parentJob = metaJob;
    const bool audioOnly = !media.isOvxClip && !media.HasVideo();
    // Server clips are backed up. A file is rewrapped only if nothing needs encoding; sound-only
    // files count as transcoded because they go through the PCM profile.
    if (media.isOvxClip) child->jobType = QvnJobType::kBackup;
    else child->jobType = (transcodeAll || media.isTranscoded || audioOnly) ? QvnJobType::kTranscode : QvnJobType::kRewrap;

    QUORVANE_DESTINATION dest(firstDest);
    // The copied destination still points at the edit's job; the link is cleared before it is
    // added to the child.
    dest.job = nullptr;
    dest.szFileNameFormat = media.destinationFileName;
    // A child's first destination is written where the lock put it.
    if (!media.destinationPath.empty()) dest.szPath = CDestPath::Formatted(media.destinationPath);
    dest.nleProcessor = firstDest.nleProcessor;
    // Ties the child's output to the clip registered by AddUnfinishedClip, so the editing system
    // can tell which one has been completed.
    dest.nleReferenceIndex = media.internalId;
    if (transcodeAll) {
      dest.bTranscode = true;
    } else if (media.isTranscoded) {
      dest.bTranscode = true;
      // The path copied from the first destination is cleared so that only the media's own inline
      // profile remains.
      dest.encoderProfilePath.clear();
      dest.encoderProfileXml = media.selectiveProfile;
    }
    // Comes after the other profile choices and replaces them, so a sound-only file gets the PCM
    // profile in a whole-edit transcode too.
    if (audioOnly) {
      dest.bTranscode = true;
      dest.encoderProfilePath.clear();
      const int32_t bits = media.audio24Bit ? 24 : 16;
      dest.encoderProfileXml = qvn::jobedl::BuildPcmProfileXml(NleType() == NleKind::kAvid, bits);
      // The record's system is set to 4 or 3 to fit the edit's family. This must follow
      // SetClipInfo above, which would overwrite it.
      child->metaDataHandler.GetClipInfo().m_nVideoSystem = edlIsNtsc ? 4 : 3;
    }
    dest.fileSettings.audioBits.Set(media.audio24Bit ? 24 : 16);
    // A side-file folder (a trailing separator) gets one file per media.
    dest.metadataHandler.CopyMetadataPathFrom(firstDest.metadataHandler);
    const std::string folder = dest.metadataHandler.GetMetadataPath();
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
      dest.metadataHandler.RenameMetadataFile(
          SafeFileName(media.name.empty() ? CJobPath(media.path).GetFileName() : media.name) + ".vrk.xml");
    const std::string sideFile = dest.metadataHandler.GetMetadataPath();
    dest.metadataHandler.SetEnabled(NleType() != NleKind::kAvid);
    child->AddDestination(dest);
    auto other = metaJob->Dests.begin();
    // Only the first destination is tailored to the media; the others are passed on to the child
    // as the job has them.
    for (++other; other != metaJob->Dests.end(); ++other) child->AddDestination(*other);
    if (NleType() == NleKind::kVrkEdl) {
      // Applied again to the destination now held by the child, after it was added, so that the
      // side file's path and enabled state are certain to be there.
      child->Dests.front().metadataHandler.CopyMetadataPathFrom(dest.metadataHandler);
      child->Dests.front().metadataHandler.SetEnabled(true);
      // The child's side file belongs to the edit: undoing it deletes the file.
      if (!sideFile.empty()) nleProcessor->NoteEDLFile(sideFile);
    }
    child->source.path = CSourcePath::Formatted(media.path);
    if (media.isOvxClip) child->metaDataHandler.m_nGrowing = media.clipInfo.m_nFileGrowing;
    child->destTCMode = metaJob->destTCMode;
    if (clip != nullptr) {
      child->source.primaryTc = clip->m_byPrimaryTc;
      child->source.originalPrimaryTc = clip->m_byOriginalPrimaryTc;
      if (media.isOvxClip && media.clipInfo.m_nFileGrowing > 0) SetGrowingClipDates(*clip, *child);
    }
    child->maxTranscodingDestinations = metaJob->maxTranscodingDestinations;
    const int32_t destinations = static_cast<int32_t>(child->NbDests());
    const int32_t transcoding = static_cast<int32_t>(std::count_if(
        child->Dests.begin(), child->Dests.end(), [](const QUORVANE_DESTINATION& d) { return d.IsTranscoding(); }));
    // These maxima are what IsJobsListValid tests, so it is meant to run after the jobs are built.
    maxDestinationsPerChild = std::max(maxDestinationsPerChild, destinations);
    maxTranscodingPerChild = std::max(maxTranscodingPerChild, transcoding);
    childJobs.push_back(child);
  }
  return &childJobs;
}

// Compares the job's limits with the largest child. The answer is the job's status, so an error
// set on it earlier also invalidates the list.
bool COvxGbMetaProcEDLHandler::IsJobsListValid() {
  if (metaJob == nullptr) {
    LOG4CXX_ERROR(EdlLog(), "No source job provided ! Invalidating child jobs list.");
    return false;
  }
  if (maxTranscodingPerChild > 0) metaJob->CheckTranscodingDestinationsLimit(maxTranscodingPerChild);
  // Without children the job's own destination count is used. A running limit of -1 means no
  // limit; a limit of 2 with a child of 3 destinations marks the job as failed.
  const int32_t needed = maxDestinationsPerChild != 0 ? maxDestinationsPerChild : static_cast<int32_t>(metaJob->NbDests());
  if (metaJob->maxRunningDestinations != -1 && metaJob->maxRunningDestinations < needed)
    metaJob->xStatus.SetCode(XStatus_EdlHandlerError);
  return metaJob->xStatus.IsOk();
}

// Runs in two passes. With final false it only checks the limit and stores a cleaned name, enough
// to register the clip. With final true it builds the full path and takes a unique name. Both work
// on a scratch job, so the edit's job and its destinations stay unchanged.
int COvxGbMetaProcEDLHandler::LockDestinationFileName(SourceMedia& media, bool final) {
  static constexpr const char* kLockPrefix = "*** COvxGbMetaProcEDLHandler::LockDestinationFileName() :";
  if (media.isOvxClip && !media.filled)
    return SetError(kLockPrefix, XStatus_EdlFileNameError, -1, "Method called with invalid MXFInfoEx.");
  if (metaJob == nullptr || !metaJob->HasDestinations())
    return SetError(kLockPrefix, XStatus_EdlFileNameError, -1, "Method called with invalid job.");
  const std::string name = SafeFileName(media.name.empty() ? CJobPath(media.path).GetFileName() : media.name);
  QUORVANE_JOB copy;
  copy.jobId = metaJob->jobId;
  copy.maxTranscodingDestinations = metaJob->maxTranscodingDestinations;
  copy.metaDataHandler.SetClipInfo(media.clipInfo);
  QUORVANE_DESTINATION dest(metaJob->Dests.front());
  dest.job = nullptr;
  // The scratch destination is cut off from the editing system and, in the next line, from a path
  // built earlier, so that the name is worked out afresh.
  dest.nleProcessor = nullptr;
  dest.szMediaPath = CDestMediaPath();
  dest.szFileNameFormat = name;
  const bool audioOnly = !media.isOvxClip && !media.HasVideo();
  if (transcodeAll || media.isTranscoded || audioOnly) dest.bTranscode = true;
  if (transcodeAll) dest.fileSettings.targetFormat = targetFormat;
  // Has to follow the whole-edit format above, since a sound-only copy outside Avid is a WAV file
  // whatever the profile's wrapper is.
  if (!media.HasVideo() && NleType() != NleKind::kAvid) {
    dest.fileSettings.targetFormat = qvn::media::WrapperType::kWav;
    dest.fileSettings.szExtension = ".wav";
  }
  copy.AddDestination(dest);
  // The media's child transcodes at least this copy: a limit below that can
  // never be met.
  if (dest.bTranscode) {
    copy.CheckTranscodingDestinationsLimit(0);
    if (copy.xStatus.IsError())
      return SetError(kLockPrefix, XStatus_EdlFileNameError, -1, "Transcoding destinations limit exceeded [%s].",
                      name.c_str());
  }
  if (!final) {
    media.destinationFileName = name;
    return 0;
  }
  qvn::jobmodel::JobIoJob io(copy);
  // The names taken are collected in reservedNames, which carries over from one media to the next;
  // two medias with the same name thereby get different files.
  qvn::jobio::FilenameHandler::BuildFullDestPath(io, 2, reservedNames, io.Destination(0),
                                                 qvn::jobio::UniqueNameOptions::FromSnapshot(settings));
  const QUORVANE_DESTINATION& built = copy.Dests.front();
  const std::string full = built.szMediaPath.GetPath();
  if (full.empty() || built.xStatus.IsError())
    return SetError(kLockPrefix, XStatus_EdlFileNameError, -1, "Unable to build the destination path [%s].",
                    name.c_str());
  media.destinationPath = full;
  // The name is read back from the built path, because making it unique or adding an extension can
  // change what was asked for.
  media.destinationFileName = CJobPath(full).GetFileName();
  return 0;
}

// Gives the medias their final file names and tells the timeline. It belongs after merging, so
// that no name is taken for an entry that disappears, and before GenerateChildJobs, which writes
// to the path locked here. A media that was not filled gives -1; a failed lock or timeline update
// gives 2.
int COvxGbMetaProcEDLHandler::InsureUniqueChildrenFileNames() {
  for (auto& [key, media] : sourceMedias) {
    if (!media.filled) return -1;
    if (media.toBackup && LockDestinationFileName(media, true) != 0) {
      LOG4CXX_ERROR(EdlLog(), "Unable to lock destination filename [" << media.name << "].");
      return 2;
    }
    // A media that is not copied stays where it is: its locked name names no
    // file, so the processor takes the media's own path.
    const std::string& file = media.toBackup ? media.destinationFileName : media.path;
    if (timeline != nullptr && timeline->UpdateClipFileNames(media.internalId, file) != 0) {
      LOG4CXX_ERROR(EdlLog(), "Unable to update destination filename in NLE processor [" << media.name << "].");
      return 2;
    }
  }
  return 0;
}
