/*
 * Checks a container that holds audio, video, ancillary and metadata samples by object identity
 * and lists them either as added or sorted by track and then channels. Builders make samples with
 * tiny buffers, and Objects reduces a returned list to raw pointers, so that one comparison covers
 * both content and order. The tests go from adding and removing to filtered lists and searches,
 * then to the free functions that merge, deep copy, describe or match whole containers. The last
 * test shares one container between threads.
 */
#include "zok/core/media/sample_container.h"

#include "zok/core/media/tests/media_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace zok;
using test::Bytes;
using test::ErrorText;
using test::MakeBuffer;
using test::MakeTrack;
using Channels = std::vector<int32_t>;

// The PCM type is the one parameter that varies, so filter tests can tell two audio samples apart
// by it alone. The buffer holds two bytes, a size the deep copy test relies on.
std::shared_ptr<const IAudioSample> Audio(std::shared_ptr<const ITrack> track, Channels channels = {},
                                          pcm_type type = pcm_type_Undefined) {
    auto parameters = std::make_shared<PCMAudioParameters>();
    parameters->SetPCMType(type);
    return CreateAudioSample(parameters, CreateChannelInfo(std::move(track), channels), MakeBuffer({1, 2}),
                             TimeLimits(0, 1, 48000, 1));
}

// The start time of 5 is checked again after a deep copy.
std::shared_ptr<const IVideoSample> Video(std::shared_ptr<const ITrack> track, Channels channels = {},
                                          VCodecFamily family = VCodecFamily_DV) {
    return CreateVideoSample(CreateVideoParameters(family), CreateChannelInfo(std::move(track), channels),
                             MakeBuffer({3}), TimeLimits(5, 1, 50, 1));
}

// Samples from here differ in their parameters only by sdid; the line number 14 is checked again
// after a deep copy.
std::shared_ptr<const IAncillarySample> Ancillary(std::shared_ptr<const ITrack> track, uint8_t sdid = 0x01) {
    return CreateAncillarySample(CreateAncillaryParameters(0x61, sdid, MediaTypes::VANC_Field1, 14),
                                 CreateChannelInfo(std::move(track), {}), MakeBuffer({0x61}), TimeLimits());
}

std::shared_ptr<const IMetadataSample> Metadata(std::shared_ptr<const ITrack> track) {
    return CreateMetadataSample(CreateChannelInfo(std::move(track), {}), MakeBuffer({8}), TimeLimits());
}

// The raw pointers own nothing, so the samples must be kept alive elsewhere while the result is
// compared.
template <class Sample>
std::vector<const ISample*> Objects(const std::vector<std::shared_ptr<const Sample>>& list) {
    std::vector<const ISample*> objects;
    for (const auto& s : list) objects.push_back(s.get());
    return objects;
}

TEST(SampleContainer, HoldsEachObjectOnce) {
    auto container = CreateSampleContainer();
    EXPECT_TRUE(container->IsEmpty());
    auto video = Video(MakeTrack(0, 1));
    container->AddSample(video);
    container->AddSample(video);
    container->AddSample(nullptr);
    container->AddSampleList(ISampleContainer::VideoSamples{video, nullptr});
    // The same video was offered three times and null twice, which leaves one entry.
    EXPECT_EQ(container->GetVideoSampleList(nullptr, nullptr).size(), 1u);
    EXPECT_TRUE(container->Contains(video));
    // A new sample with the same content is a different object and so is not contained.
    EXPECT_FALSE(container->Contains(Video(MakeTrack(0, 1))));
    EXPECT_FALSE(container->Contains(nullptr));
    EXPECT_FALSE(container->IsEmpty());
}

TEST(SampleContainer, RemovalErrorsAndEmptiness) {
    auto container = CreateSampleContainer();
    auto audio = Audio(MakeTrack(0));
    // Nothing has been added yet, which gives a different message from a sample that is merely not
    // found.
    EXPECT_EQ(ErrorText([&] { container->RemoveSample(audio); }),
              "May not remove frame, there is currently no frame in sample container\n");
    container->AddSample(audio);
    EXPECT_EQ(ErrorText([&] { container->RemoveSample(Audio(MakeTrack(0))); }),
              "Frame not found in sample container\n");
    EXPECT_TRUE(container->Contains(audio));
    // Removing null is ignored, while removing an unknown sample throws.
    container->RemoveSample(nullptr);
    container->RemoveSample(audio);
    // Taking out the last sample does not make the container empty again; only Clear does that.
    // For the same reason the next removal reports a sample not found instead of an empty
    // container.
    EXPECT_FALSE(container->IsEmpty());
    EXPECT_TRUE(container->GetAudioSampleList(nullptr, nullptr).empty());
    EXPECT_EQ(ErrorText([&] { container->RemoveSample(audio); }), "Frame not found in sample container\n");
    container->Clear();
    EXPECT_TRUE(container->IsEmpty());
}

