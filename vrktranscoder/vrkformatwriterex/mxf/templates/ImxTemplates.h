#pragma once

// The three template files of the IMX D-10 MXF writer, built in memory: the
// header partition (pack, primer, structural sets in the order the writer's
// identifier renewal expects, then the constant-size index table segment),
// the 1024-byte start of a content package (system item, fill, the picture
// key's place at 512) and the footer partition pack. Values are those of
// 50 Mb/s 625-line; the writer patches what differs.

#include <cstdint>
#include <vector>

namespace ImxTemplates {

std::vector<std::uint8_t> Header();
std::vector<std::uint8_t> System();
std::vector<std::uint8_t> Footer();

}  // namespace ImxTemplates
