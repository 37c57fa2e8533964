#pragma once

#include <string>

#include "jobs/model/XStatus.h"

// The shipped job status table, loaded once into the process-wide table.
inline void LoadShippedStatusTable() {
  static const bool loaded = XStatusMap::Instance().PopulateXStatusList(std::string(JOBMODEL_DATA_DIR) + "/Vrk_Status.xml");
  (void)loaded;
}
