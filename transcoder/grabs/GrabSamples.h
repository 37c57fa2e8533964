#pragma once

// What the grab writers read of a decoded frame.

#include <cstdint>
#include <memory>

#include "zok/core/media/sample_container.h"
#include "zok/core/media/video_sample.h"

namespace qvn::grabs {

// The frame's video samples; none for no frame.
inline zok::ISampleContainer::VideoSamples VideoOf(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  return frame ? frame->GetVideoSampleList(nullptr, nullptr) : zok::ISampleContainer::VideoSamples();
}

// The sample's start in its own time scale.
inline uint64_t PositionOf(const std::shared_ptr<const zok::IVideoSample>& s) {
  return static_cast<uint64_t>(s->GetTimeLimits().start);
}

}  // namespace qvn::grabs
