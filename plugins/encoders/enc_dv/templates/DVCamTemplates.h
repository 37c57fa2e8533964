#pragma once

// The template files of the DVCAM MXF writer, built in memory: the header
// partition (pack with a batch of two essence containers, primer, header
// metadata of one DV picture and four sound tracks, constant-size index table
// segment, fill to the KAG) and one edit unit of each system whose first 512
// bytes are the system item. Values are those of 625/50; the writer patches
// what differs for 525/59.94.

#include <cstdint>
#include <vector>

namespace DVCamTemplates {

inline constexpr std::uint32_t kEditUnit625 = 161280;
inline constexpr std::uint32_t kEditUnit525 = 135168;

std::vector<std::uint8_t> Header();
std::vector<std::uint8_t> Body(bool pal);

}  // namespace DVCamTemplates
