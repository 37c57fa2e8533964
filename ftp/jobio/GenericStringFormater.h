#pragma once

#include <string>

namespace qvn::jobio {

class IClipInformation;
class IQvnJob;

// Expands the naming macros ("%NAME", "%CNB", "%BDATE", "%TCIN", ...) of a
// format string from a job, a clip information, the clock and the host.
class CGenericStringFormater {
 public:
  CGenericStringFormater() = delete;

  // UTF-8 in and out. Tokens match in any case and as plain substrings;
  // every macro has a text for a missing job or clip information. Never
  // throws: a failure (encoding mode 3 or outside 0 to 4 among them) is
  // logged and gives the empty text.
  static std::string FormatString(const IClipInformation* pClipInfo, int nEncodingMode, const IQvnJob* pJob,
                                  const std::string& sFormat);

  // The 40 tokens in table order.
  static const char* const* Tokens(size_t& nCount);
};

// "JAN" to "DEC" for 1 to 12, else empty.
const char* MonthName(int nMonth);

}  // namespace qvn::jobio
