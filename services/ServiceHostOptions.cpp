#include "services/ServiceHostOptions.h"

#include <algorithm>

namespace jobsv2 {

bool IsAllowedClient(const std::string& peer, const std::vector<std::string>& allowed) {
  std::string address = peer;
  if (address.rfind("::ffff:", 0) == 0 && address.find('.') != std::string::npos) address = address.substr(7);
  return !address.empty() && std::find(allowed.begin(), allowed.end(), address) != allowed.end();
}

}  // namespace jobsv2
