/*
 * Finds out which editing system a configuration text is for by searching it for the name
 * attribute of its first NLE element, without an XML parser.
 */
#include "services/NleProcessorFactory.h"

#include <stdexcept>
#include <utility>

namespace jobsv2 {
namespace {

constexpr const char* kInvalidConfig = "CreateNLEProcessor: missing or invalid XML config string";

}  // namespace

NleKind NleTypeOfConfiguration(const std::string& configXml) {
  const auto start = configXml.find("<NLE ");
  if (start == std::string::npos) throw std::invalid_argument(kInvalidConfig);
  const auto end = configXml.find('>', start);
  const auto attr = configXml.find(" name='", start);
  // The bound keeps a name attribute of a later element from being taken for this one's.
  if (attr == std::string::npos || attr > end) throw std::invalid_argument(kInvalidConfig);
  // Seven is the length of the searched text. In "<NLE name='Avid'>" attr is 4, first is 11 and
  // last is 15, which cuts out Avid.
  const auto first = attr + 7;
  const auto last = configXml.find('\'', first);
  if (last == std::string::npos || last > end) throw std::invalid_argument(kInvalidConfig);
  const std::string name = configXml.substr(first, last - first);
  static const std::pair<const char*, NleKind> kTypes[] = {
      {"Avid", NleKind::kAvid},     {"FinalCutPro", NleKind::kFinalCut},
      {"FinalCutProX", NleKind::kFinalCutX}, {"Tolvo", NleKind::kTolvo},
      {"Vrk EDL", NleKind::kVrkEdl}, {"Adobe", NleKind::kAdobe}};
  for (const auto& [known, type] : kTypes)
    if (name == known) return type;
  // An unknown name is no error here, unlike a missing one.
  return NleKind::kNone;
}

}  // namespace jobsv2
