#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/model/BoundariesLimiter.h"
#include "jobs/model/DestMetadataHandler.h"
#include "jobs/model/DestinationReport.h"
#include "jobs/model/EncoderProfileSummary.h"
#include "jobs/model/NleProcessor.h"
#include "jobs/model/QvnPath.h"
#include "jobs/model/StatusHolders.h"
#include "mediavocab/codec/MediaCodes.h"

struct QUORVANE_JOB;

namespace log4cxx {
class Logger;
}

// One named writer parameter: its value, the value's text and whether it
// still holds its default.
struct DestinationWriterParameter {
  std::string name;
  uint64_t value = 0;
  std::string text;
  bool isDefault = true;

  void Set(uint64_t v, bool isFlag = false) {
    value = v;
    text = isFlag ? (v != 0 ? "True" : "False") : std::to_string(v);
    isDefault = false;
  }
};

// The wrapper profile's audio layout and container choices a destination's
// writers read; the defaults are those of a destination without a profile.
struct DestinationWrapperOptions {
  std::string channelsOut;
  bool broadcastWaveHeaders = true;
  std::string avidMetadataTape;
  std::string avidProjectName;
  bool stereo = true;
  bool bigEndianAudio = false;
  int32_t closedCaptionPolicy = 2;  // 0 keep, 1 skip, 2 other
  int32_t writerType = 1;           // 1 the maker's own writer, 0 other
  // Super-motion sources: 1 "All Frame" (every phase, no synchronised
  // audio), 0 "Real Time".
  int32_t superMotionMode = 1;
  // 8 MB instead of 2 MB blocks in Vrk MXF targets.
  bool vrk8MBBlocks = false;
};

// The writer settings of a destination's file.
struct DestinationFileSettings {
  DestinationWriterParameter audioBits{"AudioBits", 24, "24", true};
  DestinationWriterParameter singleAudioFile{"SingleAudioFile", 0, "False", true};
  DestinationWriterParameter asyncWrite{"AsyncWrite", 0, "False", true};
  DestinationWriterParameter maxAudiosOut{"MaxAudiosOut", 16, "16", true};
  DestinationWrapperOptions wrapper;
  std::string szExtension;
  qvn::media::WrapperType targetFormat = qvn::media::WrapperType::kNone;
  bool clipFlag = false;
};

// The settings of a clip target.
struct DestinationClipSettings {
  int32_t maxAudioOuts = 16;
  qvn::media::WrapperType targetFormat = qvn::media::WrapperType::kNone;
  qvn::media::OvxVideoCodec pictureFormat = qvn::media::OvxVideoCodec::kNotSet;
  int32_t audioBits = 24;
  bool singleAudioFile = false;
  bool asyncWrite = false;
};

struct DestinationAutograb {
  // The folder the request named, and the folder in use: the same until the
  // job prepares its paths, then formatted from requestFolder.
  qvn::platform::RequestPath requestFolder;
  std::string fileName;
  int32_t intervalInFields = 1;
  std::string folder = {};
};

// Ids a destination asks for (UmID, VarID, material id, AssetGUID).
struct DestinationIdSetting {
  int32_t mode = 0;
  std::string value;
};

// Clip metadata a request asks to change; what is unset stays as it is.
struct ClipMetadataUpdates {
  std::optional<std::string> keywords[5];
  std::optional<int16_t> rating;
  std::optional<std::string> clipIdSource, cameraLabel, fillAndKeyId;
  std::optional<uint8_t> fillAndKeyType;
};

// A destination's own clip updates: its server numbers and camera too.
struct DestinationPendingUpdates : ClipMetadataUpdates {
  std::optional<int32_t> serialNumber, userNumber, clipNumber;
  std::optional<char> camera;
};

struct QUORVANE_DESTINATION {
  QUORVANE_DESTINATION();
  QUORVANE_DESTINATION(const QUORVANE_DESTINATION& other);
  QUORVANE_DESTINATION& operator=(const QUORVANE_DESTINATION& other);
  // Takes over the other's texts and buffers; its bindings stay its own, as
  // with a copy.
  QUORVANE_DESTINATION(QUORVANE_DESTINATION&& other);
  QUORVANE_DESTINATION& operator=(QUORVANE_DESTINATION&& other);
  virtual ~QUORVANE_DESTINATION();
  // The owning job's id, -1 without a job.
  virtual int64_t GetJobId() const;

