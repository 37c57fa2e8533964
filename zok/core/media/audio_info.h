#pragma once

#include "zokCore_export.h"

#include "zok/core/media/info.h"
#include "zok/core/params/audio_parameters.h"

#include <memory>

namespace zok {

class ZOKCORE_API IAudioInfo : public IInfo {
public:
    virtual std::shared_ptr<const IAudioParameters> GetParameters() const = 0;
};

// Shares both objects. Both must be given (null-pointer check otherwise).
ZOKCORE_API std::shared_ptr<const IAudioInfo> CreateAudioInfo(std::shared_ptr<const IAudioParameters> parameters,
                                                  std::shared_ptr<const IChannelInfo> channelInfo);

}  // namespace zok
