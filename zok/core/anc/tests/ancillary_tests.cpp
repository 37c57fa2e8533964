/*
 * Pins down the ancillary parameter, sample and info objects through their factory functions: the
 * DID/SDID to family lookup, copying, payload limits and printed text. The tests share no state
 * and build their own objects, so they can run in any order. Apart from one EXPECT_THROW, failing
 * calls are wrapped in ErrorText and compared with the full message, so rewording an error, even
 * its trailing line break, breaks a test.
 */
#include "zok/core/anc/ancillary_info.h"
#include "zok/core/anc/ancillary_parameters.h"
#include "zok/core/anc/ancillary_sample.h"

#include "zok/core/media/tests/media_test_support.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace zok;
using test::Bytes;
using test::ErrorText;
using test::MakeBuffer;
using test::MakeTrack;

// The two caption families share DID 0x61 and differ in the SDID, so the lookup has to use both
// bytes. Unlisted pairs, 0/0 included, give Undefined.
TEST(AncillaryIdHelper, FamilyTable) {
    struct Case {
        uint8_t did, sdid;
        MediaTypes::ancillaryFamily family;
    } cases[] = {
        {0x61, 0x02, MediaTypes::closed_caption_cea608}, {0x61, 0x01, MediaTypes::closed_caption_cea708},
        {0x43, 0x02, MediaTypes::World_System_Teletex},   {0x41, 0x05, MediaTypes::Undefined},
        {0x00, 0x00, MediaTypes::Undefined},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AncillaryIdHelper::GetAncillaryFamily(c.did, c.sdid), c.family) << int(c.did) << "/" << int(c.sdid);
    }
    EXPECT_EQ(AncillaryIdHelper::GetDataId(MediaTypes::closed_caption_cea708), 0x61);
    EXPECT_EQ(AncillaryIdHelper::GetSecondDataId(MediaTypes::closed_caption_cea708), 0x01);
    // The reverse lookup answers 0 instead of failing for these two families, and 0/0 maps back to
    // Undefined as tested above.
    EXPECT_EQ(AncillaryIdHelper::GetDataId(MediaTypes::AFD_SMPTE_2016), 0);
    EXPECT_EQ(AncillaryIdHelper::GetSecondDataId(MediaTypes::MultiPacket), 0);
    // Fixes the table length; adding an entry means changing this number too.
    EXPECT_EQ(AncillaryIdHelper::GetIdToTypeArray().size(), 4u);
}

// Family alone decides: different wrapping and line still match, the same DID with another SDID
// does not. The two unknown packets match although their ids differ, as they share the family
// Undefined.
TEST(AncillaryParameters, CompatibleByFamilyOnly) {
    auto cc708a = CreateAncillaryParameters(0x61, 0x01, MediaTypes::VANC_Field1, 14);
    auto cc708b = CreateAncillaryParameters(0x61, 0x01, MediaTypes::VANC_Frame, 21);
    auto cc608 = CreateAncillaryParameters(0x61, 0x02, MediaTypes::VANC_Field1, 14);
    auto unknown1 = CreateAncillaryParameters(0x41, 0x05, MediaTypes::VANC_Field1, 9);
    auto unknown2 = CreateAncillaryParameters(0x45, 0x01, MediaTypes::VANC_Field2, 10);
    EXPECT_TRUE(IsCompatible(cc708a, cc708b));
    EXPECT_FALSE(IsCompatible(cc708a, cc608));
    EXPECT_TRUE(IsCompatible(unknown1, unknown2));
}

