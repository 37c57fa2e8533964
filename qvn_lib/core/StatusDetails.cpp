/*
 * Formats the title and body of a status dialog and checks a typed serial number. A bare code goes
 * through the lookup first; a found entry then takes the same path as a full status, while a
 * missing one gets fixed texts. A refused number comes back as a result kind, which leaves the
 * reaction to the caller.
 */
#include "qvn_lib/core/StatusDetails.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace qvn {
namespace {

// Any code fits: the buffer holds the widest 32-bit code.
std::string TitleOf(int32_t code, const std::string& brief) {
  char prefix[32];  // wide enough for any 32-bit code
  // Code 42 gives "[00042] - "; a minus sign counts towards the five places, so -42 gives "[-0042]
  // - ".
  std::snprintf(prefix, sizeof prefix, "[%05d] - ", code);
  return "Status " + std::string(prefix) + brief;
}

}  // namespace

StatusDetailsText MakeStatusDetails(const JobStatusInfo& status) {
  StatusDetailsText text;
  text.title = TitleOf(status.code, status.brief);
  text.body = "----- Status Details ----- \r\n" + status.longText + "\r\n\r\n";
  if (!status.tips.empty()) text.body += "----- Tips ----- \r\n" + status.tips + "\r\n\r\n";
  if (!status.message.empty()) text.body += "----- Extra info ------\r\n" + status.message;
  return text;
}

StatusDetailsText MakeStatusDetails(int32_t code, const StatusLookup& lookup) {
  std::optional<JobStatusInfo> entry = lookup ? lookup(code) : std::nullopt;
  if (!entry) return {TitleOf(code, "Unknown status"), "There're no more information available for this error."};
  // The title must show the code that was asked for, whatever code the lookup left in the entry.
  entry->code = code;
  return MakeStatusDetails(*entry);
}

SerialNumberCheck CheckSerialNumber(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  size_t end = text.find_last_not_of(" \t");
  if (begin == std::string::npos) return {};
  const std::string digits = text.substr(begin, end - begin + 1);
  if (digits.size() > 9) return {};
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return {};
  }
  // At most nine digits get here, so the largest value, 999999999, fits in 32 bits and stoul
  // cannot throw.
  const uint32_t value = static_cast<uint32_t>(std::stoul(digits));
  if (value < kMinSerialNumber || value > kMaxSerialNumber) return {};
  // 1234 is offered as 1230. The range check came first and its lower end is itself a multiple of
  // 10, so rounding down stays in range.
  if (value % 10 != 0) return {SerialNumberCheck::kRoundDown, value - value % 10};
  return {SerialNumberCheck::kAccepted, value};
}

std::string SerialRoundingQuestion(uint32_t rounded) {
  return "Serial Number MUST be a multiple of 10 !!\n\nSelected Serial will be: " + std::to_string(rounded);
}

}  // namespace qvn
