/*
 * Checks metadata samples, which combine an optional buffer with a set of named, typed values. The
 * tests cover the typed accessors, then clearing, then deep copying, and check each time what
 * stays untouched: channel info, time limits, or the other sample's set. A deep copy needs a
 * buffer on both sides and copies the bytes, while the entries of the set are shared.
 */
#include "zok/core/media/metadata_sample.h"

#include "zok/core/media/tests/media_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace zok;
using test::Bytes;
using test::ErrorText;
using test::MakeBuffer;
using test::MakeTrack;

// Null is a valid buffer here and gives a sample without data. The start time of 3 is what the
// clearing test looks for afterwards.
std::shared_ptr<IMetadataSample> MakeMetadataSample(std::shared_ptr<IBuffer> buffer, int32_t trackId = 0) {
    return CreateMetadataSample(CreateChannelInfo(MakeTrack(trackId, 1, kContentMetadata), {}), std::move(buffer),
                                TimeLimits(3, 1, 25, 1));
}

TEST(MetadataSample, TypedValuesForwardToItsOwnSet) {
    auto sample = MakeMetadataSample(nullptr);
    EXPECT_EQ(sample->GetContentType(), kContentMetadata);
    EXPECT_FALSE(sample->HasData());
    EXPECT_FALSE(sample->HasBool("any"));
    sample->AddInt32("n", 5);
    EXPECT_EQ(sample->GetInt32("n"), 5);
    EXPECT_TRUE(sample->HasInt32("n"));
    // The type is part of the lookup: a 32-bit entry named n is not found as a 64-bit one.
    EXPECT_FALSE(sample->HasInt64("n"));
    sample->SetInt32("n", 6);
    EXPECT_EQ(sample->GetInt32("n"), 6);
    sample->RemoveInt32("n");
    EXPECT_FALSE(sample->HasInt32("n"));
    sample->AddString("title", "news");
    sample->AddDouble("EditRate", 25.0);
    sample->AddUint8("u", 200);
    EXPECT_EQ(sample->GetString("title"), "news");
    EXPECT_EQ(sample->GetDouble("EditRate"), 25.0);
    EXPECT_EQ(sample->GetUint8("u"), 200);
    // Each sample has a set of its own.
    EXPECT_FALSE(MakeMetadataSample(nullptr)->HasString("title"));
}

TEST(MetadataSample, ClearEmptiesBufferAndSetOnly) {
    auto buffer = MakeBuffer({1, 2}, 16);
    auto sample = MakeMetadataSample(buffer, 4);
    sample->AddBool("flag", true);
    sample->Clear();
    EXPECT_EQ(buffer->GetDataSize(), 0u);
    // Clearing resets the data size but keeps the 16 bytes allocated.
    EXPECT_EQ(buffer->GetCapacity(), 16u);
    EXPECT_FALSE(sample->HasBool("flag"));
    EXPECT_EQ(sample->GetTrack()->GetTrackId(), 4);
    EXPECT_EQ(sample->GetTimeLimits().start, 3);
}

TEST(MetadataSample, DeepCopySharesEntriesButNotTheSet) {
    auto source = MakeMetadataSample(MakeBuffer({4, 5, 6}, 10), 2);
    source->AddInt32("n", 1);
    auto copy = MakeMetadataSample(MakeBuffer({9}));
    copy->DeepCopyFrom(source);
    EXPECT_EQ(Bytes(*copy->GetData()), (std::vector<uint8_t>{4, 5, 6}));
    // The target began with room for a single byte and takes over the source's capacity of 10, not
    // just its 3 bytes of data.
    EXPECT_EQ(copy->GetData()->GetCapacity(), 10u);
    EXPECT_EQ(copy->GetInt32("n"), 1);
    // Channel info and time limits are not copied.
    EXPECT_EQ(copy->GetTrack()->GetTrackId(), 0);

    source->SetInt32("n", 2);
    // The new value shows through the copy because both sets hold the same entry.
    EXPECT_EQ(copy->GetInt32("n"), 2);
    copy->AddBool("own", true);
    // Adding an entry touches only the copy's own set, so the source does not see it.
    EXPECT_FALSE(source->HasBool("own"));
}

TEST(MetadataSample, DeepCopyWithoutBuffersChangesNothing) {
    auto target = MakeMetadataSample(MakeBuffer({9}));
    target->AddBool("kept", true);
    auto source = MakeMetadataSample(nullptr);
    source->AddBool("other", true);
    // The source has no buffer. The copy must fail before it touches the set, so kept survives and
    // other does not arrive.
    EXPECT_EQ(ErrorText([&] { target->DeepCopyFrom(source); }),
              "Failed to copy frame buffer from right frame (nullptr)\n");
    EXPECT_TRUE(target->HasBool("kept"));
    EXPECT_FALSE(target->HasBool("other"));
    // The other direction: now the target lacks the buffer, which gives a message of its own.
    EXPECT_EQ(ErrorText([&] { source->DeepCopyFrom(target); }),
              "Failed to copy frame buffer to left frame (nullptr)\n");
}

}  // namespace
