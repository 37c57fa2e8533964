// The bytes of a request as a connection delivers them, split into reads
// where the first byte says: the framing never counts more body bytes than
// the length allows, a refusal stays, and the split changes neither the
// verdict, the body bytes counted nor the bytes left for the next request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/IncomingRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t step = 1 + data[0] % 64;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1;
  jobsv2::IncomingRequest whole(1 << 20, 64);
  jobsv2::IncomingRequest split(1 << 20, 64);
  const bool wholeOk = whole.Take(bytes, n);
  bool splitOk = true;
  for (size_t at = 0; at < n; at += step) {
    const size_t len = n - at < step ? n - at : step;
    const bool ok = split.Take(bytes + at, len);
    if (!splitOk && ok) std::abort();  // a refusal stays
    splitOk = ok;
  }
  if (wholeOk != splitOk) std::abort();
  if (wholeOk && (whole.BodyBytes() != split.BodyBytes() || whole.BodyComplete() != split.BodyComplete() ||
                  whole.Following() != split.Following()))
    std::abort();
  // What follows a body is what the body left of the bytes.
  if (wholeOk && !whole.Following().empty() &&
      (!whole.BodyComplete() || whole.Following() != std::string(bytes + n - whole.Following().size(), whole.Following().size())))
    std::abort();
  if (whole.BodyFraming() == jobsv2::IncomingRequest::Framing::Length && whole.BodyBytes() > whole.DeclaredLength())
    std::abort();
  whole.NoteSent(bytes, n);
  return 0;
}
