// The flat functions of each interface, against the objects of the media
// model they forward to.

#include "zok/core/capi/flat_handles.h"
#include "zok/core/capi/flat_interface.h"
#include "zok/core/capi/tests/flat_test_support.h"

#include "zok/core/anc/ancillary_info.h"
#include "zok/core/anc/ancillary_parameters.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/audio_selection.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/media_source.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_info.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/generic_parameters.h"
#include "zok/core/params/video_parameters.h"

#include <log4cxx/helpers/loglog.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zok::capi::test {
namespace {

// Checks the flat C-style functions by wrapping a media model object in a handle, calling a
// function on that handle and comparing the outcome with what the object itself gives. Where a
// getter has a Const and a Mutable flavour, a loop usually runs both against the same handle, so
// the two must agree. Handles that come back are turned into objects again and compared by
// pointer, which proves that the same object was passed on and not an equal copy. Refusals are
// checked through their message text and, in several cases, through the state they must leave
// untouched. The objects are built by small helpers, by a fake media source that hands out fixed
// values, and by a fixture holding two audio samples and one video sample.
std::shared_ptr<const ITrack> MakeTrack(const std::string& name, int32_t id, content_type type, uint32_t channels) {
    return CreateTrack(name, id, type, channels, CreateTrackCreatorIdentifier("flat tests"));
}

// Returned as a non-const pointer so that callers can use it as a target or change it further. A
// rate of 0 is used as well, as a search pattern that is meant to match PCM samples of any rate.
std::shared_ptr<IAudioParameters> Pcm(uint32_t rate) {
    auto parameters = CreateAudioParameters(ACodecFamily_PCM);
    parameters->SetAudioSampleRate(rate);
    return parameters;
}

// The shape shared by the indented text getters: the handle, the place for the resulting text,
// then the number of spaces. The getter of IAudioParameters without a space count does not fit it,
// so those functions have a test of their own.
template <class Handle>
using TextFn = _zokResult (*)(Handle, char**, uint32_t);

// Both flavours of an indented text getter give the object's own dump.
template <class Handle>
void ExpectPrettyPrints(Handle h, TextFn<Handle> constFn, TextFn<Handle> mutableFn, const std::string& expected) {
    // The text pointer is declared inside the loop, so each flavour starts from null and cannot
    // pass on the text of the one before.
    for (TextFn<Handle> fn : {constFn, mutableFn}) {
        char* text = nullptr;
        // The indent is fixed at 4, so the caller must build the expected text with
        // GetPrettyPrint(4). A failing ASSERT here leaves this helper but not the test that called
        // it, which carries on with its next statement.
        ASSERT_TRUE(Ok(fn(h, &text, 4)));
        EXPECT_EQ(TakeText(text), expected);
    }
}

// ---- ITrack

TEST(FlatTrack, GettersOfBothFlavoursForwardToTheTrack) {
    // The name, type, channel count and id are passed as four separate values, so a function
    // forwarding to the wrong getter shows up; the channel count 4 and the id 7 differ for that
    // reason.
    const auto track = MakeTrack("Audio 3", 7, kContentAudio, 4);
    // The track is a pointer to const, yet the Mutable getters below are called on the same
    // handle. They just read, so they must succeed on a const object too.
    auto h = Hold<zokITrackHandle>(track);
    for (bool constant : {true, false}) {
        char* name = nullptr;
        int32_t type = 0, id = 0;
        uint32_t channels = 0;
        // Both flavours have the same signature, which is what lets the conditional pick one of
        // them before the call.
        ASSERT_TRUE(Ok((constant ? zokCore_ITrack_Const_GetTrackName : zokCore_ITrack_Mutable_GetTrackName)(h.get(), &name)));
        ASSERT_TRUE(Ok((constant ? zokCore_ITrack_Const_GetTrackType : zokCore_ITrack_Mutable_GetTrackType)(h.get(), &type)));
        ASSERT_TRUE(Ok((constant ? zokCore_ITrack_Const_GetNumChannels : zokCore_ITrack_Mutable_GetNumChannels)(h.get(), &channels)));
        ASSERT_TRUE(Ok((constant ? zokCore_ITrack_Const_GetTrackId : zokCore_ITrack_Mutable_GetTrackId)(h.get(), &id)));
        EXPECT_EQ(TakeText(name), "Audio 3");
        EXPECT_EQ(type, kContentAudio);
        EXPECT_EQ(channels, 4u);
        EXPECT_EQ(id, 7);
    }
    ExpectPrettyPrints(h.get(), zokCore_ITrack_Const_GetPrettyPrint, zokCore_ITrack_Mutable_GetPrettyPrint,
                       track->GetPrettyPrint(4));
}

// ---- IChannelInfo

TEST(FlatChannelInfo, GettersGiveTheChannelsAndTheTrackObject) {
    const auto track = MakeTrack("A", 1, kContentAudio, 4);
    // The channels are given out of ascending order, so the comparison with {3, 1} below also
    // shows that the getter keeps the order and does not sort.
    auto h = Hold<zokIChannelInfoHandle>(CreateChannelInfo(track, {3, 1}));
    for (bool constant : {true, false}) {
        uint32_t count = 0;
        // The record starts with no array and a size of 0. The function fills in both, and the
        // array then belongs to the caller, who gives it back with zokInt32Vector_Delete once it
        // has been copied out.
        zokInt32Vector channels{nullptr, 0};
        auto trackOut = ConstOutput<zokITrackHandle>();
        ASSERT_TRUE(Ok((constant ? zokCore_IChannelInfo_Const_GetNumberChannels
                                 : zokCore_IChannelInfo_Mutable_GetNumberChannels)(h.get(), &count)));
        ASSERT_TRUE(Ok((constant ? zokCore_IChannelInfo_Const_GetChannels : zokCore_IChannelInfo_Mutable_GetChannels)(
            h.get(), &channels)));
        ASSERT_TRUE(Ok((constant ? zokCore_IChannelInfo_Const_GetTrack : zokCore_IChannelInfo_Mutable_GetTrack)(
            h.get(), trackOut.out())));
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(ToStd(channels), (std::vector<int32_t>{3, 1}));
        zokInt32Vector_Delete(channels);
        // Compares pointers: the handle must lead to the very track that the channel info was
        // created with.
        EXPECT_EQ(ObjectOf<const ITrack>(trackOut.get()), track);
    }
}

// Runs a series of lists against one object, so each case starts from the state the previous one
// left. That is how a refusal is shown to change nothing, and an acceptance to work after
// refusals.
TEST(FlatChannelInfo, SetChannelsPassesTheListAndItsRefusals) {
    const auto info = CreateChannelInfo(MakeTrack("A", 1, kContentAudio, 4), {0});
    auto h = Hold<zokIChannelInfoHandle>(info);
    struct Case {
        std::vector<int32_t> channels;
        bool accepted;
    };
    // The track has 4 channels, so valid numbers run from 0 to 3. {2, 0} passes in any order, the
    // empty list is refused, {4} is just out of range, {1, 1} repeats a channel, and {3} is the
    // highest valid number.
    const std::vector<Case> cases = {
        {{2, 0}, true}, {{}, false}, {{4}, false}, {{1, 1}, false}, {{3}, true},
    };
    // The list the object should hold at this moment. It moves on with accepted cases and stays
    // put otherwise: {0}, then {2, 0} through the three refusals, then {3}.
    std::vector<int32_t> expected = {0};
    for (const Case& c : cases) {
        // The case is const, so the argument is built on a copy whose elements are not const. The
        // copy lives until the end of the iteration, well past the call that reads it.
        std::vector<int32_t> copy = c.channels;
        // data() of an empty vector may or may not be null, so null is passed explicitly to make
        // the empty case the same on every library.
        const zokInt32Vector argument{copy.empty() ? nullptr : copy.data(), static_cast<uint32_t>(copy.size())};
        const _zokResult result = zokCore_IChannelInfo_Mutable_SetChannels(h.get(), argument);
        if (c.accepted) {
            EXPECT_TRUE(Ok(result));
            expected = c.channels;
        } else {
            EXPECT_EQ(Failure(result), "Inconsistent channels provided to frame");
        }
        // Checked after refusals as well: the object must still hold the last accepted list.
        EXPECT_EQ(info->GetChannels(), expected);
    }
}

// The target's own track has 2 channels, for which 6 and 7 would be out of range. The result is
// consistent because the 8-channel track is taken over together with its channel list.
TEST(FlatChannelInfo, DeepCopyFromTakesTrackAndChannels) {
    const auto other = CreateChannelInfo(MakeTrack("B", 2, kContentAudio, 8), {6, 7});
    const auto info = CreateChannelInfo(MakeTrack("A", 1, kContentAudio, 2), {0});
    auto h = Hold<zokIChannelInfoHandle>(info);
    // Converted to a pointer to const before it is wrapped, which shows that the source of a copy
    // does not have to be mutable.
    auto source = Hold<zokIChannelInfoHandle>(std::shared_ptr<const IChannelInfo>(other));
    ASSERT_TRUE(Ok(zokCore_IChannelInfo_Mutable_DeepCopyFrom(h.get(), source.get())));
    // The track pointers are equal after the copy: the channel info is copied, but the track
    // object is shared between the two.
    EXPECT_EQ(info->GetTrack(), other->GetTrack());
    EXPECT_EQ(info->GetChannels(), (std::vector<int32_t>{6, 7}));
    // A null source handle is reported through the result with a message; the call neither crashes
    // nor counts as an empty copy.
    EXPECT_EQ(Failure(zokCore_IChannelInfo_Mutable_DeepCopyFrom(h.get(), nullptr)),
              "[channel info to copy from is null] [ Pointer is null ]\n");
}

// ---- IAudioInfo, IVideoInfo, IAncillaryInfo

template <class Handle, class ParametersHandle>
struct InfoFunctions {
    // The tables further down fill these four members by position, so their order must stay
    // content type, track, channel info, parameters, or the tables must change with it.
    _zokResult (*getContentType)(Handle, int32_t*);
    _zokResult (*getTrack)(Handle, zokITrackHandle*);
    _zokResult (*getChannelInfo)(Handle, zokIChannelInfoHandle*);
    _zokResult (*getParameters)(Handle, ParametersHandle*);
};

// The parameters type appears in none of the function's arguments and cannot be deduced from them,
// so each call spells out all four template arguments.
template <class Info, class Parameters, class Handle, class ParametersHandle>
void ExpectInfoForwards(const std::shared_ptr<const Info>& info, content_type kind,
                        const std::vector<InfoFunctions<Handle, ParametersHandle>>& flavours) {
    // One handle to a const object serves both flavours, so the Mutable getters must also work on
    // an object that may not be changed.
    auto h = Hold<Handle>(info);
    for (const auto& f : flavours) {
        int32_t type = 0;
        // Fresh outputs are made for each flavour, so a handle left by the Const functions cannot
        // satisfy the checks on the Mutable ones.
        auto track = ConstOutput<zokITrackHandle>();
        auto channelInfo = ConstOutput<zokIChannelInfoHandle>();
        auto parameters = ConstOutput<ParametersHandle>();
        ASSERT_TRUE(Ok(f.getContentType(h.get(), &type)));
        ASSERT_TRUE(Ok(f.getTrack(h.get(), track.out())));
        ASSERT_TRUE(Ok(f.getChannelInfo(h.get(), channelInfo.out())));
        ASSERT_TRUE(Ok(f.getParameters(h.get(), parameters.out())));
        EXPECT_EQ(type, kind);
        // This and the next two checks compare pointers, so a getter that returned a newly built
        // track, channel info or parameter set with equal contents would fail.
        EXPECT_EQ(ObjectOf<const ITrack>(track.get()), info->GetTrack());
        EXPECT_EQ(ObjectOf<const IChannelInfo>(channelInfo.get()), info->GetChannelInfo());
        EXPECT_EQ(ObjectOf<const Parameters>(parameters.get()), info->GetParameters());
    }
}

// The three kinds of info have parallel functions under different names, so each kind hands its
// own table of Const and Mutable functions to the same template. The first row of a table is
// Const, the second Mutable.
TEST(FlatInfos, EveryKindForwardsItsGettersInBothFlavours) {
    const auto audioTrack = MakeTrack("A", 1, kContentAudio, 2);
    const auto audio = CreateAudioInfo(Pcm(48000), CreateChannelInfo(audioTrack, {}));
    ExpectInfoForwards<IAudioInfo, IAudioParameters, zokIAudioInfoHandle, zokIAudioParametersHandle>(
        audio, kContentAudio,
        {{zokCore_IAudioInfo_Const_GetContentType, zokCore_IAudioInfo_Const_GetTrack,
          zokCore_IAudioInfo_Const_GetChannelInfo, zokCore_IAudioInfo_Const_GetParameters},
         {zokCore_IAudioInfo_Mutable_GetContentType, zokCore_IAudioInfo_Mutable_GetTrack,
          zokCore_IAudioInfo_Mutable_GetChannelInfo, zokCore_IAudioInfo_Mutable_GetParameters}});

    const auto video = CreateVideoInfo(CreateVideoParameters(VCodecFamily_H264),
                                       CreateChannelInfo(MakeTrack("V", 0, kContentVideo, 1), {}));
    ExpectInfoForwards<IVideoInfo, IVideoParameters, zokIVideoInfoHandle, zokIVideoParametersHandle>(
        video, kContentVideo,
        {{zokCore_IVideoInfo_Const_GetContentType, zokCore_IVideoInfo_Const_GetTrack,
          zokCore_IVideoInfo_Const_GetChannelInfo, zokCore_IVideoInfo_Const_GetParameters},
         {zokCore_IVideoInfo_Mutable_GetContentType, zokCore_IVideoInfo_Mutable_GetTrack,
          zokCore_IVideoInfo_Mutable_GetChannelInfo, zokCore_IVideoInfo_Mutable_GetParameters}});

    const auto ancillary = CreateAncillaryInfo(CreateAncillaryParameters(0x61, 0x01, MediaTypes::VANC_Frame, 9),
                                               CreateChannelInfo(MakeTrack("D", 5, kContentAncillary, 1), {}));
    ExpectInfoForwards<IAncillaryInfo, IAncillaryParameters, zokIAncillaryInfoHandle, zokIAncillaryParametersHandle>(
        ancillary, kContentAncillary,
        {{zokCore_IAncillaryInfo_Const_GetContentType, zokCore_IAncillaryInfo_Const_GetTrack,
          zokCore_IAncillaryInfo_Const_GetChannelInfo, zokCore_IAncillaryInfo_Const_GetParameters},
         {zokCore_IAncillaryInfo_Mutable_GetContentType, zokCore_IAncillaryInfo_Mutable_GetTrack,
          zokCore_IAncillaryInfo_Mutable_GetChannelInfo, zokCore_IAncillaryInfo_Mutable_GetParameters}});

    // The handle made inside ExpectInfoForwards ends with that call, so the text checks need
    // handles of their own.
    auto a = Hold<zokIAudioInfoHandle>(audio);
    auto v = Hold<zokIVideoInfoHandle>(video);
    auto d = Hold<zokIAncillaryInfoHandle>(ancillary);
    ExpectPrettyPrints(a.get(), zokCore_IAudioInfo_Const_GetPrettyPrint, zokCore_IAudioInfo_Mutable_GetPrettyPrint,
                       audio->GetPrettyPrint(4));
    ExpectPrettyPrints(v.get(), zokCore_IVideoInfo_Const_GetPrettyPrint, zokCore_IVideoInfo_Mutable_GetPrettyPrint,
                       video->GetPrettyPrint(4));
    ExpectPrettyPrints(d.get(), zokCore_IAncillaryInfo_Const_GetPrettyPrint,
                       zokCore_IAncillaryInfo_Mutable_GetPrettyPrint, ancillary->GetPrettyPrint(4));
}

// ---- IAudioParameters

TEST(FlatAudioParameters, FamilyAndRateOfEveryFamily) {
    // Lists the families by hand, so a family added to the enumeration is not covered until it is
    // entered here as well.
    const std::vector<ACodecFamily> families = {ACodecFamily_Undefined, ACodecFamily_Ovx, ACodecFamily_PCM,
                                                ACodecFamily_DolbyE,    ACodecFamily_Mpeg, ACodecFamily_MP3,
                                                ACodecFamily_AAC,       ACodecFamily_ALaw};
    for (ACodecFamily family : families) {
        auto h = Hold<zokIAudioParametersHandle>(CreateAudioParameters(family));
        // The rate is 44100 plus the numeric value of the family, so families with different
        // values get different rates and a rate fixed for all of them would be noticed.
        ASSERT_TRUE(Ok(zokCore_IAudioParameters_Mutable_SetAudioSampleRate(h.get(), 44100u + family)));
        for (bool constant : {true, false}) {
            // Starts at -1 and not 0, so that a getter which wrote nothing could not be taken for
            // one that reported a family numbered 0.
            int32_t gotFamily = -1;
            uint32_t rate = 0;
            ASSERT_TRUE(Ok((constant ? zokCore_IAudioParameters_Const_GetAudioCodecFamily
                                     : zokCore_IAudioParameters_Mutable_GetAudioCodecFamily)(h.get(), &gotFamily)));
            ASSERT_TRUE(Ok((constant ? zokCore_IAudioParameters_Const_GetAudioSampleRate
                                     : zokCore_IAudioParameters_Mutable_GetAudioSampleRate)(h.get(), &rate)));
            EXPECT_EQ(gotFamily, family);
            EXPECT_EQ(rate, 44100u + family);
        }
    }
}

TEST(FlatAudioParameters, DeepCopyFromCopiesOrPassesTheRefusal) {
    // The bit rate setter is reached through the concrete AAC class, hence the cast from the
    // interface pointer that the factory returns.
    auto aac = std::dynamic_pointer_cast<AACAudioParameters>(CreateAudioParameters(ACodecFamily_AAC));
    aac->SetBitRate(256000);
    aac->SetAudioSampleRate(44100);
    const auto target = CreateAudioParameters(ACodecFamily_AAC);
    auto h = Hold<zokIAudioParametersHandle>(target);
    // Converted back to the interface pointer, so that the handle is made from IAudioParameters
    // and not from the concrete class.
    auto source = Hold<zokIAudioParametersHandle>(std::shared_ptr<IAudioParameters>(aac));
    ASSERT_TRUE(Ok(zokCore_IAudioParameters_Mutable_DeepCopyFrom(h.get(), source.get())));
    // The bit rate belongs to the AAC class and the sample rate is set through the interface, so
    // the two checks together show that the copy covers both parts of the object.
    EXPECT_EQ(std::dynamic_pointer_cast<AACAudioParameters>(target)->GetBitRate(), 256000u);
    EXPECT_EQ(target->GetAudioSampleRate(), 44100u);

    // PCM parameters cannot be copied into an AAC target. Their rate of 48000 differs from the
    // 44100 already in the target, so the last check would reveal a rate copied before the
    // refusal.
    auto pcm = Hold<zokIAudioParametersHandle>(Pcm(48000));
    EXPECT_EQ(Failure(zokCore_IAudioParameters_Mutable_DeepCopyFrom(h.get(), pcm.get())),
              "[can not copy aac parameters (not aac input)] [ Pointer is null ]\n");
    EXPECT_EQ(target->GetAudioSampleRate(), 44100u);
}

// This interface has two text getters per flavour, one with a space count and one without. The one
// without must give the same text as a count of 0, in both flavours.
TEST(FlatAudioParameters, PrettyPrintWithoutSpacesIsTheZeroIndentForm) {
    const auto parameters = Pcm(48000);
    auto h = Hold<zokIAudioParametersHandle>(parameters);
    char* plain = nullptr;
    char* zero = nullptr;
    char* indented = nullptr;
    ASSERT_TRUE(Ok(zokCore_IAudioParameters_Const_GetPrettyPrint(h.get(), &plain)));
    ASSERT_TRUE(Ok(zokCore_IAudioParameters_Const_GetPrettyPrint_numberOfSpaces(h.get(), &zero, 0)));
    // A count of 5 is asked of the Mutable flavour, so the count is seen to be passed on and not
    // fixed at 0.
    ASSERT_TRUE(Ok(zokCore_IAudioParameters_Mutable_GetPrettyPrint_numberOfSpaces(h.get(), &indented, 5)));
    // The text is kept in a string because it is compared three times: with the object's own dump,
    // with the zero-count form and with the plain Mutable form.
    const std::string plainText = TakeText(plain);
    EXPECT_EQ(plainText, parameters->GetPrettyPrint(0));
    EXPECT_EQ(TakeText(zero), plainText);
    EXPECT_EQ(TakeText(indented), parameters->GetPrettyPrint(5));
    char* mutablePlain = nullptr;
    ASSERT_TRUE(Ok(zokCore_IAudioParameters_Mutable_GetPrettyPrint(h.get(), &mutablePlain)));
    EXPECT_EQ(TakeText(mutablePlain), plainText);
}

// ---- IVideoParameters, IAncillaryParameters

TEST(FlatVideoParameters, GettersAndDeepCopy) {
    // The values are set on the source and read through the target's handle, so each check below
    // covers both the copy and the getter.
    const auto source = CreateVideoParameters(VCodecFamily_Mpeg2);
    source->SetVideoWidth(1920);
    source->SetVideoHeight(1080);
    // The values 12 and 3 are different and neither is 0, the starting value of the outputs.
    // Mixing up variant and chroma, or writing neither, would therefore fail.
    source->SetCodecVariant(CodecVariant{12});
    source->SetVideoChroma(VideoChroma{3});
    const auto target = CreateVideoParameters(VCodecFamily_Mpeg2);
    auto from = Hold<zokIVideoParametersHandle>(std::shared_ptr<const IVideoParameters>(source));
    auto h = Hold<zokIVideoParametersHandle>(target);
    ASSERT_TRUE(Ok(zokCore_IVideoParameters_Mutable_DeepCopyFrom(h.get(), from.get())));
    for (bool constant : {true, false}) {
        int32_t family = 0, variant = 0, chroma = 0;
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(Ok((constant ? zokCore_IVideoParameters_Const_GetVideoCodecFamily
                                 : zokCore_IVideoParameters_Mutable_GetVideoCodecFamily)(h.get(), &family)));
        ASSERT_TRUE(Ok((constant ? zokCore_IVideoParameters_Const_GetCodecVariant
                                 : zokCore_IVideoParameters_Mutable_GetCodecVariant)(h.get(), &variant)));
        ASSERT_TRUE(Ok((constant ? zokCore_IVideoParameters_Const_GetVideoChroma
                                 : zokCore_IVideoParameters_Mutable_GetVideoChroma)(h.get(), &chroma)));
        ASSERT_TRUE(Ok((constant ? zokCore_IVideoParameters_Const_GetVideoWidth
                                 : zokCore_IVideoParameters_Mutable_GetVideoWidth)(h.get(), &width)));
        ASSERT_TRUE(Ok((constant ? zokCore_IVideoParameters_Const_GetVideoHeight
                                 : zokCore_IVideoParameters_Mutable_GetVideoHeight)(h.get(), &height)));
        EXPECT_EQ(family, VCodecFamily_Mpeg2);
        EXPECT_EQ(variant, 12);
        EXPECT_EQ(chroma, 3);
        EXPECT_EQ(width, 1920u);
        EXPECT_EQ(height, 1080u);
    }
    ExpectPrettyPrints(h.get(), zokCore_IVideoParameters_Const_GetPrettyPrint,
                       zokCore_IVideoParameters_Mutable_GetPrettyPrint, target->GetPrettyPrint(4));
}

TEST(FlatAncillaryParameters, DeepCopyAndPrettyPrint) {
    // The target differs from the source in every argument. After the copy its data id must have
    // gone from 0x41 to 0x61 and its line from 10 to 21.
    const auto target = CreateAncillaryParameters(0x41, 0x05, MediaTypes::VANC_Field1, 10);
    const auto source = CreateAncillaryParameters(0x61, 0x01, MediaTypes::VANC_Frame, 21);
    auto h = Hold<zokIAncillaryParametersHandle>(target);
    auto from = Hold<zokIAncillaryParametersHandle>(std::shared_ptr<const IAncillaryParameters>(source));
    ASSERT_TRUE(Ok(zokCore_IAncillaryParameters_Mutable_DeepCopyFrom(h.get(), from.get())));
    EXPECT_EQ(target->GetDataId(), 0x61);
    EXPECT_EQ(target->GetLineNumber(), 21);
    // The Mutable function goes through the interface, not the class's own
    // unimplemented non-const dump.
    ExpectPrettyPrints(h.get(), zokCore_IAncillaryParameters_Const_GetPrettyPrint,
                       zokCore_IAncillaryParameters_Mutable_GetPrettyPrint,
                       std::shared_ptr<const IAncillaryParameters>(target)->GetPrettyPrint(4));
}

// ---- IAudioSelection

TEST(FlatAudioSelection, ChannelListSelectionThroughEveryFunction) {
    // Kept as the concrete class so the test can call the object directly, while the handle is
    // made from the interface pointer.
    const auto selection = std::make_shared<CAudioSelection>();
    auto h = Hold<zokIAudioSelectionHandle>(std::shared_ptr<IAudioSelection>(selection));
    int32_t accepted = -1;
    // Whether the text was understood comes back in the output value, apart from the result of the
    // call itself. The -1 set beforehand is neither of the two answers.
    ASSERT_TRUE(Ok(zokCore_IAudioSelection_Mutable_SetFromString(h.get(), &accepted, "--audio_select=3_1_m")));
    EXPECT_EQ(accepted, 1);

    // All 64 bits are set beforehand. A function that wrote a 32-bit 3 on a little-endian machine
    // would leave 0xFFFFFFFF00000003, which is not equal to 3.
    uint64_t count = ~uint64_t{0};
    ASSERT_TRUE(Ok(zokCore_IAudioSelection_Mutable_GetNbSelectedCh(h.get(), &count)));
    EXPECT_EQ(count, 3u);  // all 8 bytes written
    int32_t mode = 0, used = 0;
    ASSERT_TRUE(Ok(zokCore_IAudioSelection_Mutable_GetMode(h.get(), &mode)));
    ASSERT_TRUE(Ok(zokCore_IAudioSelection_Mutable_IsUsed(h.get(), &used)));
    EXPECT_EQ(mode, AudioMode_ChannelList);
    EXPECT_EQ(used, 1);
    zokInt32Vector list{nullptr, 0};
    ASSERT_TRUE(Ok(zokCore_IAudioSelection_Mutable_GetCanalList(h.get(), &list)));
    // In the list, the m of the text becomes -1, which holds a place like a real channel: that is
    // why the count above is 3 and not 2.
    EXPECT_EQ(ToStd(list), (std::vector<int32_t>{3, 1, -1}));
    zokInt32Vector_Delete(list);
    char* text = nullptr;
    ASSERT_TRUE(Ok(zokCore_IAudioSelection_Mutable_GetString(h.get(), &text)));
    EXPECT_EQ(TakeText(text), "--audio_select=3_1_m");

    // Sorting gives a new selection and leaves the original alone: {3, 1, -1} becomes {1, 3}, with
    // the -1 dropped. The matrix and the comparisons below use this second selection as their
    // argument.
    auto sorted = MutableOutput<zokIAudioSelectionHandle>();
    ASSERT_TRUE(Ok(zokCore_IAudioSelection_Mutable_GetSortedAndFilteredCanalList(h.get(), sorted.out())));
    const auto sortedObject = ObjectOf<IAudioSelection>(sorted.get());
    EXPECT_NE(sortedObject, selection);
    EXPECT_EQ(sortedObject->GetCanalList(), (std::vector<int32_t>{1, 3}));

    zokInt32Vector matrix{nullptr, 0};
    ASSERT_TRUE(Ok(zokCore_IAudioSelection_Mutable_GetChanMatrix(h.get(), &matrix, sorted.get(), 4)));
    // First compared with what the object computes itself, then with fixed numbers, so that a
    // mistake shared by the function and the object would still be seen.
    EXPECT_EQ(ToStd(matrix), selection->GetChanMatrix(sortedObject, 4));
    // Each entry tells where the selected channel stands in the sorted list {1, 3}: channel 3 is
    // at index 1, channel 1 at index 0, and the -1 has no place there and stays -1.
    EXPECT_EQ(ToStd(matrix), (std::vector<int32_t>{1, 0, -1}));
    zokInt32Vector_Delete(matrix);

    int32_t equal = -1, notEqual = -1;
    // {3, 1, -1} and {1, 3} are different selections although the second was derived from the
    // first, so the order and the -1 count in the comparison.
    ASSERT_TRUE(Ok(zokCore_IAudioSelection_Mutable_IsEqual(h.get(), &equal, sorted.get())));
    ASSERT_TRUE(Ok(zokCore_IAudioSelection_Mutable_IsNotEqual(h.get(), &notEqual, sorted.get())));
    EXPECT_EQ(equal, 0);
    EXPECT_EQ(notEqual, 1);
    // The variable still holds 0 from the earlier comparison, so the 1 expected here must have
    // been written by this call.
    ASSERT_TRUE(Ok(zokCore_IAudioSelection_Mutable_IsEqual(h.get(), &equal, h.get())));
    EXPECT_EQ(equal, 1);
}

TEST(FlatAudioSelection, SettersResetAndRefusals) {
    const auto selection = std::make_shared<CAudioSelection>();
    auto h = Hold<zokIAudioSelectionHandle>(std::shared_ptr<IAudioSelection>(selection));
    // The array belongs to the caller, who merely lends it to the call. Its values are out of
    // order and have -1 in the middle, so the check that follows shows that the setter neither
    // sorts nor filters.
    int32_t channels[] = {4, -1, 0};
    ASSERT_TRUE(Ok(zokCore_IAudioSelection_Mutable_SetCanalList(h.get(), zokInt32Vector{channels, 3})));
    ASSERT_TRUE(Ok(zokCore_IAudioSelection_Mutable_SetMode(h.get(), AudioMode_Mute)));
    EXPECT_EQ(selection->GetCanalList(), (std::vector<int32_t>{4, -1, 0}));
    EXPECT_EQ(selection->GetMode(), AudioMode_Mute);

    zokInt32Vector matrix{nullptr, 0};
    // A null selection is accepted here. With the mode set to mute, each of the 2 requested
    // channels gets -1.
    ASSERT_TRUE(Ok(zokCore_IAudioSelection_Mutable_GetChanMatrix(h.get(), &matrix, nullptr, 2)));
    EXPECT_EQ(ToStd(matrix), (std::vector<int32_t>{-1, -1}));
    zokInt32Vector_Delete(matrix);
    // The size of 5 is a marker paired with a null array, so nothing is owned. The refused call
    // must leave the marker in place, and there is nothing to delete afterwards.
    matrix = zokInt32Vector{nullptr, 5};
    // 0x40000000 is 1073741824, one more than the largest accepted count, 1073741823, so the limit
    // itself is being tested.
    EXPECT_EQ(Failure(zokCore_IAudioSelection_Mutable_GetChanMatrix(h.get(), &matrix, nullptr, 0x40000000u)),
              "[zokCore_IAudioSelection_Mutable_GetChanMatrix: channel count is too large] [ value1 (1073741824) "
              "is not <= value2 (1073741823) ]\n");
    EXPECT_EQ(matrix.size, 5u);

    // The marker 7 is neither 0 nor 1. A null text makes the call itself fail, and the output must
    // then stay as it was.
    int32_t accepted = 7;
    EXPECT_FALSE(Ok(zokCore_IAudioSelection_Mutable_SetFromString(h.get(), &accepted, nullptr)));
    EXPECT_EQ(accepted, 7);
    ASSERT_TRUE(Ok(zokCore_IAudioSelection_Mutable_SetFromString(h.get(), &accepted, "")));
    // Here the call succeeds and the answer is 0: a text that is not accepted is an ordinary
    // outcome, not a failure of the function.
    EXPECT_EQ(accepted, 0);

    // Puts something into the selection first, so that the reset has a state to clear.
    ASSERT_TRUE(Ok(zokCore_IAudioSelection_Mutable_SetFromString(h.get(), &accepted, "multitrack")));
    ASSERT_TRUE(Ok(zokCore_IAudioSelection_Mutable_Reset(h.get())));
    // Starts at 1, the opposite of the expected answer, so the 0 must come from the function.
    int32_t used = 1;
    ASSERT_TRUE(Ok(zokCore_IAudioSelection_Mutable_IsUsed(h.get(), &used)));
    EXPECT_EQ(used, 0);
    char* text = nullptr;
    ASSERT_TRUE(Ok(zokCore_IAudioSelection_Mutable_GetString(h.get(), &text)));
    EXPECT_EQ(TakeText(text), "not set");
}

// ---- IInfoContainer

TEST(FlatInfoContainer, SingleAddersAndListsOfEveryKind) {
    const auto container = CreateInfoContainer();
    auto h = Hold<zokIInfoContainerHandle>(container);
    const auto audio = CreateAudioInfo(Pcm(48000), CreateChannelInfo(MakeTrack("A", 1, kContentAudio, 2), {}));
    const auto video = CreateVideoInfo(CreateVideoParameters(VCodecFamily_DV),
                                       CreateChannelInfo(MakeTrack("V", 0, kContentVideo, 1), {}));
    const auto ancillary = CreateAncillaryInfo(CreateAncillaryParameters(0x41, 0x05, MediaTypes::VANC_Frame, 9),
                                               CreateChannelInfo(MakeTrack("D", 2, kContentAncillary, 1), {}));
    auto a = Hold<zokIAudioInfoHandle>(audio);
    auto v = Hold<zokIVideoInfoHandle>(video);
    auto d = Hold<zokIAncillaryInfoHandle>(ancillary);
    // The ways of adding are spread over the kinds: audio goes in singly, ancillary data through a
    // list, and video both ways, which also shows how the container treats a repeated object.
    ASSERT_TRUE(Ok(zokCore_IInfoContainer_Mutable_AddInfo_audioContent(h.get(), a.get())));
    ASSERT_TRUE(Ok(zokCore_IInfoContainer_Mutable_AddInfo_videoContent(h.get(), v.get())));
    // Lists of handles travel as arrays of void pointers. The array is a local of the test and
    // stays alive throughout the call.
    void* ancillaryList[] = {d.get()};
    ASSERT_TRUE(Ok(zokCore_IInfoContainer_Mutable_AddInfoList_ancillaryContent(h.get(), zokVoidPtrVector{ancillaryList, 1})));
    void* videoList[] = {v.get()};
    ASSERT_TRUE(Ok(zokCore_IInfoContainer_Mutable_AddInfoList_videoContent(h.get(), zokVoidPtrVector{videoList, 1})));

    OwnedList<zokIAudioInfoHandle> audios;
    OwnedList<zokIVideoInfoHandle> videos;
    OwnedList<zokIAncillaryInfoHandle> ancillaries;
    ASSERT_TRUE(Ok(zokCore_IInfoContainer_Mutable_GetAudioInfoList(h.get(), audios.out())));
    ASSERT_TRUE(Ok(zokCore_IInfoContainer_Mutable_GetVideoInfoList(h.get(), videos.out())));
    ASSERT_TRUE(Ok(zokCore_IInfoContainer_Mutable_GetAncillaryInfoList(h.get(), ancillaries.out())));
    // The sizes are asserted before the elements are read, so a short list ends the test here and
    // does not lead to an access past its end.
    ASSERT_EQ(audios.size(), 1u);
    ASSERT_EQ(videos.size(), 1u);  // held once although added twice
    ASSERT_EQ(ancillaries.size(), 1u);
    // The elements lead to the very objects that were added, not to copies of them.
    EXPECT_EQ(ObjectOf<const IAudioInfo>(audios[0]), audio);
    EXPECT_EQ(ObjectOf<const IVideoInfo>(videos[0]), video);
    EXPECT_EQ(ObjectOf<const IAncillaryInfo>(ancillaries[0]), ancillary);
    // The element handles are handles in their own right.
    int32_t type = 0;
    ASSERT_TRUE(Ok(zokCore_IVideoInfo_Const_GetContentType(videos[0], &type)));
    EXPECT_EQ(type, kContentVideo);

    ExpectPrettyPrints(h.get(), zokCore_IInfoContainer_Const_GetPrettyPrint,
                       zokCore_IInfoContainer_Mutable_GetPrettyPrint, container->GetPrettyPrint(4));
}

// ---- IMediaSource

// A source with fixed time limits that records what it is asked.
class FixedSource final : public IMediaSource {
public:
    // The source keeps what it is given, so the test can see which object arrived through the flat
    // function.
    void DefineOutput(std::shared_ptr<const IInfoContainer> output) override { defined = std::move(output); }
    // Gives the one prepared sample container and leaves null behind, so the first call returns it
    // and each later call signals the end.
    std::shared_ptr<const ISampleContainer> GetNextSample() override { return std::exchange(next, nullptr); }
    std::shared_ptr<const ISampleContainer> GetPrevSample() override { return nullptr; }
    std::shared_ptr<IInfoContainer> GetDefaultOutput() override { return defaultOutput; }
    std::shared_ptr<const IInfoContainer> GetSelectedMedia() override { return defined; }
    void GotoStart() override {}
    void GotoEnd() override {}
    MediaTime GotoTime(const MediaTime& position) override { return position; }
    void GotoTimeOffset(double&) override {}
    bool IsOpen() override { return true; }
    void Reset() override {}
    // The arguments are start, time scale numerator, time scale denominator and duration. All four
    // differ, so any two that were swapped on the way to the flat record would be noticed.
    TimeLimits GetTimeLimits() override { return TimeLimits(10, 1, 25, 250); }
    void SetParameters(std::shared_ptr<const IGenericParameters>) override {}
    std::shared_ptr<void> GetContext() override { return nullptr; }

