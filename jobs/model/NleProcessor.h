#pragma once

#include <cstdint>
#include <string>

#include "ftp/jobio/JobRecords.h"

class VrkMXFInfoEx;

// The editing-system processor of a destination as the job model drives it:
// check-ins, removal, thumbnails. Implemented by the NLE export; failures
// may be thrown as NLEStatus.
class CVrkNLEProcessor : public qvn::jobio::INLEProcessor {
 public:
  enum Type { kAvid = 1, kFinalCut = 2, kFinalCutX = 3, kTolvo = 4, kVrkEdl = 5, kAdobe = 6 };
  static constexpr int32_t kNothingDone = -99;

  // The clip's index (0 or more), kNothingDone, or another negative error.
  virtual int32_t AddClip(const VrkMXFInfoEx* clip, const std::string& fileName, int32_t index,
                          const std::string& mediaPath, const std::string& metadataPath) = 0;
  virtual int32_t AddUnfinishedClip(const VrkMXFInfoEx* clip, const std::string& fileName,
                                    const std::string& mediaPath, const std::string& metadataPath,
                                    int32_t targetFormat) = 0;
  // -1 on failure.
  virtual int32_t AddThumbnailToExistingClip(const std::string& referenceId, const uint8_t* bytes,
                                             uint32_t length) = 0;
  // 0 or -2 count as success.
  virtual int32_t RemoveClip(int32_t index) = 0;
  virtual bool IsCheckInNeeded(int32_t index, int32_t position) = 0;
  virtual bool IsTargetFormatValid(int32_t targetFormat) = 0;
  virtual bool IsTargetFormatValid(int32_t targetFormat, int32_t pictureFormat) = 0;
  virtual std::string GetReferenceId(int32_t index) = 0;
  // Avid only: the finished clip with its AAF composition; results as AddClip.
  virtual int32_t AddClipWithAaf(const VrkMXFInfoEx* clip, const std::string& path, int32_t index,
                                 const uint8_t* aaf, uint32_t length) {
    (void)clip, (void)path, (void)index, (void)aaf, (void)length;
    return kNothingDone;
  }

  bool m_bThumbnailOption = false;
  // The three configuration texts that pair Tolvo renditions.
  std::string m_szSetting1, m_szSetting2, m_szSetting3;
};
