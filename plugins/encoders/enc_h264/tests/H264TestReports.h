/*
 * Collects what is reported through the handler interface so that a test can check it afterwards.
 * Entries append in call order and are not cleared here: a test that reuses one handler empties
 * the lists itself.
 */
#pragma once

// A report handler that keeps the errors, report texts and status keys it is given.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mediavocab/vrkcommon/VrkCommon.h"

struct H264TestReports : VrkCommon::IReportHandler {
  std::vector<std::pair<int, std::string>> errors;
  std::vector<int> keys;
  std::vector<std::string> texts;
  void Report(std::int32_t, const std::string& text, std::int32_t) override { texts.push_back(text); }
  void ReportError(const VrkCommon::IErrors& e) override { errors.emplace_back(e.GetCode(), e.GetText()); }
  void SetValue(std::int32_t key, std::int64_t) override { keys.push_back(key); }
  bool Reported(const std::string& text) const {
    for (const auto& t : texts)
      if (t == text) return true;
    return false;
  }
  // The code must be equal, the text only contained, and both in the same entry.
  bool Has(int code, const std::string& text) const {
    for (const auto& [c, t] : errors)
      if (c == code && t.find(text) != std::string::npos) return true;
    return false;
  }
};