    std::shared_ptr<const IInfoContainer> defined;
    std::shared_ptr<const ISampleContainer> next = CreateSampleContainer();
    std::shared_ptr<IInfoContainer> defaultOutput = CreateInfoContainer();
};

TEST(FlatMediaSource, ForwardsAndFillsTheTimeLimitsRecordInItsOwnOrder) {
    const auto source = std::make_shared<FixedSource>();
    // Must be copied before the first GetNextSample, since that call empties the member and there
    // would be nothing left to compare with.
    const auto expectedNext = source->next;
    auto h = Hold<zokIMediaSourceHandle>(std::shared_ptr<IMediaSource>(source));

    zokTimeLimits limits{0, 0, 0, 0};
    ASSERT_TRUE(Ok(zokCore_IMediaSource_Mutable_GetTimeLimits(h.get(), &limits)));
    // The flat record is checked by field name, so the test depends on which value lands in which
    // field and not on the order of the constructor's arguments: 1/25 is the scale, 10 the start,
    // 250 the duration.
    EXPECT_EQ(limits.timeScaleNumerator, 1u);
    EXPECT_EQ(limits.timeScaleDenominator, 25u);
    EXPECT_EQ(limits.start, 10);
    EXPECT_EQ(limits.duration, 250);

    auto output = MutableOutput<zokIInfoContainerHandle>();
    ASSERT_TRUE(Ok(zokCore_IMediaSource_Mutable_GetDefaultOutput(h.get(), output.out())));
    EXPECT_EQ(ObjectOf<IInfoContainer>(output.get()), source->defaultOutput);
    // The handle just received as an output is used as an input, so one function's result can go
    // straight into the next.
    ASSERT_TRUE(Ok(zokCore_IMediaSource_Mutable_DefineOutput(h.get(), output.get())));
    EXPECT_EQ(source->defined, source->defaultOutput);

    auto samples = ConstOutput<zokISampleContainerHandle>();
    ASSERT_TRUE(Ok(zokCore_IMediaSource_Mutable_GetNextSample(h.get(), samples.out())));
    EXPECT_EQ(ObjectOf<const ISampleContainer>(samples.get()), expectedNext);
    // The same output is used again. The end of the media is a successful call that gives a null
    // handle, so a caller must look at the handle and not just at the result.
    ASSERT_TRUE(Ok(zokCore_IMediaSource_Mutable_GetNextSample(h.get(), samples.out())));
    EXPECT_EQ(samples.get(), nullptr);  // end of the media
}

// ---- ISampleContainer, samples, buffers

class FlatSamples : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so each one gets fresh objects. The samples go in as
    // PCM, AAC, video, and the audio lists are expected to keep that order.
    void SetUp() override {
        pcm = Pcm(48000);
        aac = CreateAudioParameters(ACodecFamily_AAC);
        aac->SetAudioSampleRate(44100);
        // This array is gone when SetUp returns, while the tests read the buffers later, so the
        // buffers need to hold their own copy of the bytes.
        const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
        pcmBuffer = CreateBuffer(bytes, 6);
        pcmSample = CreateAudioSample(pcm, CreateChannelInfo(MakeTrack("A1", 1, kContentAudio, 1), {}), pcmBuffer,
                                      TimeLimits(0, 1, 48000, 1));
        aacSample = CreateAudioSample(aac, CreateChannelInfo(MakeTrack("A2", 2, kContentAudio, 1), {}),
                                      CreateBuffer(), TimeLimits(0, 1, 44100, 1));
        video = CreateVideoParameters(VCodecFamily_DV);
        // Takes just the first 3 of the 6 bytes, so the video buffer differs in size from the PCM
        // one.
        videoBuffer = CreateBuffer(bytes, 3);
        videoSample = CreateVideoSample(video, CreateChannelInfo(MakeTrack("V", 0, kContentVideo, 1), {}),
                                        videoBuffer, TimeLimits(0, 1, 25, 1));
        container = CreateSampleContainer();
        container->AddSample(pcmSample);
        container->AddSample(aacSample);
        container->AddSample(videoSample);
    }

