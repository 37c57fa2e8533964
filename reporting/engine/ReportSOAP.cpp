/*
 * Adapts the job reporting interface to the notification engine, picking out notifications by
 * their runtime type and passing connection changes on as numbers.
 */
#include "reporting/engine/ReportSOAP.h"

namespace reporting {

COvxGbReportSOAP::COvxGbReportSOAP(std::string machineName,
                                   std::function<void(const std::string&, int)> statusCallback,
                                   std::shared_ptr<NotificationEngine> engine)
    : m_engine(engine ? std::move(engine) : NotificationEngine::Engine()) {
  // The wrapper turns the engine's bool into 1 or 0 and tests for an empty callback at each call.
  m_engine->Start(machineName, [callback = std::move(statusCallback)](const std::string& host, bool connected) {
    if (callback) callback(host, connected ? 1 : 0);
  });
}

COvxGbReportSOAP::~COvxGbReportSOAP() { m_engine->Stop(); }

void COvxGbReportSOAP::Report(std::shared_ptr<JobReportRecord> report) {
  if (auto notification = std::dynamic_pointer_cast<Notification>(report)) m_engine->Add(notification);
}

}  // namespace reporting
