#pragma once

// A report handler that keeps every call, for the writer tests. The
// asynchronous writers report from their own threads too.

#include "mediavocab/vrkcommon/VrkCommon.h"

#include <mutex>
#include <string>
#include <tuple>
#include <vector>

struct RecordingHandler : VrkCommon::IReportHandler {
  std::vector<std::tuple<int, std::string, int>> reports;
  std::vector<std::pair<int, long long>> values;
  std::vector<std::pair<int, std::string>> texts;

  mutable std::mutex m;
  void Report(std::int32_t level, const std::string& text, std::int32_t code) override {
    std::lock_guard<std::mutex> l(m);
    reports.emplace_back(level, text, code);
  }
  using VrkCommon::IReportHandler::Report;
  void SetValue(std::int32_t key, std::int64_t value) override { values.emplace_back(key, value); }
  void SetValue(std::int32_t key, const std::string& value) override { texts.emplace_back(key, value); }

  bool HasReport(const std::string& text) const {
    std::lock_guard<std::mutex> l(m);
    for (const auto& r : reports)
      if (std::get<1>(r) == text) return true;
    return false;
  }
  bool HasReportContaining(const std::string& part) const {
    std::lock_guard<std::mutex> l(m);
    for (const auto& r : reports)
      if (std::get<1>(r).find(part) != std::string::npos) return true;
    return false;
  }
};
