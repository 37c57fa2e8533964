#include "qvn_lib/app/NleExportWiring.h"

#include "nle/NleExport.h"

namespace quorvane_app {

std::unique_ptr<CVrkNLEProcessor> ProgramNleProcessorFactory::CreateNLEProcessor(const std::string& configXml) {
  return std::unique_ptr<CVrkNLEProcessor>(nle_export::CreateNLEProcessor(configXml.c_str()));
}

std::shared_ptr<jobsv2::INLEProcessorFactory> MakeProgramNleProcessorFactory() {
  return std::make_shared<ProgramNleProcessorFactory>();
}

}  // namespace quorvane_app
