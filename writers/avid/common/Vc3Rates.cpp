/*
 * Picks the limit by the rate's size; exactly 145 is not higher.
 */
#include "writers/avid/common/Vc3Rates.h"

namespace qvn::avid {

bool IsDnxhdHigherRate(std::int64_t rate) {
  if (rate < 1000) return rate > 145;
  if (rate < 1000000) return rate > 145000;
  return rate > 145000000;
}

}  // namespace qvn::avid
