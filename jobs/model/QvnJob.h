#pragma once

#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "jobs/metadata/QvnMetadataHandler.h"
#include "jobs/model/QvnDestination.h"
#include "jobs/model/QvnPath.h"
#include "jobs/model/StatusHolders.h"
#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/codes/QvnJobType.h"
#include "toolbox/crypto/Protector.h"
#include "toolbox/timecode/TimeCode.h"

class COvxGbJobInitiator;
class COvxGbJobProcessor;

namespace log4cxx {
class Logger;
}

struct GraphicalSourceSettings {
  int32_t videoSystem = 3;
  int32_t startTimecode = 1800000;
  int32_t duration = -1;
  int32_t imageCount = -1;
  int32_t guardbandIn = 0;
  int32_t guardbandOut = 0;
  uint8_t fillAndKeyEncoding = 0;
  uint8_t audioFlag = 0;
  CSourceFile audioFile;
  CSourceFile pictureOrColour;
};

struct JobAutograb {
  int32_t intervalInFields = 1;
  // The folder the request named, and the folder in use: the same until the
  // job prepares its paths, then formatted from requestFolder.
  qvn::platform::RequestPath requestFolder;
  std::string fileName;
  std::string folder = {};
};

// Source kinds a request sets, by the numbers the job dump shows.
enum JobSourceCode : int32_t {
  kSourceCodeNone = -1,
  kSourceCodeGrabOfClip = 6,
  kSourceCodeGrabOfFile = 16,
  kSourceCodeGraphicalSequence = 51,
  kSourceCodeAudio = 52,
};

// What a job reads: the request's source and what the job learns of it.
struct JobSource {
  CSourcePath path;
  std::string umId;
  std::string ovxIp;  // the Ovx server of a clip source
  CSourceFile xmlMetadataPath;
  std::string otherClipInfosUtf8;
  // The kind of source element the request held.
  int32_t code = kSourceCodeNone;
  bool isTrain = false;
  bool hasNoMetadata = false;
  bool metadataHasVideoCodec = false;
  // The primary timecode kind (1 user timecode) of the source's first clip,
  // now and as first recorded; a child job of an EDL takes them from its
  // media.
  uint8_t primaryTc = 0;
  uint8_t originalPrimaryTc = 0;
  // The source clip's ids as read before the destinations change them.
  std::string rememberedUmId;
  uint8_t rememberedVarId[32] = {};
  int32_t rememberedVarIdLength = 8;
  bool rememberedVarIdWide = false;
  bool rememberedIds = false;
};

// Transfer rates of a running job; -1 while unknown.
struct JobRates {
  double averageFrameRate = -1.0;
  double lastBlockFrameRate = -1.0;
  double averageMegabyteRate = -1.0;
  double lastBlockMegabyteRate = -1.0;
};

// The fields a job moved: how many, the first and the one after the last,
// counted in the video system noted with them.
struct JobProcessedFields {
  int32_t count = 0;
  int32_t first = 0;
  int32_t last = 0;
  int32_t videoSystem = 0;
};

// The part of the source a job moves: the short (wanted) and protect
// (guardband) limits, and the field a grab asks for.
struct JobBoundaries {
  QvnJob::Timecode shortIn, shortOut, protectIn, protectOut;
  QvnJob::Timecode fieldTc;
};

// Clip metadata a request asks to change on the job's clips; what is unset
// stays as it is.
struct JobPendingUpdates : ClipMetadataUpdates {
  std::optional<std::string> clipName;
  std::optional<std::string> materialId, umId, varId;
  std::optional<int32_t> ovxSerialNb, ovxUserNb;
};

struct RequestAgent {
  std::string name, machine, further, user, version;
};

// The editing-suite database a job's media are registered in. The password
// is held as the tree holds stored passwords: plain in memory only, the
// protected form wherever it is written; no log line shows it.
struct EditingSuiteDatabase {
  std::string name, user;
  qvn::protect::ProtectedText password;
};

// What becomes of the source file once a restore or copy has succeeded.
enum SourceFileFate : int32_t {
  kSourceFileDelete = 0,
  kSourceFileKeep = 2,
};

// One job: its source, destinations, boundaries, progress and status. The
// job owns its destinations; their statuses are tied to the job's.
struct QUORVANE_JOB {
  QUORVANE_JOB() = default;
  QUORVANE_JOB(const QUORVANE_JOB&) = delete;
  QUORVANE_JOB& operator=(const QUORVANE_JOB&) = delete;
  virtual ~QUORVANE_JOB() = default;
  virtual uint32_t GetJobId() const { return jobId; }

  QUORVANE_DESTINATION& AddDestination(const QUORVANE_DESTINATION& dest);
  QUORVANE_DESTINATION& AddDestination(QUORVANE_DESTINATION&& dest);
  // Takes the destinations of DESTS over as they are, none copied, and
  // returns the last; throws std::invalid_argument when there is none.
  QUORVANE_DESTINATION& AddDestinations(std::list<QUORVANE_DESTINATION>&& dests);
  QUORVANE_DESTINATION& AddDestinationPath(const std::string& path);
  size_t NbDests() const { return Dests.size(); }
  bool HasDestinations() const { return !Dests.empty(); }
  bool AllDestinationsAreClips() const;
  bool HasDestinationWithCode4030() const;

