#pragma once

// The framework's values for the file information's video-system and
// aspect-ratio codes.

#include <cstdint>
#include <memory>

#include "toolbox/timecode/VideoSystem.h"
#include "zok/core/params/video_parameters.h"

namespace zok {

class IDataAdaptersVrkMxf {
 public:
  virtual ~IDataAdaptersVrkMxf() = default;
  // The video system code (1 to 8); 0 (none) for anything else.
  virtual VrkTbx::VideoSystem ToVideoSystem(int32_t nCode) const = 0;
  // MPEG-2 aspect codes 1 square, 2 4:3, 3 16:9, 4 2.21:1; 0 not set.
  virtual VideoAspectRatio ToAspectRatio(int32_t nCode) const = 0;
};

std::shared_ptr<const IDataAdaptersVrkMxf> CreateDataAdaptersVrkMxf();

}  // namespace zok