TEST(SampleContainer, RemoveListStopsAtTheFirstStranger) {
    auto container = CreateSampleContainer();
    auto a = Audio(MakeTrack(0));
    auto b = Audio(MakeTrack(1));
    auto c = Audio(MakeTrack(2));
    container->AddSampleList(ISampleContainer::AudioSamples{a, b, c});
    // The list is worked through in order and is not undone on failure: a is gone, the unknown
    // sample throws, and b behind it is not reached.
    EXPECT_THROW(container->RemoveSampleList(ISampleContainer::AudioSamples{a, Audio(MakeTrack(9)), b}),
                 std::runtime_error);
    EXPECT_EQ(Objects(container->GetAllAudioSamples()), (std::vector<const ISample*>{b.get(), c.get()}));
    // The order of removal need not match the order of adding.
    container->RemoveSampleList(ISampleContainer::AudioSamples{c, b});
    EXPECT_TRUE(container->GetAllAudioSamples().empty());
}

TEST(SampleContainer, TrackOrderAndInsertionOrder) {
    auto track0 = MakeTrack(0, 2);
    auto track1 = MakeTrack(1, 2);
    auto s1 = Audio(track1, {0});
    auto s01 = Audio(track0, {0, 1});
    auto s1b = Audio(track0, {1});
    auto s0 = Audio(track0, {0});
    auto container = CreateSampleContainer();
    // Added in an order that fits neither track nor channels, so that the two listings below must
    // differ.
    container->AddSampleList(ISampleContainer::AudioSamples{s1, s01, s1b, s0});
    EXPECT_EQ(Objects(container->GetAllAudioSamples()),
              (std::vector<const ISample*>{s1.get(), s01.get(), s1b.get(), s0.get()}));
    // Track 0 comes first with channels {0}, {0, 1} and {1}, then track 1. The channel lists
    // compare element by element, with a prefix before the longer list.
    EXPECT_EQ(Objects(container->GetAudioSampleList(nullptr, nullptr)),
              (std::vector<const ISample*>{s0.get(), s01.get(), s1b.get(), s1.get()}));

    auto m1 = Metadata(MakeTrack(1, 1, kContentMetadata));
    auto m0 = Metadata(MakeTrack(0, 1, kContentMetadata));
    container->AddSampleList(ISampleContainer::MetadataSamples{m1, m0});
    // Metadata samples come in track order too, here 0 before 1 although they were added the other
    // way round.
    EXPECT_EQ(Objects(container->GetMetadataSampleList()), (std::vector<const ISample*>{m0.get(), m1.get()}));
    EXPECT_TRUE(container->GetVideoSampleList(nullptr, nullptr).empty());
}

// Listing into a caller's list: what it held is replaced, the order and
// filters are those of the returned lists, and a list of the right size is
// refilled in place.
TEST(SampleContainer, ListingIntoAListReplacesItAndKeepsItsStorage) {
    auto track0 = MakeTrack(0, 2);
    auto s1 = Audio(MakeTrack(1, 2), {0});
    auto s0 = Audio(track0, {0});
    auto container = CreateSampleContainer();
    container->AddSampleList(ISampleContainer::AudioSamples{s1, s0});
    // Three unrelated samples, one more than the container will list, so leftovers would show up
    // in the comparison.
    ISampleContainer::AudioSamples audio{Audio(track0, {1}), Audio(track0, {1}), Audio(track0, {1})};
    container->ListAudioSamples(nullptr, nullptr, audio);
    EXPECT_EQ(Objects(audio), (std::vector<const ISample*>{s0.get(), s1.get()}));
    // Taken once the list has its final size of two. The later calls also list two samples, so
    // they must not allocate new storage.
    const auto* storage = audio.data();
    container->ListAudioSamples(nullptr, nullptr, audio);
    EXPECT_EQ(audio.data(), storage);
    EXPECT_EQ(Objects(audio), Objects(container->GetAudioSampleList(nullptr, nullptr)));
    // Every audio sample keeps the order added, not the track order.
    container->ListAllAudioSamples(audio);
    EXPECT_EQ(Objects(audio), (std::vector<const ISample*>{s1.get(), s0.get()}));
    EXPECT_EQ(audio.data(), storage);

    auto dv = Video(MakeTrack(0, 1), {}, VCodecFamily_DV);
    container->AddSampleList(ISampleContainer::VideoSamples{Video(MakeTrack(1, 1), {}, VCodecFamily_H264), dv});
    ISampleContainer::VideoSamples video{dv, dv};
    // The second argument excludes, so the H264 sample is left out and only dv remains. The two
    // old entries shrink to one.
    container->ListVideoSamples(nullptr, CreateVideoParameters(VCodecFamily_H264), video);
    EXPECT_EQ(Objects(video), (std::vector<const ISample*>{dv.get()}));

    ISampleContainer::AncillarySamples ancillary{Ancillary(MakeTrack(0, 1))};
    // The container has no ancillary samples, so the caller's old entry has to disappear as well.
    container->ListAncillarySamples(nullptr, nullptr, ancillary);
    EXPECT_TRUE(ancillary.empty());
}

