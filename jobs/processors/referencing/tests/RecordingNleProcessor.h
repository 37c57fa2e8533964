/*
 * Answers a job in place of an editing system and keeps a copy of the arguments of the add and
 * remove calls. Each such call becomes one NleCall in a NleLog, which the processors of several
 * destinations can share, so the log also shows how many of them were asked. A test sets the
 * public members before it queues the job and reads the copies through Calls. The format checks,
 * the getters and the setter leave no entry.
 */
#pragma once

// An editing-system processor that records what it is asked and answers
// from a script. The job's initiator deletes the processors of a finished
// job, so the record lives in a shared log the test keeps.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "jobs/model/NLEStatus.h"
#include "jobs/model/NleProcessor.h"

namespace nle_test {

struct NleCall {
  std::string operation;
  // Holds the reference id for AddThumbnailToExistingClip and stays empty for RemoveClip.
  std::string fileName;
  // Operations that take no index are entered with -1.
  int32_t index = 0;
  std::string mediaPath, metadataPath;
  // Set by AddClip alone; AddUnfinishedClip enters false even when it was handed clip information.
  bool hadClipInfo = false;
  std::string targetName;  // of the clip information handed over
  int32_t targetType = 0;
  std::string clipName;
};

class NleLog {
 public:
  void Add(NleCall call) {
    std::lock_guard l(m_mutex);
    m_calls.push_back(std::move(call));
  }
  // Gives a copy made under the lock, so a test can walk it while a job thread still adds calls.
  std::vector<NleCall> Calls() const {
    std::lock_guard l(m_mutex);
    return m_calls;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<NleCall> m_calls;
};

class RecordingNleProcessor : public CVrkNLEProcessor {
 public:
  RecordingNleProcessor(std::shared_ptr<NleLog> log, int32_t answer, NleKind type = NleKind::kAvid)
      : m_log(std::move(log)), m_answer(answer), m_type(type) {}

  // Thrown by AddClip instead of the answer.
  std::optional<NLEStatus> thrown;
  // Runs inside AddClip before it answers.
  std::function<void()> during;
  // The answer of the target-format checks.
  bool formatValid = true;

  int32_t AddClip(const VrkMXFInfoEx* clip, const std::string& fileName, int32_t index, const std::string& mediaPath,
                  const std::string& metadataPath) override {
    NleCall c{"AddClip", fileName, index, mediaPath, metadataPath, clip != nullptr, {}, 0, {}};
    // The values are copied out because the log may be read after the clip information is gone;
    // without clip information they keep their empty defaults.
    if (clip != nullptr) {
      c.targetName = clip->m_szTargetName;
      c.targetType = clip->m_nTargetType;
      if (const VrkMXFClipInfo* info = clip->GetClipInfo()) c.clipName = info->m_szClipName;
    }
    // Entered before the hook and the throw, so a call that blocks or throws is in the log too.
    // The log's lock is free again when the hook runs.
    m_log->Add(c);
    if (during) during();
    if (thrown) throw *thrown;
    return m_answer;
  }
  int32_t AddUnfinishedClip(const VrkMXFInfoEx*, const std::string& fileName, const std::string& mediaPath,
                            const std::string& metadataPath, qvn::media::WrapperType) override {
    m_log->Add({"AddUnfinishedClip", fileName, -1, mediaPath, metadataPath, false, {}, 0, {}});
    return m_answer;
  }
  int32_t AddThumbnailToExistingClip(const std::string& referenceId, const uint8_t*, uint32_t) override {
    m_log->Add({"AddThumbnailToExistingClip", referenceId, -1, {}, {}, false, {}, 0, {}});
    return m_answer;
  }
  int32_t RemoveClip(int32_t index) override {
    m_log->Add({"RemoveClip", {}, index, {}, {}, false, {}, 0, {}});
    return m_answer;
  }
  bool IsCheckInNeeded(int32_t, int32_t) override { return false; }
  bool IsTargetFormatValid(qvn::media::WrapperType) override { return formatValid; }
  bool IsTargetFormatValid(qvn::media::WrapperType, qvn::media::OvxVideoCodec) override { return formatValid; }
  std::string GetReferenceId(int32_t index) override { return "ref" + std::to_string(index); }
  std::string GetEDLTargetPath() const override { return m_edlPath; }
  void SetEDLTargetPath(const std::string& path) override { m_edlPath = path; }
  bool GetEDLFileNameOverwrite() const override { return false; }
  void GetNLEFileExtension(std::string& extension) const override { extension = "xml"; }
  NleKind GetNLEType() const override { return m_type; }

 private:
  std::shared_ptr<NleLog> m_log;
  int32_t m_answer;
  NleKind m_type;
  std::string m_edlPath;
};

}  // namespace nle_test
