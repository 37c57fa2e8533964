#pragma once

#include <cstdint>
#include <functional>

#include "jobs/handler/JobReporting.h"
#include "reporting/engine/Notification.h"

namespace reporting {

// The report builder of a job processor: each report carries the job's
// state, id, progress and destinations' positions, and the parts asked for
// since the previous report. Child jobs of an edit-list job are never
// reported.
class CJobNotificationSender : public CJobNotificationHandler {
 public:
  using NotificationSource = std::function<NotificationPtr()>;

  // The reporter belongs to the job handler, which outlives its processors.
  // `source` makes the notifications (the pool unless given).
  explicit CJobNotificationSender(JobReportInterface& reporter, NotificationSource source = {});

  void SendReport(QUORVANE_JOB& job, int kind, COvxGbJobHandler& handler) override;
  // Empty when no notification could be made; no part changes then.
  NotificationPtr CreateReport(QUORVANE_JOB& job, int32_t state);
  int32_t GetState() const { return m_state; }

  // The maker the program gives its job handler: one sender per processor,
  // over the handler's managed reporter.
  static CJobNotificationHandler::Maker Maker();

 private:
  JobReportInterface& m_reporter;
  NotificationSource m_source;
  int32_t m_state = kStateNotSet;
};

}  // namespace reporting