// A sample without its channel list cannot be put in track order, even alone.
TEST(SampleContainer, ListingASampleWithoutChannelsFails) {
    // Sorting a single sample needs no comparison, so a count of 1 shows that the error does not
    // depend on two samples being compared.
    for (size_t count : {1u, 2u}) {
        auto container = CreateSampleContainer();
        for (size_t i = 0; i < count; ++i)
            container->AddSample(CreateVideoSample(CreateVideoParameters(VCodecFamily_DV), nullptr, MakeBuffer({3}),
                                                   TimeLimits(5, 1, 50, 1)));
        EXPECT_THROW(container->GetVideoSampleList(nullptr, nullptr), std::exception) << count;
        ISampleContainer::VideoSamples list;
        // The variant that fills a caller's list has to fail in the same way as the one that
        // returns a list.
        EXPECT_THROW(container->ListVideoSamples(nullptr, nullptr, list), std::exception) << count;
    }
}

TEST(SampleContainer, TypedListsFilterByWantedAndExcludedParameters) {
    auto dv = Video(MakeTrack(0, 1), {}, VCodecFamily_DV);
    auto h264 = Video(MakeTrack(1, 1), {}, VCodecFamily_H264);
    auto container = CreateSampleContainer();
    container->AddSampleList(ISampleContainer::VideoSamples{h264, dv});
    std::shared_ptr<const IVideoParameters> wantDv = CreateVideoParameters(VCodecFamily_DV);
    // An undefined codec family matches every family, as the wildcard case below expects.
    std::shared_ptr<const IVideoParameters> any = CreateVideoParameters(VCodecFamily_Undefined);
    // One row per filter combination. A sample is listed if it matches wanted and does not match
    // excluded, so using the same pattern for both leaves nothing.
    struct Case {
        const char* what;
        std::shared_ptr<const IVideoParameters> wanted, excluded;
        std::vector<const ISample*> expected;
    } cases[] = {
        {"no filter", nullptr, nullptr, {dv.get(), h264.get()}},
        {"wanted DV", wantDv, nullptr, {dv.get()}},
        {"excluded DV", nullptr, wantDv, {h264.get()}},
        {"same wanted and excluded", wantDv, wantDv, {}},
        {"wildcard pattern", any, nullptr, {dv.get(), h264.get()}},
    };
    for (const auto& c : cases) {
        // Where both samples pass, dv on track 0 comes before h264 on track 1, although h264 was
        // added first.
        EXPECT_EQ(Objects(container->GetVideoSampleList(c.wanted, c.excluded)), c.expected) << c.what;
    }

    auto integer = Audio(MakeTrack(0), {}, pcm_type_Integer);
    auto floating = Audio(MakeTrack(1), {}, pcm_type_Float);
    container->AddSampleList(ISampleContainer::AudioSamples{integer, floating});
    auto wantFloat = std::make_shared<PCMAudioParameters>();
    // Only the PCM type is set and both samples have default values elsewhere, so this field alone
    // decides the match.
    wantFloat->SetPCMType(pcm_type_Float);
    EXPECT_EQ(Objects(container->GetAudioSampleList(wantFloat, nullptr)), (std::vector<const ISample*>{floating.get()}));

    auto cc708 = Ancillary(MakeTrack(0, 1), 0x01);
    auto cc608 = Ancillary(MakeTrack(1, 1), 0x02);
    container->AddSampleList(ISampleContainer::AncillarySamples{cc608, cc708});
    // The parameters of cc708 serve as the excluded pattern. The two samples differ in sdid, so
    // cc608 is not caught by it.
    EXPECT_EQ(Objects(container->GetAncillarySampleList(nullptr, cc708->GetParameters())),
              (std::vector<const ISample*>{cc608.get()}));
}

