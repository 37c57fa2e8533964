#include "toolbox/timecode/VideoSystemTable.h"

namespace VrkTbx {
namespace {

constexpr VideoSystemInfo kTable[10] = {
    {"25 [0]", 50, 2, false, 4320000, 0.04, 0.02, 50.0, ':'},
    {"24 Drop", 48, 2, false, 4147200, 1.001 / 24, 1.001 / 48, 48 / 1.001, ':'},
    {"24", 48, 2, false, 4147200, 1.0 / 24, 1.0 / 48, 48.0, ':'},
    {"PAL", 50, 2, false, 4320000, 0.04, 0.02, 50.0, ':'},
    {"NTSC Drop", 60, 2, true, 5178816, 1 / 29.97, 1 / 59.94, 59.94, ';'},
    {"NTSC No Drop", 60, 2, false, 5184000, 1 / 29.97, 1 / 59.94, 59.94, ':'},
    {"Field-PAL", 50, 1, false, 4320000, 0.02, 0.02, 50.0, ':'},
    {"Field-NTSC Drop", 60, 1, true, 5178816, 1 / 59.94, 1 / 59.94, 59.94, ';'},
    {"Field-NTSC No Drop", 60, 1, false, 5184000, 1 / 59.94, 1 / 59.94, 59.94, ':'},
    {"25 [9]", 50, 2, false, 4320000, 0.04, 0.02, 50.0, '\0'},
};

}  // namespace

const VideoSystemInfo& GetVideoSystemInfo(VideoSystem vs) {
  return kTable[ClampVideoSystem(vs)];
}

}  // namespace VrkTbx

int TcGetFieldsPerSecond(VrkTbx::VideoSystem vs) {
  return VrkTbx::GetVideoSystemInfo(vs).nFieldsPerSecond;
}
double TcGetFrameDuration(VrkTbx::VideoSystem vs) {
  return VrkTbx::GetVideoSystemInfo(vs).dFrameDuration;
}
double TcGetFieldDuration(VrkTbx::VideoSystem vs) {
  return VrkTbx::GetVideoSystemInfo(vs).dFieldDuration;
}
uint32_t TcGetFieldsPerDay(VrkTbx::VideoSystem vs) {
  return VrkTbx::GetVideoSystemInfo(vs).dwFieldsPerDay;
}
int TcGetFieldsPerFrame(VrkTbx::VideoSystem vs) {
  return VrkTbx::GetVideoSystemInfo(vs).nFieldsPerFrame;
}
bool TcIsDropFrame(VrkTbx::VideoSystem vs) {
  return VrkTbx::GetVideoSystemInfo(vs).bDropFrame;
}
double TcGetRealFieldsPerSecond(VrkTbx::VideoSystem vs) {
  return VrkTbx::GetVideoSystemInfo(vs).dRealFieldsPerSecond;
}
const char* TcGetVideoSystemName(VrkTbx::VideoSystem vs) {
  return VrkTbx::GetVideoSystemInfo(vs).szName;
}
