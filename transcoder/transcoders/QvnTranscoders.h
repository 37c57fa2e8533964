#pragma once

// Job transcoders: turn a transcode job into a mixer playing its source and
// a mixer-driven transcoder feeding the destinations' encoder modules.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ftp/ovx/OvxFtpClientEx.h"
#include "mediavocab/codec/MediaCodes.h"
#include "transcoder/transcoders/GrowingFileObserver.h"
#include "transcoder/transcoders/MMETranscoderEx.h"

struct QUORVANE_JOB;
struct QUORVANE_DESTINATION;
class XStatusInterface;
class CMMECodecManager;
class CMMEPlayerMixer;
namespace xmlpp {
class Document;
}
namespace QvnJobHelpers {
class IClipIdGenerator;
}
class IQvnOvxFtpClient;

// What the media tool tells of a source file, as the transcoders use it.
struct MediaDescription {
  int type = -1;
  std::string videoCodec = "Undefined";
  std::array<std::string, 16> audioCodecs;
  uint32_t tcIn = 0;
  uint32_t tcOut = 0;
  uint32_t duration = 0;
  int audioTrackCount = 0;
  int videoSystem = 0;
  qvn::media::MediaFile fileTypeId = qvn::media::MediaFile::kUnknown;
  qvn::media::VideoDataType dataTypeId = qvn::media::VideoDataType::kUnknown;
  int aspectRatio = 0;
  int videoResolution = 0;
  int scanMode = 0;
  std::array<int, 16> audioCodecTypes;
  MediaDescription() {
    audioCodecs.fill("Undefined");
    audioCodecTypes.fill(1000);
  }
};

// Describes the file at a path; false with the status set (4522 missing,
// 8510 the tool failed).
using MediaDescriber = std::function<bool(const std::string& path, XStatusInterface& status, MediaDescription& out)>;

// The media tool run as a process per file, with the program's time-out.
bool DescribeWithMediaTool(const std::string& path, XStatusInterface& status, MediaDescription& out);
// The same with the wait for the tool given ("TCExt TimeOut").
bool DescribeWithMediaTool(const std::string& path, XStatusInterface& status, MediaDescription& out,
                           uint32_t toolTimeOutMs);
// Builds the description from a tool client's record.

class CQvnTranscoder {
 public:
  virtual ~CQvnTranscoder() = default;
  virtual int Initialize(QUORVANE_JOB& job, VrkCommon::IReportHandler* report) {
    (void)job;
    (void)report;
    return 0;
  }
  virtual int InitializeMixer(QUORVANE_JOB& job) {
    (void)job;
    return 0;
  }
  virtual int Start(IMMEObserver* observer) = 0;
  virtual void Stop() {}
  virtual CMMETranscoderEx* GetTranscoder() = 0;
  virtual int GetFillAndKeyType() { return 0; }
  virtual void SetFillAndKeyType(int type) { (void)type; }
  virtual void SetMixerState(const int* state) { (void)state; }
  virtual int AdjustEncoderConfig(QUORVANE_JOB& job, xmlpp::Document& doc, QUORVANE_DESTINATION& destination);
  virtual void ApplyEncoderConfig(QUORVANE_JOB& job, std::string& text, QUORVANE_DESTINATION& destination);
  virtual void EnableSmartTarget(int moduleId, bool enable) {
    (void)moduleId;
    (void)enable;
  }
  virtual bool IsTimeline() { return false; }

  // Frames to render (fields halved below system 6).
  uint32_t GetDuration() const { return m_duration; }

 protected:
  uint32_t m_duration = 0;
};