TEST(SampleContainer, SearchByTrackObjectAndExactChannels) {
    auto track = MakeTrack(3, 4);
    // Same id and channel count as track but another object, used to show that a search compares
    // track objects.
    auto twin = MakeTrack(3, 4);
    auto pair = Audio(track, {0, 1});
    auto single = Audio(track, {2});
    auto container = CreateSampleContainer();
    container->AddSampleList(ISampleContainer::AudioSamples{pair, single});
    EXPECT_EQ(container->FindAudioSample(nullptr, nullptr, track, {2}), single);
    // A null track leaves the track open, and the channels alone pick the sample.
    EXPECT_EQ(container->FindAudioSample(nullptr, nullptr, nullptr, {0, 1}), pair);
    // No match, although the twin's id and channels fit: the track has to be the very same object.
    EXPECT_EQ(container->FindAudioSample(nullptr, nullptr, twin, {2}), nullptr);
    // Channel 0 is part of the pair {0, 1}, but a search wants the whole list and not a subset.
    EXPECT_EQ(container->FindAudioSample(nullptr, nullptr, track, {0}), nullptr);
    // An empty channel list is not a wildcard: it finds neither {0, 1} nor {2}.
    EXPECT_EQ(container->FindAudioSample(nullptr, nullptr, track, {}), nullptr);
    // Both samples have equal parameter values, so excluding those of pair also rules out single.
    EXPECT_EQ(container->FindAudioSample(nullptr, pair->GetParameters(), track, {2}), nullptr);

    // Without a track, the smallest track id wins.
    auto low = Video(MakeTrack(1, 1), {0});
    auto high = Video(MakeTrack(2, 1), {0});
    // High is added first, so a search in insertion order would return the wrong sample.
    container->AddSampleList(ISampleContainer::VideoSamples{high, low});
    EXPECT_EQ(container->FindVideoSample(nullptr, nullptr, nullptr, {0}), low);
    auto cc = Ancillary(MakeTrack(0, 1));
    container->AddSample(cc);
    // The sample was made with an empty channel list and is found under {0}, since an empty list
    // stands for the channels of its one-channel track.
    EXPECT_EQ(container->FindAncillarySample(nullptr, nullptr, cc->GetTrack(), {0}), cc);
}

TEST(SampleContainer, MergeSharesObjectsOfBoth) {
    auto first = CreateSampleContainer();
    auto second = CreateSampleContainer();
    auto shared = Audio(MakeTrack(5));
    auto a0 = Audio(MakeTrack(0));
    auto video = Video(MakeTrack(1, 1));
    auto cc = Ancillary(MakeTrack(2, 1));
    first->AddSampleList(ISampleContainer::AudioSamples{shared});
    first->AddSample(Metadata(MakeTrack(0, 1, kContentMetadata)));
    second->AddSampleList(ISampleContainer::AudioSamples{a0, shared});
    second->AddSample(video);
    second->AddSample(cc);

    auto merged = CreateSampleContainerFrom2Containers(first, second);
    // Samples of the first container come first, then those of the second. The shared one keeps
    // its first place and is not added again.
    EXPECT_EQ(Objects(merged->GetAllAudioSamples()), (std::vector<const ISample*>{shared.get(), a0.get()}));
    EXPECT_EQ(merged->GetVideoSampleList(nullptr, nullptr).front(), video);
    EXPECT_EQ(merged->GetAncillarySampleList(nullptr, nullptr).front(), cc);
    // The first container had a metadata sample, but a merge does not carry that kind over.
    EXPECT_TRUE(merged->GetMetadataSampleList().empty());

    auto onlySecond = CreateSampleContainerFrom2Containers(nullptr, second);
    ASSERT_TRUE(onlySecond);
    // Even with a single source the result is a new container, so later changes to it do not reach
    // the original.
    EXPECT_NE(onlySecond, second);
    EXPECT_EQ(Objects(onlySecond->GetAllAudioSamples()), (std::vector<const ISample*>{a0.get(), shared.get()}));
    // Two nulls give null here, whereas merging two null info containers gives an empty container.
    EXPECT_EQ(CreateSampleContainerFrom2Containers(nullptr, nullptr), nullptr);
}

