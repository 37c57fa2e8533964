#pragma once

// The writer information text the encoders' own writers report: a document
// with root "FormatWriterInfo" and one element a value, in the given order.

#include <string>
#include <utility>
#include <vector>

namespace VrkEncoder {

std::string FormatWriterInfoXml(const std::vector<std::pair<std::string, std::string>>& items);

}  // namespace VrkEncoder
