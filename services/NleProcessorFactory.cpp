#include "services/NleProcessorFactory.h"

#include <stdexcept>
#include <utility>

namespace jobsv2 {
namespace {

std::mutex g_factoryMutex;
std::shared_ptr<INLEProcessorFactory> g_factory;

constexpr const char* kInvalidConfig = "CreateNLEProcessor: missing or invalid XML config string";

}  // namespace

void SetNLEProcessorFactory(std::shared_ptr<INLEProcessorFactory> factory) {
  std::lock_guard lock(g_factoryMutex);
  g_factory = std::move(factory);
}

std::shared_ptr<INLEProcessorFactory> GetNLEProcessorFactory() {
  std::lock_guard lock(g_factoryMutex);
  return g_factory;
}

std::unique_ptr<CVrkNLEProcessor> CreateNLEProcessor(const std::string& configXml) {
  const auto factory = GetNLEProcessorFactory();
  if (!factory) throw std::runtime_error("CreateNLEProcessor: no NLE export is installed");
  return factory->CreateNLEProcessor(configXml);
}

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
