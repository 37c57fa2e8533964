/*
 * Checks a container of audio, video and ancillary infos that keeps each object once, by identity,
 * and lists each kind sorted by track and then channels. Small builders make ordinary infos, while
 * the Odd classes make infos that report an unusual kind or fail to print. The tests cover adding,
 * listing and printing first, then the free functions that merge two containers or split audio
 * into single channels. The printed text follows insertion order within a kind, unlike the lists,
 * so several tests check both. The last test shares one container between threads.
 */
#include "zok/core/media/info_container.h"

#include "zok/core/media/tests/media_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace zok;
using test::MakeTrack;
using Channels = std::vector<int32_t>;

// Each call builds a new info with new parameters, even for the same track, which is what the
// identity tests rely on.
std::shared_ptr<const IAudioInfo> Audio(std::shared_ptr<const ITrack> track, Channels channels = {}) {
    return CreateAudioInfo(CreateAudioParameters(ACodecFamily_PCM), CreateChannelInfo(std::move(track), channels));
}

std::shared_ptr<const IVideoInfo> Video(std::shared_ptr<const ITrack> track) {
    return CreateVideoInfo(CreateVideoParameters(VCodecFamily_DV), CreateChannelInfo(std::move(track), {}));
}

// An info of a kind the container has no list for, and one that cannot
// print itself.
class OddInfo : public IInfo {
public:
    OddInfo(content_type kind, bool printFails) : m_kind(kind), m_printFails(printFails) {}
    content_type GetContentType() const override { return m_kind; }
    std::shared_ptr<const ITrack> GetTrack() const override { return m_channels->GetTrack(); }
    std::shared_ptr<const IChannelInfo> GetChannelInfo() const override { return m_channels; }
    std::string GetPrettyPrint(uint32_t n) const override {
        if (m_printFails) throw std::runtime_error("cannot print");
        return PrintNumberOfSpaces(n) + "Odd";
    }

private:
    content_type m_kind;
    bool m_printFails;
    std::shared_ptr<const IChannelInfo> m_channels = CreateChannelInfo(MakeTrack(0), {});
};

// Combines the behaviour of OddInfo with the audio interface, so that it can be added as audio
// while reporting another kind. The calls must name OddInfo: an unqualified call would find the
// override itself and recurse without end.
class OddAudioInfo : public OddInfo, public IAudioInfo {
public:
    using OddInfo::OddInfo;
    content_type GetContentType() const override { return OddInfo::GetContentType(); }
    std::shared_ptr<const ITrack> GetTrack() const override { return OddInfo::GetTrack(); }
    std::shared_ptr<const IChannelInfo> GetChannelInfo() const override { return OddInfo::GetChannelInfo(); }
    std::string GetPrettyPrint(uint32_t n) const override { return OddInfo::GetPrettyPrint(n); }
    std::shared_ptr<const IAudioParameters> GetParameters() const override { return nullptr; }
};

// Reduces a list to its track ids, so that its order can be compared with a plain vector.
std::vector<int32_t> Ids(const std::vector<std::shared_ptr<const IAudioInfo>>& infos) {
    std::vector<int32_t> ids;
    for (const auto& info : infos) ids.push_back(info->GetTrack()->GetTrackId());
    return ids;
}

TEST(InfoContainer, NewContainerListsNothing) {
    auto container = CreateInfoContainer();
    EXPECT_TRUE(container->GetAudioInfoList().empty());
    EXPECT_TRUE(container->GetVideoInfoList().empty());
    EXPECT_TRUE(container->GetAncillaryInfoList().empty());
    EXPECT_EQ(container->GetPrettyPrint(0), "Media :\n");
    EXPECT_EQ(container->GetPrettyPrint(2), "  Media :\n");
}

TEST(InfoContainer, HoldsObjectsOnceByIdentity) {
    auto container = CreateInfoContainer();
    auto track = MakeTrack(0);
    auto info = Audio(track);
    // Equal to info in track, channels and parameter values, yet a separate object, so it counts
    // as a second entry.
    auto twin = Audio(track);
    container->AddInfo(info);
    container->AddInfo(info);
    container->AddInfo(twin);
    container->AddInfo(std::shared_ptr<const IAudioInfo>());
    container->AddInfoList(std::vector<std::shared_ptr<const IAudioInfo>>{nullptr, info});
    // Info arrives three times, twin once and null twice, which leaves two entries.
    ASSERT_EQ(container->GetAudioInfoList().size(), 2u);
    EXPECT_TRUE(container->Contains(info));
    EXPECT_TRUE(container->Contains(twin));
    // A fresh info with the same content is not contained, because the lookup compares objects and
    // not values.
    EXPECT_FALSE(container->Contains(Audio(track)));
    EXPECT_FALSE(container->Contains(nullptr));
    // The header takes the indent passed in, but the infos stand at indent 3 here just as they do
    // for indent 0.
    EXPECT_EQ(container->GetPrettyPrint(1),
              " Media :\n" + info->GetPrettyPrint(3) + "\n" + twin->GetPrettyPrint(3) + "\n");
}

