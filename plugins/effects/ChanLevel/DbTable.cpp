#include "plugins/effects/ChanLevel/DbTable.h"

#include <cmath>

#include "platform/debugout/debug_output.h"

namespace chanlevel {
namespace {

constexpr int kEntries = 120;  // index dB + 60

struct CDbTable {
  CDbTable() {
    qvn::platform::DebugOutput("Generate_db2float_lookuptable\n");
    gains[0] = 0.0;
    for (int db = -59; db <= 59; ++db) gains[db + 60] = std::pow(10.0, db / 20.0);
  }
  double gains[kEntries];
};

const CDbTable g_Table;

}  // namespace

double DbToGain(int db) {
  const long long k = static_cast<long long>(db) + 60;
  if (k < 0) return g_Table.gains[0];
  if (k >= kEntries) return g_Table.gains[kEntries - 1];
  return g_Table.gains[k];
}

}  // namespace chanlevel
