#pragma once

// The processor table and the job handler's options as the program builds
// them.

#include <functional>

#include "jobs/edl/MetaProcEDLBackup.h"
#include "jobs/handler/JobHandler.h"
#include "jobs/processors/backup/BackupProcessor.h"
#include "jobs/processors/generic/GenericProcessor.h"
#include "transcoder/processors/grabfield/GrabFieldProcessor.h"
#include "transcoder/processors/restore/RestoreProcessor.h"
#include "transcoder/processors/transcode/TranscodeProcessor.h"
#include "qvn_lib/app/ProgramContext.h"

namespace quorvane_app {

// What the program gives the processors it has options for.
struct ProgramProcessorOptions {
  BackupProcessorOptions backup;
  RestoreProcessorOptions restore;  // copy and rewrap
  GenericProcessorOptions generic;
  GrabFieldOptions grab;
  TranscodeProcessorOptions transcode;
  EdlBackupProcessorOptions edlBackup;
};

// shutdown: what a shutdown job calls. The processors keep CONTEXT, which
// outlives them.
ProgramProcessorOptions MakeProgramProcessorOptions(const ProgramContext& context, std::function<void()> shutdown);

// The processors of the job types the program runs.
JobProcessorTable ProgramProcessors(const ProgramProcessorOptions& options);

JobHandlerOptions ProgramJobHandlerOptions();

}  // namespace quorvane_app
