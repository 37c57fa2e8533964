/*
 * Decides which timecodes may be compared and maps field-based systems to their frame-based
 * partners. The constructor has already clamped the stored system to 0..9, so the switches need no
 * range check of their own. GetCompatible and IsCompatible state the same relation twice, so a
 * change to one must be made in the other.
 */
#include "toolbox/timecode/VideoSystemFamily.h"

using VrkTbx::VideoSystem;

std::vector<VideoSystem> CVideoSystemFamily::GetCompatible() const {
  switch (m_eVideoSystem) {
    case VrkTbx::VS_23_976:
      return {VrkTbx::VS_23_976};
    case VrkTbx::VS_24:
      return {VrkTbx::VS_24};
    case VrkTbx::VS_PAL:
    case VrkTbx::VS_FIELD_PAL:
      return {VrkTbx::VS_PAL, VrkTbx::VS_FIELD_PAL};
    case VrkTbx::VS_NTSC_DROP:
    case VrkTbx::VS_FIELD_NTSC_DROP:
      return {VrkTbx::VS_NTSC_DROP, VrkTbx::VS_FIELD_NTSC_DROP};
    case VrkTbx::VS_NTSC:
    case VrkTbx::VS_FIELD_NTSC:
      return {VrkTbx::VS_NTSC, VrkTbx::VS_FIELD_NTSC};
    default:
      // Systems 0 and 9 both end here, so system 9 is compatible with system 0 but not with
      // itself.
      return {VrkTbx::VS_NONE};
  }
}

bool CVideoSystemFamily::IsCompatible(VideoSystem other) const {
  // Same answer as searching GetCompatible(), without building the list:
  // every comparison of two timecodes comes through here.
  const VideoSystem o = VrkTbx::ClampVideoSystem(other);
  switch (m_eVideoSystem) {
    case VrkTbx::VS_23_976:
    case VrkTbx::VS_24:
      return o == m_eVideoSystem;
    case VrkTbx::VS_PAL:
    case VrkTbx::VS_FIELD_PAL:
      return o == VrkTbx::VS_PAL || o == VrkTbx::VS_FIELD_PAL;
    case VrkTbx::VS_NTSC_DROP:
    case VrkTbx::VS_FIELD_NTSC_DROP:
      return o == VrkTbx::VS_NTSC_DROP || o == VrkTbx::VS_FIELD_NTSC_DROP;
    case VrkTbx::VS_NTSC:
    case VrkTbx::VS_FIELD_NTSC:
      return o == VrkTbx::VS_NTSC || o == VrkTbx::VS_FIELD_NTSC;
    default:
      return o == VrkTbx::VS_NONE;
  }
}

bool CVideoSystemFamily::IsFieldRate() const {
  return m_eVideoSystem != VrkTbx::VS_NONE && m_eVideoSystem >= VrkTbx::VS_FIELD_PAL;
}

VideoSystem CVideoSystemFamily::ToFrameRateSystem() const {
  if (m_eVideoSystem < VrkTbx::VS_FIELD_PAL) return m_eVideoSystem;
  // Field variants sit three places after their frame variants: 6 gives 3, 7 gives 4, 8 gives 5.
  return static_cast<VideoSystem>(m_eVideoSystem - 3);
}
