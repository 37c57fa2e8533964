#pragma once
// 25i time of day in fields (system 3), as the limits tests count it.

#include <cstdint>

namespace limitstest {

constexpr int32_t kFps = 50;                       // 25i
constexpr uint32_t kFieldsPerDay = 86400u * kFps;  // system 3
constexpr int32_t Tod(int h, int m, int s) { return ((h * 60 + m) * 60 + s) * kFps; }

}  // namespace limitstest