TEST(InfoContainer, ListsComeInTrackOrder) {
    auto container = CreateInfoContainer();
    container->AddInfo(Audio(MakeTrack(2)));
    container->AddInfo(Audio(MakeTrack(0)));
    container->AddInfo(Audio(MakeTrack(1)));
    EXPECT_EQ(Ids(container->GetAudioInfoList()), (std::vector<int32_t>{0, 1, 2}));

    // One track object for all three infos, so that only the channel lists can decide the order.
    auto track = MakeTrack(5, 2);
    auto byChannels = CreateInfoContainer();
    byChannels->AddInfo(Audio(track, {1}));
    byChannels->AddInfo(Audio(track, {0, 1}));
    byChannels->AddInfo(Audio(track, {0}));
    std::vector<Channels> lists;
    for (const auto& info : byChannels->GetAudioInfoList()) lists.push_back(info->GetChannelInfo()->GetChannels());
    // Channel lists compare element by element and a prefix comes first: {0}, then {0, 1}, then
    // {1}.
    EXPECT_EQ(lists, (std::vector<Channels>{{0}, {0, 1}, {1}}));
}

TEST(InfoContainer, EqualIdsOnDistinctTrackObjectsStayTogetherPerObject) {
    // Two tracks with the same id and channel count but different identity. Sorting by id and
    // channels alone would mix their infos.
    auto first = MakeTrack(3, 2);
    auto second = MakeTrack(3, 2);
    auto container = CreateInfoContainer();
    container->AddInfo(Audio(first, {1}));
    container->AddInfo(Audio(second, {0}));
    container->AddInfo(Audio(first, {0}));
    container->AddInfo(Audio(second, {1}));
    const auto list = container->GetAudioInfoList();
    ASSERT_EQ(list.size(), 4u);
    // Which track object comes first is left open, since both have id 3. Only the grouping, and
    // the channel order within the first group, are checked.
    EXPECT_EQ(list[0]->GetTrack(), list[1]->GetTrack());
    EXPECT_EQ(list[2]->GetTrack(), list[3]->GetTrack());
    EXPECT_EQ(list[0]->GetChannelInfo()->GetChannels(), Channels{0});
    EXPECT_EQ(list[1]->GetChannelInfo()->GetChannels(), Channels{1});
}

TEST(InfoContainer, KindComesFromTheInfoItself) {
    auto container = CreateInfoContainer();
    auto odd = std::make_shared<OddAudioInfo>(7, false);
    // Handed in as audio but reporting kind 7: it is held and printed, yet it stays out of the
    // audio list because the reported kind decides, not the static type.
    container->AddInfo(std::shared_ptr<const IAudioInfo>(odd));
    EXPECT_TRUE(container->Contains(std::shared_ptr<const IAudioInfo>(odd)));
    EXPECT_TRUE(container->GetAudioInfoList().empty());
    EXPECT_EQ(container->GetPrettyPrint(0), "Media :\n   Odd\n");
}

TEST(InfoContainer, InfoThatCannotPrintIsNotTaken) {
    auto container = CreateInfoContainer();
    auto broken = std::make_shared<OddAudioInfo>(kContentAudio, true);
    // The failed add must leave no trace: the info is neither contained nor printed afterwards.
    EXPECT_THROW(container->AddInfo(std::shared_ptr<const IAudioInfo>(broken)), std::runtime_error);
    EXPECT_FALSE(container->Contains(std::shared_ptr<const IAudioInfo>(broken)));
    EXPECT_EQ(container->GetPrettyPrint(0), "Media :\n");
}

