/*
 * Parses the comma-separated fields of --seek-refuse into a set that the simulator asks on each
 * SITE SEEK; repeated options add up, and parsing belongs before serving.
 */
#include "sim/ovxftp/OvxFtpSeekRefusals.h"

#include <sstream>
#include <stdexcept>
#include <string>

namespace ovxftp {

bool SeekRefusals::ParseOption(int argc, char** argv, int& i) {
  if (std::string(argv[i]) != "--seek-refuse") return false;
  if (i + 1 >= argc) throw std::runtime_error("--seek-refuse needs a value");
  std::istringstream list(argv[++i]);
  for (std::string item; std::getline(list, item, ',');) m_fields.insert(std::stoll(item));
  return true;
}

SeekRefusals& SeekFaults() {
  static SeekRefusals refusals;
  return refusals;
}

}  // namespace ovxftp
