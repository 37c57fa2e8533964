#pragma once

#include "zokCore_export.h"

#include "zok/core/media/info_container.h"
#include "zok/core/media/sample.h"
#include "zok/core/params/audio_parameters.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zok {

// A block of audio of one or more channels.
class ZOKCORE_API IAudioSample : public ISample {
public:
    virtual std::shared_ptr<IAudioParameters> GetParameters() = 0;
    virtual std::shared_ptr<const IAudioParameters> GetParameters() const = 0;
    // Copies buffer contents, parameters, channel info and time limits into
    // this sample's own objects. A copy that fails leaves this sample as it was.
    virtual void DeepCopyFrom(const std::shared_ptr<const IAudioSample>& other) = 0;
};

ZOKCORE_API std::shared_ptr<IAudioSample> CreateAudioSample(std::shared_ptr<IAudioParameters> parameters,
                                                std::shared_ptr<IChannelInfo> channelInfo,
                                                std::shared_ptr<IBuffer> buffer, const TimeLimits& limits);

// The container's audio infos whose track has this id, in container order.
ZOKCORE_API std::vector<std::shared_ptr<const IAudioInfo>> GetAudioInfoListDefinedOnThisTrack(
    const std::shared_ptr<const IInfoContainer>& container, int32_t trackId);

}  // namespace zok
