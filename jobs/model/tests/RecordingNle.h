#pragma once

#include <string>
#include <vector>

#include "jobs/model/NLEStatus.h"
#include "jobs/model/NleProcessor.h"

// An NLE processor that records its calls and answers what the test sets.
class RecordingNle : public CVrkNLEProcessor {
 public:
  explicit RecordingNle(NleKind type) : m_type(type) {}

  int32_t AddClip(const VrkMXFInfoEx*, const std::string& fileName, int32_t index, const std::string& mediaPath,
                  const std::string& metadataPath) override {
    calls.push_back("AddClip " + fileName + " " + std::to_string(index) + " " + mediaPath + " " + metadataPath);
    if (throwOnAdd) throw NLEStatus(6810, "nle says no");
    return addResult;
  }
  int32_t AddUnfinishedClip(const VrkMXFInfoEx*, const std::string&, const std::string& mediaPath,
                            const std::string&, qvn::media::WrapperType) override {
    calls.push_back("AddUnfinishedClip " + mediaPath);
    return addResult;
  }
  int32_t AddThumbnailToExistingClip(const std::string& id, const uint8_t*, uint32_t length) override {
    calls.push_back("Thumbnail " + id + " " + std::to_string(length));
    return 0;
  }
  int32_t RemoveClip(int32_t index) override {
    calls.push_back("RemoveClip " + std::to_string(index));
    return 0;
  }
  bool IsCheckInNeeded(int32_t, int32_t) override { return checkInNeeded; }
  bool IsTargetFormatValid(qvn::media::WrapperType) override { return formatValid; }
  bool IsTargetFormatValid(qvn::media::WrapperType, qvn::media::OvxVideoCodec) override { return formatValid; }
  std::string GetReferenceId(int32_t) override { return referenceId; }
  int32_t AddClipWithAaf(const VrkMXFInfoEx*, const std::string& path, int32_t, const uint8_t*,
                         uint32_t length) override {
    calls.push_back("AddClipWithAaf " + path + " " + std::to_string(length));
    return addResult;
  }
  std::string GetEDLTargetPath() const override { return {}; }
  void SetEDLTargetPath(const std::string&) override {}
  bool GetEDLFileNameOverwrite() const override { return false; }
  void GetNLEFileExtension(std::string& ext) const override { ext = "xml"; }
  NleKind GetNLEType() const override { return m_type; }

  std::vector<std::string> calls;
  int32_t addResult = 0;
  bool throwOnAdd = false;
  bool checkInNeeded = true;
  bool formatValid = true;
  std::string referenceId;

 private:
  NleKind m_type;
};
