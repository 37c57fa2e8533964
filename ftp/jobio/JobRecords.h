#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/codes/NleKind.h"
#include "mediavocab/codes/QvnJobType.h"
#include "toolbox/datetime/TcDate.h"

class VrkMXFInfo;

// What the job file services read and write of the job model, the status
// holders, the NLE processors and the media readers. Those live in higher
// libraries; they implement these interfaces and the program wires them.
namespace qvn::jobio {

// A path and the form the job processor's drive conversion gives it (the
// same text for a path that does not begin with a drive letter).
struct CJobPath {
  std::string sPath;
  std::string sConverted;
};

// A position of a job: a field count (0 when not set) and a date-timecode
// (null when the position carries no date).
struct QvnJobTimecode {
  uint32_t nFields = 0;
  TcDate date;
};

// The status of a job or a destination, locked by its owner.
class IStatusHolder {
 public:
  virtual ~IStatusHolder() = default;
  // Fills the texts and flags from the status-code tables.
  virtual void SetCode(int nCode) = 0;
  virtual void AppendMessage(const std::string& sText) = 0;
  virtual bool IsOk() const = 0;
  virtual bool IsError() const = 0;
  // Appends the text of a system error (errno) captured by the caller.
  virtual void AppendLastWin32Error(int nError) = 0;
};

// The clip information of a destination or of a job's source.
class IClipInformation {
 public:
  virtual ~IClipInformation() = default;
  virtual const VrkMXFInfo& GetInfo() const = 0;
  // "LongClipName" of the other-clip-information XML; empty when none.
  virtual std::string GetLongClipName() const = 0;
  // The record's video codec and its display name ("Ovx_Video_Codec_str" of
  // the clip metadata XML; "Unknown" when the codec has none).
  virtual qvn::media::OvxVideoCodec GetVideoCodec() const = 0;
  virtual std::string GetVideoCodecName() const = 0;
  // The destination file path that the clip metadata side file names.
  virtual void SetTargetName(const std::string& sPath) = 0;
};

// The NLE processor of a destination.
class INLEProcessor {
 public:
  virtual ~INLEProcessor() = default;
  virtual std::string GetEDLTargetPath() const = 0;
  virtual void SetEDLTargetPath(const std::string& sPath) = 0;
  virtual bool GetEDLFileNameOverwrite() const = 0;
  // Gives each kind of processor its own extension; may throw std::logic_error.
  virtual void GetNLEFileExtension(std::string& sExtension) const = 0;
  virtual NleKind GetNLEType() const = 0;
};

enum CollisionPolicy : int {
  kPolicyIncrement = 0,
  kPolicyOverwrite = 1,
  kPolicyUpdate = 3,
  kPolicySameFileNameForAllDestinations = 4,
};

class IQvnDestination {
 public:
  virtual ~IQvnDestination() = default;
  virtual bool IsServerClip() const = 0;
  // Folder format string of a file destination (replaced by the formatted
  // folder); server clip address of a server-clip destination.
  virtual std::string GetPath() const = 0;
  virtual void SetPath(const std::string& sPath) = 0;
  virtual std::string GetFileNameFormat() const = 0;
  virtual std::string GetExtension() const = 0;
  virtual void SetExtension(const std::string& sExtension) = 0;
  virtual bool IsRendering() const = 0;
  virtual qvn::media::WrapperType GetWrapperType() const = 0;
  // The encoder profile's video data type; kUnknown when it has no video.
  virtual qvn::media::VideoDataType GetProfileVideoCodec() const = 0;
  virtual int32_t GetCollisionPolicy() const = 0;
  virtual void SetCollisionPolicy(int32_t nPolicy) = 0;
  virtual std::string GetQzlId() const = 0;
  virtual CJobPath GetFullTargetPath() const = 0;
  // The record derives the converted form.
  virtual void SetFullTargetPath(const std::string& sPath) = 0;
  virtual IStatusHolder& GetStatus() = 0;
  // Null when absent.
  virtual IClipInformation* GetClipInfo() = 0;
  virtual const IClipInformation* GetClipInfo() const = 0;
  virtual INLEProcessor* GetNLEProcessor() = 0;
};

class IQvnJob {
 public:
  virtual ~IQvnJob() = default;
  virtual std::string GetJobId() const = 0;
  virtual QvnJobType GetJobType() const = 0;
  virtual bool IsTrain() const = 0;        // the source is the live record train
  virtual int64_t GetCreationTime() const = 0;  // seconds since 1970
  virtual QvnJobTimecode GetGrabImageTimecode() const = 0;
  virtual QvnJobTimecode GetShortIn() const = 0;
  virtual int32_t GetVideoSystem() const = 0;
  virtual int32_t GetTcType() const = 0;  // 0 not set, 1 PrimaryTC, 2 LTC, 3 UserTC
  virtual std::string GetSrcOvxIP() const = 0;
  virtual CJobPath GetSrcPath() const = 0;
  // Null when the job has none.
  virtual const IClipInformation* GetSourceClipInfo() const = 0;
  virtual IStatusHolder& GetStatus() = 0;
  virtual std::vector<IQvnDestination*> GetDestinations() const = 0;
  virtual std::string GetSourceEdlXml() const = 0;
  virtual std::string GetEdlExtension() const = 0;  // "edl" by default
};

// Deletes a media file with the other files of its clip.
class IMediaFileDeleter {
 public:
  virtual ~IMediaFileDeleter() = default;
  // False on failure, with the system error (errno; ENOENT is "file not
  // found") in nError.
  virtual bool DeleteMediaFile(const std::string& sPath, int& nError) = 0;
};

// A refused job request: the request parser turns it into its own parsing
// error with the same code, location and text.
class JobRequestError : public std::runtime_error {
 public:
  JobRequestError(int nCode, std::string sLocation, const std::string& sMessage)
      : std::runtime_error(sMessage), m_nCode(nCode), m_sLocation(std::move(sLocation)) {}
  int Code() const { return m_nCode; }
  const std::string& Location() const { return m_sLocation; }

 private:
  int m_nCode;
  std::string m_sLocation;
};

}  // namespace qvn::jobio
