// Records, handles, the exception frame and the argument and output
// conversions of the flat interface.

#include "zok/core/capi/flat_frame.h"
#include "zok/core/capi/flat_handles.h"
#include "zok/core/capi/flat_interface.h"
#include "zok/core/capi/tests/flat_test_support.h"

#include "zok/core/media/audio_info.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/track.h"
#include "zok/core/params/audio_parameters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace zok::capi::test {
namespace {

std::shared_ptr<const ITrack> MakeTrack(const std::string& name, int32_t id, uint32_t channels) {
    return CreateTrack(name, id, kContentAudio, channels, CreateTrackCreatorIdentifier("flat tests"));
}

std::shared_ptr<const IAudioInfo> MakeAudioInfo(int32_t trackId) {
    return CreateAudioInfo(CreateAudioParameters(ACodecFamily_PCM),
                           CreateChannelInfo(MakeTrack("A" + std::to_string(trackId), trackId, 2), {}));
}

// A track whose id getter throws something that is no standard exception and
// whose type getter throws a standard one.
class ThrowingTrack final : public ITrack {
public:
    const std::string& GetTrackName() const override { return m_name; }
    content_type GetTrackType() const override { throw std::logic_error("broken track type"); }
    uint32_t GetNumChannels() const override { return 2; }
    int32_t GetTrackId() const override { throw 42; }
    std::string GetPrettyPrint(uint32_t) const override { return {}; }
    std::shared_ptr<const ITrackCreatorIdentifier> GetTrackCreatorIdentifier() const override { return nullptr; }

private:
    std::string m_name = std::string("ab\0cd", 5);
};

// Claims more channels than 32 bits can count.
class HugeChannelInfo final : public IChannelInfo {
public:
    std::size_t GetNumberChannels() const override { return std::size_t{1} << 32; }
    std::vector<int32_t> GetChannels() const override { return {}; }
    std::shared_ptr<const ITrack> GetTrack() const override { return nullptr; }
    void SetChannels(const std::vector<int32_t>&) override {}
    void DeepCopyFrom(const std::shared_ptr<const IChannelInfo>&) override {}
    std::string GetPrettyPrint(uint32_t) const override { return {}; }
};

// Gives an audio info list with an empty element.
class HoleyInfoContainer final : public IInfoContainer {
public:
    explicit HoleyInfoContainer(std::shared_ptr<const IAudioInfo> info) : m_info(std::move(info)) {}
    void AddInfo(const std::shared_ptr<const IAncillaryInfo>&) override {}
    void AddInfo(const std::shared_ptr<const IVideoInfo>&) override {}
    void AddInfo(const std::shared_ptr<const IAudioInfo>&) override {}
    void AddInfoList(const std::vector<std::shared_ptr<const IAncillaryInfo>>&) override {}
    void AddInfoList(const std::vector<std::shared_ptr<const IVideoInfo>>&) override {}
    void AddInfoList(const std::vector<std::shared_ptr<const IAudioInfo>>&) override {}
    std::vector<std::shared_ptr<const IVideoInfo>> GetVideoInfoList() const override { return {}; }
    std::vector<std::shared_ptr<const IAudioInfo>> GetAudioInfoList() const override { return {m_info, nullptr}; }
    std::vector<std::shared_ptr<const IAncillaryInfo>> GetAncillaryInfoList() const override { return {}; }
    bool Contains(const std::shared_ptr<const IInfo>&) const override { return false; }
    std::string GetPrettyPrint(uint32_t) const override { return {}; }

private:
    std::shared_ptr<const IAudioInfo> m_info;
};

// ---- Records

TEST(FlatRecords, ResultCreateKeepsEveryByteAndDeleteFreesIt) {
    const std::string message("no\0pe", 5);
    _zokResult result = zokResult_Create(false, message);
    EXPECT_FALSE(result.success);
    ASSERT_NE(result.message, nullptr);
    EXPECT_EQ(std::memcmp(result.message, "no\0pe\0", 6), 0);
    zokResult_Delete(result);

    _zokResult empty = zokResult_Create(true, "");
    EXPECT_TRUE(empty.success);
    EXPECT_STREQ(empty.message, "");
    zokResult_Delete(empty);
    zokResult_Delete(_zokResult{false, nullptr});
}

TEST(FlatRecords, VectorsOfZeroElementsHaveAnArray) {
    zokIntVector ints = zokIntVector_Create(0);
    zokInt32Vector int32s = zokInt32Vector_Create(0);
    zokVoidPtrVector pointers = zokVoidPtrVector_Create(0);
    EXPECT_NE(ints.data, nullptr);
    EXPECT_NE(int32s.data, nullptr);
    EXPECT_NE(pointers.data, nullptr);
    EXPECT_EQ(ints.size + int32s.size + pointers.size, 0u);
    zokIntVector_Delete(ints);
    zokInt32Vector_Delete(int32s);
    zokVoidPtrVector_Delete(pointers);
}

TEST(FlatRecords, VectorsHoldWritableElementsOfTheirWidth) {
    static_assert(sizeof(*zokIntVector{}.data) == 4 && sizeof(*zokInt32Vector{}.data) == 4);
    static_assert(sizeof(*zokVoidPtrVector{}.data) == sizeof(void*));
    zokInt32Vector int32s = zokInt32Vector_Create(3);
    ASSERT_NE(int32s.data, nullptr);
    EXPECT_EQ(int32s.size, 3u);
    for (int32_t i = 0; i < 3; ++i) int32s.data[i] = -i;
    EXPECT_EQ(ToStd(int32s), (std::vector<int32_t>{0, -1, -2}));
    zokInt32Vector_Delete(int32s);

    zokVoidPtrVector pointers = zokVoidPtrVector_Create(2);
    ASSERT_NE(pointers.data, nullptr);
    EXPECT_EQ(pointers.data[0], nullptr);
    EXPECT_EQ(pointers.data[1], nullptr);
    zokVoidPtrVector_Delete(pointers);
    zokIntVector_Delete(zokIntVector{nullptr, 0});
    zokInt32Vector_Delete(zokInt32Vector{nullptr, 0});
    zokVoidPtrVector_Delete(zokVoidPtrVector{nullptr, 0});
}

TEST(FlatRecords, VectorsOfFourGibibytesOrMoreAreRefused) {
    const zokIntVector ints = zokIntVector_Create(0x40000000u);
    const zokInt32Vector int32s = zokInt32Vector_Create(0xFFFFFFFFu);
    const zokVoidPtrVector pointers = zokVoidPtrVector_Create(0x20000000u);
    EXPECT_EQ(ints.data, nullptr);
    EXPECT_EQ(ints.size, 0u);
    EXPECT_EQ(int32s.data, nullptr);
    EXPECT_EQ(int32s.size, 0u);
    EXPECT_EQ(pointers.data, nullptr);
    EXPECT_EQ(pointers.size, 0u);
}

TEST(FlatRecords, ListOutputsOfFourGibibytesOrMoreAreRefused) {
    EXPECT_NE(NewInt32Array(16), nullptr);
    EXPECT_THROW(NewInt32Array(0x40000000u), std::bad_array_new_length);
    EXPECT_THROW(NewInt32Array(std::size_t{1} << 40), std::bad_array_new_length);
    EXPECT_THROW(NewPointerArray(0x20000000u), std::bad_array_new_length);
}

TEST(FlatRecords, StringCreateCopiesTheText) {
    const char text[] = "track 1";
    char* copy = zokString_Create(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, text);
    zokString_Delete(copy);

    char* empty = zokString_Create("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], '\0');
    zokString_Delete(empty);

    EXPECT_EQ(zokString_Create(nullptr), nullptr);
    zokString_Delete(nullptr);
}

// ---- Frame

TEST(FlatFrame, SuccessGivesOkAndTheValue) {
    auto track = Hold<zokITrackHandle>(MakeTrack("A", 7, 2));
    int32_t id = 0;
    _zokResult result = zokCore_ITrack_Const_GetTrackId(track.get(), &id);
    EXPECT_TRUE(result.success);
    ASSERT_NE(result.message, nullptr);
    EXPECT_EQ(std::memcmp(result.message, "ok", 3), 0);
    zokResult_Delete(result);
    EXPECT_EQ(id, 7);
}

TEST(FlatFrame, ExceptionsBecomeFailedRecordsAndLeaveOutputsAlone) {
    auto thrower = Hold<zokITrackHandle>(std::shared_ptr<const ITrack>(std::make_shared<ThrowingTrack>()));
    int32_t value = -5;
    EXPECT_EQ(Failure(zokCore_ITrack_Const_GetTrackId(thrower.get(), &value)), "Generic non C++ exception");
    EXPECT_EQ(Failure(zokCore_ITrack_Mutable_GetTrackType(thrower.get(), &value)), "broken track type");
    EXPECT_EQ(value, -5);

    // Texts of the media model pass unchanged, final line feed included.
    auto selection = Hold<zokIAudioSelectionHandle>(std::shared_ptr<IAudioSelection>(std::make_shared<CAudioSelection>()));
    int32_t accepted = 0;
    ASSERT_TRUE(Ok(zokCore_IAudioSelection_Mutable_SetFromString(selection.get(), &accepted, "1_0")));
    zokInt32Vector matrix{nullptr, 77};
    EXPECT_EQ(Failure(zokCore_IAudioSelection_Mutable_GetChanMatrix(selection.get(), &matrix, nullptr, 2)),
              "[reference audio selection is null] [ Pointer is null ]\n");
    EXPECT_EQ(matrix.data, nullptr);
    EXPECT_EQ(matrix.size, 77u);

    auto parameters = Hold<zokIAudioParametersHandle>(CreateAudioParameters(ACodecFamily_PCM));
    int32_t isEqual = 9;
    EXPECT_EQ(Failure(zokCore_IAudioParameters_Mutable_IsEqual(parameters.get(), &isEqual, parameters.get())),
              "not implemented");
    EXPECT_EQ(isEqual, 9);
}

TEST(FlatFrame, NullHandlesAndNullOutputsAreRefused) {
    auto track = Hold<zokITrackHandle>(MakeTrack("A", 1, 2));
    auto empty = Hold<zokITrackHandle>(std::shared_ptr<const ITrack>());
    int32_t id = 3;
    struct Case {
        zokITrackHandle handle;
        int32_t* output;
        std::string text;
    };
    const std::vector<Case> cases = {
        {nullptr, &id, "[zokCore_ITrack_Const_GetTrackId: handle is null] [ Pointer is null ]\n"},
        {empty.get(), &id, "[zokCore_ITrack_Const_GetTrackId: handle holds no object] [ Pointer is null ]\n"},
        {track.get(), nullptr, "[zokCore_ITrack_Const_GetTrackId: output address is null] [ Pointer is null ]\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Failure(zokCore_ITrack_Const_GetTrackId(c.handle, c.output)), c.text);
    }
    EXPECT_EQ(id, 3);
    EXPECT_FALSE(Ok(zokCore_IAudioSelection_Mutable_Reset(nullptr)));
    EXPECT_FALSE(Ok(zokCore_Factories_Mutable_CreateGenericParameters(nullptr)));
    EXPECT_FALSE(Ok(zokCore_IMediaSource_Mutable_GetTimeLimits(nullptr, nullptr)));
}

TEST(FlatFrame, ValuesThatDoNotFitTheirOutputAreRefused) {
    auto huge = Hold<zokIChannelInfoHandle>(std::shared_ptr<IChannelInfo>(std::make_shared<HugeChannelInfo>()));
    uint32_t count = 8;
    EXPECT_EQ(Failure(zokCore_IChannelInfo_Mutable_GetNumberChannels(huge.get(), &count)),
              "[zokCore_IChannelInfo_Mutable_GetNumberChannels: value does not fit its output] \n");
    EXPECT_EQ(count, 8u);
}

// ---- Handles

TEST(FlatHandles, DeletersAcceptNull) {
    EXPECT_TRUE(Ok(zokCore_ITrack_Const_SharedPtrDeleter(nullptr)));
    EXPECT_TRUE(Ok(zokCore_ITrack_Mutable_SharedPtrDeleter(nullptr)));
    EXPECT_TRUE(Ok(zokCore_IMediaSource_Mutable_SharedPtrDeleter(nullptr)));
    EXPECT_TRUE(Ok(zokCore_IVideoSample_Const_SharedPtrDeleter(nullptr)));
}

TEST(FlatHandles, DeleterReleasesOneReference) {
    const std::shared_ptr<IBuffer> buffer = CreateBuffer();
    zokIBufferHandle handle = NewHandle<zokIBufferHandle>(buffer);
    EXPECT_EQ(buffer.use_count(), 2);
    EXPECT_TRUE(Ok(zokCore_IBuffer_Mutable_SharedPtrDeleter(handle)));
    EXPECT_EQ(buffer.use_count(), 1);
}

TEST(FlatHandles, ConstCopyOutlivesTheMutableHandle) {
    std::weak_ptr<IBuffer> watch;
    zokIBufferHandle constHandle = nullptr;
    {
        std::shared_ptr<IBuffer> buffer = CreateBuffer(reinterpret_cast<const uint8_t*>("abcd"), 4);
        watch = buffer;
        zokIBufferHandle mutableHandle = NewHandle<zokIBufferHandle>(std::move(buffer));
        constHandle = zokCore_zok_IBuffer_ConvertMutableToConst(mutableHandle);
        ASSERT_NE(constHandle, nullptr);
        EXPECT_NE(constHandle, mutableHandle);
        EXPECT_EQ(watch.use_count(), 2);
        EXPECT_TRUE(Ok(zokCore_IBuffer_Mutable_SharedPtrDeleter(mutableHandle)));
    }
    EXPECT_EQ(watch.use_count(), 1);
    uint32_t size = 0;
    EXPECT_TRUE(Ok(zokCore_IBuffer_Const_GetDataSize(constHandle, &size)));
    EXPECT_EQ(size, 4u);
    EXPECT_TRUE(Ok(zokCore_IBuffer_Const_SharedPtrDeleter(constHandle)));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(zokCore_zok_IBuffer_ConvertMutableToConst(nullptr), nullptr);
}

// ---- Conversions

TEST(FlatConversions, EmptyObjectGivesNullHandleButEmptyListElementGivesAHandle) {
    auto noTrack = Hold<zokIChannelInfoHandle>(CreateChannelInfo(nullptr, {0, 1}));
    int sentinel = 0;
    zokITrackHandle track = reinterpret_cast<zokITrackHandle>(&sentinel);  // must be overwritten
    EXPECT_TRUE(Ok(zokCore_IChannelInfo_Const_GetTrack(noTrack.get(), &track)));
    EXPECT_EQ(track, nullptr);

    const auto info = MakeAudioInfo(1);
    auto holey = Hold<zokIInfoContainerHandle>(std::shared_ptr<IInfoContainer>(std::make_shared<HoleyInfoContainer>(info)));
    OwnedList<zokIAudioInfoHandle> list;
    ASSERT_TRUE(Ok(zokCore_IInfoContainer_Mutable_GetAudioInfoList(holey.get(), list.out())));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(ObjectOf<const IAudioInfo>(list[0]), info);
    ASSERT_NE(list[1], nullptr);
    EXPECT_EQ(ObjectOf<const IAudioInfo>(list[1]), nullptr);
    // Such a handle is no object to call.
    int32_t type = 0;
    EXPECT_EQ(Failure(zokCore_IAudioInfo_Const_GetContentType(list[1], &type)),
              "[zokCore_IAudioInfo_Const_GetContentType: handle holds no object] [ Pointer is null ]\n");
}

TEST(FlatConversions, TextOutputStopsAtTheFirstNul) {
    auto thrower = Hold<zokITrackHandle>(std::shared_ptr<const ITrack>(std::make_shared<ThrowingTrack>()));
    char* name = nullptr;
    ASSERT_TRUE(Ok(zokCore_ITrack_Const_GetTrackName(thrower.get(), &name)));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::strlen(name), 2u);
    EXPECT_EQ(TakeText(name), "ab");
}

TEST(FlatConversions, NullOtherHandleReachesTheMethodAsEmpty) {
    const std::shared_ptr<IInfoContainer> container = CreateInfoContainer();
    auto handle = Hold<zokIInfoContainerHandle>(container);
    // The container ignores an empty info.
    EXPECT_TRUE(Ok(zokCore_IInfoContainer_Mutable_AddInfo_audioContent(handle.get(), nullptr)));
    EXPECT_TRUE(container->GetAudioInfoList().empty());
    // The factory refuses an empty source with its own text.
    auto made = MutableOutput<zokIInfoContainerHandle>();
    EXPECT_EQ(Failure(zokCore_Factories_Mutable_CreatePCM48KSingleChannelInfoContainer(made.out(), nullptr)),
              "[pointer is null] [ Pointer is null ]\n");
    EXPECT_EQ(made.get(), nullptr);
}

TEST(FlatConversions, ObjectListsGoInWholeAndInOrder) {
    const std::shared_ptr<IInfoContainer> container = CreateInfoContainer();
    auto handle = Hold<zokIInfoContainerHandle>(container);
    EXPECT_TRUE(Ok(zokCore_IInfoContainer_Mutable_AddInfoList_audioContent(handle.get(), zokVoidPtrVector{nullptr, 0})));
    EXPECT_TRUE(container->GetAudioInfoList().empty());

    const std::vector<std::shared_ptr<const IAudioInfo>> infos = {MakeAudioInfo(1), MakeAudioInfo(2), MakeAudioInfo(3)};
    std::vector<Owned<zokIAudioInfoHandle>> handles;
    for (const auto& info : infos) handles.push_back(Hold<zokIAudioInfoHandle>(info));
    void* elements[3] = {handles[0].get(), handles[1].get(), handles[2].get()};
    EXPECT_TRUE(Ok(zokCore_IInfoContainer_Mutable_AddInfoList_audioContent(handle.get(), zokVoidPtrVector{elements, 3})));
    EXPECT_EQ(container->GetAudioInfoList(), infos);
}

TEST(FlatConversions, BrokenListArgumentsAreRefusedBeforeTheCall) {
    const std::shared_ptr<IInfoContainer> container = CreateInfoContainer();
    auto handle = Hold<zokIInfoContainerHandle>(container);
    auto info = Hold<zokIAudioInfoHandle>(MakeAudioInfo(1));
    void* withNull[2] = {info.get(), nullptr};
    EXPECT_EQ(Failure(zokCore_IInfoContainer_Mutable_AddInfoList_audioContent(handle.get(), zokVoidPtrVector{withNull, 2})),
              "[zokCore_IInfoContainer_Mutable_AddInfoList_audioContent: element 1 of the object list is null] "
              "[ Pointer is null ]\n");
    EXPECT_EQ(Failure(zokCore_IInfoContainer_Mutable_AddInfoList_videoContent(handle.get(), zokVoidPtrVector{nullptr, 4})),
              "[zokCore_IInfoContainer_Mutable_AddInfoList_videoContent: object list has 4 elements but no data] \n");
    EXPECT_TRUE(container->GetAudioInfoList().empty());

    const auto selection = std::make_shared<CAudioSelection>();
    selection->SetCanalList({5});
    auto selectionHandle = Hold<zokIAudioSelectionHandle>(std::shared_ptr<IAudioSelection>(selection));
    EXPECT_EQ(Failure(zokCore_IAudioSelection_Mutable_SetCanalList(selectionHandle.get(), zokInt32Vector{nullptr, 2})),
              "[zokCore_IAudioSelection_Mutable_SetCanalList: integer list has 2 elements but no data] \n");
    EXPECT_EQ(selection->GetCanalList(), (std::vector<int32_t>{5}));
    EXPECT_TRUE(Ok(zokCore_IAudioSelection_Mutable_SetCanalList(selectionHandle.get(), zokInt32Vector{nullptr, 0})));
    EXPECT_TRUE(selection->GetCanalList().empty());
}

TEST(FlatConversions, EmptyListsComeOutWithAnArray) {
    auto container = Hold<zokIInfoContainerHandle>(CreateInfoContainer());
    OwnedList<zokIAudioInfoHandle> infos;
    ASSERT_TRUE(Ok(zokCore_IInfoContainer_Mutable_GetAudioInfoList(container.get(), infos.out())));
    EXPECT_EQ(infos.size(), 0u);
    EXPECT_NE(infos.vector().data, nullptr);

    auto selection = Hold<zokIAudioSelectionHandle>(std::shared_ptr<IAudioSelection>(std::make_shared<CAudioSelection>()));
    zokInt32Vector channels{nullptr, 9};
    ASSERT_TRUE(Ok(zokCore_IAudioSelection_Mutable_GetCanalList(selection.get(), &channels)));
    EXPECT_EQ(channels.size, 0u);
    EXPECT_NE(channels.data, nullptr);
    zokInt32Vector_Delete(channels);
}

}  // namespace
}  // namespace zok::capi::test
