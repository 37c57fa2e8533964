#include <array>
#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <utility>

#include <log4cxx/logger.h>
#include <string>

#include "jobs/model/NLEStatus.h"
#include "nle/AvidProcessor.h"
#include "nle/Adobe/AdobeProcessor.h"
#include "nle/FCP/FcpProcessor.h"
#include "nle/FCP/FcpXProcessor.h"
#include "nle/NleExport.h"
#include "nle/TolvoProcessor.h"
#include "nle/VrkEdlProcessor.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace nle_export {
namespace {

// The editing systems' processors by the name their configuration carries.
struct ProcessorRow {
  const char* name;
  CVrkNLEProcessor* (*make)(const MSXMLWrapper2::CXmlNode* root, const NleProcessorOptions& options);
};

using Node = MSXMLWrapper2::CXmlNode;
using Options = NleProcessorOptions;
constexpr ProcessorRow kProcessors[] = {
    {"Avid", [](const Node* r, const Options&) -> CVrkNLEProcessor* { return new CVrkNLEAvidProcessor(r); }},
    {"FinalCutPro", [](const Node* r, const Options& o) -> CVrkNLEProcessor* { return new CVrkNLEFCPProcessor(r, o.idClock); }},
    {"FinalCutProX", [](const Node* r, const Options&) -> CVrkNLEProcessor* { return new CVrkNLEFCPXProcessor(r); }},
    {"Tolvo", [](const Node* r, const Options& o) -> CVrkNLEProcessor* {
       return new CVrkNLETolvoProcessor(r, CVmdbUpdater::Instance(o.pluginFolders));
     }},
    {"Vrk EDL", [](const Node* r, const Options&) -> CVrkNLEProcessor* { return new CVrkNLEVrkEDLProcessor(r); }},
    {"Adobe", [](const Node* r, const Options& o) -> CVrkNLEProcessor* { return new CVrkNLEAdobeProcessor(r, o.idClock); }},
};

// The names above, null-terminated.
constexpr auto kNames = [] {
  std::array<const char*, std::size(kProcessors) + 1> names{};
  for (std::size_t i = 0; i < std::size(kProcessors); ++i) names[i] = kProcessors[i].name;
  return names;
}();

CVrkNLEProcessor* CreateFromNode(const MSXMLWrapper2::CXmlNode* root, const NleProcessorOptions& options) {
  if (root == nullptr || root->IsNull())
    throw NLEStatus(NLEStatus::kNoConfiguration, "CreateNLEProcessor: no configuration node");
  const std::string name = root->GetAttribute("name");
  for (const ProcessorRow& row : kProcessors) {
    if (name == row.name) return row.make(root, options);
  }
  // The other editing systems have no processor in this build.
  throw NLEStatus(NLEStatus::kUnknownProcessor, "CreateNLEProcessor: no processor for NLE [" + name + "]");
}

}  // namespace

CVrkNLEProcessor* CreateNLEProcessor(const char* configuration) { return CreateNLEProcessor(configuration, {}); }

CVrkNLEProcessor* CreateNLEProcessor(const char* configuration, const NleProcessorOptions& options) {
  if (configuration == nullptr || *configuration == '\0')
    throw std::invalid_argument("CreateNLEProcessor: missing or invalid XML config string");
  MSXMLWrapper2::CXml document;
  document.LoadXml(configuration);
  const auto root = document.GetRootNode();
  if (!root || root->IsNull())
    throw std::invalid_argument("CreateNLEProcessor: cannot read back VrkNLEConfig XML string");
  return CreateFromNode(root.get(), options);
}

const char* const* ProcessorNames() { return kNames.data(); }

void ShutdownLibrary() { CVmdbUpdater::Shutdown(); }

}  // namespace nle_export

// The flat entry points let no exception out: a caller in C cannot catch
// one. Creation gives null, the others -1.
namespace {

log4cxx::LoggerPtr FactoryLog() { return log4cxx::Logger::getLogger("VrkNLEs"); }

template <typename Call>
auto Guarded(const char* where, decltype(std::declval<Call>()()) failed, Call call) noexcept {
  try {
    return call();
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(FactoryLog(), where << ": " << e.what());
  } catch (const NLEStatus& status) {
    LOG4CXX_ERROR(FactoryLog(), where << ": " << status.GetStatusCode() << " " << status.GetExtraInfo());
  } catch (...) {
    LOG4CXX_ERROR(FactoryLog(), where << ": unknown failure");
  }
  return failed;
}

}  // namespace

extern "C" {

CVrkNLEProcessor* CreateNLEProcessor(const char* configuration) {
  return Guarded("CreateNLEProcessor", static_cast<CVrkNLEProcessor*>(nullptr),
                 [&] { return nle_export::CreateNLEProcessor(configuration); });
}

CVrkNLEProcessor* CreateNLEProcessorC(const char* configuration) {
  return Guarded("CreateNLEProcessorC", static_cast<CVrkNLEProcessor*>(nullptr),
                 [&] { return nle_export::CreateNLEProcessor(configuration); });
}

int DeleteNLEProcessorC(CVrkNLEProcessor* processor) {
  return Guarded("DeleteNLEProcessorC", -1, [&] {
    if (processor == nullptr) throw std::invalid_argument("Invalid pointer provided");
    delete processor;
    return 0;
  });
}

int AddLocatorsToExistingClip(CVrkNLEProcessor* processor, const char* clip, const char* locators) {
  return Guarded("AddLocatorsToExistingClip", -1, [&]() -> int {
    if (processor == nullptr) throw std::invalid_argument("missing or invalid pointer to NLE Processor");
    return processor->AddLocatorsToExistingClip(clip, locators);
  });
}

int DeleteLocatorsFromExistingClip(CVrkNLEProcessor* processor, const char* clip, const char* locators) {
  return Guarded("DeleteLocatorsFromExistingClip", -1, [&]() -> int {
    if (processor == nullptr) throw std::invalid_argument("missing or invalid pointer to NLE Processor");
    return processor->DeleteLocatorsFromExistingClip(clip, locators);
  });
}
}
