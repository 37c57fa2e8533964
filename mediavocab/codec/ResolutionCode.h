#pragma once

// The resolution code of a picture: what a data reader finds in a file
// (VrkDataReader::VideoInfo::resolution) and what an encoder profile's
// "TargetRes" asks for ("SD" gives kSd576 whatever the video system). A clip
// record's video standard is another numbering (VideoStandard.h: its 5 is a
// proxy, its 6 2160 lines), reached through the conversions there only.

#include <cstdint>
#include <ostream>

namespace qvn::media {

enum class ResolutionCode : int32_t {
  kUnknown = 0,  // a profile: no target resolution given
  kSd480 = 1,
  kSd576 = 2,
  kHd720 = 3,
  kHd1080 = 4,
  kUhd2160 = 5,
  kLow525 = 17,  // the low-resolution proxies of the 525- and 625-line systems
  kLow625 = 18,
};

// A resolution code from outside (a record's or a reader's number): kept as
// it is, known or not. Logs print the number.
constexpr ResolutionCode ResolutionCodeOf(int32_t code) { return static_cast<ResolutionCode>(code); }
constexpr int32_t Code(ResolutionCode r) { return static_cast<int32_t>(r); }
inline std::ostream& operator<<(std::ostream& os, ResolutionCode r) { return os << Code(r); }

}  // namespace qvn::media
