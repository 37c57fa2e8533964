#pragma once

#include "zokCore_export.h"

// Lays out one frame of the video servers' formats as empty samples with
// their channel infos, parameters and time limits set, so that the code that
// reads or writes the frame only fills the buffers.

#include "zok/core/media/sample_container.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

#include <cstdint>
#include <memory>

namespace zok {

// One sample per field (per frame in progressive scan, or when frameLayout
// is 2), per channel of the video track and per super-slow-motion phase,
// fields outermost, then channels, then phases. pictureStructure 1 keeps only
// the first field, 2 only the last, any other value every slot. Each sample
// starts at its phase in units of one phase of a field period of the video
// system. Samples already in the container stay. Always returns true.
ZOKCORE_API bool InitOvxVideoSampleContainer(const std::shared_ptr<ISampleContainer>& container, scan_mode scanMode,
                                 std::uint8_t frameLayout, std::uint32_t nsslm, std::uint32_t channels,
                                 const std::shared_ptr<const IVideoParameters>& parameters,
                                 picture_structure pictureStructure);

// One sample per field carrying all channels (one per frame in progressive
// scan unless audioLayout is 2 and channel 0 is not of codec 3), narrowed by
// pictureStructure as for video; time scale 1 / sample rate. No channels: no
// samples. Always returns true.
ZOKCORE_API bool InitOvxAudioSampleContainer(const std::shared_ptr<ISampleContainer>& container, scan_mode scanMode,
                                 std::uint32_t channels, const std::shared_ptr<const OvxAudioParameters>& parameters,
                                 picture_structure pictureStructure, std::uint32_t audioLayout);

}  // namespace zok
