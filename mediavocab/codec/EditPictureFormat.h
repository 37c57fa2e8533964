#pragma once

// The picture format an edit is rendered in (the edit transcoder's target and
// the EDL reader's), summed up from the destinations' profiles or read from
// the sources' clip metadata.

#include <cstdint>
#include <ostream>

namespace qvn::media {

// kAsEdit: the edit's own format (nothing told); kHd: HD whose lines the video
// system tells (720 for the 50 and 60 Hz progressive systems, else 1080).
enum class EditPictureFormat : int32_t {
  kAsEdit = 0,
  kSd = 1,
  kHd = 2,
  kHd1080i = 3,
  kHd720p = 4,
  kHd1080p = 5,
};

constexpr int32_t Code(EditPictureFormat f) { return static_cast<int32_t>(f); }

// A picture format from outside (a caller's number): kept as it is, known or
// not. Logs print the number.
constexpr EditPictureFormat EditPictureFormatOf(int32_t code) { return static_cast<EditPictureFormat>(code); }
inline std::ostream& operator<<(std::ostream& os, EditPictureFormat f) { return os << Code(f); }

// 720p and 1080p: rendered on the progressive systems.
constexpr bool IsProgressiveHd(EditPictureFormat f) {
  switch (f) {
    case EditPictureFormat::kHd720p:
    case EditPictureFormat::kHd1080p:
      return true;
    default:
      return false;
  }
}

}  // namespace qvn::media
