#pragma once

#include "toolbox/timecode/TimeCode.h"

// Sets the process-wide day-wrapping switch for one test and puts the
// previous state back afterwards.
class DayWrappingGuard {
 public:
  explicit DayWrappingGuard(bool on) : m_bBefore(CTimeCode::GetDayWrapping()) {
    CTimeCode::SetDayWrapping(on);
  }
  ~DayWrappingGuard() { CTimeCode::SetDayWrapping(m_bBefore); }
  DayWrappingGuard(const DayWrappingGuard&) = delete;
  DayWrappingGuard& operator=(const DayWrappingGuard&) = delete;

 private:
  bool m_bBefore;
};
