#include "reporting/engine/NotificationsMap.h"

#include "reporting/engine/ReportingLog.h"

#include <sstream>
#include <vector>

namespace reporting {

NotificationPtr NotificationsMap::insert(const NotificationPtr& notification) {
  const std::string& job = notification->report.jobid_morvic;
  auto it = m_map.find(job);
  if (it == m_map.end()) {
    m_map.emplace(job, notification);
    return notification;
  }
  std::vector<std::string> messages;
  notification->report.MergeInto(it->second->report, messages);
  if (!messages.empty()) {
    std::ostringstream text;
    text << "Error occurred when merging notifications for job " << job << ":";
    for (const auto& m : messages) text << "\n\t" << m;
    LOG4CXX_ERROR(ReportingLog(), "reporting::NotificationsMap::insert: " << text.str());
  }
  return it->second;
}

}  // namespace reporting
