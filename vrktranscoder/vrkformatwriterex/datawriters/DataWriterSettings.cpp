/*
 * Collects the async writer's limits and the toolbox writer's sizes from the machine settings into
 * one struct.
 */
#include "vrktranscoder/vrkformatwriterex/datawriters/DataWriterSettings.h"

#include "mediavocab/settings/MachineSettings.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"

#include <algorithm>

// The sign turns because a lower nice value means more priority: 2 gives -10, -1 gives 5, and 15
// gives -75, held at -20.
int PriorityToNice(std::int32_t priority) { return std::clamp(-priority * 5, -20, 19); }

DataWriterSettings ReadDataWriterSettings() {
  DataWriterSettings s;
  s.async.maxBackBytes = qvn::settings::AsyncMaxBackBytes();
  s.async.maxBufferBytes = qvn::settings::AsyncMaxBufferBytes();
  s.async.niceValue = PriorityToNice(qvn::settings::AsyncThreadPriority());
  // Without a configured value the struct's default wait stays in force.
  if (const auto wait = qvn::settings::AsyncBufferFullWaitMs()) {
    s.async.bufferFullWait = std::chrono::milliseconds(*wait);
    LOG4CXX_INFO(WriterLogger(), "Async Buffer Full Wait Timeout reconfigured by registry key : " << *wait);
  }
  s.fileSizes.minWrite = qvn::settings::TbxWriterMinWrite();
  s.fileSizes.maxWrite = qvn::settings::TbxWriterMaxWrite();
  return s;
}
