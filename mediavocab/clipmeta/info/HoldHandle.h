#pragma once

#include "mediavocab/clipmeta/common/VrkMXFLog.h"

// Keeps one duplicated descriptor open (the identifier generator's shared
// memory) for as long as the holder lives; -1 when empty.
class HoldHandle : public VrkMXFLog {
 public:
  HoldHandle() = default;
  ~HoldHandle() override;
  void SetHandle(int fd);
  int GetHandle() const { return m_fd; }

 private:
  int m_fd = -1;
};

// The process-wide holder, empty at start.
HoldHandle& VrkMXFProcessHandleHolder();
