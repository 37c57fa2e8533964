#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jobs/edl/EDLElement.h"
#include "jobs/edl/MetaProcErrorHandler.h"
#include "jobs/edl/nle/NleTimelineTarget.h"
#include "jobs/model/QvnJob.h"
#include "ftp/jobio/FilenameHandler.h"
#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/paths/QvnJobHelpers.h"

class COvxGbJobHandler;
class COvxGbJobInitiator;

namespace qvn::jobedl {

// How a media file is to be opened.
struct FileFetchOptions {
  bool avidFirst = false;  // try the OP-Atom and toolkit MXF handlers before the others
};

// Where the EDL handler gets the clip information of a source media.
class IEDLMediaInfoSource {
 public:
  enum Result { kOk = 0, kUnreachable = 1, kFailed = 2 };
  virtual ~IEDLMediaInfoSource() = default;
  // A server clip: its clip table read from the server.
  virtual int FetchOvxClip(const SourceMedia& media, VrkMXFInfoEx& info) = 0;
  // A media file; `sourceCodec` is the codec a selective profile is chosen by.
  virtual int FetchFile(const std::string& path, VrkMXFInfoEx& info, qvn::media::OvxVideoCodec& sourceCodec) = 0;
  virtual int FetchMediaFile(const std::string& path, const FileFetchOptions& /*options*/, VrkMXFInfoEx& info,
                             qvn::media::OvxVideoCodec& sourceCodec) {
    return FetchFile(path, info, sourceCodec);
  }
};

// What the media-tool client tells of a file that neither a format handler
// nor a data reader opens. The client lives in a higher library; the
// program hands it in.
struct MediaToolInfo {
  uint32_t firstTimecode = 0;  // a field count
  uint32_t duration = 0;       // fields
  int32_t videoSystem = 3;
  int32_t audioChannels = 0;
  qvn::media::MediaFile fileFormat = qvn::media::MediaFile::kUnknown;
  qvn::media::VideoDataType videoFormat = qvn::media::VideoDataType::kUnknown;  // kUnknown: no video
  int32_t standard = 0;  // the picture's resolution code (ResolutionCode), not a record's standard
  int32_t aspect = 0;
  int32_t scan = 0;  // 1 interlaced, 2 progressive
  int32_t audioTypes[16] = {};
};

class IMediaTool {
 public:
  virtual ~IMediaTool() = default;
  // False when the tool cannot describe the file.
  virtual bool GetInfos(const std::string& path, MediaToolInfo& info) = 0;
};

// Addresses with "user:password@" parts as logs and status texts show them.
std::string MaskedMediaPath(const std::string& path);

// The built-in PCM encoder profile of audio-only children.
std::string BuildPcmProfileXml(bool avid, int32_t audioBits);

// The target kind from a picture kind, picture data format and video system.
qvn::media::ResolutionCode TargetKindFrom(int32_t pictureKind, qvn::media::OvxVideoCodec pictureFormat, int32_t videoSystem);

}  // namespace qvn::jobedl

// Receives what the EDL parser reads: the source medias of the clips and
// the clips on the target tracks of the first destination's editing-system
// processor; then turns the medias to back up into child jobs.
class COvxGbMetaProcEDLHandler : public COvxGbMetaProcErrorHandler, public IEDLEffectSource {
 public:
  using SourceMedia = qvn::jobedl::SourceMedia;
  using CEDLElement = qvn::jobedl::CEDLElement;

  // `timeline` defaults to the first destination's processor when that
  // processor drives timelines; `mediaInfo` to the format handlers for files
  // (server clips then cannot be reached); `settings` the program's as the
  // job starts.
  COvxGbMetaProcEDLHandler(QUORVANE_JOB* metaJob, IVrkNLETimeline* timeline = nullptr,
                           qvn::jobedl::IEDLMediaInfoSource* mediaInfo = nullptr, qvn::SettingsSnapshot settings = {});
  ~COvxGbMetaProcEDLHandler() override;
  COvxGbMetaProcEDLHandler(const COvxGbMetaProcEDLHandler&) = delete;
  COvxGbMetaProcEDLHandler& operator=(const COvxGbMetaProcEDLHandler&) = delete;

  // 0, or 2 when a media was refused (status set).
  virtual int AddSourceMedias(CEDLElement& element);
  // Null on failure. The jobs belong to the caller.
  virtual std::list<QUORVANE_JOB*>* GenerateChildJobs(COvxGbJobHandler* jobHandler, COvxGbJobInitiator* initiator);
  virtual int AddElementToTrackQueue(const _sSeqElem& element, int32_t track, int32_t alignTo);
  virtual int AddClipToQueue(CEDLElement& clip, const std::vector<int32_t>& trackMap, int32_t first, int32_t last);
  virtual int AlignAllTracks();
  virtual int AlignTracks(int32_t first, int32_t last, int32_t position);
  virtual int AddClipAsAuxTrack(CEDLElement& clip, int32_t count);
  virtual int GetTracksCount();
  virtual int GetMaxTrackLength();
  virtual int MuteTrack(int32_t first, int32_t last);
  virtual int GetSourceMediaCount() const { return static_cast<int>(sourceMedias.size()); }
  virtual int AdjustTransitionLength(CEDLElement& clip, _sSeqElem& transition, int32_t firstTrack, int32_t lastTrack);
  virtual int GetLastAVElementLength(int32_t track, int32_t wanted);
  std::shared_ptr<CVrkNLEEffect> CreateEffect(int32_t kind) override;
  virtual bool IsTargetFormatValid(const VrkMXFInfoEx* clipInfo, const std::string* profileXml);
  virtual int SmartProcessSourceMediaList();
  virtual std::map<int32_t, int32_t>& GetInternalIdMap() { return internalIdMap; }
  virtual int GetTargetMediaInfo(int32_t internalId, VrkMXFInfoEx& info);
  virtual void SetEdlIsNtsc(bool ntsc) { edlIsNtsc = ntsc; }
  virtual void FillTargetClipInfo(VrkMXFInfoEx& info);
  virtual int GetSourcePath(int32_t internalId, std::string& path) const;
  virtual int UpdateJobWithClipLimits(const SourceMedia& media, QUORVANE_JOB& child);

