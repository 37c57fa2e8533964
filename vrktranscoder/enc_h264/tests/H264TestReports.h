/*
 * Lets a test look up afterwards what was reported to it; entries are kept in order of arrival and
 * never cleared, and Report calls are dropped.
 */
#pragma once

// A report handler that keeps the errors and status keys it is given.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vrktranscoder/vrkcommon/VrkCommon.h"

struct H264TestReports : VrkCommon::IReportHandler {
  std::vector<std::pair<int, std::string>> errors;
  std::vector<int> keys;
  void Report(std::int32_t, const std::string&, std::int32_t) override {}
  void ReportError(const VrkCommon::IErrors& e) override { errors.emplace_back(e.GetCode(), e.GetText()); }
  void SetValue(std::int32_t key, std::int64_t) override { keys.push_back(key); }
  // The code must be equal, but the text need only occur somewhere in the reported one.
  bool Has(int code, const std::string& text) const {
    for (const auto& [c, t] : errors)
      if (c == code && t.find(text) != std::string::npos) return true;
    return false;
  }
};
