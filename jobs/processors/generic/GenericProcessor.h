#pragma once

// The management jobs: cancel or update another job, delete a media file or
// a server clip, move a file or a folder, write a media file's clip
// metadata side file, and the shutdown request.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ftp/ovx/OvxFtpClientEx.h"
#include "jobs/handler/JobHandler.h"
#include "jobs/handler/JobProcessor.h"
#include "mediavocab/codec/MediaCodes.h"

struct QUORVANE_JOB;
class XStatusHolder;
class VrkMXFInfoEx;

namespace QvnGeneric {

// What the media-tool client answers of a media file no format handler
// reads. The client lives in a higher library; the program wires it.
struct MediaToolInfo {
  uint32_t firstTimecode = 0;  // a field count
  uint32_t duration = 0;       // fields
  int32_t videoSystem = 3;
  int32_t audioChannels = 0;
  qvn::media::MediaFile fileFormat = qvn::media::MediaFile::kUnknown;
  qvn::media::VideoDataType videoFormat = qvn::media::VideoDataType::kUnknown;
  int32_t standard = 0;  // the picture's resolution code (ResolutionCode), not a record's standard
  int32_t aspect = 0;
  int32_t scan = 0;
  int32_t audioTypes[16] = {};
};

class IMediaTool {
 public:
  virtual ~IMediaTool() = default;
  // Sets the status (4522, 8510) when the file cannot be described.
  virtual MediaToolInfo GetInfos(const std::string& path, XStatusHolder& status) = 0;
};

// Folders the file operations may act in: the data root's drive folders,
// the shares of the share table and the configured media roots. A path
// whose real location (links resolved) lies elsewhere is refused.
class AllowedRoots {
 public:
  explicit AllowedRoots(std::vector<std::filesystem::path> mediaRoots = {});
  bool Contains(const std::filesystem::path& path) const;
  const std::vector<std::filesystem::path>& Roots() const { return m_roots; }

 private:
  std::vector<std::filesystem::path> m_roots;
};

}  // namespace QvnGeneric

struct GenericProcessorOptions {
  std::function<void()> shutdownHook;                // the program's; none: a shutdown job does nothing
  std::vector<std::filesystem::path> mediaRoots;     // beyond the drive and share folders; default none
  std::function<OvxJobSettings()> clientSettings;    // empty: the program's settings
  std::function<void(COvxFtpClientEx&)> prepareClient;
  std::shared_ptr<QvnGeneric::IMediaTool> mediaTool;  // none: files no handler reads get 8510
  std::function<std::string()> versionString;        // empty: the program's
};

class COvxGbProc : public COvxGbJobProcessor {
 public:
  explicit COvxGbProc(COvxGbJobHandler* handler, GenericProcessorOptions options = {});
  ~COvxGbProc() override;

  void UpdateJob(QUORVANE_JOB* update) override;
  void DoProcessJob(QUORVANE_JOB* job) override;
  // A management job is not interrupted once it runs.
  int Cancel() override { return 1; }

  void CancelRelatedJob(QUORVANE_JOB& job);
  // Copies into a waiting job only the fields the update sets.
  void CopyUpdatedFields(QUORVANE_JOB& u, QUORVANE_JOB& target, int64_t related);
  void DeleteJob(QUORVANE_JOB& job);
  void MoveJob(QUORVANE_JOB& job);
  void CreateMetadataJob(QUORVANE_JOB& job);

  std::string GenerateXMLMetadataFromFile(const std::string& folder, const std::string& fileName,
                                          const std::string& mediaPath, XStatusHolder& status, uint32_t jobId);
  bool LoadVrkMetadataFromMediaSourceFile(XStatusHolder& status, uint32_t jobId, const std::string& mediaPath,
                                          VrkMXFInfoEx& info);

  // The id of the job a cancel or update names: its first destination's
  // path as a number, -1 without a destination.
  static int64_t RelatedJobId(const QUORVANE_JOB& job);
  static std::string BuildSideFilePath(const std::string& folder, const std::string& fileName,
                                       const std::string& mediaPath);

 private:
  std::string Version() const;

  GenericProcessorOptions m_options;
  QvnGeneric::AllowedRoots m_roots;
  // The id options of the job being processed, for the ids of the files it
  // writes metadata for.
  CQvnMetadataHandler::Options m_idOptions;
};

// The processor table's rows of the management job types (5, 6, 8, 13, 14, 15).
void AddGenericProcessors(JobProcessorTable& table, GenericProcessorOptions options = {});
