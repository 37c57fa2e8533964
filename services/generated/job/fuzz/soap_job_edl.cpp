// The EDL document reader on arbitrary XML in the services' mode,
// and its writer on whatever was read. The first byte chooses strict mode
// (bit 0).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "JobUnit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  struct soap ctx(SOAP_C_UTFSTRING | SOAP_XML_TREE | ((data[0] & 1) ? SOAP_XML_STRICT : 0));
  soap_set_namespaces(&ctx, job::kJobNamespaces);
  ctx.maxlevel = 128;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  ctx.is = &in;
  job::_vrkedl__edl doc;
  if (job::soap_read__vrkedl__edl(&ctx, &doc) == SOAP_OK) {
    std::ostringstream out;
    ctx.os = &out;
    job::soap_write__vrkedl__edl(&ctx, &doc);
    ctx.os = nullptr;
  }
  ctx.is = nullptr;
  soap_destroy(&ctx);
  soap_end(&ctx);
  return 0;
}
