#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mediavocab/vrkcommon/AMTReport.h"
#include "mediavocab/vrkcommon/VrkCommon.h"

struct QUORVANE_DESTINATION;

// The report handler of one destination: writers' errors become the
// destination's status codes, announced files its media path, and final
// information its editing-system check-in. What it does not consume goes to
// a handler chained behind it.
class CDestinationReport : public VrkCommon::IReportHandler {
 public:
  explicit CDestinationReport(QUORVANE_DESTINATION* destination) : m_destination(destination) {}
  void Bind(QUORVANE_DESTINATION* destination) { m_destination = destination; }
  void SetNextHandler(VrkCommon::IReportHandler* next) { m_next = next; }

  void Report(int32_t kind, const std::string& text, int32_t code) override;
  void ReportObject(const std::shared_ptr<VrkCommon::IReportable>& reportable) override;
  void SetValue(int32_t item, int64_t value) override;
  void SetValue(int32_t item, const std::string& text) override;
  void ReportError(const VrkCommon::IErrors& error) override;
  bool Query(int32_t a, int32_t b) override;

  // The status an error of that category and code sets; 0 for none.
  static int32_t StatusForError(const std::string& category, int32_t code);

 private:
  QUORVANE_DESTINATION* m_destination;
  VrkCommon::IReportHandler* m_next = nullptr;
};
