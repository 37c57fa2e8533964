#pragma once

// Info containers of the factory and input tests.

#include "zok/core/media/audio_info.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/track.h"
#include "zok/core/params/audio_parameters.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace factorytest {

inline std::shared_ptr<zok::PCMAudioParameters> FloatPcm(std::uint32_t rate) {
    auto p = std::make_shared<zok::PCMAudioParameters>();
    p->SetPCMType(zok::pcm_type_Float);
    p->SetBitsDepth(32);
    p->SetSampleSize(4);
    p->SetAudioSampleRate(rate);
    return p;
}

// One float info per channel of the track, at the rate.
inline std::shared_ptr<zok::IInfoContainer> FloatOutputs(const std::shared_ptr<const zok::ITrack>& track,
                                                         const std::vector<std::int32_t>& channels, std::uint32_t rate) {
    auto c = zok::CreateInfoContainer();
    for (auto ch : channels) c->AddInfo(zok::CreateAudioInfo(FloatPcm(rate), zok::CreateChannelInfo(track, {ch})));
    return c;
}

}  // namespace factorytest
