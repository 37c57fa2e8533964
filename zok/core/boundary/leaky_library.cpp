// A shared library that re-exports a piece of the static toolbox: the symbol
// check must refuse it (as it would a toolbox header marked for export).

#include "toolbox/timecode/TimeCode.h"

namespace VrkTbx {

__attribute__((visibility("default"))) bool LeakedDayWrapping() { return CTimeCode::GetDayWrapping(); }

}  // namespace VrkTbx

extern "C" __attribute__((visibility("default"))) int zokLeaky_DayWrapping() {
  return VrkTbx::LeakedDayWrapping() ? 1 : 0;
}
