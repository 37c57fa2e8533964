#pragma once

// The program's NLE processor factory: the processors of the NLE export.

#include <memory>
#include <string>
#include <utility>

#include "nle/NleExport.h"
#include "services/NleProcessorFactory.h"

namespace quorvane_app {

class ProgramNleProcessorFactory : public jobsv2::INLEProcessorFactory {
 public:
  explicit ProgramNleProcessorFactory(nle_export::NleProcessorOptions options = {}) : m_options(std::move(options)) {}
  std::unique_ptr<CVrkNLEProcessor> CreateNLEProcessor(const std::string& configXml) override;

 private:
  const nle_export::NleProcessorOptions m_options;
};

// The program passes the system's clock (default options).
std::shared_ptr<jobsv2::INLEProcessorFactory> MakeProgramNleProcessorFactory(
    nle_export::NleProcessorOptions options = {});

}  // namespace quorvane_app
