#include "reporting/engine/ReportSOAP.h"

#include "qvn_lib/settings/Settings.h"

namespace reporting {

COvxGbReportSOAP::COvxGbReportSOAP(std::shared_ptr<NotificationEngine> engine)
    : m_engine(engine ? std::move(engine) : NotificationEngine::Engine()) {
  // The application's callback as it is now: set once at start-up.
  const auto callback = qvn::Settings::StatusMessageCallback;
  m_engine->Start(qvn::Settings::GetMachineName(), [callback](const std::string& host, bool connected) {
    if (callback) callback(host, connected ? 1 : 0);
  });
}

COvxGbReportSOAP::~COvxGbReportSOAP() { m_engine->Stop(); }

void COvxGbReportSOAP::Report(std::shared_ptr<JobReportRecord> report) {
  if (auto notification = std::dynamic_pointer_cast<Notification>(report)) m_engine->Add(notification);
}

}  // namespace reporting