TEST(InfoContainer, MergeKeepsEachObjectOnceInOrderOfKinds) {
    auto first = CreateInfoContainer();
    auto video = Video(MakeTrack(9, 1, kContentVideo));
    auto a1 = Audio(MakeTrack(1));
    auto a0 = Audio(MakeTrack(0));
    first->AddInfo(video);
    first->AddInfo(a1);
    auto second = CreateInfoContainer();
    second->AddInfo(a0);
    // a1 is now in both containers and has to appear once in the merged one.
    second->AddInfo(a1);

    auto merged = CreateInfoContainerFrom2Containers(first, second);
    EXPECT_EQ(Ids(merged->GetAudioInfoList()), (std::vector<int32_t>{0, 1}));
    // Audio is printed before video although the video was added first. Within audio the text
    // keeps insertion order, a1 then a0, while the list above is sorted by track id.
    EXPECT_EQ(merged->GetPrettyPrint(0), "Media :\n" + a1->GetPrettyPrint(3) + "\n" + a0->GetPrettyPrint(3) + "\n" +
                                             video->GetPrettyPrint(3) + "\n");

    // Merging a container with itself adds nothing twice, again because objects are compared by
    // identity.
    auto same = CreateInfoContainerFrom2Containers(first, first);
    EXPECT_EQ(same->GetAudioInfoList().size(), 1u);
    EXPECT_EQ(same->GetVideoInfoList().size(), 1u);
    // A null container counts as an empty one, and two nulls still give a usable empty container
    // instead of null.
    EXPECT_EQ(CreateInfoContainerFrom2Containers(nullptr, second)->GetAudioInfoList().size(), 2u);
    EXPECT_EQ(CreateInfoContainerFrom2Containers(nullptr, nullptr)->GetPrettyPrint(0), "Media :\n");
}

TEST(InfoContainer, SingleChannelFloatPcmPerSourceChannel) {
    auto source = CreateInfoContainer();
    auto stereo = MakeTrack(0, 2);
    auto quad = MakeTrack(1, 4);
    // The track with the higher id goes in first, so the expected result below also shows that the
    // output is sorted by track.
    source->AddInfo(Audio(quad));
    source->AddInfo(Audio(stereo));
    source->AddInfo(Video(MakeTrack(2, 1, kContentVideo)));

    auto split = CreatePCM48KSingleChannelInfoContainer(source);
    const auto list = split->GetAudioInfoList();
    // Two channels of stereo plus four of quad make six infos; the video adds none.
    ASSERT_EQ(list.size(), 6u);
    const std::pair<std::shared_ptr<const ITrack>, int32_t> expected[] = {
        {stereo, 0}, {stereo, 1}, {quad, 0}, {quad, 1}, {quad, 2}, {quad, 3}};
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]->GetTrack(), expected[i].first) << i;
        EXPECT_EQ(list[i]->GetChannelInfo()->GetChannels(), Channels{expected[i].second}) << i;
        // Compares pointers: all the single-channel infos share one parameters object.
        EXPECT_EQ(list[i]->GetParameters(), list[0]->GetParameters()) << i;
    }
    EXPECT_TRUE(split->GetVideoInfoList().empty());
    // The cast gives null for parameters of another class, and the assertion then ends the test
    // before pcm is used.
    auto pcm = std::dynamic_pointer_cast<const PCMAudioParameters>(list[0]->GetParameters());
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->GetAudioSampleRate(), 48000u);
    EXPECT_EQ(pcm->GetPCMType(), pcm_type_Float);
    EXPECT_EQ(pcm->GetAudioMuxType(), audio_mux_type_None);
    // Counted in bytes: 32 bits per sample are 4 bytes.
    EXPECT_EQ(pcm->GetSampleSize(), 4);
    EXPECT_EQ(pcm->GetEndianness(), endianness_Little);
    EXPECT_EQ(pcm->GetBitsDepth(), 32);
}

TEST(InfoContainer, SharedBetweenThreads) {
    auto container = CreateInfoContainer();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The loop variable t is captured by value because it changes while the threads run. The
        // container can be captured by reference because the threads are joined before it goes out
        // of scope.
        threads.emplace_back([&container, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Ids do not overlap between threads: thread 0 uses 0 to 49 and thread 3 uses 150
                // to 199. Listing and printing in the same loop makes reads meet the other
                // threads' writes.
                container->AddInfo(Audio(MakeTrack(t * kPerThread + i)));
                (void)container->GetAudioInfoList();
                (void)container->GetPrettyPrint(0);
            }
        });
    }
    for (auto& th : threads) th.join();
    const auto ids = Ids(container->GetAudioInfoList());
    ASSERT_EQ(ids.size(), static_cast<size_t>(kThreads * kPerThread));
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

}  // namespace
