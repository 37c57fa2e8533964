/*
 * Fixes the exact texts and the pass or fail outcome of the check functions, then the basic shared
 * types built on them. Each check runs inside a callable, and its runtime error is turned into a
 * string, with an empty string standing for success. A table drives the comparison, pointer,
 * condition and emptiness checks, and shorter tests cover the raising functions, time scales and
 * content type names. Since texts are compared whole, a change to spacing, brackets or the final
 * line feed shows up here.
 */
#include "zok/core/media/check.h"
#include "zok/core/media/check_empty.h"
#include "zok/core/media/types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Text of the runtime error thrown by f, or "" when nothing is thrown.
std::string ErrorText(const std::function<void()>& f) {
    // Only runtime errors become text. Any other exception leaves this function and fails the
    // test.
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    // An error with an empty text would look like success. The raisers tested below end their text
    // with a line feed, so the two stay distinct.
    return "";
}

// The one-byte underlying type makes this a strict case: printed as a character, Blue would be an
// unreadable byte instead of 2.
enum class Colour : std::uint8_t { Red = 1, Blue = 2 };

// One row of the table. The call is stored and run later by the loop, so whatever it captures by
// reference must live until then.
struct CheckCase {
    const char* name;
    std::function<void()> call;
    const char* expected;  // "" when the check must pass
};

TEST(Checks, FailureTextsAndPassingCases) {
    using std::int64_t;
    using std::uint32_t;
    // 4294967295, which would read as -1 if a check treated it as signed. The rows expect it to
    // compare and print as the large value.
    const uint32_t allBits = std::numeric_limits<uint32_t>::max();
    // 8589934597, whose low 32 bits are just 5. Cut to 32 bits, 5 >= big would become 5 >= 5 and
    // wrongly pass, and allBits <= big would wrongly fail.
    const int64_t big = (int64_t{1} << 33) + 5;
    // Only its address matters, as an example of a raw pointer that is not null.
    int value = 0;
    // A typed null pointer, so the call looks like one from real code and not like a bare nullptr.
    int* nullRaw = nullptr;
    std::shared_ptr<int> nullShared;
    // The row that uses this captures its own copy, which keeps the int alive as long as the
    // table.
    auto shared = std::make_shared<int>(1);

    // Comparisons accept the context between the operands or after them, pointer checks before or
    // after the pointer, and value1 is the left operand in each form. In the row with -1 and 0u,
    // the usual C++ conversion would turn -1 into 4294967295 and let the check pass, so operands
    // of mixed signedness need a comparison by value.
    const CheckCase cases[] = {
        {"equal context in middle", [] { zok::CheckEqual(0, "Wrong state in MediaFilter. Expected ReadyForService", 2); },
         "[Wrong state in MediaFilter. Expected ReadyForService] [ value1 (0) is not == value2 (2) ]\n"},
        {"equal context last", [] { zok::CheckEqual(3u, 2u, "bad config nchannels"); },
         "[bad config nchannels] [ value1 (3) is not == value2 (2) ]\n"},
        {"equal passes", [] { zok::CheckEqual(7, "x", 7); }, ""},
        {"not equal fails", [] { zok::CheckNotEqual(3, "x", 3); }, "[x] [ value1 (3) is not != value2 (3) ]\n"},
        {"not equal passes", [] { zok::CheckNotEqual(2, "x", 3); }, ""},
        {"less fails on equal", [] { zok::CheckLess(5, "x", 5); }, "[x] [ value1 (5) is not < value2 (5) ]\n"},
        {"less or equal passes on equal", [] { zok::CheckLessOrEqual(5, "x", 5); }, ""},
        {"less or equal fails", [] { zok::CheckLessOrEqual(6u, 5u, "x"); }, "[x] [ value1 (6) is not <= value2 (5) ]\n"},
        {"greater unsigned zero", [] { zok::CheckGreater(0u, 0u, "n"); }, "[n] [ value1 (0) is not > value2 (0) ]\n"},
        {"greater non-zero passes", [] { zok::CheckGreater(1u, "n", 0); }, ""},
        {"greater or equal fails", [] { zok::CheckGreaterOrEqual(1, "g", 2); }, "[g] [ value1 (1) is not >= value2 (2) ]\n"},
        {"unsigned all bits written unsigned", [=] { zok::CheckEqual(allBits, "u", 0u); },
         "[u] [ value1 (4294967295) is not == value2 (0) ]\n"},
        // As unsigned, all bits set is the largest value, never negative.
        {"unsigned compares unsigned", [=] { zok::CheckLess(allBits, 1u, "u"); },
         "[u] [ value1 (4294967295) is not < value2 (1) ]\n"},
        {"64-bit compares above 2^32", [=] { zok::CheckGreaterOrEqual(int64_t{5}, big, "c"); },
         "[c] [ value1 (5) is not >= value2 (8589934597) ]\n"},
        {"64-bit passes above 2^32", [=] { zok::CheckGreaterOrEqual(big, int64_t{5}, "c"); }, ""},
        {"8-bit written as number", [] { zok::CheckEqual(std::uint8_t{2}, std::uint8_t{4}, "b"); },
         "[b] [ value1 (2) is not == value2 (4) ]\n"},
        {"signed 8-bit written as number", [] { zok::CheckEqual(std::int8_t{-2}, "b", 4); },
         "[b] [ value1 (-2) is not == value2 (4) ]\n"},
        {"char written as character", [] { zok::CheckEqual('a', "c", 'b'); }, "[c] [ value1 (a) is not == value2 (b) ]\n"},
        // Operands of different integer types compare by value, never
        // through a conversion that wraps or truncates.
        {"negative against unsigned bound", [] { zok::CheckGreaterOrEqual(-1, "m", 0u); },
         "[m] [ value1 (-1) is not >= value2 (0) ]\n"},
        {"64-bit bound not truncated", [=] { zok::CheckLessOrEqual(allBits, big, "m"); }, ""},
        {"64-bit value not truncated", [=] { zok::CheckLessOrEqual(big, "m", allBits); },
         "[m] [ value1 (8589934597) is not <= value2 (4294967295) ]\n"},
        {"enumeration as its number", [] { zok::CheckEqual(Colour::Blue, "e", 1); },
         "[e] [ value1 (2) is not == value2 (1) ]\n"},
        {"empty context", [] { zok::CheckEqual(1, "", 2); }, "[] [ value1 (1) is not == value2 (2) ]\n"},
        {"std::string context", [] { zok::CheckEqual(1, std::string("s"), 2); }, "[s] [ value1 (1) is not == value2 (2) ]\n"},
        {"null raw, context first", [=] { zok::CheckNotNull("", nullRaw); }, "[] [ Pointer is null ]\n"},
        {"null shared, context last", [=] { zok::CheckNotNull(nullShared, "bad config"); }, "[bad config] [ Pointer is null ]\n"},
        {"non-null raw passes", [&] { zok::CheckNotNull(&value, "p"); }, ""},
        {"non-null shared passes", [=] { zok::CheckNotNull("p", shared); }, ""},
        {"condition false", [] { zok::CheckCondition("cond", false); }, "[cond] [ Condition is not true ]\n"},
        {"check true fails", [] { zok::CheckTrue(false, "t"); }, "[t] [ Condition is not true ]\n"},
        {"check true passes", [] { zok::CheckTrue(true, "t"); }, ""},
        {"check false fails", [] { zok::CheckFalse(true, "f"); }, "[f] [ Condition is not false ]\n"},
        {"check false passes", [] { zok::CheckFalse(false, "f"); }, ""},
        {"empty list", [] { zok::CheckNotEmpty("vInfoList empty", std::vector<int>{}); }, "[vInfoList empty] [ object is empty ]\n"},
        {"non-empty list passes", [] { zok::CheckNotEmpty("l", std::vector<int>{1}); }, ""},
    };
    // The row name is printed on a mismatch, and the loop goes on to the remaining rows.
    for (const auto& c : cases) EXPECT_EQ(ErrorText(c.call), c.expected) << c.name;
}