TEST(SampleContainer, DeepCopyOwnsNewObjectsAndLeavesMetadataOut) {
    auto source = CreateSampleContainer();
    auto audio = Audio(MakeTrack(0));
    auto video = Video(MakeTrack(1, 1));
    auto cc = Ancillary(MakeTrack(2, 1));
    source->AddSample(audio);
    source->AddSample(video);
    source->AddSample(cc);
    source->AddSample(Metadata(MakeTrack(0, 1, kContentMetadata)));

    // Unlike a merge, this creates new sample objects, with only the audio, video and ancillary
    // kinds taken over.
    auto copy = CreateSampleContainerFrom(source);
    EXPECT_TRUE(copy->GetMetadataSampleList().empty());
    const auto audios = copy->GetAllAudioSamples();
    ASSERT_EQ(audios.size(), 1u);
    const auto& copied = audios.front();
    EXPECT_NE(copied, audio);
    // Pointer comparisons: parameters, channel info and buffer must each be a new object. The
    // track is the exception and stays shared.
    EXPECT_NE(copied->GetParameters(), audio->GetParameters());
    EXPECT_NE(copied->GetChannelInfo(), audio->GetChannelInfo());
    EXPECT_NE(copied->GetData(), audio->GetData());
    EXPECT_EQ(copied->GetTrack(), audio->GetTrack());
    EXPECT_EQ(Bytes(*copied->GetData()), Bytes(*audio->GetData()));
    EXPECT_EQ(copied->GetParameters()->GetAudioCodecFamily(), ACodecFamily_PCM);
    // The list hands out const samples, so the cast is needed to change the buffer. Shrinking the
    // copy to 0 bytes must leave the source at 2, which a shared buffer would not.
    std::const_pointer_cast<IAudioSample>(copied)->GetData()->SetDataSize(0);
    EXPECT_EQ(audio->GetData()->GetDataSize(), 2u);

    const auto videos = copy->GetVideoSampleList(nullptr, nullptr);
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_NE(videos.front(), video);
    EXPECT_EQ(videos.front()->GetParameters()->GetVideoCodecFamily(), VCodecFamily_DV);
    // Time limits are taken over by a deep copy, unlike the metadata sample's own DeepCopyFrom.
    EXPECT_EQ(videos.front()->GetTimeLimits().start, 5);
    const auto ancillary = copy->GetAncillarySampleList(nullptr, nullptr);
    ASSERT_EQ(ancillary.size(), 1u);
    EXPECT_NE(ancillary.front()->GetParameters(), cc->GetParameters());
    EXPECT_EQ(ancillary.front()->GetParameters()->GetLineNumber(), 14);

    // A null source is an error here, while a merge accepts null.
    EXPECT_EQ(ErrorText([] { CreateSampleContainerFrom(nullptr); }), "[pointer is null] [ Pointer is null ]\n");
}

TEST(SampleContainer, InfoPerSample) {
    auto track = MakeTrack(0);
    auto source = CreateSampleContainer();
    auto a = Audio(track, {0});
    // Two samples with the same track, channels and parameter values. They must still give two
    // infos, because one info is made per sample.
    source->AddSampleList(ISampleContainer::AudioSamples{a, Audio(track, {0})});
    source->AddSample(Video(MakeTrack(1, 1)));
    source->AddSample(Ancillary(MakeTrack(2, 1)));
    source->AddSample(Metadata(MakeTrack(3, 1, kContentMetadata)));
    auto infos = CreateInfoContainerFromSampleContainer(source);
    const auto audioInfos = infos->GetAudioInfoList();
    ASSERT_EQ(audioInfos.size(), 2u);
    EXPECT_NE(audioInfos[0], audioInfos[1]);
    // The two infos are different objects, but their channel infos are equal in value.
    EXPECT_TRUE(AreEqual(audioInfos[0]->GetChannelInfo(), audioInfos[1]->GetChannelInfo()));
    // The info gets its own copy of the parameters and does not share the sample's object.
    EXPECT_NE(audioInfos[0]->GetParameters(), a->GetParameters());
    EXPECT_EQ(infos->GetVideoInfoList().size(), 1u);
    EXPECT_EQ(infos->GetAncillaryInfoList().size(), 1u);
    EXPECT_EQ(ErrorText([] { CreateInfoContainerFromSampleContainer(nullptr); }),
              "[pointer is null] [ Pointer is null ]\n");
}