TEST(AncillaryParameters, CopiesAndUnimplementedOperations) {
    auto source = CreateAncillaryParameters(0x43, 0x02, MediaTypes::VANC_ProgressiveFrame, 21);
    auto copy = CreateAncillaryParameters(std::shared_ptr<const IAncillaryParameters>(source));
    // Starts with other values in its ids, wrapping and line, so a field that DeepCopyFrom left
    // untouched would show in the loop below.
    auto target = CreateAncillaryParameters(0, 0, MediaTypes::VANC_Frame, 0);
    target->DeepCopyFrom(source);
    for (const auto& p : {copy, target}) {
        EXPECT_EQ(p->GetDataId(), 0x43);
        EXPECT_EQ(p->GetSecondDataId(), 0x02);
        EXPECT_EQ(p->GetWrappingType(), MediaTypes::VANC_ProgressiveFrame);
        EXPECT_EQ(p->GetLineNumber(), 21);
        EXPECT_EQ(p->GetAncillaryFamily(), MediaTypes::World_System_Teletex);
    }
    EXPECT_EQ(ErrorText([&] { source->IsEqual(copy); }), "not implemented");
    AncillaryParameters concrete(0x61, 0x01, MediaTypes::VANC_Field1, 14);
    EXPECT_EQ(ErrorText([&] { concrete.GetCheckSum(); }), "The method or operation is not implemented.");
    EXPECT_EQ(ErrorText([&] { concrete.GetPrettyPrint(0); }), "The method or operation is not implemented.");
    // Binding to a const reference picks the const overload, which does print; 2 is the number of
    // leading spaces.
    const AncillaryParameters& constant = concrete;
    EXPECT_EQ(constant.GetPrettyPrint(2), "  Ancillary closed_caption_cea708");
}

TEST(AncillarySample, EmptyCea708Packet) {
    auto sample = CreateEmptyCC_708_334M();
    const std::vector<uint8_t> expected = {
        0x61, 0x01, 0x49, 0x96, 0x69, 0x49, 0x4F, 0x43, 0xC8, 0x31, 0x72, 0xF4, 0xFC, 0x94, 0x2C, 0xFD,
        0x94, 0x2C, 0xFF, 0x00, 0x00, 0xFE, 0x8F, 0x00, 0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00, 0xFA, 0x00,
        0x00, 0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00,
        0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00, 0xFA,
        0x00, 0x00, 0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00, 0x74, 0xC8, 0x31, 0xB5};
    const auto bytes = Bytes(*sample->GetData());
    EXPECT_EQ(bytes, expected);
    // The caption distribution packet (behind DID, SDID and count) sums to 0.
    EXPECT_EQ(std::accumulate(bytes.begin() + 3, bytes.end(), 0u) % 256, 0u);
    // The count byte covers what follows it: 0x49 is 73, and 76 bytes less the 3 of DID, SDID and
    // count are 73.
    EXPECT_EQ(bytes[2], bytes.size() - 3);

    EXPECT_EQ(sample->GetContentType(), kContentAncillary);
    EXPECT_EQ(sample->GetParameters()->GetPrettyPrint(3), "   Ancillary closed_caption_cea708");
    EXPECT_EQ(sample->GetParameters()->GetLineNumber(), 14);
    EXPECT_EQ(sample->GetParameters()->GetWrappingType(), MediaTypes::VANC_Field1);
    const auto track = sample->GetTrack();
    EXPECT_EQ(track->GetTrackName(), "Empty cc track");
    EXPECT_EQ(track->GetTrackId(), 0);
    EXPECT_EQ(track->GetTrackType(), kContentAncillary);
    EXPECT_EQ(track->GetTrackCreatorIdentifier()->GetName(), "");
    EXPECT_EQ(sample->GetChannelInfo()->GetChannels(), std::vector<int32_t>{0});
    const TimeLimits& limits = sample->GetTimeLimits();
    EXPECT_EQ(limits.start, 0);
    EXPECT_EQ(limits.timeScale.numerator, 100u);
    EXPECT_EQ(limits.timeScale.denominator, 5994u);
    EXPECT_EQ(limits.duration, 0);
}

