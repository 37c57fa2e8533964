/*
 * Checks the object that ties a track to a list of its channel indices. Creation takes a given
 * list as it stands or expands an empty one to all channels of the track, while SetChannels
 * validates its list against the track. Copies, value equality and the printed form are covered
 * too. The tests share one helper that builds audio tracks, and tracks are compared by pointer
 * where sharing matters and by value through AreEqual.
 */
#include "zok/core/media/channel_info.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using zok::CreateChannelInfo;
using Channels = std::vector<int32_t>;

// Without a creator argument each call makes a new identifier. To get two tracks that are equal by
// value, pass the same creator to both calls, as the equality test does.
std::shared_ptr<const zok::ITrack> MakeChannelTrack(uint32_t channels, int32_t id = 0,
                                             std::shared_ptr<const zok::ITrackCreatorIdentifier> creator =
                                                 zok::CreateTrackCreatorIdentifier("test")) {
    return zok::CreateTrack("T", id, zok::kContentAudio, channels, std::move(creator));
}

TEST(ChannelInfo, EmptyListMeansEveryChannelAndGivenListsAreTakenUnchecked) {
    auto four = MakeChannelTrack(4);
    EXPECT_EQ(CreateChannelInfo(four, {})->GetChannels(), (Channels{0, 1, 2, 3}));
    EXPECT_EQ(CreateChannelInfo(four, {})->GetNumberChannels(), 4u);
    // Index 7 does not exist on a two-channel track. Creation keeps it all the same, whereas
    // SetChannels would refuse it.
    EXPECT_EQ(CreateChannelInfo(MakeChannelTrack(2), {7})->GetChannels(), (Channels{7}));
    EXPECT_TRUE(CreateChannelInfo(MakeChannelTrack(0), {})->GetChannels().empty());
    EXPECT_EQ(CreateChannelInfo(four, {})->GetTrack(), four);
}

TEST(ChannelInfo, EmptyListOnAHugeOrMissingTrackIsRefusedBeforeAllocating) {
    // 0x80000000 is one more than the largest int32_t, the type of the indices. The expected type
    // matters: a failed allocation would raise std::bad_alloc, which is not a runtime_error.
    EXPECT_THROW(CreateChannelInfo(MakeChannelTrack(0x80000000u), {}), std::runtime_error);
    EXPECT_THROW(CreateChannelInfo(nullptr, {}), std::runtime_error);
}

TEST(ChannelInfo, SetChannelsChecksTheList) {
    auto info = CreateChannelInfo(MakeChannelTrack(4), {2});
    // In turn: empty, a repeated index, the first index past a four-channel track, a repeat that
    // is not adjacent, and a valid index followed by one out of range.
    const Channels refused[] = {{}, {0, 0}, {4}, {1, 3, 1}, {0, 7}};
    for (const auto& list : refused) {
        try {
            info->SetChannels(list);
            ADD_FAILURE() << "accepted a bad list of " << list.size();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Inconsistent channels provided to frame");
        }
        // A refused list must leave the earlier one whole, so the check has to finish before
        // anything is stored.
        EXPECT_EQ(info->GetChannels(), (Channels{2}));
    }
    // The order given is kept, not sorted.
    info->SetChannels({3, 1});
    EXPECT_EQ(info->GetChannels(), (Channels{3, 1}));
    info->SetChannels({-2, 0});  // negative indices are not checked
    EXPECT_EQ(info->GetChannels(), (Channels{-2, 0}));
}

TEST(ChannelInfo, CopiesShareTheTrackButNotTheList) {
    auto track = MakeChannelTrack(4);
    auto original = CreateChannelInfo(track, {1, 2});
    // The conversion to a pointer to const picks the overload that copies an existing info.
    auto copy = CreateChannelInfo(std::shared_ptr<const zok::IChannelInfo>(original));
    EXPECT_EQ(copy->GetTrack(), track);
    copy->SetChannels({3});
    EXPECT_EQ(original->GetChannels(), (Channels{1, 2}));

    auto other = MakeChannelTrack(8, 5);
    // Replaces both track and list. Despite the name, the track itself is shared: the next check
    // expects the very same pointer.
    original->DeepCopyFrom(CreateChannelInfo(other, {6, 0}));
    EXPECT_EQ(original->GetTrack(), other);
    EXPECT_EQ(original->GetChannels(), (Channels{6, 0}));
}

TEST(ChannelInfo, EqualityComparesTracksAndListsInOrder) {
    auto creator = zok::CreateTrackCreatorIdentifier("c");
    auto track = MakeChannelTrack(4, 1, creator);
    auto twin = MakeChannelTrack(4, 1, creator);  // other object, equal by value
    auto base = CreateChannelInfo(track, {0, 1});
    struct Case {
        const char* what;
        // The right-hand side. The left is the same base, channels 0 and 1, in every case.
        std::shared_ptr<const zok::IChannelInfo> other;
        bool equal;
    } cases[] = {
        {"same track, same list", CreateChannelInfo(track, {0, 1}), true},
        {"equal track object", CreateChannelInfo(twin, {0, 1}), true},
        {"order differs", CreateChannelInfo(track, {1, 0}), false},
        {"prefix", CreateChannelInfo(track, {0}), false},
        {"other track id", CreateChannelInfo(MakeChannelTrack(4, 2, creator), {0, 1}), false},
        {"other creator", CreateChannelInfo(MakeChannelTrack(4, 1), {0, 1}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zok::AreEqual(base, c.other), c.equal) << c.what;
    }
    // The brackets are empty because the check that raises this passes no context.
    const std::string nullText = "[] [ Pointer is null ]\n";
    try {
        zok::AreEqual(base, nullptr);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), nullText);
    }
    // The track has no creator. Comparing the info with itself still raises the error, so AreEqual
    // does not take a shortcut for identical pointers.
    auto anonymous = CreateChannelInfo(MakeChannelTrack(2, 0, nullptr), {0});
    try {
        zok::AreEqual(anonymous, anonymous);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), nullText);
    }
}

TEST(ChannelInfo, PrettyPrint) {
    auto track = zok::CreateTrack("Audio Track", 0, zok::kContentAudio, 2, zok::CreateTrackCreatorIdentifier("reader"));
    // The argument is the indent of the first line, and each nested level adds three spaces: 1, 4,
    // then 7. Every index is followed by a comma and a space, the last one too, and no line feed
    // ends the text.
    EXPECT_EQ(CreateChannelInfo(track, {})->GetPrettyPrint(1),
              " Channel Info : \n"
              "    Track : \n"
              "       Name : Audio Track\n"
              "       Number of channels : 2\n"
              "       Id : 0\n"
              "       TrackCreatorIdentifier : reader\n"
              "    Channels : [ 0, 1, ]");
}

}  // namespace
