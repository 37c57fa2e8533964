#pragma once

#include "zokCore_export.h"

// The order in which containers list infos and samples: track id, then (for
// distinct track objects of equal id) the track's address, then the channel
// list, compared element by element with a proper prefix first.

#include "zok/core/media/channel_info.h"
#include "zok/core/media/check.h"
#include "zok/core/media/track.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace zok::detail {

struct ZOKCORE_API TrackOrderKey {
    int32_t id = 0;
    const ITrack* track = nullptr;
    std::vector<int32_t> channels;
};

inline bool operator<(const TrackOrderKey& a, const TrackOrderKey& b) {
    if (a.id != b.id) return a.id < b.id;
    if (a.track != b.track) return std::less<const ITrack*>()(a.track, b.track);
    return std::lexicographical_compare(a.channels.begin(), a.channels.end(), b.channels.begin(), b.channels.end());
}

// Works for infos and samples alike (GetTrack, GetChannelInfo). Items are
// read once before sorting, so an item without a track or channel info fails
// the null check (empty context) and leaves the list as it was.
template <class Item>
void SortByTrackOrder(std::vector<std::shared_ptr<const Item>>& items) {
    if (items.size() < 2) {
        // Already in order; only the checks of the keys are made.
        for (const auto& item : items) {
            const std::shared_ptr<const Item>& constItem = item;
            CheckNotNull("", constItem->GetTrack());
            CheckNotNull("", constItem->GetChannelInfo());
        }
        return;
    }
    std::vector<std::pair<TrackOrderKey, std::shared_ptr<const Item>>> keyed;
    keyed.reserve(items.size());
    for (const auto& item : items) {
        const std::shared_ptr<const Item>& constItem = item;
        std::shared_ptr<const ITrack> track = constItem->GetTrack();
        CheckNotNull("", track);
        std::shared_ptr<const IChannelInfo> channelInfo = constItem->GetChannelInfo();
        CheckNotNull("", channelInfo);
        keyed.emplace_back(TrackOrderKey{track->GetTrackId(), track.get(), channelInfo->GetChannels()}, item);
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        items[i] = std::move(keyed[i].second);
    }
}

}  // namespace zok::detail
