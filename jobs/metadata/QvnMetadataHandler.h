#pragma once

#include <cstdint>

#include "jobs/metadata/clipinfo/VrkMXFInfoEx.h"

// The job's clip metadata: the source's clip information with the job's four
// computed limits (field numbers of the source media, -1 unset) and the
// growing state the destinations take. Processors fill it before reading the
// source.
class CQvnMetadataHandler {
 public:
  static constexpr uint32_t kUnset = 0xFFFFFFFFu;

  void SetJobId(uint32_t id) { m_jobId = id; }
  uint32_t GetJobId() const { return m_jobId; }

  // The source clip information; HasClipInfo tells whether it was set.
  void SetClipInfo(const VrkMXFInfoEx& info) {
    m_clipInfo = info;
    m_hasClipInfo = true;
  }
  bool HasClipInfo() const { return m_hasClipInfo; }
  const VrkMXFInfoEx& GetClipInfo() const { return m_clipInfo; }
  VrkMXFInfoEx& GetClipInfo() { return m_clipInfo; }

  uint32_t _OvxFldIn = kUnset;
  uint32_t _OvxFldOut = kUnset;
  uint32_t _OvxShortIn = kUnset;
  uint32_t _OvxShortOut = kUnset;
  int32_t m_nGrowing = -1;

 private:
  uint32_t m_jobId = 0;
  VrkMXFInfoEx m_clipInfo;
  bool m_hasClipInfo = false;
};
