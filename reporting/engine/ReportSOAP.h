#pragma once

#include <functional>
#include <string>

#include "jobs/handler/JobReporting.h"
#include "reporting/engine/NotificationEngine.h"

#include <memory>

namespace reporting {

// The reporter of reporting mode 2: its life starts and stops the engine,
// and every job report goes to it.
class COvxGbReportSOAP : public JobReportInterface {
 public:
  // machineName names this program to the center; statusCallback (may be
  // empty) hears whether the center is reached. The process-wide engine
  // unless another is given (tests).
  COvxGbReportSOAP(std::string machineName, std::function<void(const std::string&, int)> statusCallback,
                   std::shared_ptr<NotificationEngine> engine = nullptr);
  ~COvxGbReportSOAP() override;
  COvxGbReportSOAP(const COvxGbReportSOAP&) = delete;
  COvxGbReportSOAP& operator=(const COvxGbReportSOAP&) = delete;

  // Reports that are not notifications are dropped.
  void Report(std::shared_ptr<JobReportRecord> report) override;

 private:
  std::shared_ptr<NotificationEngine> m_engine;
};

}  // namespace reporting