    std::shared_ptr<IAudioParameters> pcm, aac;
    std::shared_ptr<IVideoParameters> video;
    std::shared_ptr<IBuffer> pcmBuffer, videoBuffer;
    std::shared_ptr<IAudioSample> pcmSample, aacSample;
    std::shared_ptr<IVideoSample> videoSample;
    std::shared_ptr<ISampleContainer> container;
};

// The three forms of the list function take no parameters, the wanted ones, or the wanted and the
// excluded ones. Each case runs through both flavours and compares the samples found, in order.
TEST_F(FlatSamples, AudioListsFilterByBothParameterArguments) {
    auto h = Hold<zokISampleContainerHandle>(std::shared_ptr<const ISampleContainer>(container));
    // The sample has a rate of 48000 and the pattern 0, and the cases below still expect a match,
    // so a rate of 0 places no demand on the sample.
    auto pcmPattern = Hold<zokIAudioParametersHandle>(Pcm(0));
    struct Case {
        const char* name;
        zokIAudioParametersHandle wanted;
        zokIAudioParametersHandle excluded;
        int form;  // 0 no parameter, 1 wanted only, 2 both
        std::vector<std::shared_ptr<IAudioSample>> expected;
    };
    // A null pattern filters nothing, whether wanted or excluded. When the same pattern is both,
    // the exclusion wins and the list is empty, which is a successful result and not a failure.
    const std::vector<Case> cases = {
        {"all", nullptr, nullptr, 0, {pcmSample, aacSample}},
        {"null wanted", nullptr, nullptr, 1, {pcmSample, aacSample}},
        {"pcm wanted", pcmPattern.get(), nullptr, 1, {pcmSample}},
        {"pcm excluded", nullptr, pcmPattern.get(), 2, {aacSample}},
        {"pcm wanted and excluded", pcmPattern.get(), pcmPattern.get(), 2, {}},
    };
    for (const Case& c : cases) {
        for (bool constant : {true, false}) {
            OwnedList<zokIAudioSampleHandle> list;
            _zokResult result{};
            if (c.form == 0) {
                result = (constant ? zokCore_ISampleContainer_Const_GetAudioSampleList
                                   : zokCore_ISampleContainer_Mutable_GetAudioSampleList)(h.get(), list.out());
            } else if (c.form == 1) {
                result = (constant ? zokCore_ISampleContainer_Const_GetAudioSampleList_parameters
                                   : zokCore_ISampleContainer_Mutable_GetAudioSampleList_parameters)(h.get(), list.out(),
                                                                                                   c.wanted);
            } else {
                result = (constant ? zokCore_ISampleContainer_Const_GetAudioSampleList_parameters_incompatible_parameters
                                   : zokCore_ISampleContainer_Mutable_GetAudioSampleList_parameters_incompatible_parameters)(
                    h.get(), list.out(), c.wanted, c.excluded);
            }
            ASSERT_TRUE(Ok(result)) << c.name;
            ASSERT_EQ(list.size(), c.expected.size()) << c.name;
            // The index is valid for both lists because their sizes have just been asserted to be
            // equal.
            for (uint32_t i = 0; i < list.size(); ++i) {
                EXPECT_EQ(ObjectOf<const IAudioSample>(list[i]), c.expected[i]) << c.name;
            }
        }
    }
}