TEST(AncillarySample, SetPayloadNeedsParametersAndRoom) {
    const uint8_t payload[] = {1, 2, 3};
    auto sample = CreateAncillarySample(CreateAncillaryParameters(0x61, 0x02, MediaTypes::VANC_Field1, 21),
                                        CreateChannelInfo(MakeTrack(0, 1), {}), MakeBuffer({}, 3), TimeLimits());
    sample->SetPayload(payload, 3);
    EXPECT_EQ(Bytes(*sample->GetData()), (std::vector<uint8_t>{1, 2, 3}));
    // The buffer has room for 3 bytes. The refusal must come before any copying, as payload itself
    // has 3 elements, and the earlier content must survive.
    EXPECT_EQ(ErrorText([&] { sample->SetPayload(payload, 4); }), "Inner buffer size is insufficient\n");
    EXPECT_EQ(Bytes(*sample->GetData()), (std::vector<uint8_t>{1, 2, 3}));

    // Buffer and size would fit here; the missing parameters alone cause the refusal.
    auto bare = CreateAncillarySample(nullptr, CreateChannelInfo(MakeTrack(0, 1), {}), MakeBuffer({}, 3), TimeLimits());
    EXPECT_EQ(ErrorText([&] { bare->SetPayload(payload, 3); }), "Nullptr parameter\n");
}

TEST(AncillarySample, ClearAndDeepCopy) {
    auto target = CreateAncillarySample(CreateAncillaryParameters(0x61, 0x02, MediaTypes::VANC_Field1, 21),
                                        CreateChannelInfo(MakeTrack(0, 1), {}), MakeBuffer({5, 5}),
                                        TimeLimits(7, 1, 25, 1));
    // Clear drops the data and leaves the time limits, so start stays 7.
    target->Clear();
    EXPECT_FALSE(target->HasData());
    EXPECT_EQ(target->GetTimeLimits().start, 7);

    std::shared_ptr<const IAncillarySample> source = CreateEmptyCC_708_334M();
    const auto ownParameters = target->GetParameters();
    target->DeepCopyFrom(source);
    EXPECT_EQ(Bytes(*target->GetData()), Bytes(*source->GetData()));
    // The parameters object stays the target's own and takes over the values, so a pointer held
    // elsewhere sees the new family and line. The track, in contrast, becomes the same shared
    // object as the source's.
    EXPECT_EQ(target->GetParameters(), ownParameters);
    EXPECT_EQ(ownParameters->GetAncillaryFamily(), MediaTypes::closed_caption_cea708);
    EXPECT_EQ(ownParameters->GetLineNumber(), 14);
    EXPECT_EQ(target->GetTrack(), source->GetTrack());
    EXPECT_EQ(target->GetTimeLimits().timeScale.denominator, 5994u);

    auto unbuffered = CreateAncillarySample(CreateAncillaryParameters(0, 0, MediaTypes::VANC_Frame, 0),
                                            CreateChannelInfo(MakeTrack(0, 1), {}), nullptr, TimeLimits());
    // The message names the side without a buffer: right is the source, left the target.
    EXPECT_EQ(ErrorText([&] { target->DeepCopyFrom(unbuffered); }),
              "Failed to copy frame buffer from right frame (nullptr)\n");
    EXPECT_EQ(ErrorText([&] { unbuffered->DeepCopyFrom(source); }),
              "Failed to copy frame buffer to left frame (nullptr)\n");
}

TEST(AncillaryInfo, KindAndPrettyPrint) {
    auto channels = CreateChannelInfo(MakeTrack(4, 1, kContentAncillary), {});
    auto info = CreateAncillaryInfo(CreateAncillaryParameters(0x61, 0x02, MediaTypes::VANC_Field1, 21), channels);
    EXPECT_EQ(info->GetContentType(), kContentAncillary);
    EXPECT_EQ(info->GetTrack(), channels->GetTrack());
    // Nested parts are indented 3 more than the argument: 1 for the title, 4 for channel info and
    // parameters.
    EXPECT_EQ(info->GetPrettyPrint(1),
              " Ancillary :\n" + channels->GetPrettyPrint(4) + "\n    Ancillary closed_caption_cea608");
    EXPECT_THROW(CreateAncillaryInfo(nullptr, channels), std::runtime_error);
}

}  // namespace