  int32_t GetTargetPictureWidth() const;
  bool FirstDestinationDropsMultiViewAudio() const;
  int InsureUniqueChildrenFileNames();
  // The media's destination file name: formatted only (first call), or the
  // full destination path made unique and reserved (final call).
  int LockDestinationFileName(SourceMedia& media, bool final);
  bool IsJobsListValid();
  int IsSourceFrameRateValid(SourceMedia& media);

  QUORVANE_JOB* metaJob = nullptr;
  CVrkNLEProcessor* nleProcessor = nullptr;
  IVrkNLETimeline* timeline = nullptr;
  qvn::jobedl::IEDLMediaInfoSource* mediaInfo = nullptr;
  // New UmIDs and source ids; the machine's generator when null.
  QvnJobHelpers::IClipIdGenerator* idGenerator = nullptr;
  // The settings the children's names and profiles follow.
  qvn::SettingsSnapshot settings;
  // The version and machine each child job's request agent names; the
  // program's identity unless changed after construction.
  std::string childAgentVersion;
  std::string childAgentMachine;
  std::map<std::string, SourceMedia> sourceMedias;
  std::list<QUORVANE_JOB*> childJobs;
  std::map<int32_t, int32_t> internalIdMap;
  std::map<std::string, std::string> sourceIdMap;
  std::map<std::string, VrkMXFInfoEx> clipCache;
  bool transcodeAll = false;
  qvn::media::OvxVideoCodec targetPictureFormat = qvn::media::OvxVideoCodec::kNotSet;
  qvn::media::VideoDataType targetVideoType = qvn::media::VideoDataType::kUnknown;  // of the profile
  qvn::media::WrapperType targetFormat = qvn::media::WrapperType::kNone;
  qvn::media::ResolutionCode targetKind = qvn::media::ResolutionCode::kUnknown;
  int32_t targetBitrate = 0;
  int32_t targetOption = 0;
  int32_t edlVideoSystem = 0;
  bool edlIsNtsc = false;
  int32_t defaultGuardband = 50;
  int32_t maxDestinationsPerChild = 0;
  int32_t maxTranscodingPerChild = 0;
  // Full destination names this handler reserved; released with it.
  qvn::jobio::JobReservedNames reservedNames;

 private:
  std::string KeyOf(const SourceMedia& media) const;
  int InitFromOvxClip(SourceMedia& media, CEDLElement& element);
  int InitFromSourceFile(SourceMedia& media, CEDLElement& element);
  int AddOneMedia(SourceMedia& media, CEDLElement& element);
  int AddTrackElements(CEDLElement& clip, int list, int32_t target);
  NleKind NleType() const;
  // The media with that internal id, null when none.
  const SourceMedia* FindById(int32_t internalId) const;
  // The wrapper a media's copy is written in (its child's first destination).
  qvn::media::WrapperType WrittenFormatOf(const SourceMedia& media) const;
  // The video bitrate a media's copy is written at: the target's when it is
  // transcoded, else its own.
  int32_t WrittenBitrateOf(const SourceMedia& media) const;
  std::string NewId() const;

  mutable std::map<int32_t, std::string> m_keyById;
  std::unique_ptr<qvn::jobedl::IEDLMediaInfoSource> m_ownMediaInfo;
};

namespace VrkDataReader {
struct VideoInfo;
}

namespace qvn::jobedl {

// The picture a data reader describes (VIDEO, of a width above 0) into the
// clip record INFO: its line standard as the record numbers it.
void DescribeVideo(const VrkDataReader::VideoInfo& video, VrkMXFInfoEx& info);

// Media files described by their format handler; server clips through the
// hook the job's processor sets (none: every server clip is unreachable).
// A file no format handler opens is described by a data reader, else by
// the media tool (none: such files fail).
class FileAndServerMediaInfo : public IEDLMediaInfoSource {
 public:
  using ServerClipFetch = std::function<int(const SourceMedia& media, VrkMXFInfoEx& info)>;
  explicit FileAndServerMediaInfo(ServerClipFetch serverClips = nullptr, std::shared_ptr<IMediaTool> tool = nullptr)
      : m_serverClips(std::move(serverClips)), m_tool(std::move(tool)) {}
  int FetchOvxClip(const SourceMedia& media, VrkMXFInfoEx& info) override;
  int FetchFile(const std::string& path, VrkMXFInfoEx& info, qvn::media::OvxVideoCodec& sourceCodec) override;
  int FetchMediaFile(const std::string& path, const FileFetchOptions& options, VrkMXFInfoEx& info,
                     qvn::media::OvxVideoCodec& sourceCodec) override;

 private:
  ServerClipFetch m_serverClips;
  std::shared_ptr<IMediaTool> m_tool;
};

}  // namespace qvn::jobedl
