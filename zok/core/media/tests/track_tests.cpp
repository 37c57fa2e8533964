/*
 * Checks the identity of tracks and of the creators that issue them. Each creator takes a number
 * from a counter shared by the whole process, so tests depend on what ran before unless they
 * compare numbers relatively or start a fresh process. Track equality builds on creator equality:
 * the plain values must match and the creator must be the same one, not just have the same name. A
 * missing track or creator makes a comparison throw instead of returning false.
 */
#include "zok/core/media/track.h"

#include "zok/core/media/tests/media_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using zok::AreEqual;
using zok::CreateTrack;
using zok::CreateTrackCreatorIdentifier;

// Comparisons against this text are exact, including the trailing newline.
const std::string kNullText = "[] [ Pointer is null ]\n";

using zok::test::ErrorText;

// GoogleTest runs suites whose names end in DeathTest before the others, which keeps the process
// free of the threads started further down.
TEST(TrackCreatorIdentifierDeathTest, FirstIdentifierOfTheProcessIsNumberZero) {
    // The threadsafe style re-runs only this test in a fresh process, so no
    // other test has taken a number yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, where a failed expectation would not reach the
    // parent, so the outcome travels as the exit code. Separate statements fix the order in which
    // numbers 0 and 1 are taken.
    EXPECT_EXIT(
        {
            const bool first = CreateTrackCreatorIdentifier("a")->GetInstanceNumber() == 0;
            const bool second = CreateTrackCreatorIdentifier("a")->GetInstanceNumber() == 1;
            std::exit(first && second ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TrackCreatorIdentifier, NumbersGrowByOneAndNamesAreKept) {
    auto a = CreateTrackCreatorIdentifier("reader");
    auto b = CreateTrackCreatorIdentifier("reader");
    // Compared relative to the first one because other tests in the same process may have advanced
    // the counter.
    EXPECT_EQ(b->GetInstanceNumber(), a->GetInstanceNumber() + 1);
    EXPECT_EQ(a->GetName(), "reader");
    EXPECT_EQ(a->GetPrettyPrint(2), "  reader");
}

// The identifiers are temporaries that die at once, so this also shows that a number is not handed
// out again after its owner is gone.
TEST(TrackCreatorIdentifier, ConcurrentCreationNeverSharesANumber) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 500;
    // Sized before the threads start, so the outer vector does not reallocate and each thread
    // appends to its own inner vector without a lock.
    std::vector<std::vector<uint64_t>> numbers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&numbers, t] {
            for (int i = 0; i < kPerThread; ++i) {
                numbers[t].push_back(CreateTrackCreatorIdentifier("w")->GetInstanceNumber());
            }
        });
    }
    for (auto& th : threads) th.join();
    // The set drops duplicates: with 8 * 500 = 4000 numbers, a single repeated one would leave
    // 3999.
    std::set<uint64_t> all;
    for (const auto& list : numbers) all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
}

// A shared name does not make two creators equal. Null on either side is an error, not
// "different".
TEST(TrackCreatorIdentifier, EqualOnlyToItself) {
    auto a = CreateTrackCreatorIdentifier("same");
    auto b = CreateTrackCreatorIdentifier("same");
    EXPECT_TRUE(AreEqual(a, a));
    EXPECT_FALSE(AreEqual(a, b));
    EXPECT_EQ(ErrorText([&] { AreEqual(a, nullptr); }), kNullText);
    EXPECT_EQ(ErrorText([&] { AreEqual(nullptr, a); }), kNullText);
}

TEST(Track, EqualityNeedsTheSameCreatorAndEqualValues) {
    auto creator = CreateTrackCreatorIdentifier("reader");
    auto base = CreateTrack("A1", 3, zok::kContentAudio, 2, creator);
    // Each row changes one property of the base track, so a field left out of the comparison shows
    // up under its own label. The last row differs in nothing but the creator's number.
    struct Case {
        const char* what;
        std::shared_ptr<const zok::ITrack> other;
        bool equal;
    } cases[] = {
        {"same values, same creator", CreateTrack("A1", 3, zok::kContentAudio, 2, creator), true},
        {"other id", CreateTrack("A1", 4, zok::kContentAudio, 2, creator), false},
        {"other name", CreateTrack("A2", 3, zok::kContentAudio, 2, creator), false},
        {"other type", CreateTrack("A1", 3, zok::kContentVideo, 2, creator), false},
        {"other channel count", CreateTrack("A1", 3, zok::kContentAudio, 4, creator), false},
        {"creator of the same name", CreateTrack("A1", 3, zok::kContentAudio, 2, CreateTrackCreatorIdentifier("reader")),
         false},
    };
    // Both argument orders are checked because equality has to be symmetric.
    for (const auto& c : cases) {
        EXPECT_EQ(AreEqual(base, c.other), c.equal) << c.what;
        EXPECT_EQ(AreEqual(c.other, base), c.equal) << c.what;
    }
}

TEST(Track, ComparingWithoutCreatorOrTrackFailsTheNullCheck) {
    auto anonymous = CreateTrack("A", 0, zok::kContentAudio, 1, nullptr);
    auto named = CreateTrack("A", 0, zok::kContentAudio, 1, CreateTrackCreatorIdentifier("x"));
    // A track without a creator can be created but not compared, even with itself; a shortcut for
    // identical pointers would break this.
    EXPECT_EQ(ErrorText([&] { AreEqual(anonymous, anonymous); }), kNullText);
    EXPECT_EQ(ErrorText([&] { AreEqual(named, anonymous); }), kNullText);
    EXPECT_EQ(ErrorText([&] { AreEqual(named, std::shared_ptr<const zok::ITrack>()); }), kNullText);
}

// Extreme values pass through unchanged: a negative id and the largest uint32_t channel count are
// accepted. The creator comes back as the same object.
TEST(Track, KeepsWhatItWasCreatedWith) {
    auto creator = CreateTrackCreatorIdentifier("c");
    auto track = CreateTrack("V", -7, zok::kContentVideo, 0xFFFFFFFFu, creator);
    EXPECT_EQ(track->GetTrackName(), "V");
    EXPECT_EQ(track->GetTrackId(), -7);
    EXPECT_EQ(track->GetTrackType(), zok::kContentVideo);
    EXPECT_EQ(track->GetNumChannels(), 0xFFFFFFFFu);
    EXPECT_EQ(track->GetTrackCreatorIdentifier(), creator);
}

TEST(Track, PrettyPrint) {
    auto creator = CreateTrackCreatorIdentifier("reader");
    // Fields are indented three spaces deeper than the heading, and the last line has no newline.
    EXPECT_EQ(CreateTrack("Audio Track", 0, zok::kContentAudio, 2, creator)->GetPrettyPrint(0),
              "Track : \n"
              "   Name : Audio Track\n"
              "   Number of channels : 2\n"
              "   Id : 0\n"
              "   TrackCreatorIdentifier : reader");
    // The indent argument shifts every line by two here, and a null creator prints as "None"
    // instead of failing.
    EXPECT_EQ(CreateTrack("T", -5, zok::kContentVideo, 1, nullptr)->GetPrettyPrint(2),
              "  Track : \n"
              "     Name : T\n"
              "     Number of channels : 1\n"
              "     Id : -5\n"
              "     TrackCreatorIdentifier : None");
}

}  // namespace
