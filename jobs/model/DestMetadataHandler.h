#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "jobs/model/StatusHolders.h"
#include "platform/paths/RequestPath.h"

// The clip metadata side file of a destination: its clip information, its
// path and when it is (re)written. A write that fails is kept as a request
// and tried again at the next opportunity.
class DestMetadataHandler {
 public:
  DestMetadataHandler() = default;
  DestMetadataHandler(const DestMetadataHandler& other);
  DestMetadataHandler& operator=(const DestMetadataHandler& other);
  virtual ~DestMetadataHandler() = default;

  // The side file (or its folder, with a trailing separator) a request
  // names, as the request parser confined it.
  void SetMetadataPath(const qvn::platform::RequestPath& path);
  // A bare file name, placed beside the destination's file once its name is
  // known. A name that holds a separator or is "." or ".." is refused
  // (std::invalid_argument), so it cannot lead the file elsewhere.
  void SetMetadataFileName(const std::string& name);
  // The side file under the file name NAME in the folder it had (checked as
  // above); nothing changes without a path.
  void RenameMetadataFile(const std::string& name);
  // The path of another destination's side file, already confined there.
  void CopyMetadataPathFrom(const DestMetadataHandler& other);
  // A path of the program's own settings (a drop folder's configuration),
  // never a request's.
  void SetConfiguredMetadataPath(const std::string& path);
  std::string GetMetadataPath() const;
  void SetEnabled(bool enabled);
  bool IsEnabled() const;
  bool IsGenerationRequested() const;
  bool IsFinaliseOnly() const;

  void UpdateClipInfo(int item, int32_t value);
  void UpdateClipInfoText(int item, const std::string& text);

  // True unless the folder cannot be made or a finalisation failed; a write
  // that failed stays requested (and logged), and gives false only when the
  // caller says no later attempt will come.
  bool GenerateVrkXml(bool bWriteFailureFails = false);
  bool GenerateIfRequested();
  bool FinaliseMetadata();
  // GenerateVrkXml; 3981 on the holder when it fails. At the end of a job a
  // write that still fails is a failure too, since nothing retries it.
  void GenerateOrFail(XStatusInterface& status, bool bEndOfJob = false);

  // The clip information built for the destination.
  void SetClipInfo(const VrkMXFInfoEx& info);
  std::optional<VrkMXFInfoEx> GetDestMetadata() const;
  bool CopyDestMetadata(VrkMXFInfoEx& out) const;
  bool HasClipInfo() const;
  // The clip information itself, null when none: only for the job's thread
  // while no writer reports into the handler.
  VrkMXFInfoEx* UnlockedClipInfo() { return m_hasClipInfo ? &m_clipInfo : nullptr; }

 private:
  bool m_enabled = false;
  bool m_finaliseOnly = false;
  bool m_generationRequested = true;
  bool m_extraFlag = false;
  std::string m_metadataPath;
  VrkMXFInfoEx m_clipInfo;
  mutable std::mutex m_lock;
  bool m_hasClipInfo = false;
};
