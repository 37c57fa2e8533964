/*
 * Looks up whole-decibel gains in a table built once at load, and multiplies samples by one gain
 * or by a gain per sample, four at a time with SSE.
 */
#include "plugins/effects/ChanLevel/DbTable.h"

#include <xmmintrin.h>

#include <cmath>

#include "platform/debugout/debug_output.h"

namespace chanlevel {
namespace {

constexpr int kEntries = 120;  // index dB + 60

struct CDbTable {
  CDbTable() {
    qvn::platform::DebugOutput("Generate_db2float_lookuptable\n");
    // Entry 0 is set apart as true silence, since the formula would give 0.001 at -60 dB.
    gains[0] = 0.0;
    for (int db = -59; db <= 59; ++db) gains[db + 60] = std::pow(10.0, db / 20.0);
  }
  double gains[kEntries];
};

const CDbTable g_Table;

}  // namespace

double DbToGain(int db) {
  // Widened before adding, as 2147483647 + 60 would overflow an int.
  const long long k = static_cast<long long>(db) + 60;
  if (k < 0) return g_Table.gains[0];
  if (k >= kEntries) return g_Table.gains[kEntries - 1];
  return g_Table.gains[k];
}

void Scale(float* s, size_t n, float gain) {
  const __m128 g = _mm_set1_ps(gain);
  size_t i = 0;
  // Accepts unaligned pointers; n = 10 takes two steps of four, then two single samples.
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(s + i, _mm_mul_ps(_mm_loadu_ps(s + i), g));
  for (; i < n; ++i) s[i] *= gain;
}

void Scale(float* s, size_t n, const float* gains) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(s + i, _mm_mul_ps(_mm_loadu_ps(s + i), _mm_loadu_ps(gains + i)));
  for (; i < n; ++i) s[i] *= gains[i];
}


}  // namespace chanlevel