TEST(Checks, RaisersAppendOneLineFeed) {
    EXPECT_EQ(ErrorText([] { zok::ThrowRuntimeError("plain"); }), "plain\n");
    // ThrowError adds its own brackets and a space before the line feed, so a text that already
    // has brackets ends up with two pairs. ThrowRuntimeError adds the line feed alone.
    EXPECT_EQ(ErrorText([] { zok::ThrowError("[not the same time scale]"); }), "[[not the same time scale]] \n");
    EXPECT_EQ(ErrorText([] { zok::ThrowError(""); }), "[] \n");
}

TEST(SharedTypes, TimeScaleRejectsZeroNumeratorFirst) {
    // Both values are 0, and the numerator is the one reported, which fixes the order of the two
    // checks.
    EXPECT_EQ(ErrorText([] { zok::TimeScale(0, 0); }), "[numerator is 0] [ value1 (0) is not != value2 (0) ]\n");
    EXPECT_EQ(ErrorText([] { zok::TimeScale(1, 0); }), "[denominator is 0] [ value1 (0) is not != value2 (0) ]\n");
    // The arguments are start, numerator, denominator and duration. The zero scale is refused with
    // the same text as a TimeScale built directly, while start 0 raises no error ahead of it.
    EXPECT_EQ(ErrorText([] { zok::TimeLimits(0, 1, 0, 0); }),
              "[denominator is 0] [ value1 (0) is not != value2 (0) ]\n");
    // A negative start is accepted and stored unchanged. Only the scale is checked for zero.
    const zok::TimeLimits lim(-7, 1, 48000, 1920);
    EXPECT_EQ(lim.start, -7);
    EXPECT_EQ(lim.timeScale.numerator, 1u);
    EXPECT_EQ(lim.timeScale.denominator, 48000u);
    EXPECT_EQ(lim.duration, 1920);
    // The default scale is 1/1, since 0/0 would break the rule that TimeScale enforces.
    const zok::TimeLimits def;
    EXPECT_EQ(def.timeScale.numerator, 1u);
    EXPECT_EQ(def.timeScale.denominator, 1u);
}

TEST(SharedTypes, ContentTypeNamesAndSpaces) {
    EXPECT_STREQ(zok::GetContentTypeName(zok::kContentUndefined), "Undefined");
    EXPECT_STREQ(zok::GetContentTypeName(zok::kContentAudio), "Audio");
    EXPECT_STREQ(zok::GetContentTypeName(zok::kContentVideo), "Video");
    EXPECT_STREQ(zok::GetContentTypeName(zok::kContentAncillary), "Ancillary");
    EXPECT_STREQ(zok::GetContentTypeName(zok::kContentMetadata), "Metadata");
    // Numbers outside the named types, on either side, fall back to the name for undefined and
    // raise no error.
    EXPECT_STREQ(zok::GetContentTypeName(5), "Undefined");
    EXPECT_STREQ(zok::GetContentTypeName(-1), "Undefined");
    EXPECT_EQ(zok::PrintNumberOfSpaces(0), "");
    EXPECT_EQ(zok::PrintNumberOfSpaces(3), "   ");
}

}  // namespace
