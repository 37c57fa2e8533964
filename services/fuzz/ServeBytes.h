#pragma once

// Bytes through a SOAP service's serve loop on memory streams, after the
// host's own watch of a request: its head and framing (a Content-Length that
// is not one valid length, a malformed chunked body) and its body's limits. A
// request the host refuses itself never reaches the engine, so it is not
// served here either.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "services/IncomingRequest.h"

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
  (void)service->serve();
  service->destroy();
  delete service;
}
