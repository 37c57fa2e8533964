/*
 * Pairs a shared track with a list of channel indices into it. The factory functions either store
 * a given list or expand an empty one from the track's channel count, while SetChannels validates
 * a replacement against the track already held. Tracks are shared between copies, whereas channel
 * lists are copied.
 */
#include "zok/core/media/channel_info.h"

#include "zok/core/media/check.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace zok {

namespace {

class ChannelInfo final : public IChannelInfo {
public:
    ChannelInfo(std::shared_ptr<const ITrack> track, std::vector<int32_t> channels)
        : m_track(std::move(track)), m_channels(std::move(channels)) {}

    std::size_t GetNumberChannels() const override { return m_channels.size(); }
    std::vector<int32_t> GetChannels() const override { return m_channels; }
    std::shared_ptr<const ITrack> GetTrack() const override { return m_track; }

    void SetChannels(const std::vector<int32_t>& channels) override {
        CheckNotNull("channel info has no track", m_track);
        if (channels.empty()) {
            throw std::runtime_error("Inconsistent channels provided to frame");
        }
        // Widened to 64 bits so that the comparison with the track's count is by value. With 2
        // channels, index 2 is refused.
        const int64_t largest = *std::max_element(channels.begin(), channels.end());
        if (largest >= static_cast<int64_t>(m_track->GetNumChannels())) {
            throw std::runtime_error("Inconsistent channels provided to frame");
        }
        // Sorting brings repeats together, so {2, 0, 2} becomes {0, 2, 2} and is refused. A copy
        // is sorted because the caller's order is what gets stored.
        std::vector<int32_t> sorted = channels;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
            throw std::runtime_error("Inconsistent channels provided to frame");
        }
        // Assigned last, so a refused list leaves the previous one in place.
        m_channels = channels;
    }

    void DeepCopyFrom(const std::shared_ptr<const IChannelInfo>& other) override {
        CheckNotNull("channel info to copy from is null", other);
        // The list is fetched into a local first; if that throws, this object is unchanged. The
        // track itself is shared, not cloned.
        std::vector<int32_t> channels = other->GetChannels();
        m_track = other->GetTrack();
        m_channels.swap(channels);
    }

    std::string GetPrettyPrint(uint32_t numberOfSpaces) const override {
        const std::string t = PrintNumberOfSpaces(numberOfSpaces + 3);
        std::string text = PrintNumberOfSpaces(numberOfSpaces) + "Channel Info : \n";
        text += m_track ? m_track->GetPrettyPrint(numberOfSpaces + 3) : t + "Track : None";
        text += "\n" + t + "Channels : [ ";
        // Each entry brings its own separator, so {0, 1} prints as "[ 0, 1, ]".
        for (int32_t channel : m_channels) {
            text += std::to_string(channel) + ", ";
        }
        text += "]";
        return text;
    }

private:
    std::shared_ptr<const ITrack> m_track;
    std::vector<int32_t> m_channels;
};

}  // namespace

std::shared_ptr<IChannelInfo> CreateChannelInfo(std::shared_ptr<const ITrack> track,
                                                const std::vector<int32_t>& channels) {
    if (!channels.empty()) {
        return std::make_shared<ChannelInfo>(std::move(track), channels);
    }
    // Only the expansion of an empty list needs the track, so a null track passes when channels
    // are given.
    CheckNotNull("track of the channel info is null", track);
    // Channel indices are signed 32-bit: a larger count cannot be listed.
    const uint32_t count = track->GetNumChannels();
    // Checked before the vector is sized and the indices are cast to signed. A count of 3 yields
    // {0, 1, 2}; a count of 0 yields an empty list.
    CheckLessOrEqual(count, "track has more channels than a channel index can address",
                     static_cast<uint32_t>(std::numeric_limits<int32_t>::max()));
    std::vector<int32_t> all(count);
    for (uint32_t i = 0; i < count; ++i) {
        all[i] = static_cast<int32_t>(i);
    }
    return std::make_shared<ChannelInfo>(std::move(track), std::move(all));
}

std::shared_ptr<IChannelInfo> CreateChannelInfo(const std::shared_ptr<const IChannelInfo>& other) {
    CheckNotNull("channel info to copy is null", other);
    // Goes through the factory above, so an empty list in the source is expanded to every channel
    // of its track, and then a null track throws.
    return CreateChannelInfo(other->GetTrack(), other->GetChannels());
}

bool AreEqual(const std::shared_ptr<const IChannelInfo>& a, const std::shared_ptr<const IChannelInfo>& b) {
    CheckNotNull("", a);
    CheckNotNull("", b);
    if (!AreEqual(a->GetTrack(), b->GetTrack())) {
        return false;
    }
    // Order matters: {0, 1} and {1, 0} differ. Comparing counts first avoids copying both lists
    // when the lengths differ.
    return a->GetNumberChannels() == b->GetNumberChannels() && a->GetChannels() == b->GetChannels();
}

}  // namespace zok