  void CheckTranscodingDestinationsLimit(int32_t count);
  void ResizeGuarbandsIfTheyAreTooLarge(uint32_t fieldsPerDay, uint32_t maxGuardband);
  void SetPercentCompleted(int32_t percent);
  void SetProgressInfo(int32_t percent, int32_t count);
  // COUNT fields moved from field FIRST, in SourceVideoSystem(); a count
  // below 0 counts none. On the processor's thread.
  void SetProcessedFields(int64_t first, int64_t count);
  // The fields another job moved for this one, added after those it holds.
  void AddProcessedFields(const JobProcessedFields& more);
  // The job's video system; without one, its source clip's; else PAL. On
  // the processor's thread, which sets the clip information.
  VrkTbx::VideoSystem SourceVideoSystem() const;
  void SetupClipBoundaries();

  bool IdsMustBeRecreated() const;
  bool IsTrainBackup() const;
  bool IsEdlSource() const;
  void GetMaterialDate(std::tm& out) const;
  int32_t GetTimecodesType() const { return timecodesType; }
  static const char* JobTypeToString(QvnJobType type);
  void Log_Full(const std::shared_ptr<log4cxx::Logger>& logger) const;

  // True when the text is a Vrk EDL document.
  static bool IsVrkEdlText(const std::string& xml);

  CJobStatus xStatus;
  int32_t nbDestinationsAdded = 0;
  int32_t maxTranscodingDestinations = -1;
  int32_t maxRunningDestinations = -1;
  std::list<QUORVANE_DESTINATION> Dests;
  int32_t percentCompleted = 0;
  int32_t progressCount = -1;
  uint32_t jobId = 0;
  // The job id the client gave with its request; 0 when none.
  int64_t clientJobId = 0;
  // Set by the request parser before the job is queued; at submission the
  // handler's thread sets the train flag and server address, and the
  // processor's thread what it learns of the source's media.
  JobSource source;
  int32_t destTCMode = 0;
  COvxGbJobInitiator* initiator = nullptr;
  COvxGbJobProcessor* processor = nullptr;
  QUORVANE_JOB* parentJob = nullptr;
  QvnJobType jobType = QvnJobType::kNone;
  // The type the request gave, when the handler runs the job as another
  // (a re-encode of a source it can rewrap runs as a Rewrap or Copy, one of
  // a server clip as a Backup); 0 when it runs as asked. The job list and
  // the status CSV show this one.
  QvnJobType requestedJobType = QvnJobType::kNone;
  QvnJobType ShownJobType() const { return requestedJobType != QvnJobType::kNone ? requestedJobType : jobType; }
  // The essence a backup reads from the server (a request's source essence,
  // a drop's backup essence type).
  qvn::media::CodecMode codecMode = qvn::media::CodecMode::kMain;
  int32_t srcFileDestiny = kSourceFileKeep;
  EditingSuiteDatabase database;
  CQvnMetadataHandler metaDataHandler;
  char camera = '?';
  int32_t DefaultBackupDurationMinutes = 300;
  GraphicalSourceSettings graphicalSource;
  // Written by the processor's thread while it moves media; read by the
  // reports and the job list.
  JobRates rates;
  JobProcessedFields processedFields;
  // The job's editing-system export is the Tolvo suite's (NLE type 4).
  bool bReferencingType4 = false;
  std::string edlText;
  int32_t edlBackupMode = 0;
  std::string edlExtension = "edl";
  int32_t edlGuardbandIn = -1;
  int32_t edlGuardbandOut = -1;
  // The start of the EDL's timeline, set when the EDL is parsed.
  CTimeCode edlStart;
  int64_t createdTime = 0;
  int64_t startedTime = 0;
  int64_t endedTime = 0;
  std::string edlKind;
  RequestAgent requestAgent;
  std::optional<JobAutograb> autograb;
  // Written by the request parser before the job is queued (an update job
  // copies its own into its target's on the handler's thread); read by the
  // processor when it writes the destination clips.
  JobPendingUpdates updates;
  std::string szJobV2_Dests_OtherClipInfos_UTF8;
  // Set by the request parser; the processor's thread narrows them to the
  // source's media (SetupClipBoundaries, the guardband checks).
  JobBoundaries boundaries;
  int32_t timecodesType = -1;
  uint8_t videoSystem = 0;

  QvnJob::Timecode& ShortIn() { return boundaries.shortIn; }
  QvnJob::Timecode& ShortOut() { return boundaries.shortOut; }
  QvnJob::Timecode& ProtectIn() { return boundaries.protectIn; }
  QvnJob::Timecode& ProtectOut() { return boundaries.protectOut; }

 private:
  // Binds a destination just stored to this job and its status.
  QUORVANE_DESTINATION& Register(QUORVANE_DESTINATION& d);
};