TEST_F(FlatSamples, VideoListsFilterByBothParameterArguments) {
    // This handle is made from a pointer to a non-const container, whereas the audio test uses a
    // const one.
    auto h = Hold<zokISampleContainerHandle>(std::shared_ptr<ISampleContainer>(container));
    auto dv = Hold<zokIVideoParametersHandle>(CreateVideoParameters(VCodecFamily_DV));
    auto h264 = Hold<zokIVideoParametersHandle>(CreateVideoParameters(VCodecFamily_H264));
    struct Case {
        const char* name;
        // The functions take two, three or four arguments. Each lambda brings one of them to this
        // common form and ignores the patterns it does not need; since none of them captures
        // anything, they convert to plain function pointers.
        _zokResult (*call)(zokISampleContainerHandle, zokVoidPtrVector*, zokIVideoParametersHandle,
                           zokIVideoParametersHandle);
        size_t expected;
    };
    // Every call receives the DV pattern third and the H264 pattern fourth, and the lambda decides
    // which is wanted or excluded. The one sample is DV, so wanting H264 or excluding DV gives 0,
    // while wanting DV or excluding H264 gives 1.
    const std::vector<Case> cases = {
        {"plain const", [](auto c, auto o, auto, auto) { return zokCore_ISampleContainer_Const_GetVideoSampleList(c, o); }, 1},
        {"plain mutable", [](auto c, auto o, auto, auto) { return zokCore_ISampleContainer_Mutable_GetVideoSampleList(c, o); }, 1},
        {"h264 wanted", [](auto c, auto o, auto, auto w) { return zokCore_ISampleContainer_Const_GetVideoSampleList_parameters(c, o, w); }, 0},
        {"dv wanted", [](auto c, auto o, auto d, auto) { return zokCore_ISampleContainer_Mutable_GetVideoSampleList_parameters(c, o, d); }, 1},
        {"dv excluded", [](auto c, auto o, auto d, auto) {
             return zokCore_ISampleContainer_Const_GetVideoSampleList_parameters_incompatible_parameters(c, o, nullptr, d); }, 0},
        {"h264 excluded", [](auto c, auto o, auto, auto w) {
             return zokCore_ISampleContainer_Mutable_GetVideoSampleList_parameters_incompatible_parameters(c, o, nullptr, w); }, 1},
    };
    for (const Case& c : cases) {
        OwnedList<zokIVideoSampleHandle> list;
        ASSERT_TRUE(Ok(c.call(h.get(), list.out(), dv.get(), h264.get()))) << c.name;
        ASSERT_EQ(list.size(), c.expected) << c.name;
        // The first element exists just in the cases that expect one sample, so the others must
        // not read it.
        if (c.expected == 1) {
            EXPECT_EQ(ObjectOf<const IVideoSample>(list[0]), videoSample) << c.name;
        }
    }
}

