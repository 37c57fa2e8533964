/*
 * Creates NLE processors from a configuration text, using the options fixed when the factory was
 * made, and takes ownership of the pointer the export returns.
 */
#include "qvn_lib/app/NleExportWiring.h"

namespace quorvane_app {

std::unique_ptr<CVrkNLEProcessor> ProgramNleProcessorFactory::CreateNLEProcessor(const std::string& configXml) {
  return std::unique_ptr<CVrkNLEProcessor>(nle_export::CreateNLEProcessor(configXml.c_str(), m_options));
}

std::shared_ptr<jobsv2::INLEProcessorFactory> MakeProgramNleProcessorFactory(nle_export::NleProcessorOptions options) {
  return std::make_shared<ProgramNleProcessorFactory>(std::move(options));
}

}  // namespace quorvane_app
