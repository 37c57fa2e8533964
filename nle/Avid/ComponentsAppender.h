#pragma once

// Comments, tagged values and marker colours on AAF mobs.

#include <string>
#include <utility>
#include <vector>

#include "nle/Avid/AafFiles.h"

namespace nle::avid {

struct AvidRGBColor {
  uint16_t red = 0, green = 0, blue = 0;
  bool operator==(const AvidRGBColor&) const = default;
};

// The locator colour 0x00BBGGRR as an Avid marker colour: one of eight keys
// when every component is 0x00 or 0xFF, else red.
AvidRGBColor ConvertColorToAvidRGB(uint32_t colour);

// "\i<number>" (more than two characters) is an integer value, parsed as a
// 32-bit strtol would (blanks, sign, digits up to the first other character,
// none gives 0), saturating at the int32 limits.
bool IsTaggedInteger(std::u16string_view value);
int32_t ParseTaggedInteger(std::u16string_view value);

// The Avid database identifier of a 32-character locator identifier, else "".
std::string AvidDatabaseId(std::string_view identifier);

// A TaggedValue object holding name and value (Int32 or String by the rule above).
aaf::Ptr<aaf::Object> MakeTaggedValue(std::u16string_view name, std::u16string_view value);

// Appends each pair as a mob comment, each text cut to 31 characters.
void AppendMobComments(aaf::Object& mob, const std::vector<std::pair<std::u16string, std::u16string>>& comments);

// Type and class ids of the tagged values.
aaf::Auid TaggedValueClass();
aaf::Auid TypeIdString();
aaf::Auid TypeIdInt32();

}  // namespace nle::avid
