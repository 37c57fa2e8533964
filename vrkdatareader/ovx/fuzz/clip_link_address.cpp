// Server-clip links from outside: a text that may be a clip address, or the
// bytes of a link file (the first byte chooses).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "vrkdatareader/ovx/OvxClipLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string address;
  if ((data[0] & 1) == 0) {
    FtpAddressOfClipLink(rest, address);
    return 0;
  }
  static const std::string path = "/tmp/fuzz_ovx_clip_link_" + std::to_string(getpid()) + ".xml";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(rest.data(), 1, rest.size(), f);
  std::fclose(f);
  FtpAddressOfClipLink(path, address);
  std::remove(path.c_str());
  return 0;
}
