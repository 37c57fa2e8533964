#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "qvn_lib/core/JobList.h"

namespace qvn {

// The texts of the status details dialog.
struct StatusDetailsText {
  std::string title;
  std::string body;
};

// From a status: "Status [%05d] - " and its brief text; the long text, then
// the tips and the detail message when they are not empty.
StatusDetailsText MakeStatusDetails(const JobStatusInfo& status);

// Looks a bare status code up in the status table; nullopt when the table
// has no entry for it (or none could be read).
using StatusLookup = std::function<std::optional<JobStatusInfo>(int32_t code)>;
// From a bare code: as above with the table's texts, or "Unknown status" and
// the fixed body.
StatusDetailsText MakeStatusDetails(int32_t code, const StatusLookup& lookup);

// The node serial number typed in its dialog: from 10 to 163330, a multiple
// of 10.
struct SerialNumberCheck {
  enum Kind { kRefused, kAccepted, kRoundDown } kind = kRefused;
  uint32_t value = 0;  // accepted, or the rounded value offered
};
inline constexpr uint32_t kMinSerialNumber = 10;
inline constexpr uint32_t kMaxSerialNumber = 163330;
SerialNumberCheck CheckSerialNumber(const std::string& text);
// The question asked for a number that is not a multiple of 10.
std::string SerialRoundingQuestion(uint32_t rounded);

}  // namespace qvn
