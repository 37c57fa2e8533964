#pragma once

#include "reporting/engine/Notification.h"

#include <map>
#include <string>

namespace reporting {

// At most one notification per job: a newer one of a job already held is
// merged into the one that waits. The owner serialises access.
class NotificationsMap {
 public:
  using Map = std::map<std::string, NotificationPtr>;
  virtual ~NotificationsMap() = default;

  // The notification held for the job after the call. A merge exception
  // reaches the caller.
  NotificationPtr insert(const NotificationPtr& notification);

  Map::iterator begin() { return m_map.begin(); }
  Map::iterator end() { return m_map.end(); }
  Map::const_iterator begin() const { return m_map.begin(); }
  Map::const_iterator end() const { return m_map.end(); }
  std::size_t size() const { return m_map.size(); }
  bool empty() const { return m_map.empty(); }
  Map::iterator erase(Map::iterator it) { return m_map.erase(it); }
  void clear() { m_map.clear(); }

 private:
  Map m_map;
};

}  // namespace reporting