TEST_F(FlatSamples, SamplesGiveTheirBufferAndParametersInTheirFlavour) {
    // The same PCM sample is wrapped twice, as an audio sample and as a general sample, because
    // both interfaces have their own GetData functions and all of them must lead to the same
    // buffer.
    auto audio = Hold<zokIAudioSampleHandle>(std::shared_ptr<IAudioSample>(pcmSample));
    auto anySample = Hold<zokISampleHandle>(std::shared_ptr<ISample>(pcmSample));
    auto videoHandle = Hold<zokIVideoSampleHandle>(std::shared_ptr<IVideoSample>(videoSample));

    auto data = MutableOutput<zokIBufferHandle>();
    // The Mutable function gives a handle that opens as a non-const buffer, the Const one a handle
    // that opens as a const buffer. The parameter getters below follow the same rule.
    ASSERT_TRUE(Ok(zokCore_IAudioSample_Mutable_GetData(audio.get(), data.out())));
    EXPECT_EQ(ObjectOf<IBuffer>(data.get()), pcmBuffer);
    auto constData = ConstOutput<zokIBufferHandle>();
    ASSERT_TRUE(Ok(zokCore_ISample_Const_GetData(anySample.get(), constData.out())));
    EXPECT_EQ(ObjectOf<const IBuffer>(constData.get()), pcmBuffer);
    ASSERT_TRUE(Ok(zokCore_ISample_Mutable_GetData(anySample.get(), data.out())));
    EXPECT_EQ(ObjectOf<IBuffer>(data.get()), pcmBuffer);
    ASSERT_TRUE(Ok(zokCore_IAudioSample_Const_GetData(audio.get(), constData.out())));
    EXPECT_EQ(ObjectOf<const IBuffer>(constData.get()), pcmBuffer);

    auto parameters = MutableOutput<zokIAudioParametersHandle>();
    ASSERT_TRUE(Ok(zokCore_IAudioSample_Mutable_GetParameters(audio.get(), parameters.out())));
    EXPECT_EQ(ObjectOf<IAudioParameters>(parameters.get()), pcm);
    auto constParameters = ConstOutput<zokIAudioParametersHandle>();
    ASSERT_TRUE(Ok(zokCore_IAudioSample_Const_GetParameters(audio.get(), constParameters.out())));
    EXPECT_EQ(ObjectOf<const IAudioParameters>(constParameters.get()), pcm);

    auto videoParameters = MutableOutput<zokIVideoParametersHandle>();
    ASSERT_TRUE(Ok(zokCore_IVideoSample_Mutable_GetParameters(videoHandle.get(), videoParameters.out())));
    EXPECT_EQ(ObjectOf<IVideoParameters>(videoParameters.get()), video);
    auto constVideoParameters = ConstOutput<zokIVideoParametersHandle>();
    ASSERT_TRUE(Ok(zokCore_IVideoSample_Const_GetParameters(videoHandle.get(), constVideoParameters.out())));
    EXPECT_EQ(ObjectOf<const IVideoParameters>(constVideoParameters.get()), video);
    auto videoData = ConstOutput<zokIBufferHandle>();
    ASSERT_TRUE(Ok(zokCore_IVideoSample_Const_GetData(videoHandle.get(), videoData.out())));
    // The const flavour is compared by the address of its bytes and the mutable one below by the
    // buffer object. Both are measured against what the sample itself returns.
    EXPECT_EQ(ObjectOf<const IBuffer>(videoData.get())->GetInnerBuffer(), videoSample->GetData()->GetInnerBuffer());
    auto mutableVideoData = MutableOutput<zokIBufferHandle>();
    ASSERT_TRUE(Ok(zokCore_IVideoSample_Mutable_GetData(videoHandle.get(), mutableVideoData.out())));
    EXPECT_EQ(ObjectOf<IBuffer>(mutableVideoData.get()), videoSample->GetData());
}

