// The job unit's generic element reader on arbitrary XML, and its writers on
// whatever was read, in the mode the services read requests: tree mode, so
// ids and references are not followed (outside it, the engine's resolution of
// a reference into a vector of values can copy from an object it never
// built). The first byte chooses further modes: bit 0 strict mode, bit 1 a
// SOAP 1.1 context.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "JobUnit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned flags = data[0];
  struct soap ctx(SOAP_C_UTFSTRING | SOAP_XML_TREE | ((flags & 1) ? SOAP_XML_STRICT : 0));
  soap_set_namespaces(&ctx, job::kJobNamespaces);
  ctx.maxlevel = 128;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  ctx.is = &in;
  std::ostringstream out;
  if (soap_begin_recv(&ctx) == SOAP_OK) {
    if (flags & 2) ctx.version = 1;
    struct Read {
      void* obj;
      int type;
    } read[8] = {};
    int count = 0;
    while (count < 8) {
      int type = 0;
      void* obj = job::soap_getelement(&ctx, nullptr, &type);
      if (!obj) break;
      read[count++] = {obj, type};
    }
    // The input ends where no further element starts; anything else is a
    // reading error, after which the engine reads no further (as a service
    // answers with a fault at once) and nothing read is used.
    const bool ended = ctx.error == SOAP_EOF || ctx.error == SOAP_NO_TAG;
    if (ended) {
      ctx.error = SOAP_OK;
      if (soap_end_recv(&ctx) == SOAP_OK) {
        ctx.os = &out;
        soap_begin_send(&ctx);
        for (int i = 0; i < count; ++i) job::soap_putelement(&ctx, read[i].obj, "item", -1, read[i].type);
        soap_end_send(&ctx);
        ctx.os = nullptr;
      }
    }
  }
  ctx.is = nullptr;
  soap_destroy(&ctx);
  soap_end(&ctx);
  return 0;
}
