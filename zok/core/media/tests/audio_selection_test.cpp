/*
 * Checks audio selections from their text form to their effect on a medium. The first tests cover
 * parsing and printing, then the sorted copy of a selection and the matrix that maps each selected
 * channel to its place in that copy. The later ones apply selections to the infos of a small
 * medium with two tracks and examine three outputs together: the selected infos, the stream matrix
 * and the channel map. In all of them -1 stands for a silent channel.
 */
#include "zok/core/media/audio_selection.h"

#include "zok/core/media/tests/media_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace zok;
using test::ErrorText;
using List = std::vector<int32_t>;

TEST(AudioSelection, ParseAndPrint) {
    struct Case {
        std::string text;
        bool accepted;
        AudioMode mode;
        List channels;
        std::string printed;
    };
    // The prefix is optional. Tokens are split at underscores and empty ones are skipped, so
    // "__4__" holds only 4, while a text without any token is refused. Numbers are read leniently:
    // leading blanks, a plus sign and trailing letters are tolerated, a token without digits
    // becomes 0, and a value too large ends at 2147483647. The token m is stored as -1, and -1
    // prints as m again, whereas -2 stays a number.
    const std::vector<Case> cases = {
        {"--audio_select=multitrack", true, AudioMode_Multitrack, {}, "--audio_select=multitrack"},
        {"multitrack", true, AudioMode_Multitrack, {}, "--audio_select=multitrack"},
        {"--audio_select=1stStream", true, AudioMode_FirstStream, {}, "--audio_select=1stStream"},
        {"--audio_select=mute", true, AudioMode_Mute, {}, "--audio_select=mute"},
        // Case matters: not a mode word, so a token that is no number.
        {"--audio_select=multiTrack", true, AudioMode_ChannelList, {0}, "--audio_select=0"},
        {"--audio_select=2_m_3", true, AudioMode_ChannelList, {2, -1, 3}, "--audio_select=2_m_3"},
        {"--audio_select=__4__", true, AudioMode_ChannelList, {4}, "--audio_select=4"},
        {"5_1", true, AudioMode_ChannelList, {5, 1}, "--audio_select=5_1"},
        {"--audio_select= 7x_-2_+3", true, AudioMode_ChannelList, {7, -2, 3}, "--audio_select=7_-2_3"},
        {"--audio_select=-1", true, AudioMode_ChannelList, {-1}, "--audio_select=m"},
        {"--audio_select=99999999999", true, AudioMode_ChannelList, {2147483647}, "--audio_select=2147483647"},
        {"--audio_select=", false, AudioMode_NotSet, {}, "not set"},
        {"___", false, AudioMode_NotSet, {}, "not set"},
        {"", false, AudioMode_NotSet, {}, "not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        CAudioSelection selection;
        selection.SetCanalList({9});  // parsing starts over
        EXPECT_EQ(selection.SetFromString(c.text), c.accepted);
        EXPECT_EQ(selection.GetMode(), c.mode);
        EXPECT_EQ(selection.GetCanalList(), c.channels);
        EXPECT_EQ(selection.GetNbSelectedCh(), c.channels.size());
        EXPECT_EQ(selection.IsUsed(), c.accepted);
        EXPECT_EQ(selection.GetString(), c.printed);
        // What is printed parses back to an equal selection.
        auto parsed = CreateAudioSelection(c.printed);
        // Only accepted texts are compared, since "not set" is printed for a selection that has no
        // text form of its own.
        if (c.accepted) {
            auto original = CreateAudioSelection(c.text);
            EXPECT_TRUE(parsed->IsEqual(original));
            EXPECT_FALSE(parsed->IsNotEqual(original));
        }
    }
    EXPECT_EQ(CreateAudioSelection(AudioMode(7))->GetString(), "not set");
    // The order of the channels is part of a selection, and a channel list without entries differs
    // from one that has some.
    EXPECT_TRUE(CreateAudioSelection("1_2")->IsNotEqual(CreateAudioSelection("2_1")));
    EXPECT_TRUE(CreateAudioSelection("1_2")->IsNotEqual(CreateAudioSelection(AudioMode_ChannelList)));
    EXPECT_EQ(audioPairIndexToSelectAudioString(0), "--audio_select=0_1");
    EXPECT_EQ(audioPairIndexToSelectAudioString(1), "--audio_select=2_3");
    // Pair n stands for channels 2n and 2n + 1. For 0x80000000 the first is already 4294967296, so
    // the calculation needs more than 32 bits.
    EXPECT_EQ(audioPairIndexToSelectAudioString(0x80000000u), "--audio_select=4294967296_4294967297");
}

TEST(AudioSelection, SortedCopyAndMatrix) {
    struct Case {
        std::string text;
        AudioMode sortedMode;
        List sorted;
        int32_t count;
        List matrix;  // against the sorted copy
    };
    // The sorted copy drops silent entries and duplicates, and becomes a mute selection when
    // nothing is left. For "3_m_1_3" it is {1, 3}, so the matrix reads 1 for channel 3, -1 for m,
    // 0 for channel 1 and 1 again for the second 3. The count sets the matrix size for the modes
    // without a list; a selection that is not set gives an empty matrix whatever the count.
    const std::vector<Case> cases = {
        {"3_m_1_3", AudioMode_ChannelList, {1, 3}, 0, {1, -1, 0, 1}},
        {"3_m_1", AudioMode_ChannelList, {1, 3}, 0, {1, -1, 0}},
        {"m_m", AudioMode_Mute, {}, 0, {-1, -1}},
        {"multitrack", AudioMode_Multitrack, {}, 3, {0, 1, 2}},
        {"1stStream", AudioMode_FirstStream, {}, 2, {0, 1}},
        {"mute", AudioMode_Mute, {}, 2, {-1, -1}},
        {"", AudioMode_NotSet, {}, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        auto selection = CreateAudioSelection(c.text);
        const auto sorted = selection->GetSortedAndFilteredCanalList();
        EXPECT_EQ(sorted->GetMode(), c.sortedMode);
        EXPECT_EQ(sorted->GetCanalList(), c.sorted);
        EXPECT_EQ(selection->GetChanMatrix(sorted, c.count), c.matrix);
    }
    // Against another reference, channels it lacks are silent.
    EXPECT_EQ(CreateAudioSelection("4_2")->GetChanMatrix(CreateAudioSelection("2_9"), 0), (List{-1, 0}));
}

// Two tracks with two channels each, numbered through in the order the infos were added: 0 and 1
// are on track A, 2 and 3 on track B. The tracks must be declared before the infos, because
// members are initialized in declaration order and the infos use them.
struct Medium {
    std::shared_ptr<const ITrack> trackA = test::MakeTrack(0, 2);
    std::shared_ptr<const ITrack> trackB = test::MakeTrack(1, 2);
    std::shared_ptr<const IAudioInfo> a = CreateAudioInfo(Pcm(48000), CreateChannelInfo(trackA, {}));
    std::shared_ptr<const IAudioInfo> b = CreateAudioInfo(Pcm(44100), CreateChannelInfo(trackB, {}));
    std::shared_ptr<IInfoContainer> infos = CreateInfoContainer();

    Medium() {
        infos->AddInfo(a);
        infos->AddInfo(b);
    }
    static std::shared_ptr<const IAudioParameters> Pcm(uint32_t rate) {
        auto parameters = std::make_shared<PCMAudioParameters>();
        parameters->SetAudioSampleRate(rate);
        return parameters;
    }
};

// Gathers what one call hands back, both the returned infos and the two containers it fills
// through references.
struct Applied {
    std::shared_ptr<IInfoContainer> result;
    List matrix;
    std::map<int32_t, uint32_t> map;
};

// The map can be given entries in advance, which lets a test see whether the call leaves them
// alone. The matrix starts out empty.
Applied Apply(const Medium& medium, const std::string& text, std::map<int32_t, uint32_t> map = {}) {
    Applied applied;
    applied.map = std::move(map);
    applied.result =
        GetSelectedContentdAndInitializeStreamMatrix(medium.infos, CreateAudioSelection(text), applied.matrix, applied.map);
    return applied;
}

TEST(AudioSelection, ApplyModes) {
    Medium medium;
    const Applied all = Apply(medium, "multitrack");
    // The lists compare pointers, so whole streams have to be passed on as the same info objects
    // and not as copies.
    EXPECT_EQ(all.result->GetAudioInfoList(), (std::vector<std::shared_ptr<const IAudioInfo>>{medium.a, medium.b}));
    EXPECT_EQ(all.matrix, (List{0, 1, 2, 3}));
    EXPECT_EQ(all.map, (std::map<int32_t, uint32_t>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));

    const Applied first = Apply(medium, "1stStream");
    EXPECT_EQ(first.result->GetAudioInfoList(), (std::vector<std::shared_ptr<const IAudioInfo>>{medium.a}));
    EXPECT_EQ(first.matrix, (List{0, 1}));
    EXPECT_EQ(first.map, (std::map<int32_t, uint32_t>{{0, 0}, {1, 1}}));

    // Mute still selects the first stream and gives one silent entry for each of its two channels.
    // No channel is mapped, so the entry put in beforehand must survive unchanged.
    const Applied mute = Apply(medium, "mute", {{7, 3}});
    EXPECT_EQ(mute.result->GetAudioInfoList(), (std::vector<std::shared_ptr<const IAudioInfo>>{medium.a}));
    EXPECT_EQ(mute.matrix, (List{-1, -1}));
    EXPECT_EQ(mute.map, (std::map<int32_t, uint32_t>{{7, 3}}));
}

TEST(AudioSelection, ApplyChannelList) {
    Medium medium;
    // Channel 5 does not exist; channel 0 is the first of A.
    const Applied missing = Apply(medium, "5_0");
    EXPECT_EQ(missing.matrix, (List{-1, 0}));
    EXPECT_EQ(missing.map, (std::map<int32_t, uint32_t>{{0, 0}}));
    const auto infos = missing.result->GetAudioInfoList();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0]->GetTrack(), medium.trackA);
    EXPECT_EQ(infos[0]->GetChannelInfo()->GetChannels(), (List{0}));
    // The channel info is new, but track and parameters are the very objects of the original info.
    EXPECT_EQ(infos[0]->GetParameters(), medium.a->GetParameters());

    // Across both infos, channel order kept within each, silent entries skipped.
    const Applied mixed = Apply(medium, "3_m_1_2");
    EXPECT_EQ(mixed.matrix, (List{3, -1, 1, 2}));
    // The map leads from a channel of the medium to its place among the channels delivered,
    // counted in the order selected and without the silent one: 3 comes first, then 1, then 2.
    EXPECT_EQ(mixed.map, (std::map<int32_t, uint32_t>{{3, 0}, {1, 1}, {2, 2}}));
    // Grouped by track id, so the check does not depend on the order in which the two infos are
    // returned.
    std::map<int32_t, List> byTrack;
    for (const auto& info : mixed.result->GetAudioInfoList()) {
        byTrack[info->GetTrack()->GetTrackId()] = info->GetChannelInfo()->GetChannels();
    }
    // Channels are numbered within their track here. On track B, 3 and 2 become 1 and 0 and keep
    // the order in which they were selected.
    EXPECT_EQ(byTrack, (std::map<int32_t, List>{{0, {1}}, {1, {1, 0}}}));
}

