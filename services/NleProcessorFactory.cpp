#include "services/NleProcessorFactory.h"

#include <stdexcept>
#include <utility>

namespace jobsv2 {
namespace {

constexpr const char* kInvalidConfig = "CreateNLEProcessor: missing or invalid XML config string";

}  // namespace

int NleTypeOfConfiguration(const std::string& configXml) {
  const auto start = configXml.find("<NLE ");
  if (start == std::string::npos) throw std::invalid_argument(kInvalidConfig);
  const auto end = configXml.find('>', start);
  const auto attr = configXml.find(" name='", start);
  if (attr == std::string::npos || attr > end) throw std::invalid_argument(kInvalidConfig);
  const auto first = attr + 7;
  const auto last = configXml.find('\'', first);
  if (last == std::string::npos || last > end) throw std::invalid_argument(kInvalidConfig);
  const std::string name = configXml.substr(first, last - first);
  static const std::pair<const char*, int> kTypes[] = {
      {"Avid", CVrkNLEProcessor::kAvid},     {"FinalCutPro", CVrkNLEProcessor::kFinalCut},
      {"FinalCutProX", CVrkNLEProcessor::kFinalCutX}, {"Tolvo", CVrkNLEProcessor::kTolvo},
      {"Vrk EDL", CVrkNLEProcessor::kVrkEdl}, {"Adobe", CVrkNLEProcessor::kAdobe}};
  for (const auto& [known, type] : kTypes)
    if (name == known) return type;
  return 0;
}

}  // namespace jobsv2
