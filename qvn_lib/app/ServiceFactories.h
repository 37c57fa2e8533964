#pragma once

#include <functional>
#include <memory>

#include "services/IWebService.h"
#include "services/JobSubmission.h"
#include "services/NleProcessorFactory.h"

class COvxGbJobHandler;

// The services the application object starts, made on the window's job
// handler.

// The program's job service: the job operations over the handler, on the
// configured job port; `admission` refuses at once the jobs the program
// cannot run (none: every job is handed over); `nle` makes the processors
// of the destinations' referencings (none: a referencing is refused).
std::unique_ptr<jobsv2::IWebService> MakeProgramJobService(
    COvxGbJobHandler& jobHandler, std::shared_ptr<jobsv2::IJobAdmission> admission = nullptr,
    std::shared_ptr<jobsv2::INLEProcessorFactory> nle = nullptr);

// The configuration service bound to the handler; `configurationApplied`
// runs after each Configure or Release.
std::unique_ptr<jobsv2::IWebService> CreateConfigurationService(COvxGbJobHandler& jobHandler,
                                                                std::function<void()> configurationApplied);

// The version line of the transfer log.
void LogTransferBanner();
