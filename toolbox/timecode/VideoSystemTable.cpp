/*
 * Holds the constants of the video systems in one fixed table and answers rate, duration and name
 * queries from it. GetVideoSystemInfo picks the row, and the generated Tc functions each return
 * one column of it. The table is constant, so returned references and names stay valid for the
 * whole run.
 */
#include "toolbox/timecode/VideoSystemTable.h"

namespace VrkTbx {
namespace {

// Rows must stay in enum order, since the system is the index. Fields per day are 86400 seconds
// times the nominal rate, 86400 * 50 = 4320000 for PAL; the drop-frame rows have 5184 fewer, from
// 108 skipped frame numbers an hour * 24 hours * 2 fields.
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

// Each query reads one column of the table.
#define QVN_VIDEO_SYSTEM_COLUMN(TYPE, FUNCTION, MEMBER) \
  TYPE FUNCTION(VrkTbx::VideoSystem vs) { return VrkTbx::GetVideoSystemInfo(vs).MEMBER; }
QVN_VIDEO_SYSTEM_COLUMN(int, TcGetFieldsPerSecond, nFieldsPerSecond)
QVN_VIDEO_SYSTEM_COLUMN(double, TcGetFrameDuration, dFrameDuration)
QVN_VIDEO_SYSTEM_COLUMN(double, TcGetFieldDuration, dFieldDuration)
QVN_VIDEO_SYSTEM_COLUMN(uint32_t, TcGetFieldsPerDay, dwFieldsPerDay)
QVN_VIDEO_SYSTEM_COLUMN(int, TcGetFieldsPerFrame, nFieldsPerFrame)
QVN_VIDEO_SYSTEM_COLUMN(bool, TcIsDropFrame, bDropFrame)
QVN_VIDEO_SYSTEM_COLUMN(double, TcGetRealFieldsPerSecond, dRealFieldsPerSecond)
QVN_VIDEO_SYSTEM_COLUMN(const char*, TcGetVideoSystemName, szName)
#undef QVN_VIDEO_SYSTEM_COLUMN