  bool IsTranscoding() const { return bTranscode; }
  // Setting it on a job's destination checks the job's transcoding limit.
  void SetTranscoding(bool transcode);
  void PrepareWriterSettings();

  std::optional<VrkMXFInfoEx> GetDestMetadata() const { return metadataHandler.GetDestMetadata(); }
  bool CopyDestMetadata(VrkMXFInfoEx& out) const { return metadataHandler.CopyDestMetadata(out); }
  std::optional<DestinationAutograb> GetAutograb() const { return autograb; }
  void SetAutograb(const DestinationAutograb& settings);

  bool MustRemoveFailedMedia() const;

  // Editing-system check-in of a finished Avid file (path and AAF bytes).
  int32_t HandleNLE(const AMTReport* checkIn);
  int32_t HandleNleImplementation(const std::string* finalPath, int32_t position, bool isFinal);
  int32_t IsTolvoRefValid(std::string& mediaPath, std::string& metadataPath) const;
  void RemoveNLEReferencingIfRequired();
  // PATH (a text naming files of this destination's folder by their local
  // form) with that folder named as the request gave it.
  std::string ToGivenPath(const std::string& path) const;
  // The destination's clip record as the editing systems get it: its target
  // named as the request gave it.
  bool CopyNleClipInfo(VrkMXFInfoEx& out) const;
  void ProcessAddClipResponse(int32_t result);
  void CheckReferencing();
  void InitialAdobeCheckIn();

  void SetThumbnail(std::shared_ptr<std::vector<uint8_t>> buffer, uint32_t size);
  void UpdateThumbnails();

  // Throws std::runtime_error for a view the source cannot give.
  bool CheckViewSelection(int32_t videoType, int32_t view) const;

  void Log_Full(const std::shared_ptr<log4cxx::Logger>& logger) const;
  // The lines of Log_Full, without a line break after the last.
  void AppendLogText(std::ostream& out) const;

  QUORVANE_JOB* job = nullptr;
  bool bTranscode = false;
  CDestinationStatus xStatus;
  bool bCompulsory = true;
  bool bKeepPartial = false;
  CDestPath szPath;
  std::string szFileNameFormat;
  bool bDestIsClip = false;
  // Avid ingest media as MXF (true) or OMF (false).
  bool bAvidMxf = true;
  // The destination is written from a record train.
  bool bIsTrain = false;
  std::string qzlId;
  CVrkNLEProcessor* nleProcessor = nullptr;
  std::shared_ptr<std::vector<uint8_t>> nleThumbnail;
  uint32_t nleThumbnailSize = 0;
  bool nleThumbnailPending = false;
  int32_t nleReferenceIndex = -1;
  std::string encoderProfilePath;
  std::string encoderProfileXml;
  // The profile read once for the processors (see LoadDestinationProfileSummary).
  std::optional<EncoderProfileSummary> profileSummary;
  CDestMediaPath szMediaPath;
  // The files a writer wrote beside the master file szMediaPath (a WAV
  // split into numbered mono files), in the order written.
  std::vector<CJobPath> furtherFiles;
  std::string szDestOvxIP;
  bool bFileSettingsGiven = false;
  int32_t filenameCollisionPolicy = 0;
  DestinationFileSettings fileSettings;
  DestinationClipSettings clipSettings;
  bool bFrameAccurate = false;
  int32_t view3D = 2;
  int32_t viewIndex = 0;
  DestinationIdSetting umidSetting, varIdSetting, materialIdSetting, assetGuidSetting;
  std::optional<DestinationAutograb> autograb;
  DestMetadataHandler metadataHandler;
  CDestinationReport report{this};
  DestinationCloseMode closeMode{this};
  DestinationBoundariesLimiter limiter;
  // Written by the request parser before the job is queued.
  DestinationPendingUpdates updates;
  std::string szJobV2_OtherClipInfos_UTF8;
  int32_t percentCompleted = 0;
  int32_t progressCount = 0;

 private:
  friend struct QUORVANE_JOB;
  void NleFailure(const class NLEStatus& status);
  void SendThumbnail(const std::string& referenceId);
  bool m_registered = false;  // its status is in the job status's list
  template <class Other>
  void AssignSettings(Other&& other);
};
