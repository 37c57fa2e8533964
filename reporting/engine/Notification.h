#pragma once

#include "jobs/handler/JobReporting.h"
#include "reporting/engine/ReportData.h"

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace MSXMLWrapper2 {
class CXmlNode;
}

namespace reporting {

class Notification;
using NotificationPtr = std::shared_ptr<Notification>;
using KeyValues = std::vector<std::pair<std::string, std::string>>;

// Trace points of DumpToFile.
enum DumpPoint : int {
  kDumpAdded = 1,
  kDumpMerged = 2,
  kDumpStored = 4,
  kDumpLoaded = 8,
  kDumpPosted = 16,
};

// One job report on its way to the center or to the disk cache.
class Notification : public JobReportRecord {
 public:
  ~Notification() override = default;

  // From the process-wide pool; empty when the pool has no memory.
  static NotificationPtr Create();

  // The pairs a post carries: the valid values in key order, then each
  // destination's under its prefix.
  void GetKeyValues(KeyValues& out);
  void WriteXml(std::ostream& out);
  // Throws std::runtime_error for a null node and std::bad_cast for an
  // unreadable "notification_type" or "targets_number".
  void ReadXml(const MSXMLWrapper2::CXmlNode* node);
  void DumpToFile(int point);
  std::string GetSequenceLabel() const;

  // The document form the disk cache and the dump use.
  static void WriteDocumentHead(std::ostream& out);
  static void WriteDocumentTail(std::ostream& out);

  ReportData report;

  Notification() = default;
};

}  // namespace reporting
