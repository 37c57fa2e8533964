#pragma once

// The video standard of a clip record (the record's m_nVideoStandard, the
// clip XML's "Ovx_Video_Std"): its line standard, with the proxies as one
// standard of their own. It is not the resolution code of a picture
// (ResolutionCode.h), whose 5 is 2160 lines where the record's 5 is a proxy;
// a picture's resolution becomes a record's standard, and back, through the
// conversions below only.

#include <cstdint>
#include <ostream>

#include "mediavocab/codec/ResolutionCode.h"

namespace qvn::media {

enum class VideoStandard : int32_t {
  kUnknown = 0,
  kSd525 = 1,
  kSd625 = 2,
  kHd720 = 3,
  kHd1080 = 4,
  kProxy = 5,  // the low-resolution proxies of both line systems
  kUhd2160 = 6,
};

// A video standard from outside (a record's number): kept as it is, known
// or not. Logs print the number.
constexpr VideoStandard VideoStandardOf(int32_t code) { return static_cast<VideoStandard>(code); }
constexpr int32_t Code(VideoStandard s) { return static_cast<int32_t>(s); }
inline std::ostream& operator<<(std::ostream& os, VideoStandard s) { return os << Code(s); }

// The record's standard of a picture of resolution R: the proxies of either
// line system are the proxy standard; a code no standard names is kUnknown.
constexpr VideoStandard VideoStandardFor(ResolutionCode r) {
  switch (r) {
    case ResolutionCode::kSd480: return VideoStandard::kSd525;
    case ResolutionCode::kSd576: return VideoStandard::kSd625;
    case ResolutionCode::kHd720: return VideoStandard::kHd720;
    case ResolutionCode::kHd1080: return VideoStandard::kHd1080;
    case ResolutionCode::kUhd2160: return VideoStandard::kUhd2160;
    case ResolutionCode::kLow525:
    case ResolutionCode::kLow625: return VideoStandard::kProxy;
    default: return VideoStandard::kUnknown;
  }
}

// The resolution of a record's standard S: a proxy is taken as the
// 625-line one (the record does not say which).
constexpr ResolutionCode ResolutionCodeFor(VideoStandard s) {
  switch (s) {
    case VideoStandard::kSd525: return ResolutionCode::kSd480;
    case VideoStandard::kSd625: return ResolutionCode::kSd576;
    case VideoStandard::kHd720: return ResolutionCode::kHd720;
    case VideoStandard::kHd1080: return ResolutionCode::kHd1080;
    case VideoStandard::kUhd2160: return ResolutionCode::kUhd2160;
    case VideoStandard::kProxy: return ResolutionCode::kLow625;
    default: return ResolutionCode::kUnknown;
  }
}

}  // namespace qvn::media