// What tests and the program may replace.
struct MediaTranscoderOptions {
  MediaDescriber describe;                      // empty: DescribeWithMediaTool
  TranscoderModuleMaker moduleMaker;            // empty: real encoder modules
  // The mixers' source plug-ins and the folders of their effects; null: the
  // process's (CodecManager()).
  std::shared_ptr<CMMECodecManager> mixerPlugins;
  CQvnGrowingFileObserver::ClientMaker growingClient;
  CQvnGrowingFileObserver::Waiter growingWaiter;
  QvnJobHelpers::IClipIdGenerator* clipIds = nullptr;  // null: the machine's generator
  // The job's server client for a server-clip link (empty: MakeJobServerClient)
  // and the wait between its connection attempts (empty: a real sleep).
  std::function<std::unique_ptr<IQvnOvxFtpClient>(QUORVANE_JOB&)> serverClient;
  std::function<void(uint32_t milliseconds)> sleep;
  // The retry values and priorities of that client, the program's as the
  // job starts.
  OvxJobSettings serverSettings;
};

// A job-side server client whose failures become the job's status codes.
std::unique_ptr<IQvnOvxFtpClient> MakeJobServerClient(QUORVANE_JOB& job, const OvxJobSettings& settings = {});
// The largest clip metadata read from a server.
constexpr uint32_t kServerClipMetadataLimit = 1u << 20;

class CQvnMediaTranscoder : public CQvnTranscoder {
 public:
  explicit CQvnMediaTranscoder(MediaTranscoderOptions options = {});
  ~CQvnMediaTranscoder() override;

  int Initialize(QUORVANE_JOB& job, VrkCommon::IReportHandler* report) override;
  int InitializeMixer(QUORVANE_JOB& job) override;
  int Start(IMMEObserver* observer) override;
  void Stop() override;
  CMMETranscoderEx* GetTranscoder() override { return m_transcoder.get(); }
  int GetFillAndKeyType() override { return m_fillAndKeyType; }
  void SetFillAndKeyType(int type) override { m_fillAndKeyType = type; }
  void SetMixerState(const int* state) override;
  int AdjustEncoderConfig(QUORVANE_JOB& job, xmlpp::Document& doc, QUORVANE_DESTINATION& destination) override;

  const MediaDescription& Media() const { return m_media; }
  bool IsSequence() const { return m_sequence; }
  const std::string& SequenceBaseName() const { return m_sequenceBaseName; }
  const std::string& AssetGuid() const { return m_assetGuid; }
  const std::string& VideoSpec() const { return m_videoSpec; }
  const std::string& AudioSpec() const { return m_audioSpec; }
  const std::string& MediaPath() const { return m_mediaPath; }
  CQvnGrowingFileObserver* GrowingObserver() { return m_growing.get(); }
  // The limits last given to the player (milliseconds; -1 open).
  double StartLimit() const { return m_startLimit; }
  double EndLimit() const { return m_endLimit; }

 private:
  bool PrepareMediaInfo(QUORVANE_JOB& job);
  void DetectSequence(QUORVANE_JOB& job);
  void FillClipInfo(QUORVANE_JOB& job);
  void FillClipInfoFromServer(QUORVANE_JOB& job);
  bool PictureSource(QUORVANE_JOB& job);
  bool StillImageSource(QUORVANE_JOB& job);
  void WriteFillAndKeyIds(QUORVANE_JOB& job);
  void SetupMixerClipLimits(QUORVANE_JOB& job);
  void DestroyMixer();

  MediaTranscoderOptions m_options;
  // The job's way of reading side files, taken by Initialize.
  qvn::clipinfo::SideFileReadOptions m_sideFiles;
  std::unique_ptr<CMMETranscoderEx> m_transcoder;
  std::unique_ptr<CQvnGrowingFileObserver> m_growing;
  std::unique_ptr<CMMEPlayerMixer> m_mixer;
  int m_fillAndKeyType = 0;
  MediaDescription m_media;
  std::string m_assetGuid;
  std::string m_fillId;
  std::string m_keyId;
  bool m_sequence = false;
  std::string m_sequenceBaseName;
  std::string m_videoSpec;
  std::string m_audioSpec;
  std::string m_mediaPath;
  std::string m_sourcePath;
  double m_startLimit = -1;
  double m_endLimit = -1;
  VrkCommon::IReportHandler* m_report = nullptr;
};

// True for the file type codes of still images (and those that may carry a key).
bool IsStillImageType(int type);
// A path a source plug-in option quotes: refused when it holds '"' or a
// control character (it would end the quoted value early).
bool IsQuotablePath(const std::string& path);
