#pragma once

// Bytes through a SOAP service's serve loop on memory streams, after the
// host's own watch of a request: its head and framing (a Content-Length that
// is not one valid length, a malformed chunked body) and its body's limits. A
// request the host refuses itself never reaches the engine, so it is not
// served here either.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include <stdsoap2.h>

#include "services/IncomingRequest.h"

namespace servebytes {

// The watch's view of the request being served, and the engine's own reader
// of header fields: every length and transfer coding the engine acts on must
// be the one the watch checked.
inline const jobsv2::IncomingRequest* g_watched = nullptr;
inline int (*g_engineParse)(struct soap*, const char*, const char*) = nullptr;

inline int CheckedParse(struct soap* soap, const char* key, const char* value) {
  const jobsv2::IncomingRequest& r = *g_watched;
  if (key != nullptr && value != nullptr) {
    if (!soap_tag_cmp(key, "Content-Length") && !r.HeadChunked()) {
      char* end = nullptr;
      const unsigned long long n = std::strtoull(value, &end, 10);
      if (!r.HeadHasLength() || *value < '0' || *value > '9' || *end != '\0' || n != r.DeclaredLength())
        std::abort();  // a length the watch did not check
    }
    if (!soap_tag_cmp(key, "Transfer-Encoding") && !r.HeadChunked()) std::abort();
  }
  return g_engineParse(soap, key, value);
}

}  // namespace servebytes

template <class MakeService>
void ServeBytes(const uint8_t* data, size_t size, MakeService makeService) {
  jobsv2::IncomingRequest request(1 << 20, 128);
  if (!request.Take(reinterpret_cast<const char*>(data), size)) return;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  auto* service = makeService();
  service->is = &in;
  service->os = &out;
  service->maxlevel = 128;
  // Only the bytes of one request are compared with the engine's reading:
  // the host watches each further request afresh.
  if (request.Following().empty()) {
    servebytes::g_watched = &request;
    servebytes::g_engineParse = service->fparsehdr;
    service->fparsehdr = servebytes::CheckedParse;
  }
  (void)service->serve();
  service->destroy();
  delete service;
}
