// The status fault of arbitrary codes, subjects and extra information: the
// detail stays well-formed text of at most 1024 characters of extra
// information, and the fault lands on a context.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <stdsoap2.h>

#include "services/ParsingError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int32_t code = 30000 + static_cast<int32_t>(data[0] % 16) + (data[1] == 0xFF ? 30000 : 0);
  const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t split = rest.size() * data[2 % size] / 256;
  jobsv2::ParsingError error(code, rest.substr(0, split), rest.substr(split));
  const std::string detail = jobsv2::StatusFaultDetail(error);
  const auto b = detail.find("<ExtraInfo>");
  const auto e = detail.rfind("</ExtraInfo>");
  if (b == std::string::npos || e == std::string::npos || e < b) std::abort();
  // Decoded characters (an entity is one) stay within the schema's 1024.
  size_t chars = 0;
  for (size_t i = b + 11; i < e; ++i) {
    if (detail[i] == '<') std::abort();  // escaped
    if (detail[i] == '&') {
      i = detail.find(';', i);
      if (i == std::string::npos || i >= e) std::abort();
    }
    chars += (static_cast<unsigned char>(detail[i]) & 0xC0) != 0x80;
  }
  if (chars > 1024) std::abort();
  soap* ctx = soap_new1(SOAP_C_UTFSTRING);
  if (jobsv2::BuildStatusFaultXml(error, ctx) != SOAP_FAULT) std::abort();
  soap_destroy(ctx);
  soap_end(ctx);
  soap_free(ctx);
  return 0;
}
