#pragma once

#include <vector>

#include "toolbox/timecode/VideoSystem.h"

// One video system with its compatibility rules. Frame- and field-based
// variants of the same rate are compatible; system 9 accepts system 0 only,
// so the relation is not symmetric.
class CVideoSystemFamily {
 public:
  explicit CVideoSystemFamily(VrkTbx::VideoSystem vs)
      : m_eVideoSystem(VrkTbx::ClampVideoSystem(vs)) {}

  VrkTbx::VideoSystem GetVideoSystem() const { return m_eVideoSystem; }

  // The systems that timecodes of this system may be compared with.
  std::vector<VrkTbx::VideoSystem> GetCompatible() const;
  bool IsCompatible(VrkTbx::VideoSystem other) const;
  // Systems 6 to 9 (one label per field, or system 9).
  bool IsFieldRate() const;
  VrkTbx::VideoSystem ToFrameRateSystem() const;

 private:
  VrkTbx::VideoSystem m_eVideoSystem;
};