// Infos carrying single channels of one track: the created info names the
// track channel the selected position stands for.
TEST(AudioSelection, ApplyToInfosOfSingleChannels) {
    Medium medium;
    auto split = CreateInfoContainer();
    split->AddInfo(CreateAudioInfo(Medium::Pcm(48000), CreateChannelInfo(medium.trackA, {0})));
    split->AddInfo(CreateAudioInfo(Medium::Pcm(48000), CreateChannelInfo(medium.trackA, {1})));
    List matrix;
    std::map<int32_t, uint32_t> map;
    // Position 1 is the only channel of the second info. Its index within that info would be 0,
    // but the result has to name channel 1 of the track.
    auto result = GetSelectedContentdAndInitializeStreamMatrix(split, CreateAudioSelection("1"), matrix, map);
    const auto infos = result->GetAudioInfoList();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0]->GetChannelInfo()->GetChannels(), (List{1}));
    EXPECT_EQ(matrix, (List{1}));
}

TEST(AudioSelection, ApplyErrors) {
    Medium medium;
    List matrix;
    std::map<int32_t, uint32_t> map;
    EXPECT_EQ(ErrorText([&] { GetSelectedContentdAndInitializeStreamMatrix(medium.infos, nullptr, matrix, map); }),
              "[audio selection failed] [ Pointer is null ]\n");
    EXPECT_EQ(ErrorText([&] {
                  GetSelectedContentdAndInitializeStreamMatrix(medium.infos, CreateAudioSelection(""), matrix, map);
              }),
              "[can not use audio selection] [ Condition is not true ]\n");
    // Mode 4 lies outside the known modes and has a message of its own, distinct from the one for
    // a selection that was never set.
    EXPECT_EQ(ErrorText([&] {
                  GetSelectedContentdAndInitializeStreamMatrix(medium.infos, CreateAudioSelection(AudioMode(4)), matrix,
                                                               map);
              }),
              "not a valid audio selection mode\n");
    // No audio on track 0: the first stream selects nothing.
    auto other = CreateInfoContainer();
    // The only info lies on track 1. The first stream means track 0 and not the first info
    // present, so the result is empty rather than an error.
    other->AddInfo(medium.b);
    auto none = GetSelectedContentdAndInitializeStreamMatrix(other, CreateAudioSelection("1stStream"), matrix, map);
    EXPECT_TRUE(none->GetAudioInfoList().empty());
    EXPECT_TRUE(matrix.empty());
}

}  // namespace
