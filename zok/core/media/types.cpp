/*
 * Implements the checks, comparison and text output of the basic media value types.
 */
#include "zok/core/media/types.h"

#include "zok/core/media/check.h"

namespace zok {

const char* GetContentTypeName(content_type type) {
    // Indexed directly by the content type, so the order must follow the kContent constants:
    // kContentVideo is 2 and finds "Video". The range check below also catches negative values, as
    // the type is signed.
    static const char* const kNames[] = {"Undefined", "Audio", "Video", "Ancillary", "Metadata"};
    if (type < 0 || type >= static_cast<content_type>(std::size(kNames))) return kNames[0];
    return kNames[type];
}

TimeScale::TimeScale(std::uint32_t num, std::uint32_t den) {
    CheckNotEqual(num, std::uint32_t{0}, "numerator is 0");
    numerator = num;
    CheckNotEqual(den, std::uint32_t{0}, "denominator is 0");
    denominator = den;
}

bool TimeScale::operator==(const TimeScale& other) const {
    const long double a = static_cast<long double>(numerator) / static_cast<long double>(denominator);
    const long double b = static_cast<long double>(other.numerator) / static_cast<long double>(other.denominator);
    // Subtracting the smaller from the larger gives the distance without a sign. The bound is
    // absolute, not relative to the size of the scales, and it absorbs rounding in the two
    // divisions.
    const long double d = a > b ? a - b : b - a;
    return d <= 2.220446049250313080847e-16L;
}

std::string TimeScale::GetPrettyPrint() const {
    return PrintNumberOfSpaces(3) + "Time Scale : \n" + PrintNumberOfSpaces(6) + "Numerator=" + std::to_string(numerator) +
           "\n" + PrintNumberOfSpaces(6) + "Denominator=" + std::to_string(denominator);
}

std::string PrintNumberOfSpaces(std::uint32_t count) { return std::string(count, ' '); }

}  // namespace zok
