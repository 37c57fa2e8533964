// Target addresses of the Smooth Streaming writers (publishing points and
// byte-writer callbacks), as a job's destination gives them.
#include "zokservices/muxersmooth/PublishingAddresses.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string address(reinterpret_cast<const char*>(data), size);
  if (const auto target = ParsePublishingTarget(address)) {
    // The output address is the given one less its credentials and port.
    if (target->outputAddress.size() > address.size() || target->login.empty() ||
        target->outputAddress.rfind(target->scheme + "://" + target->host + "/", 0) != 0)
      __builtin_trap();
    GetStateUrl(std::wstring(target->outputAddress.begin(), target->outputAddress.end()));
  }
  if (WithoutCredentials(address).size() > address.size()) __builtin_trap();
  ResolveByteWriterAddress(address);
  return 0;
}
