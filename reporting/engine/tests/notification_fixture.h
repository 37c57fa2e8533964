#pragma once

#include <cstdint>
#include <string>

#include "reporting/engine/Notification.h"

namespace reporting::enginetest {

// A notification of that job and state, with the progress and start given.
inline NotificationPtr Make(const std::string& job, int32_t state, const std::string& percent = "",
                            const std::string& start = "") {
  auto n = Notification::Create();
  n->report.jobid_morvic = job;
  n->report.state = state;
  n->report.status_percentcompleted = percent;
  n->report.status_start_datetime = start;
  return n;
}

}  // namespace reporting::enginetest
