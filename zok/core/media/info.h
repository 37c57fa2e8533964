#pragma once

#include "zokCore_export.h"

#include "zok/core/media/channel_info.h"
#include "zok/core/media/track.h"
#include "zok/core/media/types.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zok {

// Describes one elementary stream without carrying its data. Immutable.
class ZOKCORE_API IInfo {
public:
    virtual ~IInfo() = default;
    virtual content_type GetContentType() const = 0;
    // The channel info's track.
    virtual std::shared_ptr<const ITrack> GetTrack() const = 0;
    virtual std::shared_ptr<const IChannelInfo> GetChannelInfo() const = 0;
    virtual std::string GetPrettyPrint(uint32_t numberOfSpaces) const = 0;
};

}  // namespace zok
