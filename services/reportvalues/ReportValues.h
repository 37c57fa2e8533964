#pragma once

#include <string>
#include <string_view>

struct QUORVANE_JOB;
struct QUORVANE_DESTINATION;

// Texts of the values a job notification carries: the job-level report keys
// and the per-destination target keys. A null job or destination, and a key
// that is not one of these, give the empty text.
namespace jobsv2::reportvalues {

// Longest "xstatus_extrainfo" text, in bytes.
inline constexpr size_t kMaxExtraInfo = 512;

// "%05.02f" of a rate; -1 exactly (unknown) gives the empty text.
std::string FormatRate(double rate);

// The first `maxBytes` bytes of a UTF-8 text, shortened further so that no
// character is split.
std::string CutUtf8(const std::string& text, size_t maxBytes);

std::string JobValue(const QUORVANE_JOB* job, std::string_view key);
std::string DestinationValue(const QUORVANE_DESTINATION* dest, std::string_view key);

}  // namespace jobsv2::reportvalues
