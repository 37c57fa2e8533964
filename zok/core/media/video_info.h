#pragma once

#include "zokCore_export.h"

#include "zok/core/media/info.h"
#include "zok/core/params/video_parameters.h"

#include <memory>

namespace zok {

class ZOKCORE_API IVideoInfo : public IInfo {
public:
    virtual std::shared_ptr<const IVideoParameters> GetParameters() const = 0;
};

// Shares both objects. Both must be given (null-pointer check otherwise).
ZOKCORE_API std::shared_ptr<const IVideoInfo> CreateVideoInfo(std::shared_ptr<const IVideoParameters> parameters,
                                                  std::shared_ptr<const IChannelInfo> channelInfo);

}  // namespace zok
