#pragma once

#include "zokCore_export.h"

#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/track.h"
#include "zok/core/media/types.h"

#include <memory>

namespace zok {

// The contract every kind of sample (video, GOP, audio, ancillary, metadata)
// follows, so that containers, sources and filters handle them alike.
class ZOKCORE_API ISample {
public:
    virtual ~ISample() = default;
    virtual content_type GetContentType() const = 0;
    // The track of the sample's channel info; empty when it has none.
    virtual std::shared_ptr<const ITrack> GetTrack() const = 0;
    virtual std::shared_ptr<IBuffer> GetData() = 0;
    virtual std::shared_ptr<const IBuffer> GetData() const = 0;
    virtual void Clear() = 0;
    virtual bool HasData() const = 0;
    virtual std::shared_ptr<IChannelInfo> GetChannelInfo() = 0;
    virtual std::shared_ptr<const IChannelInfo> GetChannelInfo() const = 0;
    virtual TimeLimits& GetTimeLimits() = 0;
    virtual const TimeLimits& GetTimeLimits() const = 0;
};

}  // namespace zok