TEST_F(FlatSamples, BufferGivesItsOwnBytesAndSize) {
    auto h = Hold<zokIBufferHandle>(pcmBuffer);
    for (bool constant : {true, false}) {
        uint8_t* bytes = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(Ok((constant ? zokCore_IBuffer_Const_GetInnerBuffer : zokCore_IBuffer_Mutable_GetInnerBuffer)(
            h.get(), &bytes)));
        ASSERT_TRUE(Ok((constant ? zokCore_IBuffer_Const_GetDataSize : zokCore_IBuffer_Mutable_GetDataSize)(h.get(), &size)));
        // Compares addresses: the caller sees the buffer's own memory and not a copy, so the
        // pointer must not be released and is of use just as long as the buffer lives.
        EXPECT_EQ(bytes, pcmBuffer->GetInnerBuffer());
        EXPECT_EQ(size, 6u);
        // Reads the last of the 6 bytes, so the size and the contents are seen to belong together.
        EXPECT_EQ(bytes[5], 6);
    }
}

// ---- Settings, Factories

TEST(FlatSettings, LoggingSwitchSilencesAndRestoresTheLibraryDiagnostics) {
    // The switch acts on the whole process and not on an object, so there is no handle. Capturing
    // starts after the switch, so that just the probe message is looked at.
    ASSERT_TRUE(Ok(zokCore_Settings_Mutable_DisableLogging()));
    ::testing::internal::CaptureStderr();
    log4cxx::helpers::LogLog::warn(LOG4CXX_STR("flat probe while quiet"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // Logging is switched on again as part of the test, which also leaves it on for the tests that
    // run later. The check before it is an EXPECT, so its failure does not skip this step.
    ASSERT_TRUE(Ok(zokCore_Settings_Mutable_EnableLogging()));
    ::testing::internal::CaptureStderr();
    log4cxx::helpers::LogLog::warn(LOG4CXX_STR("flat probe while on"));
    // Searches for the message and does not compare the whole text, because log4cxx puts its own
    // prefix in front of such diagnostics.
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("flat probe while on"), std::string::npos);
}

TEST(FlatFactories, CreateGenericParametersGivesAnEmptySet) {
    auto made = MutableOutput<zokIGenericParametersHandle>();
    // A factory function has no object to act on, so the output comes first in its argument list.
    ASSERT_TRUE(Ok(zokCore_Factories_Mutable_CreateGenericParameters(made.out())));
    ASSERT_NE(made.get(), nullptr);
    const auto set = ObjectOf<IGenericParameters>(made.get());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetPrettyPrint(0), CreateGenericParameters()->GetPrettyPrint(0));
    set->AddInt32("Gain", 3);  // a set of its own, usable by the caller
    EXPECT_EQ(set->GetInt32("Gain"), 3);
    // A second set is made after the first was changed. It must not know "Gain", which shows that
    // each call creates a new set and does not hand out a shared one.
    auto other = MutableOutput<zokIGenericParametersHandle>();
    ASSERT_TRUE(Ok(zokCore_Factories_Mutable_CreateGenericParameters(other.out())));
    EXPECT_FALSE(ObjectOf<IGenericParameters>(other.get())->HasInt32("Gain"));
}

