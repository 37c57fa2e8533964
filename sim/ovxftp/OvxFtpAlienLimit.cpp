/*
 * Reads the cap on transfers that get alien blocks and tests transfer numbers against it.
 */
#include "sim/ovxftp/OvxFtpAlienLimit.h"

#include <stdexcept>

#include "sim/ovxftp/OvxFtpBlockClips.h"

namespace ovxftp {

int ParseAlienTransfers(const std::string& value) {
  size_t used = 0;
  int n = -1;
  try {
    n = std::stoi(value, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // The whole string must be the number: "3x" stops after one of two characters and throws.
  if (used != value.size() || n < 0) throw std::runtime_error("--alien-transfers N needs a count of 0 or more");
  return n;
}

bool TransferCarriesAlien(const BlockClipOptions& options, int transfer) {
  if (transfer < options.alienFrom) return false;
  // With alienFrom 2 and alienTransfers 3, transfers 2, 3 and 4 pass.
  return options.alienTransfers < 0 || transfer < options.alienFrom + options.alienTransfers;
}

}  // namespace ovxftp
