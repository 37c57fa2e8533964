#pragma once

#include <string>

namespace interplay_test {

// A clip of the simulated workgroup, by its mob id.
inline const std::string kClip =
    "interplay://WG1?mobid=060a2b340101010501010d4313-000000-abcdef0123456789-0a1b2c3d4e5f-6071";

}  // namespace interplay_test
