#include "zok/core/media/types.h"

#include "zok/core/media/check.h"

namespace zok {

const char* GetContentTypeName(content_type type) {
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

std::string PrintNumberOfSpaces(std::uint32_t count) { return std::string(count, ' '); }

}  // namespace zok
