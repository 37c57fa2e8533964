#pragma once

// A report handler for encoder tests: status pairs as "key=value" and reports
// as "text|code", in the order sent.

#include <cstdint>
#include <string>
#include <vector>

#include "mediavocab/vrkcommon/VrkCommon.h"

namespace VrkEncoder::test {

class StatusRecorder : public VrkCommon::IReportHandler {
 public:
  void Report(std::int32_t, const std::string& text, std::int32_t code) override {
    reports.push_back(text + "|" + std::to_string(code));
  }
  void SetValue(std::int32_t key, std::int64_t value) override {
    pairs.push_back(std::to_string(key) + "=" + std::to_string(value));
  }
  void SetValue(std::int32_t, const std::string&) override {}
  // The pairs of WANT that were sent, in the order sent.
  std::vector<std::string> PairsAmong(const std::vector<std::string>& want) const {
    std::vector<std::string> got;
    for (const auto& p : pairs)
      for (const auto& w : want)
        if (p == w) {
          got.push_back(p);
          break;
        }
    return got;
  }
  std::vector<std::string> pairs, reports;
};

}  // namespace VrkEncoder::test
