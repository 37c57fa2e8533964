#pragma once

// The AAF files whose images and dumps are kept as goldens: each built by
// the generator the way the writer builds them.

#include <cstdint>
#include <string>
#include <vector>

namespace nle::avid::goldens {

struct Golden {
  std::string name;
  std::vector<uint8_t> image;
};

std::vector<Golden> BuildGoldens();

}  // namespace nle::avid::goldens