TEST(SampleContainer, MatchingAgainstWantedInfos) {
    auto track1 = MakeTrack(1, 2, kContentVideo);
    auto on0 = Video(track1, {0});
    // Each of the other samples misses the first request in one respect: on1 in the channel,
    // otherTrack in the track, and floating and cc in the kind.
    auto on1 = Video(track1, {1});
    auto otherTrack = Video(MakeTrack(2, 2, kContentVideo), {0});
    auto floating = Audio(MakeTrack(4), {0}, pcm_type_Float);
    auto cc = Ancillary(MakeTrack(6, 1));
    auto samples = CreateSampleContainer();
    samples->AddSampleList(ISampleContainer::VideoSamples{on1, otherTrack, on0});
    samples->AddSample(floating);
    samples->AddSample(cc);

    auto wanted = CreateInfoContainer();
    // The undefined codec family accepts any video, so track and channels alone select on0.
    wanted->AddInfo(CreateVideoInfo(CreateVideoParameters(VCodecFamily_Undefined), CreateChannelInfo(track1, {0})));
    auto matched = GetMatchingSamples(samples, wanted);
    ASSERT_TRUE(matched);
    EXPECT_EQ(Objects(matched->GetVideoSampleList(nullptr, nullptr)), (std::vector<const ISample*>{on0.get()}));
    EXPECT_TRUE(matched->GetAudioSampleList(nullptr, nullptr).empty());

    auto integer = std::make_shared<PCMAudioParameters>();
    integer->SetPCMType(pcm_type_Integer);
    auto wantInteger = CreateInfoContainer();
    // The channel info is the sample's own, so only the PCM type can prevent the match: Integer is
    // wanted and the sample has Float.
    wantInteger->AddInfo(CreateAudioInfo(integer, floating->GetChannelInfo()));
    // No match gives null and not an empty container, so callers have to test the result before
    // using it. A null argument on either side gives null as well.
    EXPECT_EQ(GetMatchingSamples(samples, wantInteger), nullptr);
    EXPECT_EQ(GetMatchingSamples(nullptr, wanted), nullptr);
    EXPECT_EQ(GetMatchingSamples(samples, nullptr), nullptr);

    auto wantCaptions = CreateInfoContainer();
    wantCaptions->AddInfo(CreateAncillaryInfo(cc->GetParameters(), cc->GetChannelInfo()));
    // These PCM parameters leave the PCM type undefined, which accepts the Float sample that the
    // Integer request turned down.
    wantCaptions->AddInfo(CreateAudioInfo(CreateAudioParameters(ACodecFamily_PCM), floating->GetChannelInfo()));
    // Each wanted info adds its own matches, so one call can return samples of several kinds.
    auto both = GetMatchingSamples(samples, wantCaptions);
    ASSERT_TRUE(both);
    EXPECT_EQ(Objects(both->GetAllAudioSamples()), (std::vector<const ISample*>{floating.get()}));
    EXPECT_EQ(Objects(both->GetAncillarySampleList(nullptr, nullptr)), (std::vector<const ISample*>{cc.get()}));

    // Has the same id, kind and channel count as track1 but no creator. Matching then ends in an
    // error instead of reporting no match.
    auto anonymous = CreateTrack("x", 1, kContentVideo, 2, nullptr);
    auto wantAnonymous = CreateInfoContainer();
    wantAnonymous->AddInfo(
        CreateVideoInfo(CreateVideoParameters(VCodecFamily_Undefined), CreateChannelInfo(anonymous, {0})));
    EXPECT_EQ(ErrorText([&] { GetMatchingSamples(samples, wantAnonymous); }), "[] [ Pointer is null ]\n");
}

TEST(SampleContainer, SharedBetweenThreads) {
    auto container = CreateSampleContainer();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&container, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Ids do not overlap between threads: thread 0 uses 0 to 99 and thread 3 uses 300
                // to 399.
                auto sample = Audio(MakeTrack(t * kPerThread + i));
                container->AddSample(sample);
                (void)container->GetAudioSampleList(nullptr, nullptr);
                // Each thread removes only a sample it has just added itself, so the removal finds
                // it whatever the other threads do. An exception leaving a thread function would
                // end the whole program.
                if (i % 2 == 0) container->RemoveSample(sample);
            }
        });
    }
    for (auto& th : threads) th.join();
    // Every even i is removed again, so each thread leaves 50 of its 100 samples and four threads
    // leave 200. A lost update would change that number.
    EXPECT_EQ(container->GetAllAudioSamples().size(), static_cast<size_t>(kThreads * kPerThread / 2));
}

}  // namespace
