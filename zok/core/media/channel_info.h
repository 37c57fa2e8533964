#pragma once

#include "zokCore_export.h"

#include "zok/core/media/track.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zok {

// Which channels of a track a stream or a sample carries.
class ZOKCORE_API IChannelInfo {
public:
    virtual ~IChannelInfo() = default;
    virtual std::size_t GetNumberChannels() const = 0;
    virtual std::vector<int32_t> GetChannels() const = 0;
    virtual std::shared_ptr<const ITrack> GetTrack() const = 0;
    // Throws "Inconsistent channels provided to frame" for an empty list, an
    // index at or above the track's channel count, or a repeated index.
    virtual void SetChannels(const std::vector<int32_t>& channels) = 0;
    virtual void DeepCopyFrom(const std::shared_ptr<const IChannelInfo>& other) = 0;
    virtual std::string GetPrettyPrint(uint32_t numberOfSpaces) const = 0;
};

// An empty list stands for every channel of the track (0 .. count - 1); a
// non-empty list is taken as given, unchecked.
ZOKCORE_API std::shared_ptr<IChannelInfo> CreateChannelInfo(std::shared_ptr<const ITrack> track,
                                                const std::vector<int32_t>& channels);
// A copy sharing the other's track.
ZOKCORE_API std::shared_ptr<IChannelInfo> CreateChannelInfo(const std::shared_ptr<const IChannelInfo>& other);

ZOKCORE_API bool AreEqual(const std::shared_ptr<const IChannelInfo>& a, const std::shared_ptr<const IChannelInfo>& b);

}  // namespace zok