TEST(FlatFactories, Pcm48KContainerHasOneInfoPerSourceChannel) {
    const auto source = CreateInfoContainer();
    // The track has 3 channels but the info selects just 0 and 2. The result must follow the
    // selection, so it has 2 infos and none for channel 1.
    source->AddInfo(CreateAudioInfo(Pcm(44100), CreateChannelInfo(MakeTrack("A", 1, kContentAudio, 3), {0, 2})));
    auto h = Hold<zokIInfoContainerHandle>(source);
    auto made = MutableOutput<zokIInfoContainerHandle>();
    ASSERT_TRUE(Ok(zokCore_Factories_Mutable_CreatePCM48KSingleChannelInfoContainer(made.out(), h.get())));
    const auto infos = ObjectOf<IInfoContainer>(made.get())->GetAudioInfoList();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0]->GetChannelInfo()->GetChannels(), (std::vector<int32_t>{0}));
    EXPECT_EQ(infos[1]->GetChannelInfo()->GetChannels(), (std::vector<int32_t>{2}));
    // The source runs at 44100, so 48000 here shows that the new infos get parameters of their own
    // and do not take over those of the source.
    EXPECT_EQ(infos[1]->GetParameters()->GetAudioSampleRate(), 48000u);
}

}  // namespace
}  // namespace zok::capi::test
