#pragma once

// Bytes through a SOAP service's serve loop on memory streams, after the
// host's request limits (a request the host refuses itself is not served).

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "services/RequestLimits.h"

template <class MakeService>
void ServeBytes(const uint8_t* data, size_t size, MakeService makeService) {
  jobsv2::RequestLimits limits(1 << 20, 128);
  if (!limits.Feed(reinterpret_cast<const char*>(data), size)) return;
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
