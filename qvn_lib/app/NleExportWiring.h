#pragma once

// The program's NLE processor factory: the processors of the NLE export.

#include <memory>

#include "services/NleProcessorFactory.h"

namespace quorvane_app {

class ProgramNleProcessorFactory : public jobsv2::INLEProcessorFactory {
 public:
  std::unique_ptr<CVrkNLEProcessor> CreateNLEProcessor(const std::string& configXml) override;
};

std::shared_ptr<jobsv2::INLEProcessorFactory> MakeProgramNleProcessorFactory();

}  // namespace quorvane_app
